// The frame runner and dispatcher on the interpreter path: frames end at the
// PPU's frame end (29780.67 CPU cycles apart under NTSC with rendering off),
// the observed line runs its observer mid-frame, interpreter cycles land in
// the bucket of the instruction's start address, the miss tables count
// interpreted starts, isolated runs report how they ended, and translated
// code (a hand-made view) runs only from ROM windows of unmodified PRG.
#include <gtest/gtest.h>

#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "machine/ring.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "translated/native.h"

#include <cstring>
#include <vector>

namespace {

const uint32_t K = 1024;

// NROM 32 KB with `code` at $8000 and the reset vector pointing at it.
void boot(const std::vector<uint8_t> &code, int mapper = 0, uint32_t prg = 32 * K)
{
    std::vector<uint8_t> v = {
        'N', 'E', 'S', 0x1A, (uint8_t)(prg / (16 * K)), 1, (uint8_t)((mapper & 15) << 4), (uint8_t)(mapper & 0xF0)};
    v.resize(16, 0);
    size_t base = v.size();
    v.resize(base + prg, 0xEA);
    memcpy(&v[base], code.data(), code.size());
    v[base + prg - 4] = 0x00;
    v[base + prg - 3] = 0x80;
    v.resize(v.size() + 8 * K, 0);
    ASSERT_EQ(rur_load_ines(v.data(), v.size()), 1);
    rur_power_on(0);
    rur_run_power_on();
}

const std::vector<uint8_t> LOOP = {0x4C, 0x00, 0x80};   // JMP $8000

struct RunTest : ::testing::Test {
    void SetUp() override
    {
        rur_run_native = 1;
        rur_run_native_cycles = rur_run_interp_ram_cycles = rur_run_interp_rom_cycles = 0;
        rur_run_interp_other_cycles = rur_run_interp_prg_ram_cycles = 0;
    }
    void TearDown() override
    {
        rur_run_miss = nullptr;
        rur_run_ram_miss = nullptr;
        rur_run_ram_opcodes = nullptr;
        rur_run_observer = nullptr;
        hw_observe_line = -1;
        hw_isolated = 0;
        hw_frame_done = 0;
    }
};

TEST_F(RunTest, FramesEndAtThePpuFrameEnd)
{
    boot(LOOP);
    uint32_t frame0 = rur_ring_frame;
    rur_run_frame();
    EXPECT_EQ(rur_ring_frame, frame0 + 1);
    EXPECT_EQ(hw_frame_end_hit, 1);
    EXPECT_EQ(ppu.scanline, 241);
    EXPECT_LT(ppu.dot, 12) << "stopped within one instruction of line 241 dot 1";
    uint64_t prev = hw.cycles;
    uint64_t total = 0;
    for (int f = 0; f < 6; f++) {
        rur_run_frame();
        uint64_t len = hw.cycles - prev;
        prev = hw.cycles;
        total += len;
        EXPECT_GE(len, 29778u);
        EXPECT_LE(len, 29784u);
    }
    // 6 frames of 341 x 262 dots at 3 dots per cycle, give or take one JMP.
    EXPECT_NEAR((double)total, 6 * 341.0 * 262.0 / 3.0, 3.0);
    EXPECT_EQ(rur_ring_frame, frame0 + 7);
}

int observed;
void count_observer(void)
{
    observed++;
    EXPECT_EQ(ppu.scanline, 100);
}

TEST_F(RunTest, ObservedLineRunsObserverAndFrameGoesOn)
{
    boot(LOOP);
    rur_run_frame();
    observed = 0;
    hw_observe_line = 100;
    rur_run_observer = count_observer;
    rur_run_frame();
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(ppu.scanline, 241);
    EXPECT_EQ(hw_frame_end_hit, 1);
}

TEST_F(RunTest, InterpreterCyclesByStartAddress)
{
    // Copy "JMP $0300" to $0300 and run there.
    boot({0xA9, 0x4C, 0x8D, 0x00, 0x03, 0xA9, 0x00, 0x8D, 0x01, 0x03, 0xA9, 0x03, 0x8D, 0x02, 0x03, 0x4C, 0x00, 0x03});
    rur_run_frame();
    EXPECT_EQ(rur_run_native_cycles, 0u);
    EXPECT_EQ(rur_run_interp_rom_cycles, 2u * 3 + 4u * 3 + 3) << "the ROM prologue";
    EXPECT_EQ(rur_run_interp_other_cycles, 0u);
    EXPECT_EQ(rur_run_interp_prg_ram_cycles, 0u);
    EXPECT_EQ(rur_run_interp_ram_cycles + rur_run_interp_rom_cycles, hw.cycles - 7)
        << "every cycle after the reset sequence is in a bucket";
}

TEST_F(RunTest, MissTablesCountInterpretedStarts)
{
    boot({0xA9, 0x4C, 0x8D, 0x00, 0x03, 0xA9, 0x00, 0x8D, 0x01, 0x03, 0xA9, 0x03, 0x8D, 0x02, 0x03, 0x4C, 0x00, 0x03});
    std::vector<uint32_t> miss(rur_run_miss_slots());
    std::vector<uint32_t> ram_miss(65536);
    std::vector<uint8_t> ops(65536 * 32);
    rur_run_miss = miss.data();
    rur_run_ram_miss = ram_miss.data();
    rur_run_ram_opcodes = ops.data();
    rur_run_frame();
    EXPECT_EQ(miss.size(), 8u * 32768);
    EXPECT_EQ(miss[rur_run_miss_index(0x8000)], 1u);
    EXPECT_EQ(miss[rur_run_miss_index(0x800F)], 1u);
    EXPECT_EQ(miss[rur_run_miss_index(0x8001)], 0u);
    EXPECT_GT(ram_miss[0x0300], 1000u);
    EXPECT_EQ(ram_miss[0x8000], 0u) << "ROM starts are not RAM misses";
    EXPECT_EQ(ops[0x0300 * 32 + (0x4C >> 3)], 1u << (0x4C & 7));
}

TEST_F(RunTest, MissIndexDecodesPageAndAddress)
{
    boot(LOOP, 2, 128 * K);
    hw_cart_cpu_write(0x8000, 1);   // pages 4-7 at $8000-$BFFF
    uint32_t page;
    uint16_t addr;
    rur_run_miss_decode(rur_run_miss_index(0x9123), &page, &addr);
    EXPECT_EQ(page, 5u);
    EXPECT_EQ(addr, 0x9123);
    rur_run_miss_decode(rur_run_miss_index(0x4123), &page, &addr);
    EXPECT_EQ(page, 28u) << "slot 4, the fixed last bank";
    EXPECT_EQ(addr, 0xC123);
    EXPECT_EQ(rur_run_miss_slots(), 32u * 32768);
}

TEST_F(RunTest, IsolatedRunResults)
{
    boot({0x60, 0x02, 0x4C, 0x02, 0x80});   // RTS; JAM; JMP $8002
    cpu_power_on_sequence();
    hw_frame_done = 0;
    EXPECT_EQ(rur_run_isolated(cpu.pc, cpu.s), 0) << "already returned";

    uint8_t s0 = cpu.s;
    EXPECT_EQ(rur_run_isolated(0x1234, s0), 2) << "RTS without a caller unwinds past s0";

    cpu.pc = 0x8001;
    cpu.s = s0;
    EXPECT_EQ(rur_run_isolated(0x1234, s0), 3);
    EXPECT_EQ(cpu.jammed, 1);
    cpu.jammed = 0;

    cpu.pc = 0x8002;
    hw_isolated = 1;
    hw_isolated_cycles = 0;
    hw_isolated_budget = 100;
    uint64_t cycles = hw.cycles;
    EXPECT_EQ(rur_run_isolated(0x1234, s0), 1);
    EXPECT_EQ(hw.cycles, cycles) << "isolated cycles do not clock the machine";
    EXPECT_GT(hw_isolated_cycles, 100u);
}

// A hand-made view of page 0 in slot 0 ($8000-$8FFF) whose only entry is
// $8000; its chunks run one instruction on the interpreter, which gives the
// bus cycles a translated instruction must give.
void one_instruction(void)
{
    if (!hw_frame_done) cpu_interp_step();
}
const rur_chunk_fn ONE_CHUNKS[4] = {one_instruction, one_instruction, one_instruction, one_instruction};
const uint8_t ENTRY_8000[512] = {1};
rur_native_view PAGE0_VIEWS[1024] = {{ENTRY_8000, ONE_CHUNKS}};

// Code at $8000 runs translated only from a ROM window while PRG ROM is
// unmodified: not after a mod replaced PRG bytes, not from a window mapped to
// PRG RAM (MMC5) or to open bus (Action 52's missing chip), whose window
// offsets carry page 0 in their low bits.
TEST_F(RunTest, TranslatedCodeOnlyFromUnmodifiedRom)
{
    struct Case {
        const char *name;
        int mapper;
        uint32_t prg;
        void (*setup)(void);
        uint64_t *bucket;   // where the cycles go when not translated
    } cases[] = {
        {"ROM window", 0, 32 * K, [] {}, nullptr},
        {"PRG modified", 0, 32 * K, [] { hw_prg_modified = 1; }, &rur_run_interp_rom_cycles},
        {"MMC5 PRG RAM at $8000", 5, 32 * K,
         [] {
             hw_cart_cpu_write(0x5100, 3);
             hw_cart_cpu_write(0x5114, 0x00);
             hw_cart.prg_ram[0] = 0xA9;
             hw_cart.prg_ram[1] = 0x01;
         },
         &rur_run_interp_prg_ram_cycles},
        {"Action 52 open bus", 228, 1536 * K,
         [] {
             hw_cart_cpu_write(0x9000, 0);
             hw.data_bus = 0xEA;
         },
         &rur_run_interp_prg_ram_cycles},
    };
    const rur_native_view *saved = rur_native_views;
    rur_native_views = PAGE0_VIEWS;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boot({0xA9, 0x01, 0x4C, 0x00, 0x80}, c.mapper, c.prg);   // LDA #1; JMP $8000
        cpu_power_on_sequence();
        hw_frame_done = 0;
        hw_prg_modified = 0;
        c.setup();
        cpu.pc = 0x8000;
        rur_run_native_cycles = rur_run_interp_rom_cycles = rur_run_interp_prg_ram_cycles = 0;
        dispatch();
        EXPECT_EQ(rur_run_native_cycles, c.bucket ? 0u : 2u);
        if (c.bucket) { EXPECT_EQ(*c.bucket, 2u); }
        EXPECT_EQ(cpu.pc, c.mapper == 228 ? 0x8001 : 0x8002);
    }
    rur_native_views = saved;
    hw_prg_modified = 0;
}

TEST_F(RunTest, JammedCpuRunsJamCycles)
{
    boot({0x02});
    rur_run_frame();
    EXPECT_EQ(cpu.jammed, 1);
    EXPECT_EQ(hw_frame_end_hit, 1) << "the frame still ends";
}

}   // namespace
