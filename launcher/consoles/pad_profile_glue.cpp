/* pad_profile_glue.cpp - gamepad profiles of SNES, PSX and N64 between the
 * model and the pad stores: the SNES [GamepadMap] orders and
 * [Controller.<GUID>] sections of config.ini, the PSX and N64 input.ini
 * profiles, pad names, and the assignment of connected pads to players. */
#include "launcher/consoles/pad_profile_glue.h"
#include "base/own_files.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>

#include "launcher/binds_layer.h"
#include "launcher/consoles/console_extras.h"
#include "launcher/consoles/key_stores_consoles.h"
#include "launcher/consoles/key_stores_pad.h"
#include "launcher/ini_kv.h"
#include "launcher/input_capture.h"
#include "launcher/key_stores.h"
#include "base/text.h"

// Default live order of a player's twelve [GamepadMap] positions. split_order fills every position
// from it before laying the stored tokens over it, so a short or missing value keeps these
// defaults for the positions it does not reach.
static const char *const kSnesDefaultOrder[SNES_PAD_POSITIONS] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// Maps a UI button index to its position in the [GamepadMap] order. UI 0..3 read positions 0..3,
// UI 4..9 read 6..11, UI 10 reads 5 and UI 11 reads 4; e.g. UI button 10 shows position 5, "Start"
// in the default order.
static const int kSnesUiToGamepadConfig[SNES_PAD_POSITIONS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// Token written when a captured pad button of kind 1 has this index (0..14); set_pad_button
// ignores any index outside that range.
static const char *const kSnesButtonToken[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                                 "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

// Case-insensitive, so a stored "dpadup" still finds the "DpadUp" label.
static int token_eq(const char *a, const char *b) { return !strcasecmp(a, b); }
// True only when the profile id equals id exactly; a null model, profile or id never matches, so
// every console-specific entry point below returns early.
static int is(const LauncherModel *m, const char *id)
{
    return m && m->profile && m->profile->id && !strcmp(m->profile->id, id);
}
// A pad name counts only when it is non-empty and not the generic "Gamepad"; otherwise callers
// fall back to a stored or GUID-based name.
static int named(const char *name) { return name && name[0] && strcmp(name, "Gamepad"); }

/* "Controller …<last 8 of the GUID>", "Controller <GUID>" or "Controller". */
static void pad_fallback_name(const char *guid, char *dst, size_t size)
{
    // A null or empty GUID gives plain "Controller" and one shorter than 8 characters is shown
    // whole. A 32-character GUID shows only its last 8 characters after the ellipsis.
    size_t n = guid ? strlen(guid) : 0;
    if (!n) snprintf(dst, size, "%s", "Controller");
    else if (n < 8) snprintf(dst, size, "Controller %s", guid);
    else snprintf(dst, size, "Controller \xe2\x80\xa6%s", guid + n - 8);
}

/* ---- config.ini reading --------------------------------------------------------------- */

/* The value of key in [section] of the configuration file; 1 when the key
 * is there (the value may be empty). */
static int config_value(const char *section, const char *key, int semicolon_comments, int cut_hash, char *out,
                        size_t size)
{
    out[0] = 0;
    char *data = nullptr;
    // The whole configuration file is read again on every lookup. An unreadable or missing file
    // reports the key as absent, with out left empty.
    if (!launcher_read_file(launcher_binds_config_path(), &data, nullptr)) return 0;
    int in = 0, found = 0;
    // Each line is cut in place at its newline. The loop stops at the first matching key in the
    // section, so a later duplicate key is never read.
    for (char *line = data; line && !found;) {
        char *next = strchr(line, '\n');
        if (next) *next++ = 0;
        char *s = text_trim_to_front(line);
        line = next;
        // Blank lines and '#' lines are skipped always, ';' lines only when semicolon_comments is
        // set: profile sections use it, [GamepadMap] reads do not.
        if (!s[0] || s[0] == '#' || (semicolon_comments && s[0] == ';')) continue;
        if (s[0] == '[') {
            char *close = strchr(s, ']');
            // The header text between '[' and ']' must equal section case-insensitively and at
            // full length, so "[GamepadMap2]" does not open "GamepadMap". A header without ']'
            // uses the rest of the line.
            size_t len = close ? (size_t)(close - s - 1) : strlen(s + 1);
            in = len == strlen(section) && !strncasecmp(s + 1, section, len);
            continue;
        }
        char *eq = strchr(s, '=');
        if (!in || !eq) continue;
        *eq = 0;
        if (strcasecmp(text_trim_to_front(s), key)) continue;
        char *value = eq + 1;
        // With cut_hash an inline '#' ends the value, so "A, B # note" yields "A, B" before the
        // final trim.
        if (cut_hash)
            if (char *hash = strchr(value, '#')) *hash = 0;
        // A value longer than out is cut by snprintf; found is still 1, even for an empty value.
        snprintf(out, size, "%s", text_trim_to_front(value));
        found = 1;
    }
    free(data);
    return found;
}

static void split_order(const char *value, char out[SNES_PAD_POSITIONS][SNES_TOKEN_LEN])
{
    // Defaults go in first, so a null, empty or short value still leaves all twelve positions
    // filled.
    for (int i = 0; i < SNES_PAD_POSITIONS; i++) snprintf(out[i], SNES_TOKEN_LEN, "%s", kSnesDefaultOrder[i]);
    if (!value || !value[0]) return;
    const char *p = value;
    // Tokens are split at commas and trimmed, and tokens past the twelfth are dropped. An empty
    // field unbinds its position; e.g. "A,,B" gives "A", "", "B" followed by defaults for
    // positions 3..11.
    for (int i = 0; i < SNES_PAD_POSITIONS && p; i++) {
        const char *comma = strchr(p, ',');
        size_t len = comma ? (size_t)(comma - p) : strlen(p);
        char token[256];
        // Each token is cut at 255 characters here, then again at SNES_TOKEN_LEN - 1 when copied
        // into out.
        snprintf(token, sizeof token, "%.*s", (int)(len < 255 ? len : 255), p);
        snprintf(out[i], SNES_TOKEN_LEN, "%s", text_trim_to_front(token));
        p = comma ? comma + 1 : nullptr;
    }
}

static std::string join_order(const char tokens[SNES_PAD_POSITIONS][SNES_TOKEN_LEN])
{
    std::string v;
    // Joined with ", ", e.g. "DpadUp, DpadDown, ...", and the result is capped at 767 characters.
    for (int i = 0; i < SNES_PAD_POSITIONS; i++) v += i ? ", " : "", v += tokens[i];
    return v.substr(0, 767);
}

// Index 1 uses ControlsP2; every other index, including out-of-range ones, reads and writes
// Controls.
static const char *order_key(int player_index) { return player_index == 1 ? "ControlsP2" : "Controls"; }

void snes_gamepad_read_config_order(int player_index, char out[SNES_PAD_POSITIONS][SNES_TOKEN_LEN])
{
    char value[1024];
    // The return is ignored: a missing key leaves value empty, which split_order turns into the
    // default order.
    config_value("GamepadMap", order_key(player_index), 0, 1, value, sizeof value);
    split_order(value, out);
}

void snes_gamepad_write_config_order(int player_index, const char tokens[SNES_PAD_POSITIONS][SNES_TOKEN_LEN])
{
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", order_key(player_index),
                          join_order(tokens).c_str());
}

void snes_gamepad_reset_player(int player_index)
{
    char tokens[SNES_PAD_POSITIONS][SNES_TOKEN_LEN];
    // A null value makes split_order produce the default order, which then overwrites the player's
    // stored order.
    split_order(nullptr, tokens);
    snes_gamepad_write_config_order(player_index, tokens);
}

void snes_gamepad_label(const char *token, char *dst, size_t size)
{
    static const struct {
        const char *token, *label;
    } kLabels[] = {{"DpadUp", "D-Pad Up"},
                   {"DpadDown", "D-Pad Down"},
                   {"DpadLeft", "D-Pad Left"},
                   {"DpadRight", "D-Pad Right"},
                   {"Back", "Back"},
                   {"Guide", "Guide"},
                   {"Start", "Start"},
                   {"L1", "L1"},
                   {"Lb", "L1"},
                   {"R1", "R1"},
                   {"Rb", "R1"},
                   {"L2", "L2"},
                   {"R2", "R2"},
                   {"L3", "L3"},
                   {"R3", "R3"}};
    // An empty or null token reads as unbound, which is how kind 0 of set_pad_button shows up in
    // the labels.
    if (!token || !token[0]) {
        snprintf(dst, size, "%s", "(unbound)");
        return;
    }
    // Both "L1" and "Lb" show as "L1", and both "R1" and "Rb" as "R1", so either spelling in the
    // file labels the same way.
    for (const auto &l : kLabels)
        if (token_eq(token, l.token)) {
            snprintf(dst, size, "%s", l.label);
            return;
        }
    // An unknown token is shown as it is, cut to 31 characters even when dst is larger.
    snprintf(dst, size < 32 ? size : 32, "%s", token);
}

static int snes_section(const char *guid, char *section, size_t size)
{
    // An empty GUID has no section: gets report absent and puts write nothing.
    if (!guid || !guid[0]) return 0;
    snprintf(section, size, "Controller.%s", guid);
    return 1;
}

int snes_profile_get(const char *guid, const char *key, char *out, size_t size)
{
    char section[96];
    if (!out || !size) return 0;
    out[0] = 0;
    if (!snes_section(guid, section, sizeof section)) return 0;
    // A key present with an empty value counts as absent. Because of this, the empty writes of
    // delete_snes_gamepad make profile_exists return 0.
    return config_value(section, key, 1, 0, out, size) && out[0];
}

static void snes_profile_put(const char *guid, const char *key, const char *value)
{
    char section[96];
    if (snes_section(guid, section, sizeof section))
        launcher_ini_kv_write(launcher_binds_config_path(), section, key, value);
}

void launcher_binds_snes_gamepad_player_labels(LauncherModel *m, int player)
{
    if (!m || player < 1 || player > 2) return;
    char tokens[SNES_PAD_POSITIONS][SNES_TOKEN_LEN];
    snes_gamepad_read_config_order(player - 1, tokens);
    // Each UI button takes its label from the order position it maps to, so the labels follow the
    // UI order rather than the file order.
    for (int b = 0; b < SNES_PAD_POSITIONS; b++)
        snes_gamepad_label(tokens[kSnesUiToGamepadConfig[b]], m->pad_labels[player - 1][b], LAUNCHER_LABEL_LEN);
}

void launcher_binds_snes_gamepad_set_pad_button(LauncherModel *m, int player, int button, int kind, int index, int sign)
{
    if (!is(m, "snes") || player < 1 || player > 2 || button < 0 || button >= SNES_PAD_POSITIONS) return;
    const char *token;
    // Kind 0 clears the binding. Kind 1 takes button token 0..14, and kind 2 only axes 4 and 5
    // with a non-negative sign, as "L2" and "R2". Any other input returns before the file is
    // touched.
    if (kind == 0) token = "";
    else if (kind == 1 && index >= 0 && index < 15) token = kSnesButtonToken[index];
    else if (kind == 2 && (index == 4 || index == 5) && sign >= 0) token = index == 4 ? "L2" : "R2";
    else return;
    char tokens[SNES_PAD_POSITIONS][SNES_TOKEN_LEN];
    snes_gamepad_read_config_order(player - 1, tokens);
    // Read, change one position, write back the whole order, so the other eleven positions keep
    // their stored tokens.
    snprintf(tokens[kSnesUiToGamepadConfig[button]], SNES_TOKEN_LEN, "%s", token);
    snes_gamepad_write_config_order(player - 1, tokens);
    // Only this label is updated in place; the bindings are not reloaded here.
    snes_gamepad_label(token, m->pad_labels[player - 1][button], LAUNCHER_LABEL_LEN);
}

/* ---- SNES profiles ------------------------------------------------------------------------- */

static const char *snes_guid(LauncherModel *m, int player)
{
    if (!is(m, "snes") || player < 1 || player > 2) return nullptr;
    const char *guid = m->settings.Guid[player - 1];
    // Only a player with a GUID has a SNES profile; an empty GUID makes every profile operation
    // below a no-op.
    return guid[0] ? guid : nullptr;
}

void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player)
{
    const char *guid = snes_guid(m, player);
    if (!guid) return;
    char value[1024];
    // The pad's stored Controls becomes the player's live [GamepadMap] order. Without one, the
    // live order stays as it was.
    if (snes_profile_get(guid, "Controls", value, sizeof value)) {
        char tokens[SNES_PAD_POSITIONS][SNES_TOKEN_LEN];
        split_order(value, tokens);
        snes_gamepad_write_config_order(player - 1, tokens);
    }
    // The stored dead zone is clamped to 0..100 (a non-numeric value parses as 0). Without a
    // stored value the player gets 10.
    m->settings.Deadzones[player - 1] =
        snes_profile_get(guid, "Deadzone", value, sizeof value) ? std::clamp(atoi(value), 0, 100) : 10;
    // A stored name replaces the player's pad name, cut at 63 characters; otherwise the current
    // name stays.
    if (snes_profile_get(guid, "Name", value, sizeof value))
        snprintf(m->pad_names[player - 1], sizeof m->pad_names[player - 1], "%.63s", value);
    // Reloads after the config writes, so the bindings layer reads the new order.
    launcher_binds_reload_player(m, player);
}

void launcher_binds_save_snes_gamepad(LauncherModel *m, int player)
{
    const char *guid = snes_guid(m, player);
    if (!guid) return;
    char tokens[SNES_PAD_POSITIONS][SNES_TOKEN_LEN], dz[16];
    snes_gamepad_read_config_order(player - 1, tokens);
    // The saved order is the live one read back from [GamepadMap], not anything held in the model.
    snes_profile_put(guid, "Controls", join_order(tokens).c_str());
    snprintf(dz, sizeof dz, "%d", std::clamp(m->settings.Deadzones[player - 1], 0, 100));
    snes_profile_put(guid, "Deadzone", dz);
    // An empty model name is not written, so any name already stored for the pad survives the
    // save.
    if (m->pad_names[player - 1][0]) snes_profile_put(guid, "Name", m->pad_names[player - 1]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name)
{
    const char *guid = snes_guid(m, player);
    if (!guid || !name || !name[0]) return;
    snes_profile_put(guid, "Name", name);
    // NameCustom marks the name as the user's own.
    snes_profile_put(guid, "NameCustom", "1");
    snprintf(m->pad_names[player - 1], sizeof m->pad_names[player - 1], "%s", name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player)
{
    const char *guid = snes_guid(m, player);
    if (!guid) return;
    // Values are emptied rather than removed, and NameCustom goes to "0"; snes_profile_get treats
    // the empty keys as absent.
    snes_profile_put(guid, "Controls", "");
    snes_profile_put(guid, "Name", "");
    snes_profile_put(guid, "Deadzone", "");
    snes_profile_put(guid, "NameCustom", "0");
}

int launcher_binds_snes_profile_exists(LauncherModel *m, int player)
{
    const char *guid = snes_guid(m, player);
    char value[1024];
    return guid && (snes_profile_get(guid, "Controls", value, sizeof value) ||
                    snes_profile_get(guid, "Name", value, sizeof value));
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherPadInfo *pads, int count)
{
    if (!is(m, "snes")) return;
    LauncherSettings *s = &m->settings;
    // A null pad list acts as an empty one: the first pass assigns nothing and the second finds
    // names only in stored profiles.
    if (!pads) count = 0;
    for (int p = 0; p < 2; p++) {
        // First pass: each gamepad player without a GUID takes the first connected pad that has a
        // GUID and is not the other player's, and that pad's profile is applied at once. E.g.
        // player 1 on pad X makes player 2 skip X.
        if (s->Source[p] != 2 || s->Guid[p][0]) continue;
        int other = 1 - p;
        for (int i = 0; i < count; i++) {
            if (!pads[i].guid[0]) continue;
            if (s->Source[other] == 2 && !strcasecmp(s->Guid[other], pads[i].guid)) continue;
            launcher_model_set_source(m, p, 2, pads[i].instance_id, pads[i].name, pads[i].guid);
            launcher_binds_apply_snes_pad_profile(m, p + 1);
            break;
        }
    }
    for (int p = 0; p < 2; p++) {
        if (s->Source[p] != 2 || !s->Guid[p][0]) continue;
        char name[64];
        // Second pass: a stored profile name wins, and pad_index is left as it was. Otherwise a
        // connected pad supplies its name and instance id. A pad with neither keeps its current
        // name.
        if (snes_profile_get(s->Guid[p], "Name", name, sizeof name)) {
            snprintf(m->pad_names[p], sizeof m->pad_names[p], "%s", name);
            continue;
        }
        for (int i = 0; i < count; i++)
            if (!strcasecmp(pads[i].guid, s->Guid[p])) {
                snprintf(m->pad_names[p], sizeof m->pad_names[p], "%s", pads[i].name);
                m->pad_index[p] = pads[i].instance_id;
                break;
            }
    }
}

/* ---- PSX ---------------------------------------------------------------------------------------- */

static const LauncherPadInfo *connected(const LauncherPadInfo *pads, int count, const char *guid)
{
    // Case-insensitive GUID match; null pads, an empty GUID or a count of 0 or less find nothing.
    for (int i = 0; pads && guid && guid[0] && i < count; i++)
        if (!strcasecmp(pads[i].guid, guid)) return &pads[i];
    return nullptr;
}

int psx_guid_claimed_by_other(const LauncherModel *m, int player_index, const char *guid)
{
    if (!m || !guid || !guid[0]) return 0;
    // All eight players are checked, whether or not they are visible.
    for (int p = 0; p < 8; p++)
        if (p != player_index && m->settings.Source[p] == 2 && !strcasecmp(m->settings.Guid[p], guid)) return 1;
    return 0;
}

/* The store's name of a pad, else its fallback name. */
static void psx_display_name(const char *guid, char *dst, size_t size)
{
    tav_psx_pad_binds_name(launcher_binds_psx_pad_path(), guid, dst, size);
    // Store name first; an empty name or "Gamepad" falls back to the GUID-based name.
    if (!named(dst)) pad_fallback_name(guid, dst, size);
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel *m)
{
    if (!is(m, "psx")) return;
    for (int p = 0; p < 8; p++) {
        const char *guid = m->settings.Guid[p];
        // Only gamepad players with a GUID and no usable name are filled; real names are never
        // overwritten here.
        if (m->settings.Source[p] != 2 || !guid[0] || named(m->pad_names[p])) continue;
        psx_display_name(guid, m->pad_names[p], sizeof m->pad_names[p]);
    }
}

void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherPadInfo *pads, int count)
{
    if (!is(m, "psx")) return;
    if (!pads) count = 0;
    const char *path = launcher_binds_psx_pad_path();
    // Only the visible players are synced, at most eight.
    int visible = std::clamp(launcher_model_visible_player_count(m), 0, 8);
    for (int p = 0; p < visible; p++) {
        LauncherSettings *s = &m->settings;
        if (s->Source[p] != 2) continue;
        if (!s->Guid[p][0]) {
            // With pads connected, a player without a GUID takes the first pad whose GUID no other
            // player holds. If none is free it takes pads[0] even if that pad is held.
            if (count > 0) {
                const LauncherPadInfo *pick = nullptr;
                for (int i = 0; i < count && !pick; i++)
                    if (pads[i].guid[0] && !psx_guid_claimed_by_other(m, p, pads[i].guid)) pick = &pads[i];
                if (!pick) pick = &pads[0];
                launcher_model_set_source(m, p, 2, pick->instance_id, pick->name, pick->guid);
            } else {
                // With no pads connected, the player takes the first remembered GUID no other
                // player holds, with instance id 0 and its store or fallback name. If every
                // remembered pad is held, nothing is assigned.
                int known = tav_psx_pad_binds_known_count(path);
                for (int n = 0; n < known; n++) {
                    char guid[40], name[64];
                    if (!tav_psx_pad_binds_known_at(path, n, guid, sizeof guid, nullptr, 0)) break;
                    if (psx_guid_claimed_by_other(m, p, guid)) continue;
                    psx_display_name(guid, name, sizeof name);
                    launcher_model_set_source(m, p, 2, 0, name, guid);
                    break;
                }
            }
            // A player assigned in this pass is named and indexed in a later call, not here.
            continue;
        }
        const LauncherPadInfo *pad = connected(pads, count, s->Guid[p]);
        char stored[64];
        tav_psx_pad_binds_name(path, s->Guid[p], stored, sizeof stored);
        if (pad) {
            m->pad_index[p] = pad->instance_id;
            // A custom stored name beats the pad's reported name. Otherwise a usable reported name
            // replaces the player's name and, only when it differs, is remembered in the store.
            if (tav_psx_pad_binds_name_is_custom(path, s->Guid[p])) {
                if (stored[0]) snprintf(m->pad_names[p], sizeof m->pad_names[p], "%s", stored);
            } else if (named(pad->name)) {
                int changed = strcmp(pad->name, m->pad_names[p]) != 0;
                snprintf(m->pad_names[p], sizeof m->pad_names[p], "%s", pad->name);
                if (changed) tav_psx_pad_binds_remember(path, s->Guid[p], pad->name, -1);
            }
        } else {
            // A disconnected pad gets instance id 0 and keeps a usable stored name, else its
            // current name, else the GUID-based fallback.
            m->pad_index[p] = 0;
            if (named(stored)) snprintf(m->pad_names[p], sizeof m->pad_names[p], "%s", stored);
            else if (!named(m->pad_names[p])) pad_fallback_name(s->Guid[p], m->pad_names[p], sizeof m->pad_names[p]);
        }
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int player_index)
{
    if (!is(m, "psx")) return;
    // An out-of-range index is clamped to 0..7 rather than rejected.
    int p = std::clamp(player_index, 0, 7);
    const char *guid = m->settings.Guid[p];
    if (m->settings.Source[p] != 2 || !guid[0]) return;
    const char *path = launcher_binds_psx_pad_path();
    char stored[64];
    tav_psx_pad_binds_name(path, guid, stored, sizeof stored);
    if (named(stored)) snprintf(m->pad_names[p], sizeof m->pad_names[p], "%s", stored);
    // The dead zone comes from the store as it is, with no clamp here.
    m->settings.Deadzones[p] = tav_psx_pad_binds_deadzone(path, guid);
    launcher_binds_reload_player(m, p + 1);
}

/* Save, rename and delete of a pad profile, shared by PSX and N64. */
static const char *pad_player_guid(LauncherModel *m, int player, int need_gamepad)
{
    // Players 1..8 only. need_gamepad (used by save) also requires gamepad source 2; rename and
    // delete need just a GUID.
    if (player < 1 || player > 8) return nullptr;
    const char *guid = m->settings.Guid[player - 1];
    if (!guid[0] || (need_gamepad && m->settings.Source[player - 1] != 2)) return nullptr;
    return guid;
}

static void save_pad(LauncherModel *m, int player, const PadBindLayout *layout, const char *path)
{
    const char *guid = pad_player_guid(m, player, 1);
    if (!guid) return;
    int p = player - 1;
    char name[64];
    if (named(m->pad_names[p])) snprintf(name, sizeof name, "%s", m->pad_names[p]);
    else pad_fallback_name(guid, name, sizeof name);
    // The store's current custom flag is passed through, so saving keeps a user-given name marked
    // custom.
    tav_pad_binds_save_profile(layout, path, guid, name, tav_pad_binds_name_is_custom(layout, path, guid),
                               std::clamp(m->settings.Deadzones[p], 0, 100));
    // The model ends up with the name that was saved, including a fallback one.
    snprintf(m->pad_names[p], sizeof m->pad_names[p], "%s", name);
}

static void rename_pad(LauncherModel *m, int player, const char *name, const PadBindLayout *layout, const char *path)
{
    const char *guid = pad_player_guid(m, player, 0);
    if (!guid || !name || !name[0]) return;
    tav_pad_binds_rename(layout, path, guid, name);
    snprintf(m->pad_names[player - 1], sizeof m->pad_names[player - 1], "%s", name);
}

static void delete_pad(LauncherModel *m, int player, const PadBindLayout *layout, const char *path)
{
    const char *given = pad_player_guid(m, player, 0);
    if (!given) return;
    char guid[40];
    // Copied because set_source below may rewrite the settings GUID that given points into.
    snprintf(guid, sizeof guid, "%s", given);
    tav_pad_binds_delete(layout, path, guid);
    // Every player on the deleted pad's GUID drops to source 1 with no pad, not only the caller.
    for (int p = 0; p < 8; p++)
        if (m->settings.Source[p] == 2 && !strcasecmp(m->settings.Guid[p], guid))
            launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

void launcher_binds_save_psx_gamepad(LauncherModel *m, int player)
{
    if (!is(m, "psx")) return;
    save_pad(m, player, &kPsxPadLayout, launcher_binds_psx_pad_path());
    launcher_binds_reload_player(m, player);
}

void launcher_binds_save_psx_keyboard(LauncherModel *m, int player)
{
    if (!is(m, "psx")) return;
    tav_psx_binds_save(launcher_binds_keybinds_path(OWN_FILE_KEYBINDS));
    launcher_binds_reload_player(m, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name)
{
    if (is(m, "psx")) rename_pad(m, player, name, &kPsxPadLayout, launcher_binds_psx_pad_path());
}

void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player)
{
    if (is(m, "psx")) delete_pad(m, player, &kPsxPadLayout, launcher_binds_psx_pad_path());
}

void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherPadInfo *pads, int count)
{
    if (!is(m, "psx")) return;
    if (!pads) count = 0;
    LauncherSettings *s = &m->settings;
    const char *path = launcher_binds_psx_pad_path();
    for (int p = 0; p < 8; p++) {
        // Only gamepad players without a GUID are filled, and only when pads are connected.
        if (s->Source[p] != 2 || s->Guid[p][0] || count <= 0) continue;
        const LauncherPadInfo *pick = nullptr;
        for (int i = 0; i < count && !pick; i++) {
            int held = 0;
            // Only earlier players count as holding a pad here. If every pad is held, pads[0] is
            // taken anyway.
            for (int q = 0; q < p; q++) held |= s->Source[q] == 2 && !strcasecmp(s->Guid[q], pads[i].guid);
            if (!held) pick = &pads[i];
        }
        if (!pick) pick = &pads[0];
        launcher_model_set_source(m, p, 2, pick->instance_id, pick->name, pick->guid);
    }
    for (int p = 0; p < 8; p++) {
        const char *guid = s->Guid[p];
        if (s->Source[p] != 2 || !guid[0]) continue;
        char name[64];
        int custom = tav_psx_pad_binds_name_is_custom(path, guid);
        // A custom name comes from the store, with the fallback if empty. Otherwise the player's
        // name (or the fallback) applies, replaced by a connected pad's reported name, which also
        // updates the model and pad_index.
        if (custom) {
            tav_psx_pad_binds_name(path, guid, name, sizeof name);
            if (!name[0]) pad_fallback_name(guid, name, sizeof name);
        } else {
            if (m->pad_names[p][0]) snprintf(name, sizeof name, "%s", m->pad_names[p]);
            else pad_fallback_name(guid, name, sizeof name);
            const LauncherPadInfo *pad = connected(pads, count, guid);
            if (pad && pad->name[0]) {
                snprintf(name, sizeof name, "%s", pad->name);
                snprintf(m->pad_names[p], sizeof m->pad_names[p], "%s", pad->name);
                m->pad_index[p] = pad->instance_id;
            }
        }
        // Every gamepad player with a GUID gets its profile written before launch, dead zone
        // clamped to 0..100.
        tav_psx_pad_binds_save_profile(path, guid, name, custom, std::clamp(s->Deadzones[p], 0, 100));
    }
}

int launcher_binds_psx_known_count(void) { return tav_psx_pad_binds_known_count(launcher_binds_psx_pad_path()); }

int launcher_binds_psx_known_at(int n, char *guid_out, size_t guid_size, char *name_out, size_t name_size)
{
    return tav_psx_pad_binds_known_at(launcher_binds_psx_pad_path(), n, guid_out, guid_size, name_out, name_size);
}

int launcher_binds_psx_name_is_custom(const char *guid)
{
    return guid && guid[0] && tav_psx_pad_binds_name_is_custom(launcher_binds_psx_pad_path(), guid);
}

/* ---- N64 ---------------------------------------------------------------------------------------- */

void launcher_binds_save_n64_gamepad(LauncherModel *m, int player)
{
    if (!is(m, "n64")) return;
    save_pad(m, player, &kN64PadLayout, launcher_binds_n64_pad_path());
    // N64 refreshes all players after saving, where the PSX save reloads only that player.
    launcher_binds_refresh(m);
}

void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name)
{
    if (is(m, "n64")) rename_pad(m, player, name, &kN64PadLayout, launcher_binds_n64_pad_path());
}

void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player)
{
    if (is(m, "n64")) delete_pad(m, player, &kN64PadLayout, launcher_binds_n64_pad_path());
}
