// The window front end in process: binding texts, hints and evaluation as
// one table; config.ini read with its warnings and clamps and written in its
// exact format, keeping what it does not own; shortcut edges and numbered
// screenshots; a virtual controller plugged in while running; the audio
// queue's limit and volume 0 (SDL's dummy and disk audio drivers).
#include <gtest/gtest.h>

#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/bindings.h"
#include "frontend/config_ini.h"
#include "app/launcher_handoff.h"
#include "frontend/window.h"
#include "frontend/window_services.h"
#include "host/cmdline.h"
#include "host/output_rule.h"
#include "host/saves.h"
#include "host/session.h"
#include "host/window_link.h"
#include "machine/apu/audio.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "tests/launcher_standin.h"
#include "tests/scratch_files.h"

namespace {

// ---------------------------------------------------------------- bindings

struct PadCase {
    const char *text;
    int ok;
    int32_t code;
    const char *printed;   // rur_pad_text of the code, when ok
};

TEST(Bindings, PadTextsParseAndPrint)
{
    const PadCase cases[] = {
        {"A+Start", 1, 1000 + (1 << SDL_CONTROLLER_BUTTON_A | 1 << SDL_CONTROLLER_BUTTON_START), "a+start"},
        {"a+a", 1, 1, "a"},
        {"leftx-", 1, 100, "leftx-"},
        {"righttrigger+", 1, 111, "righttrigger+"},
        {"  back+leftstick  ", 1, 1144, "back+leftstick"},
        {"dpup, dpdown", 1, 12, "dpup"},
        {"none", 1, 0, "none"},
        {"", 1, 0, "none"},
        {"a+", 0, 0, nullptr},
        {"a+bogus", 0, 0, nullptr},
        {"leftx", 0, 0, nullptr},
        {"wheel+", 0, 0, nullptr},
    };
    for (const PadCase &c : cases) {
        int32_t code = -7;
        ASSERT_EQ(rur_pad_parse(c.text, &code), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(code, -7) << c.text;
            continue;
        }
        EXPECT_EQ(code, c.code) << c.text;
        char printed[128];
        rur_pad_text(code, printed, sizeof printed);
        EXPECT_STREQ(printed, c.printed) << c.text;
    }
}

TEST(Bindings, KeyTextsAndHints)
{
    const struct {
        const char *text;
        int ok;
        int32_t code;
    } keys[] = {{"Z", 1, SDL_SCANCODE_Z}, {"Return", 1, 40}, {"enter", 1, 40}, {"ESC", 1, 41},      {"lshift", 1, 225},
                {"Left Shift", 1, 225},   {"none", 1, 0},    {"  ", 1, 0},     {"Hyperspace", 0, 0}};
    for (const auto &k : keys) {
        int32_t code = -7;
        ASSERT_EQ(rur_key_parse(k.text, &code), k.ok) << k.text;
        if (k.ok) { EXPECT_EQ(code, k.code) << k.text; }
    }
    char t[64];
    rur_key_text(0, t, sizeof t);
    EXPECT_STREQ(t, "None");
    rur_key_text(SDL_SCANCODE_F12, t, sizeof t);
    EXPECT_STREQ(t, "F12");
    rur_pad_text(0, t, sizeof t);
    EXPECT_STREQ(t, "none");

    const struct {
        RurBinding pair;
        const char *hint;
    } hints[] = {
        {{0, 0}, "DISK"},
        {{7, 10}, "D / LB"},
        {{0, 111}, "RT"},
        {{41, 0}, "ESCAPE"},
        {{0, 8}, "L3"},
        // Chords write each button short, as the README names them.
        {{0, 1144}, "BACK+L3"},
        {{65, 1272}, "F8 / BACK+R3"},
        {{0, 1000 + (1 << SDL_CONTROLLER_BUTTON_A | 1 << SDL_CONTROLLER_BUTTON_START)}, "A+START"},
        {{0, 1000 + (1 << SDL_CONTROLLER_BUTTON_LEFTSHOULDER | 1 << SDL_CONTROLLER_BUTTON_X)}, "X+LB"},
    };
    for (const auto &h : hints) {
        rur_binding_hint(&h.pair, t, sizeof t);
        EXPECT_STREQ(t, h.hint) << h.pair.pad;
    }
    EXPECT_STREQ(rur_shortcut_label(2), "Fast-forward (hold)");
    EXPECT_STREQ(rur_button_key(8), "");
}

// One evaluation: keys held, per controller buttons and axes.
struct EvalCase {
    const char *what;
    std::vector<int> keys;
    int pads;
    uint32_t buttons[2];
    int16_t axes[2][6];
    int deadzone;
    uint8_t want[2];
    int shortcut;   // index expected set, -1 none
    int32_t player_pad[2];
};

TEST(Bindings, EvaluationTable)
{
    const uint32_t BACK = 1u << SDL_CONTROLLER_BUTTON_BACK, L3 = 1u << SDL_CONTROLLER_BUTTON_LEFTSTICK;
    const uint32_t A = 1u << SDL_CONTROLLER_BUTTON_A;
    const EvalCase cases[] = {
        {"keyboard plays player 1", {SDL_SCANCODE_Z, SDL_SCANCODE_UP}, 0, {}, {}, 30, {0x88, 0}, -1, {-1, -1}},
        {"left and right cancel",
         {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_DOWN},
         0,
         {},
         {},
         30,
         {0x04, 0},
         -1,
         {-1, -1}},
        {"one pad joins player 1", {}, 1, {A}, {}, 30, {0x80, 0}, -1, {0, -1}},
        {"second pad plays player 2", {}, 2, {0, A}, {}, 30, {0, 0x80}, -1, {0, 1}},
        {"back+leftstick is the state menu, not Select", {}, 1, {BACK | L3}, {}, 30, {0, 0}, 5, {0, -1}},
        {"back alone is Select", {}, 1, {BACK}, {}, 30, {0x20, 0}, -1, {0, -1}},
        {"stick drives the D-pad", {}, 1, {}, {{-20000, 20000}}, 30, {0x06, 0}, -1, {0, -1}},
        {"dead zone 0 acts as 5 percent", {}, 1, {}, {{1700, 0}}, 0, {0x01, 0}, -1, {0, -1}},
        {"inside the dead zone", {}, 1, {}, {{1600, 0}}, 0, {0, 0}, -1, {0, -1}},
        {"trigger fast-forwards", {}, 1, {}, {{0, 0, 0, 0, 0, 20000}}, 30, {0, 0}, 2, {0, -1}},
        {"tab fast-forwards", {SDL_SCANCODE_TAB}, 0, {}, {}, 30, {0, 0}, 2, {-1, -1}},
    };
    for (const EvalCase &c : cases) {
        RurBindings b;
        rur_bindings_default(&b);
        b.deadzone[0] = b.deadzone[1] = c.deadzone;
        uint8_t keys[RUR_KEY_COUNT] = {};
        for (int k : c.keys) keys[k] = 1;
        RurInputSnapshot s = {};
        s.keys = keys;
        s.key_count = RUR_KEY_COUNT;
        s.pad_count = c.pads;
        const char *guid = "03000000de280000ff11000001000000";
        for (int p = 0; p < 2; p++) {
            s.buttons[p] = c.buttons[p];
            memcpy(s.axes[p], c.axes[p], sizeof s.axes[p]);
            s.guid[p] = guid;
        }
        RurInputResult r;
        rur_input_eval(&b, &s, &r);
        EXPECT_EQ(r.pad[0], c.want[0]) << c.what;
        EXPECT_EQ(r.pad[1], c.want[1]) << c.what;
        for (int i = 0; i < RUR_SHORTCUTS; i++) EXPECT_EQ(r.shortcut[i], i == c.shortcut) << c.what << " " << i;
        EXPECT_EQ(r.player_pad[0], c.player_pad[0]) << c.what;
        EXPECT_EQ(r.player_pad[1], c.player_pad[1]) << c.what;
    }
}

TEST(Bindings, DeviceGuidsChooseTheControllers)
{
    RurBindings b;
    rur_bindings_default(&b);
    b.source[0] = 2;
    snprintf(b.device[1], sizeof b.device[1], "guid-b");
    RurInputSnapshot s = {};
    s.pad_count = 3;
    const char *guids[3] = {"guid-b", "guid-a", "guid-b"};
    for (int i = 0; i < 3; i++) s.guid[i] = guids[i];
    int32_t idx[2];
    rur_input_assign(&b, &s, idx);
    EXPECT_EQ(idx[1], 0);   // player 2 takes its device first (player 1 names none)
    EXPECT_EQ(idx[0], 1);   // player 1 then takes the first free one
}

// ---------------------------------------------------------------- config.ini

class ScratchDir : public testing::Test {
protected:
    void SetUp() override
    {
        dir = scratch_path("frontend_", std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        mkdir(dir.c_str(), 0755);
        path = dir + "/config.ini";
        // The settings file in use, as the window tells the output rule:
        // the settings writer replaces it, and it alone.
        in_use = path;
        host_output_place(HOST_OUTPUT_SETTINGS_FILE,
                          [](char *b, size_t n) -> int { return snprintf(b, n, "%s", in_use.c_str()) < (int)n; });
        host_output_places_known(1);
    }
    void TearDown() override
    {
        host_output_places_known(0);
        host_output_place(HOST_OUTPUT_SETTINGS_FILE, nullptr);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::vector<std::string> entries()
    {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (dirent *e = d ? readdir(d) : nullptr)
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        if (d) closedir(d);
        return names;
    }
    std::string dir, path;
    static inline std::string in_use;
};

using SettingsFile = ScratchDir;

const char BAD_FILE[] = "; hand-edited\n"
                        "[DISPLAY]\n"
                        "windowscale = 99\n"
                        "VSync = true\n"
                        "CropSides = 0\n"
                        "[audio]\n"
                        "volume = -5\n"
                        "[Input]\n"
                        "Player1Deadzone = 0\n"
                        "player2source = 1\n"
                        "[Rewind]\n"
                        "Depth = 2\n"
                        "Interval = abc\n"
                        "[keyboard.player1]\n"
                        "a = Q\n"
                        "[Keyboard.Player1]\n"
                        "A = Space\n"
                        "[Gamepad.Shortcuts]\n"
                        "MENU = A+Start\n"
                        "fast_forward = leftx-\n"
                        "screenshot = a+\n"
                        "[Zapper]\n"
                        "Mouse = yes\n"
                        "Crosshair = off\n"
                        "[FDS]\n"
                        "AutoSwap =\n"
                        "FastLoad = maybe\n"
                        "[KeyMap]\n"
                        "Pause = P\n"
                        "\n"
                        "[Netplay]\n"
                        "PlayerName = Ann";

// The writer's format, with the values BAD_FILE leaves and the lines it does
// not own carried over (comments too); a value the reader refused stays as
// written in place of its key's line; the lower-case spelling of an [Input]
// key it owns, which the reader ignores, is dropped.
const char WRITTEN[] =
    "# NESOstrel cycle-backend settings: the launcher, the in-game menu and the\n"
    "# window write this file. Keys are SDL key and controller names.\n"
    "; hand-edited\n"
    "[Display]\nWindowScale = 10\nFullscreen = 0\nIntegerScale = 1\nLinearFilter = 0\nVSync = true\nCropSides = 0\n"
    "HdPackEnabled = 1\nHdPackDir = \n"
    "[Audio]\nEnabled = 1\nVolume = 0\n"
    "[Input]\nPlayer1Source = 1\nPlayer1Device = \nPlayer1Deadzone = 0\n"
    "Player2Source = 2\nPlayer2Device = \nPlayer2Deadzone = 30\n"
    "[Launcher]\nSkipLauncher = 0\n"
    "[Rewind]\nEnabled = 1\nDepth = 4\nInterval = abc\n"
    "[Netplay]\nPlayerName = Ann\n"
    "[Zapper]\nMouse = yes\nCrosshair = 0\n"
    "[FDS]\n# on, off, or default (the game's own setting)\nAutoSwap = default\nFastLoad = maybe\n"
    "# the FDS BIOS file, any name (checked by size and CRC); empty: the launcher asks for it\nBios = \n"
    "[Keyboard.Player1]\na = Space\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\n"
    "right = Right\n"
    "[Gamepad.Player1]\na = a\nb = x\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\n"
    "[Keyboard.Player2]\na = None\nb = None\nselect = None\nstart = None\nup = None\ndown = None\nleft = None\n"
    "right = None\n"
    "[Gamepad.Player2]\na = a\nb = x\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\n"
    "[Keyboard.Shortcuts]\ndisk = D\nmenu = Escape\nfast_forward = Tab\nscreenshot = F12\nfullscreen = F11\n"
    "state_menu = F7\nrewind = F8\n"
    "[Gamepad.Shortcuts]\ndisk = leftshoulder\nmenu = a+start\nfast_forward = leftx-\nscreenshot = a+\n"
    "fullscreen = none\nstate_menu = back+leftstick\nrewind = back+rightstick\n"
    "[Game]\nViewMode = 0\n"
    "[keyboard.player1]\na = Q\n"
    "[KeyMap]\nPause = P\n\n";

// Loads the file over the defaults (the game's keys through gk); whether it
// loaded, and what the loader warned.
bool load_with_warnings(const std::string &path, RurSettings *s, std::string *warnings, const GAME_KEYS *gk = nullptr)
{
    rur_settings_default(s);
    char *text = nullptr;
    size_t len = 0;
    FILE *warn = open_memstream(&text, &len);
    int loaded = rur_settings_load(s, path.c_str(), warn, gk);
    fclose(warn);
    warnings->assign(text, len);
    free(text);
    return loaded == 1;
}

TEST_F(SettingsFile, BadValuesWarnClampAndRewriteKeepingForeignLines)
{
    scratch_write(path, BAD_FILE);
    RurSettings s;
    std::string warnings;
    ASSERT_TRUE(load_with_warnings(path, &s, &warnings));
    const std::string p = path;
    EXPECT_EQ(warnings, p + ":4: cannot read VSync = true (kept the default)\n" + p +
                            ":13: cannot read Interval = abc (kept the default)\n" + p +
                            ":21: cannot read screenshot = a+ (kept the default)\n" + p +
                            ":23: cannot read Mouse = yes (kept the default)\n" + p +
                            ":27: cannot read FastLoad = maybe (kept the default)\n");
    EXPECT_EQ(s.window_scale, 10);
    EXPECT_EQ(s.volume, 0);
    EXPECT_EQ(s.rewind_depth, 4);
    EXPECT_EQ(s.bindings.deadzone[0], 0);
    EXPECT_EQ(s.bindings.source[1], 2);
    EXPECT_EQ(s.bindings.buttons[0][0].key, SDL_SCANCODE_SPACE);
    EXPECT_EQ(s.zapper_keys_seen, 2u);
    EXPECT_EQ(s.fds_auto_swap, -1);
    EXPECT_STREQ(s.player_name, "Ann");   // the last line has no newline

    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(rur_settings_save(&s, path.c_str(), nullptr), 1);
    EXPECT_EQ(scratch_read(path), WRITTEN);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);                         // replaced, not rewritten in place
    EXPECT_EQ(entries(), std::vector<std::string>{"config.ini"});   // no temporary left

    // Reading the written file and saving again changes nothing.
    RurSettings again;
    rur_settings_default(&again);
    ASSERT_EQ(rur_settings_load(&again, path.c_str(), nullptr, nullptr), 1);
    ASSERT_EQ(rur_settings_save(&again, path.c_str(), nullptr), 1);
    EXPECT_EQ(scratch_read(path), WRITTEN);
}

// Numbers past any int are clamped as read, then to the key's range: they
// never wrap into a small value first.
TEST_F(SettingsFile, HugeNumbersClampInsteadOfWrapping)
{
    struct Case {
        const char *line;
        int32_t RurSettings::*field;
        int32_t expected;
    } cases[] = {
        {"[Audio]\nVolume = 4294967346\n", &RurSettings::volume, 100},
        {"[Audio]\nVolume = 50\n", &RurSettings::volume, 50},
        {"[Audio]\nVolume = -4294967246\n", &RurSettings::volume, 0},
        {"[Display]\nWindowScale = 4294967298\n", &RurSettings::window_scale, 10},
        {"[Display]\nWindowScale = 99999999999999999999999\n", &RurSettings::window_scale, 10},
        {"[Rewind]\nEnabled = 4294967296\n", &RurSettings::rewind_enabled, 1},
        {"[Rewind]\nDepth = -18446744073709551615\n", &RurSettings::rewind_depth, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        scratch_write(path, c.line);
        RurSettings s;
        rur_settings_default(&s);
        ASSERT_EQ(rur_settings_load(&s, path.c_str(), nullptr, nullptr), 1);
        EXPECT_EQ(s.*c.field, c.expected);
    }
}

TEST_F(SettingsFile, TextValuesCannotAddLines)
{
    RurSettings s;
    rur_settings_default(&s);
    snprintf(s.player_name, sizeof s.player_name, "Ann\n[Launcher]\nSkipLauncher = 1");
    snprintf(s.fds_bios, sizeof s.fds_bios, "bios.rom\r\nVolume = 0");
    ASSERT_EQ(rur_settings_save(&s, path.c_str(), nullptr), 1);
    std::string text = scratch_read(path);
    EXPECT_NE(text.find("PlayerName = Ann[Launcher]SkipLauncher = 1\n"), std::string::npos);
    EXPECT_NE(text.find("Bios = bios.romVolume = 0\n"), std::string::npos);
    RurSettings back;
    rur_settings_default(&back);
    ASSERT_EQ(rur_settings_load(&back, path.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(back.skip_launcher, 0);
    EXPECT_EQ(back.volume, 100);
}

// Text values longer than their field are refused whole, with the limit
// named, and the field keeps its value: a cut HdPackDir would name another
// folder, a cut PlayerName could end inside a character. A value up to the
// limit is taken, and a long line is one line, never pieces read as keys.
TEST_F(SettingsFile, TextsLongerThanTheirFieldAreRefusedWithTheLimit)
{
    std::string folder = "/games/" + std::string(520, 'p');
    std::string name = "An";
    while (name.size() < 62) name += "\xC3\xA9";   // "e" with an accent, 2 bytes each: 62 bytes
    std::string guid(40, 'f');
    std::string fits_dir = "/" + std::string(510, 'q');
    scratch_write(path, "[Display]\nHdPackDir = " + folder + "\n[Netplay]\nPlayerName = " + name +
                            "\xC3\xA9\n[Input]\nPlayer1Device = " + guid + "\n[FDS]\nBios = " + fits_dir +
                            "\n[Audio]\nVolume = 7\n#" + std::string(1022, ' ') + "Volume = 3\nEnabled = 0\n");
    RurSettings s;
    std::string warnings;
    ASSERT_TRUE(load_with_warnings(path, &s, &warnings));
    EXPECT_EQ(warnings, path + ":2: HdPackDir is longer than the 511 bytes it may hold (kept the default)\n" + path +
                            ":4: PlayerName is longer than the 63 bytes it may hold (kept the default)\n" + path +
                            ":6: Player1Device is longer than the 39 bytes it may hold (kept the default)\n");
    EXPECT_STREQ(s.hd_pack_dir, "");
    EXPECT_STREQ(s.player_name, "");
    EXPECT_STREQ(s.bindings.device[0], "");
    EXPECT_EQ(std::string(s.fds_bios), fits_dir);
    EXPECT_EQ(s.volume, 7);
    EXPECT_EQ(s.audio_enabled, 0);

    // The name that fits is kept whole, and written back whole.
    scratch_write(path, "[Netplay]\nPlayerName = " + name + "\n");
    rur_settings_default(&s);
    ASSERT_EQ(rur_settings_load(&s, path.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(std::string(s.player_name), name);
    ASSERT_EQ(rur_settings_save(&s, path.c_str(), nullptr), 1);
    EXPECT_NE(scratch_read(path).find("PlayerName = " + name + "\n"), std::string::npos);
}

// A text refused for its length stays in the file as the user wrote it
// when the writer rewrites config.ini (every exit does), in place of the
// key's line, while the run uses the value the file gave the setting; a
// value changed in the run replaces it; a second save changes nothing.
// A value holding a NUL byte is refused whole and kept byte for byte the
// same way: cut at the NUL, the text after it would be lost; and so is a
// number, a switch or a binding that cannot be read. A section header
// holding a NUL byte opens no section: it is kept with its lines, as an
// unknown section is.
TEST_F(SettingsFile, RefusedTextsStayInTheFileTheyCameFrom)
{
    using namespace std::string_literals;
    const std::string folder = "HdPackDir = /games/" + std::string(520, 'p');
    const std::string name = "PlayerName =   " + std::string(64, 'n') + " \r";   // spaces and CR kept as written
    const std::string guid = "Player2Device = " + std::string(40, 'f');
    const std::string bios = "Bios = " + std::string(512, 'b');
    const struct {
        const char *name;
        std::string before;
        void (*change)(RurSettings *);   // what the run changed, or null
        std::vector<std::string> kept, dropped;
        const char *player_name;   // the run's value, and the value read back
        std::vector<std::string> said = {"is longer than the"};
    } cases[] = {
        {"each refused text",
         "[Display]\n" + folder + "\n[Input]\n" + guid + "\n[Netplay]\n" + name + "\n[FDS]\n" + bios + "\n",
         nullptr,
         {"[Display]\n", folder + "\n[Audio]", "Player2Source = 2\n" + guid + "\nPlayer2Deadzone = 30\n",
          "[Netplay]\n" + name + "\n[Zapper]", "\n" + bios + "\n"},
         {"HdPackDir = \n", "PlayerName = \n", "Player2Device = \n", "Bios = \n"},
         ""},
        {"a value that fits before the refused one",
         "[Netplay]\nPlayerName = Ann\n" + name + "\n",
         nullptr,
         {"[Netplay]\nPlayerName = Ann\n" + name + "\n[Zapper]"},
         {},
         "Ann"},
        {"changed in the run",
         "[Netplay]\n" + name + "\n[Display]\n" + folder + "\n",
         [](RurSettings *s) { snprintf(s->player_name, sizeof s->player_name, "Bea"); },
         {"[Netplay]\nPlayerName = Bea\n[Zapper]", folder + "\n"},
         {std::string(64, 'n')},
         "Bea"},
        {"a NUL byte in a value",
         "[Netplay]\nPlayerName = Ann\0Bea\n[Audio]\nVolume = 7\0 0\n[Input]\nPlayer1Source = 2\0\n"s,
         nullptr,
         {"[Netplay]\nPlayerName = Ann\0Bea\n[Zapper]"s,
          "[Audio]\nEnabled = 1\nVolume = 7\0 0\n[Input]\nPlayer1Source = 2\0\nPlayer1Device = \n"s},
         {"PlayerName = Ann\n", "PlayerName = \n", "Volume = 100\n", "Player1Source = 1\n"},
         "",
         {":2: PlayerName holds a NUL byte (kept the default)\n", ":4: Volume holds a NUL byte (kept the default)\n",
          ":6: Player1Source holds a NUL byte (kept the default)\n"}},
        {"values that cannot be read",
         "[Audio]\nVolume = 12x\n[Rewind]\nDepth = 50\nDepth = 5x\n[Input]\nPlayer1Deadzone = far\n"
         "[Keyboard.Player1]\na = Nokey\n[Zapper]\nMouse = yes\nFoo = yes\n"
         "[FDS]\nFastLoad = maybe\n[Game]\nViewMode = x\n",
         nullptr,
         {"[Audio]\nEnabled = 1\nVolume = 12x\n[Input]",
          "[Rewind]\nEnabled = 1\nDepth = 50\nDepth = 5x\nInterval = 4\n",
          "\nPlayer1Device = \nPlayer1Deadzone = far\nPlayer2Source = 2\n", "[Keyboard.Player1]\na = Nokey\nb = X\n",
          "[Zapper]\nMouse = yes\nCrosshair = 1\nFoo = yes\n[FDS]", "\nFastLoad = maybe\n", "[Game]\nViewMode = x\n"},
         {"Volume = 100\n", "Player1Deadzone = 30\n", "a = Z\n", "Mouse = 1\n", "FastLoad = default\n",
          "ViewMode = 0\n"},
         "",
         {"cannot read Volume = 12x", "cannot read Depth = 5x", "cannot read Player1Deadzone = far",
          "cannot read a = Nokey", "cannot read Mouse = yes", "cannot read Foo = yes", "cannot read FastLoad = maybe",
          "cannot read ViewMode = x"}},
        {"values that cannot be read, changed in the run",
         "[Rewind]\nDepth = 5x\n[Input]\nPlayer1Deadzone = far\n[Keyboard.Player1]\nb = Q\0W\n[Audio]\nVolume = 12x\n"s,
         [](RurSettings *s) {
             s->rewind_depth = 60;
             s->bindings.deadzone[0] = 50;
             s->bindings.buttons[0][1].key = SDL_SCANCODE_W;
         },
         {"\nDepth = 60\nInterval = 4\n", "\nPlayer1Deadzone = 50\n", "[Keyboard.Player1]\na = Z\nb = W\nselect",
          "[Audio]\nEnabled = 1\nVolume = 12x\n"},
         {"5x", "far", "Q\0W"s},
         "",
         {"cannot read Volume = 12x"}},
        {"a refused value before and after the one read, each kept in its place",
         "[Game]\nViewMode = banana\nViewMode = 2\nViewMode = 9x\n",
         nullptr,
         {"[Game]\nViewMode = banana\nViewMode = 2\nViewMode = 9x\n"},
         {"ViewMode = 2\nViewMode = banana"},
         "",
         {":2: cannot read ViewMode = banana (kept the default)\n", "cannot read ViewMode = 9x (kept ViewMode = 2"}},
        {"a NUL byte inside a section header's name",
         "[Disp\0lay]\nWindowScale = 5\n"s,
         nullptr,
         {"[Display]\nWindowScale = 3\n", "[Game]\nViewMode = 0\n[Disp\0lay]\nWindowScale = 5\n"s},
         {"WindowScale = 5\n[Audio]"},
         "",
         {":1: the section header [Disp\\x00lay] holds a NUL byte (its keys are not read)\n"}},
        {"a NUL byte in a section header or a blank line",
         "[Display]\0x\nWindowScale = 5\n[Audio]\n \0tail\nEnabled = 0\n"s,
         nullptr,
         {"[Display]\nWindowScale = 3\n", "[Audio]\nEnabled = 0\nVolume = 100\n \0tail\n[Input]"s,
          "[Game]\nViewMode = 0\n[Display]\0x\nWindowScale = 5\n"s},
         {"WindowScale = 5\n[Audio]"},
         "",
         {":1: the section header [Display] holds a NUL byte (its keys are not read)\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scratch_write(path, c.before);
        RurSettings s;
        std::string warnings;
        ASSERT_TRUE(load_with_warnings(path, &s, &warnings));
        for (const std::string &said : c.said) EXPECT_NE(warnings.find(said), std::string::npos) << warnings;
        if (c.change) c.change(&s);
        EXPECT_STREQ(s.player_name, c.player_name);
        EXPECT_EQ(s.volume, 100);
        EXPECT_EQ(s.bindings.source[0], 1);
        ASSERT_EQ(rur_settings_save(&s, path.c_str(), nullptr), 1);
        std::string text = scratch_read(path);
        for (const std::string &k : c.kept)
            EXPECT_NE(text.find(k), std::string::npos) << k.substr(0, 40) << "\n" << text;
        for (const std::string &k : c.dropped) EXPECT_EQ(text.find(k), std::string::npos) << k.substr(0, 40);
        RurSettings back;
        ASSERT_TRUE(load_with_warnings(path, &back, &warnings));
        EXPECT_STREQ(back.player_name, c.player_name);
        EXPECT_STREQ(back.hd_pack_dir, "");
        EXPECT_EQ(back.volume, 100);
        for (const std::string &said : c.said)   // said again, on the line it now has
            EXPECT_NE(warnings.find(said.substr(said.find(' ') + 1)), std::string::npos) << warnings;
        ASSERT_EQ(rur_settings_save(&back, path.c_str(), nullptr), 1);
        EXPECT_EQ(scratch_read(path), text);
    }
}

// A refused line names what stays in force: the value a line before it
// gave the same setting (as the setting holds it, clamped), with that
// line's number, else the default; for every kind of value and refusal,
// and for a [Game] key the game reads, the value it was given.
TEST_F(SettingsFile, RefusedLinesNameTheValueTheyLeaveInForce)
{
    using namespace std::string_literals;
    const std::string name(64, 'n');
    const struct {
        std::string text, said;
    } cases[] = {
        {"[Audio]\nVolume = 80\nVolume = 12x\n", ":3: cannot read Volume = 12x (kept Volume = 80 from line 2)\n"},
        {"[Audio]\nVolume = 12x\n", ":2: cannot read Volume = 12x (kept the default)\n"},
        {"[Audio]\nVolume = 1x\nVolume = 2x\n",
         ":2: cannot read Volume = 1x (kept the default)\n:3: cannot read Volume = 2x (kept the default)\n"},
        {"[Audio]\nVolume = 150\nVolume = x\n", ":3: cannot read Volume = x (kept Volume = 100 from line 2)\n"},
        {"[Audio]\nVolume = 80\nVolume = 1x\nVolume = 90\nVolume = 2x\n",
         ":3: cannot read Volume = 1x (kept Volume = 80 from line 2)\n"
         ":5: cannot read Volume = 2x (kept Volume = 90 from line 4)\n"},
        {"[FDS]\nFastLoad = on\n\nFastLoad = maybe\n",
         ":4: cannot read FastLoad = maybe (kept FastLoad = on from line 2)\n"},
        {"[Keyboard.Player1]\na = Q\na = Nokey\n", ":3: cannot read a = Nokey (kept a = Q from line 2)\n"},
        {"[Input]\nPlayer1Deadzone = 10\nPlayer1Deadzone = far\n",
         ":3: cannot read Player1Deadzone = far (kept Player1Deadzone = 10 from line 2)\n"},
        {"[Netplay]\nPlayerName = Ann\nPlayerName = " + name + "\n",
         ":3: PlayerName is longer than the 63 bytes it may hold (kept PlayerName = Ann from line 2)\n"},
        {"[Rewind]\nDepth = 50\nDepth = 7\0x\n"s, ":3: Depth holds a NUL byte (kept Depth = 50 from line 2)\n"},
        {"[Game]\nTheme = dark\nTheme = light\0x\n"s, ":3: Theme holds a NUL byte (kept Theme = dark from line 2)\n"},
    };
    static std::vector<std::string> game_lines;
    const GAME_KEYS gk = {
        nullptr,
        [](void *, const char *key, const char *value) { game_lines.push_back(std::string(key) + "=" + value); },
        nullptr};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        scratch_write(path, c.text);
        RurSettings s;
        std::string warnings;
        ASSERT_TRUE(load_with_warnings(path, &s, &warnings, &gk));
        std::string said;
        for (size_t at = 0, end; (end = c.said.find('\n', at)) != std::string::npos; at = end + 1)
            said += path + c.said.substr(at, end + 1 - at);
        EXPECT_EQ(warnings, said);
    }
    EXPECT_EQ(game_lines, std::vector<std::string>{"Theme=dark"});
}

// A data folder longer than the paths that name its files is no folder:
// config.ini's path is empty, never one in a folder cut from it.
TEST_F(SettingsFile, DataFolderTooLongForItsPathsIsRefused)
{
    const char *old = getenv("NESOSTREL_DATA_DIR");
    std::string keep = old ? old : "";
    std::string data = "/tmp/" + std::string(990, 'd');
    setenv("NESOSTREL_DATA_DIR", data.c_str(), 1);
    EXPECT_EQ(std::string(rur_settings_default_path()), data + "/config.ini");
    data += "/" + std::string(20, 'e');
    setenv("NESOSTREL_DATA_DIR", data.c_str(), 1);
    EXPECT_STREQ(rur_settings_default_path(), "");
    char dir[RUR_DATA_DIR_MAX + 1];
    EXPECT_EQ(rur_data_dir(dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "");
    if (old) setenv("NESOSTREL_DATA_DIR", keep.c_str(), 1);
    else unsetenv("NESOSTREL_DATA_DIR");
}

// The one rule of what reads as a settings file: NUL bytes only on its
// headers', comments' and keys' lines, and, among lines other than blank
// ones and comments, a section header or a key of the settings. Each
// refusal says what the file holds instead.
TEST_F(SettingsFile, WhatReadsAsASettingsFile)
{
    const char nul[] = "it holds NUL bytes off its settings lines",
               none[] = "it holds no section header and no key of the settings";
    const struct {
        const char *name;
        std::string text;
        const char *why;   // null: a settings file
    } cases[] = {
        {"empty", "", nullptr},
        {"blank lines and comments", "\n  \r\n# mine\n; yours\n", nullptr},
        {"a known section", "[Display]\n", nullptr},
        {"an unknown section", "[KeyMap]\nPause = P\n", nullptr},
        {"a known key before any section", "volume = 40\n", nullptr},
        {"a binding's key", "start = Return\n", nullptr},
        {"an [Input] key", "Player2Source = 1\n", nullptr},
        {"unknown keys beside a known one", "x = 1\nnotes\nWindowScale = 2\n", nullptr},
        {"a value holding a NUL byte", std::string("[Display]\nHdPackDir = a\0b\n", 26), nullptr},
        {"a NUL byte in a header", std::string("[Disp\0lay]\nVolume = 3\n", 22), nullptr},
        {"a NUL byte off the settings lines", std::string("[Display]\nab\0c\n", 16), nul},
        {"an image's bytes", std::string("NES\x1a\x02\x01\0\0", 8), nul},
        {"notes", "Shopping list\n- milk\n", none},
        {"unknown keys alone", "name = value\nother = 2\n", none},
        {"a shell script", "#!/bin/sh\n[ -f x ] && echo x\n", none},
        {"a shell's double brackets", "[[ -f x ]]\n", none},
        {"a header with text after it", "[Display] and more\n", none},
        {"Latin-1 text", "Caf\xe9\n", none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scratch_write(path, c.text);
        const char *why = "unset";
        EXPECT_EQ(rur_settings_text(path.c_str(), &why), c.why ? 0 : 1);
        if (c.why) { EXPECT_STREQ(why, c.why); }
    }
    unlink(path.c_str());
    EXPECT_EQ(rur_settings_text(path.c_str(), nullptr), 1);   // none: made as a new one
}

TEST_F(SettingsFile, UnreadableFileIsNeverReplaced)
{
    ASSERT_EQ(symlink("config.ini", path.c_str()), 0);   // a loop: exists, cannot be opened
    RurSettings s;
    rur_settings_default(&s);
    EXPECT_EQ(rur_settings_load(&s, path.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(rur_settings_save(&s, path.c_str(), nullptr), 0);
    char target[64] = {};
    EXPECT_GT(readlink(path.c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "config.ini");
    EXPECT_EQ(entries(), std::vector<std::string>{"config.ini"});
}

// What the writer keeps and drops of a file that others edited too: user
// comments stay in their section, a line with a NUL byte stays whole, a
// byte-order mark hides no section, and a duplicate spelling of a key the
// writer owns goes; a file it may not or cannot read whole is kept.
TEST_F(SettingsFile, RewritesKeepWhatOthersWroteAndNeverReplaceWhatTheyCannotRead)
{
    const struct {
        const char *name;
        std::string before;
        std::vector<std::string> kept, dropped;   // lines of the file written
        int32_t volume;                           // read back from the written file
    } cases[] = {
        {"comments",
         "; top\n[Audio]\n# quiet please\nVolume = 40\n; end\n[KeyMap]\n# mine\n",
         {"; top\n", "[Audio]\nEnabled = 1\nVolume = 40\n# quiet please\n; end\n", "[KeyMap]\n# mine\n"},
         {},
         40},
        {"nul", std::string("[Audio]\nVolume = 7\nNote = a\0b\n", 30), {std::string("Note = a\0b\n", 11)}, {}, 7},
        {"bom", "\xEF\xBB\xBF[Audio]\nVolume = 9\n", {"[Audio]\nEnabled = 1\nVolume = 9\n"}, {"\xEF\xBB\xBF"}, 9},
        {"duplicates",
         "[Input]\nplayer2source = 0\nPlayer2Source = 1\nPLAYER1DEADZONE = 5\n[audio]\nvolume = 3\n",
         {"Player2Source = 1\n"},
         {"player2source", "PLAYER1DEADZONE", "volume = 3"},
         3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scratch_write(path, c.before);
        RurSettings s;
        rur_settings_default(&s);
        ASSERT_EQ(rur_settings_load(&s, path.c_str(), nullptr, nullptr), 1);
        ASSERT_EQ(rur_settings_save(&s, path.c_str(), nullptr), 1);
        std::string text = scratch_read(path);
        for (const std::string &k : c.kept) EXPECT_NE(text.find(k), std::string::npos) << text;
        for (const std::string &k : c.dropped) EXPECT_EQ(text.find(k), std::string::npos) << text;
        RurSettings back;
        rur_settings_default(&back);
        ASSERT_EQ(rur_settings_load(&back, path.c_str(), nullptr, nullptr), 1);
        EXPECT_EQ(back.volume, c.volume);
        // Saving what was read changes nothing more.
        ASSERT_EQ(rur_settings_save(&back, path.c_str(), nullptr), 1);
        EXPECT_EQ(scratch_read(path), text);
    }

    // Read-only, too large, a FIFO, a link to /dev/zero: kept as they are.
    RurSettings s;
    rur_settings_default(&s);
    scratch_write(path, "[Audio]\nVolume = 1\n");
    chmod(path.c_str(), 0444);
    EXPECT_EQ(rur_settings_save(&s, path.c_str(), nullptr), 0);
    EXPECT_EQ(scratch_read(path), "[Audio]\nVolume = 1\n");
    chmod(path.c_str(), 0644);
    ASSERT_EQ(truncate(path.c_str(), (17 << 20) + 5), 0);
    EXPECT_EQ(rur_settings_load(&s, path.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(rur_settings_save(&s, path.c_str(), nullptr), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, (17 << 20) + 5);
    unlink(path.c_str());
    alarm(30);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(rur_settings_load(&s, path.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(rur_settings_save(&s, path.c_str(), nullptr), 0);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unlink(path.c_str());
    ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    EXPECT_EQ(rur_settings_load(&s, path.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(rur_settings_save(&s, path.c_str(), nullptr), 0);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    alarm(0);
    EXPECT_EQ(entries(), std::vector<std::string>{"config.ini"});
}

// Each setting of the table, changed alone from its default, comes back
// from the file and, when the launcher shows it, from the launcher's record,
// without touching any other setting (a key or launcher field given to two
// settings, or one the writer skips, shows here).
TEST_F(SettingsFile, EverySettingRoundTripsAloneThroughTheFileAndTheLauncher)
{
    struct Row {
        const char *field;
        size_t offset, size;
        int kind, lo, hi;
        bool shared;
    };
#define ROW(field, kind, lo, hi, how)                                                                                  \
    {#field, offsetof(RurSettings, field), sizeof RurSettings::field, kind, lo, hi, strcmp(#how, "NONE") != 0},
#define ROW_INT(field, section, key, def, lo, hi, menu, how, ...) ROW(field, RUR_SETTING_INT, lo, hi, how)
#define ROW_BOOL(field, section, key, def, menu, how, ...)        ROW(field, RUR_SETTING_BOOL, 0, 1, how)
#define ROW_ZBOOL(field, section, key, def, seen, menu, how, ...) ROW(field, RUR_SETTING_ZBOOL, 0, 1, how)
#define ROW_TRI(field, ...)                                       ROW(field, RUR_SETTING_TRI, -1, 1, NONE)
#define ROW_TEXT(field, section, key, def, size, how, ...)        ROW(field, RUR_SETTING_TEXT, 0, 0, how)
    const Row rows[] = {RUR_SETTINGS_TABLE(ROW)};
#undef ROW
#undef ROW_INT
#undef ROW_BOOL
#undef ROW_ZBOOL
#undef ROW_TRI
#undef ROW_TEXT
    auto same = [&](const RurSettings &a, const RurSettings &b) {
        std::string differ;
        for (const Row &r : rows)
            if (memcmp((const char *)&a + r.offset, (const char *)&b + r.offset, r.size)) differ += r.field;
        return differ;
    };
    const int list[] = {0, 1, 2, 3, 4, 5, 6};
    RurSettings defaults;
    rur_settings_default(&defaults);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.field);
        RurSettings s = defaults;
        char *at = (char *)&s + r.offset;
        int32_t now = 0;
        if (r.kind != RUR_SETTING_TEXT && r.kind != RUR_SETTING_TRI) memcpy(&now, at, sizeof now);
        if (r.kind == RUR_SETTING_TEXT) snprintf(at, r.size, "x y");
        else if (r.kind == RUR_SETTING_TRI) *(int8_t *)at = *(int8_t *)at == 1 ? 0 : 1;
        else if (r.kind == RUR_SETTING_INT) *(int32_t *)at = now == r.hi ? r.lo : r.hi;
        else *(int32_t *)at = !now;
        ASSERT_NE(same(s, defaults), "");

        unlink(path.c_str());
        ASSERT_EQ(rur_settings_save(&s, path.c_str(), nullptr), 1);
        RurSettings back = defaults;
        ASSERT_EQ(rur_settings_load(&back, path.c_str(), nullptr, nullptr), 1);
        EXPECT_EQ(same(back, s), "");

        LauncherSettings l;
        memset(&l, 0, sizeof l);
        rur_ui_to_launcher(&s, &l, list, 7);
        back = defaults;
        rur_ui_from_launcher(&l, &back, list, 7);
        EXPECT_EQ(same(back, r.shared ? s : defaults), "");
    }
}

// ---------------------------------------------------------------- pre-launch

// The launcher is the stand-in, which counts its runs and answers the
// action a case asks for.

using Prelaunch = ScratchDir;

TEST_F(Prelaunch, LauncherRunsUnlessSkippedAndItsAnswerDecides)
{
    const struct {
        const char *env;   // NESOSTREL_NO_LAUNCHER, null unset
        int skip, force, answer;
        int calls, result;
        bool remembered = false;   // the launcher's ROM file names a cartridge
    } cases[] = {
        {nullptr, 0, 0, 0, 1, 0},
        {"0", 0, 0, 0, 1, 0},
        {"", 0, 0, 0, 1, 0},
        {"1", 0, 0, 0, 0, 0},
        // Skipped by the setting: the remembered ROM, else the launcher.
        {nullptr, 1, 0, 0, 1, 0},
        {nullptr, 1, 0, 0, 0, 0, true},
        {nullptr, 1, 1, 0, 1, 0},
        {nullptr, 0, 0, 1, 1, 1},
        {nullptr, 0, 0, 2, 1, 2},
    };
    std::string cart = dir + "/game.nes";
    scratch_write(cart, std::string("NES\x1a\x01\x01", 6) + std::string(10 + 16384 + 8192, '\0'));
    setenv("NESOSTREL_DATA_DIR", dir.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);   // a driver of the test's choosing: no display needed
    for (const auto &c : cases) {
        std::string what = std::string(c.env ? c.env : "unset") + " skip " + std::to_string(c.skip) + " force " +
                           std::to_string(c.force) + " answer " + std::to_string(c.answer);
        scratch_write(path, c.skip ? "[launcher]\nskiplauncher = 1\n" : "");
        // This program has no game of its own: the interpreter's file.
        scratch_write(dir + "/rom-interp.cfg", c.remembered ? cart + "\n" : "");
        if (c.env) setenv("NESOSTREL_NO_LAUNCHER", c.env, 1);
        else unsetenv("NESOSTREL_NO_LAUNCHER");
        rur_sdl_force_launcher = (uint8_t)c.force;
        rur_window.config_path[0] = 0;
        rur_launcher_standin.calls = 0;
        rur_launcher_standin.action = c.answer;
        const char *image = nullptr, *bios = nullptr;
        int16_t hle = 0x1234;
        EXPECT_EQ(rur_sdl_prelaunch(&image, nullptr, &hle, &bios), c.result) << what;
        EXPECT_EQ(rur_launcher_standin.calls, c.calls) << what;
        EXPECT_EQ(rur_sdl_force_launcher, 0) << what;
        EXPECT_STREQ(rur_window.config_path, path.c_str()) << what;
        if (c.remembered) { EXPECT_STREQ(image, cart.c_str()) << what; }
        if (c.result == 0) {
            EXPECT_EQ(hle, (int16_t)0xFFFF) << what;   // AutoSwap and FastLoad "default"
            EXPECT_EQ(bios, nullptr) << what;
        }
    }
    rur_launcher_standin.action = 0;
    unsetenv("NESOSTREL_NO_LAUNCHER");
    unsetenv("NESOSTREL_DATA_DIR");
    unsetenv("SDL_VIDEODRIVER");
}

TEST_F(Prelaunch, ErrorBoxesAreSuppressedForHiddenAndDummyWindows)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_EQ(rur_sdl_error_box("Cannot start game", "text"), 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    EXPECT_EQ(rur_sdl_error_box("Cannot start game", "text"), 0);
    unsetenv("SDL_VIDEODRIVER");
    rur_window.hidden = 1;
    EXPECT_EQ(rur_sdl_error_box("Cannot start game", "text"), 0);
    rur_window.hidden = 0;
}

TEST_F(Prelaunch, CheatsFileLiesBesideTheSettingsFile)
{
    char buf[1100];
    snprintf(rur_window.config_path, sizeof rur_window.config_path, "/games/nes/config.ini");
    ASSERT_EQ(rur_sdl_cheats_path(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/games/nes/cheats.txt");
    snprintf(rur_window.config_path, sizeof rur_window.config_path, "config.ini");
    ASSERT_EQ(rur_sdl_cheats_path(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "cheats.txt");
    rur_window.config_path[0] = 0;
}

// Each window option of the command line reaches the window's state.
TEST_F(Prelaunch, WindowOptionsOfTheCommandLineReachTheWindow)
{
    rur_host_set_window(&rur_sdl_host_window);
    std::vector<std::string> args = {
        "nesostrel", "a.nes", "--virtual-pad", "pad.txt",    "--exit-after",      "77",          "--config", "c.ini",
        "--tcp",     "4371",  "--hidden",      "--uncapped", "--pause-unfocused", "--mods-root", "mods"};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    const RurWindow before = rur_window;
    HostRunOptions o;
    host_cmdline_defaults(&o);
    ASSERT_EQ(host_cmdline_parse((int)argv.size(), argv.data(), &o), 0);
    EXPECT_STREQ(rur_window.vpad_path, "pad.txt");
    EXPECT_EQ(rur_window.exit_after, 77);
    EXPECT_STREQ(rur_window.config_path, "c.ini");
    EXPECT_EQ(rur_window.tcp_port, 4371);
    EXPECT_EQ(rur_window.hidden, 1);
    EXPECT_EQ(rur_window.uncapped, 1);
    EXPECT_EQ(rur_window.pause_unfocused, 1);
    EXPECT_STREQ(rur_window.mods_root, "mods");
    EXPECT_STREQ(o.mods_root, "mods");
    rur_window = before;
}

// ---------------------------------------------------------------- window in process

// A cartridge that sounds pulse 1 (constant volume 15) and then loops.
std::vector<uint8_t> tone_cartridge()
{
    std::vector<uint8_t> v(16 + 32768 + 8192, 0);
    memcpy(v.data(), "NES\x1A\x02\x01", 6);
    const uint8_t code[] = {0xA9, 0x01, 0x8D, 0x15, 0x40, 0xA9, 0xBF, 0x8D, 0x00, 0x40, 0xA9, 0xFD,
                            0x8D, 0x02, 0x40, 0xA9, 0x00, 0x8D, 0x03, 0x40, 0x4C, 0x14, 0x80};
    memcpy(&v[16], code, sizeof code);
    const uint8_t vectors[6] = {0x14, 0x80, 0x00, 0x80, 0x14, 0x80};
    memcpy(&v[16 + 0x7FFA], vectors, 6);
    return v;
}

class Window : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        std::vector<uint8_t> cart = tone_cartridge();
        ASSERT_EQ(rur_load_ines(cart.data(), cart.size()), 1);
        rur_power_on(0);
        rur_run_power_on();
        rur_settings_default(&rur_window.settings);
        rur_window.config_path[0] = 0;   // nothing here saves a settings file
        ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        rur_input_close_pads();
        if (rur_window.audio_device) SDL_CloseAudioDevice(rur_window.audio_device);
        rur_window.audio_device = 0;
        SDL_Quit();
        ASSERT_EQ(chdir(old_cwd), 0);
        ScratchDir::TearDown();
    }
    char old_cwd[1024];
};

TEST_F(Window, ShortcutsActOnTheirEdgeAndFastForwardWhileHeld)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Screenshots go to the screenshots folder of the data folder.
    setenv("NESOSTREL_DATA_DIR", dir.c_str(), 1);
    const std::string shots = dir + "/screenshots";
    mkdir(shots.c_str(), 0755);
    scratch_write(shots + "/rur_shot_0000.png", "an earlier run's screenshot");
    uint8_t prev[RUR_SHORTCUTS] = {};
    RurInputResult res;
    auto iterate = [&] {
        rur_sdl_input(&res, prev, 0);
        memcpy(prev, res.shortcut, sizeof prev);
    };
    auto key = [](Uint32 type, int repeat) {
        SDL_Event e{};
        e.type = type;
        e.key.repeat = (Uint8)repeat;
        e.key.keysym.scancode = SDL_SCANCODE_F12;
        rur_sdl_event(&e, 0);
    };
    rur_window.key_hold[SDL_SCANCODE_F12] = 1;
    key(SDL_KEYDOWN, 0);
    for (int i = 0; i < 3; i++) iterate();   // held three iterations: one screenshot
    rur_window.key_hold[SDL_SCANCODE_F12] = 0;
    iterate();
    rur_window.key_hold[SDL_SCANCODE_F12] = 1;
    iterate();   // pressed again (the state alone): the next number
    rur_window.key_hold[SDL_SCANCODE_F12] = 0;
    // Two taps within one iteration, each press and release before the
    // key is sampled, and an auto-repeat: two screenshots.
    for (int tap = 0; tap < 2; tap++) key(SDL_KEYDOWN, 0), key(SDL_KEYUP, 0);
    key(SDL_KEYDOWN, 1);
    iterate();
    iterate();
    unsetenv("NESOSTREL_DATA_DIR");
    std::vector<std::string> names;
    DIR *d = opendir(shots.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"rur_shot_0000.png", "rur_shot_0001.png", "rur_shot_0002.png",
                                               "rur_shot_0003.png", "rur_shot_0004.png"}));
    EXPECT_EQ(scratch_read(shots + "/rur_shot_0000.png"), "an earlier run's screenshot");
    EXPECT_EQ(scratch_read(shots + "/rur_shot_0001.png").substr(1, 3), "PNG");
    EXPECT_EQ(std::string(rur_window.toast_body), shots + "/rur_shot_0004.png");

    rur_window.key_hold[SDL_SCANCODE_TAB] = 1;
    for (int i = 0; i < 3; i++) {
        iterate();
        EXPECT_EQ(res.shortcut[RUR_SC_FAST_FORWARD], 1) << "iteration " << i;
    }
    rur_window.key_hold[SDL_SCANCODE_TAB] = 0;
    iterate();
    EXPECT_EQ(res.shortcut[RUR_SC_FAST_FORWARD], 0);
}

TEST_F(Window, ControllerPluggedInWhileRunningIsOpenedAndAssigned)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_Event e;
    while (SDL_PollEvent(&e)) rur_sdl_event(&e, 0);
    ASSERT_EQ(rur_input_pad_count(), 0);
    uint8_t prev[RUR_SHORTCUTS] = {};
    RurInputResult res;
    rur_sdl_input(&res, prev, 0);
    EXPECT_EQ(res.player_pad[0], -1);

    int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick *joy = SDL_JoystickOpen(device);
    ASSERT_NE(joy, nullptr) << SDL_GetError();
    while (SDL_PollEvent(&e)) rur_sdl_event(&e, 0);   // the added event reopens the controllers
    ASSERT_EQ(rur_input_pad_count(), 1);

    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    SDL_JoystickUpdate();
    while (SDL_PollEvent(&e)) rur_sdl_event(&e, 0);
    rur_sdl_input(&res, prev, 0);
    EXPECT_EQ(res.player_pad[0], 0);
    EXPECT_EQ(res.pad[0], 0x82);   // A and Left, keyboard idle

    SDL_JoystickClose(joy);
    rur_input_close_pads();
    SDL_JoystickDetachVirtual(device);
    while (SDL_PollEvent(&e)) rur_sdl_event(&e, 0);
    EXPECT_EQ(rur_input_pad_count(), 0);
}

// Runs frames and drains their audio into the device like the loop does.
static uint64_t run_and_pump(int frames, uint32_t *max_queued)
{
    uint64_t queued = 0;
    for (int f = 0; f < frames; f++) {
        rur_run_frame();
        queued += rur_sdl_audio_pump(0);
        uint32_t q = SDL_GetQueuedAudioSize(rur_window.audio_device);
        if (max_queued && q > *max_queued) *max_queued = q;
    }
    return queued;
}

TEST_F(Window, AudioQueueStaysWithinItsLimit)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    rur_sdl_open_audio();
    ASSERT_NE(rur_window.audio_device, 0u);
    SDL_PauseAudioDevice(rur_window.audio_device, 1);   // nothing drains: the limit alone bounds the queue
    uint32_t max_queued = 0;
    EXPECT_GT(run_and_pump(30, &max_queued), 0u);
    const uint32_t limit = 2u * (uint32_t)(rur_window.audio_rate / 10);
    EXPECT_LE(max_queued, limit);
    EXPECT_GT(max_queued, limit / 2);
    EXPECT_GT(rur_window.produced_samples, rur_window.queued_samples);   // the rest was dropped
}

TEST_F(Window, VolumeZeroQueuesSilence)
{
    // SDL's disk driver writes what the device plays to a file.
    for (int volume : {100, 0}) {
        std::string raw = dir + "/played_" + std::to_string(volume) + ".raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        rur_window.settings.volume = volume;
        rur_sdl_open_audio();
        ASSERT_NE(rur_window.audio_device, 0u) << SDL_GetError();
        EXPECT_GT(run_and_pump(20, nullptr), 0u);
        while (SDL_GetQueuedAudioSize(rur_window.audio_device) > 0) SDL_Delay(5);
        SDL_CloseAudioDevice(rur_window.audio_device);
        rur_window.audio_device = 0;
        SDL_Quit();
        std::string played = scratch_read(raw);
        ASSERT_GT(played.size(), 4000u);
        size_t loud = 0;
        for (size_t i = 0; i + 1 < played.size(); i += 2) {
            int16_t v = (int16_t)((uint8_t)played[i] | (uint8_t)played[i + 1] << 8);
            if (v > 1000 || v < -1000) loud++;
        }
        if (volume) EXPECT_GT(loud, 1000u);
        else EXPECT_EQ(loud, 0u);
    }
    unsetenv("SDL_DISKAUDIOFILE");
}

}   // namespace
