// The arrow keys and a game controller across the launcher, as a player
// meets them: the real window under Xvfb, arrow keys and Tab pressed
// through xdotool, the buttons of an SDL virtual controller. A player in
// the launcher's own process presses one input at a time, waits for SDL to
// deliver it and for the focus to come to rest over the following frames,
// then reads the widget the focus ring is drawn around: the text drawn
// inside the ring and, for a settings row, the row's label left of it;
// and whether the ring shows whole and lies the way an arrow was pressed.
#include "tests/launcher_host.h"
#include "tests/imgui_text.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <spawn.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <sstream>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_internal.h"
#include "launcher_ui/launcher_debug.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"

extern char **environ;

namespace {

// One input and the widget the ring then surrounds: "inside" is the text
// drawn within the ring, "left|inside" adds the nearest text left of it on
// its row ("(list)|inside" for an entry of an open list), "(none)" no ring
// at all. An input is an X key name (xdotool's,
// "shift+Tab" too) or "pad:" and a button: up, down, left, right, a, b,
// start. A shot names a picture of the frame the step ends on.
struct NavStep {
    const char *input;
    const char *expect;
    const char *shot = nullptr;
};

// The player: runs in the launcher's process, driven by its frames.
struct NavPlayer {
    std::vector<NavStep> steps;
    std::string log_path, dir;
    SDL_Joystick *pad = nullptr;
    size_t at = 0;
    enum { FOCUS, PRESS, DELIVER, SETTLE, DONE } phase = FOCUS;
    pid_t helper = 0;
    bool focus_asked = false;
    int scancode = 0, button = -1;
    bool down = false, up = false;
    int frames_down = 0;
    ImGuiID last_id = 0;
    ImRect last_rect;
    bool last_shown = false;
    int still = 0;
    // The widget the last step ended on: its window and its place there.
    ImGuiWindow *was_window = nullptr;
    ImRect was_rel;
    ImGuiID was_id = 0;
    // The focused widget in the last frame (scrolling leaves its place in
    // its window as it is), the windows' scroll then, the frames it has
    // stood alike with no move on its way, and whether a window scrolled
    // by itself (with the focus standing still) since the last step ended.
    ImGuiID rest_id = 0;
    ImGuiWindow *rest_window = nullptr;
    ImRect rest_rel;
    bool rest_request = false;
    std::map<ImGuiID, ImRect> rest_scroll;   // each window's scroll (Min) and its limit (Max)
    int rest_frames = 0;
    bool scrolled = false;
};

NavPlayer *g_player;

// xdotool's path, found before PATH leaves out the desktop's dialog programs.
std::string g_xdotool = "xdotool";

int spawn(std::vector<std::string> args)
{
    args[0] = g_xdotool;
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

int pad_button_of(const std::string &name)
{
    static const struct {
        const char *name;
        int button;
    } names[] = {{"up", SDL_CONTROLLER_BUTTON_DPAD_UP},
                 {"down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
                 {"left", SDL_CONTROLLER_BUTTON_DPAD_LEFT},
                 {"right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
                 {"a", SDL_CONTROLLER_BUTTON_A},
                 {"b", SDL_CONTROLLER_BUTTON_B},
                 {"start", SDL_CONTROLLER_BUTTON_START}};
    for (const auto &n : names)
        if (name == n.name) return n.button;
    return -1;
}

// Each key and pad event SDL delivers, before the launcher routes it.
int watch_input(void *, SDL_Event *e)
{
    NavPlayer *p = g_player;
    if (!p || p->phase != NavPlayer::DELIVER) return 0;
    if ((e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) && e->key.keysym.scancode == p->scancode)
        (e->type == SDL_KEYDOWN ? p->down : p->up) = true;
    if ((e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONUP) && e->cbutton.button == p->button)
        (e->type == SDL_CONTROLLERBUTTONDOWN ? p->down : p->up) = true;
    return 0;
}

// The widget the focus ring surrounds in this frame, as drawn.
std::string focused_widget(ImRect *rect, bool *shown)
{
    ImGuiContext &g = *GImGui;
    *shown = g.NavId && g.NavIdIsAlive && !g.NavDisableHighlight && g.NavWindow;
    if (!*shown) return "(none)";
    ImGuiWindow *w = g.NavWindow;
    *rect = ImGui::WindowRectRelToAbs(w, w->NavRectRel[g.NavLayer]);
    ImRect r = *rect;
    std::string inside, left;
    float left_x = -1e9f;
    // In an open list the entries stand one under the other in one run of
    // text, over the page's text: the ring holds the letters drawn inside
    // it that the list does not cover.
    ImGuiWindowFlags root = w->RootWindow->Flags;
    bool list = (root & ImGuiWindowFlags_Popup) && !(root & ImGuiWindowFlags_Modal);
    for (const DrawnRun &run : drawn_runs(ImGui::GetDrawData())) {
        if (list) {
            std::string part;
            for (size_t i = 0; i < run.text.size(); i++)
                if (r.Contains(run.at[i]) && !(run.faults[i] & DRAWN_COVERED)) part += run.text[i];
            part.erase(0, part.find_first_not_of(' '));
            part.erase(part.find_last_not_of(' ') + 1);
            if (!part.empty()) inside += (inside.empty() ? "" : " ") + part;
            continue;
        }
        ImVec2 c = run.box.GetCenter();
        if (r.Contains(c)) {
            inside += (inside.empty() ? "" : " ") + run.text;
        } else if (c.y >= r.Min.y && c.y <= r.Max.y && run.box.Max.x <= r.Min.x && run.box.Max.x > left_x) {
            left_x = run.box.Max.x;
            left = run.text;
        }
    }
    return (list ? "(list)" : left) + "|" + inside;
}

// Whether a step's widget and place meet its expectation: "(none)", the
// text inside the ring, "left|inside", "@x,y" the ring's top left corner
// (for a widget whose text is a path or a changing value), or "~" any
// widget (where the way the ring went is what counts).
bool meets(const std::string &widget, const std::string &place, const std::string &want)
{
    if (want[0] == '@') return place == want.substr(1);
    if (want == "~") return true;
    if (want == "(none)") return widget == "(none)";
    size_t bar = widget.find('|');
    if (bar == std::string::npos) return false;
    if (want.find('|') != std::string::npos) return widget == want;
    return widget.substr(bar + 1) == want;
}

// The direction of an arrow key or a d-pad button; none for other inputs.
ImGuiDir direction_of(const std::string &input)
{
    static const struct {
        const char *key, *pad;
        ImGuiDir dir;
    } dirs[] = {{"Up", "pad:up", ImGuiDir_Up},
                {"Down", "pad:down", ImGuiDir_Down},
                {"Left", "pad:left", ImGuiDir_Left},
                {"Right", "pad:right", ImGuiDir_Right}};
    for (const auto &d : dirs)
        if (input == d.key || input == d.pad) return d.dir;
    return ImGuiDir_None;
}

bool same_rect(const ImRect &a, const ImRect &b)
{
    return a.Min.x == b.Min.x && a.Min.y == b.Min.y && a.Max.x == b.Max.x && a.Max.y == b.Max.y;
}

// Notes a window scrolling by itself: the focus stood on the same widget
// with no move on its way for two frames, and a window scrolls in the next
// within the same limit. A move scrolls in the frame it is made, or in the
// one after it was asked; a page whose content settles after it changed
// moves its limit, and the scroll with it.
void watch_scroll(NavPlayer &p)
{
    ImGuiContext &g = *GImGui;
    ImRect rel = g.NavWindow ? g.NavWindow->NavRectRel[g.NavLayer] : ImRect();
    bool alike = g.NavId == p.rest_id && g.NavWindow == p.rest_window && same_rect(rel, p.rest_rel) &&
                 !g.NavAnyRequest && !p.rest_request;
    std::map<ImGuiID, ImRect> scroll;
    for (ImGuiWindow *w : g.Windows) {
        if (!w->Active) continue;
        ImRect now(w->Scroll, w->ScrollMax);
        scroll[w->ID] = now;
        auto was = p.rest_scroll.find(w->ID);
        bool limit = was != p.rest_scroll.end() && now.Max.x == was->second.Max.x && now.Max.y == was->second.Max.y;
        if (alike && p.rest_frames >= 2 && limit && !same_rect(now, was->second)) p.scrolled = true;
    }
    p.rest_frames = alike ? p.rest_frames + 1 : 0;
    p.rest_id = g.NavId, p.rest_window = g.NavWindow, p.rest_rel = rel;
    p.rest_request = g.NavAnyRequest;
    p.rest_scroll = std::move(scroll);
}

// How the ring stands after a step: "hidden" when it is not drawn or its
// widget does not show whole in its window and every window around it;
// "back" when an arrow or a d-pad button took it to a widget lying the
// other way from the one it left, the two compared where they stand in
// the frame the step ends on (a scroll moves both); "scrolled" when a
// window scrolled by itself since the last step ended; "ok" otherwise.
const char *ring_verdict(const NavPlayer &p, const char *input, const ImRect &rect, bool shown)
{
    ImGuiContext &g = *GImGui;
    if (p.scrolled) return "scrolled";
    if (!shown) return "hidden";
    ImRect seen = rect;
    for (ImGuiWindow *w = g.NavWindow; w; w = w == w->RootWindow ? nullptr : w->ParentWindow)
        seen.ClipWithFull(w->InnerRect);
    const float slack = 1.0f;
    if (seen.Min.x > rect.Min.x + slack || seen.Min.y > rect.Min.y + slack || seen.Max.x < rect.Max.x - slack ||
        seen.Max.y < rect.Max.y - slack)
        return "hidden";
    ImGuiDir dir = direction_of(input);
    if (dir == ImGuiDir_None || !p.was_window || !p.was_window->WasActive || g.NavId == p.was_id) return "ok";
    ImVec2 from = ImGui::WindowRectRelToAbs(p.was_window, p.was_rel).GetCenter(), to = rect.GetCenter();
    bool back = dir == ImGuiDir_Down    ? to.y <= from.y
                : dir == ImGuiDir_Up    ? to.y >= from.y
                : dir == ImGuiDir_Right ? to.x <= from.x
                                        : to.x >= from.x;
    return back ? "back" : "ok";
}

void player_frame()
{
    NavPlayer *p = g_player;
    if (!p || p->phase == NavPlayer::DONE) return;
    ImGuiContext &g = *GImGui;
    // Each input is a single press: xdotool holds a key for as long as the
    // machine lets it sleep, and a hold a loaded machine stretches past
    // Dear ImGui's repeat delay would move the focus again.
    g.IO.KeyRepeatDelay = FLT_MAX;
    if (p->phase == NavPlayer::FOCUS) {
        // The window takes the keyboard (xdotool's keys go to the focused window).
        if (!p->focus_asked) {
            p->helper = spawn({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Velmorra - Launcher",
                               "windowfocus", "--sync"});
            p->focus_asked = true;
        }
        int status = 0;
        if (p->helper > 0 && waitpid(p->helper, &status, WNOHANG) == p->helper) p->helper = 0;
        if (p->helper == 0 && SDL_GetKeyboardFocus() && g.NavId) p->phase = NavPlayer::PRESS;
        return;
    }
    watch_scroll(*p);
    if (p->phase == NavPlayer::PRESS) {
        if (p->at >= p->steps.size()) {
            p->phase = NavPlayer::DONE;
            FILE *f = fopen(p->log_path.c_str(), "a");
            if (f) fputs("done\n", f), fclose(f);
            SDL_Event quit;
            SDL_zero(quit);
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            return;
        }
        std::string input = p->steps[p->at].input;
        p->down = p->up = false;
        p->frames_down = 0;
        p->scancode = 0, p->button = -1;
        if (input.rfind("pad:", 0) == 0) {
            p->button = pad_button_of(input.substr(4));
            SDL_JoystickSetVirtualButton(p->pad, p->button, SDL_PRESSED);
        } else {
            std::string key = input.substr(input.rfind('+') == std::string::npos ? 0 : input.rfind('+') + 1);
            p->scancode = SDL_GetScancodeFromName(key.c_str());
            if (p->helper > 0) waitpid(p->helper, nullptr, 0);
            p->helper = spawn({"xdotool", "key", input});
        }
        p->phase = NavPlayer::DELIVER;
        return;
    }
    if (p->phase == NavPlayer::DELIVER) {
        // A pad button is let go after the first frame that read it held
        // (held longer, a slow frame would count as the pad's repeat).
        if (p->button >= 0 && p->down && !p->up && p->frames_down++ == 0)
            SDL_JoystickSetVirtualButton(p->pad, p->button, SDL_RELEASED);
        if (p->down && p->up) {
            p->phase = NavPlayer::SETTLE;
            p->still = 0;
            p->last_id = 0;
        }
        return;
    }
    // Settled: three frames alike with no move or focus request on its way.
    ImRect rect;
    bool shown = false;
    std::string got = focused_widget(&rect, &shown);
    bool same = g.NavId == p->last_id && shown == p->last_shown && rect.Min.x == p->last_rect.Min.x &&
                rect.Min.y == p->last_rect.Min.y && rect.Max.x == p->last_rect.Max.x &&
                rect.Max.y == p->last_rect.Max.y;
    p->last_id = g.NavId, p->last_shown = shown, p->last_rect = rect;
    p->still = same && !g.NavAnyRequest ? p->still + 1 : 0;
    if (p->still < 3) return;
    const NavStep &step = p->steps[p->at];
    FILE *f = fopen(p->log_path.c_str(), "a");
    if (f) {
        fprintf(f, "%s\t%s\t%.0f,%.0f\t%s\n", step.input, got.c_str(), rect.Min.x, rect.Min.y,
                ring_verdict(*p, step.input, rect, shown));
        fclose(f);
    }
    p->was_window = shown ? g.NavWindow : nullptr;
    p->was_rel = shown ? g.NavWindow->NavRectRel[g.NavLayer] : ImRect();
    p->was_id = g.NavId;
    p->scrolled = false;
    if (step.shot) launcher_shot_of_frame(p->dir + "/" + step.shot);
    p->at++;
    p->phase = NavPlayer::PRESS;
}

class LauncherNav : public LauncherHost {
protected:
    // Runs the launcher at width x height with the steps; the line each
    // step wrote (input, widget, place, verdict), "done" last when all ran.
    // Player 1 plays on the virtual pad. With notice, the ROM named at
    // start is missing and the launcher opens on the notice that it shows
    // the last one. With as_game, the launcher is laid out as the game opens
    // it on a desktop: a file picker program on PATH (no built-in browser
    // button) and the game's defaults given ("Restore Defaults" shows).
    // With shortcuts, the game's shortcut list is given too. The pad's left
    // stick rests at (0, stick_y) all along.
    std::vector<std::string> run(int width, const std::vector<NavStep> &steps, bool notice = false,
                                 bool as_game = false, bool shortcuts = false, int height = 880, int stick_y = 0)
    {
        std::string rom(16 + 16384 + 8192, '\0');
        rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
        if (notice) {
            unlink((dir + "/game.nes").c_str());
            scratch_write(dir + "/last.nes", rom);
            scratch_write(dir + "/rom.cfg", dir + "/last.nes\n");
        } else {
            scratch_write(dir + "/game.nes", rom);
        }
        scratch_write(dir + "/launcher-window.ini",
                      "logical_width=" + std::to_string(width) + "\nlogical_height=" + std::to_string(height) + "\n");
        std::string log = dir + "/steps.txt";
        unlink(log.c_str());
        std::string root = dir + "/catalogue";
        setup = [&, notice, as_game, shortcuts, stick_y](LauncherSettings &s, LauncherGameInfo &info) {
            static LauncherSettings defaults;
            defaults = s;
            if (as_game) info.defaults = &defaults;
            // The controller page then grows a card of them under the
            // grid and runs on under the body's lower edge.
            static const char *const labels[] = {"Menu",       "Fast-forward (hold)", "Screenshot",
                                                 "Fullscreen", "Save-state menu",     "Rewind"};
            if (shortcuts) info.shortcut_labels = labels, info.shortcut_count = 6;
            info.players = 2;
            info.offers_rewind = 1;
            s.Source[0] = 2;
            info.cheats_path = "cheats.txt";
            s.Rewind.Enabled = 1;
            mkdir(root.c_str(), 0755);
            if (nes_mod_runtime_initialize_c(root.c_str(), "velmorra", "00000000"))
                info.mod_provider = nes_mod_runtime_launcher_provider_c();
            static NavPlayer player;
            player.steps = steps;
            player.log_path = log;
            player.dir = dir;
            SDL_Init(SDL_INIT_JOYSTICK);
            int index = attach_test_pad("Velmorra Test Pad");
            player.pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
            SDL_JoystickSetVirtualAxis(player.pad, SDL_CONTROLLER_AXIS_LEFTY, (Sint16)stick_y);
            g_player = &player;
            SDL_AddEventWatch(watch_input, nullptr);
            after_window_frames(player_frame);
        };
        FILE *which = popen("command -v xdotool", "r");
        char path[512] = "";
        if (which && fgets(path, sizeof path, which)) g_xdotool = std::string(path, strcspn(path, "\n"));
        if (which) pclose(which);
        // No desktop dialog program: "Browse For ROM" opens the built-in
        // browser. As the game: one that is never started.
        std::string search = "PATH=/nonexistent";
        if (as_game) {
            mkdir((dir + "/bin").c_str(), 0755);
            scratch_write(dir + "/bin/zenity", "#!/bin/sh\nexit 1\n");
            chmod((dir + "/bin/zenity").c_str(), 0755);
            search = "PATH=" + dir + "/bin";
        }
        EntryRun r = entry({"QVR_FORCE_USABLE_BOUNDS=1300x1000", search}, 300);
        std::vector<std::string> lines;
        std::stringstream text(scratch_read(log));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        if (lines.empty() || lines.back() != "done") ADD_FAILURE() << "the steps did not all run\n" << r.err;
        for (const NavStep &s : steps) {
            if (!s.shot) continue;
            std::string keep = "cp '" + dir + "/" + s.shot + "' " + testing::TempDir() + "launcher_nav_" +
                               std::to_string(width) + "_" + s.shot;
            EXPECT_EQ(system(keep.c_str()), 0) << s.shot;
        }
        return lines;
    }

    // Checks each step's line against its expectation; with walk, also
    // that its ring is in sight and that it did not go the other way.
    void check(int width, const std::vector<NavStep> &steps, const std::vector<std::string> &lines, bool walk = false)
    {
        for (size_t i = 0; i < steps.size(); ++i) {
            if (i >= lines.size() || lines[i] == "done") {
                ADD_FAILURE() << width << " wide: step " << i << " (" << steps[i].input << ") did not run";
                return;
            }
            size_t a = lines[i].find('\t'), b = lines[i].find('\t', a + 1), c = lines[i].find('\t', b + 1);
            std::string widget = lines[i].substr(a + 1, b - a - 1), place = lines[i].substr(b + 1, c - b - 1),
                        verdict = lines[i].substr(c + 1);
            EXPECT_TRUE(meets(widget, place, steps[i].expect))
                << width << " wide: step " << i << " " << steps[i].input << " gave \"" << widget << "\" at " << place
                << ", want \"" << steps[i].expect << "\"";
            if (walk) {
                EXPECT_EQ(verdict, "ok") << width << " wide: step " << i << " " << steps[i].input << " gave \""
                                         << widget << "\" at " << place;
            }
        }
    }
};

// The launcher at 800 and 640 wide, where the dashboard and the settings
// page stack in one column; up_from_play is what Up from PLAY reaches on
// the cheats page ("Add" at 800; at 640 the fields stack and "Name
// (optional)" comes first).
std::vector<NavStep> stacked_steps(const char *up_from_play)
{
    return {
        // The dashboard: the stacked cards, scrolled as the focus moves.
        {"Tab", "PLAY"},
        {"Left", "Skip launcher on boot"},
        {"pad:up", "PLAYER 1"},
        {"Down", "Gamepad"},
        {"Down", "Configure", "dashboard.png"},
        {"Down", "Skip launcher on boot"},
        {"Right", "PLAY"},
        {"Up", "Configure"},
        {"Up", "Gamepad"},
        {"pad:up", "PLAYER 1"},
        {"Right", "PLAYER 2"},
        {"Up", "Browse For ROM (built-in)"},
        {"Up", "Browse For ROM"},
        // The cheats page.
        {"Up", "Settings"},
        {"Right", "Mods"},
        {"pad:right", "Cheats"},
        {"Return", "< Back"},
        {"pad:down", "Add"},
        {"Left", "Name (optional)"},
        {"pad:left", "Code"},
        {"Down", "PLAY"},
        {"pad:up", up_from_play},
        {"Up", "< Back"},
        {"Up", "< Back"},
        // The settings page in one column.
        {"Return", "Settings"},
        {"pad:a", "< Back"},
        {"Down", "1x"},
        {"pad:down", "Off"},
        {"Down", "Linear filtering|"},
        {"pad:down", "Rewind|"},
        {"Down", "50 (12.5 s)"},
        {"pad:down", "15", "settings.png"},
        {"Down", "-"},
        {"Right", "+"},
        {"Left", "-"},
        {"Down", "PLAY"},
        {"Up", "-"},
    };
}

// From every start, on every page, the arrows and the pad go to the
// nearest widget in their direction and Enter or the pad's A presses it:
// the dashboard's cards, the cheats page's Code, Name and Add, the settings
// rows, the mods page's tabs, the binding grid, the built-in browser and
// the "Skip the launcher on boot?" dialog. At 1100 wide the cards stand
// side by side; at 800 and 640 they are stacked and the body scrolls, so
// Down from the player tabs goes on to the widgets scrolled out of sight
// before it goes to the footer. No step leaves the ring out of sight or
// moves it the other way.
TEST_F(LauncherNav, ArrowsAndPadReachEveryWidget)
{
    struct Case {
        int width;
        std::vector<NavStep> steps;
    } cases[] = {
        {1100,
         {
             // The dashboard: from PLAY up through both cards to the header.
             {"Tab", "PLAY"},
             {"Left", "Skip launcher on boot"},
             {"pad:up", "Browse For ROM (built-in)"},
             {"Up", "Browse For ROM"},
             {"pad:up", "Configure"},
             {"Up", "Gamepad"},
             {"pad:up", "PLAYER 1"},
             {"Right", "PLAYER 2"},
             {"pad:up", "Settings"},
             {"Right", "Mods"},
             {"pad:right", "Cheats"},
             // The cheats page: Add, Name and Code, down to PLAY and back.
             {"Return", "< Back", "cheats.png"},
             {"pad:down", "Add"},
             {"Left", "Name (optional)"},
             {"pad:left", "Code"},
             {"Down", "PLAY"},
             {"pad:up", "Add"},
             {"Up", "< Back"},
             {"Return", "Settings"},
             // The settings page: both cards row by row, down to PLAY and back up.
             {"pad:a", "< Back"},
             {"Down", "+"},
             {"Left", "-"},
             {"pad:right", "+"},
             {"Left", "-"},
             {"Left", "1x"},
             {"Down", "Off"},
             {"pad:down", "Linear filtering|"},
             {"Down", "Rewind|"},
             {"pad:down", "50 (12.5 s)"},
             {"Down", "15"},
             {"Down", "PLAY"},
             {"pad:up", "15"},
             {"Up", "50 (12.5 s)"},
             {"Up", "Rewind|"},
             {"Up", "Linear filtering|"},
             {"Up", "Off"},
             {"Up", "1x", "settings.png"},
             {"Up", "< Back"},
             {"Return", "Settings"},
             // The mods page: both tabs.
             {"Right", "Mods"},
             {"Return", "< Back"},
             {"Down", "Installed packages"},
             {"Left", "Features"},
             {"Right", "Installed packages"},
             {"Return", "Installed packages"},
             {"Up", "< Back"},
             {"Up", "< Back"},
             // Configure: the source, the deadzone and the binding grid.
             {"Return", "Settings"},
             {"Down", "PLAYER 2"},
             {"Down", "Gamepad"},
             {"Down", "Configure"},
             {"Return", "< Back"},
             {"Down", "@164,189"},
             {"Down", "0%"},
             {"Down", "Up|(unbound)"},
             {"Right", "Down|(unbound)"},
             {"Right", "Left|(unbound)"},
             {"pad:right", "Right|(unbound)"},
             {"Right", "Right|(unbound)"},
             {"pad:down", "Select|(unbound)"},
             {"Left", "Start|(unbound)", "binds.png"},
             {"Down", "Reset to Defaults"},
             {"Left", "Auto Map All"},
             {"Up", "A|(unbound)"},
             {"Up", "Up|(unbound)"},
             {"Up", "0%"},
             {"Up", "@164,189"},
             {"Up", "< Back"},
             // The built-in browser: its file field, its list, its buttons; Cancel.
             {"Return", "Settings"},
             {"Down", "PLAYER 2"},
             {"Down", "Gamepad"},
             {"Down", "Configure"},
             {"Down", "Browse For ROM"},
             {"Return", "@258,635"},
             {"Escape", "@258,635", "browser.png"},
             {"Up", "[Folder] catalogue game.nes"},
             {"Down", "@258,635"},
             {"Down", "Use selected file"},
             {"Right", "Cancel"},
             {"Return", "Browse For ROM"},
             // "Skip launcher on boot" and its dialog.
             {"Down", "Browse For ROM (built-in)"},
             {"Down", "Skip launcher on boot"},
             {"Right", "PLAY"},
             {"Left", "Skip launcher on boot"},
             {"Return", "Cancel", "modal.png"},
             {"Right", "Skip on Boot"},
             {"Left", "Cancel"},
         }},
        {800, stacked_steps("Add")},
        {640, stacked_steps("Name (optional)")},
    };
    for (const Case &c : cases) check(c.width, c.steps, run(c.width, c.steps), true);
}

// A move down from the widget a path ends on, made with the arrow key (the
// frame shot), then, back on that widget with Up, with the pad's d-pad.
std::vector<NavStep> down_and_back(std::vector<NavStep> path, const char *to, const char *shot)
{
    const char *from = path.back().expect;
    path.insert(path.end(), {{"Down", to, shot}, {"Up", from}, {"pad:down", to}});
    return path;
}

// A direction goes to the nearest widget that way, measured from the whole
// focused widget: the nearest row, in it the widget nearest across, and of
// those under the focused widget the one under its left edge. Not to a
// farther one in the column an earlier move kept, nor to a taller one at
// the far end of the row: from "Browse For ROM" down to "Skip launcher on
// boot" under it (not PLAY), from "Rewind interval" to "Restore Defaults"
// (not PLAY), from "< Back" on the settings page to the Volume button under
// it, from the deadzone slider to the first binding under it ("Up", not
// "Down"), and at 800 wide from "Rewind interval" to Volume "-" (not "+").
// Up from PLAY on the controller page, whose shortcut card runs on under
// the body's lower edge, goes to the last shortcut row shown
// ("Fullscreen"), not to one hidden under the edge nor one showing a
// sliver of itself.
// The launcher is laid out as the game opens it on a desktop; each start is
// reached as a player reaches it. No step leaves the ring out of sight or
// moves it the other way.
TEST_F(LauncherNav, DirectionsGoToTheNearestWidget)
{
    struct Case {
        int width;
        std::vector<std::vector<NavStep>> moves;
        bool shortcuts = false;
    } cases[] = {
        {1100,
         {
             down_and_back({{"Tab", "PLAY"}, {"Up", "Browse For ROM"}}, "Skip launcher on boot", "down_browse.png"),
             down_and_back({{"Right", "PLAY"}, {"Tab", "Settings"}, {"Return", "< Back"}}, "+", "down_back.png"),
             down_and_back({{"Left", "-"},
                            {"Left", "1x"},
                            {"Down", "Off"},
                            {"Down", "Linear filtering|"},
                            {"Down", "Rewind|"},
                            {"Down", "50 (12.5 s)"},
                            {"Down", "15"}},
                           "Restore Defaults", "down_interval.png"),
             down_and_back({{"BackSpace", "PLAY"},
                            {"Tab", "< Back"},
                            {"Return", "Settings"},
                            {"Down", "PLAYER 2"},
                            {"Down", "Gamepad"},
                            {"Down", "Configure"},
                            {"Return", "< Back"},
                            {"Down", "@164,189"},
                            {"Down", "0%"}},
                           "Up|(unbound)", "down_deadzone.png"),
         }},
        {1100,
         {{{"Tab", "PLAY"},
           {"Tab", "Settings"},
           {"Down", "PLAYER 2"},
           {"Left", "PLAYER 1"},
           {"Return", "PLAYER 1"},
           {"Down", "Gamepad"},
           {"Down", "Configure"},
           {"Return", "< Back"},
           {"BackSpace", "PLAY"},
           {"Up", "(unbound)", "up_from_play.png"},
           {"Left", "Fullscreen|(unbound)"},
           {"BackSpace", "PLAY"},
           {"pad:up", "(unbound)"},
           {"Left", "Fullscreen|(unbound)"}}},
         true},
        {800,
         {
             down_and_back({{"Tab", "PLAY"},
                            {"Tab", "Settings"},
                            {"Return", "< Back"},
                            {"Down", "1x"},
                            {"Down", "Off"},
                            {"Down", "Linear filtering|"},
                            {"Down", "Rewind|"},
                            {"Down", "50 (12.5 s)"},
                            {"Down", "15"}},
                           "-", "down_interval.png"),
         }},
    };
    for (const Case &c : cases) {
        std::vector<NavStep> steps;
        for (const std::vector<NavStep> &m : c.moves) steps.insert(steps.end(), m.begin(), m.end());
        check(c.width, steps, run(c.width, steps, false, true, c.shortcuts), true);
    }
}

// A direction never takes the focus the other way, and the ring stays in
// sight: at 800x700 and 640x560 the dashboard and every page stack in one
// column and the body scrolls above the footer, with widgets scrolled out
// under its lower edge. From a fresh start Down from PLAY and from "Skip
// launcher on boot" stays there (not up into a card hidden under the
// body's edge, nor into the card above); on every page Down, Right and the
// d-pad leave the footer's buttons where they are while the body shows its
// top, Up and Left leave the view's first widget where it is, and from the
// last row the body shows each Down goes to the next row, scrolled into
// sight, down to the footer (the widgets met on the way differ with the
// width; the page's footer ends each walk). Each step's ring is checked
// against the widget it left, both where they stand once the step ended,
// and no window scrolls by itself while the focus stands still. The walk
// over the dashboard and Settings runs again with the pad's stick resting
// a little off centre.
TEST_F(LauncherNav, DirectionsNeverGoTheOtherWay)
{
    // Back from a page to the dashboard, on its "Settings".
    const std::vector<NavStep> back = {{"BackSpace", "PLAY"}, {"Tab", "< Back"}, {"Return", "Settings"}};
    // A page's first widget and footer, entered with Return from the
    // dashboard widget steps lead to.
    auto page = [](std::vector<NavStep> steps, const char *shot) {
        steps.insert(steps.end(), {{"Return", "< Back"},
                                   {"Up", "< Back"},
                                   {"pad:left", "< Back"},
                                   {"BackSpace", "PLAY"},
                                   {"Down", "PLAY", shot},
                                   {"pad:right", "PLAY"}});
        return steps;
    };
    std::vector<std::vector<NavStep>> views = {
        // The dashboard, fresh: its footer, then from the last row the
        // body shows down to the footer; its first widget.
        {{"Tab", "PLAY"},
         {"Down", "PLAY", "walk_dashboard.png"},
         {"pad:down", "PLAY"},
         {"Left", "Skip launcher on boot"},
         {"Down", "Skip launcher on boot"},
         {"pad:down", "Skip launcher on boot"},
         {"Right", "PLAY"},
         {"pad:right", "PLAY"},
         {"Left", "Skip launcher on boot"},
         {"Up", "PLAYER 1"},
         {"Down", "Gamepad"},
         {"pad:down", "Configure"},
         {"Down", "Skip launcher on boot"},
         {"BackSpace", "PLAY"},
         {"Tab", "Settings"},
         {"Up", "Settings"},
         {"pad:up", "Settings"},
         {"Left", "Settings"},
         {"pad:left", "Settings"}},
        // Settings, with "Restore Defaults" beside PLAY.
        page({}, "walk_settings.png"),
        {{"Left", "Restore Defaults"}, {"pad:down", "Restore Defaults"}, {"Up", "~"}, {"Down", "~"}, {"Down", "PLAY"}},
        back,
        page({{"Right", "Mods"}}, "walk_mods.png"),
        {{"Up", "Search features, groups, packages..."}, {"pad:down", "PLAY"}},
        back,
        page({{"Right", "Mods"}, {"pad:right", "Cheats"}}, "walk_cheats.png"),
        {{"Up", "~"}, {"Down", "PLAY"}},
        back,
        // The controller page: its binding grid and the game's shortcuts
        // run on under the body's edge (eleven rows down to PLAY at 640,
        // eight at 800).
        page({{"Down", "Browse For ROM"}, {"Down", "PLAYER 1"}, {"Down", "Gamepad"}, {"Down", "Configure"}},
             "walk_controller.png"),
        {{"Up", "~"},
         {"Down", "~"},
         {"pad:down", "~"},
         {"Down", "~"},
         {"Down", "~"},
         {"pad:down", "~"},
         {"Down", "~"},
         {"Down", "~"},
         {"pad:down", "~"},
         {"Down", "~"},
         {"Down", "~"},
         {"Down", "PLAY", "walk_controller_end.png"},
         {"pad:down", "PLAY"}},
    };
    std::vector<NavStep> steps;
    for (const std::vector<NavStep> &v : views) steps.insert(steps.end(), v.begin(), v.end());
    // Then the walk over the dashboard and Settings with the pad's left
    // stick resting at (0, 8500): past the SDL2 backend's dead zone, short
    // of the level from which the launcher reads a direction, it moves
    // nothing. Dear ImGui scrolled the body by it, and the next move went
    // on from the focus the scroll had pushed to the body's edge (Down from
    // PLAYER 1 went up to "Browse For ROM"), or the ring went out of sight.
    std::vector<NavStep> resting;
    for (size_t v = 0; v < 3; ++v) resting.insert(resting.end(), views[v].begin(), views[v].end());
    for (NavStep &s : resting)
        if (s.shot) s.shot = strcmp(s.shot, "walk_dashboard.png") ? "resting_settings.png" : "resting_dashboard.png";
    for (int width : {800, 640}) {
        int height = width == 800 ? 700 : 560;
        check(width, steps, run(width, steps, false, true, true, height), true);
        SCOPED_TRACE("the left stick resting at (0, 8500)");
        check(width, resting, run(width, resting, false, true, true, height, 8500), true);
    }
}

// The focus stays on its widget, and Tab goes on from it, after "Rewind
// buffer" and "Rewind interval" are pressed (their text changes), after
// Escape on a page, after a key and a pad binding capture, after Escape
// inside the "Skip the launcher on boot?" dialog and after it closes; and
// once the start notice closes, Tab starts from the view's first widget.
// Tab and Enter lead from one case to the next.
TEST_F(LauncherNav, FocusStaysThroughPressesCapturesAndEscape)
{
    std::vector<NavStep> steps = {
        {"Tab", "PLAY"},
        {"Tab", "Settings"},
        {"Return", "< Back"},
        {"Tab", "1x"},
        {"Tab", "Off"},
        {"Tab", "Linear filtering|"},
        {"Tab", "Rewind|"},
        {"Tab", "50 (12.5 s)"},
        // The rewind buttons change their text when pressed.
        {"Return", "100 (25.0 s)"},
        {"Tab", "15"},
        {"Return", "30"},
        {"Tab", "-"},
        // Escape on a page.
        {"Escape", "-"},
        {"Tab", "+"},
        {"Up", "< Back"},
        {"Return", "Settings"},
        // Player 2 (keyboard): a key capture.
        {"Tab", "Mods"},
        {"Tab", "Cheats"},
        {"Tab", "Browse For ROM"},
        {"Tab", "Browse For ROM (built-in)"},
        {"Tab", "PLAYER 1"},
        {"Tab", "PLAYER 2"},
        {"Return", "PLAYER 2"},
        {"Tab", "None"},
        {"Tab", "Configure"},
        {"Return", "< Back"},
        {"Tab", "@164,189"},
        {"Tab", "@145,231"},   // the deadzone, typed into
        {"Tab", "Up|(unbound)"},
        {"Return", "[ press a key... ]"},
        {"x", "Up|X", "focus_bound.png"},
        {"Tab", "Down|(unbound)"},
        {"Up", "0%"},
        {"Up", "@164,189"},
        {"Up", "< Back"},
        {"Return", "Settings"},
        // Player 1 (the virtual pad): a pad capture.
        {"Tab", "Mods"},
        {"Tab", "Cheats"},
        {"Tab", "Browse For ROM"},
        {"Tab", "Browse For ROM (built-in)"},
        {"Tab", "PLAYER 1"},
        {"Return", "PLAYER 1"},
        {"Tab", "PLAYER 2"},
        {"Tab", "Gamepad"},
        {"Tab", "Configure"},
        {"Return", "< Back"},
        {"Tab", "@164,189"},
        {"Tab", "@145,231"},   // the deadzone, typed into
        {"Tab", "Up|(unbound)"},
        {"Return", "[ press a button... ]"},
        {"pad:b", "Up|b"},
        {"Tab", "Down|(unbound)"},
        {"Up", "0%"},
        {"Up", "@164,189"},
        {"Up", "< Back"},
        {"Return", "Settings"},
        // The dialog: Escape inside it, Tab, Cancel.
        {"BackSpace", "PLAY"},
        {"Left", "Skip launcher on boot"},
        {"Return", "Cancel"},
        {"Escape", "Cancel", "focus_modal.png"},
        {"Tab", "Skip on Boot"},
        {"shift+Tab", "Cancel"},
        {"Return", "Skip launcher on boot"},
        {"Tab", "PLAY"},
    };
    check(1100, steps, run(1100, steps));
    // (Enter closes the notice and does not press PLAY as well.)
    std::vector<NavStep> notice = {
        {"Return", "(none)"},
        {"Tab", "Settings", "focus_notice_gone.png"},
        {"Tab", "Mods"},
    };
    check(1100, notice, run(1100, notice, true));
}

// The pad's B, its Start and Backspace take the focus to PLAY from a widget
// of every page (the header, the cards and their child windows, the footer,
// the binding grid); with a list open B only closes it and the focus goes
// back to the list's box; in a dialog and in the built-in browser, and in
// a field being typed into, none of them leaves for PLAY.
TEST_F(LauncherNav, BackGoesToPlayOutsideListsAndDialogs)
{
    std::vector<NavStep> steps = {
        // The dashboard: the header, the footer's check box, the ROM card,
        // the player tabs.
        {"Tab", "PLAY"},
        {"Tab", "Settings"},
        {"pad:b", "PLAY"},
        {"Left", "Skip launcher on boot"},
        {"pad:b", "PLAY"},
        {"Tab", "Settings"},
        {"Tab", "Mods"},
        {"Tab", "Cheats"},
        {"Tab", "Browse For ROM"},
        {"pad:b", "PLAY"},
        {"Tab", "Settings"},
        {"Tab", "Mods"},
        {"Tab", "Cheats"},
        {"Tab", "Browse For ROM"},
        {"Tab", "Browse For ROM (built-in)"},
        {"Tab", "PLAYER 1"},
        {"Tab", "PLAYER 2"},
        {"pad:b", "PLAY"},
        // The input source list: B closes it and leaves the focus on its
        // box; the next B goes to PLAY.
        {"Tab", "Settings"},
        {"Tab", "Mods"},
        {"Tab", "Cheats"},
        {"Tab", "Browse For ROM"},
        {"Tab", "Browse For ROM (built-in)"},
        {"Tab", "PLAYER 1"},
        {"Tab", "PLAYER 2"},
        {"Tab", "Gamepad"},
        {"pad:a", "(list)|None"},
        {"pad:b", "|Gamepad", "back_list.png"},
        {"pad:b", "PLAY", "back_source.png"},
        // The dialog keeps the focus.
        {"Left", "Skip launcher on boot"},
        {"pad:a", "Cancel"},
        {"pad:b", "Cancel", "back_modal.png"},
        {"pad:start", "Cancel"},
        {"BackSpace", "Cancel"},
        {"pad:a", "Skip launcher on boot"},
        // The settings page: a list, then both cards' rows.
        {"Tab", "PLAY"},
        {"Tab", "Settings"},
        {"pad:a", "< Back"},
        {"Tab", "1x"},
        {"Tab", "Off"},
        {"pad:a", "(list)|Off"},
        {"pad:b", "Fullscreen|Off"},
        {"pad:b", "PLAY"},
        {"Tab", "< Back"},
        {"Tab", "1x"},
        {"Tab", "Off"},
        {"Tab", "Linear filtering|"},
        {"pad:b", "PLAY"},
        {"pad:up", "15"},
        {"pad:start", "PLAY"},
        // The mods page.
        {"Tab", "< Back"},
        {"pad:a", "Settings"},
        {"Tab", "Mods"},
        {"pad:a", "< Back"},
        {"Tab", "Features"},
        {"Tab", "Installed packages"},
        {"Tab", "Install .zazire"},
        {"pad:b", "PLAY"},
        {"Tab", "< Back"},
        {"Tab", "Features"},
        {"BackSpace", "PLAY"},
        // The cheats page: a field, and a field being typed into.
        {"Tab", "< Back"},
        {"pad:a", "Settings"},
        {"Tab", "Mods"},
        {"Tab", "Cheats"},
        {"pad:a", "< Back"},
        {"pad:down", "Add"},
        {"Left", "Name (optional)"},
        {"pad:left", "Code"},
        {"pad:b", "PLAY"},
        {"pad:up", "Add"},
        {"Left", "Name (optional)"},
        {"pad:left", "Code"},
        {"Return", "Code"},
        {"BackSpace", "Code"},
        {"pad:start", "Code"},
        {"pad:b", "Code"},
        {"pad:b", "PLAY"},
        // The controller page: the binding grid.
        {"pad:up", "Add"},
        {"Up", "< Back"},
        {"pad:a", "Settings"},
        {"Tab", "Mods"},
        {"Tab", "Cheats"},
        {"Tab", "Browse For ROM"},
        {"Tab", "Browse For ROM (built-in)"},
        {"Tab", "PLAYER 1"},
        {"Tab", "PLAYER 2"},
        {"Tab", "Gamepad"},
        {"Tab", "Configure"},
        {"pad:a", "< Back"},
        {"Tab", "@164,189"},
        {"Down", "0%"},
        {"Down", "Up|(unbound)"},
        {"pad:b", "PLAY", "back_binds.png"},
        // The built-in browser keeps the focus.
        {"Tab", "< Back"},
        {"pad:a", "Settings"},
        {"Tab", "Mods"},
        {"Tab", "Cheats"},
        {"Tab", "Browse For ROM"},
        {"pad:a", "@258,635"},
        {"pad:b", "@258,635", "back_browser.png"},
        {"pad:start", "@258,635"},
    };
    check(1100, steps, run(1100, steps));
}

// Every list opens with the focus on its current value, so that A right
// after opening keeps it: the Video card's window scale and full screen
// lists and the input source list, each after a value other than the
// first was picked with the pad.
TEST_F(LauncherNav, ListsOpenOnTheirValue)
{
    std::vector<NavStep> steps = {
        {"Tab", "PLAY"},
        {"Tab", "Settings"},
        {"pad:a", "< Back"},
        {"Tab", "1x"},
        {"pad:a", "(list)|1x"},
        {"pad:down", "(list)|2x"},
        {"pad:down", "(list)|3x"},
        {"pad:a", "Window scale|3x"},
        {"pad:a", "(list)|3x", "list_scale.png"},
        {"pad:b", "Window scale|3x"},
        {"Tab", "Off"},
        {"pad:a", "(list)|Off"},
        {"pad:down", "(list)|Borderless"},
        {"pad:a", "Fullscreen|Borderless"},
        {"pad:a", "(list)|Borderless"},
        {"pad:b", "Fullscreen|Borderless"},
        // The input source of player 1.
        {"pad:b", "PLAY"},
        {"Tab", "< Back"},
        {"pad:a", "Settings"},
        {"Tab", "Mods"},
        {"Tab", "Cheats"},
        {"Tab", "Browse For ROM"},
        {"Tab", "Browse For ROM (built-in)"},
        {"Tab", "PLAYER 1"},
        {"Tab", "PLAYER 2"},
        {"Tab", "Gamepad"},
        {"pad:a", "(list)|None"},
        {"pad:down", "(list)|Keyboard"},
        {"pad:a", "|Keyboard"},
        {"pad:a", "(list)|Keyboard", "list_source.png"},
        {"pad:down", "(list)|Velmorra Test Pad"},
        {"pad:a", "|Velmorra Test Pad"},
        {"pad:a", "(list)|Velmorra Test Pad"},
        {"pad:b", "|Velmorra Test Pad"},
    };
    check(1100, steps, run(1100, steps));
}

}   // namespace
