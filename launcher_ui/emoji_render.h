/* emoji_render.h - one emoji cluster (as launcher/emoji_scan.h finds it)
 * drawn into an RGBA bitmap of a given height: from the country-flag sheet
 * (emoji_flags.h) when it holds the flag, else from a colour emoji font's
 * largest bitmap strike through FreeType. The interface text conversion
 * (emoji_text.h) puts these bitmaps into the font atlas. */
#pragma once

#include <cstddef>
#include <cstdint>

/* A rendered emoji: RGBA8 rows top to bottom, straight alpha; the pixels
 * belong to the caller until ostrel_emoji_free. */
struct OstrelEmojiImage {
    int32_t width;
    int32_t height;
    uint8_t *pixels;
};

/* Renders one cluster at height pixels; 1 on success, else 0 with a zeroed
 * image. */
int ostrel_emoji_render(const char *text, size_t length, int height, OstrelEmojiImage *image);
void ostrel_emoji_free(OstrelEmojiImage *image);
/* Whether the colour font works ("freetype"), else "none"; probed once. */
int ostrel_emoji_backend_available(void);
const char *ostrel_emoji_backend_name(void);

/* The colour font backend itself. The font is the file named by
 * OSTREL_UI_EMOJI_FONT, else the first of the usual system places that
 * opens; a font without colour bitmaps leaves the backend off. */
int ostrel_emoji_render_freetype(const char *text, size_t length, int height, OstrelEmojiImage *image);
const char *ostrel_emoji_freetype_name(void);
/* The entry of the Windows backend; never available in this build. */
int ostrel_emoji_render_win32(const char *text, size_t length, int height, OstrelEmojiImage *image);
