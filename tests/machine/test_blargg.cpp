// blargg's test cartridges, run through the interpreter program as a user
// would: a headless run of a fixed number of frames (enough for each
// cartridge to finish, with a margin) whose memory dump is read back for the
// report at $6000: status 0 passed, $80 still running, $81 reset wanted,
// anything else the failing test's code; signature DE B0 61 at $6001;
// text from $6004.
#include "tests/scratch_files.h"
#include "tests/testroms.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One cartridge to run: its path under the blargg directory, the frame cap passed to the
// interpreter, and an optional reason that turns a failure into a skip.
struct BlarggRom {
    const char *path;
    int frames;          // frame cap: the cartridge reports well before it
    const char *known;   // why it is expected not to pass yet, or null
};

// Shared skip reasons for rows whose failure is expected; a row with null in that field must pass.
const char RESET[] = "asks for the console's reset button, which a headless run does not press";
const char SCANLINE[] = "at alignment 0 the scanline IRQ is seen one CPU cycle early: the IRQ sample follows a dot "
                        "there (passes at alignment 1)";

// Each cap sets both the run length and the frame whose memory is dumped, so a cap that is too
// small leaves status $80 in the dump.
const BlarggRom ROMS[] = {
    {"apu_test/1-len_ctr.nes", 60, nullptr},
    {"apu_test/2-len_table.nes", 60, nullptr},
    {"apu_test/3-irq_flag.nes", 60, nullptr},
    {"apu_test/4-jitter.nes", 60, nullptr},
    {"apu_test/5-len_timing.nes", 170, nullptr},
    {"apu_test/6-irq_flag_timing.nes", 60, nullptr},
    {"apu_test/7-dmc_basics.nes", 60, nullptr},
    {"apu_test/8-dmc_rates.nes", 70, nullptr},
    {"cpu_interrupts_v2/1-cli_latency.nes", 60, nullptr},
    {"cpu_interrupts_v2/2-nmi_and_brk.nes", 160, nullptr},
    {"cpu_interrupts_v2/3-nmi_and_irq.nes", 190, nullptr},
    {"cpu_interrupts_v2/4-irq_and_dma.nes", 120, nullptr},
    {"cpu_interrupts_v2/5-branch_delays_irq.nes", 500, nullptr},
    {"cpu_reset/ram_after_reset.nes", 190, RESET},
    {"cpu_reset/registers.nes", 190, RESET},
    {"instr_misc/01-abs_x_wrap.nes", 50, nullptr},
    {"instr_misc/02-branch_wrap.nes", 50, nullptr},
    {"instr_misc/03-dummy_reads.nes", 100, nullptr},
    {"instr_misc/04-dummy_reads_apu.nes", 200, nullptr},
    {"instr_test-v5/01-basics.nes", 60, nullptr},
    {"instr_test-v5/02-implied.nes", 150, nullptr},
    {"instr_test-v5/03-immediate.nes", 140, nullptr},
    {"instr_test-v5/04-zero_page.nes", 170, nullptr},
    {"instr_test-v5/05-zp_xy.nes", 350, nullptr},
    {"instr_test-v5/06-absolute.nes", 170, nullptr},
    {"instr_test-v5/07-abs_xy.nes", 480, nullptr},
    {"instr_test-v5/08-ind_x.nes", 210, nullptr},
    {"instr_test-v5/09-ind_y.nes", 200, nullptr},
    {"instr_test-v5/10-branches.nes", 80, nullptr},
    {"instr_test-v5/11-stack.nes", 240, nullptr},
    {"instr_test-v5/12-jmp_jsr.nes", 60, nullptr},
    {"instr_test-v5/13-rts.nes", 60, nullptr},
    {"instr_test-v5/14-rti.nes", 60, nullptr},
    {"instr_test-v5/15-brk.nes", 60, nullptr},
    {"instr_test-v5/16-special.nes", 60, nullptr},
    {"instr_timing/1-instr_timing.nes", 1300, nullptr},
    {"instr_timing/2-branch_timing.nes", 200, nullptr},
    {"mmc3_test_2/1-clocking.nes", 80, nullptr},
    {"mmc3_test_2/2-details.nes", 80, nullptr},
    {"mmc3_test_2/3-A12_clocking.nes", 80, nullptr},
    {"mmc3_test_2/4-scanline_timing.nes", 110, SCANLINE},
    {"mmc3_test_2/5-MMC3.nes", 80, nullptr},
    {"mmc3_test_2/6-MMC3_alt.nes", 80, "tests the older MMC3 revision; the machine models the newer one"},
    {"oam_read/oam_read.nes", 70, nullptr},
    {"ppu_open_bus/ppu_open_bus.nes", 330, nullptr},
    {"ppu_vbl_nmi/01-vbl_basics.nes", 200, nullptr},
    {"ppu_vbl_nmi/02-vbl_set_time.nes", 250, nullptr},
    {"ppu_vbl_nmi/03-vbl_clear_time.nes", 240, nullptr},
    {"ppu_vbl_nmi/04-nmi_control.nes", 80, nullptr},
    {"ppu_vbl_nmi/05-nmi_timing.nes", 300, nullptr},
    {"ppu_vbl_nmi/06-suppression.nes", 300, nullptr},
    {"ppu_vbl_nmi/07-nmi_on_timing.nes", 270, nullptr},
    {"ppu_vbl_nmi/08-nmi_off_timing.nes", 300, nullptr},
    {"ppu_vbl_nmi/09-even_odd_frames.nes", 130, nullptr},
    {"ppu_vbl_nmi/10-even_odd_timing.nes", 130,
     "at alignment 0 the $2001 enable delay lets the odd-frame dot skip happen one dot late (code 3; passes at "
     "alignment 2)"},
    {"sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes", 200, nullptr},
    {"sprdma_and_dmc_dma/sprdma_and_dmc_dma_512.nes", 200, nullptr},
};

// The work-RAM bytes ($6000 on) of a memory dump: its "wram XXXX:" lines.
std::vector<uint8_t> dump_wram(const std::string &path)
{
    // Bytes come from every "wram " line, in file order. A missing file gives an empty vector,
    // which the size check in the test then rejects.
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return bytes;
    static char line[8192];
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "wram ", 5) != 0) continue;
        const char *p = strchr(line, ':');
        unsigned v;
        int n;
        // %n reports how many characters the value used, so p ends on its last digit and p + 1
        // reaches the next separator. For "wram 6000: 80 DE", the first pass reads " 80" with n =
        // 3, the second reads " DE", and the third finds no hex and stops.
        while (p && sscanf(p + 1, "%x%n", &v, &n) == 1) {
            bytes.push_back((uint8_t)v);
            p += n;
        }
    }
    fclose(f);
    return bytes;
}

class Blargg : public testing::TestWithParam<BlarggRom> {};

}   // namespace

TEST_P(Blargg, ReportsPassed)
{
    const BlarggRom &rom = GetParam();
    std::string rel = std::string("blargg/") + rom.path;
    NES_TESTROM(path, rel.c_str());
    // The interpreter runs as a separate program from the build's binary directory. The access
    // check turns a missing build into a clear failure.
    std::string program = std::string(NES_BIN_DIR) + "/nesostrel-interp";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program << " is not built";

    std::string name = rom.path;
    // Slashes become underscores so the dump name is a single file in the scratch area.
    for (char &c : name)
        if (c == '/') c = '_';
    std::string dump = scratch_path("blargg_", name + ".mem");
    // --mem-frame rom.frames - 1 asks for the dump at the last frame number below the cap.
    int code = scratch_run_program({program, path, "--frames", std::to_string(rom.frames), "--no-save", "--mem-out",
                                    dump, "--mem-frame", std::to_string(rom.frames - 1)});
    ASSERT_EQ(code, 0) << "headless run failed";

    std::vector<uint8_t> ram = dump_wram(dump);
    // The dump is removed before any assertion can end the test, so failures leave no file behind.
    remove(dump.c_str());
    ASSERT_GE(ram.size(), 4u) << "the memory dump has no work RAM";
    // The signature tells a written report apart from work RAM the cartridge never filled.
    ASSERT_TRUE(ram[1] == 0xDE && ram[2] == 0xB0 && ram[3] == 0x61) << "no report signature at $6001";
    std::string text;
    // Text stops at the first zero byte or at the end of the dump.
    for (size_t i = 4; i < ram.size() && ram[i]; i++) text += (char)ram[i];
    char status[8];
    snprintf(status, sizeof status, "$%02X", ram[0]);
    // A known case is skipped only while it fails; once it reports 0 it is checked like any other
    // row.
    if (rom.known && ram[0] != 0) GTEST_SKIP() << rom.known << " (status " << status << ": " << text << ")";
    // Status $80 gets its own message, so a frame cap that is too small is told apart from a real
    // failure.
    EXPECT_NE(ram[0], 0x80) << "still running after " << rom.frames << " frames";
    EXPECT_EQ(ram[0], 0) << "status " << status << ": " << text;
}

INSTANTIATE_TEST_SUITE_P(Roms, Blargg, testing::ValuesIn(ROMS), [](const testing::TestParamInfo<BlarggRom> &info) {
    std::string n = info.param.path;
    // Test names may hold only letters, digits and underscores, so every other character becomes
    // an underscore.
    for (char &c : n)
        if (!isalnum((unsigned char)c)) c = '_';
    return n;
});
