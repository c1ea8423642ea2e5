/* input_capture.cpp - input sources of the players and the capture state
 * machine of the controller pages. At most one of a button (or shortcut)
 * capture, a hotkey capture and a camera-key capture runs: each begin ends
 * the others. A captured value goes straight into the working settings
 * (bindings live in the settings record); the loop ends the capture. */
#include "launcher/input_capture.h"

#include <algorithm>
#include <cstring>

// Every player-indexed call clamps the player to 0..7, and nearly every call does nothing when the
// model is null. Device calls keep the pad's index and display name on the model and write Source,
// PadNumber and Guid into the settings. A capture is started by a begin call, which sets
// capture_active, capture_index and the pad, shortcut and slot flags. The set_captured calls then
// write the value through capture_target into the chosen key, pad or shortcut table until
// cancel_capture clears the state. For the psx profile, map-all chains 24 captures, one per
// advance, following kPsxGamepadBindOrder.
static const char *const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A",     "B",
                                             "X",  "Y",    "L",    "R",     "Start", "Select"};
static const char *const kHotkeyNames[18] = {"Fullscreen",
                                             "Reset",
                                             "Pause",
                                             "Pause (dimmed)",
                                             "Fast-forward",
                                             "Window bigger",
                                             "Window smaller",
                                             "Volume up",
                                             "Volume down",
                                             "FPS readout",
                                             "Toggle renderer",
                                             "Solar level up",
                                             "Solar level down",
                                             "Resume live solar",
                                             "Rewind",
                                             "Save states menu",
                                             "Open launcher",
                                             "Fast-forward toggle"};
static const char *const kViewNames[8] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                          "Mods",      "Assist Tools", "Credits",    "Lobby"};
static const char *const kSrcNames[3] = {"None", "Keyboard", "Gamepad"};
// Profile button indices in the order map-all asks for them; each of 0..23 appears exactly once.
static const int kPsxGamepadBindOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                             20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

static int profile_buttons(const LauncherModel *m)
{
    // Without a profile the count is 12, matching kButtonNames. A profile's count is clamped to
    // 0..24.
    return m->profile ? std::clamp(m->profile->button_count, 0, 24) : 12;
}

/* Without a profile mode table, pad modes chosen per player follow the device. */
static int follows_device(const LauncherModel *m)
{
    return m->has_pad_modes && m->pad_mode_per_player && !(m->profile && m->profile->pad_modes);
}

/* ---- Sources and options --------------------------------------------------- */

void launcher_model_set_source(LauncherModel *m, int player, int source, int pad, const char *name, const char *guid)
{
    if (!m) return;
    int p = std::clamp(player, 0, 7);
    LauncherSettings *s = &m->settings;
    s->Source[p] = std::clamp(source, 0, 2);
    // PadNumber is the pad index plus one, so pad 0 is stored as 1 and the value 0 is left for the
    // other sources, which clear it below.
    if (s->Source[p] == 2) {
        m->pad_index[p] = pad;
        s->PadNumber[p] = pad + 1;
        copy_str(m->pad_names[p], sizeof m->pad_names[p], name ? name : "Gamepad");
        copy_str(s->Guid[p], sizeof s->Guid[p], guid);
    } else {
        m->pad_index[p] = 0;
        s->PadNumber[p] = 0;
        m->pad_names[p][0] = 0;
        s->Guid[p][0] = 0;
    }
    // A pad mode that follows the device becomes 2 for keyboard and 1 for gamepad. Source 0 leaves
    // the mode as it was.
    if (follows_device(m)) {
        if (s->Source[p] == 1) s->PadMode[p] = 2;
        else if (s->Source[p] == 2) s->PadMode[p] = 1;
    }
}

void launcher_model_cycle_player_src(LauncherModel *m, int player)
{
    if (!m) return;
    int p = std::clamp(player, 0, 7);
    // Cycles 0 → 1 → 2 → 0. A stored value out of range is clamped first, so 5 becomes 2 and moves
    // on to 0.
    int next = (std::clamp(m->settings.Source[p], 0, 2) + 1) % 3;
    // Gamepad reuses the pad index, name and GUID the model still holds. After a switch through
    // keyboard the index is 0 and the name is empty, which set_source turns into pad 0 named
    // "Gamepad".
    if (next == 2)
        launcher_model_set_source(m, p, 2, m->pad_index[p], m->pad_names[p][0] ? m->pad_names[p] : nullptr,
                                  m->settings.Guid[p]);
    else launcher_model_set_source(m, p, next, 0, nullptr, nullptr);
}

void launcher_model_set_deadzone(LauncherModel *m, int player, int percent)
{
    if (m) m->settings.Deadzones[std::clamp(player, 0, 7)] = std::clamp(percent, 0, 100);
}

void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta)
{
    if (!m) return;
    int p = std::clamp(player, 0, 7);
    // The stored value and the delta are both clamped before adding, so the sum stays small. For
    // example, 95 + 10 gives 105, which clamps to 100.
    m->settings.Deadzones[p] =
        std::clamp(std::clamp(m->settings.Deadzones[p], 0, 100) + std::clamp(delta, -100, 100), 0, 100);
}

void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode)
{
    if (!m || !m->has_pad_modes || !m->pad_mode_per_player) return;
    // Only two pad-mode slots exist: player 0 uses slot 0 and every other player shares slot 1.
    int p = player == 0 ? 0 : 1;
    LauncherSettings *s = &m->settings;
    // With a profile table, a mode is stored only if the table lists it; any other mode is
    // ignored.
    if (m->profile && m->profile->pad_modes) {
        for (int i = 0; i < m->profile->pad_mode_count; i++)
            if (m->profile->pad_modes[i].mode == mode) {
                s->PadMode[p] = mode;
                return;
            }
        return;
    }
    // Without a table, mode 2 is always stored. Other modes are stored only when the source is not
    // keyboard: a mode below 2 becomes 1 and a mode above 2 becomes 2 (0 → 1, 3 → 2).
    if (mode == 2) s->PadMode[p] = 2;
    else if (s->Source[p] != 1) s->PadMode[p] = mode < 2 ? 1 : 2;
}

int launcher_model_active_button_count(const LauncherModel *m, int player)
{
    if (!m) return 12;
    // Uses the current mode's own button count. When the mode is missing from the table, or there
    // is no table, it falls back to the whole profile's count.
    if (m->profile && m->profile->pad_modes) {
        int mode = m->settings.PadMode[player == 0 ? 0 : 1];
        for (int i = 0; i < m->profile->pad_mode_count; i++)
            if (m->profile->pad_modes[i].mode == mode) return std::clamp(m->profile->pad_modes[i].button_count, 0, 24);
    }
    return profile_buttons(m);
}

void launcher_model_set_mouse_source(LauncherModel *m, int on)
{
    if (!m || !m->offers_mouse) return;
    // Player 0 is put on the keyboard, which clears any gamepad fields, even when the mouse is
    // being turned off.
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    if (follows_device(m)) m->settings.PadMode[0] = 2;
    m->settings.MouseEnabled = on != 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel *m, float value)
{
    // value == value is false only for NaN, which resets to 0.06. Any other value is clamped to
    // 0.01..0.5.
    if (m) m->settings.MouseSensitivity = value == value ? clampf(value, 0.01f, 0.5f) : 0.06f;
}

void launcher_model_toggle_mouse_invert_x(LauncherModel *m)
{
    if (m) m->settings.MouseInvertX = !m->settings.MouseInvertX;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel *m)
{
    if (m) m->settings.MouseInvertY = !m->settings.MouseInvertY;
}

void launcher_model_set_mouse_bind(LauncherModel *m, int button, int binding)
{
    // Any negative binding is normalised to -1; buttons outside 0..2 are ignored.
    if (m && button >= 0 && button <= 2) m->settings.MouseButtons[button] = binding < 0 ? -1 : binding;
}

void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value)
{
    // NaN resets to 1.0, and any other value is clamped to 0.25..4. Nothing changes when the model
    // offers no gyro.
    if (m && m->offers_gyro) m->settings.GyroSensitivity = value == value ? clampf(value, 0.25f, 4.0f) : 1.0f;
}

void launcher_model_request_skip_toggle(LauncherModel *m)
{
    if (!m) return;
    // Turning skip off happens at once. Turning it on only opens the confirmation, and
    // launcher_model_skip_confirm sets it.
    if (m->settings.SkipLauncher) m->settings.SkipLauncher = 0;
    else m->skip_confirm_open = 1;
}

void launcher_model_skip_confirm(LauncherModel *m)
{
    if (!m) return;
    m->settings.SkipLauncher = 1;
    m->skip_confirm_open = 0;
}

void launcher_model_skip_cancel(LauncherModel *m)
{
    if (m) m->skip_confirm_open = 0;
}

/* ---- Captures ---------------------------------------------------------------- */

void launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot)
{
    // The button is checked against the profile's count, not the active mode's. A button past the
    // mode's count therefore starts a capture, but capture_target later refuses to store its
    // value.
    if (!m || button < 0 || button >= profile_buttons(m)) return;
    m->capture_active = 1;
    m->capture_index = button;
    // Any slot other than 1 is treated as slot 0.
    m->capture_slot = slot == 1;
    m->capture_armed = 1;
    m->capture_pad = 0;
    m->capture_shortcut = 0;
    m->camera_capture = 0;
    m->hotkey_capture = 0;
}

void launcher_model_begin_capture(LauncherModel *m, int button) { launcher_model_begin_capture_slot(m, button, 0); }

void launcher_model_begin_pad_capture(LauncherModel *m, int button)
{
    if (!m) return;
    // capture_pad is set whenever a capture is active after this line, including one already
    // running when button was out of range.
    if (button >= 0 && button < profile_buttons(m)) launcher_model_begin_capture(m, button);
    if (m->capture_active) m->capture_pad = 1;
}

void launcher_model_begin_assist_capture(LauncherModel *m, int shortcut, int pad)
{
    if (!m || shortcut < 0 || shortcut >= m->shortcut_count) return;
    m->capture_active = 1;
    m->capture_shortcut = 1;
    m->capture_pad = pad != 0;
    m->capture_index = shortcut;
    m->capture_slot = 0;
    m->hotkey_capture = 0;
}

/* Where a captured value goes: a host shortcut, or the configured player's
 * key or pad table; null when the index is out of range. */
static int *capture_target(LauncherModel *m, int pad)
{
    int i = m->capture_index;
    if (m->capture_shortcut) {
        if (i < 0 || i >= m->shortcut_count) return nullptr;
        // pad picks the pad table over the key table for the same shortcut index.
        return pad ? &m->settings.ShortcutPads[i] : &m->settings.ShortcutKeys[i];
    }
    int p = std::clamp(m->config_player, 0, 7);
    // The bound is the active mode's button count for the configured player. An index past it
    // gives null, and the captured value is dropped.
    if (i < 0 || i >= launcher_model_active_button_count(m, p)) return nullptr;
    return pad ? &m->settings.Pads[p][i] : &m->settings.Keys[p][i];
}

void launcher_model_set_captured_key(LauncherModel *m, int key)
{
    if (!m || !m->capture_active || m->capture_pad) return;
    if (int *slot = capture_target(m, 0)) *slot = key;
}

void launcher_model_set_captured_pad(LauncherModel *m, int value)
{
    if (!m || !m->capture_active || !m->capture_pad) return;
    if (int *slot = capture_target(m, 1)) *slot = value;
}

/* Button b is stored as b + 1; for the chord shortcut as 1000 plus the
 * button's bit, so a stored value above 1000 names buttons held together.
 * A button the controller does not have is refused (0), which also keeps
 * the chord value inside an int. */
int launcher_model_assist_pad_button_capture_binding(const LauncherModel *m, int shortcut, int button)
{
    if (button < 0 || button >= LAUNCHER_PAD_BUTTON_COUNT) return 0;
    // For the chord shortcut, button 3 gives 8 + 1000 = 1008; for any other shortcut it gives 4.
    // Because button is below 21, the largest chord value is 1048576 + 1000.
    if (m && m->chord_shortcut >= 0 && shortcut == m->chord_shortcut) return (int)((1u << button) + 1000u);
    return button + 1;
}

void launcher_model_cancel_capture(LauncherModel *m)
{
    if (!m) return;
    // Also ends any map-all sequence. Hotkey and camera captures are left untouched.
    m->capture_active = m->capture_pad = m->capture_shortcut = 0;
    m->map_all_active = m->map_all_pad = 0;
    m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel *m, int n)
{
    // 0..17 matches the 18 entries of kHotkeyNames.
    if (!m || n < 0 || n > 17) return;
    launcher_model_cancel_capture(m);
    m->camera_capture = 0;
    m->hotkey_capture = 1;
    m->hotkey_index = n;
}

void launcher_model_cancel_hk_capture(LauncherModel *m)
{
    if (m) m->hotkey_capture = 0;
}

void launcher_model_begin_camera_capture(LauncherModel *m, int n)
{
    // Accepts indices 0..11 only.
    if (!m || n < 0 || n > 11) return;
    launcher_model_cancel_capture(m);
    m->hotkey_capture = 0;
    m->camera_capture = 1;
    m->camera_index = n;
}

void launcher_model_cancel_camera_capture(LauncherModel *m)
{
    if (m) m->camera_capture = 0;
}

static int is_psx(const LauncherModel *m) { return m->profile && strcmp(m->profile->id, "psx") == 0; }

/* One map-all step: capture `button` from the configured player's device. */
static void map_all_capture(LauncherModel *m, int button)
{
    int p = std::clamp(m->config_player, 0, 7);
    // Pad capture is used only for a gamepad source that has a GUID; a gamepad without one is
    // mapped from the keyboard.
    m->map_all_pad = m->settings.Source[p] == 2 && m->settings.Guid[p][0];
    if (m->map_all_pad) launcher_model_begin_pad_capture(m, button);
    else launcher_model_begin_capture(m, button);
}

void launcher_model_begin_map_all(LauncherModel *m)
{
    // Requires the psx profile with at least one button. Each step is chosen by map_all_capture.
    if (!m || !is_psx(m) || profile_buttons(m) <= 0) return;
    m->map_all_active = 1;
    m->map_all_pad = 0;
    m->map_all_step = 0;
    map_all_capture(m, kPsxGamepadBindOrder[0]);
}

void launcher_model_map_all_advance(LauncherModel *m)
{
    if (!m || !is_psx(m) || !m->map_all_active) return;
    m->map_all_step++;
    // The advance after step 23 ends the sequence through cancel_capture, which also clears
    // map_all_active.
    if (m->map_all_step >= 24) {
        launcher_model_cancel_capture(m);
        return;
    }
    map_all_capture(m, kPsxGamepadBindOrder[m->map_all_step]);
}

void launcher_model_reset_player_bindings(LauncherModel *m, int player)
{
    // Both flags must be set. The player's whole key and pad rows are copied from the defaults.
    if (!m || !m->bindings_in_settings || !m->has_defaults) return;
    int p = std::clamp(player, 0, 7);
    memcpy(m->settings.Keys[p], m->defaults.Keys[p], sizeof m->settings.Keys[p]);
    memcpy(m->settings.Pads[p], m->defaults.Pads[p], sizeof m->settings.Pads[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel *m)
{
    if (!m) return;
    // Unlike the player reset, this needs no flags and always copies the shortcut defaults.
    memcpy(m->settings.ShortcutKeys, m->shortcut_default_keys, sizeof m->settings.ShortcutKeys);
    memcpy(m->settings.ShortcutPads, m->shortcut_default_pads, sizeof m->settings.ShortcutPads);
}

/* ---- Labels -------------------------------------------------------------------- */

const char *launcher_model_player_src_label(const LauncherModel *m, int player)
{
    if (!m) return kSrcNames[0];
    int p = std::clamp(player, 0, 7);
    int source = m->settings.Source[p];
    // "Keyboard + Mouse" can appear only for player 0 on the keyboard, and only when the model
    // offers a mouse.
    if (source == 1 && p == 0 && m->offers_mouse) return m->settings.MouseEnabled ? "Keyboard + Mouse" : "Keyboard";
    if (source == 2) {
        // A real pad name is preferred, then the GUID, then the generic "Gamepad".
        if (m->pad_names[p][0] && strcmp(m->pad_names[p], "Gamepad") != 0) return m->pad_names[p];
        if (m->settings.Guid[p][0]) return m->settings.Guid[p];
        return "Gamepad";
    }
    // Clamping still yields a name for a stored value out of range: -1 shows "None" and 5 shows
    // "Gamepad".
    return kSrcNames[std::clamp(source, 0, 2)];
}

const char *launcher_button_name(int n) { return n >= 0 && n < 12 ? kButtonNames[n] : "?"; }
const char *launcher_hotkey_name(int n) { return n >= 0 && n < 18 ? kHotkeyNames[n] : "?"; }
const char *launcher_view_name(LauncherView view)
{
    // Indexes kViewNames by the enum value, so the views from DASHBOARD to LOBBY must be 0..7 in
    // this order.
    return view >= LAUNCHER_VIEW_DASHBOARD && view <= LAUNCHER_VIEW_LOBBY ? kViewNames[view] : "?";
}

const char *launcher_model_relay_error_text(const char *code, int flag)
{
    // A null, empty or unknown code gives null, and the caller then has no text to show.
    if (!code || !code[0]) return nullptr;
    if (strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the "
               "host.";
    if (strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to "
               "show connected, then press Play again.";
    if (strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (strcmp(code, "relay_unavailable") == 0)
        return flag ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat "
                      "to show connected and remove any spectators."
                    : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                      "found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}
