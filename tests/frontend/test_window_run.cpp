// The game window as a player meets it: the port runs on an Xvfb display
// that the test starts itself, with SDL's dummy audio driver and software
// OpenGL. Its periodic captures have the window's output size and show the
// console picture cropped and scaled (decoded by Python's zlib and compared
// with the headless screenshot of the same frame); the launcher shown
// first and closed by its frame limit ends the
// program with 0 after its boot marks; --uncapped needs a frame limit and
// prints its benchmark line; the pre-launch step creates a missing
// config.ini with the Zapper keys of keybinds.ini and leaves an unreadable
// one alone; an HD pack folder of the settings is presented (held against
// a golden) or, without hires.txt, refuses the start; FIFOs and links to
// /dev/zero in place of the files it reads (--mods-root's catalogue too)
// are refused at once with a message naming them. The window opens on the
// display the start-up's check found (a display that refuses later
// connections, through a proxy), and a --virtual-pad FIFO never keeps
// SIGINT, SIGTERM or the close button from ending it. Each program shows
// one window, the launcher's before it, and none of them goes away while
// it runs (watched on the display's root), whichever renderer SDL makes;
// the tests find the window a program keeps. A stop signal ends
// the window and the launcher as their close buttons do, settings and
// battery save written, with the close button's exit code; a display that
// goes away (its server ends, the window is destroyed, the client killed)
// ends them as their close does, with 1. Settings that cannot be saved at
// the end (a full or read-only disk, a missing folder) fail the run, the
// launcher's too, with the reason; a --mods-root the window does not use is
// said. Every file
// the programs and the launcher make in their folders is refused as an
// output. A data folder not made yet is made with its parents, headless
// and in the window; names of as many bytes as the folder takes are
// written, headless and as a window's battery save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/own_files.h"
#include "mods/hdpack.h"
#include "tests/frontend/control_window.h"
#include "tests/machine_fixture.h"
#include "tests/scratch_disks.h"
#include "tests/window_run.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

TEST_F(WindowRun, CapturesHaveTheWindowSizeAndShowTheCroppedPicture)
{
    PortRun r = port({"--exit-after", "300", "--present-out", "shot.png", "--present-every", "100", "--no-save"});
    ASSERT_EQ(r.code, 0) << r.err;
    const char *names[3] = {"shot_00001.png", "shot_00101.png", "shot_00201.png"};
    std::string info =
        png_tool("info '" + dir + "/" + names[0] + "' '" + dir + "/" + names[1] + "' '" + dir + "/" + names[2] + "'");
    const char *line = info.c_str();
    for (const char *name : names) {
        bool drawn = strcmp(name, "shot_00001.png") != 0;   // the first frame is still black
        int w = 0, h = 0, colours = 0, used = 0;
        ASSERT_EQ(sscanf(line, "%d %d %d\n%n", &w, &h, &colours, &used), 3) << name << ": " << info;
        line += used;
        EXPECT_EQ(w, 720) << name;   // 240 columns after the crop, times 3
        EXPECT_EQ(h, 720) << name;
        EXPECT_GE(colours, drawn ? 2 : 1) << name;
    }
    // The same frame headless: the window shows it with 8 columns cut on
    // each side and every pixel scaled 3 times.
    PortRun h = port({"--frames", "201", "--screenshot", "headless.png", "--no-save"});
    ASSERT_EQ(h.code, 0) << h.err;
    EXPECT_EQ(png_tool("scaled '" + dir + "/shot_00201.png' '" + dir + "/headless.png' 8 3"), "0\n");
}

TEST_F(WindowRun, LauncherPlayStartsTheGame)
{
    // Without the skip switch the launcher comes first; PLAY (Return) on
    // the build's own image starts the game in the same process.
    scratch_write(dir + "/config.ini", "[Display]\nWindowScale = 2\n");
    PortRun r = port({"--exit-after", "120", "--present-out", "game.png", "--present-every", "100", "--no-save"},
                     {"NESOSTREL_NO_LAUNCHER=", "QVR_SCRIPT=wait:10;key:Return"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(access((dir + "/game_00101.png").c_str(), F_OK), 0) << r.out << r.err;
    EXPECT_EQ(png_tool("info '" + dir + "/game_00101.png'").substr(0, 8), "480 480 ");   // config.ini's scale 2

    // A choice made in the launcher holds in the game: on the settings page
    // (the first of the header's three buttons) "Restore Defaults",
    // confirmed, puts the window scale back to 3; then PLAY.
    unlink((dir + "/game_00101.png").c_str());
    r = port({"--exit-after", "120", "--present-out", "game.png", "--present-every", "100", "--no-save"},
             {"NESOSTREL_NO_LAUNCHER=", "QVR_SCRIPT=wait:10;size:1100x880;wait:3;click:789,47;wait:3;click:99,819;"
                                        "wait:3;key:Right;key:Return;wait:3;key:Backspace;key:Return"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(png_tool("info '" + dir + "/game_00101.png'").substr(0, 8), "720 720 ") << r.out << r.err;
}

TEST_F(WindowRun, LauncherSmokeFramesEndTheProgramCleanlyWithItsBootMarks)
{
    // The launcher closed by its frame limit, as a packaging check runs the
    // program: a quit, not a failure, after every boot mark.
    PortRun r = port({"--no-save"}, {"NESOSTREL_NO_LAUNCHER=", "QVR_SMOKE_FRAMES=3", "QVR_BOOT_TIMING=1"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    int marks = 0;
    for (size_t p = r.err.find("[boot-timing] "); p != std::string::npos; p = r.err.find("[boot-timing] ", p + 1))
        marks++;
    EXPECT_EQ(marks, 13) << r.err;
}

TEST_F(WindowRun, UncappedNeedsAFrameLimitAndReportsItsBenchmark)
{
    // Without a display SDL could not start; the check comes first.
    for (const char *limit : {"", "0"}) {
        std::vector<std::string> args = {"--uncapped", "--no-save"};
        if (*limit) args.insert(args.end(), {"--exit-after", limit});
        PortRun r = port(args, {"DISPLAY="});
        EXPECT_EQ(r.code, 2) << limit;
        EXPECT_EQ(r.err, "--uncapped requires a positive --exit-after frame limit\n") << limit;
    }
    PortRun r = port({"--uncapped", "--exit-after", "600", "--no-save"});
    ASSERT_EQ(r.code, 0) << r.err;
    size_t at = r.out.find("window benchmark: ppu=");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(line.find(" frames=600 seconds="), std::string::npos) << line;
    EXPECT_NE(line.find(" audio_device=1 audio_enabled=1 produced_samples="), std::string::npos) << line;
    unsigned long long produced = 0, queued = 0;
    ASSERT_EQ(sscanf(line.c_str() + line.find("produced_samples="), "produced_samples=%llu queued_samples=%llu",
                     &produced, &queued),
              2)
        << line;
    EXPECT_GT(produced, 600ull * 700);   // about 800 samples a frame at 48 kHz
}

TEST_F(WindowRun, PrelaunchCreatesAMissingConfigWithTheZapperKeysOfKeybinds)
{
    scratch_write(dir + "/keybinds.ini", "[zapper]\nmouse = 0\n[Display]\nWindowScale = 5\n");
    // --uncapped without a limit ends right after the pre-launch step.
    PortRun r = port({"--uncapped", "--no-save"});
    ASSERT_EQ(r.code, 2) << r.err;
    std::string config = scratch_read(dir + "/config.ini");
    EXPECT_NE(config.find("\n[Zapper]\nMouse = 0\nCrosshair = 1\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\nWindowScale = 3\n"), std::string::npos) << config;   // only the Zapper keys
}

TEST_F(WindowRun, AnUnreadableConfigIsLeftAlone)
{
    ASSERT_EQ(symlink("config.ini", (dir + "/config.ini").c_str()), 0);
    PortRun r = port({"--exit-after", "3", "--no-save"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("cannot read the settings file " + dir + "/config.ini"), std::string::npos) << r.err;
    char target[64] = {};
    EXPECT_GT(readlink((dir + "/config.ini").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "config.ini");
}

// Settings that cannot be written at the end are a failed save: the
// reason the file system gave on standard error and exit code 2, on a full
// disk and on one mounted read-only. A config.ini the user made read-only
// is their word: said, and the run ends with 0 as before.
TEST_F(WindowRun, SettingsNotSavedAtTheEndSayWhyAndFailTheRun)
{
    if (!own_mounts_allowed()) GTEST_SKIP() << "this system allows no mount namespace (root or user namespaces)";
    const std::string disk = dir + "/disk", config = disk + "/config.ini";
    const std::string text = "[Display]\nWindowScale = 2\n";
    struct Case {
        const char *name;
        int how;   // a ScratchDisk, or -1: a file with no write permission
        int code;
        std::string said;
    } cases[] = {
        {"full disk", SCRATCH_DISK_FULL, 2, "cannot write the settings file " + config + ": No space left on device\n"},
        {"read-only file system", SCRATCH_DISK_READ_ONLY, 2,
         "cannot write the settings file " + config + ": Read-only file system\n"},
        {"read-only file", -1, 0, "the settings file " + config + " is read-only; changes are not saved\n"},
    };
    mkdir(disk.c_str(), 0755);
    for (const Case &c : cases) {
        unwritable_config(disk, text, c.how);
        PortRun r = port({"--config", config, "--exit-after", "3", "--no-save"});
        in_child = nullptr;
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("Permission denied"), std::string::npos) << c.name << ": " << r.err;
    }
    EXPECT_EQ(scratch_read(config), text);   // the read-only file, as the user left it
}

// The settings file is written only over itself. Named by --config, the
// image, a save-state slot, keybinds.ini, the cheats file, a catalogue's
// manifest, another input of the run and a file that does not read as a
// settings file (NUL bytes off its settings lines; lines with no section
// header and no key of the settings: notes, a shell script, Latin-1 text,
// random bytes) are each refused at the start with one line and exit code
// 2, the file as it was, in both programs, whether the image is named or
// the launcher would choose it; a settings file with a value holding a NUL
// byte, one with unknown sections and keys, an empty file and a new one
// are saved, what the file held kept.
TEST_F(WindowRun, ConfigIsWrittenOnlyOverTheSettingsFile)
{
    const std::string image_bytes = scratch_read(CART);
    const std::string slot = std::string("RURSTATE\0\0\0\x01\n", 13) + std::string(200, '\x7f') + std::string(8, '\0');
    const std::string junk = std::string("\x7f"
                                         "ELF\x02\x01\x01\0\0\0\n\0\0\x3e\0=\n",
                                         17) +
                             std::string(64, '\0');
    const std::string nul_value = std::string("[Display]\nHdPackDir = a\0b\nWindowScale = 2\n", 42);
    const std::string never = " does not read as a settings file (it holds NUL bytes off its settings lines); it is "
                              "never written\n";
    const std::string replaces = "; an output never replaces an input\n";
    const std::string no_settings =
        " does not read as a settings file (it holds no section header and no key of the settings); it is never "
        "written\n";
    std::string random_bytes;   // no NUL byte among them
    for (uint32_t k = 0, x = 12345; k < 20000; k++) {
        x = x * 1103515245u + 12345u;
        random_bytes += (char)(1 + (x >> 16) % 255);
    }
    const std::string unknown = "# my own\nLocal = yes\n[Display]\nMyKey = 2\n\n[Other]\nx = y\n";
    struct Case {
        const char *name, *config;
        std::string text;   // the file before the run ("" for none)
        std::vector<std::string> args;
        std::string said, said_by_launcher;   // standard error's one line; "" when nothing is refused
        std::vector<std::string> kept = {};   // lines a saved file keeps
        bool empty = false;                   // an empty file (not none)
    } cases[] = {
        {"the image",
         "game.nes",
         image_bytes,
         {},
         "--config game.nes is the same file as the image game.nes" + replaces,
         "--config game.nes" + never},
        {"a slot",
         "saves/game.slot01.cycstate",
         slot,
         {},
         "--config saves/game.slot01.cycstate lies in the save-state folder; commands never write the program's "
         "own files\n",
         ""},
        {"keybinds.ini",
         "keybinds.ini",
         "[Zapper]\nMouse = 0\n",
         {},
         "--config keybinds.ini is the same file as the settings file keybinds.ini" + replaces,
         ""},
        {"the cheats file",
         "cheats.txt",
         "SXIOPO\n",
         {},
         "--config cheats.txt is the same file as the cheats file cheats.txt" + replaces,
         ""},
        {"a catalogue's manifest",
         "mods/pack/manifest.toml",
         "[mod]\nid = \"pack\"\n",
         {},
         "--config mods/pack/manifest.toml lies in the mod catalogue; commands never write the program's own "
         "files\n",
         ""},
        {"--cheats",
         "codes.txt",
         "SXIOPO\n",
         {"--cheats", "codes.txt"},
         "--config codes.txt is the same file as --cheats codes.txt" + replaces,
         ""},
        {"a binary file", "junk.ini", junk, {}, "--config junk.ini" + never, ""},
        {"text notes",
         "notes.txt",
         "Shopping list\n\n- milk = 2 bottles\n- bread\n",
         {},
         "--config notes.txt" + no_settings,
         ""},
        {"a shell script",
         "run.sh",
         "#!/bin/sh\n[ -f game.nes ] && echo found\nexit 0\n",
         {},
         "--config run.sh" + no_settings,
         ""},
        {"Latin-1 text",
         "menu.txt",
         "Caf\xe9 cr\xe8me br\xfbl\xe9"
         "e\nPr\xea"
         "t \xe0 servir = oui\n",
         {},
         "--config menu.txt" + no_settings,
         ""},
        {"random bytes without a NUL", "noise.bin", random_bytes, {}, "--config noise.bin" + no_settings, ""},
        {"a value holding a NUL byte", "nul.ini", nul_value, {}, "", "", {std::string("HdPackDir = a\0b\n", 16)}},
        {"unknown sections and keys",
         "mine.ini",
         unknown,
         {},
         "",
         "",
         {"# my own\nLocal = yes\n", "\nMyKey = 2\n", "\n[Other]\nx = y\n"}},
        {"an empty file", "empty.ini", "", {}, "", "", {}, true},
        {"a new settings file", "new.ini", "", {}, "", ""},
    };
    mkdir((dir + "/saves").c_str(), 0755);
    mkdir((dir + "/mods").c_str(), 0755);
    mkdir((dir + "/mods/pack").c_str(), 0755);
    for (const std::string &prog : {PORT, std::string(NES_BIN_DIR) + "/nesostrel-interp"})
        for (bool launcher : {false, true})
            for (const Case &c : cases) {
                std::string what = prog + (launcher ? ", the launcher's way: " : ": ") + c.name;
                std::string path = dir + "/" + c.config;
                scratch_write(dir + "/game.nes", image_bytes);
                unlink(path.c_str());
                if (!c.text.empty() || c.empty) scratch_write(path, c.text);
                program = prog;
                image = launcher ? "" : "game.nes";
                std::vector<std::string> args = {"--config", c.config, "--exit-after", "3", "--no-save"};
                args.insert(args.end(), c.args.begin(), c.args.end());
                PortRun r =
                    port(args, launcher ? std::vector<std::string>{"NESOSTREL_NO_LAUNCHER=", "QVR_SMOKE_FRAMES=3"}
                                        : std::vector<std::string>{});
                const std::string &said = launcher && !c.said_by_launcher.empty() ? c.said_by_launcher : c.said;
                std::string after = scratch_read(path);
                if (said.empty()) {
                    EXPECT_EQ(r.code, 0) << what << ": " << r.err;
                    EXPECT_EQ(r.err.find("--config"), std::string::npos) << what << ": " << r.err;
                    EXPECT_NE(after.find("\n[Display]\n"), std::string::npos) << what << ": saved";
                    for (const std::string &line : c.kept)   // byte for byte
                        EXPECT_NE(after.find(line), std::string::npos) << what << ": " << line << " in " << after;
                    continue;
                }
                EXPECT_EQ(r.code, 2) << what << ": " << r.err;
                EXPECT_EQ(r.err, said) << what;
                EXPECT_TRUE(after == c.text) << what << ": the file replaced";
                EXPECT_TRUE(scratch_read(dir + "/game.nes") == image_bytes) << what << ": the image replaced";
            }
}

// A --mods-root the window cannot use is said in one line, as a missing HD
// pack folder is, and the game plays: a folder that is not there, and any
// folder given to the interpreter's window, which opens no catalogue.
TEST_F(WindowRun, ModsRootThatIsNotUsedIsSaid)
{
    mkdir((dir + "/catalogue").c_str(), 0755);
    struct Case {
        const char *program;
        std::string root, said;
    } cases[] = {
        {"nesostrel", dir + "/gone",
         "the mod catalogue folder " + dir + "/gone (--mods-root) does not exist; no mods are used\n"},
        {"nesostrel-interp", dir + "/catalogue",
         "--mods-root " + dir +
             "/catalogue is not used: this program's window opens no mod catalogue (its headless "
             "runs do)\n"},
    };
    for (const Case &c : cases) {
        program = std::string(NES_BIN_DIR) + "/" + c.program;
        PortRun r = port({"--mods-root", c.root, "--exit-after", "3", "--no-save"});
        EXPECT_EQ(r.code, 0) << c.program << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.program << ": " << r.err;
        EXPECT_EQ(access((dir + "/gone").c_str(), F_OK), -1) << c.program;
    }
}

// The fixture's own HD pack (scale 2) from the settings' folder: the window
// at scale 2 without the side crop shows the 512 x 480 picture 1:1, held
// against its golden (NES_UPDATE_GOLDENS=1 rewrites it).
TEST_F(WindowRun, HdPackFolderPictureMatchesItsGolden)
{
    scratch_write(dir + "/config.ini", "[Display]\nWindowScale = 2\nCropSides = 0\nHdPackEnabled = 1\nHdPackDir = " +
                                           tests_source_path("fixture/hdpack") + "\n");
    PortRun r = port({"--exit-after", "31", "--present-out", "shot.png", "--present-every", "30", "--no-save"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("[HDPack] loaded "), std::string::npos) << r.out;
    std::string golden = tests_source_path("goldens/hdpack_fixture_512x480.png");
    int w = 0, h = 0, gw = 0, gh = 0;
    const char *why = "";
    uint8_t *shot = hdpack_decode_png((dir + "/shot_00031.png").c_str(), 3, &w, &h, &why);
    ASSERT_NE(shot, nullptr) << why;
    const char *update = getenv("NES_UPDATE_GOLDENS");
    if (update && *update == '1') { EXPECT_TRUE(stbi_write_png(golden.c_str(), w, h, 3, shot, w * 3)); }
    uint8_t *want = hdpack_decode_png(golden.c_str(), 3, &gw, &gh, &why);
    EXPECT_NE(want, nullptr) << golden << ": " << why;
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 480);
    if (want && w == gw && h == gh) {
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < (size_t)w * h * 3; i++)
            if (shot[i] != want[i] && differ++ == 0) first = i / 3;
        EXPECT_EQ(differ, 0u) << "first difference at x " << first % w << " y " << first / w;
    }
    hdpack_image_free(shot);
    if (want) hdpack_image_free(want);
}

// A pack's hires.txt is read at any size real packs reach (here 300,000
// tiles, past 16 MiB) and after a byte order mark; only one past the cap of
// its kind is refused, with the cap named.
TEST_F(WindowRun, HdPackHiresTxtIsReadUpToTheCapOfItsKind)
{
    std::string pack = dir + "/pack";
    mkdir(pack.c_str(), 0755);
    for (const char *name : {"tiles.png", "bg.png"})
        scratch_write(pack + "/" + name, scratch_read(tests_source_path(std::string("fixture/hdpack/") + name)));
    std::string fixture = scratch_read(tests_source_path("fixture/hdpack/hires.txt"));
    std::string big = fixture;
    char line[96];
    for (int i = 0; i < 300000; i++) {
        snprintf(line, sizeof line, "<tile>0,%032X,21301627,0,0,1,N\n", i + 0x1000);
        big += line;
    }
    ASSERT_GT(big.size(), (size_t)16 << 20);
    scratch_write(dir + "/config.ini", "[Display]\nHdPackEnabled = 1\nHdPackDir = " + pack + "\n");
    struct Case {
        std::string hires;
        off_t hole;   // a size to make the file, when not 0
        int code;
        std::string says;
    } cases[] = {
        {big, 0, 0, "[HDPack] loaded " + pack + ": ver=106 scale=2x imgs=1 tiles="},
        {"\xEF\xBB\xBF" + fixture, 0, 0, "[HDPack] loaded " + pack + ": ver=106 scale=2x imgs=1 tiles="},
        {fixture, (off_t)257 << 20, 2,
         "[HDPack] cannot read " + pack + "/hires.txt: larger than the 256 MiB a pack's hires.txt may be\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        scratch_write(pack + "/hires.txt", c.hires);
        if (c.hole) { ASSERT_EQ(truncate((pack + "/hires.txt").c_str(), c.hole), 0); }
        PortRun r = port({"--exit-after", "3", "--no-save"}, {"SDL_VIDEODRIVER=dummy"});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE((c.code ? r.err : r.out).find(c.says), std::string::npos) << r.out << r.err;
    }
}

// Starts a process that waits for an error box titled `title` on the test's
// display, gives it the keyboard and presses Return on it (again while it
// is still up: a key sent before the box had the keyboard is lost, however
// long a loaded machine takes to ready it); it exits 0 once the box has
// closed, 1 when no box came or none closed within three minutes each (a
// guard against a box that hangs, never a pace). The box's title is a
// UTF-8 name, which xwininfo finds and xdotool's search does not.
pid_t press_ok_on_box(const std::string &display, const std::string &title)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::string x = "DISPLAY=" + display + " ";
        std::string find = x + "xwininfo -root -tree 2>/dev/null | grep '\"" + title + "\"' | awk '{print $1}'";
        auto box_id = [&] {
            char id[32] = "";
            FILE *p = popen(find.c_str(), "r");
            if (p && !fgets(id, sizeof id, p)) id[0] = 0;
            if (p) pclose(p);
            id[strcspn(id, "\n")] = 0;
            return std::string(id);
        };
        int t = 0;
        for (; t < 360 && box_id().empty(); t++) usleep(500000);
        if (t == 360) _exit(1);
        for (int attempt = 0; attempt < 120; attempt++) {
            std::string id = box_id();
            if (id.empty()) _exit(0);   // the box has closed
            std::string press = x + "xdotool windowfocus --sync " + id + " key Return >/dev/null 2>&1";
            if (system(press.c_str()) != 0) _exit(0);
            usleep(1500000);
        }
        _exit(1);
    }
    return pid;
}

// A font file beside the program that opens but is no font (random bytes,
// a real font cut short, nothing) leaves Dear ImGui's built-in font
// in the launcher at its start and in the game's menu when it opens,
// instead of an atlas without fonts that every frame would draw from.
TEST_F(WindowRun, DamagedFontLeavesTheBuiltInFont)
{
    const std::string bin = dir + "/bin", lato = bin + "/assets/fonts/LatoLatin-Regular.ttf";
    mkdir(bin.c_str(), 0755);
    // The program and its assets linked, not copied (their own folder is
    // where the program looks for its fonts).
    ASSERT_EQ(system(("cp -al '" + std::string(NES_BIN_DIR) + "/assets' '" + bin + "/'").c_str()), 0);
    ASSERT_EQ(link(PORT.c_str(), (bin + "/nesostrel").c_str()), 0);
    program = bin + "/nesostrel";
    const std::string real = scratch_read(std::string(NES_BIN_DIR) + "/assets/fonts/LatoLatin-Regular.ttf");
    ASSERT_GT(real.size(), 1000u);
    std::string noise(1000, '\0');
    uint32_t x = 12345;
    for (char &c : noise) c = (char)((x = x * 1103515245u + 12345u) >> 16);
    const struct {
        const char *name;
        std::string bytes;
        bool menu;   // also the game's menu (one case: its run takes longer)
    } cases[] = {
        {"random bytes", noise, true},
        {"cut short", real.substr(0, 1000), false},
        {"empty", "", false},
    };
    const std::string said = "[fonts] the fonts in assets/fonts cannot be built";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(lato.c_str());   // a link to the build's own file: never written through
        scratch_write(lato, c.bytes);
        PortRun r = port({"--no-save"}, {"NESOSTREL_NO_LAUNCHER=", "QVR_SMOKE_FRAMES=3"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        if (!c.menu) continue;
        // Escape opens the menu, then closes it: each press again while the
        // program has not said it took the one before (a busy machine may
        // lose a press), for three minutes at most (a guard, never a pace).
        pid_t pid = start({"--exit-after", "1200", "--no-save"});
        const std::string window = kept_window(pid);
        EXPECT_NE(window, "") << "the window never showed";
        for (const char *said_menu : {" menu open\n", " menu closed\n"})
            for (int attempt = 0;
                 attempt < 36 && scratch_read(dir + "/stdout.txt").find(said_menu) == std::string::npos; attempt++) {
                xdotool("windowfocus --sync " + window + " keydown Escape sleep 0.5 keyup Escape");
                for (int t = 0; t < 50 && scratch_read(dir + "/stdout.txt").find(said_menu) == std::string::npos; t++)
                    usleep(100000);
            }
        r = finish(pid);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(" menu open\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" menu closed\n"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    }
}

// A pack folder that cannot serve refuses the start with the reason in a
// box titled as the start-up's other refusals, and on standard error: one
// without hires.txt, and one whose hires.txt reads but yields nothing (its
// one image fails, named with its control bytes shown as \xNN).
TEST_F(WindowRun, HdPackFolderWithoutHiresTxtRefusesTheStart)
{
    mkdir((dir + "/pack").c_str(), 0755);
    mkdir((dir + "/empty").c_str(), 0755);
    scratch_write(dir + "/empty/hires.txt", "<ver>106\n<scale>2\n<img>tiles.png\x1b]0;title\x07\n"
                                            "<tile>0,0123456789abcdef0123456789abcdef,0F203040,0,0,1,N\n");
    struct Case {
        std::string folder;
        std::vector<std::string> says;
    } cases[] = {
        {dir + "/pack", {"The HD pack folder " + dir + "/pack has no hires.txt.\n"}},
        {dir + "/gone", {"The HD pack folder " + dir + "/gone does not exist.\n"}},
        {dir + "/empty",
         {"[HDPack] PNG load failed: " + dir + "/empty/tiles.png\\x1b]0;title\\x07 (",
          "[HDPack] " + dir + "/empty: no usable tiles or backgrounds"}},
    };
    for (const Case &c : cases) {
        scratch_write(dir + "/config.ini", "[Display]\nHdPackDir = " + c.folder + "\n");
        pid_t box = press_ok_on_box(display, "Cannot start game");
        PortRun r = port({"--exit-after", "3", "--no-save"});
        int status = -1;
        waitpid(box, &status, 0);
        EXPECT_EQ(r.code, 2) << c.folder;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "no error box for " << c.folder;
        for (const std::string &line : c.says) EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    }
}

// Texts longer than the fields that hold them: an HdPackDir past 511 bytes
// is refused as config.ini is read, with the limit named, and the game
// starts without it (not refused for a folder cut from it) while the file
// keeps it; a data folder
// too long for config.ini's path stops the start before any file is
// written, in it or in a folder cut from it.
TEST_F(WindowRun, SettingsTextsLongerThanTheirFieldsAreRefused)
{
    std::string pack = dir;
    while (pack.size() < 600) {
        pack += "/" + std::string(200, 'p');
        mkdir(pack.c_str(), 0755);
    }
    // Beside it, a number that cannot be read and a value holding a NUL byte.
    const std::string unread = "Volume = 12x\n", nul = std::string("PlayerName = ab\0cd\n", 19);
    scratch_write(dir + "/config.ini", "[Display]\nHdPackDir = " + pack + "\n[Audio]\n" + unread + "[Netplay]\n" + nul);
    PortRun r = port({"--exit-after", "3", "--no-save", "--hidden"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(dir + "/config.ini:2: HdPackDir is longer than the 511 bytes it may hold (kept the "
                               "default)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("does not exist"), std::string::npos) << r.err;
    // The window's exit rewrites config.ini: the refused line stays as the
    // user wrote it, and the next start refuses it again.
    std::string saved = scratch_read(dir + "/config.ini");
    EXPECT_NE(saved.find("\nHdPackDir = " + pack + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Audio]\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("HdPackDir = \n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n" + unread), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n" + nul), std::string::npos) << saved;

    std::string data = dir + "/data";
    while (data.size() < 1010) data += "/" + std::string(200, 'd');
    ASSERT_EQ(system(("mkdir -p '" + data + "'").c_str()), 0);
    r = port({"--exit-after", "3", "--no-save", "--hidden"}, {"NESOSTREL_DATA_DIR=" + data});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("NESOSTREL_DATA_DIR is longer than the 1000 bytes a data folder may be\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(system(("test -z \"$(find '" + dir + "/data' -type f)\"").c_str()), 0) << "a file was written";
}

// The launcher skipped, a ROM that cannot start is named for what is wrong
// with it, not as a mod catalogue's mismatch. A box shows it (here once for
// real; the dummy driver keeps the others off the screen).
TEST_F(WindowRun, RomThatCannotStartIsNamedForWhatIsWrong)
{
    mkdir((dir + "/folder.nes").c_str(), 0755);
    scratch_write(dir + "/notes.nes", "not a cartridge");
    std::string other(16 + 16384 + 8192, '\0');
    other.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    scratch_write(dir + "/other.nes", other);
    struct Case {
        std::string image, says;
    } cases[] = {
        {dir + "/missing.nes", "The ROM " + dir + "/missing.nes does not exist.\n"},
        {dir + "/folder.nes", dir + "/folder.nes is a folder, not a ROM file.\n"},
        {dir + "/notes.nes", dir + "/notes.nes is not an NES ROM or Famicom Disk System image.\n"},
        {dir + "/other.nes", dir + "/other.nes is not the original ROM of this game: its program data differs.\n"},
    };
    for (const Case &c : cases) {
        image = c.image;
        PortRun r = port({"--exit-after", "3", "--no-save"}, {"SDL_VIDEODRIVER=dummy"});
        EXPECT_EQ(r.code, 2) << c.image;
        EXPECT_EQ(r.err, c.says) << c.image;
    }
    image = dir + "/missing.nes";
    pid_t box = press_ok_on_box(display, "Cannot start game");
    PortRun r = port({"--exit-after", "3", "--no-save"});
    int status = -1;
    waitpid(box, &status, 0);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no error box";
    EXPECT_EQ(r.err, "The ROM " + dir + "/missing.nes does not exist.\n");
}

// Without a display the window run says so in one line, with the headless
// way to run, and ends with 1 instead of running unseen; a driver chosen in
// SDL_VIDEODRIVER is still used. --help prints the usage.
TEST_F(WindowRun, WithoutADisplayTheRunSaysSoAndEnds)
{
    const std::string line = "no display to open the game window on (is DISPLAY or WAYLAND_DISPLAY set?); run "
                             "headless instead with --frames N and --screenshot FILE, --hash-out FILE or --wav-out "
                             "FILE (see --help), or choose a video driver with SDL_VIDEODRIVER\n";
    for (const char *skip : {"", "1"}) {
        PortRun r = port({"--no-save"}, {"DISPLAY=", "WAYLAND_DISPLAY=", std::string("NESOSTREL_NO_LAUNCHER=") + skip});
        EXPECT_EQ(r.code, 1) << skip << r.err;
        size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << r.err;   // said once
        EXPECT_EQ(r.err.find("[launcher]"), std::string::npos) << r.err;   // no launcher opened
    }
    PortRun r =
        port({"--no-save"}, {"DISPLAY=", "SDL_VIDEODRIVER=offscreen", "NESOSTREL_NO_LAUNCHER=", "QVR_SMOKE_FRAMES=3"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("[launcher] SDL runtime "), std::string::npos) << r.err;
    r = port({"--help"}, {"DISPLAY="});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("usage: " + PORT + " <rom.nes | disk.fds>", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

// A display that takes the connections of one video start (SDL's X11
// driver opens two) and refuses the next, as an X server that goes away
// after the start-up's display check does: the window opens on the
// connections the check made and shows on the display, where SDL would
// fall back on its offscreen driver and run unseen until killed.
TEST_F(WindowRun, TheWindowOpensOnTheDisplayTheCheckFound)
{
    // Forwards its first two connections to the test's display, then takes
    // its socket away; prints "N PID" once it listens as display :N.
    const char proxy[] = R"(import os, select, socket, sys
for n in range(int(sys.argv[2]), int(sys.argv[2]) + 300):
    path = '/tmp/.X11-unix/X%d' % n
    if os.path.exists(path) or os.path.exists('/tmp/.X%d-lock' % n): continue
    s = socket.socket(socket.AF_UNIX)
    try: s.bind(path)
    except OSError: continue
    break
s.listen(8)
print(n, os.getpid(), flush=True)
peer = {}
while True:
    ready = select.select([s] + list(peer) if s else list(peer), [], [])[0]
    for r in ready:
        if r is s:
            a = s.accept()[0]
            b = socket.socket(socket.AF_UNIX)
            b.connect(sys.argv[1])
            peer[a], peer[b] = b, a
            if len(peer) == 4:
                s.close()
                os.unlink(path)
                s = None
            continue
        if r not in peer: continue
        d = r.recv(65536)
        if d:
            peer[r].sendall(d)
        else:
            other = peer.pop(r)
            peer.pop(other, None)
            r.close()
            other.close()
)";
    scratch_write(dir + "/proxy.py", proxy);
    std::string cmd = "exec python3 '" + dir + "/proxy.py' /tmp/.X11-unix/X" + display.substr(1) + " " +
                      std::to_string(500 + getpid() % 300);
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int number = -1, proxy_pid = -1;
    ASSERT_EQ(fscanf(p, "%d %d", &number, &proxy_pid), 2);
    pid_t pid = start({"--no-save"}, {"DISPLAY=:" + std::to_string(number)});
    // Shown on the display: the window of the program's process is there.
    const bool shown = !kept_window(pid).empty();
    kill(pid, SIGTERM);
    PortRun r = finish(pid);
    kill(proxy_pid, SIGTERM);
    pclose(p);
    unlink(("/tmp/.X11-unix/X" + std::to_string(number)).c_str());
    EXPECT_TRUE(shown) << "the window never showed\n" << r.err;
    EXPECT_EQ(r.code, 0) << r.err;   // closed by SIGTERM as by its close button
    EXPECT_EQ(r.err.find("no display"), std::string::npos) << r.err;
}

// A client of the display that watches the windows on its root (every
// program's top-level windows): "ready" once the server reports them to it,
// then "create ID", "map ID" and "destroy ID" for each window made, shown
// and destroyed, until its input ends; then, after a round trip, the
// events the server had sent before, and it exits.
const std::string ROOT_WATCH = std::string(X_CLIENT_START) + R"(class Event(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('parent', ctypes.c_ulong), ('window', ctypes.c_ulong),
                ('pad', ctypes.c_long * 20)]
names = {16: 'create', 17: 'destroy', 19: 'map'}   # CreateNotify, DestroyNotify, MapNotify
x.XSelectInput(d, x.XDefaultRootWindow(d), 1 << 19)   # SubstructureNotifyMask
x.XSync(d, 0)
print('ready', flush=True)
ending = False
while True:
    while x.XPending(d):
        e = Event()
        x.XNextEvent(d, ctypes.byref(e))
        if e.type in names: print(names[e.type], e.window, flush=True)
    if ending: break
    if sys.stdin in select.select([x.XConnectionNumber(d), sys.stdin], [], [])[0] and not sys.stdin.read(1):
        x.XSync(d, 0)
        ending = True
)";

// The window and the renderer SDL itself makes on the display for a window
// made as the game's (hidden, OpenGL where it can be made): "opengl" or
// "plain", then the name of the accelerated renderer, else the software
// one's. X errors are passed over, as the program's handler passes them.
const char SDL_RENDERER[] = R"(import ctypes
s, x = ctypes.CDLL('libSDL2-2.0.so.0'), ctypes.CDLL('libX11.so.6')
ignore = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x.XSetErrorHandler(ignore)
s.SDL_CreateWindow.restype = s.SDL_CreateRenderer.restype = ctypes.c_void_p
s.SDL_CreateWindow.argtypes = [ctypes.c_char_p] + [ctypes.c_int] * 4 + [ctypes.c_uint32]
s.SDL_CreateRenderer.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint32]
s.SDL_GetRendererInfo.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
class Info(ctypes.Structure):
    _fields_ = [('name', ctypes.c_char_p), ('flags', ctypes.c_uint32), ('pad', ctypes.c_char * 128)]
s.SDL_Init(0x20)   # SDL_INIT_VIDEO
w = s.SDL_CreateWindow(b'probe', 0, 0, 64, 64, 0x8 | 0x2)   # hidden, OpenGL
kind = 'opengl' if w else 'plain'
w = w or s.SDL_CreateWindow(b'probe', 0, 0, 64, 64, 0x8)
r = s.SDL_CreateRenderer(w, -1, 0x2) or s.SDL_CreateRenderer(w, -1, 0x1)   # accelerated, else software
info = Info()
if r and s.SDL_GetRendererInfo(r, ctypes.byref(info)) == 0: print(kind, info.name.decode())
)";

// The windows shown in a root watch's events, in the order shown: each
// "kept", or "destroyed" when it went away before the watch ended.
std::vector<std::string> shown_fates(const std::string &events)
{
    std::vector<std::string> shown, fates;
    char what[16];
    unsigned long id;
    for (size_t at = 0; at < events.size(); at = events.find('\n', at) + 1) {
        if (sscanf(events.c_str() + at, "%15s %lu", what, &id) == 2) {
            std::string window = std::to_string(id);
            auto seen = std::find(shown.begin(), shown.end(), window);
            if (!strcmp(what, "map") && seen == shown.end()) shown.push_back(window), fates.push_back("kept");
            if (!strcmp(what, "destroy") && seen != shown.end()) fates[(size_t)(seen - shown.begin())] = "destroyed";
        }
        if (events.find('\n', at) == std::string::npos) break;
    }
    return fates;
}

// The window runs with a root watch of the display beside them.
class ShownOnce : public ControlWindow {
protected:
    void TearDown() override
    {
        own_end();
        watch_end();
        ControlWindow::TearDown();
    }
    // A new Xvfb without GLX; its name (":N"), "" when none starts.
    std::string own_start()
    {
        own_end();
        own_pid = xvfb_start(&own, {"-extension", "GLX"});
        return own_pid > 0 ? own : "";
    }
    void own_end()
    {
        if (own_pid > 0) kill(own_pid, SIGTERM), waitpid(own_pid, nullptr, 0);
        own_pid = 0;
    }
    // Starts the root watch of the display on; true once it sees every
    // window made from then.
    bool watch_start(const std::string &on)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) return close(in[0]), close(in[1]), false;
        watcher = fork();
        if (watcher == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            setenv("DISPLAY", on.c_str(), 1);
            // Ten minutes at most: a guard, never a pace.
            execlp("timeout", "timeout", "600", "python3", (dir + "/root_watch.py").c_str(), (char *)nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        watch_in = in[1];
        watch_out = fdopen(out[0], "r");
        char line[64] = "";
        return watcher > 0 && watch_out && fgets(line, sizeof line, watch_out) && !strcmp(line, "ready\n");
    }
    // Ends the root watch; the events it saw.
    std::string watch_end()
    {
        std::string events;
        if (watch_in >= 0) close(watch_in);
        watch_in = -1;
        char buf[256];
        while (watch_out && fgets(buf, sizeof buf, watch_out)) events += buf;
        if (watch_out) fclose(watch_out);
        watch_out = nullptr;
        if (watcher > 0) waitpid(watcher, nullptr, 0);
        watcher = 0;
        return events;
    }
    // The window and renderer SDL makes on the display on with env
    // (SDL_RENDERER).
    std::string sdl_renderer(const std::string &on, const std::string &env)
    {
        scratch_write(dir + "/renderer.py", SDL_RENDERER);
        std::string cmd = "DISPLAY=" + on + " LIBGL_ALWAYS_SOFTWARE=1 " + env + " timeout 180 python3 '" + dir +
                          "/renderer.py' 2>/dev/null";
        std::string name;
        FILE *p = popen(cmd.c_str(), "r");
        char buf[64];
        while (p && fgets(buf, sizeof buf, p)) name += buf;
        if (p) pclose(p);
        return name.substr(0, name.find('\n'));
    }
    pid_t watcher = 0, own_pid = 0;
    int watch_in = -1;
    FILE *watch_out = nullptr;
    std::string own;
};

// SDL re-creates a window whose flags do not fit the renderer it makes, and
// again on the failure paths of the accelerated renderers: a game window
// shown before that flashed, vanished and came back as another X window,
// which a window manager placed twice and a test that took the program's
// first visible window may have been handed. Watched on the display's root
// from before the start until the run answers on its control port, each
// program shows one window (the launcher's before it when the game starts
// from the launcher) and none that it shows goes away: at a plain start,
// with the accelerated renderers refused (no Mesa driver to load: SDL
// itself then makes its software renderer on the display), on a display
// without GLX (no OpenGL window can be made there), with vertical sync (its
// probe may make the renderer anew) and at a fullscreen start.
TEST_F(ShownOnce, EachProgramShowsOneWindowFromItsStart)
{
    const std::string refused = "LIBGL_DRIVERS_PATH=" + dir + "/no-drivers", no_glx = own_start();
    ASSERT_NE(no_glx, "");
    // What each way gives, as SDL itself says.
    const std::string plain = sdl_renderer(display, "");
    ASSERT_EQ(plain.substr(0, 7), "opengl ");
    ASSERT_NE(plain, "opengl software");
    ASSERT_EQ(sdl_renderer(display, refused), "opengl software");
    ASSERT_EQ(sdl_renderer(no_glx, "").substr(0, 6), "plain ");
    scratch_write(dir + "/root_watch.py", ROOT_WATCH);
    const std::string home = dir + "/program/";   // the launcher writes beside the program
    ASSERT_TRUE(programs_copied(home));
    const std::vector<std::string> game = {"kept"}, launched = {"destroyed", "kept"};
    const struct {
        const char *name, *settings;
        std::vector<std::string> env;
        const std::vector<std::string> &shown;
        const std::string &on;
    } rows[] = {
        {"a plain start", "", {}, game, display},
        {"the accelerated renderers refused", "", {refused}, game, display},
        {"a display without GLX", "", {"DISPLAY=" + no_glx}, game, no_glx},
        {"vertical sync on", "VSync = 1\n", {}, game, display},
        {"a fullscreen start", "Fullscreen = 1\n", {}, game, display},
        {"a start from the launcher",
         "",
         {"NESOSTREL_NO_LAUNCHER=", "QVR_SCRIPT=wait:1;key:Return"},
         launched,
         display},
    };
    for (const char *name : {"nesostrel", "nesostrel-interp"})
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(name) + ", " + row.name);
            program = home + name;
            scratch_write(dir + "/config.ini", std::string("[Display]\n") + row.settings);
            ASSERT_TRUE(watch_start(row.on));
            bool served = start_served({"--no-save"}, row.env);
            const std::string events = watch_end();
            ASSERT_TRUE(served) << scratch_read(dir + "/stderr.txt");
            EXPECT_EQ(shown_fates(events), row.shown) << events;
            PortRun r = quit();
            EXPECT_EQ(r.code, 0) << r.err;
        }
}

// A --virtual-pad FIFO that no writer opens, or one whose writer keeps it
// open, holds up nothing: the window runs (its control server answers)
// and ends on SIGINT, on SIGTERM and on its close button as any window
// does, steps written so far or not.
using PadScriptWindow = ControlWindow;

TEST_F(PadScriptWindow, AFifoNeverHoldsTheWindow)
{
    const struct {
        const char *what;
        bool writer;   // the test keeps the FIFO open for writing, a step written
        int signal;    // 0: the window's close button
    } cases[] = {
        {"no writer, SIGINT", false, SIGINT},
        {"no writer, closed", false, 0},
        {"writer kept, SIGTERM", true, SIGTERM},
        {"writer kept, closed", true, 0},
    };
    const std::string fifo = dir + "/pad.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        int writer = k.writer ? open(fifo.c_str(), O_RDWR) : -1;
        if (k.writer) { ASSERT_EQ(write(writer, "10 a\n", 5), 5); }
        ASSERT_TRUE(start_served({"--no-save", "--virtual-pad", fifo}));
        std::string state = c.ask("{\"cmd\":\"state\"}");
        ASSERT_NE(state.find("\"frame\":"), std::string::npos) << scratch_read(dir + "/stderr.txt");
        if (k.signal) kill(pid, k.signal);
        else ASSERT_EQ(close_window(pid), 0);
        PortRun r = finish(pid);
        pid = -1;
        c.drop();
        if (writer >= 0) close(writer);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.find("virtual controller attached"), std::string::npos) << r.out;
    }
}

// SIGINT, SIGTERM and SIGHUP end the window of either program as its
// close button does: the settings and the battery save are written the
// same, the exit code is the close button's (0) and standard error names
// the signal. The interpreter runs a cartridge with a battery, which it
// writes in its first frame; the port its own cartridge, which has none.
// The program starts with the signals at their defaults, as a shell's
// foreground command does.
using StopWindow = ControlWindow;

// In the program's process before it starts: the stop signals at their
// defaults (a test run in the background may have been started with
// SIGINT ignored).
static void stop_signals_default()
{
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
}

TEST_F(StopWindow, ASignalClosesTheWindowAsItsCloseButtonDoes)
{
    const std::vector<uint8_t> cart = fixture_battery_image();
    const struct {
        const char *name;
        std::string image;
        bool battery;
    } programs[] = {
        {"nesostrel", scratch_read(CART), false},
        {"nesostrel-interp", std::string(cart.begin(), cart.end()), true},
    };
    const std::string settings = "[Display]\nVSync = 0\n";
    const struct {
        const char *how;
        int signal;   // 0: the close button
    } cases[] = {{"closed", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
    const int CASES = sizeof cases / sizeof cases[0];
    in_child = stop_signals_default;
    for (const auto &p : programs) {
        SCOPED_TRACE(p.name);
        program = std::string(NES_BIN_DIR) + "/" + p.name;
        image = dir + "/game.nes";
        scratch_write(image, p.image);
        std::string config[CASES], save[CASES];
        for (int k = 0; k < CASES; k++) {
            SCOPED_TRACE(cases[k].how);
            scratch_write(dir + "/config.ini", settings);
            unlink((dir + "/b.sav").c_str());
            ASSERT_TRUE(start_served(p.battery ? std::vector<std::string>{"--save-file", "b.sav"}
                                               : std::vector<std::string>{"--no-save"}));
            // Frames have run: the cartridge wrote its battery RAM.
            std::string state;
            for (int t = 0; t < 36000 && member(state, "frame") < 2; t++) state = c.ask("{\"cmd\":\"state\"}");
            ASSERT_GE(member(state, "frame"), 2) << state << scratch_read(dir + "/stderr.txt");
            if (cases[k].signal) kill(pid, cases[k].signal);
            else ASSERT_EQ(close_window(pid), 0);
            PortRun r = finish(pid);
            pid = -1;
            c.drop();
            EXPECT_EQ(r.code, 0) << r.err;
            if (cases[k].signal) {
                EXPECT_NE(r.err.find(std::string("stopped by ") + cases[k].how + "\n"), std::string::npos) << r.err;
            }
            config[k] = scratch_read(dir + "/config.ini");
            save[k] = scratch_read(dir + "/b.sav");
        }
        EXPECT_NE(config[0], settings) << "the settings were not written at the end";
        if (p.battery) { EXPECT_EQ(save[0].size(), 8192u); }
        for (int k = 1; k < CASES; k++) {
            EXPECT_EQ(config[k], config[0]) << cases[k].how;
            EXPECT_TRUE(save[k] == save[0]) << cases[k].how << ": the battery save differs";
        }
    }
}

// SIGTERM and SIGINT close the launcher of either program as its close
// button does: the program ends with the settings written the same, with
// the close button's exit code (0), and standard error names the signal.
TEST_F(WindowRun, ASignalClosesTheLauncherAsItsCloseButtonDoes)
{
    const std::string settings = "[Display]\nVSync = 0\n";
    const struct {
        const char *how;
        int signal;   // 0: the close button
    } cases[] = {{"closed", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    const int CASES = sizeof cases / sizeof cases[0];
    in_child = stop_signals_default;
    for (const char *name : {"nesostrel", "nesostrel-interp"}) {
        SCOPED_TRACE(name);
        program = std::string(NES_BIN_DIR) + "/" + name;
        std::string config[CASES];
        for (int k = 0; k < CASES; k++) {
            SCOPED_TRACE(cases[k].how);
            scratch_write(dir + "/config.ini", settings);
            pid_t pid = start({"--no-save"}, {"NESOSTREL_NO_LAUNCHER="});
            if (cases[k].signal) {
                EXPECT_NE(kept_window(pid), "") << "the launcher never showed";
                kill(pid, cases[k].signal);
            } else {
                EXPECT_EQ(close_window(pid), 0);
            }
            PortRun r = finish(pid);
            EXPECT_EQ(r.code, 0) << r.out << r.err;
            if (cases[k].signal) {
                EXPECT_NE(r.err.find(std::string("stopped by ") + cases[k].how + "\n"), std::string::npos) << r.err;
            }
            config[k] = scratch_read(dir + "/config.ini");
        }
        for (int k = 1; k < CASES; k++) EXPECT_EQ(config[k], config[0]) << cases[k].how;
    }
}

// The launcher's way: the settings written when the launcher closes go
// over the file read, or over the file that lies in its place then (the
// launcher writes its own keys into it, replacing it there): one replaced
// where it lies while the launcher shows is saved with what it holds; a
// --config link re-pointed meanwhile at the data folder's config.ini is
// refused in one line with exit code 2, config.ini kept byte for byte. In
// both programs.
TEST_F(WindowRun, TheLauncherSavesOnlyOverTheFileRead)
{
    const std::string data = "[Audio]\nVolume = 33\n", replaced = "[Audio]\nVolume = 55\n[Mine]\nkept = 1\n";
    mkdir((dir + "/profiles").c_str(), 0755);
    const struct {
        const char *name;
        bool repoint;   // else profiles/a.ini is replaced where it lies
    } cases[] = {{"replaced where it lies", false}, {"re-pointed at the data folder's config.ini", true}};
    // The launcher keeps its ROM file beside the program too.
    const std::string home = dir + "/program/";
    ASSERT_TRUE(programs_copied(home));
    for (const std::string &prog : {home + "nesostrel", home + "nesostrel-interp"})
        for (const auto &k : cases) {
            std::string what = prog + ": " + k.name;
            program = prog;
            scratch_write(dir + "/profiles/a.ini", "[Audio]\nVolume = 55\n");
            scratch_write(dir + "/config.ini", data);
            unlink((dir + "/current.ini").c_str());
            ASSERT_EQ(symlink("profiles/a.ini", (dir + "/current.ini").c_str()), 0);
            pid_t pid = start({"--config", "current.ini", "--no-save"}, {"NESOSTREL_NO_LAUNCHER="});
            EXPECT_NE(kept_window(pid), "") << what << ": the launcher never showed";
            if (k.repoint) {
                unlink((dir + "/current.ini").c_str());
                ASSERT_EQ(symlink("config.ini", (dir + "/current.ini").c_str()), 0);
            } else {
                scratch_write(dir + "/profiles/a.new", replaced);
                ASSERT_EQ(rename((dir + "/profiles/a.new").c_str(), (dir + "/profiles/a.ini").c_str()), 0);
            }
            EXPECT_EQ(close_window(pid), 0) << what;
            PortRun r = finish(pid);
            EXPECT_EQ(scratch_read(dir + "/config.ini"), data) << what;
            size_t at = r.err.find("--config");
            std::string said = at == std::string::npos ? std::string() : r.err.substr(at);
            if (k.repoint) {
                EXPECT_EQ(r.code, 2) << what << ": " << r.err;
                EXPECT_EQ(said, "--config current.ini now leads to another file than the settings file the run "
                                "read; settings are written only over the file they were read from\n")
                    << what;
                continue;
            }
            EXPECT_EQ(r.code, 0) << what << ": " << r.err;
            EXPECT_EQ(said, "") << what;
            std::string saved = scratch_read(dir + "/profiles/a.ini");
            EXPECT_NE(saved.find("\n[Display]\n"), std::string::npos) << what << ": " << saved;
            EXPECT_NE(saved.find("\n[Mine]\nkept = 1\n"), std::string::npos) << what << ": " << saved;
        }
}

// The data folder is the program's own (as it is without
// NESOSTREL_DATA_DIR): PLAY in the launcher rewrites the ROM file beside
// the settings file, and the settings file saved after it (which the file
// system may give the ROM file's freed number) is judged by the file there
// now, never by a number held from before: the run ends with 0 and its
// settings saved.
TEST_F(WindowRun, SettingsAreSavedAfterTheLauncherRewroteItsRomFile)
{
    const std::string home = dir + "/program/";
    ASSERT_TRUE(programs_copied(home));
    for (const char *name : {"nesostrel", "nesostrel-interp"}) {
        SCOPED_TRACE(name);
        program = home + name;
        scratch_write(home + "config.ini", "[Audio]\nVolume = 40\n");
        for (const char *rom : {"rom.cfg", "rom-interp.cfg"}) scratch_write(home + rom, image + "\n");
        PortRun r = port({"--exit-after", "60"},
                         {"NESOSTREL_NO_LAUNCHER=", "NESOSTREL_DATA_DIR=" + home, "QVR_SCRIPT=wait:10;key:Return"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.find("same file"), std::string::npos) << r.err;
        std::string saved = scratch_read(home + "config.ini");
        EXPECT_NE(saved.find("\n[Display]\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("Volume = 40"), std::string::npos) << saved;
    }
}

// The ways a display goes away under a running program: its X server ends
// (a dropped ssh -X, a logout that ends the display first), another client
// destroys its window (xdotool windowclose), or the server drops the
// program's connection (xkill's XKillClient); and, for the files each end
// writes, the close button. Each way but the close runs on an Xvfb of its
// own, which the fixture ends with the test.
class DisplayLossWindow : public ControlWindow {
protected:
    enum Way { CLOSED, SERVER_ENDS, WINDOW_DESTROYED, CLIENT_KILLED };
    void TearDown() override
    {
        own_end();
        ControlWindow::TearDown();
    }
    // The display the way runs on: the suite's for the close button, else
    // a new Xvfb; its DISPLAY= setting for the program.
    std::string own_start(Way way)
    {
        own_end();
        if (way == CLOSED) return "DISPLAY=" + display;
        own_pid = xvfb_start(&own);
        return "DISPLAY=" + own;
    }
    void own_end()
    {
        if (own_pid > 0) kill(own_pid, SIGTERM), waitpid(own_pid, nullptr, 0);
        own_pid = 0;
    }
    // Makes the display go away under the program p, once its window shows
    // (or closes the window as its close button does); 0 once done.
    int lose_display(Way way, pid_t p)
    {
        if (way == CLOSED) return close_window(p);
        const std::string window = kept_window(p, own);
        if (window.empty()) return -1;
        if (way == SERVER_ENDS) return kill(own_pid, SIGTERM);
        if (way == WINDOW_DESTROYED)
            return system(("DISPLAY=" + own + " timeout 180 xdotool windowclose " + window + " >/dev/null").c_str());
        scratch_write(dir + "/kill_client.py", std::string(X_CLIENT_START) + R"(x.XKillClient(d, int(sys.argv[1]))
x.XSync(d, 0)
)");
        return system(("DISPLAY=" + own + " python3 '" + dir + "/kill_client.py' " + window).c_str());
    }
    // Checks how the program ended after way: the close button's 0, else 1
    // with the one line that says the display went away.
    void expect_end(Way way, const PortRun &r)
    {
        if (way == CLOSED) {
            EXPECT_EQ(r.code, 0) << r.err;
            return;
        }
        EXPECT_EQ(r.code, 1) << r.err;
        const std::string line = "the display " + own + " went away (";
        size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << r.err;   // said once
        EXPECT_EQ(r.err.find("X connection to"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
    }
    static constexpr struct {
        const char *name;
        Way way;
    } WAYS[] = {{"closed", CLOSED},
                {"the X server ends", SERVER_ENDS},
                {"xdotool windowclose", WINDOW_DESTROYED},
                {"XKillClient", CLIENT_KILLED}};
    pid_t own_pid = 0;
    std::string own;
};

// A display that goes away during play ends the game window as its close
// button does: the battery save and the settings written the same, one line
// on standard error, and exit code 1 (an end the user did not ask for).
// The interpreter runs a cartridge with a battery, which it writes in its
// first frame.
TEST_F(DisplayLossWindow, TheWindowEndsAsItsCloseWhenTheDisplayGoesAway)
{
    const std::vector<uint8_t> cart = fixture_battery_image();
    program = std::string(NES_BIN_DIR) + "/nesostrel-interp";
    image = dir + "/game.nes";
    scratch_write(image, std::string(cart.begin(), cart.end()));
    const std::string settings = "[Display]\nVSync = 0\n";
    std::string config[4], save[4];
    for (const auto &w : WAYS) {
        SCOPED_TRACE(w.name);
        scratch_write(dir + "/config.ini", settings);
        unlink((dir + "/b.sav").c_str());
        ASSERT_TRUE(start_served({"--save-file", "b.sav"}, {own_start(w.way)}));
        // Frames have run: the cartridge wrote its battery RAM.
        std::string state;
        for (int t = 0; t < 36000 && member(state, "frame") < 2; t++) state = c.ask("{\"cmd\":\"state\"}");
        ASSERT_GE(member(state, "frame"), 2) << state << scratch_read(dir + "/stderr.txt");
        ASSERT_EQ(lose_display(w.way, pid), 0);
        PortRun r = finish(pid);
        pid = -1;
        c.drop();
        expect_end(w.way, r);
        config[w.way] = scratch_read(dir + "/config.ini");
        save[w.way] = scratch_read(dir + "/b.sav");
    }
    EXPECT_NE(config[CLOSED], settings) << "the settings were not written at the close";
    EXPECT_EQ(save[CLOSED].size(), 8192u);
    for (const auto &w : WAYS) {
        EXPECT_EQ(config[w.way], config[CLOSED]) << w.name;
        EXPECT_TRUE(save[w.way] == save[CLOSED]) << w.name << ": the battery save differs";
    }
}

// A display that goes away while the launcher shows ends it as its close
// button does: launcher-window.ini, the ROM file and the settings written
// the same, one line on standard error, exit code 1.
TEST_F(DisplayLossWindow, TheLauncherEndsAsItsCloseWhenTheDisplayGoesAway)
{
    // The launcher keeps its ROM file beside the program too.
    const std::string home = dir + "/program/";
    ASSERT_TRUE(programs_copied(home));
    program = home + "nesostrel";
    const std::string settings = "[Display]\nVSync = 0\n";
    const char *const files[] = {"config.ini", OWN_FILE_LAUNCHER_WINDOW, OWN_FILE_ROM_CFG};
    std::string written[4][3], said[4];
    for (const auto &w : WAYS) {
        SCOPED_TRACE(w.name);
        scratch_write(dir + "/config.ini", settings);
        for (const char *f : files)
            if (strcmp(f, "config.ini")) unlink((dir + "/" + f).c_str());
        unlink((dir + "/stderr.txt").c_str());   // the last run's marks
        pid_t p = start({"--no-save"}, {"NESOSTREL_NO_LAUNCHER=", "QVR_BOOT_TIMING=1", own_start(w.way)});
        // The launcher has drawn its first picture: its model is made.
        bool drawn = false;
        for (int t = 0; t < 3000 && !drawn && !ended(p); t++) {
            drawn = scratch_read(dir + "/stderr.txt").find("tav:first_swap") != std::string::npos;
            if (!drawn) usleep(100000);
        }
        ASSERT_TRUE(drawn) << scratch_read(dir + "/stderr.txt");
        ASSERT_EQ(lose_display(w.way, p), 0);
        PortRun r = finish(p);
        expect_end(w.way, r);
        for (int k = 0; k < 3; k++) written[w.way][k] = scratch_read(dir + "/" + files[k]);
        said[w.way] = r.err;
    }
    EXPECT_NE(written[CLOSED][0], settings) << "the settings were not written at the close";
    for (int k = 1; k < 3; k++) EXPECT_NE(written[CLOSED][k], "") << files[k] << " not written at the close";
    for (const auto &w : WAYS)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(written[w.way][k], written[CLOSED][k]) << w.name << ": " << files[k] << "\n" << said[w.way];
}

// Settings that cannot be written at the end (--config in a folder that
// does not exist) fail the run with 2, whether the launcher or the game
// window held them.
TEST_F(WindowRun, SettingsThatCannotBeWrittenFailTheLauncherAsTheWindow)
{
    const struct {
        const char *name;
        std::vector<std::string> args, env;
    } cases[] = {
        {"the launcher", {"--no-save"}, {"NESOSTREL_NO_LAUNCHER=", "QVR_SCRIPT=wait:10;quit"}},
        {"the game window", {"--no-save", "--exit-after", "3"}, {}},
    };
    for (const auto &k : cases) {
        std::vector<std::string> args = {"--config", "missing/x.ini"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        PortRun r = port(args, k.env);
        EXPECT_EQ(r.code, 2) << k.name << ": " << r.err;
        EXPECT_NE(r.err.find("cannot write the settings file missing/x.ini"), std::string::npos)
            << k.name << ": " << r.err;
    }
}

// The settings file is asked again where it lands when it is written: a
// --config file made a link to keybinds.ini or to the image while the game
// plays is not written at the end; the refusal is said in one line, the
// run ends with 2, and the file the link leads to is kept.
using ConfigWindow = ControlWindow;

TEST_F(ConfigWindow, SettingsAreAskedAgainWhereTheyLand)
{
    const std::string keybinds = "[Zapper]\nMouse = 0\n", game = scratch_read(CART);
    scratch_write(dir + "/game.nes", game);
    image = "game.nes";
    const struct {
        const char *target;
        std::string said;
    } cases[] = {
        {"keybinds.ini", "--config my.ini is the same file as the settings file keybinds.ini; an output never "
                         "replaces an input\n"},
        {"game.nes", "--config my.ini is the same file as the image game.nes; an output never replaces an input\n"},
    };
    for (const auto &k : cases) {
        scratch_write(dir + "/keybinds.ini", keybinds);
        unlink((dir + "/my.ini").c_str());
        scratch_write(dir + "/my.ini", "[Display]\nWindowScale = 2\n");
        ASSERT_TRUE(start_served({"--config", "my.ini", "--no-save"})) << scratch_read(dir + "/stderr.txt");
        ASSERT_NE(c.ask("{\"cmd\":\"state\"}").find("\"frame\":"), std::string::npos);
        unlink((dir + "/my.ini").c_str());
        ASSERT_EQ(symlink(k.target, (dir + "/my.ini").c_str()), 0);
        PortRun r = quit();
        EXPECT_EQ(r.code, 2) << k.target << ": " << r.err;
        size_t at = r.err.find("--config");   // after the control server's line
        EXPECT_EQ(at == std::string::npos ? r.err : r.err.substr(at), k.said) << k.target << ": " << r.err;
        EXPECT_EQ(scratch_read(dir + "/keybinds.ini"), keybinds) << k.target;
        EXPECT_TRUE(scratch_read(dir + "/game.nes") == game) << k.target;
    }
}

// The settings are written only over the file the run read them from: a
// --config link re-pointed while the game plays, at the data folder's
// config.ini or at another settings file, is refused at the end in one
// line with exit code 2, the file it leads to kept byte for byte; a save
// while the game plays (the control server's hle command) goes over the
// file read, and the end's over the file that save made, or over the file
// an editor put in its place by a rename meanwhile (its unknown lines
// kept). In both programs.
TEST_F(ConfigWindow, SettingsAreWrittenOnlyOverTheFileRead)
{
    const std::string profile = "[Audio]\nVolume = 55\n", data = "[Audio]\nVolume = 33\n",
                      other = "[Audio]\nVolume = 77\n";
    const struct {
        const char *name, *to;   // where the link is re-pointed (null: it is not)
        const char *replaced;    // what an editor puts in profiles/a.ini's place by a rename (null: none)
    } cases[] = {
        {"not re-pointed", nullptr, nullptr},
        {"the data folder's config.ini", "config.ini", nullptr},
        {"another settings file", "profiles/b.ini", nullptr},
        {"replaced where it lies by a rename", nullptr, "[Audio]\nVolume = 66\n[Mine]\nkept = 1\n"},
    };
    mkdir((dir + "/profiles").c_str(), 0755);
    // The launcher keeps its ROM file beside the program too.
    const std::string home = dir + "/program/";
    ASSERT_TRUE(programs_copied(home));
    for (const std::string &prog : {home + "nesostrel", home + "nesostrel-interp"})
        for (const auto &k : cases) {
            std::string what = prog + ": " + k.name;
            program = prog;
            scratch_write(dir + "/profiles/a.ini", profile);
            scratch_write(dir + "/profiles/b.ini", other);
            scratch_write(dir + "/config.ini", data);
            unlink((dir + "/current.ini").c_str());
            ASSERT_EQ(symlink("profiles/a.ini", (dir + "/current.ini").c_str()), 0);
            ASSERT_TRUE(start_served({"--config", "current.ini", "--no-save"})) << scratch_read(dir + "/stderr.txt");
            std::string reply = c.ask("{\"cmd\":\"hle\",\"axis\":\"auto-swap\",\"value\":\"on\"}");
            EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << what << ": " << reply;
            std::string saved = scratch_read(dir + "/profiles/a.ini");
            EXPECT_NE(saved.find("\nVolume = 55\n"), std::string::npos) << what << ": " << saved;
            EXPECT_NE(saved.find("\nAutoSwap = on\n"), std::string::npos) << what << ": " << saved;
            if (k.to) {
                unlink((dir + "/current.ini").c_str());
                ASSERT_EQ(symlink(k.to, (dir + "/current.ini").c_str()), 0);
            }
            if (k.replaced) {
                scratch_write(dir + "/profiles/a.new", k.replaced);
                ASSERT_EQ(rename((dir + "/profiles/a.new").c_str(), (dir + "/profiles/a.ini").c_str()), 0);
            }
            PortRun r = quit();
            EXPECT_EQ(scratch_read(dir + "/config.ini"), data) << what;
            EXPECT_EQ(scratch_read(dir + "/profiles/b.ini"), other) << what;
            std::string last = scratch_read(dir + "/profiles/a.ini");
            if (!k.replaced) EXPECT_EQ(last, saved) << what;
            else {
                EXPECT_NE(last.find("\n[Display]\n"), std::string::npos) << what << ": " << last;
                EXPECT_NE(last.find("\nAutoSwap = on\n"), std::string::npos) << what << ": " << last;
                EXPECT_NE(last.find("\n[Mine]\nkept = 1\n"), std::string::npos) << what << ": " << last;
            }
            char target[64] = {};
            EXPECT_GT(readlink((dir + "/current.ini").c_str(), target, sizeof target - 1), 0) << what;
            EXPECT_STREQ(target, k.to ? k.to : "profiles/a.ini") << what;
            size_t at = r.err.find("--config");   // after the control server's line
            std::string said = at == std::string::npos ? std::string() : r.err.substr(at);
            if (!k.to) {
                EXPECT_EQ(r.code, 0) << what << ": " << r.err;
                EXPECT_EQ(said, "") << what;
                continue;
            }
            EXPECT_EQ(r.code, 2) << what << ": " << r.err;
            EXPECT_EQ(said, "--config current.ini now leads to another file than the settings file the run read; "
                            "settings are written only over the file they were read from\n")
                << what;
        }
}

// Every file the window reads may be a FIFO or a link to /dev/zero: the
// start never waits on one nor reads one for ever, says which file it
// could not read and why, and replaces none of them.
TEST_F(WindowRun, SpecialFilesNeverHoldUpTheStart)
{
    const std::string source = tests_source_path("fixture/hdpack");
    struct Case {
        const char *name;
        const char *file;   // made a FIFO, or a link to /dev/zero when zero is set
        bool zero;
        const char *config;   // config.ini text, or null for none
        std::vector<std::string> args;
        int code;           // -1: any exit, as long as the program ends
        const char *said;   // on stderr after "FILE: " ... the file's path
    } cases[] = {
        // --hidden: no error box waits for a click
        {"config", "config.ini", false, nullptr, {}, 0, "cannot read the settings file %s: not a regular file"},
        {"config-zero", "config.ini", true, nullptr, {}, 0, "cannot read the settings file %s: not a regular file"},
        {"keybinds", "keybinds.ini", false, "", {}, 0, "cannot read %s: not a regular file"},
        {"keybinds-zero", "keybinds.ini", true, "", {}, 0, "cannot read %s: not a regular file"},
        {"cheats", "cheats.txt", false, "", {}, 0, "[cheats] cannot read %s: not a regular file"},
        {"cheats-zero", "cheats.txt", true, "", {}, 0, "[cheats] cannot read %s: not a regular file"},
        {"debug", "debug.ini", false, "", {}, 0, "cannot read %s: not a regular file"},
        {"option-config",
         "other.ini",
         false,
         nullptr,
         {"--config", "@"},
         0,
         "cannot read the settings file %s: not a regular file"},
        // Refused as the headless run refuses its input scripts.
        {"virtual-pad",
         "pad.txt",
         true,
         "",
         {"--virtual-pad", "@"},
         2,
         "--virtual-pad: cannot read %s: not a regular file or a pipe"},
        // Read on a thread of its own: its writer is never waited for.
        {"virtual-pad-fifo", "pad.txt", false, "", {"--virtual-pad", "@"}, 0, ""},
        {"hires",
         "pack/hires.txt",
         false,
         "[Display]\nHdPackDir = @pack\n",
         {"--hidden"},
         2,
         "[HDPack] cannot read %s: not a regular file"},
        {"hires-png",
         "pack/tiles.png",
         false,
         "[Display]\nHdPackDir = @pack\n",
         {},
         -1,
         "[HDPack] PNG load failed: %s (not a regular file)"},
        {"mod-state", "mods/state.toml", false, "", {"--hidden"}, 2, "cannot read %s: not a regular file"},
        // --mods-root: the window's catalogue is there, not in mods
        {"mods-root",
         "elsewhere/state.toml",
         false,
         "",
         {"--hidden", "--mods-root", "@elsewhere"},
         2,
         "cannot read %s: not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = dir + "/" + c.name, home = data + "/";
        mkdir(home.c_str(), 0755);
        mkdir((home + "pack").c_str(), 0755);
        mkdir((home + "mods").c_str(), 0755);
        mkdir((home + "elsewhere").c_str(), 0755);
        if (!strcmp(c.name, "hires-png")) {
            scratch_write(home + "pack/hires.txt", scratch_read(source + "/hires.txt"));
            scratch_write(home + "pack/bg.png", scratch_read(source + "/bg.png"));
        }
        auto at = [&](std::string text) {
            for (size_t k; (k = text.find('@')) != std::string::npos;) text.replace(k, 1, home);
            return text;
        };
        if (c.config) scratch_write(home + "config.ini", at(c.config));
        const std::string file = home + c.file;
        if (c.zero) ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0);
        else ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        std::vector<std::string> args = {"--exit-after", "3", "--no-save"};
        for (const std::string &a : c.args) args.push_back(a == "@" ? file : a[0] == '@' ? home + a.substr(1) : a);
        PortRun r = port(args, {"NESOSTREL_DATA_DIR=" + data});
        if (c.code >= 0) EXPECT_EQ(r.code, c.code) << r.err;
        else EXPECT_GE(r.code, 0) << r.err;
        char said[1200];
        snprintf(said, sizeof said, c.said, file.c_str());
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        struct stat st;
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(c.zero ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode));
    }
}

// The fixture with its battery bit set, for the interpreter build: a run of
// a frame or more ends with a battery save of its work RAM.
const size_t BATTERY_BYTES = 32768;
std::string battery_image(const std::string &fixture)
{
    std::string cart = scratch_read(fixture);
    cart[6] |= 2;
    return cart;
}

// A data folder not made yet (NESOSTREL_DATA_DIR two folders deep) is made
// with its parents before anything is written there: a battery game starts
// headless and as a window, its save lands in the folder's saves, the
// window's config.ini beside them, and no failure line is said.
TEST_F(WindowRun, ADataFolderNotMadeYetIsMadeWithItsParents)
{
    const std::string interp = std::string(NES_BIN_DIR) + "/nesostrel-interp", rom = dir + "/battery.nes";
    scratch_write(rom, battery_image(image));
    struct Case {
        const char *name;
        std::string program, image;
        std::vector<std::string> args;
        const char *save;   // the save it leaves in saves, or null
        bool config;
    } cases[] = {
        {"interpreter, headless", interp, rom, {"--frames", "10"}, "battery.sav", false},
        {"interpreter, window", interp, rom, {"--exit-after", "10"}, "battery.sav", true},
        {"port, window", PORT, CART, {"--exit-after", "10"}, nullptr, true},
    };
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = dir + "/new" + std::to_string(k++) + "/data";
        program = c.program;
        image = c.image;
        PortRun r = port(c.args, {"NESOSTREL_DATA_DIR=" + data});
        EXPECT_EQ(r.code, 0) << r.err;
        for (const char *word : {"cannot", "No such file"}) EXPECT_EQ(r.err.find(word), std::string::npos) << r.err;
        EXPECT_EQ(scratch_read(data + "/saves/" + (c.save ? c.save : "")).size(), c.save ? BATTERY_BYTES : 0u);
        EXPECT_EQ(access((data + "/config.ini").c_str(), F_OK), c.config ? 0 : -1);
    }
}

// Every name the file system takes is written, though its temporary's
// whole name would be too long: a --save-file, --hash-out and --screenshot
// five bytes short of the folder's limit (250 bytes where names may be 255)
// headless in either program, and in the window the battery save of a ROM
// of such a name (its save's name as long), where a cut temporary that a
// killed run left beside it is removed at the start and one of a process
// that runs is kept.
TEST_F(WindowRun, NamesAsLongAsTheFolderTakesAreWritten)
{
    const long most = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (most < 64 || most > 900)
        GTEST_SKIP() << "the scratch folder's names may be " << most
                     << " bytes, outside the 64 to 900 its rows are made for";
    const std::string interp = std::string(NES_BIN_DIR) + "/nesostrel-interp", fixture = image;
    auto named = [most](char c, const char *extension) { return std::string((size_t)most - 9, c) + extension; };
    const std::string save = named('s', ".sav"), hashes = named('h', ".txt"), shot = named('p', ".png");
    const std::string rom = named('r', ".nes"), rom_save = named('r', ".sav");
    scratch_write(dir + "/" + rom, battery_image(fixture));
    struct Case {
        std::string program, image;
        std::vector<std::string> args;
        std::vector<std::string> written;   // in dir; after "saves/": in the data folder's saves
    } cases[] = {
        {interp,
         dir + "/" + rom,
         {"--frames", "10", "--save-file", save, "--hash-out", hashes, "--screenshot", shot},
         {save, hashes, shot}},
        {PORT, fixture, {"--frames", "10", "--no-save", "--hash-out", hashes, "--screenshot", shot}, {hashes, shot}},
        {interp, dir + "/" + rom, {"--exit-after", "10"}, {"data/saves/" + rom_save}},
    };
    mkdir((dir + "/data").c_str(), 0755);
    mkdir((dir + "/data/saves").c_str(), 0755);
    auto cut = [&](const std::string &name, pid_t pid) {
        const std::string suffix = ".tmp-" + std::to_string(pid) + "-0";
        return dir + "/data/saves/" + name.substr(0, (size_t)most - suffix.size()) + suffix;
    };
    const std::string stale = cut(rom_save, scratch_dead_pid()), live = cut(rom_save, getpid());
    scratch_write(stale, "half a save");
    scratch_write(live, "being written");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program + " " + c.args[0]);
        for (const std::string &name : c.written) unlink((dir + "/" + name).c_str());
        program = c.program;
        image = c.image;
        PortRun r = port(c.args, {"NESOSTREL_DATA_DIR=" + dir + "/data"});
        EXPECT_EQ(r.code, 0) << r.err;
        for (const std::string &name : c.written) {
            struct stat st;
            EXPECT_EQ(stat((dir + "/" + name).c_str(), &st), 0) << name.substr(0, 40) << "...: " << r.err;
            EXPECT_GT(st.st_size, 0);
        }
        for (const std::string &name : scratch_names(dir)) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
    EXPECT_EQ(scratch_read(dir + "/" + save).size(), BATTERY_BYTES);
    EXPECT_EQ(scratch_read(dir + "/data/saves/" + rom_save).size(), BATTERY_BYTES);
    EXPECT_EQ(access(stale.c_str(), F_OK), -1);
    EXPECT_EQ(scratch_read(live), "being written");
}

// The program's own files are one list. The window with its launcher
// (PLAY on the image) and both headless programs, run from a program
// folder of their own into a fresh data folder, make their files; with
// them every file of the list (base/own_files.h) that they did not make
// is planted beside the settings file and beside the program (a name with
// folders in the working folder). An output over each, by either program,
// is refused with exit code 2 and the file kept byte for byte: a file the
// programs make that an output may replace fails here by its name.
TEST_F(WindowRun, EveryFileTheProgramsMakeIsRefusedAsAnOutput)
{
    namespace fs = std::filesystem;
    const std::string home = dir + "/program/", data = dir + "/data";
    const char *const programs[] = {"nesostrel", "nesostrel-interp"};
    fs::create_directories(data);
    ASSERT_TRUE(programs_copied(home));
    auto files = [&] {
        std::set<std::string> names;
        for (const auto &e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file() && !e.is_symlink()) names.insert(fs::relative(e.path(), dir).string());
        return names;
    };
    std::set<std::string> before = files();
    const std::string env = "NESOSTREL_DATA_DIR=" + data;
    program = home + "nesostrel";
    PortRun r = port({"--exit-after", "60"}, {"NESOSTREL_NO_LAUNCHER=", env, "QVR_SCRIPT=wait:10;key:Return"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char *name : programs) {
        program = home + name;
        r = port({"--frames", "3"}, {env});
        ASSERT_EQ(r.code, 0) << name << ": " << r.err;
    }
    std::vector<std::string> made;
    for (const std::string &name : files())
        if (!before.count(name) && name != "stdout.txt" && name != "stderr.txt") made.push_back(name);
    EXPECT_NE(std::find(made.begin(), made.end(), "data/config.ini"), made.end()) << "the launcher made no settings";
    for (const OwnFile &f : OWN_FILES) {
        const bool folders = strchr(f.name, '/') != nullptr;
        for (const std::string &name :
             folders ? std::vector<std::string>{f.name}
                     : std::vector<std::string>{"data/" + std::string(f.name), "program/" + std::string(f.name)}) {
            if (std::find(made.begin(), made.end(), name) != made.end()) continue;
            fs::create_directories(fs::path(dir + "/" + name).parent_path());
            scratch_write(dir + "/" + name, "the program's own\n");
            made.push_back(name);
        }
    }
    for (const std::string &name : made) {
        const std::string path = dir + "/" + name, kept = scratch_read(path);
        for (const char *p : programs) {
            program = home + p;
            r = port({"--frames", "1", "--no-save", "--screenshot", path}, {env});
            EXPECT_EQ(r.code, 2) << p << " wrote over " << name << ": " << r.err;
            EXPECT_TRUE(scratch_read(path) == kept) << p << " changed " << name;
        }
    }
}

}   // namespace
