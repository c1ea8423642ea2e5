// The game window and its frame loop. rur_sdl_main sets up SDL (window,
// renderer with the vertical-sync probe, streaming texture, audio queue,
// controllers), then runs one iteration per emulated frame: events, input
// bindings and shortcut edges, one frame of the machine, audio into the
// queue (at most 100 ms), the picture (cropped, scaled, crosshair, overlay,
// periodic captures) and pacing to the frame period; fast-forward and
// --uncapped skip the pacing. At the end it saves the settings and releases
// SDL in order. The pacing sleeps through the wait and spins only its last
// quarter millisecond, and not at all while the game is stopped.
// Everything runs on the main thread (a --virtual-pad pipe's reading
// aside).
#include "frontend/window.h"
#include "frontend/quick_state.h"
#include "frontend/tcp_commands.h"
#include "frontend/virtual_pad.h"
#include "frontend/window_services.h"
#include "host/diagnostics.h"
#include "host/disk_control.h"
#include "host/disk_save.h"
#include "base/png.h"
#include "base/save_atomic.h"
#include "host/session.h"
#include "host/window_link.h"
#include "machine/apu/audio.h"
#include "machine/fds/fds.h"
#include "machine/ports.h"
#include "machine/ppu/ppu.h"
#include "machine/ring.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "base/user_file.h"
#include "machine/ppu/video.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RurWindow rur_window = [] {
    RurWindow w{};
    w.picture_divisor = 1;
    w.window_aim_x = w.window_aim_y = -1;
    w.exit_after = -1;
    return w;
}();

static char s_title[256];
// Iterations a paused overlay goes on being drawn after a change.
enum { REDRAW_FRAMES = 8 };
// The smallest window: the menu's and the save-state panels' layouts fit it.
enum { WINDOW_MIN_W = 240, WINDOW_MIN_H = 240 };
static int s_shot_next;
static uint8_t s_prev_menu_open;
static uint8_t s_pad_hold_off;                 // bytes held at 0 after the menu closed
static uint8_t s_server_keys[RUR_KEY_COUNT];   // keys the control server holds in this iteration

static void window_geometry(int w, int h, int crop_sides, RurPictureGeometry *g)
{
    int d = h / 240;
    g->divisor = (h % 240 == 0 && h >= 480 && d > 0 && w % d == 0) ? d : 1;
    g->base_w = w / g->divisor;
    g->base_h = h / g->divisor;
    g->crop = 0;
    if (g->base_w == 256 && crop_sides) {
        g->base_w -= 16;
        g->crop = 8;
    }
}

const uint32_t *rur_sdl_take_picture(int *w, int *h)
{
    RurWindow &W = rur_window;
    W.picture_from_palette = 0;
    const uint32_t *p = rur_hdpack_mod_present(w, h);
    if (p) return p;
    const rur_host_extras_table *x = W.extras;
    if (x && x->present) {
        p = x->present(x->user, w, h);
        if (p && *w >= 1 && *w <= 8192 && *h >= 1 && *h <= 8192) return p;
    }
    W.picture_from_palette = 1;
    return rur_render_present(w, h);
}

static RurPictureGeometry geometry(void)
{
    RurPictureGeometry g;
    window_geometry(rur_window.picture_w, rur_window.picture_h, rur_window.settings.crop_sides, &g);
    return g;
}

// fit_window_to_display for a picture of base_w x base_h at scale 1.
static int fit_base(int display, int base_w, int base_h, int *w, int *h)
{
    if (display < 0) display = 0;
    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) return 0;
    int top = 32, left = 0, bottom = 0, right = 0;
    if (rur_window.window && SDL_GetWindowBordersSize(rur_window.window, &top, &left, &bottom, &right) != 0)
        top = 32, left = bottom = right = 0;
    int aw = area.w - left - right, ah = area.h - top - bottom;
    if (*w <= aw && *h <= ah) return 0;
    int s = 1;
    if (base_w > 0 && base_h > 0)
        while (base_w * (s + 1) <= aw && base_h * (s + 1) <= ah) s++;
    *w = base_w * s;
    *h = base_h * s;
    return 1;
}

int fit_window_to_display(int display, int *w, int *h)
{
    RurPictureGeometry g = geometry();
    return fit_base(display, g.base_w, g.base_h, w, h);
}

int rur_sdl_window_scale_fit(int crop_sides)
{
    RurPictureGeometry g;
    window_geometry(256, 240, crop_sides, &g);
    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(0, &area) != 0 || area.w <= 0 || area.h <= 0) return 0;
    int w = g.base_w * 10, h = g.base_h * 10;
    fit_base(0, g.base_w, g.base_h, &w, &h);
    return w / g.base_w;
}

int rur_sdl_window_scale_limit(void)
{
    RurWindow &W = rur_window;
    RurPictureGeometry g = geometry();
    if (!W.window || g.base_w <= 0 || g.base_h <= 0) return 10;
    int w = g.base_w * 10, h = g.base_h * 10;
    if (!fit_window_to_display(SDL_GetWindowDisplayIndex(W.window), &w, &h)) return 10;
    return w / g.base_w;
}

// Logical size, integer scale and texture filter for the current picture.
static void update_scaling(void)
{
    RurWindow &W = rur_window;
    if (!W.renderer) return;
    RurPictureGeometry g = geometry();
    SDL_RenderSetLogicalSize(W.renderer, g.base_w, g.base_h);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(W.renderer, &ow, &oh);
    SDL_bool want = (W.settings.integer_scale && ow >= g.base_w && oh >= g.base_h) ? SDL_TRUE : SDL_FALSE;
    if (SDL_RenderGetIntegerScale(W.renderer) != want) SDL_RenderSetIntegerScale(W.renderer, want);
    if (W.texture)
        SDL_SetTextureScaleMode(W.texture,
                                W.settings.linear_filter || g.divisor > 1 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

int ensure_texture(int w, int h)
{
    RurWindow &W = rur_window;
    if (W.texture && W.picture_w == w && W.picture_h == h) return 1;
    if (W.texture) SDL_DestroyTexture(W.texture);
    W.texture = nullptr;
    if (!W.renderer) return 0;
    W.texture = SDL_CreateTexture(W.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    W.picture_w = w;
    W.picture_h = h;
    W.picture_divisor = geometry().divisor;
    update_scaling();
    return W.texture != nullptr;
}

int apply_settings(void)
{
    RurWindow &W = rur_window;
    if (!W.window) return 0;
    Uint32 mode = W.settings.fullscreen == 1   ? SDL_WINDOW_FULLSCREEN_DESKTOP
                  : W.settings.fullscreen == 2 ? SDL_WINDOW_FULLSCREEN
                                               : 0;
    Uint32 now = SDL_GetWindowFlags(W.window) & (SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_FULLSCREEN);
    if (now != mode) SDL_SetWindowFullscreen(W.window, mode);
    if (!mode) {
        RurPictureGeometry g = geometry();
        int w = g.base_w * W.settings.window_scale, h = g.base_h * W.settings.window_scale;
        int display = SDL_GetWindowDisplayIndex(W.window);
        int reduced = fit_window_to_display(display, &w, &h);
        int cw = 0, ch = 0;
        SDL_GetWindowSize(W.window, &cw, &ch);
        if (cw != w || ch != h) {
            SDL_SetWindowSize(W.window, w, h);
            if (reduced)
                SDL_SetWindowPosition(W.window, SDL_WINDOWPOS_CENTERED_DISPLAY(display < 0 ? 0 : display),
                                      SDL_WINDOWPOS_CENTERED_DISPLAY(display < 0 ? 0 : display));
        }
    }
    update_scaling();
    return 1;
}

// [Game] keys other than ViewMode go to the game extras.
static void game_key_load(void *user, const char *key, const char *value)
{
    const rur_host_extras_table *x = (const rur_host_extras_table *)user;
    if (x->game_key_load) x->game_key_load(x->user, key, value);
}

static void game_key_save(void *user, FILE *file)
{
    const rur_host_extras_table *x = (const rur_host_extras_table *)user;
    if (x->game_key_save) x->game_key_save(x->user, file);
}

const GAME_KEYS *rur_sdl_game_keys(void)
{
    static GAME_KEYS keys;
    if (!rur_window.extras) return nullptr;
    keys = {(void *)rur_window.extras, game_key_load, game_key_save};
    return &keys;
}

void rur_sdl_write_problem(const char *path, int error, char *out, size_t size)
{
    char folder[1100];
    snprintf(folder, sizeof folder, "%s", path ? path : "");
    char *slash = strrchr(folder, '/');
    if (slash) *(slash == folder ? slash + 1 : slash) = 0;
    else snprintf(folder, sizeof folder, ".");
    struct stat st;
    bool folder_locked = stat(folder, &st) == 0 && ((st.st_mode & 0222) == 0 || access(folder, W_OK) != 0);
    if (user_file_read_only(path)) snprintf(out, size, "Not saved: %s is read-only", path);
    else if ((error == EACCES || error == EROFS || error == EPERM) && folder_locked)
        snprintf(out, size, "Not saved: the folder %s is read-only", folder);
    else snprintf(out, size, "Not saved: cannot write %s: %s", path ? path : "", user_file_reason(error));
}

int rur_sdl_save_settings(char *why, size_t size)
{
    RurWindow &W = rur_window;
    if (why && size) why[0] = 0;
    if (!W.config_path[0]) return 1;
    // A command-line scale does not replace the saved one; a scale chosen
    // since (in the menu) does.
    RurSettings kept = W.settings;
    if (W.scale_given && kept.window_scale == W.scale_given) kept.window_scale = W.scale_saved;
    else W.scale_given = 0;
    if (!W.settings_locked && rur_settings_save(&kept, W.config_path, rur_sdl_game_keys())) {
        W.settings_problem[0] = 0;
        return 1;
    }
    if (!W.settings_locked) {
        int why_errno = errno;
        rur_sdl_write_problem(W.config_path, why_errno, W.settings_problem, sizeof W.settings_problem);
        if (user_file_read_only(W.config_path)) {
            // Said once: the user's choice stands for the rest of the run.
            fprintf(stderr, "the settings file %s is read-only; changes are not saved\n", W.config_path);
            W.settings_locked = 1;
        } else {
            fprintf(stderr, "cannot write the settings file %s: %s\n", W.config_path, user_file_reason(why_errno));
        }
    }
    if (!W.settings_problem[0])
        snprintf(W.settings_problem, sizeof W.settings_problem, "Not saved: %.250s could not be read at start",
                 W.config_path);
    if (why && size) snprintf(why, size, "%s", W.settings_problem);
    return 0;
}

void save_settings(void) { rur_sdl_save_settings(nullptr, 0); }

int rur_sdl_settings_unsaved(char *why, size_t size)
{
    RurWindow &W = rur_window;
    if (!W.config_path[0] || !size) return 0;
    if (W.settings_problem[0] || W.settings_locked) {
        if (W.settings_problem[0]) snprintf(why, size, "%s", W.settings_problem);
        else snprintf(why, size, "Not saved: %.250s could not be read at start", W.config_path);
        return 1;
    }
    // The file replaced whole needs its folder writable as well.
    std::string folder(W.config_path);
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash ? slash : 1);
    int error = user_file_read_only(W.config_path) ? EACCES : access(folder.c_str(), W_OK) != 0 ? errno : 0;
    if (!error) return 0;
    rur_sdl_write_problem(W.config_path, error, why, size);
    return 1;
}

void rur_sdl_data_path(const char *name, char *buffer, size_t size)
{
    const char *config = rur_settings_default_path();
    const char *slash = strrchr(config, '/');
    if (slash) snprintf(buffer, size, "%.*s%s", (int)(slash + 1 - config), config, name);
    else snprintf(buffer, size, "%s", name);
}

static void request_quit(void) { rur_window.quit = 1; }
static uint64_t frames_done(void) { return (uint64_t)rur_window.frame; }
static uint64_t now_ms(void) { return SDL_GetTicks64(); }
static int states_available(void) { return 1; }
static void state_mods_changed(void)
{
    rur_state_ui_reset();
    rur_session_mods_reapply();
}

uint64_t rur_sdl_audio_pump(int drop)
{
    RurWindow &W = rur_window;
    static int16_t chunk[4096];
    uint64_t queued = 0, n;
    // The queue holds at most 100 ms of mono 16-bit audio, whole chunks.
    const uint32_t limit = 2u * (uint32_t)(W.audio_rate / 10);
    while ((n = rur_audio_read(chunk, 4096)) > 0) {
        rur_session_audio_mix(chunk, (int)n);
        W.produced_samples += n;
        if (drop || !W.audio_device || !W.settings.audio_enabled) continue;
        if (SDL_GetQueuedAudioSize(W.audio_device) + 2 * n > limit) continue;
        if (W.settings.volume < 100)
            for (uint64_t i = 0; i < n; i++) chunk[i] = (int16_t)(chunk[i] * W.settings.volume / 100);
        if (SDL_QueueAudio(W.audio_device, chunk, (Uint32)(2 * n)) == 0) {
            queued += n;
            W.queued_samples += n;
        }
    }
    return queued;
}

static void clear_audio(void)
{
    if (rur_window.audio_device) SDL_ClearQueuedAudio(rur_window.audio_device);
}

// The mouse Zapper point: window position to the console's picture.
int zapper_window_point(int wx, int wy, int *x, int *y, int *lx, int *ly)
{
    RurWindow &W = rur_window;
    float fx = (float)wx, fy = (float)wy;
    if (W.renderer) SDL_RenderWindowToLogical(W.renderer, wx, wy, &fx, &fy);
    int pw, ph;
    rur_sdl_take_picture(&pw, &ph);
    RurPictureGeometry g;
    window_geometry(pw, ph, W.settings.crop_sides, &g);
    fx += (float)g.crop;
    int bw = g.base_w + 2 * g.crop;
    bool inside = fx >= 0 && fx < bw && fy >= 0 && fy < g.base_h;
    if (lx) *lx = inside ? (int)fx : -1;
    if (ly) *ly = inside ? (int)fy : -1;
    int origin = bw <= 256 ? 0 : W.picture_from_palette ? rur_render_native_origin(bw) : (bw - 256) / 2;
    fx -= (float)origin;
    bool on = fx >= 0 && fx < 256 && fy >= 0 && fy < 240;
    *x = on ? (int)fx : -1;
    *y = on ? (int)fy : -1;
    return origin;
}

// Writes the next free rur_shot_NNNN.png in the screenshots folder of the
// data folder (beside config.ini); the toast names the file, or says why
// none was written. 1 on success. The picture is written whole into a
// temporary first and then published under the first number whose file
// does not exist yet (never over one, so a later run keeps the screenshots
// of an earlier one): a kill half-way leaves no empty or partial screenshot.
static int window_screenshot(void)
{
    int w, h;
    const uint32_t *px = rur_sdl_take_picture(&w, &h);
    char dir[1100], path[1200], why[1400];
    rur_sdl_data_path("screenshots", dir, sizeof dir);
    if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
        int error = errno;
        snprintf(path, sizeof path, "%s/", dir);
        rur_sdl_write_problem(path, error, why, sizeof why);
        fprintf(stderr, "%s\n", why);
        rur_sdl_toast("SCREENSHOT NOT SAVED", why);
        return 0;
    }
    snprintf(path, sizeof path, "%s/rur_shot_%04d.png", dir, s_shot_next);
    SaveAtomicFile out = {};
    bool ok = px && save_atomic_begin(&out, path, SAVE_ATOMIC_NEW) && rur_write_png_stream(out.file, px, w, h) &&
              save_atomic_close(&out);
    int error = ok ? 0 : px ? errno : EIO;
    for (int tries = 0; ok && tries < 10000; tries++) {
        snprintf(path, sizeof path, "%s/rur_shot_%04d.png", dir, s_shot_next++);
        if (save_atomic_publish_new(&out, path)) break;
        if (errno != EEXIST) ok = false, error = errno;
    }
    if (ok && out.temp) ok = false, error = EEXIST;   // every number taken
    save_atomic_cancel(&out);
    if (ok) {
        printf("saved %s\n", path);
        fflush(stdout);
        rur_sdl_toast("SCREENSHOT SAVED", path);
        return 1;
    }
    rur_sdl_write_problem(path, error, why, sizeof why);
    fprintf(stderr, "%s\n", why);
    rur_sdl_toast("SCREENSHOT NOT SAVED", why);
    return 0;
}

static int menu_shortcut_key(void) { return rur_window.settings.bindings.shortcuts[RUR_SC_MENU].key; }

void rur_sdl_event(const SDL_Event *e, int menu)
{
    RurWindow &W = rur_window;
    rur_ui_process_event(e);
    bool paused =
        W.pause_unfocused && !W.hidden && W.window && !(SDL_GetWindowFlags(W.window) & SDL_WINDOW_INPUT_FOCUS);
    if (e->type == SDL_CONTROLLERDEVICEREMOVED) {
        rur_session_event(e, -1);
    } else if (!menu && !paused) {
        int player = -1;
        if (e->type == SDL_CONTROLLERAXISMOTION) {
            static uint8_t keys[RUR_KEY_COUNT];
            RurInputSnapshot snap;
            RurInputResult res;
            read_frame(&snap, keys, W.key_hold);
            rur_input_eval(&W.settings.bindings, &snap, &res);
            if (res.player_pad[0] >= 0 && rur_input_pad_instance(res.player_pad[0]) == e->caxis.which) player = 0;
            if (res.player_pad[1] >= 0 && rur_input_pad_instance(res.player_pad[1]) == e->caxis.which) player = 1;
        }
        rur_session_event(e, player);
    }
    switch (e->type) {
    case SDL_QUIT: W.quit = 1; break;
    case SDL_WINDOWEVENT:
        if (e->window.event == SDL_WINDOWEVENT_SIZE_CHANGED && W.renderer) {
            update_scaling();
            int ow = 0, oh = 0;
            SDL_GetRendererOutputSize(W.renderer, &ow, &oh);
            rur_video_window_resized(ow, oh);
        }
        break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED: open_pads(); break;
    case SDL_KEYDOWN:
        // A key the control server holds counts by its hold (held for one
        // iteration, the shortcut never sees it); the keyboard's by its events.
        if (!e->key.repeat &&
            !((int)e->key.keysym.scancode < (int)RUR_KEY_COUNT && s_server_keys[e->key.keysym.scancode]))
            for (int i = 0; i < RUR_SHORTCUTS; i++)
                if (W.settings.bindings.shortcuts[i].key == (int)e->key.keysym.scancode && W.shortcut_taps[i] < 255)
                    W.shortcut_taps[i]++;
        if (menu) {
            SDL_Scancode sc = e->key.keysym.scancode;
            bool nav = true;
            OstrelRuntimeUiInput code = OSTREL_RUNTIME_UI_INPUT_BACK;
            if (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER || sc == SDL_SCANCODE_SPACE)
                code = OSTREL_RUNTIME_UI_INPUT_ACCEPT;
            else if (sc == SDL_SCANCODE_BACKSPACE) code = OSTREL_RUNTIME_UI_INPUT_BACK;
            else if (sc == SDL_SCANCODE_ESCAPE && menu_shortcut_key() != SDL_SCANCODE_ESCAPE)
                code = OSTREL_RUNTIME_UI_INPUT_BACK;
            else if (sc == SDL_SCANCODE_UP) code = OSTREL_RUNTIME_UI_INPUT_UP;
            else if (sc == SDL_SCANCODE_DOWN) code = OSTREL_RUNTIME_UI_INPUT_DOWN;
            else if (sc == SDL_SCANCODE_LEFT) code = OSTREL_RUNTIME_UI_INPUT_LEFT;
            else if (sc == SDL_SCANCODE_RIGHT) code = OSTREL_RUNTIME_UI_INPUT_RIGHT;
            else nav = false;
            if (nav) rur_ui_nav(code, e->key.repeat);
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        if (menu && W.settings.bindings.shortcuts[RUR_SC_MENU].pad != e->cbutton.button + 1) {
            bool nav = true;
            OstrelRuntimeUiInput code = OSTREL_RUNTIME_UI_INPUT_BACK;
            switch (e->cbutton.button) {
            case SDL_CONTROLLER_BUTTON_A: code = OSTREL_RUNTIME_UI_INPUT_ACCEPT; break;
            case SDL_CONTROLLER_BUTTON_B: code = OSTREL_RUNTIME_UI_INPUT_BACK; break;
            case SDL_CONTROLLER_BUTTON_DPAD_UP: code = OSTREL_RUNTIME_UI_INPUT_UP; break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN: code = OSTREL_RUNTIME_UI_INPUT_DOWN; break;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT: code = OSTREL_RUNTIME_UI_INPUT_LEFT; break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: code = OSTREL_RUNTIME_UI_INPUT_RIGHT; break;
            default: nav = false; break;
            }
            if (nav) rur_ui_nav(code, 0);
        }
        break;
    default: break;
    }
}

void rur_sdl_input(RurInputResult *res, uint8_t prev[RUR_SHORTCUTS], int menu_before)
{
    RurWindow &W = rur_window;
    static uint8_t keys[RUR_KEY_COUNT];
    RurInputSnapshot snap;
    read_frame(&snap, keys, W.key_hold);
    rur_input_eval(&W.settings.bindings, &snap, res);
    for (int i = 0; i < 16; i++)
        if (W.button_hold[i] > 0) res->pad[i / 8] |= (uint8_t)(0x80 >> (i % 8));
    for (int i = 0; i < RUR_SHORTCUTS; i++)
        if (W.shortcut_hold[i] > 0) res->shortcut[i] = 1;

    uint64_t now = SDL_GetTicks64();
    // Presses of each shortcut: its key-down events of this iteration (a
    // tap shorter than a frame is seen by no sample of the key state),
    // else the rising edge of its flag (a pad, a held TCP action).
    int presses[RUR_SHORTCUTS];
    for (int i = 0; i < RUR_SHORTCUTS; i++) {
        presses[i] = W.shortcut_taps[i];
        if (!presses[i] && res->shortcut[i] && !prev[i]) presses[i] = 1;
        W.shortcut_taps[i] = 0;
    }
    for (int n = 0; n < presses[RUR_SC_MENU]; n++)
        if (W.ui_ready && (!menu_before || rur_ui_menu_open())) {
            rur_ui_toggle_menu();
            printf("[rur ui] f=%ld menu %s\n", (long)W.frame, rur_ui_menu_open() ? "open" : "closed");
            fflush(stdout);
        }
    for (int n = 0; n < presses[RUR_SC_DISK] && W.is_fds; n++) rur_host_disk_press(now, W.frame);
    if (presses[RUR_SC_FULLSCREEN]) {
        for (int n = 0; n < presses[RUR_SC_FULLSCREEN]; n++) W.settings.fullscreen = W.settings.fullscreen == 0 ? 1 : 0;
        apply_settings();
        save_settings();
    }
    for (int kind : {RUR_SC_STATE_MENU, RUR_SC_REWIND})
        for (int n = 0; n < presses[kind] && W.ui_ready; n++) {
            int w, h;
            const uint32_t *px = rur_sdl_take_picture(&w, &h);
            if (px) rur_state_ui_picture(px, w, h);
            rur_ui_open_states(kind == RUR_SC_REWIND);
        }
    for (int n = 0; n < presses[RUR_SC_SCREENSHOT]; n++) window_screenshot();
}

// Reads the whole renderer output as ARGB8888 (viewport reset for the read).
uint32_t *rur_sdl_read_output(int *w, int *h)
{
    RurWindow &W = rur_window;
    *w = *h = 0;
    if (SDL_GetRendererOutputSize(W.renderer, w, h) != 0 || *w <= 0 || *h <= 0) return nullptr;
    uint32_t *px = (uint32_t *)malloc((size_t)*w * (size_t)*h * 4);
    if (!px) return nullptr;
    SDL_RenderSetLogicalSize(W.renderer, 0, 0);
    SDL_RenderSetViewport(W.renderer, nullptr);
    int r = SDL_RenderReadPixels(W.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px, *w * 4);
    update_scaling();
    if (r != 0) {
        free(px);
        return nullptr;
    }
    return px;
}

static void periodic_capture(uint64_t iteration)
{
    RurWindow &W = rur_window;
    if (!W.present_out_path[0] || W.present_every < 1 || iteration % (uint64_t)W.present_every) return;
    const char *p = W.present_out_path;
    const char *slash = strrchr(p, '/');
    const char *dot = strrchr(slash ? slash : p, '.');
    char path[1100];
    if (dot) snprintf(path, sizeof path, "%.*s_%05ld%s", (int)(dot - p), p, (long)W.frame, dot);
    else snprintf(path, sizeof path, "%s_%05ld.png", p, (long)W.frame);
    int w, h;
    uint32_t *px = rur_sdl_read_output(&w, &h);
    if (!px || !rur_write_png(path, px, w, h)) fprintf(stderr, "cannot write %s\n", path);
    free(px);
}

static void draw_crosshair(const RurPictureGeometry &g, int menu_open)
{
    RurWindow &W = rur_window;
    rur_zapper_info zi;
    if (!rur_zapper_state(&zi) || zi.port <= 0) return;
    int bw = g.base_w + 2 * g.crop;
    int x = -1, y = -1;
    if (W.tcp_zapper) {
        if (zi.x >= 0) {
            int origin = bw <= 256 ? 0 : W.picture_from_palette ? rur_render_native_origin(bw) : (bw - 256) / 2;
            x = zi.x + origin;
            y = zi.y;
        }
    } else {
        x = W.window_aim_x;
        y = W.window_aim_y;
    }
    if (!W.settings.zapper_crosshair || x < 0 || x >= W.picture_w / W.picture_divisor || menu_open) return;
    int xc = x - g.crop;
    SDL_SetRenderDrawColor(W.renderer, 0, 0, 0, 255);
    SDL_Rect a = {xc - 5, y - 1, 11, 3}, b = {xc - 1, y - 5, 3, 11};
    SDL_RenderFillRect(W.renderer, &a);
    SDL_RenderFillRect(W.renderer, &b);
    SDL_SetRenderDrawColor(W.renderer, 255, 255, 255, 255);
    SDL_RenderDrawLine(W.renderer, xc - 4, y, xc + 4, y);
    SDL_RenderDrawLine(W.renderer, xc, y - 4, xc, y + 4);
}

static void present(uint64_t iteration, int menu_open)
{
    RurWindow &W = rur_window;
    int w, h;
    const uint32_t *px = rur_sdl_take_picture(&w, &h);
    if (px) rur_state_ui_picture(px, w, h);
    if (px && ensure_texture(w, h)) {
        RurPictureGeometry g = geometry();
        SDL_UpdateTexture(W.texture, nullptr, px, w * 4);
        SDL_SetRenderDrawColor(W.renderer, 0, 0, 0, 255);
        SDL_RenderClear(W.renderer);
        SDL_Rect src = {g.crop * g.divisor, 0, w - 2 * g.crop * g.divisor, h};
        SDL_Rect dst = {0, 0, w / g.divisor - 2 * g.crop, h / g.divisor};
        SDL_RenderCopy(W.renderer, W.texture, &src, &dst);
        draw_crosshair(g, menu_open);
        rur_ui_render();
        rur_tcp_ui_shot_present();
    }
    periodic_capture(iteration);
    SDL_RenderPresent(W.renderer);
    W.presents++;
    rur_video_apply_pending();
}

void rur_sdl_toast(const char *title, const char *body)
{
    RurWindow &W = rur_window;
    snprintf(W.toast_title, sizeof W.toast_title, "%.63s", title ? title : "");
    snprintf(W.toast_body, sizeof W.toast_body, "%.255s", body ? body : "");
    W.toast_deadline = SDL_GetTicks64() + 2500;
}

// The toast of this iteration: the disk action's, else the window's own
// while it lasts, else none.
static void show_toast(uint64_t now)
{
    RurWindow &W = rur_window;
    char title[64], body[256];
    rur_disk_toast disk;
    const char *t = nullptr, *b = nullptr;
    if (W.is_fds && rur_disk_action_toast(rur_host_disk_action(), now, &disk)) {
        char hint[128];
        rur_binding_hint(&W.settings.bindings.shortcuts[RUR_SC_DISK], hint, sizeof hint);
        rur_disk_toast_text(&disk, hint, title, sizeof title, body, sizeof body);
        t = title;
        b = body;
    } else if (now < W.toast_deadline) {
        t = W.toast_title;
        b = W.toast_body;
    }
    W.toast_visible = t != nullptr;
    if (t) {
        snprintf(W.shown_toast_title, sizeof W.shown_toast_title, "%.63s", t);
        snprintf(W.shown_toast_body, sizeof W.shown_toast_body, "%.255s", b);
    }
    rur_ui_set_toast(t, b);
}

static void set_title(const char *title)
{
    const char *a = strrchr(title, '/'), *b = strrchr(title, '\\');
    const char *sep = a > b ? a : b;
    snprintf(s_title, sizeof s_title, "%s", sep ? sep + 1 : title);
    if (sep) {
        char *dot = strrchr(s_title, '.');
        if (dot && dot != s_title) *dot = 0;
    }
}

static void set_vsync(int on)
{
    RurWindow &W = rur_window;
    if (on != W.vsync_on && W.vsync_switchable && SDL_RenderSetVSync(W.renderer, on) == 0) W.vsync_on = (uint8_t)on;
}

static int start_failure(const char *format)
{
    char text[512];
    snprintf(text, sizeof text, format, SDL_GetError());
    rur_diagnostics_error("%s\n", text);
    rur_sdl_error_box("Cannot start game", text);
    return 1;
}

static SDL_Renderer *create_renderer(SDL_Window *w)
{
    SDL_Renderer *r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED);
    return r ? r : SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
}

void rur_sdl_open_audio(void)
{
    RurWindow &W = rur_window;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = (int)rur_session_audio_rate(48000);
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 1024;
    W.audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!W.audio_device) {
        rur_diagnostics_error("SDL audio: %s (continuing without sound)\n", SDL_GetError());
        W.audio_rate = 0;
    } else {
        W.audio_rate = have.freq;
        if (rur_audio_enable(have.freq)) SDL_PauseAudioDevice(W.audio_device, 0);
    }
    const char *driver = SDL_GetCurrentAudioDriver();
    rur_diagnostics_note("audio device=%u driver=%s rate=%d game_controllers=%d", W.audio_device,
                         driver ? driver : "none", W.audio_rate, rur_input_pad_count());
}

static void tcp_port_choice(void)
{
    RurWindow &W = rur_window;
    if (W.tcp_port == 0) {
        const char *env = getenv("NESOSTREL_RUR_TCP");
        char *end = nullptr;
        long port = env && *env ? strtol(env, &end, 10) : 0;
        if (env && *env && (*end || end == env || port < 0 || port > 65535))
            fprintf(stderr, "NESOSTREL_RUR_TCP: a whole number 1..65535; no control server from it\n");
        else W.tcp_port = (int32_t)port;
    }
    if (W.tcp_port == 0) {
        char path[1100];
        snprintf(path, sizeof path, "%s", rur_settings_default_path());
        char *slash = strrchr(path, '/');
        snprintf(slash ? slash + 1 : path, sizeof path - (size_t)(slash ? slash + 1 - path : 0), "debug.ini");
        // Only its presence counts; a FIFO or a device is refused unopened.
        char error[1200];
        FILE *f = user_file_open(path, USER_FILE_SETTINGS, error, sizeof error);
        if (f) {
            W.tcp_port = 4370;
            fclose(f);
        } else if (errno != ENOENT) {
            fprintf(stderr, "%s\n", error);
        }
    }
}

static void shutdown_window(void)
{
    RurWindow &W = rur_window;
    rur_tcp_stop();
    vpad_detach();
    if (W.ui_ready) rur_ui_shutdown();
    W.ui_ready = 0;
    if (W.audio_device) {
        // Nothing left queued for a device that plays out its queue before
        // it closes.
        SDL_PauseAudioDevice(W.audio_device, 1);
        SDL_ClearQueuedAudio(W.audio_device);
        SDL_CloseAudioDevice(W.audio_device);
    }
    W.audio_device = 0;
    rur_input_close_pads();
    if (W.texture) SDL_DestroyTexture(W.texture);
    if (W.renderer) SDL_DestroyRenderer(W.renderer);
    if (W.window) SDL_DestroyWindow(W.window);
    W.texture = nullptr;
    W.renderer = nullptr;
    W.window = nullptr;
    SDL_Quit();
}

void rur_sdl_redraw(void) { rur_window.redraw_frames = REDRAW_FRAMES; }

// Waits until the performance counter (freq ticks a second) reaches
// deadline, asleep: exact spins only the last quarter of a millisecond,
// which a sleep may overshoot.
static void wait_until(uint64_t deadline, uint64_t freq, bool exact)
{
    const uint64_t margin = exact ? freq / 4000 : 0;
    for (uint64_t now; (now = SDL_GetPerformanceCounter()) < deadline && deadline - now > margin;) {
        uint64_t ns = (deadline - now - margin) * 1000000ull / freq * 1000ull;
        struct timespec wait = {(time_t)(ns / 1000000000ull), (long)(ns % 1000000000ull)};
        nanosleep(&wait, nullptr);
    }
    while (SDL_GetPerformanceCounter() < deadline) {}
}

// Whether a paused overlay (the menu or a save-state panel with the game
// stopped behind it) is drawn in this iteration: after an event or a
// change it shows (Dear ImGui takes a few frames to settle a click), while
// a toast, a status line or a caret moves, for a periodic capture, and
// twice a second at rest; otherwise the picture on screen stands.
static bool overlay_due(int events, uint64_t iteration, uint64_t now_ms, uint64_t last_ms)
{
    RurWindow &W = rur_window;
    if (events || W.toast_visible || rur_ui_busy()) W.redraw_frames = REDRAW_FRAMES;
    if (W.present_out_path[0] && W.present_every >= 1 && iteration % (uint64_t)W.present_every == 0) return true;
    if (W.redraw_frames > 0) {
        W.redraw_frames--;
        return true;
    }
    return now_ms - last_ms >= 500;
}

int rur_sdl_main(const char *title, int scale)
{
    RurWindow &W = rur_window;
    if (W.uncapped && W.exit_after < 1) {
        fprintf(stderr, "--uncapped requires a positive --exit-after frame limit\n");
        return 2;
    }
    if (!vpad_open_script(W.vpad_path)) return 2;
    W.quit = 0;
    W.frame = rur_ring_frame;
    W.texture = nullptr;
    set_title(title ? title : "");

    SDL_SetMainReady();
    if (W.hidden) SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    rur_diagnostics_note("initializing SDL video/controllers/audio");
    int started = rur_sdl_video_start(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    if (started <= 0) {
        vpad_detach();
        return started == 0 ? 1 : start_failure("SDL initialization failed: %s");
    }

    if (!W.config_path[0]) rur_settings_default(&W.settings);
    W.scale_given = 0;
    if (scale > 0) {
        W.scale_saved = W.settings.window_scale;
        W.settings.window_scale = W.scale_given = scale > 10 ? 10 : scale;
    }
    W.is_fds = (uint8_t)(rur_is_fds() != 0);
    int pw = 256, ph = 240;
    rur_sdl_take_picture(&pw, &ph);
    W.picture_w = pw;
    W.picture_h = ph;
    RurPictureGeometry g = geometry();
    W.picture_divisor = g.divisor;

    int ww = g.base_w * W.settings.window_scale, wh = g.base_h * W.settings.window_scale;
    fit_window_to_display(0, &ww, &wh);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (W.hidden ? SDL_WINDOW_HIDDEN : 0);
    W.window = SDL_CreateWindow(s_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh, flags);
    if (W.window) SDL_SetWindowMinimumSize(W.window, WINDOW_MIN_W, WINDOW_MIN_H);
    W.renderer = W.window ? create_renderer(W.window) : nullptr;

    W.vsync_on = 0;
    W.vsync_switchable = 0;
    if (W.renderer && W.settings.vsync) {
        if (SDL_RenderSetVSync(W.renderer, 1) == 0) {
            if (SDL_RenderSetVSync(W.renderer, 0) == 0) {
                W.vsync_switchable = 1;
            } else {
                SDL_DestroyRenderer(W.renderer);
                W.renderer = create_renderer(W.window);
            }
        }
    }
    int wanted = W.settings.vsync && !W.uncapped;
    if (W.renderer) set_vsync(wanted);

    if (!W.window || !W.renderer || !ensure_texture(pw, ph)) {
        start_failure("Could not create the game window or renderer: %s");
        shutdown_window();
        return 1;
    }
    if (W.settings.vsync)
        fprintf(stderr, "vsync %s\n",
                W.vsync_switchable ? "available: disabled while fast-forwarding or uncapped"
                                   : "unavailable: presenting without synchronization");
    apply_settings();
    SDL_RendererInfo info;
    bool have_info = SDL_GetRendererInfo(W.renderer, &info) == 0;
    rur_diagnostics_note("game window ready driver=%s renderer=%s flags=%u texture=%dx%d displays=%d",
                         SDL_GetCurrentVideoDriver(), have_info && info.name ? info.name : "unknown",
                         have_info ? info.flags : 0u, W.picture_w, W.picture_h, SDL_GetNumVideoDisplays());
    rur_video_window_ready();
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(W.renderer, &ow, &oh);
    rur_video_window_resized(ow, oh);

    static RurUiHost host;
    memset(&host, 0, sizeof host);
    host.settings = &W.settings;
    host.extras = W.extras;
    host.is_fds = W.is_fds;
    host.apply_settings = [] { apply_settings(); };
    host.save_settings = rur_sdl_save_settings;
    host.window_scale_limit = rur_sdl_window_scale_limit;
    host.request_quit = request_quit;
    host.frames_done = frames_done;
    host.now_ms = now_ms;
    host.title = s_title;
    host.mods = rur_session_mods_provider();
    host.rom_path = W.image_path;
    host.mods_changed = state_mods_changed;
    static char state_path[RUR_STATE_PATH];
    state_slot(state_path);
    host.save_state = save_state_slot;
    host.load_state = load_state_slot;
    host.state_path = state_path;
    host.state_save = rur_state_save;
    host.state_restore = restore_state_blob;
    host.states_available = states_available;
    host.frame_seconds = rur_frame_seconds();
    rur_state_ui_configure(W.settings.rewind_enabled, W.settings.rewind_depth, W.settings.rewind_interval);
    W.ui_ready = (uint8_t)(rur_ui_init(W.window, W.renderer, &host) != 0);

    rur_sdl_open_audio();
    vpad_poll_script();
    tcp_port_choice();
    rur_tcp_window_start();
    open_pads();
    SDL_SetWindowTitle(W.window, s_title);

    const uint64_t freq = SDL_GetPerformanceFrequency();
    const uint64_t period = (uint64_t)((double)freq * rur_frame_seconds());
    const uint64_t loop_start = SDL_GetPerformanceCounter();
    const int64_t first_frame = W.frame;
    uint64_t base = loop_start, last = loop_start, iteration = 0, last_ms = 0;
    uint8_t prev[RUR_SHORTCUTS] = {};
    s_prev_menu_open = 0;
    s_pad_hold_off = 0;

    while (!W.quit) {
        rur_state_ui_configure(W.settings.rewind_enabled, W.settings.rewind_depth, W.settings.rewind_interval);
        vpad_poll_script();
        vpad_step(W.frame);
        rur_tcp_poll();
        for (int k = 0; k < RUR_KEY_COUNT; k++) s_server_keys[k] = W.key_hold[k] > 0;
        for (int k = 0; k < RUR_KEY_COUNT; k++)
            if (W.key_hold[k] > 0 && --W.key_hold[k] == 0) {
                SDL_Event up;
                SDL_zero(up);
                up.type = SDL_KEYUP;
                up.key.state = SDL_RELEASED;
                up.key.keysym.scancode = (SDL_Scancode)k;
                up.key.keysym.sym = SDL_GetKeyFromScancode((SDL_Scancode)k);
                up.key.windowID = SDL_GetWindowID(W.window);
                SDL_PushEvent(&up);
            }
        for (int k = 0; k < 16; k++)
            if (W.button_hold[k] > 0) W.button_hold[k]--;
        vpad_tick();
        for (int k = 0; k < RUR_SHORTCUTS; k++)
            if (W.shortcut_hold[k] > 0) W.shortcut_hold[k]--;

        int menu = W.ui_ready ? rur_ui_menu_open() : 0;
        SDL_Event e;
        int events = 0;
        while (SDL_PollEvent(&e)) {
            rur_sdl_event(&e, menu);
            events++;
        }

        RurInputResult res;
        rur_sdl_input(&res, prev, menu);

        int open = W.ui_ready ? rur_ui_menu_open() : 0;
        if (open) clear_audio();
        if (s_prev_menu_open && !open) {
            s_pad_hold_off = 1;
            W.zapper_trigger_held_off = 1;
        }
        s_prev_menu_open = (uint8_t)open;
        uint64_t now = SDL_GetTicks64();
        show_toast(now);

        bool paused = W.pause_unfocused && !W.hidden && !(SDL_GetWindowFlags(W.window) & SDL_WINDOW_INPUT_FOCUS);
        bool unpaced = false, fast = false;
        if (!open && !paused) {
            uint8_t bytes[2] = {res.pad[0], res.pad[1]};
            rur_host_window_replay(W.frame, bytes, 2);
            uint8_t held[2] = {bytes[0], bytes[1]};
            if (s_pad_hold_off) {
                if (!bytes[0] && !bytes[1]) s_pad_hold_off = 0;
                else held[0] = held[1] = 0;
            }
            rur_host_disk_frame(now, W.frame);
            rur_session_logical_input(bytes, 2);
            rur_session_input(held);
            rur_set_controller(0, held[0]);
            rur_set_controller(1, held[1]);

            rur_zapper_info zi;
            if (rur_zapper_state(&zi) && zi.port > 0 && !W.tcp_zapper) {
                int mx = 0, my = 0, x = -1, y = -1;
                Uint32 mb = SDL_GetMouseState(&mx, &my);
                bool left = mb & SDL_BUTTON(SDL_BUTTON_LEFT);
                if (W.zapper_trigger_held_off && !left) W.zapper_trigger_held_off = 0;
                bool trigger = left && !W.zapper_trigger_held_off;
                W.window_aim_x = W.window_aim_y = -1;
                if (W.settings.zapper_mouse && SDL_GetMouseFocus() == W.window)
                    zapper_window_point(mx, my, &x, &y, &W.window_aim_x, &W.window_aim_y);
                else trigger = false;
                rur_set_zapper(x, y, trigger ? 1 : 0);
            }

            rur_session_frame_begin();
            rur_run_frame();
            rur_session_frame_end();
            W.frame++;
            rur_host_frame_done(W.frame);
            if (W.ui_ready) {
                if (rur_state_ui_capture_due(W.frame)) {
                    int w, h;
                    const uint32_t *px = rur_sdl_take_picture(&w, &h);
                    if (px) rur_state_ui_picture(px, w, h);
                }
                rur_state_ui_frame(W.frame);
            }
            unpaced = W.is_fds && rur_host_frame_unpaced();
            fast = res.shortcut[RUR_SC_FAST_FORWARD] || unpaced;
        }

        rur_sdl_audio_pump(!W.audio_device || fast || open || paused);

        uint64_t now_c = SDL_GetPerformanceCounter();
        set_vsync(W.settings.vsync && !(fast || W.uncapped));
        bool veff = W.vsync_on;
        bool skip = false;
        if (veff && !(open || fast || W.uncapped || paused) && now_c - base >= period && now_c - last < 6 * period)
            skip = true;
        else if ((fast || W.uncapped) && veff) skip = true;
        else if (unpaced && now_c - last < period) skip = true;
        else if (open && !overlay_due(events, iteration, now, last_ms)) skip = true;
        if (rur_tcp_ui_shot_pending()) skip = false;   // the control server waits for this picture
        if (!skip) {
            present(iteration, open);
            last = SDL_GetPerformanceCounter();
            last_ms = SDL_GetTicks64();
        }

        if (W.exit_after >= 0 && W.frame >= W.exit_after) W.quit = 1;

        now_c = SDL_GetPerformanceCounter();
        if (fast || W.uncapped) {
            base = now_c;
        } else {
            uint64_t deadline = base + period;
            if (now_c < deadline) {
                // A stopped game (menu open, or paused unfocused) shows
                // nothing that must come on time: no spin.
                wait_until(deadline, freq, !(open || paused));
                base = deadline;
            } else {
                base = now_c - deadline > freq / 4 ? now_c : deadline;
            }
        }
        memcpy(prev, res.shortcut, sizeof prev);
        iteration++;
    }

    if (W.uncapped) {
        double seconds = (double)(SDL_GetPerformanceCounter() - loop_start) / (double)freq;
        long frames = (long)(W.frame - first_frame);
        printf("window benchmark: ppu=%s frames=%ld seconds=%.6f fps=%.3f cycles=%llu native_cycles=%llu "
               "audio_device=%u audio_enabled=%u produced_samples=%llu queued_samples=%llu\n",
               rur_ppu_implementation(), frames, seconds, seconds > 0 ? frames / seconds : 0.0,
               (unsigned long long)rur_cycle_count(), (unsigned long long)rur_run_native_cycles,
               W.audio_device ? 1u : 0u, (unsigned)W.settings.audio_enabled, (unsigned long long)W.produced_samples,
               (unsigned long long)W.queued_samples);
        fflush(stdout);
    }
    rur_diagnostics_note("game loop ended; releasing SDL resources");
    save_settings();
    shutdown_window();
    return 0;
}
