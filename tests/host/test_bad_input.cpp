// The headless program under bad input, run as a user runs it: an output
// that is the same file as an input is refused before anything is written;
// a refused run leaves the files of an earlier run as they were; endless
// and blocking files (devices, FIFOs, folders) are refused at once; save
// folders that cannot take the saves stop the run before its first frame;
// the report's shares after --load-state count from the load.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/scratch_files.h"

namespace {

const std::string program = std::string(NES_BIN_DIR) + "/nesostrel-interp";

// A 32 KB program that loops at its reset address: NROM, or with `battery`
// MMC1 with 8 KB of battery-backed work RAM.
std::string tiny_image(bool battery)
{
    std::string img(16 + 32768 + 8192, '\0');
    img.replace(0, 4, "NES\x1A");
    img[4] = 2;
    img[5] = 1;
    img[6] = battery ? 0x12 : 0x00;
    img[16] = (char)0x4C, img[17] = 0x00, img[18] = (char)0x80;   // $8000: JMP $8000
    img[16 + 0x7FFC] = 0x00, img[16 + 0x7FFD] = (char)0x80;
    return img;
}

struct Outcome {
    int code;
    std::string out, err;
};

// Runs the program through the shell with a time limit (exit 124: it hung).
Outcome run(const std::string &dir, const std::string &args, const std::string &env = "")
{
    std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
    std::string cmd = "cd " + dir + " && " + env + " timeout 30 " + program + " " + args + " >" + out + " 2>" + err;
    int status = system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch_read(out), scratch_read(err)};
}

class BadInput : public testing::Test {
public:
    std::string dir;
    void SetUp() override
    {
        if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "nesostrel-interp is not built";
        char tmpl[] = "/tmp/nes-bad-input-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        scratch_write(dir + "/game.nes", tiny_image(false));
        scratch_write(dir + "/bat.nes", tiny_image(true));
        scratch_write(dir + "/script.txt", "0 A\n5 -\n");
        scratch_write(dir + "/earlier.txt", "earlier run\n");
        ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
        ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
        ASSERT_EQ(link((dir + "/game.nes").c_str(), (dir + "/hardlink.nes").c_str()), 0);
        ASSERT_EQ(symlink("script.txt", (dir + "/script-link").c_str()), 0);
        ASSERT_EQ(run(dir, "game.nes --no-save --frames 3 --save-state 1:state.st").code, 0);
    }
    void TearDown() override
    {
        if (!dir.empty()) { ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0); }
    }
    std::vector<std::string> inputs() const
    {
        std::vector<std::string> v;
        for (const char *name : {"game.nes", "bat.nes", "script.txt", "state.st", "earlier.txt"})
            v.push_back(scratch_read(dir + "/" + name, "<missing>"));
        return v;
    }
};

struct Refusal {
    const char *args;
    const char *message;   // part of the one-line message on stderr
};

// Every refusal: exit code 2, its message, no frame run, and every file of
// the folder (image, script, state, an earlier output) as it was.
void expect_refusals(BadInput *t, const std::string &dir, const std::vector<Refusal> &cases,
                     const std::vector<std::string> &before)
{
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(dir, c.args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("mode="), std::string::npos) << "frames ran: " << r.out;
        EXPECT_TRUE(t->inputs() == before) << "a refused run changed a file";
    }
}

}   // namespace

TEST_F(BadInput, OutputThatIsAnInputIsRefused)
{
    const std::vector<Refusal> cases = {
        {"game.nes --hash-out game.nes", "--hash-out game.nes is the same file as the image game.nes"},
        {"game.nes --screenshot ./game.nes", "--screenshot ./game.nes is the same file as the image game.nes"},
        {"game.nes --ring-out hardlink.nes", "--ring-out hardlink.nes is the same file as the image game.nes"},
        {"game.nes --input script.txt --wav-out script.txt", "--wav-out script.txt is the same file as --input"},
        {"game.nes --input script.txt --miss-log script-link", "--miss-log script-link is the same file as --input"},
        {"game.nes --load-state state.st --frame-log state.st",
         "--frame-log state.st is the same file as --load-state"},
        {"game.nes --save-state 1:game.nes", "--save-state game.nes is the same file as the image game.nes"},
        {"game.nes --cheats earlier.txt --capture-log earlier.txt",
         "--capture-log earlier.txt is the same file as --cheats"},
        {"bat.nes --save-file script.txt --input script.txt", "--save-file script.txt is the same file as --input"},
    };
    expect_refusals(this, dir, cases, inputs());
}

TEST_F(BadInput, RefusedRunLeavesEarlierOutputs)
{
    const std::vector<Refusal> cases = {
        {"game.nes --hash-out earlier.txt --screenshot /proc/x", "cannot write /proc/x"},
        {"game.nes --hash-out earlier.txt --input missing.txt", "cannot read missing.txt"},
        {"game.nes --hash-out earlier.txt --load-state script.txt", "--load-state script.txt: not a save state"},
        {"game.nes --hash-out earlier.txt --save-state 5:none/s.st", "--save-state none/s.st"},
        {"game.nes --hash-out earlier.txt --zapper-input script.txt", "--zapper-input needs a Zapper port"},
        {"game.nes --wav-out earlier.txt --frame-log folder", "cannot write folder"},
    };
    expect_refusals(this, dir, cases, inputs());
}

TEST_F(BadInput, EndlessAndBlockingFilesAreRefused)
{
    const std::vector<Refusal> cases = {
        {"game.nes --input /dev/zero", "--input: cannot read /dev/zero: not a regular file or a pipe"},
        {"game.nes --zapper-port 1 --zapper-input /dev/zero",
         "--zapper-input: cannot read /dev/zero: not a regular file or a pipe"},
        {"game.nes --frames 1 --cheats /dev/zero", "--cheats: cannot read /dev/zero: not a regular file or a pipe"},
        {"game.nes --miss-log /dev/full", "cannot write /dev/full"},
        {"game.nes --capture-log /dev/full", "cannot write /dev/full"},
        {"game.nes --load-state fifo", "--load-state fifo: not a regular file"},
        {"game.nes --load-state folder", "--load-state folder: not a regular file"},
        {"fifo --frames 1", "cannot read fifo: not a regular file"},
    };
    expect_refusals(this, dir, cases, inputs());
}

// The files named on the command line to be read once follow one rule: a
// regular file within its kind's cap, a pipe or a FIFO is read; anything
// else stops the run before its first frame with the file and the reason.
TEST_F(BadInput, NamedInputsFollowOneRuleWithTheReason)
{
    ASSERT_EQ(symlink("loop", (dir + "/loop").c_str()), 0);
    scratch_write(dir + "/huge.txt", "");
    ASSERT_EQ(truncate((dir + "/huge.txt").c_str(), (off_t)1 << 30), 0);
    const std::vector<Refusal> cases = {
        {"game.nes --frames 1 --input loop", "--input: cannot read loop: Too many levels of symbolic links"},
        {"game.nes --frames 1 --zapper-port 1 --zapper-input loop",
         "--zapper-input: cannot read loop: Too many levels of symbolic links"},
        {"game.nes --frames 1 --cheats loop", "--cheats: cannot read loop: Too many levels of symbolic links"},
        {"game.nes --frames 1 --fds-import-ips loop",
         "--fds-import-ips: cannot read loop: Too many levels of symbolic links"},
        {"game.nes --frames 1 --cheats missing.txt", "--cheats: cannot read missing.txt: No such file or directory"},
        {"game.nes --frames 1 --input huge.txt",
         "--input: cannot read huge.txt: larger than the 256 MiB an input script may be"},
        {"game.nes --frames 1 --cheats huge.txt",
         "--cheats: cannot read huge.txt: larger than the 1 MiB a cheat list may be"},
    };
    expect_refusals(this, dir, cases, inputs());
}

// Scripts and cheat lists through a pipe (the shell's <(...), a pipeline's
// /dev/stdin) or a FIFO are read to their end, a byte order mark skipped.
TEST_F(BadInput, NamedInputsMayBePipesAndFifos)
{
    auto shell = [&](const std::string &line) {
        std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
        std::string cmd = "cd " + dir + " && bash -c '" + line + "' >" + out + " 2>" + err;
        int status = system(cmd.c_str());
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch_read(out), scratch_read(err)};
    };
    const std::string run_it = "timeout 30 " + program + " game.nes --no-save --frames 10 ";
    struct Case {
        std::string line, says;
    } cases[] = {
        {run_it + "--input <(printf \"0 A\\n5 -\\n\")", "input: 2 steps, 0 disk events from /dev/fd/"},
        {"printf \"0 A\\n5 -\\n7 B\\n\" | " + run_it + "--input /dev/stdin", "input: 3 steps, 0 disk events from"},
        {"(sleep 1; printf \"0 A\\n\" >fifo) & " + run_it + "--input fifo", "input: 1 steps, 0 disk events from fifo"},
        {"printf \"0 A\\n\" >fifo & " + run_it + "--input fifo", "input: 1 steps, 0 disk events from fifo"},
        {run_it + "--input <(printf \"\\xEF\\xBB\\xBF0 A\\n5 -\\n\")", "input: 2 steps, 0 disk events"},
        {run_it + "--cheats <(printf \"ON SXIOPO\\n\")", "[cheats] SXIOPO: $"},
        {run_it + "--zapper-port 1 --zapper-input <(printf \"3 10 20 1\\n\")", "mode="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        Outcome r = shell(c.line);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out << r.err;
    }
}

TEST_F(BadInput, SaveFoldersAreCheckedAtStart)
{
    const std::vector<Refusal> cases = {
        {"bat.nes --frames 5 --save-file none/bat.sav", "cannot write save none/bat.sav: No such file or directory"},
        {"bat.nes --frames 5 --save-file folder", "cannot write save folder: Is a directory"},
        {"bat.nes --frames 5 --save-file /dev/null", "cannot write save /dev/null: not a regular file"},
        {"bat.nes --frames 5 --no-save --save-state 2:none/s.st", "--save-state none/s.st: No such file or directory"},
    };
    expect_refusals(this, dir, cases, inputs());
    // A default save folder that cannot be made is named.
    Outcome r = run(dir, "bat.nes --frames 1", "NESOSTREL_DATA_DIR=" + dir + "/game.nes");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot create cartridge save path " + dir + "/game.nes/saves: Not a directory"),
              std::string::npos)
        << r.err;
}

// The native and interpreted shares after --load-state are shares of the
// cycles run since the load, as in a run from power-on.
TEST_F(BadInput, ReportSharesCountFromTheLoad)
{
    auto rom_share = [](const std::string &out) {
        size_t at = out.find("interpreted: ROM ");
        if (at == std::string::npos) return -1.0;
        at = out.find('(', at);
        return atof(out.c_str() + at + 1);
    };
    Outcome whole = run(dir, "game.nes --no-save --frames 20");
    Outcome resumed = run(dir, "game.nes --no-save --frames 6 --load-state state.st");
    ASSERT_EQ(whole.code, 0) << whole.err;
    ASSERT_EQ(resumed.code, 0) << resumed.err;
    EXPECT_NEAR(rom_share(whole.out), 100.0, 0.5) << whole.out;
    EXPECT_NEAR(rom_share(resumed.out), 100.0, 0.5) << resumed.out;
}
