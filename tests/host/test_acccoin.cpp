// AccuracyCoin driver, masher and report over a small made-up test table in
// PRG ROM and a RAM array the tests drive by hand; and the real cartridge run
// whole through the program, whose pass count must not fall.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/testcart.h"
#include "tests/testroms.h"

namespace {

struct Entry {
    const char *name;
    uint16_t result;
};

// Builds a 32 KiB PRG with the pages' pointer list at $8100.
std::vector<uint8_t> make_prg(const std::vector<std::pair<const char *, std::vector<Entry>>> &pages)
{
    std::vector<uint8_t> prg(0x8000, 0xEA);
    uint32_t at = 0x8100 + 2 * (uint32_t)pages.size();   // page data follows the pointers
    for (size_t p = 0; p < pages.size(); p++) {
        prg[0x100 + 2 * p] = (uint8_t)at;
        prg[0x101 + 2 * p] = (uint8_t)(at >> 8);
        auto put_text = [&](const char *s) {
            for (; *s; s++) prg[at++ - 0x8000] = (uint8_t)*s;
            prg[at++ - 0x8000] = 0xFF;
        };
        put_text(pages[p].first);
        for (const Entry &e : pages[p].second) {
            put_text(e.name);
            prg[at - 0x8000] = (uint8_t)e.result;
            prg[at + 1 - 0x8000] = (uint8_t)(e.result >> 8);
            prg[at + 2 - 0x8000] = 0x12;
            prg[at + 3 - 0x8000] = 0x34;
            at += 4;
        }
        prg[at++ - 0x8000] = 0xFF;
    }
    if (pages.empty()) {   // first page pointer below $8102: no pages
        prg[0x100] = 0x00;
        prg[0x101] = 0x81;
    }
    return prg;
}

std::string report_text(const std::vector<uint8_t> &prg, const uint8_t *ram, int verbose, AccReport *r)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    acccoin_report(prg.data(), (uint32_t)prg.size(), ram, f, verbose, r);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

}   // namespace

TEST(AccCoinReport, CountsEveryResultKind)
{
    auto prg = make_prg({{"CPU",
                          {{"Pass", 0x400},
                           {"Pass code", 0x401},
                           {"Fail", 0x402},
                           {"Skip", 0x403},
                           {"Never", 0x404},
                           {"Running", 0x405},
                           {"Menu item", 0x0350}}},
                         {"PPU\x01", {{"Other", 0x406}}}});
    uint8_t ram[2048] = {};
    ram[0x400] = 0x01;
    ram[0x401] = 0x01 | (11 << 2);
    ram[0x402] = 0x02 | (5 << 2);
    ram[0x403] = 0xFF;
    ram[0x404] = 0x00;
    ram[0x405] = 0x03;   // still running: not a pass
    ram[0x406] = 0x02 | (12 << 2);
    AccReport r;
    std::string quiet = report_text(prg, ram, 0, &r);
    EXPECT_EQ(r.passed, 2);
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.not_run, 2);
    EXPECT_EQ(r.total, 7);
    EXPECT_EQ(quiet, "  [FAIL] Fail                         $402=16 (error 5)\n"
                     "  [----] Never                        $404=00\n"
                     "  [----] Running                      $405=03\n"
                     "  [FAIL] Other                        $406=32 (error C)\n"
                     "AccuracyCoin: 2/7 passed, 2 failed, 1 skipped, 2 not run\n");
    std::string verbose = report_text(prg, ram, 1, nullptr);
    EXPECT_NE(verbose.find("Page 1: CPU\n"), std::string::npos);
    EXPECT_NE(verbose.find("Page 2: PPU?\n"), std::string::npos);
    EXPECT_NE(verbose.find("  [PASS] Pass code                    $401=2D (code B)\n"), std::string::npos);
    EXPECT_NE(verbose.find("  [SKIP] Skip                         $403=FF\n"), std::string::npos);
    EXPECT_EQ(verbose.find("Menu item"), std::string::npos);
    AccDriver d;
    acccoin_driver_init(&d);
    EXPECT_EQ(acccoin_exit_code(&r, &d), 1);
    AccReport all_pass = {3, 0, 1, 0, 4};
    EXPECT_EQ(acccoin_exit_code(&all_pass, &d), 0);
    d.timeout = 1;
    EXPECT_EQ(acccoin_exit_code(&all_pass, &d), 1);
}

TEST(AccCoinReport, CartridgeWithoutTablesReportsZerosAndFails)
{
    auto prg = make_prg({});
    uint8_t ram[2048] = {};
    AccReport r;
    EXPECT_EQ(report_text(prg, ram, 1, &r), "AccuracyCoin: 0/0 passed, 0 failed, 0 skipped, 0 not run\n");
    EXPECT_EQ(r.total, 0);
    AccDriver d;
    acccoin_driver_init(&d);
    EXPECT_EQ(acccoin_exit_code(&r, &d), 1);
}

TEST(AccCoinDriver, RunsAllAndSettles)
{
    AccDriver d;
    acccoin_driver_init(&d);
    uint8_t ram[2048] = {};
    int frame = 0, start_frames = 0;
    ram[0xEC] = 10;
    for (; frame < 100000 && !d.done; frame++) {
        uint8_t pad = acccoin_driver_tick(&d, ram);
        if (pad == 0x10) start_frames++;
        if (start_frames == 4 && frame < 200) ram[0x35] = 1;   // the cartridge starts on Start
        if (frame == 1000) ram[0x35] = 0;                      // and finishes later
    }
    EXPECT_TRUE(d.done);
    EXPECT_FALSE(d.timeout);
    EXPECT_EQ(start_frames, 4);
    EXPECT_EQ(frame, 1000 + 1 + 60 + 120 + 1);   // quiet from 1001, settle 121 frames
}

TEST(AccCoinDriver, TimeoutsAndFrameCap)
{
    struct Case {
        const char *what;
        uint8_t ready, running;
        int frames_at_most;
    } cases[] = {
        {"menu never ready", 0, 0, 3601},
        {"tests stuck running", 10, 1, 30 + 4 + 1 + 72000 + 121 + 2},
        {"Start never takes", 10, 0, ACCCOIN_FRAME_CAP + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AccDriver d;
        acccoin_driver_init(&d);
        uint8_t ram[2048] = {};
        ram[0xEC] = c.ready;
        ram[0x35] = c.running;
        int frames = 0;
        while (!d.done && frames < 200000) {
            acccoin_driver_tick(&d, ram);
            frames++;
        }
        EXPECT_TRUE(d.done);
        EXPECT_TRUE(d.timeout);
        EXPECT_LE(frames, c.frames_at_most);
    }
}

TEST(AccCoinSpam, CountsArrivalsOnlyFromRunning)
{
    auto prg = make_prg({{"P1", {{"a", 0x410}, {"b", 0x411}}}, {"P2", {{"c", 0x420}, {"d", 0x421}, {"e", 0x422}}}});
    AccSpam s;
    acccoin_spam_init(&s, prg.data(), (uint32_t)prg.size(), 1, 1, 0, 1);
    EXPECT_EQ(s.result_a, 0x421);
    EXPECT_EQ(s.result_b, 0x422);
    EXPECT_EQ(s.random, 1u);
    AccSpam beyond;
    acccoin_spam_init(&beyond, prg.data(), (uint32_t)prg.size(), 1, 5, 7, 1);
    EXPECT_EQ(beyond.result_a, 0);
    EXPECT_EQ(beyond.result_b, 0);

    uint8_t ram[2048] = {};
    ram[0xEC] = 10;
    ram[0x14] = 1;
    ram[0x16] = 1;
    for (int i = 0; i < 40 && s.state != 4; i++) acccoin_spam_tick(&s, ram, nullptr);
    ASSERT_EQ(s.state, 4);
    const uint8_t sequence[] = {3, 0, 3, 1, 3, 3, 0x0A, 0};   // 3->0 no, 3->1 pass, 3->$0A fail
    for (uint8_t v : sequence) {
        ram[0x421] = v;
        acccoin_spam_tick(&s, ram, nullptr);
    }
    EXPECT_EQ(s.results, 2);
    EXPECT_EQ(s.passed, 1);
}

TEST(AccCoinSpam, SameSeedSameInput)
{
    auto prg = make_prg({{"P1", {{"a", 0x410}}}});
    uint8_t ram[2048] = {};
    ram[0xEC] = 10;
    ram[0x14] = 0;
    ram[0x16] = 0;
    auto run = [&](uint32_t seed) {
        AccSpam s;
        acccoin_spam_init(&s, prg.data(), (uint32_t)prg.size(), 0, 0, seed, 1);
        std::vector<uint8_t> pads;
        for (int i = 0; i < 300; i++) pads.push_back(acccoin_spam_tick(&s, ram, nullptr));
        return pads;
    };
    EXPECT_EQ(run(99), run(99));
    EXPECT_NE(run(99), run(100));
    EXPECT_EQ(run(0), run(1));
}

// The whole cartridge through the program with --acccoin. The run is about
// 4,100 frames and takes well under a minute even in the sanitized build, so
// the test runs all of it rather than a prefix: every test of the cartridge
// is reached and the report is the program's own. The driver ends a run that
// stops making progress at its frame cap; `timeout` bounds a run that could
// never finish a frame.
TEST(AccCoinProgram, WholeRunKeepsEveryPass)
{
    // Tests the machine passes today; raise it when more pass, never lower it.
    const int pass_floor = 141;
    NES_TESTROM(rom, "accuracycoin/AccuracyCoin.nes");
    const std::string program = std::string(NES_BIN_DIR) + "/nesostrel-interp";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "nesostrel-interp is not built";
    std::string cmd = "timeout 300 '" + program + "' '" + rom + "' --acccoin --no-save 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char line[512];
    int passed = -1, total = -1, failed = -1, skipped = -1, not_run = -1;
    while (fgets(line, sizeof line, p)) {
        out += line;
        sscanf(line, "AccuracyCoin: %d/%d passed, %d failed, %d skipped, %d not run", &passed, &total, &failed,
               &skipped, &not_run);
    }
    int status = pclose(p);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ASSERT_NE(code, 124) << "the run did not finish in time\n" << out;
    ASSERT_GE(total, 0) << "no report line\n" << out;
    EXPECT_EQ(total, 141) << out;
    EXPECT_GE(passed, pass_floor) << out;
    EXPECT_EQ(skipped, 0) << out;
    EXPECT_EQ(code, (failed || not_run) ? 1 : 0) << out;
}
