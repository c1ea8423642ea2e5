// The CHR/PNG converter: grey PNG sheets of NES pattern data (8 x 8 tiles of
// 2-bit pixels, 16 bytes a tile) to CHR bytes, greys 0x00, 0x55, 0xAA, 0xFF
// as values 0-3 (the nearest grey wins). Decoding goes through the HD
// pack's PNG reader; nothing is written. Offered to plugins and tools;
// nothing in the program calls it.
#include "mods/hdpack.h"

#include <cstdio>
#include <cstdlib>

static const uint8_t chr_grey[4] = {0x00, 0x55, 0xAA, 0xFF};

int chr_decode_png(const char *path, uint8_t **data, int *size)
{
    int w = 0, h = 0;
    const char *reason;
    uint8_t *rgb = hdpack_decode_png(path, 3, &w, &h, &reason);
    if (!rgb) {
        fprintf(stderr, "[ChrCodec] Failed to load PNG: %s (%s)\n", path, reason);
        return -1;
    }
    if (w % 8 || h % 8) {
        fprintf(stderr, "[ChrCodec] PNG dimensions %dx%d must be multiples of 8: %s\n", w, h, path);
        hdpack_image_free(rgb);
        return -1;
    }
    size_t count = (size_t)w * h;
    uint8_t *values = (uint8_t *)malloc(count ? count : 1);
    if (!values) {
        fprintf(stderr, "[ChrCodec] Quantization failed: %s\n", path);
        hdpack_image_free(rgb);
        return -1;
    }
    for (size_t i = 0; i < count; i++) {
        int v = (rgb[3 * i] + rgb[3 * i + 1] + rgb[3 * i + 2]) / 3;
        int best = 0;
        for (int k = 1; k < 4; k++)
            if (abs(v - chr_grey[k]) < abs(v - chr_grey[best])) best = k;
        values[i] = (uint8_t)best;
    }
    hdpack_image_free(rgb);
    size_t bytes = count / 4;   // (w / 8) x (h / 8) tiles of 16 bytes
    uint8_t *chr = (uint8_t *)calloc(bytes ? bytes : 1, 1);
    if (!chr) {
        fprintf(stderr, "[ChrCodec] CHR encode failed: %s\n", path);
        free(values);
        return -1;
    }
    int across = w / 8, down = h / 8;
    for (int ty = 0; ty < down; ty++)
        for (int tx = 0; tx < across; tx++) {
            uint8_t *tile = chr + (size_t)(ty * across + tx) * 16;
            for (int r = 0; r < 8; r++)
                for (int c = 0; c < 8; c++) {
                    uint8_t v = values[(size_t)(ty * 8 + r) * w + tx * 8 + c];
                    tile[r] |= (uint8_t)((v & 1) << (7 - c));
                    tile[8 + r] |= (uint8_t)((v >> 1) << (7 - c));
                }
        }
    free(values);
    *data = chr;
    *size = (int)bytes;
    return 0;
}
