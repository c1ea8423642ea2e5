// Writes a user names outside the command line's output options pass the
// output rule's door too, through the real programs (the port and the
// interpreter): the event ring's exit dump that NESOSTREL_RUR_RING_DUMP
// names, and an output over a file the launcher keeps in the working
// folder. Each is refused with its one line and exit code 2, the file
// kept byte for byte, while a new file is written. The exit dump is one
// of the run's outputs, checked with them before the first frame, and is
// never written on a way out before the program knows its places.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/scratch_files.h"

namespace fs = std::filesystem;

namespace {

const char *const PROGRAMS[] = {"nesostrel", "nesostrel-interp"};

std::string program_path(const char *name) { return std::string(NES_BIN_DIR) + "/" + name; }

// A folder with the image, a data folder holding config.ini, and the
// launcher's network settings file in the working folder.
std::string prepare(const char *program)
{
    std::string dir = scratch_dir(std::string("door_") + program);
    scratch_write(dir + "/game.nes", scratch_read(std::string(NES_BIN_DIR) + "/../generated/fixture.nes"));
    fs::create_directories(dir + "/data");
    fs::create_directories(dir + "/saves/netplay");
    scratch_write(dir + "/data/config.ini", "[Display]\nVSync = 0\n");
    scratch_write(dir + "/saves/netplay/network settings", "lobby_url=\npreferred_ip=10.0.0.5\n");
    return dir;
}

struct Outcome {
    int code;
    std::string err;
};

// Runs program in dir with the environment env and the whole command
// line args.
Outcome run_with(const char *program, const std::string &dir, const std::string &env, const std::string &args)
{
    std::string command = "cd '" + dir +
                          "' && env -u NESOSTREL_STATE_DIR -u NESOSTREL_BUNDLED_MODS -u NESOSTREL_SAVE_NAME "
                          "-u NESOSTREL_RUR_RING_DUMP NESOSTREL_DATA_DIR='" +
                          dir + "/data' NESOSTREL_ALLOW_PRG_MISMATCH=1 " + env + " timeout -s KILL 120 '" +
                          program_path(program) + "' " + args + " >out.txt 2>err.txt";
    int status = system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch_read(dir + "/err.txt")};
}

// A short headless run of the image with the arguments args.
Outcome run(const char *program, const std::string &dir, const std::string &env, const std::string &args)
{
    return run_with(program, dir, env, "game.nes --frames 3 --no-save " + args);
}

// How many times line is a whole line of text.
int lines_of(const std::string &text, const std::string &line)
{
    int count = 0;
    for (size_t at = 0; (at = text.find(line + "\n", at)) != std::string::npos; at += line.size())
        count += at == 0 || text[at - 1] == '\n';
    return count;
}

const char *const KEPT[] = {"game.nes", "data/config.ini", "saves/netplay/network settings"};

}   // namespace

// The exit dump over the image or the data folder's config.ini, by its
// own name or another path, is refused and both are kept; a new file is
// written with the dump.
TEST(OutputDoor, TheRingDumpAtTheExitAsksTheRule)
{
    for (const char *program : PROGRAMS) {
        SCOPED_TRACE(program);
        if (access(program_path(program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
        std::string dir = prepare(program);
        std::string before[3];
        for (int k = 0; k < 3; k++) before[k] = scratch_read(dir + "/" + KEPT[k]);
        const struct {
            std::string path, said;
        } rows[] = {
            {"game.nes", "is the same file as the image game.nes; an output never replaces an input"},
            {"./game.nes", "is the same file as the image game.nes; an output never replaces an input"},
            {"data/config.ini",
             "is the same file as the settings file " + dir + "/data/config.ini; an output never replaces an input"},
            {dir + "/data/../data/config.ini",
             "is the same file as the settings file " + dir + "/data/config.ini; an output never replaces an input"},
        };
        for (const auto &r : rows) {
            Outcome o = run(program, dir, "NESOSTREL_RUR_RING_DUMP='" + r.path + "'", "");
            EXPECT_EQ(o.code, 2) << r.path;
            EXPECT_EQ(o.err, "NESOSTREL_RUR_RING_DUMP " + r.path + " " + r.said + "\n") << r.path;
        }
        for (int k = 0; k < 3; k++)
            EXPECT_TRUE(scratch_read(dir + "/" + KEPT[k]) == before[k]) << KEPT[k] << " changed";
        Outcome o = run(program, dir, "NESOSTREL_RUR_RING_DUMP=ring.txt", "");
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(scratch_read(dir + "/ring.txt").rfind("# rur event ring: ", 0), 0u);
    }
}

// The launcher's network settings file in the working folder is one of
// the program's own files, as its ROM file beside it is.
TEST(OutputDoor, TheNetworkSettingsFileIsKept)
{
    for (const char *program : PROGRAMS) {
        SCOPED_TRACE(program);
        if (access(program_path(program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
        std::string dir = prepare(program);
        std::string before = scratch_read(dir + "/saves/netplay/network settings");
        for (const char *option : {"--screenshot", "--hash-out", "--ring-out"}) {
            for (const char *path : {"saves/netplay/network settings", "saves/../saves/netplay/network settings"}) {
                Outcome o = run(program, dir, "", std::string(option) + " '" + path + "'");
                EXPECT_EQ(o.code, 2) << option << " " << path;
                EXPECT_EQ(o.err, std::string(option) + " " + path +
                                     " is the same file as the launcher's network settings file; an output never "
                                     "replaces an input\n")
                    << option << " " << path;
            }
        }
        EXPECT_TRUE(scratch_read(dir + "/saves/netplay/network settings") == before) << "the network settings changed";
        Outcome o = run(program, dir, "", "--screenshot 'saves/netplay/picture.png'");
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(access((dir + "/saves/netplay/picture.png").c_str(), F_OK), 0);
    }
}

// On a way out before the start-up has told where the program's files are
// (the usage, a wrong command line, a data folder too long), the exit dump
// is not written at all, over the data folder's config.ini or as a new
// file; the run's exit code is its own. After the usage the door says so
// once; a run refused says its refusal alone, as every refused run does.
TEST(OutputDoor, TheRingDumpIsNotWrittenBeforeThePlacesAreKnown)
{
    const std::string long_dir(1100, 'd');
    const struct {
        const char *why;
        std::string env, args;
        int code;
    } rows[] = {
        {"the usage", "", "--help", 0},
        {"an unknown option", "", "game.nes --no-such-option", 2},
        {"a bad value", "", "game.nes --frames many", 2},
        {"a data folder too long", "NESOSTREL_DATA_DIR=" + long_dir, "game.nes --frames 3 --no-save", 2},
    };
    for (const char *program : PROGRAMS) {
        SCOPED_TRACE(program);
        if (access(program_path(program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
        std::string dir = prepare(program);
        std::string settings = scratch_read(dir + "/data/config.ini");
        for (const auto &r : rows)
            for (const std::string &path : {dir + "/data/config.ini", std::string("ring.txt")}) {
                SCOPED_TRACE(std::string(r.why) + " " + path);
                Outcome o = run_with(program, dir, "NESOSTREL_RUR_RING_DUMP='" + path + "' " + r.env, r.args);
                EXPECT_EQ(o.code, r.code) << o.err;
                EXPECT_EQ(lines_of(o.err, "NESOSTREL_RUR_RING_DUMP " + path +
                                              " is not written: the program does not know yet where its own files "
                                              "are"),
                          r.code ? 0 : 1)
                    << o.err;
                if (r.code) { EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err; }
                EXPECT_TRUE(scratch_read(dir + "/data/config.ini") == settings) << "config.ini changed";
                EXPECT_NE(access((dir + "/ring.txt").c_str(), F_OK), 0) << "the dump was written";
            }
    }
}

// The exit dump is one of the run's outputs: named as the same file as
// another output it is refused before the first frame (that output's file
// kept, neither written), and one that cannot be written stops the run
// before any output is.
TEST(OutputDoor, TheRingDumpIsCheckedWithTheRunsOutputsAtTheStart)
{
    const struct {
        std::string dump, args, said;
    } rows[] = {
        {"h.txt", "--hash-out h.txt",
         "NESOSTREL_RUR_RING_DUMP h.txt is the same file as --hash-out h.txt; two outputs never share a file"},
        {"./h.txt", "--hash-out h.txt",
         "NESOSTREL_RUR_RING_DUMP ./h.txt is the same file as --hash-out h.txt; two outputs never share a file"},
        {"h.txt", "--ring-out h.txt",
         "NESOSTREL_RUR_RING_DUMP h.txt is the same file as --ring-out h.txt; two outputs never share a file"},
        {"h.txt", "--frame-log h.txt",
         "NESOSTREL_RUR_RING_DUMP h.txt is the same file as --frame-log h.txt; two outputs never share a file"},
        {"none/ring.txt", "--hash-out other.txt", "cannot write none/ring.txt: No such file or directory"},
    };
    for (const char *program : PROGRAMS) {
        SCOPED_TRACE(program);
        if (access(program_path(program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
        std::string dir = prepare(program);
        for (const auto &r : rows) {
            SCOPED_TRACE(r.dump + " " + r.args);
            scratch_write(dir + "/h.txt", "the user's lines\n");
            Outcome o = run(program, dir, "NESOSTREL_RUR_RING_DUMP='" + r.dump + "'", r.args);
            EXPECT_EQ(o.code, 2);
            EXPECT_EQ(o.err, r.said + "\n");
            EXPECT_EQ(scratch_read(dir + "/h.txt"), "the user's lines\n");
            EXPECT_NE(access((dir + "/other.txt").c_str(), F_OK), 0) << "an output was written";
        }
        // Apart, both are written.
        Outcome o = run(program, dir, "NESOSTREL_RUR_RING_DUMP=ring.txt", "--hash-out other.txt");
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(scratch_read(dir + "/ring.txt").rfind("# rur event ring: ", 0), 0u);
        EXPECT_FALSE(scratch_read(dir + "/other.txt").empty());
    }
}
