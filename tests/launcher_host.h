// The launcher window as the game's front end opens it, for tests: the
// run-window entry called in a child process under Xvfb with software
// OpenGL and a synthetic NES descriptor (which a test may change through
// `setup`), driven by QVR_SCRIPT; the result, the chosen path and the
// output come back. Header only; include it once per test program.
#pragma once
#include "tests/output_door.h"
#include "tests/window_run.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <functional>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "ui_base/launcher_theme.h"
#include "launcher_ui/launcher_debug.h"
#include "launcher_ui/launcher_run_window.h"

namespace {

// Expects each of wants in drawn, each after the one before it; what names
// the case in the failure.
inline void expect_drawn_in_order(const std::string &drawn, const std::vector<const char *> &wants,
                                  const std::string &what = "")
{
    size_t at = 0;
    for (const char *want : wants) {
        size_t found = drawn.find(want, at);
        EXPECT_NE(found, std::string::npos) << what << (what.empty() ? "" : ": ") << want;
        if (found != std::string::npos) at = found + strlen(want);
    }
}

struct EntryRun {
    int result = -1;
    std::string out, err, chosen;
};

class LauncherHost : public WindowRun {
protected:
    void SetUp() override
    {
        ASSERT_GT(xvfb, 0) << "cannot start Xvfb (Debian package xvfb)";
        dir = scratch_path("launcher_", testing::UnitTest::GetInstance()->current_test_info()->name());
        mkdir(dir.c_str(), 0755);
        scratch_write(dir + "/png_tool.py", PNG_TOOL);
    }

    // Calls the entry in a child process in dir with env ("NAME=" clears a
    // variable) and the NES descriptor; the child reports the result, the
    // chosen path and whether OSTREL_NETPLAY_LAUNCH was left set. A child
    // still running after timeout_s seconds is killed: a guard against a
    // hang, never a pace.
    EntryRun entry(const std::vector<std::string> &env, int timeout_s = 300)
    {
        std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt", res = dir + "/result.txt";
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            for (const char *v :
                 {"QVR_SCRIPT", "QVR_SMOKE_FRAMES", "QVR_BOOT_TIMING", "PSX_LAUNCHER_BOOT_TIMING", "QVR_FORCE_SCALE",
                  "QVR_FORCE_USABLE_BOUNDS", "OSTREL_NETPLAY_LAUNCH", "OSTREL_UI_PICKER_SELFTEST"})
                unsetenv(v);
            for (const std::string &e : env) {
                size_t eq = e.find('=');
                if (eq + 1 == e.size()) unsetenv(e.substr(0, eq).c_str());
                else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
            static LauncherSettings settings;
            static LauncherGameInfo info;
            std::string config = dir + "/config.ini";
            // The game's own NES descriptor: the NES profile, bindings kept
            // in the game's settings.
            info.console_id = "nes";
            info.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
            info.bindings_in_settings = 1;
            info.config_path = config.c_str();
            // The remembered ROM in the test's folder: rom.cfg beside the
            // test programs is shared by every test that runs at once.
            static std::string rom_cfg;
            rom_cfg = dir + "/rom.cfg";
            info.rom_cfg_path = rom_cfg.c_str();
            if (setup) setup(settings, info);
            // The program's own files ask the rule, as in the program.
            output_door_open(config, dir + "/game.nes");
            char chosen[1024] = "";
            ostrel_launcher_set_preserve_sdl(0);
            int r = ostrel_launcher_run_window("Velmorra - Launcher", &settings, &info, ".", "game.nes", chosen,
                                               sizeof chosen);
            if (after) after(settings);
            FILE *f = fopen(res.c_str(), "w");
            fprintf(f, "%d %d %s", r, getenv("OSTREL_NETPLAY_LAUNCH") ? 1 : 0, chosen);
            fclose(f);
            fflush(stdout);
            fflush(stderr);
            _exit(0);
        }
        EntryRun r;
        int status = 0;
        if (!wait_exit(pid, timeout_s, &status)) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        std::string text = scratch_read(res, "-1 0 ");
        r.result = atoi(text.c_str());
        left_set = text.size() > 2 && text[2] == '1';
        r.chosen = text.size() > 4 ? text.substr(4) : "";
        r.out = scratch_read(out);
        r.err = scratch_read(err);
        return r;
    }

    // The drawable size a "shot" line reports.
    static std::string shot_size(const std::string &err)
    {
        size_t at = err.find("[dbg] shot -> ");
        if (at == std::string::npos) return "none";
        size_t open = err.find('(', at), close = err.find(')', at);
        return err.substr(open + 1, close - open - 1);
    }

    // The number of pixels of a shot in dir that have exactly the colour c
    // (rows between the backdrop's scan lines keep the theme's colours).
    int shot_pixels(const std::string &shot, const LauncherColor &c)
    {
        auto byte = [](float v) { return std::to_string((int)(v * 255 + 0.5f)); };
        return atoi(
            png_tool("count " + byte(c.r) + " " + byte(c.g) + " " + byte(c.b) + " '" + dir + "/" + shot + "'").c_str());
    }

    bool left_set = false;
    // Called in the child before the entry, to change the descriptor.
    std::function<void(LauncherSettings &, LauncherGameInfo &)> setup;
    // Called in the child after the entry with the settings it handed back.
    std::function<void(const LauncherSettings &)> after;
};

// For a launcher window run's after_window_frames: the frame as the loop
// is about to draw it, drawn here first and written to path as a PNG.
inline void launcher_shot_of_frame(const std::string &path)
{
    ImGuiIO &io = ImGui::GetIO();
    int w = (int)(io.DisplaySize.x * io.DisplayFramebufferScale.x),
        h = (int)(io.DisplaySize.y * io.DisplayFramebufferScale.y);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    launcher_capture_png(path.c_str(), w, h);
}

// A virtual game controller with every axis and button; its device index,
// or -1 (SDL_GetError says why).
inline int attach_test_pad(const char *name)
{
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

}   // namespace
