// The cycle protocol over the real devices: the clock steps the PPU three
// dots per NTSC cycle and 16 dots per five PAL cycles, the APU once per
// cycle except inside an extra scanline, the NMI sample reaches the CPU's
// edge detector, the board clocks only when the board asks for them, and a
// sprite DMA's stall cycles land on the next read cycle, not on a write.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "tests/machine_fixture.h"

namespace {

class BusCycles : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture_clear_bus();
        for (int i = 0; i < 8; i++) hw_cart.prg_off[i] = 0x40000000u;   // no PRG
        hw_frame_done = 0;
        std::memset(&cpu, 0, sizeof cpu);
    }

    void power(int pal, int align)
    {
        hw_region_timing.pal = (uint8_t)pal;
        hw_region_timing.phase = pal ? (uint8_t)(align % 5) : 0;
        hw.align = pal ? 0 : (uint8_t)(align & 3);
        ppu_power_on();
        apu_power_on();
        hw.tick = 1;
    }

    static void read_cycle(uint16_t addr)
    {
        hw_cycle_start(addr, HW_KIND_READ);
        hw_read(addr);
        hw_cycle_finish(0);
    }

    static void write_cycle(uint16_t addr, uint8_t v)
    {
        hw_cycle_start(addr, HW_KIND_WRITE);
        hw_write(addr, v);
        hw_cycle_finish(0);
    }

    // Where the PPU is as anything outside it sees it: its owed halves run.
    static long ppu_position()
    {
        ppu_sync();
        return (long)ppu.scanline * 341 + ppu.dot;
    }
};

TEST_F(BusCycles, PpuDotsPerCpuCycle)
{
    struct Case {
        int pal;
        int align;
        int cycles;
        long dots;
    } cases[] = {
        {0, 0, 100, 300}, {0, 1, 100, 300}, {0, 2, 100, 300}, {0, 3, 100, 300},
        {1, 0, 100, 320}, {1, 2, 100, 320}, {1, 4, 5, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("pal " + std::to_string(c.pal) + " align " + std::to_string(c.align));
        SetUp();
        power(c.pal, c.align);
        long before = ppu_position();
        for (int i = 0; i < c.cycles; i++) read_cycle(0x0000);
        EXPECT_EQ(ppu_position() - before, c.dots);
        EXPECT_EQ(hw.cycles, (uint64_t)c.cycles);
        EXPECT_EQ(hw.tick, 1);
    }
}

TEST_F(BusCycles, ApuStepsOncePerCycleOutsideExtraScanlines)
{
    power(0, 0);
    uint8_t put = apu.put;
    read_cycle(0x0000);
    EXPECT_NE(apu.put, put);
    read_cycle(0x0000);
    EXPECT_EQ(apu.put, put);
    hw_extra_timing.active = 1;
    read_cycle(0x0000);
    read_cycle(0x0000);
    read_cycle(0x0000);
    EXPECT_EQ(apu.put, put);
}

TEST_F(BusCycles, NmiSampleFeedsTheEdgeDetector)
{
    struct Case {
        uint8_t enable;
        uint8_t vblank;
        uint8_t pending;
    } cases[] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}};
    for (const Case &c : cases) {
        SetUp();
        power(0, 0);
        ppu.nmi_enable = c.enable;
        ppu.vblank = c.vblank;
        hw_cycle_start(0x0000, HW_KIND_READ);
        // The sample precedes the access (and so the CPU's poll).
        EXPECT_EQ(cpu.nmi_pending, c.pending);
        EXPECT_EQ(cpu.nmi_line, c.enable && c.vblank);
        hw_read(0x0000);
        hw_cycle_finish(0);
    }
}

TEST_F(BusCycles, SpriteDmaStallsTheNextReadCycle)
{
    bool seen[2] = {false, false};
    for (int offset = 0; offset < 2; offset++) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        SetUp();
        power(0, 0);
        for (int i = 0; i < 256; i++) hw.ram[0x200 + i] = (uint8_t)(i ^ 0x5A);
        for (int i = 0; i < offset; i++) read_cycle(0x0000);
        write_cycle(0x4014, 0x02);
        // A write cycle is never stolen.
        hw_cycle_start(0x0010, HW_KIND_WRITE);
        EXPECT_EQ(hw_dma_stalls, 0u);
        hw_write(0x0010, 0);
        hw_cycle_finish(0);
        uint64_t before = hw.cycles;
        hw_cycle_start(0x0000, HW_KIND_READ);
        uint32_t stalls = hw_dma_stalls;
        ASSERT_TRUE(stalls == 513 || stalls == 514) << stalls;
        EXPECT_EQ(hw.cycles - before, stalls);
        hw_read(0x0000);
        hw_cycle_finish(1);
        // The page landed in OAM (attribute bytes keep only bits 7-5, 1-0).
        for (int i = 0; i < 256; i++) {
            uint8_t want = (uint8_t)(i ^ 0x5A);
            if ((i & 3) == 2) want &= 0xE3;
            ASSERT_EQ(ppu.OAM[i], want) << i;
        }
        seen[stalls - 513] = true;
    }
    // One start lands on a get cycle (514), the other on a put cycle (513).
    EXPECT_TRUE(seen[0] && seen[1]);
}

}   // namespace
