// The mod machine API: isolated calls of 6502 routines (RTS result, budget
// exhaustion, stack unwinding, JAM, the once-per-routine failure report),
// scopes that put the whole machine back, committed calls that keep exactly
// the RAM and work-RAM bytes the routine changed and are refused after a
// device write, memory pokes, cartridge payloads and the per-frame ring log.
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

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Sizes below are written in kilobytes as multiples of K, so 32 * K is the 32768-byte PRG image
// and 8 * K is one CHR or work-RAM bank.
const uint32_t K = 1024;

// Routines of the test cartridge.
enum : uint16_t {
    R_RET = 0x8100,       // LDA #$42; LDX #$07; LDY #$09; SEC; RTS
    R_LOOP = 0x8110,      // JMP $8110
    R_STACK = 0x8120,     // PLA; PLA; PLA; RTS
    R_JAM = 0x8130,       // JAM
    R_IO = 0x8140,        // LDA #$5A; STA $0300; STA $2000; RTS
    R_RAM = 0x8150,       // LDA #$5A; STA $0300; STA $6000; LDA #$11; LDX #$22; LDY #$33; CLC; RTS
    R_ALL = 0x8170,       // writes RAM, work RAM, PPU, APU and board registers, pushes; RTS
    R_LOOP2 = 0x8190,     // JMP $8190
    R_LOOP3 = 0x81A0,     // JMP $81A0
    R_BUDGET1 = 0x81B0,   // LDA #$01; RTS
};

// One routine's machine code and the CPU address it runs from. boot copies each entry into the PRG
// image at offset at - $8000, since 32 KB of NROM PRG fills $8000-$FFFF.
struct Code {
    uint16_t at;
    std::vector<uint8_t> bytes;
};

// The first entry is JMP $8000 at the reset target, so the machine loops in place between calls.
// Every other byte of the image is NOP ($EA). The entries must not overlap: R_ALL is 25 bytes,
// from $8170 to $8188, which ends before R_LOOP2 at $8190.
const Code ROUTINES[] = {
    {0x8000, {0x4C, 0x00, 0x80}},
    {R_RET, {0xA9, 0x42, 0xA2, 0x07, 0xA0, 0x09, 0x38, 0x60}},
    {R_LOOP, {0x4C, 0x10, 0x81}},
    {R_STACK, {0x68, 0x68, 0x68, 0x60}},
    {R_JAM, {0x02}},
    {R_IO, {0xA9, 0x5A, 0x8D, 0x00, 0x03, 0x8D, 0x00, 0x20, 0x60}},
    {R_RAM, {0xA9, 0x5A, 0x8D, 0x00, 0x03, 0x8D, 0x00, 0x60, 0xA9, 0x11, 0xA2, 0x22, 0xA0, 0x33, 0x18, 0x60}},
    {R_ALL, {0xA9, 0x5A, 0x8D, 0x00, 0x03, 0x8D, 0x00, 0x60, 0xA9, 0x80, 0x8D, 0x00, 0x20,
             0x8D, 0x06, 0x20, 0x8D, 0x15, 0x40, 0x8D, 0x00, 0x80, 0x48, 0x68, 0x60}},
    {R_LOOP2, {0x4C, 0x90, 0x81}},
    {R_LOOP3, {0x4C, 0xA0, 0x81}},
    {R_BUDGET1, {0xA9, 0x01, 0x60}},
};

// NES 2.0 NROM 32 KB with the routines above; work RAM 8 KB when `wram`;
// CHR ROM 8 KB when `chr_rom`, else 8 KB CHR RAM.
void boot(bool wram = true, bool chr_rom = false)
{
    // NES 2.0 header. Byte 4 = 2 gives two 16 KB PRG units. Byte 5 is the 8 KB CHR ROM count. Byte
    // 7 = $08 marks NES 2.0. Bytes 10 and 11 are shift counts: 64 << 7 = 8192, so 7 means 8 KB of
    // work RAM or CHR RAM, and 0 means none.
    std::vector<uint8_t> v = {'N',
                              'E',
                              'S',
                              0x1A,
                              2,
                              (uint8_t)(chr_rom ? 1 : 0),
                              0,
                              0x08,
                              0,
                              0,
                              (uint8_t)(wram ? 7 : 0),
                              (uint8_t)(chr_rom ? 0 : 7),
                              0,
                              0,
                              0,
                              0};
    size_t base = v.size();
    v.resize(base + 32 * K, 0xEA);
    // Example: R_RET at $8100 lands at file offset 16 + $0100.
    for (const Code &c : ROUTINES) memcpy(&v[base + (c.at - 0x8000)], c.bytes.data(), c.bytes.size());
    // The last four PRG bytes are $FFFC-$FFFF. The reset vector at $FFFC/$FFFD is stored low byte
    // first, giving $8000.
    v[base + 32 * K - 4] = 0x00;
    v[base + 32 * K - 3] = 0x80;
    if (chr_rom)
        for (uint32_t i = 0; i < 8 * K; i++) v.push_back((uint8_t)(i * 13));
    // ASSERT_EQ inside a void helper returns only from boot. The calling test goes on, but the
    // failure is still recorded.
    ASSERT_EQ(rur_load_ines(v.data(), v.size()), 1);
    rur_power_on(0);
    rur_run_power_on();
    cpu_power_on_sequence();
    ASSERT_EQ(cpu.pc, 0x8000);
}

// Input record for a call: A, X and Y are 1, 2 and 3, so a routine's loads are visible. P has only
// I ($04) set. s is where the routine's stack frame starts.
rur_mod_cpu_regs regs(uint8_t s = 0xF0)
{
    rur_mod_cpu_regs r = {};
    r.a = 1;
    r.x = 2;
    r.y = 3;
    r.s = s;
    r.P = 0x04;
    return r;
}

// Everything a scope must put back.
struct Machine {
    cpu_state c;
    std::vector<uint8_t> hw_image, cart_image, ppu_image;
    explicit Machine(bool take = true)
    {
        if (!take) return;
        // The state is settled first, so two snapshots of the same moment compare equal whatever
        // work was pending.
        hw_settle();   // the machine as it stands: no run of quiet cycles, nothing owed
        c = cpu;
        hw_image.assign((const uint8_t *)&hw, (const uint8_t *)&hw + sizeof hw);
        cart_image.assign((const uint8_t *)&hw_cart, (const uint8_t *)&hw_cart + sizeof hw_cart);
        ppu_image.assign((const uint8_t *)&ppu, (const uint8_t *)&ppu + sizeof ppu);
    }
};

// Compares bytewise, one expectation per block, so a failure names the part of the machine that
// differs.
void expect_same(const Machine &a, const Machine &b)
{
    EXPECT_EQ(memcmp(&a.c, &b.c, sizeof a.c), 0) << "cpu";
    EXPECT_TRUE(a.hw_image == b.hw_image) << "hw (RAM, cycles, latches)";
    EXPECT_TRUE(a.cart_image == b.cart_image) << "hw_cart (work RAM, registers)";
    EXPECT_TRUE(a.ppu_image == b.ppu_image) << "ppu";
}

struct ModApiTest : ::testing::Test {
    void SetUp() override
    {
        // Each test starts from the 2,000,000-cycle budget and a freshly booted cartridge, because
        // several tests lower the budget or reboot with other options.
        rur_mod_set_call_budget(2000000);
        boot();
    }
    void TearDown() override
    {
        // Closes any scope a test left open (ScopesDoNotNestAndCallsNeedAScope ends inside one).
        // It also clears the hook, the code map and both PRG flags, so they do not carry into the
        // next test.
        rur_mod_isolate_end();
        rur_mod_set_return_hook(nullptr);
        rur_cheats_use_code_map(nullptr);
        hw_prg_modified = 0;
        hw_prg_data_modified = 0;
    }
};

// ---------------------------------------------------------------- isolated calls

struct CallCase {
    const char *what;
    uint16_t routine;
    uint64_t budget;
    int ok;
    // Matched with rfind(message, 0) == 0, a starts-with check. An empty prefix always matches, so
    // that case also requires stderr to be empty.
    const char *message;   // prefix of the report, "" none
};

// The budget case checks only the prefix "after 100": with a 1000-cycle budget, the count where
// the loop stops starts with 100, and the exact figure is checked in the next test. In the stack
// case, three PLA of 4 cycles each give the 12 cycles, and the call stops at the RTS at $8123.
const CallCase CALL_CASES[] = {
    {"rts", R_RET, 2000000, 1, ""},
    {"budget", R_LOOP, 1000, 0, "[rur mod] isolated call to $8110 did not return (budget after 100"},
    {"stack", R_STACK, 2000000, 0,
     "[rur mod] isolated call to $8120 did not return (stack after 12 cycles, pc $8123)\n"},
    {"jam", R_JAM, 2000000, 0, "[rur mod] isolated call to $8130 did not return (jam after "},
};

TEST_F(ModApiTest, IsolatedCallResults)
{
    for (const CallCase &c : CALL_CASES) {
        uint64_t st0[4], st1[4];
        // Stats slots used here: [1] counts calls, [2] counts failed calls, [3] counts cycles run.
        // Ring kind 30 counts failure events.
        rur_mod_stats(st0);
        uint64_t fails0 = rur_ring_kind_total(30);
        rur_mod_set_call_budget(c.budget);
        ASSERT_EQ(rur_mod_isolate_begin(), 1) << c.what;
        EXPECT_EQ(rur_mod_isolated(), 1);
        rur_mod_cpu_regs r = regs(0xF0);
        testing::internal::CaptureStderr();
        int ok = rur_mod_call(c.routine, &r);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << c.what << ": " << err;
        if (!*c.message) { EXPECT_EQ(err, "") << c.what; }
        rur_mod_stats(st1);
        EXPECT_EQ(st1[1], st0[1] + 1) << c.what;
        EXPECT_EQ(st1[2], st0[2] + (c.ok ? 0 : 1)) << c.what;
        EXPECT_GT(st1[3], st0[3]) << c.what;
        EXPECT_EQ(rur_ring_kind_total(30), fails0 + (c.ok ? 0 : 1)) << c.what;
        if (c.ok) {
            EXPECT_EQ(r.pc, 0x5FFF);
            EXPECT_EQ(r.s, 0xF0);
            EXPECT_EQ(r.a, 0x42);
            EXPECT_EQ(r.x, 0x07);
            EXPECT_EQ(r.y, 0x09);
            EXPECT_EQ(r.P, 0x20 | 0x04 | 0x01) << "I kept, C set, bit 5 set, bit 4 clear";
        }
        // Each case closes its own scope, and the next begin needs it closed because scopes do not
        // nest.
        rur_mod_isolate_end();
        EXPECT_EQ(rur_mod_isolated(), 0);
        EXPECT_EQ(hw_isolated, 0);
        EXPECT_EQ(hw_frame_done, 0);
    }
}

TEST_F(ModApiTest, EndlessLoopStopsAfterTheDefaultBudgetAndIsReportedOnce)
{
    ASSERT_EQ(rur_mod_isolate_begin(), 1);
    rur_mod_cpu_regs r = regs();
    uint64_t st0[4], st1[4];
    rur_mod_stats(st0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rur_mod_call(R_LOOP2, &r), 0);
    std::string err = testing::internal::GetCapturedStderr();
    rur_mod_stats(st1);
    // Cycles run by this one call. The budget is the 2,000,000 set in SetUp.
    uint64_t cycles = st1[3] - st0[3];
    EXPECT_GT(cycles, 2000000u);
    // JMP takes 3 cycles, so the stop can overshoot the budget by at most one instruction: 2000001
    // to 2000003.
    EXPECT_LE(cycles, 2000003u) << "stopped at the first instruction boundary";
    char want[160];
    snprintf(want, sizeof want,
             "[rur mod] isolated call to $8190 did not return (budget after %llu cycles, pc $8190)\n",
             (unsigned long long)cycles);
    EXPECT_EQ(err, want);

    r = regs();
    // Even a much smaller budget on the same routine gives no new report.
    rur_mod_set_call_budget(50);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rur_mod_call(R_LOOP2, &r), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a routine's failure is reported once";
    rur_mod_stats(st1);
    EXPECT_EQ(st1[2], st0[2] + 2) << "but every failure is counted";
}

// A budget of 0 acts as 1. LDA #$01 takes 2 cycles, so the budget runs out at the first
// instruction boundary, with pc on the RTS at $81B2.
TEST_F(ModApiTest, BudgetZeroMeansOneCycle)
{
    rur_mod_set_call_budget(0);
    ASSERT_EQ(rur_mod_isolate_begin(), 1);
    rur_mod_cpu_regs r = regs();
    testing::internal::CaptureStderr();
    EXPECT_EQ(rur_mod_call(R_BUDGET1, &r), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[rur mod] isolated call to $81B0 did not return (budget after 2 cycles, pc $81B2)\n");
}

// The refused begin leaves the first scope open, as the last check shows.
TEST_F(ModApiTest, ScopesDoNotNestAndCallsNeedAScope)
{
    rur_mod_cpu_regs r = regs();
    testing::internal::CaptureStderr();
    EXPECT_EQ(rur_mod_call(R_RET, &r), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[rur mod] rur_mod_call($8100) outside rur_mod_isolate_begin/end\n");
    ASSERT_EQ(rur_mod_isolate_begin(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rur_mod_isolate_begin(), 0);
    EXPECT_EQ(rur_mod_call_commit(R_RET, &r), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[rur mod] isolated scopes do not nest\n"
              "[rur mod] rur_mod_call_commit($8100) inside an isolated scope\n");
    EXPECT_EQ(rur_mod_isolated(), 1);
}

TEST_F(ModApiTest, ScopePutsTheMachineBack)
{
    // Runs the machine for a while first, so cycles, PPU and latches are not at their power-on
    // values when the snapshot is taken.
    for (int i = 0; i < 200; i++) dispatch();   // some machine time first
    // A known value at $6000, so the routine's store there is a visible change that the scope must
    // undo.
    hw_cart.prg_ram[0] = 0x77;
    Machine before;
    uint64_t ring0 = rur_ring_total();
    ASSERT_EQ(rur_mod_isolate_begin(), 1);
    rur_mod_cpu_regs r = regs(0xE0);
    // R_ALL writes RAM, work RAM, PPU ($2000, $2006), APU ($4015) and the board register at $8000,
    // and does a push and a pull. The snapshot comparison below must still match.
    EXPECT_EQ(rur_mod_call(R_ALL, &r), 1);
    EXPECT_EQ(hw.ram[0x300], 0x5A);
    EXPECT_EQ(hw_cart.prg_ram[0], 0x5A);
    rur_mod_isolate_end();
    expect_same(before, Machine());
    EXPECT_EQ(rur_ring_total(), ring0) << "the ring is muted inside a scope";
}

// ---------------------------------------------------------------- committed calls

TEST_F(ModApiTest, CommittedCallAfterADeviceWriteIsNotCommitted)
{
    Machine before;
    // r0 is a copy, used to show that a refused commit leaves the caller's record untouched.
    rur_mod_cpu_regs r = regs(0xE0), r0 = r;
    testing::internal::CaptureStderr();
    EXPECT_EQ(rur_mod_call_commit(R_IO, &r), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[rur mod] committed call to $8140 stored to 1 device register(s); not committed\n");
    expect_same(before, Machine());
    EXPECT_EQ(memcmp(&r, &r0, sizeof r), 0) << "the caller's record is unchanged";
    EXPECT_EQ(rur_mod_isolated(), 0);
}

TEST_F(ModApiTest, CommittedCallKeepsExactlyTheBytesTheRoutineChanged)
{
    for (int i = 0; i < 100; i++) dispatch();
    Machine before;
    uint8_t s = cpu.s;
    rur_mod_cpu_regs r = regs(0xE0);
    // LDY #$33 clears N and CLC clears C. V is touched by nothing in R_RAM, so it must come back
    // from the record.
    r.P = 0xC1;   // N V C set: the routine clears C
    ASSERT_EQ(rur_mod_call_commit(R_RAM, &r), 1);
    Machine after;

    EXPECT_EQ(hw.ram[0x300], 0x5A);
    EXPECT_EQ(hw_cart.prg_ram[0], 0x5A);
    // Every RAM byte except $0300 and the two return-address bytes must match. With record s =
    // $E0, the JSR-style frame occupies $01E0 and $01DF.
    for (int i = 0; i < 2048; i++) {
        if (i == 0x300) continue;
        // The call's return address lies in the dead stack space below s.
        if (i >= 0x100 + 0xDF && i <= 0x100 + 0xE0) continue;
        EXPECT_EQ(after.hw_image[offsetof(hw_state, ram) + i], before.hw_image[offsetof(hw_state, ram) + i])
            << "RAM " << i;
    }
    // Starts at 1 because work-RAM byte 0 ($6000) is the routine's own store.
    for (uint32_t i = 1; i < 8 * K; i++)
        ASSERT_EQ(hw_cart.prg_ram[i], before.cart_image[offsetof(hw_cart_record, prg_ram) + i]);
    EXPECT_EQ(hw.cycles, ((const hw_state *)before.hw_image.data())->cycles) << "no time passed";
    EXPECT_TRUE(after.ppu_image == before.ppu_image);
    EXPECT_EQ(cpu.a, 0x11);
    EXPECT_EQ(cpu.x, 0x22);
    EXPECT_EQ(cpu.y, 0x33);
    EXPECT_EQ(cpu.c, 0) << "CLC";
    EXPECT_EQ(cpu.n, 0) << "LDY #$33";
    EXPECT_EQ(cpu.v, 1) << "kept from the record";
    // The machine's own s and pc stay as they were, while the record reports the routine's view (s
    // = $E0).
    EXPECT_EQ(cpu.s, s) << "stack pointer as before";
    EXPECT_EQ(cpu.pc, before.c.pc) << "pc as before";
    EXPECT_EQ(r.a, 0x11);
    EXPECT_EQ(r.pc, 0x5FFF);
    EXPECT_EQ(r.s, 0xE0);
}

uint16_t g_watched_index;
uint8_t g_watched_value;
uint8_t g_live_at_call;
int g_watch_calls;
// Records the RAM byte as it was when the callback ran. Comparing it with the stored value shows
// whether the callback came before the store.
void watch(uint16_t index, uint8_t value)
{
    g_watched_index = index;
    g_watched_value = value;
    g_live_at_call = hw.ram[index];
    g_watch_calls++;
}

TEST_F(ModApiTest, CommittedStoresTellTheRamCodeWatch)
{
    // Watch flag on $0300 only, so just R_RAM's RAM store reaches the callback. Both are reset
    // before the checks, leaving the default for later tests.
    hw_code_watch[0x300] = 1;
    hw_code_write = watch;
    g_watch_calls = 0;
    rur_mod_cpu_regs r = regs(0xE0);
    EXPECT_EQ(rur_mod_call_commit(R_RAM, &r), 1);
    hw_code_watch[0x300] = 0;
    hw_code_write = no_code_write;
    // Once for the isolated run's own store (undone with the snapshot), once
    // for the committed store, told before the byte changes.
    EXPECT_EQ(g_watch_calls, 2);
    EXPECT_EQ(g_watched_index, 0x300);
    EXPECT_EQ(g_watched_value, 0x5A);
    // The callback saw the old byte, which proves the committed store is reported before it lands.
    EXPECT_NE(g_live_at_call, 0x5A);
    EXPECT_EQ(hw.ram[0x300], 0x5A);
}

int g_returns;
void on_return(void) { g_returns++; }

// The return hook fires only in hooked commits, and in isolated calls after
// rur_mod_allow_isolated_hooks(1). Plain commits and default isolated calls stay silent.
TEST_F(ModApiTest, ReturnHookIsQuietInPlainCommittedCalls)
{
    rur_mod_set_return_hook(on_return);
    EXPECT_NE(rur_cpu_rts_observer, nullptr);
    g_returns = 0;
    rur_mod_cpu_regs r = regs(0xE0);
    ASSERT_EQ(rur_mod_call_commit(R_RAM, &r), 1);
    EXPECT_EQ(g_returns, 0);
    r = regs(0xE0);
    ASSERT_EQ(rur_mod_call_commit_hooked(R_RAM, &r), 1);
    EXPECT_EQ(g_returns, 1);
    ASSERT_EQ(rur_mod_isolate_begin(), 1);
    r = regs(0xE0);
    ASSERT_EQ(rur_mod_call(R_RET, &r), 1);
    EXPECT_EQ(g_returns, 1);
    rur_mod_allow_isolated_hooks(1);
    r = regs(0xE0);
    ASSERT_EQ(rur_mod_call(R_RET, &r), 1);
    EXPECT_EQ(g_returns, 2);
    rur_mod_isolate_end();
    rur_mod_set_return_hook(nullptr);
    EXPECT_EQ(rur_cpu_rts_observer, nullptr);
}

// ---------------------------------------------------------------- frame log

TEST_F(ModApiTest, FrameEndLogsOneLinePerRoutine)
{
    // Empties the per-routine list, so only the calls below are logged.
    rur_mod_frame_end();   // drop earlier tests' counts
    ASSERT_EQ(rur_mod_isolate_begin(), 1);
    rur_mod_cpu_regs r;
    for (int i = 0; i < 3; i++) {
        r = regs();
        ASSERT_EQ(rur_mod_call(R_RET, &r), 1);
    }
    r = regs();
    ASSERT_EQ(rur_mod_call(R_BUDGET1, &r), 1);
    rur_mod_isolate_end();
    uint64_t n0 = rur_ring_total();
    rur_mod_frame_end();
    // Two lines for four calls: one per distinct routine, in the order of their first call.
    ASSERT_EQ(rur_ring_total(), n0 + 2);
    rur_ring_event e;
    ASSERT_EQ(rur_ring_get(n0, &e), 1);
    EXPECT_EQ(e.kind, 29);
    EXPECT_EQ(e.a, R_RET);
    EXPECT_EQ(e.b, 3u);
    // 2 + 2 + 2 + 2 cycles for the loads and SEC, plus 6 for RTS, gives 14.
    EXPECT_EQ(e.extra, 3u * 14) << "LDA LDX LDY SEC RTS = 14 cycles a call";
    ASSERT_EQ(rur_ring_get(n0 + 1, &e), 1);
    EXPECT_EQ(e.a, R_BUDGET1);
    EXPECT_EQ(e.b, 1u);
    rur_mod_frame_end();
    EXPECT_EQ(rur_ring_total(), n0 + 2) << "the list was emptied";
}

// ---------------------------------------------------------------- registers and memory

TEST_F(ModApiTest, RegistersRecord)
{
    cpu.a = 1;
    cpu.x = 2;
    cpu.y = 3;
    cpu.s = 0xFD;
    cpu_set_p(0xFF);
    rur_mod_cpu_regs r;
    EXPECT_EQ(rur_mod_regs(&r), &r);
    // cpu_set_p(0xFF) gives 0xEF in the record: bit 4 is cleared and bit 5 reads as set.
    EXPECT_EQ(r.P, 0xEF) << "bit 5 set, bit 4 clear";
    EXPECT_EQ(r.pc, cpu.pc);
    r.a = 9;
    r.s = 0x80;
    r.P = 0x10;   // B is not a flag
    r.pc = 0x1234;
    uint16_t pc = cpu.pc;
    // Sets A, X, Y, S and the flags. pc in the record is ignored, and B from r.P = 0x10 is
    // dropped, so P reads back as 0x20.
    rur_mod_set_regs(&r);
    EXPECT_EQ(cpu.a, 9);
    EXPECT_EQ(cpu.s, 0x80);
    EXPECT_EQ(cpu.pc, pc);
    EXPECT_EQ(cpu_get_p(0), 0x20);
}

TEST_F(ModApiTest, PokeAndPeek)
{
    // The 2 KB of RAM repeat across $0000-$1FFF: $0800 and $1800 both reach byte 0.
    EXPECT_EQ(rur_mod_poke(0x0800, 0x12), 1);
    EXPECT_EQ(hw.ram[0], 0x12) << "mirror";
    EXPECT_EQ(rur_mod_peek(0x1800), 0x12);
    // PPU registers, I/O registers and PRG ROM are refused; only RAM and work RAM take pokes.
    EXPECT_EQ(rur_mod_poke(0x2000, 1), 0);
    EXPECT_EQ(rur_mod_poke(0x4016, 1), 0);
    EXPECT_EQ(rur_mod_poke(0x8000, 1), 0);
    EXPECT_EQ(rur_mod_poke(0x6001, 0x34), 1);
    EXPECT_EQ(hw_cart.prg_ram[1], 0x34);
    uint8_t v = 0;
    EXPECT_EQ(rur_mod_peek_ok(0x6001, &v), 1);
    EXPECT_EQ(v, 0x34);
    // Peek reads PRG ROM: $8000 holds the JMP opcode $4C. An unreadable address such as $4000
    // fails peek_ok, and peek returns 0.
    EXPECT_EQ(rur_mod_peek(0x8000), 0x4C);
    EXPECT_EQ(rur_mod_peek_ok(0x4000, &v), 0);
    EXPECT_EQ(rur_mod_peek(0x4000), 0);

    // Inside a scope pokes are allowed and undone at its end.
    ASSERT_EQ(rur_mod_isolate_begin(), 1);
    EXPECT_EQ(rur_mod_poke(0x0005, 0x66), 1);
    rur_mod_isolate_end();
    EXPECT_NE(hw.ram[5], 0x66);

    // Reboots with no work RAM, so $6000 has nothing behind it.
    boot(false);
    EXPECT_EQ(rur_mod_poke(0x6000, 1), 0) << "no work RAM";
}

TEST_F(ModApiTest, ChrPoke)
{
    // CHR pokes work only on the 8 KB pattern space ($0000-$1FFF) of CHR RAM. They are refused
    // inside a scope and on CHR ROM.
    EXPECT_EQ(rur_mod_chr_poke(0x0123, 0xAB), 1);
    EXPECT_EQ(hw_cart.chr_mem[0x123], 0xAB);
    EXPECT_EQ(rur_mod_chr_poke(0x2000, 1), 0);
    ASSERT_EQ(rur_mod_isolate_begin(), 1);
    EXPECT_EQ(rur_mod_chr_poke(0x0124, 0xAB), 0) << "inside a scope";
    rur_mod_isolate_end();
    boot(true, true);
    EXPECT_EQ(rur_mod_chr_poke(0x0123, 0xAB), 0) << "CHR ROM window";
    // The byte keeps its boot pattern, (0x123 * 13) & 0xFF.
    EXPECT_EQ(hw_cart.chr_mem[0x123], (uint8_t)(0x123 * 13));
}

// ---------------------------------------------------------------- payloads

std::set<uint32_t> g_translated;
// Code-map callback: a PRG offset counts as translated when it is in g_translated.
int translated(uint32_t offset) { return g_translated.count(offset) ? 1 : 0; }

TEST_F(ModApiTest, CartPayloads)
{
    boot(true, true);
    uint64_t n = rur_mod_copy_cart_payload(nullptr, 0);
    // The payload is PRG then CHR: 32 KB + 8 KB = 40 KB. A null buffer returns the size only.
    ASSERT_EQ(n, 40u * K);
    std::vector<uint8_t> p(n);
    EXPECT_EQ(rur_mod_copy_cart_payload(p.data(), n - 1), n) << "too small: size only";
    ASSERT_EQ(rur_mod_copy_cart_payload(p.data(), n), n);
    EXPECT_EQ(p[0], 0x4C);
    // The first CHR byte follows the 32 KB of PRG: byte 1 of the pattern is 13.
    EXPECT_EQ(p[32 * K + 1], 13);

    EXPECT_EQ(rur_mod_apply_cart_payload(nullptr, n), 0);
    EXPECT_EQ(rur_mod_apply_cart_payload(p.data(), n - 1), 0);
    EXPECT_EQ(rur_mod_apply_cart_payload(p.data(), n), 1);
    // Applying identical PRG leaves hw_prg_modified clear. The CHR-only change below also leaves
    // it clear, while a PRG change (p[0x100]) sets it.
    EXPECT_EQ(hw_prg_modified, 0) << "same PRG: translated code stays";
    p[32 * K + 5] = 0xEE;
    EXPECT_EQ(rur_mod_apply_cart_payload(p.data(), n), 1);
    EXPECT_EQ(hw_cart.chr_mem[5], 0xEE);
    EXPECT_EQ(hw_prg_modified, 0);
    p[0x100] = 0x00;
    ASSERT_EQ(rur_mod_isolate_begin(), 1);
    // The PRG change is refused inside a scope, then takes effect once the scope is closed.
    EXPECT_EQ(rur_mod_apply_cart_payload(p.data(), n), 0) << "inside a scope";
    rur_mod_isolate_end();
    EXPECT_EQ(rur_mod_apply_cart_payload(p.data(), n), 1);
    EXPECT_EQ(hw_cart.prg_rom[0x100], 0x00);
    EXPECT_EQ(hw_prg_modified, 1);
}

TEST_F(ModApiTest, DataPayloadNeverTouchesTranslatedBytes)
{
    rur_cheats_use_code_map(translated);
    g_translated = {0x100, 0x101};
    uint64_t n = rur_mod_copy_cart_payload(nullptr, 0);
    // With CHR RAM, the payload holds no CHR bytes.
    ASSERT_EQ(n, 32u * K) << "CHR RAM cartridge: PRG only";
    std::vector<uint8_t> p(n);
    ASSERT_EQ(rur_mod_copy_cart_payload(p.data(), n), n);

    std::vector<uint8_t> q = p;
    q[0x101] ^= 0xFF;
    q[0x2000] ^= 0xFF;
    // A payload touching translated offset 0x101 is refused as a whole: the untranslated change at
    // 0x2000 is not applied either.
    EXPECT_EQ(rur_mod_apply_cart_data_payload(q.data(), n), 0);
    EXPECT_EQ(hw_cart.prg_rom[0x2000], p[0x2000]) << "nothing changed";
    EXPECT_EQ(hw_prg_data_modified, 0);

    q = p;
    q[0x2000] ^= 0xFF;
    EXPECT_EQ(rur_mod_apply_cart_data_payload(q.data(), n), 1);
    EXPECT_EQ(hw_cart.prg_rom[0x2000], q[0x2000]);
    EXPECT_EQ(hw_prg_data_modified, 1);
    // A change confined to untranslated bytes sets only hw_prg_data_modified.
    EXPECT_EQ(hw_prg_modified, 0) << "translated code keeps running";
}

TEST_F(ModApiTest, WritablePrg)
{
    uint32_t size = 99;
    ASSERT_EQ(rur_mod_isolate_begin(), 1);
    // Inside a scope no writable PRG pointer is given out, and size is set to 0.
    EXPECT_EQ(rur_mod_prg_data_rw(&size), nullptr);
    EXPECT_EQ(size, 0u);
    rur_mod_isolate_end();
    EXPECT_EQ(hw_prg_modified, 0);
    // Outside a scope the pointer is the live PRG ROM, and handing it out sets hw_prg_modified.
    EXPECT_EQ(rur_mod_prg_data_rw(&size), hw_cart.prg_rom);
    EXPECT_EQ(size, 32u * K);
    EXPECT_EQ(hw_prg_modified, 1);
}

}   // namespace
