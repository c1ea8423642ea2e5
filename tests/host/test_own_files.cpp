// The program's own files through both doors, with the host's rule as the
// program installs it: kept as links into a folder of the user's (a
// dotfiles folder), each is written where its link leads and the link
// stays; leading to another file the rule protects, it is refused with a
// line that names that other file, never itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/own_files.h"
#include "base/own_write.h"
#include "host/output_rule.h"
#include "tests/output_door.h"
#include "tests/scratch_files.h"

namespace {

bool is_link(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A data folder with its settings file and the image, and a folder of the
// user's beside it; the rule told that the settings file and the image are
// there.
struct Home {
    std::string dir, data, dot, image;
    explicit Home(const char *name)
    {
        char real[PATH_MAX];
        std::string made = scratch_dir(name);
        dir = realpath(made.c_str(), real) ? real : made;
        data = dir + "/data";
        dot = dir + "/dot";
        image = dir + "/game.nes";
        mkdir(data.c_str(), 0755);
        mkdir(dot.c_str(), 0755);
        scratch_write(data + "/config.ini", "[Video]\nScale = 3\n");
        scratch_write(image, "NES\x1a the image\n");
        output_door_open(data + "/config.ini", image);
    }
    ~Home() { output_door_open("", ""); }
};

// The working folder, changed for a scope and restored after it.
struct WorkingFolder {
    char was[PATH_MAX] = "";
    explicit WorkingFolder(const std::string &to)
    {
        EXPECT_TRUE(getcwd(was, sizeof was));
        EXPECT_EQ(chdir(to.c_str()), 0);
    }
    ~WorkingFolder() { EXPECT_EQ(chdir(was), 0); }
};

}   // namespace

// Every own file of the list (a name without folders) in the data folder,
// kept as a link into the user's folder (the file there, or not made yet),
// that folder also the working folder or not: the own-file door writes the
// file the link leads to and keeps the link.
TEST(OwnFiles, EveryOwnFileKeptAsALinkIntoAFolderOfTheUsersIsWrittenThere)
{
    Home home("own_links_written");
    for (bool working : {false, true}) {
        std::unique_ptr<WorkingFolder> in(working ? new WorkingFolder(home.dot) : nullptr);
        for (const OwnFile &f : OWN_FILES) {
            if (strchr(f.name, '/') || !strcmp(f.name, OWN_FILE_SETTINGS)) continue;
            for (bool there : {true, false}) {
                SCOPED_TRACE(std::string(f.name) + (there ? " -> a file of the user's" : " -> a file not made yet") +
                             (working ? ", run from the user's folder" : ""));
                const std::string link = home.data + "/" + f.name, target = home.dot + "/" + f.name;
                unlink(link.c_str());
                unlink(target.c_str());
                if (there) scratch_write(target, "# mine\n");
                ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
                char error[1300] = "";
                EXPECT_EQ(own_write_file(link.c_str(), OWN_WRITE_FILE, "new\n", 4, error, sizeof error), 1) << error;
                EXPECT_EQ(scratch_read(target, "<missing>"), "new\n");
                EXPECT_TRUE(is_link(link));
                unlink(link.c_str());
            }
        }
    }
}

// An own file kept as a link to another file the rule protects (another
// own file there or not made yet, the settings file, the image) is
// refused through the own-file door: the line names that other file, the
// file kept (or not made), the link kept. Run from the user's folder, its
// own files are among them.
TEST(OwnFiles, AnOwnFileThatLeadsToAnotherProtectedFileIsRefusedNamingThatFile)
{
    Home home("own_links_refused");
    WorkingFolder in(home.dot);
    const struct Case {
        const char *file, *to;   // to: in the data folder
        const char *there;       // its bytes, null when not made
        const char *said;        // the line after "cannot write LINK: "
    } cases[] = {
        {OWN_FILE_LAUNCHER_WINDOW, OWN_FILE_KEYBINDS, nullptr,
         "it leads to the settings file keybinds.ini, which is not its to replace"},
        {OWN_FILE_LAUNCHER_WINDOW, OWN_FILE_KEYBINDS, "# keys\n",
         "it leads to the settings file keybinds.ini, which is not its to replace"},
        {OWN_FILE_ROM_CFG, "../game.nes", "NES\x1a the image\n", "it leads to the image, which is not its to replace"},
        {OWN_FILE_KEYBINDS, OWN_FILE_SETTINGS, "[Video]\nScale = 3\n",
         "it leads to the settings file, which is not its to replace"},
        {OWN_FILE_CHEATS, OWN_FILE_ROM_CFG, "/a/game.nes\n",
         "it leads to the launcher's ROM file, which is not its to replace"},
        {OWN_FILE_MODERATION, OWN_FILE_CHEATS, nullptr, "it leads to the cheats file, which is not its to replace"},
        {OWN_FILE_KEYBINDS, "../dot/" OWN_FILE_ROM_CFG, "/a/game.nes\n",
         "it leads to the launcher's ROM file, which is not its to replace"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " -> " + c.to);
        const std::string link = home.data + "/" + c.file, target = home.data + "/" + c.to;
        unlink(link.c_str());
        if (!c.there) unlink(target.c_str());
        else scratch_write(target, c.there);
        ASSERT_EQ(symlink(c.to, link.c_str()), 0);
        char error[1300] = "";
        errno = 0;
        EXPECT_EQ(own_write_file(link.c_str(), OWN_WRITE_FILE, "new\n", 4, error, sizeof error), 0);
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(std::string(error), "cannot write " + link + ": " + c.said);
        EXPECT_EQ(scratch_read(target, "<missing>"), c.there ? c.there : "<missing>");
        EXPECT_TRUE(is_link(link));
        unlink(link.c_str());
    }
}

// The host's door with HOST_OUTPUT_OWN replaces the file its name leads
// to, itself, as the own-file door does, and no other file the rule
// protects, at the landing and on the walk of the path before; the same
// paths as a plain output are refused (the control).
TEST(OwnFiles, TheHostDoorWritesAnOwnFileAsTheOwnFileDoorDoes)
{
    Home home("own_host_door");
    const std::string keys = home.data + "/" OWN_FILE_KEYBINDS, window = home.data + "/" OWN_FILE_LAUNCHER_WINDOW;
    const struct Case {
        const char *what;
        std::string path, link_to;   // link_to: "" for a plain file
        HostOutputKind kind;
        std::string lands, said;   // said: "" when written
    } cases[] = {
        {"keybinds.ini over itself", keys, "", HOST_OUTPUT_OWN, keys, ""},
        {"keybinds.ini as a link into the user's folder", keys, home.dot + "/keys.ini", HOST_OUTPUT_OWN,
         home.dot + "/keys.ini", ""},
        {"the launcher's window file as a link to keybinds.ini", window, keys, HOST_OUTPUT_OWN, keys,
         "own: " + window + " is the same file as the settings file keybinds.ini; an output never replaces an input"},
        {"keybinds.ini as a link to the image", keys, home.image, HOST_OUTPUT_OWN, home.image,
         "own: " + keys + " is the same file as the image; an output never replaces an input"},
        {"keybinds.ini as a plain output", keys, "", HOST_OUTPUT_PLAIN, keys,
         "own: " + keys + " is the same file as the settings file keybinds.ini; an output never replaces an input"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(keys.c_str());
        unlink(window.c_str());
        unlink((home.dot + "/keys.ini").c_str());
        scratch_write(keys, "# keys\n");
        if (!c.link_to.empty()) {
            if (c.link_to != keys) unlink(c.path.c_str());
            ASSERT_EQ(symlink(c.link_to.c_str(), c.path.c_str()), 0);
        }
        const std::string before = scratch_read(c.lands, "<missing>");
        char walked[1300] = "";
        EXPECT_EQ(host_output_refused("own", c.path.c_str(), c.kind, walked, sizeof walked), c.said.empty() ? 0 : 1)
            << walked;
        HostOutput o = {"own", c.path.c_str(), c.kind};
        o.by_command = 1;
        EXPECT_EQ(host_output_whole(&o, "new\n", 4), c.said.empty() ? 1 : 0) << o.said;
        EXPECT_EQ(std::string(o.said), c.said);
        EXPECT_EQ(scratch_read(c.lands, "<missing>"), c.said.empty() ? "new\n" : before);
        EXPECT_EQ(is_link(c.path), !c.link_to.empty());
        EXPECT_EQ(scratch_read(home.image), "NES\x1a the image\n");
    }
}
