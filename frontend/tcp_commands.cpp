// The control server's commands for the game window: inspection (ping,
// state, read_ram, video, mod_stats), input that takes the same roads as a
// player's (key events and holds, the virtual controller, button and
// shortcut holds, the Zapper), the disk drive and its loader switches, the
// runtime menu, pictures, the event ring, save states, window size and
// quit. Each handler runs between two frames and replies once; refusals
// leave the state as it was. A member given in a form its command does not
// take (a number that is no whole number or lies outside its range, a word
// that is none of its words, a text longer than its field) is refused, never
// read as the default. Files are written only as regular files, opened
// without blocking, and never where the program keeps or reads its own
// (host/output_rule.h holds that rule; the window tells it where its places
// are); the file that a writing finally replaces is looked at once more
// just before, as it stands then, and the rename follows no link.
// The commands that move files tell the server how many bytes they moved,
// which it pays off before the next such command runs. The window is seen
// through the record it gives at the start (RurLoopHost).
#include "frontend/tcp_commands.h"
#include "frontend/config_ini.h"
#include "frontend/quick_state.h"
#include "frontend/tcp_server.h"
#include "frontend/virtual_pad.h"
#include "frontend/window_services.h"
#include "host/disk_control.h"
#include "host/disk_hle.h"
#include "host/disk_save.h"
#include "base/png.h"
#include "base/user_file.h"
#include "host/output_rule.h"
#include "host/saves.h"
#include "host/session.h"
#include "host/state_file.h"
#include "host/window_link.h"
#include "machine/fds/fds.h"
#include "machine/hooks.h"
#include "machine/mod_api.h"
#include "machine/ports.h"
#include "machine/ring.h"
#include "machine/rur.h"
#include "machine/run.h"
#include "machine/state/state.h"
#include "machine/ppu/video.h"
#include "mods/mod_runtime.h"
#include "translated/views.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <limits.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static RurLoopHost s_host;
static char s_ui_shot_path[1024];   // OUTPUT_PATH
static int32_t s_ui_shot_id = -1;
static int s_ui_shot_ticket;

static const char *tf(int v) { return v ? "true" : "false"; }

// The member frames of the hold commands: default 3, clamped to 1..36000.
// 0 (after the command's error reply) when it is no whole number.
static int hold_frames(int32_t id, const char *command, const char *line, int32_t *frames)
{
    long f = 3;
    if (rur_tcp_number(line, "frames", LONG_MIN, LONG_MAX, &f) < 0) {
        char e[120];
        snprintf(e, sizeof e, "%s: frames is a whole number of loop iterations (1..36000)", command);
        rur_tcp_err(id, e);
        return 0;
    }
    *frames = (int32_t)(f < 1 ? 1 : f > 36000 ? 36000 : f);
    return 1;
}

// The kind of output a command writes.
static HostOutputKind output_kind(const char *command)
{
    return !strcmp(command, "save_state") ? HOST_OUTPUT_STATE : HOST_OUTPUT_PLAIN;
}

// Refuses (1, after the error reply) a path that a command may not write
// (host_output_refused).
static int refuse_output(int32_t id, const char *command, const char *path)
{
    char e[400];
    if (!host_output_refused(command, path, output_kind(command), e, sizeof e)) return 0;
    rur_tcp_err(id, e);
    return 1;
}

// A command's output at path, through the output rule's door
// (host/output_rule.h): its refusal or failure is kept for the reply, what
// naming the file in a failure.
static HostOutput command_output(const char *command, const char *path, const char *what)
{
    return {command, path, output_kind(command), 1, nullptr, what};
}

// The error reply of an output left unwritten: the door's one line. 0.
static int unwritten(int32_t id, const HostOutput &out)
{
    rur_tcp_err(id, out.said);
    return 0;
}

// Writes a PNG over path, a regular file or none yet, through a temporary
// beside it and a rename: the old picture stays until the new one is whole.
// 1 when all of it was written; 0 after the error reply.
static int write_png_output(int32_t id, const char *path, const uint32_t *pixels, int w, int h)
{
    HostOutput out = command_output("screenshot", path, "the file");
    if (!host_output_open(&out, 0)) return unwritten(id, out);
    errno = 0;
    if (!rur_write_png_stream(out.file.file, pixels, w, h)) return host_output_fail(&out) || unwritten(id, out);
    long size = ftell(out.file.file);
    rur_tcp_charge(size > 0 ? (uint64_t)size : 0);
    return host_output_finish(&out) || unwritten(id, out);
}

static void ping(int32_t id, const char *)
{
    char f[32];
    snprintf(f, sizeof f, "\"frame\":%ld", (long)*s_host.frame);
    rur_tcp_ok(id, f);
}

static int native_origin(int width)
{
    if (width <= 256) return 0;
    return s_host.picture_from_palette() ? rur_render_native_origin(width) : (width - 256) / 2;
}

static void zapper(int32_t id, const char *line)
{
    const RurLoopHost &W = s_host;
    rur_zapper_info zi;
    if (!rur_zapper_state(&zi) || zi.port <= 0) return rur_tcp_err(id, "no Zapper attached");
    long x = zi.x, y = zi.y, wx = 0, wy = 0;
    uint8_t trigger = zi.trigger, mouse = 0;
    int hx = rur_tcp_number(line, "x", INT32_MIN, INT32_MAX, &x);
    int hy = rur_tcp_number(line, "y", INT32_MIN, INT32_MAX, &y);
    int ht = rur_tcp_switch(line, "trigger", &trigger);
    int hwx = rur_tcp_number(line, "window_x", INT_MIN, INT_MAX, &wx);
    int hwy = rur_tcp_number(line, "window_y", INT_MIN, INT_MAX, &wy);
    int hm = rur_tcp_switch(line, "mouse", &mouse);
    if (hx < 0 || hy < 0 || ht < 0 || hwx < 0 || hwy < 0 || hm < 0)
        return rur_tcp_err(id, "zapper: x, y, window_x, window_y are whole numbers; trigger, mouse true or false");
    if (hwx && hwy) {
        int cx = -1, cy = -1;
        W.window_point((int)wx, (int)wy, &cx, &cy, nullptr, nullptr);
        *W.tcp_zapper = 1;
        rur_set_zapper(cx, cy, trigger);
    } else if (hx || hy || ht) {
        *W.tcp_zapper = 1;
        rur_set_zapper((int32_t)x, (int32_t)y, trigger);
    }
    if (hm) *W.tcp_zapper = (uint8_t)!mouse;
    rur_zapper_state(&zi);
    int pw = 0, ph = 0;
    W.take_picture(&pw, &ph);
    char f[400];
    snprintf(f, sizeof f,
             "\"port\":%u,\"aim\":[%d,%d],\"trigger\":%s,\"light\":%s,\"mouse\":%s,\"mouse_enabled\":%s,"
             "\"crosshair\":%s,\"picture_width\":%d,\"native_origin\":%d",
             (unsigned)zi.port, (int)zi.x, (int)zi.y, tf(zi.trigger), tf(zi.light), tf(!*W.tcp_zapper),
             tf(W.settings->zapper_mouse), tf(W.settings->zapper_crosshair), pw, native_origin(pw));
    rur_tcp_ok(id, f);
}

// Appends formatted text when it fits whole; 0 (and nothing appended) when not.
static int append(char *buffer, size_t size, size_t *used, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
static int append(char *buffer, size_t size, size_t *used, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buffer + *used, size - *used, format, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= size - *used) {
        buffer[*used] = 0;
        return 0;
    }
    *used += (size_t)n;
    return 1;
}

// Every piece of the report has a bounded size and the buffer holds them
// all, so the reply is always a whole JSON object.
static void state(int32_t id, const char *)
{
    const RurLoopHost &W = s_host;
    int fds = W.is_fds;
    char title[400], body[1600], hle[600], save[600], hint_text[128], hint[800];
    const char *toast_title = "", *toast_body = "";
    int toast_visible = W.shown_toast(&toast_title, &toast_body);
    rur_tcp_quote(toast_visible ? toast_title : "", title, sizeof title);
    rur_tcp_quote(toast_visible ? toast_body : "", body, sizeof body);
    rur_tcp_quote(fds ? rur_host_hle_text() : "", hle, sizeof hle);
    rur_tcp_quote(fds ? rur_host_disk_save_status() : "", save, sizeof save);
    rur_binding_hint(&W.settings->bindings.shortcuts[RUR_SC_DISK], hint_text, sizeof hint_text);
    rur_tcp_quote(hint_text, hint, sizeof hint);
    int pw = 0, ph = 0;
    W.take_picture(&pw, &ph);
    SDL_RendererInfo info;
    bool vsync = W.renderer && SDL_GetRendererInfo(W.renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    static char text[8192];
    size_t used = 0;
    append(text, sizeof text, &used,
           "\"frame\":%ld,\"menu_open\":%s,\"fds\":%s,\"side\":%d,\"sides\":%u,\"motor\":%s,\"writing\":%s,"
           "\"toast\":{\"visible\":%s,\"title\":%s,\"body\":%s},\"hle\":%s,\"disk_save\":%s,\"disk_binding\":%s,"
           "\"picture\":[%d,%d],\"dev_ui\":false,\"ostrel_ui\":true,\"native\":%s,\"vsync_requested\":%s,"
           "\"vsync_active\":%s",
           (long)*W.frame, tf(W.ui_ready && rur_ui_menu_open()), tf(fds), fds ? (int)rur_fds_side() : -1,
           fds ? rur_fds_side_count() : 0u, tf(fds && rur_fds_motor_on()), tf(fds && rur_fds_writing()),
           tf(toast_visible), title, body, hle, save, hint, pw, ph, tf(rur_run_native), tf(W.settings->vsync),
           tf(vsync));
    append(text, sizeof text, &used, ",\"pads\":[");
    RurInputSnapshot snap;
    static uint8_t keys[RUR_KEY_COUNT];
    read_frame(&snap, keys, nullptr);
    for (int c = 0; c < snap.pad_count; c++)
        append(text, sizeof text, &used, "%s{\"guid\":\"%s\",\"buttons\":%u}", c ? "," : "",
               snap.guid[c] ? snap.guid[c] : "", (unsigned)snap.buttons[c]);
    append(text, sizeof text, &used, "]");
    char status[320] = "";
    rur_state_ui_status(status, sizeof status);
    if (status[0]) append(text, sizeof text, &used, ",%s", status);
    // What the window adds after the browser's members: its presents, a
    // paused overlay's pictures by what they were drawn for
    // (RurOverlayDraw), whether the last iteration ran unpaced and its
    // clock in milliseconds.
    static const char *const DRAWN_FOR[RUR_DRAWN_KINDS] = {"rest", "pad", "event", "change", "capture"};
    append(text, sizeof text, &used, ",\"presents\":%llu,\"overlay_draws\":{", (unsigned long long)W.presents());
    for (int k = 0; k < RUR_DRAWN_KINDS; k++)
        append(text, sizeof text, &used, "%s\"%s\":%llu", k ? "," : "", DRAWN_FOR[k],
               (unsigned long long)W.overlay_draws[k]);
    append(text, sizeof text, &used, "},\"fast\":%s,\"clock_ms\":%llu", tf(*W.fast),
           (unsigned long long)(W.now_ms ? W.now_ms() : 0));
    rur_tcp_ok(id, text);
}

static void key(int32_t id, const char *line)
{
    const RurLoopHost &W = s_host;
    char name[64] = "";
    int32_t code = 0;
    if (!rur_tcp_str(line, "name", name, sizeof name) || !rur_key_parse(name, &code) || code <= 0 ||
        code >= RUR_KEY_COUNT)
        return rur_tcp_err(id, "key: name must be an SDL key name (\"D\", \"Return\", \"Escape\", \"F1\")");
    int32_t frames;
    if (!hold_frames(id, "key", line, &frames)) return;
    if (W.key_hold[code] <= 0) {
        SDL_Event down;
        SDL_zero(down);
        down.type = SDL_KEYDOWN;
        down.key.state = SDL_PRESSED;
        down.key.keysym.scancode = (SDL_Scancode)code;
        down.key.keysym.sym = SDL_GetKeyFromScancode((SDL_Scancode)code);
        down.key.windowID = W.window ? SDL_GetWindowID(W.window) : 0;
        SDL_PushEvent(&down);
    }
    W.key_hold[code] = frames;
    rur_tcp_ok(id, nullptr);
}

// The triggers by the names people give them, pressed like buttons.
static int trigger_axis(const char *word)
{
    if (!strcasecmp(word, "lefttrigger")) return SDL_CONTROLLER_AXIS_TRIGGERLEFT;
    if (!strcasecmp(word, "righttrigger")) return SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    return -1;
}

// Parses the pad command's buttons: one button, a chord, or buttons and
// triggers joined by + ("righttrigger", "a+lefttrigger"; "righttrigger+" as
// the bindings write it). A pressed trigger gets full deflection in axes[];
// 0 when a part is unknown or is a stick direction.
static int pad_inputs(const char *text, uint32_t *mask, int16_t axes[RUR_PAD_AXES], uint8_t *axis_set)
{
    *mask = 0;
    *axis_set = 0;
    if (strchr(text, ',')) return 0;
    int32_t code = 0;
    if (rur_pad_parse(text, &code) && code != 0) {
        if (code >= 1 && code <= RUR_PAD_BUTTONS) {
            *mask = 1u << (code - 1);
        } else if (code == RUR_PAD_AXIS_BASE + 2 * SDL_CONTROLLER_AXIS_TRIGGERLEFT + 1 ||
                   code == RUR_PAD_AXIS_BASE + 2 * SDL_CONTROLLER_AXIS_TRIGGERRIGHT + 1) {
            int a = (code - RUR_PAD_AXIS_BASE) / 2;
            axes[a] = 32767;
            *axis_set = (uint8_t)(1u << a);
        } else if (code > RUR_PAD_CHORD_BASE) {
            *mask = (uint32_t)(code - RUR_PAD_CHORD_BASE);
        }
        return *mask || *axis_set;
    }
    char copy[128];
    snprintf(copy, sizeof copy, "%s", text);
    for (char *p = copy; p;) {
        char *plus = strchr(p, '+');
        if (plus) *plus = 0;
        int a = trigger_axis(p);
        if (a >= 0) {
            axes[a] = 32767;
            *axis_set |= (uint8_t)(1u << a);
        } else if (rur_pad_parse(p, &code) && code >= 1 && code <= RUR_PAD_BUTTONS) {
            *mask |= 1u << (code - 1);
        } else {
            return 0;
        }
        p = plus ? plus + 1 : nullptr;
    }
    return 1;
}

// The pad command's axis: an SDL controller axis name and the value the
// controller reads (a trigger's 0..32767); the axis, or -1 when it is not
// one; *raw the virtual joystick's value for it.
static int pad_axis(const char *line, int16_t *raw)
{
    char name[16];
    long value = 0;
    if (rur_tcp_text(line, "axis", name, sizeof name) != 1 || !isalpha((unsigned char)name[0])) return -1;
    int axis = SDL_GameControllerGetAxisFromString(name);
    bool trigger = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    if (axis < 0 || axis >= RUR_PAD_AXES || rur_tcp_number(line, "value", trigger ? 0 : -32768, 32767, &value) != 1)
        return -1;
    // A trigger's joystick axis spans -32768..32767 for the controller's 0..32767.
    *raw = (int16_t)(trigger ? (value * 2 - 32768 > 32767 ? 32767 : value * 2 - 32768) : value);
    return axis;
}

static void pad(int32_t id, const char *line)
{
    char buttons[128];
    int16_t raw = 0;
    int axis = -1;
    if (rur_tcp_text(line, "axis", buttons, sizeof buttons) != 0 && (axis = pad_axis(line, &raw)) < 0)
        return rur_tcp_err(id,
                           "pad: axis is leftx, lefty, rightx, righty, lefttrigger or righttrigger, with a value as "
                           "the controller reads it (-32768..32767, a trigger 0..32767)");
    int listed = rur_tcp_text(line, "buttons", buttons, sizeof buttons);
    if (listed != 1 && !(listed == 0 && axis >= 0))
        return rur_tcp_err(id,
                           "pad: buttons is SDL controller button names joined by + (\"leftshoulder\", \"a+start\")");
    uint32_t mask = 0;
    int16_t axes[RUR_PAD_AXES] = {};
    uint8_t axis_set = 0;
    if (listed == 1 && !pad_inputs(buttons, &mask, axes, &axis_set))
        return rur_tcp_err(id, "pad: unknown button names");
    if (axis >= 0) {
        axes[axis] = raw;
        axis_set |= (uint8_t)(1u << axis);
    }
    int32_t frames;
    if (!hold_frames(id, "pad", line, &frames)) return;
    if (!vpad_attach()) return rur_tcp_err(id, "pad: no virtual controller");
    SDL_PumpEvents();
    open_pads();
    vpad_press(mask, frames);
    for (int a = 0; a < RUR_PAD_AXES; a++)
        if (axis_set >> a & 1) vpad_push_axis(a, axes[a], frames);
    rur_tcp_ok(id, nullptr);
}

static void action(int32_t id, const char *line)
{
    const RurLoopHost &W = s_host;
    char name[32];
    if (!rur_tcp_str(line, "name", name, sizeof name)) return rur_tcp_err(id, "action: name");
    long player = 1;
    int32_t frames;
    if (!hold_frames(id, "action", line, &frames)) return;
    // The window counts a hold down before it reads it (frames - 1
    // iterations held): a hold of one is held for one iteration all the
    // same, or its shortcut would never fire.
    if (frames < 2) frames = 2;
    bool bad_player = rur_tcp_number(line, "player", LONG_MIN, LONG_MAX, &player) < 0;
    for (int i = 0; i < RUR_SHORTCUTS && !bad_player; i++)
        if (!strcmp(name, rur_shortcut_key(i))) {
            W.shortcut_hold[i] = frames;
            return rur_tcp_ok(id, nullptr);
        }
    for (int i = 0; i < RUR_BUTTONS; i++)
        if (!strcmp(name, rur_button_key(i)) && !bad_player && (player == 1 || player == 2)) {
            W.button_hold[(player - 1) * 8 + i] = frames;
            return rur_tcp_ok(id, nullptr);
        }
    rur_tcp_err(id, "action: a shortcut (disk, menu, fast_forward, screenshot, fullscreen) or a button (a ... right)");
}

static void disk(int32_t id, const char *line)
{
    char what[16] = "press";
    long side = -1;
    if (rur_tcp_text(line, "do", what, sizeof what) < 0) what[0] = 0;   // refused below
    // A side beyond any disk (or no number) is refused like a negative one.
    bool bad_side = rur_tcp_number(line, "side", LONG_MIN, LONG_MAX, &side) < 0 || side > INT_MAX - 1;
    if (!s_host.is_fds) return rur_tcp_err(id, "disk: not a disk program");
    if (bad_side) side = -1;
    uint64_t now = SDL_GetTicks64();
    int64_t frame = *s_host.frame;
    int r;
    if (!strcmp(what, "press")) r = !bad_side && rur_host_disk_press(now, frame);
    else if (!strcmp(what, "choose")) r = side >= 0 && rur_host_disk_choose(now, frame, (int)side);
    else if (!strcmp(what, "eject")) r = !bad_side && rur_host_disk_eject(frame);
    else if (!strcmp(what, "insert")) r = side >= 0 && rur_host_disk_insert(frame, (int)side);
    else return rur_tcp_err(id, "disk: do is press, choose, eject or insert");
    if (!r) return rur_tcp_err(id, "disk: refused (see the drive state)");
    rur_tcp_ok(id, nullptr);
}

static void menu(int32_t id, const char *line)
{
    if (!s_host.ui_ready) return rur_tcp_err(id, "menu: this window has no runtime menu");
    static const struct {
        const char *word;
        OstrelRuntimeUiInput input;
    } NAV[] = {{"toggle", OSTREL_RUNTIME_UI_INPUT_MENU},  {"back", OSTREL_RUNTIME_UI_INPUT_BACK},
               {"up", OSTREL_RUNTIME_UI_INPUT_UP},        {"down", OSTREL_RUNTIME_UI_INPUT_DOWN},
               {"left", OSTREL_RUNTIME_UI_INPUT_LEFT},    {"right", OSTREL_RUNTIME_UI_INPUT_RIGHT},
               {"accept", OSTREL_RUNTIME_UI_INPUT_ACCEPT}};
    char nav[16];
    int has_nav = rur_tcp_text(line, "nav", nav, sizeof nav), known = 0;
    OstrelRuntimeUiInput code = OSTREL_RUNTIME_UI_INPUT_MENU;
    if (has_nav) {
        for (const auto &n : NAV)
            if (has_nav > 0 && !strcmp(nav, n.word)) code = n.input, known = 1;
        if (!known) return rur_tcp_err(id, "menu: nav is toggle, back, up, down, left, right or accept");
    }
    uint8_t open = 0;
    int has_open = rur_tcp_switch(line, "open", &open);
    if (has_open < 0) return rur_tcp_err(id, "menu: open is true or false");
    if (has_open && open != (rur_ui_menu_open() != 0)) rur_ui_toggle_menu();
    if (known) rur_ui_nav(code, 0);
    rur_tcp_ok(id, rur_ui_menu_open() ? "\"open\":true" : "\"open\":false");
}

static void hle(int32_t id, const char *line)
{
    const RurLoopHost &W = s_host;
    char axis[32], value[16];
    if (!rur_tcp_str(line, "axis", axis, sizeof axis) || !rur_tcp_str(line, "value", value, sizeof value))
        return rur_tcp_err(id, "hle: axis (auto-swap, fast-load, ...) and value (on, off, default)");
    int index = -1;
    for (const nes_fds_hle_axis &a : nes_fds_hle_axes)
        if (!strcmp(axis, a.word)) index = a.index;
    if (index < 0) return rur_tcp_err(id, "hle: unknown axis");
    int v = !strcmp(value, "on") ? 1 : !strcmp(value, "off") ? 0 : -1;
    (index == 0 ? W.settings->fds_auto_swap : W.settings->fds_fast_load) = (int8_t)v;
    rur_host_hle_user_set(index, v);
    // The choice holds for the run either way; the client is told when the
    // file could not keep it, as the menu tells the player.
    char why[300];
    if (!W.save_settings(why, sizeof why)) {
        char e[400];
        snprintf(e, sizeof e, "hle: %s (the setting holds for this run)", why);
        return rur_tcp_err(id, e);
    }
    char text[97], quoted[600], f[640];
    snprintf(text, sizeof text, "%s", rur_host_hle_text());
    rur_tcp_quote(text, quoted, sizeof quoted);
    snprintf(f, sizeof f, "\"hle\":%s", quoted);
    rur_tcp_ok(id, f);
}

// The path member of a file command, in path (OUTPUT_PATH bytes): 1 when
// it is a string of 1 to OUTPUT_PATH - 1 bytes; else 0 after the error
// reply (usage, or the limit when it is longer).
enum { OUTPUT_PATH = 1024 };
static int path_member(int32_t id, const char *command, const char *usage, const char *line, char *path)
{
    int r = rur_tcp_text(line, "path", path, OUTPUT_PATH);
    if (r == 1 && path[0]) return 1;
    std::vector<char> whole(strlen(line) + 1);
    char e[160];
    if (r < 0 && rur_tcp_text(line, "path", whole.data(), whole.size()) == 1)
        snprintf(e, sizeof e, "%s: path is longer than the %d bytes a path may be", command, OUTPUT_PATH - 1);
    else snprintf(e, sizeof e, "%s", usage);
    rur_tcp_err(id, e);
    return 0;
}

static void shot_reply(int32_t id, const char *path, int w, int h)
{
    char quoted[6200], f[6300];
    rur_tcp_quote(path, quoted, sizeof quoted);
    snprintf(f, sizeof f, "\"path\":%s,\"size\":[%d,%d]", quoted, w, h);
    rur_tcp_ok(id, f);
}

static void screenshot(int32_t id, const char *line)
{
    char layer[16] = "picture", path[OUTPUT_PATH];
    if (rur_tcp_text(line, "layer", layer, sizeof layer) < 0) layer[0] = 0;   // refused below
    if (!path_member(id, "screenshot", "screenshot: path", line, path)) return;
    if (strcmp(layer, "picture") != 0 && strcmp(layer, "ui") != 0)
        return rur_tcp_err(id, "screenshot: layer is picture (the game alone) or ui (what the window presents)");
    if (refuse_output(id, "screenshot", path)) return;
    if (!strcmp(layer, "picture")) {
        int w = 0, h = 0;
        const uint32_t *px = s_host.take_picture(&w, &h);
        if (!px) return rur_tcp_err(id, "cannot write the file: no picture to take");
        if (write_png_output(id, path, px, w, h)) shot_reply(id, path, w, h);
        return;
    }
    snprintf(s_ui_shot_path, sizeof s_ui_shot_path, "%s", path);
    s_ui_shot_id = id;
    s_ui_shot_ticket = rur_tcp_defer();
    s_host.redraw();   // a paused menu is drawn again for it
}

int rur_tcp_ui_shot_pending(void) { return s_ui_shot_path[0] != 0; }

void rur_tcp_ui_shot_present(void)
{
    if (!s_ui_shot_path[0]) return;
    int32_t id = s_ui_shot_id;
    s_ui_shot_id = -1;
    char path[OUTPUT_PATH];
    snprintf(path, sizeof path, "%s", s_ui_shot_path);
    s_ui_shot_path[0] = 0;
    // The client that asked is gone: nothing is written for it.
    if (!rur_tcp_resume(s_ui_shot_ticket)) return;
    int w = 0, h = 0;
    uint32_t *px = s_host.read_output(&w, &h);
    if (!px) {
        char e[300];
        snprintf(e, sizeof e, "cannot read the window: %s", SDL_GetError());
        return rur_tcp_err(id, e);
    }
    rur_tcp_charge((uint64_t)w * (uint64_t)h * 4);   // read back from the renderer
    // Looked at again: the path may have changed since the request.
    if (refuse_output(id, "screenshot", path)) {
        free(px);
        return;
    }
    int ok = write_png_output(id, path, px, w, h);
    free(px);
    if (ok) shot_reply(id, path, w, h);
}

static void read_ram(int32_t id, const char *line)
{
    long addr = 0, len = 1;
    // Both small before they are added: no sum can overflow.
    if (rur_tcp_number(line, "addr", 0, 65535, &addr) < 0 || rur_tcp_number(line, "len", 1, 4096, &len) < 0 ||
        addr > 65536 - len)
        return rur_tcp_err(id, "read_ram: addr, len (<= 4096)");
    char f[8 + 2 * 4096 + 2];
    size_t used = (size_t)snprintf(f, sizeof f, "\"hex\":\"");
    for (long i = 0; i < len; i++) {
        uint8_t b = 0;
        if (!rur_debug_peek((uint16_t)((addr + i) & 0xFFFF), &b)) b = 0;
        used += (size_t)snprintf(f + used, sizeof f - used, "%02X", b);
    }
    snprintf(f + used, sizeof f - used, "\"");
    rur_tcp_ok(id, f);
}

static void ring_dump(int32_t id, const char *line)
{
    char path[OUTPUT_PATH];
    long first = 0, last = -1;
    if (!path_member(id, "ring_dump", "ring_dump: path [first, last]", line, path)) return;
    // Frames are 32-bit: a larger number would wrap to another frame.
    if (rur_tcp_number(line, "first", LONG_MIN, 0xFFFFFFFFL, &first) < 0 ||
        rur_tcp_number(line, "last", LONG_MIN, 0xFFFFFFFFL, &last) < 0)
        return rur_tcp_err(id, "ring_dump: path [first, last]");
    if (refuse_output(id, "ring_dump", path)) return;
    // A regular file only, replaced whole when the dump is complete.
    HostOutput out = command_output("ring_dump", path, "the file");
    FILE *f = host_output_open(&out, 0);
    if (!f) return (void)unwritten(id, out);
    rur_ring_dump(f, (uint32_t)(first < 0 ? 0 : first), last < 0 ? 0xFFFFFFFFu : (uint32_t)last);
    long size = ftell(f);
    rur_tcp_charge(size > 0 ? (uint64_t)size : 0);
    if (host_output_finish(&out)) rur_tcp_ok(id, nullptr);
    else unwritten(id, out);
}

static void frame_reply(int32_t id)
{
    char f[32];
    snprintf(f, sizeof f, "\"frame\":%ld", (long)*s_host.frame);
    rur_tcp_ok(id, f);
}

// Writes the machine's state over path as the save-state service does
// (whole, synced, renamed over it), with the check of what the rename
// replaces.
static void save_state(int32_t id, const char *line)
{
    char path[OUTPUT_PATH], error[256] = "";
    if (!path_member(id, "save_state", "save_state: path", line, path)) return;
    if (refuse_output(id, "save_state", path)) return;
    uint8_t *blob = nullptr;
    size_t size = 0;
    if (!rur_state_save(&blob, &size, error, sizeof error)) return rur_tcp_err(id, error[0] ? error : "cannot save");
    HostOutput out = command_output("save_state", path, "the save state file");
    FILE *f = host_output_open(&out, 0);
    bool ok = f && fwrite(blob, 1, size, f) == size && fflush(f) == 0 && fsync(fileno(f)) == 0;
    free(blob);
    if (f && !ok) host_output_fail(&out);
    if (!ok) return (void)unwritten(id, out);
    rur_tcp_charge(size);
    if (host_output_finish(&out)) frame_reply(id);
    else unwritten(id, out);
}

// Loads the state file at path. What cannot be a state of this program is
// refused on its header, and what is longer than any state of this machine
// on its size, before the rest is read; the server is charged with the
// bytes read, never with those of a file refused unread. Only a file that
// loaded is a save state the run read, which no output of another kind
// replaces.
static void load_state(int32_t id, const char *line)
{
    char path[OUTPUT_PATH], error[256] = "";
    if (!path_member(id, "load_state", "load_state: path", line, path)) return;
    uint64_t bytes_read = 0;
    int r = rur_state_load_file_counted(path, &bytes_read, error, sizeof error);
    rur_tcp_charge(bytes_read);
    if (!r) return rur_tcp_err(id, error[0] ? error : "cannot load");
    rur_sdl_state_loaded(1);
    frame_reply(id);
}

static const char *const MODES[] = {"stock", "16:9", "21:9", "32:9", "fit"};

static void video(int32_t id, const char *line)
{
    const RurLoopHost &W = s_host;
    char mode[16];
    int has_mode = rur_tcp_text(line, "mode", mode, sizeof mode);
    if (has_mode < 0) return rur_tcp_err(id, "video: mode is stock, 16:9, 21:9, 32:9 or fit");
    if (has_mode) {
        for (char *p = mode; *p; p++) {
            *p = (char)tolower((unsigned char)*p);
            if (*p == 'x' || *p == '-' || *p == '_') *p = ':';
        }
        static const struct {
            const char *word;
            int mode;
        } WORDS[] = {{"stock", 0}, {"4:3", 0},  {"off", 0}, {"0", 0},        {"16:9", 1},
                     {"21:9", 2},  {"32:9", 3}, {"fit", 4}, {"adaptive", 4}, {"auto", 4}};
        int m = -1;
        for (const auto &w : WORDS)
            if (!strcmp(mode, w.word)) m = w.mode;
        if (m < 0) return rur_tcp_err(id, "video: mode is stock, 16:9, 21:9, 32:9 or fit");
        rur_video_set_mode((uint32_t)m);
    }
    int mode_now = rur_video_mode(), ow = 0, oh = 0;
    if (W.renderer) SDL_GetRendererOutputSize(W.renderer, &ow, &oh);
    char f[300];
    snprintf(f, sizeof f, "\"mode\":\"%s\",\"width\":%d,\"native_x0\":%d,\"drawable\":[%d,%d],\"compositor\":%s",
             mode_now >= 0 && mode_now <= 4 ? MODES[mode_now] : "?", rur_video_width(), rur_video_native_x0(), ow, oh,
             tf(rur_render_has_compositor()));
    rur_tcp_ok(id, f);
}

static void window_size(int32_t id, const char *line)
{
    long w = 0, h = 0;
    if (!rur_tcp_long(line, "w", &w) || !rur_tcp_long(line, "h", &h) || w < 64 || w > 8192 || h < 60 || h > 8192)
        return rur_tcp_err(id, "window_size: w, h");
    // Never larger than the screen it is on: a window of thousands of
    // pixels a side would take the game's pace with every present.
    SDL_Rect screen;
    if (s_host.window && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(s_host.window), &screen) == 0 &&
        (w > screen.w || h > screen.h)) {
        char e[120];
        snprintf(e, sizeof e, "window_size: at most %dx%d, the size of the screen", screen.w, screen.h);
        return rur_tcp_err(id, e);
    }
    if (s_host.window) SDL_SetWindowSize(s_host.window, (int)w, (int)h);
    rur_tcp_ok(id, nullptr);
}

static void mod_stats(int32_t id, const char *)
{
    uint64_t hooks[3] = {}, mods[4] = {}, render[3] = {};
    rur_hooks_stats(-1, hooks);
    rur_mod_stats(mods);
    rur_render_stats(render);
    char f[600];
    snprintf(f, sizeof f,
             "\"hook_sites\":%u,\"armed\":%s,\"fired\":%llu,\"handled\":%llu,\"mismatched\":%llu,\"scopes\":%llu,"
             "\"calls\":%llu,\"call_cycles\":%llu,\"call_failures\":%llu,\"composed\":%llu,\"pillarboxed\":%llu,"
             "\"native\":%llu",
             (unsigned)rur_native_hook_site_count, tf(rur_hooks_armed), (unsigned long long)hooks[0],
             (unsigned long long)hooks[1], (unsigned long long)hooks[2], (unsigned long long)mods[0],
             (unsigned long long)mods[1], (unsigned long long)mods[3], (unsigned long long)mods[2],
             (unsigned long long)render[0], (unsigned long long)render[1], (unsigned long long)render[2]);
    rur_tcp_ok(id, f);
}

static void quit(int32_t id, const char *)
{
    rur_tcp_ok(id, nullptr);
    s_host.request_quit();
}

void rur_tcp_window_start(const RurLoopHost *host)
{
    s_host = host ? *host : RurLoopHost{};
    const RurLoopHost &W = s_host;
    if (W.tcp_port < 1) return;
    static const struct {
        const char *name, *summary;
        rur_tcp_handler handler;
    } COMMANDS[] = {
        {"ping", "liveness; the frame counter", ping},
        {"zapper", "aim x/y, trigger, mouse true; optional window_x/window_y", zapper},
        {"state", "frame, menu, drive, toast, HLE, disk save, bindings, build", state},
        {"key", "hold an SDL key through the bindings: name, frames", key},
        {"pad", "hold virtual game controller buttons: buttons (a+start), frames", pad},
        {"action", "hold an action: name (a..right, disk, menu, ...), player, frames", action},
        {"disk", "the drive: do press|choose|eject|insert, side", disk},
        {"menu", "the runtime menu: open true|false, nav up|down|left|right|accept|back|toggle", menu},
        {"hle", "an HLE axis as the menu sets it: axis, value on|off|default", hle},
        {"screenshot", "layer picture (the game) | ui (what the window presents), path", screenshot},
        {"read_ram", "CPU address space bytes: addr, len", read_ram},
        {"ring_dump", "the always-on event ring to a file: path, first, last", ring_dump},
        {"save_state", "write a save state (rur_state): path", save_state},
        {"load_state", "load a save state: path", load_state},
        {"video", "the presented width: mode stock|16:9|21:9|32:9|fit (optional)", video},
        {"window_size", "resize the window (Fit follows its drawable): w, h", window_size},
        {"mod_stats", "hook sites, isolated calls, compositor counts", mod_stats},
        {"quit", "close the window (the disk save is written first)", quit},
    };
    for (const auto &c : COMMANDS) rur_tcp_register(c.name, c.summary, c.handler);
    static const char *const MOVE_FILES[] = {"screenshot", "ring_dump", "save_state", "load_state"};
    for (const char *name : MOVE_FILES) rur_tcp_moves_files(name);
    if (W.extras && W.extras->tcp_register) W.extras->tcp_register(W.extras->user);
    s_ui_shot_id = -1;
    s_ui_shot_path[0] = 0;
    if (rur_tcp_start(W.tcp_port)) {
        // Also on stderr: a debug.ini beside the settings file is enough to
        // open the port, and a player should see that it is open.
        printf("[rur tcp] listening on 127.0.0.1:%d\n", W.tcp_port);
        fprintf(stderr, "[rur tcp] listening on 127.0.0.1:%d\n", W.tcp_port);
    } else {
        fprintf(stderr, "[rur tcp] cannot listen on port %d\n", W.tcp_port);
    }
    fflush(stdout);
}
