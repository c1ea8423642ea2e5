/* emoji_render.cpp - colour emoji bitmaps: the flag sheet first, then the
 * colour font's largest fixed strike through FreeType, composed glyph by
 * glyph on a premultiplied canvas and reduced to the requested height with
 * a box filter. The library and face are opened on first use and kept for
 * the process; a failed first attempt is final. UI thread only. */
#include "launcher_ui/emoji_render.h"

#include <cstdlib>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/user_file.h"
#include "launcher/emoji_scan.h"
#include "launcher_ui/emoji_flags.h"

// Turns emoji text into an RGBA bitmap of a requested height, trying the flag sheet before the
// colour font. The font path decodes code points, drops joiners and modifiers, and draws the
// remaining glyphs side by side at the tallest fixed strike onto a premultiplied canvas. It then
// averages boxes of that canvas to the target height and returns to straight alpha. The library,
// face and font bytes are static, set up on first need and never released; a probe render caches
// whether the backend works.
static FT_Library s_ft;
static FT_Face s_face;
// Set before the first attempt, so a failed setup is never retried and s_face stays null.
static int s_face_tried;
static int s_strike_height;
static int s_probe; /* 0 not yet probed, 1 available, 2 unavailable */

static const char *const kFontPlaces[] = {
    "/usr/share/fonts/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/google-noto-emoji/NotoColorEmoji.ttf",
    "/usr/share/fonts/google-noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/TTF/NotoColorEmoji.ttf",
    "/usr/local/share/fonts/NotoColorEmoji.ttf",
    "/System/Library/Fonts/Apple Color Emoji.ttc",
};

static char *s_face_data; /* the font file's bytes, kept while the face lives */

/* The face of a font file read whole within a font's cap (a FIFO or a
 * device in its place is refused, not waited on); null when it cannot be
 * read or is no font. */
static FT_Face open_face(const char *path)
{
    char *data = nullptr;
    size_t size = 0;
    FT_Face face = nullptr;
    // FreeType reads the memory face from this buffer without copying it. On success ownership
    // moves to s_face_data; for a non-font the buffer is freed here.
    if (!user_file_read(path, USER_FILE_FONT, &data, &size, nullptr, 0)) return nullptr;
    if (FT_New_Memory_Face(s_ft, (const FT_Byte *)data, (FT_Long)size, 0, &face) != 0) {
        free(data);
        return nullptr;
    }
    s_face_data = data;
    return face;
}

/* Opens the colour font once: the first file that opens decides. */
static FT_Face emoji_face(void)
{
    if (s_face_tried) return s_face;
    s_face_tried = 1;
    if (FT_Init_FreeType(&s_ft) != 0) {
        s_ft = nullptr;
        return nullptr;
    }
    const char *env = getenv("OSTREL_UI_EMOJI_FONT");
    FT_Face face = nullptr;
    // The environment variable, when set, is tried before the built-in list. The first file
    // FreeType accepts ends the search, even if it later proves unusable.
    if (env && env[0]) face = open_face(env);
    for (size_t i = 0; !face && i < sizeof kFontPlaces / sizeof kFontPlaces[0]; ++i) face = open_face(kFontPlaces[i]);
    if (!face) return nullptr;
    // Only colour fonts with fixed strikes are kept; a rejected face leaves the backend off for
    // the rest of the process.
    if (!FT_HAS_COLOR(face) || !FT_HAS_FIXED_SIZES(face) || face->num_fixed_sizes < 1) {
        FT_Done_Face(face);
        free(s_face_data);
        s_face_data = nullptr;
        return nullptr;
    }
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i)
        if (face->available_sizes[i].height > face->available_sizes[best].height) best = i;
    if (FT_Select_Size(face, best) != 0) {
        FT_Done_Face(face);
        free(s_face_data);
        s_face_data = nullptr;
        return nullptr;
    }
    int h = face->available_sizes[best].height;
    if (h <= 0) h = (int)(face->size->metrics.height >> 6);
    if (h < 1) h = 109;
    s_strike_height = h;
    s_face = face;
    return s_face;
}

void ostrel_emoji_free(OstrelEmojiImage *image)
{
    if (!image) return;
    free(image->pixels);
    memset(image, 0, sizeof *image);
}

static int probe(void)
{
    if (s_probe == 0) {
        OstrelEmojiImage img = {};
        // One render of a fixed emoji decides availability; the result 2 is kept for good, so
        // later calls cost nothing.
        s_probe = ostrel_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &img) ? 1 : 2;
        ostrel_emoji_free(&img);
    }
    return s_probe == 1;
}

int ostrel_emoji_backend_available(void) { return probe(); }

const char *ostrel_emoji_backend_name(void) { return probe() ? ostrel_emoji_freetype_name() : "none"; }

const char *ostrel_emoji_freetype_name(void) { return "freetype"; }

int ostrel_emoji_render_win32(const char *text, size_t length, int height, OstrelEmojiImage *image)
{
    (void)text, (void)length, (void)height;
    if (image) memset(image, 0, sizeof *image);
    return 0;
}

int ostrel_emoji_render(const char *text, size_t length, int height, OstrelEmojiImage *image)
{
    // Clears the image first so that a caller can call ostrel_emoji_free on every path.
    if (image) memset(image, 0, sizeof *image);
    if (!text || length == 0 || height <= 0 || !image) return 0;
    char first, second;
    // A flag that is present in the sheet returns the sheet's result directly; if that render
    // fails, the font is not tried.
    if (ostrel_emoji_flags_code(text, length, &first, &second) && ostrel_emoji_flags_has(first, second))
        return ostrel_emoji_flags_render(first, second, height, image);
    if (!probe()) return 0;
    return ostrel_emoji_render_freetype(text, length, height, image);
}

// Divides by 255 with a multiply and a shift for products of two bytes; for example, 255 * 255 =
// 65025 gives 255.
static inline uint32_t div255(uint32_t v) { return (v * 32897u) >> 23; }

/* Draws the loaded glyph's BGRA bitmap over the premultiplied canvas;
 * 0 when the glyph has no colour bitmap. */
static int compose_glyph(FT_GlyphSlot slot, uint8_t *canvas, int w, int h, int pen, int ascender)
{
    // Colour glyphs loaded with FT_LOAD_COLOR already arrive as bitmaps; anything else is
    // rendered, and only a BGRA result is drawn.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return 0;
    const FT_Bitmap *bm = &slot->bitmap;
    if (bm->pixel_mode != FT_PIXEL_MODE_BGRA) return 0;
    int x0 = pen + slot->bitmap_left;
    int y0 = ascender - slot->bitmap_top;
    // A glyph reaching above the canvas is drawn from the top row rather than being clipped.
    if (y0 < 0) y0 = 0;
    for (int r = 0; r < (int)bm->rows; ++r) {
        int y = y0 + r;
        if (y >= h) break;
        const uint8_t *src = bm->buffer + (ptrdiff_t)r * bm->pitch;
        for (int c = 0; c < (int)bm->width; ++c) {
            int x = x0 + c;
            if (x < 0 || x >= w) continue;
            const uint8_t *s = src + 4 * c;
            uint8_t *d = canvas + 4 * ((size_t)y * w + x);
            // Source over destination in premultiplied form, d = s + d * (255 - sa) / 255, with
            // the source's B and R swapped into the RGBA canvas.
            uint32_t inv = 255u - s[3];
            d[0] = (uint8_t)(s[2] + div255(d[0] * inv));
            d[1] = (uint8_t)(s[1] + div255(d[1] * inv));
            d[2] = (uint8_t)(s[0] + div255(d[2] * inv));
            d[3] = (uint8_t)(s[3] + div255(d[3] * inv));
        }
    }
    return 1;
}

int ostrel_emoji_render_freetype(const char *text, size_t length, int height, OstrelEmojiImage *image)
{
    if (image) memset(image, 0, sizeof *image);
    if (height <= 0 || !text || length == 0 || !image) return 0;
    FT_Face face = emoji_face();
    if (!face) return 0;

    FT_UInt glyphs[16];
    int count = 0;
    const uint8_t *b = (const uint8_t *)text;
    for (size_t p = 0; p < length && count < 16;) {
        uint32_t cp;
        p += utf8_decode(b + p, length - p, &cp);
        // Zero-width joiners, the keycap mark, variation selector 16, skin-tone modifiers and tag
        // characters are skipped, so a sequence is drawn as its base glyphs in a row, at most 16
        // of them.
        if (cp == 0x200D || cp == 0x20E3 || cp == 0xFE0F || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
            (cp >= 0xE0020 && cp <= 0xE007F))
            continue;
        FT_UInt g = FT_Get_Char_Index(face, cp);
        // Code points the font lacks are dropped; if none remain, nothing is drawn.
        if (g) glyphs[count++] = g;
    }
    if (count == 0) return 0;

    int advances[16], w = 0;
    for (int i = 0; i < count; ++i) {
        // This first pass only measures. The glyph slot is reused, so each glyph is loaded again
        // when it is drawn.
        if (FT_Load_Glyph(face, glyphs[i], FT_LOAD_COLOR) != 0) return 0;
        int a = (int)(face->glyph->advance.x >> 6);
        if (a < 1) a = (int)face->glyph->bitmap.width;
        advances[i] = a;
        w += a;
    }
    int h = s_strike_height;
    if (w <= 0) return 0;
    uint8_t *canvas = (uint8_t *)calloc((size_t)w * h, 4);
    if (!canvas) return 0;
    int ascender = (int)(face->size->metrics.ascender >> 6);
    for (int i = 0, pen = 0; i < count; ++i) {
        if (FT_Load_Glyph(face, glyphs[i], FT_LOAD_COLOR) != 0) continue;
        // The pen moves only past glyphs that were drawn, so a glyph without a colour bitmap
        // leaves no gap.
        if (compose_glyph(face->glyph, canvas, w, h, pen, ascender)) pen += advances[i];
    }

    /* Box filter down to the requested height, back to straight alpha. */
    float d = (float)height / (float)h;
    // For example, a 136-pixel strike drawn at height 34 gives d = 0.25, so each output pixel
    // averages a 4 x 4 box and a 272-wide canvas becomes 68 wide.
    int ow = (int)(w * d + 0.5f);
    if (ow < 1) ow = 1;
    uint8_t *out = (uint8_t *)calloc((size_t)ow * height, 4);
    if (!out) {
        free(canvas);
        return 0;
    }
    for (int y = 0; y < height; ++y) {
        int r0 = (int)(y / d), r1 = (int)((y + 1) / d);
        // At least one source row goes into each output row, so enlarging repeats rows; boxes
        // never run past the canvas.
        if (r1 < r0 + 1) r1 = r0 + 1;
        if (r1 > h) r1 = h;
        for (int x = 0; x < ow; ++x) {
            int c0 = (int)(x / d), c1 = (int)((x + 1) / d);
            if (c1 < c0 + 1) c1 = c0 + 1;
            if (c1 > w) c1 = w;
            uint64_t sum[4] = {0, 0, 0, 0};
            uint64_t n = 0;
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c, ++n)
                    for (int k = 0; k < 4; ++k) sum[k] += canvas[4 * ((size_t)r * w + c) + k];
            if (n == 0) continue;
            uint8_t *o = out + 4 * ((size_t)y * ow + x);
            uint32_t alpha = (uint32_t)(sum[3] / n);
            o[3] = (uint8_t)alpha;
            if (alpha >= 1)
                for (int k = 0; k < 3; ++k) {
                    // Dividing the averaged premultiplied values by the mean alpha gives
                    // alpha-weighted straight colour; fully transparent pixels keep colour 0.
                    uint32_t v = (uint32_t)(sum[k] / n) * 255u / alpha;
                    o[k] = (uint8_t)(v > 255 ? 255 : v);
                }
        }
    }
    free(canvas);
    image->width = ow;
    image->height = height;
    image->pixels = out;
    return 1;
}
