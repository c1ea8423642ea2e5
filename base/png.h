/* png.h - the one PNG writer.
 *
 * Writes 8-bit RGB PNG files, the image data wrapped in a zlib stream of
 * stored deflate blocks, so the same pixels always give the same bytes.
 * Used by the headless screenshots, the window's screenshot key, the TCP
 * server and the CHR sheet converter. */
#pragma once

#include <cstdint>
#include <cstdio>

/* Writes 0xAARRGGBB pixels (width x height, row-major, alpha dropped) to
 * path, through a temporary beside it renamed over it at the end: the file
 * is the old picture or the whole new one, never a part.  A path naming a
 * FIFO or a device is written directly (an output of the command line).
 * 1 when every byte was written and the file replaced, 0 otherwise with the
 * old file untouched (a failed allocation touches no file). */
int rur_write_png(const char *path, const uint32_t *pixels, int width, int height);

/* The same for a path that must be a regular file (or none yet): a FIFO or
 * a device is refused (errno EINVAL). */
int rur_write_png_file(const char *path, const uint32_t *pixels, int width, int height);

/* The same into an open stream, which stays open (flushed); for callers
 * that open the file themselves.  1 when every byte was written. */
int rur_write_png_stream(FILE *file, const uint32_t *pixels, int width, int height);

/* rur_write_png from RGB bytes (3 a pixel, rows top to bottom, no padding). */
int png_write_rgb(const char *path, const uint8_t *rgb, int width, int height);
