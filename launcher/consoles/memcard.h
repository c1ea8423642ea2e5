/* memcard.h - a new, empty PlayStation memory card as a raw 128 KiB image
 * (16 blocks of 64 frames of 128 bytes; block 0 the directory), the file
 * the launcher's "create memory card" action writes. */
#pragma once

enum { OSTRELUI_MEMCARD_BYTES = 131072 };

/* Writes the formatted image to path (replacing any file there through
 * save_atomic). 0 on success, -1 on failure; a failure leaves the previous
 * file as it was. */
int ostrelui_memcard_format_file(const char *path);
