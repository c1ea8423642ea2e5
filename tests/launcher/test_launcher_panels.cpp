// The launcher's game, video and audio panels and their shared helpers:
// left elision and the art height in process; in the window (the run-window
// entry under Xvfb, driven by QVR_SCRIPT) the NES settings page against a
// small golden, the VSync choices the game keeps, the rewind rows greying
// out in the frame of the switch-off click, the volume's clamps, the
// verdict headline's colours, "Copy details" on the clipboard and the
// built-in browser offered when no desktop dialog program exists.
#include "tests/imgui_headless.h"
#include "tests/imgui_text.h"
#include "tests/launcher_host.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imgui.h"
#include "imgui_impl_sdlrenderer2.h"
#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"
#include "launcher/video_rows.h"
#include "launcher_ui/file_browser.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/panel_game.h"
#include "launcher_ui/panel_helpers.h"
#include "launcher_ui/panel_video.h"
#include "ui_base/imgui_item_hook.h"
#include "base/hash.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// ---- In process -------------------------------------------------------------

// A Dear ImGui frame with the built-in font (13 px, 7 px per character).
struct ImFrame {
    ImFrame()
    {
        imgui_headless_context(ImVec2(800, 600));
        ImGui::NewFrame();
    }
    ~ImFrame()
    {
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }
};

TEST(LauncherPanels, ElideLeftKeepsTheTailThatFits)
{
    ImFrame frame;
    auto width = [](const char *s) { return ImGui::CalcTextSize(s).x; };
    const std::string ell = "\xE2\x80\xA6";
    std::string long_path = "/" + std::string(400, 'd') + "/end.nes";
    struct Case {
        const char *name;
        std::string text;
        float max;
        size_t out_size;
        std::string want;
    } cases[] = {
        {"fits: unchanged", "/roms/game.nes", 1000, 64, "/roms/game.nes"},
        {"exact width fits", "/roms/game.nes", width("/roms/game.nes"), 64, "/roms/game.nes"},
        {"tail that fits", "/roms/game.nes", width((ell + "game.nes").c_str()), 64, ell + "game.nes"},
        {"one character cannot fit", "/roms/game.nes", width((ell + "s").c_str()) - 1, 64, ell},
        {"zero width", "/roms/game.nes", 0, 64, ell},
        {"one byte that does not fit", "W", 1, 64, ell},
        {"empty text", "", 0, 64, ""},
        {"tail of a path longer than the scratch", long_path, width((ell + "end.nes").c_str()), 64, ell + "end.nes"},
        {"cut to the output", "/roms/game.nes", 1000, 6, "/roms"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        EXPECT_EQ(elide_left(c.text.c_str(), c.max, out, c.out_size), out);
        EXPECT_EQ(std::string(out), c.want);
    }
    // A tail never starts inside a character.
    char out[64];
    const char *accented = "/x/\xC3\xA9\xC3\xA9\xC3\xA9/f.nes";
    for (float w = 0; w < width(accented); w += 1) {
        elide_left(accented, w, out, sizeof out);
        if (strlen(out) > 3) { EXPECT_NE((unsigned char)out[3] & 0xC0, 0x80) << w << " " << out; }
    }
    EXPECT_EQ(elide_left(nullptr, 10, out, sizeof out), out);
    EXPECT_STREQ(out, "");
}

TEST(LauncherPanels, ArtHeightIsCappedAndDroppedBelowItsMinimum)
{
    struct {
        float body, pad, reserve, want;
    } cases[] = {
        {900, 24, 198, 368},                       // capped
        {614, 24, 198, 368},                       // exactly the cap
        {600, 24, 198, 354}, {342, 24, 198, 96},   // the smallest art
        {341, 24, 198, 0},                         // dropped
        {0, 24, 198, 0},
    };
    for (auto &c : cases) EXPECT_EQ(launcher_ui_game_panel_art_height(c.body, c.pad, c.reserve), c.want) << c.body;
}

// The NES game keeps VSync as on or off: the launcher offers those two and
// reads a stored adaptive value as on; a game that keeps adaptive gets it.
TEST(LauncherPanels, VsyncChoicesAreTheOnesTheGameKeeps)
{
    for (int adaptive = 0; adaptive <= 1; adaptive++) {
        SCOPED_TRACE(adaptive);
        LauncherSettings s{};
        s.VSync = 3;
        LauncherGameInfo info{};
        info.console_id = "nes";
        info.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
        info.offers_vsync = 1;
        info.offers_vsync_adaptive = adaptive;
        std::unique_ptr<LauncherModel> m(new LauncherModel);
        launcher_model_init(m.get(), &s, &info, nullptr);
        SettingsChoice c[3];
        int n = launcher_ui_video_vsync_choices(m.get(), c);
        ASSERT_EQ(n, adaptive ? 3 : 2);
        EXPECT_EQ(c[0].value, 2);
        EXPECT_STREQ(c[0].label, "Off");
        EXPECT_EQ(c[1].value, 1);
        EXPECT_STREQ(c[1].label, "On");
        if (adaptive) { EXPECT_STREQ(c[2].label, "Adaptive"); }
        EXPECT_EQ(m->settings.VSync, adaptive ? 3 : 1);
    }
}

// The widgets laid out in a frame, by id, as the item hook sees them.
std::vector<std::pair<ImGuiID, ImRect>> g_items;
void note_item(ImGuiContext *, ImGuiID id, const ImRect &rect, const ImGuiLastItemData *)
{
    g_items.push_back({id, rect});
}

// A tooltip fits the window whatever its text, and never covers the widget
// it explains: the VSync row's (the compact card's, the full card's, the
// full card's with Adaptive) at 1100, 800 and 640 wide, a path longer than
// the window on a button at the right edge, and a button of PLAY's size in
// the bottom right corner (under it the window has no room), at the top
// left, and a button as tall as the window nearly (no room over or under
// it), hovered by the pointer or focused by Tab (Dear ImGui places a
// tooltip of the focus otherwise than one of the pointer) until the
// tooltip shows, in the launcher's font size (the built-in font at 18 px,
// wider than the launcher's own): the tooltip lies inside the window, clear
// of its widget, and each of its texts is drawn whole. Each case's frame is
// kept as a picture beside the test's output.
TEST(LauncherPanels, TooltipsFitTheWindow)
{
    LauncherTheme th = launcher_theme_by_name("nes");
    const std::string path = "/home/player/" + std::string(150, 'd') + "/velmorra.nes";
    enum What { VSYNC, PATH, CORNER, TOP, TALL };
    struct Case {
        const char *name;
        float width;
        int rewind, adaptive;   // the full card, with Adaptive
        What what;
        bool tab;           // focused by Tab, not hovered
        const char *ends;   // the tooltip's text ends so
    } cases[] = {
        {"VSync, compact", 1100, 0, 0, VSYNC, false, "does not run the game fast."},
        {"VSync, compact", 800, 0, 0, VSYNC, false, "does not run the game fast."},
        {"VSync, full", 800, 1, 0, VSYNC, false, "does not run the game fast."},
        {"VSync, full, Adaptive", 800, 1, 1, VSYNC, false, "does not run the game fast."},
        {"VSync, compact", 640, 0, 0, VSYNC, false, "does not run the game fast."},
        {"VSync, full, Adaptive", 640, 1, 1, VSYNC, false, "does not run the game fast."},
        {"a long path", 640, 0, 0, PATH, false, "velmorra.nes"},
        {"a long path, focused", 640, 0, 0, PATH, true, "velmorra.nes"},
        {"the corner button", 1100, 0, 0, CORNER, false, "Select a valid ROM first"},
        {"the corner button, focused", 1100, 0, 0, CORNER, true, "Select a valid ROM first"},
        {"the corner button, focused", 640, 0, 0, CORNER, true, "Select a valid ROM first"},
        {"the top button, focused", 640, 0, 0, TOP, true, "velmorra.nes"},
        {"the tall button", 800, 0, 0, TALL, false, "velmorra.nes"},
        {"the tall button, focused", 800, 0, 0, TALL, true, "velmorra.nes"},
    };
    ui_item_hook_set(note_item);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string((int)c.width));
        LauncherSettings s{};
        LauncherGameInfo info{};
        info.console_id = "nes";
        info.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
        info.offers_vsync = 1;
        info.offers_rewind = c.rewind;
        info.offers_vsync_adaptive = c.adaptive;
        std::unique_ptr<LauncherModel> m(new LauncherModel);
        launcher_model_init(m.get(), &s, &info, nullptr);
        ImVec2 display(c.width, 880);
        imgui_headless_context(display);
        launcher_test_style(th, nullptr);
        ImGuiIO &io = ImGui::GetIO();
        SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, (int)c.width, 880, 32, SDL_PIXELFORMAT_ABGR8888);
        SDL_Renderer *renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        ASSERT_TRUE(ImGui_ImplSDLRenderer2_Init(renderer));
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        ImGuiWindow *tip = nullptr;
        ImRect widget;
        auto frame = [&] {
            io.DeltaTime = 1.0f / 60;
            ImGui_ImplSDLRenderer2_NewFrame();
            ImGui::NewFrame();
            GImGui->TestEngineHookItems = true;
            g_items.clear();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(display);
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            const float bottom = display.y - th.space_l;
            switch (c.what) {
            case VSYNC: draw_display_controls(m.get(), th); break;
            case PATH:
                ImGui::SetCursorPosX(c.width - th.space_l - 100);
                ImGui::Button("Browse", ImVec2(100, 30));
                break;
            case CORNER:
                ImGui::SetCursorPos(ImVec2(c.width - th.space_l - 210, bottom - 46));
                ImGui::Button("PLAY", ImVec2(210, 46));
                break;
            case TOP: ImGui::Button("Browse", ImVec2(100, 30)); break;
            case TALL: ImGui::Button("Browse", ImVec2(200, bottom - ImGui::GetCursorPosY())); break;
            }
            if (c.what != VSYNC && ImGui::IsItemHovered())
                fitted_tooltip("%s", c.what == CORNER ? "Select a valid ROM first" : path.c_str());
            ImGui::End();
            tip = nullptr;
            for (ImGuiWindow *w : GImGui->Windows)
                if (w->Active && !w->Hidden && (w->Flags & ImGuiWindowFlags_Tooltip) && w->Size.x > 0) tip = w;
            ImGuiID shown = c.tab ? GImGui->NavId : GImGui->HoveredId;
            for (const auto &item : g_items)
                if (item.first == shown) widget = item.second;
            ImGui::Render();
        };
        frame();
        frame();
        if (c.tab) {
            imgui_key(ImGuiKey_Tab, frame);
        } else {
            // The pointer on the row's control, at the card's right edge,
            // or on the button's text.
            ImVec2 at(-1, -1);
            for (const DrawnRun &r : drawn_runs(ImGui::GetDrawData()))
                if (r.text == "VSync" || r.text == "Browse" || r.text == "PLAY") at = r.box.GetCenter();
            if (c.what == VSYNC || c.what == PATH) at.x = c.width - th.space_l - 8;
            ASSERT_GT(at.y, 0);
            io.AddMousePosEvent(at.x, at.y);
        }
        for (int f = 0; f < 120 && !tip; f++) frame();
        frame();
        ASSERT_NE(tip, nullptr);
        EXPECT_GT(widget.GetArea(), 0);
        EXPECT_FALSE(tip->Rect().Overlaps(widget))
            << "the tooltip from " << tip->Pos.x << "," << tip->Pos.y << " to " << tip->Pos.x + tip->Size.x << ","
            << tip->Pos.y + tip->Size.y << ", its widget from " << widget.Min.x << "," << widget.Min.y << " to "
            << widget.Max.x << "," << widget.Max.y;
        ImDrawData mine = *ImGui::GetDrawData();
        mine.CmdLists.clear();
        mine.CmdLists.push_back(tip->DrawList);
        mine.CmdListsCount = 1;
        std::string text, cut;
        for (const DrawnRun &r : drawn_runs(&mine)) {
            text += r.text + "\n";
            for (int f : r.faults)
                if (f) {
                    cut += "\"" + r.text + "\" ";
                    break;
                }
        }
        EXPECT_EQ(cut, "") << text;
        // (A word broken at a line's end reads as two.)
        auto joined = [](std::string t) {
            t.erase(std::remove_if(t.begin(), t.end(), [](char ch) { return ch == ' ' || ch == '\n'; }), t.end());
            return t;
        };
        std::string all = joined(text), end = joined(c.ends);
        EXPECT_EQ(all.size() >= end.size() ? all.substr(all.size() - end.size()) : all, end) << text;
        EXPECT_TRUE(ImRect(ImVec2(0, 0), display).Contains(tip->Rect()))
            << "from " << tip->Pos.x << " to " << tip->Pos.x + tip->Size.x;
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer2_RenderDrawData(ImGui::GetDrawData());
        SDL_RenderFlush(renderer);
        std::string name = testing::TempDir() + "launcher_tooltip_" + std::to_string(&c - cases) + ".png";
        EXPECT_EQ(stbi_write_png(name.c_str(), surface->w, surface->h, 4, surface->pixels, surface->pitch), 1);
        ImGui_ImplSDLRenderer2_Shutdown();
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
        ImGui::DestroyContext();
    }
    ui_item_hook_set(nullptr);
}

// The settings page's lists (Window scale's ten entries) hug their entries
// under the page's wide window padding: no empty row above the first entry
// or below the last, and all ten show without scrolling.
TEST(LauncherPanels, ScaleListShowsEveryEntryWithoutEmptyRows)
{
    LauncherTheme th = launcher_theme_by_name("nes");
    imgui_headless_context(ImVec2(800, 700));
    ImGuiStyle &style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(th.space_l, th.space_l);
    style.FramePadding = ImVec2(th.space_m, th.space_s);
    style.ItemSpacing = ImVec2(th.space_m, th.space_s);
    std::vector<DrawnRun> runs;
    ImGuiWindow *list = nullptr;
    ImRect combo;
    auto frame = [&] {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 700));
        ImGui::Begin("host");
        settings_combo_row("Window scale", th, "##window_scale", kScaleChoices, 10, 3);
        combo = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::End();
        list = nullptr;
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) list = w;
        ImGui::Render();
        runs = drawn_runs(ImGui::GetDrawData());
    };
    frame();
    imgui_click(combo.GetCenter(), frame);
    frame();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ScrollMax.y, 0) << "the list scrolls";
    float line = ImGui::GetTextLineHeightWithSpacing();
    std::string entries;
    float first = 1e9f, last = -1e9f;
    for (const DrawnRun &r : runs)
        if (r.box.Min.y >= list->Pos.y) {
            entries += r.text + " ";
            first = std::min(first, r.box.Min.y);
            last = std::max(last, r.box.Max.y);
        }
    EXPECT_EQ(entries, "1x 2x 3x 4x 5x 6x 7x 8x 9x 10x ");
    EXPECT_LT(first - list->Pos.y, line) << "an empty row above 1x";
    EXPECT_LT(list->Pos.y + list->Size.y - last, line) << "an empty row below 10x";
    ImGui::DestroyContext();
}

// Where the stored window scale is larger than the screen holds, the
// Window scale row says that the window opens at the largest that fits;
// not in full screen, and not for a scale that fits. All ten entries stay.
TEST(LauncherPanels, ScaleLargerThanTheScreenSaysWhereTheWindowOpens)
{
    LauncherTheme th = launcher_theme_by_name("nes");
    struct Case {
        int scale, fullscreen, crop;
        const char *note;   // "" none
    } cases[] = {
        {10, 0, 0, "Larger than this screen holds: the window opens at 3x, the largest that fits."},
        {4, 0, 0, "Larger than this screen holds: the window opens at 3x, the largest that fits."},
        {4, 0, 1, ""},   // 240 pixels wide: 4x fits
        {3, 0, 0, ""},
        {10, 1, 0, ""},
    };
    for (const Case &c : cases) {
        LauncherSettings s{};
        s.WindowScale = c.scale;
        s.Fullscreen = c.fullscreen;
        s.CropSides = c.crop;
        LauncherGameInfo info{};
        info.console_id = "nes";
        info.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
        info.offers_crop_sides = 1;
        info.window_scale_fit = [](int crop) { return crop ? 4 : 3; };
        std::unique_ptr<LauncherModel> m(new LauncherModel);
        launcher_model_init(m.get(), &s, &info, nullptr);
        std::string text = drawn_text([&] { draw_display_controls(m.get(), th); });
        size_t at = text.find("Larger than");
        EXPECT_EQ(at == std::string::npos ? "" : text.substr(at, strlen(c.note)), c.note) << c.scale << " " << c.crop;
        EXPECT_EQ(m->settings.WindowScale, c.scale);   // the stored scale stays
    }
}

// Each offer of the display card's table, given alone, reaches the model
// (and no other offer of the table does) and the card then draws its row:
// in the compact layout when the offer does not call for the full one, and
// in the full layout (rewind offered too). A row missing from either
// layout, or an offer the model's initialisation drops, shows here.
TEST(LauncherPanels, EveryOfferOfTheVideoTableReachesTheModelAndDrawsItsRow)
{
    LauncherTheme th = launcher_theme_by_name("nes");
    struct Row {
        const char *label;
        int LauncherGameInfo::*game;
        uint8_t LauncherModel::*model;
        bool compact;
    };
#define ROW_CHECK(label, game, model, id, field, toggle, full, compact, tip)                                           \
    {label, &LauncherGameInfo::game, &LauncherModel::model, strcmp(#compact, "NONE") != 0},
#define ROW_OWN(label, game, model, layouts)                                                                           \
    {label, &LauncherGameInfo::game, &LauncherModel::model, !strcmp(#layouts, "BOTH")},
    const Row rows[] = {LAUNCHER_VIDEO_ROWS(ROW)};
#undef ROW_CHECK
#undef ROW_OWN
    for (const Row &r : rows) {
        for (int with_rewind = 0; with_rewind <= 1; with_rewind++) {
            SCOPED_TRACE(std::string(r.label) + (with_rewind ? ", full layout" : ", alone"));
            LauncherSettings s{};
            s.RendererIndex = 1;   // frame interpolation needs a renderer other than the first
            LauncherGameInfo info{};
            info.console_id = "nes";
            info.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
            info.*r.game = 1;
            info.offers_rewind |= with_rewind;
            std::unique_ptr<LauncherModel> m(new LauncherModel);
            launcher_model_init(m.get(), &s, &info, nullptr);
            int offers = 0;
            for (const Row &o : rows) offers += m.get()->*o.model;
            EXPECT_EQ(m.get()->*r.model, 1);
            EXPECT_EQ(offers, r.model == &LauncherModel::offers_rewind || !with_rewind ? 1 : 2);
            EXPECT_TRUE(video_card_grows(m.get()));
            std::string text = drawn_text([&] { draw_display_controls(m.get(), th); });
            bool compact = !with_rewind && r.compact;
            // The compact layout names the HD row after the pack.
            const char *label = compact && !strcmp(r.label, "HD textures") ? "HD texture pack" : r.label;
            EXPECT_NE(text.find(label), std::string::npos) << text;
        }
    }
}

// When the settings cannot be saved, the pages where they are changed say
// why (the Cheats page shows its own failures), and nothing when they can.
TEST(LauncherPanels, SettingsPagesSayWhenChangesCannotBeSaved)
{
    LauncherTheme th = launcher_theme_by_name("nes");
    const std::string note =
        "Not saved: /games/nes/config.ini is read-only. Changes made here last only until the game closes.";
    for (const char *problem : {"Not saved: /games/nes/config.ini is read-only", (const char *)nullptr}) {
        LauncherSettings s{};
        LauncherGameInfo info{};
        info.console_id = "nes";
        info.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
        info.players = 2;
        info.bindings_in_settings = 1;
        info.settings_problem = problem;
        std::unique_ptr<LauncherModel> m(new LauncherModel);
        launcher_model_init(m.get(), &s, &info, nullptr);
        for (auto view : {launcher_ui_draw_view_settings, launcher_ui_draw_view_controller}) {
            std::string text = drawn_text([&] { view(m.get(), th); });
            EXPECT_EQ(text.find(note) != std::string::npos, problem != nullptr) << text;
        }
    }
}

// ---- In the window ------------------------------------------------------------

// A decoded screenshot.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    explicit Shot(const std::string &path)
    {
        int n = 0;
        uint8_t *p = stbi_load(path.c_str(), &w, &h, &n, 3);
        if (p) rgb.assign(p, p + (size_t)w * h * 3), stbi_image_free(p);
        else w = h = 0;
    }
    const uint8_t *at(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
    // Pixels of exactly this colour inside the rectangle.
    int count(const LauncherColor &c, int x0, int y0, int x1, int y1) const
    {
        uint8_t want[3] = {(uint8_t)(c.r * 255 + 0.5f), (uint8_t)(c.g * 255 + 0.5f), (uint8_t)(c.b * 255 + 0.5f)};
        int n = 0;
        for (int y = y0; y < y1 && y < h; y++)
            for (int x = x0; x < x1 && x < w; x++) n += !memcmp(at(x, y), want, 3);
        return n;
    }
    // Pixels that differ from other's inside the rectangle.
    int differ(const Shot &o, int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1 && y < h && y < o.h; y++)
            for (int x = x0; x < x1 && x < w && x < o.w; x++) n += memcmp(at(x, y), o.at(x, y), 3) != 0;
        return n;
    }
};

// A region reduced to 4 x 4 cell averages: small enough to keep as a
// golden, and tolerant of the rasteriser's edge shading. A cell counts as
// different when a channel is off by more than 24; at most one cell in 200
// may differ.
void expect_like_golden(const Shot &shot, int x0, int y0, int x1, int y1, const std::string &name)
{
    ASSERT_GE(shot.w, x1);
    ASSERT_GE(shot.h, y1);
    int w = (x1 - x0) / 4, h = (y1 - y0) / 4;
    std::vector<uint8_t> small((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++) {
                int sum = 0;
                for (int dy = 0; dy < 4; dy++)
                    for (int dx = 0; dx < 4; dx++) sum += shot.at(x0 + x * 4 + dx, y0 + y * 4 + dy)[c];
                small[((size_t)y * w + x) * 3 + c] = (uint8_t)((sum + 8) / 16);
            }
    std::string path = tests_source_path("goldens/" + name);
    const char *update = getenv("NES_UPDATE_GOLDENS");
    if (update && *update == '1') { ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 3, small.data(), w * 3)) << path; }
    int gw = 0, gh = 0, n = 0;
    uint8_t *golden = stbi_load(path.c_str(), &gw, &gh, &n, 3);
    ASSERT_NE(golden, nullptr) << path;
    EXPECT_EQ(gw, w);
    EXPECT_EQ(gh, h);
    int bad = 0, first = -1;
    for (int i = 0; gw == w && gh == h && i < w * h; i++)
        for (int c = 0; c < 3; c++)
            if (abs(small[i * 3 + c] - golden[i * 3 + c]) > 24) {
                if (first < 0) first = i;
                bad++;
                break;
            }
    EXPECT_LE(bad, w * h / 200) << name << ": first different cell at x " << first % w * 4 + x0 << " y "
                                << first / w * 4 + y0;
    stbi_image_free(golden);
}

// The game's own descriptor flags for the display card: integer scaling,
// side trimming, VSync and rewind.
void nes_offers(LauncherSettings &s, LauncherGameInfo &g)
{
    g.title = "Velmorra";
    g.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    g.media_noun = "ROM";
    g.players = 2;
    g.offers_integer_scale = 1;
    g.offers_crop_sides = 1;
    g.offers_vsync = 1;
    g.offers_rewind = 1;
    s.WindowScale = 3;
    s.Rewind.Enabled = 1;
    s.Rewind.Depth = 100;
    s.Rewind.Interval = 4;
}

void print_settings(const LauncherSettings &s)
{
    printf("[settings] volume=%d vsync=%d rewind=%d\n", s.Volume, s.VSync, s.Rewind.Enabled);
}

// Window 1100 x 880: the settings page in two columns. The script opens the
// VSync combo and clicks where a third entry ("Adaptive") would be, presses
// a volume button twice, and switches rewind off, with shots of the page,
// of the open combo, of the frame that handles the switch-off click and of
// the next one.
TEST_F(LauncherHost, SettingsPageRowsVsyncRewindAndVolume)
{
    struct Case {
        const char *name;
        int adaptive;
        int volume;
        const char *button;   // the volume button pressed twice
        const char *want;
    } cases[] = {
        {"game keeps on and off", 0, 100, "1036,197", "[settings] volume=100 vsync=2 rewind=0"},
        {"game keeps adaptive", 1, 3, "918,197", "[settings] volume=0 vsync=3 rewind=0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        static Case now;
        now = c;
        setup = [](LauncherSettings &s, LauncherGameInfo &g) {
            nes_offers(s, g);
            g.offers_vsync_adaptive = now.adaptive;
            s.VSync = 2;
            s.Volume = now.volume;
        };
        after = print_settings;
        std::string b = c.button;
        std::string script = "QVR_SCRIPT=view:settings;wait:2;click:800,600;wait:2;shot:page.png;click:" + b +
                             ";wait:2;click:" + b +
                             ";wait:2;click:443,408;wait:2;shot:vsync.png;click:418,493;wait:2;click:800,600;"
                             "wait:2;click:500,450;wait:0;shot:off.png;shot:later.png;quit";
        EntryRun r = entry({script, "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
        ASSERT_EQ(r.result, 1) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(c.want), std::string::npos) << r.out;
        Shot page(dir + "/page.png"), off(dir + "/off.png"), later(dir + "/later.png");
        ASSERT_EQ(page.w, 1100) << r.err;
        if (!c.adaptive) {
            // Both columns side by side: the display card with its nine
            // rows, the audio card with Volume.
            expect_like_golden(page, 24, 131, 1076, 575, "launcher_settings_nes_263x111.png");
        }
        // Rewind rows: enabled on the page, disabled in the frame that
        // handles the click, as in the next one.
        const int rows[4] = {40, 472, 530, 552};
        EXPECT_GT(page.differ(later, rows[0], rows[1], rows[2], rows[3]), 500);
        EXPECT_EQ(off.differ(later, rows[0], rows[1], rows[2], rows[3]), 0);
        EXPECT_EQ(off.differ(later, 480, 432, 520, 468), 0);   // the checkbox, already clear
        EXPECT_GT(off.differ(page, 480, 432, 520, 468), 50);
        std::string keep = "cp '" + dir + "/vsync.png' " + testing::TempDir() + "launcher_vsync_" +
                           std::to_string(c.adaptive) + ".png";
        EXPECT_EQ(system(keep.c_str()), 0);
    }
}

// The dashboard's verdict headline is drawn in the theme's ok colour for
// the build's own image and in its warn colour for another; a build with
// nothing to verify against (any image runs) uses neither; the other
// image's "Copy details" puts the report on the clipboard, which the
// launcher's process reads back.
TEST_F(LauncherHost, VerdictColoursAndCopyDetails)
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    for (size_t i = 16; i < rom.size(); i++) rom[i] = (char)(i * 7);
    scratch_write(dir + "/game.nes", rom);
    static uint8_t digest[1][32];
    static int verified;
    LauncherTheme th = launcher_theme_by_name("nes");
    for (verified = 1; verified >= -1; verified--) {   // -1: no digest to verify against
        SCOPED_TRACE(verified);
        ostrelui_sha256_compute(rom.data() + 16, rom.size() - (verified ? 16 : 17), digest[0]);
        setup = [](LauncherSettings &s, LauncherGameInfo &g) {
            nes_offers(s, g);
            g.sha256_list = verified < 0 ? nullptr : digest;
            g.sha256_count = verified < 0 ? 0 : 1;
            // Reports each new clipboard text, read on the next mouse move.
            SDL_AddEventWatch(
                [](void *, SDL_Event *e) {
                    static std::string last;
                    if (e->type != SDL_MOUSEMOTION) return 1;
                    char *t = SDL_GetClipboardText();
                    if (t && last != t) printf("[clip] %s[clip-end]\n", t), last = t;
                    SDL_free(t);
                    return 1;
                },
                nullptr);
        };
        EntryRun r = entry({"QVR_SCRIPT=wait:2;click:800,600;wait:2;shot:d.png;click:112,583;wait:2;"
                            "click:800,600;wait:2;quit",
                            "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
        ASSERT_EQ(r.result, 1) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        Shot d(dir + "/d.png");
        ASSERT_EQ(d.w, 1100) << r.err;
        int ok = d.count(th.ok, 25, 132, 423, 762), warn = d.count(th.warn, 25, 132, 423, 762);
        if (verified) {
            EXPECT_GT(verified > 0 ? ok : d.count(th.text_muted, 25, 132, 423, 762), 40);
            EXPECT_EQ(verified > 0 ? warn : warn + ok, 0);
            EXPECT_EQ(r.out.find("[clip]"), std::string::npos) << r.out;   // no Copy details
        } else {
            EXPECT_GT(warn, 40);
            EXPECT_EQ(ok, 0);
            size_t at = r.out.find("[clip] Velmorra: ROM not recognized\nFile: ");
            ASSERT_NE(at, std::string::npos) << r.out;
            std::string clip = r.out.substr(at, r.out.find("[clip-end]", at) - at);
            EXPECT_NE(clip.find("game.nes\nSHA-256: "), std::string::npos) << clip;
            EXPECT_NE(clip.find("\nRequired: "), std::string::npos) << clip;
            EXPECT_NE(clip.find("This file matches no known dump"), std::string::npos) << clip;
        }
        std::string keep =
            "cp '" + dir + "/d.png' " + testing::TempDir() + "launcher_verdict_" + std::to_string(verified) + ".png";
        EXPECT_EQ(system(keep.c_str()), 0);
    }
}

// Without a desktop dialog program on PATH the game card offers the
// built-in browser under the descriptor's noun; it opens with the card's
// title and the descriptor's patterns.
TEST_F(LauncherHost, WithoutADesktopPickerTheBuiltInButtonOpensTheBrowser)
{
    static const char *const patterns[] = {"*.fds", "*.qd"};
    setup = [](LauncherSettings &s, LauncherGameInfo &g) {
        nes_offers(s, g);
        g.media_noun = "Disk";
        g.alt_rom_patterns = patterns;
        g.alt_rom_pattern_count = 2;
        g.rom_filter_text = "Famicom Disk System image (.fds, .qd)";
    };
    after = [](const LauncherSettings &) {
        std::string p;
        for (const std::string &q : g_picker.patterns) p += q + " ";
        printf("[picker] open=%d title=%s patterns=%s\n", g_picker.open, g_picker.title, p.c_str());
    };
    EntryRun r = entry({"QVR_SCRIPT=wait:2;click:224,686;wait:3;quit", "PATH=", "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
    ASSERT_EQ(r.result, 1) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("[picker] open=1 title=Select Disk patterns=*.fds *.qd \n"), std::string::npos) << r.out;
}

}   // namespace
