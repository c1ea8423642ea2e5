// Picking files in the launcher: the built-in browser's pattern rule and
// listing, where it starts, the fallback from the desktop dialog to it, its
// open, save and folder modes driven through Dear ImGui without a window,
// the browser in the launcher window at three widths, and the shader
// presets found in a folder.
#include "tests/imgui_headless.h"
#include "tests/launcher_host.h"
#include "tests/imgui_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/file_picking.h"
#include "launcher/launcher_pickers.h"
#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"
#include "launcher_ui/file_browser.h"
#include "launcher_ui/launcher_debug.h"
#include "launcher_ui/shader_row.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder tree for one test, removed at the end.
struct Tree {
    std::string root;
    explicit Tree(const char *name)
    {
        root = scratch_path("picking_", name);
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Tree() { fs::remove_all(root); }
    std::string put(const std::string &rel, const std::string &bytes = "x")
    {
        std::string p = root + "/" + rel;
        fs::create_directories(fs::path(p).parent_path());
        scratch_write(p, bytes);
        return p;
    }
    std::string dir(const std::string &rel)
    {
        std::string p = root + "/" + rel;
        fs::create_directories(p);
        return p;
    }
};

// Sets an environment variable for one scope ("" unsets it).
struct EnvScope {
    std::string name, old;
    bool had;
    EnvScope(const char *n, const std::string &value) : name(n)
    {
        const char *v = getenv(n);
        had = v != nullptr;
        if (had) old = v;
        if (value.empty()) unsetenv(n);
        else setenv(n, value.c_str(), 1);
    }
    ~EnvScope()
    {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

TEST(LauncherPicking, PatternRule)
{
    struct Case {
        std::vector<std::string> patterns;
        const char *name;
        bool match;
    } cases[] = {
        {{"*.fds", "*.qd"}, "/x/DISK.QD", true},
        {{"*.fds", "*.qd"}, "/x/disk.qd.zip", false},
        {{"*.*"}, "/x/README", true},
        {{"*.nes"}, "/x/README", false},
        {{"*.nes"}, "/x/game.nes.bak", false},
        {{"*.BIN"}, "/x/ROM.bin", true},
        {{"*"}, "/x/anything", true},
        {{""}, "/x/anything", true},
        {{}, "/x/anything", true},
        {{"d?sk.qd"}, "/x/disk.qd", false},   // no wildcard but a leading '*'
        {{"d?sk.qd"}, "/x/D?SK.QD", true},
        {{"*.nes"}, "/x/.nes", true},        // the suffix alone
        {{"*.nes"}, "/x.nes/game", false},   // the file name part only
    };
    for (const Case &c : cases) {
        g_picker.patterns = c.patterns;
        EXPECT_EQ(builtin_picker_matches(c.name), c.match) << c.name << " " << c.patterns.size();
    }
    g_picker = BuiltinPickerState();
}

TEST(LauncherPicking, ListingFoldersFirstByLowerCaseName)
{
    Tree t("listing");
    t.put("b.nes");
    t.put("A.NES");
    t.put("ab.nes");
    t.put(".hidden.nes");
    t.put("notes.txt");
    t.put("game.nes.bak");
    t.dir("zeta");
    t.dir("Alpha");
    ASSERT_EQ(symlink("missing-target.nes", (t.root + "/broken.nes").c_str()), 0);
    ASSERT_EQ(symlink("zeta", (t.root + "/link-to-zeta").c_str()), 0);
    struct Case {
        int kind;
        std::vector<std::string> patterns;
        const char *expect;
    } cases[] = {
        {0, {"*.nes"}, "[Alpha] [link-to-zeta] [zeta] .hidden.nes A.NES ab.nes b.nes"},
        {1, {}, "[Alpha] [link-to-zeta] [zeta] .hidden.nes A.NES ab.nes b.nes game.nes.bak notes.txt"},
        {2, {"*.nes"}, "[Alpha] [link-to-zeta] [zeta]"},
    };
    for (const Case &c : cases) {
        g_picker.patterns = c.patterns;
        std::vector<PickerEntry> rows;
        ASSERT_EQ(launcher_ui_builtin_picker_list(t.root.c_str(), c.kind, rows), 1);
        std::string got;
        for (const PickerEntry &e : rows) {
            std::string n = fs::path(e.path).filename().string();
            got += (got.empty() ? "" : " ") + (e.folder ? "[" + n + "]" : n);
        }
        EXPECT_EQ(got, c.expect) << "kind " << c.kind;
    }
    std::vector<PickerEntry> rows(1);
    EXPECT_EQ(launcher_ui_builtin_picker_list((t.root + "/nope").c_str(), 0, rows), 0);
    EXPECT_TRUE(rows.empty());
    g_picker = BuiltinPickerState();
}

// Without zenity or kdialog on PATH every request goes whole to the
// registered browser; without one, as in a program linked without the
// launcher window, each pick is cancelled at once.
TEST(LauncherPicking, FallbackGoesToTheRegisteredBrowser)
{
    Tree t("registered");
    EnvScope path("PATH", t.dir("empty-bin"));
    EnvScope app("OSTREL_APPIMAGE_PATH", "");
    ASSERT_EQ(launcher_native_file_picker_available(), 0);
    static std::vector<PickRequest> taken;
    taken.clear();
    struct Case {
        BuiltinPicker browser;
        int kind;
        size_t taken;
        int cancels;
    } cases[] = {
        {nullptr, 0, 0, 1},
        {nullptr, 2, 0, 1},
        {[](LauncherModel *, PickRequest &&r) { taken.push_back(std::move(r)); }, 1, 1, 0},
    };
    for (const Case &c : cases) {
        ui_pick_set_builtin(c.browser);
        taken.clear();
        int cancels = 0, picks = 0;
        PickRequest req;
        req.kind = c.kind;
        req.title = "Title";
        req.patterns = {"*.nes"};
        req.filter_label = "NES ROM (.nes)";
        req.start_path = t.root;
        req.in_setup = true;
        req.on_pick = [&](const char *p) { p ? picks++ : cancels++; };
        ui_pick(nullptr, std::move(req));
        EXPECT_EQ(taken.size(), c.taken) << "kind " << c.kind;
        EXPECT_EQ(cancels, c.cancels) << "kind " << c.kind;
        EXPECT_EQ(picks, 0) << "kind " << c.kind;
        EXPECT_FALSE(g_picker.open) << "kind " << c.kind;
        for (PickRequest &r : taken) {
            EXPECT_EQ(r.kind, c.kind);
            EXPECT_EQ(r.title, "Title");
            EXPECT_EQ(r.patterns, std::vector<std::string>{"*.nes"});
            EXPECT_EQ(r.filter_label, "NES ROM (.nes)");
            EXPECT_EQ(r.start_path, t.root);
            EXPECT_TRUE(r.in_setup);
            ASSERT_TRUE(r.on_pick);
            r.on_pick("/x/game.nes");
            EXPECT_EQ(picks, 1);
        }
    }
    ui_pick_set_builtin(nullptr);
}

// Without zenity or kdialog on PATH every request falls back to the
// built-in browser; where it starts, its title and filter, and who gets the
// pick.
TEST(LauncherPicking, FallbackRequestsAndStartFolder)
{
    ui_pick_set_builtin(open_builtin_picker);
    Tree t("fallback");
    std::string rom = t.put("roms/game.nes");
    std::string hint = t.put("hint/disk.fds");
    std::string bios = t.put("bios/disksys.rom");
    std::string home = t.dir("home");
    EnvScope path("PATH", t.dir("empty-bin"));
    EnvScope home_env("HOME", home);
    EnvScope app("OSTREL_APPIMAGE_PATH", "");
    ASSERT_EQ(launcher_native_file_picker_available(), 0);

    std::unique_ptr<LauncherModel> m(new LauncherModel());
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    const char *nes[] = {"*.nes", nullptr};

    struct Case {
        const char *what;
        std::string model_rom, hint;
        int kind;
        const char *title;
        std::string folder, name;
    } cases[] = {
        {"no ROM, no hint: HOME", "", "", 0, "Select game file", home, ""},
        {"the model's ROM", rom, hint, 0, "Select game file", t.root + "/roms", rom},
        {"the hint file", "", hint, 0, "Select game file", t.root + "/hint", hint},
        {"a hint naming a folder", "", t.root + "/hint", 0, "Select game file", home, ""},
        {"a missing hint", "", t.root + "/hint/none.fds", 0, "Select game file", home, ""},
    };
    for (const Case &c : cases) {
        snprintf(m->rom_path, sizeof m->rom_path, "%s", c.model_rom.c_str());
        EnvScope h("OSTREL_DISC_HINT", c.hint);
        request_rom_picker(m.get(), "", nes, 2, "NES ROM (.nes)", false);
        EXPECT_TRUE(g_picker.open) << c.what;
        EXPECT_STREQ(g_picker.title, c.title) << c.what;
        EXPECT_STREQ(g_picker.folder, c.folder.c_str()) << c.what;
        EXPECT_STREQ(g_picker.name, c.name.c_str()) << c.what;
        EXPECT_EQ(g_picker.patterns, std::vector<std::string>{"*.nes"}) << c.what;
        EXPECT_EQ(g_picker.filter_label, "NES ROM (.nes)") << c.what;
    }

    // A pick becomes the model's ROM; a cancel leaves it.
    m->rom_path[0] = 0;
    request_rom_picker(m.get(), "Select ROM", nes, 1, "NES ROM (.nes)", false);
    builtin_picker_finish(nullptr);
    EXPECT_STREQ(launcher_model_rom_path(m.get()), "");
    EXPECT_FALSE(g_picker.open);
    request_rom_picker(m.get(), "Select ROM", nes, 1, "NES ROM (.nes)", false);
    builtin_picker_finish(rom.c_str());
    EXPECT_STREQ(launcher_model_rom_path(m.get()), rom.c_str());

    // The BIOS request: the descriptor's patterns, "BIOS image" without its
    // label, the settings' BIOS as the start; the defaults without patterns.
    const char *bios_patterns[] = {"*.rom", "*.bin", "*.*"};
    m->bios_patterns = bios_patterns;
    m->bios_pattern_count = 3;
    m->bios_filter_text = nullptr;
    snprintf(m->settings.Bios, sizeof m->settings.Bios, "%s", bios.c_str());
    request_bios_picker(m.get(), nullptr, false);
    EXPECT_STREQ(g_picker.title, "Select BIOS file");
    EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.rom", "*.bin", "*.*"}));
    EXPECT_EQ(g_picker.filter_label, "BIOS image");
    EXPECT_STREQ(g_picker.name, bios.c_str());
    m->bios_pattern_count = 0;
    request_bios_picker(m.get(), "Choose", true);
    EXPECT_STREQ(g_picker.title, "Choose");
    EXPECT_TRUE(g_picker.in_setup);
    EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
    EXPECT_EQ(g_picker.filter_label, "BIOS image (.bin .rom)");

    // Default titles by kind; a folder request never fills the name.
    struct Kind {
        int kind;
        const char *title;
    } kinds[] = {{0, "Select file"}, {1, "Save file"}, {2, "Select folder"}};
    for (const Kind &k : kinds) {
        PickRequest req;
        req.kind = k.kind;
        req.start_path = rom;
        ui_pick(nullptr, std::move(req));
        EXPECT_STREQ(g_picker.title, k.title);
        EXPECT_STREQ(g_picker.folder, (t.root + "/roms").c_str());
        EXPECT_STREQ(g_picker.name, k.kind == 2 ? "" : rom.c_str());
    }
    // A relative start path is taken from the current folder, whole.
    fs::path old_cwd = fs::current_path();
    fs::current_path(t.root);
    PickRequest rel;
    rel.start_path = "roms/game.nes";
    ui_pick(nullptr, std::move(rel));
    fs::current_path(old_cwd);
    EXPECT_STREQ(g_picker.folder, (t.root + "/roms").c_str());
    EXPECT_STREQ(g_picker.name, rom.c_str());

    // A new request replaces a pending one, whose callback is never called;
    // the callback may open another pick.
    int first = 0, second = 0;
    ui_pick_file(nullptr, "First", {}, nullptr, [&](const char *) { first++; });
    ui_pick_folder(nullptr, "Second", [&](const char *p) {
        second++;
        if (p) ui_pick_file(nullptr, "Third", {}, nullptr, nullptr);
    });
    builtin_picker_finish(home.c_str());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Third");
    builtin_picker_finish(nullptr);
    EXPECT_FALSE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select file");
}

// A stand-in dialog program on PATH answers at once: a chosen file reaches
// the callback before ui_pick returns, a cancel leaves the ROM alone, a file
// outside the patterns counts as a cancel; the title reaches the program as
// one argument, without its control characters and never through a shell;
// an unknown kind falls back to the built-in browser and marks the desktop
// dialog as failed.
TEST(LauncherPicking, DesktopDialogAnswersBeforeReturning)
{
    ui_pick_set_builtin(open_builtin_picker);
    Tree t("native");
    std::string rom = t.put("game.nes");
    std::string bin = t.dir("bin");
    EnvScope path("PATH", bin);
    std::unique_ptr<LauncherModel> m(new LauncherModel());
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    const char *nes[] = {"*.nes"};
    struct Case {
        const char *answer;   // the dialog's output; null: cancelled
        std::string rom_after;
    } cases[] = {
        {nullptr, ""},
        {"notes.txt", ""},
        {"game.nes", rom},
        {nullptr, rom},
    };
    for (const Case &c : cases) {
        std::string script = "#!/bin/sh\ncase \"$1\" in --warning) exit 0;; esac\n";
        script += c.answer ? "echo '" + t.root + "/" + c.answer + "'\n" : "exit 1\n";
        scratch_write(bin + "/zenity", script);
        chmod((bin + "/zenity").c_str(), 0755);
        ASSERT_EQ(launcher_native_file_picker_available(), 1);
        request_rom_picker(m.get(), "Select ROM", nes, 1, "NES ROM (.nes)", false);
        EXPECT_FALSE(g_picker.open) << (c.answer ? c.answer : "cancel");
        EXPECT_STREQ(launcher_model_rom_path(m.get()), c.rom_after.c_str()) << (c.answer ? c.answer : "cancel");
    }
    // A program that writes its arguments one per line and cancels; a shell
    // would run the command substitution (a builtin: PATH holds only the
    // stand-in) and make the file "touched".
    std::string touched = t.root + "/touched";
    scratch_write(bin + "/zenity",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + t.root + "/args.txt'\nexit 1\n");
    std::string title = "a\x01"
                        "b\n\"$(echo > " +
                        touched + ")\";";
    request_rom_picker(m.get(), title.c_str(), nes, 1, "NES ROM (.nes)", false);
    EXPECT_EQ(scratch_read(t.root + "/args.txt"),
              "--file-selection\n--title=ab\"$(echo > " + touched + ")\";\n--file-filter=NES ROM (.nes) | *.nes\n");
    EXPECT_NE(access(touched.c_str(), F_OK), 0);
    EXPECT_STREQ(launcher_model_rom_path(m.get()), rom.c_str());
    PickRequest odd;
    odd.kind = 7;
    odd.title = "Odd";
    ui_pick(m.get(), std::move(odd));
    EXPECT_TRUE(native_picker_failed);
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Odd");
    g_picker = BuiltinPickerState();
}

// Dear ImGui without a window or renderer: the browser drawn in a plain
// window, clicks and typing as input events.
class BrowserGui : public testing::Test {
protected:
    void SetUp() override
    {
        ctx = imgui_headless_context(ImVec2(900, 700));
        theme = launcher_theme_by_name("nes");
        old_cwd = fs::current_path();
    }
    void TearDown() override
    {
        ImGui::DestroyContext(ctx);
        fs::current_path(old_cwd);
        g_picker = BuiltinPickerState();
    }

    void frame()
    {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        bool was_open = g_picker.open;
        draw_builtin_rom_picker_contents(nullptr, theme, false);
        if (was_open && g_picker.open) cancel = GImGui->LastItemData.Rect;   // the last item: Cancel
        ImGui::End();
        for (ImGuiWindow *w : GImGui->Windows)
            if (strstr(w->Name, "##builtin_picker_entries")) list = w->Rect();
        ImGui::Render();
    }
    void click(ImVec2 at)
    {
        imgui_click(at, [this] { frame(); });
    }
    void key(ImGuiKey k, bool ctrl = false)
    {
        imgui_key(
            k, [this] { frame(); }, ctrl);
    }
    // Replaces the text of the focused field.
    void type(const char *text)
    {
        key(ImGuiKey_A, true);
        key(ImGuiKey_Delete);
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
    }
    ImVec2 row(int i)
    {
        float step = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
        return ImVec2(list.Min.x + 40, list.Min.y + ImGui::GetStyle().WindowPadding.y + step * i + 4);
    }
    ImVec2 action() { return ImVec2(cancel.Min.x - ImGui::GetStyle().ItemSpacing.x - 90, cancel.GetCenter().y); }
    ImVec2 name_field() { return ImVec2(list.Max.x - 60, list.Max.y + ImGui::GetStyle().ItemSpacing.y + 8); }

    // Opens the browser in folder with the callback recording the pick.
    void open(int kind, const std::string &folder, std::vector<std::string> patterns = {}, const char *label = "")
    {
        picked = "(none)";
        PickRequest req;
        req.kind = kind;
        req.start_path = folder;
        req.patterns = std::move(patterns);
        req.filter_label = label;
        req.on_pick = [this](const char *p) { picked = p ? p : "(cancel)"; };
        open_builtin_picker(nullptr, std::move(req));
        frame();
        frame();
    }

    ImGuiContext *ctx = nullptr;
    LauncherTheme theme;
    fs::path old_cwd;
    ImRect cancel, list;
    std::string picked;
};

TEST_F(BrowserGui, OpenNavigatesPicksAndTakesTypedNamesInTheFolderShown)
{
    Tree t("open");
    t.put("a.nes");
    t.put("B.NES");
    t.put("notes.txt");
    std::string inner = t.put("sub/c.nes");
    t.put("elsewhere/c.nes");
    fs::current_path(t.root + "/elsewhere");   // a relative name must not land here

    open(0, t.root, {"*.nes"}, "NES ROM (.nes)");
    EXPECT_EQ(picked, "(none)");
    click(row(2));   // [Folder] elsewhere, [Folder] sub, a.nes, B.NES
    EXPECT_STREQ(g_picker.name, (t.root + "/a.nes").c_str());
    click(row(1));
    EXPECT_STREQ(g_picker.folder, (t.root + "/sub").c_str());
    EXPECT_STREQ(g_picker.name, "");
    // Up leaves sub (also when typed with a trailing '/'), and stays at the root.
    ImVec2 up(list.Min.x + 40, list.Min.y - ImGui::GetStyle().ItemSpacing.y - 15);
    click(up);
    EXPECT_STREQ(g_picker.folder, t.root.c_str());
    snprintf(g_picker.folder, sizeof g_picker.folder, "%s/sub/", t.root.c_str());
    click(up);
    EXPECT_STREQ(g_picker.folder, t.root.c_str());
    snprintf(g_picker.folder, sizeof g_picker.folder, "/");
    snprintf(g_picker.name, sizeof g_picker.name, "/kept.nes");
    click(up);
    EXPECT_STREQ(g_picker.folder, "/");
    EXPECT_STREQ(g_picker.name, "/kept.nes");   // Up at a root changes nothing
    snprintf(g_picker.folder, sizeof g_picker.folder, "%s", t.root.c_str());
    frame();
    click(row(1));
    EXPECT_STREQ(g_picker.folder, (t.root + "/sub").c_str());
    click(name_field());
    type("c.nes");
    click(action());
    EXPECT_EQ(picked, inner);
    EXPECT_FALSE(g_picker.open);

    // A file of the wrong type, or none, keeps the browser open with a message.
    open(0, t.root, {"*.nes"}, "NES ROM (.nes)");
    type("notes.txt");
    click(action());
    EXPECT_EQ(picked, "(none)");
    EXPECT_STREQ(g_picker.message, "Select an existing file matching: NES ROM (.nes)");
    open(0, t.root, {"*.nes"});
    click(action());
    EXPECT_STREQ(g_picker.message, "Select an existing file of the right type.");
    click(ImVec2(cancel.GetCenter()));
    EXPECT_EQ(picked, "(cancel)");
    EXPECT_FALSE(g_picker.open);
}

TEST_F(BrowserGui, SaveAsksBeforeOverwritingAndFolderModeTakesTheFolder)
{
    Tree t("save");
    std::string existing = t.put("save.dat");
    fs::current_path(t.dir("cwd"));

    // A bare new name is saved in the folder shown.
    open(1, t.root);
    type("new.sav");
    click(action());
    EXPECT_EQ(picked, t.root + "/new.sav");

    // An existing name arms the overwrite; an edit disarms it; the second
    // click on Overwrite saves.
    open(1, t.root);
    type("save.dat");
    click(action());
    EXPECT_EQ(picked, "(none)");
    EXPECT_TRUE(g_picker.overwrite_armed);
    EXPECT_STREQ(g_picker.message, "That file already exists. Press Overwrite to replace it.");
    click(name_field());
    key(ImGuiKey_End);
    ImGui::GetIO().AddInputCharactersUTF8("x");
    frame();
    key(ImGuiKey_Backspace);
    EXPECT_FALSE(g_picker.overwrite_armed);
    click(action());
    EXPECT_TRUE(g_picker.overwrite_armed);
    EXPECT_EQ(picked, "(none)");
    click(action());
    EXPECT_EQ(picked, existing);

    struct Bad {
        const char *typed, *message;
    } bad[] = {
        {"", "Type a file name to save as."},
        {"nodir/x.sav", "That folder does not exist."},
    };
    for (const Bad &b : bad) {
        open(1, t.root);
        type(b.typed);
        click(action());
        EXPECT_STREQ(g_picker.message, b.message) << b.typed;
        EXPECT_EQ(picked, "(none)");
    }

    // Folder mode: no name field; the folder listed is the pick.
    open(2, t.root);
    click(row(0));   // [Folder] cwd
    click(action());
    EXPECT_EQ(picked, t.root + "/cwd");
}

TEST(LauncherPicking, ShaderPresetsFromAFolder)
{
    Tree t("shaders");
    std::string easymode = t.put("crt/crt-easymode.glslp");
    std::string scan = t.put("UP/Scan_lines.GLSL");
    std::string blur = t.put("blur.glsl");
    for (const char *skipped :
         {"_work/x.glsl", ".git/y.glsl", "crt/_draft.glsl", "crt/.swap.glslp", "old.glsl.bak", "readme.txt"})
        t.put(skipped);
    std::vector<ShaderPresetEntry> list;
    ASSERT_EQ(launcher_ui_shader_presets_scan(t.root, list), 3);
    EXPECT_EQ(list[0].label, "Blur");
    EXPECT_EQ(list[0].path, blur);
    EXPECT_EQ(list[1].label, "Crt Crt Easymode");
    EXPECT_EQ(list[1].path, easymode);
    EXPECT_EQ(list[2].label, "UP Scan Lines");
    EXPECT_EQ(launcher_ui_shader_presets_scan(t.root + "/missing", list), 0);
    EXPECT_TRUE(list.empty());

    // The stored path names the preset through another spelling.
    ASSERT_EQ(symlink(easymode.c_str(), (t.root + "/link.glslp").c_str()), 0);
    fs::path old = fs::current_path();
    fs::current_path(t.root + "/UP");
    struct Case {
        std::string stored;
        bool match;
    } cases[] = {
        {easymode, true},
        {"../crt/crt-easymode.glslp", true},
        {t.root + "/link.glslp", true},
        {t.root + "/crt/../crt/crt-easymode.glslp", true},
        {blur, false},
        {t.root + "/crt/none.glslp", false},
        {"", false},
    };
    for (const Case &c : cases) EXPECT_EQ(shader_path_matches(easymode, c.stored.c_str()), c.match) << c.stored;
    EXPECT_FALSE(shader_path_matches(easymode, nullptr));
    fs::current_path(old);
}

}   // namespace

namespace {

// The launcher window without a desktop dialog program on PATH: "Browse"
// opens the built-in browser in the frame's modal; the script navigates,
// picks and plays. A save request opened before the window asks before it
// overwrites a file.
TEST_F(LauncherHost, BuiltinBrowserInTheWindow)
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    scratch_write(dir + "/game.nes", rom);
    mkdir((dir + "/roms").c_str(), 0755);
    scratch_write(dir + "/roms/other.nes", rom);
    mkdir((dir + "/bin").c_str(), 0755);
    const char *browse = "click:224,450;wait:2;", *roms = "click:238,313;wait:1;", *first_row = "click:238,287;wait:1;",
               *name_field = "click:500,580;wait:1;", *use = "click:250,642;wait:2;", *play = "click:862,673;wait:3;";
    struct Case {
        bool save;   // a save request is open when the window starts
        std::string script;
        int result;
        std::string chosen;   // the ROM handed back, or the saved path
    } cases[] = {
        // folder roms, its first file, "Use selected file", PLAY
        {false, std::string(browse) + roms + first_row + use + play, 0, dir + "/roms/other.nes"},
        // folder roms, "other.nes" typed: found in the folder shown
        {false, std::string(browse) + roms + name_field + "text:other.nes;wait:1;" + use + play, 0,
         dir + "/roms/other.nes"},
        // saving over game.nes: the first click only asks (the modal grows by
        // the message line, and the action button moves down by 13) ...
        {true,
         std::string(name_field) + "key:End;wait:1;text:x;wait:1;key:Backspace;wait:1;" + use + "shot:ask.png;quit", 1,
         ""},
        // ... the second overwrites
        {true, std::string(name_field) + "key:End;wait:1;text:x;wait:1;key:Backspace;wait:1;" + use + use + "quit", 1,
         dir + "/game.nes"},
    };
    for (const Case &c : cases) {
        std::string picked = dir + "/picked.txt";
        unlink(picked.c_str());
        setup = [&](LauncherSettings &, LauncherGameInfo &) {
            native_picker_failed = false;   // as at program start, whatever ran before in this process
            if (!c.save) return;
            PickRequest req;
            req.kind = 1;
            req.patterns = {"*.nes"};
            req.filter_label = "NES ROM (.nes)";
            req.start_path = dir + "/game.nes";
            req.on_pick = [picked](const char *p) { scratch_write(picked, p ? p : "(cancel)"); };
            open_builtin_picker(nullptr, std::move(req));
        };
        EntryRun r = entry({"PATH=" + dir + "/bin", "QVR_SCRIPT=wait:2;" + c.script});
        EXPECT_EQ(r.result, c.result) << c.script << "\n" << r.err;
        if (c.save) EXPECT_EQ(scratch_read(picked, ""), c.chosen) << c.script;
        else EXPECT_EQ(r.chosen, c.chosen) << c.script;
    }
    std::string keep = "cp '" + dir + "/ask.png' " + testing::TempDir() + "launcher_picker_overwrite.png";
    EXPECT_EQ(system(keep.c_str()), 0);
}

// "Browse For ROM (built-in)" clicked where it is drawn, a name that is no
// file typed and "Use selected file" clicked: in a window 1100 wide, then
// made 800 and 640 wide and 640 x 560; and in a window that starts at
// 640 x 560, where the browser is seen as it opens too. The browser's box
// keeps 720 where the window is wider and fits it where it is not, every
// text of the box drawn whole (not cut, not over another text), its
// warning line among them, the box and its list inside the window; the
// box fits the window whole, unscrolled, its title and first hint line
// and its two buttons inside the window (the list gives up height).
TEST_F(LauncherHost, BuiltinBrowserFitsTheWindow)
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    scratch_write(dir + "/game.nes", rom);
    mkdir((dir + "/roms").c_str(), 0755);
    std::string seen = dir + "/seen.txt";
    static bool log_open;
    setup = [seen](LauncherSettings &, LauncherGameInfo &) {
        native_picker_failed = false;
        // Once per window size and state (open; the warning shown), after
        // four frames alike: the box's width, then each text not drawn
        // whole, each text and box not inside the window, and a scroll.
        after_window_frames([seen] {
            static std::string state;
            static int frames;
            static bool clicked, used;
            ImGuiContext &g = *GImGui;
            ImGuiWindow *box = ImGui::FindWindowByName("##builtin_picker_modal");
            if (!box || !box->Active) {
                for (const DrawnRun &r : drawn_runs(ImGui::GetDrawData()))
                    if (!clicked && r.text == "Browse For ROM (built-in)") {
                        LauncherPlatform p{};
                        p.window = SDL_GL_GetCurrentWindow();
                        synth_click(&p, r.box.GetCenter().x, r.box.GetCenter().y);
                        clicked = true;
                    }
                return;
            }
            // The name typed: "Use selected file" clicked once; the box is
            // measured with the warning it then shows.
            if (!g_picker.message[0] && !used && !strcmp(g_picker.name, "missing.nes"))
                for (const DrawnRun &r : drawn_runs(ImGui::GetDrawData()))
                    if (r.text == "Use selected file") {
                        LauncherPlatform p{};
                        p.window = SDL_GL_GetCurrentWindow();
                        synth_click(&p, r.box.GetCenter().x, r.box.GetCenter().y);
                        used = true;
                    }
            float w = g.IO.DisplaySize.x, h = g.IO.DisplaySize.y;
            std::string now = std::to_string((int)w) + "x" + std::to_string((int)h) +
                              (g_picker.message[0]                    ? " warned"
                               : strcmp(g_picker.name, "missing.nes") ? " open"
                                                                      : " typing");
            frames = now == state ? frames + 1 : 0;
            state = now;
            if (frames != 4 || now.find(" typing") != std::string::npos) return;
            if (!g_picker.message[0] && !log_open) return;
            std::string line = now + " box " + std::to_string((int)box->Size.x);
            // The box's own text: each run whole, and all of it there (the
            // fields' paths aside, which a field scrolls).
            ImDrawData mine = *ImGui::GetDrawData();
            mine.CmdLists.clear();
            for (ImGuiWindow *win : g.Windows)
                if (win->Active && win->RootWindow == box) {
                    mine.CmdLists.push_back(win->DrawList);
                    ImRect r = win->Rect();
                    if (r.Min.x < 0 || r.Max.x > w || r.Min.y < 0 || r.Max.y > h)
                        line += "; " + std::string(win->Name) + " from " + std::to_string((int)r.Min.x) + "," +
                                std::to_string((int)r.Min.y) + " to " + std::to_string((int)r.Max.x) + "," +
                                std::to_string((int)r.Max.y);
                }
            if (box->ScrollMax.y > 0 || box->Scroll.y > 0)
                line +=
                    "; scrolled " + std::to_string((int)box->Scroll.y) + " of " + std::to_string((int)box->ScrollMax.y);
            mine.CmdListsCount = mine.CmdLists.Size;
            std::string all;
            ImRect window(ImVec2(0, 0), ImVec2(w, h));
            for (const DrawnRun &r : drawn_runs(&mine)) {
                if (r.text[0] == '/') continue;
                all += r.text + "\n";
                bool whole = true;
                // (Not "covered": the box's dimming of the page, added to its
                // list last, is moved in front of the box's drawing.)
                for (int f : r.faults) whole &= (f & ~DRAWN_COVERED) == 0;
                if (!whole) line += "; cut \"" + r.text + "\"";
                if (!window.Contains(r.box)) line += "; \"" + r.text + "\" outside the window";
            }
            std::string want = "Select ROM Built-in browser (no desktop file-picker service required) Showing: NES "
                               "ROM or FDS disk image (.nes .fds .qd)\nFolder\nUp\nHome\nFile\n";
            if (g_picker.message[0])
                want += "missing.nes\nSelect an existing file matching: NES ROM or FDS disk image (.nes .fds .qd)\n";
            want += "Use selected file\nCancel\n[Folder] roms game.nes\n";
            if (all != want) line += "; drew \"" + all + "\"";
            FILE *f = fopen(seen.c_str(), "a");
            if (f) fprintf(f, "%s\n", line.c_str()), fclose(f);
        });
    };
    const struct {
        const char *size, *script, *seen;
    } runs[] = {
        {"1100x880",
         "wait:12;text:missing.nes;wait:12;shot:browser_1100.png;size:800x880;wait:8;shot:browser_800.png;"
         "size:640x880;wait:8;shot:browser_640.png;size:640x560;wait:8;shot:browser_640x560.png;quit",
         "1100x880 warned box 720\n800x880 warned box 720\n640x880 warned box 608\n640x560 warned box 608\n"},
        {"640x560",
         "wait:20;shot:browser_open_640x560.png;text:missing.nes;wait:12;shot:browser_warned_640x560.png;quit",
         "640x560 open box 608\n640x560 warned box 608\n"},
    };
    for (const auto &run : runs) {
        std::string size = run.size;
        scratch_write(dir + "/launcher-window.ini", "logical_width=" + size.substr(0, size.find('x')) +
                                                        "\nlogical_height=" + size.substr(size.find('x') + 1) + "\n");
        unlink(seen.c_str());
        log_open = size == "640x560";
        EntryRun r = entry(
            {"PATH=" + dir + "/bin", "QVR_FORCE_USABLE_BOUNDS=1300x1000", std::string("QVR_SCRIPT=") + run.script});
        EXPECT_EQ(r.result, 1) << r.err;
        EXPECT_EQ(scratch_read(seen), run.seen) << r.err;
    }
    std::string keep = "for w in 1100 800 640 640x560 open_640x560 warned_640x560; do cp '" + dir +
                       "/browser_'$w.png " + testing::TempDir() + "launcher_browser_$w.png; done";
    EXPECT_EQ(system(keep.c_str()), 0);
}

}   // namespace
