// The program's own files kept as links, through both real programs (the
// port and the interpreter): the launcher's window file and ROM file on a
// PLAY in the launcher, the catalogue's state.toml on a headless run.
// A link into a folder of the user's (a dotfiles folder) is written there,
// the link kept; a link to another file the program protects is refused
// with a line naming that other file, never the file itself, which is
// kept (or not made).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/window_run.h"

namespace {

bool is_link(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST_F(WindowRun, OwnFilesKeptAsLinksLandWhereTheyLead)
{
    const char *const programs[] = {"nesostrel", "nesostrel-interp"};
    const std::string game = scratch_read(CART);
    ASSERT_GT(game.size(), 16u);
    const struct Row {
        const char *what;
        const char *file;    // in the data folder ("ROM" for the program's ROM file), or mr/state.toml
        const char *to;      // where it leads, from the run's folder ("OTHER": the other program's ROM file)
        const char *there;   // the bytes there before the run, null when not made
        const char *said;    // the refusal's end after "cannot write FILE: ", "" when written
        bool launcher;       // a PLAY in the launcher, else a headless run
    } rows[] = {
        {"the window file into the user's folder", "launcher-window.ini", "dot/lw.ini", "# mine\n", "", true},
        {"the ROM file into the user's folder, not made yet", "ROM", "dot/rom.cfg", nullptr, "", true},
        {"the window file to the data folder's keybinds.ini", "launcher-window.ini", "data/keybinds.ini", nullptr,
         "it leads to the settings file keybinds.ini, which is not its to replace", true},
        {"the window file to the other program's ROM file", "launcher-window.ini", "OTHER", "/a/game.nes\n",
         "it leads to the launcher's ROM file, which is not its to replace", true},
        {"the ROM file to the image", "ROM", "game.nes", "", "it leads to the image, which is not its to replace",
         true},
        {"the catalogue's state into the user's folder", "mr/state.toml", "dot/state.toml",
         "format_version = 1\n# mine\n", "", false},
        {"the catalogue's state to the data folder's keybinds.ini", "mr/state.toml", "data/keybinds.ini", "# keys\n",
         "it leads to the settings file keybinds.ini, which is not its to replace", false},
    };
    for (const char *name : programs) {
        program = std::string(NES_BIN_DIR) + "/" + name;
        ASSERT_EQ(access(program.c_str(), X_OK), 0) << name << " is not built";
        const bool port_program = !strcmp(name, "nesostrel");
        const char *rom_file = port_program ? "rom.cfg" : "rom-interp.cfg";
        const char *other_rom = port_program ? "rom-interp.cfg" : "rom.cfg";
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(name) + ": " + r.what);
            std::string run = dir + "/" + name + "-" + std::to_string(&r - rows);
            for (const char *folder : {"", "/data", "/dot", "/mr"}) mkdir((run + folder).c_str(), 0755);
            char real[PATH_MAX];
            ASSERT_TRUE(realpath(run.c_str(), real));
            run = real;
            image = run + "/game.nes";
            scratch_write(image, game);
            const std::string file = std::string(r.file) == "ROM" ? std::string("data/") + rom_file
                                     : r.launcher                 ? std::string("data/") + r.file
                                                                  : r.file;
            const std::string to = std::string(r.to) == "OTHER" ? std::string("data/") + other_rom : r.to;
            const std::string link = run + "/" + file, target = run + "/" + to;
            if (r.there) scratch_write(target, std::string(r.there) == "" ? game : r.there);
            ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
            const std::string before = scratch_read(target, "<missing>");
            std::vector<std::string> env = {"NESOSTREL_DATA_DIR=" + run + "/data"};
            PortRun out;
            if (r.launcher) {
                env.push_back("NESOSTREL_NO_LAUNCHER=");
                env.push_back("QVR_SCRIPT=wait:10;key:Return");
                out = port({"--exit-after", "30", "--no-save"}, env);
            } else {
                in_child = [run] {
                    if (chdir(run.c_str()) != 0) _exit(126);
                };
                out = port({"--frames", "3", "--no-save", "--mods-root", "mr"}, env);
                in_child = nullptr;
            }
            EXPECT_EQ(out.code, 0) << out.err;
            EXPECT_TRUE(is_link(link)) << "the link was replaced";
            EXPECT_TRUE(scratch_read(image) == game) << "the image changed";
            const std::string said = "cannot write " + (r.launcher ? link : file) + ": ";
            if (!r.said[0]) {
                EXPECT_EQ(out.err.find("cannot write"), std::string::npos) << out.err;
                std::string now = scratch_read(target, "<missing>");
                if (std::string(r.file) == "ROM") EXPECT_EQ(now, image + "\n");
                else if (r.launcher) EXPECT_NE(now.find("logical_width="), std::string::npos) << now;
                else EXPECT_EQ(now, "format_version = 1\n");
                continue;
            }
            EXPECT_NE(out.err.find(said + r.said), std::string::npos) << out.err;
            EXPECT_EQ(scratch_read(target, "<missing>"), before);
        }
    }
}

}   // namespace
