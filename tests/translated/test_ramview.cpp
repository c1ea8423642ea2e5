// RAM-code views: power-on refuses views that cannot be watched, lookup
// validates and rejects by comparing RAM, stores into watched bytes send views
// back to checking (a store of the value already there changes nothing), the
// dispatcher runs valid views and chains them, and every decision shows in
// the statistics and the event ring.  The views are a hand-made table over a
// small NROM cartridge whose program copies code into RAM and rewrites it;
// each view's run function executes its instruction on the interpreter,
// which gives exactly the bus cycles a translated view must give.
#include <gtest/gtest.h>

#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/fds/fds.h"
#include "machine/hw.h"
#include "machine/ramview.h"
#include "machine/ring.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/state.h"
#include "translated/views.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint32_t K = 1024;

extern const rur_ram_view *const TABLE[];

// Runs the instruction at pc when pc is one of view N's entries.
template <int N>
void run_view(void)
{
    const rur_ram_view *v = TABLE[N];
    for (uint32_t i = 0; i < v->entry_count; i++) {
        if (v->entries[i] != cpu.pc) continue;
        if (!hw_frame_done) cpu_interp_step();
        return;
    }
}

// View 0: JMP at $0023 with live operands.  View 1: STA $0023 / JMP $0023 at
// $0200 (two entries).  Views 4-6 share the entry $0300.
const uint16_t E0[] = {0x0023}, R0[] = {0x0023, 1};
const uint8_t B0[] = {0x4C};
const uint16_t E1[] = {0x0200, 0x0203}, R1[] = {0x0200, 6};
const uint8_t B1[] = {0x8D, 0x23, 0x00, 0x4C, 0x23, 0x00};
const uint16_t E2[] = {0x00FF}, R2[] = {0x00FF, 2};   // touches the stack page
const uint8_t B2[] = {0xEA, 0xEA};
const uint16_t E3[] = {0x0040}, R3[] = {0x0040, 2};   // zero page
const uint8_t B3[] = {0xA9, 0x07};
const uint16_t E4[] = {0x0300}, R4[] = {0x0300, 2};
const uint8_t B4[] = {0xA9, 0x01};
const uint8_t B5[] = {0xA9, 0x02};
const uint16_t E7[] = {0x0900}, R7[] = {0x0300, 1};     // entry without an index
const uint16_t E8[] = {0x0310}, R8[] = {0x0310, 0};     // empty run
const uint16_t E9[] = {0x07FE}, R9[] = {0x07FE, 3};     // runs past $07FF
const uint16_t E10[] = {0x0180}, R10[] = {0x0180, 1};   // inside the stack page

const rur_ram_view V[] = {
    {run_view<0>, E0, R0, B0, 1, 1, 0x1000AAAA, 0xC0DE0000},    {run_view<1>, E1, R1, B1, 2, 1, 0x1001BBBB, 0xC0DE0001},
    {run_view<2>, E2, R2, B2, 1, 1, 0x10020000, 0xC0DE0002},    {run_view<3>, E3, R3, B3, 1, 1, 0x10030000, 0xC0DE0003},
    {run_view<4>, E4, R4, B4, 1, 1, 0x10040000, 0xC0DE0004},    {run_view<5>, E4, R4, B5, 1, 1, 0x10050000, 0xC0DE0005},
    {run_view<6>, E4, R4, B4, 1, 1, 0x10060000, 0xC0DE0006},    {run_view<7>, E7, R7, B4, 1, 1, 0x10070000, 0xC0DE0007},
    {run_view<8>, E8, R8, B4, 1, 1, 0x10080000, 0xC0DE0008},    {run_view<9>, E9, R9, B1, 1, 1, 0x10090000, 0xC0DE0009},
    {run_view<10>, E10, R10, B4, 1, 1, 0x100A0000, 0xC0DE000A},
};
const rur_ram_view *const TABLE[] = {&V[0], &V[1], &V[2], &V[3], &V[4], &V[5], &V[6], &V[7], &V[8], &V[9], &V[10]};
const uint32_t VIEWS_N = sizeof TABLE / sizeof TABLE[0];

// The cartridge program: copies view 1's code to $0200, then loops nine
// times; every fourth pass rewrites $0023 to JMP ($0030) through view 1 (a
// store into view 0's opcode from inside a view), the other passes store
// JMP ($4C) at $0023 and jump there.
const std::vector<uint8_t> PROGRAM = {
    0xA2, 0xFF, 0x9A,         // 8000 LDX #$FF; TXS
    0xA9, 0x00, 0x85, 0x10,   // 8003 LDA #0; STA $10
    0xA2, 0x05,               // 8007 LDX #5
    0xBD, 0x00, 0x81,         // 8009 LDA $8100,X
    0x9D, 0x00, 0x02,         // 800C STA $0200,X
    0xCA, 0x10, 0xF7,         // 800F DEX; BPL $8009
    0xE6, 0x10, 0xA5, 0x10,   // 8012 loop: INC $10; LDA $10
    0xC9, 0x09, 0xF0, 0x2D,   // 8016 CMP #9; BEQ done
    0x29, 0x03, 0xF0, 0x11,   // 801A AND #3; BEQ rewrite
    0xA9, 0x4C, 0x85, 0x23,   // 801E LDA #$4C; STA $23
    0xA9, 0x44, 0x85, 0x24,   // 8022 LDA #<back; STA $24
    0xA9, 0x80, 0x85, 0x25,   // 8026 LDA #>back; STA $25
    0x4C, 0x23, 0x00,         // 802A JMP $0023
    0xEA, 0xEA,               // 802D
    0xA9, 0x30, 0x85, 0x24,   // 802F rewrite: LDA #$30; STA $24
    0xA9, 0x00, 0x85, 0x25,   // 8033 LDA #0; STA $25
    0xA9, 0x44, 0x85, 0x30,   // 8037 LDA #<back; STA $30
    0xA9, 0x80, 0x85, 0x31,   // 803B LDA #>back; STA $31
    0xA9, 0x6C,               // 803F LDA #$6C (JMP indirect)
    0x4C, 0x00, 0x02,         // 8041 JMP $0200
    0x4C, 0x12, 0x80,         // 8044 back: JMP loop
    0x4C, 0x47, 0x80,         // 8047 done: JMP done
};

void boot(const std::vector<uint8_t> &code)
{
    std::vector<uint8_t> v = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0};
    v.resize(16, 0);
    size_t base = v.size();
    v.resize(base + 32 * K, 0xEA);
    memcpy(&v[base], code.data(), code.size());
    memcpy(&v[base + 0x100], B1, sizeof B1);
    v[base + 32 * K - 4] = 0x00;
    v[base + 32 * K - 3] = 0x80;
    v.resize(v.size() + 8 * K, 0);
    ASSERT_EQ(rur_load_ines(v.data(), v.size()), 1);
    rur_ram_init = 1;
    rur_power_on(0);
    rur_run_power_on();
}

std::vector<uint8_t> states()
{
    std::vector<uint8_t> s(rur_ramview_validity_size());
    if (!s.empty()) rur_ramview_validity_get(s.data());
    return s;
}

uint8_t state(int v) { return states().at(v); }

struct Event {
    uint16_t kind, a;
    uint32_t b;
    bool operator==(const Event &o) const { return kind == o.kind && a == o.a && b == o.b; }
};

std::ostream &operator<<(std::ostream &os, const Event &e)
{
    return os << rur_ring_kind_name(e.kind) << "(" << std::hex << e.a << "," << e.b << ")";
}

// The ring events of the view kinds (16-21) since the given total.
std::vector<Event> view_events(uint64_t from)
{
    std::vector<Event> out;
    rur_ring_event e;
    for (uint64_t i = from; i < rur_ring_total(); i++)
        if (rur_ring_get(i, &e) && e.kind >= 16 && e.kind <= 21) out.push_back({e.kind, e.a, e.b});
    return out;
}

enum { VALID = 16, REJECT = 17, INVALID = 18, EXIT = 19, INTERP = 20, FRAME = 21 };

std::string list_text()
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    rur_ramview_list(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

struct RamView : ::testing::Test {
    void SetUp() override
    {
        rur_ramview_views = TABLE;
        rur_ramview_view_count = VIEWS_N;
        rur_run_native = 1;
        hw_prg_modified = 0;
        rur_ring_reset();
        boot(PROGRAM);
    }
    void TearDown() override
    {
        rur_ramview_views = rur_native_ram_views;
        rur_ramview_view_count = rur_native_ram_view_count;
    }
    // A CPU store, as the program would make it.
    static void store(uint16_t addr, uint8_t value) { hw_bus_write(addr, value); }
};

TEST_F(RamView, PowerOnRefusesViewsThatCannotBeWatched)
{
    // Unusable: run into the stack page, entry without an index, empty run,
    // run past the end of RAM, run inside the stack page.
    EXPECT_EQ(states(), (std::vector<uint8_t>{0, 0, 3, 0, 0, 0, 0, 3, 3, 3, 3}));
    EXPECT_EQ(rur_ramview_count(), 6u);
    EXPECT_EQ(rur_ramview_validity_size(), VIEWS_N);
    for (uint32_t i : {0x23u, 0x200u, 0x205u, 0x40u, 0x41u, 0x300u, 0x301u}) EXPECT_EQ(hw_code_watch[i], 1) << i;
    for (uint32_t i : {0x24u, 0x25u, 0xFFu, 0x100u, 0x180u, 0x310u, 0x7FEu, 0x7FFu, 0x823u})
        EXPECT_EQ(hw_code_watch[i], 0) << i;
    EXPECT_EQ(hw_code_write, &on_code_write);
    EXPECT_EQ(rur_ramview_find(0x00FF), -1) << "an unusable view never runs";
    EXPECT_EQ(rur_ramview_find(0x0900), -1);
    EXPECT_EQ(rur_ramview_index(0x6000), -1) << "no index above $07FF on a cartridge board";
    EXPECT_EQ(rur_ramview_index(0x0823), -1) << "mirrors have no index";

    EXPECT_EQ(list_text(), "# RAM views: index hash first-last entries folded-bytes runs state\n"
                           "view 0 1000AAAA 0023-0023 1 1 1 unknown\n"
                           "view 1 1001BBBB 0200-0203 2 6 1 unknown\n"
                           "view 2 10020000 00FF-00FF 1 2 1 unusable\n"
                           "view 3 10030000 0040-0040 1 2 1 unknown\n"
                           "view 4 10040000 0300-0300 1 2 1 unknown\n"
                           "view 5 10050000 0300-0300 1 2 1 unknown\n"
                           "view 6 10060000 0300-0300 1 2 1 unknown\n"
                           "view 7 10070000 0900-0900 1 1 1 unusable\n"
                           "view 8 10080000 0310-0310 1 0 1 unusable\n"
                           "view 9 10090000 07FE-07FE 1 3 1 unusable\n"
                           "view 10 100A0000 0180-0180 1 1 1 unusable\n");
}

TEST_F(RamView, StoresSendViewsBackToChecking)
{
    const rur_ramview_stats_t &st = rur_ramview_stats;
    uint64_t ring0 = rur_ring_total();
    store(0x0023, 0x4C);
    EXPECT_EQ(state(0), RUR_VIEW_UNKNOWN) << "an unknown view stays unknown on a store";
    EXPECT_EQ(rur_ramview_find(0x0023), 0);
    EXPECT_EQ(state(0), RUR_VIEW_VALID);
    EXPECT_EQ(rur_ramview_find(0x0023), 0) << "a valid view is not compared again";
    EXPECT_EQ(st.validated, 1u);

    // Operand bytes are not watched; the same value again is no change.
    store(0x0024, 0x12);
    store(0x0023, 0x4C);
    EXPECT_EQ(state(0), RUR_VIEW_VALID);
    EXPECT_EQ(st.invalidated, 0u);
    EXPECT_EQ(rur_ram_code_dirty, 0);

    store(0x0023, 0xEA);   // valid -> unknown
    EXPECT_EQ(state(0), RUR_VIEW_UNKNOWN);
    EXPECT_EQ(st.invalidated, 1u);
    EXPECT_EQ(rur_ram_code_dirty, 1);
    EXPECT_EQ(rur_ramview_find(0x0023), -1);   // unknown -> invalid
    EXPECT_EQ(state(0), RUR_VIEW_INVALID);
    EXPECT_EQ(st.rejected, 1u);
    EXPECT_EQ(rur_ramview_find(0x0023), -1) << "an invalid view is not compared again";
    EXPECT_EQ(st.rejected, 1u);

    store(0x0023, 0x60);   // invalid -> unknown although still different
    EXPECT_EQ(state(0), RUR_VIEW_UNKNOWN);
    EXPECT_EQ(st.invalidated, 1u) << "only valid views count as invalidated";
    EXPECT_EQ(rur_ramview_find(0x0023), -1);
    EXPECT_EQ(st.rejected, 2u);

    store(0x0023, 0x4C);   // invalid -> unknown -> valid at the next arrival
    EXPECT_EQ(state(0), RUR_VIEW_UNKNOWN);
    EXPECT_EQ(rur_ramview_find(0x0023), 0);
    EXPECT_EQ(st.validated, 2u);

    EXPECT_EQ(view_events(ring0),
              (std::vector<Event>{
                  {VALID, 0x23, 0}, {INVALID, 0x23, 0}, {REJECT, 0x23, 0}, {REJECT, 0x23, 0}, {VALID, 0x23, 0}}));
}

TEST_F(RamView, ViewsSharingAnEntryAreTakenInBuildOrder)
{
    const rur_ramview_stats_t &st = rur_ramview_stats;
    store(0x0300, 0xA9);
    store(0x0301, 0x02);
    uint64_t ring0 = rur_ring_total();
    // None valid: views 4 and 6 expect $01 -- 4 is rejected, 5 validated, 6 unchecked.
    EXPECT_EQ(rur_ramview_find(0x0300), 5);
    EXPECT_EQ(states()[4], RUR_VIEW_INVALID);
    EXPECT_EQ(states()[5], RUR_VIEW_VALID);
    EXPECT_EQ(states()[6], RUR_VIEW_UNKNOWN);
    EXPECT_EQ(view_events(ring0), (std::vector<Event>{{REJECT, 0x300, 4}, {VALID, 0x300, 5}}));

    store(0x0301, 0x01);   // 5 valid -> unknown, 4 invalid -> unknown
    EXPECT_EQ(states()[4], RUR_VIEW_UNKNOWN);
    EXPECT_EQ(states()[5], RUR_VIEW_UNKNOWN);
    EXPECT_EQ(st.invalidated, 1u);
    EXPECT_EQ(rur_ramview_find(0x0300), 4);
    EXPECT_EQ(states()[5], RUR_VIEW_UNKNOWN) << "the search stops at the first match";

    // A valid view is preferred to checking an earlier unknown one.
    uint8_t s[VIEWS_N];
    rur_ramview_validity_get(s);
    s[4] = RUR_VIEW_UNKNOWN;
    s[6] = RUR_VIEW_VALID;
    rur_ramview_validity_set(s);
    uint64_t validated = st.validated;
    EXPECT_EQ(rur_ramview_find(0x0300), 6);
    EXPECT_EQ(st.validated, validated);
}

TEST_F(RamView, ProgramRewritingItsRamCodeRunsViewsAndInterpreter)
{
    rur_run_frame();
    ASSERT_EQ(hw.ram[0x10], 9) << "the program finished its nine passes";
    EXPECT_EQ(cpu.pc, 0x8047);
    const rur_ramview_stats_t &st = rur_ramview_stats;
    // Passes 1-3 and 5-7 run view 0 (validated at passes 1 and 5); passes 4
    // and 8 run view 1 twice (the store, then the chained JMP), whose store
    // invalidates view 0, which is then rejected and interpreted.
    EXPECT_EQ(st.validated, 3u);
    EXPECT_EQ(st.rejected, 2u);
    EXPECT_EQ(st.invalidated, 2u);
    EXPECT_EQ(st.block_exits, 2u);
    EXPECT_EQ(st.entries, 10u);
    EXPECT_EQ(st.ram_interpreted, 2u);
    // JMP abs 3 cycles x 6, STA abs 4 + JMP 3 twice.
    EXPECT_EQ(st.cycles, 6u * 3 + 2u * (4 + 3));
    EXPECT_EQ(rur_run_native_cycles, st.cycles);
    EXPECT_EQ(rur_run_interp_ram_cycles, 2u * 5) << "JMP (ind) twice";

    std::vector<Event> pass4 = {
        {VALID, 0x200, 1}, {INVALID, 0x23, 0}, {EXIT, 0x203, 1}, {REJECT, 0x23, 0}, {INTERP, 0x23, 0}};
    std::vector<Event> pass8 = {{INVALID, 0x23, 0}, {EXIT, 0x203, 1}, {REJECT, 0x23, 0}, {INTERP, 0x23, 0}};
    std::vector<Event> want = {{VALID, 0x23, 0}};
    want.insert(want.end(), pass4.begin(), pass4.end());
    want.push_back({VALID, 0x23, 0});
    want.insert(want.end(), pass8.begin(), pass8.end());
    want.push_back({FRAME, 3, 10});
    EXPECT_EQ(view_events(0), want);
    EXPECT_EQ(rur_ring_kind_total(FRAME), 1u);
    rur_ramview_frame_end();
    EXPECT_EQ(rur_ring_kind_total(FRAME), 1u) << "a frame without view activity reports nothing";
    EXPECT_EQ(states()[0], RUR_VIEW_INVALID);
    EXPECT_EQ(states()[1], RUR_VIEW_VALID);
}

TEST_F(RamView, MirrorAndSwitchesKeepCodeOnTheInterpreter)
{
    store(0x0023, 0x4C);
    store(0x0024, 0x00);
    store(0x0025, 0x80);
    struct Case {
        const char *name;
        uint16_t pc;
        uint8_t native, prg_modified;
        bool view_runs;
    } cases[] = {
        {"canonical address", 0x0023, 1, 0, true},
        {"RAM mirror", 0x0823, 1, 0, false},
        {"interpreter only", 0x0023, 0, 0, false},
        {"PRG modified", 0x0023, 1, 1, false},
    };
    for (const Case &c : cases) {
        rur_run_native = c.native;
        hw_prg_modified = c.prg_modified;
        cpu.pc = c.pc;
        uint64_t entries = rur_ramview_stats.entries, interp = rur_ramview_stats.ram_interpreted;
        dispatch();
        EXPECT_EQ(cpu.pc, 0x8000) << c.name;
        EXPECT_EQ(rur_ramview_stats.entries - entries, c.view_runs ? 1u : 0u) << c.name;
        EXPECT_EQ(rur_ramview_stats.ram_interpreted - interp, c.view_runs ? 0u : 1u) << c.name;
    }
    rur_run_native = 1;
    hw_prg_modified = 0;
}

TEST_F(RamView, StateLoadAndSnapshotStates)
{
    store(0x0023, 0x4C);
    store(0x0040, 0xA9);
    store(0x0041, 0x08);
    EXPECT_EQ(rur_ramview_find(0x0023), 0);
    EXPECT_EQ(rur_ramview_find(0x0040), -1);
    std::vector<uint8_t> saved = states();
    EXPECT_EQ(saved[0], RUR_VIEW_VALID);
    EXPECT_EQ(saved[3], RUR_VIEW_INVALID);

    uint8_t *blob = nullptr;
    size_t size = 0;
    char error[256] = "";
    ASSERT_EQ(rur_state_save(&blob, &size, error, sizeof error), 1) << error;
    ASSERT_EQ(rur_state_load(blob, size, error, sizeof error), 1) << error;
    free(blob);
    std::vector<uint8_t> after = states();
    EXPECT_EQ(after, (std::vector<uint8_t>{0, 0, 3, 0, 0, 0, 0, 3, 3, 3, 3}))
        << "after a state load every usable view is checked again";
    uint64_t validated = rur_ramview_stats.validated;
    EXPECT_EQ(rur_ramview_find(0x0023), 0);
    EXPECT_EQ(rur_ramview_stats.validated, validated + 1);

    rur_ramview_validity_set(saved.data());
    EXPECT_EQ(states(), saved) << "a snapshot restores the saved states";
}

TEST(RamViewBuild, EmptyBuildHasNoTable)
{
    rur_ramview_views = rur_native_ram_views;
    rur_ramview_view_count = rur_native_ram_view_count;
    boot(PROGRAM);
    EXPECT_EQ(rur_ramview_validity_size(), (uint64_t)rur_native_ram_view_count);
    EXPECT_EQ(rur_ramview_count(), 0u);
    EXPECT_EQ(rur_ramview_find(0x0023), -1);
    EXPECT_EQ(hw_code_write, &on_code_write);
}

// Disk-system views: the PRG RAM at $6000-$DFFF has indexes $0800-$87FF while
// the board is the disk system at power-on.  (The board number is set by
// hand on the test cartridge: only the index numbering and the PRG RAM
// comparison are exercised.)
void fds_view_run(void) {}
const uint16_t FE0[] = {0x6000}, FR0[] = {0x6000, 3};
const uint16_t FE1[] = {0xDFFE}, FR1[] = {0xDFFE, 3};   // runs past $DFFF
const uint16_t FE2[] = {0x07FF}, FR2[] = {0x07FF, 2};   // RAM and PRG RAM are not contiguous
const uint8_t FB[] = {0x4C, 0x00, 0x80};
const rur_ram_view FV[] = {
    {fds_view_run, FE0, FR0, FB, 1, 1, 0, 0xD15C0000},
    {fds_view_run, FE1, FR1, FB, 1, 1, 0, 0xD15C0001},
    {fds_view_run, FE2, FR2, FB, 1, 1, 0, 0xD15C0002},
};
const rur_ram_view *const FTABLE[] = {&FV[0], &FV[1], &FV[2]};

TEST(RamViewDisk, PrgRamViewsOnTheDiskSystem)
{
    boot(PROGRAM);
    uint16_t board = hw_cart.board;
    rur_ramview_views = FTABLE;
    rur_ramview_view_count = 3;
    hw_cart.board = 20;
    rur_ramview_power_on();
    EXPECT_EQ(rur_ramview_index(0x6000), 0x0800);
    EXPECT_EQ(rur_ramview_index(0xDFFF), 0x87FF);
    EXPECT_EQ(rur_ramview_index(0xE000), -1);
    EXPECT_EQ(rur_ramview_index(0x5FFF), -1);
    EXPECT_EQ(rur_ramview_address(0x0800), 0x6000);
    EXPECT_EQ(states(), (std::vector<uint8_t>{0, 3, 3}));
    EXPECT_EQ(hw_code_watch[0x0800], 1);
    EXPECT_EQ(hw_code_watch[0x0802], 1);

    for (int i = 0; i < 3; i++) fds_cpu_write((uint16_t)(0x6000 + i), FB[i]);
    EXPECT_EQ(rur_ramview_find(0x6000), 0);
    fds_cpu_write(0x6001, 0x00);   // the same value: nothing
    EXPECT_EQ(state(0), RUR_VIEW_VALID);
    fds_cpu_write(0x6001, 0x10);
    EXPECT_EQ(state(0), RUR_VIEW_UNKNOWN);
    EXPECT_EQ(rur_ramview_find(0x6000), -1);
    EXPECT_EQ(state(0), RUR_VIEW_INVALID);

    hw_cart.board = board;
    rur_ramview_views = rur_native_ram_views;
    rur_ramview_view_count = rur_native_ram_view_count;
    rur_ramview_power_on();
    EXPECT_EQ(rur_ramview_index(0x6000), -1);
}

}   // namespace
