/* png.h - the game host's one PNG encoder.
 *
 * Writes 8-bit RGB PNG files from 0xAARRGGBB pixels (alpha dropped), the
 * image data wrapped in a zlib stream of stored deflate blocks.  Used by the
 * headless screenshots, the window's screenshot key and the TCP server. */
#ifndef HOST_PNG_H
#define HOST_PNG_H

#include <stdint.h>
#include <stdio.h>

/* Writes pixels (width x height, row-major) to path.  1 when every byte was
 * written and the file closed, 0 otherwise (a failed allocation touches no
 * file). */
int rur_write_png(const char *path, const uint32_t *pixels, int width, int height);

/* The same into an open stream, which stays open (flushed); for callers
 * that open the file themselves.  1 when every byte was written. */
int rur_write_png_stream(FILE *file, const uint32_t *pixels, int width, int height);

/* CRC-32 (reflected polynomial 0xEDB88320) continued from crc over data;
 * start with 0.  Exposed for the tests. */
uint32_t png_crc32(uint32_t crc, const uint8_t *data, uint32_t length);

#endif
