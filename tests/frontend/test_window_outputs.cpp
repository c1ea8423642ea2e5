// The window's outputs follow the headless run's rules, through the real
// program on an Xvfb display: an output it cannot make (--present-out into
// a folder that is not there, numbered names its folder does not take,
// --present-out without --present-every, --fds-export-ips for a cartridge)
// is refused at the start with one line and exit code 2, and nothing is
// written, the exit dump included (as for a script it cannot read), while the same run with what it can
// make writes its pictures; a --present-out picture that cannot be
// written once the window runs (its folder removed) ends the run with 2.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/frontend/control_window.h"

namespace {

const std::string INTERP = std::string(NES_BIN_DIR) + "/nesostrel-interp";

// The files of dir but the program's standard streams, with what they hold.
std::vector<std::pair<std::string, std::string>> files_of(const std::string &dir)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string &name : scratch_names(dir))
        if (name != "stdout.txt" && name != "stderr.txt") files.push_back({name, scratch_read(dir + "/" + name)});
    return files;
}

TEST_F(WindowRun, OutputsItCannotMakeAreRefusedAtTheStart)
{
    const long most = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (most != 255) GTEST_SKIP() << "a folder whose names may be " << most << " bytes, not 255";
    program = INTERP;
    image = "game.nes";
    scratch_write(dir + "/game.nes", scratch_read(CART));
    scratch_write(dir + "/config.ini", "[Audio]\nVolume = 7\n");
    scratch_write(dir + "/bad.txt", "3 DISK_NOWHERE\n");
    // 245 bytes and "_00025.png" are 255, what the folder takes.
    const std::string fits(245, 's'), too_long(246, 's');
    const struct Case {
        std::vector<std::string> args;
        std::string said;                   // the one line of the refusal; "" when the run is made
        std::vector<std::string> written;   // the pictures a run that is made writes
    } cases[] = {
        {{"--present-out", "nodir/x.png", "--present-every", "10"},
         "cannot write nodir/x.png: No such file or directory\n",
         {}},
        {{"--present-out", too_long + ".png", "--present-every", "10"},
         "--present-out " + too_long + ".png: its numbered file names (" + too_long +
             "_00025.png) would be longer than the 255 bytes a file name may be in its folder\n",
         {}},
        {{"--present-out", "p.png"},
         "--present-out p.png needs --present-every in a window run; nothing would be written without it\n",
         {}},
        {{"--fds-export-ips", "x.ips"},
         "--fds-export-ips x.ips: game.nes is a cartridge, not a disk image; nothing would be written\n",
         {}},
        // Any refusal at the start writes nothing: a script it cannot read.
        {{"--window-input", "bad.txt", "--present-out", "p.png", "--present-every", "10"},
         "bad.txt: bad disk command: DISK_NOWHERE\n",
         {}},
        // What it can make, it makes.
        {{"--present-out", fits + ".png", "--present-every", "10"}, "", {fits + "_00001.png", fits + "_00021.png"}},
        {{"--present-out", "p.png", "--present-every", "10"}, "", {"p_00001.png", "p_00011.png", "p_00021.png"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1].substr(0, 20));
        scratch_write(dir + "/dump.txt", "an earlier dump\n");
        const auto before = files_of(dir);
        std::vector<std::string> args = {"--no-save", "--exit-after", "25"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        PortRun r = port(args, {"NESOSTREL_RUR_RING_DUMP=dump.txt"});
        if (!c.said.empty()) {
            EXPECT_EQ(r.code, 2);
            EXPECT_EQ(r.err, c.said);
            EXPECT_TRUE(files_of(dir) == before) << "a refused run wrote a file";
        } else {
            EXPECT_EQ(r.code, 0) << r.err;
            for (const std::string &name : c.written) {
                EXPECT_EQ(png_tool("info '" + dir + "/" + name + "'").rfind("720 720 ", 0), 0u) << name;
                unlink((dir + "/" + name).c_str());
            }
            EXPECT_EQ(scratch_read(dir + "/dump.txt").rfind("# rur event ring: ", 0), 0u);
            for (const std::string &name : scratch_names(dir))
                if (name.find(".png") != std::string::npos) unlink((dir + "/" + name).c_str());
        }
    }
}

// A refusal at the start is one act wherever it is made: the start-up's
// (an output the window would not make), or the window's own (--uncapped
// without a frame limit). A cartridge with a battery and no save yet gets
// none, and the exit dump is left as it was; the same window, not refused,
// writes both.
TEST_F(WindowRun, ARefusedWindowWritesNoSave)
{
    program = INTERP;
    image = "batt.nes";
    std::string battery = scratch_read(CART);
    battery[6] |= 2;
    scratch_write(dir + "/batt.nes", battery);
    const struct Case {
        std::vector<std::string> args;
        std::string said;   // the one line of the refusal; "" when the run is made
    } cases[] = {
        {{"--uncapped"}, "--uncapped requires a positive --exit-after frame limit\n"},
        {{"--exit-after", "5", "--present-out", "p.png"},
         "--present-out p.png needs --present-every in a window run; nothing would be written without it\n"},
        {{"--exit-after", "5"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::filesystem::remove_all(dir + "/saves");
        scratch_write(dir + "/dump.txt", "an earlier dump\n");
        std::vector<std::string> args = {"--hidden"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        PortRun r = port(args, {"NESOSTREL_RUR_RING_DUMP=dump.txt"});
        const bool saved = access((dir + "/saves/batt.sav").c_str(), F_OK) == 0;
        if (!c.said.empty()) {
            EXPECT_EQ(r.code, 2);
            EXPECT_EQ(r.err, c.said);
            EXPECT_FALSE(saved) << "a refused run wrote a save";
            EXPECT_EQ(scratch_read(dir + "/dump.txt"), "an earlier dump\n");
        } else {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(saved) << "the run wrote no save";
            EXPECT_EQ(scratch_read(dir + "/dump.txt").rfind("# rur event ring: ", 0), 0u);
        }
    }
}

// A window whose --present-out folder goes away while it runs (moved
// elsewhere at once, so no picture is half in it) cannot write its next
// pictures: each is said, and the run, closed as asked, ends 2.
// The same window with its folder in place ends 0.
TEST_F(ControlWindow, APresentOutPictureNotWrittenFailsTheRun)
{
    program = INTERP;
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "the folder removed" : "the folder kept");
        const std::string pictures = dir + "/pictures";
        mkdir(pictures.c_str(), 0755);
        c.drop();
        c.pending.clear();
        ASSERT_TRUE(start_served({"--no-save", "--present-out", "pictures/p.png", "--present-every", "1"}));
        // One window iteration for each answer: asked until a picture is there.
        bool shown = false;
        for (int t = 0; t < 36000 && !shown; t++) {
            c.ask("{\"cmd\":\"state\"}");
            shown = !scratch_names(pictures).empty();
        }
        ASSERT_TRUE(shown) << "no picture was written";
        if (removed) std::filesystem::rename(pictures, dir + "/gone");
        // Until the window has tried again (said on its standard error).
        bool said = false;
        for (int t = 0; t < 36000 && removed && !said; t++) {
            c.ask("{\"cmd\":\"state\"}");
            said = scratch_read(dir + "/stderr.txt").find("cannot write pictures/p_") != std::string::npos;
        }
        PortRun r = quit();
        if (removed) {
            EXPECT_EQ(r.code, 2) << r.err;
            size_t at = r.err.find("\ncannot write pictures/p_");
            EXPECT_NE(at, std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(".png: No such file or directory\n", at), at + 30) << r.err;
        } else {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
        }
        std::filesystem::remove_all(pictures);
        std::filesystem::remove_all(dir + "/gone");
    }
}

}   // namespace
