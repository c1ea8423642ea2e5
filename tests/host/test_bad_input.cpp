// The headless program under bad input, run as a user runs it: an output
// that is the same file as an input is refused before anything is written;
// a refused run leaves the files of an earlier run as they were; endless
// and blocking files (devices, FIFOs, folders) are refused at once; save
// folders that cannot take the saves stop the run before its first frame;
// the report's shares after --load-state count from the load. The rule of
// where an output may be written, through its module.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/save_atomic.h"
#include "base/user_file.h"
#include "host/output_rule.h"
#include "host/run_files.h"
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
    std::string args;
    std::string message;   // part of the one-line message on stderr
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

// Whether this process may make a mount namespace of its own.
bool unshare_probe()
{
    pid_t child = fork();
    if (child == 0)
        _exit(unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What ask() returns in a child in a mount namespace of its own, with each
// folder of binds bound at its path; "bind failed" when one cannot be.
template <class Ask>
std::string in_mount_namespace(const std::vector<std::pair<std::string, std::string>> &binds, Ask ask)
{
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string out;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            out = "no namespace";
        for (const auto &b : binds)
            if (out.empty() && mount(b.first.c_str(), b.second.c_str(), nullptr, MS_BIND, nullptr) != 0)
                out = "bind failed: " + b.second.substr(0, 80);
        if (out.empty()) out = ask();
        ssize_t w = write(fds[1], out.data(), out.size());
        _exit(w == (ssize_t)out.size() ? 0 : 1);
    }
    close(fds[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, (size_t)n);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return got;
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

// Two outputs in one file: the one written last would replace the other,
// and the run would still say it succeeded. Refused at the start, by path
// or by the file it names.
TEST_F(BadInput, TwoOutputsInOneFileAreRefused)
{
    const std::vector<Refusal> cases = {
        {"game.nes --hash-out out.txt --screenshot out.txt",
         "--screenshot out.txt is the same file as --hash-out out.txt; two outputs never share a file"},
        {"game.nes --save-state 1:out.st --screenshot ./out.st",
         "--save-state out.st is the same file as --screenshot ./out.st; two outputs never share a file"},
        {"game.nes --save-state 1:out.st --save-state 2:out.st",
         "--save-state out.st is the same file as --save-state out.st"},
        {"game.nes --wav-out earlier.txt --frame-log folder/../earlier.txt",
         "--frame-log folder/../earlier.txt is the same file as --wav-out earlier.txt"},
        {"game.nes --present-out p.png --screenshot p.png", "--present-out p.png is the same file as --screenshot"},
    };
    expect_refusals(this, dir, cases, inputs());
    for (const char *name : {"out.txt", "out.st", "p.png"})
        EXPECT_NE(access((dir + "/" + name).c_str(), F_OK), 0) << name << " was written by a refused run";
    // One output per file, and a save state beside them, run as before.
    Outcome r = run(dir, "game.nes --no-save --frames 3 --hash-out out.txt --screenshot shot.png --save-state "
                         "1:one.st --save-state 2:two.st");
    EXPECT_EQ(r.code, 0) << r.err;
}

// ------------------------------------------------------------ the rule of outputs

namespace {

// The places of a run as the window gives them to the rule, set by the
// test: an empty path is a place the run has none of.
std::string s_places[HOST_OUTPUT_PLACES];
template <int P>
int place_at(char *b, size_t n)
{
    return !s_places[P].empty() && snprintf(b, n, "%s", s_places[P].c_str()) < (int)n;
}
template <int... P>
void give_places(std::integer_sequence<int, P...>)
{
    (host_output_place((HostOutputPlace)P, place_at<P>), ...);
    host_output_places_known(1);
}

// One case of the rule: an output path (relative to the run's folder) and
// what is said: "" written, "in WHAT" lies in a place, "is WHAT" the same
// file as one, "not regular".
struct RuleCase {
    std::string path;
    bool state;   // a save state (save_state may replace a state read)
    std::string said;
};

// The message the rule gives for a case, in the form the server sends.
std::string rule_said(const std::string &path, bool state)
{
    char e[400];
    const char *command = state ? "save_state" : "screenshot";
    if (!host_output_refused(command, path.c_str(), state ? HOST_OUTPUT_STATE : HOST_OUTPUT_PLAIN, e, sizeof e))
        return "";
    std::string m = e, head = std::string(command) + ": " + path;
    if (m.rfind(head, 0) != 0) return "?" + m;
    m = m.substr(head.size());
    for (const char *tail : {HOST_OUTPUT_NEVER_OWN, HOST_OUTPUT_NEVER_REPLACES})
        if (m.size() > strlen(tail) && m.compare(m.size() - strlen(tail), std::string::npos, tail) == 0)
            m.resize(m.size() - strlen(tail));
    if (m.rfind(" lies in ", 0) == 0) return "in " + m.substr(9);
    if (m.rfind(" is the same file as ", 0) == 0) return "is " + m.substr(21);
    if (m == " is not a regular file") return "not regular";
    return "?" + m;
}

}   // namespace

// The one rule of where an output may be written, through its module, as
// the control server asks it: the program's own files beside the settings
// file (config.ini there or not), the data folder's catalogue and saves
// with and without --mods-root, the state folder (a path longer than a
// slot's path may be included), the HD pack, the image and the run's own
// files, a loaded state, the files the run read through a hard link, a
// link made after the start, a relative path and "..", one replaced since
// (its old file, held by a link, is no longer it), /proc and /dev, and
// special files; then, in a mount namespace of its own where one can be
// made, the same folders bound elsewhere, one at a mount point of some
// 1,400 bytes of blanks, reached through a short link.
TEST(OutputRule, OneRuleForEveryPlace)
{
    std::string dir = std::filesystem::canonical(scratch_dir("output_rule")).string();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    for (const char *f :
         {"data/keybinds.ini", "data/rom.cfg", "data/mods/state.toml", "data/mods/packages/hd/1.0/manifest.toml",
          "data/saves/other.cycstate", "cat/state.toml", "states/game.slot01.cycstate", "pack/hires.txt", "game.nes",
          "read/manifest.toml", "loaded.state", "replaced.ini", "free/kept.txt"}) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + f).parent_path());
        scratch_write(dir + "/" + f, std::string("kept ") + f + "\n");
    }
    mkdir((dir + "/sub").c_str(), 0755);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    std::string dots;
    while (dots.size() < 1250) dots += "./";
    const std::string long_states = dir + "/" + dots + "states";
    s_places[HOST_OUTPUT_DEFAULT_SETTINGS] = dir + "/data/config.ini";
    s_places[HOST_OUTPUT_DATA_CATALOGUE] = dir + "/data/mods";
    s_places[HOST_OUTPUT_DATA_SAVES] = dir + "/data/saves";
    s_places[HOST_OUTPUT_HD_PACK] = dir + "/pack";
    s_places[HOST_OUTPUT_IMAGE] = "game.nes";
    give_places(std::make_integer_sequence<int, HOST_OUTPUT_PLACES>{});
    host_runfiles_own_add("--save-file", (dir + "/game.sav").c_str());
    // The files the run read: a manifest, a state it loaded (noted as its
    // loader notes it once it loaded), a settings file that is replaced by a
    // rename after (its old file kept by a link).
    for (const auto &r :
         {std::make_pair("read/manifest.toml", USER_FILE_MANIFEST),
          std::make_pair("loaded.state", USER_FILE_SAVE_STATE), std::make_pair("replaced.ini", USER_FILE_SETTINGS)}) {
        FILE *f = user_file_open(r.first, r.second, nullptr, 0);
        ASSERT_NE(f, nullptr) << r.first;
        UserFileOrigin origin;
        if (r.second == USER_FILE_SAVE_STATE && user_file_origin(f, r.first, &origin)) user_file_note_state(&origin);
        fclose(f);
    }
    ASSERT_EQ(link("replaced.ini", "replaced.old"), 0);
    ASSERT_EQ(save_atomic_checked("replaced.ini", "new\n", 4, nullptr, nullptr), 1);
    // Links made after the start.
    ASSERT_EQ(link("read/manifest.toml", "manifest.hard"), 0);
    ASSERT_EQ(symlink("read/manifest.toml", "manifest.lnk"), 0);
    ASSERT_EQ(link("game.nes", "game.hard"), 0);
    ASSERT_EQ(symlink("states/game.slot01.cycstate", "slot.lnk"), 0);
    ASSERT_EQ(symlink("data/mods", "mods.lnk"), 0);

    const std::string up = "../" + dir.substr(dir.rfind('/') + 1) + "/";
    const std::string manifest = "a mod manifest the run read", loaded = "a save state the run read";
    const struct Run {
        const char *name;
        std::string mods_root, settings, state_folder;
        bool settings_exist;
        std::vector<RuleCase> cases;
    } runs[] = {
        {"the data folder's catalogue in use",
         "",
         "",
         dir + "/states",
         false,
         {{"data/config.ini", false, "is the settings file"},
          {"data/keybinds.ini", false, "is the settings file keybinds.ini"},
          {"sub/../data/rom.cfg", false, "is the launcher's ROM file"},
          {"data/mods/state.toml", false, "in the mod catalogue"},
          {"mods.lnk/packages/hd/1.0/manifest.toml", true, "in the mod catalogue"},
          {"data/saves/other.cycstate", true, "in the data folder's saves"},
          {"states/game.slot01.cycstate", false, "in the save-state folder"},
          {"slot.lnk", true, "in the save-state folder"},
          {"states/new.png", false, "in the save-state folder"},
          {"pack/hires.txt", false, "in the HD pack in use"},
          {"game.hard", true, "is the image"},
          {up + "game.nes", false, "is the image"},
          {"game.sav", false, "is --save-file"},
          {"read/manifest.toml", true, "is " + manifest},
          {"manifest.hard", false, "is " + manifest},
          {"manifest.lnk", true, "is " + manifest},
          {"sub/../read/./manifest.toml", false, "is " + manifest},
          {"loaded.state", false, "is " + loaded},
          {"loaded.state", true, ""},
          {"replaced.ini", false, "is a settings file the run read"},
          {"replaced.old", false, ""},
          {"/proc/self/fd/1", false, "in /proc"},
          {"/dev/null", false, "in /dev"},
          {"fifo", false, "not regular"},
          {"sub", false, "not regular"},
          {"free/kept.txt", false, ""},
          {"out.png", false, ""},
          {"sub/../" + up + "out.state", true, ""}}},
        {"--mods-root, config.ini there, a long state folder",
         "cat",
         dir + "/data/config.ini",
         long_states,
         true,
         {{"data/config.ini", false, "is the settings file"},
          {"config.ini", false, "is the settings file"},
          {"cat/state.toml", false, "in the mod catalogue"},
          {"data/mods/state.toml", true, "in the data folder's mod catalogue"},
          {"mods.lnk/new.png", false, "in the data folder's mod catalogue"},
          {"states/game.slot01.cycstate", false, "in the save-state folder"},
          {"slot.lnk", false, "in the save-state folder"},
          {"states/new.state", true, "in the save-state folder"},
          {"out.png", false, ""}}},
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.name);
        s_places[HOST_OUTPUT_MOD_CATALOGUE] = run.mods_root.empty() ? dir + "/data/mods" : run.mods_root;
        s_places[HOST_OUTPUT_SETTINGS_FILE] = run.settings.empty() ? dir + "/data/config.ini" : run.settings;
        s_places[HOST_OUTPUT_STATE_FOLDER] = run.state_folder;
        if (run.settings_exist) scratch_write(dir + "/data/config.ini", "[Display]\n");
        else unlink((dir + "/data/config.ini").c_str());
        for (const RuleCase &c : run.cases) EXPECT_EQ(rule_said(c.path, c.state), c.said) << c.path;
    }
    unlink("data/config.ini");
    EXPECT_EQ(scratch_read(dir + "/states/game.slot01.cycstate"), "kept states/game.slot01.cycstate\n");

    // The same folders bound elsewhere after the start, in a mount
    // namespace of a child's own, at mount points of 222-byte names.
    const bool long_names = pathconf(dir.c_str(), _PC_NAME_MAX) >= 222;
    if (!long_names) printf("the rows of long mount points skipped: the scratch folder takes no 222-byte names\n");
    if (unshare_probe() && long_names) {
        std::string blanks = "b" + std::string(220, ' ') + "b", deep = dir + "/long", other = dir + "/other";
        for (int k = 0; k < 6; k++) deep += "/" + blanks, other += "/" + blanks;
        std::filesystem::create_directories(deep);
        std::filesystem::create_directories(other);
        for (const char *d : {"b-states", "b-data", "b-free"}) mkdir((dir + "/" + d).c_str(), 0755);
        ASSERT_EQ(symlink(deep.c_str(), "short"), 0);
        ASSERT_EQ(symlink(other.c_str(), "mine"), 0);
        s_places[HOST_OUTPUT_MOD_CATALOGUE] = dir + "/cat";
        s_places[HOST_OUTPUT_STATE_FOLDER] = dir + "/states";
        const std::vector<std::pair<std::string, std::string>> binds = {{dir + "/states", dir + "/b-states"},
                                                                        {dir + "/data", dir + "/b-data"},
                                                                        {dir + "/free", dir + "/b-free"},
                                                                        {dir + "/data/mods/packages", deep},
                                                                        {dir + "/free", other}};
        const std::vector<RuleCase> cases = {
            {"b-states/game.slot01.cycstate", false, "in the save-state folder"},
            {"b-states/new.state", true, "in the save-state folder"},
            {"b-data/mods/state.toml", false, "in the data folder's mod catalogue"},
            {"b-data/rom.cfg", false, "is the launcher's ROM file"},
            {"short/hd/1.0/manifest.toml", false, "in the data folder's mod catalogue"},
            {"short/hd/new.state", true, "in the data folder's mod catalogue"},
            {"b-free/out.png", false, ""},
            {"mine/out.png", false, ""},
        };
        std::string said = in_mount_namespace(binds, [&] {
            std::string all;
            for (const RuleCase &c : cases) all += rule_said(c.path, c.state) + "\n";
            return all;
        });
        std::string want;
        for (const RuleCase &c : cases) want += c.said + "\n";
        EXPECT_EQ(said, want);
    } else {
        std::cout << "[  SKIPPED ] the bound folders: a mount namespace of its own needs root (unshare)\n";
    }
    ASSERT_EQ(chdir(cwd), 0);
    for (std::string &p : s_places) p.clear();
}

// A mount table that tells nothing (empty, as a system without one gives
// it) names no folder an output does not lie in: the refusal says what is
// not known.
TEST(OutputRule, AMountTableThatTellsNothingIsSaidAsSuch)
{
    if (!unshare_probe()) GTEST_SKIP() << "a mount namespace of its own needs root (unshare -m)";
    std::string dir = std::filesystem::canonical(scratch_dir("empty_mount_table")).string();
    mkdir((dir + "/states").c_str(), 0755);
    scratch_write(dir + "/empty", "");
    s_places[HOST_OUTPUT_STATE_FOLDER] = dir + "/states";
    give_places(std::make_integer_sequence<int, HOST_OUTPUT_PLACES>{});
    std::string said = in_mount_namespace({{dir + "/empty", "/proc/self/mountinfo"}}, [&] {
        return rule_said(dir + "/shot.png", false) + "\n" + rule_said(dir + "/states/shot.png", false);
    });
    EXPECT_EQ(said, "?: the system's mount table does not tell whether its folder lies in one of the program's\n"
                    "in the save-state folder");
    for (std::string &p : s_places) p.clear();
}

// Texts longer than the field that holds them are refused with the limit
// named, never cut into another value: a disk event, numbered screenshot
// names, the data folder. A cheat list past its cap stops the run through
// a pipe as it does as a file.
TEST_F(BadInput, LongTextsAreRefusedWithTheirLimit)
{
    // A folder whose numbered screenshot names pass 1,023 bytes, its
    // folders' names and the picture's numbered name no longer than the
    // scratch folder takes (200 and 240 bytes at most).
    const long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
    const size_t most = name_max >= 16 && name_max < 240 ? (size_t)name_max : 240, stem = most - 10;
    std::string deep = dir, within;   // within: the folder as the run names it
    while (within.size() < 1014 - stem) {
        size_t room = std::max<size_t>(1, 1014 - stem - within.size() - (within.empty() ? 0 : 1));
        within += (within.empty() ? "" : "/") + std::string(std::min({(size_t)200, most, room}), 'd');
        deep = dir + "/" + within;
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    std::string shot = within + "/" + std::string(stem, 's') + ".png";
    const std::vector<Refusal> cases = {
        {"game.nes --frames 1 --fds-event 5:select=" + std::string(53, '0') + "12",
         "--fds-event: longer than the 63 bytes a value may be"},
        {"game.nes --frames 2 --screenshot " + shot + " --shot-every 1",
         "its numbered file names would be longer than the 1023 bytes a file name may be here"},
    };
    expect_refusals(this, dir, cases, inputs());
    EXPECT_EQ(system(("test -z \"$(find " + dir + " -name '*.png')\"").c_str()), 0) << "a screenshot was written";
    // The same folder with a shorter name is written there, as numbered.
    std::string fits = deep.substr(dir.size() + 1) + "/s.png";
    Outcome r = run(dir, "game.nes --no-save --frames 2 --screenshot " + fits + " --shot-every 1");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(access((deep + "/s_00001.png").c_str(), F_OK), 0);

    // The data folder: one past 1,000 bytes is refused; one just below it
    // takes the battery save inside it, not in a cut folder.
    std::string data = dir;
    while (data.size() < 950) data += "/" + std::string(std::min<size_t>({200, most, 950 - data.size() - 1}), 'e');
    ASSERT_EQ(system(("mkdir -p " + data).c_str()), 0);
    r = run(dir, "bat.nes --frames 2", "NESOSTREL_DATA_DIR=" + data + "/" + std::string(100, 'f'));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "NESOSTREL_DATA_DIR is longer than the 1000 bytes a data folder may be\n");
    r = run(dir, "bat.nes --frames 2", "NESOSTREL_DATA_DIR=" + data);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(access((data + "/saves/bat.sav").c_str(), F_OK), 0) << r.err;
    EXPECT_EQ(system(("test \"$(find " + dir + " -name '*.sav')\" = " + data + "/saves/bat.sav").c_str()), 0);

    // A cheat list past its cap through a pipe, as through a file.
    std::string cmd = "cd " + dir + " && bash -c 'timeout 30 " + program +
                      " game.nes --no-save --frames 2 --cheats <(head -c 1100000 /dev/zero | tr \"\\0\" \"#\")' "
                      ">stdout.txt 2>stderr.txt";
    int status = system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
    std::string err = scratch_read(dir + "/stderr.txt");
    EXPECT_NE(err.find("--cheats: cannot read /dev/fd/"), std::string::npos) << err;
    EXPECT_NE(err.find(": larger than the 1 MiB a cheat list may be\n"), std::string::npos) << err;
    EXPECT_EQ(scratch_read(dir + "/stdout.txt").find("mode="), std::string::npos) << "frames ran";
}

// The window keeps its paths in fields of 1,023 bytes: a longer one
// (written here with "./" over and over, so that it names a real file) is
// refused before anything starts, not cut into another file's name that the
// window would read or write; a headless run takes the image and the
// outputs whole, as before.
TEST_F(BadInput, WindowPathsLongerThanTheWindowHoldsAreRefused)
{
    std::string dots;
    while (dots.size() < 1030) dots += "./";
    scratch_write(dir + "/config.ini", "[Audio]\nVolume = 7\n");
    const std::string env =
        "NESOSTREL_DATA_DIR=" + dir + " NESOSTREL_NO_LAUNCHER=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy";
    const std::vector<Refusal> cases = {
        {"game.nes --config " + dots + "config.ini", "--config: longer than the 1023 bytes a value may be"},
        {"game.nes --frames 2 --config " + dots + "config.ini", "--config: longer than the 1023 bytes a value may be"},
        {"game.nes --virtual-pad " + dots + "script.txt", "--virtual-pad: longer than the 1023 bytes a value may be"},
        {dots + "game.nes", "the image path is longer than the 1023 bytes a path may be in a window run"},
        {"game.nes --present-out " + dots + "p.png",
         "--present-out is longer than the 1023 bytes a path may be in a window run"},
        {"game.nes --mods-root " + dots + "folder",
         "--mods-root is longer than the 1023 bytes a path may be in a window run"},
    };
    std::vector<std::string> before = inputs();
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.args.substr(0, 30));
        Outcome r = run(dir, c.args + " --exit-after 3", env);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_TRUE(inputs() == before) << "a refused run changed a file";
        EXPECT_EQ(scratch_read(dir + "/config.ini"), "[Audio]\nVolume = 7\n");
        EXPECT_EQ(
            system(("test -z \"$(find " + dir + " -newer " + dir + "/config.ini -type f ! -name std\\*)\"").c_str()), 0)
            << "a refused run wrote a file";
    }
    Outcome r = run(dir, dots + "game.nes --no-save --frames 2 --present-out " + dots + "p.png", env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(access((dir + "/p.png").c_str(), F_OK), 0);
}

// The window's --present-out asks the output rule: at the start (the
// settings file beside it) and for each numbered picture where it lands
// (names made links to the image before the run): the image stays as it
// was, each refusal said.
TEST_F(BadInput, TheWindowsPresentationPicturesAskTheRule)
{
    scratch_write(dir + "/config.ini", "[Audio]\nVolume = 7\n");
    const std::string env =
        "NESOSTREL_DATA_DIR=" + dir + " NESOSTREL_NO_LAUNCHER=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy";
    std::vector<std::string> before = inputs();
    Outcome r = run(dir, "game.nes --no-save --exit-after 3 --present-every 1 --present-out config.ini", env);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err, "--present-out config.ini is the same file as the settings file " + dir +
                         "/config.ini; an output never replaces an input\n");
    EXPECT_EQ(scratch_read(dir + "/config.ini"), "[Audio]\nVolume = 7\n");
    for (int frame = 0; frame < 8; frame++) {
        char name[32];
        snprintf(name, sizeof name, "/p_%05d.png", frame);
        ASSERT_EQ(symlink("game.nes", (dir + name).c_str()), 0);
    }
    r = run(dir, "game.nes --no-save --exit-after 3 --present-every 1 --present-out p.png", env);
    EXPECT_NE(r.err.find(".png is the same file as the image game.nes; an output never replaces an input\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.rfind("--present-out p_0000", 0), 0u) << r.err;
    EXPECT_TRUE(inputs() == before) << "a picture replaced an input";
}

// Words of an input script that are no button, and lines without a frame,
// still do nothing, as they always did, but each is named with its file and
// line; past ten only their number is said.
TEST_F(BadInput, InputScriptNamesTheWordsItIgnores)
{
    scratch_write(dir + "/words.txt", "# comment\n0 A+JUMP\nSTART\n\n2 2:B 5:A\n3 -\n");
    Outcome r = run(dir, "game.nes --no-save --frames 4 --input words.txt");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "words.txt:2: not a button, ignored: 'JUMP'\n"
                     "words.txt:3: no frame number; line ignored: 'START'\n"
                     "words.txt:5: not a button, ignored: '5:A'\n");
    EXPECT_NE(r.out.find("input: 3 steps, 0 disk events from words.txt\n"), std::string::npos) << r.out;

    std::string many;
    for (int k = 0; k < 14; k++) many += std::to_string(k) + " X\n";
    scratch_write(dir + "/many.txt", many);
    r = run(dir, "game.nes --no-save --frames 4 --input many.txt");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("many.txt:10: not a button, ignored: 'X'\n"
                         "many.txt: 4 more ignored words and lines not shown\n"),
              std::string::npos)
        << r.err;
    // A clean script says nothing.
    r = run(dir, "game.nes --no-save --frames 4 --input script.txt");
    EXPECT_EQ(r.err, "");
}

TEST_F(BadInput, RefusedRunLeavesEarlierOutputs)
{
    const std::vector<Refusal> cases = {
        {"game.nes --hash-out earlier.txt --screenshot /proc/x", "cannot write /proc/x"},
        {"game.nes --hash-out earlier.txt --input missing.txt", "cannot read missing.txt"},
        {"game.nes --hash-out earlier.txt --load-state script.txt", "--load-state script.txt: not a save state"},
        {"game.nes --hash-out earlier.txt --save-state 5:none/s.st", "--save-state none/s.st"},
        {"game.nes --hash-out earlier.txt --zapper-input script.txt", "--zapper-input needs a Zapper port"},
        {"game.nes --wav-out earlier.txt --frame-log folder", "cannot write folder: Is a directory"},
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
