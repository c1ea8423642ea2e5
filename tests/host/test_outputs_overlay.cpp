// Overlay font and toast box drawn into ARGB pictures.
#include <gtest/gtest.h>

#include <cstring>

#include <vector>

#include "host/overlay_font.h"

namespace {

struct Picture {
    int w, h;
    std::vector<uint32_t> px;
    Picture(int w_, int h_, uint32_t fill = 0xFF000000u) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

int count(const Picture &p, uint32_t colour)
{
    int n = 0;
    for (uint32_t c : p.px) n += c == colour;
    return n;
}

}   // namespace

TEST(OverlayFont, GlyphTableAndLookup)
{
    ASSERT_EQ(strlen(GLYPH_CHARS), 48u);
    struct Case {
        int c;
        uint8_t rows[5];
    } given[] = {{'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'A', {2, 5, 7, 5, 5}},
                 {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}}, {'a', {2, 5, 7, 5, 5}}};
    for (const Case &c : given) {
        const uint8_t *g = rur_overlay_glyph(c.c);
        ASSERT_NE(g, nullptr) << (char)c.c;
        EXPECT_EQ(memcmp(g, c.rows, 5), 0) << (char)c.c;
    }
    for (int c : {(int)' ', 0, (int)'@', (int)'~', 0x80, -1}) EXPECT_EQ(rur_overlay_glyph(c), nullptr) << c;
    // Every glyph is distinct and draws something inside three columns.
    for (int i = 0; i < 48; i++) {
        int bits = 0;
        for (int r = 0; r < 5; r++) {
            EXPECT_EQ(GLYPHS[i][r] & ~7, 0) << GLYPH_CHARS[i];
            bits += GLYPHS[i][r];
        }
        EXPECT_GT(bits, 0) << GLYPH_CHARS[i];
        for (int j = 0; j < i; j++) EXPECT_NE(memcmp(GLYPHS[i], GLYPHS[j], 5), 0) << GLYPH_CHARS[i] << GLYPH_CHARS[j];
    }
}

TEST(OverlayFont, TextDrawsScaledOpaqueAndClipped)
{
    Picture a(40, 20), b(40, 20);
    rur_overlay_text(a.px.data(), a.w, a.h, 1, 2, 2, 0x00123456, "disk 1a");
    rur_overlay_text(b.px.data(), b.w, b.h, 1, 2, 2, 0x00123456, "DISK 1A");
    EXPECT_EQ(a.px, b.px);
    // 'D' at scale 2: top row 6 = pixels at columns 0..1 of the glyph set.
    EXPECT_EQ(a.at(1, 2), 0xFF123456u);
    EXPECT_EQ(a.at(2, 3), 0xFF123456u);
    EXPECT_EQ(a.at(5, 2), 0xFF000000u);

    // Negative x: the glyph is clipped, not shifted.
    Picture c(8, 8);
    rur_overlay_text(c.px.data(), c.w, c.h, -2, 0, 1, 0xFFFFFF, "0");
    // '0' row 1 is 101: the column at x = 0 is the glyph's right column.
    EXPECT_EQ(c.at(0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(c.at(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(count(c, 0xFFFFFFFFu), 5);
    // Spaces and unknown characters advance by four pixels.
    Picture d(20, 6), e(20, 6);
    rur_overlay_text(d.px.data(), d.w, d.h, 0, 0, 1, 0xFF, " @1");
    rur_overlay_text(e.px.data(), e.w, e.h, 8, 0, 1, 0xFF, "1");
    EXPECT_EQ(d.px, e.px);
}

TEST(OverlayToast, TitleOnlyBox)
{
    Picture p(256, 240, 0xFFFFFFFF);
    rur_overlay_toast(p.px.data(), p.w, p.h, "DISK", nullptr);
    int w = 4 * 4 + 7, x0 = (256 - w) / 2;
    for (int y = 0; y < 240; y++) {
        bool in_rows = y >= 6 && y <= 18;
        EXPECT_EQ(p.at(x0 + w - 1, y) != 0xFFFFFFFFu, in_rows) << y;
        EXPECT_EQ(p.at(x0 + w, y), 0xFFFFFFFFu) << y;
    }
    EXPECT_EQ(p.at(x0, 6), 0xFFFFD25Au);
    EXPECT_EQ(p.at(x0, 18), 0xFFFFD25Au);
    // Darkened white: (27*255 + 228*24)/255 = 48, blue (27*255 + 228*32)/255 = 55.
    EXPECT_EQ(p.at(x0, 7), 0xFF303037u);
    // The title is gold: 'D' top row at (x0 + 4, 10).
    EXPECT_EQ(p.at(x0 + 4, 10), 0xFFFFD25Au);
}

TEST(OverlayToast, LineLimitsAndNarrowPictures)
{
    const char *ten = "1\n2\n3\n4\n5\n6\n7\n8\n9\n0\n";
    struct Case {
        const char *title;
        int lines;
    } cases[] = {{nullptr, 8}, {"", 8}, {"T", 8}};
    for (const Case &c : cases) {
        Picture p(64, 120, 0xFFFFFFFF);
        rur_overlay_toast(p.px.data(), p.w, p.h, c.title, ten);
        int bottom = 8 * c.lines + 10;
        EXPECT_EQ(p.at(30, bottom), 0xFFFFD25Au);
        EXPECT_EQ(p.at(30, bottom + 1), 0xFFFFFFFFu);
        // Body text is light grey; the last shown body line is '8' with a title, else... line index 7.
        int last_y = 10 + 8 * 7;
        bool grey = false;
        for (int x = 0; x < 64; x++)
            for (int y = last_y; y < last_y + 5; y++) grey |= p.at(x, y) == 0xFFE6E6E6u;
        EXPECT_TRUE(grey);
    }
    // A picture narrower than the text: box width - 4, text clipped at the edge.
    Picture n(20, 40, 0xFFFFFFFF);
    rur_overlay_toast(n.px.data(), n.w, n.h, nullptr, "LONG LONG LONG");
    EXPECT_EQ(n.at(1, 10), 0xFFFFFFFFu);
    EXPECT_NE(n.at(2, 10), 0xFFFFFFFFu);
    EXPECT_NE(n.at(17, 10), 0xFFFFFFFFu);
    EXPECT_EQ(n.at(18, 10), 0xFFFFFFFFu);
    // No lines: nothing drawn.
    Picture z(20, 20, 0xFFFFFFFF);
    rur_overlay_toast(z.px.data(), z.w, z.h, nullptr, "");
    EXPECT_EQ(count(z, 0xFFFFFFFFu), 400);
}
