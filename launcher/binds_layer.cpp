/* binds_layer.cpp - the bindings layer: chooses the key-binding store of
 * the model's console (key_stores.h), writes each change through it and
 * keeps the model's label tables in step; also the launcher hotkeys, kept
 * as text lines in the [KeyMap] section of config.ini. Here the NES path;
 * the other consoles' branches are in consoles/binds_consoles.cpp. */
#include "launcher/binds_layer.h"
#include "base/own_files.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "launcher/consoles/binds_consoles.h"
#include "launcher/ini_kv.h"
#include "launcher/key_stores.h"

/* The paths given at load, kept by pointer: the texts outlive the window. */
static const char *g_launcher_config_path;
// Like the config path, null or "" here means the caller's fallback file is used.
static const char *g_launcher_keybinds_path;

// Indexed by code minus 513, so 513..517 map to entries 0..4.
static const char *const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

const char *launcher_binds_config_path(void)
{
    // A null or empty path given at load falls back to OWN_FILE_SETTINGS.
    return g_launcher_config_path && g_launcher_config_path[0] ? g_launcher_config_path : OWN_FILE_SETTINGS;
}

const char *launcher_binds_keybinds_path(const char *fallback)
{
    return g_launcher_keybinds_path && g_launcher_keybinds_path[0] ? g_launcher_keybinds_path : fallback;
}

// True only when the profile and its id both exist and the id is exactly "nes"; every public
// operation below branches on this.
static int is_nes(const LauncherModel *m) { return m->profile && m->profile->id && !strcmp(m->profile->id, "nes"); }

char *launcher_binds_key_label(int scancode, char *dst, size_t size)
{
    const char *name = "(unbound)";
    // Worked case: 515 gives kMouseNames[2], "Mouse3". Codes 1..SDL_NUM_SCANCODES-1 ask SDL and
    // keep "(unbound)" when SDL returns null or an empty name; 0, negatives and codes past both
    // ranges stay "(unbound)".
    if (scancode >= 513 && scancode <= 517) name = kMouseNames[scancode - 513];
    else if (scancode > 0 && scancode < SDL_NUM_SCANCODES) {
        const char *n = SDL_GetScancodeName((SDL_Scancode)scancode);
        if (n && n[0]) name = n;
    }
    // The written length is capped at the smaller of size and LAUNCHER_LABEL_LEN, and snprintf
    // cuts a longer name and ends it with a NUL.
    snprintf(dst, size < (size_t)LAUNCHER_LABEL_LEN ? size : (size_t)LAUNCHER_LABEL_LEN, "%s", name);
    return dst;
}

/* ---- Labels ------------------------------------------------------------------------ */

void launcher_binds_reload_player(LauncherModel *m, int player)
{
    if (!m || player < 1 || player > 8) return;
    if (!is_nes(m)) {
        launcher_binds_console_reload_player(m, player);
        return;
    }
    // With bindings held in the settings record, the NES labels are left as they are and the key
    // file is not read.
    if (m->bindings_in_settings) return;
    // The store counts players from 0 while callers count from 1; each player has 8 buttons, 0..7.
    int p = player - 1;
    const char *kb = launcher_binds_keybinds_path(OWN_FILE_KEYBINDS);
    for (int b = 0; b < 8; b++)
        launcher_binds_key_label(tav_nes_binds_get(kb, p, b), m->key_labels[p][b], LAUNCHER_LABEL_LEN);
}

void launcher_binds_refresh(LauncherModel *m)
{
    // Players 1..8, each routed through reload_player's console branch.
    for (int p = 1; p <= 8; p++) launcher_binds_reload_player(m, p);
}

/* ---- Opening -------------------------------------------------------------------------- */

static void read_hotkeys(LauncherModel *m);

void launcher_binds_load(LauncherModel *m, const char *config_path, const char *keybinds_path)
{
    if (!m) return;
    // Only the pointers are kept, so the texts must stay alive for as long as the layer uses them.
    g_launcher_config_path = config_path;
    g_launcher_keybinds_path = keybinds_path;
    if (!is_nes(m)) {
        launcher_binds_console_open(m);
    } else if (m->bindings_in_settings) {
        // In settings mode a Zapper switch counts as on when its setting is 0 or above.
        m->zapper_mouse = m->settings.Zapper.Mouse >= 0;
        m->zapper_crosshair = m->settings.Zapper.Crosshair >= 0;
    } else {
        // Both start at 1, and any nonzero value left in them turns the switch on.
        int mouse = 1, crosshair = 1;
        const char *kb = launcher_binds_keybinds_path(OWN_FILE_KEYBINDS);
        // The key file is initialised before its Zapper section is read.
        tav_nes_binds_init(kb);
        tav_nes_zapper_get(kb, &mouse, &crosshair);
        m->zapper_mouse = mouse != 0;
        m->zapper_crosshair = crosshair != 0;
    }
    // Button labels, camera labels, then hotkeys; all use the paths stored just above.
    launcher_binds_refresh(m);
    launcher_binds_refresh_camera(m);
    read_hotkeys(m);
}

/* ---- Writes ------------------------------------------------------------------------------ */

void launcher_binds_set_button(LauncherModel *m, int player, int button, int scancode)
{
    // A negative button is refused here; for NES only buttons 0..7 are written and a higher one is
    // ignored, while other consoles get the button as passed.
    if (!m || player < 1 || player > 8 || button < 0) return;
    if (!is_nes(m)) {
        launcher_binds_console_set_button(m, player, button, scancode);
    } else if (button <= 7) {
        tav_nes_binds_set(launcher_binds_keybinds_path(OWN_FILE_KEYBINDS), player - 1, button, scancode);
        // The label is built from the scancode just written, without reading the store back.
        launcher_binds_key_label(scancode, m->key_labels[player - 1][button], LAUNCHER_LABEL_LEN);
    }
}

void launcher_binds_reset_player(LauncherModel *m, int player)
{
    if (!m || player < 1 || player > 8) return;
    if (!is_nes(m)) {
        launcher_binds_console_reset_player(m, player);
        return;
    }
    // After the reset the labels are reread from the store, so they show the restored keys.
    tav_nes_binds_reset(launcher_binds_keybinds_path(OWN_FILE_KEYBINDS), player - 1);
    launcher_binds_reload_player(m, player);
}

void launcher_binds_set_zapper(int mouse, int crosshair)
{
    // Takes no model: it writes the NES key file whatever console is chosen.
    tav_nes_zapper_set(launcher_binds_keybinds_path(OWN_FILE_KEYBINDS), mouse, crosshair);
}

/* ---- Camera keys ------------------------------------------------------------------------- */

static int camera_live(const LauncherModel *m) { return m && is_nes(m) && !m->bindings_in_settings; }

void launcher_binds_set_camera(LauncherModel *m, int index, int scancode)
{
    // Does nothing unless the console is NES and bindings are not in settings; the index must be
    // 0..LAUNCHER_CAMERA_KEY_COUNT-1.
    if (!camera_live(m) || index < 0 || index >= LAUNCHER_CAMERA_KEY_COUNT) return;
    tav_nes_camera_bind_set(launcher_binds_keybinds_path(OWN_FILE_KEYBINDS), index, scancode);
    launcher_binds_key_label(scancode, m->camera_key_labels[index], LAUNCHER_LABEL_LEN);
}

void launcher_binds_reset_camera(LauncherModel *m)
{
    if (!camera_live(m)) return;
    tav_nes_camera_bind_reset(launcher_binds_keybinds_path(OWN_FILE_KEYBINDS));
    // Labels are reread after the reset so they show the store's restored keys.
    launcher_binds_refresh_camera(m);
}

void launcher_binds_refresh_camera(LauncherModel *m)
{
    if (!camera_live(m)) return;
    // The key file path is resolved again for every index.
    for (int i = 0; i < LAUNCHER_CAMERA_KEY_COUNT; i++)
        launcher_binds_key_label(tav_nes_camera_bind_get(launcher_binds_keybinds_path(OWN_FILE_KEYBINDS), i),
                                 m->camera_key_labels[i], LAUNCHER_LABEL_LEN);
}

/* ---- Launcher hotkeys -------------------------------------------------------------------- */

static const char *const kHotkeyKey[LAUNCHER_HOTKEY_COUNT] = {
    "Fullscreen",    "Reset",     "Pause",      "PauseDimmed",   "Turbo",          "WindowBigger",
    "WindowSmaller", "VolumeUp",  "VolumeDown", "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",   "SolarLive", "Rewind",     "SaveStateMenu", "OpenLauncher",   "TurboToggle"};
// Parallel to kHotkeyKey by index: index 14, "Rewind", defaults to "F8"; an empty text means the
// hotkey starts unbound.
static const char *const kHotkeyDefault[LAUNCHER_HOTKEY_COUNT] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "",   "",   "Keypad +", "Keypad -",
    "F",          "R",      "",        "",  "",    "F8", "F7", "Ctrl+L",   "F9"};

const char *launcher_hotkey_key(int index)
{
    // Out of range gives null rather than reading past the table.
    return index >= 0 && index < LAUNCHER_HOTKEY_COUNT ? kHotkeyKey[index] : nullptr;
}

const char *launcher_hotkey_default(int index)
{
    return index >= 0 && index < LAUNCHER_HOTKEY_COUNT ? kHotkeyDefault[index] : nullptr;
}

static void set_hotkey_text(LauncherModel *m, int index, const char *value)
{
    // An empty value, "None" or "(unbound)" in any letter case all show as "(unbound)"; value must
    // not be null.
    int none = !value[0] || !strcasecmp(value, "None") || !strcasecmp(value, "(unbound)");
    snprintf(m->hotkey_labels[index], LAUNCHER_LABEL_LEN, "%s", none ? "(unbound)" : value);
}

static void read_hotkeys(LauncherModel *m)
{
    // Defaults are set first, so a hotkey absent from the file, or a file that cannot be read,
    // keeps its default.
    for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; i++) set_hotkey_text(m, i, kHotkeyDefault[i]);
    char *data = nullptr;
    if (!launcher_read_file(launcher_binds_config_path(), &data, nullptr)) return;
    int in_keymap = 0;
    // Splits the buffer in place, turning each newline into a NUL and moving on to the text after
    // it.
    for (char *line = data; line;) {
        char *next = strchr(line, '\n');
        if (next) *next++ = 0;
        // Leading spaces and tabs are skipped and trailing whitespace, \r included, is cut, so
        // CRLF files read the same.
        char *s = line + strspn(line, " \t");
        size_t n = strlen(s);
        while (n && strchr(" \t\r\n", s[n - 1])) s[--n] = 0;
        line = next;
        if (!s[0] || s[0] == '#') continue;
        if (s[0] == '[') {
            char *close = strchr(s, ']');
            // The section name is the text between '[' and ']' (or the rest of the line with no
            // ']'); only a 6-letter "KeyMap" in any case switches reading on, so "[keymap]"
            // counts, "[KeyMap2]" (7 letters) does not, and any other header switches it off.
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
        // An inline '#' ends the value, so a hotkey text cannot contain '#'.
        if (char *hash = strchr(value, '#')) *hash = 0;
        for (size_t k = strlen(value); k && (value[k - 1] == ' ' || value[k - 1] == '\t');) value[--k] = 0;
        // Keys match case-insensitively, and a later line for the same hotkey overrides an earlier
        // one.
        for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; i++)
            if (!strcasecmp(key, kHotkeyKey[i])) set_hotkey_text(m, i, value);
    }
    free(data);
}

void launcher_binds_set_hotkey(LauncherModel *m, int index, int keycode, int modifiers)
{
    if (!m || index < 0 || index >= LAUNCHER_HOTKEY_COUNT) return;
    // A keycode of 0, or one SDL cannot name, writes "None", which reads back as unbound.
    char value[64] = "None";
    if (keycode) {
        const char *name = SDL_GetKeyName((SDL_Keycode)keycode);
        // Modifiers always come in the order Ctrl, Alt, Shift: Ctrl and Shift held with P give
        // "Ctrl+Shift+P"; the 64-byte buffer cuts anything longer.
        if (name && name[0])
            snprintf(value, sizeof value, "%s%s%s%s", modifiers & KMOD_CTRL ? "Ctrl+" : "",
                     modifiers & KMOD_ALT ? "Alt+" : "", modifiers & KMOD_SHIFT ? "Shift+" : "", name);
    }
    /* A change that did not reach the file is not shown as made. */
    if (launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[index], value))
        set_hotkey_text(m, index, value);
}
