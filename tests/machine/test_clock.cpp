// Master clock: the order of device steps within a CPU cycle for every NTSC
// alignment and PAL phase, cycles split by register accesses, the PAL
// 7-tick rule, extra scanlines, DMA stall insertion and isolated runs.
// The scheduler core is instantiated over a recording device set, so the
// exact sequence of device calls of the real code path is observed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine/hw.h"

namespace {

// Event letters: C board clock, N NMI sample, I IRQ sample, D dot,
// H half-dot, A APU step, L board late clock, S stolen DMA access,
// E DMA end of cycle, T trace cycle end.
std::string events;
int dma_pending;   // stolen cycles the DMA still wants
int trace_switch;
std::string trace_args;   // "last,bus;" per traced cycle end

struct recorder {
    static void cart_clock() { events += 'C'; }
    static void cart_late() { events += 'L'; }
    static void nmi_sample() { events += 'N'; }
    static void irq_sample() { events += 'I'; }
    static void dot() { events += 'D'; }
    static void half_dot() { events += 'H'; }
    static int owe_halves(unsigned) { return 0; }
    static void apu() { events += 'A'; }
    // Like the real DMA unit: only read and fetch cycles are taken.
    static int dma_wants() { return hw.cpu_reading && dma_pending > 0; }
    static void dma_cycle()
    {
        events += 'S';
        dma_pending--;
    }
    static void dma_end() { events += 'E'; }
    static int trace_on() { return trace_switch; }
    static void trace_end(uint8_t last, uint8_t bus)
    {
        events += 'T';
        trace_args += std::to_string(last) + "," + std::to_string(bus) + ";";
    }
};

typedef hw_clock_core<recorder> core;

// The NTSC tick table: dots and half-dots at these ticks per alignment.
const int ntsc_dots[4][3] = {{0, 4, 8}, {3, 7, 11}, {2, 6, 10}, {1, 5, 9}};
const int ntsc_halves[4][3] = {{2, 6, 10}, {1, 5, 9}, {0, 4, 8}, {3, 7, 11}};

// The PAL pattern per phase: ticks with a dot and with a half-dot.
const std::vector<int> pal_dots[5] = {{0, 5, 10, 15}, {4, 9, 14}, {3, 8, 13}, {2, 7, 12}, {1, 6, 11}};
const std::vector<int> pal_halves[5] = {{2, 7, 12}, {1, 6, 11}, {0, 5, 10, 15}, {4, 9, 14}, {3, 8, 13}};

bool in3(const int *list, int t) { return list[0] == t || list[1] == t || list[2] == t; }

bool in(const std::vector<int> &list, int t)
{
    for (int v : list)
        if (v == t) return true;
    return false;
}

// Expected events of one NTSC tick: board clock, NMI, IRQ, PPU, APU, late.
std::string ntsc_tick(int align, int t, bool apu = true)
{
    std::string s;
    if (t == 0) s += 'C';
    if (t == 4) s += 'N';
    if (t == 7) s += 'I';
    if (in3(ntsc_dots[align], t)) s += 'D';
    if (in3(ntsc_halves[align], t)) s += 'H';
    if (t == 0 && apu) s += 'A';
    if (t == 11) s += 'L';
    return s;
}

std::string ntsc_ticks(int align, int from, int to, bool apu = true)
{
    std::string s;
    for (int t = from; t <= to; t++) s += ntsc_tick(align, t, apu);
    return s;
}

// Expected events of one PAL tick: board clock, NMI, IRQ, dot, APU,
// half-dot, late.
std::string pal_tick(int phase, int t, bool apu = true)
{
    std::string s;
    if (t == 0) s += 'C';
    if (t == 6) s += 'N';
    if (t == 9) s += 'I';
    if (in(pal_dots[phase], t)) s += 'D';
    if (t == 0 && apu) s += 'A';
    if (in(pal_halves[phase], t)) s += 'H';
    if (t == 15) s += 'L';
    return s;
}

std::string pal_ticks(int phase, int from, int to, bool apu = true)
{
    std::string s;
    for (int t = from; t <= to; t++) s += pal_tick(phase, t, apu);
    return s;
}

class Clock : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&hw, 0, sizeof hw);
        hw_quiet_left = 0;
        std::memset(&hw_region_timing, 0, sizeof hw_region_timing);
        std::memset(&hw_extra_timing, 0, sizeof hw_extra_timing);
        hw_isolated = 0;
        hw_isolated_budget = hw_isolated_cycles = hw_isolated_io_writes = 0;
        hw_frame_done = 0;
        hw_dma_stalls = 0;
        hw.tick = 1;   // as power-on leaves it
        events.clear();
        trace_args.clear();
        dma_pending = 0;
        trace_switch = 0;
    }
};

TEST_F(Clock, NtscCycleFollowsTheTickTableForEveryAlignment)
{
    for (int align = 0; align < 4; align++) {
        SCOPED_TRACE("align " + std::to_string(align));
        SetUp();
        hw.align = (uint8_t)align;
        for (int cycle = 0; cycle < 3; cycle++) {
            events.clear();
            core::cycle_start(0x8000, HW_KIND_READ);
            EXPECT_EQ(hw.tick, 0);
            core::cycle_finish(0);
            EXPECT_EQ(events, ntsc_ticks(align, 1, 11) + "E" + ntsc_tick(align, 0));
            EXPECT_EQ(hw.tick, 1);
        }
        EXPECT_EQ(hw.cycles, 3u);
    }
}

TEST_F(Clock, NtscAlignmentZeroAndOneSpelledOut)
{
    // Alignment 0: dot, half, dot, half, dot, half at 0, 2, 4, 6, 8, 10;
    // the NMI sample between the half-dot of 2 and the dot of 4, the IRQ
    // sample after the half-dot of 6.
    hw.align = 0;
    hw.tick = 0;
    core::complete();
    EXPECT_EQ(events, "CDAHNDHIDHL");
    // Alignment 1: the IRQ sample of tick 7 comes before its dot.
    events.clear();
    hw.align = 1;
    hw.tick = 0;
    core::complete();
    EXPECT_EQ(events, "CAHDNHIDHDL");
}

TEST_F(Clock, NtscCycleCompletesFromAnyTick)
{
    // Entry at tick 1 takes the straight-line path, the others the loop;
    // both must give the table's calls in the table's order.
    for (int align = 0; align < 4; align++) {
        for (int from = 0; from <= 12; from++) {
            SCOPED_TRACE("align " + std::to_string(align) + " from " + std::to_string(from));
            SetUp();
            hw.align = (uint8_t)align;
            hw.tick = (uint8_t)from;
            core::complete();
            EXPECT_EQ(events, ntsc_ticks(align, from, 11));
            EXPECT_EQ(hw.tick, 0);
        }
    }
}

TEST_F(Clock, RegisterAccessTicksKeepTwelveTicksPerCycle)
{
    // A device access that runs k ticks itself (the PPU: 7 on reads, 2 or
    // 7 on writes) moves ticks from the next cycle start to before the
    // access; the sequence of calls over the cycles is unchanged.
    const int splits[] = {0, 2, 7, 11};
    for (int align = 0; align < 4; align++) {
        for (int k : splits) {
            SCOPED_TRACE("align " + std::to_string(align) + " k " + std::to_string(k));
            SetUp();
            hw.align = (uint8_t)align;
            core::cycle_start(0x2002, HW_KIND_READ);
            core::run_ticks(k);
            EXPECT_EQ(hw.tick, k);
            core::cycle_finish(1);
            EXPECT_EQ(hw.tick, k + 1);
            core::cycle_start(0x8000, HW_KIND_FETCH);
            core::cycle_finish(0);
            EXPECT_EQ(events, ntsc_ticks(align, 1, 11) + ntsc_ticks(align, 0, k - 1) + "E" + ntsc_ticks(align, k, 11) +
                                  "E" + ntsc_tick(align, 0));
            EXPECT_EQ(hw.cycles, 2u);
        }
    }
}

TEST_F(Clock, PalCycleFollowsThePhasePatternAndAdvancesThePhase)
{
    for (int phase = 0; phase < 5; phase++) {
        SCOPED_TRACE("phase " + std::to_string(phase));
        SetUp();
        hw_region_timing.pal = 1;
        hw_region_timing.phase = (uint8_t)phase;
        core::cycle_start(0x8000, HW_KIND_READ);
        EXPECT_EQ(hw_region_timing.phase, (phase + 1) % 5);
        core::cycle_finish(0);
        EXPECT_EQ(events, pal_ticks(phase, 1, 15) + "E" + pal_tick((phase + 1) % 5, 0));
        EXPECT_EQ(hw.tick, 1);
    }
}

TEST_F(Clock, PalPhaseZeroCycleAndFiveCycleRepeat)
{
    hw_region_timing.pal = 1;
    hw.tick = 0;
    core::complete();
    // Dots at 0, 5, 10, 15; half-dots at 2, 7, 12.
    EXPECT_EQ(events, "CDAHDNHIDHDL");
    EXPECT_EQ(hw_region_timing.phase, 1);
    // Five cycles hold exactly 16 dots and 16 half-dots, then repeat.
    events.clear();
    for (int i = 0; i < 4; i++) {
        hw.tick = 0;
        core::complete();
    }
    hw.tick = 0;
    core::complete();
    std::string five = events;
    EXPECT_EQ(std::count(five.begin(), five.end(), 'D'), 16);
    EXPECT_EQ(std::count(five.begin(), five.end(), 'H'), 16);
    EXPECT_EQ(std::count(five.begin(), five.end(), 'A'), 5);
    EXPECT_EQ(hw_region_timing.phase, 1);
}

TEST_F(Clock, RunTicksUnderPalStretchesSevenToNine)
{
    struct Case {
        int pal;
        int n;
        int advance;
    } cases[] = {
        {0, 7, 7}, {0, 2, 2}, {0, 9, 9}, {1, 7, 9}, {1, 2, 2}, {1, 9, 9}, {1, 5, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("pal " + std::to_string(c.pal) + " n " + std::to_string(c.n));
        SetUp();
        hw_region_timing.pal = (uint8_t)c.pal;
        hw.tick = 0;
        core::run_ticks(c.n);
        EXPECT_EQ(hw.tick, c.advance);
        EXPECT_EQ(events, c.pal ? pal_ticks(0, 0, c.advance - 1) : ntsc_ticks(0, 0, c.advance - 1));
    }
}

TEST_F(Clock, ExtraScanlineStepsThePpuButNotTheApu)
{
    hw_extra_timing.active = 1;
    for (int pal = 0; pal < 2; pal++) {
        events.clear();
        hw_region_timing.pal = (uint8_t)pal;
        hw_region_timing.phase = 0;
        hw.tick = 1;
        core::cycle_start(0x8000, HW_KIND_READ);
        core::cycle_finish(0);
        EXPECT_EQ(events.find('A'), std::string::npos);
        EXPECT_EQ(events, pal ? pal_ticks(0, 1, 15) + "E" + pal_tick(1, 0, false)
                              : ntsc_ticks(0, 1, 11) + "E" + ntsc_tick(0, 0, false));
    }
}

TEST_F(Clock, DmaStallCyclesAreWholeCyclesBeforeTheRead)
{
    for (int align = 0; align < 4; align++) {
        for (int stalls = 0; stalls <= 3; stalls++) {
            SCOPED_TRACE("align " + std::to_string(align) + " stalls " + std::to_string(stalls));
            SetUp();
            hw.align = (uint8_t)align;
            hw.data_bus = 0x5A;
            trace_switch = 1;
            dma_pending = stalls;
            core::cycle_start(0x4016, HW_KIND_READ);
            EXPECT_EQ(hw_dma_stalls, (uint32_t)stalls);
            EXPECT_EQ(hw.tick, 0);
            EXPECT_EQ(hw.cycles, (uint64_t)stalls);
            core::cycle_finish(1);
            std::string want = ntsc_ticks(align, 1, 11);
            std::string traced;
            for (int i = 0; i < stalls; i++) {
                want += "SET" + ntsc_ticks(align, 0, 11);
                traced += "0,90;";
            }
            want += "ET" + ntsc_tick(align, 0);
            traced += "1,90;";
            EXPECT_EQ(events, want);
            EXPECT_EQ(trace_args, traced);
            EXPECT_EQ(hw.cycles, (uint64_t)stalls + 1);
            // The next cycle start forgets the count.
            core::cycle_start(0x8000, HW_KIND_FETCH);
            EXPECT_EQ(hw_dma_stalls, 0u);
        }
    }
}

TEST_F(Clock, OnlyReadsAndFetchesAreStolenAndPalWaitsForAFetch)
{
    struct Case {
        int pal;
        int kind;
        int reading;
        uint32_t stalls;
    } cases[] = {
        {0, HW_KIND_NONE, 0, 0}, {0, HW_KIND_READ, 1, 2}, {0, HW_KIND_WRITE, 0, 0}, {0, HW_KIND_FETCH, 1, 2},
        {1, HW_KIND_NONE, 0, 0}, {1, HW_KIND_READ, 1, 0}, {1, HW_KIND_WRITE, 0, 0}, {1, HW_KIND_FETCH, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("pal " + std::to_string(c.pal) + " kind " + std::to_string(c.kind));
        SetUp();
        hw_region_timing.pal = (uint8_t)c.pal;
        dma_pending = 2;
        core::cycle_start(0x1234, c.kind);
        EXPECT_EQ(hw.cpu_addr, 0x1234);
        EXPECT_EQ(hw.cpu_reading, c.reading);
        EXPECT_EQ(hw_dma_stalls, c.stalls);
        EXPECT_EQ(hw.cycles, c.stalls);
        // Under PAL every stolen cycle advances the phase as well.
        if (c.pal) { EXPECT_EQ(hw_region_timing.phase, (1 + c.stalls) % 5); }
        EXPECT_EQ((uint32_t)std::count(events.begin(), events.end(), 'S'), c.stalls);
    }
}

TEST_F(Clock, IsolatedRunsCountCyclesAndClockNothing)
{
    hw_isolated = 1;
    hw_isolated_budget = 2;
    hw.tick = 5;
    dma_pending = 1;
    for (int i = 1; i <= 3; i++) {
        core::cycle_start((uint16_t)(0x8000 + i), HW_KIND_READ);
        EXPECT_EQ(hw.cpu_addr, 0x8000 + i);
        EXPECT_EQ(hw_isolated_cycles, (uint64_t)i);
        EXPECT_EQ(hw_frame_done, i > 2 ? 1 : 0);
        core::run_ticks(7);
        core::cycle_finish(1);
    }
    EXPECT_EQ(events, "");
    EXPECT_EQ(hw.tick, 5);
    EXPECT_EQ(hw.cycles, 0u);
    EXPECT_EQ(hw_dma_stalls, 0u);

    // The exported entry points behave the same.
    hw_frame_done = 0;
    hw_isolated_cycles = 0;
    hw_cycle_start(0x0100, HW_KIND_WRITE);
    hw_clock_run_ticks(7);
    hw_cycle_finish(1);
    EXPECT_EQ(hw_isolated_cycles, 1u);
    EXPECT_EQ(hw.tick, 5);
    EXPECT_EQ(hw.cycles, 0u);
    EXPECT_EQ(hw_frame_done, 0);
}

}   // namespace
