// Headless output files: numbered names, WAV header, frame-log records, hash
// lines, the miss log and its merging, and preparation failures.  The machine
// runs a blargg cartridge for the parts that read it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/cmdline.h"
#include "host/output_rule.h"
#include "host/outputs.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "tests/text_shape.h"
#include "tests/scratch_files.h"
#include "tests/testroms.h"

namespace {

// The outputs are written as a run writes them, once the start-up has told
// where the program's files are (a run of these tests keeps none).
const int places_known = (host_output_places_known(1), 0);

// Adds the process id so test processes running side by side never share a file. An unset or empty
// TMPDIR falls back to /tmp.
std::string temp_path(const char *name)
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/nesostrel_out_" + std::to_string(getpid()) + "_" + name;
}

// Each byte goes through uint8_t so a negative char cannot sign-extend into the higher bytes. The
// top byte is widened to uint32_t so the shift by 24 cannot overflow int. The caller must ensure
// at+3 is inside the string.
uint32_t le32(const std::string &s, size_t at)
{
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

// The outputs a command line names (args after the program's name), as a
// headless run takes them: each path as the option table fills it, with
// its option and kind. The texts must outlive the record.
HostOutputs outputs_named(std::vector<const char *> args)
{
    // Static, so the option record stays alive after this returns; each call resets it to the
    // defaults first, so it only ever holds the latest command line.
    static HostRunOptions run;
    host_cmdline_defaults(&run);
    // The parser reads the arguments as argv, so the program's name must fill slot 0.
    args.insert(args.begin(), "nesostrel");
    EXPECT_EQ(host_cmdline_parse((int)args.size(), const_cast<char **>(args.data()), &run), 0);
    HostOutputs o;
    host_outputs_from(&o, &run);
    return o;
}

// Loads a cartridge and powers the machine on; false when it cannot.
bool power_on(const std::string &rom)
{
    // An empty image means the cartridge could not be read; that and a refused iNES image both
    // give false before the machine is touched.
    std::vector<uint8_t> image = testrom_read(rom);
    if (image.empty() || !rur_load_ines(image.data(), image.size())) return false;
    rur_power_on(0);
    rur_run_power_on();
    return true;
}

}   // namespace

// The number is padded to five digits, and wider numbers are kept whole. A dot or separator inside
// a directory name is not an extension, so "a.b/shot" gets ".png" appended. Both '/' and '\\'
// count as separators.
TEST(OutputsNames, NumberedPath)
{
    struct Case {
        const char *path;
        long n;
        const char *want;
    } cases[] = {
        {"shot.png", 7, "shot_00007.png"},
        {"dir/shot", 12, "dir/shot_00012.png"},
        {"a.b/shot", 3, "a.b/shot_00003.png"},
        {"a\\b.c\\shot", 3, "a\\b.c\\shot_00003.png"},
        {"out/x.y.png", 123456, "out/x.y_123456.png"},
        {"x.bmp", 0, "x_00000.bmp"},
    };
    for (const Case &c : cases) {
        char out[HOST_NUMBERED_PATH_MAX];
        EXPECT_EQ(numbered_path(out, c.path, c.n), 1) << c.path;
        EXPECT_STREQ(out, c.want) << c.path;
    }
    // A name that does not fit is refused, never cut into another one.
    std::string dir(1000, 'd');
    char out[HOST_NUMBERED_PATH_MAX];
    // 1000 + "/shot" (5) + "_00007" (6) + ".png" (4) gives 1015 characters.
    EXPECT_EQ(numbered_path(out, (dir + "/shot.png").c_str(), 7), 1);
    EXPECT_EQ(strlen(out), 1015u);
    // 1000 + "/abcdefg" (8) + "_4294967295" (11) + ".png" (4) is 1023, the longest name accepted.
    EXPECT_EQ(numbered_path(out, (dir + "/abcdefg.png").c_str(), 4294967295L), 1);
    EXPECT_EQ(strlen(out), 1023u);
    // One more letter makes 1024, which is refused, and the output is left as an empty string
    // rather than cut short.
    EXPECT_EQ(numbered_path(out, (dir + "/abcdefgh.png").c_str(), 4294967295L), 0);
    EXPECT_STREQ(out, "");
    // 1000 + 1 + 30 + "_00007" + ".png" is 1041, which is also refused.
    EXPECT_EQ(numbered_path(out, (dir + "/" + std::string(30, 's')).c_str(), 7), 0);
}

// The header is written once with zero samples and written again after them with the real count.
// The file is opened "w+b" so the second call can rewrite the start of a file that already holds
// data. The expected byte rate is 48000 × 2 bytes, which is 96000.
TEST(OutputsWav, HeaderSizesFollowTheSamples)
{
    // n = 0 checks a header with an empty data chunk: the RIFF size is 36 and the data size is 0.
    for (uint32_t n : {0u, 1u, 4000u}) {
        std::string path = temp_path("w.wav");
        FILE *f = fopen(path.c_str(), "w+b");
        ASSERT_TRUE(f);
        ASSERT_EQ(wav_header(f, 48000, 0), 1);
        for (uint32_t i = 0; i < n; i++) {
            // The sample values do not matter; only their count reaches the header.
            int16_t s = (int16_t)(i * 7);
            fwrite(&s, 2, 1, f);
        }
        ASSERT_EQ(wav_header(f, 48000, n), 1);
        fclose(f);
        std::string w = scratch_read(path);
        ASSERT_EQ(w.size(), 44u + 2 * n);
        EXPECT_EQ(w.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(w, 4), 36 + 2 * n);
        EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(w, 16), 16u);
        EXPECT_EQ(le32(w, 20), 1u | 1u << 16);   // PCM, mono
        EXPECT_EQ(le32(w, 24), 48000u);
        EXPECT_EQ(le32(w, 28), 96000u);
        EXPECT_EQ(le32(w, 32), 2u | 16u << 16);   // block align 2, 16 bits
        EXPECT_EQ(w.substr(36, 4), "data");
        EXPECT_EQ(le32(w, 40), 2 * n);
        remove(path.c_str());
    }
}

TEST(OutputsMachine, FrameLogRecordAndHashLine)
{
    NES_TESTROM(rom, "blargg/instr_test-v5/01-basics.nes");
    ASSERT_TRUE(power_on(rom));
    // A frame has run before the first record, and another runs between the two records.
    rur_run_frame();
    std::string path = temp_path("f.bin");
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(host_write_frame_log_header(f), 1);
    ASSERT_EQ(write_frame_log(f, 0), 1);
    rur_run_frame();
    ASSERT_EQ(write_frame_log(f, 1), 1);
    fclose(f);
    uint64_t ciram = 0, cart = 0, chr = 0;
    rur_ppu_ciram(&ciram);
    // A cartridge without that memory reports false, and the size counts as 0 in the record.
    if (!rur_cart_ram(&cart)) cart = 0;
    if (!rur_chr_ram(&chr)) chr = 0;
    // The record length depends on the cartridge through ciram, cart and chr. 0x1E000, the value
    // checked at record offset 28, equals the 122880 at the end.
    size_t record = 36 + 32 + 256 + 2048 + ciram + cart + chr + 122880;
    std::string log = scratch_read(path);
    // The 12-byte header holds "CYCFRAME" and a 32-bit 2, and the two records follow it back to
    // back. Each record starts with its frame number, then the 64-bit cycle count at offsets
    // 4..11.
    ASSERT_EQ(log.size(), 12 + 2 * record);
    EXPECT_EQ(log.substr(0, 8), "CYCFRAME");
    EXPECT_EQ(le32(log, 8), 2u);
    EXPECT_EQ(le32(log, 12), 0u);
    EXPECT_EQ(le32(log, 12 + record), 1u);
    EXPECT_EQ(le32(log, 12 + 12), 2048u);
    EXPECT_EQ(le32(log, 12 + 16), (uint32_t)ciram);
    EXPECT_EQ(le32(log, 12 + 28), 0x1E000u);
    EXPECT_EQ(le32(log, 12 + 32), 0u);
    // The second record's cycle count is the machine's.
    uint64_t cycles = le32(log, 12 + record + 4) | (uint64_t)le32(log, 12 + record + 8) << 32;
    // Nothing runs after the second record, so its cycle count must equal the machine's current
    // count exactly.
    EXPECT_EQ(cycles, rur_cycle_count());
    remove(path.c_str());

    char *buf = nullptr;
    size_t len = 0;
    // The hash line is captured in memory. buf and len are valid only after fclose, and the buffer
    // is the caller's to free.
    FILE *m = open_memstream(&buf, &len);
    ASSERT_EQ(write_hash_line(m, 1), 1);
    fclose(m);
    std::string line(buf, len);
    free(buf);
    const std::string h16 = "%h%h%h%h%h%h%h%h%h%h%h%h%h%h%h%h";
    std::string form =
        "1 trace=" + h16 + " mem=" + h16 +
        " PC=%h%h%h%h A=%h%h X=%h%h Y=%h%h S=%h%h P=%h%h int=%b%b cycles=" + std::to_string(rur_cycle_count()) +
        " hw=" + h16 + "\n";
    // The cycle count is matched literally because no frame has run since the frame log was
    // written.
    EXPECT_TRUE(text_shape(line, form.c_str())) << line;
}

TEST(OutputsMachine, MissLogWritesAndMerges)
{
    NES_TESTROM(rom, "blargg/instr_test-v5/01-basics.nes");
    ASSERT_TRUE(power_on(rom));
    // The ROM counters come in 32768-slot pages (slots >> 15), and at least one page is needed. A
    // slot's index is its page shifted by 15, or-ed with the offset above $8000.
    uint64_t slots = rur_run_miss_slots();
    ASSERT_GE(slots, 32768u);
    uint32_t pages = (uint32_t)(slots >> 15);
    std::vector<uint32_t> miss(slots, 0);
    std::vector<uint32_t> ram_miss(65536, 0);
    // Each RAM address has 32 opcode bytes, and the log reports how many opcodes were seen there.
    // Value 0x03 counts as two and 0x10 as one, as the "# 0300 9 2" and "# 0400 1 1" lines expect.
    std::vector<uint8_t> opcodes(65536 * 32, 0);
    // These run globals point into this test's vectors, so they are set back to null at the end
    // before the vectors go away.
    rur_run_miss = miss.data();
    rur_run_ram_miss = ram_miss.data();
    rur_run_ram_opcodes = opcodes.data();
    miss[0x0123] = 5;   // page 0, $8123
    // This is the last slot of the last page, offset 0x7FFC, which the log shows as FFFC.
    miss[((uint64_t)(pages - 1) << 15) | 0x7FFC] = 1;
    ram_miss[0x0300] = 9;
    opcodes[0x0300 * 32] = 0x03;   // two opcodes there
    ram_miss[0x0400] = 1;
    opcodes[0x0400 * 32 + 5] = 0x10;

    std::string path = temp_path("miss.txt");
    // The first write must start with no file, or the merge would already add old counts.
    remove(path.c_str());
    testing::internal::CaptureStdout();
    ASSERT_EQ(write_miss_log(outputs_named({"--miss-log", path.c_str()}).miss_log), 1);
    std::string said = testing::internal::GetCapturedStdout();
    // The count on stdout covers only the two ROM addresses; the RAM addresses appear only as '#'
    // lines in the file.
    EXPECT_EQ(said, "miss-log: 2 ROM addresses started an instruction on the interpreter this run -> " + path + "\n");
    std::string first = scratch_read(path);
    char last_line[64];
    snprintf(last_line, sizeof last_line, "4k:%02X:FFFC 1\n", pages - 1);
    EXPECT_NE(first.find("# Written by "), std::string::npos);
    EXPECT_NE(first.find("4k:00:8123 5\n"), std::string::npos);
    EXPECT_NE(first.find(last_line), std::string::npos);
    EXPECT_NE(first.find("# 2 RAM addresses also started an instruction this run (not seedable).\n"),
              std::string::npos);
    EXPECT_NE(first.find("# 0300 9 2\n# 0400 1 1\n# 1 addresses with one opcode, 1 with several\n"), std::string::npos);

    // Merging the file into the same counters doubles them; foreign forms are read too.
    FILE *f = fopen(path.c_str(), "a");
    fprintf(f, "%x:%x 4\n", (pages + 1) / 2 + 5, 0x8200);   // old bank form beyond the image: ignored
    fprintf(f, "0:9000 0\n");                               // old bank form, count 0 adds 1
    fprintf(f, "8300\n");                                   // address only, no count: adds 1
    fprintf(f, "4k:00:7000 3\n");                           // below $8000: ignored
    fclose(f);
    testing::internal::CaptureStdout();
    // The in-memory counters still hold 5 and 1, and the file adds the same again, giving 10 and
    // 2. The appended lines add a count of 1 each at $9000 and $8300.
    ASSERT_EQ(write_miss_log(outputs_named({"--miss-log", path.c_str()}).miss_log), 1);
    testing::internal::GetCapturedStdout();
    std::string second = scratch_read(path);
    EXPECT_NE(second.find("4k:00:8123 10\n"), std::string::npos);
    snprintf(last_line, sizeof last_line, "4k:%02X:FFFC 2\n", pages - 1);
    EXPECT_NE(second.find(last_line), std::string::npos);
    // These are matched without a page, since only the address and count are checked.
    EXPECT_NE(second.find(":9000 1\n"), std::string::npos);
    EXPECT_NE(second.find(":8300 1\n"), std::string::npos);
    EXPECT_EQ(second.find(":8200 "), std::string::npos);
    EXPECT_EQ(second.find(":7000 "), std::string::npos);
    remove(path.c_str());
    rur_run_miss = nullptr;
    rur_run_ram_miss = nullptr;
    rur_run_ram_opcodes = nullptr;
}

// Every output kind is checked while preparing, before any frame runs, and reports the same stderr
// line with the system's error text. The missing_dir directory is never created.
TEST(OutputsPrepare, UnwritablePathsFailBeforeTheRun)
{
    NES_TESTROM(rom, "blargg/instr_test-v5/01-basics.nes");
    ASSERT_TRUE(power_on(rom));
    std::string bad = temp_path("missing_dir") + "/x.out";
    struct Case {
        const char *what;
        std::vector<const char *> args;   // the path follows the last
    } cases[] = {
        {"hash", {"--hash-out"}},
        {"trace", {"--trace-frame", "3", "--trace-out"}},
        {"frame log", {"--frame-log"}},
        {"wav", {"--wav-out"}},
        {"state dump", {"--state-frame", "1", "--state-out"}},
        {"memory dump", {"--mem-frame", "1", "--mem-out"}},
        {"ring", {"--ring-out"}},
        {"ram views", {"--ram-view-list"}},
        {"screenshot", {"--shot-every", "10", "--screenshot"}},
        {"presentation", {"--present-out"}},
        {"miss log", {"--miss-log"}},
        {"capture log", {"--capture-log"}},
    };
    for (const Case &c : cases) {
        std::vector<const char *> args = c.args;
        args.push_back(bad.c_str());
        HostOutputs o = outputs_named(args);
        testing::internal::CaptureStderr();
        // Stdout is captured only to keep the test quiet; its text is not checked.
        testing::internal::CaptureStdout();
        EXPECT_EQ(host_outputs_prepare(&o), 0) << c.what;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot write " + bad + ": No such file or directory\n")
            << c.what;
        // Abandon is called after each failed prepare so no case leaves files open for the next
        // one.
        host_outputs_abandon(&o);
    }
}

// Preparing only probes the paths. An existing miss log keeps its content, and a screenshot path
// that did not exist is not created.
TEST(OutputsPrepare, ProbedFilesAreLeftAsTheyWere)
{
    NES_TESTROM(rom, "blargg/instr_test-v5/01-basics.nes");
    ASSERT_TRUE(power_on(rom));
    std::string existing = temp_path("keep.txt"), fresh = temp_path("fresh.png");
    FILE *f = fopen(existing.c_str(), "w");
    fputs("4k:00:8000 2\n", f);
    fclose(f);
    remove(fresh.c_str());
    HostOutputs o = outputs_named({"--miss-log", existing.c_str(), "--screenshot", fresh.c_str()});
    ASSERT_EQ(host_outputs_prepare(&o), 1);
    EXPECT_EQ(scratch_read(existing), "4k:00:8000 2\n");
    EXPECT_EQ(access(fresh.c_str(), F_OK), -1);
    host_outputs_abandon(&o);
    // For a miss log, prepare puts its counters in the run globals, and this test releases them
    // with free and clears the pointers.
    free(rur_run_miss);
    free(rur_run_ram_miss);
    free(rur_run_ram_opcodes);
    rur_run_miss = nullptr;
    rur_run_ram_miss = nullptr;
    rur_run_ram_opcodes = nullptr;
    remove(existing.c_str());
}

// A trace is written only when its frame comes: a run that stops before it
// (a stop signal) leaves the file of that name as it was, as a dump does;
// a run that reaches it replaces the file with the frame's trace.
TEST(OutputsPrepare, ATraceWhoseFrameNeverComesLeavesItsFile)
{
    NES_TESTROM(rom, "blargg/instr_test-v5/01-basics.nes");
    ASSERT_TRUE(power_on(rom));
    std::string dir = scratch_dir("trace_never"), trace = dir + "/trace.txt";
    const struct {
        const char *frame;
        bool written;
    } cases[] = {{"2", false}, {"1", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame);
        scratch_write(trace, "an earlier trace\n");
        HostOutputs o = outputs_named({"--trace-frame", c.frame, "--trace-out", trace.c_str()});
        ASSERT_EQ(host_outputs_prepare(&o), 1);
        for (long frame = 0; frame < 2; frame++) {
            // Each frame is run between a begin and an end for the same number, and finish then
            // gets the count of frames run.
            host_outputs_frame_begin(&o, frame);
            rur_run_frame();
            ASSERT_EQ(host_outputs_frame_end(&o, frame), 1);
        }
        EXPECT_EQ(host_outputs_finish(&o, 2), 1);
        std::string now = scratch_read(trace);
        if (c.written) EXPECT_NE(now.find(" INSN PC="), std::string::npos) << now.substr(0, 200);
        else EXPECT_EQ(now, "an earlier trace\n");
        // Whether the trace was written or not, no temporary file may stay beside it.
        EXPECT_EQ(scratch_names(dir), std::vector<std::string>{"trace.txt"}) << "a temporary stayed";
    }
    // The scratch directory is removed as a whole. The path is quoted for the shell.
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}
