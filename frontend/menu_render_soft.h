/* menu_render_soft.h - the settings menu drawn straight into 32-bit ARGB
 * pixels with a built-in 5 x 7 font, for hosts that present a software frame
 * buffer.  Counts the status line down by one per drawn frame. */
#pragma once

#include <cstdint>

#include "frontend/runtime_ui.h"

/* Draws the open menu over the darkened picture, or only the toast when the
 * menu is closed.  pixels are 0xAARRGGBB rows of stride bytes; nothing is
 * drawn for a null menu or buffer, a size below 1, or a stride below
 * 4 x width or not a whole number of pixels. */
void ostrel_runtime_ui_render_argb8888(OstrelRuntimeUi *ui, uint32_t *pixels, int width, int height, int stride);

/* The glyph of a character: bit 5r + 4 - c is row r (0 at the top), column
 * c (0 at the left); codes outside 0x20..0x5F give a question mark. */
uint64_t ostrel_runtime_ui_glyph(int code);
