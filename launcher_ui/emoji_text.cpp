/* emoji_text.cpp - the emoji sprite registry (sequence -> private-use
 * code point and bitmap), the display and restore conversions, the text
 * field callback and the sprites' place in the font atlas. The registry
 * lives for the process and only grows: at most 1024 sprites and 8 MiB of
 * pixels. UI thread only. */
#include "launcher_ui/emoji_text.h"

#include <cstring>

#include <unordered_map>

#include "imgui.h"
#include "launcher/emoji_scan.h"
#include "launcher_ui/emoji_render.h"

// Cap on registered clusters; past it sprite_code registers nothing and new clusters stay plain
// text. With indices 0 to 1023 the highest code point is U+F03FF, which still takes four UTF-8
// bytes.
static const size_t kMaxSprites = 1024;
// The pixel budget is checked before a sprite renders, not after. The last sprite rendered can
// therefore take the total somewhat past 8 MiB.
static const size_t kMaxBytes = 8u << 20;
// U+F0000 starts Supplementary Private Use Area-A. Each code point from here needs four UTF-8
// bytes, which is the form emoji_display writes and emoji_restore decodes.
static const uint32_t kFirstCode = 0xF0000;

// A sprite's index here is its code point minus kFirstCode. Entries are never removed, so a code
// point already shown in text keeps meaning the same cluster.
static std::vector<EmojiSprite> s_sprites;
static std::unordered_map<std::string, size_t> s_index;
// While this is 0, emoji_display passes clusters through as plain text, because no size is known
// to render at.
static int s_emoji_px; /* 0 until the first atlas build */
static size_t s_bytes; /* pixel bytes of rendered sprites */
// Set only when a newly registered sprite renders; launcher_ui_emoji_atlas_build clears it after a
// successful build.
static uint8_t s_dirty;

const std::vector<EmojiSprite> &launcher_ui_emoji_sprites(void) { return s_sprites; }

int launcher_ui_emoji_atlas_dirty(void) { return s_dirty; }

// Clears the old bitmap first, so a failed render leaves rendered at 0 with no pixels. On success
// it keeps its own copy of the width*height*4 bytes, frees the renderer's buffer and adds the copy
// to s_bytes.
static int render_sprite(EmojiSprite *s)
{
    OstrelEmojiImage img = {};
    s->pixels.clear();
    s->rendered = 0;
    if (!ostrel_emoji_render(s->text.data(), s->text.size(), s_emoji_px, &img)) return 0;
    s->width = img.width;
    s->height = img.height;
    s->pixels.assign(img.pixels, img.pixels + (size_t)img.width * img.height * 4);
    ostrel_emoji_free(&img);
    s->rendered = 1;
    s_bytes += s->pixels.size();
    return 1;
}

/* The code point showing the cluster, registering it on first sight; 0
 * when it has no rendered sprite. */
static uint32_t sprite_code(const char *text, size_t length)
{
    std::string key(text, length);
    auto it = s_index.find(key);
    // A known cluster whose render failed stays registered with rendered 0. It yields 0 here
    // without a new render attempt, until a size change re-renders every sprite.
    if (it != s_index.end()) return s_sprites[it->second].rendered ? s_sprites[it->second].code_point : 0;
    // At either limit a new cluster is not even registered, so it is looked up again each time it
    // is displayed.
    if (s_sprites.size() >= kMaxSprites || s_bytes >= kMaxBytes) return 0;
    EmojiSprite s = {};
    s.text = key;
    // The code point is taken from the count before push_back, so it equals kFirstCode plus the
    // index stored at the next lines.
    s.code_point = kFirstCode + (uint32_t)s_sprites.size();
    s.atlas_glyph = -1;
    // The atlas needs rebuilding only for a sprite that has pixels; a failed render is registered
    // but leaves the dirty flag alone.
    if (render_sprite(&s)) s_dirty = 1;
    s_index[key] = s_sprites.size();
    s_sprites.push_back(std::move(s));
    return s_sprites.back().rendered ? s_sprites.back().code_point : 0;
}

void emoji_display(const char *text, char *out, size_t capacity)
{
    if (!out || capacity == 0) return;
    out[0] = 0;
    if (!text || !text[0]) return;
    size_t len = strlen(text), room = capacity - 1, o = 0, cur = 0;
    // Copies at most what is left of the room. A plain piece cut here can end partway through a
    // multi-byte character.
    auto put = [&](const char *s, size_t n) {
        if (n > room - o) n = room - o;
        memcpy(out + o, s, n);
        o += n;
    };
    while (cur < len && o < room) {
        size_t start, n;
        // With no cluster left, start becomes len and n becomes 0. The rest of the text is then
        // copied as plain text and the loop ends at the next check.
        if (!ostrel_emoji_scan(text, len, cur, &start, &n)) start = len, n = 0;
        put(text + cur, start - cur);
        if (start >= len || o >= room) break;
        uint32_t cp = s_emoji_px ? sprite_code(text + start, n) : 0;
        if (cp) {
            // A private-use character is written whole or not at all: with fewer than 4 bytes of
            // room the output stops just before it.
            if (room - o < 4) break;
            // Four-byte UTF-8 encoding of cp. For example, U+F0000 gives F3 B0 80 80.
            char u[4] = {(char)(0xF0 | (cp >> 18)), (char)(0x80 | ((cp >> 12) & 0x3F)),
                         (char)(0x80 | ((cp >> 6) & 0x3F)), (char)(0x80 | (cp & 0x3F))};
            put(u, 4);
        } else {
            put(text + start, n);
        }
        cur = start + n;
    }
    out[o] = 0;
}

void emoji_restore(const char *text, char *out)
{
    // out is taken to hold 1024 bytes, leaving 1023 for text plus the NUL.
    const size_t room = 1023;
    size_t o = 0;
    const uint8_t *b = (const uint8_t *)(text ? text : "");
    size_t len = strlen((const char *)b);
    for (size_t p = 0; p < len;) {
        size_t n = 1, left = len - p;
        // The lead byte gives the sequence length. A truncated sequence or a stray continuation
        // byte is copied one byte at a time.
        if ((b[p] & 0xE0) == 0xC0 && left >= 2) n = 2;
        else if ((b[p] & 0xF0) == 0xE0 && left >= 3) n = 3;
        else if ((b[p] & 0xF8) == 0xF0 && left >= 4) n = 4;
        const char *piece = (const char *)b + p;
        size_t piece_len = n;
        if (n == 4) {
            uint32_t cp = ((uint32_t)(b[p] & 0x07) << 18) | ((uint32_t)(b[p + 1] & 0x3F) << 12) |
                          ((uint32_t)(b[p + 2] & 0x3F) << 6) | (b[p + 3] & 0x3F);
            // The unsigned subtraction plus the size check let through only code points that name
            // a registered sprite. Any other private-use character is copied as it is.
            if (cp >= kFirstCode && cp - kFirstCode < s_sprites.size()) {
                const std::string &t = s_sprites[cp - kFirstCode].text;
                piece = t.data();
                piece_len = t.size();
            }
        }
        // Stops at the first piece that does not fit, so a restored cluster is never cut short.
        if (piece_len > room - o) break;
        memcpy(out + o, piece, piece_len);
        o += piece_len;
        p += n;
    }
    out[o] = 0;
}

int emoji_input_callback(ImGuiInputTextCallbackData *data)
{
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    char current[1024], wanted[1024];
    // The whole buffer goes back to plain form and then to display form. Newly typed emoji become
    // sprites, and existing sprite characters map back to the same code points.
    emoji_restore(data->Buf, current);
    emoji_display(current, wanted, sizeof wanted);
    size_t wanted_len = strlen(wanted);
    // If the display form is unchanged, or would not fit the field's buffer, the text stays
    // exactly as typed.
    if (strcmp(wanted, data->Buf) == 0 || (int)wanted_len >= data->BufSize) return 0;
    int cursor = data->CursorPos;
    if (cursor < 0) cursor = 0;
    if (cursor > data->BufTextLen) cursor = data->BufTextLen;
    // Keeps the prefix within the 1024-byte arrays below.
    if (cursor > 1023) cursor = 1023;
    char prefix[1024], plain[1024], shown[1024];
    // The cursor is mapped by converting the text before it the same way. For example, "a" plus an
    // 8-byte flag with the cursor at byte 9 displays as 1 + 4 bytes, so the cursor moves to 5.
    memcpy(prefix, data->Buf, (size_t)cursor);
    prefix[cursor] = 0;
    emoji_restore(prefix, plain);
    emoji_display(plain, shown, sizeof shown);
    // The buffer is replaced whole, and any selection collapses to the mapped cursor.
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, wanted);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = (int)strlen(shown);
    return 0;
}

int launcher_ui_emoji_atlas_build(ImFontAtlas *atlas, ImFont *font, float font_size)
{
    // Rounds to the nearest pixel; a 17.6 px font renders emoji at 18 px.
    int px = (int)(font_size + 0.5f);
    if (px != s_emoji_px) {
        s_emoji_px = px;
        // On a size change every sprite renders again with the byte count starting over. Once the
        // budget is spent, the rest stay unrendered and show as plain text.
        s_bytes = 0;
        for (EmojiSprite &s : s_sprites) {
            s.pixels.clear();
            s.rendered = 0;
            if (s_bytes < kMaxBytes) render_sprite(&s);
        }
    }
    for (EmojiSprite &s : s_sprites) {
        // Custom rectangles are added again on every build. An advance of width+1 leaves a
        // one-pixel gap, and the offset centres the bitmap: an 18 px font with a 16 px bitmap
        // gives 1.
        s.atlas_glyph = -1;
        if (s.rendered && font)
            s.atlas_glyph =
                atlas->AddCustomRectFontGlyph(font, (ImWchar)s.code_point, s.width, s.height, (float)(s.width + 1),
                                              ImVec2(0, (font_size - (float)s.height) / 2));
    }
    // On failure s_dirty stays set, so a later build tries again.
    if (!atlas->Build()) return 0;
    unsigned char *tex = nullptr;
    int tw = 0, th = 0;
    atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
    for (const EmojiSprite &s : s_sprites) {
        if (s.atlas_glyph < 0 || !tex) continue;
        const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(s.atlas_glyph);
        // Rows are clipped to the smaller of the sprite and its rectangle, and to the texture's
        // height.
        int w = s.width < r->Width ? s.width : r->Width, h = s.height < r->Height ? s.height : r->Height;
        for (int y = 0; y < h && r->Y + y < th; ++y)
            memcpy(tex + 4 * ((size_t)(r->Y + y) * tw + r->X), s.pixels.data() + 4 * (size_t)y * s.width,
                   4 * (size_t)w);
        /* The bitmap carries its own colours: the text colour does not tint it. */
        if (ImFontGlyph *g = (ImFontGlyph *)font->FindGlyphNoFallback((ImWchar)s.code_point)) g->Colored = 1;
    }
    s_dirty = 0;
    return 1;
}
