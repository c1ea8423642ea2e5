// The program from the command line: start-up and its identity checks,
// headless runs with hash lines, input scripts and Zapper schedules, and the
// battery save that a run writes once it ran (none when it stops while it
// is prepared).
#include "host/cmdline.h"
#include "host/headless.h"
#include "host/host_main.h"
#include "host/startup.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "tests/text_shape.h"
#include "tests/machine_fixture.h"
#include "tests/scratch_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// NROM cartridge whose program loops on a JMP at $C000. battery: 8 KiB of
// battery-backed PRG RAM (NES 2.0 header).
std::string loop_cart(bool battery)
{
    // With battery set, the cartridge is an NES 2.0 image with flags6 bit 1 (battery) and a byte
    // 10 upper nibble of 7, which gives 64 << 7 = 8192 bytes of PRG NVRAM. That is the size the
    // battery test expects from the save. Without it, the cartridge is a plain iNES 1.0 image.
    std::vector<uint8_t> v = battery ? fixture_image({.prg = 16384, .chr = 8192, .flags6 = 0x02, .ram10 = 0x70})
                                     : fixture_image({.prg = 16384, .chr = 8192, .nes2 = false});
    std::string img(v.begin(), v.end());
    // The three bytes 4C 00 C0 are JMP $C000. They go at the first PRG byte, just past the 16-byte
    // header. A 16 KiB NROM bank appears at both $8000 and $C000, so this byte sits at $C000 and
    // the jump lands on itself.
    const char loop[] = {'\x4C', '\x00', '\xC0'};
    memcpy(&img[16], loop, 3);
    // Offset 0x3FFC of the 16 KiB bank is $FFFC, the reset vector: low byte 0x00 and high byte
    // 0xC0 make the CPU start at $C000.
    img[16 + 0x3FFC] = 0x00;
    img[16 + 0x3FFD] = (char)0xC0;
    return img;
}

// The exit code of host_main, with everything it printed to stdout and stderr during the call.
struct HostRun {
    int code;
    std::string out, err;
};

// The argument list is copied into a static vector that is never cleared, so the char pointers
// stay valid for the rest of the test process. This holds even after run_host returns.
HostRun run_host(std::vector<std::string> args)
{
    static std::vector<std::vector<std::string>> keep;   // options point into argv
    args.insert(args.begin(), "nesostrel");
    keep.push_back(args);
    std::vector<char *> argv;
    for (auto &a : keep.back()) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The count excludes the trailing nullptr that ends argv.
    int code = host_main((int)argv.size() - 1, argv.data());
    HostRun r{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    // A run can turn translated code off (an allowed PRG mismatch sets rur_run_native to 0), so it
    // is set back to 1 before the next run or test.
    rur_run_native = 1;
    return r;
}

// An MMC1 header with 0x40000 = 256 KiB of PRG, no CHR ROM, 8 KiB of CHR RAM and 8 KiB of battery
// PRG NVRAM. The memset zeroes every other field (nes2, timing, submapper), so copies that change
// one field differ from it in that field only.
nes_cart_info sample_info()
{
    nes_cart_info c;
    memset(&c, 0, sizeof c);
    c.prg_size = 0x40000;
    c.chr_size = 0;
    c.prg_nvram = 0x2000;
    c.chr_ram = 0x2000;
    c.mapper = 1;
    c.battery = 1;
    c.data_offset = 16;
    return c;
}

}   // namespace

TEST(Identity, HeaderDigestAndPrgHashChecks)
{
    nes_cart_info ines = sample_info();
    const uint32_t prg = 0x12345678;
    // The expected digest comes from the iNES header with region 0 and a last argument of 0. The
    // third member is the PRG hash that each case's actual value is compared with.
    HostBuildIdentity id = {"game", host_startup_header_digest(&ines, 0, 0), prg};
    nes_cart_info nes2_ntsc = ines, nes2_pal = ines, nes2_multi = ines, other = ines;
    nes2_ntsc.nes2 = 1;
    nes2_pal.nes2 = 1;
    nes2_pal.timing = 1;
    nes2_multi.nes2 = 1;
    nes2_multi.timing = 2;
    other.submapper = 5;

    // Every header mismatch prints this same line and returns 2, whatever field differs.
    const char META[] = "Cartridge metadata differs from the compiled program; regenerate native code\n";
    const struct {
        const char *name;
        const nes_cart_info *info;
        int region;
        HostBuildIdentity id;
        uint32_t actual;
        int code;
        const char *err;
    } cases[] = {
        {"iNES 1.0", &ines, 0, id, prg, 0, ""},
        {"NES 2.0 NTSC", &nes2_ntsc, 0, id, prg, 0, ""},
        {"NES 2.0 multi-region", &nes2_multi, 0, id, prg, 0, ""},
        {"NES 2.0 PAL in an NTSC run", &nes2_pal, 0, id, prg, 2, META},
        {"other header field", &other, 0, id, prg, 2, META},
        {"PRG hash", &ines, 0, id, 0xCAFEF00D, 2,
         "PRG ROM does not match the ROM 'game' was ostreliled from (hash CAFEF00D, expected 12345678)\n"},
        {"checks off without a program name", &other, 0, {nullptr, 1, 2}, 3, 0, ""},
    };
    // Cleared so the PRG hash case fails with 2 here: with the variable set, a hash mismatch is
    // let through instead (see the next test).
    unsetenv("NESOSTREL_ALLOW_PRG_MISMATCH");
    for (auto &c : cases) {
        testing::internal::CaptureStderr();
        int code = host_startup_identity(c.info, c.region, &c.id, c.actual, false);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    }

    // A PAL build accepts the PAL header through its own variant.
    HostBuildIdentity pal_id = {"game", host_startup_header_digest(&nes2_pal, 1, 1), prg};
    // The PAL digest is made with region 1 and last argument 1, and checked in a PAL run (region
    // 1), so it matches the PAL header.
    EXPECT_EQ(host_startup_identity(&nes2_pal, 1, &pal_id, prg, false), 0);

    // Mapper 71 tries only the variants of the header's own NES 2.0 flag.
    nes_cart_info m71 = ines;
    m71.mapper = 71;
    m71.nes2 = 1;
    HostBuildIdentity m71_id = {"game", host_startup_header_digest(&m71, 0, 0), prg};
    testing::internal::CaptureStderr();
    // The digest is taken from this very header, but with 0 as its last argument while the header
    // sets nes2. For mapper 71 the check does not try that digest, so it returns 2.
    EXPECT_EQ(host_startup_identity(&m71, 0, &m71_id, prg, false), 2);
    // Ends the capture; the message is not checked, but a capture must be closed before the next
    // one starts.
    testing::internal::GetCapturedStderr();
}

TEST(Identity, AllowedPrgMismatchTurnsTranslatedCodeOff)
{
    nes_cart_info ines = sample_info();
    HostBuildIdentity id = {"game", host_startup_header_digest(&ines, 0, 0), 0x11111111};
    setenv("NESOSTREL_ALLOW_PRG_MISMATCH", "1", 1);
    // Set to 1 first so that the drop to 0 proves the PRG mismatch itself turned translated code
    // off.
    rur_run_native = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_startup_identity(&ines, 0, &id, 0x22222222, false), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rur_run_native, 0);
    // The allowed mismatch is reported in exactly one line, and that line names the interpreter.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("interpreter"), std::string::npos) << err;

    // A header mismatch still fails.
    nes_cart_info other = ines;
    // The environment variable only relaxes the PRG hash; a changed mapper still fails with 2.
    other.mapper = 4;
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_startup_identity(&other, 0, &id, 0x22222222, false), 2);
    testing::internal::GetCapturedStderr();
    // Both the variable and the flag are restored so later tests start from the defaults.
    unsetenv("NESOSTREL_ALLOW_PRG_MISMATCH");
    rur_run_native = 1;
}

// Bytes of the player's files reach the terminal with their control bytes
// shown as \xNN: an escape sequence in a cheat or a script line is shown,
// not obeyed by the terminal.
TEST(HostMain, FileBytesReachTheTerminalEscaped)
{
    std::string rom = scratch_path("host_", "escaped.nes"), cheats = scratch_path("host_", "escaped_cheats.txt"),
                script = scratch_path("host_", "escaped_input.txt");
    scratch_write(rom, loop_cart(false));
    // The cheat line holds ESC, BEL and a 0xFF byte. Each one appears in the message as the four
    // characters \xNN.
    scratch_write(cheats, "\x1b[2J\x07\xff\n");
    HostRun r = run_host({rom, "--frames", "1", "--no-save", "--cheats", cheats});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "[cheats] ignoring '\\x1b[2J\\x07\\xff': not a Game Genie code\n");
    // The script line has an OSC sequence inside a bad disk command and ends in CRLF. The expected
    // message shows the escapes but no \r, so the line ending is dropped before it is reported.
    scratch_write(script, "5 DISK_\x1b]0;title\x07 1\r\n");
    r = run_host({rom, "--frames", "1", "--no-save", "--input", script});
    // A bad disk command fails the whole run with exit code 2.
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, script + ": bad disk command: DISK_\\x1b]0;title\\x07 1\n");
}

TEST(HostMain, StartupFailures)
{
    std::string junk = scratch_path("host_", "junk.nes");
    scratch_write(junk, "this is not a cartridge");
    HostRun r = run_host({junk, "--frames", "1", "--no-save"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "cannot load selected ROM (invalid or unsupported cartridge)\n");

    // An image that cannot be read says so, and why: a missing one and a
    // folder are not cartridges of an unsupported format.
    std::string missing = scratch_path("host_", "missing.nes");
    r = run_host({missing, "--frames", "1"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "cannot read " + missing + ": " + strerror(ENOENT) + "\n");
    // testing::TempDir() is a directory, refused as not a regular file.
    r = run_host({testing::TempDir(), "--frames", "1", "--no-save"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "cannot read " + testing::TempDir() + ": not a regular file\n");
    std::string fifo = scratch_path("host_", "fifo.nes"), big = scratch_path("host_", "big.nes");
    unlink(fifo.c_str());
    // Opening a FIFO for reading blocks until a writer appears. The alarm ends the test process
    // after 60 s if the host ever does open it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    scratch_write(big, "NES\x1a");
    // 64 << 20 is 67108864, so the file is one byte over the limit; truncate makes it without
    // writing those bytes.
    ASSERT_EQ(truncate(big.c_str(), (64 << 20) + 1), 0);
    alarm(60);
    r = run_host({fifo, "--frames", "1", "--no-save"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "cannot read " + fifo + ": not a regular file\n");
    r = run_host({big, "--frames", "1", "--no-save"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "cannot read " + big + ": larger than the 64 MiB an NES ROM or disk image may be\n");
    // Cancels the pending alarm once both reads have returned.
    alarm(0);
    unlink(fifo.c_str());
    unlink(big.c_str());

    // Without an image the usage is printed with exit code 2; rfind at position 0 checks that
    // stderr starts with it.
    r = run_host({"--frames", "1"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("usage: nesostrel <rom.nes | disk.fds>", 0), 0u) << r.err;

    std::string rom = scratch_path("host_", "align.nes");
    scratch_write(rom, loop_cart(false));
    // Alignment 4 is outside the 0..3 an NTSC run allows.
    r = run_host({rom, "--frames", "1", "--align", "4"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--align: 0..3 for this region\n");
    // The non-battery cartridge has no nonvolatile storage, so asking for a save file is refused.
    r = run_host({rom, "--frames", "1", "--save-file", scratch_path("host_", "nobattery.sav")});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "save region 0 has no nonvolatile storage\n");
    // A save path equal to the ROM path is refused, so the image cannot be overwritten by a save.
    r = run_host({rom, "--frames", "1", "--save-file", rom});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "save files must be different from the ROM image\n");
}

TEST(HostMain, HashLinesForEachFrame)
{
    std::string rom = scratch_path("host_", "hash.nes"), hashes = scratch_path("host_", "hash.txt");
    scratch_write(rom, loop_cart(false));
    // With --frames 5 the summary on stdout reports native mode and five frames.
    HostRun r = run_host({rom, "--frames", "5", "--hash-out", hashes, "--no-save"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("mode=native frames=5 cycles="), std::string::npos) << r.out;
    std::string text = scratch_read(hashes, "<missing>");
    // Sixteen %h in a row, used for each of the 64-bit fields of a hash line.
    const std::string h16 = "%h%h%h%h%h%h%h%h%h%h%h%h%h%h%h%h";
    const std::string shape =
        "%n trace=" + h16 + " mem=" + h16 + " PC=C00%d A=%h%h X=%h%h Y=%h%h S=%h%h P=%h%h int=%b%b cycles=%n hw=" + h16;
    size_t start = 0;
    int n = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::string l = text.substr(start, end - start);
        std::vector<long long> m;
        // text_shape fills m with the values it captures; the first one, from the leading %n, is
        // the frame index, which must count up from 0.
        ASSERT_TRUE(text_shape(l, shape.c_str(), &m)) << l;
        // The loop's JMP spans $C000 to $C002, so the PC at each frame's end has a last digit of
        // 0, 1 or 2.
        EXPECT_LE(l[l.find("PC=C00") + 6], '2') << l;
        EXPECT_EQ(m[0], n);
        n++;
        start = end + 1;
    }
    // One line per frame: --frames 5 gives exactly five.
    EXPECT_EQ(n, 5);
}

TEST(HostMain, BatterySaveWrittenByARunThatRan)
{
    std::string rom = scratch_path("host_", "battery.nes"), save = scratch_path("host_", "battery.sav");
    scratch_write(rom, loop_cart(true));
    // Removed first so that any save found afterwards must come from this run.
    remove(save.c_str());
    // Fails while the run is prepared (the state file does not exist): no save.
    HostRun r =
        run_host({rom, "--frames", "3", "--save-file", save, "--load-state", scratch_path("host_", "none.state")});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(scratch_read(save, "<missing>"), "<missing>");

    remove(save.c_str());
    r = run_host({rom, "--frames", "3", "--save-file", save});
    EXPECT_EQ(r.code, 0) << r.err;
    // A completed run writes the whole 8192-byte PRG NVRAM that loop_cart(true) declares.
    EXPECT_EQ(scratch_read(save, "<missing>").size(), 8192u);

    // A 100-byte file has the wrong size: the run refuses it with exit code 2.
    scratch_write(save, std::string(100, 'x'));
    r = run_host({rom, "--frames", "3", "--save-file", save});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "invalid save " + save + ": expected exactly 8192 bytes\n");
    EXPECT_EQ(scratch_read(save, "<missing>"), std::string(100, 'x'));   // a refused save is never overwritten
}

TEST(InputScript, StepsPortsAndButtons)
{
    std::string script = scratch_path("host_", "input.txt");
    // A line is read whole, however long: its words past 255 characters
    // still count, and none of them is read as a line of its own.
    std::string longline = "9 B" + std::string(252, ' ') + "3 A\n";
    scratch_write(script, "# comment\n"
                          "\n"
                          "   0 A+B\n"
                          "0 start\n"   // the later step for the same frame and port wins
                          "2 2:A\n"     // port 1
                          "3 5:A\n"     // no prefix, no known button: nothing pressed
                          "4 up\tDown+left RIGHT select\n"
                          "5 -\n"
                          "6\n"
                          "no frame number\n" +
                              longline + "12 1:SELECT\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load_input(script.c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "input: 9 steps, 0 disk events from " + script + "\n");
    // The words that do nothing, and the line without a frame, are named.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), script + ":6: not a button, ignored: '5:A'\n" + script +
                                                          ":10: no frame number; line ignored: 'no frame number'\n" +
                                                          script + ":11: not a button, ignored: '3'\n");
    // From these values: A is 0x80, B 0x40, Select 0x20 and Start 0x10, with the four directions
    // together 0x0F (4 gives 0x20 | 0x0F = 0x2F). A "1:" prefix is port 0 and "2:" is port 1. Both
    // "-" and a frame with no words record a step of 0.
    const struct {
        int64_t frame;
        uint8_t port, buttons;
    } expect[] = {
        {0, 0, 0xC0}, {0, 0, 0x10}, {2, 1, 0x80}, {3, 0, 0x00},  {4, 0, 0x2F},
        {5, 0, 0x00}, {6, 0, 0x00}, {9, 0, 0xC0}, {12, 0, 0x20},
    };
    ASSERT_EQ(host_script_count, 9);
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(host_script[i].frame, expect[i].frame) << i;
        EXPECT_EQ(host_script[i].port, expect[i].port) << i;
        EXPECT_EQ(host_script[i].buttons, expect[i].buttons) << i;
    }
    // Ticking frame 0 leaves seat 0 at 0x10: of the two steps for that frame and port, the Start
    // one comes later.
    input_tick(0);
    EXPECT_EQ(host_seats[0], 0x10);
    input_tick(2);
    EXPECT_EQ(host_seats[1], 0x80);
    input_tick(4);
    EXPECT_EQ(host_seats[0], 0x2F);
    // Releases the loaded script before the next load_input calls.
    host_input_free();

    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_input(scratch_path("host_", "absent.txt").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cannot read " + scratch_path("host_", "absent.txt") + ": No such file or directory\n");

    // One bad disk command makes load_input return false, as the host run above shows with exit
    // code 2.
    scratch_write(script, "5 DISK_NOSUCH 1A\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_input(script.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), script + ": bad disk command: DISK_NOSUCH 1A\n");
}

TEST(ZapperSchedule, OrderedLinesOnly)
{
    std::string path = scratch_path("host_", "zapper.txt");
    // Every rejected file prints this same line, and the count drops to 0 after a rejection.
    const std::string bad = path + ": Zapper input is ordered lines of FRAME X Y TRIGGER(0|1)\n";
    // Three hundred spaces push the text that follows past the 255th byte of its line.
    const std::string wide(300, ' ');
    const struct {
        std::string text;
        bool ok;
        int count;
    } cases[] = {
        {"# aim\n0 10 20 0\n\n5 300 -1 1  # off screen\n5 1 2 0\n", true, 3},
        {"10 1 1 0\n5 1 1 0\n", false, 0},
        {"1 2 3\n", false, 0},
        {"1 2 3 2\n", false, 0},
        {"1 2 3 1 x\n", false, 0},
        {"-1 2 3 1\n", false, 0},
        // Lines are read whole, however long: junk past their 255th byte is
        // junk, an entry after a long run of blanks is an entry, and a long
        // comment hides nothing after it.
        {"0 1 2 1" + wide + "x\n", false, 0},
        {"0 1 2 1\n" + wide + "5 3 4 0\n", true, 2},
        {"0 1 2 1 #" + wide + "\n5 3 4 0\n", true, 2},
    };
    for (auto &c : cases) {
        scratch_write(path, c.text);
        testing::internal::CaptureStderr();
        // The first 40 characters of the file name the failing case.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(load_zapper_input(path.c_str()), c.ok);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.ok ? "" : bad);
        // The count is checked after every load, so a rejected file is seen to leave no entries
        // from the previous one. Equal frames (5 and 5) are in order, and off-screen coordinates
        // such as 300, -1 are accepted.
        EXPECT_EQ(host_zapper_count, c.count);
    }
    // Frees the entries of the last accepted schedule.
    host_zapper_free();
}
