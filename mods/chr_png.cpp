// The CHR/PNG converter: NES pattern data (8 x 8 tiles of 2-bit pixels, 16
// bytes a tile) to and from grey PNG sheets, values 0-3 as greys 0x00, 0x55,
// 0xAA, 0xFF. Decoding goes through the HD pack's PNG reader; a cache file
// "<name>.chr.bin" beside the PNG holds the raw CHR bytes and is used while
// it is not older than the PNG and is replaced whole. Sheets are written by
// the PNG writer with stored deflate blocks, so no compression library is
// needed. Offered to plugins and tools; nothing in the program calls it.
#include "mods/hdpack.h"
#include "base/png.h"
#include "base/user_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

static long long file_mtime(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? (long long)st.st_mtime : 0;
}

// The cache file's whole contents when usable (non-empty, whole tiles).
static uint8_t *read_cache(const char *path, int *size)
{
    char *buffer = nullptr;
    size_t n = 0;
    if (!user_file_read(path, USER_FILE_CHR, &buffer, &n, nullptr, 0)) return nullptr;
    if (n == 0 || n % 16) {
        free(buffer);
        return nullptr;
    }
    *size = (int)n;
    return (uint8_t *)buffer;
}

int chr_load_cached(const char *path, uint8_t **data, int *size)
{
    char cache[512];
    const char *dot = strrchr(path, '.');
    int n = dot ? snprintf(cache, sizeof cache, "%.*s.chr.bin", (int)(dot - path), path)
                : snprintf(cache, sizeof cache, "%s.chr.bin", path);
    int cache_ok = n > 0 && n < (int)sizeof cache;
    long long png_time = file_mtime(path), cache_time = cache_ok ? file_mtime(cache) : 0;
    if (cache_time > 0 && cache_time >= png_time) {
        uint8_t *bytes = read_cache(cache, size);
        if (bytes) {
            *data = bytes;
            printf("[ChrCodec] Loaded cached: %s (%d bytes)\n", cache, *size);
            return 0;
        }
    }
    if (chr_decode_png(path, data, size) != 0) return -1;
    int written = cache_ok && user_file_write(cache, *data, (size_t)*size, nullptr, 0);
    if (written) printf("[ChrCodec] Converted + cached: %s -> %s (%d bytes)\n", path, cache, *size);
    else printf("[ChrCodec] Converted: %s (%d bytes) [cache write failed]\n", path, *size);
    return 0;
}

int chr_write_png(const char *path, const uint8_t *data, int size)
{
    if (size < 16 || size % 16) {
        fprintf(stderr, "[ChrCodec] Invalid CHR size %d for PNG write\n", size);
        return -1;
    }
    int tiles = size / 16;
    int per_row = size < 256 ? tiles : 16;
    while (per_row > 1 && tiles % per_row) per_row--;
    int width = per_row * 8, height = tiles / per_row * 8;
    size_t line = (size_t)width * 3;
    uint8_t *rgb = (uint8_t *)calloc(line * height, 1);
    if (!rgb) return -1;
    for (int i = 0; i < tiles; i++) {
        const uint8_t *tile = data + (size_t)i * 16;
        int x0 = i % per_row * 8, y0 = i / per_row * 8;
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++) {
                int v = (tile[r] >> (7 - c) & 1) | (tile[8 + r] >> (7 - c) & 1) << 1;
                uint8_t *px = rgb + (size_t)(y0 + r) * line + (size_t)(x0 + c) * 3;
                px[0] = px[1] = px[2] = chr_grey[v];
            }
    }
    int ok = png_write_rgb(path, rgb, width, height);
    free(rgb);
    if (!ok) {
        fprintf(stderr, "[ChrCodec] Failed to write PNG: %s\n", path);
        return -1;
    }
    return 0;
}
