// Sprite DMA and DMC sample fetches through the bus cycle protocol: the
// number of stolen cycles by get/put alignment, what the stolen cycles read
// and write, and the sample reader's address wrap, loop and interrupt.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/apu/apu.h"
#include "machine/apu/audio.h"
#include "machine/boards/cart.h"
#include "machine/dma.h"
#include "machine/hw.h"
#include "machine/ports.h"
#include "machine/ppu/ppu.h"
#include "machine/rur.h"
#include "machine/trace.h"

namespace {

class Dma : public ::testing::Test {
protected:
    // Power-on without a cartridge: every PRG window is open bus.
    void SetUp() override
    {
        audio.enabled = 0;
        rur_region_request = 0;
        rur_power_on(0);
        for (int i = 0; i < 256; i++) hw.ram[0x200 + i] = (uint8_t)(i ^ 0x5A);
        for (int i = 0; i < 8; i++) hw_cart.prg_off[i] = HW_PRG_OPEN;
    }
    // One CPU cycle; returns the stall cycles inserted before it.
    static uint32_t cycle(uint16_t addr, int kind, uint8_t value = 0)
    {
        hw_cycle_start(addr, kind);
        uint32_t stalls = hw_dma_stalls;
        if (kind == HW_KIND_WRITE) hw_write(addr, value);
        else hw_read(addr);
        hw_cycle_finish(0);
        return stalls;
    }
    // Write cycles are never stolen, so one can shift the alignment.
    static void align_to_get(bool get)
    {
        if ((apu.put == 0) != get) cycle(0x0700, HW_KIND_WRITE, 0);
    }
    // Byte i of page 2 as OAM keeps it (attribute bytes lose bits 2-4).
    static uint8_t oam_byte(int i)
    {
        uint8_t v = (uint8_t)(i ^ 0x5A);
        return (i & 3) == 2 ? (uint8_t)(v & 0xE3) : v;
    }
    static void arm_dmc_fetch(uint16_t addr, uint16_t bytes)
    {
        apu.dmc_addr = addr;
        apu.dmc_bytes = bytes;
        apu.dmc_playing = 1;
        apu.dmc_dma = 1;
        apu.dmc_dma_halt = 1;
    }
};

TEST_F(Dma, SpriteDmaStalls514OnGetAnd513OnPut)
{
    for (bool get : {true, false}) {
        SetUp();
        cycle(0x4014, HW_KIND_WRITE, 0x02);
        align_to_get(get);
        ASSERT_EQ(apu.put == 0, get);
        // The write cycle itself is never stolen; the next read is.
        EXPECT_EQ(cycle(0x0000, HW_KIND_READ), get ? 514u : 513u);
        EXPECT_EQ(apu.oam_dma, 0);
        for (int i = 0; i < 256; i++) ASSERT_EQ(ppu.OAM[i], oam_byte(i)) << i;
    }
}

TEST_F(Dma, WriteCyclesAreNeverStolen)
{
    cycle(0x4014, HW_KIND_WRITE, 0x02);
    for (int i = 0; i < 3; i++) EXPECT_EQ(cycle(0x0010, HW_KIND_WRITE, 1), 0u);
    EXPECT_EQ(apu.oam_dma, 1);
    EXPECT_GE(cycle(0x0000, HW_KIND_READ), 513u);
}

TEST_F(Dma, DmcFetchStealsThreeOnGetFourOnPut)
{
    for (bool get : {true, false}) {
        SetUp();
        hw.ram[0x300] = 0x77;
        align_to_get(get);
        arm_dmc_fetch(0x0300, 5);
        EXPECT_EQ(cycle(0x0000, HW_KIND_READ), get ? 3u : 4u);
        EXPECT_EQ(apu.dmc_dma, 0);
        EXPECT_EQ(apu.dmc_buffer, 0x77);
        EXPECT_EQ(apu.dmc_have_buffer, 1);
        EXPECT_EQ(apu.dmc_addr, 0x0301);
        EXPECT_EQ(apu.dmc_bytes, 4);
        EXPECT_EQ(cycle(0x0000, HW_KIND_READ), 0u);
    }
}

// The bound on stolen cycles holds per CPU read: fetch after fetch, more
// stolen cycles in all than the bound, none is dropped.
TEST_F(Dma, StolenCyclesAreBoundedPerReadNotInAll)
{
    hw.ram[0x300] = 0x77;
    for (int i = 0; i < 400; i++) {
        arm_dmc_fetch(0x0300, 5);
        ASSERT_GE(cycle(0x0000, HW_KIND_READ), 3u) << i;
        ASSERT_EQ(apu.dmc_dma, 0) << i;
        ASSERT_EQ(apu.dmc_addr, 0x0301) << i;
    }
}

TEST_F(Dma, SampleReaderWrapLoopAndIrq)
{
    struct {
        uint16_t addr, bytes;
        uint8_t loop, irq_enable;
        uint16_t addr_after, bytes_after;
        uint8_t irq, playing;
    } cases[] = {
        {0xFFFF, 3, 0, 0, 0x8000, 2, 0, 1},
        {0x0300, 1, 0, 1, 0x0301, 0, 1, 0},
        {0x0300, 1, 0, 0, 0x0301, 0, 0, 0},
        {0x0300, 1, 1, 1, 0xC040, 0x21, 0, 1},
    };
    for (auto &c : cases) {
        SetUp();
        apu.dmc_loop = c.loop;
        apu.dmc_irq_enable = c.irq_enable;
        apu.dmc_sample_addr = 0xC040;
        apu.dmc_sample_len = 0x21;
        arm_dmc_fetch(c.addr, c.bytes);
        EXPECT_GE(cycle(0x0000, HW_KIND_READ), 3u);
        EXPECT_EQ(apu.dmc_addr, c.addr_after);
        EXPECT_EQ(apu.dmc_bytes, c.bytes_after);
        EXPECT_EQ(apu.dmc_irq, c.irq);
        EXPECT_EQ(apu.dmc_playing, c.playing);
    }
}

TEST_F(Dma, ImplicitAbortStealsOnlyItsHaltCycle)
{
    for (bool get : {true, false}) {
        SetUp();
        align_to_get(get);
        arm_dmc_fetch(0x0300, 0);
        apu.dmc_playing = 0;
        apu.implicit_abort = 1;
        EXPECT_EQ(cycle(0x0000, HW_KIND_READ), 1u);
        EXPECT_EQ(apu.dmc_dma, 1);   // still pending, waiting for playback
        EXPECT_EQ(cycle(0x0000, HW_KIND_READ), 0u);
    }
}

TEST_F(Dma, DmcFetchInsideSpriteDmaCostsTwoCycles)
{
    for (bool get : {true, false}) {
        SetUp();
        hw.ram[0x300] = 0x99;
        cycle(0x4014, HW_KIND_WRITE, 0x02);
        align_to_get(get);
        // The output unit runs out of bits 100 get steps from now and asks
        // for a fetch in the middle of the transfer.
        apu.dmc_addr = 0x0300;
        apu.dmc_bytes = 2;
        apu.dmc_playing = 1;
        apu.dmc_bits = 1;
        apu_debug_set_dmc_timer(200);
        EXPECT_EQ(cycle(0x0000, HW_KIND_READ), (get ? 514u : 513u) + 2);
        EXPECT_EQ(apu.dmc_buffer, 0x99);
        EXPECT_EQ(apu.dmc_bytes, 1);
        for (int i = 0; i < 256; i++) ASSERT_EQ(ppu.OAM[i], oam_byte(i)) << i;
    }
}

// Halt and alignment cycles repeat a pending read of a PPU register, and the
// register read runs part of its cycle's master ticks itself. Each stolen
// cycle must still span exactly one cycle: one APU step and three dots.
TEST_F(Dma, StolenCyclesOnPpuRegistersKeepTheirLength)
{
    for (uint16_t reg : {0x2002, 0x2004, 0x2007}) {
        for (bool sprite : {false, true}) {
            for (bool get : {true, false}) {
                SCOPED_TRACE(testing::Message() << "reg " << std::hex << reg << " sprite " << sprite << " get " << get);
                SetUp();
                if (sprite) cycle(0x4014, HW_KIND_WRITE, 0x02);
                align_to_get(get);
                if (!sprite) arm_dmc_fetch(0x0300, 5);
                uint8_t put = apu.put;
                uint64_t cycles = hw.cycles;
                ppu_sync();   // the PPU's owed halves first: its position is read
                int pos = ppu.scanline * 341 + ppu.dot;
                hw_cycle_start(reg, HW_KIND_READ);
                uint32_t stalls = hw_dma_stalls;
                if (sprite) EXPECT_EQ(stalls, get ? 514u : 513u);
                else EXPECT_EQ(stalls, get ? 3u : 4u);
                EXPECT_EQ(apu.dmc_dma, 0);
                EXPECT_EQ(apu.oam_dma, 0);
                EXPECT_EQ(hw.cycles - cycles, stalls);
                EXPECT_EQ(apu.put, put ^ (stalls & 1));
                // Ticks 1-11 of the CPU's own cycle hold two dots (alignment 0).
                ppu_sync();
                EXPECT_EQ(ppu.scanline * 341 + ppu.dot - pos, (int)(2 + 3 * stalls));
                EXPECT_EQ(hw.tick, 0);
                hw_read(reg);
                hw_cycle_finish(1);
            }
        }
    }
}

// A transfer that never ends (simulated: the cycle hook keeps rewinding the
// sprite DMA) is dropped after a bounded run of stolen cycles, far beyond the
// longest legal one, so the CPU read goes on and the frame can end.
TEST_F(Dma, WedgedTransferIsDroppedAfterBoundedStall)
{
    cycle(0x4014, HW_KIND_WRITE, 0x02);
    rur_trace_enabled = 1;
    rur_trace_cycle_hook = [](const rur_trace_cycle_record *) { apu.oam_dma_index = 0; };
    hw_cycle_start(0x0000, HW_KIND_READ);
    uint32_t stalls = hw_dma_stalls;
    rur_trace_cycle_hook = nullptr;
    rur_trace_enabled = 0;
    EXPECT_GT(stalls, 600u);
    EXPECT_LE(stalls, 4096u);
    EXPECT_EQ(apu.oam_dma, 0);
    hw_read(0x0000);
    hw_cycle_finish(1);
    EXPECT_EQ(cycle(0x0000, HW_KIND_READ), 0u);
}

TEST_F(Dma, HaltedControllerReadIsRepeated)
{
    rur_set_controller(0, 0x7F);   // first bit 0, then ones
    cycle(0x4016, HW_KIND_WRITE, 1);
    cycle(0x0000, HW_KIND_READ);
    cycle(0x0000, HW_KIND_READ);
    cycle(0x4016, HW_KIND_WRITE, 0);
    cycle(0x4014, HW_KIND_WRITE, 0x02);
    // The DMA's dummy reads and its reads of $xx16 clock the port while the
    // CPU waits on $4016; the CPU then sees a later bit.
    hw_cycle_start(0x4016, HW_KIND_READ);
    EXPECT_GE(hw_dma_stalls, 513u);
    uint8_t v = hw_read(0x4016);
    hw_cycle_finish(1);
    EXPECT_EQ(v & 1, 1);
    EXPECT_EQ(ppu.OAM[0x16], oam_byte(0x16));   // the DMA got the RAM byte
}

}   // namespace
