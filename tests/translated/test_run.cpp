// The frame runner and dispatcher on the interpreter path: frames end at the
// PPU's frame end (29780.67 CPU cycles apart under NTSC with rendering off),
// the observed line runs its observer mid-frame, interpreter cycles land in
// the bucket of the instruction's start address, the miss tables count
// interpreted starts, isolated runs report how they ended, and translated
// code (a hand-made view) runs only from ROM windows of unmodified PRG.
// Plugins that act from a return hook or a RAM-read policy while the PPU
// owes halves and a run of quiet cycles goes on (scopes, committed calls,
// snapshots, CHR pokes, payloads, ROM-read overrides) leave translated code
// and the interpreter on the same cycle as a run without them, or seeing
// what they changed at the same read.
#include <gtest/gtest.h>

#include "machine/boards/cart.h"
#include "machine/cheats.h"
#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/mod_api.h"
#include "machine/ppu/ppu.h"
#include "machine/ring.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/snapshot.h"
#include "machine/state/state_hash.h"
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

// ---------------------------------------------------------------- plugins

// The plugin cartridge (NROM, 8 KB CHR RAM or CHR ROM): after two vertical
// blanks it turns rendering on and loops through a subroutine, a ROM data
// read, an immediate load and a RAM read.
const std::vector<uint8_t> PLUGIN_CODE = {
    0x2C, 0x02, 0x20,   // $8000 BIT $2002
    0x10, 0xFB,         // $8003 BPL $8000
    0x2C, 0x02, 0x20,   // $8005 BIT $2002
    0x10, 0xFB,         // $8008 BPL $8005
    0xA9, 0x1E,         // $800A LDA #$1E
    0x8D, 0x01, 0x20,   // $800C STA $2001
    0x20, 0x30, 0x80,   // $800F JSR $8030
    0xAD, 0x00, 0x90,   // $8012 LDA $9000
    0x85, 0x10,         // $8015 STA $10
    0xA9, 0x55,         // $8017 LDA #$55
    0x85, 0x11,         // $8019 STA $11
    0xA5, 0x11,         // $801B LDA $11
    0x4C, 0x0F, 0x80,   // $801D JMP $800F
};
const uint16_t PLUGIN_RTS = 0x8030, PLUGIN_DATA = 0x9000, PLUGIN_IMM = 0x8018;

void boot_plugin_cart(bool chr_rom)
{
    std::vector<uint8_t> v = {'N', 'E', 'S', 0x1A, 2, (uint8_t)(chr_rom ? 1 : 0), 0, 0};
    v.resize(16, 0);
    size_t base = v.size();
    v.resize(base + 32 * K, 0xEA);
    memcpy(&v[base], PLUGIN_CODE.data(), PLUGIN_CODE.size());
    v[base + (PLUGIN_RTS - 0x8000)] = 0x60;
    v[base + (PLUGIN_DATA - 0x8000)] = 0x33;
    v[base + 32 * K - 4] = 0x00;
    v[base + 32 * K - 3] = 0x80;
    if (chr_rom)
        for (uint32_t i = 0; i < 8 * K; i++) v.push_back((uint8_t)(i * 7));
    ASSERT_EQ(rur_load_ines(v.data(), v.size()), 1);
    rur_power_on(0);
    rur_run_power_on();
}

// The loop as the translator writes it: one chunk with an entry per
// instruction from $800F on.
void plugin_chunk(void)
{
    switch (cpu.pc) {
    case 0x800F: goto L_800F;
    case 0x8012: goto L_8012;
    case 0x8015: goto L_8015;
    case 0x8017: goto L_8017;
    case 0x8019: goto L_8019;
    case 0x801B: goto L_801B;
    case 0x801D: goto L_801D;
    case 0x8030: goto L_8030;
    default: return;
    }
L_800F: /* JSR abs */
    GEN_ENTER(0x800F, 0x20)
    {
        cpu_read_rom(0x8010, 0x30, 0);
        uint8_t s = cpu.s;
        gen_read(0x0100 | s, 0);
        gen_write(0x0100 | s, 0x80, 0);
        gen_write(0x0100 | (uint8_t)(s - 1), 0x11, 0);
        cpu_read_rom(0x8011, 0x80, 5);
        cpu.s = (uint8_t)(s - 2);
        goto L_8030;
    }
L_8012: /* LDA abs */
    GEN_ENTER(0x8012, 0xAD)
    {
        cpu_read_rom(0x8013, 0x00, 0);
        cpu_read_rom(0x8014, 0x90, 0);
        uint8_t v = gen_read(0x9000, 5);
        cpu.a = v;
        gen_nz(cpu.a);
        goto L_8015;
    }
L_8015: /* STA zp */
    GEN_ENTER(0x8015, 0x85)
    {
        cpu_read_rom(0x8016, 0x10, 0);
        gen_write(0x0010, cpu.a, 5);
        goto L_8017;
    }
L_8017: /* LDA imm */
    GEN_ENTER(0x8017, 0xA9)
    {
        uint8_t v = cpu_read_rom(0x8018, 0x55, 5);
        cpu.a = v;
        gen_nz(cpu.a);
        goto L_8019;
    }
L_8019: /* STA zp */
    GEN_ENTER(0x8019, 0x85)
    {
        cpu_read_rom(0x801A, 0x11, 0);
        gen_write(0x0011, cpu.a, 5);
        goto L_801B;
    }
L_801B: /* LDA zp */
    GEN_ENTER(0x801B, 0xA5)
    {
        cpu_read_rom(0x801C, 0x11, 0);
        uint8_t v = gen_read(0x0011, 5);
        if (rur_cpu_ram_read_policy) v = rur_cpu_ram_read_policy(0x801B, 0x0011 & 0x7FF, v);
        cpu.a = v;
        gen_nz(cpu.a);
        goto L_801D;
    }
L_801D: /* JMP abs */
    GEN_ENTER(0x801D, 0x4C)
    {
        cpu_read_rom(0x801E, 0x0F, 0);
        cpu_read_rom(0x801F, 0x80, 5);
        goto L_800F;
    }
L_8030: /* RTS impl */
    GEN_ENTER(0x8030, 0x60)
    {
        cpu_read_rom(0x8031, 0xEA, 0);
        uint8_t s = cpu.s;
        gen_read(0x0100 | s, 0);
        uint8_t l = gen_read(0x0100 | (uint8_t)(s + 1), 0);
        uint8_t h = gen_read(0x0100 | (uint8_t)(s + 2), 0);
        gen_read((uint16_t)(h << 8 | l), 5);
        cpu.s = (uint8_t)(s + 2);
        cpu.pc = (uint16_t)((h << 8 | l) + 1);
        if (rur_cpu_rts_observer) rur_cpu_rts_observer();
        return;
    }
}
const rur_chunk_fn PLUGIN_CHUNKS[4] = {plugin_chunk, nullptr, nullptr, nullptr};
uint8_t plugin_entries[512];
rur_native_view PLUGIN_VIEWS[1024];

// What a plugin does when it acts; the loop's bytes as a payload.
std::vector<uint8_t> g_payload;
int never_translated(uint32_t) { return 0; }

void plugin_empty_scope()
{
    ASSERT_EQ(rur_mod_isolate_begin(), 1);
    rur_mod_isolate_end();
}
void plugin_committed_call()
{
    rur_mod_cpu_regs r;
    rur_mod_regs(&r);
    ASSERT_EQ(rur_mod_call_commit(PLUGIN_RTS, &r), 1);
}
void plugin_snapshot()
{
    rur_snapshot *snap = rur_snapshot_new();
    ASSERT_NE(snap, nullptr);
    rur_snapshot_take(snap);
    rur_snapshot_restore(snap);
    rur_snapshot_free(snap);
}
void plugin_same_chr_byte() { ASSERT_EQ(rur_mod_chr_poke(0x0010, hw_cart.chr_mem[0x10]), 1); }
void plugin_same_data_payload() { ASSERT_EQ(rur_mod_apply_cart_data_payload(g_payload.data(), g_payload.size()), 1); }
void plugin_same_payload() { ASSERT_EQ(rur_mod_apply_cart_payload(g_payload.data(), g_payload.size()), 1); }
void plugin_override() { ASSERT_EQ(rur_mod_set_rom_read_override(PLUGIN_DATA, 0x77), 1); }
void plugin_new_immediate()
{
    std::vector<uint8_t> p = g_payload;
    p[PLUGIN_IMM - 0x8000] = 0x66;
    ASSERT_EQ(rur_mod_apply_cart_data_payload(p.data(), p.size()), 1);
}

struct plugin_case {
    const char *name;
    void (*act)();
    bool chr_rom;
    bool from_policy;   // acts from the RAM-read policy, else from the return hook
    int times;          // how many times it acts
};

// A run of the plugin cartridge: the plugin acts, from frame 2 on, at its
// first moments with PPU halves owed and a run of quiet cycles going on.
struct plugin_run {
    uint64_t cycles = 0, hw_hash = 0, mem_hash = 0, native_cycles = 0;
    std::vector<uint16_t> seen;   // $10 and $11 at each return, from the first act on
    int acted = 0;
};

const plugin_case *g_case;
plugin_run *g_run;

void plugin_moment(bool policy)
{
    plugin_run &r = *g_run;
    if (!policy && r.acted && r.seen.size() < 64) r.seen.push_back((uint16_t)(hw.ram[0x10] | hw.ram[0x11] << 8));
    if (!g_case || g_case->from_policy != policy || r.acted >= g_case->times || rur_ring_frame < 2) return;
    if (ppu_owed < 6 || !hw_quiet_left) return;
    r.acted++;
    g_case->act();
}
void plugin_returned() { plugin_moment(false); }
uint8_t plugin_policy(uint16_t, uint16_t, uint8_t value)
{
    plugin_moment(true);
    return value;
}

plugin_run run_plugin_cart(const plugin_case *c, bool chr_rom, bool native)
{
    plugin_run r;
    boot_plugin_cart(chr_rom);
    g_payload.assign(rur_mod_copy_cart_payload(nullptr, 0), 0);
    rur_mod_copy_cart_payload(g_payload.data(), g_payload.size());
    rur_ring_frame = 0;
    rur_run_native = native ? 1 : 0;
    rur_run_native_cycles = 0;
    g_case = c;
    g_run = &r;
    rur_mod_set_return_hook(plugin_returned);
    rur_mod_set_ram_read_hook(plugin_policy);
    for (int f = 0; f < 8; f++) rur_run_frame();
    rur_mod_set_return_hook(nullptr);
    rur_mod_set_ram_read_hook(nullptr);
    g_case = nullptr;
    r.native_cycles = rur_run_native_cycles;
    r.cycles = hw_cycles_now();
    r.hw_hash = rur_hw_state_hash();
    r.mem_hash = rur_mem_state_hash();
    rur_mod_clear_rom_read_overrides();
    hw_prg_data_modified = 0;
    return r;
}

struct PluginTest : RunTest {
    const rur_native_view *saved = nullptr;
    void SetUp() override
    {
        RunTest::SetUp();
        for (uint16_t pc : {0x800F, 0x8012, 0x8015, 0x8017, 0x8019, 0x801B, 0x801D, 0x8030})
            plugin_entries[(pc & 0xFFF) >> 3] |= (uint8_t)(1 << (pc & 7));
        PLUGIN_VIEWS[0] = {plugin_entries, PLUGIN_CHUNKS};
        saved = rur_native_views;
        rur_native_views = PLUGIN_VIEWS;
        rur_cheats_use_code_map(never_translated);
    }
    void TearDown() override
    {
        rur_native_views = saved;
        rur_cheats_use_code_map(nullptr);
        rur_run_native = 1;
        RunTest::TearDown();
    }
};

// Plugins that change nothing the game sees: the machine ends the frames
// on the cycle and in the state of a run without them, translated and
// interpreted alike.
const plugin_case UNSEEN[] = {
    {"empty isolated scope", plugin_empty_scope, false, false, 3},
    {"empty isolated scope from a RAM-read policy", plugin_empty_scope, false, true, 3},
    {"committed call", plugin_committed_call, false, false, 3},
    {"snapshot taken and restored", plugin_snapshot, false, false, 3},
    {"CHR poke of the byte already there", plugin_same_chr_byte, false, false, 3},
    {"data payload of the same bytes", plugin_same_data_payload, true, false, 3},
    {"cartridge payload of the same bytes", plugin_same_payload, true, false, 3},
};

TEST_F(PluginTest, PluginsThatChangeNothingLeaveTheMachineOnTime)
{
    for (bool native : {false, true}) {
        for (const plugin_case &c : UNSEEN) {
            SCOPED_TRACE(std::string(c.name) + (native ? ", translated" : ", interpreted"));
            plugin_run plain = run_plugin_cart(nullptr, c.chr_rom, native);
            plugin_run with = run_plugin_cart(&c, c.chr_rom, native);
            EXPECT_EQ(with.acted, c.times) << "the plugin found moments with work owed";
            EXPECT_EQ(with.cycles, plain.cycles);
            EXPECT_EQ(with.hw_hash, plain.hw_hash);
            EXPECT_EQ(with.mem_hash, plain.mem_hash);
            EXPECT_EQ(with.native_cycles > with.cycles / 2, native) << "where the loop ran";
        }
    }
}

// Plugins that change what the game reads inside a run of quiet cycles:
// translated code sees the change at the same read as the interpreter.
const plugin_case SEEN[] = {
    {"ROM-read override from the return hook", plugin_override, false, false, 1},
    {"ROM-read override from a RAM-read policy", plugin_override, false, true, 1},
    {"data payload from the return hook", plugin_new_immediate, false, false, 1},
    {"data payload from a RAM-read policy", plugin_new_immediate, false, true, 1},
};

TEST_F(PluginTest, TranslatedCodeSeesWhatPluginsChangeWhenTheInterpreterDoes)
{
    for (const plugin_case &c : SEEN) {
        SCOPED_TRACE(c.name);
        plugin_run interp = run_plugin_cart(&c, c.chr_rom, false);
        plugin_run native = run_plugin_cart(&c, c.chr_rom, true);
        EXPECT_EQ(interp.acted, 1);
        EXPECT_EQ(native.acted, 1);
        ASSERT_GE(interp.seen.size(), 3u);
        EXPECT_NE(interp.seen.back(), 0x5533) << "the game reads the change";
        EXPECT_EQ(native.seen, interp.seen);
        EXPECT_EQ(native.cycles, interp.cycles);
        EXPECT_EQ(native.hw_hash, interp.hw_hash);
        EXPECT_EQ(native.mem_hash, interp.mem_hash);
    }
}

}   // namespace
