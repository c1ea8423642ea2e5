// PPU registers and timing on the PPU alone: open-bus decay of the register
// latch, $2002's low bits, palette reads through $2007, the $2006 copy that
// lands on dot 256, the odd-frame skip, and the power-on state.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "tests/machine_fixture.h"

namespace {

uint8_t chr[8192];

class PpuRegisters : public ::testing::Test {
protected:
    void SetUp() override { fixture_ppu_power_on(chr, sizeof chr); }

    // Register accesses run master ticks; keep the tick inside one cycle.
    static uint8_t reg_read(uint16_t a)
    {
        hw.tick = 0;
        return ppu_read(a);
    }
    static void reg_write(uint16_t a, uint8_t v)
    {
        hw.tick = 0;
        ppu_write(a, v);
    }
};

TEST_F(PpuRegisters, PowerOnState)
{
    EXPECT_EQ(ppu.odd_frame, 1);
    EXPECT_EQ(ppu.io_decay_next, UINT64_MAX);
    EXPECT_EQ(ppu.oam2[0], 0xFF);
    EXPECT_EQ(ppu.CIRAM[0], 0xF0);
    EXPECT_EQ(ppu.CIRAM[2], 0x0F);
    EXPECT_EQ(ppu.CIRAM[16], 0x0F);
    EXPECT_EQ(ppu.palette[2], 0x28);
    EXPECT_EQ(ppu.palette[22], 0x21);
    // The all-zero chains run once: one increment of v, then they rest.
    fixture_ppu_step(8);
    EXPECT_EQ(ppu.v, 1);
    EXPECT_EQ(ppu.rl[1], 1);
    EXPECT_EQ(ppu.wl[3], 1);
}

TEST_F(PpuRegisters, OpenBusDecaysAfterItsDeadline)
{
    reg_write(0x2003, 0xFF);
    EXPECT_EQ(reg_read(0x2000), 0xFF);   // write-only registers read the latch
    uint64_t deadline = ppu.io_decay_deadline[0];
    EXPECT_EQ(deadline, ppu.io_decay_clock + 1786830);
    fixture_ppu_step((long)(deadline - ppu.io_decay_clock) - 1);
    EXPECT_EQ(reg_read(0x2000), 0xFF);
    fixture_ppu_step(1);
    EXPECT_EQ(reg_read(0x2000), 0x00);
}

// Owed rendering spans advance the decay many dots at once: the latch, its
// clock and the next deadline must come out as after the dots one by one,
// also when bits fall mid-way, every bit falls (the clock stops) or a
// deadline lies behind the clock.
TEST_F(PpuRegisters, OpenBusDecayOverManyDotsEqualsDotByDot)
{
    struct Case {
        uint8_t bus;
        uint64_t clock;
        uint64_t deadline[8];
        uint64_t dots;
    };
    const uint64_t M = UINT64_MAX;
    const Case cases[] = {
        {0xFF, 100, {150, 150, 150, 150, 150, 150, 150, 150}, 30},    // none falls
        {0xFF, 100, {150, 150, 150, 150, 150, 150, 150, 150}, 50},    // all fall on the last dot
        {0xFF, 100, {150, 150, 150, 150, 150, 150, 150, 150}, 400},   // all fall, the clock stops
        {0xF3, 100, {120, 130, 400, 400, 140, 150, 160, 500}, 245},   // bits fall one after another
        {0x81, 100, {90, M, M, M, M, M, M, 105}, 20},                 // one deadline already passed
        {0x00, 100, {150, 150, 150, 150, 150, 150, 150, 150}, 100},   // nothing to decay
    };
    for (const Case &c : cases) {
        ppu_state one = ppu;
        one.io_bus = c.bus;
        one.io_decay_clock = c.clock;
        memcpy(one.io_decay_deadline, c.deadline, sizeof c.deadline);
        one.io_decay_next = M;
        for (uint64_t d : c.deadline)
            if (d > c.clock && d < one.io_decay_next) one.io_decay_next = d;
        ppu_state many = one;
        ppu = one;
        for (uint64_t i = 0; i < c.dots; i++) ppu_io_decay_step();
        one = ppu;
        ppu = many;
        ppu_io_decay_steps(c.dots);
        SCOPED_TRACE(testing::Message() << "bus " << int(c.bus) << ", " << c.dots << " dots");
        EXPECT_EQ(ppu.io_bus, one.io_bus);
        EXPECT_EQ(ppu.io_decay_clock, one.io_decay_clock);
        EXPECT_EQ(ppu.io_decay_next, one.io_decay_next);
    }
}

TEST_F(PpuRegisters, StatusReadsLowBitsOfTheLatchAndRenewsOnlyTheTop)
{
    reg_write(0x2003, 0x1F);
    uint64_t low_deadline = ppu.io_decay_deadline[0];
    fixture_ppu_step(1000);
    uint8_t status = reg_read(0x2002);
    EXPECT_EQ(status & 0x1F, 0x1F);
    EXPECT_EQ(ppu.io_decay_deadline[0], low_deadline);
    EXPECT_GT(ppu.io_decay_deadline[7], low_deadline);
}

TEST_F(PpuRegisters, PaletteReadsComeAtOnceWhileTheBufferGetsTheNametable)
{
    fixture_ppu_run_to(245, 0);
    ppu.palette[1] = 0x2A;
    ppu.CIRAM[0x701] = 0x77;   // vertical mirroring: $3F01 lies on page $400
    reg_write(0x2006, 0x3F);
    reg_write(0x2006, 0x01);
    fixture_ppu_step(8);
    ASSERT_EQ(ppu.v, 0x3F01);
    ppu.io_bus = 0xC0;
    EXPECT_EQ(reg_read(0x2007), 0xC0 | 0x2A);
    fixture_ppu_step(8);
    EXPECT_EQ(ppu.read_buffer, 0x77);
    EXPECT_EQ(ppu.v, 0x3F02);
    // Greyscale masks the hue of the value read, not the palette entry.
    ppu.v = 0x3F01;
    ppu.vbus = 0x3F01;
    ppu.greyscale = 1;
    ppu.io_bus = 0;
    EXPECT_EQ(reg_read(0x2007), 0x20);
    EXPECT_EQ(ppu.palette[1], 0x2A);
}

TEST_F(PpuRegisters, VramAccessWhileRenderingStepsVertically)
{
    ppu.show_bg = ppu.instant_bg = ppu.eval_bg = 1;
    ppu.render_count = 5;
    fixture_ppu_run_to(100, 20);
    uint16_t v = ppu.v;
    reg_write(0x2007, 0x00);
    fixture_ppu_step(6);
    // The coarse-X steps of the fetches aside, fine Y went up by one.
    EXPECT_EQ((ppu.v >> 12) & 7, ((v >> 12) + 1) & 7);
}

TEST_F(PpuRegisters, OddFrameSkipsADotWithRenderingOn)
{
    ppu.show_bg = ppu.instant_bg = ppu.eval_bg = 1;
    ppu.render_count = 5;
    ppu.w2001_value = 0x08;
    int lengths[4];
    for (int f = 0; f < 4; f++) {
        fixture_ppu_run_to(261, 340);
        int n = 0;
        do {
            fixture_ppu_step();
            n++;
        } while (ppu.scanline != 1);
        lengths[f] = n - 1;   // the last step entered line 1
    }
    // Power-on stands at line 0 with odd_frame 1: that line is not entered,
    // so the first line 0 entered follows a toggle to 0.
    EXPECT_EQ(lengths[0], 341);
    EXPECT_EQ(lengths[1], 340);
    EXPECT_EQ(lengths[2], 341);
    EXPECT_EQ(lengths[3], 340);
}

TEST_F(PpuRegisters, VblankFlagAndFrameEnd)
{
    hw_frame_done = hw_frame_end_hit = 0;
    fixture_ppu_run_to(241, 0);
    EXPECT_EQ(ppu.vblank, 0);
    EXPECT_EQ(hw_frame_done, 0);
    fixture_ppu_step(1);
    EXPECT_EQ(hw_frame_end_hit, 1);
    EXPECT_EQ(hw_frame_done, 1);
    fixture_ppu_step(1);
    EXPECT_EQ(ppu.vblank, 1);
    EXPECT_EQ(reg_read(0x2002) & 0x80, 0x80);
    fixture_ppu_step(1);
    EXPECT_EQ(ppu.vblank, 0);   // the read clears it at the next first half
}

TEST_F(PpuRegisters, ObservedLineStopsTheFrame)
{
    hw_frame_done = hw_observe_hit = 0;
    hw_observe_line = 100;
    fixture_ppu_run_to(99, 340);
    EXPECT_EQ(hw_observe_hit, 0);
    fixture_ppu_step(1);
    EXPECT_EQ(hw_observe_hit, 1);
    EXPECT_EQ(hw_frame_done, 1);
    hw_observe_line = -1;
}

TEST_F(PpuRegisters, ExtraScanlinesRepeatLine240)
{
    hw_extra_timing.scanlines = 3;
    fixture_ppu_run_to(240, 0);
    int repeats = 1;
    for (int guard = 0; guard < 341 * 10 && ppu.scanline == 240; guard++) {
        fixture_ppu_step();
        if (ppu.scanline == 240 && ppu.dot == 0) repeats++;
    }
    EXPECT_EQ(repeats, 4);
    EXPECT_EQ(hw_extra_timing.active, 0);
}

// $2006 moving v from $3F05 out of the palette on a visible line arms the
// palette corruption; the next pixel (value 0, rendering off, v & 15 = 10)
// rewrites entry 10 to the majority of entries 0, 10 and 8 in alignment 2
// only, and clears the arming flag in every alignment.
TEST_F(PpuRegisters, PaletteCorruptionOnlyInAlignmentTwo)
{
    for (uint8_t align = 0; align < 4; align++) {
        SCOPED_TRACE(align);
        fixture_ppu_power_on(chr, sizeof chr);
        hw.align = align;
        fixture_ppu_run_to(100, 40);
        uint8_t before[16];
        for (int i = 0; i < 16; i++) before[i] = (uint8_t)(0x10 + i);
        before[0] = 0x3C;
        before[8] = 0x0F;
        before[10] = 0x33;
        memcpy(ppu.palette, before, 16);
        reg_write(0x2006, 0x3F);
        reg_write(0x2006, 0x05);
        fixture_ppu_step(8);
        ASSERT_EQ(ppu.v, 0x3F05);
        ASSERT_EQ(ppu.palc_v_left, 0);
        reg_write(0x2006, 0x23);
        reg_write(0x2006, 0x4A);
        fixture_ppu_step(8);
        ASSERT_EQ(ppu.v, 0x234A);
        EXPECT_EQ(ppu.palc_v_left, 0);
        EXPECT_EQ(ppu.palc_disabled, 0);
        uint8_t want[16];
        memcpy(want, before, 16);
        if (align == 2) want[10] = (0x3C & (0x33 | 0x0F)) | (0x33 & 0x0F);
        for (int i = 0; i < 16; i++) EXPECT_EQ(ppu.palette[i], want[i]) << "entry " << i;
    }
}

TEST_F(PpuRegisters, StateDumpPrintsFieldsLowByteFirst)
{
    ppu.scanline = 240;
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    ppu_state_dump(f);
    fclose(f);
    std::string dump(text, size);
    free(text);
    EXPECT_EQ(dump.rfind("ppu.scanline F000\n", 0), 0u);
    EXPECT_NE(dump.find("\nppu.color "), std::string::npos);
    EXPECT_EQ(dump.find("ppu.io_decay_next"), std::string::npos);
    uint64_t h = ppu_state_hash(0);
    ppu.OAM[5] ^= 1;   // memories are not part of the state hash
    EXPECT_EQ(ppu_state_hash(0), h);
    ppu.fine_x ^= 1;
    EXPECT_NE(ppu_state_hash(0), h);
}

}   // namespace
