// The in-game menu and the launcher hand-off. In process: the menu's rows,
// clamps, enabled rules and the two-press Quit against a host record with a
// settable clock, mod rows committing through a provider table, and the
// hand-off's mapping of every setting in and out against the stand-in
// launcher. As a player meets it: the port on an Xvfb display driven over
// its control server, the menu drawn over the darkened game, a change saved
// to config.ini, a row disabled by another setting, and Quit.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/config_ini.h"
#include "frontend/ingame_menu.h"
#include "app/launcher_handoff.h"
#include "frontend/menu_render_imgui.h"
#include "frontend/window.h"
#include "host/disk_hle.h"
#include "host/fds_bios.h"
#include "launcher/video_rows.h"
#include "machine/ports.h"
#include "mods/mod_provider.h"
#include "tests/control_client.h"
#include "tests/imgui_text.h"
#include "tests/launcher_standin.h"
#include "tests/output_door.h"
#include "tests/scratch_disks.h"
#include "tests/window_run.h"
#include "ui_base/launcher_theme.h"

namespace {

// ---------------------------------------------------------------- the menu in process

RurSettings g_settings;
uint64_t g_now = 10000;
int g_quits, g_applied, g_saved, g_mods_changed;

struct Menu : testing::Test {
    RurUiHost host{};
    OstrelRuntimeUi *ui = nullptr;
    void SetUp() override
    {
        rur_settings_default(&g_settings);
        g_quits = g_applied = g_saved = g_mods_changed = 0;
        host.settings = &g_settings;
        host.title = "Velmorra";
        host.now_ms = [] { return g_now; };
        host.request_quit = [] { g_quits++; };
        host.apply_settings = [] { g_applied++; };
        host.save_settings = [](char *, size_t) {
            g_saved++;
            return 1;
        };
        host.mods_changed = [] { g_mods_changed++; };
        host.rom_path = "game.nes";
    }
    void TearDown() override { rur_ui_menu_destroy(); }
    void create()
    {
        ui = rur_ui_menu_create(&host);
        ASSERT_NE(ui, nullptr);
    }
    const OstrelRuntimeUiItem *row(const char *id)
    {
        for (size_t s = 0; s < ui->section_count; s++)
            for (size_t n = 0; n < ostrel_runtime_ui_section_item_count(ui, s); n++) {
                const OstrelRuntimeUiItem *item = ostrel_runtime_ui_section_item(ui, s, n);
                if (item->id && !strcmp(item->id, id)) return item;
            }
        return nullptr;
    }
    int set(const char *id, int v) { return ui->config.set_value(nullptr, row(id), v); }
    int get(const char *id)
    {
        int v = -999;
        EXPECT_EQ(ui->config.get_value(nullptr, row(id), &v), 1) << id;
        return v;
    }
    int enabled(const char *id) { return ui->config.is_enabled(nullptr, row(id)); }
    int run(const char *id) { return ui->config.run_action(nullptr, row(id)); }
};

TEST_F(Menu, CartridgeRowsSectionsAndControls)
{
    create();
    std::vector<std::string> sections(ui->section_names, ui->section_names + ui->section_count);
    EXPECT_EQ(sections, (std::vector<std::string>{"Display", "Graphics", "Audio", "System", "Controls"}));
    EXPECT_EQ(row("rur.disk.side"), nullptr);
    EXPECT_EQ(row("rur.shortcut.0"), nullptr);
    const OstrelRuntimeUiItem *first = ostrel_runtime_ui_section_item(ui, 4, 0);
    EXPECT_STREQ(first->id, "rur.shortcut.1");
    EXPECT_STREQ(first->label, "Menu: ESCAPE / RB");
    EXPECT_EQ(enabled("rur.shortcut.1"), 0);
    g_settings.bindings.shortcuts[RUR_SC_SCREENSHOT] = {0, 0};
    rur_ui_menu_refresh();
    EXPECT_STREQ(row("rur.shortcut.3")->label, "Screenshot: unbound");
    const char *system[] = {"system.resume", "rur.quit", "rur.states", "rur.rewind"};
    for (size_t n = 0; n < 4; n++) EXPECT_STREQ(ostrel_runtime_ui_section_item(ui, 3, n)->id, system[n]);
    // Save states need both state callbacks.
    EXPECT_EQ(enabled("rur.states"), 0);
    EXPECT_EQ(enabled("rur.rewind"), 0);
}

// A change the settings file does not take says so in the status line;
// rows say what they do.
TEST_F(Menu, RefusedSavesSayWhyAndRowsSayWhatTheyDo)
{
    host.save_settings = [](char *why, size_t size) {
        snprintf(why, size, "Not saved: /data/config.ini is read-only");
        return 0;
    };
    create();
    ostrel_runtime_ui_open(ui);
    ASSERT_EQ(ostrel_runtime_ui_open_section(ui, "Audio"), 1);
    ui->in_section = 1;
    ui->row = 1;   // Volume
    ostrel_runtime_ui_adjust_current(ui, -1, 0, 0);
    EXPECT_EQ(g_settings.volume, 95);
    EXPECT_STREQ(ui->status, "Not saved: /data/config.ini is read-only");

    EXPECT_STREQ(row("rur.quit")->help, "Close the game.");   // a cartridge has no disk save
    EXPECT_STREQ(row("rur.crop_sides")->help, "Hide 8 pixel columns at each side of the picture.");
    const struct {
        const char *id, *value;
    } actions[] = {{"rur.states", "OPEN"},
                   {"rur.rewind", "OPEN"},
                   {"rur.quit", nullptr},
                   {"system.resume", nullptr},
                   {"rur.shortcut.1", nullptr}};
    for (const auto &a : actions) {
        const OstrelRuntimeUiItem *item = row(a.id);
        ASSERT_NE(item, nullptr) << a.id;
        EXPECT_STREQ(item->action_value, a.value) << a.id;
    }
}

// A stored window scale larger than the screen holds (saved on a larger
// screen, or chosen in the launcher) stays stored and shown; the row says
// the window opens at the largest that fits, "-" steps down from the
// stored scale, and "+" stops at what the screen holds.
TEST_F(Menu, WindowScaleStepsFromTheStoredScale)
{
    host.window_scale_limit = [] { return 3; };
    create();
    ostrel_runtime_ui_open(ui);
    ASSERT_EQ(ostrel_runtime_ui_open_section(ui, "Display"), 1);
    const struct {
        int stored, delta, after;
        const char *status;
    } steps[] = {
        {10, -1, 9, "Saved"},
        {10, +1, 10, ""},   // the row's maximum: nothing to do
        {9, -1, 8, "Saved"},
        {4, -1, 3, "Saved"},
        {4, +1, 4, "Scale 3 is the largest this screen holds"},
        {3, +1, 3, "Scale 3 is the largest this screen holds"},
        {2, +1, 3, "Saved"},
    };
    for (const auto &s : steps) {
        g_settings.window_scale = s.stored;
        ostrel_runtime_ui_set_status(ui, nullptr);
        ui->in_section = 1;
        ui->row = 1;   // Window scale
        EXPECT_EQ(get("display.window_scale"), s.stored);
        ostrel_runtime_ui_adjust_current(ui, s.delta, 0, 0);
        EXPECT_EQ(g_settings.window_scale, s.after) << s.stored << " " << s.delta;
        EXPECT_STREQ(ui->status, s.status) << s.stored << " " << s.delta;
    }
    const struct {
        int stored;
        const char *help;
    } notes[] = {
        {10, "Scale 10 is more than this screen holds: the window opens at 3, the largest that fits."},
        {4, "Scale 4 is more than this screen holds: the window opens at 3, the largest that fits."},
        {3, "Resize the window in native-size steps."},
        {1, "Resize the window in native-size steps."},
    };
    for (const auto &n : notes) {
        g_settings.window_scale = n.stored;
        rur_ui_menu_refresh();
        EXPECT_STREQ(row("display.window_scale")->help, n.help) << n.stored;
    }
}

TEST_F(Menu, SettingsAreClampedAppliedAndSaved)
{
    create();
    const struct {
        const char *id;
        int value;
        int32_t RurSettings::*field;
        int stored;
    } cases[] = {
        {"display.window_scale", 12, &RurSettings::window_scale, 10},
        {"display.window_scale", 0, &RurSettings::window_scale, 1},
        {"display.fullscreen", 5, &RurSettings::fullscreen, 2},
        {"display.fullscreen", -1, &RurSettings::fullscreen, 0},
        {"audio.volume", 140, &RurSettings::volume, 100},
        {"audio.volume", -5, &RurSettings::volume, 0},
        {"audio.enabled", 7, &RurSettings::audio_enabled, 1},
        {"graphics.integer_scale", 0, &RurSettings::integer_scale, 0},
        {"graphics.linear_filter", 3, &RurSettings::linear_filter, 1},
        {"rur.crop_sides", 0, &RurSettings::crop_sides, 0},
    };
    for (const auto &c : cases) {
        int applied = g_applied;
        EXPECT_EQ(set(c.id, c.value), 1) << c.id << " " << c.value;
        EXPECT_EQ(g_settings.*c.field, c.stored) << c.id << " " << c.value;
        EXPECT_EQ(get(c.id), c.stored) << c.id;
        EXPECT_EQ(g_applied, applied + 1) << c.id;
    }
    // The menu object saves after each change it makes.
    ostrel_runtime_ui_open(ui);
    ASSERT_EQ(ostrel_runtime_ui_open_section(ui, "Audio"), 1);
    ui->row = 1;   // Volume
    int saved = g_saved;
    ostrel_runtime_ui_adjust_current(ui, +1, 1, 0);
    EXPECT_EQ(g_settings.volume, 5);
    EXPECT_EQ(g_saved, saved + 1);
}

// Every menu id of the settings table names a row the menu draws, which
// reads the field and sets it within the field's range: an id that no row
// draws would build, read 0 and refuse every change. Every row the menu
// draws with a value reads one.
TEST_F(Menu, EveryMenuIdOfTheSettingsTableIsARowThatReadsAndSetsItsField)
{
    struct Id {
        const char *id;
        int32_t *field;
        int lo, hi;   // a number's range; a switch (lo > hi) stores 1 for any value but 0
    };
#define ID_INT(field, section, key, def, lo, hi, menu, ...) {menu, &g_settings.field, lo, hi},
#define ID_BOOL(field, section, key, def, menu, ...)        {menu, &g_settings.field, 1, 0},
#define ID_ZBOOL(field, section, key, def, seen, menu, ...) {menu, &g_settings.field, 1, 0},
#define ID_TRI(...)
#define ID_TEXT(...)
    const Id ids[] = {RUR_SETTINGS_TABLE(ID)};
#undef ID_INT
#undef ID_BOOL
#undef ID_ZBOOL
#undef ID_TRI
#undef ID_TEXT
    rur_zapper_attach(2);   // the Zapper rows show with a Zapper attached
    create();
    int checked = 0;
    for (const Id &i : ids) {
        if (!i.id) continue;
        SCOPED_TRACE(i.id);
        ASSERT_NE(row(i.id), nullptr);
        bool flag = i.lo > i.hi;
        for (int v : flag ? std::vector<int>{0, 1, -1, 2, 0} : std::vector<int>{i.lo, i.hi, i.lo - 1, i.hi + 1}) {
            int want = flag ? v != 0 : v < i.lo ? i.lo : v > i.hi ? i.hi : v;
            EXPECT_EQ(set(i.id, v), 1) << v;
            EXPECT_EQ(*i.field, want) << v;
            EXPECT_EQ(get(i.id), want) << v;
        }
        checked++;
    }
    EXPECT_GE(checked, 9);
    // And the other way: every setting row the menu draws has a value (a
    // row without a table row or code of its own would read nothing).
    for (size_t sec = 0; sec < ui->section_count; sec++)
        for (size_t n = 0; n < ostrel_runtime_ui_section_item_count(ui, sec); n++) {
            const OstrelRuntimeUiItem *item = ostrel_runtime_ui_section_item(ui, sec, n);
            if (item->kind == OSTREL_RUNTIME_UI_ACTION) continue;
            int v;
            EXPECT_EQ(ui->config.get_value(nullptr, item, &v), 1) << item->id;
        }
    rur_zapper_attach(0);
}

TEST_F(Menu, WindowScaleIsDisabledOutsideWindowedMode)
{
    create();
    for (int fullscreen : {0, 1, 2}) {
        g_settings.fullscreen = fullscreen;
        EXPECT_EQ(enabled("display.window_scale"), fullscreen == 0) << fullscreen;
    }
    host.state_save = [](uint8_t **, size_t *, char *, size_t) { return 1; };
    host.state_restore = [](const uint8_t *, size_t, char *, size_t) { return 1; };
    rur_ui_menu_destroy();
    create();
    EXPECT_EQ(enabled("rur.states"), 1);
    host.states_available = [] { return 0; };
    rur_ui_menu_destroy();
    create();
    EXPECT_EQ(enabled("rur.rewind"), 0);
}

TEST_F(Menu, QuitAsksTwiceWithinThreeSeconds)
{
    create();
    const struct {
        uint64_t gap;
        bool reopen;   // the menu opens between the presses
        int quits;
    } cases[] = {{0, false, 1}, {2999, false, 1}, {3000, false, 0}, {10, true, 0}};
    for (const auto &c : cases) {
        g_quits = 0;
        ostrel_runtime_ui_open(ui);
        g_now += 100000;
        EXPECT_EQ(run("rur.quit"), 0);
        EXPECT_STREQ(ui->status, "Press again to quit");
        if (c.reopen) {
            ostrel_runtime_ui_close(ui);
            ostrel_runtime_ui_open(ui);
        }
        g_now += c.gap;
        EXPECT_EQ(run("rur.quit"), c.quits) << c.gap;
        EXPECT_EQ(g_quits, c.quits) << c.gap;
        ostrel_runtime_ui_close(ui);
    }
}

// A provider with one package "pk" and two features: "look" with a yes/no,
// a two-way choice, an empty choice and a number option, and "sound",
// concealed while off.
struct FakeMods {
    int look = 1, sound = 0;
    char flag[8] = "true", choice[16] = "wide", number[8] = "7";
    int commits = 0, fail_commit = 0;
    std::string last_set, rom;
} g_mods;

int fm_feature_count(void *) { return 2; }
int fm_feature_get(void *, int i, OstrelLauncherCModFeature *f)
{
    memset(f, 0, sizeof *f);
    snprintf(f->package_id, sizeof f->package_id, "pk");
    snprintf(f->id, sizeof f->id, i ? "sound" : "look");
    snprintf(f->name, sizeof f->name, i ? "Sound" : "Look");
    snprintf(f->description, sizeof f->description, "About %s", f->name);
    f->enabled = i ? g_mods.sound : g_mods.look;
    f->concealable = i == 1;
    return 1;
}
int fm_option_get(void *, const char *, const char *feature, int j, OstrelLauncherCModOption *o)
{
    memset(o, 0, sizeof *o);
    if (strcmp(feature, "look") || j > 3) return 0;
    static const char *ids[] = {"flag", "shape", "empty", "size"};
    snprintf(o->id, sizeof o->id, "%s", ids[j]);
    snprintf(o->label, sizeof o->label, "Option %s", ids[j]);
    o->type = j == 0 ? 0 : j == 3 ? 2 : 1;
    snprintf(o->value, sizeof o->value, "%s", j == 0 ? g_mods.flag : j == 3 ? g_mods.number : g_mods.choice);
    o->min = 1;
    o->max = 9;
    o->step = 2;
    if (j == 0) snprintf(o->description, sizeof o->description, "Flag it");
    return 1;
}
int fm_choice_get(void *, const char *, const char *, const char *option, int k, OstrelLauncherCModChoice *c)
{
    if (strcmp(option, "shape") || k > 1) return 0;
    snprintf(c->value, sizeof c->value, k ? "wide" : "tall");
    snprintf(c->label, sizeof c->label, k ? "Wide" : "Tall");
    return 1;
}
int fm_enable(void *, const char *, const char *feature, int on)
{
    (!strcmp(feature, "look") ? g_mods.look : g_mods.sound) = on;
    return 1;
}
int fm_set_option(void *, const char *, const char *, const char *option, const char *value)
{
    g_mods.last_set = std::string(option) + "=" + value;
    return 1;
}
int fm_commit(void *, const char *rom)
{
    g_mods.commits++;
    g_mods.rom = rom;
    return !g_mods.fail_commit;
}
const char *fm_error(void *) { return g_mods.fail_commit ? "the pack is locked" : ""; }

TEST_F(Menu, ModRowsCommitThroughTheProvider)
{
    g_mods = FakeMods{};
    OstrelLauncherCModProvider p{};
    p.feature_count = fm_feature_count;
    p.feature_get = fm_feature_get;
    p.feature_option_get = fm_option_get;
    p.feature_choice_get = fm_choice_get;
    p.feature_enable = fm_enable;
    p.feature_set_option = fm_set_option;
    p.commit = fm_commit;
    p.error = fm_error;
    host.mods = &p;
    create();
    // The empty choice takes no row and no number; "sound" is concealed.
    const struct {
        const char *id, *label, *help;
        int kind, value;
    } rows[] = {
        {"rur.mod.0", "Look", "About Look", OSTREL_RUNTIME_UI_TOGGLE, 1},
        {"rur.mod.1", "Option flag", "Look: Flag it", OSTREL_RUNTIME_UI_TOGGLE, 1},
        {"rur.mod.2", "Option shape", "Look", OSTREL_RUNTIME_UI_CHOICE, 1},
        {"rur.mod.3", "Option size", "Look", OSTREL_RUNTIME_UI_RANGE, 7},
    };
    for (const auto &r : rows) {
        const OstrelRuntimeUiItem *item = row(r.id);
        ASSERT_NE(item, nullptr) << r.id;
        EXPECT_STREQ(item->section, "Mods");
        EXPECT_STREQ(item->label, r.label);
        EXPECT_STREQ(item->help, r.help);
        EXPECT_EQ(item->kind, r.kind) << r.id;
        EXPECT_EQ(get(r.id), r.value) << r.id;
        EXPECT_EQ(enabled(r.id), 1) << r.id;
    }
    EXPECT_EQ(row("rur.mod.4"), nullptr);
    EXPECT_EQ(row("rur.mod.3")->step, 2);

    EXPECT_EQ(set("rur.mod.2", 0), 1);
    EXPECT_EQ(g_mods.last_set, "shape=tall");
    EXPECT_EQ(set("rur.mod.2", 2), 0);   // outside the choices: refused at once
    EXPECT_EQ(set("rur.mod.1", 0), 1);
    EXPECT_EQ(g_mods.last_set, "flag=false");
    EXPECT_EQ(set("rur.mod.3", 5), 1);
    EXPECT_EQ(g_mods.last_set, "size=5");
    EXPECT_EQ(g_mods.commits, 3);
    EXPECT_EQ(g_mods.rom, "game.nes");
    EXPECT_EQ(g_mods_changed, 3);
    EXPECT_EQ(g_applied, 0);

    // Options follow their feature; a failed commit shows the provider's text.
    EXPECT_EQ(set("rur.mod.0", 0), 1);
    EXPECT_EQ(g_mods.look, 0);
    EXPECT_EQ(enabled("rur.mod.1"), 0);
    EXPECT_EQ(enabled("rur.mod.0"), 1);
    g_mods.fail_commit = 1;
    EXPECT_EQ(set("rur.mod.0", 1), 0);
    EXPECT_STREQ(ui->status, "the pack is locked");
    EXPECT_EQ(g_mods_changed, 4);
}

// The Dear ImGui renderer on a context of the test's own, frames drawn
// without a backend.
struct Renderer : Menu {
    ImGuiContext *context = nullptr;
    void SetUp() override
    {
        Menu::SetUp();
        context = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        unsigned char *pixels;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        create();
        ostrel_runtime_ui_open(ui);
    }
    void TearDown() override
    {
        ImGui::DestroyContext(context);
        Menu::TearDown();
    }
    void frame(float w, float h, float seconds)
    {
        ImGui::GetIO().DisplaySize = ImVec2(w, h);
        ImGui::GetIO().DeltaTime = seconds;
        ImGui::NewFrame();
        ostrel_runtime_ui_render_imgui(ui);
        ImGui::Render();
    }
    bool child(const char *name)
    {
        for (ImGuiWindow *w : context->Windows)
            if (strstr(w->Name, name) && w->WasActive) return true;
        return false;
    }
};

TEST_F(Renderer, WindowSizeAndPanesFollowTheDisplay)
{
    const struct {
        float w, h;
        int touch;
        float ww, wh;
        bool two;
    } cases[] = {
        {1280, 720, 0, 780, 672, true},    {600, 500, 0, 552, 452, false}, {1920, 1080, 0, 780, 680, true},
        {1920, 1080, 1, 1866, 1026, true}, {800, 600, 1, 760, 560, false},
    };
    for (const auto &c : cases) {
        ui->config.layout_flags = c.touch;
        frame(c.w, c.h, 1 / 60.0f);
        frame(c.w, c.h, 1 / 60.0f);
        ImGuiWindow *w = ImGui::FindWindowByName("##ostrel-runtime-ui");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Size.x, c.ww) << c.w << "x" << c.h << " touch " << c.touch;
        EXPECT_EQ(w->Size.y, c.wh) << c.w << "x" << c.h << " touch " << c.touch;
        EXPECT_EQ(child("##sections"), c.two) << c.w;
        EXPECT_EQ(child("##content"), !c.two) << c.w;
    }
}

TEST_F(Renderer, StatusLastsThreeSecondsAtAnyFrameRate)
{
    for (int rate : {30, 60, 144}) {
        ostrel_runtime_ui_set_status(ui, "Press again to quit");
        ASSERT_EQ(ui->status_frames, 180u);
        for (int f = 0; f < 3 * rate - 2; f++) frame(1280, 720, 1.0f / (float)rate);
        EXPECT_NE(ui->status_frames, 0u) << rate;
        for (int f = 0; f < 3; f++) frame(1280, 720, 1.0f / (float)rate);
        EXPECT_EQ(ui->status_frames, 0u) << rate;
    }
}

// The page follows the section under the pointer, but not while the
// pointer travels from the section list toward the page: a path from a
// section's name to the page keeps that section's page whatever sections it
// crosses. A pointer that rests on a crossed section, or moves over it any
// other way, switches to it; the window keeps drawing while one waits.
TEST_F(Renderer, ThePageFollowsThePointerButNotOnItsWayToThePage)
{
    auto draw = [&] { frame(720, 720, 1 / 60.0f); };
    // A new size holds the pointer off for a moment (the window moved
    // under it): settled first.
    ImGui::GetIO().AddMousePosEvent(10, 10);
    frame(700, 700, 1 / 60.0f);
    for (int f = 0; f < 20; f++) draw();
    ImGuiWindow *list = nullptr;
    for (ImGuiWindow *w : context->Windows)
        if (strstr(w->Name, "##sections")) list = w;
    ASSERT_NE(list, nullptr);
    const LauncherTheme t = launcher_theme_by_name("nes");
    const float x = list->Rect().Min.x + 50, page = list->Rect().Max.x + 100;
    auto section = [&](int i) { return list->Rect().Min.y + t.space_l + (float)i * (t.row_height + t.space_s) + 22; };
    // The pointer moved through the points in steps of at most 6 pixels,
    // a frame each.
    auto move = [&](std::initializer_list<ImVec2> points) {
        ImVec2 at = ImGui::GetIO().MousePos;
        for (ImVec2 p : points) {
            int n = (int)(std::max(std::fabs(p.x - at.x), std::fabs(p.y - at.y)) / 6) + 1;
            for (int k = 1; k <= n; k++) {
                ImGui::GetIO().AddMousePosEvent(at.x + (p.x - at.x) * (float)k / (float)n,
                                                at.y + (p.y - at.y) * (float)k / (float)n);
                draw();
            }
            at = p;
        }
    };
    enum { DISPLAY, GRAPHICS, AUDIO, SYSTEM };
    const struct {
        const char *what;
        int from;
        std::vector<ImVec2> path;   // after the section's name
    } travels[] = {
        {"Audio, up across Graphics", AUDIO, {{x + 60, section(GRAPHICS)}, {page, section(GRAPHICS)}}},
        {"Audio, a curve over Graphics",
         AUDIO,
         {{x + 40, section(GRAPHICS) + 10}, {x + 90, section(GRAPHICS) - 5}, {page, section(DISPLAY)}}},
        {"Display, down across Graphics and Audio", DISPLAY, {{x + 110, section(AUDIO)}, {page, section(SYSTEM)}}},
        {"Graphics, up across Display", GRAPHICS, {{x + 70, section(DISPLAY)}, {page, section(DISPLAY) - 10}}},
        {"System, up across Audio and Graphics", SYSTEM, {{x + 80, section(GRAPHICS) - 10}, {page, section(DISPLAY)}}},
    };
    for (const auto &c : travels) {
        move({{page, section(c.from)}, {x, section(c.from)}});   // back to the name
        ASSERT_EQ(ui->section, (size_t)c.from) << c.what;
        for (ImVec2 p : c.path) {
            move({p});
            EXPECT_EQ(ui->section, (size_t)c.from) << c.what << " at " << p.x << "," << p.y;
        }
        EXPECT_EQ(ostrel_runtime_ui_imgui_waiting(), 0) << c.what;
    }

    // Stopped on a crossed section: it waits a few frames, then switches.
    move({{page, section(AUDIO)}, {x, section(AUDIO)}, {x + 60, section(GRAPHICS)}});
    ASSERT_EQ(ui->section, (size_t)AUDIO);
    EXPECT_EQ(ostrel_runtime_ui_imgui_waiting(), 1);
    EXPECT_EQ(rur_ui_busy() + rur_ui_busy(), 2) << "the window keeps drawing";
    draw();
    draw();
    EXPECT_EQ(ui->section, (size_t)AUDIO) << "no switch at the first still frames";
    for (int f = 0; f < 30; f++) draw();
    EXPECT_EQ(ui->section, (size_t)GRAPHICS) << "a rest switches";
    EXPECT_EQ(ostrel_runtime_ui_imgui_waiting(), 0);

    // Any other way over a section switches at once: straight down, back
    // to the left, or away from the page.
    const struct {
        const char *what;
        int from, to;
        ImVec2 step;
    } others[] = {
        {"straight down", GRAPHICS, AUDIO, {x, section(AUDIO)}},
        {"down and to the left", AUDIO, SYSTEM, {x - 20, section(SYSTEM)}},
        {"up, steeper than the page's top", SYSTEM, AUDIO, {x + 4, section(AUDIO)}},
    };
    for (const auto &c : others) {
        move({{x, section(c.from)}});
        ASSERT_EQ(ui->section, (size_t)c.from) << c.what;
        move({c.step});
        EXPECT_EQ(ui->section, (size_t)c.to) << c.what;
    }
    // The keys move the section while one waits: the wait is dropped.
    move({{x, section(AUDIO)}, {x + 60, section(GRAPHICS)}});
    ASSERT_EQ(ostrel_runtime_ui_imgui_waiting(), 1);
    ui->in_section = 0;   // the section list has the keys
    ostrel_runtime_ui_handle_input(ui, OSTREL_RUNTIME_UI_INPUT_DOWN, 1, 0);
    for (int f = 0; f < 30; f++) draw();
    EXPECT_EQ(ui->section, (size_t)SYSTEM);
    EXPECT_EQ(ostrel_runtime_ui_imgui_waiting(), 0);
}

// The menu as the window draws it: the window's fonts (the save-state
// module loads them into the context), a display the size of the window at
// each scale, and the text read back from the draw data.
struct DrawnMenu : Menu {
    ImGuiContext *context = nullptr;
    void SetUp() override
    {
        Menu::SetUp();
        context = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        rur_state_ui_init(nullptr, &host);   // the built-in font alone when assets/fonts has none
        unsigned char *pixels;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override
    {
        rur_state_ui_shutdown();
        ImGui::DestroyContext(context);
        Menu::TearDown();
    }
    // The runs of the last of three frames on a display side x side.
    std::vector<DrawnRun> draw(float side)
    {
        for (int f = 0; f < 3; f++) {
            ImGui::GetIO().DisplaySize = ImVec2(side, side);
            ImGui::GetIO().DeltaTime = 1.0f / 600;
            ImGui::NewFrame();
            ostrel_runtime_ui_render_imgui(ui);
            ImGui::Render();
        }
        return drawn_runs(ImGui::GetDrawData());
    }
    void nav(std::initializer_list<OstrelRuntimeUiInput> steps)
    {
        for (OstrelRuntimeUiInput code : steps) ostrel_runtime_ui_handle_input(ui, code, 1, 0);
    }
    // The section of that name, entered, with its first row selected.
    void enter(const char *section)
    {
        ASSERT_TRUE(ostrel_runtime_ui_open_section(ui, section)) << section;
        ui->in_section = 1;
        ui->row = 0;
    }
};

constexpr OstrelRuntimeUiInput UP = OSTREL_RUNTIME_UI_INPUT_UP, DOWN = OSTREL_RUNTIME_UI_INPUT_DOWN,
                               ACCEPT = OSTREL_RUNTIME_UI_INPUT_ACCEPT;

// Characters a keyboard types beyond ASCII (the euro sign, Latin-1's ß
// and é, Latin Extended-A's Ł), in a status line as a mod's message may
// bring them: drawn with their own glyphs, not the font's fallback, in the
// small font of a 1x window and the large one of a 4x window.
TEST_F(DrawnMenu, TypedCharactersDrawTheirGlyphs)
{
    host.title = "Velmorra";
    create();
    const char *text = "Price: 5 \xE2\x82\xAC, Stra\xC3\x9F"
                       "e, caf\xC3\xA9, \xC5\x81\xC3\xB3"
                       "d\xC5\xBA";
    for (int scale : {1, 4}) {
        ostrel_runtime_ui_open(ui);
        enter("System");
        ostrel_runtime_ui_set_status(ui, text);
        EXPECT_EQ(drawn_check(draw(240.0f * scale), text), "") << scale << "x";
        ostrel_runtime_ui_close(ui);
    }
}

// At the window's 1x, 3x and 4x (and the sizes between): the texts a player
// needs show whole, none on another or under a button, and the selected
// row is in view whatever the page's length.
TEST_F(DrawnMenu, EveryTextShowsWholeAtEachScale)
{
    host.title = "Velmorra";
    host.is_fds = 1;
    host.window_scale_limit = [] { return 3; };
    g_settings.window_scale = 10;   // saved on a larger screen
    const int8_t unset[2] = {-1, -1}, cli[2] = {1, -1};
    testing::internal::CaptureStdout();
    host_hle_setup(unset, unset, cli, (int16_t)0xFFFF, "", 0);
    rur_host_hle_context()->fds_program = 1;
    rur_host_hle_context()->anchor_known = 0;
    rur_host_hle_user_set(0, 1);
    testing::internal::GetCapturedStdout();
    create();
    const char *mod_error = "Change this mod in the launcher, then restart the game.";
    const struct {
        const char *name;
        std::function<void(DrawnMenu *)> setup;
        std::vector<std::string> texts;
    } scenes[] = {
        {"quit asks again",
         [](DrawnMenu *m) {
             m->enter("System");
             m->ui->row = 1;
             m->nav({ACCEPT});
         },
         {"Press again to quit", "Quit", "Close the game (the disk save is written first).", "OPEN", "Resume",
          "Enter / A  Select", "Backspace / B  Back", "D-pad / Arrows  Navigate", "Velmorra", "FAMICOM DISK SYSTEM"}},
        {"a change saved",
         [](DrawnMenu *m) {
             m->enter("Audio");
             m->nav({ACCEPT});
         },
         {"Saved", "Resume"}},
        {"a mod's error",
         [mod_error](DrawnMenu *m) {
             m->enter("System");
             ostrel_runtime_ui_set_status(m->ui, mod_error);
         },
         {mod_error, "Resume"}},
        {"a refused disk option",
         [](DrawnMenu *m) {
             m->enter("Disk Drive");
             m->ui->row = 3;
         },
         {"Auto disk swap", "Unavailable: no disk-ID check anchor is known for this BIOS.", "Game default"}},
        {"the last row of the controls",
         [](DrawnMenu *m) {
             m->enter("Controls");
             m->nav({UP});
         },
         {"Rewind: F8 / BACK+R3", "Change bindings in the launcher's Controls page."}},
        {"a stored scale the screen does not hold",
         [](DrawnMenu *m) {
             m->enter("Display");
             m->ui->row = 1;
             rur_ui_menu_refresh();
         },
         {"Window scale", "Scale 10 is more than this screen holds: the window opens at 3, the largest that fits.",
          "10"}},
    };
    for (int scale : {1, 2, 3, 4, 5, 6}) {
        for (const auto &scene : scenes) {
            ostrel_runtime_ui_close(ui);
            ostrel_runtime_ui_open(ui);
            ostrel_runtime_ui_set_status(ui, nullptr);
            scene.setup(this);
            std::vector<DrawnRun> runs = draw(240.0f * scale);
            for (const std::string &text : scene.texts)
                EXPECT_EQ(drawn_check(runs, text), "") << scale << "x, " << scene.name << ": \"" << text << "\"";
            EXPECT_EQ(drawn_collisions(runs), "") << scale << "x, " << scene.name;
        }
        // Each shortcut row in turn, selected: its label beside or above "OPEN".
        ostrel_runtime_ui_close(ui);
        ostrel_runtime_ui_open(ui);
        ostrel_runtime_ui_set_status(ui, nullptr);
        enter("Controls");
        for (size_t n = 0; n < ostrel_runtime_ui_page_entry_count(ui); n++, nav({DOWN})) {
            char name[112];
            const OstrelRuntimeUiItem *item = ostrel_runtime_ui_page_entry(ui, n, name, sizeof name);
            std::vector<DrawnRun> runs = draw(240.0f * scale);
            EXPECT_EQ(drawn_check(runs, item->label), "") << scale << "x, controls row " << n;
            EXPECT_EQ(drawn_check(runs, "OPEN"), "not drawn") << scale << "x, controls row " << n;   // read-only
            EXPECT_EQ(drawn_collisions(runs), "") << scale << "x, controls row " << n;
        }
    }
}

// ---------------------------------------------------------------- the hand-off

struct Handoff : testing::Test {
    RurSettings s;
    void SetUp() override
    {
        rur_settings_default(&s);
        rur_launcher_standin = RurLauncherStandin{};
    }
    int launch(const char **rom, int is_fds, const rur_fds_bios_request *bios = nullptr,
               const char *config = "/games/nes/config.ini")
    {
        return rur_ui_launcher(&s, config, nullptr, rom, is_fds, bios, nullptr);
    }
};

TEST_F(Handoff, SettingsGoOutInTheLaunchersTerms)
{
    s.window_scale = 4;
    s.fullscreen = 2;
    s.vsync = 0;
    s.volume = 35;
    s.zapper_mouse = 0;
    s.rewind_depth = 120;
    snprintf(s.player_name, sizeof s.player_name, "Ann");
    snprintf(s.fds_bios, sizeof s.fds_bios, "disksys.rom");
    snprintf(s.bindings.device[1], sizeof s.bindings.device[1], "0300abcd");
    s.bindings.deadzone[1] = 40;
    for (int b = 0; b < 8; b++) s.bindings.buttons[0][b] = {100 + b, 200 + b};   // A, B, Select, Start, Up ...
    for (int k = 0; k < RUR_SHORTCUTS; k++) s.bindings.shortcuts[k] = {50 + k, 60 + k};
    const char *rom = "roms/game.nes";
    ASSERT_EQ(launch(&rom, 0), 0);
    const RurLauncherStandin &r = rur_launcher_standin;
    const LauncherSettings &l = r.handed;
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.preserve_sdl, 1);
    EXPECT_STREQ(r.title, "game - Launcher");
    EXPECT_STREQ(r.base_dir, ".");
    EXPECT_STREQ(r.rom_path, "roms/game.nes");
    EXPECT_EQ(r.chosen_size, 1024u);
    EXPECT_EQ(l.WindowScale, 4);
    EXPECT_EQ(l.Fullscreen, 2);
    EXPECT_EQ(l.VSync, 2);
    EXPECT_EQ(l.Volume, 35);
    EXPECT_EQ(l.Zapper.Mouse, -1);
    EXPECT_EQ(l.Zapper.Crosshair, 1);
    EXPECT_EQ(l.Rewind.Depth, 120);
    EXPECT_STREQ(l.PlayerName, "Ann");
    EXPECT_STREQ(l.Bios, "disksys.rom");
    EXPECT_STREQ(l.GuidP2, "0300abcd");
    EXPECT_EQ(l.DeadzoneP2, 40);
    // Up, Down, Left, Right, A, B, Start, Select.
    const int order[8] = {4, 5, 6, 7, 0, 1, 3, 2};
    for (int e = 0; e < 8; e++) {
        EXPECT_EQ(l.Keys[0][e], 100 + order[e]) << e;
        EXPECT_EQ(l.Pads[0][e], 200 + order[e]) << e;
    }
    // A cartridge leaves the disk shortcut out.
    const LauncherGameInfo *g = r.info;
    ASSERT_EQ(g->shortcut_count, 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(l.ShortcutKeys[i], 51 + i) << i;
        EXPECT_STREQ(g->shortcut_labels[i], rur_shortcut_label(i + 1));
    }
    EXPECT_STREQ(g->shortcut_labels[0], "Menu");
    RurSettings d;
    rur_settings_default(&d);
    EXPECT_EQ(g->shortcut_default_keys[0], d.bindings.shortcuts[RUR_SC_MENU].key);
    EXPECT_EQ(g->defaults->WindowScale, d.window_scale);
    EXPECT_EQ(g->defaults->Keys[0][4], d.bindings.buttons[0][0].key);
}

TEST_F(Handoff, SettingsComeBackClampedWhateverTheAction)
{
    const struct {
        const char *what;
        void (*edit)(LauncherSettings &);
        bool (*check)(const RurSettings &);
    } cases[] = {
        {"scale 0", [](LauncherSettings &l) { l.WindowScale = 0; },
         [](const RurSettings &r) { return r.window_scale == 1; }},
        {"scale 11", [](LauncherSettings &l) { l.WindowScale = 11; },
         [](const RurSettings &r) { return r.window_scale == 10; }},
        {"fullscreen 3", [](LauncherSettings &l) { l.Fullscreen = 3; },
         [](const RurSettings &r) { return r.fullscreen == 2; }},
        {"integer 5", [](LauncherSettings &l) { l.IntegerScale = 5; },
         [](const RurSettings &r) { return r.integer_scale == 1; }},
        {"crop 0", [](LauncherSettings &l) { l.CropSides = 0; },
         [](const RurSettings &r) { return r.crop_sides == 0; }},
        {"linear 2", [](LauncherSettings &l) { l.LinearFiltering = 2; },
         [](const RurSettings &r) { return r.linear_filter == 1; }},
        {"vsync 3", [](LauncherSettings &l) { l.VSync = 3; }, [](const RurSettings &r) { return r.vsync == 1; }},
        {"vsync 2", [](LauncherSettings &l) { l.VSync = 2; }, [](const RurSettings &r) { return r.vsync == 0; }},
        {"vsync 0", [](LauncherSettings &l) { l.VSync = 0; }, [](const RurSettings &r) { return r.vsync == 0; }},
        {"audio 9", [](LauncherSettings &l) { l.EnableAudio = 9; },
         [](const RurSettings &r) { return r.audio_enabled == 1; }},
        {"volume 101", [](LauncherSettings &l) { l.Volume = 101; },
         [](const RurSettings &r) { return r.volume == 100; }},
        {"volume -1", [](LauncherSettings &l) { l.Volume = -1; }, [](const RurSettings &r) { return r.volume == 0; }},
        {"skip 4", [](LauncherSettings &l) { l.SkipLauncher = 4; },
         [](const RurSettings &r) { return r.skip_launcher == 1; }},
        {"rewind on", [](LauncherSettings &l) { l.Rewind.Enabled = 2; },
         [](const RurSettings &r) { return r.rewind_enabled == 1; }},
        {"depth 1000", [](LauncherSettings &l) { l.Rewind.Depth = 1000; },
         [](const RurSettings &r) { return r.rewind_depth == 240; }},
        {"depth 1", [](LauncherSettings &l) { l.Rewind.Depth = 1; },
         [](const RurSettings &r) { return r.rewind_depth == 4; }},
        {"interval 0", [](LauncherSettings &l) { l.Rewind.Interval = 0; },
         [](const RurSettings &r) { return r.rewind_interval == 1; }},
        {"interval 61", [](LauncherSettings &l) { l.Rewind.Interval = 61; },
         [](const RurSettings &r) { return r.rewind_interval == 60; }},
        {"hd pack",
         [](LauncherSettings &l) {
             l.HdPackEnabled = 3;
             snprintf(l.HdPackDir, sizeof l.HdPackDir, "packs/hd");
         },
         [](const RurSettings &r) { return r.hd_pack_enabled == 1 && !strcmp(r.hd_pack_dir, "packs/hd"); }},
        {"zapper 0",
         [](LauncherSettings &l) {
             l.Zapper.Mouse = 0;
             l.Zapper.Crosshair = 0;
         },
         [](const RurSettings &r) { return r.zapper_mouse == 1 && r.zapper_crosshair == 1; }},
        {"zapper -1",
         [](LauncherSettings &l) {
             l.Zapper.Mouse = -1;
             l.Zapper.Crosshair = -2;
         },
         [](const RurSettings &r) { return r.zapper_mouse == 0 && r.zapper_crosshair == 0; }},
        {"sources",
         [](LauncherSettings &l) {
             l.SourceP1 = 3;
             l.SourceP2 = -1;
         },
         [](const RurSettings &r) { return r.bindings.source[0] == 2 && r.bindings.source[1] == 0; }},
        {"dead zones",
         [](LauncherSettings &l) {
             l.Deadzone = 150;
             l.DeadzoneP2 = -4;
         },
         [](const RurSettings &r) { return r.bindings.deadzone[0] == 100 && r.bindings.deadzone[1] == 0; }},
        {"texts cut",
         [](LauncherSettings &l) {
             memset(l.PlayerName, 'x', sizeof l.PlayerName);
             memset(l.GuidP1, 'g', sizeof l.GuidP1);
         },
         [](const RurSettings &r) { return strlen(r.player_name) == 63 && strlen(r.bindings.device[0]) == 39; }},
        {"bios", [](LauncherSettings &l) { snprintf(l.Bios, sizeof l.Bios, "b.rom"); },
         [](const RurSettings &r) { return !strcmp(r.fds_bios, "b.rom"); }},
        {"buttons",
         [](LauncherSettings &l) {
             for (int e = 0; e < 8; e++) l.Keys[1][e] = 10 + e, l.Pads[1][e] = 20 + e;
         },
         [](const RurSettings &r) {   // A is entry 4, Select entry 7, Up entry 0
             return r.bindings.buttons[1][0].key == 14 && r.bindings.buttons[1][2].pad == 27 &&
                    r.bindings.buttons[1][4].key == 10;
         }},
    };
    for (int action : {0, 1, 7}) {
        for (const auto &c : cases) {
            rur_settings_default(&s);
            const char *rom = "game.nes";
            launch(&rom, 0);   // the record as the hand-off fills it
            rur_launcher_standin.edited = rur_launcher_standin.handed;
            c.edit(rur_launcher_standin.edited);
            rur_launcher_standin.edit = 1;
            rur_launcher_standin.action = action;
            EXPECT_EQ(launch(&rom, 0), action == 0 ? 0 : action == 1 ? 1 : 2) << c.what;
            EXPECT_TRUE(c.check(s)) << c.what << " action " << action;
            rur_launcher_standin = RurLauncherStandin{};
        }
    }
}

TEST_F(Handoff, ShortcutPositionsFollowTheImageKind)
{
    for (int is_fds : {0, 1}) {
        rur_settings_default(&s);
        s.bindings.shortcuts[RUR_SC_DISK] = {77, 78};
        int menu_key = s.bindings.shortcuts[RUR_SC_MENU].key;
        const char *rom = "game.nes";
        launch(&rom, is_fds);
        EXPECT_EQ(rur_launcher_standin.handed.ShortcutKeys[0], is_fds ? 77 : menu_key);
        EXPECT_EQ(rur_launcher_standin.handed.ShortcutPads[0], is_fds ? 78 : s.bindings.shortcuts[RUR_SC_MENU].pad);
        LauncherSettings e = rur_launcher_standin.handed;
        for (int i = 0; i < 8; i++) e.ShortcutKeys[i] = 300 + i;
        rur_launcher_standin.edited = e;
        rur_launcher_standin.edit = 1;
        launch(&rom, is_fds);
        const LauncherGameInfo *g = rur_launcher_standin.info;
        EXPECT_EQ(g->shortcut_count, is_fds ? 7 : 6);
        // Launcher position i goes back to shortcut i + 1 (cartridge) or i (disk).
        for (int k = 0; k < RUR_SHORTCUTS; k++) {
            int expect = is_fds ? 300 + k : k == 0 ? 77 : 300 + k - 1;
            EXPECT_EQ(s.bindings.shortcuts[k].key, expect) << is_fds << " " << k;
        }
        if (is_fds) {
            EXPECT_STREQ(g->shortcut_labels[0], "Disk (show / swap side)");
            EXPECT_STREQ(g->console_name, "FAMICOM DISK SYSTEM");
            EXPECT_STREQ(g->media_noun, "Disk");
            ASSERT_EQ(g->alt_rom_pattern_count, 3);
            EXPECT_STREQ(g->alt_rom_patterns[1], "*.qd");
            EXPECT_STREQ(g->alt_rom_patterns[2], "*.nes");   // a cartridge may follow a disk
            EXPECT_STREQ(g->rom_filter_text, "Famicom Disk System image or NES ROM (.fds .qd .nes)");
        } else {
            EXPECT_STREQ(g->console_name, "NINTENDO ENTERTAINMENT SYSTEM");
            EXPECT_STREQ(g->media_noun, "ROM");
            EXPECT_EQ(g->alt_rom_patterns, nullptr);
        }
        rur_launcher_standin = RurLauncherStandin{};
    }
}

TEST_F(Handoff, DescriptorPathsTitleBiosAndTheChosenImage)
{
    const struct {
        const char *config, *rom;
        const char *rom_cfg, *cheats, *title;
    } cases[] = {
        // This build has no game of its own: the ROM the interpreter
        // remembers goes to a file of its own beside the port's rom.cfg.
        {"/games/nes/config.ini", "C:\\roms\\my.game.v1.nes", "/games/nes/rom-interp.cfg", "/games/nes/cheats.txt",
         "my.game.v1"},
        {"dir\\sub/x\\config.ini", "game", "dir\\sub/x\\rom-interp.cfg", "dir\\sub/x\\cheats.txt", "game"},
        {"config.ini", nullptr, "rom-interp.cfg", "cheats.txt", "NES"},
        {nullptr, "a/b.nes", "rom-interp.cfg", "cheats.txt", "b"},
    };
    for (const auto &c : cases) {
        const char *rom = c.rom;
        ASSERT_EQ(launch(&rom, 0, nullptr, c.config), 0);
        const LauncherGameInfo *g = rur_launcher_standin.info;
        EXPECT_STREQ(g->rom_cfg_path, c.rom_cfg);
        EXPECT_STREQ(g->cheats_path, c.cheats);
        EXPECT_STREQ(g->title, c.title);
        EXPECT_EQ(g->config_path, c.config);
        EXPECT_STREQ(rur_launcher_standin.rom_path, c.rom ? c.rom : "");
        EXPECT_EQ(rom, c.rom);   // an empty pick keeps the path
        EXPECT_EQ(g->bios_applies, 0);
        EXPECT_EQ(g->bios_verify, nullptr);
        EXPECT_EQ(g->players, 2);
        EXPECT_STREQ(g->console_id, "nes");
        EXPECT_EQ(g->offers_integer_scale + g->offers_rewind + g->offers_vsync + g->offers_crop_sides +
                      g->bindings_in_settings,
                  5);
        EXPECT_EQ(g->sha256_count, 0);   // this build has no expected digest
    }
    // With a BIOS record: its copy without the settings path, the verify callback.
    rur_fds_bios_request bios = {"cli.rom", "settings.rom", nullptr, 0x1234, 0};
    const char *rom = "game.fds";
    snprintf(rur_launcher_standin.pick, sizeof rur_launcher_standin.pick, "picked.fds");
    ASSERT_EQ(launch(&rom, 1, &bios), 0);
    EXPECT_STREQ(rom, "picked.fds");
    const LauncherGameInfo *g = rur_launcher_standin.info;
    EXPECT_EQ(g->bios_applies, 1);
    EXPECT_STREQ(g->bios_name, "FDS BIOS");
    ASSERT_EQ(g->bios_pattern_count, 3);
    EXPECT_STREQ(g->bios_patterns[2], "*.*");
    EXPECT_STREQ(g->bios_filter_text, "Famicom Disk System BIOS");
    EXPECT_EQ(g->host_keeps_media_paths, 1);
    EXPECT_EQ(g->bios_verify, rur_ui_bios_verify);
    const rur_fds_bios_request *copy = (const rur_fds_bios_request *)g->bios_verify_data;
    EXPECT_STREQ(copy->command_line_path, "cli.rom");
    EXPECT_EQ(copy->settings_path, nullptr);
    EXPECT_EQ(copy->expected_crc32, 0x1234u);
    // Quit and failures.
    rur_launcher_standin.action = 1;
    EXPECT_EQ(launch(&rom, 0), 1);
    rur_launcher_standin.action = 3;
    EXPECT_EQ(launch(&rom, 0), 2);
}

// The offers the settings table names reach the descriptor, each names a
// row of the launcher's display card, and no other offer of the card is
// set; a checkbox row of the card over a field the hand-off carries is
// offered (else the player would never see the checkbox).
TEST_F(Handoff, TheSettingsTableOffersItsRowsOfTheDisplayCard)
{
    struct Shared {
        const char *member, *offer;
    };
#define SHARED_INT(...)
#define SHARED_BOOL(field, section, key, def, menu, how, member, offer) {#member, #offer},
#define SHARED_ZBOOL(...)
#define SHARED_TRI(...)
#define SHARED_TEXT(...)
    const Shared shared[] = {RUR_SETTINGS_TABLE(SHARED)};
#undef SHARED_INT
#undef SHARED_BOOL
#undef SHARED_ZBOOL
#undef SHARED_TRI
#undef SHARED_TEXT
    struct Row {
        const char *label, *field;
        std::string offer;
        int LauncherGameInfo::*flag;
    };
#define ROW_CHECK(label, game, model, id, field, ...) {label, #field, "OFFER(" #game ")", &LauncherGameInfo::game},
#define ROW_OWN(label, game, model, layouts)          {label, "", "OFFER(" #game ")", &LauncherGameInfo::game},
    const Row rows[] = {LAUNCHER_VIDEO_ROWS(ROW)};
#undef ROW_CHECK
#undef ROW_OWN
    const char *rom = "game.nes";
    ASSERT_EQ(launch(&rom, 0), 0);
    const LauncherGameInfo *g = rur_launcher_standin.info;
    for (const Shared &sh : shared) {
        if (!strcmp(sh.offer, "NO_OFFER")) continue;
        SCOPED_TRACE(sh.offer);
        EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows), [&](const Row &r) { return r.offer == sh.offer; }))
            << "no row of the display card";
    }
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        auto offered = [&](const Shared &sh) { return r.offer == sh.offer; };
        EXPECT_EQ(g->*r.flag, std::any_of(std::begin(shared), std::end(shared), offered) ? 1 : 0);
        for (const Shared &sh : shared)
            if (!strcmp(sh.member, r.field)) { EXPECT_STREQ(sh.offer, r.offer.c_str()); }
    }
}

// The descriptor tells the launcher why the settings it hands back will not
// be saved (the page says so where they are changed), and refuses a file
// that is no cartridge or disk image in the start-up's words.
TEST_F(Handoff, UnsavedSettingsAndFilesThatAreNoImage)
{
    std::string dir = scratch_path("handoff_", "unsaved");
    mkdir(dir.c_str(), 0755);
    const std::string config = dir + "/config.ini";
    struct Case {
        const char *name;
        bool exists;
        mode_t mode;
        bool locked;   // unreadable at start
        std::string problem;
    } cases[] = {
        {"writable", true, 0644, false, ""},
        {"new file", false, 0644, false, ""},
        {"read-only", true, 0444, false, "Not saved: " + config + " is read-only"},
        {"unreadable at start", true, 0644, true, "Not saved: " + config + " could not be read at start"},
    };
    RurWindow &W = rur_window;
    for (const Case &c : cases) {
        unlink(config.c_str());
        if (c.exists) scratch_write(config, "[Video]\n"), chmod(config.c_str(), c.mode);
        snprintf(W.config_path, sizeof W.config_path, "%s", config.c_str());
        W.settings_locked = c.locked;
        W.settings_problem[0] = 0;
        const char *rom = "game.nes";
        ASSERT_EQ(launch(&rom, 0, nullptr, config.c_str()), 0);
        const LauncherGameInfo *g = rur_launcher_standin.info;
        EXPECT_EQ(g->settings_problem ? g->settings_problem : "", c.problem) << c.name;
    }
    // A settings file in a folder that does not exist cannot be written.
    snprintf(W.config_path, sizeof W.config_path, "%s/gone/config.ini", dir.c_str());
    W.settings_locked = 0;
    const char *rom = "game.nes";
    ASSERT_EQ(launch(&rom, 0, nullptr, W.config_path), 0);
    EXPECT_EQ(
        std::string(rur_launcher_standin.info->settings_problem ? rur_launcher_standin.info->settings_problem : ""),
        "Not saved: cannot write " + dir + "/gone/config.ini: No such file or directory");
    // On a file system mounted read-only the reason is that one (not the
    // file's nor the folder's permission).
    const std::string disk = dir + "/disk";
    mkdir(disk.c_str(), 0755);
    std::string said;
    int ran = scratch_with_own_mounts(
        [&] {
            if (!scratch_small_disk(disk, {{"config.ini", "[Video]\n"}}, SCRATCH_DISK_READ_ONLY))
                return std::string("no small disk");
            snprintf(W.config_path, sizeof W.config_path, "%s/config.ini", disk.c_str());
            const char *image = "game.nes";
            if (launch(&image, 0, nullptr, W.config_path) != 0) return std::string("no launch");
            const char *problem = rur_launcher_standin.info->settings_problem;
            return std::string(problem ? problem : "");
        },
        &said);
    EXPECT_NE(ran, -1);
    if (ran == 1) { EXPECT_EQ(said, "Not saved: cannot write " + disk + "/config.ini: Read-only file system"); }
    W.config_path[0] = 0;
    chmod(config.c_str(), 0644);

    const LauncherGameInfo *g = rur_launcher_standin.info;
    ASSERT_NE(g->refuse_rom, nullptr);
    std::string cart(16 + 16384 + 8192, '\0');
    cart.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    std::string fwnes = std::string("FDS\x1a\x01", 5) + std::string(11, '\0') + std::string(65500, '\0');
    std::string side = std::string("\x01*NINTENDO-HVC*", 15) + std::string(65500 - 15, '\0');
    struct Bytes {
        const char *name;
        std::string bytes;
        int refused;
    } files[] = {
        {"text", "These are my notes, not a game.\n", 1},
        {"empty", "", 1},
        {"cartridge", cart, 0},
        {"fwNES disk", fwnes, 0},
        {"raw disk side", side, 0},
    };
    for (const Bytes &f : files) {
        char text[256] = "";
        EXPECT_EQ(g->refuse_rom((const uint8_t *)f.bytes.data(), f.bytes.size(), text, sizeof text), f.refused)
            << f.name;
        EXPECT_STREQ(text, f.refused ? "This file is not an NES ROM or Famicom Disk System image." : "") << f.name;
    }
}

TEST(HandoffDigest, OnlySixtyFourHexDigitsDecode)
{
    uint8_t d[32];
    std::string ok = "00ff" + std::string(56, 'a') + "Bc09";
    ASSERT_EQ(rur_ui_decode_sha256(ok.c_str(), d), 1);
    EXPECT_EQ(d[0], 0x00);
    EXPECT_EQ(d[1], 0xff);
    EXPECT_EQ(d[30], 0xbc);
    EXPECT_EQ(d[31], 0x09);
    for (std::string bad : {ok.substr(0, 63), ok + "0", "g" + ok.substr(1), std::string("")})
        EXPECT_EQ(rur_ui_decode_sha256(bad.c_str(), d), 0) << bad;
    EXPECT_EQ(rur_ui_decode_sha256(nullptr, d), 0);
}

// ---------------------------------------------------------------- the window

struct MenuWindow : WindowRun {
    ControlClient c;
    pid_t pid = -1;
    int id = 0;
    void TearDown() override
    {
        if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        WindowRun::TearDown();
    }
    void open_window(const std::string &config, const std::vector<std::string> &args = {},
                     const std::vector<std::string> &env = {})
    {
        if (!config.empty()) scratch_write(dir + "/config.ini", config);
        int port = free_port();
        std::vector<std::string> all = {"--tcp", std::to_string(port), "--exit-after", "20000", "--no-save"};
        all.insert(all.end(), args.begin(), args.end());
        // pointer_to stops the program while the pointer moves, and the
        // kernel hangs up (SIGHUP) a process group with a stopped member
        // when a process's exit leaves the group orphaned, as processes of
        // a parallel test run come and go: the program ignores the hang-up
        // it would otherwise die of ("the program ended, status 1").
        in_child = [] { signal(SIGHUP, SIG_IGN); };
        pid = start(all, env);
        in_child = nullptr;
        ASSERT_TRUE(c.open(port));
    }
    std::string menu(const char *what)
    {
        return c.ask("{\"id\":" + std::to_string(++id) + ",\"cmd\":\"menu\"," + what + "}");
    }
    void nav(std::initializer_list<const char *> steps)
    {
        for (const char *s : steps) {
            std::string reply = menu((std::string("\"nav\":\"") + s + "\"").c_str());
            ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << s << ": " << reply;
        }
    }
    std::string config_key(const char *key)
    {
        std::string text = scratch_read(dir + "/config.ini");
        size_t at = text.find(std::string("\n") + key + " = ");
        if (at == std::string::npos) return "";
        at += strlen(key) + 4;
        return text.substr(at, text.find('\n', at) - at);
    }
    PortRun quit()
    {
        c.ask("{\"id\":999,\"cmd\":\"quit\"}");
        PortRun r = finish(pid);
        pid = -1;
        return r;
    }
    long presents()
    {
        std::string r = c.ask("{\"id\":" + std::to_string(++id) + ",\"cmd\":\"state\"}");
        size_t at = r.find("\"presents\":");
        return at == std::string::npos ? -1 : atol(r.c_str() + at + 11);
    }
    // The menu's pictures the window drew for `what` (a member of the
    // state's overlay_draws: rest, pad, event, change, capture).
    long drawn_for(const char *what)
    {
        std::string r = c.ask("{\"id\":" + std::to_string(++id) + ",\"cmd\":\"state\"}");
        size_t from = r.find("\"overlay_draws\":{");
        size_t at = from == std::string::npos ? from : r.find("\"" + std::string(what) + "\":", from);
        return at == std::string::npos ? -1 : atol(r.c_str() + at + strlen(what) + 3);
    }
    // Waits for the window to present `frames` more pictures (a minute at most).
    void frames_drawn(long frames)
    {
        long want = presents() + frames;
        for (int t = 0; t < 60000 && presents() < want; t++) usleep(1000);
    }
    // The pointer moved to (x, y) of the window, as the window's own frame
    // sees it: the program holds still while the pointer moves, then runs
    // until it has drawn a picture after the move. So each point of a path
    // is one picture, as a hand moving at the window's pace gives, however
    // loaded the machine. The program runs again before any failure is
    // reported: a program left stopped would hold every later request.
    void pointer_to(int x, int y)
    {
        int status = 0;
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        pid_t stopped = waitpid(pid, &status, WUNTRACED);
        std::string why;
        // The pointer query answers after the move is done.
        std::string move =
            "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " getmouselocation";
        int moved = stopped == pid && WIFSTOPPED(status) ? xdotool(move, &why) : -1;
        int continued = kill(pid, SIGCONT);
        ASSERT_EQ(stopped, pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the program ended, status " << status;
        ASSERT_EQ(moved, 0) << why;
        ASSERT_EQ(continued, 0);
        frames_drawn(1);
    }
    // The points from the pointer's place to each point in turn, `pace`
    // pixels apart at most (a hand's at 60 pictures a second).
    void pointer_path(const std::vector<std::pair<int, int>> &points, int pace = 24)
    {
        for (std::pair<int, int> p : points) {
            int n = (std::max(std::abs(p.first - at.first), std::abs(p.second - at.second)) + pace - 1) / pace;
            for (int k = 1; k <= n; k++)
                ASSERT_NO_FATAL_FAILURE(
                    pointer_to(at.first + (p.first - at.first) * k / n, at.second + (p.second - at.second) * k / n));
            at = p;
        }
    }
    // Straight to (x, y) in one move.
    void pointer_jump(int x, int y)
    {
        ASSERT_NO_FATAL_FAILURE(pointer_to(x, y));
        at = {x, y};
    }
    std::string window;             // the game window's X id
    std::pair<int, int> at{0, 0};   // where the pointer is
};

// Checks over the two layers, in Python: the margins outside the menu show
// the game picture darkened by black at alpha 150; the panes have the NES
// theme's inset colour and the title its eyebrow colour.
const char PICTURE_CHECK[] = R"(
import sys
sys.argv = ['png_tool', 'info']
exec(open('png_tool.py').read())
w, h, ub, ui = load('ui.png')
_, _, pb, pic = load('picture.png')
def px(rows, bpp, x, y):
    return tuple(rows[y][x * bpp:x * bpp + 3])
bad = 0
for y in range(0, h, 7):
    for x in list(range(0, 20, 3)) + list(range(w - 20, w, 3)):
        want = tuple(c * 105 // 255 for c in px(pic, pb, x // 3 + 8, y // 3))
        got = px(ui, ub, x, y)
        bad += any(abs(a - b) > 1 for a, b in zip(got, want))
colours = set(px(ui, ub, x, y) for y in range(0, h) for x in range(0, w))
print(w, h, bad, (25, 27, 30) in colours, (229, 50, 39) in colours)
)";

TEST_F(MenuWindow, MenuIsDrawnOverTheDarkenedGame)
{
    open_window("");
    EXPECT_NE(menu("\"open\":true").find("\"open\":true"), std::string::npos);
    std::string shot = c.ask("{\"id\":50,\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + dir + "/ui.png\"}");
    ASSERT_NE(shot.find("\"size\":[720,720]"), std::string::npos) << shot;
    c.ask("{\"id\":51,\"cmd\":\"screenshot\",\"layer\":\"picture\",\"path\":\"" + dir + "/picture.png\"}");
    PortRun r = quit();
    ASSERT_EQ(r.code, 0) << r.err;
    scratch_write(dir + "/check.py", PICTURE_CHECK);
    std::string cmd = "cd '" + dir + "' && python3 check.py";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    EXPECT_EQ(out, "720 720 0 True True\n");
}

// The menu over the paused game with the virtual pad plugged in, one
// stretch per case: the left stick (and the right trigger) set through the
// control server forty times, 50 ms apart. The window counts the menu's
// pictures by what they were drawn for; a still stick short of the level
// from which a shortcut reads a stick, and a worn stick's noise there
// (each new value two SDL events), have none drawn for the pad: the menu
// rests. A stick trembling past that level is drawn for the pad; that case
// comes last, the control of the others. The pad is plugged in first and
// the pictures its arrival called for are over once one is drawn at rest.
TEST_F(MenuWindow, StickNoiseShortOfTheLevelLeavesTheMenuAtRest)
{
    const struct {
        const char *name;
        int stick, trigger, noise;
        bool rests;
    } cases[] = {
        {"stick 8500", 8500, 0, 0, true},
        {"stick 0 +/- 300", 0, 0, 300, true},
        {"stick 8500 +/- 150, trigger 16000 +/- 150", 8500, 16000, 150, true},
        {"stick 20000 +/- 300", 20000, 0, 300, false},
    };
    open_window("", {}, {"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1"});
    EXPECT_NE(menu("\"open\":true").find("\"open\":true"), std::string::npos);
    const std::string hold = ",\"frames\":36000}";
    auto set = [&](int stick, int trigger) {
        c.ask("{\"cmd\":\"pad\",\"axis\":\"lefty\",\"value\":" + std::to_string(stick) + hold);
        c.ask("{\"cmd\":\"pad\",\"axis\":\"righttrigger\",\"value\":" + std::to_string(trigger) + hold);
    };
    set(0, 0);
    long rested = drawn_for("rest");
    for (int t = 0; t < 1200 && drawn_for("rest") <= rested; t++) usleep(100000);   // two minutes at most
    ASSERT_GT(drawn_for("rest"), rested) << "the menu never came to rest";
    unsigned seed = 1;
    for (const auto &k : cases) {
        long before = drawn_for("pad");
        for (int n = 0; n < 40; n++) {
            seed = seed * 1103515245u + 12345u;
            int d = k.noise ? (int)((seed >> 8) % (unsigned)(2 * k.noise + 1)) - k.noise : 0;
            set(k.stick + d, k.trigger ? k.trigger - d : 0);
            usleep(50000);
        }
        long drawn = drawn_for("pad") - before;
        if (k.rests) EXPECT_EQ(drawn, 0) << k.name << ": pictures drawn for the pad";
        else EXPECT_GT(drawn, 0) << k.name << ": no picture drawn for the pad";
    }
    PortRun r = quit();
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(MenuWindow, ChangesAreSavedAndARowFollowsTheSettingThatDisablesIt)
{
    open_window("[Display]\nFullscreen = 1\nWindowScale = 3\n");
    menu("\"open\":true");
    nav({"accept", "down", "right", "right"});   // Display, Window scale: disabled while fullscreen
    EXPECT_EQ(config_key("WindowScale"), "3");
    nav({"up", "left"});   // Fullscreen: Windowed
    EXPECT_EQ(config_key("Fullscreen"), "0");
    nav({"down", "left"});   // 3 is the largest the 1024 x 768 screen holds
    EXPECT_EQ(config_key("WindowScale"), "2");
    PortRun r = quit();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(config_key("WindowScale"), "2");
}

// Real pointer paths, as a hand moves: from a section's name to a row of
// its page, across other sections' names on the way, then a click; each
// changes its own row in config.ini and nothing else. A pointer that rests
// on a crossed section switches the page to it. The window opens at
// --scale 3 while config.ini keeps its own WindowScale through every save
// and at the exit; a scale chosen in the menu is saved.
TEST_F(MenuWindow, PointerPathsChangeTheRowTheyHeadFor)
{
    RurSettings saved;
    rur_settings_default(&saved);
    saved.window_scale = 1;
    // Written as the window writes it: the settings file in use, its places told.
    output_door_open(dir + "/config.ini", "");
    ASSERT_EQ(rur_settings_save(&saved, (dir + "/config.ini").c_str(), nullptr), 1);
    open_window("", {"--scale", "3"});
    std::string video = c.ask("{\"id\":1,\"cmd\":\"video\"}");
    EXPECT_NE(video.find("\"drawable\":[720,720]"), std::string::npos) << video;
    // The window's id: the one the run keeps, which shows before its
    // control server answers.
    window = kept_window(pid);
    ASSERT_FALSE(window.empty()) << scratch_read(dir + "/stderr.txt") << scratch_read(dir + "/stdout.txt");
    EXPECT_NE(menu("\"open\":true").find("\"open\":true"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(pointer_jump(360, 700));   // below the panes

    // The window at 720 x 720: the section names at x 100, 52 pixels
    // apart from Display at y 130; the page to the right of x 246.
    const int DISPLAY = 130, GRAPHICS = 182, AUDIO = 234;
    const std::string config = dir + "/config.ini";
    const struct {
        const char *what;
        std::pair<int, int> name;
        std::vector<std::pair<int, int>> over;   // over the section list, at a hand's pace
        bool rest;                               // the pointer rests at the end of `over`
        std::pair<int, int> row;                 // then across the page, faster, and clicked
        const char *change;
    } paths[] = {
        {"Audio, up across Graphics to the Audio row",
         {100, AUDIO},
         {{160, 180}, {250, 176}},
         false,
         {450, 172},
         "Enabled = 1 -> Enabled = 0; "},
        {"Audio, down across System to Volume's -",
         {100, AUDIO},
         {{170, 282}, {250, 270}},
         false,
         {577, 249},
         "Volume = 100 -> Volume = 95; "},
        {"Graphics, down across Audio to Linear filter",
         {100, GRAPHICS},
         {{160, 240}, {250, 250}},
         false,
         {450, 255},
         "LinearFilter = 0 -> LinearFilter = 1; "},
        {"Graphics, up across Display to Integer scaling",
         {100, GRAPHICS},
         {{170, 135}, {250, 150}},
         false,
         {450, 172},
         "IntegerScale = 1 -> IntegerScale = 0; "},
        // Stopped on Graphics on the way from Audio: the page switches to it.
        {"a rest on Graphics",
         {100, AUDIO},
         {{160, GRAPHICS}},
         true,
         {450, 172},
         "IntegerScale = 0 -> IntegerScale = 1; "},
        // The menu's own choice of window scale is saved.
        {"Display, down across Graphics and Audio to Window scale's -",
         {100, DISPLAY},
         {{200, 240}, {250, 245}},
         false,
         {577, 249},
         "WindowScale = 1 -> WindowScale = 2; "},
    };
    std::string before = scratch_read(config);
    for (const auto &k : paths) {
        ASSERT_NO_FATAL_FAILURE(pointer_jump(k.name.first, k.name.second)) << k.what;
        ASSERT_NO_FATAL_FAILURE(pointer_path(k.over)) << k.what;
        if (k.rest) frames_drawn(16);   // pictures drawn with the pointer still
        ASSERT_NO_FATAL_FAILURE(pointer_path({k.row}, 100)) << k.what;
        ASSERT_EQ(xdotool("click 1"), 0);
        std::string after = scratch_read(config);
        for (int t = 0; t < 6000 && after == before; t++) usleep(10000), after = scratch_read(config);
        EXPECT_EQ(changed_lines(before, after), k.change) << k.what;
        before = after;
    }
    PortRun r = quit();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(config_key("WindowScale"), "2");
}

TEST_F(MenuWindow, QuitAsksTwiceAndAgainAfterAPause)
{
    open_window("");
    menu("\"open\":true");
    nav({"down", "down", "down", "accept", "down", "accept"});   // System, Quit
    usleep(3300000);
    nav({"accept"});   // too late: asks again
    EXPECT_NE(c.ask("{\"id\":70,\"cmd\":\"ping\"}").find("\"ok\":true"), std::string::npos);
    std::string line = "{\"id\":71,\"cmd\":\"menu\",\"nav\":\"accept\"}\n";
    ASSERT_EQ(send(c.fd, line.data(), line.size(), MSG_NOSIGNAL), (ssize_t)line.size());
    PortRun r = finish(pid);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("window benchmark"), std::string::npos);
}

}   // namespace
