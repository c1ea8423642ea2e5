// Controller bindings in the launcher: the capture routing of key, pad
// button, stick and chord events in process (bindings kept in the settings
// record, as the game's descriptor asks), the pad labels, the 3D-camera
// card's condition, and the launcher window driven by a script: captures on
// the controller page reaching the settings the launcher hands back, an
// SDL virtual joystick offered by name and matched by GUID, and a player's
// captures with that controller (and the keyboard, a second controller's
// stick aside) leaving the focus where it was and the d-pad to the page.
#include "tests/imgui_headless.h"
#include "tests/launcher_host.h"
#include "tests/imgui_text.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <spawn.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_internal.h"
#include "launcher/binds_layer.h"
#include "launcher/input_capture.h"
#include "launcher/launcher_platform.h"
#include "ui_base/launcher_theme.h"
#include "launcher_ui/controller_config.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_debug.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/launcher_panels.h"
#include "mods/mod_provider.h"

extern char **environ;

namespace {

// The launcher's files are written here in the test's own process, through
// the program's door as the program opens it.
const testing::Environment *const DOOR = testing::AddGlobalTestEnvironment(new OutputDoorOpen);

const char *const kShortcutLabels[] = {"Menu",       "Fast-forward (hold)", "Screenshot",
                                       "Fullscreen", "Save-state menu",     "Rewind"};

// The game's NES descriptor as far as the controller pages read it.
void nes_descriptor(LauncherGameInfo &info)
{
    info.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    info.console_id = "nes";
    info.players = 2;
    info.bindings_in_settings = 1;
    info.shortcut_labels = kShortcutLabels;
    info.shortcut_count = 6;
}

struct Model {
    LauncherSettings settings{};
    LauncherGameInfo info{};
    LauncherModel *m = nullptr;
    Model()
    {
        nes_descriptor(info);
        m = (LauncherModel *)calloc(1, sizeof(LauncherModel));
        launcher_model_init(m, &settings, &info, nullptr);
    }
    ~Model() { free(m); }
};

SDL_Event key_event(SDL_Keycode sym, SDL_Scancode sc, int repeat = 0, int mod = 0)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = (Uint8)repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = (Uint16)mod;
    return e;
}

SDL_Event pad_button(int button, int which = 42)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = which;
    e.cbutton.button = (Uint8)button;
    e.cbutton.state = SDL_PRESSED;
    return e;
}

SDL_Event pad_axis(int axis, int value, int which = 42)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = (Uint8)axis;
    e.caxis.value = (Sint16)value;
    return e;
}

SDL_Event mouse_click()
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    return e;
}

enum Begin { KEY, PAD, SHORTCUT_KEY, SHORTCUT_PAD };

TEST(LauncherCapture, EventsCompleteUnbindCancelOrAreDropped)
{
    struct Case {
        const char *what;
        Begin begin;
        int index;
        SDL_Event event;
        int stored;   // the value at the captured place afterwards
        bool still_active;
    } cases[] = {
        {"key Z", KEY, 4, key_event(SDLK_z, SDL_SCANCODE_Z), 29, false},
        {"Escape keeps the key", KEY, 4, key_event(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), 7, false},
        {"Backspace unbinds", KEY, 4, key_event(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), 0, false},
        {"a repeated Backspace is a key", KEY, 4, key_event(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 1), 42, false},
        {"a click is dropped", KEY, 4, mouse_click(), 7, true},
        {"a pad button during a key capture", KEY, 4, pad_button(0), 7, true},
        {"pad button 0", PAD, 4, pad_button(0), 1, false},
        {"axis 1 at 25000", PAD, 5, pad_axis(1, 25000), 103, false},
        {"axis 1 at -25000", PAD, 5, pad_axis(1, -25000), 102, false},
        {"axis 1 at 20000", PAD, 5, pad_axis(1, 20000), 103, false},
        {"axis 1 at -20000", PAD, 5, pad_axis(1, -20000), 102, false},
        {"axis 1 at 15000 is dropped", PAD, 5, pad_axis(1, 15000), 9, true},
        {"axis 1 at -19999 is dropped", PAD, 5, pad_axis(1, -19999), 9, true},
        {"a key during a pad capture", PAD, 5, key_event(SDLK_z, SDL_SCANCODE_Z), 9, true},
        {"Backspace unbinds a pad input", PAD, 5, key_event(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), 0, false},
        {"Escape keeps the pad input", PAD, 5, key_event(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), 9, false},
        {"shortcut key F12", SHORTCUT_KEY, 2, key_event(SDLK_F12, SDL_SCANCODE_F12), 69, false},
        {"shortcut pad button 0", SHORTCUT_PAD, 1, pad_button(0), 1, false},
        {"shortcut Select alone", SHORTCUT_PAD, 1, pad_button(SDL_CONTROLLER_BUTTON_BACK), 9, true},
        {"shortcut trigger", SHORTCUT_PAD, 1, pad_axis(5, 30000), 111, false},
        {"shortcut Backspace", SHORTCUT_PAD, 1, key_event(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), 0, false},
    };
    for (const Case &c : cases) {
        Model model;
        LauncherModel *m = model.m;
        int *place = c.begin == KEY            ? &m->settings.Keys[0][c.index]
                     : c.begin == PAD          ? &m->settings.Pads[0][c.index]
                     : c.begin == SHORTCUT_KEY ? &m->settings.ShortcutKeys[c.index]
                                               : &m->settings.ShortcutPads[c.index];
        *place = c.begin == KEY ? 7 : 9;
        if (c.begin == KEY) launcher_model_begin_capture(m, c.index);
        else if (c.begin == PAD) launcher_model_begin_pad_capture(m, c.index);
        else launcher_model_begin_assist_capture(m, c.index, c.begin == SHORTCUT_PAD);
        ASSERT_TRUE(m->capture_active) << c.what;
        EXPECT_EQ(launcher_ui_capture_route_event(m, &c.event, nullptr, 0), 1) << c.what;
        EXPECT_EQ(*place, c.stored) << c.what;
        EXPECT_EQ(m->capture_active != 0, c.still_active) << c.what;
        // Nothing else of the player's rows changed.
        int keys = 0, pads = 0;
        for (int b = 0; b < 8; ++b) {
            keys += m->settings.Keys[0][b] != 0 && &m->settings.Keys[0][b] != place;
            pads += m->settings.Pads[0][b] != 0 && &m->settings.Pads[0][b] != place;
        }
        EXPECT_EQ(keys + pads, 0) << c.what;
    }
    // Without a capture the event belongs to the interface; during one,
    // only releases go on to it (the release of the click that started the
    // capture), and they change nothing.
    Model idle;
    SDL_Event z = key_event(SDLK_z, SDL_SCANCODE_Z);
    EXPECT_EQ(launcher_ui_capture_route_event(idle.m, &z, nullptr, 0), 0);
    launcher_model_begin_capture(idle.m, 2);
    SDL_Event release = mouse_click(), key_up = z;
    release.type = SDL_MOUSEBUTTONUP;
    release.button.state = SDL_RELEASED;
    key_up.type = SDL_KEYUP;
    key_up.key.state = SDL_RELEASED;
    EXPECT_EQ(launcher_ui_capture_route_event(idle.m, &release, nullptr, 0), 0);
    EXPECT_EQ(launcher_ui_capture_route_event(idle.m, &key_up, nullptr, 0), 0);
    EXPECT_TRUE(idle.m->capture_active);
    EXPECT_EQ(idle.m->settings.Keys[0][2], 0);
}

TEST(LauncherCapture, HotkeyCameraAndExpectedPad)
{
    Model model;
    LauncherModel *m = model.m;
    // A hotkey capture waits through a modifier alone and binds the next
    // key with the modifiers held, into [KeyMap] of the settings file.
    static std::string config = scratch_path("controls_", "hotkey.ini");
    scratch_write(config, "[Video]\nScale=2\n");
    launcher_binds_load(m, config.c_str(), nullptr);
    launcher_model_begin_hk_capture(m, 3);
    SDL_Event shift = key_event(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0, KMOD_LSHIFT);
    launcher_ui_capture_route_event(m, &shift, nullptr, 0);
    EXPECT_TRUE(m->hotkey_capture);
    SDL_Event f5 = key_event(SDLK_F5, SDL_SCANCODE_F5, 0, KMOD_LSHIFT);
    launcher_ui_capture_route_event(m, &f5, nullptr, 0);
    EXPECT_FALSE(m->hotkey_capture);
    EXPECT_STREQ(m->hotkey_labels[3], "Shift+F5");
    EXPECT_NE(scratch_read(config).find("Shift+F5"), std::string::npos) << scratch_read(config);
    EXPECT_NE(scratch_read(config).find("Scale=2"), std::string::npos);
    // Backspace unbinds the hotkey.
    launcher_model_begin_hk_capture(m, 3);
    SDL_Event back = key_event(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    launcher_ui_capture_route_event(m, &back, nullptr, 0);
    EXPECT_FALSE(m->hotkey_capture);
    EXPECT_STREQ(m->hotkey_labels[3], "(unbound)");
    remove(config.c_str());
    // A camera capture ends on any key; Escape ends every capture and is
    // seen by the next frame only.
    launcher_model_begin_camera_capture(m, 2);
    EXPECT_FALSE(m->hotkey_capture);
    SDL_Event esc = key_event(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    launcher_ui_capture_route_event(m, &esc, nullptr, 0);
    EXPECT_FALSE(m->camera_capture);
    launcher_ui_capture_frame(m);
    EXPECT_EQ(launcher_ui_capture_escaped(), 1);
    launcher_ui_capture_frame(m);
    EXPECT_EQ(launcher_ui_capture_escaped(), 0);

    // A gamepad player's capture takes only the pad with the player's GUID.
    LauncherPadInfo pads[2] = {};
    pads[0].instance_id = 7;
    snprintf(pads[0].guid, sizeof pads[0].guid, "%s", "03000000aaaa0000bbbb000000000000");
    pads[1].instance_id = 42;
    snprintf(pads[1].guid, sizeof pads[1].guid, "%s", "03000000cccc0000dddd000000000000");
    // Of two presses during a pad capture on the button index, the first
    // (of a pad not the player's) is dropped, the second binds.
    auto only_players = [m, &pads](int index, SDL_Event other, SDL_Event mine, int bound) {
        launcher_model_begin_pad_capture(m, index);
        launcher_ui_capture_route_event(m, &other, pads, 2);
        EXPECT_EQ(m->settings.Pads[0][index], 0);
        EXPECT_TRUE(m->capture_active);
        launcher_ui_capture_route_event(m, &mine, pads, 2);
        EXPECT_EQ(m->settings.Pads[0][index], bound);
        EXPECT_FALSE(m->capture_active);
    };
    launcher_model_set_source(m, 0, 2, 0, "Left Pad", pads[0].guid);
    m->pad_index[0] = 0;
    only_players(4, pad_button(0, 42), pad_button(1, 7), 2);
    // Two identical pads: player 1's chosen pad (7) plugged back as 9, after
    // player 2's (42) in the list. Player 1's capture takes 9, not player 2's.
    snprintf(pads[1].guid, sizeof pads[1].guid, "%s", pads[0].guid);
    launcher_model_set_source(m, 1, 2, 42, "Right Pad", pads[1].guid);
    launcher_model_set_source(m, 0, 2, 7, "Left Pad", pads[0].guid);
    pads[0].instance_id = 42, pads[1].instance_id = 9;
    only_players(5, pad_button(2, 42), pad_button(3, 9), 4);
}

// A held button on a virtual controller and a press of another: a chord.
TEST(LauncherCapture, ShortcutChordOfHeldButtons)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    int index = attach_test_pad("Chord Test Pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    LauncherPadInfo pads[8];
    int count = launcher_input_poll(pads, 8, 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(pads[0].name, "Chord Test Pad");
    SDL_Joystick *joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr);
    SDL_JoystickSetVirtualButton(joy, 0, SDL_PRESSED);
    SDL_GameControllerUpdate();
    ASSERT_EQ(launcher_input_gamepad_button_mask(pads[0].instance_id), 1);

    Model model;
    LauncherModel *m = model.m;
    launcher_model_begin_assist_capture(m, 1, 1);
    SDL_Event four = pad_button(4, pads[0].instance_id);
    launcher_ui_capture_route_event(m, &four, pads, count);
    EXPECT_EQ(m->settings.ShortcutPads[1], 1017);
    EXPECT_FALSE(m->capture_active);
    char label[96];
    EXPECT_STREQ(settings_pad_label(1017, label, sizeof label), "a + select");

    // Buttons released: a press of button 4 alone is Select, which a
    // shortcut does not take by itself.
    SDL_JoystickSetVirtualButton(joy, 0, SDL_RELEASED);
    SDL_GameControllerUpdate();
    launcher_model_begin_assist_capture(m, 2, 1);
    launcher_ui_capture_route_event(m, &four, pads, count);
    EXPECT_EQ(m->settings.ShortcutPads[2], 0);
    EXPECT_TRUE(m->capture_active);
    launcher_model_cancel_capture(m);

    // A pad capture that waits for the pad to come to rest: a press while
    // a button is held binds nothing, the release frees the capture, and
    // only the next press binds.
    SDL_JoystickSetVirtualButton(joy, 0, SDL_PRESSED);
    SDL_GameControllerUpdate();
    launcher_model_begin_pad_capture(m, 5);
    m->map_all_pad = 1;
    SDL_Event press = pad_button(0, pads[0].instance_id), release = press;
    release.type = SDL_CONTROLLERBUTTONUP;
    release.cbutton.state = SDL_RELEASED;
    launcher_ui_capture_route_event(m, &press, pads, count);
    EXPECT_EQ(m->settings.Pads[0][5], 0);
    EXPECT_TRUE(m->map_all_pad);
    SDL_JoystickSetVirtualButton(joy, 0, SDL_RELEASED);
    SDL_GameControllerUpdate();
    launcher_ui_capture_route_event(m, &release, pads, count);
    EXPECT_FALSE(m->map_all_pad);
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->settings.Pads[0][5], 0);
    launcher_ui_capture_route_event(m, &press, pads, count);
    EXPECT_EQ(m->settings.Pads[0][5], 1);
    EXPECT_FALSE(m->capture_active);

    launcher_input_shutdown();
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    SDL_Quit();
}

// A page drawn without a window: one ImGui frame per call, clicks and keys
// as input events.
struct Gui {
    std::function<void(const LauncherTheme &)> draw;
    ImGuiContext *ctx;
    LauncherTheme theme = launcher_theme_by_name("nes");
    explicit Gui(std::function<void(const LauncherTheme &)> d)
        : draw(std::move(d)), ctx(imgui_headless_context(ImVec2(1000, 1400)))
    {}
    ~Gui() { ImGui::DestroyContext(ctx); }
    void frame()
    {
        ImGuiIO &io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        draw(theme);
        ImGui::End();
        ImGui::Render();
    }
    // The last frame's rectangle of the child window whose name holds id.
    ImRect window_rect(const char *id)
    {
        for (ImGuiWindow *win : GImGui->Windows)
            if (strstr(win->Name, id)) return win->Rect();
        return ImRect();
    }
    void click(ImVec2 at)
    {
        imgui_click(at, [this] { frame(); });
    }
    void key(ImGuiKey k)
    {
        imgui_key(k, [this] { frame(); });
    }
};

// Auto Map on a gamepad arms each button only once the player's pad is at
// rest. Right after the launcher starts no pad is opened for the player
// (and the first pad's id is 0): the pad known by its GUID or stored number
// must still hold the run back while a stick or button is held. A worn
// stick resting at 8500 rests; one at 20000 is held.
TEST(LauncherCapture, AutoMapWaitsForThePlayersPadToRest)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    int index = attach_test_pad("Rest Test Pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    LauncherPadInfo pads[8];
    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 1);
    SDL_Joystick *joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr);
    SDL_JoystickSetVirtualButton(joy, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 8500);
    SDL_GameControllerUpdate();

    Model model;
    LauncherModel *m = model.m;
    m->view = LAUNCHER_VIEW_CONTROLLER;
    m->settings.Source[0] = 2;
    m->settings.PadNumber[0] = pads[0].instance_id + 1;   // a pad without a GUID: its stored number
    m->pad_index[0] = 0;                                  // as the model starts: no pad opened for the player yet

    Gui gui([m](const LauncherTheme &theme) { draw_controller_config_view(m, theme); });
    gui.frame();
    gui.frame();
    // "Auto Map All" starts the card's last row.
    ImRect card = gui.window_rect("cfg_binds");
    const ImGuiStyle &style = ImGui::GetStyle();
    gui.click(ImVec2(card.Min.x + style.WindowPadding.x + 20,
                     card.Max.y - style.WindowPadding.y - ImGui::GetFrameHeight() * 0.5f));
    gui.frame();
    gui.frame();
    EXPECT_FALSE(m->capture_active) << "armed while the pad's button is held";
    EXPECT_TRUE(launcher_ui_controller_auto_map_running(m));   // the loop keeps gamepad navigation off

    SDL_JoystickSetVirtualButton(joy, 0, SDL_RELEASED);
    SDL_GameControllerUpdate();
    gui.frame();
    EXPECT_TRUE(m->capture_active) << "not armed once the pad is at rest";
    EXPECT_TRUE(m->capture_pad);
    EXPECT_EQ(m->capture_index, 0);

    // Escape ends the run; nothing is armed afterwards.
    // The loop's per-frame check frees a capture that waits for rest on the
    // same pad.
    SDL_JoystickSetVirtualButton(joy, 0, SDL_PRESSED);
    SDL_GameControllerUpdate();
    m->map_all_pad = 1;
    launcher_ui_capture_frame(m);
    EXPECT_TRUE(m->map_all_pad);
    SDL_JoystickSetVirtualButton(joy, 0, SDL_RELEASED);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 20000);
    SDL_GameControllerUpdate();
    launcher_ui_capture_frame(m);
    EXPECT_TRUE(m->map_all_pad) << "the stick at 20000 counts as held";
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 8500);
    SDL_GameControllerUpdate();
    launcher_ui_capture_frame(m);
    EXPECT_FALSE(m->map_all_pad);
    EXPECT_EQ(launcher_ui_capture_player_pad(m, 0), pads[0].instance_id);
    EXPECT_EQ(launcher_ui_capture_player_pad(m, 1), -1);

    launcher_model_cancel_capture(m);
    gui.key(ImGuiKey_Escape);
    gui.frame();
    EXPECT_FALSE(m->capture_active);
    EXPECT_FALSE(launcher_ui_controller_auto_map_running(m));

    launcher_input_shutdown();
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    SDL_Quit();
}

// A disc build offering the FMV optimization shows its row in the system
// panel: the button asks to confirm the job only with a disc chosen and
// no job running.
int no_optimize(const char *, char *, size_t, char *, size_t, LauncherProgressFn, void *) { return 0; }

TEST(LauncherCapture, SystemPanelOffersTheFmvOptimization)
{
    struct Case {
        const char *what;
        int has_rom;
        const char *size;
        int job;
        bool asked;
    } cases[] = {
        {"a disc chosen", 1, "650 MB", 0, true},
        {"no disc", 0, "--", 0, false},
        {"an unreadable disc", 1, "--", 0, false},
        {"a job running", 1, "650 MB", 1, false},
    };
    for (const Case &c : cases) {
        Model model;
        LauncherModel *m = model.m;
        m->profile = &kSystemProfilePsx;
        m->bios_name = nullptr;
        m->fmv_optimize = no_optimize;
        m->has_rom = (uint8_t)c.has_rom;
        snprintf(m->rom_path, sizeof m->rom_path, "%s", c.has_rom ? "disc.cue" : "");
        snprintf(m->rom_size_text, sizeof m->rom_size_text, "%s", c.size);
        m->job_running = (uint8_t)c.job;
        Gui gui([m](const LauncherTheme &theme) { panel_system_draw(m, &theme); });
        gui.frame();
        gui.frame();
        // "Optimize FMV Playback" ends the panel.
        ImRect panel = gui.window_rect("system");
        gui.click(ImVec2(panel.Min.x + ImGui::GetStyle().WindowPadding.x + 20,
                         panel.Max.y - ImGui::GetStyle().WindowPadding.y - 17));
        EXPECT_EQ(m->pgo_confirm_open != 0, c.asked) << c.what;
    }
}

TEST(LauncherCapture, PadLabels)
{
    struct Case {
        int value;
        const char *label;
    } cases[] = {
        {0, "(unbound)"}, {-3, "(unbound)"},
        {1, "a"},         {5, "select"},
        {8, "l3"},        {10, "l1"},
        {11, "r1"},       {101, "leftx+"},
        {100, "leftx-"},  {103, "lefty+"},
        {102, "lefty-"},  {1000, "(unbound)"},
        {1003, "a + b"},  {1000 + (1 << 6) + (1 << 4), "select + start"},
        {99, "button"},
    };
    for (const Case &c : cases) {
        char out[96];
        EXPECT_STREQ(settings_pad_label(c.value, out, sizeof out), c.label) << c.value;
    }
    char small[4];
    EXPECT_STREQ(settings_pad_label(1003, small, sizeof small), "a +");
}

// A mod provider with one enabled feature that asks for camera controls.
int one_feature(void *) { return 1; }
int camera_feature(void *, int index, OstrelLauncherCModFeature *out)
{
    if (index != 0 || !out) return 0;
    out->enabled = 1;
    out->camera_controls = 1;
    return 1;
}

TEST(LauncherCapture, CameraCardOnlyWhereCameraKeysAreKept)
{
    OstrelLauncherCModProvider provider{};
    provider.feature_count = one_feature;
    provider.feature_get = camera_feature;
    struct Case {
        int in_settings, player;
        bool with_provider, shown;
    } cases[] = {
        {0, 0, true, true},     // the NES key file keeps camera keys
        {1, 0, true, false},    // bindings in the settings record: a capture would keep nothing
        {0, 1, true, false},    // player 2
        {0, 0, false, false},   // no mod asks for the camera
    };
    for (const Case &c : cases) {
        Model model;
        model.m->bindings_in_settings = (uint8_t)c.in_settings;
        model.m->config_player = c.player;
        model.m->mod_provider = c.with_provider ? &provider : nullptr;
        EXPECT_EQ(launcher_ui_controller_camera_card_shown(model.m) != 0, c.shown)
            << c.in_settings << " " << c.player << " " << c.with_provider;
    }
}

// The settings the launcher handed back, as text lines in the child.
void dump_settings(const LauncherSettings &s)
{
    FILE *f = fopen("settings.txt", "w");
    if (!f) return;
    fprintf(f, "keys");
    for (int b = 0; b < 8; ++b) fprintf(f, " %d", s.Keys[0][b]);
    fprintf(f, "\npads");
    for (int b = 0; b < 8; ++b) fprintf(f, " %d", s.Pads[0][b]);
    fprintf(f, "\nsource %d pad %d guid %s\n", s.Source[0], s.PadNumber[0], s.Guid[0]);
    fclose(f);
}

TEST_F(LauncherHost, CapturesOnTheControllerPageReachTheSettings)
{
    setup = [](LauncherSettings &s, LauncherGameInfo &info) {
        nes_descriptor(info);
        s.Source[0] = 1;
        for (int b = 0; b < 8; ++b) s.Keys[0][b] = 4 + b, s.Pads[0][b] = 10 + b;
    };
    after = dump_settings;
    EntryRun r = entry({"QVR_SCRIPT=view:controller;wait:2;shot:controller.png;"
                        "capbtn:4;key:z;capbtn:5;key:escape;capbtn:6;key:backspace;"
                        "cappad:0;padbutton:0;cappad:1;padaxis:1,25000;cappad:2;padaxis:1,-25000;"
                        "cappad:3;padaxis:1,15000;capbtn:7;shot:listening.png;key:escape;wait:1;"
                        // Auto Map: one key per button in turn until Escape.
                        "click:116,479;wait:1;key:q;key:w;shot:automap.png;key:escape;wait:1;key:e;wait:1;quit",
                        "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
    ASSERT_EQ(r.result, 1) << r.err;
    EXPECT_EQ(scratch_read(dir + "/settings.txt"), "keys 20 26 6 7 29 9 0 11\n"
                                                   "pads 1 103 102 13 14 15 16 17\n"
                                                   "source 1 pad 0 guid \n")
        << r.err;
    std::string keep =
        "cp '" + dir + "/controller.png' '" + dir + "/listening.png' '" + dir + "/automap.png' " + testing::TempDir();
    EXPECT_EQ(system(keep.c_str()), 0);
}

// A virtual controller attached in the launcher's process before it opens:
// its GUID text and its instance id.
std::string attach_virtual_pad(const char *name, int *instance)
{
    if (SDL_Init(SDL_INIT_JOYSTICK) != 0) return "";
    int index = attach_test_pad(name);
    if (index < 0) return "";
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    *instance = SDL_JoystickGetDeviceInstanceID(index);
    return guid;
}

// Player 1 stored with the virtual pad's GUID and no pad number: the pad is
// the player's by GUID, so pad events from any other pad do not bind; the
// source combo offers the pad by name, and choosing it stores its number.
TEST_F(LauncherHost, VirtualPadIsOfferedByNameAndMatchedByGuid)
{
    setup = [](LauncherSettings &s, LauncherGameInfo &info) {
        nes_descriptor(info);
        int instance = -1;
        std::string guid = attach_virtual_pad("Velmorra Test Pad", &instance);
        log_window_text("drawn.txt");
        s.Source[0] = 2;
        snprintf(s.Guid[0], sizeof s.Guid[0], "%s", guid.c_str());
        s.PadNumber[0] = 0;
        for (int b = 0; b < 8; ++b) s.Pads[0][b] = 10 + b;
        FILE *f = fopen("pad.txt", "w");
        if (f) fprintf(f, "%d %s", instance, guid.c_str()), fclose(f);
    };
    after = dump_settings;
    EntryRun r = entry({"QVR_SCRIPT=view:controller;wait:1;cappad:4;padbutton:0;wait:1;key:escape;wait:1;"
                        "click:263,205;wait:2;shot:combo.png;click:263,307;wait:2;shot:chosen.png;quit",
                        "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
    ASSERT_EQ(r.result, 1) << r.err;
    // The stored pad number is the instance + 1 (instance ids count on
    // from any joystick this test program attached before).
    std::string pad = scratch_read(dir + "/pad.txt");
    size_t space = pad.find(' ');
    ASSERT_NE(space, std::string::npos) << pad;
    std::string guid = pad.substr(space + 1);
    ASSERT_EQ(guid.size(), 32u);
    int number = atoi(pad.c_str()) + 1;
    EXPECT_NE(r.err.find("name=\"Velmorra Test Pad\" guid=" + guid), std::string::npos) << r.err;
    EXPECT_EQ(scratch_read(dir + "/settings.txt"), "keys 0 0 0 0 0 0 0 0\n"
                                                   "pads 10 11 12 13 14 15 16 17\n"
                                                   "source 2 pad " +
                                                       std::to_string(number) + " guid " + guid + "\n")
        << r.err;
    // While the source combo is open its list, the last text of those frames,
    // holds the pad by name after None and Keyboard.
    const std::string list = "\nNone\nKeyboard\nVelmorra Test Pad\n";
    int listed = 0;
    std::string open;
    for (const std::string &f : logged_frames(scratch_read(dir + "/drawn.txt"))) {
        listed += f.size() > list.size() && f.compare(f.size() - list.size(), list.size(), list) == 0;
        if (f.find("\nNone\n") != std::string::npos) open = f;
    }
    EXPECT_GT(listed, 0) << open;
    std::string keep = "cp '" + dir + "/combo.png' '" + dir + "/chosen.png' " + testing::TempDir();
    EXPECT_EQ(system(keep.c_str()), 0);
}

const char *const kBiosPatterns[] = {"*.rom", "*.bin"};

// Every card and panel of the controller pages drawn for the NES with all
// offers (camera keys kept by the key file, mouse, Zapper) and for the
// PlayStation profile: the window runs its script to the end.
TEST_F(LauncherHost, ControllerPagesOfEveryBranchDraw)
{
    struct Case {
        const char *name;
        bool psx;
    } cases[] = {{"nes", false}, {"psx", true}};
    for (const Case &c : cases) {
        bool psx = c.psx;
        setup = [psx](LauncherSettings &s, LauncherGameInfo &info) {
            nes_descriptor(info);
            static OstrelLauncherCModProvider provider{};
            provider.feature_count = one_feature;
            provider.feature_get = camera_feature;
            info.mod_provider = &provider;
            info.bindings_in_settings = 0;
            info.offers_mouse = 1;
            info.offers_gyro = 1;
            info.offers_zapper = 1;
            info.bios_applies = 1;
            info.bios_name = "FDS BIOS";
            info.bios_patterns = kBiosPatterns;
            info.bios_pattern_count = 2;
            if (psx) {
                info.console_name = "PLAYSTATION", info.console_id = "psx", info.players = 2;
                info.bios_name = nullptr;   // the BIOS row without a named BIOS
            }
            s.Source[0] = 1;
            s.Source[1] = 2;
            snprintf(s.Guid[1], sizeof s.Guid[1], "%s", "03000000aaaa0000bbbb000000000000");
        };
        std::string n = c.name;
        EntryRun r =
            entry({"QVR_SCRIPT=wait:2;shot:" + n + "_dash.png;view:settings;wait:2;shot:" + n +
                       "_settings.png;view:controller;wait:2;shot:" + n + "_config.png;capbtn:3;wait:1;shot:" + n +
                       "_listen.png;player:1;wait:2;shot:" + n + "_p2.png;quit",
                   "QVR_FORCE_USABLE_BOUNDS=1300x1000", "QVR_FORCE_SCALE=1"});
        EXPECT_EQ(r.result, 1) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find("shot -> " + n + "_p2.png"), std::string::npos) << r.err;
        std::string keep = "cp '" + dir + "/'" + n + "_*.png " + testing::TempDir();
        EXPECT_EQ(system(keep.c_str()), 0);
    }
}

// A game whose players have controller-pak ports: the pak picker under
// the player's card and the Transfer Pak's card beside it on the
// dashboard, the "CONTROLLER PAK" card of the controller page, where the
// pak goes back to none; and the gyro readout of a still sensor reads +0.
TEST_F(LauncherHost, PakPortsOnBothControllerPages)
{
    setup = [](LauncherSettings &s, LauncherGameInfo &info) {
        nes_descriptor(info);
        log_window_text("drawn.txt");
        info.pak_count = 2;
        info.offers_gyro = 1;
        s.PakEnabled[0] = 1;   // player 1 has a Transfer Pak, empty
        s.Source[0] = 1;
    };
    after = [](const LauncherSettings &s) { printf("pak=%d,%d\n", s.PakEnabled[0], s.PakEnabled[1]); };
    EntryRun r = entry({"QVR_SCRIPT=wait:2;shot:dash.png;view:controller;wait:2;shot:config.png;click:148,379;wait:2;"
                        "click:100,429;wait:3;shot:none.png;quit",
                        "QVR_FORCE_USABLE_BOUNDS=1300x1000", "QVR_FORCE_SCALE=1"});
    EXPECT_EQ(r.result, 1) << r.err;
    EXPECT_NE(r.out.find("pak=-1,0\n"), std::string::npos) << r.out;
    std::string drawn = scratch_read(dir + "/drawn.txt");
    expect_drawn_in_order(drawn,
                          {"[ Configure ] connected\n{ Transfer Pak }\nEmpty\nNo cartridge\n[ Insert cartridge... ]",
                           "CONTROLLER PAK\n{ Transfer Pak }\nEmpty\nNo cartridge\n[ Insert cartridge... ]\nMOTION",
                           "Output +0 / 1536   Sensor +0.00 rad/s", "CONTROLLER PAK\n{ None }\nMOTION"});
    EXPECT_EQ(drawn.find("Output -0"), std::string::npos);
    // The Transfer Pak's picture (tpak_empty.tga, drawn by the build) is on
    // the pak card: the grey of its body.
    EXPECT_GT(shot_pixels("dash.png", LauncherColor{0xB4 / 255.0f, 0xB4 / 255.0f, 0xBC / 255.0f, 1}), 1000);
}

// A player with virtual controllers, the keyboard and the pointer, in the
// launcher's process and driven by its frames: each step presses one button
// of the first pad once SDL is ready for it, holds it for `hold` frames
// after the first frame that read it held, lets go (or moves a pad's stick,
// or presses a key, or clicks the middle of the widget the last step left
// the focus on, through xdotool, and waits for SDL to deliver it), waits for
// the focus to rest (three frames alike, no move on its way), or unplugs the
// first pad and plugs it back (a new instance of the same device) and waits
// for the launcher to open it, then notes
// the widget the focus ring surrounds: the nearest text left of it on its
// row, "|", the text inside it, and for a listening button how its text is
// drawn ("whole", or what cuts it).
struct PadStep {
    int button;   // SDL_CONTROLLER_BUTTON_*, of the first pad
    int hold;
    const char *expect;                  // the widget afterwards
    bool until = false;                  // pressed again (up to 16 times) until the widget is reached
    int pad = 0, axis = -1, value = 0;   // a stick step: the pad's axis moves to value
    const char *key = nullptr;           // a key step: an X key name SDL names alike
    bool click = false;                  // a click step: the pointer clicks the last step's widget
    bool replug = false;                 // a replug step: the first pad unplugged and plugged back
};

PadStep stick_step(int pad, int axis, int value, const char *expect)
{
    PadStep s{-1, 0, expect};
    s.pad = pad, s.axis = axis, s.value = value;
    return s;
}

PadStep key_step(const char *key, const char *expect)
{
    PadStep s{-1, 0, expect};
    s.key = key;
    return s;
}

PadStep click_step(const char *expect)
{
    PadStep s{-1, 0, expect};
    s.click = true;
    return s;
}

PadStep replug_step(const char *expect)
{
    PadStep s{-1, 0, expect};
    s.replug = true;
    return s;
}

// The first pad unplugged and plugged back: the same device, attached again
// under a new instance id; the open pad, or null.
SDL_Joystick *replug(SDL_Joystick *pad)
{
    std::string name = SDL_JoystickName(pad) ? SDL_JoystickName(pad) : "";
    SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    SDL_JoystickClose(pad);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    int index = attach_test_pad(name.c_str());
    return index >= 0 ? SDL_JoystickOpen(index) : nullptr;
}

struct PadPlayer {
    std::vector<PadStep> steps;
    std::string log_path, shot_path;
    SDL_Joystick *pads[2] = {};
    size_t at = 0;
    int again = 0;
    enum { PRESS, FOCUS, DELIVER, SETTLE, DONE } phase = PRESS;
    pid_t helper = 0;
    bool focused = false;
    bool down = false, up = false;
    int frames_down = 0, still = 0;
    ImGuiID last_id = 0;
    ImRect last_rect;
};

PadPlayer g_pad_player;

int watch_pad(void *, SDL_Event *e)
{
    PadPlayer &p = g_pad_player;
    if (p.phase != PadPlayer::DELIVER || p.at >= p.steps.size()) return 0;
    const PadStep &step = p.steps[p.at];
    if (step.key && (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) &&
        e->key.keysym.scancode == SDL_GetScancodeFromName(step.key))
        (e->type == SDL_KEYDOWN ? p.down : p.up) = true;
    else if (step.click && (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP))
        (e->type == SDL_MOUSEBUTTONDOWN ? p.down : p.up) = true;
    else if (step.axis >= 0 && e->type == SDL_CONTROLLERAXISMOTION &&
             e->caxis.which == SDL_JoystickInstanceID(p.pads[step.pad]) && e->caxis.axis == step.axis &&
             e->caxis.value == step.value)
        p.down = p.up = true;
    else if (!step.key && !step.click && step.axis < 0 &&
             (e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONUP) &&
             e->cbutton.button == step.button)
        (e->type == SDL_CONTROLLERBUTTONDOWN ? p.down : p.up) = true;
    return 0;
}

// Runs xdotool with args on the launcher's display; its process id, 0 when
// it did not start.
pid_t spawn_xdotool(std::vector<std::string> args)
{
    args.insert(args.begin(), "xdotool");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

void pad_player_frame()
{
    PadPlayer &p = g_pad_player;
    ImGuiContext &g = *GImGui;
    if (p.phase == PadPlayer::DONE || !g.NavId) return;
    if (p.phase == PadPlayer::PRESS) {
        if (p.at >= p.steps.size()) {
            p.phase = PadPlayer::DONE;
            SDL_Event quit;
            SDL_zero(quit);
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            return;
        }
        const PadStep &step = p.steps[p.at];
        p.down = p.up = false;
        p.frames_down = 0;
        if (step.key || step.click) {
            p.phase = PadPlayer::FOCUS;
            return;
        }
        if (step.replug) p.pads[0] = replug(p.pads[0]);
        else if (step.axis >= 0) SDL_JoystickSetVirtualAxis(p.pads[step.pad], step.axis, (Sint16)step.value);
        else SDL_JoystickSetVirtualButton(p.pads[0], step.button, SDL_PRESSED);
        p.phase = PadPlayer::DELIVER;
        return;
    }
    if (p.phase == PadPlayer::FOCUS) {
        // The window takes the keyboard first (xdotool's keys go to the
        // focused window), then the key goes.
        if (p.helper > 0 && waitpid(p.helper, nullptr, WNOHANG) == p.helper) p.helper = 0;
        if (p.helper > 0) return;
        if (!p.focused) {
            p.helper = spawn_xdotool(
                {"search", "--sync", "--onlyvisible", "--name", "Velmorra - Launcher", "windowfocus", "--sync"});
            p.focused = true;
            return;
        }
        if (!SDL_GetKeyboardFocus()) return;
        ImVec2 c = p.last_rect.GetCenter();
        p.helper =
            p.steps[p.at].click
                ? spawn_xdotool({"search", "--onlyvisible", "--name", "Velmorra - Launcher", "mousemove", "--window",
                                 "%1", std::to_string((int)c.x), std::to_string((int)c.y), "click", "1"})
                : spawn_xdotool({"key", p.steps[p.at].key});
        p.phase = PadPlayer::DELIVER;
        return;
    }
    if (p.phase == PadPlayer::DELIVER) {
        const PadStep &step = p.steps[p.at];
        // Plugged back: the launcher's poll has opened the pad again.
        if (step.replug) p.down = p.up = SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(p.pads[0]));
        if (!step.key && !step.click && step.axis < 0 && p.down && !p.up && ++p.frames_down == step.hold)
            SDL_JoystickSetVirtualButton(p.pads[0], step.button, SDL_RELEASED);
        if (p.down && p.up) p.phase = PadPlayer::SETTLE, p.still = 0, p.last_id = 0;
        return;
    }
    bool shown = g.NavIdIsAlive && !g.NavDisableHighlight && g.NavWindow;
    ImRect rect = shown ? ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]) : ImRect();
    bool same = g.NavId == p.last_id && rect.Min.x == p.last_rect.Min.x && rect.Min.y == p.last_rect.Min.y &&
                rect.Max.x == p.last_rect.Max.x && rect.Max.y == p.last_rect.Max.y;
    p.last_id = g.NavId, p.last_rect = rect;
    p.still = same && !g.NavAnyRequest ? p.still + 1 : 0;
    if (p.still < 3) return;
    // The backdrop's scan lines, drawn over everything, do not count.
    std::vector<DrawnRun> runs = drawn_runs(ImGui::GetDrawData());
    for (DrawnRun &r : runs)
        for (int &f : r.faults) f &= ~DRAWN_COVERED;
    std::string inside, left, drawn;
    float left_x = -1e9f;
    for (const DrawnRun &run : runs) {
        ImVec2 c = run.box.GetCenter();
        if (!shown) break;
        if (rect.Contains(c)) {
            inside += (inside.empty() ? "" : " ") + run.text;
        } else if (c.y >= rect.Min.y && c.y <= rect.Max.y && run.box.Max.x <= rect.Min.x && run.box.Max.x > left_x) {
            left_x = run.box.Max.x;
            left = run.text;
        }
    }
    if (inside.find("[ press a button... ]") != std::string::npos) {
        std::string how = drawn_check(runs, "[ press a button... ]");
        drawn = " " + (how.empty() ? std::string("whole") : how);
        if (!p.shot_path.empty()) {
            launcher_shot_of_frame(p.shot_path);
            p.shot_path.clear();
        }
    }
    std::string got = left + "|" + (shown ? inside : "(none)") + drawn;
    p.phase = PadPlayer::PRESS;
    const PadStep &step = p.steps[p.at];
    if (step.until && got != step.expect && ++p.again < 16) return;
    p.again = 0;
    FILE *f = fopen(p.log_path.c_str(), "a");
    if (f) fprintf(f, "%s\n", got.c_str()), fclose(f);
    p.at++;
}

// The player readied in the launcher's child before it starts: the NES
// descriptor, player 1 on a gamepad, the virtual pad attached and opened
// (the player's first pad, returned), the steps and the file they are
// logged to.
SDL_Joystick *ready_pad_player(LauncherSettings &s, LauncherGameInfo &info, const std::vector<PadStep> &steps,
                               const std::string &log)
{
    nes_descriptor(info);
    s.Source[0] = 2;
    SDL_Init(SDL_INIT_JOYSTICK);
    int index = attach_test_pad("Velmorra Test Pad");
    g_pad_player.pads[0] = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    g_pad_player.steps = steps;
    g_pad_player.log_path = log;
    SDL_AddEventWatch(watch_pad, nullptr);
    after_window_frames(pad_player_frame);
    return g_pad_player.pads[0];
}

// The window's arguments for the player: the script only opens the
// controller page, the player ends the run.
const std::vector<std::string> kPadPlayerRun = {"QVR_SCRIPT=view:controller;wait:100000",
                                                "QVR_FORCE_USABLE_BOUNDS=1300x1000",
                                                "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1"};

// Each step's line in the player's log against the widget it expects
// (a step without one is not read); err is the run's error output.
void expect_pad_steps(const std::string &log, const std::vector<PadStep> &steps, const std::string &err)
{
    std::vector<std::string> lines;
    std::stringstream text(scratch_read(log));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), steps.size()) << scratch_read(log) << err;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].expect) { EXPECT_EQ(lines[i], steps[i].expect) << "step " << i << "\n" << scratch_read(log); }
    }
}

// A capture started with the pad's A on a binding takes the next button
// whatever it is, and nothing of it reaches the page: Y binds (Dear ImGui
// reads Y as a press of the focused widget, which started the capture
// again), the d-pad binds without moving the focus, A binds without
// starting another capture, and neither the press nor its release moves
// the focus. The listening text is drawn whole in the grid's last column
// at 1100 wide.
TEST_F(LauncherHost, PadCaptureTakesEveryButtonAndLeavesTheFocus)
{
    scratch_write(dir + "/launcher-window.ini", "logical_width=1100\nlogical_height=880\n");
    const int kA = SDL_CONTROLLER_BUTTON_A, kY = SDL_CONTROLLER_BUTTON_Y, kLeft = SDL_CONTROLLER_BUTTON_DPAD_LEFT,
              kRight = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    std::vector<PadStep> steps = {
        // From PLAY up through the shortcuts to the grid's first column,
        // right to its last column.
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 1, "Up|(unbound)", true},
        {kRight, 1, "Right|(unbound)", true},
        {kA, 3, "Right|[ press a button... ] whole"},
        {kY, 3, "Right|y"},
        {kLeft, 1, "Left|(unbound)"},
        {kA, 3, "Left|[ press a button... ] whole"},
        {kRight, 3, "Left|dpright"},
        {kA, 3, "Left|[ press a button... ] whole"},
        {kA, 3, "Left|a"},
        {kLeft, 1, "Down|(unbound)"},   // the d-pad moves again once the captures are over
    };
    std::string log = dir + "/steps.txt", shot = dir + "/listening.png";
    setup = [&](LauncherSettings &s, LauncherGameInfo &info) {
        ready_pad_player(s, info, steps, log);
        g_pad_player.shot_path = shot;
    };
    after = dump_settings;
    EntryRun r = entry(kPadPlayerRun);
    expect_pad_steps(log, steps, r.err);
    // Y is button 3 (stored 4), A button 0 (stored 1).
    EXPECT_EQ(scratch_read(dir + "/settings.txt"), "keys 0 0 0 0 0 0 0 0\n"
                                                   "pads 0 0 1 4 0 0 0 0\n"
                                                   "source 2 pad 0 guid \n")
        << r.err;
    std::string keep = "cp '" + shot + "' " + testing::TempDir() + "launcher_pad_listening.png";
    EXPECT_EQ(system(keep.c_str()), 0);
}

// A capture listening while the player's one pad is unplugged and plugged
// back (a new instance of the same device, the same GUID) takes the pad's
// next press, as it took the pad's presses before: the pad chosen in the
// source list is the player's by its instance until it is gone, then by
// its GUID. The pad was plugged in once before the launcher started, so
// that its instance id is not 0 (which the model cannot tell from none).
TEST_F(LauncherHost, CaptureTakesThePadPluggedBack)
{
    scratch_write(dir + "/launcher-window.ini", "logical_width=1100\nlogical_height=880\n");
    const int kA = SDL_CONTROLLER_BUTTON_A, kUp = SDL_CONTROLLER_BUTTON_DPAD_UP,
              kDown = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    std::vector<PadStep> steps = {
        // The pad chosen in the source list, its third entry (the settings
        // then hold its number).
        {kUp, 1, "Deadzone|0%", true},
        {kUp, 1, nullptr},
        {kA, 1, nullptr},
        {kDown, 1, nullptr},
        {kDown, 1, nullptr},
        {kA, 1, nullptr},
        // A capture on Up, the pad plugged back while it listens, then Y.
        {kDown, 1, "Up|(unbound)", true},
        {kA, 3, "Up|[ press a button... ] whole"},
        replug_step("Up|[ press a button... ] whole"),
        {SDL_CONTROLLER_BUTTON_Y, 3, "Up|y"},
    };
    std::string log = dir + "/steps.txt";
    setup = [&](LauncherSettings &s, LauncherGameInfo &info) {
        SDL_Joystick *pad = g_pad_player.pads[0] = replug(ready_pad_player(s, info, steps, log));
        char guid[40] = "";
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(pad), guid, sizeof guid);
        FILE *f = fopen("pad.txt", "w");
        if (f) fprintf(f, "source 2 pad %d guid %s\n", SDL_JoystickInstanceID(pad) + 1, guid), fclose(f);
    };
    after = dump_settings;
    EntryRun r = entry(kPadPlayerRun);
    expect_pad_steps(log, steps, r.err);
    // Y is button 3 (stored 4) on Up; the pad's number is its first
    // instance's, as chosen.
    EXPECT_EQ(scratch_read(dir + "/settings.txt"),
              "keys 0 0 0 0 0 0 0 0\npads 4 0 0 0 0 0 0 0\n" + scratch_read(dir + "/pad.txt"))
        << r.err;
}

// A stick resting off centre does not keep the d-pad from the page after a
// capture. The guard that keeps a pad capture's own input off the page
// waits for the buttons of every pad and for the sticks of the pad it took
// past the level from which Dear ImGui reads a stick as pushed: a worn stick
// resting at 8500 on the capturing pad, or a second pad's stick at 20000,
// hold nothing, and a key capture holds no pad; the capturing pad's stick
// at 20000 (here the input it bound) holds the d-pad until it falls short of
// that level. Dear ImGui reads only the first pad; the left stick's X, with
// no horizontal scroll bar on the page, moves nothing there.
TEST_F(LauncherHost, RestingSticksLeaveTheDpadAfterACapture)
{
    scratch_write(dir + "/launcher-window.ini", "logical_width=1100\nlogical_height=880\n");
    const int kA = SDL_CONTROLLER_BUTTON_A, kB = SDL_CONTROLLER_BUTTON_B, kX = SDL_CONTROLLER_AXIS_LEFTX,
              kRight = SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kDown = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    std::vector<PadStep> steps = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 1, "Up|(unbound)", true},
        // The capturing pad's stick resting at 8500.
        stick_step(0, kX, 8500, "Up|(unbound)"),
        {kA, 3, "Up|[ press a button... ] whole"},
        {kB, 3, "Up|b"},
        {kRight, 1, "Down|(unbound)"},
        // The second pad's stick at 20000, the first one's centred.
        stick_step(0, kX, 0, "Down|(unbound)"),
        stick_step(1, kX, 20000, "Down|(unbound)"),
        {kRight, 1, "Left|(unbound)"},
        {kA, 3, "Left|[ press a button... ] whole"},
        {kB, 3, "Left|b"},
        {kRight, 1, "Right|(unbound)"},
        // The capturing pad's stick pushed to 20000 binds and holds the
        // d-pad until it rests at 8500.
        {kA, 3, "Right|[ press a button... ] whole"},
        stick_step(0, kX, 20000, "Right|leftx+"),
        {kDown, 1, "Right|leftx+"},
        stick_step(0, kX, 8500, "Right|leftx+"),
        {kDown, 1, "Select|(unbound)"},
        // A key capture with both sticks off centre: Enter, K.
        {kDown, 1, "Menu|(unbound)", true},
        key_step("Return", "Menu|[ key... ]"),
        key_step("k", "Menu|K"),
        {kRight, 1, "K|(unbound)"},
    };
    std::string log = dir + "/steps.txt";
    setup = [&](LauncherSettings &s, LauncherGameInfo &info) {
        ready_pad_player(s, info, steps, log);
        int index = attach_test_pad("Velmorra Second Pad");
        g_pad_player.pads[1] = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    };
    after = [](const LauncherSettings &s) {
        dump_settings(s);
        printf("menu key %d\n", s.ShortcutKeys[0]);
    };
    EntryRun r = entry(kPadPlayerRun);
    // Each step's widget, one a line (a step missed stalls the ones after).
    std::string want;
    for (const PadStep &step : steps) want += std::string(step.expect) + "\n";
    EXPECT_EQ(scratch_read(log), want) << r.err;
    // B is button 1 (stored 2), the left stick's X to the right is axis 0's
    // positive side (stored 101); K is scancode 14.
    EXPECT_EQ(scratch_read(dir + "/settings.txt"), "keys 0 0 0 0 0 0 0 0\n"
                                                   "pads 2 0 2 101 0 0 0 0\n"
                                                   "source 2 pad 0 guid \n")
        << r.err;
    EXPECT_NE(r.out.find("menu key 14\n"), std::string::npos) << r.out;
}

// The launcher's frames with a pad plugged in, one stretch per case: with
// the pad centred, the launcher left to come to rest (its own record says
// a frame was drawn at rest: the pace that follows the last event has run
// its course on its clock), then the case's stick and trigger set and the
// next two frames counted, with what the loop drew each for; then the pad
// centred again. A stick resting short of the level from which it moves
// the page and a trigger half pressed move nothing: the launcher draws no
// frame for the pad, as with the stick centred, and so it does while a
// worn stick's noise moves them a little every 20 to 100 ms (each move two
// events; a frame at rest comes after two seconds of them). A stick held
// past the level, still or trembling, has every frame drawn for the pad:
// those stretches are the control of the others.
struct PaceStretch {
    const char *name;
    int stick, trigger;   // the left stick's Y and the right trigger, as the controller reads them
    int noise;            // both wander this far either side, a new value every 20-100 ms
    bool sleeps;
};

const PaceStretch kPaceStretches[] = {
    {"centred", 0, 0, 0, true},           {"stick 8500", 8500, 0, 0, true},
    {"trigger 16000", 0, 16000, 0, true}, {"stick 8500 trigger 16000", 8500, 16000, 0, true},
    {"stick 0 +/- 300", 0, 0, 300, true}, {"stick 8500 +/- 150 trigger 16000 +/- 150", 8500, 16000, 150, true},
    {"stick 12000", 12000, 0, 0, false},  {"stick 12000 +/- 300", 12000, 0, 300, false},
};

struct PacePlayer {
    SDL_Joystick *pad = nullptr;
    size_t at = 0;
    int frames = 0, for_pad = 0;   // frames counted in the stretch, and those drawn for the pad
    bool set = false;
    std::string log_path;
    // The noise, moved on SDL's timer thread: the stretch it follows.
    SDL_mutex *lock = nullptr;
    const PaceStretch *wander = nullptr;
    unsigned seed = 1;
};

PacePlayer g_pace;

// The pad's left stick Y and right trigger (a trigger's joystick axis spans
// -32768..32767 for the controller's 0..32767; SDL rounds down).
void pace_set(int stick, int trigger)
{
    SDL_JoystickSetVirtualAxis(g_pace.pad, SDL_CONTROLLER_AXIS_LEFTY, (Sint16)stick);
    SDL_JoystickSetVirtualAxis(g_pace.pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, (Sint16)(2 * trigger - 32766));
}

// The worn stick: a new value within the noise of the stretch, and the
// wait for the next one.
Uint32 pace_noise(Uint32, void *)
{
    PacePlayer &p = g_pace;
    SDL_LockMutex(p.lock);
    p.seed = p.seed * 1103515245u + 12345u;
    unsigned r = p.seed >> 8;
    if (const PaceStretch *c = p.wander) {
        int d = (int)(r % (unsigned)(2 * c->noise + 1)) - c->noise;
        pace_set(c->stick + d, c->trigger ? c->trigger - d : 0);
    }
    SDL_UnlockMutex(p.lock);
    return 20 + (r >> 12) % 81;
}

void pace_frame()
{
    PacePlayer &p = g_pace;
    if (p.at >= std::size(kPaceStretches)) return;
    const PaceStretch &c = kPaceStretches[p.at];
    if (!p.set) {
        if (launcher_ui_loop_drawn_for() != LAUNCHER_DRAWN_AT_REST) return;
        SDL_LockMutex(p.lock);
        pace_set(c.stick, c.trigger);
        p.wander = c.noise ? &c : nullptr;
        SDL_UnlockMutex(p.lock);
        p.set = true;
        p.frames = p.for_pad = 0;
        return;
    }
    p.frames++;
    p.for_pad += launcher_ui_loop_drawn_for() == LAUNCHER_DRAWN_FOR_PAD;
    if (p.frames < 2) return;
    SDL_GameController *gc = SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(p.pad));
    FILE *f = fopen(p.log_path.c_str(), "a");
    if (f) {
        fprintf(f, "%s: %d frames, %d for the pad, stick %d trigger %d\n", c.name, p.frames, p.for_pad,
                gc ? SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTY) : -1,
                gc ? SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) : -1);
        fclose(f);
    }
    p.set = false;
    SDL_LockMutex(p.lock);
    p.wander = nullptr;
    pace_set(0, 0);
    SDL_UnlockMutex(p.lock);
    if (++p.at == std::size(kPaceStretches)) {
        SDL_Event quit;
        SDL_zero(quit);
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
}

TEST_F(LauncherHost, PadRestingShortOfTheLevelLetsTheLauncherSleep)
{
    std::string log = dir + "/pace.txt";
    setup = [&](LauncherSettings &, LauncherGameInfo &info) {
        nes_descriptor(info);
        SDL_Init(SDL_INIT_JOYSTICK);
        int index = attach_test_pad("Velmorra Test Pad");
        g_pace.pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        g_pace.log_path = log;
        g_pace.lock = SDL_CreateMutex();
        SDL_InitSubSystem(SDL_INIT_TIMER);
        SDL_AddTimer(20, pace_noise, nullptr);
        after_window_frames(pace_frame);
    };
    EntryRun r = entry({"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1"});
    std::vector<std::string> lines;
    std::stringstream text(scratch_read(log));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), std::size(kPaceStretches)) << scratch_read(log) << r.err;
    for (size_t i = 0; i < lines.size(); ++i) {
        const PaceStretch &c = kPaceStretches[i];
        int frames = -1, for_pad = -1, stick = -99999, trigger = -99999;
        size_t colon = lines[i].find(": ");
        if (colon != std::string::npos)
            sscanf(lines[i].c_str() + colon, ": %d frames, %d for the pad, stick %d trigger %d", &frames, &for_pad,
                   &stick, &trigger);
        EXPECT_LE(abs(stick - c.stick), c.noise) << lines[i];
        EXPECT_LE(abs(trigger - c.trigger), c.noise) << lines[i];
        EXPECT_EQ(frames, 2) << lines[i];
        EXPECT_EQ(for_pad, c.sleeps ? 0 : frames) << lines[i];
    }
    std::string keep = "cp '" + log + "' " + testing::TempDir() + "launcher_pace.txt";
    EXPECT_EQ(system(keep.c_str()), 0);
}

// What a frame shows of a running key capture: the binding's name left of
// the listening button, how its "[ press a key... ]" and the capture's
// "Listening..." line are drawn ("whole", or what cuts them); the last
// such frame of each binding, and the picture of the first frame that
// showed it so.
struct HintSeen {
    std::map<std::string, std::string> last;   // binding -> what its last listening frame showed
    std::string shot_dir;
};

HintSeen g_hint;

const char kListening[] = "Listening... (Esc cancels, Backspace unbinds)";

void hint_frame()
{
    std::vector<DrawnRun> runs = drawn_runs(ImGui::GetDrawData());
    for (DrawnRun &r : runs)   // the backdrop's scan lines lie over everything
        for (int &f : r.faults) f &= ~DRAWN_COVERED;
    const DrawnRun *button = nullptr;
    for (const DrawnRun &r : runs)
        if (r.text.find("[ press a key... ]") != std::string::npos) button = &r;
    if (!button) return;
    std::string name;
    float name_x = -1e9f;
    for (const DrawnRun &r : runs) {
        float y = r.box.GetCenter().y;
        if (y >= button->box.Min.y && y <= button->box.Max.y && r.box.Max.x <= button->box.Min.x &&
            r.box.Max.x > name_x)
            name_x = r.box.Max.x, name = r.text;
    }
    std::string listening = drawn_check(runs, "[ press a key... ]"), hint = drawn_check(runs, kListening);
    std::string now = "listening " + (listening.empty() ? std::string("whole") : listening) + ", hint " +
                      (hint.empty() ? std::string("whole") : hint);
    if (g_hint.last[name] == now) return;
    g_hint.last[name] = now;
    launcher_shot_of_frame(g_hint.shot_dir + "/" + name + ".png");
}

// The capture of the first and of the last binding of the grid, as the
// keyboard source has them, at the launcher's smaller sizes: the
// "Listening..." line, which alone says how to cancel or unbind, is drawn
// whole inside the body beside the listening button, whichever binding
// listens.
TEST_F(LauncherHost, ListeningLineStaysInSightAtEverySize)
{
    const struct {
        int width, height;
    } sizes[] = {{640, 560}, {800, 700}};
    for (const auto &size : sizes) {
        std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
        scratch_write(dir + "/launcher-window.ini", "logical_width=" + std::to_string(size.width) +
                                                        "\nlogical_height=" + std::to_string(size.height) + "\n");
        std::string seen = dir + "/seen.txt";
        setup = [&](LauncherSettings &s, LauncherGameInfo &info) {
            nes_descriptor(info);
            s.Source[0] = 1;
            g_hint.shot_dir = dir;
            after_window_frames(hint_frame);
        };
        after = [&](const LauncherSettings &) {
            FILE *f = fopen(seen.c_str(), "w");
            if (!f) return;
            for (const auto &kv : g_hint.last) fprintf(f, "%s: %s\n", kv.first.c_str(), kv.second.c_str());
            fclose(f);
        };
        EntryRun r = entry({"QVR_SCRIPT=view:controller;wait:10;capbtn:0;wait:30;key:escape;wait:10;capbtn:7;"
                            "wait:30;key:escape;wait:10;quit",
                            "QVR_FORCE_USABLE_BOUNDS=1300x1000", "QVR_FORCE_SCALE=1"});
        EXPECT_EQ(scratch_read(seen), "Select: listening whole, hint whole\nUp: listening whole, hint whole\n")
            << at << "\n"
            << r.err;
        for (const char *name : {"Up", "Select"}) {
            std::string keep = "cp '" + dir + "/" + name + ".png' " + testing::TempDir() + "launcher_listening_" +
                               name + "_" + at + ".png";
            EXPECT_EQ(system(keep.c_str()), 0);
        }
    }
}

// The sizes at which the launcher's body is shorter than the controller page.
const struct {
    int width, height;
} kSmallSizes[] = {{640, 560}, {800, 700}};

std::string size_name(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// The launcher's window at a small size, the files of the last run at it
// removed: its steps log and what its frames showed.
void lay_small_window(const std::string &dir, int width, int height)
{
    scratch_write(dir + "/launcher-window.ini",
                  "logical_width=" + std::to_string(width) + "\nlogical_height=" + std::to_string(height) + "\n");
    unlink((dir + "/steps.txt").c_str());
    unlink((dir + "/seen.txt").c_str());
}

// What the frames of a running capture show beside g_pad_player's steps,
// each sight once, in order, a line each in dir/seen.txt (the first 40): `what`
// reads the frame's drawn runs ("" for a frame outside the capture), and the
// first frame of each sight is kept as a picture, numbered.
struct SightLog {
    std::function<std::string(const std::vector<DrawnRun> &)> what;
    bool on = false;   // what's own state: whether the capture runs
    std::string last, dir;
    int count = 0;
};

SightLog g_sight;

void sight_frame()
{
    pad_player_frame();
    SightLog &l = g_sight;
    std::vector<DrawnRun> runs = drawn_runs(ImGui::GetDrawData());
    for (DrawnRun &r : runs)   // the backdrop's scan lines lie over everything
        for (int &f : r.faults) f &= ~DRAWN_COVERED;
    std::string now = l.what(runs);
    if (now.empty() || now == l.last || l.count == 40) return;   // a page that jumps would never end
    l.last = now;
    FILE *f = fopen((l.dir + "/seen.txt").c_str(), "a");
    if (f) fprintf(f, "%s\n", now.c_str()), fclose(f);
    launcher_shot_of_frame(l.dir + "/sight_" + std::to_string(++l.count) + ".png");
}

// How a line that begins with `start` is drawn: "whole", "not drawn", or what
// cuts it, and how many runs hold it.
std::string line_sight(const std::vector<DrawnRun> &runs, const std::string &start)
{
    const DrawnRun *line = nullptr;
    int count = 0;
    for (const DrawnRun &r : runs)
        if (r.text.find(start) != std::string::npos) line = &r, count++;
    if (!line) return "not drawn";
    std::string how = drawn_check(runs, line->text.substr(line->text.find(start)));
    return (how.empty() ? std::string("whole") : how) + (count > 1 ? " (" + std::to_string(count) + " lines)" : "");
}

// A host shortcut captured with the keyboard (Return on its cell, then
// Escape; Return again, then K) and with the pointer (a click on the cell,
// then Escape) at the launcher's smaller sizes: the one "Listening..." line
// is the shortcut card's, and the captured "[ key... ]" cell and the line
// are whole in sight in every frame of the capture, the page never jumping
// between two lines; after Escape or the bound key the focus ring is back
// on the cell, and Right goes on to the shortcut's controller cell, not to
// PLAY.
TEST_F(LauncherHost, ShortcutCaptureKeepsOneLineAndItsCellInSight)
{
    const int kUp = SDL_CONTROLLER_BUTTON_DPAD_UP, kDown = SDL_CONTROLLER_BUTTON_DPAD_DOWN,
              kLeft = SDL_CONTROLLER_BUTTON_DPAD_LEFT, kRight = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    const std::vector<PadStep> steps = {
        {kUp, 1, "Unknown Game|< Back", true},
        {kDown, 1, "Menu|(unbound)", true},
        key_step("Return", "Menu|[ key... ]"),
        key_step("Escape", "Menu|(unbound)"),
        {kRight, 1, "(unbound)|(unbound)"},
        {kLeft, 1, "Menu|(unbound)"},
        key_step("Return", "Menu|[ key... ]"),
        key_step("k", "Menu|K"),
        {kRight, 1, "K|(unbound)"},
        // The pointer's click on the cell (no focus ring while the
        // pointer is used), Escape, then Right from the cell.
        {kLeft, 1, "Menu|K"},
        click_step("|(none)"),
        key_step("Escape", "|(none)"),
        {kRight, 1, "K|(unbound)"},
    };
    for (const auto &size : kSmallSizes) {
        std::string at = size_name(size.width, size.height), log = dir + "/steps.txt", seen = dir + "/seen.txt";
        lay_small_window(dir, size.width, size.height);
        setup = [&](LauncherSettings &s, LauncherGameInfo &info) {
            ready_pad_player(s, info, steps, log);
            g_sight.dir = dir;
            // From the frame that shows the cell listening after Return or
            // the click to the frame that takes the key that ends the
            // capture.
            g_sight.what = [](const std::vector<DrawnRun> &runs) -> std::string {
                PadPlayer &p = g_pad_player;
                const PadStep *step = p.at < p.steps.size() ? &p.steps[p.at] : nullptr;
                bool starts = step && (step->click || (step->key && !strcmp(step->key, "Return")));
                if (starts && p.phase == PadPlayer::SETTLE && drawn_check(runs, "[ key... ]") != "not drawn")
                    g_sight.on = true;
                if (!step || (!starts && (!step->key || p.down))) g_sight.on = false;
                if (!g_sight.on) return "";
                return "cell " + line_sight(runs, "[ key... ]") + ", line " + line_sight(runs, kListening);
            };
            after_window_frames(sight_frame);
        };
        EntryRun r = entry(kPadPlayerRun);
        expect_pad_steps(log, steps, r.err);
        EXPECT_EQ(scratch_read(seen), "cell whole, line whole\n") << at << "\n" << r.err;
        std::string keep = "for f in '" + dir + "'/sight_*.png; do cp \"$f\" " + testing::TempDir() +
                           "launcher_shortcut_" + at + "_$(basename \"$f\"); done";
        EXPECT_EQ(system(keep.c_str()), 0);
        EXPECT_EQ(system(("rm -f '" + dir + "'/sight_*.png").c_str()), 0);
    }
}

// An Auto Map pass with the pad at the launcher's smaller sizes: its status
// line, "Auto Map n/8 - press ..." for each button in turn and "Auto Map -
// release the controller to continue" while the pressed button is held, is
// drawn whole inside the body from its first button to its last.
TEST_F(LauncherHost, AutoMapLineStaysInSightAtEverySize)
{
    const int kUp = SDL_CONTROLLER_BUTTON_DPAD_UP, kDown = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    const int kBound[8] = {SDL_CONTROLLER_BUTTON_B,
                           SDL_CONTROLLER_BUTTON_X,
                           SDL_CONTROLLER_BUTTON_Y,
                           SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                           SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                           SDL_CONTROLLER_BUTTON_BACK,
                           SDL_CONTROLLER_BUTTON_START,
                           SDL_CONTROLLER_BUTTON_A};
    std::vector<PadStep> steps = {
        {kUp, 1, "Unknown Game|< Back", true},
        {kDown, 1, "|Auto Map All", true},
        {SDL_CONTROLLER_BUTTON_A, 3, "|Cancel Auto Map"},
    };
    for (int b : kBound) steps.push_back({b, 3, nullptr});
    steps.back().expect = "|Auto Map All";
    std::string want;
    for (int k = 1; k <= 8; ++k) want += std::to_string(k) + "/8 whole\nrelease whole\n";
    for (const auto &size : kSmallSizes) {
        std::string at = size_name(size.width, size.height), log = dir + "/steps.txt", seen = dir + "/seen.txt";
        lay_small_window(dir, size.width, size.height);
        setup = [&](LauncherSettings &s, LauncherGameInfo &info) {
            // The player's pad by its GUID, so that Auto Map waits for it.
            SDL_Joystick *pad = ready_pad_player(s, info, steps, log);
            if (pad) SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(pad), s.Guid[0], sizeof s.Guid[0]);
            g_sight.dir = dir;
            // Each button's line once its step before has settled (steps
            // 2 to 9), the release line while a bound button is held.
            g_sight.what = [](const std::vector<DrawnRun> &runs) -> std::string {
                PadPlayer &p = g_pad_player;
                if (p.phase == PadPlayer::SETTLE && p.at >= 2 && p.at <= 9) {
                    std::string k = std::to_string(p.at - 1) + "/8";
                    return k + " " + line_sight(runs, "Auto Map " + k + " - press ");
                }
                if (p.phase == PadPlayer::DELIVER && p.at >= 3 && p.down && !p.up && p.frames_down >= 2)
                    return "release " + line_sight(runs, "Auto Map - release the controller to continue");
                return "";
            };
            after_window_frames(sight_frame);
        };
        EntryRun r = entry(kPadPlayerRun);
        expect_pad_steps(log, steps, r.err);
        EXPECT_EQ(scratch_read(seen), want) << at << "\n" << r.err;
        std::string keep = "for f in '" + dir + "'/sight_*.png; do cp \"$f\" " + testing::TempDir() +
                           "launcher_automap_" + at + "_$(basename \"$f\"); done";
        EXPECT_EQ(system(keep.c_str()), 0);
        EXPECT_EQ(system(("rm -f '" + dir + "'/sight_*.png").c_str()), 0);
    }
}

}   // namespace
