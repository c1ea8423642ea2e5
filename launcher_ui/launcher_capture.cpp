/* launcher_capture.cpp - capture routing of the launcher loop: the event
 * that completes, unbinds or cancels a running capture, and the per-frame
 * pad checks. Everything read and changed lives in the model; on the
 * settings route (bindings in the settings record, any console but the
 * PlayStation) values go through the model's capture writers, otherwise
 * through the bindings layer into the console's binding store. The other
 * consoles' rules are in consoles/capture_consoles.cpp. */
#include "launcher_ui/launcher_capture.h"

#include <cstring>

#include "launcher/binds_layer.h"
#include "launcher/input_capture.h"
#include "launcher_ui/consoles/capture_consoles.h"
#include "launcher_ui/controller_config.h"
#include "launcher_ui/launcher_loop.h"

/* Escape cancelled a capture in this batch of events; in the frame drawn. */
static int s_escape_seen, s_escape_frame;
/* A pad capture ran: the pads stay away from the interface until what it
 * held is let go; s_held_pad is the pad whose input it took last (-1 for
 * none), whose sticks count too. */
static int s_pads_held, s_held_pad = -1;

static bool settings_route(const LauncherModel *m)
{
    return m->bindings_in_settings && !launcher_ui_capture_keeps_store(m);
}

static bool two_key_slots(const LauncherModel *m) { return m->profile && m->profile->key_slots > 1; }

static int cfg_player(const LauncherModel *m)
{
    return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
}

static void advance_or_end(LauncherModel *m)
{
    if (m->map_all_active) launcher_model_map_all_advance(m);
    else launcher_model_cancel_capture(m);
}

static int axis_value(int axis, int value) { return 100 + 2 * axis + (value > 0 ? 1 : 0); }

static bool deliberate(int value)
{
    return value >= LAUNCHER_CAPTURE_AXIS_THRESHOLD || value <= -LAUNCHER_CAPTURE_AXIS_THRESHOLD;
}

int launcher_ui_capture_active(const LauncherModel *m)
{
    return m && (m->capture_active || m->hotkey_capture || m->camera_capture);
}

static bool pad_capture(const LauncherModel *m) { return m && m->capture_active && m->capture_pad; }

int launcher_ui_capture_pad_rests(int pad) { return !launcher_input_gamepad_held(pad, LAUNCHER_NAV_STICK_LEVEL); }

/* The polled pads let go of what the pad capture held: no button held on
 * any, and the sticks and triggers of the pad it took short of the level
 * Dear ImGui reads as pushed (another pad's resting stick is not the
 * capture's). */
static bool pads_let_go(void)
{
    int count = 0;
    const LauncherPadInfo *pads = launcher_ui_loop_pads(&count);
    for (int i = 0; pads && i < count; ++i) {
        int id = pads[i].instance_id;
        if (id == s_held_pad ? !launcher_ui_capture_pad_rests(id) : launcher_input_gamepad_button_mask(id) != 0)
            return false;
    }
    return true;
}

int launcher_ui_capture_escaped(void) { return s_escape_frame; }

/* Backspace: the running capture's binding becomes unbound. */
static void unbind(LauncherModel *m)
{
    int player = cfg_player(m) + 1;
    if (m->camera_capture) {
        launcher_binds_set_camera(m, m->camera_index, 0);
        launcher_model_cancel_camera_capture(m);
    } else if (m->hotkey_capture) {
        launcher_binds_set_hotkey(m, m->hotkey_index, 0, 0);
        launcher_model_cancel_hk_capture(m);
    } else if (m->capture_active && m->capture_pad) {
        if (m->capture_shortcut || settings_route(m)) launcher_model_set_captured_pad(m, 0);
        else launcher_binds_set_pad_button(m, player, m->capture_index, 0, 0, 0);
        advance_or_end(m);
    } else if (m->capture_active) {
        if (m->capture_shortcut || settings_route(m)) launcher_model_set_captured_key(m, 0);
        else if (two_key_slots(m)) launcher_binds_set_button_slot(m, player, m->capture_index, m->capture_slot, 0);
        else launcher_binds_set_button(m, player, m->capture_index, 0);
        advance_or_end(m);
    }
}

/* A host shortcut captured from a pad: one button, a chord of the buttons
 * held with it, or a stick direction. */
static void shortcut_pad(LauncherModel *m, const SDL_Event *e)
{
    if (e->type == SDL_CONTROLLERAXISMOTION) {
        if (!deliberate(e->caxis.value)) return;
        s_held_pad = e->caxis.which;
        launcher_model_set_captured_pad(m, axis_value(e->caxis.axis, e->caxis.value));
        launcher_model_cancel_capture(m);
    } else if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        s_held_pad = e->cbutton.which;
        int b = e->cbutton.button;
        unsigned mask = (unsigned)launcher_input_gamepad_button_mask(e->cbutton.which);
        if (b < 32) mask |= 1u << b;
        if (mask & (mask - 1)) {
            if (mask > 0x7fffffffu - 1000u) return; /* no such buttons: the value would not fit */
            launcher_model_set_captured_pad(m, (int)(1000u + mask));
        } else {
            if (strcmp(settings_pad_button_label(b), "select") == 0) return;
            launcher_model_set_captured_pad(m,
                                            launcher_model_assist_pad_button_capture_binding(m, m->capture_index, b));
        }
        launcher_model_cancel_capture(m);
    }
}

static bool connected(const LauncherPadInfo *pads, int count, int instance)
{
    for (int i = 0; pads && i < count; ++i)
        if (pads[i].instance_id == instance) return true;
    return false;
}

/* A player's pad among the polled ones: the pad opened for the player
 * while it is connected, else the pad with the player's GUID that is not
 * another player's open pad: none was opened in this run, or the player's
 * was unplugged and came back as a new instance (a capture listening then
 * takes it as it took it before). -1 for none. */
static int connected_player_pad(const LauncherModel *m, int p, const LauncherPadInfo *pads, int count)
{
    if (m->pad_index[p] != 0 && connected(pads, count, m->pad_index[p])) return m->pad_index[p];
    const char *guid = m->settings.Guid[p];
    if (m->settings.Source[p] != 2 || !guid[0]) return -1;
    for (int i = 0; pads && i < count; ++i) {
        if (strcmp(pads[i].guid, guid) != 0) continue;
        bool taken = false;
        for (int q = 0; q < 8; ++q) taken |= q != p && m->pad_index[q] != 0 && m->pad_index[q] == pads[i].instance_id;
        if (!taken) return pads[i].instance_id;
    }
    return -1;
}

/* The pad whose events a player's capture takes; -1 for any pad. */
static int expected_pad(const LauncherModel *m, const LauncherPadInfo *pads, int pad_count)
{
    return connected_player_pad(m, cfg_player(m), pads, pad_count);
}

static void map_all_rest_test(LauncherModel *m, int instance)
{
    if (launcher_ui_capture_pad_rests(instance)) m->map_all_pad = 0;
}

static void player_pad(LauncherModel *m, const SDL_Event *e, const LauncherPadInfo *pads, int pad_count)
{
    int instance;
    if (e->type == SDL_CONTROLLERAXISMOTION) instance = e->caxis.which;
    else if (e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONUP) instance = e->cbutton.which;
    else return;
    int want = expected_pad(m, pads, pad_count);
    if (want >= 0 && instance != want) return;
    if (want < 0 && launcher_ui_capture_own_pad_only(m)) return;
    int player = cfg_player(m) + 1;

    if (e->type == SDL_CONTROLLERBUTTONUP) {
        if (m->map_all_pad) map_all_rest_test(m, instance);
        return;
    }
    if (m->map_all_pad) {
        map_all_rest_test(m, instance);
        return;
    }
    if (launcher_ui_capture_refuses(m, e)) return;
    if (e->type == SDL_CONTROLLERAXISMOTION) {
        int axis = e->caxis.axis, value = e->caxis.value;
        if (!deliberate(value)) return;
        s_held_pad = instance;
        if (settings_route(m)) launcher_model_set_captured_pad(m, axis_value(axis, value));
        else launcher_binds_set_pad_button(m, player, m->capture_index, 2, axis, value < 0 ? -1 : 1);
        advance_or_end(m);
        return;
    }
    s_held_pad = instance;
    int b = e->cbutton.button;
    if (settings_route(m)) launcher_model_set_captured_pad(m, b + 1);
    else launcher_binds_set_pad_button(m, player, m->capture_index, 1, b, 0);
    advance_or_end(m);
}

static void player_key(LauncherModel *m, const SDL_Event *e)
{
    int player = cfg_player(m) + 1;
    if (e->type == SDL_KEYDOWN) {
        if (e->key.repeat && m->map_all_active) return;
        int code = e->key.keysym.scancode;
        if (settings_route(m) || (m->bindings_in_settings && m->capture_shortcut))
            launcher_model_set_captured_key(m, code);
        else if (two_key_slots(m)) launcher_ui_capture_slot_key(m, player, code);
        else launcher_binds_set_button(m, player, m->capture_index, code);
        advance_or_end(m);
    } else if (e->type == SDL_MOUSEBUTTONDOWN) {
        int b = e->button.button;
        if (!two_key_slots(m) || !m->capture_armed || b < 1 || b > 5) return;
        launcher_binds_set_button_slot(m, player, m->capture_index, m->capture_slot, 512 + b);
        advance_or_end(m);
    }
}

int launcher_ui_capture_route_event(LauncherModel *m, const SDL_Event *e, const LauncherPadInfo *pads, int pad_count)
{
    if (!launcher_ui_capture_active(m)) return 0;
    if (pad_capture(m)) s_pads_held = 1;
    if (!e) return 1;
    /* Releases go on to the interface: a release never clicks, and the
     * release of the click that started this capture must reach it, or the
     * interface would hold the button and miss the next click. */
    if (e->type == SDL_MOUSEBUTTONUP || e->type == SDL_KEYUP) return 0;
    bool key_down = e->type == SDL_KEYDOWN;
    if (key_down && e->key.keysym.sym == SDLK_ESCAPE) {
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        s_escape_seen = 1;
        return 1;
    }
    if (key_down && e->key.keysym.sym == SDLK_BACKSPACE && !e->key.repeat) {
        unbind(m);
        return 1;
    }
    if (m->camera_capture) {
        if (key_down) {
            launcher_binds_set_camera(m, m->camera_index, e->key.keysym.scancode);
            launcher_model_cancel_camera_capture(m);
        }
        return 1;
    }
    if (m->capture_active) {
        if (m->capture_pad && m->capture_shortcut && m->bindings_in_settings) shortcut_pad(m, e);
        else if (m->capture_pad) player_pad(m, e, pads, pad_count);
        else player_key(m, e);
        return 1;
    }
    if (m->hotkey_capture && key_down) {
        int sc = e->key.keysym.scancode;
        if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) return 1;
        launcher_binds_set_hotkey(m, m->hotkey_index, e->key.keysym.sym, e->key.keysym.mod);
        launcher_model_cancel_hk_capture(m);
    }
    return 1;
}

int launcher_ui_capture_player_pad(const LauncherModel *m, int p)
{
    if (!m || p < 0 || p > 7) return -1;
    int count = 0;
    const LauncherPadInfo *pads = launcher_ui_loop_pads(&count);
    int pad = connected_player_pad(m, p, pads, count);
    if (pad >= 0) return pad;
    if (m->pad_index[p] != 0) return m->pad_index[p];
    if (m->settings.Source[p] != 2) return -1;
    if (!m->settings.Guid[p][0]) return m->settings.PadNumber[p] > 0 ? m->settings.PadNumber[p] - 1 : -1;
    return -1;
}

int launcher_ui_capture_holds_pads(void) { return s_pads_held; }

void launcher_ui_capture_frame(LauncherModel *m)
{
    s_escape_frame = s_escape_seen;
    s_escape_seen = 0;
    if (pad_capture(m)) {
        s_pads_held = 1;
    } else if (s_pads_held && !launcher_ui_capture_active(m) && pads_let_go()) {
        s_pads_held = 0;
        s_held_pad = -1;
    }
    if (!m || !m->capture_active || !m->capture_pad) return;
    int p = cfg_player(m);
    int pad = launcher_ui_capture_player_pad(m, p);
    if (m->map_all_pad) {
        if (pad >= 0 && launcher_ui_capture_pad_rests(pad)) m->map_all_pad = 0;
        return;
    }
    int button = launcher_ui_capture_held_dpad(m, pad);
    if (button >= 0) {
        s_held_pad = pad;
        launcher_binds_set_pad_button(m, p + 1, m->capture_index, 1, button, 0);
        advance_or_end(m);
    }
}
