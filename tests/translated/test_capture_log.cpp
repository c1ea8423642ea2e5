// The capture log: interpreted RAM instructions, snapshots and volatile
// stores recorded while a cartridge rewrites its RAM code, the file against a
// golden text, its merge with an existing file (malformed lines skipped), a
// second write in the same run that adds nothing twice, and write failures
// that leave the old file alone.  Capture starts once per process and never
// stops, so each scenario runs in a child process of its own.
#include <gtest/gtest.h>

#include "base/save_atomic.h"
#include "machine/capture_log.h"
#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/ramview.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "translated/views.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const uint32_t K = 1024;

// Runs fn in a child process (fresh capture state); fails when it fails.
void isolated(const std::function<void()> &fn)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        fn();
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's failures above";
}

// The merged log written as the program's door writes it: replaced whole
// through the atomic writer (the door's look at where it lands is the
// host's, not the log's).
int written_whole(const char *path, const void *data, size_t size, void *)
{
    return save_atomic_checked(path, data, size, nullptr, nullptr);
}

int64_t capture_write(const char *path, const char *name)
{
    return rur_ramview_capture_write_through(path, name, written_whole, nullptr);
}

std::string scratch(const char *name)
{
    std::string path =
        (std::filesystem::temp_directory_path() / ("capture-" + std::to_string(getpid()) + "-" + name)).string();
    unlink(path.c_str());
    return path;
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void spill(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string hex(const uint8_t *data, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02X", data[i]);
        s += b;
    }
    return s;
}

uint32_t fnv1a(const uint8_t *data, size_t n)
{
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < n; i++) h = (h ^ data[i]) * 0x01000193u;
    return h;
}

const std::string HEADER =
    "# RAM code that ran on the interpreter with no compiled view (cycle backend).\n"
    "# Written by testprog --capture-log (merged across runs); game.toml [game] cycle_capture_file.\n"
    "# insn ADDR BYTES COUNT | code ADDR HASH COUNT PCS + data HEX (1026 bytes) | volatile ADDR VALUE IMAGE COUNT\n";

std::string code_lines(uint16_t base, const uint8_t *image, uint32_t count, const char *pcs)
{
    char head[64];
    snprintf(head, sizeof head, "code %04X %08X %u ", base, fnv1a(image, 1026), count);
    return head + std::string(pcs) + "\ndata " + hex(image, 1026) + "\n";
}

// One view, JMP at $0023 with live operands (key $C0DE0000), over an NROM
// cartridge whose program stores JMP ($4C) at $0023 and jumps there, except
// every fourth of nine passes, which stores JMP ($6C, to $0030) instead: the
// view is rejected and the interpreter runs (and the capture records) it.
void view0_run(void);
const uint16_t E0[] = {0x0023}, R0[] = {0x0023, 1};
const uint8_t B0[] = {0x4C};
const rur_ram_view V0 = {view0_run, E0, R0, B0, 1, 1, 0x1000AAAA, 0xC0DE0000};
const rur_ram_view *const TABLE[] = {&V0};

void view0_run(void)
{
    if (cpu.pc == 0x0023 && !hw_frame_done) cpu_interp_step();
}

const std::vector<uint8_t> PROGRAM = {
    0xA2, 0xFF, 0x9A, 0xA9, 0x00, 0x85, 0x10,   // 8000 LDX #$FF; TXS; LDA #0; STA $10
    0xE6, 0x10, 0xA5, 0x10,                     // 8007 loop: INC $10; LDA $10
    0xC9, 0x09, 0xF0, 0x2F,                     // 800B CMP #9; BEQ done
    0x29, 0x03, 0xF0, 0x0F,                     // 800F AND #3; BEQ rewrite
    0xA9, 0x4C, 0x85, 0x23,                     // 8013 LDA #$4C; STA $23
    0xA9, 0x3B, 0x85, 0x24,                     // 8017 LDA #<back; STA $24
    0xA9, 0x80, 0x85, 0x25,                     // 801B LDA #>back; STA $25
    0x4C, 0x23, 0x00,                           // 801F JMP $0023
    0xA9, 0x30, 0x85, 0x24,                     // 8022 rewrite: LDA #$30; STA $24
    0xA9, 0x00, 0x85, 0x25,                     // 8026 LDA #0; STA $25
    0xA9, 0x3B, 0x85, 0x30,                     // 802A LDA #<back; STA $30
    0xA9, 0x80, 0x85, 0x31,                     // 802E LDA #>back; STA $31
    0xA9, 0x6C, 0x85, 0x23,                     // 8032 LDA #$6C; STA $23
    0x4C, 0x23, 0x00,                           // 8036 JMP $0023
    0xEA, 0xEA,                                 // 8039
    0x4C, 0x07, 0x80,                           // 803B back: JMP loop
    0x4C, 0x3E, 0x80,                           // 803E done: JMP done
};

void boot(const std::vector<uint8_t> &code, const rur_ram_view *const *views, uint32_t count)
{
    std::vector<uint8_t> v = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0};
    v.resize(16, 0);
    size_t base = v.size();
    v.resize(base + 32 * K, 0xEA);
    memcpy(&v[base], code.data(), code.size());
    v[base + 32 * K - 4] = 0x00;
    v[base + 32 * K - 3] = 0x80;
    v.resize(v.size() + 8 * K, 0);
    ASSERT_EQ(rur_load_ines(v.data(), v.size()), 1);
    rur_ramview_views = views;
    rur_ramview_view_count = count;
    rur_ram_init = 1;   // zeros
    rur_power_on(0);
    rur_run_power_on();
}

// RAM as the program leaves it when it first interprets $0023 (pass 4).
void pass4_image(uint8_t image[1026])
{
    memset(image, 0, 1026);
    image[0x10] = 4;
    image[0x23] = 0x6C;
    image[0x24] = 0x30;
    image[0x25] = 0x00;
    image[0x30] = 0x3B;
    image[0x31] = 0x80;
}

std::string program_golden(uint32_t insn, uint32_t snapshot, uint32_t stores)
{
    uint8_t image[1026];
    pass4_image(image);
    return HEADER + "insn 0023 6C3000 " + std::to_string(insn) + "\n" + code_lines(0x0000, image, snapshot, "0023") +
           "volatile 0023 6C C0DE0000 " + std::to_string(stores) + "\n";
}

TEST(CaptureLog, ProgramRunAgainstGoldenAndWrittenTwice)
{
    isolated([] {
        std::string path = scratch("golden.txt");
        EXPECT_EQ(capture_write(path.c_str(), "testprog"), -1) << "not capturing";
        EXPECT_EQ(access(path.c_str(), F_OK), -1);
        rur_ramview_capture_start();
        ASSERT_EQ(rur_ramview_capturing(), 1);
        boot(PROGRAM, TABLE, 1);
        rur_run_frame();
        ASSERT_EQ(hw.ram[0x10], 9);
        EXPECT_EQ(rur_ramview_stats.ram_interpreted, 2u);
        EXPECT_EQ(rur_ramview_stats.entries, 6u);

        EXPECT_EQ(capture_write(path.c_str(), "testprog"), 1);
        EXPECT_EQ(slurp(path), program_golden(2, 2, 2));

        // A second write in the same run adds nothing twice ...
        EXPECT_EQ(capture_write(path.c_str(), "testprog"), 1);
        EXPECT_EQ(slurp(path), program_golden(2, 2, 2));
        // ... but what ran since.
        rur_ramview_interp(0x0023);
        hw_bus_write(0x0023, 0x4C);
        hw_bus_write(0x0023, 0x6C);
        EXPECT_EQ(capture_write(path.c_str(), "testprog"), 1);
        EXPECT_EQ(slurp(path), program_golden(3, 3, 3));

        // A name-less program is "rur_interp".
        std::string other = scratch("noname.txt");
        EXPECT_EQ(capture_write(other.c_str(), nullptr), 0) << "nothing new since the last write";
        EXPECT_NE(slurp(other).find("# Written by rur_interp --capture-log"), std::string::npos);
        unlink(other.c_str());
        unlink(path.c_str());
    });
}

TEST(CaptureLog, MergesAnExistingFile)
{
    isolated([] {
        std::string path = scratch("merge.txt");
        uint8_t group1[1026] = {};
        group1[0x10] = 0xA9;   // $0410 LDA #$00
        group1[0x12] = 0x00;   // $0412 BRK
        group1[0x13] = 0x77;
        std::string data1 = "data " + hex(group1, 1026) + "\n";
        std::string existing = "# old header\n"
                               "insn 0023 6C3000 5\n"
                               "insn 0040 a907 3\r\n"     // lower-case hex, CRLF
                               "insn 0050 zz 1\n"         // bad hex
                               "insn 0900 EA 4\n"         // no index on a cartridge
                               "insn 0060 A9051 2\n"      // odd digit ignored
                               "insn 0061 A9051122 2\n"   // eight characters
                               "volatile 0023 6C C0DE0000 3\n"
                               "volatile 10023 6C 0 1\n"   // address out of range
                               "volatile 0023 1FF 0 1\n"   // value out of range
                               "code 0010 00000000 4 0010\n" +
                               data1 +   // base not a group start
                               "code 0400 DEADBEEF 4 0410,0412,0800\n" + data1 + "code 0000 00000000 9 0030\ndata " +
                               std::string(2050, '0') + "\n" +
                               "code 0000 00000000 9 0030\n"   // no data line: the next line counts
                               "insn 0041 07 1\n"
                               "something else\n"
                               "volatile 0041 01 00000001 2";   // last line without LF
        spill(path, existing);

        rur_ramview_capture_start();
        boot(PROGRAM, TABLE, 1);
        rur_run_frame();
        EXPECT_EQ(capture_write(path.c_str(), "testprog"), 4);
        uint8_t image[1026];
        pass4_image(image);
        std::string got = slurp(path);
        std::string expect = HEADER +
                             "insn 0023 6C3000 7\n"
                             "insn 0040 A907 3\n"
                             "insn 0041 07 1\n"
                             "insn 0060 A905 2\n" +
                             code_lines(0x0000, image, 2, "0023") + code_lines(0x0400, group1, 4, "0410,0412") +
                             "volatile 0023 6C C0DE0000 5\n"
                             "volatile 0041 01 00000001 2\n";
        EXPECT_EQ(got, expect);
        unlink(path.c_str());
    });
}

TEST(CaptureLog, InterpretedInstructionsAndSnapshots)
{
    isolated([] {
        rur_ramview_capture_start();
        boot({0x4C, 0x00, 0x80}, TABLE, 1);
        uint8_t *ram = hw.ram;
        ram[0x60] = 0xA9, ram[0x61] = 0x05;                        // LDA #5
        ram[0x70] = 0xA5, ram[0x71] = 0x10;                        // LDA $10, operand rewritten below
        ram[0x3FF] = 0xAD, ram[0x400] = 0x34, ram[0x401] = 0x12;   // LDA $1234 in the last bytes of group 0
        ram[0x150] = 0xEA;                                         // stack page
        for (int i = 0; i < 1000; i++) rur_ramview_interp(0x0060);
        rur_ramview_interp(0x0070);
        ram[0x71] = 0x11;
        rur_ramview_interp(0x0070);
        rur_ramview_interp(0x03FF);
        rur_ramview_interp(0x0150);
        ram[0x500] = 0x02;   // JAM: one byte
        rur_ramview_interp(0x0500);
        EXPECT_EQ(rur_ramview_stats.ram_interpreted, 1005u);

        std::string path = scratch("interp.txt");
        EXPECT_EQ(capture_write(path.c_str(), "testprog"), 5);
        uint8_t group0[1026];
        memcpy(group0, ram, 1024);
        group0[1024] = 0x34, group0[1025] = 0x12;
        group0[0x71] = 0x10;   // the snapshot was taken before the operand changed
        uint8_t group1[1026];
        memcpy(group1, ram + 0x400, 1024);
        group1[1024] = ram[0], group1[1025] = ram[1];
        std::string want = HEADER +
                           "insn 0060 A905 1000\n"
                           "insn 0070 A510 1\n"
                           "insn 0070 A511 1\n"
                           "insn 03FF AD3412 1\n"
                           "insn 0500 02 1\n" +
                           code_lines(0x0000, group0, 1003, "0060,0070,03FF") + code_lines(0x0400, group1, 1, "0500");
        EXPECT_EQ(slurp(path), want);
        unlink(path.c_str());
    });
}

TEST(CaptureLog, FailedWritesKeepTheOldFile)
{
    isolated([] {
        rur_ramview_capture_start();
        boot({0x4C, 0x00, 0x80}, TABLE, 1);
        hw.ram[0x60] = 0xEA;
        rur_ramview_interp(0x0060);
        std::string dir = scratch("dir");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        EXPECT_EQ(capture_write(dir.c_str(), "testprog"), -1) << "a directory is not replaced";
        struct stat st;
        EXPECT_EQ(stat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        std::string missing = dir + "/no/such/dir/log.txt";
        EXPECT_EQ(capture_write(missing.c_str(), "testprog"), -1);
        // A failed write counts nothing as written: the next good write has it all.
        std::string good = dir + "/log.txt";
        EXPECT_EQ(capture_write(good.c_str(), "testprog"), 1);
        EXPECT_NE(slurp(good).find("insn 0060 EA 1\n"), std::string::npos);
        unlink(good.c_str());
        rmdir(dir.c_str());
    });
}

TEST(CaptureLog, InstructionLengths)
{
    struct {
        uint8_t op;
        int length;
    } cases[] = {
        {0x00, 2}, {0x20, 3}, {0x40, 1}, {0x60, 1}, {0x4C, 3}, {0x6C, 3}, {0xA9, 2}, {0xA2, 2}, {0xA0, 2}, {0xEA, 1},
        {0x0A, 1}, {0x9A, 1}, {0xBA, 1}, {0x1A, 1}, {0xFA, 1}, {0x08, 1}, {0x18, 1}, {0xB1, 2}, {0xA1, 2}, {0x10, 2},
        {0xF0, 2}, {0x94, 2}, {0xB6, 2}, {0xBE, 3}, {0xBC, 3}, {0x9D, 3}, {0x99, 3}, {0x02, 1}, {0x12, 1}, {0x22, 1},
        {0x32, 1}, {0x42, 1}, {0x52, 1}, {0x62, 1}, {0x72, 1}, {0x92, 1}, {0xB2, 1}, {0xD2, 1}, {0xF2, 1}, {0x80, 2},
        {0x82, 2}, {0x89, 2}, {0xC2, 2}, {0xE2, 2}, {0x04, 2}, {0x14, 2}, {0x0C, 3}, {0x1C, 3}, {0x9C, 3}, {0x9E, 3},
        {0x9F, 3}, {0x93, 2}, {0x0B, 2}, {0x8B, 2}, {0xAB, 2}, {0xCB, 2}, {0xEB, 2}, {0xBB, 3}, {0x9B, 3}, {0x03, 2},
        {0x13, 2}, {0x0F, 3}, {0xFF, 3}, {0xA7, 2}, {0xB7, 2},
    };
    for (auto &c : cases) EXPECT_EQ(cpu6502_op_length(c.op), c.length) << std::hex << (int)c.op;
}

}   // namespace
