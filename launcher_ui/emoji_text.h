/* emoji_text.h - colour emoji in interface text. Every emoji sequence met
 * gets a private-use code point (U+F0000 + its index in the sprite
 * registry) whose glyph in the font atlas is the sequence's colour bitmap
 * (emoji_render.h). Texts go to display form just before drawing and back
 * to their plain form before they are stored or sent; text fields convert
 * as the user types through the edit callback. The loop builds the atlas
 * with launcher_ui_emoji_atlas_build whenever the fonts are rebuilt. */
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>
#include <vector>

struct ImFont;
struct ImFontAtlas;
struct ImGuiInputTextCallbackData;

/* One registered emoji sequence and its bitmap. */
struct EmojiSprite {
    std::string text;            /* the sequence in UTF-8, the registry key */
    uint32_t code_point;         /* U+F0000 + index */
    int32_t width, height;       /* of the bitmap, in pixels */
    std::vector<uint8_t> pixels; /* RGBA8 */
    uint8_t rendered;            /* 1 when pixels are valid */
    int32_t atlas_glyph;         /* custom rectangle in the atlas, or -1 */
};

/* The display form of text into out (NUL-terminated, at most capacity - 1
 * bytes); a private-use character is never split. */
void emoji_display(const char *text, char *out, size_t capacity);
/* The plain form of text into out, whose capacity is 1024 bytes. */
void emoji_restore(const char *text, char *out);
/* Edit callback for text inputs (ImGuiInputTextFlags_CallbackEdit); 0. */
int emoji_input_callback(ImGuiInputTextCallbackData *data);

/* 1 when new sprites wait for an atlas build. */
int launcher_ui_emoji_atlas_dirty(void);
/* Builds the atlas with the sprites as glyphs of font at font_size
 * pixels (re-rendering them when the size changed) and copies their
 * pixels in; the caller uploads the texture. 1 when the atlas built. */
int launcher_ui_emoji_atlas_build(ImFontAtlas *atlas, ImFont *font, float font_size);
/* The registry, for inspection. */
const std::vector<EmojiSprite> &launcher_ui_emoji_sprites(void);
