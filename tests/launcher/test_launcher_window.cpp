// The launcher window as the game's front end opens it: the run-window
// entry called in a child process under Xvfb with software OpenGL and a
// synthetic NES descriptor, driven by QVR_SCRIPT; the launch-record refusal,
// launcher-window.ini (a FIFO or a read-only one kept), the window's fit and
// scale, the boot-timing marks, the picker self-test; the pickers' pattern
// rule, the colour key and the panel registry in process.
#include "tests/launcher_host.h"
#include "tests/imgui_text.h"

#include <sys/stat.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>

#include "launcher/launcher_pickers.h"
#include "launcher/launcher_platform.h"
#include "launcher_ui/launcher_debug.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/launcher_panels.h"
#include "mods/mod_provider.h"

namespace {

// The launcher's files are written here in the test's own process too (the
// hand-off's status file), through the program's door as the program opens it.
const testing::Environment *const DOOR = testing::AddGlobalTestEnvironment(new OutputDoorOpen);

TEST_F(LauncherHost, SmokeFramesCloseTheWindowAndBootMarksComeInOrder)
{
    EntryRun r = entry({"QVR_SMOKE_FRAMES=3", "QVR_BOOT_TIMING=1"});
    ASSERT_EQ(r.result, 1) << r.err;   // closed without PLAY: quit
    const char *marks[] = {"tav:run_window:enter",  "tav:platform_open:begin", "tav:platform_open:window+gl_ready",
                           "tav:model+binds_ready", "tav:backend_run:begin",   "tav:imgui_gl_ready",
                           "tav:textures_loaded",   "tav:fonts_built",         "tav:first_swap",
                           "tav:action_requested",  "tav:input_closed",        "tav:backend_closed",
                           "tav:platform_closed"};
    size_t at = 0;
    int lines = 0;
    for (size_t p = r.err.find("[boot-timing] "); p != std::string::npos; p = r.err.find("[boot-timing] ", p + 1))
        lines++;
    EXPECT_EQ(lines, 13) << r.err;
    for (const char *m : marks) {
        size_t p = r.err.find(std::string(m) + "\n", at);
        ASSERT_NE(p, std::string::npos) << m << "\n" << r.err;
        at = p;
    }
    EXPECT_NE(r.err.find("[boot-timing] +    0.0 ms  total     0.0 ms  tav:run_window:enter"), std::string::npos);
    EXPECT_NE(r.err.find("[launcher] SDL runtime "), std::string::npos);
}

// A display that cannot be reached: SDL falls back on its offscreen driver,
// and the launcher says so and ends instead of waiting there unseen; a
// driver chosen in SDL_VIDEODRIVER is still used.
TEST_F(LauncherHost, WithoutADisplayTheLauncherSaysSoAndEnds)
{
    EntryRun r = entry({"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}, 60);
    EXPECT_EQ(r.result, 2) << r.err;
    EXPECT_NE(r.err.find("[launcher] no display to open the launcher on: SDL started its offscreen video driver\n"),
              std::string::npos)
        << r.err;
    r = entry({"DISPLAY=", "SDL_VIDEODRIVER=offscreen", "QVR_SMOKE_FRAMES=3"});
    EXPECT_EQ(r.result, 1) << r.err;
}

TEST_F(LauncherHost, ShotWritesTheDrawableInTheThemesColours)
{
    EntryRun r = entry({"QVR_SCRIPT=wait:2;shot:d.png;quit", "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
    ASSERT_EQ(r.result, 1) << r.err;
    EXPECT_NE(r.err.find("[dbg] script: 3 commands"), std::string::npos);
    EXPECT_EQ(shot_size(r.err), "1100x880") << r.err;
    std::string info = png_tool("info '" + dir + "/d.png'");
    EXPECT_EQ(info.substr(0, 9), "1100 880 ") << info;
    LauncherTheme th = launcher_theme_by_name("nes");
    // The gradient runs from the background at the top and bottom edges to
    // the panel colour at 42% of the height, under scan lines of the
    // translucent shadow every third row: rows between them keep the
    // theme's colours exactly.
    EXPECT_GT(shot_pixels("d.png", th.bg), 1100);
    EXPECT_GT(shot_pixels("d.png", th.panel), 1100);
    // The NES profile's brand mark (brand_nes.tga, drawn by the build) is in
    // the header: the grey of its lid band appears nowhere else.
    EXPECT_GT(shot_pixels("d.png", LauncherColor{0x8E / 255.0f, 0x8E / 255.0f, 0x96 / 255.0f, 1}), 400);
    std::string keep = "cp '" + dir + "/d.png' " + testing::TempDir() + "launcher_shot.png";
    EXPECT_EQ(system(keep.c_str()), 0);
}

TEST_F(LauncherHost, PlayHandsTheRomBackAndQuitDoesNot)
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    scratch_write(dir + "/game.nes", rom);
    struct Case {
        const char *script;
        int result;
        const char *chosen;
    } cases[] = {
        {"QVR_SCRIPT=wait:1;key:Return;wait:3", 0, "game.nes"},
        {"QVR_SCRIPT=wait:1;quit", 1, ""},   // the window closed
        {"QVR_SCRIPT=wait:1;key:nosuchkey;wait:1", 1, ""},
    };
    for (const Case &c : cases) {
        EntryRun r = entry({c.script, "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
        EXPECT_EQ(r.result, c.result) << c.script << "\n" << r.err;
        EXPECT_NE(r.chosen.find(c.chosen), std::string::npos) << r.chosen;
        if (!c.chosen[0]) { EXPECT_EQ(r.chosen, ""); }
    }
}

// Under a forced scale of 2 the window is twice the logical size and the
// pointer's window pixels are halved on their way to the interface: a click
// at twice PLAY's logical centre presses PLAY.
TEST_F(LauncherHost, ClicksAreScaledByTheWindowRatio)
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    scratch_write(dir + "/game.nes", rom);
    scratch_write(dir + "/launcher-window.ini", "logical_width=450\nlogical_height=340\n");
    // (450 x 340 is below the launcher's minimum: the header's button
    // takes a row under the title, and PLAY lies lower than in a window
    // the layout fits.)
    EntryRun r = entry({"QVR_SCRIPT=wait:2;shot:scaled.png;click:614,612;wait:3", "QVR_FORCE_SCALE=2",
                        "QVR_FORCE_USABLE_BOUNDS=1024x768"});
    EXPECT_EQ(shot_size(r.err), "900x680") << r.err;
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_NE(r.chosen.find("game.nes"), std::string::npos) << r.chosen;
    std::string keep = "cp '" + dir + "/scaled.png' " + testing::TempDir() + "launcher_scaled.png";
    EXPECT_EQ(system(keep.c_str()), 0);
}

// The complete frames a log_window_text file at path holds (the last one
// may still be being written).
size_t complete_frames(const std::string &path)
{
    size_t n = logged_frames(scratch_read(path)).size();
    return n > 0 ? n - 1 : 0;
}

// For a player beside the launcher: waits until the launcher has drawn more
// than `count` complete frames, its own signal that it took what came
// before. False when none comes within `guard` seconds (a launcher that is
// gone or hangs, or one that rests with nothing to draw).
bool frames_drawn(const std::string &path, size_t count, int guard = 300)
{
    for (int t = 0; t < guard * 20; t++, usleep(50000))
        if (complete_frames(path) > count) return true;
    return false;
}

// The pointer as a player moves it: xdotool moves the real pointer over the
// window (no button on the way), waits, and clicks. Settings opens the
// settings page, "Window scale" opens its list, "4x" chooses it and PLAY
// plays: each click acts where the pointer is, not where the last button
// went down. Player 2's gamepad source with no gamepad says so.
TEST_F(LauncherHost, ClicksActWhereThePointerWasMoved)
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    scratch_write(dir + "/game.nes", rom);
    setup = [](LauncherSettings &s, LauncherGameInfo &info) {
        info.players = 2;
        s.Source[1] = 2;   // a gamepad, and none is connected
        log_window_text("drawn.txt");
    };
    after = [](const LauncherSettings &s) {
        FILE *f = fopen("scale.txt", "w");
        if (f) fprintf(f, "%d", s.WindowScale), fclose(f);
    };
    std::string drawn = dir + "/drawn.txt";
    // The text of the last frame drawn.
    auto last_frame = [&] {
        std::ifstream in(drawn);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<std::string> frames = logged_frames(text.str());
        return frames.size() > 1 ? frames[frames.size() - 2] : std::string();
    };
    pid_t player = fork();
    if (player == 0) {
        std::string x = "DISPLAY=" + display + " xdotool ";
        std::string find = "DISPLAY=" + display +
                           " timeout 180 xdotool search --sync --onlyvisible --name "
                           "'Velmorra - Launcher' 2>/dev/null | head -1";
        FILE *p = popen(find.c_str(), "r");
        char id[32] = "";
        if (!p || !fgets(id, sizeof id, p)) _exit(1);
        pclose(p);
        id[strcspn(id, "\n")] = 0;
        struct Step {
            int x, y;
            const char *shows;   // what the window draws once the click acted
        } steps[] = {
            {912, 46, "Window scale"},   // Settings in the header
            {389, 197, "5x"},            // the scale's list opens
            {340, 309, "Window scale { 4x }"},
            {862, 673, nullptr},   // PLAY
        };
        for (const Step &step : steps) {
            for (int attempt = 0; attempt < 3; attempt++) {
                // Over the target first, then the click without moving.
                std::string move = x + "mousemove --window " + id + " " + std::to_string(step.x) + " " +
                                   std::to_string(step.y) + " >/dev/null 2>&1";
                size_t before = complete_frames(drawn);
                if (system(move.c_str()) != 0) _exit(0);   // the window is gone
                // The pointer's move drawn: two frames after it (two
                // minutes at most, a guard: the move wakes the launcher).
                frames_drawn(drawn, before + 1, 120);
                if (system((x + "click 1 >/dev/null 2>&1").c_str()) != 0) _exit(0);
                if (!step.shows) break;
                bool shown = false;
                for (int t = 0; t < 600 && !shown; t++, usleep(100000))
                    shown = last_frame().find(step.shows) != std::string::npos;
                if (shown) break;
            }
        }
        _exit(0);
    }
    EntryRun r = entry({});
    kill(player, SIGKILL);
    waitpid(player, nullptr, 0);
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_NE(r.chosen.find("game.nes"), std::string::npos) << r.chosen;
    EXPECT_EQ(scratch_read(dir + "/scale.txt"), "4");
    std::string text = scratch_read(drawn);
    std::vector<std::string> frames = logged_frames(text);
    ASSERT_FALSE(frames.empty());
    EXPECT_NE(frames[0].find("PLAYER 1"), std::string::npos) << frames[0];
    std::string keep = "cp '" + dir + "/drawn.txt' " + testing::TempDir() + "launcher_pointer_drawn.txt";
    EXPECT_EQ(system(keep.c_str()), 0);
}

// Keys alone, as a player presses them (xdotool, from the first frame):
// Tab reaches every widget, the body's nested cards included, and Enter
// presses them. "Browse For ROM" opens the browser (no desktop picker here)
// with the caret in its file field: left alone, the window redraws for
// the caret's blinks, not at the display's pace. Its Cancel closes it;
// back on the header, Settings opens its page,
// whose first dropdown (Window scale) opens and takes another value; then
// Backspace and Enter play. Each key is a single press: xdotool holds it
// for as long as the machine lets it sleep, and a hold that a loaded
// machine stretches past Dear ImGui's repeat delay would repeat, so the
// launcher here counts no hold as a repeat.
TEST_F(LauncherHost, KeysReachEveryWidget)
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    scratch_write(dir + "/game.nes", rom);
    setup = [](LauncherSettings &s, LauncherGameInfo &) {
        s.WindowScale = 3;
        log_window_text("drawn.txt");
        // Each frame: what the launcher drew it for (a LauncherDrawnFor) and
        // whether a text field held the caret.
        after_window_frames([] {
            ImGui::GetIO().KeyRepeatDelay = FLT_MAX;
            ImGuiContext &g = *GImGui;
            bool caret = g.ActiveId && g.InputTextState.ID == g.ActiveId;
            FILE *f = fopen("frames.txt", "a");
            if (f) fprintf(f, "%d %d\n", launcher_ui_loop_drawn_for(), caret ? 1 : 0), fclose(f);
        });
    };
    after = [](const LauncherSettings &s) {
        FILE *f = fopen("scale.txt", "w");
        if (f) fprintf(f, "%d", s.WindowScale), fclose(f);
    };
    std::string drawn = dir + "/drawn.txt";
    auto last_frame = [&] {
        std::vector<std::string> frames = logged_frames(scratch_read(drawn));
        return frames.size() > 1 ? frames[frames.size() - 2] : std::string();
    };
    pid_t player = fork();
    if (player == 0) {
        std::string x = "DISPLAY=" + display + " xdotool ";
        std::string find = "DISPLAY=" + display +
                           " timeout 180 xdotool search --sync --onlyvisible --name 'Velmorra - Launcher' windowfocus "
                           "--sync >/dev/null 2>&1";
        if (system(find.c_str()) != 0) _exit(1);
        // Its loop runs: two frames drawn.
        if (!frames_drawn(drawn, 1)) _exit(2);
        struct Step {
            const char *keys;
            const char *shows;   // in the frame once the keys acted (null: not shown)
            bool absent;
        } steps[] = {
            {"Tab Tab Tab Return", "Built-in browser", false},   // PLAY, Settings, Browse For ROM
            {"Tab Tab Return", "Built-in browser", true},        // its Cancel
            {"shift+Tab Return", "Window scale", false},         // Settings
            {"Tab Return", "5x", false},                         // the scale's list opens on 3x
            {"Up Return", "Window scale { 2x }", false},
            {"BackSpace Return", nullptr, false},   // PLAY
        };
        for (const Step &step : steps) {
            if (system((x + "key --delay 150 " + step.keys + " >/dev/null 2>&1").c_str()) != 0) _exit(0);
            // Waited for while the launcher draws (a minute at most: a
            // guard against keys that went astray, not a pace).
            bool done = !step.shows;
            for (int t = 0; t < 600 && !done; t++, usleep(100000))
                done = (last_frame().find(step.shows) != std::string::npos) != step.absent;
            if (!done) _exit(10 + (int)(&step - steps));
            // Two more frames drawn with the change before the next keys
            // (none after PLAY, which ends the run).
            if (step.shows) frames_drawn(drawn, complete_frames(drawn) + 1, 120);
            if (&step == steps) {
                // Left alone with the caret in the field, the launcher comes
                // to rest once the pace that follows the last event has run
                // its course on its own clock (three seconds of frames drawn
                // for the event, a few hundred at most), then draws for the
                // caret's blinks alone: every frame after its first at rest
                // is drawn at rest. Read from its own record of what each
                // frame was drawn for, from the first frame with the caret
                // in the field: five frames at rest after the first, or a
                // thousand without one (the display's pace kept). Ten
                // minutes at most: a guard against a launcher that hangs.
                std::string idle = "never at rest";
                for (int t = 0; t < 30000; t++, usleep(20000)) {
                    std::string text = scratch_read(dir + "/frames.txt");
                    long seen = -1, rest = -1, after = 0, other = 0;
                    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
                        int why = -1, caret = 0;
                        if (sscanf(text.c_str() + at, "%d %d", &why, &caret) != 2) continue;
                        if (seen < 0 && !caret) continue;
                        seen++;
                        if (rest < 0 && why == LAUNCHER_DRAWN_AT_REST) rest = seen;
                        else if (rest >= 0) (why == LAUNCHER_DRAWN_AT_REST && caret ? after : other)++;
                    }
                    if (rest >= 0 && after + other >= 5) {
                        idle = std::to_string(after) + " at rest, " + std::to_string(other) + " otherwise";
                        break;
                    }
                    if (rest < 0 && seen >= 1000) break;
                }
                scratch_write(dir + "/idle.txt", idle);
            }
        }
        _exit(0);
    }
    EntryRun r = entry({"PATH=/nonexistent"});
    int status = 0;
    waitpid(player, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a step did not show its effect";
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(scratch_read(dir + "/scale.txt"), "2");
    EXPECT_EQ(scratch_read(dir + "/idle.txt"), "5 at rest, 0 otherwise")
        << "the frames after the first at rest with the caret in a field";
    std::string keep = "cp '" + drawn + "' " + testing::TempDir() + "launcher_keys_drawn.txt";
    EXPECT_EQ(system(keep.c_str()), 0);
}

// Characters a keyboard types beyond ASCII, typed by X into the built-in
// browser's file field (opened from the header as in KeysReachEveryWidget):
// the field draws each with its own glyph, not the font's fallback "?".
// The frame hook notes, in frames whose focus has settled, the Tab presses
// taken so far and the focused widget's text; it notes the browser once
// its file field holds the caret, and the field's text as drawn, and ends
// the run when the last character is there. Each step of the player waits
// for its own effect.
struct TypedSeen {
    std::string dir, field;
    int still = 0, tabs = 0;
};

TypedSeen g_typed;

void typed_quit()
{
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void typed_frame()
{
    ImGui::GetIO().KeyRepeatDelay = FLT_MAX;   // a key xdotool holds long on a loaded machine is one press
    if (!scratch_read(g_typed.dir + "/quit.txt").empty()) return typed_quit();
    if (ImGui::IsKeyPressed(ImGuiKey_Tab, false)) g_typed.tabs++;
    std::vector<DrawnRun> runs = drawn_runs(ImGui::GetDrawData());
    for (DrawnRun &r : runs)   // the backdrop's scan lines lie over everything
        for (int &f : r.faults) f &= ~DRAWN_COVERED;
    // The Tab presses taken and the text of the focused widget, once the
    // focus rests on one (the first Tab shows the focus where it is).
    ImGuiContext &g = *GImGui;
    if (g.NavId && g.NavIdIsAlive && g.NavWindow && !g.NavAnyRequest) {
        ImRect rect = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
        std::string focused;
        for (const DrawnRun &r : runs)
            if (rect.Contains(r.box.GetCenter())) focused += r.text;
        scratch_write(g_typed.dir + "/focus.txt", std::to_string(g_typed.tabs) + "\n" + focused + "\n");
    }
    scratch_write(g_typed.dir + "/drawn.txt", "drawn");
    bool browser = false;
    for (const DrawnRun &r : runs) browser |= r.text.find("Built-in browser") != std::string::npos;
    if (!browser) return;
    // Keys typed before the field takes the caret would go elsewhere.
    if (g.ActiveId && g.InputTextState.ID == g.ActiveId) scratch_write(g_typed.dir + "/browser.txt", "open");
    // The text of the run that holds the typed letters that every font
    // has (the euro sign before them, its glyph or the fallback).
    std::string field;
    for (const DrawnRun &r : runs)
        if (r.text.find("\xC3\x9F") != std::string::npos) field = r.text;   // U+00DF
    if (field.find("\xC3\xA9") == std::string::npos) return;                // U+00E9 not yet typed
    std::string how = drawn_check(runs, "\xE2\x82\xAC\xC3\x9F\xC3\xA9");
    g_typed.field = field + " " + (how.empty() ? "whole" : how);
    if (++g_typed.still < 3) return;
    scratch_write(g_typed.dir + "/typed.txt", g_typed.field);
    typed_quit();
}

TEST_F(LauncherHost, TypedEuroSharpSAndAcuteEDrawTheirGlyphs)
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    scratch_write(dir + "/game.nes", rom);
    setup = [&](LauncherSettings &, LauncherGameInfo &) {
        g_typed.dir = dir;
        after_window_frames(typed_frame);
    };
    pid_t player = fork();
    if (player == 0) {
        auto fail = [&](int code) {
            scratch_write(dir + "/quit.txt", "quit");
            _exit(code);
        };
        // Each step waits for its effect, two minutes at most: a guard
        // against keys that went astray, not a pace.
        auto wait_until = [](const std::function<bool()> &done) {
            for (int t = 0; t < 6000; t++, usleep(20000))
                if (done()) return true;
            return false;
        };
        auto wait_for = [&](const char *file) {
            return wait_until([&] { return !scratch_read(dir + "/" + file).empty(); });
        };
        std::string x = "DISPLAY=" + display + " xdotool ";
        std::string find = "DISPLAY=" + display +
                           " timeout 180 xdotool search --sync --onlyvisible --name 'Velmorra - Launcher' windowfocus "
                           "--sync >/dev/null 2>&1";
        if (system(find.c_str()) != 0 || !wait_for("drawn.txt")) fail(1);
        // Tab until "Browse For ROM" has the focus (PLAY, Settings, then
        // it), each Tab once the one before it was taken and the focus has
        // settled; Return opens the browser with the caret in its file
        // field.
        std::string focus;
        for (int tabs = 1; focus != "Browse For ROM"; tabs++) {
            if (tabs == 20 || system((x + "key Tab >/dev/null 2>&1").c_str()) != 0) fail(2);
            bool taken = wait_until([&] {
                std::string text = scratch_read(dir + "/focus.txt");
                size_t nl = text.find('\n');   // the file ends with a line end once written whole
                if (nl == std::string::npos || text.back() != '\n' || nl + 1 == text.size() ||
                    atoi(text.c_str()) < tabs)
                    return false;
                focus = text.substr(nl + 1, text.size() - nl - 2);
                return true;
            });
            if (!taken) fail(2);
        }
        if (system((x + "key Return >/dev/null 2>&1").c_str()) != 0 || !wait_for("browser.txt")) fail(3);
        // The keysyms, as a keyboard with these keys sends them.
        if (bind_keysyms({"EuroSign", "ssharp", "eacute"}) != 0 ||
            system((x + "key --delay 150 EuroSign ssharp eacute >/dev/null 2>&1").c_str()) != 0)
            fail(4);
        if (!wait_for("typed.txt")) fail(5);
        _exit(0);
    }
    EntryRun r = entry({"PATH=/nonexistent"});
    int status = 0;
    waitpid(player, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a step did not show its effect";
    std::string typed = scratch_read(dir + "/typed.txt");
    EXPECT_NE(typed.find("\xE2\x82\xAC\xC3\x9F\xC3\xA9 whole"), std::string::npos) << typed << "\n" << r.err;
}

// Shift+Tab as players press it, the events pushed into the launcher's
// queue between two frames: Tab taken in the frame that also takes shift's
// release (a slow frame, or shift let go first), and Tab held past Dear
// ImGui's repeat delay after shift is let go. Either way the focus goes
// back one widget, as it does when shift outlasts Tab; and Tab held alone
// still repeats past the widget one Tab reaches. A hold lasts until three
// frames have come in which a Tab held since its press repeats on Dear
// ImGui's own clock (the time it counts the key down, from the frame that
// took the press), whether Dear ImGui still holds it or not: the frames the
// launcher drew, however slowly, never the machine's time. Each held step
// notes the repeats Dear ImGui took.
struct ChordPlayer {
    enum Phase { START, PUSH, SETTLE, HOLD, DONE } phase = START;
    size_t at = 0;          // the step
    int part = 0;           // the step's next batch
    bool holding = false;   // Tab pushed down and not yet up
    float down = -1;        // Tab's time down on Dear ImGui's clock (-1: its press not yet taken)
    int due = 0;            // frames of the hold in which a held Tab repeats
    int taken = 0;          // repeats of Tab Dear ImGui took in the step
    int still = 0;
    ImGuiID last = 0;
    std::vector<ImGuiID> tabs;   // the focus after each plain Tab
    std::string log;
};
ChordPlayer g_chord;

void push_key(SDL_EventType type, SDL_Keycode sym, Uint16 mod)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.key.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;   // as SDL gives it: the modifiers once the event took effect
    SDL_PushEvent(&e);
}

void chord_frame()
{
    // Each step: its batches, each pushed after a frame; "hold" waits, before
    // the last, for three frames in which the held Tab repeats.
    struct Step {
        const char *name;
        std::vector<std::vector<std::tuple<SDL_EventType, SDL_Keycode, Uint16>>> batches;
        bool hold;
    };
    const auto D = SDL_KEYDOWN, U = SDL_KEYUP;
    const SDL_Keycode TAB = SDLK_TAB, SHIFT = SDLK_LSHIFT;
    static const std::vector<Step> steps = {
        {"Tab", {{{D, TAB, 0}, {U, TAB, 0}}}, false},
        {"Tab", {{{D, TAB, 0}, {U, TAB, 0}}}, false},
        {"Tab", {{{D, TAB, 0}, {U, TAB, 0}}}, false},
        {"shift+Tab, shift let go in Tab's frame",
         {{{D, SHIFT, KMOD_LSHIFT}}, {{D, TAB, KMOD_LSHIFT}, {U, SHIFT, 0}, {U, TAB, 0}}},
         false},
        {"Tab", {{{D, TAB, 0}, {U, TAB, 0}}}, false},
        {"shift+Tab held, shift let go first",
         {{{D, SHIFT, KMOD_LSHIFT}, {D, TAB, KMOD_LSHIFT}}, {{U, SHIFT, 0}}, {{U, TAB, 0}}},
         true},
        {"Tab", {{{D, TAB, 0}, {U, TAB, 0}}}, false},
        {"shift+Tab, Tab let go first",
         {{{D, SHIFT, KMOD_LSHIFT}, {D, TAB, KMOD_LSHIFT}}, {{U, TAB, KMOD_LSHIFT}}, {{U, SHIFT, 0}}},
         false},
        {"Tab held", {{{D, TAB, 0}}, {{U, TAB, 0}}}, true},   // repeats
    };
    ChordPlayer &p = g_chord;
    ImGuiContext &g = *GImGui;
    if (p.phase == ChordPlayer::DONE) return;
    if (p.phase == ChordPlayer::START) {
        if (g.FrameCount > 2) p.phase = ChordPlayer::PUSH;
        return;
    }
    if (p.holding) {
        // Dear ImGui's own count while it holds the key; once the launcher
        // ended it (shift let go), the frames' time added as it would. A
        // frame repeats the key as IsKeyPressed has it.
        const ImGuiKeyData *tab = ImGui::GetKeyData(ImGuiKey_Tab);
        float t0 = p.down, t1 = p.down < 0 ? 0 : p.down + g.IO.DeltaTime;
        if (tab->Down) t1 = tab->DownDuration, t0 = t1 > 0 ? t1 - g.IO.DeltaTime : -1;
        p.down = t1;
        if (t0 >= 0 && t1 > g.IO.KeyRepeatDelay &&
            ImGui::CalcTypematicRepeatAmount(t0, t1, g.IO.KeyRepeatDelay, g.IO.KeyRepeatRate) > 0)
            p.due++;
        if (tab->Down && tab->DownDuration > 0 && ImGui::IsKeyPressed(ImGuiKey_Tab, true)) p.taken++;
    }
    if (p.phase == ChordPlayer::HOLD) {
        if (p.due < 3) return;
        p.phase = ChordPlayer::PUSH;
    }
    if (p.phase == ChordPlayer::PUSH) {
        const Step &step = steps[p.at];
        for (const auto &[type, sym, mod] : step.batches[p.part]) {
            push_key(type, sym, mod);
            if (sym == SDLK_TAB) p.holding = type == SDL_KEYDOWN, p.down = -1, p.due = 0;
        }
        p.part++;
        bool last = p.part == (int)step.batches.size();
        if (step.hold && p.part == (int)step.batches.size() - 1) p.phase = ChordPlayer::HOLD;
        else if (last) p.phase = ChordPlayer::SETTLE, p.still = 0, p.last = 0;
        return;
    }
    // Settled: three frames alike with no move on its way.
    p.still = g.NavId == p.last && !g.NavAnyRequest ? p.still + 1 : 0;
    p.last = g.NavId;
    if (p.still < 3) return;
    const Step &step = steps[p.at];
    if (!strcmp(step.name, "Tab")) p.tabs.push_back(g.NavId);
    std::string where = "elsewhere";
    for (size_t i = 0; i < p.tabs.size() && where == "elsewhere"; i++)
        if (p.tabs[i] == g.NavId && g.NavId) where = "after Tab " + std::to_string(i + 1);
    p.log += std::string(step.name) + ": " + where;
    if (step.hold) p.log += ", " + std::to_string(p.taken) + " repeats taken";
    p.log += "\n";
    p.at++, p.part = 0, p.taken = 0;
    p.phase = ChordPlayer::PUSH;
    if (p.at < steps.size()) return;
    p.phase = ChordPlayer::DONE;
    FILE *f = fopen("chords.txt", "w");
    if (f) fputs(p.log.c_str(), f), fclose(f);
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

TEST_F(LauncherHost, ShiftTabGoesBackHoweverShiftIsLetGo)
{
    setup = [](LauncherSettings &, LauncherGameInfo &) { after_window_frames(chord_frame); };
    EntryRun r = entry({"PATH=/nonexistent"});
    EXPECT_EQ(r.result, 1) << r.err;
    EXPECT_EQ(scratch_read(dir + "/chords.txt"), "Tab: after Tab 1\n"
                                                 "Tab: after Tab 2\n"
                                                 "Tab: after Tab 3\n"
                                                 "shift+Tab, shift let go in Tab's frame: after Tab 2\n"
                                                 "Tab: after Tab 3\n"
                                                 "shift+Tab held, shift let go first: after Tab 2, 0 repeats taken\n"
                                                 "Tab: after Tab 3\n"
                                                 "shift+Tab, Tab let go first: after Tab 2\n"
                                                 "Tab held: elsewhere, 3 repeats taken\n");
}

// Player 2's card on the dashboard: a gamepad source is "connected" only
// while a gamepad is; without one it says so, as its list does.
TEST_F(LauncherHost, PlayerCardSaysWhenItsGamepadIsMissing)
{
    setup = [](LauncherSettings &s, LauncherGameInfo &info) {
        info.players = 2;
        s.Source[0] = 1;
        s.Source[1] = 2;
        log_window_text("drawn.txt");
    };
    EntryRun r = entry({"QVR_SCRIPT=wait:2;click:623,147;wait:3;shot:p2.png;quit"});
    ASSERT_EQ(r.result, 1) << r.err;
    std::vector<std::string> frames = logged_frames(scratch_read(dir + "/drawn.txt"));
    ASSERT_GT(frames.size(), 3u);
    EXPECT_NE(frames[1].find("{ Keyboard }\n[ Configure ] connected\n"), std::string::npos) << frames[1];
    const std::string &p2 = frames[frames.size() - 2];
    EXPECT_NE(p2.find("{ Gamepad }\n[ Configure ] not connected\n"), std::string::npos) << p2;
    std::string keep = "cp '" + dir + "/p2.png' " + testing::TempDir() + "launcher_p2.png";
    EXPECT_EQ(system(keep.c_str()), 0);
}

// A ROM that cannot be opened gives way to the last one used, and the
// launcher says so in a box that Return closes.
TEST_F(LauncherHost, AMissingRomGivesWayToTheLastOneWithANotice)
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    scratch_write(dir + "/last.nes", rom);
    scratch_write(dir + "/rom.cfg", dir + "/last.nes\n");
    setup = [](LauncherSettings &, LauncherGameInfo &) { log_window_text("drawn.txt"); };
    EntryRun r = entry({"QVR_SCRIPT=wait:3;shot:notice.png;key:Return;wait:3;quit"});
    ASSERT_EQ(r.result, 1) << r.err;
    std::vector<std::string> frames = logged_frames(scratch_read(dir + "/drawn.txt"));
    ASSERT_GT(frames.size(), 4u);
    const std::string notice = "The ROM game.nes cannot be opened (No such file or directory).\nThe launcher shows "
                               "the last ROM used instead: " +
                               dir + "/last.nes";
    EXPECT_NE(frames[2].find(notice), std::string::npos) << frames[2];
    EXPECT_NE(frames[2].find("[ OK ]"), std::string::npos) << frames[2];
    const std::string &last = frames[frames.size() - 2];
    EXPECT_EQ(last.find(notice), std::string::npos) << last;   // Return closed it
    EXPECT_NE(last.find("| File | last.nes |"), std::string::npos) << last;
    std::string keep = "cp '" + dir + "/notice.png' " + testing::TempDir() + "launcher_notice.png";
    EXPECT_EQ(system(keep.c_str()), 0);
}

TEST_F(LauncherHost, WindowSizeIsKeptInLauncherWindowIni)
{
    EntryRun r = entry({"QVR_SCRIPT=size:900x700;wait:1;quit", "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
    ASSERT_EQ(r.result, 1) << r.err;
    EXPECT_EQ(scratch_read(dir + "/launcher-window.ini"),
              "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n");
    r = entry({"QVR_SCRIPT=shot:s.png;quit", "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
    EXPECT_EQ(shot_size(r.err), "900x700") << r.err;
    struct Case {
        const char *file;
        const char *size;
    } cases[] = {
        {"logical_width=0\nlogical_height=700\n", "1100x880"},
        {"logical_width=150\nlogical_height=700\n", "1100x880"},
        {"logical_width=900\nlogical_height=20000\n", "1100x880"},
        {"logical_width=900\n", "1100x880"},
        {"logical_width= +900 \t\r\nlogical_height=700\n", "900x700"},
        {"logical_width=900x\nlogical_height=700\n", "1100x880"},
        {"logical_width=700\nlogical_height=300\nlogical_width=800\n", "800x300"},
    };
    for (const Case &c : cases) {
        scratch_write(dir + "/launcher-window.ini", c.file);
        r = entry({"QVR_SCRIPT=shot:s.png;quit", "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
        EXPECT_EQ(shot_size(r.err), c.size) << c.file;
    }
    // A FIFO in its place holds nothing up, is named, and stays; a
    // read-only file keeps its sizes.
    const std::string ini = dir + "/launcher-window.ini";
    unlink(ini.c_str());
    ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
    r = entry({"QVR_SCRIPT=shot:s.png;quit", "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
    EXPECT_EQ(shot_size(r.err), "1100x880") << r.err;
    EXPECT_NE(r.err.find("cannot read " + ini + ": not a regular file\n"), std::string::npos) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(ini.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unlink(ini.c_str());
    scratch_write(ini, "logical_width=700\nlogical_height=600\n");
    chmod(ini.c_str(), 0444);
    r = entry({"QVR_SCRIPT=size:900x700;wait:1;quit", "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
    EXPECT_EQ(scratch_read(ini), "logical_width=700\nlogical_height=600\n");
    EXPECT_NE(r.err.find("cannot write " + ini + ": the file is read-only\n"), std::string::npos) << r.err;
    chmod(ini.c_str(), 0644);
}

// The launcher's own files planted as links that lead to the image, the
// settings file or another of the program's files: each write is refused
// with its line where the launcher says such errors, the file it leads to
// kept (or not made), and the game still played.
TEST_F(LauncherHost, OwnFilesThatLeadToAnotherFileOfTheProgramAreNotWritten)
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    const std::string settings = "[Video]\nScale = 3\n";
    const std::string play = "QVR_SCRIPT=wait:1;key:Return;wait:3", resize = "QVR_SCRIPT=size:900x700;wait:1;quit";
    const struct Case {
        const char *file, *to;
        bool keys_apart;            // the bindings in keybinds.ini, not in the settings
        std::string script, said;   // the refusal after "cannot write "
    } cases[] = {
        {"rom.cfg", "config.ini", false, play,
         dir +
             "/rom.cfg: it leads to the settings file, which is not its to replace; the ROM is not remembered there\n"},
        {"rom.cfg", "game.nes", false, play, dir + "/rom.cfg: it leads to the image, which is not its to replace"},
        {"launcher-window.ini", "config.ini", false, resize,
         dir + "/launcher-window.ini: it leads to the settings file, "},
        {"launcher-window.ini", "keybinds.ini", false, resize,
         dir + "/launcher-window.ini: it leads to the settings file keybinds.ini, "},
        {"keybinds.ini", "cheats.txt", true, play, "keybinds.ini: it leads to the cheats file, "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " -> " + c.to);
        for (const char *name : {"rom.cfg", "launcher-window.ini", "keybinds.ini", "cheats.txt"})
            unlink((dir + "/" + name).c_str());
        scratch_write(dir + "/game.nes", rom);
        scratch_write(dir + "/config.ini", settings);
        ASSERT_EQ(symlink(c.to, (dir + "/" + c.file).c_str()), 0);
        bool apart = c.keys_apart;
        setup = [apart](LauncherSettings &, LauncherGameInfo &info) { info.bindings_in_settings = !apart; };
        EntryRun r = entry({c.script, "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
        EXPECT_EQ(r.result, c.script == play ? 0 : 1) << r.err;
        EXPECT_NE(r.err.find("cannot write " + c.said), std::string::npos) << r.err;
        EXPECT_TRUE(scratch_read(dir + "/game.nes") == rom) << "the image changed";
        EXPECT_EQ(scratch_read(dir + "/config.ini"), settings);
        for (const char *made : {"keybinds.ini", "cheats.txt"})
            EXPECT_FALSE(access((dir + "/" + made).c_str(), F_OK) == 0 && strcmp(c.file, made)) << made;
        struct stat st;
        EXPECT_TRUE(lstat((dir + "/" + c.file).c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    }
}

// The launcher's own files kept as links into a folder of the user's (a
// dotfiles folder, the file there or not made yet): each is written where
// its link leads, the link kept, with no line of refusal.
TEST_F(LauncherHost, OwnFilesKeptAsLinksIntoAFolderOfTheUsersAreWrittenThere)
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    const std::string play = "QVR_SCRIPT=wait:1;key:Return;wait:3", resize = "QVR_SCRIPT=size:900x700;wait:1;quit";
    const std::string dot = dir + "/dot";
    mkdir(dot.c_str(), 0755);
    const struct Case {
        const char *file;
        const char *there;   // the bytes in the user's folder before, null when not made
        std::string script;
        const char *written;   // a line of what is written there
    } cases[] = {
        {"rom.cfg", "/a/game.nes\n", play, "game.nes\n"},
        {"rom.cfg", nullptr, play, "game.nes\n"},
        {"launcher-window.ini", "# mine\n", resize, "logical_width=900\n"},
        {"keybinds.ini", "# my keys\n", play, "["},
        {"keybinds.ini", nullptr, play, "["},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.there ? " -> a file of the user's" : " -> a file not made yet"));
        const std::string link = dir + "/" + c.file, target = dot + "/" + c.file;
        unlink(link.c_str());
        unlink(target.c_str());
        if (c.there) scratch_write(target, c.there);
        scratch_write(dir + "/game.nes", rom);
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        setup = [](LauncherSettings &, LauncherGameInfo &info) { info.bindings_in_settings = 0; };
        EntryRun r = entry({c.script, "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
        EXPECT_EQ(r.result, c.script == play ? 0 : 1) << r.err;
        EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
        EXPECT_NE(scratch_read(target, "<missing>").find(c.written), std::string::npos) << scratch_read(target);
        struct stat st;
        EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    }
}

TEST_F(LauncherHost, ForcedBoundsAndForcedScale)
{
    struct Case {
        std::vector<std::string> env;
        const char *size;
    } cases[] = {
        // First fit 820 x 536, then the second fit against the same area
        // asks for the requested size within 1024-32 by 600-32.
        {{"QVR_FORCE_USABLE_BOUNDS=1024x600"}, "992x568"},
        {{"QVR_FORCE_USABLE_BOUNDS=5000x4000", "QVR_FORCE_SCALE=2"}, "2200x1760"},
        {{"QVR_FORCE_USABLE_BOUNDS=5000x4000", "QVR_FORCE_SCALE=1"}, "1100x880"},
        {{"QVR_FORCE_USABLE_BOUNDS=5000x4000", "QVR_FORCE_SCALE=5"}, "1100x880"},
    };
    for (Case &c : cases) {
        unlink((dir + "/launcher-window.ini").c_str());
        c.env.push_back("QVR_SCRIPT=shot:s.png;quit");
        EntryRun r = entry(c.env);
        EXPECT_EQ(shot_size(r.err), c.size) << c.env[0] << " " << c.env[1];
    }
    // The logical size stays 1100 x 880 under a forced scale of 2.
    EXPECT_EQ(scratch_read(dir + "/launcher-window.ini"),
              "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");
}

TEST(LauncherFit, FitsTheRequestedSizeIntoTheUsableArea)
{
    struct Case {
        int aw, ah, w, h, want_w, want_h;
    } cases[] = {
        {1280, 800, 1100, 880, 920, 736},   {900, 700, 1100, 880, 820, 636}, {1024, 600, 1100, 880, 820, 536},
        {1920, 1080, 1100, 880, 1100, 880}, {64, 64, 1100, 880, 1100, 880},  {0, 0, 1100, 880, 1100, 880},
        {700, 500, 1100, 880, 545, 436},
    };
    for (const Case &c : cases) {
        int w = c.w, h = c.h;
        launcher_platform_fit(c.aw, c.ah, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.aw << "x" << c.ah;
        EXPECT_EQ(h, c.want_h) << c.aw << "x" << c.ah;
    }
}

// A player of a window of another process, through libX11, XTest and the
// Damage extension: the window's pictures as the X server takes them are
// its frames (the rectangles drawn into it, a frame once they add up to
// its area). Ten frames drawn first (the window laid out); then for each
// "X,Y" (in the window): the pointer moved there, two frames drawn after
// the move (the second began with the move taken), a click, and, but for
// the last, six frames drawn after it (its effect on the screen: a box
// opened and laid out). Exit status 0, or 3 when a frame waited for does
// not come within two minutes (a guard against a window that hangs, never
// a pace).
const char kFramePlayer[] = R"(import ctypes, select, struct, sys, time
x, xd, xt = ctypes.CDLL('libX11.so.6'), ctypes.CDLL('libXdamage.so.1'), ctypes.CDLL('libXtst.so.6')
p, u, i = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
x.XOpenDisplay.restype, x.XOpenDisplay.argtypes = p, [ctypes.c_char_p]
x.XDefaultRootWindow.restype, x.XDefaultRootWindow.argtypes = u, [p]
x.XConnectionNumber.argtypes = [p]
x.XPending.argtypes = [p]
x.XNextEvent.argtypes = [p, p]
x.XFlush.argtypes = [p]
x.XTranslateCoordinates.argtypes = [p, u, u, i, i, ctypes.POINTER(i), ctypes.POINTER(i), ctypes.POINTER(u)]
xd.XDamageQueryExtension.argtypes = [p, ctypes.POINTER(i), ctypes.POINTER(i)]
xd.XDamageCreate.restype, xd.XDamageCreate.argtypes = u, [p, u, i]
xt.XTestFakeMotionEvent.argtypes = [p, i, i, i, u]
xt.XTestFakeButtonEvent.argtypes = [p, ctypes.c_uint, i, u]
d = x.XOpenDisplay(None)
if not d: sys.exit(1)
win, root = int(sys.argv[1]), x.XDefaultRootWindow(d)
base, error = i(), i()
if not xd.XDamageQueryExtension(d, ctypes.byref(base), ctypes.byref(error)): sys.exit(1)
xd.XDamageCreate(d, win, 0)   # every rectangle drawn
event = (ctypes.c_long * 24)()
drawn, area = 0, 0
def frames(n):
    global drawn, area
    want, limit = drawn + n, time.monotonic() + 120
    while drawn < want:
        if time.monotonic() > limit: sys.exit(3)
        while x.XPending(d):
            x.XNextEvent(d, event)
            e = ctypes.string_at(ctypes.addressof(event), 80)
            if struct.unpack_from('<i', e, 0)[0] != base.value: continue
            w, h = struct.unpack_from('<HH', e, 68)   # the rectangle drawn
            gw, gh = struct.unpack_from('<HH', e, 76)   # the window's size
            area += w * h
            if gw * gh and area >= gw * gh: drawn, area = drawn + 1, 0
        select.select([x.XConnectionNumber(d)], [], [], 0.1)
frames(10)
for n, target in enumerate(sys.argv[2:]):
    wx, wy = (int(v) for v in target.split(','))
    rx, ry, child = i(), i(), u()
    x.XTranslateCoordinates(d, win, root, wx, wy, ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(child))
    xt.XTestFakeMotionEvent(d, -1, rx.value, ry.value, 0)
    x.XFlush(d)
    frames(2)
    xt.XTestFakeButtonEvent(d, 1, 1, 0)
    xt.XTestFakeButtonEvent(d, 1, 0, 0)
    x.XFlush(d)
    if n + 3 < len(sys.argv): frames(6)
)";

// "Skip launcher on boot" as a player sets it in the program's launcher
// (pointer moved, then clicked): ticked, confirmed, PLAY, each step once
// the launcher drew what the one before it did (kFramePlayer). The next
// start without a ROM boots the ROM the launcher remembered, straight in.
// With none remembered that opens, or a ROM given that is not the game's,
// the launcher comes back with the reason instead of the usage or a dead
// end.
TEST_F(WindowRun, SkippedLauncherBootsTheRememberedRom)
{
    scratch_write(dir + "/launcher-window.ini", "logical_width=900\nlogical_height=700\n");
    scratch_write(dir + "/frame_player.py", kFramePlayer);
    pid_t pid = start({"--exit-after", "60", "--no-save"}, {"NESOSTREL_NO_LAUNCHER="});
    std::string find = "DISPLAY=" + display +
                       " timeout 180 xdotool search --sync --onlyvisible --name ' - Launcher' 2>/dev/null | head -1";
    FILE *p = popen(find.c_str(), "r");
    char id[32] = "";
    ASSERT_TRUE(p && fgets(id, sizeof id, p));
    pclose(p);
    id[strcspn(id, "\n")] = 0;
    // "Skip launcher on boot", "Skip on Boot" in its confirmation, PLAY.
    std::string play =
        "DISPLAY=" + display + " python3 '" + dir + "/frame_player.py' " + id + " 40,637 414,392 770,637";
    EXPECT_EQ(system(play.c_str()), 0) << play;
    PortRun r = finish(pid);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(scratch_read(dir + "/config.ini").find("SkipLauncher = 1"), std::string::npos);
    char real[PATH_MAX];
    ASSERT_TRUE(realpath(CART.c_str(), real));
    EXPECT_EQ(scratch_read(dir + "/rom.cfg"), std::string(real) + "\n");

    image = "--no-save";   // no ROM on the command line
    r = port({"--exit-after", "120", "--present-out", "game.png", "--present-every", "100"},
             {"NESOSTREL_NO_LAUNCHER="});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(access((dir + "/game_00101.png").c_str(), F_OK), 0) << r.err;
    EXPECT_EQ(r.err.find("[launcher]"), std::string::npos) << r.err;   // straight in

    scratch_write(dir + "/notes.nes", "not a cartridge");
    struct Case {
        std::string image, remembered, says;
    } cases[] = {
        {"--no-save", dir + "/gone.nes\n",
         "No ROM was given, and the ROM the launcher remembers, " + dir +
             "/gone.nes, cannot be opened (No such file or directory).\n"},
        {"--no-save", "", "No ROM was given, and the launcher remembers none that opens.\n"},
        {dir + "/notes.nes", dir + "/gone.nes\n", dir + "/notes.nes is not an NES ROM or Famicom Disk System image.\n"},
    };
    for (const Case &c : cases) {
        if (c.remembered.empty()) unlink((dir + "/rom.cfg").c_str());
        else scratch_write(dir + "/rom.cfg", c.remembered);
        image = c.image;
        r = port({"--no-save"}, {"NESOSTREL_NO_LAUNCHER=", "QVR_SCRIPT=wait:5;shot:notice.png;quit"});
        EXPECT_EQ(r.code, 0) << r.err;   // the player closed the launcher
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("[dbg] shot -> notice.png"), std::string::npos) << r.err;
    }
    std::string keep = "cp '" + dir + "/notice.png' " + testing::TempDir() + "launcher_skip_notice.png";
    EXPECT_EQ(system(keep.c_str()), 0);
}

// The interpreter program and the game's port keep their remembered ROMs
// apart in the same data folder: a test cartridge played with
// nesostrel-interp is remembered in rom-interp.cfg, and the port's next
// start without a ROM still finds its own ROM and plays it (PLAY with
// Return, then the first pictures of the game).
TEST_F(WindowRun, InterpreterAndPortRememberTheirOwnRom)
{
    char port_rom[PATH_MAX], test_cart[PATH_MAX];
    ASSERT_TRUE(realpath(CART.c_str(), port_rom));
    ASSERT_TRUE(realpath((std::string(NES_BIN_DIR) + "/../generated/ppu_cart.nes").c_str(), test_cart));
    scratch_write(dir + "/rom.cfg", std::string(port_rom) + "\n");   // the port played before

    program = std::string(NES_BIN_DIR) + "/nesostrel-interp";
    image = test_cart;
    PortRun r =
        port({"--exit-after", "2", "--no-save"}, {"NESOSTREL_NO_LAUNCHER=", "QVR_SCRIPT=wait:1;key:Return;wait:3"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(scratch_read(dir + "/rom-interp.cfg"), std::string(test_cart) + "\n");
    EXPECT_EQ(scratch_read(dir + "/rom.cfg"), std::string(port_rom) + "\n");

    program = PORT;
    image = "--no-save";   // no ROM on the command line
    r = port({"--exit-after", "120", "--present-out", "game.png", "--present-every", "100"},
             {"NESOSTREL_NO_LAUNCHER=", "QVR_SCRIPT=wait:1;key:Return;wait:3"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(access((dir + "/game_00101.png").c_str(), F_OK), 0) << r.err;   // the port played
    EXPECT_EQ(scratch_read(dir + "/rom.cfg"), std::string(port_rom) + "\n");
}

TEST_F(LauncherHost, NetplayLaunchRecordIsRefusedWithoutAWindow)
{
    std::string record = dir + "/match.launch";
    scratch_write(record, "{\"session\":7}");
    const char *reason = "this build of the game cannot start a match it did not negotiate itself; update the game";
    EntryRun r = entry({"OSTREL_NETPLAY_LAUNCH=" + record, "DISPLAY=", "QVR_BOOT_TIMING=1"});
    EXPECT_EQ(r.result, 1);
    EXPECT_FALSE(left_set);
    EXPECT_EQ(r.err, std::string("netplay handoff: ") + reason + "\n");   // no window, no boot marks
    EXPECT_EQ(scratch_read(record + ".status"), std::string("{\"ok\":false,\"why\":\"") + reason + "\"}\n");
}

// A provider that negotiated the match: the record is read whole, offered to
// accept_launch_record, and take_launch's block reaches the settings record.
struct HandoffFake {
    int refuse;            // accept_launch_record's answer
    const char *refusal;   // the reason it writes, or null
    int ready;             // take_launch's answer and the block's first int
    const char *error;     // last_error
    int commit_ok;         // commit_netplay's answer, -1 without it
    std::string seen;      // the record text accept_launch_record got
    int consumed;
};
HandoffFake g_hf;

TEST(LauncherHandoff, ProviderTakesOrRefusesTheRecord)
{
    static OstrelLauncherCNetplayCallbacks np;
    np.accept_launch_record = [](void *, const char *text, char *reason, int size) {
        g_hf.seen = text;
        if (g_hf.refusal) snprintf(reason, (size_t)size, "%s", g_hf.refusal);
        return g_hf.refuse;
    };
    np.take_launch = [](void *, NetplayLaunchBlock *b) {
        b->ready = g_hf.ready;
        int slot = 2;
        unsigned session = 77;
        memcpy(b->rest, &slot, 4);
        memcpy(b->rest + 136, &session, 4);
        return g_hf.ready;
    };
    np.launch_consumed = [](void *) { g_hf.consumed++; };
    np.last_error = [](void *) { return g_hf.error; };
    static OstrelLauncherCModProvider mods;
    mods.commit_netplay = [](void *, const char *) { return g_hf.commit_ok; };
    std::string record = scratch_path("handoff_", "rec");
    struct Case {
        HandoffFake fake;
        const char *content;   // null: no file
        int result;
        std::string why;   // empty: ok
    } cases[] = {
        {{0, nullptr, 1, nullptr, -1, "", 0}, "{\"session\":77}", 0, ""},
        {{0, nullptr, 1, nullptr, 1, "", 0}, "x", 0, ""},
        {{0, nullptr, 1, nullptr, 0, "", 0}, "x", 1, "the game's mods could not be cleared for the match"},
        {{1, nullptr, 1, nullptr, -1, "", 0}, "x", 1, "the game refused the launch record"},
        {{1, "old \"record\"", 1, nullptr, -1, "", 0}, "x", 1, "old \\\"record\\\""},
        {{0, nullptr, 0, "host left", -1, "", 0}, "x", 1, "the game could not settle the match: host left"},
        {{0, nullptr, 0, "", -1, "", 0}, "x", 1, "the game could not settle the match"},
        {{0, nullptr, 1, nullptr, -1, "", 0}, "", 1, "the launch record " + record + " is empty or too large"},
        {{0, nullptr, 1, nullptr, -1, "", 0}, nullptr, 1, "cannot read the launch record " + record},
    };
    unsetenv("OSTREL_UI_PICKER_SELFTEST");
    for (const Case &c : cases) {
        g_hf = c.fake;
        unlink(record.c_str());
        if (c.content) scratch_write(record, c.content);
        static LauncherSettings settings;
        static LauncherGameInfo info;
        memset(&settings, 0, sizeof settings);
        settings.NetplayLaunch[0] = 9;
        info.netplay = &np;
        info.mod_provider = c.fake.commit_ok < 0 ? nullptr : &mods;
        setenv("OSTREL_NETPLAY_LAUNCH", record.c_str(), 1);
        char chosen[64] = "-";
        int r = ostrel_launcher_run_window("T", &settings, &info, ".", "game.nes", chosen, sizeof chosen);
        EXPECT_EQ(r, c.result) << c.why;
        EXPECT_EQ(getenv("OSTREL_NETPLAY_LAUNCH"), nullptr);
        std::string status = scratch_read(record + ".status");
        if (c.result == 0) {
            EXPECT_EQ(status, "{\"ok\":true}\n");
            EXPECT_EQ(g_hf.seen, c.content);
            EXPECT_EQ(g_hf.consumed, 1);
            EXPECT_STREQ(chosen, "game.nes");
            int slot;
            unsigned session;
            memcpy(&slot, settings.NetplayLaunch + 4, 4);
            memcpy(&session, settings.NetplayLaunch + 140, 4);
            EXPECT_EQ(settings.NetplayLaunch[0], 1);
            EXPECT_EQ(slot, 2);
            EXPECT_EQ(session, 77u);
        } else {
            EXPECT_EQ(status, "{\"ok\":false,\"why\":\"" + c.why + "\"}\n");
            EXPECT_EQ(g_hf.consumed, 0) << c.why;
            EXPECT_STREQ(chosen, "-") << c.why;
            EXPECT_EQ(settings.NetplayLaunch[0], 9) << c.why;
        }
    }
    // A FIFO in the record's place is refused at once, not waited on.
    unlink(record.c_str());
    ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
    g_hf = cases[0].fake;
    static LauncherSettings settings;
    static LauncherGameInfo info;
    memset(&settings, 0, sizeof settings);
    info.netplay = &np;
    info.mod_provider = nullptr;
    setenv("OSTREL_NETPLAY_LAUNCH", record.c_str(), 1);
    char chosen[64] = "-";
    alarm(60);
    EXPECT_EQ(ostrel_launcher_run_window("T", &settings, &info, ".", "game.nes", chosen, sizeof chosen), 1);
    alarm(0);
    EXPECT_EQ(scratch_read(record + ".status"),
              "{\"ok\":false,\"why\":\"cannot read the launch record " + record + "\"}\n");
    EXPECT_EQ(g_hf.consumed, 0);
    unlink(record.c_str());
    unlink((record + ".status").c_str());
}

TEST(LauncherHandoffStatus, EscapesTheReason)
{
    std::string record = scratch_path("status_", "rec");
    struct Case {
        int ok;
        const char *reason, *file;
    } cases[] = {
        {0, "say \"no\"\tnow\\", "{\"ok\":false,\"why\":\"say \\\"no\\\" now\\\\\"}\n"},
        {0,
         "a\nb\x01"
         "c",
         "{\"ok\":false,\"why\":\"a b c\"}\n"},
        {1, "ignored", "{\"ok\":true}\n"},
    };
    for (const Case &c : cases) {
        handoff_status(record.c_str(), c.ok, c.reason);
        EXPECT_EQ(scratch_read(record + ".status"), c.file);
    }
    handoff_status("", 0, "x");   // nothing happens
    unlink((record + ".status").c_str());
}

TEST_F(LauncherHost, PickerSelfTestWithoutADialogProgram)
{
    for (const char *v : {"0", "false", ""}) {
        EntryRun r = entry({std::string("OSTREL_UI_PICKER_SELFTEST=") + v, "QVR_SMOKE_FRAMES=1"});
        EXPECT_EQ(r.result, 1) << v;
        EXPECT_EQ(r.out, "") << v;
    }
    // A dialog program in the working folder is not run through an empty or
    // relative PATH entry.
    scratch_write(dir + "/zenity", "#!/bin/sh\nexit 0\n");
    chmod((dir + "/zenity").c_str(), 0755);
    for (const char *v : {"1", "00", "yes"}) {
        EntryRun r = entry({std::string("OSTREL_UI_PICKER_SELFTEST=") + v, "PATH=/nonexistent::."});
        EXPECT_EQ(r.result, 2) << v;
        EXPECT_EQ(r.out, "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
                         "[picker-selftest] builtin_fallback=yes\n")
            << v;
    }
}

TEST_F(LauncherHost, PickerSelfTestWithZenity)
{
    if (access("/usr/bin/zenity", X_OK) != 0) GTEST_SKIP() << "zenity is not installed";
    std::string picked = dir + "/Velmorra (USA).nes";
    scratch_write(picked, "NES\x1a");
    pid_t typist = fork();
    if (typist == 0) {
        // Waits for the dialog, gives it the keyboard (the display has no
        // window manager), opens its location entry and types the file's
        // path; tries again while the dialog is still up (a busy machine
        // may drop keys before the dialog is ready, for however long), for
        // three minutes at most (a guard, never a pace).
        std::string x = "DISPLAY=" + display + " ";
        std::string find = x + "timeout 180 xdotool search --sync --onlyvisible --name 'Select game file'";
        if (system((find + " >/dev/null 2>&1").c_str()) != 0) _exit(1);
        for (int attempt = 0; attempt < 72; attempt++) {
            usleep(1000000);
            std::string focus = x + "xdotool search --onlyvisible --name 'Select game file' windowfocus --sync";
            std::string type = x + "xdotool key ctrl+l && " + x + "xdotool type --delay 20 '" + picked + "' && " + x +
                               "xdotool key Return";
            if (system((focus + " >/dev/null 2>&1").c_str()) != 0) _exit(0);   // the dialog has closed
            if (system((type + " >/dev/null 2>&1").c_str()) != 0) _exit(1);
            usleep(1500000);
        }
        _exit(0);
    }
    EntryRun r = entry({"OSTREL_UI_PICKER_SELFTEST=1", "PATH=/usr/bin:/bin", "GSETTINGS_BACKEND=memory"});
    int status = 0;
    waitpid(typist, &status, 0);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.out, "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[" + picked +
                         "]\n[picker-selftest] builtin_fallback=no\n")
        << r.err;
}

TEST(LauncherPickers, PatternsAcceptTheWholeExtension)
{
    const char *disk[] = {"*.fds", "*.qd"};
    const char *nes[] = {"*.nes"};
    const char *any[] = {"*.*"};
    const char *star[] = {"*"};
    const char *odd[] = {nullptr, "", "nes", ".nes", "x*.nes"};
    struct Case {
        const char *path;
        const char *const *patterns;
        int count;
        int want;
    } cases[] = {
        {"/games/DISK.QD", disk, 2, 1}, {"/games/disk.qd.zip", disk, 2, 0},
        {"/games/game.NES", nes, 1, 1}, {"/games/game.nes.bak", nes, 1, 0},
        {"/games/game.ne", nes, 1, 0},  {"/games/README", any, 1, 1},
        {"/games/README", nes, 1, 0},   {"/games/README", star, 1, 1},
        {"/games.d/README", nes, 1, 0}, {"/games/game.nes", odd, 5, 0},
        {"game.nes", nes, 1, 1},        {"/games/.nes", nes, 1, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(launcher_picker_pattern_accepts(c.path, c.patterns, c.count), c.want) << c.path;
}

TEST(LauncherPickers, BufferConventions)
{
    char buf[8] = "x";
    EXPECT_EQ(launcher_try_pick_file("t", nullptr, 0, nullptr, nullptr, 10), -1);
    EXPECT_EQ(launcher_try_pick_file("t", nullptr, 0, nullptr, buf, 0), -1);
    EXPECT_EQ(launcher_try_pick_save_file("t", nullptr, 0, nullptr, buf, 0), -1);
    EXPECT_EQ(launcher_try_pick_folder("t", nullptr, 4), -1);
    EXPECT_EQ(launcher_pick_rom(nullptr, 4), 0);
    EXPECT_EQ(launcher_pick_file("t", nullptr, 0, nullptr, buf, 0), 0);
}

TEST(LauncherTextures, ColourKeyWithinTheTolerance)
{
    struct Case {
        unsigned char r, g, b;
        int tolerance;
        int alpha;
    } cases[] = {
        {240, 20, 250, 24, 0},  {200, 0, 255, 24, 255}, {255, 0, 255, -3, 0},
        {254, 0, 255, -3, 255}, {231, 24, 231, 24, 0},  {230, 0, 255, 24, 255},
    };
    for (const Case &c : cases) {
        unsigned char px[8] = {255, 0, 255, 255, c.r, c.g, c.b, 255};
        launcher_image_colorkey(px, 2, 1, c.tolerance);
        EXPECT_EQ(px[3], 0);
        EXPECT_EQ(px[7], c.alpha) << (int)c.r << "," << (int)c.g << "," << (int)c.b;
    }
    int w = 0, h = 0;
    EXPECT_EQ(launcher_image_load_rgba("", &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_rgba("/nonexistent.png", &w, &h), nullptr);
}

TEST(LauncherScript, CommandsRunOnePerStep)
{
    static LauncherSettings settings;
    static LauncherGameInfo info;
    static LauncherModel m;
    info.console_id = "nes";
    for (const char *empty : {";;;", "  ;  ; ", ""}) {
        setenv("QVR_SCRIPT", empty, 1);
        launcher_debug_init();
        EXPECT_FALSE(launcher_debug_active()) << "[" << empty << "]";
        EXPECT_EQ(launcher_debug_step(nullptr, &m), 0);
    }
    launcher_model_init(&m, &settings, &info, nullptr);
    setenv("QVR_SCRIPT", "view:settings; wait:2 ;view:bogus;player:x;player:9;capbtn:0;wait:5;quit", 1);
    launcher_debug_init();
    ASSERT_TRUE(launcher_debug_active());
    EXPECT_EQ(launcher_debug_step(nullptr, &m), 0);
    EXPECT_EQ(m.view, LAUNCHER_VIEW_SETTINGS);
    for (int i = 0; i < 3; i++) EXPECT_EQ(launcher_debug_step(nullptr, &m), 0);   // wait:2 and two idle steps
    EXPECT_EQ(launcher_debug_step(nullptr, &m), 0);                               // an unknown view changes nothing
    EXPECT_EQ(m.view, LAUNCHER_VIEW_SETTINGS);
    m.config_player = 3;
    EXPECT_EQ(launcher_debug_step(nullptr, &m), 0);
    EXPECT_EQ(m.config_player, 0);
    EXPECT_EQ(launcher_debug_step(nullptr, &m), 0);
    EXPECT_EQ(m.config_player, 7);
    // Without a model the capture waits, and so does everything after it.
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);
    EXPECT_FALSE(m.capture_active);
    EXPECT_EQ(launcher_debug_step(nullptr, &m), 0);
    EXPECT_TRUE(m.capture_active);
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);   // wait:5 runs without a model
    for (int i = 0; i < 5; i++) EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);
    EXPECT_EQ(m.action, 0);
    EXPECT_EQ(launcher_debug_step(nullptr, &m), 1);
    EXPECT_EQ(m.action, 2);
    EXPECT_EQ(launcher_debug_step(nullptr, &m), 0);   // the model has its action
    // The network-play view starts without the lobby page's refresh.
    m.action = 0;
    m.lobby.refresh = 1;
    setenv("QVR_SCRIPT", "view:netplay", 1);
    launcher_debug_init();
    EXPECT_EQ(launcher_debug_step(nullptr, &m), 0);
    EXPECT_EQ(m.view, LAUNCHER_VIEW_NETPLAY_SERVER);
    EXPECT_EQ(m.lobby.refresh, 0);
    unsetenv("QVR_SCRIPT");
}

TEST(LauncherPanels, RegistryLookUpsAndAvailability)
{
    ASSERT_NE(launcher_panels_all(), nullptr);
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(launcher_panel_find(""), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(launcher_panel_find("controller_config"), launcher_panels_all() + LAUNCHER_PANEL_COUNT - 1);
    struct Case {
        const char *id;
        LauncherView page;
        int column;
    } cases[] = {{"game", LAUNCHER_VIEW_DASHBOARD, 0},     {"controller", LAUNCHER_VIEW_DASHBOARD, 1},
                 {"identity", LAUNCHER_VIEW_DASHBOARD, 1}, {"save", LAUNCHER_VIEW_DASHBOARD, 2},
                 {"tpak", LAUNCHER_VIEW_DASHBOARD, 1},     {"video", LAUNCHER_VIEW_SETTINGS, 0},
                 {"audio", LAUNCHER_VIEW_SETTINGS, 1},     {"input", LAUNCHER_VIEW_SETTINGS, 1},
                 {"system", LAUNCHER_VIEW_SETTINGS, 1},    {"solar", LAUNCHER_VIEW_SETTINGS, 1},
                 {"hotkeys", LAUNCHER_VIEW_SETTINGS, 2},   {"controller_config", LAUNCHER_VIEW_CONTROLLER, 2}};
    for (const Case &c : cases) {
        const LauncherPanel *p = launcher_panel_find(c.id);
        ASSERT_NE(p, nullptr) << c.id;
        EXPECT_EQ(p->page, c.page) << c.id;
        EXPECT_EQ(p->column, c.column) << c.id;
    }
    EXPECT_FALSE(launcher_panel_available(nullptr, nullptr));
    static LauncherModel m;
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("game"), &m));
    EXPECT_FALSE(launcher_panel_available(launcher_panel_find("save"), &m));   // no profile
    static LauncherSettings settings;
    static LauncherGameInfo info;
    info.console_id = "nes";
    launcher_model_init(&m, &settings, &info, nullptr);
    EXPECT_FALSE(launcher_panel_available(launcher_panel_find("save"), &m));
    m.has_save_ram_path = 1;
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("save"), &m), m.profile && m.profile->save_kind == 1);
}

}   // namespace
