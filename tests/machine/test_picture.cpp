// Picture accessors and rasterisers. The main check redraws a whole frame
// the PPU has just rendered from a synthetic CHR/nametable/OAM fixture: the
// nametable plane from rur_render_nametable and rur_render_tile, sampled at
// each line's scroll, with rur_render_sprites on top, must equal the PPU's
// own picture pixel for pixel. Smaller tables pin the line accessors, the
// CHR and nametable readers and the rasterisers' flags, clipping and filter.
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ppu/picture.h"
#include "machine/ppu/ppu.h"
#include "machine/rur.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

uint8_t chr[8192];

void set_line(int line, uint16_t v, uint8_t fine_x, uint8_t control, uint8_t mask)
{
    uint8_t *r = hw_frame_lines + line * PPU_LINE_RECORD;
    r[0] = (uint8_t)v;
    r[1] = (uint8_t)(v >> 8);
    r[2] = fine_x;
    r[3] = control;
    r[4] = mask;
}

class Picture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pseudo-random patterns; tile 0 of each table stays transparent.
        uint32_t s = 12345;
        for (int i = 0; i < 8192; i++) {
            s = s * 1103515245u + 12345u;
            chr[i] = (uint8_t)(s >> 16);
        }
        memset(chr, 0, 16);
        memset(chr + 0x1000, 0, 16);
        fixture_ppu_power_on(chr, sizeof chr);
        for (int i = 0; i < 512; i++) hw_palette_argb[i] = 0xFF000000u | (uint32_t)i * 0x101u;
        for (int i = 0; i < 32; i++) ppu.palette[i] = (uint8_t)((i * 5 + 1) & 0x3F);
        memset(ppu.OAM, 0xFF, sizeof ppu.OAM);
    }
};

// ---------------------------------------------------------------- whole frame

struct FrameCase {
    const char *name;
    uint8_t mirroring;
    int scroll_x, scroll_y, nametable;
    uint8_t sprite16, bg_table, sprite_table, show_spr8;
};

class PictureFrame : public Picture, public ::testing::WithParamInterface<FrameCase> {};

// Renders one frame on the PPU alone, dot by dot, with rendering on.
static void render_frame(const FrameCase &c)
{
    ppu.show_bg = ppu.show_spr = ppu.instant_bg = ppu.instant_spr = 1;
    ppu.eval_bg = ppu.eval_spr = 1;
    ppu.show_bg8 = 1;
    ppu.show_spr8 = c.show_spr8;
    ppu.render_count = 5;
    ppu.w2001_value = (uint8_t)(0x1A | c.show_spr8 << 2);
    ppu.sprite16 = c.sprite16;
    ppu.bg_table = c.bg_table;
    ppu.sprite_table = c.sprite_table;
    ppu.fine_x = (uint8_t)(c.scroll_x & 7);
    ppu.t = (uint16_t)((c.scroll_y & 7) << 12 | c.nametable << 10 | (c.scroll_y >> 3) << 5 | c.scroll_x >> 3);
    fixture_ppu_render_frame();
}

TEST_P(PictureFrame, RasterisersRedrawThePpuPicture)
{
    const FrameCase &c = GetParam();
    hw_cart.mirroring = c.mirroring;
    for (int i = 0; i < 2048; i++) ppu.CIRAM[i] = (uint8_t)((i * 37 + i / 32) & 0xFF);
    for (int i = 0; i < 64; i++) ppu.CIRAM[0x3C0 + i] = (uint8_t)(i * 29 + 7), ppu.CIRAM[0x7C0 + i] = (uint8_t)(i * 53);
    for (int i = 0; i < 40; i++) ppu.CIRAM[i * 23 % 960] = 0;   // some transparent tiles
    fixture_set_sprite(0, 20, 5, 0x00, 30);
    fixture_set_sprite(1, 20, 6, 0x40, 36);      // mirrored, overlapping entry 0
    fixture_set_sprite(2, 50, 7, 0x81, 3);       // flipped vertically, in the left columns
    fixture_set_sprite(3, 80, 8, 0x22, 100);     // behind the background
    fixture_set_sprite(4, 238, 9, 0x03, 200);    // first row only, on line 239
    fixture_set_sprite(5, 239, 10, 0x00, 10);    // never drawn
    fixture_set_sprite(6, 120, 11, 0xC0, 250);   // off the right edge
    fixture_set_sprite(7, 0, 13, 0x01, 60);      // starts on line 1
    render_frame(c);

    // The four nametables as one 512 x 480 plane, backdrop where transparent.
    const int PW = 512, PH = 480;
    std::vector<uint32_t> plane(PW * PH, rur_render_color(0));
    std::vector<uint8_t> opaque(PW * PH, 0);
    const uint32_t table = (uint32_t)rur_render_line_bg_table(0);
    for (int n = 0; n < 4; n++) {
        uint32_t base = 0x2000 + n * 0x400;
        for (int ty = 0; ty < 30; ty++)
            for (int tx = 0; tx < 32; tx++) {
                uint8_t tile = rur_render_nametable(base + ty * 32 + tx);
                uint8_t attr = rur_render_nametable(base + 0x3C0 + (ty / 4) * 8 + tx / 4);
                int group = (attr >> (((ty & 2) << 1) | (tx & 2))) & 3;
                rur_render_tile(plane.data(), PW, PH, (n & 1) * 256 + tx * 8, (n >> 1) * 240 + ty * 8,
                                table + tile * 16u, group, 0, nullptr, opaque.data());
            }
    }
    std::vector<uint32_t> canvas(256 * 240);
    std::vector<uint8_t> bg_mask(256 * 240);
    for (int y = 0; y < 240; y++) {
        int sx = rur_render_line_scroll_x(y), sy = rur_render_line_scroll_y(y);
        ASSERT_LT(sy, PH);
        for (int x = 0; x < 256; x++) {
            int at = sy * PW + ((sx + x) & 511);
            canvas[y * 256 + x] = plane[at];
            bg_mask[y * 256 + x] = opaque[at];
        }
    }
    EXPECT_EQ(memcmp(bg_mask.data(), hw_frame_bg, sizeof hw_frame_bg), 0) << "background-opaque map";
    rur_render_sprites(canvas.data(), 256, 240, 0, bg_mask.data(), nullptr, nullptr);

    const uint32_t *ppu_picture = rur_frame_argb();
    int wrong = 0;
    for (int i = 0; i < 256 * 240 && wrong < 5; i++)
        if (canvas[i] != ppu_picture[i]) {
            ADD_FAILURE() << "pixel x=" << i % 256 << " y=" << i / 256 << std::hex << " rasterised " << canvas[i]
                          << " ppu " << ppu_picture[i];
            wrong++;
        }
}

const FrameCase frame_cases[] = {
    {"vertical_8x8_spr8_clipped", 1, 13, 37, 0, 0, 0, 1, 0},
    {"horizontal_8x16", 0, 203, 100, 3, 1, 1, 0, 1},
    {"vertical_nt1_8x16_clipped", 1, 250, 229, 1, 1, 0, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Frames, PictureFrame, ::testing::ValuesIn(frame_cases),
                         [](const ::testing::TestParamInfo<FrameCase> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- accessors

TEST_F(Picture, LineAccessors)
{
    struct Case {
        uint16_t v;
        uint8_t fine_x;
        int scroll_x, scroll_y;
    } cases[] = {
        {0x0002, 3, 3, 0},         // coarse X 2: the two prefetched tiles removed
        {0x0000, 5, 496 + 5, 0},   // coarse X 0 wraps
        {0x0400 | 31, 7, ((32 + 31) * 8 - 16) | 7, 0},
        {0x0800, 0, 496, 240},   // second vertical nametable
        {0x7000 | 29 << 5, 0, 496, 29 * 8 + 7},
    };
    for (const Case &c : cases) {
        set_line(100, c.v, c.fine_x, 0, 0);
        EXPECT_EQ(rur_render_line_scroll_x(100), c.scroll_x) << std::hex << c.v;
        EXPECT_EQ(rur_render_line_scroll_y(100), c.scroll_y) << std::hex << c.v;
    }
    set_line(0, 0, 0, 0x10 | 0x20, 0x1E);
    set_line(239, 0, 0, 0x08, 0xE5);
    EXPECT_EQ(rur_render_line_bg_table(-7), 0x1000);   // clamped to line 0
    EXPECT_EQ(rur_render_line_sprite_table(-7), 0);
    EXPECT_EQ(rur_render_line_sprite16(0), 1);
    EXPECT_EQ(rur_render_line_mask(0), 0x1E);
    EXPECT_EQ(rur_render_line_bg_table(400), 0);   // clamped to line 239
    EXPECT_EQ(rur_render_line_sprite_table(400), 0x1000);
    EXPECT_EQ(rur_render_line_sprite16(239), 0);
    EXPECT_EQ(rur_render_line_mask(239), 0xE5);
}

TEST_F(Picture, PaletteAndColour)
{
    ppu.palette[3] = 0xFF;
    EXPECT_EQ(rur_render_palette(3), 0x3F);
    EXPECT_EQ(rur_render_palette(32 + 3), 0x3F);
    set_line(239, 0, 0, 0, 0x00);
    EXPECT_EQ(rur_render_color(3), hw_palette_argb[0x3F]);
    set_line(239, 0, 0, 0, 0xA0);   // emphasis 5 from line 239's record
    EXPECT_EQ(rur_render_color(35), hw_palette_argb[5 * 64 + 0x3F]);
    EXPECT_EQ(rur_render_oam(), ppu.OAM);
}

TEST_F(Picture, ChrReader)
{
    hw_cart.chr_off[1] = 5 * 1024;
    EXPECT_EQ(rur_render_chr(0x0403), chr[5 * 1024 + 3]);
    EXPECT_EQ(rur_render_chr(0x2403), chr[5 * 1024 + 3]);   // address & 0x1FFF
    EXPECT_EQ(rur_render_chr(0x1FFF), chr[0x1FFF]);
    // CHR RAM wraps at its size, CHR ROM past its end reads 0.
    hw_cart.chr_size = 4096;
    hw_cart.chr_off[1] = 6 * 1024;
    EXPECT_EQ(rur_render_chr(0x0403), chr[2 * 1024 + 3]);
    hw_cart.chr_is_ram = 0;
    EXPECT_EQ(rur_render_chr(0x0403), 0);
    EXPECT_EQ(rur_render_chr(0x0003), chr[3]);
    hw_cart.chr_mem = nullptr;
    EXPECT_EQ(rur_render_chr(0x0003), 0);
}

TEST_F(Picture, NametableReader)
{
    for (int i = 0; i < 4096; i++) ppu.CIRAM[i] = (uint8_t)(i >> 2);
    struct Case {
        uint8_t mirroring, four_screen;
        uint32_t address;
        int index;
    } cases[] = {
        {0, 0, 0x2405, 0x005}, {0, 0, 0x2805, 0x405}, {0, 0, 0x2C05, 0x405},   // horizontal
        {1, 0, 0x2405, 0x405}, {1, 0, 0x2805, 0x005}, {1, 0, 0x2C05, 0x405},   // vertical
        {2, 0, 0x2C05, 0x005}, {3, 0, 0x2005, 0x405},                          // one screen
        {1, 1, 0x2805, 0x805}, {0, 1, 0x2FFC, 0xFFC},                          // four screen
    };
    for (const Case &c : cases) {
        hw_cart.mirroring = c.mirroring;
        hw_cart.hdr_four_screen = c.four_screen;
        EXPECT_EQ(rur_render_nametable(c.address), ppu.CIRAM[c.index]) << std::hex << c.address;
    }
}

// ---------------------------------------------------------------- rasterisers

TEST_F(Picture, TileFlagsMaskAndEdges)
{
    set_line(239, 0, 0, 0, 0);
    // Tile 1: row r has only pixel r set in the low plane, pixel 7 - r in the high plane.
    for (int r = 0; r < 8; r++) chr[16 + r] = (uint8_t)(0x80 >> r), chr[24 + r] = (uint8_t)(1 << r);
    const uint32_t none = 0x12345678u;
    auto value_at = [&](const std::vector<uint32_t> &cv, int w, int x, int y) {
        uint32_t c = cv[y * w + x];
        for (int v = 1; v < 4; v++)
            if (c == rur_render_color(2 * 4 + v)) return v;
        return c == none ? 0 : -1;
    };
    struct Case {
        int flags, x, y, expect_value;
    } cases[] = {
        {0, 2, 1, 0},
        {0, 1, 1, 1},
        {0, 6, 1, 2},
        {RUR_TILE_HFLIP, 6, 1, 1},
        {RUR_TILE_HFLIP, 1, 1, 2},
        {RUR_TILE_VFLIP, 1, 6, 1},
        {RUR_TILE_VFLIP, 6, 6, 2},
        {RUR_TILE_HFLIP | RUR_TILE_VFLIP, 6, 6, 1},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> cv(8 * 8, none);
        rur_render_tile(cv.data(), 8, 8, 0, 0, 16, 2 + 8, c.flags, nullptr, nullptr);   // group & 7
        EXPECT_EQ(value_at(cv, 8, c.x, c.y), c.expect_value) << c.flags << " " << c.x << "," << c.y;
    }

    // Mask honoured only with flag 2; written marks drawn pixels; the canvas edges clip.
    std::vector<uint32_t> cv(10 * 6, none);
    std::vector<uint8_t> mask(10 * 6, 0), written(10 * 6, 0);
    mask[1 * 10 + 4] = 1;   // tile pixel (1, 1) drawn at (4, 1) lies under the mask
    rur_render_tile(cv.data(), 10, 6, 3, 0, 16, 2, RUR_TILE_MASKED, mask.data(), written.data());
    EXPECT_EQ(value_at(cv, 10, 4, 1), 0);
    EXPECT_EQ(written[1 * 10 + 4], 0);
    EXPECT_EQ(value_at(cv, 10, 3, 0), 1);
    EXPECT_EQ(written[0 * 10 + 3], 1);
    int drawn = 0;
    for (uint8_t w : written) drawn += w;
    EXPECT_EQ(drawn, 10);   // rows 0-5: six low-plane pixels, five high-plane ones inside column 9, one masked
    rur_render_tile(cv.data(), 10, 6, 3, 0, 16, 2, 0, mask.data(), nullptr);
    EXPECT_EQ(value_at(cv, 10, 4, 1), 1);
    rur_render_tile(cv.data(), 10, 6, -7, -7, 16, 2, 0, nullptr, nullptr);   // only tile pixel (7,7) lands, at (0,0)
    EXPECT_EQ(value_at(cv, 10, 0, 0), 1);
}

struct moved_filter {
    int calls;
    int skip_entry;
    int move_by;
};

static int sprite_filter(int entry, int x, int y, int *sx, void *user)
{
    moved_filter *f = (moved_filter *)user;
    f->calls++;
    if (entry == f->skip_entry) return 0;
    *sx += f->move_by;
    return 1;
}

TEST_F(Picture, SpriteRules)
{
    memset(chr + 0x20, 0xFF, 8);   // tile 2: colour 1 everywhere
    memset(chr + 0x28, 0x00, 8);
    for (int l = 0; l < 240; l++) set_line(l, 0, 0, 0, 0x10);   // sprites shown, left columns clipped
    const uint32_t none = 0x12345678u, c1 = rur_render_color(16 + 1);
    auto draw = [&](moved_filter *f) {
        std::vector<uint32_t> cv(256 * 240, none);
        rur_render_sprites(cv.data(), 256, 240, 0, nullptr, f ? sprite_filter : nullptr, f);
        return cv;
    };
    fixture_set_sprite(0, 238, 2, 0, 40);
    fixture_set_sprite(1, 239, 2, 0, 80);
    fixture_set_sprite(2, 100, 2, 0, 2);
    std::vector<uint32_t> cv = draw(nullptr);
    EXPECT_EQ(cv[239 * 256 + 40], c1);   // Y 238: first row on line 239
    EXPECT_EQ(cv[238 * 256 + 40], none);
    EXPECT_EQ(cv[239 * 256 + 80], none);   // Y 239: never
    EXPECT_EQ(cv[101 * 256 + 7], none);    // clipped column
    EXPECT_EQ(cv[101 * 256 + 8], c1);

    // A filter that moves the sprite lifts the clipping; one that returns 0 skips it.
    moved_filter f = {0, 0, 1};
    cv = draw(&f);
    EXPECT_EQ(f.calls, 2);   // entries 2 and 0 (1 lies past line 238)
    EXPECT_EQ(cv[101 * 256 + 3], c1);
    EXPECT_EQ(cv[239 * 256 + 41], none);   // entry 0 skipped
    moved_filter same = {0, -1, 0};
    cv = draw(&same);
    EXPECT_EQ(cv[101 * 256 + 7], none);   // not moved: still clipped

    // The start line's record decides whether a sprite is shown at all.
    set_line(101, 0, 0, 0, 0x00);
    cv = draw(nullptr);
    EXPECT_EQ(cv[102 * 256 + 8], none);
    // A canvas shorter than the picture stops the sprite at its last line.
    std::vector<uint32_t> small(256 * 100, none);
    fixture_set_sprite(2, 95, 2, 0, 20);
    rur_render_sprites(small.data(), 256, 100, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(small[99 * 256 + 20], c1);
}

}   // namespace
