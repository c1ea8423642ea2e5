/* overlay_font.cpp - the 3 x 5 overlay font and the toast box.
 *
 * Glyph rows run top to bottom; bit 2 is the left pixel, bit 1 the middle,
 * bit 0 the right.  Digits, letters and punctuation share one style: full
 * three-pixel strokes where they fit, the middle column for single strokes. */
#include "host/overlay_font.h"

#include <cstring>

// Order matters here: a character's position in this string is the index of its glyph in GLYPHS,
// so the two must grow together.
const char GLYPH_CHARS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.:/()=+!?,'";

const uint8_t GLYPHS[48][5] = {
    {7, 5, 5, 5, 7}, /* 0 */
    {2, 6, 2, 2, 7}, /* 1 */
    {7, 1, 7, 4, 7}, /* 2 */
    {7, 1, 3, 1, 7}, /* 3 */
    {5, 5, 7, 1, 1}, /* 4 */
    {7, 4, 7, 1, 7}, /* 5 */
    {7, 4, 7, 5, 7}, /* 6 */
    {7, 1, 1, 2, 2}, /* 7 */
    {7, 5, 7, 5, 7}, /* 8 */
    {7, 5, 7, 1, 7}, /* 9 */
    {2, 5, 7, 5, 5}, /* A */
    {6, 5, 6, 5, 6}, /* B */
    {3, 4, 4, 4, 3}, /* C */
    {6, 5, 5, 5, 6}, /* D */
    {7, 4, 6, 4, 7}, /* E */
    {7, 4, 6, 4, 4}, /* F */
    {3, 4, 5, 5, 3}, /* G */
    {5, 5, 7, 5, 5}, /* H */
    {7, 2, 2, 2, 7}, /* I */
    {1, 1, 1, 5, 2}, /* J */
    {5, 5, 6, 5, 5}, /* K */
    {4, 4, 4, 4, 7}, /* L */
    {5, 7, 7, 5, 5}, /* M */
    {6, 5, 5, 5, 5}, /* N */
    {2, 5, 5, 5, 2}, /* O */
    {6, 5, 6, 4, 4}, /* P */
    {2, 5, 5, 6, 3}, /* Q */
    {6, 5, 6, 5, 5}, /* R */
    {3, 4, 2, 1, 6}, /* S */
    {7, 2, 2, 2, 2}, /* T */
    {5, 5, 5, 5, 7}, /* U */
    {5, 5, 5, 5, 2}, /* V */
    {5, 5, 7, 7, 5}, /* W */
    {5, 5, 2, 5, 5}, /* X */
    {5, 5, 2, 2, 2}, /* Y */
    {7, 1, 2, 4, 7}, /* Z */
    {0, 0, 7, 0, 0}, /* - */
    {0, 0, 0, 0, 2}, /* . */
    {0, 2, 0, 2, 0}, /* : */
    {1, 1, 2, 4, 4}, /* / */
    {1, 2, 2, 2, 1}, /* ( */
    {4, 2, 2, 2, 4}, /* ) */
    {0, 7, 0, 7, 0}, /* = */
    {0, 2, 7, 2, 0}, /* + */
    {2, 2, 2, 0, 2}, /* ! */
    {7, 1, 2, 0, 2}, /* ? */
    {0, 0, 0, 2, 4}, /* , */
    {2, 2, 0, 0, 0}, /* ' */
};

// Gets the glyph by looking the character up in GLYPH_CHARS and using its position as the row
// index into GLYPHS.
const uint8_t *rur_overlay_glyph(int character)
{
    // Lower case folds to upper case, so 'q' draws the 'Q' glyph.
    if (character >= 'a' && character <= 'z') character -= 'a' - 'A';
    // NUL has to be refused before strchr, which would find the string's terminator at index 48,
    // one past the table; space and non-ASCII bytes simply draw nothing.
    if (character <= 0 || character == ' ' || character > 0x7F) return NULL;
    const char *at = strchr(GLYPH_CHARS, character);
    return at ? GLYPHS[at - GLYPH_CHARS] : NULL;
}

// Pixels of the square that fall outside the picture are skipped one by one, so a glyph hanging
// off any edge is clipped, not written out of bounds.
static void fill(uint32_t *pixels, int width, int height, int x, int y, int size, uint32_t colour)
{
    for (int yy = y; yy < y + size; yy++) {
        if (yy < 0 || yy >= height) continue;
        for (int xx = x; xx < x + size; xx++)
            if (xx >= 0 && xx < width) pixels[(size_t)yy * width + xx] = colour;
    }
}

void rur_overlay_text(uint32_t *pixels, int width, int height, int x, int y, int scale, uint32_t colour,
                      const char *text)
{
    if (!pixels || !text || width <= 0 || height <= 0) return;
    colour |= 0xFF000000u;
    // Every character moves the pen 4 * scale pixels (three glyph columns and a one-column gap),
    // so a space or an unknown character still takes up a cell.
    for (const char *s = text; *s; s++, x += 4 * scale) {
        const uint8_t *glyph = rur_overlay_glyph((unsigned char)*s);
        if (!glyph) continue;
        // Bit (4 >> c) picks bit 2 for column 0 and bit 0 for column 2, as the glyph rows are laid
        // out.
        for (int r = 0; r < 5; r++)
            for (int c = 0; c < 3; c++)
                if (glyph[r] & (4 >> c)) fill(pixels, width, height, x + c * scale, y + r * scale, scale, colour);
    }
}

void rur_overlay_toast(uint32_t *pixels, int width, int height, const char *title, const char *body)
{
    if (!pixels || width <= 0 || height <= 0) return;
    const char *line[8];
    int length[8];
    int n = 0;
    int has_title = title && *title;
    if (has_title) {
        line[n] = title;
        length[n++] = (int)strlen(title);
    }
    // The body is split at newlines, with at most eight lines counting the title; a trailing
    // newline adds no empty line, because the loop stops at the terminator.
    for (const char *s = body; s && *s && n < 8;) {
        const char *end = strchr(s, '\n');
        int len = end ? (int)(end - s) : (int)strlen(s);
        line[n] = s;
        length[n++] = len;
        if (!end) break;
        s = end + 1;
    }
    if (n == 0) return;
    int longest = 0;
    for (int i = 0; i < n; i++) {
        // Each line is capped at 95 characters so it fits text[96] with its terminator.
        if (length[i] > 95) length[i] = 95;
        if (length[i] > longest) longest = length[i];
    }

    // For example, a 10-character longest line gives w = 47; in a 256-wide picture x0 = (256 - 47)
    // / 2 = 104.
    int w = 4 * longest + 7;
    if (w > width - 4) w = width - 4;
    int x0 = (width - w) / 2;
    int left = x0 > 0 ? x0 : 0;
    int right = x0 + w;
    if (right > width) right = width;
    int h = 8 * n + 5;
    // When the box would run past the bottom, it is cut to end at the picture's edge.
    if (8 * n + 11 > height) h = height - 6;

    for (int y = 6; y < 6 + h && y < height; y++)
        for (int x = left; x < right; x++) {
            uint32_t c = pixels[(size_t)y * width + x];
            // Keeps 27/255 of each channel and adds a dark tint, with weights summing to 255; a
            // white channel becomes (27 * 255 + 228 * 24) / 255 = 48.
            uint32_t r = (27 * ((c >> 16) & 0xFF) + 228 * 24) / 255;
            uint32_t g = (27 * ((c >> 8) & 0xFF) + 228 * 24) / 255;
            uint32_t b = (27 * (c & 0xFF) + 228 * 32) / 255;
            pixels[(size_t)y * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    // The second gold line sits on the box's last row, 6 + h - 1 = 8n + 10.
    int gold_rows[2] = {6, 8 * n + 10};
    for (int k = 0; k < 2; k++) {
        int y = gold_rows[k];
        if (y >= height) continue;
        for (int x = left; x < right; x++) pixels[(size_t)y * width + x] = 0xFFFFD25Au;
    }

    char text[96];
    // Lines are copied out because body lines end at a newline, not at a NUL; the title is drawn
    // gold and the other lines light grey.
    for (int i = 0; i < n; i++) {
        memcpy(text, line[i], (size_t)length[i]);
        text[length[i]] = 0;
        uint32_t colour = (i == 0 && has_title) ? 0xFFD25Au : 0xE6E6E6u;
        rur_overlay_text(pixels, width, height, x0 + 4, 10 + 8 * i, 1, colour, text);
    }
}
