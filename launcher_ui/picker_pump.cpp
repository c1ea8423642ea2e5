/* picker_pump.cpp - the launcher's side of the wait for a desktop dialog.
 * The dialog is asked for while a frame is being built, so the frame in
 * flight cannot be drawn: each frame drawn is copied into a texture on the
 * graphics side before it is shown (the shown picture cannot be read back
 * from every driver), and the last one is shown again whenever the window
 * is uncovered while a dialog is open. The wait sleeps on the X connection's descriptor (SDL answers
 * the window manager's ping as it takes the events); on another video
 * driver, whose descriptor SDL does not give, it wakes every 100 ms. */
#include "launcher_ui/picker_pump.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>

#include <cstdint>
#include <vector>

#include "base/stop_signal.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_internal.h"
#include "launcher/launcher_pickers.h"

namespace {

enum { FALLBACK_WAKE_MS = 100 };

struct Shown {
    GLuint texture;
    int width, height;   // pixels
};

Shown s_shown;

/* The frame just drawn (the back buffer before it is shown), copied into
 * the texture on the graphics side, no read-back. */
void keep_frame(int w, int h)
{
    if (w <= 0 || h <= 0) return;
    if (!s_shown.texture) glGenTextures(1, &s_shown.texture);
    glBindTexture(GL_TEXTURE_2D, s_shown.texture);
    if (w != s_shown.width || h != s_shown.height) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        s_shown.width = w, s_shown.height = h;
    }
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    glBindTexture(GL_TEXTURE_2D, 0);
}

/* The kept picture drawn again, through the interface's renderer (the
 * framebuffer's rows run bottom up: drawn flipped). */
void show_again(LauncherPlatform *platform)
{
    if (!s_shown.texture) return;
    ImGuiIO &io = ImGui::GetIO();
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.AddImage((ImTextureID)(intptr_t)s_shown.texture, ImVec2(0, 0), io.DisplaySize, ImVec2(0, 1), ImVec2(1, 0));
    ImDrawData data;
    data.Valid = true;
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = io.DisplaySize;
    data.FramebufferScale = io.DisplayFramebufferScale;
    data.AddDrawList(&list);
    glViewport(0, 0, platform->drawable_width, platform->drawable_height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
    launcher_platform_present(platform);
}

/* Whether an event is kept for the interface after the dialog: the ends of
 * what began before it (a key or button let go), the window's own news and
 * devices coming and going. Presses, motion and text are input, dropped. */
bool kept(const SDL_Event &ev)
{
    switch (ev.type) {
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_JOYBUTTONUP:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED: return true;
    case SDL_WINDOWEVENT: return ev.window.event != SDL_WINDOWEVENT_EXPOSED;
    default: return false;
    }
}

/* The pump the dialogs' wait calls: 1 once the launcher is to close. */
int pump(void *user, int first)
{
    LauncherPlatform *platform = (LauncherPlatform *)user;
    SDL_PumpEvents();
    std::vector<SDL_Event> keep;
    bool exposed = false;
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (ev.type == SDL_QUIT) platform->quit_requested = 1;   // as the close button
        else if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_EXPOSED) exposed = true;
        if (kept(ev)) keep.push_back(ev);
    }
    if (!keep.empty()) SDL_PeepEvents(keep.data(), (int)keep.size(), SDL_ADDEVENT, 0, 0);
    if (exposed && !first) show_again(platform);
    if (stop_signal_taken()) platform->quit_requested = 1;
    return platform->quit_requested;
}

/* The X connection's descriptor of the window, -1 on another driver. */
int display_fd(SDL_Window *window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) return ConnectionNumber(info.info.x11.display);
#endif
    return -1;
}

}   // namespace

void launcher_ui_picker_pump_start(LauncherPlatform *platform)
{
    launcher_picker_set_pump({pump, platform, display_fd(platform->window), FALLBACK_WAKE_MS});
}

void launcher_ui_picker_pump_keep_frame(const LauncherPlatform *platform)
{
    keep_frame(platform->drawable_width, platform->drawable_height);
}

void launcher_ui_picker_pump_stop(void)
{
    launcher_picker_set_pump({});
    if (s_shown.texture) glDeleteTextures(1, &s_shown.texture);
    s_shown = {};
}
