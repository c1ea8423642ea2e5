// The launcher window's frame: the header's view buttons and their places,
// "< Back", the dashboard's and the settings page's column choices, the
// brand picture's box, the skip dialog's text, the disabled PLAY's
// tooltip; and in the window (run-window entry under Xvfb, driven by
// QVR_SCRIPT, xdotool): the disabled PLAY's tooltip clear of PLAY, focused
// or hovered; PLAY by keyboard commits the mods once and hands the ROM
// back with rom.cfg written, a failed commit keeps the launcher open on the
// mods page showing the provider's text and a second PLAY starts, "Skip
// launcher on boot" and "Restore Defaults" change the settings only when
// confirmed.
#include "tests/imgui_headless.h"
#include "tests/launcher_host.h"
#include "tests/imgui_text.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <vector>

#include "launcher/input_capture.h"
#include "launcher/launcher_types.h"
#include "launcher_ui/launcher_footer.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/launcher_modals.h"
#include "launcher_ui/launcher_views.h"
#include "base/hash.h"
#include "mods/mod_provider.h"

extern char **environ;

namespace {

std::unique_ptr<LauncherModel> blank_model()
{
    std::unique_ptr<LauncherModel> m(new LauncherModel);
    memset(m.get(), 0, sizeof *m);
    return m;
}

TEST(LauncherFrame, HeaderButtonsFollowTheOffers)
{
    static const OstrelLauncherCModProvider provider = {};
    struct Case {
        bool mods, assist, cheats, credits;
        const char *labels;
        std::vector<LauncherView> views;
        float first;   // left edge of the first, from the right edge
    } cases[] = {
        {false, false, false, false, "Settings ", {LAUNCHER_VIEW_SETTINGS}, 110},
        {true,
         false,
         true,
         false,
         "Settings Mods Cheats ",
         {LAUNCHER_VIEW_SETTINGS, LAUNCHER_VIEW_MODS, LAUNCHER_VIEW_CHEATS},
         342},
        {true,
         true,
         true,
         true,
         "Settings Mods Assist Tools Cheats Credits ",
         {LAUNCHER_VIEW_SETTINGS, LAUNCHER_VIEW_MODS, LAUNCHER_VIEW_ASSIST, LAUNCHER_VIEW_CHEATS,
          LAUNCHER_VIEW_CREDITS},
         574},
        {false, false, false, true, "Settings Credits ", {LAUNCHER_VIEW_SETTINGS, LAUNCHER_VIEW_CREDITS}, 226},
    };
    for (const Case &c : cases) {
        auto m = blank_model();
        m->mod_provider = c.mods ? &provider : nullptr;
        m->assist_shortcuts = c.assist;
        m->cheats_path = c.cheats ? "cheats.txt" : nullptr;
        m->credits_text = c.credits ? "Thanks" : "";
        LauncherHeaderButton b[5];
        int n = launcher_ui_header_buttons(m.get(), 1076, b);
        std::string labels;
        std::vector<LauncherView> views;
        for (int i = 0; i < n; i++) {
            labels += std::string(b[i].label) + " ";
            views.push_back(b[i].view);
            EXPECT_FLOAT_EQ(b[i].x, 1076 - c.first + 116 * i) << c.labels << i;
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(views, c.views);
    }
    const LauncherView back[][2] = {{LAUNCHER_VIEW_SETTINGS, LAUNCHER_VIEW_DASHBOARD},
                                    {LAUNCHER_VIEW_CONTROLLER, LAUNCHER_VIEW_DASHBOARD},
                                    {LAUNCHER_VIEW_MODS, LAUNCHER_VIEW_DASHBOARD},
                                    {LAUNCHER_VIEW_ASSIST, LAUNCHER_VIEW_DASHBOARD},
                                    {LAUNCHER_VIEW_CREDITS, LAUNCHER_VIEW_DASHBOARD},
                                    {LAUNCHER_VIEW_CHEATS, LAUNCHER_VIEW_DASHBOARD},
                                    {LAUNCHER_VIEW_NETPLAY_MODE, LAUNCHER_VIEW_DASHBOARD},
                                    {LAUNCHER_VIEW_NETPLAY_SIGNIN, LAUNCHER_VIEW_NETPLAY_MODE},
                                    {LAUNCHER_VIEW_NETPLAY_SERVER, LAUNCHER_VIEW_NETPLAY_MODE}};
    for (const auto &b : back) EXPECT_EQ(launcher_ui_back_view(b[0]), b[1]) << b[0];
}

TEST(LauncherFrame, ColumnsAndBrandBox)
{
    EXPECT_EQ(launcher_ui_dash_columns(819), 1);
    EXPECT_EQ(launcher_ui_dash_columns(820), 2);
    EXPECT_EQ(launcher_ui_dash_columns(1100), 2);
    // Two settings columns while half the width less the gap holds the
    // label, 150 and three gaps.
    EXPECT_EQ(launcher_ui_settings_columns(16 + 2 * 398, 200, 16), 2);
    EXPECT_EQ(launcher_ui_settings_columns(16 + 2 * 397, 200, 16), 1);

    auto m = blank_model();
    float bw, bh, dw, dh;
    LauncherFrameTexture wide = {1, 200, 50};
    launcher_ui_brand_size(m.get(), wide, &bw, &bh, &dw, &dh);   // no profile picture named: the default box
    EXPECT_EQ(bw, 44);
    EXPECT_EQ(bh, 33);
    EXPECT_FLOAT_EQ(dw, 44);
    EXPECT_FLOAT_EQ(dh, 11);
    SystemProfile named = kSystemProfileNes;
    named.brand_image = "brand.tga";
    m->profile = &named;
    launcher_ui_brand_size(m.get(), wide, &bw, &bh, &dw, &dh);
    EXPECT_FLOAT_EQ(bw, 128);
    EXPECT_FLOAT_EQ(dw, 128);
    EXPECT_FLOAT_EQ(dh, 32);
    LauncherFrameTexture tall = {1, 10, 100};
    launcher_ui_brand_size(m.get(), tall, &bw, &bh, &dw, &dh);
    EXPECT_FLOAT_EQ(bw, 3.2f);
    EXPECT_FLOAT_EQ(dh, 32);
}

// A cartridge image and the SHA-256 of its body, which the launcher matches.
std::string synthetic_rom(uint8_t sha[32])
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    for (size_t i = 16; i < rom.size(); i++) rom[i] = (char)(i * 13 + 7);
    ostrelui_sha256_compute(rom.data() + 16, rom.size() - 16, sha);
    return rom;
}

// The FMV rebuild confirmations open while their flag is set, under their
// titles, and either button closes them (keyboard navigation: Right moves
// to Cancel, Left back to the first button; the model is blank, so the
// first button starts nothing).
TEST(LauncherFrame, FmvConfirmationsFollowTheirFlags)
{
    ImGuiContext *ctx = imgui_headless_context(ImVec2(1100, 880));
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    LauncherTheme th = launcher_theme_by_name("nes");
    std::unique_ptr<LauncherModel> m = blank_model();
    auto frame = [&]() {
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        launcher_ui_draw_frame_modals(m.get(), th);
        ImGui::Render();
    };
    auto key = [&](ImGuiKey k) { imgui_key(k, frame); };
    auto shown = [](const char *title) {
        ImGuiWindow *win = ImGui::FindWindowByName(title);
        return win && win->Active;
    };
    struct Case {
        const char *title;
        uint8_t LauncherModel::*flag;
        std::vector<ImGuiKey> keys;
    } cases[] = {
        {"Optimize FMV Playback?",
         &LauncherModel::pgo_confirm_open,
         {ImGuiKey_RightArrow, ImGuiKey_LeftArrow, ImGuiKey_Enter}},
        {"Optimize FMV Playback?", &LauncherModel::pgo_confirm_open, {ImGuiKey_RightArrow, ImGuiKey_Enter}},
        {"Apply FMV Timing Opt?", &LauncherModel::fmv_timing_confirm_open, {ImGuiKey_RightArrow, ImGuiKey_Enter}},
    };
    for (const Case &c : cases) {
        frame();
        EXPECT_FALSE(shown(c.title));
        m.get()->*c.flag = 1;
        for (int i = 0; i < 3; i++) frame();
        EXPECT_TRUE(shown(c.title)) << c.title;
        for (ImGuiKey k : c.keys) key(k);
        EXPECT_EQ(m.get()->*c.flag, 0) << c.title;
        frame();
        EXPECT_FALSE(shown(c.title)) << c.title;
    }
    // A flag cleared elsewhere closes its dialog.
    m->fmv_timing_confirm_open = 1;
    for (int i = 0; i < 3; i++) frame();
    EXPECT_TRUE(shown("Apply FMV Timing Opt?"));
    m->fmv_timing_confirm_open = 0;
    frame();
    frame();
    EXPECT_FALSE(shown("Apply FMV Timing Opt?"));
    ImGui::DestroyContext(ctx);
}

// The skip confirmation tells how to bring the launcher back with the
// settings key the game reads, not a command-line switch it does not have.
TEST(LauncherFrame, SkipDialogNamesTheSettingThatUndoesIt)
{
    LauncherTheme th = launcher_theme_by_name("nes");
    std::unique_ptr<LauncherModel> m = blank_model();
    m->skip_confirm_open = 1;
    std::string text = drawn_text([&] { launcher_ui_draw_frame_modals(m.get(), th); });
    EXPECT_NE(text.find("Skip the launcher on boot?"), std::string::npos) << text;
    EXPECT_NE(text.find("\"SkipLauncher = 0\" in config.ini"), std::string::npos) << text;
    EXPECT_EQ(text.find("--launcher"), std::string::npos) << text;
}

// "Restore Defaults", in the footer and in its confirmation, shows whole
// with the launcher's padding in each of its fonts: Lato, or the built-in
// font at the same size when Lato is missing (its label is wider than the
// buttons' 150 pixels there).
TEST(LauncherFrame, RestoreDefaultsButtonsShowTheirLabel)
{
    LauncherTheme th = launcher_theme_by_name("nes");
    std::string lato = std::string(NES_BIN_DIR) + "/assets/fonts/LatoLatin-Regular.ttf";
    for (bool builtin : {false, true}) {
        if (!builtin && access(lato.c_str(), R_OK) != 0) continue;
        std::unique_ptr<LauncherModel> m = blank_model();
        m->view = LAUNCHER_VIEW_SETTINGS;
        m->has_defaults = 1;
        m->restore_defaults_open = 1;
        ImGuiContext *ctx = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1100, 880);
        ImFontConfig cfg;
        cfg.SizePixels = th.font_size;
        if (builtin) io.Fonts->AddFontDefault(&cfg);
        else io.Fonts->AddFontFromFileTTF(lato.c_str(), th.font_size);
        unsigned char *px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        ImGui::GetStyle().FramePadding = ImVec2(th.space_m, th.space_s);
        std::vector<DrawnRun> runs;
        for (int f = 0; f < 4; f++) {
            io.DeltaTime = 1.0f / 60;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1100, 880));
            ImGui::Begin("host");
            ImGui::SetCursorPosY(700);
            draw_footer(m.get(), th);
            ImGui::End();
            launcher_ui_draw_frame_modals(m.get(), th);
            ImGui::Render();
            runs = drawn_runs(ImGui::GetDrawData());
        }
        int whole = 0;
        const std::string label = "Restore Defaults";
        for (const DrawnRun &r : runs)
            for (size_t at = r.text.find(label); at != std::string::npos; at = r.text.find(label, at + 1)) {
                bool cut = false;
                for (size_t i = at; i < at + label.size(); i++) cut |= r.faults[i] != 0;
                whole += !cut;
            }
        EXPECT_EQ(whole, 2) << (builtin ? "built-in font" : "Lato") << ": the footer's button and the confirmation's";
        EXPECT_EQ(drawn_check(runs, "Restore default settings?"), "");
        EXPECT_EQ(drawn_check(runs, "Cancel"), "");
        ImGui::DestroyContext(ctx);
    }
}

// Every text the frame draws shows whole (not clipped, covered or
// overlapped) at the widths a player gives the window, down to its
// minimum, on the dashboard, the settings page, the controller page with
// a gamepad binding listening (its button fits "[ press a button... ]"),
// the cheats page (its "Add" beside or below the fields) and the mods page
// (the search field's hint; a feature's detail with its tag and group,
// which go below its name where the line has no room). Buttons and
// fields are made opaque so that one over a text counts as covering it;
// the window is tall enough that nothing scrolls.
TEST(LauncherFrame, TextShowsWholeAtEveryWidth)
{
    LauncherTheme th = launcher_theme_by_name("nes");
    std::string lato = std::string(NES_BIN_DIR) + "/assets/fonts/LatoLatin-Regular.ttf";
    if (access(lato.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << lato;
    static LauncherSettings settings;
    static LauncherGameInfo info;
    memset(&settings, 0, sizeof settings);
    memset(&info, 0, sizeof info);
    info.title = "Velmorra";
    info.console_id = "nes";
    info.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    info.players = 2;
    info.pak_count = 2;
    info.cheats_path = "cheats-that-are-not-there.txt";
    info.bindings_in_settings = 1;
    // A provider listing no packages: the header's "Mods", and the mods
    // page's install button and search field.
    static OstrelLauncherCModProvider mods;
    mods.package_count = [](void *) { return 0; };
    mods.package_get = [](void *, int, OstrelLauncherCModPackage *) { return 0; };
    info.mod_provider = &mods;
    // A provider with one experimental feature in a group, selected: the
    // mods page's feature detail with its name, tag and group.
    static OstrelLauncherCModProvider features;
    features.feature_count = [](void *) { return 1; };
    features.feature_get = [](void *, int i, OstrelLauncherCModFeature *f) {
        memset(f, 0, sizeof *f);
        snprintf(f->package_id, sizeof f->package_id, "brighter-sky");
        snprintf(f->id, sizeof f->id, "sky");
        snprintf(f->name, sizeof f->name, "Brighter sky");
        snprintf(f->group, sizeof f->group, "General");
        f->tag = 1;
        return i == 0 ? 1 : 0;
    };
    features.feature_option_get = [](void *, const char *, const char *, int, OstrelLauncherCModOption *) { return 0; };
    features.feature_enable = [](void *, const char *, const char *, int) { return 1; };
    features.feature_set_option = [](void *, const char *, const char *, const char *, const char *) { return 1; };
    features.package_count = [](void *) { return 0; };
    features.package_get = [](void *, int, OstrelLauncherCModPackage *) { return 0; };
    settings.PakEnabled[0] = 1;
    settings.Source[0] = 2;   // a gamepad: its bindings listen for a button
    struct Scene {
        const char *name;
        LauncherView view;
        bool listening;
        const char *console = "NINTENDO ENTERTAINMENT SYSTEM";
        const char *shows = nullptr;
        const OstrelLauncherCModProvider *provider = &mods;
    } scenes[] = {
        {"dashboard", LAUNCHER_VIEW_DASHBOARD, false},
        {"settings", LAUNCHER_VIEW_SETTINGS, false},
        {"controller", LAUNCHER_VIEW_CONTROLLER, true, "NINTENDO ENTERTAINMENT SYSTEM", "[ press a button... ]"},
        {"cheats", LAUNCHER_VIEW_CHEATS, false, "NINTENDO ENTERTAINMENT SYSTEM", "Add"},
        {"mods", LAUNCHER_VIEW_MODS, false, "NINTENDO ENTERTAINMENT SYSTEM", "Search"},
        {"mod feature", LAUNCHER_VIEW_MODS, false, "NINTENDO ENTERTAINMENT SYSTEM", "General", &features},
    };
    for (int width : {640, 800, 900, 1100})
        for (const Scene &scene : scenes) {
            info.console_name = scene.console;
            info.mod_provider = scene.provider;
            auto m = blank_model();
            launcher_model_init(m.get(), &settings, &info, nullptr);
            launcher_model_set_view(m.get(), scene.view);
            if (scene.listening) launcher_model_begin_pad_capture(m.get(), 0);
            ImGuiContext *ctx = ImGui::CreateContext();
            ImGuiIO &io = ImGui::GetIO();
            io.IniFilename = nullptr;
            io.DisplaySize = ImVec2((float)width, 1600);
            launcher_test_style(th, lato.c_str());
            std::vector<DrawnRun> runs;
            for (int f = 0; f < 4; f++) {
                io.DeltaTime = 1.0f / 60;
                ImGui::NewFrame();
                draw_ui(m.get(), th, (float)width);
                ImGui::Render();
                runs = drawn_runs(ImGui::GetDrawData());
            }
            std::string all;
            for (const DrawnRun &r : runs) {
                all += r.text + "\n";
                bool whole = true;
                for (int fault : r.faults) whole &= fault == 0;
                EXPECT_TRUE(whole) << width << " " << scene.name << ": " << drawn_check(runs, r.text);
            }
            for (const char *want : {"Velmorra", scene.console})
                EXPECT_NE(all.find(want), std::string::npos) << width << " " << scene.name << ": " << want;
            if (scene.shows) { EXPECT_NE(all.find(scene.shows), std::string::npos) << width << " " << scene.name; }
            ImGui::DestroyContext(ctx);
        }
}

int bios_absent(void *, const char *, const char *, LauncherBiosCheck *out)
{
    memset(out, 0, sizeof *out);
    snprintf(out->text, sizeof out->text, "No BIOS found");
    return 1;
}

TEST(LauncherFrame, DisabledPlayExplainsItself)
{
    std::string dir = scratch_path("launcher_", "tooltip");
    mkdir(dir.c_str(), 0755);
    static uint8_t sha[32];
    scratch_write(dir + "/game.nes", synthetic_rom(sha));
    scratch_write(dir + "/other.nes", std::string("NES\x1a\x01\x01", 6) + std::string(16384 + 8192, 'x'));
    static const char *const bios_patterns[] = {"*.rom"};
    struct Case {
        const char *name;
        bool disk;
        const char *rom;
        int kind;
        const char *text;
    } cases[] = {
        {"cartridge without a ROM", false, nullptr, 1, "Select a valid ROM first"},
        {"missing file", false, "nothing.nes", 1, "Select a valid ROM first"},
        {"disk without BIOS", true, nullptr, 1, "Select the FDS BIOS first"},
        {"disk image chosen, no BIOS", true, "game.nes", 1, "Select the FDS BIOS first"},
        {"matching ROM: enabled, no tooltip", false, "game.nes", 0, ""},
        {"another image", false, "other.nes", 2, "\n"},
    };
    for (const Case &c : cases) {
        LauncherSettings s = {};
        LauncherGameInfo info = {};
        info.console_id = "nes";
        info.sha256_list = (const uint8_t(*)[32])sha;
        info.sha256_count = 1;
        info.media_noun = c.disk ? "Disk" : "ROM";
        if (c.disk) {
            info.bios_applies = 1;
            info.bios_name = "FDS BIOS";
            info.bios_patterns = bios_patterns;
            info.bios_pattern_count = 1;
            info.bios_verify = bios_absent;
        }
        auto m = blank_model();
        std::string rom = c.rom ? dir + "/" + c.rom : "";
        launcher_model_init(m.get(), &s, &info, c.rom ? rom.c_str() : nullptr);
        char tip[1200] = "unset";
        EXPECT_EQ(launcher_ui_play_tooltip(m.get(), tip, sizeof tip), c.kind) << c.name;
        if (c.kind == 2) {
            // The ROM's headline over its message.
            EXPECT_NE(strchr(tip, '\n'), nullptr) << c.name;
            EXPECT_NE(std::string(tip).find(m->rom_message), std::string::npos) << tip;
        } else {
            EXPECT_STREQ(tip, c.text) << c.name;
        }
    }
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// ---- In the window ---------------------------------------------------------

// A mod provider that records each commit in commits.txt of the current
// folder and fails the first `fail_first` of them.
int fail_first;
int commits;
int record_commit(void *, const char *rom)
{
    FILE *f = fopen("commits.txt", "a");
    fprintf(f, "%s\n", rom ? rom : "(null)");
    fclose(f);
    return ++commits > fail_first;
}
const char *commit_error(void *) { return "The HD pack needs a newer release."; }
OstrelLauncherCModProvider recorder = [] {
    OstrelLauncherCModProvider p = {};
    p.commit = record_commit;
    p.error = commit_error;
    return p;
}();

class LauncherFrameWindow : public LauncherHost {
protected:
    // The 1100 x 880 window's footer row: the check box and Restore
    // Defaults at its left, PLAY at its right; the header's right edge.
    static constexpr int kRowCentre = 819, kRight = 1076;

    std::vector<std::string> env(const std::string &script)
    {
        return {"QVR_SCRIPT=" + script, "QVR_FORCE_USABLE_BOUNDS=1300x1000"};
    }

    void with_rom()
    {
        static uint8_t sha[32];
        scratch_write(dir + "/game.nes", synthetic_rom(sha));
        static std::string cfg;
        cfg = dir + "/rom.cfg";
        setup = [](LauncherSettings &, LauncherGameInfo &info) {
            info.sha256_list = (const uint8_t(*)[32])sha;
            info.sha256_count = 1;
            info.mod_provider = &recorder;
            info.rom_cfg_path = cfg.c_str();
        };
    }
    std::string commit_lines() { return scratch_read(dir + "/commits.txt"); }
};

TEST_F(LauncherFrameWindow, PlayCommitsTheModsOnceAndHandsTheRomBack)
{
    with_rom();
    std::string rom = dir + "/game.nes";
    char real[4096];
    ASSERT_NE(realpath(rom.c_str(), real), nullptr);
    // Backspace puts the focus on PLAY, Return presses it.
    EntryRun r = entry(env("wait:2;key:Backspace;key:Return;wait:3"));
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_NE(r.chosen.find("game.nes"), std::string::npos) << r.chosen;
    EXPECT_EQ(scratch_read(dir + "/rom.cfg"), std::string(real) + "\n") << r.err;
    std::string lines = commit_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(lines.find("game.nes\n"), std::string::npos) << lines;

    // A failing commit leaves the launcher open on the mods page with the
    // provider's text; PLAY again starts.
    unlink((dir + "/commits.txt").c_str());
    unlink((dir + "/rom.cfg").c_str());
    setup = [inner = setup](LauncherSettings &s, LauncherGameInfo &info) {
        inner(s, info);
        fail_first = 1;
    };
    r = entry(env("wait:2;key:Backspace;key:Return;wait:3;shot:failed.png;key:Backspace;key:Return;wait:3"));
    EXPECT_EQ(r.result, 0) << r.err;
    lines = commit_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_NE(r.err.find("[dbg] shot -> failed.png"), std::string::npos) << r.err;
    // The provider (commit only, no lists) leaves the page its status line:
    // the text in the warning colour, which nothing else on it uses.
    EXPECT_GT(shot_pixels("failed.png", launcher_theme_by_name("nes").warn), 50);
    EXPECT_EQ(scratch_read(dir + "/rom.cfg"), std::string(real) + "\n");
    std::string keep = "cp '" + dir + "/failed.png' " + testing::TempDir() + "launcher_commit_failed.png";
    EXPECT_EQ(system(keep.c_str()), 0);
}

// Opened over a running game: QUIT GAME left of PLAY, which reads RESUME;
// Backspace focuses QUIT GAME, the row's first button.
TEST_F(LauncherFrameWindow, ResumeModeOffersQuitGame)
{
    with_rom();
    setup = [inner = setup](LauncherSettings &s, LauncherGameInfo &info) {
        inner(s, info);
        info.host_keeps_settings_file = 1;
    };
    std::string resume = "click:" + std::to_string(kRight - 105) + "," + std::to_string(kRowCentre);
    struct Case {
        std::string script;
        int result, commits;
    } cases[] = {
        // QUIT GAME ends the launcher before the click on RESUME could.
        {"wait:2;shot:resume.png;key:Backspace;key:Return;wait:3;" + resume + ";wait:3", 1, 0},
        {"wait:2;" + resume + ";wait:3", 0, 1},
    };
    for (const Case &c : cases) {
        unlink((dir + "/commits.txt").c_str());
        EntryRun r = entry(env(c.script));
        EXPECT_EQ(r.result, c.result) << c.script << "\n" << r.err;
        std::string lines = commit_lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), c.commits) << c.script;
    }
    std::string keep = "cp '" + dir + "/resume.png' " + testing::TempDir() + "launcher_resume.png";
    EXPECT_EQ(system(keep.c_str()), 0);
}

TEST_F(LauncherFrameWindow, SkipAndRestoreDefaultsChangeOnlyWhenConfirmed)
{
    static LauncherSettings defaults;
    defaults.Volume = 100;
    defaults.WindowScale = 3;
    setup = [](LauncherSettings &s, LauncherGameInfo &info) {
        s.Volume = 40;
        s.WindowScale = 2;
        info.defaults = &defaults;
    };
    after = [](const LauncherSettings &s) {
        FILE *f = fopen("settings.txt", "w");
        fprintf(f, "skip=%d volume=%d scale=%d", s.SkipLauncher, s.Volume, s.WindowScale);
        fclose(f);
    };
    std::string skip = "click:41," + std::to_string(kRowCentre);
    std::string settings = "click:" + std::to_string(kRight - 55) + ",47";
    std::string restore = "click:99," + std::to_string(kRowCentre);
    std::string back = settings;   // "< Back" takes the place of the last header button
    struct Case {
        const char *choice;   // keys in each dialog: Cancel has the focus, Right moves to the other button
        const char *settings;
    } cases[] = {
        {"key:Return", "skip=0 volume=40 scale=2"},
        {"key:Right;key:Return", "skip=1 volume=100 scale=3"},
    };
    for (const Case &c : cases) {
        // Restore first: the defaults do not skip the launcher.
        std::string script = "wait:2;" + settings + ";wait:2;" + restore + ";wait:2;shot:restore.png;" + c.choice +
                             ";wait:2;" + back + ";wait:2;" + skip + ";wait:2;shot:skip.png;" + c.choice +
                             ";wait:2;quit";
        EntryRun r = entry(env(script));
        EXPECT_EQ(r.result, 1) << r.err;
        EXPECT_EQ(scratch_read(dir + "/settings.txt"), c.settings) << c.choice << "\n" << r.err;
    }
    for (const char *shot : {"skip", "restore"}) {
        std::string keep = "cp '" + dir + "/" + shot + ".png' " + testing::TempDir() + "launcher_" + shot + ".png";
        EXPECT_EQ(system(keep.c_str()), 0);
    }
}

int bios_absent_window(void *, const char *, const char *, LauncherBiosCheck *out)
{
    memset(out, 0, sizeof *out);
    return 1;
}

TEST_F(LauncherFrameWindow, LayoutAtTheBreakpointAndTheDisabledPlayTooltip)
{
    // A disk descriptor without a BIOS; Backspace puts the focus on PLAY,
    // which shows the tooltip of a disabled PLAY as hovering does.
    setup = [](LauncherSettings &, LauncherGameInfo &info) {
        static const char *const patterns[] = {"*.rom"};
        info.media_noun = "Disk";
        info.console_name = "FAMICOM DISK SYSTEM";
        info.bios_applies = 1;
        info.bios_name = "FDS BIOS";
        info.bios_patterns = patterns;
        info.bios_pattern_count = 1;
        info.bios_verify = bios_absent_window;
        info.mod_provider = &recorder;
        info.cheats_path = "cheats.txt";
        static const char *const labels[] = {"Menu", "Fast-forward"};
        info.bindings_in_settings = 1;
        info.shortcut_labels = labels;
        info.shortcut_count = 2;
        info.ff_speed_min = 2;
        info.ff_speed_max = 8;
        info.credits_text = "";
    };
    EntryRun r = entry(env("wait:2;shot:wide.png;key:Backspace;wait:3;shot:tooltip.png;size:820x700;wait:2;"
                           "shot:w820.png;size:819x700;wait:2;shot:w819.png;view:assist_tools;wait:2;shot:assist.png;"
                           "view:credits;wait:2;shot:credits.png;quit"));
    EXPECT_EQ(r.result, 1) << r.err;
    EXPECT_NE(r.err.find("[dbg] shot -> w819.png (819x700)"), std::string::npos) << r.err;
    for (const char *shot : {"wide", "tooltip", "w820", "w819", "assist", "credits"}) {
        std::string keep = "cp '" + dir + "/" + shot + ".png' " + testing::TempDir() + "launcher_" + shot + ".png";
        EXPECT_EQ(system(keep.c_str()), 0);
    }
}

// The player of PlayTooltipClearsPlay, in the launcher's process: it puts
// the pointer on PLAY's text or presses BackSpace (xdotool), waits for the
// tooltip to rest, takes a picture and logs the tooltip's text, its box
// against the window and PLAY's box (the focus ring's, BackSpace pressed
// after the pointer).
struct TipPlayer {
    std::string input, log, shot;
    int phase = 0, still = 0, frames = 0;
    pid_t helper = 0;
    ImRect tip, last;
    std::string text;
};
TipPlayer g_tip;

pid_t xdotool(std::vector<std::string> args)
{
    static std::string path;
    if (path.empty()) {
        FILE *which = popen("command -v xdotool", "r");
        char found[512] = "";
        if (which && fgets(found, sizeof found, which)) path = std::string(found, strcspn(found, "\n"));
        if (which) pclose(which);
    }
    args.insert(args.begin(), path);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

bool helper_done(TipPlayer &p)
{
    if (p.helper > 0 && waitpid(p.helper, nullptr, WNOHANG) == p.helper) p.helper = 0;
    return p.helper == 0;
}

std::string box_text(const ImRect &r)
{
    char t[96];
    snprintf(t, sizeof t, "%.0f,%.0f-%.0f,%.0f", r.Min.x, r.Min.y, r.Max.x, r.Max.y);
    return t;
}

void tip_player_frame()
{
    TipPlayer &p = g_tip;
    ImGuiContext &g = *GImGui;
    g.IO.KeyRepeatDelay = FLT_MAX;
    ImGuiWindow *tip = nullptr;
    for (ImGuiWindow *w : g.Windows)
        if (w->Active && !w->Hidden && (w->Flags & ImGuiWindowFlags_Tooltip) && w->Size.x > 0) tip = w;
    ImRect play;
    for (const DrawnRun &r : drawn_runs(ImGui::GetDrawData()))
        if (r.text == "PLAY") play = r.box;
    ++p.frames;
    auto log = [&](const std::string &line) {
        FILE *f = fopen(p.log.c_str(), "a");
        if (f) fprintf(f, "%s\n", line.c_str()), fclose(f);
    };
    auto end = [&] {
        SDL_Event quit;
        SDL_zero(quit);
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        p.phase = 9;
    };
    // A tooltip at rest: the same box three frames running.
    auto rests = [&] {
        ImRect r = tip ? tip->Rect() : ImRect();
        bool same = tip && r.Min.x == p.last.Min.x && r.Min.y == p.last.Min.y && r.Max.x == p.last.Max.x &&
                    r.Max.y == p.last.Max.y;
        p.last = r;
        p.still = same ? p.still + 1 : 0;
        return p.still >= 3;
    };
    if (p.phase == 0) {
        // The window shown and PLAY drawn: the window takes the keyboard.
        if (p.frames < 5 || play.GetWidth() <= 0) return;
        p.helper =
            xdotool({"search", "--sync", "--onlyvisible", "--name", "Velmorra - Launcher", "windowfocus", "--sync"});
        p.phase = 1;
    } else if (p.phase == 1) {
        if (!helper_done(p) || !SDL_GetKeyboardFocus()) return;
        ImVec2 c = play.GetCenter();
        if (p.input == "pointer")
            p.helper = xdotool({"search", "--sync", "--onlyvisible", "--name", "Velmorra - Launcher", "mousemove",
                                "--sync", "--window", "%1", std::to_string((int)c.x), std::to_string((int)c.y)});
        else p.helper = xdotool({"key", p.input});
        p.frames = 0;
        p.phase = 2;
    } else if (p.phase == 2) {
        if (p.frames > 600) {
            log(p.input + ": no tooltip");
            end();
            return;
        }
        if (!helper_done(p) || !rests()) return;
        p.tip = tip->Rect();
        ImDrawData mine = *ImGui::GetDrawData();
        mine.CmdLists.clear();
        mine.CmdLists.push_back(tip->DrawList);
        mine.CmdListsCount = 1;
        p.text.clear();
        for (const DrawnRun &r : drawn_runs(&mine)) p.text += (p.text.empty() ? "" : " ") + r.text;
        launcher_shot_of_frame(p.shot);
        // PLAY's box: the focus ring's, for a pointer once BackSpace put
        // the focus there.
        if (p.input == "pointer") p.helper = xdotool({"key", "BackSpace"});
        p.frames = 0;
        p.phase = 3;
    } else if (p.phase == 3) {
        bool ring = g.NavId && g.NavIdIsAlive && !g.NavDisableHighlight && g.NavWindow;
        if (p.frames > 600) {
            log(p.input + ": no focus on PLAY");
            end();
            return;
        }
        if (!helper_done(p) || !ring || !rests()) return;
        ImRect box = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
        ImRect window(ImVec2(0, 0), g.IO.DisplaySize);
        log(p.input + ": \"" + p.text + "\"" + (box.Contains(play) ? "" : " (the ring not around PLAY)") +
            (p.tip.Overlaps(box) ? " over PLAY" : " clear of PLAY") +
            (window.Contains(p.tip) ? " inside the window" : " not inside the window") + " (tooltip " +
            box_text(p.tip) + ", PLAY " + box_text(box) + ")");
        end();
    }
}

// On a first start with no ROM, the tooltip of the disabled PLAY ("Select
// a valid ROM first") leaves PLAY in sight, whether the focus is put on it
// by BackSpace at 1100 x 880 and 640 x 560 (Dear ImGui places a tooltip of
// the focus by its own rule, over its widget) or the pointer hovers it at
// 640 x 560 (at 1100 x 880 PLAY lies past the test screen's edge, out of
// the pointer's reach): the tooltip's box lies in the window, clear of
// PLAY's.
TEST_F(LauncherFrameWindow, PlayTooltipClearsPlay)
{
    const struct {
        int width, height;
        const char *input;
    } cases[] = {
        {1100, 880, "BackSpace"},
        {640, 560, "BackSpace"},
        {640, 560, "pointer"},
    };
    for (const auto &c : cases) {
        std::string name = std::to_string(c.width) + "_" + c.input;
        SCOPED_TRACE(name);
        scratch_write(dir + "/launcher-window.ini", "logical_width=" + std::to_string(c.width) +
                                                        "\nlogical_height=" + std::to_string(c.height) + "\n");
        std::string log = dir + "/tip.txt", shot = dir + "/tip_" + name + ".png";
        unlink(log.c_str());
        setup = [&](LauncherSettings &, LauncherGameInfo &) {
            g_tip.input = c.input;
            g_tip.log = log;
            g_tip.shot = shot;
            after_window_frames(tip_player_frame);
        };
        EntryRun r = entry({"QVR_FORCE_USABLE_BOUNDS=1300x1000"});
        EXPECT_EQ(scratch_read(log).substr(0, scratch_read(log).find(" (tooltip")),
                  std::string(c.input) + ": \"Select a valid ROM first\" clear of PLAY inside the window")
            << scratch_read(log) << r.err;
        std::string keep = "cp '" + shot + "' " + testing::TempDir() + "launcher_play_tip_" + name + ".png";
        EXPECT_EQ(system(keep.c_str()), 0);
    }
}

}   // namespace
