/* binds_consoles.cpp - the bindings layer's branches for the other
 * console profiles: each picks the console's key store (PSX, N64, Genesis,
 * GB, or the generic store of SNES, GBA and the rest) and its pad profile
 * file, writes the change through it and keeps the model's label tables in
 * step; also the slot, field and pad writes, which only these consoles
 * have. */
#include "launcher/consoles/binds_consoles.h"
#include "base/own_files.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

#include "launcher/binds_layer.h"
#include "launcher/consoles/key_stores_consoles.h"
#include "launcher/consoles/key_stores_pad.h"
#include "launcher/consoles/pad_profile_glue.h"

// Buffers the two pad-path getters return; each call rebuilds its buffer, so a returned pointer
// always shows the latest path.
static char g_psx_pad_path[1024];
static char g_n64_pad_path[1024];
// Maps a launcher button row to the generic store's button index: rows 0 to 3 go to store indices
// 8 to 11 and rows 4 to 11 to 0 to 7, so row 0 writes index 8 and row 4 writes index 0.
static const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// The GBA list has ten rows: rows 0 to 3 go to 8 to 11, rows 4 and 5 to 0 and 1, rows 6 to 9 to 4
// to 7; store indices 2 and 3 are not reached from it.
static const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// Falls back to the empty string when there is no profile or no id, so is() never reads a null id
// and such a model matches none of the named consoles, landing in the generic branches below.
static const char *profile_id(const LauncherModel *m) { return m->profile && m->profile->id ? m->profile->id : ""; }
static int is(const LauncherModel *m, const char *id) { return !strcmp(profile_id(m), id); }
// GB and GBC share one key store and take the same branch everywhere below.
static int is_gb(const LauncherModel *m) { return is(m, "gb") || is(m, "gbc"); }
// Gives the row table for the generic store and its length through count: 10 rows for "gba", 12
// for any other profile on that store, including "snes".
static const int *active_kb_index(const LauncherModel *m, int *count)
{
    if (is(m, "gba")) {
        *count = 10;
        return kGbaKbIndex;
    }
    *count = 12;
    return kKbIndexSnes;
}

// Turns the Genesis store's (kind, index, sign) triple into a label: kind 2 is an axis named by
// SDL with '+' or '-' from sign, so index 0 with sign -1 gives "leftx-"; kind 1 is a button named
// by SDL; any other kind reads "(unbound)".
static void genesis_pad_label(int kind, int index, int sign, char *dst, size_t size)
{
    if (kind == 2) {
        // SDL gives null for an index it does not know, hence the "axis" and "(unbound)"
        // fallbacks.
        const char *n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)index);
        snprintf(dst, size, "%s%c", n && n[0] ? n : "axis", sign < 0 ? '-' : '+');
    } else if (kind == 1) {
        const char *n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)index);
        snprintf(dst, size, "%s", n && n[0] ? n : "(unbound)");
    } else {
        snprintf(dst, size, "%s", "(unbound)");
    }
}

const char *launcher_binds_psx_pad_path(void)
{
    // The PSX pad profile is "input.ini" placed as a sibling of the keybinds file; the N64 one is
    // derived the same way from "input.cfg".
    tav_pad_binds_sibling_path(launcher_binds_keybinds_path(OWN_FILE_KEYBINDS), "input.ini", g_psx_pad_path,
                               sizeof g_psx_pad_path);
    return g_psx_pad_path;
}

const char *launcher_binds_n64_pad_path(void)
{
    tav_pad_binds_sibling_path(launcher_binds_keybinds_path("input.cfg"), "input.ini", g_n64_pad_path,
                               sizeof g_n64_pad_path);
    return g_n64_pad_path;
}

/* ---- Labels ------------------------------------------------------------------------ */

void launcher_binds_console_reload_player(LauncherModel *m, int player)
{
    // Players are 1-based at this layer and 0-based in the model's label tables and settings
    // arrays.
    int p = player - 1;
    char(*keys)[LAUNCHER_LABEL_LEN] = m->key_labels[p];
    char(*alts)[LAUNCHER_LABEL_LEN] = m->alt_key_labels[p];
    char(*pads)[LAUNCHER_LABEL_LEN] = m->pad_labels[p];
    const char *guid = m->settings.Guid[p];
    if (is(m, "psx")) {
        const char *kb = launcher_binds_keybinds_path(OWN_FILE_KEYBINDS);
        // PSX: 24 buttons, each with a primary key (slot 0), an alternate key (slot 1) and a pad
        // label looked up by the player's controller GUID.
        for (int b = 0; b < 24; b++) {
            launcher_binds_key_label(tav_psx_binds_get_slot(kb, p, b, 0), keys[b], LAUNCHER_LABEL_LEN);
            launcher_binds_key_label(tav_psx_binds_get_slot(kb, p, b, 1), alts[b], LAUNCHER_LABEL_LEN);
            tav_psx_pad_binds_label(launcher_binds_psx_pad_path(), guid, b, pads[b], LAUNCHER_LABEL_LEN);
        }
    } else if (is(m, "genesis")) {
        const char *kb = launcher_binds_keybinds_path("settings.ini");
        // Genesis: 12 buttons, one key and one pad triple each; alternate labels are left as they
        // were.
        for (int b = 0; b < 12; b++) {
            int kind = 0, index = 0, sign = 0;
            launcher_binds_key_label(tav_genesis_binds_get_key(kb, p, b), keys[b], LAUNCHER_LABEL_LEN);
            tav_genesis_binds_get_pad(kb, p, b, &kind, &index, &sign);
            genesis_pad_label(kind, index, sign, pads[b], LAUNCHER_LABEL_LEN);
        }
    } else if (is_gb(m)) {
        // The GB store holds one player only; the other players' labels are not touched.
        if (player != 1) return;
        const char *kb = launcher_binds_keybinds_path("runtime_prefs.ini");
        for (int b = 0; b < 8; b++) {
            launcher_binds_key_label(tav_gb_binds_get_slot(kb, b, 0), keys[b], LAUNCHER_LABEL_LEN);
            launcher_binds_key_label(tav_gb_binds_get_slot(kb, b, 1), alts[b], LAUNCHER_LABEL_LEN);
        }
    } else if (is(m, "n64")) {
        const char *cfg = launcher_binds_keybinds_path("input.cfg");
        // Every player's keyboard labels come from device 0, slot 0 of input.cfg, and each pad
        // label from the N64 pad profile under the player's GUID.
        for (int b = 0; b < TAV_N64_INPUTS; b++) {
            int kind = 0, value = -1;
            tav_n64_binds_get(cfg, 0, b, 0, &kind, &value);
            tav_n64_binds_label(kind, value, keys[b], LAUNCHER_LABEL_LEN);
            tav_n64_pad_binds_source(launcher_binds_n64_pad_path(), guid, b, pads[b], LAUNCHER_LABEL_LEN);
        }
    } else {
        // The generic store holds two players; rows pass through active_kb_index, and SNES also
        // refreshes its gamepad labels.
        if (player > 2) return;
        int count = 0;
        const int *index = active_kb_index(m, &count);
        for (int b = 0; b < count; b++)
            launcher_binds_key_label(ostrelui_keybinds_get_button(player, index[b]), keys[b], LAUNCHER_LABEL_LEN);
        if (is(m, "snes")) launcher_binds_snes_gamepad_player_labels(m, player);
    }
}

/* ---- Opening -------------------------------------------------------------------------- */

void launcher_binds_console_open(LauncherModel *m)
{
    // Initialises the active profile's stores before any label read or write; PSX also fills the
    // model's pad names, and the generic store is given no path.
    if (is(m, "psx")) {
        tav_psx_binds_init(launcher_binds_keybinds_path(OWN_FILE_KEYBINDS));
        tav_psx_pad_binds_init(launcher_binds_psx_pad_path());
        launcher_binds_hydrate_psx_pad_names(m);
    } else if (is(m, "n64")) {
        tav_n64_binds_init(launcher_binds_keybinds_path("input.cfg"));
        tav_n64_pad_binds_init(launcher_binds_n64_pad_path());
    } else if (is(m, "genesis")) {
        tav_genesis_binds_init(launcher_binds_keybinds_path("settings.ini"));
    } else if (is_gb(m)) {
        tav_gb_binds_init(launcher_binds_keybinds_path("runtime_prefs.ini"));
    } else {
        ostrelui_keybinds_init(nullptr);
    }
}

/* ---- Writes ------------------------------------------------------------------------------ */

void launcher_binds_console_set_button(LauncherModel *m, int player, int button, int scancode)
{
    if (is(m, "n64")) {
        // N64 key writes go through set_field as slot 0, kind 1, which set_field always sends to
        // device 0.
        launcher_binds_set_field(m, player, button, 0, 1, scancode);
    } else if (is(m, "psx") || is_gb(m)) {
        // PSX and GB write slot 0, the primary key; the alternate is set through
        // launcher_binds_set_button_slot directly.
        launcher_binds_set_button_slot(m, player, button, 0, scancode);
    } else if (is(m, "genesis")) {
        // Genesis takes players 1 and 2 and buttons 0 to 11, and refreshes just this button's
        // label instead of reloading the player.
        if (player > 2 || button > 11) return;
        tav_genesis_binds_set_key(launcher_binds_keybinds_path("settings.ini"), player - 1, button, scancode);
        launcher_binds_key_label(scancode, m->key_labels[player - 1][button], LAUNCHER_LABEL_LEN);
    } else {
        int count = 0;
        const int *index = active_kb_index(m, &count);
        // Rows past the profile's table are dropped; SNES row 4, say, writes store index 0, and
        // the store is saved at once.
        if (player > 2 || button >= count) return;
        ostrelui_keybinds_set_button(player, index[button], scancode);
        ostrelui_keybinds_save();
        launcher_binds_key_label(scancode, m->key_labels[player - 1][button], LAUNCHER_LABEL_LEN);
    }
}

void launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int scancode)
{
    // Slot 0 is the primary key and 1 the alternate; profiles other than GB and PSX fall through
    // and nothing is written.
    if (!m || player < 1 || player > 8 || button < 0 || (slot != 0 && slot != 1)) return;
    if (is_gb(m)) {
        if (player != 1 || button > 7) return;
        tav_gb_binds_set_slot(launcher_binds_keybinds_path("runtime_prefs.ini"), button, slot, scancode);
        // A full reload of player 1 redraws both slots after the write.
        launcher_binds_reload_player(m, 1);
    } else if (is(m, "psx")) {
        if (button > 23) return;
        tav_psx_binds_set_slot(launcher_binds_keybinds_path(OWN_FILE_KEYBINDS), player - 1, button, slot, scancode);
        launcher_binds_reload_player(m, player);
    }
}

void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int kind, int value)
{
    if (!m || !is(m, "n64") || player < 1 || player > 8 || input < 0 || input >= TAV_N64_INPUTS) return;
    // A key (kind 1) always goes to device 0; any other kind goes to device 1 only when the
    // player's Source is 2, so an axis with Source 0 lands on device 0.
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
        // PSX and N64 pad bindings are filed under the controller GUID; without one the write is
        // dropped.
        if (button > 23 || !guid[0]) return;
        const char *path = launcher_binds_psx_pad_path();
        tav_psx_pad_binds_set(path, guid, button, kind, index, sign);
        // Files the player's pad name under this GUID beside the new binding.
        tav_psx_pad_binds_remember(path, guid, m->pad_names[p], -1);
        tav_psx_pad_binds_label(path, guid, button, m->pad_labels[p][button], LAUNCHER_LABEL_LEN);
    } else if (is(m, "n64")) {
        if (button >= TAV_N64_INPUTS || !guid[0]) return;
        const char *path = launcher_binds_n64_pad_path();
        tav_n64_pad_binds_set(path, guid, button, kind, index, sign);
        tav_n64_pad_binds_remember(path, guid, m->pad_names[p], -1);
        int field = 0, value = -1;
        // Mirrors the pad binding into input.cfg's device 1: a button (kind 1) is field 2, an axis
        // (kind 2) field 3 for '+' and 4 for '-', anything else field 0 with value -1; axis 1 with
        // sign -1 writes field 4, value 1.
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
        // Sign is passed only for axes, so a button label never carries one.
        genesis_pad_label(kind, index, kind == 2 ? sign : 0, m->pad_labels[p][button], LAUNCHER_LABEL_LEN);
    }
}

void launcher_binds_console_reset_player(LauncherModel *m, int player)
{
    int p = player - 1;
    const char *guid = m->settings.Guid[p];
    if (is(m, "n64")) {
        const char *cfg = launcher_binds_keybinds_path("input.cfg");
        // N64 with Source 2 and a GUID resets that GUID's pad profile and device 1; otherwise
        // device 0 is reset. A full refresh follows and the per-player reload below is skipped.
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
        // With a GUID only the pad profile is reset and the keys stay; without one the player's
        // keys are reset.
        if (guid[0]) tav_psx_pad_binds_reset(launcher_binds_psx_pad_path(), guid);
        else tav_psx_binds_reset(launcher_binds_keybinds_path(OWN_FILE_KEYBINDS), p);
    } else if (is(m, "genesis")) {
        if (player > 2) return;
        tav_genesis_binds_reset(launcher_binds_keybinds_path("settings.ini"), p);
    } else if (is_gb(m)) {
        if (player != 1) return;
        tav_gb_binds_reset(launcher_binds_keybinds_path("runtime_prefs.ini"));
    } else {
        if (player > 2) return;
        // The generic store is reset and saved at once; SNES also resets its gamepad bindings for
        // index p.
        ostrelui_keybinds_reset_player(player);
        ostrelui_keybinds_save();
        if (is(m, "snes")) snes_gamepad_reset_player(p);
    }
    // A single reload for every branch that did not return early.
    launcher_binds_reload_player(m, player);
}
