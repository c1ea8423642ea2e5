// Background capture. On the PPU alone: the captured frame of a picture with
// sprites equals the index frame of the same picture without them (column
// for column, so the capture pipe lines up), and with rendering off it equals
// the index frame. On the whole machine: the "rur.background" record
// round-trips through a save state, and corrupted or mismatched records are
// refused with the machine left as it was.
#include "machine/ppu/bg_capture.h"
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/state.h"
#include "machine/state/state_hooks.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint8_t chr[8192];

void fill_chr(uint8_t *dst)
{
    uint32_t s = 777;
    for (int i = 0; i < 8192; i++) {
        s = s * 1103515245u + 12345u;
        dst[i] = (uint8_t)(s >> 16);
    }
    memset(dst, 0, 16);   // tile 0 transparent
}

void fill_picture_memory()
{
    for (int i = 0; i < 512; i++) hw_palette_argb[i] = 0xFF000000u | (uint32_t)i * 0x101u;
    for (int i = 0; i < 32; i++) ppu.palette[i] = (uint8_t)((i * 5 + 1) & 0x3F);
    for (int i = 0; i < 2048; i++) ppu.CIRAM[i] = (uint8_t)((i * 37 + i / 32) & 0xFF);
    for (int i = 0; i < 60; i++) ppu.CIRAM[i * 17 % 960] = 0;
}

std::vector<uint32_t> background()
{
    std::vector<uint32_t> out(256 * 240, 0);
    EXPECT_EQ(rur_render_background(out.data()), 1);
    return out;
}

std::vector<uint32_t> picture()
{
    const uint32_t *p = rur_frame_argb();
    return std::vector<uint32_t>(p, p + 256 * 240);
}

// ---------------------------------------------------------------- PPU alone

class BgCapturePpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        fill_chr(chr);
        fixture_ppu_power_on(chr, sizeof chr);
        fill_picture_memory();
        memset(ppu.OAM, 0xFF, sizeof ppu.OAM);
        for (int n = 0; n < 8; n++) {   // a column of front and back sprites
            ppu.OAM[4 * n] = (uint8_t)(10 + n * 25);
            ppu.OAM[4 * n + 1] = (uint8_t)(3 + n);
            ppu.OAM[4 * n + 2] = (uint8_t)((n & 1) ? 0x20 : 0x01);
            ppu.OAM[4 * n + 3] = (uint8_t)(20 + n * 28);
        }
        rur_render_capture_background(1);
    }
    void TearDown() override { hw_cart.chr_mem = nullptr; }   // the loader frees what it finds

    static void frame(int show_spr, int rendering)
    {
        ppu.show_bg = ppu.instant_bg = ppu.eval_bg = (uint8_t)rendering;
        ppu.show_spr = ppu.instant_spr = ppu.eval_spr = (uint8_t)(rendering && show_spr);
        ppu.show_bg8 = ppu.show_spr8 = 1;
        ppu.render_count = rendering ? 5 : 0;
        ppu.w2001_value = (uint8_t)(rendering ? (show_spr ? 0x1E : 0x0E) : 0x06);
        fixture_ppu_render_frame();
    }
};

TEST_F(BgCapturePpu, SpritesLeftOutColumnForColumn)
{
    frame(1, 1);
    std::vector<uint32_t> with_sprites = picture(), captured = background();
    frame(0, 1);
    std::vector<uint32_t> without = picture();
    ASSERT_NE(with_sprites, without);   // the sprites do show somewhere
    int wrong = 0;
    for (int i = 0; i < 256 * 240 && wrong < 5; i++)
        if (captured[i] != without[i]) {
            ADD_FAILURE() << "x=" << i % 256 << " y=" << i / 256;
            wrong++;
        }
    EXPECT_EQ(background(), without);   // no sprites: both frames agree
}

TEST_F(BgCapturePpu, RenderingOffAndGreyscale)
{
    ppu.v = 0x3F06;   // rendering off shows the entry v selects
    ppu.greyscale = 1;
    frame(1, 0);
    EXPECT_EQ(hw_frame_index[1000] & 0x0F, 0);   // greyscale: hue cleared
    EXPECT_NE(hw_frame_index[1000], 0);          // from a palette entry, not the backdrop
    EXPECT_EQ(background(), picture());
}

TEST_F(BgCapturePpu, DisablingClearsAndKeepsTheRecord)
{
    frame(1, 1);
    int hooks = nes_mod_savestate_hook_count();
    rur_render_capture_background(0);
    std::vector<uint32_t> out(256 * 240, 7);
    EXPECT_EQ(rur_render_background(out.data()), 0);
    EXPECT_EQ(out[0], 7u);   // nothing written while off
    EXPECT_EQ(rur_render_background(nullptr), 0);
    rur_render_capture_background(1);
    EXPECT_EQ(nes_mod_savestate_hook_count(), hooks);                                // registered once
    EXPECT_EQ(background(), std::vector<uint32_t>(256 * 240, hw_palette_argb[0]));   // cleared
    EXPECT_EQ(rur_background_pipe, 0u);
}

// ---------------------------------------------------------------- save states

// NROM: turn rendering on, then loop.
std::vector<uint8_t> test_image()
{
    std::vector<uint8_t> img(16 + 16384 + 8192, 0);
    memcpy(img.data(), "NES\x1A\x01\x01\x01\x00", 8);   // 16 KB PRG, 8 KB CHR, vertical
    const uint8_t code[] = {0xA9, 0x1E, 0x8D, 0x01, 0x20, 0x4C, 0x05, 0x80};
    memcpy(img.data() + 16, code, sizeof code);
    const uint8_t vectors[] = {0x00, 0x80, 0x00, 0x80, 0x00, 0x80};
    memcpy(img.data() + 16 + 0x3FFA, vectors, sizeof vectors);
    fill_chr(img.data() + 16 + 16384);
    return img;
}

struct Blob {
    uint8_t *data = nullptr;
    size_t size = 0;
    ~Blob() { free(data); }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data, data + size); }
};

int load(const std::vector<uint8_t> &b, std::string *error = nullptr)
{
    char err[256] = "";
    int r = rur_state_load(b.data(), b.size(), err, sizeof err);
    if (error) *error = err;
    return r;
}

// Offset of the captured frame inside the blob's "rur.background" record.
size_t record_offset(const std::vector<uint8_t> &b)
{
    for (size_t i = 0; i + 4 <= b.size(); i++)
        if (memcmp(b.data() + i, "BG01", 4) == 0) return i;
    return 0;
}

TEST(BgCaptureState, RoundTripAndRefusals)
{
    std::vector<uint8_t> img = test_image();
    ASSERT_EQ(rur_load_ines(img.data(), img.size()), 1);
    rur_power_on(0);
    rur_run_power_on();
    fill_picture_memory();
    rur_render_capture_background(1);
    for (int f = 0; f < 4; f++) rur_run_frame();
    std::vector<uint32_t> saved_bg = background();
    ASSERT_NE(saved_bg, std::vector<uint32_t>(256 * 240, saved_bg[0])) << "fixture shows no background";

    Blob on;
    char err[256];
    ASSERT_EQ(rur_state_save(&on.data, &on.size, err, sizeof err), 1) << err;
    std::vector<uint8_t> good = on.bytes();
    size_t at = record_offset(good);
    ASSERT_NE(at, 0u);

    // Change the picture, then load: the capture comes back.
    for (int i = 0; i < 32; i++) ppu.palette[i] = (uint8_t)((i * 3 + 9) & 0x3F);
    rur_run_frame();
    std::vector<uint32_t> later_bg = background();
    ASSERT_NE(later_bg, saved_bg);
    ASSERT_EQ(load(good), 1);
    EXPECT_EQ(background(), saved_bg);

    // Corrupted records are refused whole; the capture keeps what it had.
    rur_run_frame();
    std::vector<uint32_t> before = background();
    struct Corruption {
        const char *what;
        size_t offset;
        uint8_t value;
    } corruptions[] = {
        {"magic", 3, '2'},
        {"pipe stage 2 of 64", 4 + 2, 64},
        {"frame value 512", 8 + 2 * 777 + 1, 0x02},
        {"last frame value 0xFF00", 8 + 2 * 61439 + 1, 0xFF},
    };
    for (const Corruption &c : corruptions) {
        std::vector<uint8_t> bad = good;
        bad[at + c.offset] = c.value;
        std::string error;
        EXPECT_EQ(load(bad, &error), 0) << c.what;
        EXPECT_NE(error.find("rur.background"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(background(), before) << c.what;
    }
    // The largest legal values load.
    std::vector<uint8_t> edge = good;
    edge[at + 4 + 3] = 63;
    edge[at + 8 + 2 * 5] = 0xFF;
    edge[at + 8 + 2 * 5 + 1] = 0x01;
    EXPECT_EQ(load(edge), 1);
    EXPECT_EQ(rur_background_pipe >> 24, 63u);
    EXPECT_EQ(background()[5], hw_palette_argb[511]);

    // Capture off: a state carrying the record is refused, one without loads;
    // capture on: a state without the record is refused.
    rur_render_capture_background(0);
    Blob off;
    ASSERT_EQ(rur_state_save(&off.data, &off.size, err, sizeof err), 1) << err;
    EXPECT_EQ(record_offset(off.bytes()), 0u);
    EXPECT_EQ(load(good), 0);
    EXPECT_EQ(load(off.bytes()), 1);
    rur_render_capture_background(1);
    EXPECT_EQ(load(off.bytes()), 0);
    EXPECT_EQ(load(good), 1);
    EXPECT_EQ(background(), saved_bg);
}

}   // namespace
