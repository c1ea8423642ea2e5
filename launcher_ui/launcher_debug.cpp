/* launcher_debug.cpp - the debug script driver: QVR_SCRIPT split at ';',
 * one command per frame (views, captures, synthetic pad, mouse, key and
 * text events, resizing, waiting, PNG shots of the drawable, quit). */
#include "launcher_ui/launcher_debug.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "base/own_write.h"
#include "launcher/input_capture.h"
#include "launcher/launcher_platform.h"

namespace {

// The script's copy: the command pointers point into it, so it lives for the whole run. A script
// of more than 2047 characters is cut short by snprintf.
char s_buffer[2048];
// Up to 64 commands; pieces past the 64th are never parsed.
const char *s_commands[64];
// s_count commands parsed, s_next the index of the next one, s_wait frames still to skip.
int s_count, s_next, s_wait;
bool s_active;

// The instance id put on every synthetic pad event.
const int kSynthInstance = 42;

bool starts(const char *text, const char *prefix) { return !strncmp(text, prefix, strlen(prefix)); }

// The encoded picture, gathered whole before it is written.
void write_png(void *context, void *data, int size)
{
    // context is the vector handed to stbi_write_png_to_func; each encoded chunk is appended to
    // its end.
    std::vector<unsigned char> *png = (std::vector<unsigned char> *)context;
    png->insert(png->end(), (unsigned char *)data, (unsigned char *)data + size);
}

int step(LauncherPlatform *p, LauncherModel *m)
{
    // Nothing runs without a script, or while the model has an action pending.
    if (!s_active || (m && m->action)) return 0;
    // Each call during a wait uses up one frame and runs no command.
    if (s_wait > 0) {
        --s_wait;
        return 0;
    }
    // Once every command has run, each further call returns 1.
    if (s_next >= s_count) return 1;
    const char *c = s_commands[s_next];
    // Without a model, only commands that do not touch it may run. Any other command stays at
    // s_next, unconsumed, until a call comes with a model.
    if (!m && !(starts(c, "size:") || starts(c, "click:") || starts(c, "key:") || starts(c, "text:") ||
                starts(c, "wait:") || starts(c, "shot:") || !strcmp(c, "quit")))
        return 0;
    ++s_next;
    // Returning 1 makes launcher_debug_step set the model's action to 2.
    if (!strcmp(c, "quit")) return 1;
    if (starts(c, "view:")) {
        static const struct {
            const char *name;
            LauncherView view;
        } views[] = {{"dashboard", LAUNCHER_VIEW_DASHBOARD},   {"settings", LAUNCHER_VIEW_SETTINGS},
                     {"controller", LAUNCHER_VIEW_CONTROLLER}, {"netplay", LAUNCHER_VIEW_NETPLAY_SERVER},
                     {"assist_tools", LAUNCHER_VIEW_ASSIST},   {"credits", LAUNCHER_VIEW_CREDITS},
                     {"lobby", LAUNCHER_VIEW_LOBBY},           {"netplay_mode", LAUNCHER_VIEW_NETPLAY_MODE},
                     {"cheats", LAUNCHER_VIEW_CHEATS}};
        // An unknown view name matches no entry, so it changes nothing and prints nothing.
        for (const auto &v : views)
            if (!strcmp(c + 5, v.name)) {
                launcher_model_set_view(m, v.view);
                if (v.view == LAUNCHER_VIEW_NETPLAY_SERVER) m->lobby.refresh = 0;
            }
    } else if (starts(c, "player:")) {
        int n = atoi(c + 7);
        // The player is clamped to 0..7: "player:9" gives 7, and a non-number gives 0 through
        // atoi.
        m->config_player = n < 0 ? 0 : n > 7 ? 7 : n;
    } else if (starts(c, "capbtn:")) launcher_model_begin_capture(m, atoi(c + 7));
    else if (starts(c, "cappad:")) launcher_model_begin_pad_capture(m, atoi(c + 7));
    else if (starts(c, "caphk:")) launcher_model_begin_hk_capture(m, atoi(c + 6));
    else if (starts(c, "padbutton:")) synth_pad_button(atoi(c + 10));
    else if (starts(c, "padaxis:")) {
        int a, v;
        // For example "padaxis:1,-30000". Malformed text is skipped, and synth_pad_axis rejects
        // values out of range.
        if (sscanf(c + 8, "%d,%d", &a, &v) == 2) synth_pad_axis(a, v);
    } else if (starts(c, "size:")) {
        int w = 0, h = 0;
        // For example "size:1280x720". The metrics are refreshed after the resize so the drawable
        // size used by "shot:" follows it.
        if (sscanf(c + 5, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p && p->window) {
            SDL_SetWindowSize(p->window, w, h);
            launcher_platform_refresh_metrics(p);
        }
    } else if (starts(c, "click:")) {
        float x, y;
        if (sscanf(c + 6, "%f,%f", &x, &y) == 2) synth_click(p, x, y);
    } else if (starts(c, "key:")) {
        const char *name = c + 4;
        // "escape" sends keycode 27 directly, without the name lookup the other keys use.
        if (!strcmp(name, "escape")) synth_key(p, 27);
        else {
            SDL_Keycode k = SDL_GetKeyFromName(name);
            if (k == SDLK_UNKNOWN) fprintf(stderr, "[dbg] unknown key: %s\n", name);
            else synth_key(p, k);
        }
    } else if (starts(c, "text:")) {
        char text[256];
        snprintf(text, sizeof text, "%s", c + 5);
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = p && p->window ? SDL_GetWindowID(p->window) : 0;
        // SDL's text field holds at most 31 characters and a terminator, so longer text is cut
        // there.
        snprintf(e.text.text, sizeof e.text.text, "%.31s", text);
        SDL_PushEvent(&e);
    } else if (starts(c, "wait:")) s_wait = atoi(c + 5);
    else if (starts(c, "shot:")) {
        // "shot:" takes the path after the colon and captures the whole drawable.
        if (p) launcher_capture_png(c + 5, p->drawable_width, p->drawable_height);
    } else fprintf(stderr, "[dbg] unknown command: %s\n", c);
    return 0;
}

}   // namespace

void launcher_debug_init(void)
{
    // State is reset first, so a call with no script leaves the driver inactive.
    s_count = s_next = s_wait = 0;
    s_active = false;
    const char *v = launcher_platform_script();
    if (!v || !v[0]) return;
    snprintf(s_buffer, sizeof s_buffer, "%s", v);
    // Each ';' becomes a terminator and leading spaces are skipped. Empty pieces are dropped, so
    // "view:cheats; ;wait:3" yields 2 commands.
    for (char *piece = s_buffer; piece && s_count < 64;) {
        char *semi = strchr(piece, ';');
        if (semi) *semi = 0;
        while (*piece == ' ') ++piece;
        if (*piece) s_commands[s_count++] = piece;
        piece = semi ? semi + 1 : nullptr;
    }
    if (s_count > 0) {
        s_active = true;
        fprintf(stderr, "[dbg] script: %d commands\n", s_count);
    }
}

bool launcher_debug_active(void) { return s_active; }

int launcher_debug_step(LauncherPlatform *p, LauncherModel *m)
{
    int r = step(p, m);
    // The end of the script, or quit, asks the launcher to leave through action 2, but only when a
    // model was passed.
    if (r == 1 && m) m->action = 2;
    return r;
}

int launcher_debug_step_pending(LauncherPlatform *p) { return step(p, nullptr); }

bool launcher_capture_png(const char *path, int w, int h)
{
    if (w <= 0 || h <= 0) return false;
    // The pixel count is widened to size_t before multiplying, so large drawables do not overflow
    // int.
    std::vector<unsigned char> rgba((size_t)w * h * 4), rgb((size_t)w * h * 3);
    // A pack alignment of 1 means glReadPixels leaves no padding at the row ends.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL returns rows bottom-up. The loop flips them vertically and drops alpha: with h = 2,
    // output row 0 comes from GL row 1.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) memcpy(&rgb[((size_t)y * w + x) * 3], &rgba[((size_t)(h - 1 - y) * w + x) * 4], 3);
    // Written whole where the program's rule lets a picture land.
    std::vector<unsigned char> png;
    // This text is reported when encoding fails, since the && then skips own_write_file and the
    // buffer keeps its default.
    char error[1200] = "the picture could not be encoded";
    bool ok = stbi_write_png_to_func(write_png, &png, w, h, 3, rgb.data(), w * 3) != 0 &&
              own_write_file(path, OWN_WRITE_PICTURE, png.data(), png.size(), error, sizeof error);
    if (ok) fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, w, h);
    else fprintf(stderr, "[dbg] shot FAILED -> %s (%s)\n", path, error);
    return ok;
}

void synth_pad_button(int b)
{
    // Button numbers outside 0..31 are ignored. Down and up are pushed back to back, so each
    // command is one full press and release.
    if (b < 0 || b > 31) return;
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = kSynthInstance;
    e.cbutton.button = (Uint8)b;
    e.cbutton.state = SDL_PRESSED;
    SDL_PushEvent(&e);
    e.type = SDL_CONTROLLERBUTTONUP;
    e.cbutton.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

void synth_pad_axis(int a, int v)
{
    // Only axes 0..5 and values that fit Sint16 are pushed.
    if (a < 0 || a > 5 || v < -32768 || v > 32767) return;
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = kSynthInstance;
    e.caxis.axis = (Uint8)a;
    e.caxis.value = (Sint16)v;
    SDL_PushEvent(&e);
}

void synth_click(LauncherPlatform *p, float fx, float fy)
{
    // The coordinates are truncated to whole pixels. The pointer is moved and a motion event
    // queued before the click, so the click lands at that spot.
    int x = (int)fx, y = (int)fy;
    Uint32 id = p && p->window ? SDL_GetWindowID(p->window) : 0;
    if (p && p->window) SDL_WarpMouseInWindow(p->window, x, y);
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = x, e.motion.y = y;
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = x, e.button.y = y;
    SDL_PushEvent(&e);
    // The down event is reused for the up; only the type and state change.
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

void synth_key(LauncherPlatform *p, int key)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.windowID = p && p->window ? SDL_GetWindowID(p->window) : 0;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    // The scancode is derived from the keycode, since key captures store scancodes.
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}
