// Disk images through the program, with the stub BIOS: scheduled disk
// events and their lines, the disk save that keeps what the stub program
// writes and puts it back at the next start, saves that are refused and left
// as they are, a pending swap carried by a save state, the BIOS and loader
// messages, and the disk toast on presentation screenshots.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/rur.h"
#include "tests/scratch_files.h"
#include "tests/testroms.h"

namespace {

// Path of the interpreter binary that every test here runs as a child process; SetUp skips the
// test when it is not executable.
const std::string program = std::string(NES_BIN_DIR) + "/nesostrel-interp";

// Result of one child run: the exit status (-1 when the child did not exit normally) and all it
// wrote to stdout and stderr.
struct ProgramRun {
    int code;
    std::string out, err;
};

// Every scratch file of these tests is named through the "fdsprog_" prefix, so they do not clash
// with other test files.
std::string path(const std::string &name) { return scratch_path("fdsprog_", name); }

// Runs the program with args (and one environment variable when given).
ProgramRun run(const std::vector<std::string> &args, const char *env = nullptr)
{
    // The child's stdout and stderr go to scratch files, which are read once the child has ended
    // and then deleted.
    std::string out = path("stdout.txt"), err = path("stderr.txt");
    // In the child, descriptors 1 and 2 are pointed at the two files before execv, so the
    // program's output lands there.
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        // putenv runs only in the child, so the test process's own environment never sees the
        // variable; the const_cast is needed because putenv takes a non-const char pointer.
        if (env) putenv(const_cast<char *>(env));
        // argv[0] is the program path; the given args follow and a null pointer ends the list, as
        // execv requires.
        std::vector<char *> argv = {const_cast<char *>(program.c_str())};
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv failed; _exit skips atexit handlers and stdio flushing in the
        // forked copy, and the parent then sees exit code 127.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as code -1.
    ProgramRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch_read(out), scratch_read(err)};
    remove(out.c_str());
    remove(err.c_str());
    return r;
}

// The lines of text that begin with prefix, in order.
std::string lines_with(const std::string &text, const std::string &prefix)
{
    std::string kept;
    size_t at = 0;
    // Walks the text one line at a time. For example, "a\nfds: x\nb" with prefix "fds:" gives
    // "fds: x\n". Each kept line gets a newline even if the text's last line had none.
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0) kept += text.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return kept;
}

// Little-endian 32-bit read at a byte offset; the top byte is widened to uint32_t before the shift
// of 24 so that it does not shift into an int's sign bit. There is no bounds check: at + 3 must
// lie inside s.
uint32_t u32(const std::string &s, size_t at)
{
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

// Each test gets fresh scratch copies of the stub BIOS, its sidecar and the two-sided image, and
// starts with no disk save.
class FdsProgram : public ::testing::Test {
protected:
    std::string bios = path("stub.rom"), sidecar = path("stub.toml"), image = path("game.fds"),
                save = path("game.fdssave"), script = path("input.txt");

    void SetUp() override
    {
        if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "nesostrel-interp is not built";
        std::string b = scratch_read(std::string(NES_FDS_DIR) + "/bios.bin");
        scratch_write(bios, b);
        // The sidecar names the stub's CRC-32: the check then takes it as the BIOS.
        char line[64];
        // %08X pads the CRC-32 to eight uppercase hex digits inside the quoted TOML string.
        snprintf(line, sizeof line, "crc32 = \"0x%08X\"\n", nes_crc32((const uint8_t *)b.data(), b.size()));
        scratch_write(sidecar, line);
        scratch_write(image, scratch_read(std::string(NES_FDS_DIR) + "/two_sided.fds"));
        // Removing any leftover save makes the first run report "no disk save yet".
        remove(save.c_str());
    }
    void TearDown() override
    {
        // Removing a file that a test never made simply fails, which is harmless here.
        for (const std::string &p : {bios, sidecar, image, save, script}) remove(p.c_str());
    }
    // The image comes first, then BIOS and frame count; extra options are appended in the order
    // given.
    std::vector<std::string> args(int frames, std::vector<std::string> more = {})
    {
        std::vector<std::string> a = {image, "--fds-bios", bios, "--frames", std::to_string(frames)};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
};

TEST_F(FdsProgram, EventsActAtTheirFrames)
{
    ProgramRun r =
        run(args(70, {"--fds-event", "30:eject", "--fds-event", "40:insert", "--fds-event", "40:eject", "--fds-event",
                      "45:insert=1B", "--fds-event", "50:action", "--fds-event", "51:action"}));
    ASSERT_EQ(r.code, 0) << r.err;
    // The eight CRC digits are copied out of the output itself, so only the rest of the line is
    // checked.
    EXPECT_EQ(lines_with(r.out, "fds: " + image), "fds: " + image + ", 2 sides, BIOS " + bios + " (CRC32 " +
                                                      r.out.substr(r.out.find("(CRC32 ") + 7, 8) + "), drive loaded\n");
    // Events on one frame act in the order given. Insert with no side puts in side 0, and "1B"
    // names side 1. The first action with a disk in only peeks. The next one ejects and schedules
    // a swap to side 0.
    EXPECT_EQ(lines_with(r.out, "[rur disk]"), "[rur disk] f=30 eject\n"
                                               "[rur disk] f=40 insert side 0\n"
                                               "[rur disk] f=40 eject\n"
                                               "[rur disk] f=45 insert side 1\n"
                                               "[rur disk] f=50 disk action: peek (side 1, target -1)\n"
                                               "[rur disk] f=51 eject side 1 (disk action)\n"
                                               "[rur disk] f=51 disk action: swap (side -1, target 0)\n");
    // Without --save-file the writes stay in memory and the exit summary says so.
    EXPECT_NE(r.out.find("fds: side -1 in the drive at exit, 0 disk bytes written, 0 disk saves written (no "
                         "--save-file: in memory only)"),
              std::string::npos);

    // The input script's DISK_ lines schedule the same events.
    scratch_write(script, "# disk\n20 DISK_EJECT\n25 DISK_INSERT 1B\n");
    // The script's lines are "FRAME COMMAND". Its comment line counts as neither a step nor an
    // event.
    r = run(args(30, {"--input", script}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("input: 0 steps, 2 disk events from " + script + "\n"), std::string::npos);
    EXPECT_EQ(lines_with(r.out, "[rur disk]"), "[rur disk] f=20 eject\n[rur disk] f=25 insert side 1\n");

    // Refused schedules.
    for (const char *bad : {"10:select", "10:action=1A"}) {
        // Both forms are refused with exit code 2 and the usage text: select needs =SIDE, and
        // action takes no side.
        r = run(args(5, {"--fds-event", bad}));
        EXPECT_EQ(r.code, 2) << bad;
        EXPECT_EQ(r.err, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n") << bad;
    }
    // An unknown DISK_ word is refused with exit code 2, naming the script and the word.
    scratch_write(script, "5 DISK_SPIN\n");
    r = run(args(5, {"--input", script}));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, script + ": bad disk command: DISK_SPIN\n");
}

TEST_F(FdsProgram, DiskSaveRoundTrip)
{
    // A held for one frame: the stub writes $C1-$C8 into side 0 and stops the motor.
    scratch_write(script, "5 A\n6 -\n");
    // The same arguments are used again for the second run below.
    std::vector<std::string> a = args(120, {"--save-file", save, "--input", script});
    ProgramRun r = run(a);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("fds: no disk save yet at " + save + "; writes will be saved there\n"), std::string::npos);
    // Saved once the motor has been off for 60 frames.
    std::string saved = lines_with(r.out, "[rur disk]");
    EXPECT_EQ(saved.substr(0, 13), "[rur disk] f=");
    // atol reads the frame number that follows "f=".
    long at = atol(saved.c_str() + 13);
    EXPECT_GE(at, 66);
    EXPECT_LE(at, 70);
    // The rest of the line, after the frame number, names one changed side and the save path.
    EXPECT_EQ(saved.substr(saved.find(' ', 13)), " saved 1 changed side to " + save + "\n");
    EXPECT_NE(r.out.find("8 disk bytes written, 1 disk save written to " + save), std::string::npos) << r.out;
    const std::string file = scratch_read(save);
    ASSERT_GE(file.size(), 56u);
    EXPECT_EQ(file[35], 1);   // one side record: side 0
    EXPECT_EQ(file[40], 0);
    EXPECT_NE(file.find("\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8"), std::string::npos);
    // The file holds exactly one side record: 44 bytes, then 12 more, then the stream length read
    // at offset 44, and nothing after it.
    EXPECT_EQ(file.size(), 44 + 12 + u32(file, 44));

    // The next start puts the side back: the same writes change nothing.
    r = run(a);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("fds: disk save " + save + ": 1 changed side put back\n"), std::string::npos);
    EXPECT_EQ(lines_with(r.out, "[rur disk]"), "");
    EXPECT_NE(r.out.find("0 disk bytes written, 0 disk saves written to " + save), std::string::npos) << r.out;
    EXPECT_EQ(scratch_read(save), file);

    // A run that ends before the drive has rested saves at its end.
    remove(save.c_str());
    // With only 20 frames the motor never rests long enough, so the save is written at the run's
    // end, at frame 20.
    r = run(args(20, {"--save-file", save, "--input", script}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines_with(r.out, "[rur disk]"), "[rur disk] f=20 saved 1 changed side to " + save + "\n");
    EXPECT_EQ(scratch_read(save), file);

    // A run that writes nothing never creates a disk save.
    remove(save.c_str());
    r = run(args(20, {"--save-file", save}));
    ASSERT_EQ(r.code, 0) << r.err;
    // Reading back the fallback "none" shows that no file was created.
    EXPECT_EQ(scratch_read(save, "none"), "none");
}

TEST_F(FdsProgram, RefusedSavesAreLeftAsTheyAre)
{
    scratch_write(script, "5 A\n6 -\n");
    // A real save is made first; each refused case below is derived from it.
    ASSERT_EQ(run(args(80, {"--save-file", save, "--input", script})).code, 0);
    const std::string good = scratch_read(save);
    // Recomputes CRC-32 over everything but the last four bytes and stores it there low byte
    // first. The altered file then fails only on the field that was changed.
    auto with_crc = [](std::string f) {
        uint32_t c = nes_crc32((const uint8_t *)f.data(), f.size() - 4);
        for (int i = 0; i < 4; i++) f[f.size() - 4 + i] = (char)(c >> (8 * i));
        return f;
    };
    std::string v2 = good, bad_crc = good, other = good;
    v2[8] = 2;
    v2 = with_crc(v2);
    // Flipping a bit of the stored CRC without recomputing it makes the check fail.
    bad_crc[bad_crc.size() - 1] ^= 1;
    other[16] ^= 1;   // the identity's FNV-1a
    other = with_crc(other);
    struct Case {
        std::string bytes;
        const char *reason;
    } cases[] = {{v2, "written by a newer version"},
                 {bad_crc, "corrupt or truncated"},
                 {other, "made for a different disk image"}};
    // Every refused save stops the run with code 2 and the exact message, and the file is left
    // unchanged.
    for (const Case &c : cases) {
        scratch_write(save, c.bytes);
        ProgramRun r = run(args(80, {"--save-file", save, "--input", script}));
        EXPECT_EQ(r.code, 2) << c.reason;
        EXPECT_EQ(r.err, "disk save " + save + " is " + c.reason +
                             "; not applied, left as it is (move it away to start from the image)\n");
        EXPECT_EQ(scratch_read(save), c.bytes) << c.reason;
    }
}

TEST_F(FdsProgram, PendingSwapTravelsInAState)
{
    std::string state = path("swap.state");
    // The second action starts a swap that is still pending at frame 20, when the state is
    // written.
    ProgramRun r =
        run(args(25, {"--fds-event", "10:action", "--fds-event", "11:action", "--save-state", "20:" + state}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("[rur disk] f=11 disk action: swap (side -1, target 1)\n"), std::string::npos);
    r = run(args(60, {"--load-state", state}));
    remove(state.c_str());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("state: loaded " + state + ", continuing at frame 21\n"), std::string::npos);
    // The only disk line after loading is the insert at frame 41. That shows the pending swap was
    // restored from the state rather than rescheduled.
    EXPECT_EQ(lines_with(r.out, "[rur disk]"), "[rur disk] f=41 insert side 1 (disk action)\n");
    EXPECT_NE(r.out.find("fds: side 1 in the drive at exit"), std::string::npos);
}

TEST_F(FdsProgram, BiosAndLoaderMessages)
{
    std::string zero = path("zero.rom");
    // 8192 zero bytes have the BIOS's size but the wrong CRC-32, which exercises the "not the FDS
    // BIOS" message.
    scratch_write(zero, std::string(8192, '\0'));
    struct Case {
        std::vector<std::string> args;
        const char *env;
        std::string err;
    } cases[] = {
        {{image, "--frames", "1"},
         nullptr,
         image + " needs the Famicom Disk System BIOS, and none is selected.\nTo provide it, give --fds-bios FILE, or "
                 "build with game.toml [fds] bios (the window reads [FDS] Bios in its config.ini; headless runs do "
                 "not).\n"},
        {{image, "--fds-bios", path("none.rom"), "--frames", "1"},
         nullptr,
         "Cannot read the FDS BIOS " + path("none.rom") + " (--fds-bios): No such file or directory.\n"},
        {{image, "--fds-bios", zero, "--frames", "1"},
         nullptr,
         zero + " (--fds-bios) is not the FDS BIOS: 8192 bytes, CRC32 D8F49994; expected 8192 bytes, CRC32 "
                "5E607DCF.\nTo use the right file, give --fds-bios the RAM Adapter BIOS.\n"},
        {args(1, {"--fds-hle", "fast-load turbo"}), nullptr,
         "--fds-hle: unknown word at 'turbo' (auto-swap, fast-load, all, off)\n"},
        {args(1), "NESOSTREL_FDS_HLE=all,x",
         "NESOSTREL_FDS_HLE: unknown word at 'x' (auto-swap, fast-load, all, off)\n"},
    };
    // Each bad setup exits with code 2 and exactly the expected stderr text.
    for (const Case &c : cases) {
        ProgramRun r = run(c.args, c.env);
        EXPECT_EQ(r.code, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    remove(zero.c_str());
    // The environment sets auto-swap off and the command line sets fast-load on; the first "fds
    // hle:" line reports each setting with its source.
    ProgramRun r = run(args(1, {"--fds-hle", "fast-load"}), "NESOSTREL_FDS_HLE=off");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines_with(r.out, "fds hle:"),
              "fds hle: auto-swap off (env), fast-load on (cli)\n"
              "fds hle: HLE FAST; 0 disk-ID requests seen, 0 auto swaps, 0 disk bumps, 0 load spans, 0 load frames "
              "(0.00 s at 60 fps) took 0.00 s (unpaced); run " +
                  r.out.substr(r.out.rfind("run ") + 4));
}

TEST_F(FdsProgram, PresentationShowsTheDiskToast)
{
    std::string plain = path("plain.png"), toast = path("toast.png");
    // Both runs last 20 frames; only the second has a disk action, at frame 5, which brings up the
    // toast.
    ASSERT_EQ(run(args(20, {"--present-out", plain})).code, 0);
    ASSERT_EQ(run(args(20, {"--present-out", toast, "--fds-event", "5:action"})).code, 0);
    std::string a = scratch_read(plain), b = scratch_read(toast);
    remove(plain.c_str());
    remove(toast.c_str());
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.size(), b.size());   // stored deflate blocks: same size, other pixels
    EXPECT_NE(a, b);
}

}   // namespace
