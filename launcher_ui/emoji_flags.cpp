/* emoji_flags.cpp - the country-flag sheet: loaded once into RGBA with
 * stb_image, a table of which cells hold pixels, and cells reduced to a
 * requested height with an alpha-weighted box filter so that anti-aliased
 * edges keep their colour. Process-wide state; UI thread only. */
#include "launcher_ui/emoji_flags.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "base/user_file.h"

// Holds one flag sheet for the process: the pixels, the cell size and the presence table are
// replaced together by a successful load. Each query reads them. Until a load succeeds the pixel
// pointer is null and every query returns 0.
static uint8_t *s_pixels;
static int s_width;
static int s_cell_w, s_cell_h;
// Indexed [first letter][second letter]; 1 when the cell has at least one pixel with nonzero
// alpha.
static uint8_t s_has[26][26];

int ostrel_emoji_flags_load(const char *path)
{
    if (!path || !path[0]) return 0;
    FILE *f = user_file_open(path, USER_FILE_PICTURE, nullptr, 0);
    if (!f) return 0;
    int w = 0, h = 0, n = 0;
    uint8_t *px = stbi_load_from_file(f, &w, &h, &n, 4);
    fclose(f);
    if (!px) return 0;
    // Both sides must split into 26 cells of at least one pixel each; for example, a 1352 x 1040
    // picture gives 52 x 40 cells.
    if (w < 26 || h < 26 || w % 26 || h % 26) {
        stbi_image_free(px);
        return 0;
    }
    // The previous sheet is dropped only here, so a rejected file leaves the old one in use.
    stbi_image_free(s_pixels);
    s_pixels = px;
    s_width = w;
    s_cell_w = w / 26;
    s_cell_h = h / 26;
    memset(s_has, 0, sizeof s_has);
    for (int row = 0; row < 26; ++row)
        for (int col = 0; col < 26; ++col)
            for (int y = 0; y < s_cell_h && !s_has[row][col]; ++y) {
                const uint8_t *p = s_pixels + 4 * ((size_t)(row * s_cell_h + y) * s_width + col * s_cell_w);
                for (int x = 0; x < s_cell_w; ++x)
                    if (p[4 * x + 3]) {
                        s_has[row][col] = 1;
                        break;
                    }
            }
    return 1;
}

int ostrel_emoji_flags_available(void) { return s_pixels != nullptr; }

int ostrel_emoji_flags_code(const char *text, size_t length, char *first, char *second)
{
    const uint8_t *b = (const uint8_t *)text;
    if (!b || length != 8) return 0;
    // Each four-byte group must match in its first three bytes and end in 0xA6..0xBF; subtracting
    // 0x65 then gives 'A'..'Z', so 0xA6 becomes 'A'.
    for (int i = 0; i < 8; i += 4)
        if (b[i] != 0xF0 || b[i + 1] != 0x9F || b[i + 2] != 0x87 || b[i + 3] < 0xA6 || b[i + 3] > 0xBF) return 0;
    if (first) *first = (char)(b[3] - 0x65);
    if (second) *second = (char)(b[7] - 0x65);
    return 1;
}

/* 'A'..'Z' (a..z folded) to 0..25, else -1. */
static int letter(char c)
{
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

int ostrel_emoji_flags_has(char first, char second)
{
    int r = letter(first), c = letter(second);
    return s_pixels && r >= 0 && c >= 0 && s_has[r][c];
}

int ostrel_emoji_flags_render(char first, char second, int height, OstrelEmojiImage *image)
{
    if (!image) return 0;
    memset(image, 0, sizeof *image);
    int row = letter(first), col = letter(second);
    if (!s_pixels || row < 0 || col < 0 || height <= 0 || !s_has[row][col]) return 0;
    // The width keeps the cell's aspect, rounded: height 20 from a 52 x 40 cell gives n = 26.
    int n = (int)((float)height * (float)s_cell_w / (float)s_cell_h + 0.5f);
    if (n <= 0) return 0;
    uint8_t *out = (uint8_t *)calloc((size_t)n * height, 4);
    if (!out) return 0;
    float sy = (float)s_cell_h / (float)height, ox = (float)s_cell_w / (float)n;
    const uint8_t *cell = s_pixels + 4 * ((size_t)row * s_cell_h * s_width + (size_t)col * s_cell_w);
    for (int i = 0; i < height; ++i) {
        // Each output pixel covers source rows [r0, r1). That is at least one row, so enlarging
        // repeats rows, and it never runs past the cell.
        int r0 = (int)(sy * i), r1 = (int)(sy * (i + 1));
        if (r1 < r0 + 1) r1 = r0 + 1;
        if (r1 > s_cell_h) r1 = s_cell_h;
        for (int j = 0; j < n; ++j) {
            int c0 = (int)(ox * j), c1 = (int)(ox * (j + 1));
            if (c1 < c0 + 1) c1 = c0 + 1;
            if (c1 > s_cell_w) c1 = s_cell_w;
            double total = 0, sr = 0, sg = 0, sb = 0;
            int count = 0;
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c, ++count) {
                    const uint8_t *p = cell + 4 * ((size_t)r * s_width + c);
                    // Colour is weighted by alpha so that transparent edge pixels, whose colour is
                    // arbitrary, do not tint the average; alpha is the plain mean over the box.
                    double wgt = p[3] / 255.0;
                    total += wgt, sr += p[0] * wgt, sg += p[1] * wgt, sb += p[2] * wgt;
                }
            // A box with no visible pixel keeps the zeroed, transparent output from calloc.
            if (count == 0 || total <= 0) continue;
            uint8_t *o = out + 4 * ((size_t)i * n + j);
            o[0] = (uint8_t)(int)(sr / total + 0.5);
            o[1] = (uint8_t)(int)(sg / total + 0.5);
            o[2] = (uint8_t)(int)(sb / total + 0.5);
            o[3] = (uint8_t)(int)(total / count * 255 + 0.5);
        }
    }
    image->width = n;
    image->height = height;
    // The caller owns this calloc'd buffer and releases it with ostrel_emoji_free.
    image->pixels = out;
    return 1;
}
