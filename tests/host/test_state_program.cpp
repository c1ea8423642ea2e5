// Save and load through the program: a run resumed from --load-state writes
// the same hash lines as an uninterrupted run, under NTSC, under PAL and
// with a Zapper attached.
#include "tests/testroms.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Reads the file at path as lines without their newlines; a missing file gives an empty vector,
// because the first getline fails.
static std::vector<std::string> lines_of(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the interpreter with args plus --no-save and discards its output; returns std::system's raw
// status, which is zero only when the program exits 0.
static int run(const std::string &args)
{
    std::string command = std::string(NES_BIN_DIR) + "/nesostrel-interp " + args + " --no-save >/dev/null 2>&1";
    return std::system(command.c_str());
}

TEST(SaveStateProgram, ResumedRunWritesTheSameHashLines)
{
    NES_TESTROM(rom, "blargg/ppu_vbl_nmi/01-vbl_basics.nes");
    char dir[] = "/tmp/nes-state-program-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string d = dir;
    {
        std::ofstream schedule(d + "/zapper.txt");
        schedule << "0 100 120 0\n150 30 40 1\n180 30 40 0\n";
    }
    struct Case {
        const char *name, *options;
    } cases[] = {
        {"ntsc", "--region ntsc"},
        {"pal", "--region pal"},
        {"zapper", ""},
    };
    std::string zapper_options = "--zapper-port 2 --zapper-input " + d + "/zapper.txt";
    // cases[2].options points into zapper_options, so that string must stay alive through the loop
    // below.
    cases[2].options = zapper_options.c_str();
    for (const Case &c : cases) {
        std::string base = "'" + rom + "' " + c.options;
        std::string straight = d + "/" + c.name + "-straight.txt", first = d + "/" + c.name + "-first.txt",
                    resumed = d + "/" + c.name + "-resumed.txt", state = d + "/" + c.name + ".state";
        ASSERT_EQ(run(base + " --frames 300 --hash-out " + straight), 0) << c.name;
        // Saves the state at frame 100 of a 101-frame run; the run that loads it is expected to
        // write hash lines only for frames 101 to 299.
        ASSERT_EQ(run(base + " --frames 101 --hash-out " + first + " --save-state 100:" + state), 0) << c.name;
        ASSERT_EQ(run(base + " --frames 300 --hash-out " + resumed + " --load-state " + state), 0) << c.name;
        std::vector<std::string> a = lines_of(straight), b = lines_of(resumed);
        ASSERT_EQ(a.size(), 300u) << c.name;
        // 300 frames minus the 101 already run leaves 199 lines.
        ASSERT_EQ(b.size(), 199u) << c.name;
        for (size_t i = 0; i < b.size(); i++) ASSERT_EQ(b[i], a[101 + i]) << c.name << " frame " << 101 + i;
    }
    ASSERT_EQ(std::system(("rm -rf " + d).c_str()), 0);
}
