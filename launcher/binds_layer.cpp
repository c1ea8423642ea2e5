/* binds_layer.cpp - the bindings layer: chooses the key-binding store of
 * the model's console (key_stores.h), writes each change through it and
 * keeps the model's label tables in step; also the launcher hotkeys, kept
 * as text lines in the [KeyMap] section of config.ini. */
#include "launcher/binds_layer.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "launcher/consoles/key_stores_consoles.h"
#include "launcher/consoles/key_stores_pad.h"
#include "launcher/consoles/pad_profile_glue.h"
#include "launcher/ini_kv.h"
#include "launcher/key_stores.h"

/* The paths given at load, kept by pointer: the texts outlive the window. */
static const char *g_launcher_config_path;
static const char *g_launcher_keybinds_path;
static char g_psx_pad_path[1024];
static char g_n64_pad_path[1024];

static const char *const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
static const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
static const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

const char *launcher_binds_config_path(void)
{
    return g_launcher_config_path && g_launcher_config_path[0] ? g_launcher_config_path : "config.ini";
}

const char *launcher_binds_keybinds_path(const char *fallback)
{
    return g_launcher_keybinds_path && g_launcher_keybinds_path[0] ? g_launcher_keybinds_path : fallback;
}

const char *launcher_binds_psx_pad_path(void)
{
    tav_pad_binds_sibling_path(launcher_binds_keybinds_path("keybinds.ini"), "input.ini", g_psx_pad_path,
                               sizeof g_psx_pad_path);
    return g_psx_pad_path;
}

const char *launcher_binds_n64_pad_path(void)
{
    tav_pad_binds_sibling_path(launcher_binds_keybinds_path("input.cfg"), "input.ini", g_n64_pad_path,
                               sizeof g_n64_pad_path);
    return g_n64_pad_path;
}

static const char *profile_id(const LauncherModel *m) { return m->profile && m->profile->id ? m->profile->id : ""; }
static int is(const LauncherModel *m, const char *id) { return !strcmp(profile_id(m), id); }
static int is_gb(const LauncherModel *m) { return is(m, "gb") || is(m, "gbc"); }
static const int *active_kb_index(const LauncherModel *m, int *count)
{
    if (is(m, "gba")) {
        *count = 10;
        return kGbaKbIndex;
    }
    *count = 12;
    return kKbIndexSnes;
}

char *launcher_binds_key_label(int scancode, char *dst, size_t size)
{
    const char *name = "(unbound)";
    if (scancode >= 513 && scancode <= 517) name = kMouseNames[scancode - 513];
    else if (scancode > 0 && scancode < SDL_NUM_SCANCODES) {
        const char *n = SDL_GetScancodeName((SDL_Scancode)scancode);
        if (n && n[0]) name = n;
    }
    snprintf(dst, size < (size_t)LAUNCHER_LABEL_LEN ? size : (size_t)LAUNCHER_LABEL_LEN, "%s", name);
    return dst;
}

static void genesis_pad_label(int kind, int index, int sign, char *dst, size_t size)
{
    if (kind == 2) {
        const char *n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)index);
        snprintf(dst, size, "%s%c", n && n[0] ? n : "axis", sign < 0 ? '-' : '+');
    } else if (kind == 1) {
        const char *n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)index);
        snprintf(dst, size, "%s", n && n[0] ? n : "(unbound)");
    } else {
        snprintf(dst, size, "%s", "(unbound)");
    }
}

/* ---- Labels ------------------------------------------------------------------------ */

void launcher_binds_reload_player(LauncherModel *m, int player)
{
    if (!m || player < 1 || player > 8) return;
    int p = player - 1;
    char(*keys)[LAUNCHER_LABEL_LEN] = m->key_labels[p];
    char(*alts)[LAUNCHER_LABEL_LEN] = m->alt_key_labels[p];
    char(*pads)[LAUNCHER_LABEL_LEN] = m->pad_labels[p];
    const char *guid = m->settings.Guid[p];
    if (is(m, "psx")) {
        const char *kb = launcher_binds_keybinds_path("keybinds.ini");
        for (int b = 0; b < 24; b++) {
            launcher_binds_key_label(tav_psx_binds_get_slot(kb, p, b, 0), keys[b], LAUNCHER_LABEL_LEN);
            launcher_binds_key_label(tav_psx_binds_get_slot(kb, p, b, 1), alts[b], LAUNCHER_LABEL_LEN);
            tav_psx_pad_binds_label(launcher_binds_psx_pad_path(), guid, b, pads[b], LAUNCHER_LABEL_LEN);
        }
    } else if (is(m, "nes")) {
        if (m->bindings_in_settings) return;
        const char *kb = launcher_binds_keybinds_path("keybinds.ini");
        for (int b = 0; b < 8; b++) launcher_binds_key_label(tav_nes_binds_get(kb, p, b), keys[b], LAUNCHER_LABEL_LEN);
    } else if (is(m, "genesis")) {
        const char *kb = launcher_binds_keybinds_path("settings.ini");
        for (int b = 0; b < 12; b++) {
            int kind = 0, index = 0, sign = 0;
            launcher_binds_key_label(tav_genesis_binds_get_key(kb, p, b), keys[b], LAUNCHER_LABEL_LEN);
            tav_genesis_binds_get_pad(kb, p, b, &kind, &index, &sign);
            genesis_pad_label(kind, index, sign, pads[b], LAUNCHER_LABEL_LEN);
        }
    } else if (is_gb(m)) {
        if (player != 1) return;
        const char *kb = launcher_binds_keybinds_path("runtime_prefs.ini");
        for (int b = 0; b < 8; b++) {
            launcher_binds_key_label(tav_gb_binds_get_slot(kb, b, 0), keys[b], LAUNCHER_LABEL_LEN);
            launcher_binds_key_label(tav_gb_binds_get_slot(kb, b, 1), alts[b], LAUNCHER_LABEL_LEN);
        }
    } else if (is(m, "n64")) {
        const char *cfg = launcher_binds_keybinds_path("input.cfg");
        for (int b = 0; b < TAV_N64_INPUTS; b++) {
            int kind = 0, value = -1;
            tav_n64_binds_get(cfg, 0, b, 0, &kind, &value);
            tav_n64_binds_label(kind, value, keys[b], LAUNCHER_LABEL_LEN);
            tav_n64_pad_binds_source(launcher_binds_n64_pad_path(), guid, b, pads[b], LAUNCHER_LABEL_LEN);
        }
    } else {
        if (player > 2) return;
        int count = 0;
        const int *index = active_kb_index(m, &count);
        for (int b = 0; b < count; b++)
            launcher_binds_key_label(ostrelui_keybinds_get_button(player, index[b]), keys[b], LAUNCHER_LABEL_LEN);
        if (is(m, "snes")) launcher_binds_snes_gamepad_player_labels(m, player);
    }
}

void launcher_binds_refresh(LauncherModel *m)
{
    for (int p = 1; p <= 8; p++) launcher_binds_reload_player(m, p);
}

/* ---- Opening -------------------------------------------------------------------------- */

static void read_hotkeys(LauncherModel *m);

void launcher_binds_load(LauncherModel *m, const char *config_path, const char *keybinds_path)
{
    if (!m) return;
    g_launcher_config_path = config_path;
    g_launcher_keybinds_path = keybinds_path;
    if (is(m, "psx")) {
        tav_psx_binds_init(launcher_binds_keybinds_path("keybinds.ini"));
        tav_psx_pad_binds_init(launcher_binds_psx_pad_path());
        launcher_binds_hydrate_psx_pad_names(m);
    } else if (is(m, "n64")) {
        tav_n64_binds_init(launcher_binds_keybinds_path("input.cfg"));
        tav_n64_pad_binds_init(launcher_binds_n64_pad_path());
    } else if (is(m, "nes")) {
        if (m->bindings_in_settings) {
            m->zapper_mouse = m->settings.Zapper.Mouse >= 0;
            m->zapper_crosshair = m->settings.Zapper.Crosshair >= 0;
        } else {
            int mouse = 1, crosshair = 1;
            const char *kb = launcher_binds_keybinds_path("keybinds.ini");
            tav_nes_binds_init(kb);
            tav_nes_zapper_get(kb, &mouse, &crosshair);
            m->zapper_mouse = mouse != 0;
            m->zapper_crosshair = crosshair != 0;
        }
    } else if (is(m, "genesis")) {
        tav_genesis_binds_init(launcher_binds_keybinds_path("settings.ini"));
    } else if (is_gb(m)) {
        tav_gb_binds_init(launcher_binds_keybinds_path("runtime_prefs.ini"));
    } else {
        ostrelui_keybinds_init(nullptr);
    }
    launcher_binds_refresh(m);
    launcher_binds_refresh_camera(m);
    read_hotkeys(m);
}

/* ---- Writes ------------------------------------------------------------------------------ */

void launcher_binds_set_button(LauncherModel *m, int player, int button, int scancode)
{
    if (!m || player < 1 || player > 8 || button < 0) return;
    if (is(m, "n64")) {
        launcher_binds_set_field(m, player, button, 0, 1, scancode);
    } else if (is(m, "psx") || is_gb(m)) {
        launcher_binds_set_button_slot(m, player, button, 0, scancode);
    } else if (is(m, "nes")) {
        if (button > 7) return;
        tav_nes_binds_set(launcher_binds_keybinds_path("keybinds.ini"), player - 1, button, scancode);
        launcher_binds_key_label(scancode, m->key_labels[player - 1][button], LAUNCHER_LABEL_LEN);
    } else if (is(m, "genesis")) {
        if (player > 2 || button > 11) return;
        tav_genesis_binds_set_key(launcher_binds_keybinds_path("settings.ini"), player - 1, button, scancode);
        launcher_binds_key_label(scancode, m->key_labels[player - 1][button], LAUNCHER_LABEL_LEN);
    } else {
        int count = 0;
        const int *index = active_kb_index(m, &count);
        if (player > 2 || button >= count) return;
        ostrelui_keybinds_set_button(player, index[button], scancode);
        ostrelui_keybinds_save();
        launcher_binds_key_label(scancode, m->key_labels[player - 1][button], LAUNCHER_LABEL_LEN);
    }
}

void launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int scancode)
{
    if (!m || player < 1 || player > 8 || button < 0 || (slot != 0 && slot != 1)) return;
    if (is_gb(m)) {
        if (player != 1 || button > 7) return;
        tav_gb_binds_set_slot(launcher_binds_keybinds_path("runtime_prefs.ini"), button, slot, scancode);
        launcher_binds_reload_player(m, 1);
    } else if (is(m, "psx")) {
        if (button > 23) return;
        tav_psx_binds_set_slot(launcher_binds_keybinds_path("keybinds.ini"), player - 1, button, slot, scancode);
        launcher_binds_reload_player(m, player);
    }
}

void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int kind, int value)
{
    if (!m || !is(m, "n64") || player < 1 || player > 8 || input < 0 || input >= TAV_N64_INPUTS) return;
    int device = kind != 1 && m->settings.Source[player - 1] == 2 ? 1 : 0;
    tav_n64_binds_set(launcher_binds_keybinds_path("input.cfg"), device, input, slot, kind, value);
    launcher_binds_refresh(m);
}

void launcher_binds_set_pad_button(LauncherModel *m, int player, int button, int kind, int index, int sign)
{
    if (!m || player < 1 || player > 8 || button < 0) return;
    int p = player - 1;
    const char *guid = m->settings.Guid[p];
    if (is(m, "psx")) {
        if (button > 23 || !guid[0]) return;
        const char *path = launcher_binds_psx_pad_path();
        tav_psx_pad_binds_set(path, guid, button, kind, index, sign);
        tav_psx_pad_binds_remember(path, guid, m->pad_names[p], -1);
        tav_psx_pad_binds_label(path, guid, button, m->pad_labels[p][button], LAUNCHER_LABEL_LEN);
    } else if (is(m, "n64")) {
        if (button >= TAV_N64_INPUTS || !guid[0]) return;
        const char *path = launcher_binds_n64_pad_path();
        tav_n64_pad_binds_set(path, guid, button, kind, index, sign);
        tav_n64_pad_binds_remember(path, guid, m->pad_names[p], -1);
        int field = 0, value = -1;
        if (kind == 1) field = 2, value = index;
        else if (kind == 2) field = sign < 0 ? 4 : 3, value = index;
        tav_n64_binds_set(launcher_binds_keybinds_path("input.cfg"), 1, button, 0, field, value);
        tav_n64_pad_binds_source(path, guid, button, m->pad_labels[p][button], LAUNCHER_LABEL_LEN);
    } else if (is(m, "snes")) {
        if (player > 2 || button > 11) return;
        launcher_binds_snes_gamepad_set_pad_button(m, player, button, kind, index, sign);
    } else if (is(m, "genesis")) {
        if (player > 2 || button > 11) return;
        tav_genesis_binds_set_pad(launcher_binds_keybinds_path("settings.ini"), p, button, kind, index, sign);
        genesis_pad_label(kind, index, kind == 2 ? sign : 0, m->pad_labels[p][button], LAUNCHER_LABEL_LEN);
    }
}

void launcher_binds_reset_player(LauncherModel *m, int player)
{
    if (!m || player < 1 || player > 8) return;
    int p = player - 1;
    const char *guid = m->settings.Guid[p];
    if (is(m, "n64")) {
        const char *cfg = launcher_binds_keybinds_path("input.cfg");
        if (m->settings.Source[p] == 2 && guid[0]) {
            tav_n64_pad_binds_reset(launcher_binds_n64_pad_path(), guid);
            tav_n64_binds_reset_device(cfg, 1);
        } else {
            tav_n64_binds_reset_device(cfg, 0);
        }
        launcher_binds_refresh(m);
        return;
    }
    if (is(m, "psx")) {
        if (guid[0]) tav_psx_pad_binds_reset(launcher_binds_psx_pad_path(), guid);
        else tav_psx_binds_reset(launcher_binds_keybinds_path("keybinds.ini"), p);
    } else if (is(m, "nes")) {
        tav_nes_binds_reset(launcher_binds_keybinds_path("keybinds.ini"), p);
    } else if (is(m, "genesis")) {
        if (player > 2) return;
        tav_genesis_binds_reset(launcher_binds_keybinds_path("settings.ini"), p);
    } else if (is_gb(m)) {
        if (player != 1) return;
        tav_gb_binds_reset(launcher_binds_keybinds_path("runtime_prefs.ini"));
    } else {
        if (player > 2) return;
        ostrelui_keybinds_reset_player(player);
        ostrelui_keybinds_save();
        if (is(m, "snes")) snes_gamepad_reset_player(p);
    }
    launcher_binds_reload_player(m, player);
}

void launcher_binds_set_zapper(int mouse, int crosshair)
{
    tav_nes_zapper_set(launcher_binds_keybinds_path("keybinds.ini"), mouse, crosshair);
}

/* ---- Camera keys ------------------------------------------------------------------------- */

static int camera_live(const LauncherModel *m) { return m && is(m, "nes") && !m->bindings_in_settings; }

void launcher_binds_set_camera(LauncherModel *m, int index, int scancode)
{
    if (!camera_live(m) || index < 0 || index >= LAUNCHER_CAMERA_KEY_COUNT) return;
    tav_nes_camera_bind_set(launcher_binds_keybinds_path("keybinds.ini"), index, scancode);
    launcher_binds_key_label(scancode, m->camera_key_labels[index], LAUNCHER_LABEL_LEN);
}

void launcher_binds_reset_camera(LauncherModel *m)
{
    if (!camera_live(m)) return;
    tav_nes_camera_bind_reset(launcher_binds_keybinds_path("keybinds.ini"));
    launcher_binds_refresh_camera(m);
}

void launcher_binds_refresh_camera(LauncherModel *m)
{
    if (!camera_live(m)) return;
    for (int i = 0; i < LAUNCHER_CAMERA_KEY_COUNT; i++)
        launcher_binds_key_label(tav_nes_camera_bind_get(launcher_binds_keybinds_path("keybinds.ini"), i),
                                 m->camera_key_labels[i], LAUNCHER_LABEL_LEN);
}

/* ---- Launcher hotkeys -------------------------------------------------------------------- */

static const char *const kHotkeyKey[LAUNCHER_HOTKEY_COUNT] = {
    "Fullscreen",    "Reset",     "Pause",      "PauseDimmed",   "Turbo",          "WindowBigger",
    "WindowSmaller", "VolumeUp",  "VolumeDown", "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",   "SolarLive", "Rewind",     "SaveStateMenu", "OpenLauncher",   "TurboToggle"};
static const char *const kHotkeyDefault[LAUNCHER_HOTKEY_COUNT] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "",   "",   "Keypad +", "Keypad -",
    "F",          "R",      "",        "",  "",    "F8", "F7", "Ctrl+L",   "F9"};

const char *launcher_hotkey_key(int index)
{
    return index >= 0 && index < LAUNCHER_HOTKEY_COUNT ? kHotkeyKey[index] : nullptr;
}

const char *launcher_hotkey_default(int index)
{
    return index >= 0 && index < LAUNCHER_HOTKEY_COUNT ? kHotkeyDefault[index] : nullptr;
}

static void set_hotkey_text(LauncherModel *m, int index, const char *value)
{
    int none = !value[0] || !strcasecmp(value, "None") || !strcasecmp(value, "(unbound)");
    snprintf(m->hotkey_labels[index], LAUNCHER_LABEL_LEN, "%s", none ? "(unbound)" : value);
}

static void read_hotkeys(LauncherModel *m)
{
    for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; i++) set_hotkey_text(m, i, kHotkeyDefault[i]);
    char *data = nullptr;
    if (!launcher_read_file(launcher_binds_config_path(), &data, nullptr)) return;
    int in_keymap = 0;
    for (char *line = data; line;) {
        char *next = strchr(line, '\n');
        if (next) *next++ = 0;
        char *s = line + strspn(line, " \t");
        size_t n = strlen(s);
        while (n && strchr(" \t\r\n", s[n - 1])) s[--n] = 0;
        line = next;
        if (!s[0] || s[0] == '#') continue;
        if (s[0] == '[') {
            char *close = strchr(s, ']');
            size_t len = close ? (size_t)(close - s - 1) : strlen(s + 1);
            in_keymap = len == 6 && !strncasecmp(s + 1, "KeyMap", 6);
            continue;
        }
        char *eq = strchr(s, '=');
        if (!in_keymap || !eq) continue;
        *eq = 0;
        char *key = s, *value = eq + 1;
        for (size_t k = strlen(key); k && (key[k - 1] == ' ' || key[k - 1] == '\t');) key[--k] = 0;
        value += strspn(value, " \t");
        if (char *hash = strchr(value, '#')) *hash = 0;
        for (size_t k = strlen(value); k && (value[k - 1] == ' ' || value[k - 1] == '\t');) value[--k] = 0;
        for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; i++)
            if (!strcasecmp(key, kHotkeyKey[i])) set_hotkey_text(m, i, value);
    }
    free(data);
}

void launcher_binds_set_hotkey(LauncherModel *m, int index, int keycode, int modifiers)
{
    if (!m || index < 0 || index >= LAUNCHER_HOTKEY_COUNT) return;
    char value[64] = "None";
    if (keycode) {
        const char *name = SDL_GetKeyName((SDL_Keycode)keycode);
        if (name && name[0])
            snprintf(value, sizeof value, "%s%s%s%s", modifiers & KMOD_CTRL ? "Ctrl+" : "",
                     modifiers & KMOD_ALT ? "Alt+" : "", modifiers & KMOD_SHIFT ? "Shift+" : "", name);
    }
    /* A change that did not reach the file is not shown as made. */
    if (launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[index], value))
        set_hotkey_text(m, index, value);
}
