/* emoji_flags.h - the country-flag sheet: a PNG of 26 x 26 cells, one for
 * each pair of letters A..Z (row = first letter, column = second), that
 * the emoji renderer (emoji_render.h) asks before the colour font. A cell
 * with no opaque pixel holds no flag. The loop loads assets/img/flags.png
 * once at start; tools/flag_sheet.cpp makes that file at build time. */
#pragma once

#include <cstddef>

#include "launcher_ui/emoji_render.h"

/* Loads a sheet: 1 when the picture's sides are multiples of 26; on
 * failure a sheet loaded before stays. */
int ostrel_emoji_flags_load(const char *path);
int ostrel_emoji_flags_available(void);
/* 1 when the text is exactly one flag (two regional indicators); the
 * letters 'A'..'Z' go to first and second (each may be null). */
int ostrel_emoji_flags_code(const char *text, size_t length, char *first, char *second);
/* 1 when a sheet is loaded and the cell of the letters (either case) holds
 * a flag. */
int ostrel_emoji_flags_has(char first, char second);
/* The flag at height pixels, its width in the cell's proportions. */
int ostrel_emoji_flags_render(char first, char second, int height, OstrelEmojiImage *image);
