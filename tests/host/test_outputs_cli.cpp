// Headless output files end to end through the program: a WAV of a run of
// zero frames, dumps and hash lines of a short run, outputs that cannot be
// written stopping the run with exit code 2 before it starts (and writing
// no battery save), FIFOs as outputs (refused at once without a reader,
// written with one), outputs the run would never make refused at the start
// with their files left alone, a run refused at its start writing no exit
// dump and no save, and every output replacing its file only whole, by a
// rename.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "tests/scratch_files.h"
#include "tests/testroms.h"

namespace {

const std::string program = std::string(NES_BIN_DIR) + "/nesostrel-interp";

std::string temp_path(const char *name)
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/nesostrel_cli_" + std::to_string(getpid()) + "_" + name;
}

// Runs the program (or `runner`, given the program in args) with args;
// returns the exit code, stderr in *err.
int run(const std::string &args, std::string *err, const std::string &runner = program)
{
    std::string errfile = temp_path("stderr.txt");
    std::string cmd = runner + " " + args + " >/dev/null 2>" + errfile;
    int status = system(cmd.c_str());
    if (err) *err = scratch_read(errfile);
    remove(errfile.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t le32(const std::string &s, size_t at)
{
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

}   // namespace

TEST(OutputsCli, WavOfZeroFramesAndOfAShortRun)
{
    NES_TESTROM(rom, "blargg/instr_test-v5/01-basics.nes");
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "nesostrel-interp is not built";
    for (int frames : {0, 3}) {
        std::string wav = temp_path("a.wav");
        ASSERT_EQ(run(rom + " --no-save --frames " + std::to_string(frames) + " --wav-out " + wav, nullptr), 0);
        std::string w = scratch_read(wav);
        ASSERT_GE(w.size(), 44u);
        uint32_t data = le32(w, 40);
        EXPECT_EQ(w.size(), 44u + data);
        EXPECT_EQ(le32(w, 4), 36 + data);
        EXPECT_EQ(le32(w, 24), 48000u);
        EXPECT_EQ(le32(w, 20), 1u | 1u << 16);
        EXPECT_EQ(le32(w, 32), 2u | 16u << 16);
        if (frames == 0) EXPECT_EQ(data, 0u);
        else EXPECT_GT(data, 2u * 700 * frames);   // about 800 samples a frame
        remove(wav.c_str());
    }
}

TEST(OutputsCli, HashLinesDumpsAndScreenshots)
{
    NES_TESTROM(rom, "blargg/instr_test-v5/01-basics.nes");
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "nesostrel-interp is not built";
    std::string hash = temp_path("h.txt"), mem = temp_path("m.txt"), hw = temp_path("s.txt");
    std::string shot = temp_path("shot");
    ASSERT_EQ(run(rom + " --no-save --frames 4 --hash-out " + hash + " --mem-out " + mem +
                      " --mem-frame 2 --state-out " + hw + " --state-frame 1 --screenshot " + shot + " --shot-every 2",
                  nullptr),
              0);
    std::string h = scratch_read(hash);
    int lines = 0;
    for (char c : h) lines += c == '\n';
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(h.rfind("0 trace=", 0), 0u);
    EXPECT_NE(scratch_read(mem).find("ram 0000:"), std::string::npos);
    EXPECT_NE(scratch_read(hw).find("hw.cycles "), std::string::npos);
    struct stat st;
    for (const std::string &p : {shot + "_00000.png", shot + "_00002.png", shot}) {
        EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
        remove(p.c_str());
    }
    remove(hash.c_str());
    remove(mem.c_str());
    remove(hw.c_str());
}

TEST(OutputsCli, UnwritableOutputsStopTheRunWithExitCode2)
{
    NES_TESTROM(rom, "blargg/instr_test-v5/01-basics.nes");
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "nesostrel-interp is not built";
    std::string bad = temp_path("no_dir") + "/x";
    const char *options[] = {"--mem-out %s --mem-frame 1",
                             "--state-out %s --state-frame 1",
                             "--hash-out %s",
                             "--screenshot %s",
                             "--wav-out %s",
                             "--ring-out %s",
                             "--frame-log %s",
                             "--miss-log %s"};
    for (const char *form : options) {
        char opt[1024];
        snprintf(opt, sizeof opt, form, bad.c_str());
        std::string err;
        EXPECT_EQ(run(rom + " --no-save --frames 2 " + opt, &err), 2) << opt;
        EXPECT_NE(err.find("cannot write " + bad + ": No such file or directory\n"), std::string::npos)
            << opt << ": " << err;
    }
}

// A FIFO nobody reads is refused at once by every plain output (none waits
// for a reader that never comes; a WAV, whose header is finished last, by
// any FIFO), and one that has a reader gets the bytes.
TEST(OutputsCli, FifoOutputsNeedAReaderAndNeverHang)
{
    NES_TESTROM(rom, "blargg/instr_test-v5/01-basics.nes");
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "nesostrel-interp is not built";
    std::string fifo = temp_path("out.fifo");
    remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const char *options[] = {"--hash-out %s",
                             "--trace-out %s --trace-frame 1",
                             "--frame-log %s",
                             "--wav-out %s",
                             "--state-out %s --state-frame 1",
                             "--mem-out %s --mem-frame 1",
                             "--ring-out %s",
                             "--ram-view-list %s",
                             "--screenshot %s",
                             "--present-out %s"};
    for (const char *form : options) {
        char opt[1024];
        snprintf(opt, sizeof opt, form, fifo.c_str());
        std::string err;
        // Killed after a minute, so a run that waits fails instead of hanging.
        EXPECT_EQ(run("-s KILL 60 " + program + " " + rom + " --no-save --frames 2 " + opt, &err, "timeout"), 2) << opt;
        std::string said = strncmp(form, "--wav-out", 9) ? "cannot write " + fifo + ": no reader on the FIFO\n"
                                                         : "--wav-out " + fifo +
                                                               " is a FIFO; a WAV is written only to "
                                                               "a file (its header is finished last)\n";
        EXPECT_NE(err.find(said), std::string::npos) << opt << ": " << err;
        struct stat st;
        ASSERT_EQ(stat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << opt;
    }
    // With a reader waiting, the hash lines arrive through the FIFO.
    std::string got = temp_path("got.txt");
    std::string cmd = "timeout -s KILL 60 cat " + fifo + " > " + got + " & sleep 1; timeout -s KILL 60 " + program +
                      " " + rom + " --no-save --frames 2 --hash-out " + fifo +
                      " >/dev/null 2>&1; code=$?; wait; exit $code";
    EXPECT_EQ(system(cmd.c_str()), 0);
    EXPECT_EQ(scratch_read(got).rfind("0 trace=", 0), 0u) << scratch_read(got);
    remove(got.c_str());
    remove(fifo.c_str());
}

// An output the run would never make (a trace, a dump or a state whose
// frame the run does not run, counted from a loaded state's frame; a dump
// without its frame option; a frame log whose range holds none of the
// run's frames; a disk's export of a cartridge) is refused at the start
// with one line, on both programs, and the file of that name stays as it
// was; the same options with a frame the run runs make their files, the
// last frame and the loaded state's first included. The event ring's dump
// is made over any range: one past the run's frames holds its header and
// totals alone, as the dump of a range inside the run does.
TEST(OutputsCli, OutputsNeverMadeAreRefusedAtTheStart)
{
    const std::string image = std::string(NES_BIN_DIR) + "/../generated/fixture.nes";
    const std::string never = "; nothing would be written\n";
    const std::string frames = " is a frame the run does not run (it runs frames ";
    const std::string none = " holds no frame the run runs (it runs ";
    const struct Case {
        std::string args, said;   // said: "" when the file is made
        bool bare = false;        // made holding no event: the ring's header and totals alone
    } cases[] = {
        {"--frames 30 --state-frame 50 --state-out F", "--state-out F: --state-frame 50" + frames + "0..29)" + never},
        {"--frames 30 --state-frame 30 --state-out F", "--state-out F: --state-frame 30" + frames + "0..29)" + never},
        {"--frames 30 --state-frame 29 --state-out F", ""},
        {"--frames 30 --mem-frame 30 --mem-out F", "--mem-out F: --mem-frame 30" + frames + "0..29)" + never},
        {"--frames 30 --mem-frame 29 --mem-out F", ""},
        {"--frames 30 --trace-frame 40 --trace-out F", "--trace-out F: --trace-frame 40" + frames + "0..29)" + never},
        {"--frames 30 --trace-frame 29 --trace-out F", ""},
        {"--frames 30 --save-state 30:F", "--save-state F: frame 30" + frames + "0..29)" + never},
        {"--frames 30 --save-state 29:F", ""},
        {"--state-frame 600 --state-out F", "--state-out F: --state-frame 600" + frames + "0..599)" + never},
        {"--state-frame 599 --state-out F", ""},
        {"--frames 0 --mem-frame 0 --mem-out F",
         "--mem-out F: --mem-frame 0 is a frame the run does not run (it runs no frame)" + never},
        {"--frames 1 --mem-frame 0 --mem-out F", ""},
        {"--frames 30 --state-out F", "--state-out F needs --state-frame; nothing would be written without it\n"},
        {"--frames 30 --mem-out F", "--mem-out F needs --mem-frame; nothing would be written without it\n"},
        {"--frames 30 --trace-out F", "--trace-out F needs --trace-frame; nothing would be written without it\n"},
        {"--frames 30 --fds-export-ips F", "--fds-export-ips F: game.nes is a cartridge, not a disk image" + never},
        // The state was saved after frame 10: the run goes on at frame 11.
        {"--frames 30 --load-state at10.st --state-frame 10 --state-out F",
         "--state-out F: --state-frame 10" + frames + "11..29 from the loaded state's frame 11)" + never},
        {"--frames 30 --load-state at10.st --state-frame 11 --state-out F", ""},
        {"--frames 30 --load-state at10.st --save-state 10:F",
         "--save-state F: frame 10" + frames + "11..29 from the loaded state's frame 11)" + never},
        {"--frames 30 --load-state at10.st --save-state 11:F", ""},
        {"--frames 11 --load-state at10.st --mem-frame 11 --mem-out F",
         "--mem-out F: --mem-frame 11 is a frame the run does not run (it runs no frame, the loaded state being at "
         "frame 11)" +
             never},
        {"--frames 12 --load-state at10.st --mem-frame 11 --mem-out F", ""},
        // Ranges: refused when they hold none of the run's frames.
        {"--frames 30 --frame-log F --frame-log-frames 100:200",
         "--frame-log F: --frame-log-frames 100:200" + none + "frames 0..29)" + never},
        {"--frames 30 --frame-log F --frame-log-frames 30:30",
         "--frame-log F: --frame-log-frames 30:30" + none + "frames 0..29)" + never},
        {"--frames 30 --frame-log F --frame-log-frames 29:200", ""},
        {"--frames 30 --frame-log F", ""},
        {"--frames 0 --frame-log F --frame-log-frames 0:0",
         "--frame-log F: --frame-log-frames 0:0" + none + "no frame)" + never},
        {"--frames 30 --load-state at10.st --frame-log F --frame-log-frames 0:10",
         "--frame-log F: --frame-log-frames 0:10" + none + "frames 11..29 from the loaded state's frame 11)" + never},
        {"--frames 30 --load-state at10.st --frame-log F --frame-log-frames 0:11", ""},
        // The ring's dump: made whatever its range holds.
        {"--frames 30 --ring-out F --ring-frames 100:200", "", true},
        {"--frames 30 --ring-out F --ring-frames 31:40", "", true},
        {"--frames 0 --ring-out F --ring-frames 5:9", "", true},
        {"--frames 30 --ring-out F --ring-frames 29:200", ""},
        {"--frames 30 --ring-out F", ""},
        // The state saved after the last frame is an event of frame 30; the
        // start-up's events are frame 0's, a loaded state's run too.
        {"--frames 30 --ring-out F --ring-frames 30:40 --save-state 29:after.st", ""},
        {"--frames 30 --load-state at10.st --ring-out F --ring-frames 0:5", ""},
    };
    for (const char *name : {"nesostrel", "nesostrel-interp"}) {
        SCOPED_TRACE(name);
        const std::string exe = std::string(NES_BIN_DIR) + "/" + name;
        if (access(exe.c_str(), X_OK) != 0) GTEST_SKIP() << name << " is not built";
        const std::string dir = scratch_dir(std::string("never_made_") + name);
        scratch_write(dir + "/game.nes", scratch_read(image));
        const std::string call =
            "cd '" + dir + "' && NESOSTREL_DATA_DIR='" + dir + "/data' '" + exe + "' game.nes --no-save ";
        ASSERT_EQ(system((call + "--frames 11 --save-state 10:at10.st >/dev/null 2>&1").c_str()), 0);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.args);
            scratch_write(dir + "/F", "old\n");
            int status = system((call + c.args + " >out.txt 2>err.txt").c_str());
            std::string err = scratch_read(dir + "/err.txt");
            if (!c.said.empty()) {
                EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
                EXPECT_EQ(err, c.said);
                EXPECT_EQ(scratch_read(dir + "/F"), "old\n");
            } else {
                EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << err;
                EXPECT_NE(scratch_read(dir + "/F"), "old\n");
                EXPECT_GT(scratch_read(dir + "/F").size(), 100u);
            }
            // A range no event falls in: the header and the totals, the
            // lines the same run's dump of all its frames opens with.
            if (c.bare) {
                const std::string got = scratch_read(dir + "/F");
                const std::string all = c.args.substr(0, c.args.find(" --ring-frames"));
                EXPECT_EQ(system((call + all + " >out.txt 2>err.txt").c_str()), 0);
                std::istringstream whole(scratch_read(dir + "/F"));
                std::string head;
                for (std::string line; std::getline(whole, line);)
                    if (line.rfind("#", 0) == 0) head += line + "\n";
                EXPECT_EQ(got, head);
            }
            // The ring dump of frames 30..40 holds the state saved after the
            // last frame.
            if (c.args.find("29:after.st") != std::string::npos) {
                EXPECT_NE(scratch_read(dir + "/F").find(" 30 "), std::string::npos) << scratch_read(dir + "/F");
            }
            for (const std::string &left : scratch_names(dir))
                EXPECT_EQ(left.find(".tmp-"), std::string::npos) << "a temporary stayed: " << left;
        }
        ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
}

// A run refused at its start writes none of its outputs, the exit dump
// (NESOSTREL_RUR_RING_DUMP) and the battery save included, whatever
// refused it: an output it would never make, one it cannot write, an image
// it cannot load, a number out of its range for the cartridge, a state
// that is none, a script it cannot read; on both programs. The same run
// not refused writes the dump and the save.
TEST(OutputsCli, ARunRefusedAtTheStartWritesNoExitDumpOrSave)
{
    // The fixture (the port's own cartridge), for the interpreter with its
    // battery bit set; an NROM one with a battery, which no MMC1 or MMC3
    // budget fits.
    const std::string fixture = scratch_read(std::string(NES_BIN_DIR) + "/../generated/fixture.nes");
    std::string battery = fixture;
    battery[6] |= 2;
    std::string prg(16384, '\xEA');
    prg.replace(0, 4, "\x4C\x00\xC0\x40", 4);
    prg.replace(0x3FFA, 6, "\x03\xC0\x00\xC0\x03\xC0", 6);
    const std::string nrom =
        std::string("NES\x1a\x01\x01\x02\x00\x01", 9) + std::string(7, '\0') + prg + std::string(8192, '\0');
    const struct Case {
        std::string args, said;   // said: the line the refusal begins with
    } cases[] = {
        {"game.nes --frames 30 --fds-export-ips o.ips", "--fds-export-ips o.ips: game.nes is a cartridge"},
        {"game.nes --frames 30 --state-frame 50 --state-out s.txt", "--state-out s.txt: --state-frame 50"},
        {"game.nes --frames 30 --frame-log f.log --frame-log-frames 100:200", "--frame-log f.log: "},
        {"game.nes --frames 30 --hash-out none/h.txt", "cannot write none/h.txt: No such file or directory"},
        {"game.nes --frames 30 --shot-every 10 --screenshot " + std::string(250, 's') + ".png",
         "--screenshot " + std::string(250, 's') + ".png: its numbered file names"},
        {"bad.nes --frames 30", "cannot load selected ROM"},
        {"game.nes --frames 30 --align 9", "--align: 0..3 for this region"},
        {"nrom.nes --frames 30 --extra-scanlines 5", "--extra-scanlines requires an MMC1 or MMC3 cartridge"},
        {"game.nes --frames 30 --load-state bad.nes", "--load-state bad.nes: not a save state"},
        {"game.nes --frames 30 --input bad.txt", "bad.txt: bad disk command"},
    };
    for (const char *name : {"nesostrel", "nesostrel-interp"}) {
        SCOPED_TRACE(name);
        const std::string exe = std::string(NES_BIN_DIR) + "/" + name;
        if (access(exe.c_str(), X_OK) != 0) GTEST_SKIP() << name << " is not built";
        const std::string dir = scratch_dir(std::string("refused_dump_") + name);
        // The port's cartridge has no battery: its runs keep no save.
        const bool interp = !strcmp(name, "nesostrel-interp");
        const std::string save = interp ? " --save-file b.sav" : " --no-save";
        scratch_write(dir + "/game.nes", interp ? battery : fixture);
        scratch_write(dir + "/nrom.nes", nrom);
        scratch_write(dir + "/bad.nes", "not a cartridge\n");
        scratch_write(dir + "/bad.txt", "3 DISK_NOWHERE\n");
        const std::string call =
            "cd '" + dir + "' && NESOSTREL_DATA_DIR='" + dir + "/data' NESOSTREL_RUR_RING_DUMP=dump.txt '" + exe + "' ";
        for (const Case &c : cases) {
            SCOPED_TRACE(c.args.substr(0, 80));
            // The port runs its own cartridge only.
            if (!interp && c.args.rfind("nrom.nes", 0) == 0) continue;
            scratch_write(dir + "/dump.txt", "an earlier dump\n");
            int status = system((call + c.args + save + " >out.txt 2>err.txt").c_str());
            std::string err = scratch_read(dir + "/err.txt");
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << err;
            EXPECT_EQ(err.rfind(c.said, 0), 0u) << err;
            EXPECT_EQ(scratch_read(dir + "/dump.txt"), "an earlier dump\n");
            EXPECT_NE(access((dir + "/b.sav").c_str(), F_OK), 0) << "a save was written";
            remove((dir + "/b.sav").c_str());
        }
        for (const char *image : {"game.nes", interp ? "nrom.nes" : "game.nes"}) {
            int status = system((call + image + " --frames 30" + save + " >out.txt 2>err.txt").c_str());
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << scratch_read(dir + "/err.txt");
            EXPECT_EQ(scratch_read(dir + "/dump.txt").rfind("# rur event ring: ", 0), 0u);
            if (interp) { EXPECT_GE(scratch_read(dir + "/b.sav").size(), 8192u) << image; }
            remove((dir + "/b.sav").c_str());
        }
        ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
}

// Numbered pictures take the frame's number into their names: a name its
// folder takes as the user gave it but not once numbered is refused at the
// start, counted to the last frame the run runs, rather than after the run
// played; one whose numbered names fit is made. The names are counted from
// the limit the folder says it has (255 bytes in most).
TEST(OutputsCli, NumberedPicturesWhoseNamesTheFolderCannotTakeAreRefusedAtTheStart)
{
    const std::string image = std::string(NES_BIN_DIR) + "/../generated/fixture.nes";
    const std::string dir = scratch_dir("numbered_long");
    const long most = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (most < 16 || most > 900)
        GTEST_SKIP() << "the scratch folder's names may be " << most
                     << " bytes, outside the 16 to 900 its rows are made for";
    scratch_write(dir + "/game.nes", scratch_read(image));
    const struct Case {
        long stem;   // bytes of the name before ".png"
        bool made;
    } cases[] = {
        {most - 10, true},   // "_00019.png" takes it to the limit
        {most - 9, false},   // a byte over numbered
        {most - 7, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stem);
        const std::string stem((size_t)c.stem, 's');
        const std::string call = "cd '" + dir + "' && NESOSTREL_DATA_DIR='" + dir + "/data' '" + program +
                                 "' game.nes --no-save --frames 20 --hash-out h.txt --shot-every 10 --screenshot " +
                                 stem + ".png >out.txt 2>err.txt";
        int status = system(call.c_str());
        std::string err = scratch_read(dir + "/err.txt");
        struct stat st;
        if (!c.made) {
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
            EXPECT_EQ(err, "--screenshot " + stem + ".png: its numbered file names (" + stem +
                               "_00019.png) would be longer than the " + std::to_string(most) +
                               " bytes a file name may be in its folder\n");
            EXPECT_NE(stat((dir + "/h.txt").c_str(), &st), 0) << "the run played";
        } else {
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << err;
            for (const char *n : {"_00000.png", "_00010.png", ".png"})
                EXPECT_EQ(stat((dir + "/" + stem + n).c_str(), &st), 0) << n;
        }
        for (const std::string &left : scratch_names(dir))
            if (left != "game.nes" && left != "data") remove((dir + "/" + left).c_str());
    }
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// Every output that replaces a file is written into a temporary beside it
// and renamed over it when whole: the file is never written in place, so no
// reader (and no run killed half-way) ever finds it empty or partial.
TEST(OutputsCli, OutputsReplaceTheirFilesOnlyWhole)
{
    NES_TESTROM(rom, "blargg/instr_test-v5/01-basics.nes");
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "nesostrel-interp is not built";
    std::string dir = temp_path("whole");
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir '" + dir + "'").c_str()), 0);
    const char *outputs[][2] = {
        {"--screenshot", "shot.png"},     {"--present-out", "present.png"}, {"--hash-out", "hash.txt"},
        {"--wav-out", "sound.wav"},       {"--state-out", "hw.txt"},        {"--mem-out", "mem.txt"},
        {"--ring-out", "ring.txt"},       {"--frame-log", "frames.bin"},    {"--miss-log", "miss.txt"},
        {"--ram-view-list", "views.txt"}, {"--trace-out", "trace.txt"},
    };
    std::string args = rom + " --no-save --frames 3 --state-frame 1 --mem-frame 2 --trace-frame 1";
    for (const auto &o : outputs) {
        scratch_write(dir + "/" + o[1], "the old file\n");
        args += std::string(" ") + o[0] + " " + dir + "/" + o[1];
    }
    ScratchWatch watch(dir);
    ASSERT_GE(watch.fd, 0);
    std::string err;
    ASSERT_EQ(run(args, &err), 0) << err;
    std::vector<std::string> events = watch.events();
    for (const auto &o : outputs) {
        EXPECT_EQ(scratch_replaced_whole(events, o[1]), "") << o[0];
        EXPECT_NE(scratch_read(dir + "/" + o[1]), "the old file\n") << o[0];
    }
    for (const std::string &name : scratch_names(dir))
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "a temporary stayed: " << name;
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// A run that stops while it is prepared writes no battery save: the save
// file of the cartridge stays as it was (here: absent).
TEST(OutputsCli, ARunThatFailsWhilePreparingWritesNoSave)
{
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "nesostrel-interp is not built";
    // An NROM image with battery-backed work RAM that loops at $C000.
    std::string prg(16384, '\xEA');
    prg.replace(0, 4, "\x4C\x00\xC0\x40", 4);
    prg.replace(0x3FFA, 6, "\x03\xC0\x00\xC0\x03\xC0", 6);
    std::string rom = temp_path("battery.nes"), save = temp_path("battery.sav");
    scratch_write(rom,
                  std::string("NES\x1a\x01\x01\x02\x00\x01", 9) + std::string(7, '\0') + prg + std::string(8192, '\0'));
    std::string bad_state = temp_path("bad.state");
    scratch_write(bad_state, "not a state");
    const std::string failures[] = {
        "--input " + temp_path("no_such_script.txt"),
        "--load-state " + bad_state,
        "--zapper-input " + temp_path("no_such_zapper.txt"),
        "--hash-out " + temp_path("no_dir") + "/h.txt",
    };
    for (const std::string &f : failures) {
        remove(save.c_str());
        std::string err;
        EXPECT_EQ(run(rom + " --save-file " + save + " --frames 2 " + f, &err), 2) << f;
        EXPECT_EQ(access(save.c_str(), F_OK), -1) << f << ": a save was written\n" << err;
    }
    // The same run without the fault writes its save.
    EXPECT_EQ(run(rom + " --save-file " + save + " --frames 2", nullptr), 0);
    EXPECT_EQ(scratch_read(save).size(), 8192u);
    remove(save.c_str());
    remove(rom.c_str());
    remove(bad_state.c_str());
}

// The removal of the temporaries that killed runs left takes only the
// names the writer builds, and never a file the run uses under its own
// name: a ROM, an --input script and a battery save named like a
// temporary of an output (a save's like the cut temporary of a name of
// 250 bytes) are read and kept, and so are names with a leading 0 the
// writer never prints; a real stale temporary beside them still goes.
TEST(OutputsCli, TheSweepKeepsTheRunsOwnFiles)
{
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "nesostrel-interp is not built";
    const std::string dir = temp_path("sweep");
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir '" + dir + "'").c_str()), 0);
    const long most = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (most != 255) GTEST_SKIP() << "a folder whose names may be " << most << " bytes";
    // An NROM image with battery-backed work RAM that loops at $C000.
    std::string prg(16384, '\xEA');
    prg.replace(0, 4, "\x4C\x00\xC0\x40", 4);
    prg.replace(0x3FFA, 6, "\x03\xC0\x00\xC0\x03\xC0", 6);
    const std::string image =
        std::string("NES\x1a\x01\x01\x02\x00\x01", 9) + std::string(7, '\0') + prg + std::string(8192, '\0');
    const std::string save(8192, '\x5A'), dead = std::to_string(scratch_dead_pid());
    const std::string tmp = ".tmp-" + dead + "-0", long_name = std::string(250, 'o');
    const std::string cut = long_name.substr(0, (size_t)most - tmp.size()) + tmp;
    const std::string stale = "h.txt.tmp-" + dead + "-1",
                      stale_cut = long_name.substr(0, (size_t)most - tmp.size()) + ".tmp-" + dead + "-1";
    const struct Row {
        const char *what;
        std::string args;                                        // after the program, in dir
        std::vector<std::pair<std::string, std::string>> kept;   // files made before, kept as they were
        std::string stale;                                       // a killed run's temporary of the output
    } rows[] = {
        {"the ROM", "h.txt" + tmp + " --no-save --frames 3 --hash-out h.txt", {{"h.txt" + tmp, image}}, stale},
        {"an --input script",
         "game.nes --no-save --frames 3 --input h.txt" + tmp + " --hash-out h.txt",
         {{"h.txt" + tmp, ""}},
         stale},
        {"a battery save",
         "game.nes --save-file " + cut + " --frames 3 --hash-out " + long_name,
         {{cut, save}},
         stale_cut},
        {"names the writer never builds",
         "game.nes --no-save --frames 3 --hash-out h.txt",
         {{"h.txt.tmp-0" + dead + "-0", "a"}, {"h.txt.tmp-" + dead + "-00", "b"}, {"h.txt.tmp-" + dead + "-100", "c"}},
         stale},
    };
    for (const Row &r : rows) {
        scratch_write(dir + "/game.nes", image);
        for (const auto &k : r.kept) scratch_write(dir + "/" + k.first, k.second);
        scratch_write(dir + "/" + r.stale, "half a file");
        std::string err;
        EXPECT_EQ(run(r.args, &err, "cd '" + dir + "' && " + program), 0) << r.what << ": " << err;
        for (const auto &k : r.kept)
            EXPECT_TRUE(scratch_read(dir + "/" + k.first, "<missing>") == k.second) << r.what << ": " << k.first;
        EXPECT_EQ(access((dir + "/" + r.stale).c_str(), F_OK), -1) << r.what << ": the stale temporary stayed";
        ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir '" + dir + "'").c_str()), 0);
    }
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}
