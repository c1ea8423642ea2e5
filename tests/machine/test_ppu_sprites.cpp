// Sprite evaluation, overflow, sprite-0 hit, sprite pixels at the screen
// edges and the OAM corruption of switching rendering off mid-line, driven
// dot by dot on the PPU alone with an 8 KB CHR-RAM cartridge.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "tests/machine_fixture.h"

namespace {

uint8_t chr[8192];

class PpuSprites : public ::testing::Test {
protected:
    void SetUp() override
    {
        memset(chr, 0, sizeof chr);
        fixture_ppu_power_on(chr, sizeof chr);
        memset(ppu.CIRAM, 0, sizeof ppu.CIRAM);
        memset(ppu.OAM, 0xFF, sizeof ppu.OAM);
        memset(ppu.palette, 0x0F, sizeof ppu.palette);
        // Rendering on, steady, sprites and background in the left columns too.
        ppu.show_bg = ppu.show_spr = ppu.instant_bg = ppu.instant_spr = 1;
        ppu.eval_bg = ppu.eval_spr = 1;
        ppu.show_bg8 = ppu.show_spr8 = 1;
        ppu.render_count = 5;
        ppu.w2001_value = 0x1E;
        // Start just before the pre-render line.
        ppu.scanline = 260;
        ppu.dot = 340;
        ppu.odd_frame = 0;
    }

    // Tile t of the low pattern table gets plane 0 all ones (colour 1).
    static void solid_tile(int t) { memset(chr + t * 16, 0xFF, 8); }
};

TEST_F(PpuSprites, FirstEntryDecidesSpriteZero)
{
    fixture_set_sprite(0, 10, 0, 0, 40);
    fixture_ppu_run_to(10, 70);
    EXPECT_EQ(ppu.next_has_s0, 1);
    fixture_ppu_run_to(11, 0);
    EXPECT_EQ(ppu.oam2[0], 10);
    EXPECT_EQ(ppu.oam2[3], 40);
    // Entry 0 out of range on line 20 clears it; a later entry never sets it.
    fixture_set_sprite(0, 200, 0, 0, 40);
    fixture_set_sprite(5, 20, 0, 0, 40);
    fixture_ppu_run_to(20, 70);
    EXPECT_EQ(ppu.next_has_s0, 0);
    fixture_ppu_run_to(21, 0);
    EXPECT_EQ(ppu.next_has_s0, 0);
    EXPECT_EQ(ppu.oam2[0], 20);
}

struct overflow_case {
    const char *what;
    int in_range;       // sprites 0..n-1 at Y = 20
    int ninth_y;        // Y of entry 9 (-1: leave 0xFF)
    int ninth_tile;     // tile byte of entry 9 (-1: leave 0xFF)
    uint8_t overflow;   // expected flag after line 20
};

const overflow_case overflow_cases[] = {
    {"eight sprites fill secondary OAM without overflow", 8, -1, -1, 0},
    {"a ninth sprite sets overflow", 9, -1, -1, 1},
    {"the diagonal search reads a tile byte as Y", 8, -1, 20, 1},
    {"the diagonal search misses a real ninth sprite", 8, 20, -1, 0},
};

TEST_F(PpuSprites, OverflowSearch)
{
    for (const overflow_case &c : overflow_cases) {
        SetUp();
        for (int i = 0; i < c.in_range; i++) fixture_set_sprite(i, 20, 0, 0, (uint8_t)(i * 8));
        if (c.ninth_y >= 0) ppu.OAM[9 * 4] = (uint8_t)c.ninth_y;
        if (c.ninth_tile >= 0) ppu.OAM[9 * 4 + 1] = (uint8_t)c.ninth_tile;
        fixture_ppu_run_to(20, 0);
        EXPECT_EQ(ppu.overflow, 0) << c.what;
        fixture_ppu_run_to(21, 0);
        EXPECT_EQ(ppu.overflow, c.overflow) << c.what;
        // The flag holds to the pre-render line, which clears it.
        fixture_ppu_run_to(261, 2);
        EXPECT_EQ(ppu.overflow, 0) << c.what;
    }
}

TEST_F(PpuSprites, PreRenderLineFindsNothing)
{
    // Line 261 compares as line 5: nine sprites there must not count on it.
    for (int i = 0; i < 9; i++) fixture_set_sprite(i, 5, 0, 0, 0);
    uint8_t before[32];
    memcpy(before, ppu.oam2, sizeof before);
    fixture_ppu_run_to(0, 0);
    EXPECT_EQ(ppu.overflow, 0);
    EXPECT_EQ(memcmp(before, ppu.oam2, sizeof before), 0);
    fixture_ppu_run_to(6, 0);
    EXPECT_EQ(ppu.overflow, 1);
}

TEST_F(PpuSprites, SpritesAtTheScreenEdges)
{
    solid_tile(1);
    ppu.palette[0x11] = 0x16;
    fixture_set_sprite(0, 30, 1, 0, 0);
    fixture_set_sprite(1, 30, 1, 0, 255);
    fixture_set_sprite(2, 40, 1, 0x40, 100);   // flipped, solid rows look the same
    fixture_ppu_run_to(32, 0);
    const uint16_t *row = hw_frame_index + 31 * 256;
    for (int x = 0; x < 8; x++) EXPECT_EQ(row[x] & 0x3F, 0x16) << "column " << x;
    EXPECT_EQ(row[8] & 0x3F, 0x0F);
    EXPECT_EQ(row[254] & 0x3F, 0x0F);
    EXPECT_EQ(row[255] & 0x3F, 0x16);
    // Line 30 itself shows nothing: a sprite starts on the line after its Y.
    EXPECT_EQ(hw_frame_index[30 * 256] & 0x3F, 0x0F);
}

TEST_F(PpuSprites, LeftColumnsHiddenWithoutShowSpr8)
{
    solid_tile(1);
    ppu.palette[0x11] = 0x16;
    ppu.show_spr8 = 0;
    fixture_set_sprite(0, 30, 1, 0, 4);
    fixture_ppu_run_to(32, 0);
    const uint16_t *row = hw_frame_index + 31 * 256;
    for (int x = 4; x < 8; x++) EXPECT_EQ(row[x] & 0x3F, 0x0F) << "column " << x;
    for (int x = 8; x < 12; x++) EXPECT_EQ(row[x] & 0x3F, 0x16) << "column " << x;
}

struct hit_case {
    const char *what;
    int bg_opaque;
    uint8_t x;
    uint8_t attr;
    uint8_t hit;
};

const hit_case hit_cases[] = {
    {"opaque background under sprite 0", 1, 100, 0, 1},
    {"background-priority sprite still hits", 1, 100, 0x20, 1},
    {"transparent background never hits", 0, 100, 0, 0},
    {"column 255 never hits", 1, 255, 0, 0},
};

TEST_F(PpuSprites, SpriteZeroHit)
{
    for (const hit_case &c : hit_cases) {
        SetUp();
        solid_tile(1);
        if (c.bg_opaque) solid_tile(0);
        fixture_set_sprite(0, 30, 1, c.attr, c.x);
        fixture_ppu_run_to(31, 0);
        EXPECT_EQ(ppu.s0hit, 0) << c.what;
        fixture_ppu_run_to(40, 0);
        EXPECT_EQ(ppu.s0hit, c.hit) << c.what;
        EXPECT_EQ(ppu.can_s0hit, !c.hit) << c.what;
    }
}

TEST_F(PpuSprites, SpriteZeroHitsOncePerFrame)
{
    solid_tile(0);
    solid_tile(1);
    fixture_set_sprite(0, 30, 1, 0, 100);
    fixture_ppu_run_to(40, 0);
    EXPECT_EQ(ppu.s0hit, 1);
    EXPECT_EQ(ppu.can_s0hit, 0);
    fixture_ppu_run_to(261, 2);   // cleared and re-armed on the pre-render line
    EXPECT_EQ(ppu.s0hit, 0);
    EXPECT_EQ(ppu.can_s0hit, 1);
}

// Rendering switched off during evaluation and back on later rewrites one
// OAM row with row 0, except when the re-enable lands in alignment 1 (or 2,
// whose longer mask delay lets the corruption land while still switching
// off, so it is left out here).
TEST_F(PpuSprites, OamCorruptionAfterRenderingOffMidLine)
{
    for (int align : {0, 1, 3}) {
        SetUp();
        hw.align = (uint8_t)align;
        for (int i = 0; i < 256; i++) ppu.OAM[i] = (uint8_t)(i | 0x80);
        for (int i = 0; i < 64; i++) ppu.OAM[i * 4] = 0xF0;   // all out of range ...
        for (int i = 0; i < 3; i++) ppu.OAM[i * 4] = 45;      // ... but three
        uint8_t before[256];
        memcpy(before, ppu.OAM, sizeof before);
        fixture_ppu_run_to(50, 120);
        ppu_write(0x2001, 0x00);
        fixture_ppu_run_to(52, 10);
        ppu_write(0x2001, 0x1E);
        fixture_ppu_run_to(52, 40);
        int changed_rows = 0, bad = 0;
        for (int row = 0; row < 32; row++) {
            if (memcmp(ppu.OAM + row * 8, before + row * 8, 8) == 0) continue;
            changed_rows++;
            if (memcmp(ppu.OAM + row * 8, before, 8) != 0) bad++;
        }
        EXPECT_EQ(bad, 0) << "alignment " << align;
        EXPECT_EQ(ppu.oamc_pending, 0) << "alignment " << align;
        if (align == 1) EXPECT_EQ(changed_rows, 0) << "alignment " << align;
        else EXPECT_EQ(changed_rows, 1) << "alignment " << align;
    }
}

TEST_F(PpuSprites, OamWritesDuringRenderingOnlyBumpTheAddress)
{
    fixture_ppu_run_to(100, 10);
    ppu.oam_addr = 0x11;
    uint8_t before[256];
    memcpy(before, ppu.OAM, sizeof before);
    ppu_write(0x2004, 0x55);
    EXPECT_EQ(ppu.oam_addr, 0x14);
    EXPECT_EQ(memcmp(before, ppu.OAM, sizeof before), 0);
    // Outside rendering byte 2 of a sprite loses bits 2-4.
    fixture_ppu_run_to(245, 0);
    ppu.oam_addr = 0x12;
    ppu_write(0x2004, 0xFF);
    EXPECT_EQ(ppu.OAM[0x12], 0xE3);
    EXPECT_EQ(ppu.oam_addr, 0x13);
}

}   // namespace
