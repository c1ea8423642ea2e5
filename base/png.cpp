/* png.cpp - the PNG writer: 8-bit RGB, zlib stream of stored deflate blocks.
 *
 * Speed and simplicity over size: the raw image (a filter byte 0 before each
 * row) is copied into 65,535-byte stored blocks, followed by its Adler-32.
 * The file holds the signature and the chunks IHDR, one IDAT and IEND.
 * Every write is checked: a short write makes the result 0. The stream is
 * the caller's: a file replaced only when complete is the door's work. */
#include "base/png.h"
#include "base/hash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

/* Writes one chunk: length, type, data, CRC of type and data.  1 when every
 * byte went out. */
static int chunk(FILE *file, const char *type, const uint8_t *data, uint32_t length)
{
    uint8_t head[8];
    put_be32(head, length);
    memcpy(head + 4, type, 4);
    uint32_t reg = ostrelui_crc32_update(0xFFFFFFFFu, head + 4, 4);
    if (length) reg = ostrelui_crc32_update(reg, data, length);
    uint8_t tail[4];
    put_be32(tail, ~reg);
    int ok = fwrite(head, 1, 8, file) == 8;
    if (length) ok &= fwrite(data, 1, length, file) == length;
    ok &= fwrite(tail, 1, 4, file) == 4;
    return ok;
}

/* The scanlines: a filter byte 0, then the row's RGB bytes from the ARGB
 * pixels. */
static void fill_scanlines(uint8_t *p, const uint32_t *pixels, int width, int height)
{
    for (int y = 0; y < height; y++) {
        *p++ = 0;
        const uint32_t *row = pixels + (size_t)y * width;
        for (int x = 0; x < width; x++) {
            uint32_t c = row[x];
            *p++ = (uint8_t)(c >> 16);
            *p++ = (uint8_t)(c >> 8);
            *p++ = (uint8_t)c;
        }
    }
}

int rur_write_png_stream(FILE *file, const uint32_t *pixels, int width, int height)
{
    if (!file || width < 0 || height < 0 || ((uint64_t)width * (uint64_t)height != 0 && !pixels)) return 0;
    uint64_t raw_size = (uint64_t)height * (1 + 3 * (uint64_t)width);
    uint64_t blocks = (raw_size + 65534) / 65535;
    uint64_t z_size = raw_size + 5 * blocks + 6;
    if (z_size > 0x7FFFFFFFu) return 0;
    uint8_t *raw = (uint8_t *)malloc(raw_size ? raw_size : 1);
    uint8_t *z = (uint8_t *)malloc(z_size);
    if (!raw || !z) {
        free(raw);
        free(z);
        return 0;
    }
    fill_scanlines(raw, pixels, width, height);

    uint8_t *q = z;
    *q++ = 0x78;
    *q++ = 0x01;
    uint64_t left = raw_size;
    const uint8_t *src = raw;
    while (left) {
        uint32_t n = left > 65535 ? 65535 : (uint32_t)left;
        *q++ = left == n ? 1 : 0;
        *q++ = (uint8_t)n;
        *q++ = (uint8_t)(n >> 8);
        *q++ = (uint8_t)~n;
        *q++ = (uint8_t)(~n >> 8);
        memcpy(q, src, n);
        q += n;
        src += n;
        left -= n;
    }
    uint32_t a = 1, b = 0;
    for (uint64_t i = 0; i < raw_size; i++) {
        a = (a + raw[i]) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(q, (b << 16) | a);
    q += 4;

    uint8_t ihdr[13];
    put_be32(ihdr, (uint32_t)width);
    put_be32(ihdr + 4, (uint32_t)height);
    ihdr[8] = 8;  /* bit depth */
    ihdr[9] = 2;  /* colour type: RGB */
    ihdr[10] = 0; /* compression */
    ihdr[11] = 0; /* filter */
    ihdr[12] = 0; /* interlace */
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

    int ok = fwrite(signature, 1, 8, file) == 8;
    ok &= chunk(file, "IHDR", ihdr, 13);
    ok &= chunk(file, "IDAT", z, (uint32_t)(q - z));
    ok &= chunk(file, "IEND", NULL, 0);
    ok &= fflush(file) == 0;
    free(raw);
    free(z);
    return ok;
}
