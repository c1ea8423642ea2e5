/* png.h - the one PNG writer.
 *
 * Writes 8-bit RGB PNG pictures into a stream, the image data wrapped in a
 * zlib stream of stored deflate blocks, so the same pixels always give the
 * same bytes.  Used by the headless screenshots, the window's screenshot
 * key and the TCP server, each through a door that asks where the file
 * lands. */
#pragma once

#include <cstdint>
#include <cstdio>

/* Writes 0xAARRGGBB pixels (width x height, row-major, alpha dropped) as a
 * PNG into an open stream, which stays open (flushed): the stream of an
 * output begun at a door (host/output_rule.h), which replaces the file
 * only when the picture is whole, or one in memory.  1 when every byte was
 * written; 0 otherwise (a failed allocation writes nothing). */
int rur_write_png_stream(FILE *file, const uint32_t *pixels, int width, int height);
