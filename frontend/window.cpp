// The game window and its frame loop. rur_sdl_main sets up SDL (window,
// renderer with the vertical-sync probe, streaming texture, audio queue,
// controllers), gives its parts the records they see it through (RurUiHost
// for the menu and the save-state browser, RurLoopHost for the control
// server's commands and the quick state), then runs one iteration per
// emulated frame: the control server's commands and the holds, events,
// input bindings and shortcut edges, one frame of the machine, audio into
// the queue (at most 100 ms), the present (window_picture.cpp) and pacing
// to the frame period; fast-forward and --uncapped skip the pacing. A stop
// signal (base/stop_signal.h) closes the window as its close button does. At
// the end it saves the settings (exit code 2 when they could not be written)
// and releases SDL in order. The pacing sleeps through the wait and spins
// only its last quarter millisecond, and not at all while the game is
// stopped. Everything runs on the main thread (a
// --virtual-pad pipe's reading aside).
#include "frontend/window.h"
#include "base/own_files.h"
#include "base/stop_signal.h"
#include "frontend/display_loss.h"
#include "frontend/quick_state.h"
#include "frontend/tcp_commands.h"
#include "frontend/virtual_pad.h"
#include "frontend/window_services.h"
#include "host/diagnostics.h"
#include "host/disk_control.h"
#include "host/disk_save.h"
#include "host/run_files.h"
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
static uint8_t s_prev_menu_open;
// A paused overlay's pictures by what they were drawn for, and what the
// iterations still drawn after a change are drawn for.
static uint64_t s_overlay_draws[RUR_DRAWN_KINDS];
static int s_redraw_for = RUR_DRAWN_FOR_CHANGE;
static uint8_t s_fast;                         // the last iteration ran without the frame pacing
static uint8_t s_pad_hold_off;                 // bytes held at 0 after the menu closed
static uint8_t s_server_keys[RUR_KEY_COUNT];   // keys the control server holds in this iteration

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
    char said[600] = "";
    int written = W.settings_locked
                      ? 0
                      : rur_settings_write(&kept, W.config_path, rur_sdl_game_keys(),
                                           W.config_given ? "--config" : "the settings file", said, sizeof said);
    if (written > 0) {
        W.settings_problem[0] = 0;
        return 1;
    }
    if (written < 0) {
        // A place the settings file may not replace: said once, and the
        // file is not written for the rest of the run.
        fprintf(stderr, "%s\n", said);
        snprintf(W.settings_problem, sizeof W.settings_problem, "Not saved: %.280s", said);
        W.settings_locked = W.settings_refused = 1;
    } else if (!W.settings_locked) {
        int why_errno = errno;
        rur_sdl_write_problem(W.config_path, why_errno, W.settings_problem, sizeof W.settings_problem);
        if (user_file_read_only(W.config_path)) {
            // Said once: the user's choice stands for the rest of the run.
            fprintf(stderr, "the settings file %s is read-only; changes are not saved\n", W.config_path);
            W.settings_locked = 1;
        } else if (!said[0]) {   // else the door said it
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

int rur_sdl_save_settings_at_end(void)
{
    RurWindow &W = rur_window;
    return (rur_sdl_save_settings(nullptr, 0) || W.settings_locked) && !W.settings_refused;
}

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
            rur_sdl_update_scaling();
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
    for (int n = 0; n < presses[RUR_SC_SCREENSHOT]; n++) rur_sdl_screenshot();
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
        snprintf(slash ? slash + 1 : path, sizeof path - (size_t)(slash ? slash + 1 - path : 0), OWN_FILE_DEBUG);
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

void rur_sdl_redraw(void)
{
    rur_window.redraw_frames = REDRAW_FRAMES;
    s_redraw_for = RUR_DRAWN_FOR_CHANGE;
}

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
// stopped behind it) is drawn in this iteration, and what for (a
// RurOverlayDraw), else -1: after an event or a change it shows (Dear
// ImGui takes a few frames to settle a click), while a toast, a status
// line or a caret moves, for a periodic capture, and twice a second at
// rest; otherwise the picture on screen stands.
static int overlay_due(int events, int pad_events, uint64_t iteration, uint64_t now_ms, uint64_t last_ms)
{
    RurWindow &W = rur_window;
    if (events || W.toast_visible || rur_ui_busy()) {
        W.redraw_frames = REDRAW_FRAMES;
        s_redraw_for = pad_events ? RUR_DRAWN_FOR_PAD : events ? RUR_DRAWN_FOR_EVENT : RUR_DRAWN_FOR_CHANGE;
    }
    if (W.present_out_path[0] && W.present_every >= 1 && iteration % (uint64_t)W.present_every == 0)
        return RUR_DRAWN_FOR_CAPTURE;
    if (W.redraw_frames > 0) {
        W.redraw_frames--;
        return s_redraw_for;
    }
    return now_ms - last_ms >= 500 ? RUR_DRAWN_AT_REST : -1;
}

// ------------------------------------------------------------ window start

// SDL started for the window: 0, or the exit code of a failed start.
static int start_sdl(void)
{
    RurWindow &W = rur_window;
    SDL_SetMainReady();
    if (W.hidden) SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    rur_diagnostics_note("initializing SDL video/controllers/audio");
    int started = rur_sdl_video_start(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    if (started > 0) return 0;
    vpad_detach();
    return started == 0 ? 1 : start_failure("SDL initialization failed: %s");
}

// The settings of a run without the pre-launch step, and --scale, which
// stands for this run while the saved scale is kept.
static void take_settings(int scale)
{
    RurWindow &W = rur_window;
    if (!W.config_path[0]) rur_settings_default(&W.settings);
    W.scale_given = 0;
    if (scale > 0) {
        W.scale_saved = W.settings.window_scale;
        W.settings.window_scale = W.scale_given = scale > 10 ? 10 : scale;
    }
}

// The window at the first picture's size and the scale, fitted to the
// first display, with its renderer; hidden until window_ready shows it.
// SDL re-creates a window whose flags or OpenGL attributes do not fit the
// renderer it makes (a new X window: the first one vanishes), and does so
// again on the failure paths of the accelerated renderers before it falls
// back on the software one. So the window is made as the accelerated
// renderer wants it (OpenGL, with SDL's own attributes: the launcher sets
// its own and SDL is kept between the two), without OpenGL where the
// display has none, and any re-creation happens before anything is shown.
static void create_window(void)
{
    RurWindow &W = rur_window;
    W.is_fds = (uint8_t)(rur_is_fds() != 0);
    int pw = 256, ph = 240;
    rur_sdl_take_picture(&pw, &ph);
    W.picture_w = pw;
    W.picture_h = ph;
    RurPictureGeometry g = rur_sdl_geometry();
    W.picture_divisor = g.divisor;

    int ww = g.base_w * W.settings.window_scale, wh = g.base_h * W.settings.window_scale;
    fit_window_to_display(0, &ww, &wh);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    SDL_GL_ResetAttributes();
    W.window =
        SDL_CreateWindow(s_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh, flags | SDL_WINDOW_OPENGL);
    if (!W.window) W.window = SDL_CreateWindow(s_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh, flags);
    if (W.window) SDL_SetWindowMinimumSize(W.window, WINDOW_MIN_W, WINDOW_MIN_H);
    W.renderer = W.window ? create_renderer(W.window) : nullptr;
}

// With VSync on: whether the renderer switches vertical sync both ways (a
// renderer that takes it on but not off again is made anew); then the
// wanted state.
static void probe_vsync(void)
{
    RurWindow &W = rur_window;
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
}

// The window is up with its renderer: the display's exit handler, the
// vsync line, the settings applied (a fullscreen start is shown so at
// once), the window shown unless --hidden, the note and the video's window
// size.
static void window_ready(void)
{
    RurWindow &W = rur_window;
    display_loss_watch(W.window);
    if (W.settings.vsync)
        fprintf(stderr, "vsync %s\n",
                W.vsync_switchable ? "available: disabled while fast-forwarding or uncapped"
                                   : "unavailable: presenting without synchronization");
    apply_settings();
    if (!W.hidden) SDL_ShowWindow(W.window);
    SDL_RendererInfo info;
    bool have_info = SDL_GetRendererInfo(W.renderer, &info) == 0;
    rur_diagnostics_note("game window ready driver=%s renderer=%s flags=%u texture=%dx%d displays=%d",
                         SDL_GetCurrentVideoDriver(), have_info && info.name ? info.name : "unknown",
                         have_info ? info.flags : 0u, W.picture_w, W.picture_h, SDL_GetNumVideoDisplays());
    rur_video_window_ready();
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(W.renderer, &ow, &oh);
    rur_video_window_resized(ow, oh);
}

// ------------------------------------------------------------ the parts' records

static int shown_toast(const char **title, const char **body)
{
    *title = rur_window.shown_toast_title;
    *body = rur_window.shown_toast_body;
    return rur_window.toast_visible;
}
static uint64_t presents(void) { return rur_window.presents; }
static int picture_from_palette(void) { return rur_window.picture_from_palette; }

// Both records are filled member by member in their order, and a member
// left out stops the build: a part never meets a hole the window forgot.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wmissing-field-initializers"

// The window as the parts in its loop see it, as it stands now.
static RurLoopHost loop_host(void)
{
    RurWindow &W = rur_window;
    return {
        .settings = &W.settings,
        .extras = W.extras,
        .is_fds = W.is_fds,
        .ui_ready = W.ui_ready,
        .tcp_port = W.tcp_port,
        .window = W.window,
        .renderer = W.renderer,
        .image_path = W.image_path,
        .config_path = W.config_path,
        .mods_root = W.mods_root,
        .vpad_path = W.vpad_path,
        .frame = &W.frame,
        .tcp_zapper = &W.tcp_zapper,
        .key_hold = W.key_hold,
        .button_hold = W.button_hold,
        .shortcut_hold = W.shortcut_hold,
        .request_quit = request_quit,
        .shown_toast = shown_toast,
        .toast = rur_sdl_toast,
        .presents = presents,
        .overlay_draws = s_overlay_draws,
        .fast = &s_fast,
        .now_ms = now_ms,
        .take_picture = rur_sdl_take_picture,
        .picture_from_palette = picture_from_palette,
        .window_point = zapper_window_point,
        .read_output = rur_sdl_read_output,
        .redraw = rur_sdl_redraw,
        .save_settings = rur_sdl_save_settings,
        .cheats_path = rur_sdl_cheats_path,
        .clear_audio = clear_audio,
    };
}

// The quick state, the in-game menu and the save-state browser, with the
// records they see the window through.
static void start_parts(void)
{
    RurWindow &W = rur_window;
    const RurLoopHost parts = loop_host();
    rur_quick_state_init(&parts);
    static char state_path[RUR_STATE_PATH];
    state_slot(state_path);
    static RurUiHost host;
    host = {
        .settings = &W.settings,
        .extras = W.extras,
        .is_fds = W.is_fds,
        .apply_settings = [] { apply_settings(); },
        .save_settings = rur_sdl_save_settings,
        .request_quit = request_quit,
        .frames_done = frames_done,
        .now_ms = now_ms,
        .title = s_title,
        .save_state = save_state_slot,
        .load_state = load_state_slot,
        .mods = rur_session_mods_provider(),
        .rom_path = W.image_path,
        .mods_changed = state_mods_changed,
        .state_path = state_path,
        .state_save = rur_state_save,
        .state_restore = restore_state_blob,
        .states_available = states_available,
        .frame_seconds = rur_frame_seconds(),
        .window_scale_limit = rur_sdl_window_scale_limit,
        .toast = rur_sdl_toast,
    };
    rur_state_ui_configure(W.settings.rewind_enabled, W.settings.rewind_depth, W.settings.rewind_interval);
    W.ui_ready = (uint8_t)(rur_ui_init(W.window, W.renderer, &host) != 0);
}
#pragma GCC diagnostic pop

// Sound, the virtual pad's script, the control server and the controllers.
static void start_services(void)
{
    RurWindow &W = rur_window;
    rur_sdl_open_audio();
    vpad_poll_script();
    tcp_port_choice();
    rur_sdl_places_register();
    const RurLoopHost parts = loop_host();
    rur_tcp_window_start(&parts);
    open_pads();
    SDL_SetWindowTitle(W.window, s_title);
}

// ------------------------------------------------------------ the loop

// What the loop carries from one iteration to the next.
struct WindowLoop {
    uint64_t freq, period;   // counter ticks a second and a frame period
    uint64_t start;          // the counter when the loop began
    int64_t first_frame;
    uint64_t base, last;           // the pacing base; the counter after the last present
    uint64_t iteration, last_ms;   // iterations run; SDL ms at the last present
    uint8_t prev[RUR_SHORTCUTS];   // the shortcut flags of the previous iteration
};

// One iteration's findings, from its input to its present.
struct WindowStep {
    int menu;         // the menu was open before the events
    int open;         // the menu is open after the shortcuts
    int events;       // SDL events taken that may change what a menu shows
    int pad_events;   // of them, a pad's (pad_event)
    uint64_t now;     // SDL ms after the input
    bool paused;      // paused for lack of focus
    bool fast, unpaced;
    RurInputResult res;
};

static void loop_begin(WindowLoop *l)
{
    l->freq = SDL_GetPerformanceFrequency();
    l->period = (uint64_t)((double)l->freq * rur_frame_seconds());
    l->start = SDL_GetPerformanceCounter();
    l->first_frame = rur_window.frame;
    l->base = l->last = l->start;
    l->iteration = l->last_ms = 0;
    memset(l->prev, 0, sizeof l->prev);
    s_prev_menu_open = 0;
    s_pad_hold_off = 0;
}

// Rewind's settings, the virtual pad's steps, the control server's
// commands, then the hold counters counted down (a key whose hold runs out
// is let go with a key-up event).
static void run_commands_and_holds(void)
{
    RurWindow &W = rur_window;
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
}

// An event that changes nothing a menu shows: a stick or trigger moving
// short of the level from which a shortcut reads it (a worn stick's noise).
// The window reads its pads as game controllers: a joystick's own axis
// event says nothing its controller's twin does not.
static bool moves_nothing(const SDL_Event *e)
{
    if (e->type == SDL_JOYAXISMOTION) return true;
    return e->type == SDL_CONTROLLERAXISMOTION && abs(e->caxis.value) < RUR_SHORTCUT_AXIS_LEVEL;
}

// An event of a pad: SDL's joystick and game controller events.
static bool pad_event(const SDL_Event *e) { return e->type >= SDL_JOYAXISMOTION && e->type < SDL_FINGERDOWN; }

// The events, the bindings with their shortcuts, the menu's state (its
// close arms the input hold-off) and the toast.
static void take_input(WindowLoop *l, WindowStep *s)
{
    RurWindow &W = rur_window;
    s->menu = W.ui_ready ? rur_ui_menu_open() : 0;
    SDL_Event e;
    s->events = s->pad_events = 0;
    while (SDL_PollEvent(&e)) {
        rur_sdl_event(&e, s->menu);
        if (moves_nothing(&e)) continue;
        s->events++;
        s->pad_events += pad_event(&e);
    }

    rur_sdl_input(&s->res, l->prev, s->menu);

    s->open = W.ui_ready ? rur_ui_menu_open() : 0;
    if (s->open) clear_audio();
    if (s_prev_menu_open && !s->open) {
        s_pad_hold_off = 1;
        W.zapper_trigger_held_off = 1;
    }
    s_prev_menu_open = (uint8_t)s->open;
    s->now = SDL_GetTicks64();
    show_toast(s->now);
    s->paused = W.pause_unfocused && !W.hidden && !(SDL_GetWindowFlags(W.window) & SDL_WINDOW_INPUT_FOCUS);
}

// The Zapper from the mouse, unless the control server aims it.
static void mouse_zapper(void)
{
    RurWindow &W = rur_window;
    rur_zapper_info zi;
    if (!rur_zapper_state(&zi) || zi.port <= 0 || W.tcp_zapper) return;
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

// One emulated frame with the input of this iteration, then the rewind
// history's capture; sets fast and unpaced.
static void emulate_frame(WindowStep *s)
{
    RurWindow &W = rur_window;
    uint8_t bytes[2] = {s->res.pad[0], s->res.pad[1]};
    rur_host_window_replay(W.frame, bytes, 2);
    uint8_t held[2] = {bytes[0], bytes[1]};
    if (s_pad_hold_off) {
        if (!bytes[0] && !bytes[1]) s_pad_hold_off = 0;
        else held[0] = held[1] = 0;
    }
    rur_host_disk_frame(s->now, W.frame);
    rur_session_logical_input(bytes, 2);
    rur_session_input(held);
    rur_set_controller(0, held[0]);
    rur_set_controller(1, held[1]);
    mouse_zapper();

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
    s->unpaced = W.is_fds && rur_host_frame_unpaced();
    s->fast = s->res.shortcut[RUR_SC_FAST_FORWARD] || s->unpaced;
}

// Vertical sync for the speed, then the present unless it is skipped: a
// late frame under vertical sync (at most six periods without a present),
// fast or uncapped while vertical sync stays on, unpaced disk loading
// within a period, a paused overlay with nothing new. A pending TCP
// screenshot of the window is never skipped.
static void present_step(WindowLoop *l, const WindowStep *s)
{
    RurWindow &W = rur_window;
    uint64_t now_c = SDL_GetPerformanceCounter();
    set_vsync(W.settings.vsync && !(s->fast || W.uncapped));
    bool veff = W.vsync_on;
    bool skip = false;
    int drawn_for = -1;   // what a paused overlay is drawn for
    if (veff && !(s->open || s->fast || W.uncapped || s->paused) && now_c - l->base >= l->period &&
        now_c - l->last < 6 * l->period)
        skip = true;
    else if ((s->fast || W.uncapped) && veff) skip = true;
    else if (s->unpaced && now_c - l->last < l->period) skip = true;
    else if (s->open && (drawn_for = overlay_due(s->events, s->pad_events, l->iteration, s->now, l->last_ms)) < 0)
        skip = true;
    if (rur_tcp_ui_shot_pending() && skip) {   // the control server waits for this picture
        skip = false;
        drawn_for = RUR_DRAWN_FOR_CAPTURE;
    }
    if (!skip) {
        if (s->open && drawn_for >= 0) s_overlay_draws[drawn_for]++;
        rur_sdl_present(l->iteration, s->open);
        l->last = SDL_GetPerformanceCounter();
        l->last_ms = SDL_GetTicks64();
    }
}

// Pacing to the frame period: none when fast or uncapped; otherwise a wait
// for the deadline, and a late iteration catches up unless it is more than
// a quarter second late.
static void pace(WindowLoop *l, const WindowStep *s)
{
    RurWindow &W = rur_window;
    uint64_t now_c = SDL_GetPerformanceCounter();
    if (s->fast || W.uncapped) {
        l->base = now_c;
    } else {
        uint64_t deadline = l->base + l->period;
        if (now_c < deadline) {
            // A stopped game (menu open, or paused unfocused) shows
            // nothing that must come on time: no spin.
            wait_until(deadline, l->freq, !(s->open || s->paused));
            l->base = deadline;
        } else {
            l->base = now_c - deadline > l->freq / 4 ? now_c : deadline;
        }
    }
}

static void loop_iteration(WindowLoop *l)
{
    RurWindow &W = rur_window;
    WindowStep s = {};
    run_commands_and_holds();
    take_input(l, &s);
    if (!s.open && !s.paused) emulate_frame(&s);
    s_fast = s.fast;
    rur_sdl_audio_pump(!W.audio_device || s.fast || s.open || s.paused);
    present_step(l, &s);
    if (W.exit_after >= 0 && W.frame >= W.exit_after) W.quit = 1;
    if (stop_signal_taken()) W.quit = 1;   // as closing the window
    pace(l, &s);
    memcpy(l->prev, s.res.shortcut, sizeof l->prev);
    l->iteration++;
}

// The --uncapped run's figures.
static void print_benchmark(const WindowLoop *l)
{
    RurWindow &W = rur_window;
    double seconds = (double)(SDL_GetPerformanceCounter() - l->start) / (double)l->freq;
    long frames = (long)(W.frame - l->first_frame);
    printf("window benchmark: ppu=%s frames=%ld seconds=%.6f fps=%.3f cycles=%llu native_cycles=%llu "
           "audio_device=%u audio_enabled=%u produced_samples=%llu queued_samples=%llu\n",
           rur_ppu_implementation(), frames, seconds, seconds > 0 ? frames / seconds : 0.0,
           (unsigned long long)rur_cycle_count(), (unsigned long long)rur_run_native_cycles, W.audio_device ? 1u : 0u,
           (unsigned)W.settings.audio_enabled, (unsigned long long)W.produced_samples,
           (unsigned long long)W.queued_samples);
    fflush(stdout);
}

int rur_sdl_main(const char *title, int scale)
{
    RurWindow &W = rur_window;
    // Refused before the first frame: no output of the run is written.
    if (W.uncapped && W.exit_after < 1) {
        fprintf(stderr, "--uncapped requires a positive --exit-after frame limit\n");
        return host_runfiles_refused(2);
    }
    if (!vpad_open_script(W.vpad_path)) return host_runfiles_refused(2);
    W.quit = 0;
    W.present_out_failed = 0;
    W.frame = rur_ring_frame;
    W.texture = nullptr;
    set_title(title ? title : "");
    if (int failed = start_sdl()) return failed;
    take_settings(scale);
    create_window();
    probe_vsync();
    if (!W.window || !W.renderer || !ensure_texture(W.picture_w, W.picture_h)) {
        start_failure("Could not create the game window or renderer: %s");
        shutdown_window();
        return 1;
    }
    window_ready();
    start_parts();
    start_services();

    WindowLoop loop;
    loop_begin(&loop);
    while (!W.quit) loop_iteration(&loop);

    if (W.uncapped) print_benchmark(&loop);
    rur_diagnostics_note("game loop ended; releasing SDL resources");
    // Settings that could not be written at the end are a failed final
    // save, said by the exit code as well as on standard error; so is a
    // --present-out picture that was not written, as in a headless run.
    bool saved = rur_sdl_save_settings_at_end();
    shutdown_window();
    return saved && !W.present_out_failed ? 0 : 2;
}
