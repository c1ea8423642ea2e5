// Whole-machine runs of the PPU test cartridges, and of the CPU cartridges
// that need frames to end: each reports at $6000 ($80 running, $81 reset
// wanted, else the result, 0 passed) with the signature $DE $B0 $61 at
// $6001-$6003 and its text from $6004. Also writes one finished screen as a
// PNG through the palette, for a person to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/png.h"
#include "machine/cpu/cpu.h"
#include "machine/ppu/ppu.h"
#include "machine/rur.h"
#include "machine/run.h"
#include "tests/machine_fixture.h"
#include "tests/testroms.h"

namespace {

struct rom_case {
    const char *path;
    int max_frames;
    unsigned known_fail = 0;   // bit n: fails at CPU/PPU alignment n (see below)
    int fail_status = 0;       // the status it reports where it fails
};

const rom_case ppu_cases[] = {
    {"blargg/ppu_vbl_nmi/01-vbl_basics.nes", 600},
    {"blargg/ppu_vbl_nmi/02-vbl_set_time.nes", 600},
    {"blargg/ppu_vbl_nmi/03-vbl_clear_time.nes", 600},
    {"blargg/ppu_vbl_nmi/04-nmi_control.nes", 600},
    {"blargg/ppu_vbl_nmi/05-nmi_timing.nes", 600},
    {"blargg/ppu_vbl_nmi/06-suppression.nes", 600},
    {"blargg/ppu_vbl_nmi/07-nmi_on_timing.nes", 600},
    {"blargg/ppu_vbl_nmi/08-nmi_off_timing.nes", 600},
    {"blargg/ppu_vbl_nmi/09-even_odd_frames.nes", 600},
    // Passes in alignment 2 only; fails #3 ("clock is skipped too late,
    // relative to enabling BG") in 0, 1 and 3. The cartridge times its $2001
    // writes from $2002 reads, and both accesses land at the same point of the
    // CPU cycle (after master tick 11) in every alignment, so what it measures
    // is the $2001 mask delay plus the dot at which the skip tests the show
    // bits (the first half of line 0, dot 0): it passes where the delay is 3
    // dots (alignment 2) and fails where it is 2. A delay of 3 everywhere
    // passes here in all four but breaks AccuracyCoin's OAM corruption check
    // in alignments 0, 1 and 3, so the delay is not what is off.
    {"blargg/ppu_vbl_nmi/10-even_odd_timing.nes", 600, 0xB, 3},
    {"blargg/ppu_open_bus/ppu_open_bus.nes", 600},
    {"blargg/oam_read/oam_read.nes", 600},
};

const rom_case cpu_cases[] = {
    {"blargg/instr_test-v5/01-basics.nes", 600},
    {"blargg/instr_test-v5/02-implied.nes", 1200},
    {"blargg/instr_test-v5/03-immediate.nes", 1200},
    {"blargg/instr_test-v5/04-zero_page.nes", 1200},
    {"blargg/instr_test-v5/05-zp_xy.nes", 1500},
    {"blargg/instr_test-v5/06-absolute.nes", 1200},
    {"blargg/instr_test-v5/07-abs_xy.nes", 2000},
    {"blargg/instr_test-v5/08-ind_x.nes", 1200},
    {"blargg/instr_test-v5/09-ind_y.nes", 1200},
    {"blargg/instr_test-v5/10-branches.nes", 600},
    {"blargg/instr_test-v5/11-stack.nes", 1200},
    {"blargg/instr_test-v5/12-jmp_jsr.nes", 600},
    {"blargg/instr_test-v5/13-rts.nes", 600},
    {"blargg/instr_test-v5/14-rti.nes", 600},
    {"blargg/instr_test-v5/15-brk.nes", 600},
    {"blargg/instr_test-v5/16-special.nes", 600},
    {"blargg/instr_misc/01-abs_x_wrap.nes", 600},
    {"blargg/instr_misc/02-branch_wrap.nes", 600},
    {"blargg/instr_misc/03-dummy_reads.nes", 600},
    {"blargg/instr_misc/04-dummy_reads_apu.nes", 600},
    {"blargg/instr_timing/1-instr_timing.nes", 1800},
    {"blargg/instr_timing/2-branch_timing.nes", 600},
    {"blargg/cpu_interrupts_v2/1-cli_latency.nes", 600},
    {"blargg/cpu_interrupts_v2/2-nmi_and_brk.nes", 600},
    {"blargg/cpu_interrupts_v2/3-nmi_and_irq.nes", 600},
    {"blargg/cpu_interrupts_v2/5-branch_delays_irq.nes", 900},
};

class PpuRom : public ::testing::TestWithParam<rom_case> {};

TEST_P(PpuRom, PassesAtAlignment0)
{
    const rom_case &rc = GetParam();
    NES_TESTROM(path, rc.path);
    int status = fixture_run_cartridge(path, 0, rc.max_frames, FIXTURE_PRESS_RESET);
    if (rc.known_fail & 1) {
        // Still run it, so that a change either way is seen.
        ASSERT_EQ(status, rc.fail_status) << rc.path << " at alignment 0: " << fixture_report_text();
        GTEST_SKIP() << rc.path << " is a known failure at alignment 0: " << fixture_report_text();
    }
    EXPECT_EQ(status, 0) << rc.path << ": " << fixture_report_text();
}

TEST_P(PpuRom, OtherAlignments)
{
    const rom_case &rc = GetParam();
    NES_TESTROM(path, rc.path);
    for (uint32_t align = 1; align < 4; align++) {
        int status = fixture_run_cartridge(path, align, rc.max_frames, FIXTURE_PRESS_RESET);
        if (rc.known_fail >> align & 1) {
            // Record a change in either direction.
            EXPECT_EQ(status, rc.fail_status) << rc.path << " at alignment " << align << ": " << fixture_report_text();
            continue;
        }
        EXPECT_EQ(status, 0) << rc.path << " at alignment " << align << ": " << fixture_report_text();
    }
}

// Test names from the cartridge's folder and file: ppu_vbl_nmi_10_even_odd_timing.
static std::string rom_name(const ::testing::TestParamInfo<rom_case> &info)
{
    std::string path = info.param.path;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    folder = folder.substr(folder.rfind('/') + 1);
    return fixture_cartridge_name(folder + "_" + path.substr(slash + 1));
}

INSTANTIATE_TEST_SUITE_P(Blargg, PpuRom, ::testing::ValuesIn(ppu_cases), rom_name);

class CpuRomWithFrames : public ::testing::TestWithParam<rom_case> {};

TEST_P(CpuRomWithFrames, RunsToCompletionAndPasses)
{
    const rom_case &rc = GetParam();
    NES_TESTROM(path, rc.path);
    int status = fixture_run_cartridge(path, 0, rc.max_frames, FIXTURE_PRESS_RESET);
    EXPECT_EQ(status, 0) << rc.path << ": " << fixture_report_text();
}

INSTANTIATE_TEST_SUITE_P(Blargg, CpuRomWithFrames, ::testing::ValuesIn(cpu_cases), rom_name);

/* ------------------------------------------------------------ the screen as a PNG */

TEST(PpuScreen, FinishedTestShowsText)
{
    NES_TESTROM(path, "blargg/ppu_vbl_nmi/01-vbl_basics.nes");
    ASSERT_EQ(fixture_run_cartridge(path, 0, 600, FIXTURE_PRESS_RESET), 0) << fixture_report_text();
    // Let the cartridge draw its final text.
    for (int i = 0; i < 10; i++) rur_run_frame();
    static uint32_t argb[PPU_FRAME_PIXELS];
    for (int i = 0; i < PPU_FRAME_PIXELS; i++) argb[i] = hw_palette_argb[hw_frame_index[i] & 511];
    // Text is drawn: some rows hold two colours, and the ink covers a small
    // share of the screen.
    int ink = 0, rows_with_text = 0;
    for (int y = 0; y < 240; y++) {
        int row_ink = 0;
        for (int x = 0; x < 256; x++) row_ink += argb[y * 256 + x] != argb[0];
        ink += row_ink;
        rows_with_text += row_ink > 0;
    }
    EXPECT_GT(rows_with_text, 7);
    EXPECT_GT(ink, 100);
    EXPECT_LT(ink, PPU_FRAME_PIXELS / 4);
    std::string out = std::string(NES_BIN_DIR) + "/ppu_vbl_basics_screen.png";
    FILE *f = fopen(out.c_str(), "wb");
    EXPECT_TRUE(f && rur_write_png_stream(f, argb, 256, 240)) << out;
    if (f) fclose(f);
}

}   // namespace
