// Launcher binding and settings stores: the one-line INI editor (table of
// edits, and a write that fails part-way), the [KeyMap] hotkeys through the
// bindings layer and their survival across the game's own config.ini
// writer, the key-binding stores of the NES and the other consoles, the
// gamepad profile file (heal, rewrite, pads told apart by GUID), the memory
// card image and the SNES launcher settings file; a host shortcut unbound in
// the launcher staying unbound across starts; files the stores cannot read
// (or that are read-only) kept as they are. Golden bytes are written out
// here.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/config_ini.h"
#include "host/output_rule.h"
#include "app/launcher_handoff.h"
#include "launcher/input_capture.h"
#include "launcher/binds_layer.h"
#include "launcher/ini_kv.h"
#include "launcher/consoles/key_stores_consoles.h"
#include "launcher/consoles/key_stores_pad.h"
#include "launcher/key_stores.h"
#include "launcher/launcher_platform.h"
#include "launcher/consoles/launcher_settings_file.h"
#include "launcher/consoles/memcard.h"
#include "launcher/consoles/pad_profile_glue.h"
#include "tests/output_door.h"
#include "tests/scratch_files.h"

namespace {

// Tells the output rule that path is the settings file in use, as the
// window does: the game's settings writer replaces it, and it alone.
void tell_settings_file(const std::string &path)
{
    static std::string in_use;
    in_use = path;
    host_output_place(HOST_OUTPUT_SETTINGS_FILE,
                      [](char *b, size_t n) -> int { return snprintf(b, n, "%s", in_use.c_str()) < (int)n; });
}

// The launcher's files are written here in the test's own process, through
// the program's door as the program opens it.
const testing::Environment *const DOOR = testing::AddGlobalTestEnvironment(new OutputDoorOpen);

// A fresh folder per test, removed with its files at the end.
struct Dir {
    std::string path;
    Dir()
    {
        std::string tmpl = testing::TempDir() + "stores_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        path = mkdtemp(buf.data()) ? buf.data() : "";
    }
    ~Dir()
    {
        for (const std::string &n : names()) unlink(file(n).c_str());
        rmdir(path.c_str());
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
    std::vector<std::string> names() const { return scratch_names(path); }
};

struct Model {
    std::unique_ptr<LauncherModel> m{(LauncherModel *)calloc(1, sizeof(LauncherModel))};
    explicit Model(const SystemProfile *profile, int in_settings = 1)
    {
        m->profile = profile;
        m->bindings_in_settings = (uint8_t)in_settings;
    }
    ~Model() { free(m.release()); }
    LauncherModel *operator->() { return m.get(); }
    LauncherModel *get() { return m.get(); }
};

// ---- INI key writer ---------------------------------------------------------

TEST(IniKvWrite, EditsOneLineAndKeepsTheRest)
{
    struct Case {
        const char *name;
        const char *before;   // null: no file
        const char *section, *key, *value;
        const char *after;
    } cases[] = {
        {"header in another case, key without spaces", "[keymap]\nreset=Ctrl+R\n", "KeyMap", "Reset", "Ctrl+Shift+R",
         "[keymap]\nReset = Ctrl+Shift+R\n"},
        {"commented key revived", "[KeyMap]\n# Pause = P\nTurbo = Tab\n", "KeyMap", "Pause", "F1",
         "[KeyMap]\nPause = F1\nTurbo = Tab\n"},
        {"live line preferred over the comment", "[KeyMap]\n#Pause=P\nTurbo = Tab\n  pause =Q\n", "KeyMap", "Pause",
         "F1", "[KeyMap]\n#Pause=P\nTurbo = Tab\nPause = F1\n"},
        {"missing section appended after an empty line", "[Display]\nWindowScale = 3\n", "KeyMap", "Pause", "F1",
         "[Display]\nWindowScale = 3\n\n[KeyMap]\nPause = F1\n"},
        {"missing section after a blank last line", "[Display]\nWindowScale = 3\n\n", "KeyMap", "Pause", "F1",
         "[Display]\nWindowScale = 3\n\n[KeyMap]\nPause = F1\n"},
        {"missing file", nullptr, "KeyMap", "Pause", "F1", "[KeyMap]\nPause = F1\n"},
        {"CR LF comes back as LF", "[KeyMap]\r\nTurbo = Tab\r\n\r\n[Audio]\r\nVolume = 5\r\n", "KeyMap", "Pause", "F1",
         "[KeyMap]\nTurbo = Tab\nPause = F1\n\n[Audio]\nVolume = 5\n"},
        {"PauseDimmed is not Pause", "[KeyMap]\nPauseDimmed = P\n\n[Audio]\nVolume = 5\n", "KeyMap", "Pause", "F1",
         "[KeyMap]\nPauseDimmed = P\nPause = F1\n\n[Audio]\nVolume = 5\n"},
        {"a longer section name is another section", "[KeyMapOld]\nPause = P\n", "KeyMap", "Pause", "F1",
         "[KeyMapOld]\nPause = P\n\n[KeyMap]\nPause = F1\n"},
        {"empty section body", "[KeyMap]\n\n[Audio]\nVolume = 5\n", "KeyMap", "Pause", "F1",
         "[KeyMap]\nPause = F1\n\n[Audio]\nVolume = 5\n"},
        {"last line without a line end", "[KeyMap]\nTurbo = Tab", "KeyMap", "Turbo", nullptr, "[KeyMap]\nTurbo = \n"},
        {"other bytes unchanged", "[A]\nk = caf\xc3\xa9 \t\r\nx\r\r\n", "A", "k", "v", "[A]\nk = v\nx\r\n"},
    };
    Dir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("config.ini");
        unlink(path.c_str());
        if (c.before) scratch_write(path, c.before);
        EXPECT_EQ(launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value), 1);
        EXPECT_EQ(scratch_read(path), c.after);
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"config.ini"});   // no temporary left behind

    // A line end inside a part would add lines of its own: refused, file untouched.
    std::string path = dir.file("config.ini"), before = scratch_read(path);
    const char *refused[][3] = {{"KeyMap", "Pause", "F1\n[Launcher]\nSkipLauncher = 1"},
                                {"KeyMap", "Pause\r", "F1"},
                                {"Key\nMap", "Pause", "F1"},
                                {"KeyMap]x", "Pause", "F1"}};
    for (auto &r : refused) {
        EXPECT_EQ(launcher_ini_kv_write(path.c_str(), r[0], r[1], r[2]), 0) << r[0] << r[1] << r[2];
        EXPECT_EQ(scratch_read(path), before);
    }
}

// The write runs in a child whose file-size limit stops it part-way: the
// old file must come through whole, and the failure must be reported.
TEST(IniKvWrite, FailedWriteLeavesTheOldFileWhole)
{
    Dir dir;
    std::string path = dir.file("config.ini");
    std::string old = "[Display]\nWindowScale = 3\n";
    for (int i = 0; i < 40; i++) old += "# a comment line that makes the file longer than the limit\n";
    scratch_write(path, old);
    auto write = [&] { return launcher_ini_kv_write(path.c_str(), "KeyMap", "Pause", "F1") != 0; };
    EXPECT_EQ(scratch_write_size_limited(512, write), 0) << "the failed write was reported as success";
    EXPECT_EQ(scratch_read(path), old);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"config.ini"});
}

// A file the editor cannot read whole (too large, a FIFO, a device, a
// folder) or may not write (read-only) is kept byte for byte; a byte-order
// mark stays in front and hides no section.
TEST(IniKvWrite, FilesItCannotReadWholeOrMayNotWriteAreKept)
{
    Dir dir;
    std::string path = dir.file("config.ini");
    struct stat st;
    alarm(30);   // a FIFO opened for reading would block: the test ends instead
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(launcher_ini_kv_write(path.c_str(), "KeyMap", "Pause", "F1"), 0);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unlink(path.c_str());
    ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    EXPECT_EQ(launcher_ini_kv_write(path.c_str(), "KeyMap", "Pause", "F1"), 0);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    unlink(path.c_str());
    alarm(0);
    scratch_write(path, "[Display]\nWindowScale = 3\n");
    ASSERT_EQ(truncate(path.c_str(), (16 << 20) + 1), 0);
    EXPECT_EQ(launcher_ini_kv_write(path.c_str(), "KeyMap", "Pause", "F1"), 0);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, (16 << 20) + 1);
    EXPECT_EQ(scratch_read(path).substr(0, 26), "[Display]\nWindowScale = 3\n");
    scratch_write(path, "[KeyMap]\nPause = P\n");
    chmod(path.c_str(), 0444);
    EXPECT_EQ(launcher_ini_kv_write(path.c_str(), "KeyMap", "Pause", "F1"), 0);
    EXPECT_EQ(scratch_read(path), "[KeyMap]\nPause = P\n");
    chmod(path.c_str(), 0644);
    scratch_write(path, "\xEF\xBB\xBF[KeyMap]\nPause = P\n");
    EXPECT_EQ(launcher_ini_kv_write(path.c_str(), "KeyMap", "Pause", "F1"), 1);
    EXPECT_EQ(scratch_read(path), "\xEF\xBB\xBF[KeyMap]\nPause = F1\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"config.ini"});
}

// ---- Hotkeys ------------------------------------------------------------------

TEST(LauncherHotkeys, ReadWriteAndSurviveTheGameWriter)
{
    Dir dir;
    std::string cfg = dir.file("config.ini"), kb = dir.file("keybinds.ini");
    scratch_write(cfg, "[Display]\nWindowScale = 3\n\n[keymap]\n  Pause = none # off\nturbo=Tab\nRewind =\n"
                       "Bogus = F2\nDisplayPerf = G\nDISPLAYPERF = H   \n");
    Model m(&kSystemProfileNes);
    strcpy(m->key_labels[0][0], "kept");
    m->settings.Zapper.Mouse = 0;
    m->settings.Zapper.Crosshair = -1;
    launcher_binds_load(m.get(), cfg.c_str(), kb.c_str());

    const char *expected[LAUNCHER_HOTKEY_COUNT] = {"Alt+Return", "Ctrl+R",    "(unbound)", "P",  "Tab",    "(unbound)",
                                                   "(unbound)",  "Keypad +",  "Keypad -",  "H",  "R",      "(unbound)",
                                                   "(unbound)",  "(unbound)", "(unbound)", "F7", "Ctrl+L", "F9"};
    for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; i++) EXPECT_STREQ(m->hotkey_labels[i], expected[i]) << i;
    // Bindings live in the settings record: no key file, labels untouched,
    // Zapper switches from the record (0 counts as on).
    EXPECT_STREQ(m->key_labels[0][0], "kept");
    EXPECT_EQ(access(kb.c_str(), F_OK), -1);
    EXPECT_EQ(m->zapper_mouse, 1);
    EXPECT_EQ(m->zapper_crosshair, 0);
    EXPECT_STREQ(m->camera_key_labels[0], "");

    struct Write {
        int index, keycode, modifiers;
        const char *line, *label;
    } writes[] = {
        {1, SDLK_r, KMOD_LSHIFT | KMOD_RCTRL, "Reset = Ctrl+Shift+R", "Ctrl+Shift+R"},
        {0, SDLK_RETURN, KMOD_RSHIFT | KMOD_LALT | KMOD_LCTRL | KMOD_GUI | KMOD_NUM,
         "Fullscreen = Ctrl+Alt+Shift+Return", "Ctrl+Alt+Shift+Return"},
        {4, 0, 0, "Turbo = None", "(unbound)"},   // Backspace unbinds
        {14, SDLK_F6, 0, "Rewind = F6", "F6"},
    };
    for (const Write &w : writes) {
        launcher_binds_set_hotkey(m.get(), w.index, w.keycode, w.modifiers);
        EXPECT_STREQ(m->hotkey_labels[w.index], w.label);
        EXPECT_NE(scratch_read(cfg).find(std::string(w.line) + "\n"), std::string::npos) << w.line;
    }
    launcher_binds_set_hotkey(m.get(), 18, SDLK_a, 0);   // out of range: nothing

    // The game's own writer keeps the section; a new launcher reads it back.
    RurSettings s;
    rur_settings_default(&s);
    ASSERT_EQ(rur_settings_load(&s, cfg.c_str(), nullptr, nullptr), 1);
    s.window_scale = 4;
    tell_settings_file(cfg);
    ASSERT_EQ(rur_settings_save(&s, cfg.c_str(), nullptr), 1);
    host_output_place(HOST_OUTPUT_SETTINGS_FILE, nullptr);
    std::string saved = scratch_read(cfg);
    EXPECT_NE(saved.find("WindowScale = 4"), std::string::npos);
    Model again(&kSystemProfileNes);
    launcher_binds_load(again.get(), cfg.c_str(), kb.c_str());
    for (int i : {0, 1, 4, 14, 2, 3, 9})
        EXPECT_STREQ(again->hotkey_labels[i], m->hotkey_labels[i]) << i << "\n" << saved;

    // A configuration path that cannot be replaced (a folder): defaults, and
    // a change that did not reach the file is not shown as made.
    Model lost(&kSystemProfileNes);
    launcher_binds_load(lost.get(), dir.path.c_str(), kb.c_str());
    launcher_binds_set_hotkey(lost.get(), 1, SDLK_q, 0);
    EXPECT_STREQ(lost->hotkey_labels[1], "Ctrl+R");
}

// ---- NES key-binding store ---------------------------------------------------

const char kNesDefaultFile[] =
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n"
    "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\nright = Right\n\n"
    "[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\ndown = S\nleft = A\nright = D\n\n"
    "[zapper]\n"
    "# Mouse as the Zapper light gun (default on for Zapper games):\n"
    "# left click = trigger, mouse position = aim.  Set false to disable.\n"
    "mouse = true\n"
    "# Show a crosshair at the aim point (and hide the OS cursor).\n"
    "crosshair = true\n"
    "\n"
    "[camera]\n"
    "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n"
    "\n"
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n"
    "[gamepad1]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n"
    "[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n";

TEST(NesKeyStore, DefaultFileAndLayerRouting)
{
    Dir dir;
    std::string cfg = dir.file("config.ini"), kb = dir.file("keybinds.ini");
    Model m(&kSystemProfileNes, 0);
    launcher_binds_load(m.get(), cfg.c_str(), kb.c_str());
    EXPECT_EQ(scratch_read(kb), kNesDefaultFile);
    EXPECT_STREQ(m->key_labels[0][4], "Z");
    EXPECT_STREQ(m->key_labels[1][7], "Right Shift");
    EXPECT_STREQ(m->key_labels[4][0], "(unbound)");   // the store holds four players
    EXPECT_STREQ(m->camera_key_labels[0], "Keypad 8");
    EXPECT_STREQ(m->camera_key_labels[11], "Keypad 0");
    EXPECT_EQ(m->zapper_mouse, 1);

    launcher_binds_set_button(m.get(), 1, 4, SDL_SCANCODE_SPACE);
    launcher_binds_set_button(m.get(), 9, 0, SDL_SCANCODE_SPACE);   // out of range
    launcher_binds_set_camera(m.get(), 2, SDL_SCANCODE_J);
    launcher_binds_set_zapper(0, 1);
    std::string after = scratch_read(kb);
    EXPECT_NE(after.find("[player1]\na = Space\n"), std::string::npos);
    EXPECT_NE(after.find("look_left = J\n"), std::string::npos);
    EXPECT_NE(after.find("mouse = false\n"), std::string::npos);
    EXPECT_STREQ(m->key_labels[0][4], "Space");
    EXPECT_STREQ(m->camera_key_labels[2], "J");
    launcher_binds_reset_player(m.get(), 1);
    EXPECT_STREQ(m->key_labels[0][4], "Z");
    EXPECT_NE(scratch_read(kb).find("[player1]\na = Z\n"), std::string::npos);

    // With the flag set the camera operations change nothing.
    Model s(&kSystemProfileNes, 1);
    launcher_binds_load(s.get(), cfg.c_str(), kb.c_str());
    launcher_binds_set_camera(s.get(), 0, SDL_SCANCODE_K);
    EXPECT_STREQ(s->camera_key_labels[0], "");
    EXPECT_EQ(tav_nes_camera_bind_get(kb.c_str(), 0), 96);
}

TEST(NesKeyStore, ReadingRules)
{
    struct Case {
        const char *name, *file;
        int player, button, key;
    } cases[] = {
        {"Return", "[player1]\na = Return\n", 0, 4, 40},
        {"return", "[player1]\nA = return\n", 0, 4, 40},
        {"enter alias", "[player1]\na=enter\n", 0, 4, 40},
        {"None unbinds", "[player1]\na = None\n", 0, 4, 0},
        {"empty unbinds", "[player1]\na =\n", 0, 4, 0},
        {"unknown name unbinds", "[player1]\na = Nonesuch\n", 0, 4, 0},
        {"section names keep their case", "[Player1]\na = Q\n", 0, 4, 29},
        {"later line wins", "[player2]\nup = Q\nup = E\n", 1, 0, 8},
        {"players 3 and 4 start unbound", "", 2, 0, 0},
    };
    // Every camera key present, so loading writes nothing.
    const std::string camera =
        "[camera]\nlook_up=a\nlook_down=a\nlook_left=a\nlook_right=a\nroll_left=a\n"
        "roll_right=a\nzoom_in=a\nzoom_out=a\nsprite_smaller=a\nsprite_larger=a\nreset=a\ntoggle=a\n";
    Dir dir;
    std::string kb = dir.file("keybinds.ini");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scratch_write(kb, camera + c.file);
        tav_nes_binds_init(kb.c_str());
        EXPECT_EQ(tav_nes_binds_get(kb.c_str(), c.player, c.button), c.key);
    }
    struct Zap {
        const char *value;
        int on;
    } zaps[] = {{"YES", 1}, {"on", 0}, {"1", 1}, {"True", 1}, {"false", 0}};
    for (const Zap &z : zaps) {
        scratch_write(kb, camera + "[zapper]\nmouse = " + z.value + "\n");
        tav_nes_binds_init(kb.c_str());
        int mouse = -1;
        tav_nes_zapper_get(kb.c_str(), &mouse, nullptr);
        EXPECT_EQ(mouse, z.on) << z.value;
    }

    // An older file gains the camera keys once; a second load writes nothing.
    scratch_write(kb, "[player1]\na = Z\n");
    tav_nes_binds_init(kb.c_str());
    std::string first = scratch_read(kb);
    EXPECT_EQ(first.find("[player1]\na = Z\n\n[camera]\nlook_up = Keypad 8\nlook_down = Keypad 2\n"), 0u) << first;
    EXPECT_NE(first.find("toggle = Keypad 0\n"), std::string::npos);
    tav_nes_binds_init(kb.c_str());
    EXPECT_EQ(scratch_read(kb), first);

    // Resetting the fourth player (index 3) writes eight None lines into [player4].
    tav_nes_binds_reset(kb.c_str(), 3);
    std::string reset = scratch_read(kb);
    EXPECT_NE(reset.find("[player4]\nup = None\ndown = None\nleft = None\nright = None\na = None\nb = None\n"
                         "start = None\nselect = None\n"),
              std::string::npos)
        << reset;
}

// ---- Gamepad profile store (input.ini) -------------------------------------------

// A profile file that cannot be read whole is never seeded over, nor
// rewritten by a change.
TEST(PadProfileStore, AFileItCannotReadIsKept)
{
    Dir dir;
    std::string ini = dir.file("input.ini");
    scratch_write(ini, "; mine\n[mapping]\nup = dpup\n");
    ASSERT_EQ(truncate(ini.c_str(), (16 << 20) + 1), 0);
    tav_psx_pad_binds_init(ini.c_str());   // an old PSX file would be rewritten
    tav_psx_pad_binds_rename(ini.c_str(), "03000000abcdef", "Pad");
    struct stat st;
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, (16 << 20) + 1);
    EXPECT_EQ(scratch_read(ini).substr(0, 7), "; mine\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"input.ini"});
}

TEST(PadProfileStore, HealAndRewrite)
{
    Dir dir;
    std::string ini = dir.file("input.ini");
    // An older PSX file without stick keys is rewritten: [controller] kept,
    // [mapping] with all 24 keys; "a, b" keeps a; None and disabled unbind;
    // up bound to dpdown while down holds it is healed.
    scratch_write(ini, "; old\n[controller]\nenabled = true\n\n[mapping]\nup = dpdown\ncross = a, b\nsquare = None\n"
                       "circle = disabled\n\n[gamepads]\n03000000ABCDEF = Old Pad\n");
    tav_psx_pad_binds_init(ini.c_str());
    std::string psx = scratch_read(ini);
    const char *psx_expected =
        "; old\n[controller]\nenabled = true\n"
        "[gamepads]\n03000000abcdef = Old Pad\n\n"
        "[mapping]\n"
        "up        = dpup\ndown      = dpdown\nleft      = dpleft\nright     = dpright\ntriangle  = y\n"
        "circle    = none\ncross     = a\nsquare    = none\nl1        = leftshoulder\nl2        = lefttrigger\n"
        "r1        = rightshoulder\nr2        = righttrigger\nl3        = leftstick\nr3        = rightstick\n"
        "start     = start\nselect    = back\nls_up     = lefty-\nls_down   = lefty+\nls_left   = leftx-\n"
        "ls_right  = leftx+\nrs_up     = righty-\nrs_down   = righty+\nrs_left   = rightx-\nrs_right  = rightx+\n\n"
        "[mapping.03000000abcdef]\ndeadzone  = 10\nname_custom = 0\n"
        "up        = dpup\ndown      = dpdown\nleft      = dpleft\nright     = dpright\ntriangle  = y\n"
        "circle    = b\ncross     = a\nsquare    = x\nl1        = leftshoulder\nl2        = lefttrigger\n"
        "r1        = rightshoulder\nr2        = righttrigger\nl3        = leftstick\nr3        = rightstick\n"
        "start     = start\nselect    = back\nls_up     = lefty-\nls_down   = lefty+\nls_left   = leftx-\n"
        "ls_right  = leftx+\nrs_up     = righty-\nrs_down   = righty+\nrs_left   = rightx-\nrs_right  = rightx+\n\n";
    EXPECT_EQ(psx, psx_expected);
    tav_psx_pad_binds_init(ini.c_str());   // current now: read again, not rewritten
    EXPECT_EQ(scratch_read(ini), psx_expected);

    // A new N64 file is the seed plus the default mapping; a pad without a
    // name gets a section but no [gamepads] line.
    std::string n64 = dir.file("n64.ini");
    tav_n64_pad_binds_init(n64.c_str());
    tav_n64_pad_binds_set(n64.c_str(), "0300aa", 2, 2, 5, 1);
    std::string text = scratch_read(n64);
    EXPECT_EQ(text.find("; brackwen input mapping."), 0u);
    EXPECT_EQ(text.find("\n[gamepads]\n"), std::string::npos);
    EXPECT_NE(text.find("[mapping]\na           = a\nb           = b\nz           = lefttrigger+\n"),
              std::string::npos);
    EXPECT_NE(text.find("[mapping.0300aa]\ndeadzone    = 15\nname_custom = 0\na           = a\nb           = b\n"
                        "z           = righttrigger+\n"),
              std::string::npos)
        << text;

    struct Dz {
        const PadBindLayout *layout;
        int deadzone;
    } dzs[] = {{&kPsxPadLayout, 10}, {&kSnesPadLayout, 10}, {&kN64PadLayout, 15}};
    for (const Dz &d : dzs)
        EXPECT_EQ(tav_pad_binds_deadzone(d.layout, dir.file("dz.ini").c_str(), "unknown"), d.deadzone);

    // Display names: never "Gamepad"; "Controller …" and the last 8 characters.
    tav_psx_pad_binds_remember(ini.c_str(), "0123456789abcdef", "Gamepad", 30);
    tav_psx_pad_binds_remember(ini.c_str(), "abc", nullptr, -1);
    char guid[40], name[64];
    struct Known {
        int n;
        const char *guid, *name;
    } known[] = {{0, "03000000abcdef", "Old Pad"},
                 {1, "0123456789abcdef",
                  "Controller \xe2\x80\xa6"
                  "89abcdef"},
                 {2, "abc", "Controller"}};
    EXPECT_EQ(tav_psx_pad_binds_known_count(ini.c_str()), 3);
    for (const Known &k : known) {
        ASSERT_EQ(tav_psx_pad_binds_known_at(ini.c_str(), k.n, guid, sizeof guid, name, sizeof name), 1);
        EXPECT_STREQ(guid, k.guid);
        EXPECT_STREQ(name, k.name);
    }
    EXPECT_EQ(tav_psx_pad_binds_known_at(ini.c_str(), 3, guid, sizeof guid, name, sizeof name), 0);
    // A device name with line ends stays on its own line.
    tav_psx_pad_binds_remember(ini.c_str(), "abc", "Pad\n[mapping]\nup = none", -1);
    EXPECT_NE(scratch_read(ini).find("\nabc = Pad [mapping] up = none\n"), std::string::npos);
    tav_psx_pad_binds_init(ini.c_str());
    char label[32];
    tav_psx_pad_binds_label(ini.c_str(), "", 0, label, sizeof label);
    EXPECT_STREQ(label, "dpup");
    EXPECT_EQ(tav_psx_pad_binds_deadzone(ini.c_str(), "0123456789abcdef"), 30);
}

// Pads are told apart by GUID: each keeps its own layout, name and dead
// zone, a GUID in another case is the same pad, and connected pads are
// matched to players by GUID, not by their place in the list.
TEST(PadProfileStore, PadsMatchedByGuid)
{
    Dir dir;
    std::string ini = dir.file("input.ini");
    const char *one = "030000005e0400008e02000014010000", *two = "03000000de280000ff11000001000000";
    tav_psx_pad_binds_init(ini.c_str());
    tav_psx_pad_binds_set(ini.c_str(), one, 6, 1, SDL_CONTROLLER_BUTTON_B, 0);
    tav_psx_pad_binds_set(ini.c_str(), two, 6, 2, SDL_CONTROLLER_AXIS_LEFTX, -1);
    tav_psx_pad_binds_rename(ini.c_str(), two, "Arcade Stick");
    tav_psx_pad_binds_init(ini.c_str());   // from the file
    struct Case {
        const char *guid;
        const char *cross, *name;
        int custom;
    } cases[] = {
        {one, "b", "", 0},
        {"030000005E0400008E02000014010000", "b", "", 0},
        {two, "leftx-", "Arcade Stick", 1},
        {"0300000000000000000000000000ffff", "a", "", 0},
    };
    char label[32], name[64];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.guid);
        tav_psx_pad_binds_label(ini.c_str(), c.guid, 6, label, sizeof label);
        tav_psx_pad_binds_name(ini.c_str(), c.guid, name, sizeof name);
        EXPECT_STREQ(label, c.cross);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(tav_psx_pad_binds_name_is_custom(ini.c_str(), c.guid), c.custom);
    }

    // Through the layer: two gamepad players without GUIDs take different
    // pads; a player holding a GUID finds its pad wherever it is listed.
    std::string kb = dir.file("keybinds.ini");
    Model m(&kSystemProfilePsx);
    m->players = 4;
    m->settings.Multitap = 1;
    m->settings.Source[0] = m->settings.Source[1] = m->settings.Source[2] = 2;
    strcpy(m->settings.Guid[2], two);
    launcher_binds_load(m.get(), nullptr, kb.c_str());
    EXPECT_STREQ(m->pad_names[2], "Arcade Stick");
    LauncherPadInfo pads[3] = {};
    pads[0].instance_id = 7, strcpy(pads[0].name, "Xbox Controller"), strcpy(pads[0].guid, one);
    pads[1].instance_id = 9, strcpy(pads[1].name, "Stick"), strcpy(pads[1].guid, two);
    pads[2].instance_id = 4, strcpy(pads[2].name, "Pad"), strcpy(pads[2].guid, "0300cc");
    launcher_binds_sync_psx_pad_sources(m.get(), pads, 3);
    EXPECT_STREQ(m->settings.Guid[0], one);
    EXPECT_STREQ(m->settings.Guid[1], "0300cc");
    EXPECT_STREQ(m->settings.Guid[2], two);
    EXPECT_EQ(m->pad_index[2], 9);
    EXPECT_STREQ(m->pad_names[2], "Arcade Stick");   // the chosen name wins over the pad's
    launcher_binds_refresh(m.get());
    EXPECT_STREQ(m->pad_labels[0][6], "b");   // player 1's pad has its own cross
    EXPECT_STREQ(m->pad_labels[1][6], "a");   // player 2 has none of its own

    // Deleting a pad two players use switches both to the keyboard.
    strcpy(m->settings.Guid[1], two);
    launcher_binds_delete_psx_gamepad(m.get(), 3);
    EXPECT_EQ(m->settings.Source[1], 1);
    EXPECT_EQ(m->settings.Source[2], 1);
    EXPECT_EQ(tav_psx_pad_binds_known_count(ini.c_str()), 1);

    // SNES keeps its pad profiles in config.ini, one section per GUID.
    std::string cfg = dir.file("config.ini");
    scratch_write(cfg, "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, B\n\n"
                       "[Controller.0300aa]\nControls = A, B\nName = Left Pad\n\n"
                       "[Controller.0300bb]\nDeadzone = 40\n");
    Model snes(&kSystemProfileSnes);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);   // the generic key store lives in the working folder
    launcher_binds_load(snes.get(), cfg.c_str(), nullptr);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_STREQ(snes->pad_labels[0][3], "B");   // Right from the four-token order
    EXPECT_STREQ(snes->pad_labels[0][4], "B");   // A keeps its default token
    snes->settings.Source[0] = snes->settings.Source[1] = 2;
    strcpy(snes->settings.Guid[0], "0300aa");
    launcher_binds_apply_snes_pad_profile(snes.get(), 1);
    EXPECT_EQ(snes->settings.Deadzones[0], 10);
    EXPECT_STREQ(snes->pad_names[0], "Left Pad");
    EXPECT_STREQ(snes->pad_labels[0][0], "A");
    strcpy(snes->settings.Guid[1], "0300bb");
    launcher_binds_apply_snes_pad_profile(snes.get(), 2);
    EXPECT_EQ(snes->settings.Deadzones[1], 40);
    launcher_binds_set_pad_button(snes.get(), 2, 4, 1, 0, 0);    // A on SDL button 0
    launcher_binds_set_pad_button(snes.get(), 2, 5, 2, 4, 1);    // B on the left trigger
    launcher_binds_set_pad_button(snes.get(), 2, 6, 1, 15, 0);   // no such button
    EXPECT_NE(scratch_read(cfg).find(
                  "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, L2, Y, X, Lb, Rb\n"),
              std::string::npos)
        << scratch_read(cfg);
    launcher_binds_delete_snes_gamepad(snes.get(), 1);
    EXPECT_NE(scratch_read(cfg).find("[Controller.0300aa]\nControls = \nName = \n"), std::string::npos);
    EXPECT_NE(scratch_read(cfg).find("Deadzone = \nNameCustom = 0\n"), std::string::npos);
    EXPECT_EQ(launcher_binds_snes_profile_exists(snes.get(), 1), 0);
}

// ---- Other consoles' key stores --------------------------------------------------

TEST(ConsoleKeyStores, FilesAndRules)
{
    Dir dir;
    // N64: an unbinding is written as "none" and survives the next start;
    // slot 0 clears slot 1, and names are exact.
    std::string cfg = dir.file("input.cfg");
    scratch_write(cfg, "kb.A.1=key:4\nkb.A.0=key:27\nPad.START.0=button:9\npad.Start.0=button:9\n");
    tav_n64_binds_init(cfg.c_str());
    int kind = -1, value = 0;
    tav_n64_binds_get(cfg.c_str(), 0, 0, 1, &kind, &value);
    EXPECT_EQ(kind, 0);
    tav_n64_binds_get(cfg.c_str(), 1, 3, 0, &kind, &value);
    EXPECT_EQ(value, 6);
    tav_n64_binds_set(cfg.c_str(), 0, 2, 0, 0, -1);   // unbind Z slot 0
    tav_n64_binds_set(cfg.c_str(), 0, 2, 1, 0, -1);   // and slot 1
    std::string text = scratch_read(cfg);
    EXPECT_EQ(text.find("# GorvandelOstrel input bindings"), 0u);
    EXPECT_NE(text.find("\nkb.A.0=key:27\nkb.A.1=none\nkb.B.0=key:29\nkb.B.1=none\nkb.Z.0=none\nkb.Z.1=none\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\npad.Z.0=axis+:4\npad.Z.1=axis+:5\n"), std::string::npos);
    tav_n64_binds_init(cfg.c_str());
    tav_n64_binds_get(cfg.c_str(), 0, 2, 0, &kind, &value);
    EXPECT_EQ(kind, 0);
    tav_n64_binds_get(cfg.c_str(), 0, 2, 1, &kind, &value);
    EXPECT_EQ(kind, 0);

    // PSX keyboard: mouse names and two keys; a second key equal to the first clears it.
    std::string kb = dir.file("keybinds.ini");
    scratch_write(kb, "[player1]\ncross = Mouse2, None\nup = W\n");
    tav_psx_binds_init(kb.c_str());
    EXPECT_EQ(tav_psx_binds_get_slot(kb.c_str(), 0, 6, 0), 514);
    EXPECT_EQ(tav_psx_binds_get_slot(kb.c_str(), 0, 6, 1), 0);
    EXPECT_EQ(scratch_read(kb), "[player1]\ncross = Mouse2, None\nup = W\n");   // a current file is kept
    tav_psx_binds_set_slot(kb.c_str(), 0, 6, 1, 514);
    EXPECT_EQ(tav_psx_binds_get_slot(kb.c_str(), 0, 6, 0), 0);
    EXPECT_NE(scratch_read(kb).find("\ncross     = None, Mouse2\n"), std::string::npos);
    scratch_write(kb, "[player1]\nup = W\nstart = Q\n");   // the older layout is replaced
    tav_psx_binds_init(kb.c_str());
    EXPECT_EQ(tav_psx_binds_get(kb.c_str(), 0, 0), 82);
    EXPECT_NE(scratch_read(kb).find("[player5]\nup        = Up\n"), std::string::npos);

    // Genesis: one player's section rewritten, a comment in it kept.
    std::string gen = dir.file("settings.ini");
    scratch_write(gen, "[video]\nscale = 2\n\n[input.p1]\n# mine\nkey.A = 4\n\n[input.p2]\nkey.A = 5\n");
    tav_genesis_binds_init(gen.c_str());
    EXPECT_EQ(tav_genesis_binds_get_key(gen.c_str(), 0, 4), 4);
    tav_genesis_binds_set_pad(gen.c_str(), 0, 0, 2, 1, -5);
    text = scratch_read(gen);
    EXPECT_NE(text.find("[input.p1]\n# mine\nkey.A = 4\nkey.Up = 82\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pad.Up = axis:1:-\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n[input.p2]\nkey.A = 5\n"), std::string::npos);

    // GB: every key on one slot, chosen by the rules.
    std::string gb = dir.file("runtime_prefs.ini");
    scratch_write(gb, "keyboard.up.0=key:29\nkeyboard.b.1=key:26\n");
    tav_gb_binds_init(gb.c_str());
    EXPECT_EQ(tav_gb_binds_get_slot(gb.c_str(), 0, 0), 29);
    EXPECT_EQ(tav_gb_binds_get_slot(gb.c_str(), 4, 0), 0);
    EXPECT_EQ(tav_gb_binds_get_slot(gb.c_str(), 5, 1), 26);
    EXPECT_EQ(tav_gb_binds_get_slot(gb.c_str(), 0, 1), 0);

    // Generic: nothing reaches the disk until the save.
    std::string gen_kb = dir.file("generic.ini");
    ostrelui_keybinds_init(gen_kb.c_str());   // keybinds.ini beside it
    std::string generic = dir.file("keybinds.ini");
    std::string before = scratch_read(generic);
    ostrelui_keybinds_set_button(2, 0, SDL_SCANCODE_P);
    EXPECT_EQ(scratch_read(generic), before);
    ostrelui_keybinds_save();
    EXPECT_NE(scratch_read(generic).find("[player2]\na       = P\n"), std::string::npos);
    ostrelui_keybinds_reset_player(2);
}

// The layer routes each console's writes to its store and keeps the labels.
TEST(ConsoleKeyStores, LayerRouting)
{
    Dir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);   // default file names land in the scratch folder

    char label[32];
    struct Label {
        int code;
        const char *text;
    } labels[] = {{0, "(unbound)"},
                  {514, "Mouse2"},
                  {517, "Mouse5"},
                  {SDL_SCANCODE_RETURN, "Return"},
                  {SDL_SCANCODE_KP_PLUS, "Keypad +"},
                  {300, "(unbound)"},
                  {512, "(unbound)"}};
    for (const Label &l : labels) EXPECT_STREQ(launcher_binds_key_label(l.code, label, sizeof label), l.text) << l.code;

    // Generic store (GBA order): player 3 does nothing, player 2 only the second record.
    Model gba(&kSystemProfileGba);
    launcher_binds_load(gba.get(), "", "");
    launcher_binds_set_button(gba.get(), 3, 0, SDL_SCANCODE_G);
    launcher_binds_set_button(gba.get(), 2, 4, SDL_SCANCODE_G);   // A: generic button 0
    EXPECT_EQ(ostrelui_keybinds_get_button(2, 0), SDL_SCANCODE_G);
    EXPECT_EQ(ostrelui_keybinds_get_button(1, 0), 27);
    EXPECT_STREQ(gba->key_labels[1][4], "G");
    EXPECT_STREQ(gba->key_labels[2][4], "");
    EXPECT_NE(scratch_read("keybinds.ini").find("[player2]\na       = G\n"), std::string::npos);
    ostrelui_keybinds_reset_player(2);

    // N64: a key always goes to the keyboard device, a pad field of a
    // gamepad player to the pad device; "" is the default input.cfg.
    Model n64(&kSystemProfileN64);
    n64->settings.Source[0] = 2;
    strcpy(n64->settings.Guid[0], "0300aa");
    launcher_binds_load(n64.get(), "", "");
    EXPECT_STREQ(n64->key_labels[0][0], "X");
    EXPECT_STREQ(n64->pad_labels[0][2], "lefttrigger+");
    launcher_binds_set_field(n64.get(), 1, 0, 0, 1, SDL_SCANCODE_H);
    launcher_binds_set_field(n64.get(), 1, 1, 0, 2, 3);
    launcher_binds_set_pad_button(n64.get(), 1, 2, 2, 5, 1);
    std::string cfg = scratch_read("input.cfg");
    EXPECT_NE(cfg.find("\nkb.A.0=key:11\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\npad.B.0=button:3\n"), std::string::npos);
    EXPECT_NE(cfg.find("\npad.Z.0=axis+:5\n"), std::string::npos);
    EXPECT_STREQ(n64->key_labels[3][0], "H");   // the same keyboard for every player
    EXPECT_STREQ(n64->pad_labels[0][2], "righttrigger+");
    EXPECT_NE(scratch_read("input.ini").find("[mapping.0300aa]"), std::string::npos);

    // Genesis players 1 and 2; GB player 1 with two keys per button.
    Model gen(&kSystemProfileGenesis);
    launcher_binds_load(gen.get(), "", "");
    EXPECT_STREQ(gen->pad_labels[1][4], "b");
    launcher_binds_set_pad_button(gen.get(), 2, 4, 2, 1, -1);
    launcher_binds_set_button(gen.get(), 3, 4, SDL_SCANCODE_G);
    EXPECT_STREQ(gen->pad_labels[1][4], "lefty-");
    EXPECT_NE(scratch_read("settings.ini").find("[input.p2]\n"), std::string::npos);
    EXPECT_EQ(scratch_read("settings.ini").find("[input.p3]"), std::string::npos);
    Model gb(&kSystemProfileGb);
    launcher_binds_load(gb.get(), "", nullptr);
    launcher_binds_set_button_slot(gb.get(), 1, 1, 1, SDL_SCANCODE_Z);   // takes Z away from a
    EXPECT_STREQ(gb->alt_key_labels[0][1], "Z");
    EXPECT_STREQ(gb->key_labels[0][4], "(unbound)");
    EXPECT_NE(scratch_read("runtime_prefs.ini").find("keyboard.a.0=none\n"), std::string::npos);

    ASSERT_EQ(chdir(cwd), 0);
}

// ---- Memory card -------------------------------------------------------------------

TEST(MemoryCard, FormattedImageBytes)
{
    Dir dir;
    std::string path = dir.file("card.mcd");
    ASSERT_EQ(ostrelui_memcard_format_file(path.c_str()), 0);
    std::string b = scratch_read(path);
    ASSERT_EQ(b.size(), 131072u);
    EXPECT_EQ(b.substr(0, 2), "MC");
    EXPECT_EQ((uint8_t)b[127], 0x0E);
    EXPECT_EQ(b.substr(8064, 128), b.substr(0, 128));
    for (int f = 0; f < 64; f++) {
        uint8_t x = 0;
        for (int i = 0; i < 128; i++) x ^= (uint8_t)b[f * 128 + i];
        EXPECT_EQ(x, 0) << "frame " << f;
    }
    for (int f = 1; f <= 15; f++) {
        EXPECT_EQ((uint8_t)b[f * 128], 0xA0);
        EXPECT_EQ((uint8_t)b[f * 128 + 8], 0xFF);
        EXPECT_EQ((uint8_t)b[f * 128 + 127], 0xA0);
    }
    EXPECT_EQ(b.substr(16 * 128, 4), std::string(4, '\xff'));
    EXPECT_EQ(b.substr(8192), std::string(131072 - 8192, '\xff'));
    EXPECT_EQ(ostrelui_memcard_format_file(""), -1);
    EXPECT_EQ(ostrelui_memcard_format_file(dir.file("missing/card.mcd").c_str()), -1);
}

// ---- SNES launcher settings file ---------------------------------------------------

TEST(LauncherSettingsFile, ReadAndWriteChangedRows)
{
    Dir dir;
    std::string cfg = dir.file("config.ini");
    LauncherGameInfo info = {};
    info.console_name = "super nintendo";
    info.config_path = cfg.c_str();
    info.offers_vsync = info.offers_shader = 1;
    struct Case {
        const char *line;
        size_t field;
        int want;
    } cases[] = {
        {"[Graphics]\nVSync = AdApTiVe ; comment\n", offsetof(LauncherSettings, VSync), 3},
        {"[Graphics]\nWindowScale = 9\n", offsetof(LauncherSettings, WindowScale), 2},
        {"[Graphics]\nWindowScale = 3x\n", offsetof(LauncherSettings, WindowScale), 2},
        {"[graphics]\nwindowscale=5\n", offsetof(LauncherSettings, WindowScale), 5},
        {"[Graphics]\nOutputMethod = opengl\n", offsetof(LauncherSettings, OutputMethod), 2},
        {"[Sound]\nEnableAudio = TRUE\n", offsetof(LauncherSettings, EnableAudio), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        scratch_write(cfg, c.line);
        LauncherSettings s = {};
        s.WindowScale = 2;
        EXPECT_EQ(launcher_settings_load(&s, &info), 1);
        int v;
        memcpy(&v, (char *)&s + c.field, sizeof v);
        EXPECT_EQ(v, c.want);
    }
    scratch_write(cfg, "[Graphics]\nShader = crt;lottes.glsl\nRenderer = vulkan\n");
    LauncherSettings s = {};
    launcher_settings_load(&s, &info);
    EXPECT_STREQ(s.Shader, "crt;lottes.glsl");
    EXPECT_STREQ(s.Renderer, "");   // not offered

    LauncherGameInfo other = info;
    other.console_name = "SUPER NINTENDO ENTERTAINMENT";
    EXPECT_EQ(launcher_settings_supported(&other), 0);
    EXPECT_EQ(launcher_settings_load(&s, &other), 0);

    LauncherSettings start = s, cur = s;
    cur.Volume = 40;
    cur.WindowScale = 3;
    cur.WindowScale = start.WindowScale;   // changed and changed back
    cur.VSync = 3;
    cur.SourceP2 = 2;
    strcpy(cur.Renderer, "gl");
    launcher_settings_save(&cur, &start, &info);
    EXPECT_EQ(scratch_read(cfg), "[Graphics]\nShader = crt;lottes.glsl\nRenderer = vulkan\nVSync = adaptive\n\n"
                                 "[Sound]\nVolume = 40\n\n[Controller]\nSourceP2 = 2\n\n"
                                 "[GamepadMap]\nEnableGamepad2 = true\n");
}

}   // namespace

namespace {

// A host shortcut the player unbinds in the launcher stays unbound: the
// game writes it as "None", and the next start hands it to the launcher as
// unbound rather than as "not set", which the launcher fills with its
// default.
TEST(HostShortcuts, AnUnboundShortcutSurvivesTwoStarts)
{
    Dir d;
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(d.path.c_str()), 0);
    const std::string cfg = d.file("config.ini"), rom_cfg = d.file("rom.cfg");
    static const int list[6] = {1, 2, 3, 4, 5, 6};   // a cartridge: Menu first
    static RurSettings defaults;
    rur_settings_default(&defaults);
    const char *labels[8] = {};
    int keys[8] = {}, pads[8] = {};
    for (int i = 0; i < 6; i++) {
        labels[i] = rur_shortcut_label(list[i]);
        keys[i] = defaults.bindings.shortcuts[list[i]].key;
        pads[i] = defaults.bindings.shortcuts[list[i]].pad;
    }
    LauncherGameInfo info{};
    info.title = "Velmorra";
    info.players = 2;
    info.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    info.console_id = "nes";
    info.media_noun = "ROM";
    info.config_path = cfg.c_str();
    info.rom_cfg_path = rom_cfg.c_str();
    info.bindings_in_settings = 1;
    info.shortcut_labels = labels;
    info.shortcut_count = 6;
    info.shortcut_default_keys = keys;
    info.shortcut_default_pads = pads;
    for (int start = 0; start < 3; start++) {
        SCOPED_TRACE(start);
        static RurSettings s;
        rur_settings_default(&s);
        rur_settings_load(&s, cfg.c_str(), nullptr, nullptr);   // none yet at the first start
        if (start == 2) {
            EXPECT_EQ(s.bindings.shortcuts[RUR_SC_MENU].key, 0);
            EXPECT_EQ(s.bindings.shortcuts[RUR_SC_MENU].pad, 0);
            EXPECT_EQ(s.bindings.shortcuts[RUR_SC_FAST_FORWARD].key, keys[1]);
            break;
        }
        LauncherSettings l{};
        rur_ui_to_launcher(&s, &l, list, 6);
        Model m(nullptr);
        launcher_model_init(m.get(), &l, &info, nullptr);
        if (start == 0) {
            // Backspace while capturing the Menu key, then its button.
            EXPECT_EQ(m->settings.ShortcutKeys[0], keys[0]);
            launcher_model_begin_assist_capture(m.get(), 0, 0);
            launcher_model_set_captured_key(m.get(), 0);
            launcher_model_begin_assist_capture(m.get(), 0, 1);
            launcher_model_set_captured_pad(m.get(), 0);
            launcher_model_cancel_capture(m.get());
        }
        EXPECT_LT(m->settings.ShortcutKeys[0], 1);   // shown as "(unbound)"
        EXPECT_LT(m->settings.ShortcutPads[0], 1);
        EXPECT_EQ(m->settings.ShortcutKeys[1], keys[1]);
        rur_ui_from_launcher(&m->settings, &s, list, 6);
        tell_settings_file(cfg);
        ASSERT_EQ(rur_settings_save(&s, cfg.c_str(), nullptr), 1);
        host_output_place(HOST_OUTPUT_SETTINGS_FILE, nullptr);
        std::string text = scratch_read(cfg);
        EXPECT_NE(text.find("[Keyboard.Shortcuts]\ndisk = D\nmenu = None\n"), std::string::npos) << text;
    }
    ASSERT_EQ(chdir(cwd), 0);
}

}   // namespace
