// Whole programs on the native path: public test cartridges and the fixture
// cartridge, each translated by tools/translate.py into a port of its own
// (nesostrel-rom-<name>, nesostrel), must give the same per-frame hash lines
// as --interp-only over 600 frames, and run mostly natively. Also the
// --ram-view-list output of the fixture port, and the native path of the
// empty unit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testroms.h"
#include "translated/views.h"

extern char **environ;

static std::string bin_path(const std::string &name) { return std::string(NES_BIN_DIR) + "/" + name; }

static bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

static std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs a program without a shell, its standard output into out_path;
// returns its exit status, or -1 when it could not run.
static int run(const std::vector<std::string> &argv, const std::string &out_path)
{
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static std::string temp_name(const std::string &stem)
{
    return ::testing::TempDir() + "translated-" + stem + "-" + std::to_string(getpid());
}

// The share of cycles run natively, from the exit report's "(xx.x%)".
static double native_share(const std::string &report)
{
    size_t at = report.find("native_cycles=");
    if (at == std::string::npos) return -1;
    size_t open = report.find('(', at);
    return open == std::string::npos ? -1 : atof(report.c_str() + open + 1);
}

struct whole_program {
    const char *name;        // port nesostrel-rom-<name>
    const char *cartridge;   // under NES_TESTROMS
    double min_share;        // percent of cycles that must run natively
};

static const whole_program PROGRAMS[] = {
    {"nestest", "nestest/nestest.nes", 90},
    {"instr_basics", "blargg/instr_test-v5/01-basics.nes", 90},
    {"instr_abs_xy", "blargg/instr_test-v5/07-abs_xy.nes", 50},
    {"instr_special", "blargg/instr_test-v5/16-special.nes", 90},
    {"cpu_nmi_brk", "blargg/cpu_interrupts_v2/2-nmi_and_brk.nes", 80},
    {"cpu_branch_irq", "blargg/cpu_interrupts_v2/5-branch_delays_irq.nes", 90},
    {"vbl_nmi_timing", "blargg/ppu_vbl_nmi/05-nmi_timing.nes", 90},
    {"accuracycoin", "accuracycoin/AccuracyCoin.nes", 90},
};

static void PrintTo(const whole_program &p, std::ostream *os) { *os << p.name; }

// The first lines where two texts differ.
static void expect_same_text(const std::string &a, const std::string &b, const char *what)
{
    if (a == b) return;
    std::istringstream na(a), nb(b);
    std::string la, lb;
    while (std::getline(na, la) && std::getline(nb, lb) && la == lb) {}
    ADD_FAILURE() << what << "\nnative:      " << la << "\ninterp-only: " << lb;
}

// Runs a port natively and with --interp-only; the hash lines must agree,
// and so must the text trace of one frame amid them.
static void compare_port(const std::string &exe, const std::string &image, const std::string &stem, double min_share)
{
    std::string native_hash = temp_name(stem + "-native.txt"), interp_hash = temp_name(stem + "-interp.txt");
    std::string native_out = temp_name(stem + "-native.out"), interp_out = temp_name(stem + "-interp.out");
    std::string native_trace = temp_name(stem + "-native.trace"), interp_trace = temp_name(stem + "-interp.trace");
    ASSERT_EQ(run({exe, image, "--frames", "600", "--hash-out", native_hash, "--trace-frame", "300", "--trace-out",
                   native_trace},
                  native_out),
              0);
    ASSERT_EQ(run({exe, image, "--frames", "600", "--interp-only", "--hash-out", interp_hash, "--trace-frame", "300",
                   "--trace-out", interp_trace},
                  interp_out),
              0);
    std::string a = slurp(native_hash), b = slurp(interp_hash);
    EXPECT_FALSE(a.empty());
    size_t lines = 0;
    for (char ch : a) lines += ch == '\n';
    EXPECT_EQ(lines, 600u);
    expect_same_text(a, b, "hash lines");
    std::string ta = slurp(native_trace);
    EXPECT_NE(ta.find(" INSN PC="), std::string::npos);
    expect_same_text(ta, slurp(interp_trace), "trace of frame 300");
    double share = native_share(slurp(native_out));
    EXPECT_GE(share, min_share);
    EXPECT_EQ(native_share(slurp(interp_out)), 0.0);
    ::testing::Test::RecordProperty("native_share", std::to_string(share));
    printf("[translated] %s: %.1f%% of cycles native, 600 frames identical\n", stem.c_str(), share);
    for (const std::string &f : {native_hash, interp_hash, native_out, interp_out, native_trace, interp_trace})
        remove(f.c_str());
}

class WholeProgram : public ::testing::TestWithParam<whole_program> {};

TEST_P(WholeProgram, HashLinesMatchInterpreterOnly)
{
    const whole_program &p = GetParam();
    NES_TESTROM(image, p.cartridge);
    std::string exe = bin_path(std::string("nesostrel-rom-") + p.name);
    if (!exists(exe)) GTEST_SKIP() << exe << " was not built (configure with NES_TESTROMS set)";
    compare_port(exe, image, p.name, p.min_share);
}

INSTANTIATE_TEST_SUITE_P(Cartridges, WholeProgram, ::testing::ValuesIn(PROGRAMS),
                         [](const ::testing::TestParamInfo<whole_program> &i) { return std::string(i.param.name); });

static std::string fixture_image(void) { return std::string(NES_BIN_DIR) + "/../generated/fixture.nes"; }

// The port itself (nesostrel, translated from the fixture cartridge unless
// the build was given GAME_ROM).
TEST(TranslatedPort, FixtureMatchesInterpreterOnly)
{
    std::string exe = bin_path("nesostrel");
    if (!exists(exe) || !exists(fixture_image())) GTEST_SKIP() << "no nesostrel port in this build";
    compare_port(exe, fixture_image(), "fixture", 95);
}

TEST(TranslatedPort, RamViewList)
{
    std::string exe = bin_path("nesostrel");
    if (!exists(exe) || !exists(fixture_image())) GTEST_SKIP() << "no nesostrel port in this build";
    std::string list = temp_name("views.txt"), out = temp_name("views.out");
    ASSERT_EQ(run({exe, fixture_image(), "--frames", "3", "--ram-view-list", list}, out), 0);
    std::string text = slurp(list);
    remove(list.c_str());
    remove(out.c_str());
    if (text.empty()) GTEST_SKIP() << "the RAM-view runtime of this build writes no list yet";
    const char *head = "# RAM views: index hash first-last entries folded-bytes runs state\n";
    ASSERT_EQ(text.compare(0, strlen(head), head), 0) << text;
    std::istringstream in(text.substr(strlen(head)));
    std::string line;
    const char *expect[2] = {"0023-0023 1 1 1 ", "0502-0502 1 3 1 "};
    for (int k = 0; k < 2; k++) {
        ASSERT_TRUE(std::getline(in, line)) << text;
        unsigned index = 99, hash = 0;
        char rest[128] = "";
        ASSERT_EQ(sscanf(line.c_str(), "view %u %8X %127[^\n]", &index, &hash, rest), 3) << line;
        EXPECT_EQ(index, (unsigned)k);
        std::string r = rest;
        EXPECT_EQ(r.compare(0, strlen(expect[k]), expect[k]), 0) << line;
        std::string state = r.substr(strlen(expect[k]));
        EXPECT_TRUE(state == "unknown" || state == "valid" || state == "invalid" || state == "unusable" || state == "-")
            << line;
        EXPECT_EQ(line.find(' ', 5 + std::to_string(index).size() + 1), 7 + std::to_string(index).size() + 8 - 1)
            << "the hash takes eight digits: " << line;
    }
    EXPECT_FALSE(std::getline(in, line)) << "one line per view";
}

// The empty unit has no views: nothing is native, no PRG byte translated.
TEST(TranslatedEmpty, NoViews)
{
    EXPECT_FALSE(rur_native_has(0x8000));
    EXPECT_FALSE(rur_native_has(0xFFFC));
    EXPECT_EQ(rur_native_prg_code_byte(0), 0);
    EXPECT_EQ(rur_native_prg_code_byte(0x80000), 0);
    EXPECT_EQ(rur_native_program_name, nullptr);
    EXPECT_EQ(rur_native_hook_site_count, 0u);
    EXPECT_NE(rur_native_hook_sites, nullptr);
}
