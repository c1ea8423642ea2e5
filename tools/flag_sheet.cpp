// Draws the launcher's country-flag sheet at build time: a 26 x 26 grid of
// 34 x 32 cells, row = first letter, column = second, each cell the colour
// emoji font's flag for that pair of regional indicators (found through the
// font's ligature table, since FreeType does not shape), reduced from the
// font's bitmap strike with a box filter. Pairs the font joins into no flag
// stay transparent. Usage: flag_sheet COLOUR_EMOJI_FONT OUTPUT_PNG
#include "base/std_streams.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace {

// Each flag cell is 34 x 32 pixels, so the sheet is 26 x 34 = 884 pixels wide and 26 x 32 = 832
// high.
const int kCellW = 34, kCellH = 32;

// The raw bytes of the font's GSUB table, read big-endian; a read past the end gives 0, so an
// empty or short table reads as zero counts and every loop over it ends at once.
struct Table {
    std::vector<uint8_t> b;
    uint32_t u16(size_t at) const { return at + 2 <= b.size() ? (b[at] << 8) | b[at + 1] : 0; }
    uint32_t u32(size_t at) const { return (u16(at) << 16) | u16(at + 2); }
};

// Index of glyph g in a coverage table, or -1.
int coverage_index(const Table &t, size_t cov, uint32_t g)
{
    // Format 1 lists glyph ids, and the index is the position in the list. Format 2 lists ranges
    // (first, last, first index): a range 10..20 starting at index 5 gives glyph 12 index 7. Any
    // other format finds nothing.
    uint32_t format = t.u16(cov), count = t.u16(cov + 2);
    for (uint32_t i = 0; i < count; i++) {
        if (format == 1 && t.u16(cov + 4 + 2 * i) == g) return (int)i;
        if (format == 2) {
            size_t r = cov + 4 + 6 * i;
            if (g >= t.u16(r) && g <= t.u16(r + 2)) return (int)(t.u16(r + 4) + g - t.u16(r));
        }
    }
    return -1;
}

// The ligature glyph that the font's substitutions make of the pair (a, b),
// or 0.
uint32_t ligature_of(const Table &t, uint32_t a, uint32_t b)
{
    // The lookup list offset sits at byte 8 of the GSUB header. Each lookup's offset is relative
    // to that list, and each subtable's offset is relative to its lookup.
    size_t list = t.u16(8);
    for (uint32_t l = 0, lookups = t.u16(list); l < lookups; l++) {
        size_t lookup = list + t.u16(list + 2 + 2 * l);
        uint32_t type = t.u16(lookup);
        for (uint32_t s = 0, subs = t.u16(lookup + 4); s < subs; s++) {
            size_t sub = lookup + t.u16(lookup + 6 + 2 * s);
            uint32_t sub_type = type;
            // An extension lookup (type 7) holds the real type at +2 and a 32-bit offset at +4,
            // relative to the extension subtable itself.
            if (type == 7) sub_type = t.u16(sub + 2), sub += t.u32(sub + 4);
            // Only ligature substitution (type 4, format 1) can join two regional indicators.
            if (sub_type != 4 || t.u16(sub) != 1) continue;
            int k = coverage_index(t, sub + t.u16(sub + 2), a);
            // k indexes the ligature sets, whose count is at +4; a coverage index past that count
            // is skipped.
            if (k < 0 || (uint32_t)k >= t.u16(sub + 4)) continue;
            size_t set = sub + t.u16(sub + 6 + 2 * k);
            for (uint32_t i = 0, n = t.u16(set); i < n; i++) {
                size_t lig = set + t.u16(set + 2 + 2 * i);
                // A ligature holds its glyph at +0 and its component count, first included, at +2.
                // Only two-component ligatures whose second component is b match.
                if (t.u16(lig + 2) == 2 && t.u16(lig + 4) == b) return t.u16(lig);
            }
        }
    }
    return 0;
}

// Draws glyph g of the selected strike into the cell at (cx, cy).
bool draw_flag(FT_Face face, uint32_t g, std::vector<uint8_t> &sheet, int sheet_w, int cx, int cy)
{
    // FT_LOAD_COLOR loads the colour strike; a glyph that ends up in any pixel mode but BGRA draws
    // nothing.
    if (FT_Load_Glyph(face, g, FT_LOAD_COLOR) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap &bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA) return false;
    // The strike's em box (advance x line height), premultiplied.
    int w = (int)(slot->advance.x >> 6), h = (int)((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    // The box grows to hold a bitmap larger than the advance or line height.
    if (w < (int)bm.width) w = (int)bm.width;
    if (h < (int)bm.rows) h = (int)bm.rows;
    std::vector<uint32_t> canvas((size_t)w * h * 4, 0);
    // This is the box row where the bitmap starts, below the ascender; it is clamped to 0.
    int top = (int)(face->size->metrics.ascender >> 6) - slot->bitmap_top;
    if (top < 0) top = 0;
    for (int r = 0; r < (int)bm.rows && top + r < h; r++)
        for (int c = 0; c < (int)bm.width; c++) {
            int x = slot->bitmap_left + c;
            if (x < 0 || x >= w) continue;
            const uint8_t *s = bm.buffer + (ptrdiff_t)r * bm.pitch + 4 * c;
            uint32_t *d = &canvas[((size_t)(top + r) * w + x) * 4];
            // FreeType's BGRA becomes RGBA here, still premultiplied.
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
        }
    bool any = false;
    for (int y = 0; y < kCellH; y++)
        for (int x = 0; x < kCellW; x++) {
            // Each cell pixel sums the box rows [r0, r1) and columns [c0, c1). With h = 136, cell
            // row 0 takes rows 0..3 and row 1 takes rows 4..7.
            int r0 = y * h / kCellH, r1 = (y + 1) * h / kCellH, c0 = x * w / kCellW, c1 = (x + 1) * w / kCellW;
            uint64_t sum[4] = {0, 0, 0, 0}, n = 0;
            for (int r = r0; r < r1; r++)
                for (int c = c0; c < c1; c++, n++)
                    for (int k = 0; k < 4; k++) sum[k] += canvas[((size_t)r * w + c) * 4 + k];
            if (!n || !sum[3]) continue;
            uint8_t *o = &sheet[((size_t)(cy + y) * sheet_w + cx + x) * 4];
            for (int k = 0; k < 3; k++) {
                // The colour sums are divided by the alpha sum to undo premultiplication, capped
                // at 255. Alpha is the mean over the box.
                uint64_t v = sum[k] * 255 / sum[3];
                o[k] = (uint8_t)(v > 255 ? 255 : v);
            }
            o[3] = (uint8_t)(sum[3] / n);
            // A glyph that leaves every cell pixel transparent returns false and is not counted.
            any = any || o[3];
        }
    return any;
}

}   // namespace

int main(int argc, char **argv)
{
    if (!std_streams_open()) return 2;
    if (argc != 3) {
        fprintf(stderr, "usage: flag_sheet COLOUR_EMOJI_FONT OUTPUT_PNG\n");
        return 2;
    }
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, argv[1], 0, &face) != 0) {
        fprintf(stderr, "flag_sheet: cannot open %s\n", argv[1]);
        return 1;
    }
    // The tallest strike gives the box filter the most detail.
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; i++)
        if (face->available_sizes[i].height > face->available_sizes[best].height) best = i;
    // The || stops before FT_Select_Size when the font has no strikes.
    if (!FT_HAS_COLOR(face) || face->num_fixed_sizes < 1 || FT_Select_Size(face, best) != 0) {
        fprintf(stderr, "flag_sheet: %s has no colour bitmaps\n", argv[1]);
        return 1;
    }
    Table gsub;
    FT_ULong len = 0;
    // The first call only asks for the length. A font without GSUB leaves gsub empty, so no pair
    // finds a flag.
    if (FT_Load_Sfnt_Table(face, FT_MAKE_TAG('G', 'S', 'U', 'B'), 0, nullptr, &len) == 0 && len) {
        gsub.b.resize(len);
        FT_Load_Sfnt_Table(face, FT_MAKE_TAG('G', 'S', 'U', 'B'), 0, gsub.b.data(), &len);
    }
    const int sheet_w = 26 * kCellW, sheet_h = 26 * kCellH;
    std::vector<uint8_t> sheet((size_t)sheet_w * sheet_h * 4, 0);
    uint32_t letters[26];
    // Index i is the glyph of regional indicator A + i, or 0 when the font lacks it.
    for (int i = 0; i < 26; i++) letters[i] = FT_Get_Char_Index(face, 0x1F1E6 + i);
    int flags = 0;
    for (int a = 0; a < 26; a++)
        for (int b = 0; b < 26; b++) {
            // The first letter picks the row and the second the column: the pair G, B (a = 6, b =
            // 1) draws at x = 34, y = 192.
            uint32_t g = letters[a] && letters[b] ? ligature_of(gsub, letters[a], letters[b]) : 0;
            if (g && draw_flag(face, g, sheet, sheet_w, b * kCellW, a * kCellH)) flags++;
        }
    // The rows are packed, so each one is 4 bytes per pixel.
    if (!stbi_write_png(argv[2], sheet_w, sheet_h, 4, sheet.data(), sheet_w * 4)) {
        fprintf(stderr, "flag_sheet: cannot write %s\n", argv[2]);
        return 1;
    }
    printf("flag_sheet: %d flags in %dx%d cells\n", flags, kCellW, kCellH);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return 0;
}
