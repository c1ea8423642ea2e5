// Function-entry hooks bound to a synthetic site table: plugins fire when the
// CPU is about to run a site's first instruction, only when the site's bytes
// still match its CRC-32; a handled routine returns at once to its caller
// (emulated RTS); an unhandled one runs, and its site does not fire again
// before another instruction ran.  Per-frame counts go to the ring.
#include <gtest/gtest.h>

#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/hooks.h"
#include "machine/hw.h"
#include "machine/mod_api.h"
#include "machine/ppu/ppu.h"
#include "machine/ring.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/trace.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const uint32_t K = 1024;

struct Code {
    uint16_t at;
    std::vector<uint8_t> bytes;
};

// Main program: reset stack, call six routines, mark $11, loop.
const Code PROGRAM[] = {
    {0x8000, {0xA2, 0xFF, 0x9A,                     // LDX #$FF; TXS
              0x20, 0x00, 0x82, 0x20, 0x10, 0x82,   // JSR $8200; JSR $8210
              0x20, 0x20, 0x82, 0x20, 0x30, 0x82,   // JSR $8220; JSR $8230
              0x20, 0x40, 0x82, 0x20, 0x50, 0x82,   // JSR $8240; JSR $8250
              0xA9, 0x77, 0x85, 0x11,               // LDA #$77; STA $11
              0x4C, 0x19, 0x80}},                   // JMP $8019
    {0x8200, {0xA9, 0x01, 0x85, 0x20, 0x60}},       // each: LDA #n; STA $1F+n; RTS
    {0x8210, {0xA9, 0x02, 0x85, 0x21, 0x60}},
    {0x8220, {0xA9, 0x03, 0x85, 0x22, 0x60}},
    {0x8230, {0xA9, 0x04, 0x85, 0x23, 0x60}},
    {0x8240, {0xA9, 0x05, 0x85, 0x24, 0x60}},
    {0x8250, {0xA9, 0x06, 0x85, 0x25, 0x60}},
    {0x8260, {0xA9, 0x07, 0x85, 0x26, 0x60}},   // where "jumper" sends the CPU
};

// A 32 KB NROM image of the code (NOPs elsewhere, reset at $8000) and 8 KB of
// CHR-ROM from chr_byte, loaded and powered on with the given RAM fill.
template <class Program>
void load_program(const Program &code, uint8_t (*chr_byte)(uint32_t), int ram_init)
{
    std::vector<uint8_t> v = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0};
    v.resize(16, 0);
    size_t base = v.size();
    v.resize(base + 32 * K, 0xEA);
    for (const Code &c : code) memcpy(&v[base + (c.at - 0x8000)], c.bytes.data(), c.bytes.size());
    v[base + 32 * K - 4] = 0x00;
    v[base + 32 * K - 3] = 0x80;
    for (uint32_t i = 0; i < 8 * K; i++) v.push_back(chr_byte(i));
    ASSERT_EQ(rur_load_ines(v.data(), v.size()), 1);
    rur_ram_init = ram_init;
    rur_power_on(0);
    rur_run_power_on();
}

void boot()
{
    load_program(
        PROGRAM, [](uint32_t) -> uint8_t { return 0; }, 1);
    cpu_power_on_sequence();
    ASSERT_EQ(cpu.pc, 0x8000);
    ASSERT_EQ(cpu.reset_pending, 0);
}

uint32_t crc_of(uint16_t at, unsigned len)
{
    uint8_t b[32];
    for (unsigned i = 0; i < len; i++) rur_debug_peek((uint16_t)(at + i), &b[i]);
    return nes_crc32(b, len);
}

// The site table; CRCs filled in after boot.
rur_hook_site g_sites[] = {
    {"skip", 0x8200, 5, 0},       // 0: handled by "skip"
    {nullptr, 0x8210, 0, 0},      // 1: unnamed, no check: "anon" passes, "off" stays disabled
    {"patched", 0x8220, 5, 0},    // 2: CRC of other bytes: mismatch
    {"toolong", 0x8230, 17, 0},   // 3: check longer than 16: mismatch
    {nullptr, 0x8240, 5, 0},      // 4: "pair_a" passes, "pair_b" handles
    {nullptr, 0x8250, 2, 0},      // 5: "jumper" moves pc, "jumper_b" is then not called
};
const uint32_t SITE_COUNT = sizeof g_sites / sizeof g_sites[0];

std::vector<std::string> g_calls;

int record(const char *name, uint16_t pc, int result)
{
    char line[64];
    snprintf(line, sizeof line, "%s@%04X", name, pc);
    g_calls.push_back(line);
    return result;
}

int skip(uint16_t pc) { return record("skip", pc, 1); }
int anon(uint16_t pc) { return record("anon", pc, 0); }
int off(uint16_t pc) { return record("off", pc, 1); }
int patched(uint16_t pc) { return record("patched", pc, 1); }
int toolong(uint16_t pc) { return record("toolong", pc, 1); }
int pair_a(uint16_t pc) { return record("pair_a", pc, 0); }
int pair_b(uint16_t pc) { return record("pair_b", pc, 1); }
int jumper(uint16_t pc)
{
    cpu.pc = 0x8260;
    return record("jumper", pc, 0);
}
int jumper_b(uint16_t pc) { return record("jumper_b", pc, 1); }

struct Plugin {
    const char *name;
    uint16_t address;
    nes_mod_function_entry_fn fn;
    bool enable;
};

const Plugin PLUGINS[] = {
    {"skip", 0x8200, skip, true},       {"anon", 0x8210, anon, true},       {"off", 0x8210, off, false},
    {"patched", 0x8220, patched, true}, {"toolong", 0x8230, toolong, true}, {"pair_a", 0x8240, pair_a, true},
    {"pair_b", 0x8240, pair_b, true},   {"jumper", 0x8250, jumper, true},   {"jumper_b", 0x8250, jumper_b, true},
};

struct HooksTest : ::testing::Test {
    void SetUp() override
    {
        boot();
        g_sites[0].crc32 = crc_of(0x8200, 5);
        g_sites[2].crc32 = crc_of(0x8200, 5);   // declared for other bytes
        g_sites[4].crc32 = crc_of(0x8240, 5);
        g_sites[5].crc32 = crc_of(0x8250, 2);
        rur_hooks_use_sites(g_sites, SITE_COUNT);
        for (const Plugin &p : PLUGINS) {
            ASSERT_EQ(nes_mod_register_function_entry_plugin(p.name, p.address, p.fn), 1) << p.name;
            ASSERT_EQ(nes_mod_set_function_hook_enabled(p.name, p.enable), 1);
        }
        ASSERT_EQ(rur_hooks_validate(), 1);
        EXPECT_EQ(rur_hooks_armed, 1);
        g_calls.clear();
    }
    void TearDown() override
    {
        nes_mod_disable_all_function_hooks();
        rur_hooks_use_sites(nullptr, 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(rur_hooks_validate(), 0) << "the build's table has no sites";
        testing::internal::GetCapturedStderr();
    }
};

TEST_F(HooksTest, SitesFireAtTheirEntries)
{
    uint64_t n0 = rur_ring_total();
    uint32_t frame = rur_ring_frame;
    rur_run_frame();
    std::vector<std::string> want = {"skip@8200", "anon@8210", "pair_a@8240", "pair_b@8240", "jumper@8250"};
    EXPECT_EQ(g_calls, want);

    EXPECT_EQ(hw.ram[0x20], 0) << "handled: the routine did not run";
    EXPECT_EQ(hw.ram[0x21], 2) << "passed: the routine ran";
    EXPECT_EQ(hw.ram[0x22], 3) << "content mismatch: no plugin, the routine ran";
    EXPECT_EQ(hw.ram[0x23], 4);
    EXPECT_EQ(hw.ram[0x24], 0) << "second plugin handled it";
    EXPECT_EQ(hw.ram[0x25], 0) << "jumper sent the CPU elsewhere";
    EXPECT_EQ(hw.ram[0x26], 7);
    EXPECT_EQ(hw.ram[0x11], 0x77) << "every return came back to the main program";
    EXPECT_EQ(cpu.s, 0xFF);

    const uint64_t want_stats[][3] = {{1, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}, {2, 1, 0}, {1, 0, 0}};
    for (uint32_t i = 0; i < SITE_COUNT; i++) {
        uint64_t st[3];
        rur_hooks_stats((int32_t)i, st);
        EXPECT_EQ(st[0], want_stats[i][0]) << "fired, site " << i;
        EXPECT_EQ(st[1], want_stats[i][1]) << "handled, site " << i;
        EXPECT_EQ(st[2], want_stats[i][2]) << "mismatches, site " << i;
    }
    uint64_t all[3], none[3] = {9, 9, 9};
    rur_hooks_stats(-1, all);
    EXPECT_EQ(all[0], 5u);
    EXPECT_EQ(all[1], 2u);
    EXPECT_EQ(all[2], 2u);
    rur_hooks_stats((int32_t)SITE_COUNT, none);
    EXPECT_EQ(none[0] + none[1] + none[2], 0u);

    // Frame end: one mod.hook event per site that fired.
    struct {
        uint16_t a;
        uint32_t b, extra;
    } events[] = {{0x8200, 0 | 1 << 16, 1}, {0x8210, 1, 1}, {0x8240, 4 | 1 << 16, 2}, {0x8250, 5, 1}};
    std::vector<rur_ring_event> got;
    for (uint64_t i = n0; i < rur_ring_total(); i++) {
        rur_ring_event e;
        if (rur_ring_get(i, &e) && e.kind == 28) got.push_back(e);
    }
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].a, events[i].a);
        EXPECT_EQ(got[i].b, events[i].b);
        EXPECT_EQ(got[i].extra, events[i].extra);
        EXPECT_EQ(got[i].frame, frame);
    }
    n0 = rur_ring_total();
    rur_hooks_frame_end();
    EXPECT_EQ(rur_ring_total(), n0) << "frame counts were cleared";
}

TEST_F(HooksTest, HandledRoutineReturnsToItsCaller)
{
    cpu.s = 0xF0;
    hw.ram[0x1F1] = 0x05;   // return address $8005 as pushed by JSR at $8003
    hw.ram[0x1F2] = 0x80;
    cpu.pc = 0x8200;
    ASSERT_EQ(rur_hooks_due(0x8200), 1);
    rur_hooks_fire(0x8200);
    EXPECT_EQ(cpu.pc, 0x8006);
    EXPECT_EQ(cpu.s, 0xF2);
}

TEST_F(HooksTest, NotDueWhilePassedOrInterrupting)
{
    EXPECT_EQ(rur_hooks_due(0x8201), 0) << "not a site";
    EXPECT_EQ(rur_hooks_due(0x8210), 1);
    rur_hook_passed = 0x8210;
    EXPECT_EQ(rur_hooks_due(0x8210), 0);
    rur_hook_passed = -1;
    cpu.nmi_take = 1;
    EXPECT_EQ(rur_hooks_due(0x8210), 0);
    cpu.nmi_take = 0;
    cpu.irq_take = 1;
    EXPECT_EQ(rur_hooks_due(0x8210), 0);
    cpu.irq_take = 0;
}

TEST_F(HooksTest, EnablingArmsAndDisablingTheLastDisarms)
{
    nes_mod_disable_all_function_hooks();
    EXPECT_EQ(rur_hooks_armed, 0);
    EXPECT_EQ(nes_mod_function_hooks_active(), 0);
    EXPECT_EQ(nes_mod_set_function_hook_enabled("skip", 1), 1);
    EXPECT_EQ(rur_hooks_armed, 1);
    EXPECT_EQ(nes_mod_set_function_hook_enabled("skip", 1), 1);
    EXPECT_EQ(nes_mod_function_hooks_active(), 1) << "no change, no count";
    rur_hooks_suspend(1);
    EXPECT_EQ(rur_hooks_armed, 0);
    rur_hooks_suspend(0);
    EXPECT_EQ(rur_hooks_armed, 1);
    EXPECT_EQ(nes_mod_set_function_hook_enabled("skip", 0), 1);
    EXPECT_EQ(rur_hooks_armed, 0);
    EXPECT_EQ(rur_hook_passed, -1);
}

// Isolated mod calls keep hooks quiet unless the call is the hooked form.
TEST_F(HooksTest, CommittedCallsFireHooksOnlyWhenHooked)
{
    rur_mod_cpu_regs r = {};
    r.s = 0xE0;
    ASSERT_EQ(rur_mod_call_commit(0x8200, &r), 1);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(hw.ram[0x20], 1) << "the routine ran";
    EXPECT_EQ(rur_hooks_armed, 1) << "armed again after the call";

    hw.ram[0x20] = 0;
    r = {};
    r.s = 0xE0;
    ASSERT_EQ(rur_mod_call_commit_hooked(0x8200, &r), 1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"skip@8200"});
    EXPECT_EQ(hw.ram[0x20], 0) << "the plugin handled it";
    EXPECT_EQ(r.pc, 0x5FFF);
    EXPECT_EQ(r.s, 0xE0);
}

TEST_F(HooksTest, DirectEntryCallsEnabledPluginsInOrder)
{
    uint64_t hits = nes_mod_function_hook_hits();
    EXPECT_EQ(nes_mod_function_entry(0x8240), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"pair_a@8240", "pair_b@8240"}));
    EXPECT_EQ(nes_mod_function_hook_hits(), hits + 1);
    EXPECT_EQ(nes_mod_function_entry(0x8210), 0) << "anon passes, off is disabled";
    EXPECT_EQ(nes_mod_function_entry(0x9999), 0);
    nes_mod_disable_all_function_hooks();
    g_calls.clear();
    EXPECT_EQ(nes_mod_function_entry(0x8240), 0);
    EXPECT_TRUE(g_calls.empty());
}

// ---------------------------------------------------------------- PPU work owed between accesses

// While rendering, the PPU's halves inside a line are owed and run when
// something can see them. A program that renders, writes its cartridge,
// reads the expansion area, polls $2002 and calls a hooked routine must see
// at every hook, and leave at every frame end, exactly the PPU of a run in
// which nothing is owed (a per-cycle trace hook turns owing off).
// xy: both scrolls; seed, step: the sprite page's first byte and the step
// from each byte to the next.
std::vector<Code> render_program(uint8_t ctrl, uint8_t delay, uint8_t mask, uint8_t xy, uint8_t seed, uint8_t step)
{
    return {
        {0x8000, {0x78, 0xA2,  0xFF, 0x9A,   // SEI; LDX #$FF; TXS
                  0x20, 0x00,  0x84,         // JSR $8400 (vblanks, OAM page, $2000)
                  0xEA, 0xEA,  0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xA9, 0x3F, 0x8D, 0x06,
                  0x20, 0xA9,  0x00, 0x8D, 0x06, 0x20,   // palette: 32 bytes
                  0xA2, 0x00,  0x8A, 0x8D, 0x07, 0x20, 0xE8, 0xE0, 0x20, 0xD0, 0xF7,
                  0xA9, 0x20,  0x8D, 0x06, 0x20, 0xA9, 0x00, 0x8D, 0x06, 0x20,   // nametables: 1 KB
                  0xA0, 0x04,  0xA2, 0x00, 0x8A, 0x8D, 0x07, 0x20, 0xE8, 0xD0, 0xF9,
                  0x88, 0xD0,  0xF6, 0xA9, xy,   0x8D, 0x05, 0x20, 0x8D, 0x05, 0x20,   // scroll x = y
                  0xA9, 0x02,  0x8D, 0x14, 0x40,                                       // sprites from page 2
                  0xA9, mask,  0x8D, 0x01, 0x20,                                       // $2001: rendering on or off
                  0x20, 0x00,  0x83,                                                   // $804D: JSR $8300 (hooked)
                  0x8D, 0x00,  0x80,                                                   // STA $8000
                  0xAD, 0x00,  0x50,                                                   // LDA $5000
                  0xA2, delay, 0xCA, 0xD0, 0xFD,                                       // delay
                  0xAD, 0x02,  0x20,                                                   // LDA $2002
                  0x4C, 0x4D,  0x80}},                                                 // JMP $804D
        {0x8300, {0x60}},
        {0x8400, {0x2C, 0x02, 0x20, 0x10, 0xFB,                           // BIT $2002; BPL (two vblanks)
                  0x2C, 0x02, 0x20, 0x10, 0xFB, 0xA2, 0x00, 0xA9, seed,   // page 2: seed, seed + step, ...
                  0x9D, 0x00, 0x02, 0x18, 0x69, step, 0xE8, 0xD0, 0xF7,   // (flips, odd tiles, every line)
                  0xA9, ctrl, 0x8D, 0x00, 0x20,                           // $2000
                  0x60}},
    };
}

// "watch", and unchecked sites for the plugins the tests above register
// (never reached here), so that every registered plugin has a site.
rur_hook_site g_render_sites[] = {{"watch", 0x8300, 1, 0}, {nullptr, 0x8200, 0, 0}, {nullptr, 0x8210, 0, 0},
                                  {nullptr, 0x8220, 0, 0}, {nullptr, 0x8230, 0, 0}, {nullptr, 0x8240, 0, 0},
                                  {nullptr, 0x8250, 0, 0}};
std::vector<uint64_t> g_seen;

uint64_t ppu_fingerprint()
{
    const uint8_t *b = (const uint8_t *)&ppu;
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof ppu; i++) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// The PPU and the cycle count a hook sees (runs of quiet cycles count their
// cycles ahead, and what a hook sees must not show it).
int watch(uint16_t) { return g_seen.push_back(ppu_fingerprint() ^ hw.cycles), 0; }

void noop_cycle_hook(const rur_trace_cycle_record *) {}

// Frames of the render program; hook fingerprints in g_seen, a fingerprint
// of the PPU, the cycle count and the picture per frame returned.
std::vector<uint64_t> run_render_program(bool owing, uint8_t ctrl, uint8_t delay, uint8_t mask = 0x1E, uint8_t xy = 0,
                                         uint8_t seed = 0, uint8_t step = 0x25)
{
    load_program(
        render_program(ctrl, delay, mask, xy, seed, step), [](uint32_t i) { return (uint8_t)(i * 7 + (i >> 5)); }, 0);
    g_render_sites[0].crc32 = crc_of(0x8300, 1);
    rur_hooks_use_sites(g_render_sites, sizeof g_render_sites / sizeof g_render_sites[0]);
    EXPECT_EQ(nes_mod_register_function_entry_plugin("watch", 0x8300, watch), 1);
    EXPECT_EQ(nes_mod_set_function_hook_enabled("watch", 1), 1);
    EXPECT_EQ(rur_hooks_validate(), 1);
    rur_trace_cycle_hook = owing ? nullptr : noop_cycle_hook;
    g_seen.clear();
    std::vector<uint64_t> frames;
    for (int f = 0; f < 8; f++) {
        rur_run_frame();
        uint64_t h = ppu_fingerprint() ^ hw.cycles;
        for (uint16_t px : hw_frame_index) h = (h ^ px) * 1099511628211ull;
        frames.push_back(h);
    }
    rur_trace_cycle_hook = nullptr;
    return frames;
}

TEST(OwedPpuWork, HooksAndFrameEndsSeeTheLockstepPpu)
{
    // Sprites 8x8 from $0000 and $1000, 8x16; the loop's accesses a few
    // lines apart or many (the owed work then runs over whole lines); and
    // blank frames, rendering off (the idle halves owed), plain or with
    // greyscale and emphasis. Then fine X scrolls, sprites overlapping
    // each other four dots apart (step 1) with sprite 0 starting mid-tile
    // behind the background (seed $60), sprites or background hidden; and
    // the left column hidden.
    const struct {
        uint8_t ctrl, delay, mask, xy, seed, step;
    } cases[] = {
        {0x00, 0x0D, 0x1E, 0, 0, 0x25},    {0x08, 0x0D, 0x1E, 0, 0, 0x25},    {0x20, 0x0D, 0x1E, 0, 0, 0x25},
        {0x00, 0xFF, 0x1E, 0, 0, 0x25},    {0x08, 0xFF, 0x1E, 0, 0, 0x25},    {0x28, 0xFF, 0x1E, 0, 0, 0x25},
        {0x00, 0x0D, 0x00, 0, 0, 0x25},    {0x00, 0xFF, 0x00, 0, 0, 0x25},    {0x04, 0x40, 0xE1, 0, 0, 0x25},
        {0x00, 0xFF, 0x1E, 3, 0, 0x25},    {0x00, 0xFF, 0x1E, 5, 0, 0x01},    {0x20, 0xFF, 0x1E, 7, 0x60, 0x01},
        {0x08, 0x40, 0x1E, 1, 0x60, 0x01}, {0x00, 0xFF, 0x16, 6, 0x60, 0x01}, {0x00, 0xFF, 0x0E, 2, 0x60, 0x01},
        {0x00, 0xFF, 0x18, 0, 0, 0x25},    {0x20, 0x0D, 0x1A, 0, 0, 0x25}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "ctrl " << (int)c.ctrl << " delay " << (int)c.delay << " mask "
                                        << (int)c.mask << " xy " << (int)c.xy << " seed " << (int)c.seed << " step "
                                        << (int)c.step);
        std::vector<uint64_t> lockstep = run_render_program(false, c.ctrl, c.delay, c.mask, c.xy, c.seed, c.step);
        std::vector<uint64_t> lockstep_seen = g_seen;
        std::vector<uint64_t> owed = run_render_program(true, c.ctrl, c.delay, c.mask, c.xy, c.seed, c.step);
        EXPECT_EQ(owed, lockstep);
        ASSERT_GT(lockstep_seen.size(), 100u) << "the hook fires all through the frames";
        EXPECT_EQ(g_seen, lockstep_seen);
    }

    // And the runs did owe work between instructions, blank frames too,
    // through runs of quiet cycles.
    for (uint8_t mask : {0x1E, 0x00}) {
        run_render_program(true, 0x00, 0xFF, mask);
        int owing = 0, quiet = 0;
        for (int i = 0; i < 2000; i++) {
            cpu_interp_step();
            owing += ppu_owed != 0;
            quiet += hw_quiet_left != 0;
        }
        EXPECT_GT(owing, 100) << "mask " << (int)mask;
        EXPECT_GT(quiet, 100) << "mask " << (int)mask;
        ppu_sync();
        // A power-on in the middle of a run starts the count afresh.
        for (int i = 0; i < 2000 && !hw_quiet_left; i++) cpu_interp_step();
        ASSERT_NE(hw_quiet_left, 0u) << "mask " << (int)mask;
        rur_power_on(0);
        EXPECT_EQ(hw.cycles, 0u) << "mask " << (int)mask;
        EXPECT_EQ(hw_quiet_left, 0u) << "mask " << (int)mask;
    }

    nes_mod_disable_all_function_hooks();
    rur_hooks_use_sites(nullptr, 0);
    testing::internal::CaptureStderr();
    rur_hooks_validate();
    testing::internal::GetCapturedStderr();
}

// One run of the register-change cartridge (tests/fixture/ppu_cart.s):
// each frame's picture and, at its end, the PPU, the cycle count and RAM.
struct cart_run {
    std::vector<std::vector<uint16_t>> pictures;
    std::vector<uint64_t> states;
};

cart_run run_ppu_cart(const std::vector<uint8_t> &image, bool owing, int align, int pal, int frames)
{
    cart_run run;
    rur_region_request = pal;
    EXPECT_EQ(rur_load_ines(image.data(), image.size()), 1);
    rur_ram_init = 0;
    rur_power_on((uint32_t)align);
    rur_run_power_on();
    rur_trace_cycle_hook = owing ? nullptr : noop_cycle_hook;
    for (int f = 0; f < frames; f++) {
        rur_run_frame();
        uint64_t h = ppu_fingerprint() ^ hw.cycles;
        for (uint8_t b : hw.ram) h = (h ^ b) * 1099511628211ull;
        run.states.push_back(h);
        run.pictures.emplace_back(hw_frame_index, hw_frame_index + PPU_FRAME_PIXELS);
    }
    rur_trace_cycle_hook = nullptr;
    rur_region_request = 0;
    return run;
}

TEST(OwedPpuWork, RegisterChangesLeaveTheLockstepPicture)
{
    // Every bit of $2001, $2000's pattern tables and sprite size, $2005 and
    // $2006 changed between frames and in the middle of lines, with
    // sprites and sprite 0 on those lines, frames switched off part way
    // and blank ones: at each power-on alignment and as PAL, the owed
    // halves leave the picture, the PPU and what the program read exactly
    // as a run in which nothing is owed.
    std::string path = std::string(NES_BIN_DIR) + "/../generated/ppu_cart.nes";
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    std::vector<uint8_t> image(64 * K);
    image.resize(fread(image.data(), 1, image.size(), f));
    fclose(f);
    const int frames = 32;
    for (int pal = 0; pal <= 1; pal++) {
        for (int align = 0; align < (pal ? 1 : 4); align++) {
            SCOPED_TRACE(testing::Message() << (pal ? "PAL" : "NTSC") << " alignment " << align);
            cart_run lockstep = run_ppu_cart(image, false, align, pal, frames);
            cart_run owed = run_ppu_cart(image, true, align, pal, frames);
            for (int i = 0; i < frames; i++) {
                int wrong = 0;
                const uint16_t *a = owed.pictures[i].data(), *b = lockstep.pictures[i].data();
                if (memcmp(a, b, PPU_FRAME_PIXELS * sizeof *a))
                    for (int p = 0; p < PPU_FRAME_PIXELS; p++) wrong += a[p] != b[p];
                EXPECT_EQ(wrong, 0) << "frame " << i << ": pixels that differ";
                EXPECT_EQ(owed.states[i], lockstep.states[i]) << "frame " << i;
                if (wrong || owed.states[i] != lockstep.states[i]) break;
            }
        }
    }
}

}   // namespace
