/* picker_pump.cpp - the launcher's side of the wait for a desktop dialog.
 * The dialog is asked for while a frame is being built, so the frame in
 * flight cannot be drawn: each frame drawn is copied into a texture on the
 * graphics side before it is shown (the shown picture cannot be read back
 * from every driver), and the last one is shown again whenever the window
 * is uncovered or resized while a dialog is open, fitted whole into the
 * window's size of the moment (the window's metrics follow a resize at
 * once, so that the size kept at the launcher's close is the one the
 * player left). The wait sleeps on the X connection's descriptor (SDL answers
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
    float clear[4];      // the colour the frame was cleared with, for the margins of a fitted one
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
        // Drawn at its own size, texel for pixel; fitted to another, smoothed.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        s_shown.width = w, s_shown.height = h;
    }
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s_shown.clear);
}

/* The kept picture drawn again, through the interface's renderer, fitted
 * whole and centred into the window's present size (the framebuffer's rows
 * run bottom up: drawn flipped). */
void show_again(LauncherPlatform *platform)
{
    int dw = platform->drawable_width, dh = platform->drawable_height;
    int lw = platform->logical_width, lh = platform->logical_height;
    if (!s_shown.texture || dw <= 0 || dh <= 0 || lw <= 0 || lh <= 0) return;
    float sx = (float)dw / (float)s_shown.width, sy = (float)dh / (float)s_shown.height;
    float fit = sx < sy ? sx : sy;
    // In the interface's units: the window's pixels over its logical size.
    ImVec2 scale((float)dw / (float)lw, (float)dh / (float)lh);
    ImVec2 size(s_shown.width * fit / scale.x, s_shown.height * fit / scale.y);
    ImVec2 at(((float)lw - size.x) / 2, ((float)lh - size.y) / 2);
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(0, 0), ImVec2((float)lw, (float)lh));
    list.AddImage((ImTextureID)(intptr_t)s_shown.texture, at, ImVec2(at.x + size.x, at.y + size.y), ImVec2(0, 1),
                  ImVec2(1, 0));
    ImDrawData data;
    data.Valid = true;
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = ImVec2((float)lw, (float)lh);
    data.FramebufferScale = scale;
    data.AddDrawList(&list);
    glViewport(0, 0, dw, dh);
    glClearColor(s_shown.clear[0], s_shown.clear[1], s_shown.clear[2], s_shown.clear[3]);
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
    bool exposed = false, resized = false;
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (ev.type == SDL_QUIT) platform->quit_requested = 1;   // as the close button
        else if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_EXPOSED) exposed = true;
        else if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resized = true;
        if (kept(ev)) keep.push_back(ev);
    }
    if (!keep.empty()) SDL_PeepEvents(keep.data(), (int)keep.size(), SDL_ADDEVENT, 0, 0);
    // The window's size of the moment: a close while the dialog is open
    // keeps it, and the picture is fitted to it.
    if (resized) launcher_platform_refresh_metrics(platform);
    if ((exposed || resized) && !first) show_again(platform);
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
