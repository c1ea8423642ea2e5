/* overlay_font.h - a 3 x 5 pixel built-in font and a toast box drawn
 * straight into finished 0xAARRGGBB pictures, without any renderer.
 * The headless presentation screenshots use it for the disk-action toast. */
#pragma once

#include <cstdint>

/* The 48 characters that have a glyph, in glyph order. */
extern const char GLYPH_CHARS[];
/* 48 glyphs of 5 rows, top to bottom; bit 2 is the left pixel, bit 0 the right. */
extern const uint8_t GLYPHS[48][5];

/* The 5 rows of a character's glyph, or null (lower case is taken as upper
 * case; space, NUL and characters outside GLYPH_CHARS have none). */
const uint8_t *rur_overlay_glyph(int character);

/* Draws text with its top-left corner at (x, y), each glyph pixel a
 * scale x scale square, clipped to the picture; colour is forced opaque. */
void rur_overlay_text(uint32_t *pixels, int width, int height, int x, int y, int scale, uint32_t colour,
                      const char *text);

/* Draws a toast box of up to eight lines (title, then the body's lines) at
 * the top centre of the picture. */
void rur_overlay_toast(uint32_t *pixels, int width, int height, const char *title, const char *body);
