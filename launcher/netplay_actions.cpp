/* netplay_actions.cpp - lobby server actions, server error codes, the
 * network settings file, the lobby snapshot and the match-start rules; see
 * netplay_actions.h. Nothing here draws. */
#include "launcher/netplay_actions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "launcher/input_capture.h"
#include "launcher/netplay_moderation.h"
#include "launcher/netplay_probe.h"
#include "launcher/setup_jobs.h"
#include "base/own_write.h"
#include "base/user_file.h"

const OstrelLauncherCNetplayCallbacks *np_table(const LauncherModel *m)
{
    // Returns null when netplay is off or no table is set. Each action below starts with this, so
    // with netplay disabled every action does nothing.
    return m && m->netplay_enabled && m->netplay ? m->netplay : nullptr;
}

void np_set_status(LauncherModel *m, const char *text)
{
    // A null text clears the status line.
    copy_str(m->np.status, sizeof m->np.status, text ? text : "");
}

static const char *account_name(const OstrelLauncherCNetplayCallbacks *cb)
{
    // A name is returned only when sign_in_state returns 2 and the account name is non-empty;
    // otherwise the result is null.
    if (!cb->sign_in_state || cb->sign_in_state(cb->user) != 2 || !cb->account_name) return nullptr;
    const char *n = cb->account_name(cb->user);
    return n && n[0] ? n : nullptr;
}

/* ---- host address ------------------------------------------------------- */

void np_refresh_host_ip(LauncherModel *m)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    NetplayState *np = &m->np;
    // The candidate list is rebuilt from scratch on every call.
    np->candidate_count = 0;
    // At most 8 addresses are taken. The loop stops at the first index the callback rejects.
    for (int i = 0; cb->host_address && i < 8; i++) {
        NetplayHostAddress a;
        memset(&a, 0, sizeof a);
        if (!cb->host_address(cb->user, i, &a)) break;
        // Forces termination in case the callback fills all 64 bytes of either field.
        a.address[63] = a.label[63] = 0;
        // An empty address is skipped, but the loop goes on to the next index.
        if (!a.address[0]) continue;
        bool dup = false;
        for (int k = 0; k < np->candidate_count; k++)
            if (strcmp(np->candidates[k].address, a.address) == 0) dup = true;
        if (!dup) np->candidates[np->candidate_count++] = a;
    }
    // The local address is used only when the callback gave no usable address at all.
    if (np->candidate_count == 0 && cb->local_address) {
        char local[64] = "";
        cb->local_address(cb->user, local, sizeof local);
        local[63] = 0;
        if (local[0]) {
            memset(&np->candidates[0], 0, sizeof np->candidates[0]);
            copy_str(np->candidates[0].address, 64, local);
            copy_str(np->candidates[0].label, 64, "Local network");
            np->candidate_count = 1;
        }
    }
    // With no candidates the shown address becomes "Unavailable", and the preferred address is
    // left as it was.
    if (np->candidate_count == 0) {
        copy_str(m->lobby.host_address, sizeof m->lobby.host_address, "Unavailable");
        return;
    }
    const char *want = np->preferred_address[0] ? np->preferred_address : m->lobby.host_address;
    int pick = 0;
    for (int k = 0; k < np->candidate_count; k++)
        if (strcmp(np->candidates[k].address, want) == 0) {
            pick = k;
            break;
        }
    char chosen[64];
    copy_str(chosen, sizeof chosen, np->candidates[pick].address);
    copy_str(m->lobby.host_address, sizeof m->lobby.host_address, chosen);
    // The pick becomes both the shown address and the new preference, so a preference that is no
    // longer offered is replaced.
    copy_str(np->preferred_address, sizeof np->preferred_address, chosen);
}

/* ---- lobby list and joining ----------------------------------------------- */

void np_connect_and_list(LauncherModel *m)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    // The player name is passed before connecting, whenever one is set.
    if (m->lobby.player_name[0] && cb->set_player_name) cb->set_player_name(cb->user, m->lobby.player_name);
    int connected = cb->is_connected && cb->is_connected(cb->user);
    int connecting = cb->is_connecting && cb->is_connecting(cb->user);
    // Connects only when the client is neither connected nor already connecting, so repeated
    // refreshes do not start a second connection.
    if (!connected && !connecting && cb->connect) cb->connect(cb->user);
    // The list refresh is requested even while the connection is still being made, and
    // list_requested records that a list was asked for.
    if (cb->refresh_lobbies) cb->refresh_lobbies(cb->user);
    m->np.list_requested = 1;
    // The status is written only when not yet connected, so an existing status stays while
    // connected.
    if (!connected) np_set_status(m, "Connecting to lobby server…");
}

void np_refresh_lobby_list(LauncherModel *m)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    // In browse mode 1 the list is refreshed without the connect step. Every other mode goes
    // through np_connect_and_list.
    if (m->np.browse_mode == 1) {
        if (cb->set_browse_mode) cb->set_browse_mode(cb->user, 1);
        if (cb->refresh_lobbies) cb->refresh_lobbies(cb->user);
        m->np.list_requested = 1;
        np_set_status(m, "");
    } else {
        np_connect_and_list(m);
    }
    // Clears the selection because the list is being refreshed, so an old index is not reused.
    m->lobby.selected_lobby = -1;
}

static void joined(LauncherModel *m, const NetplayLobbyRow *row)
{
    // An id starting with "lan:" marks a LAN lobby, and the text after the prefix is stored as its
    // endpoint.
    int lan = strncmp(row->id, "lan:", 4) == 0;
    m->np.lobby_is_lan = (uint8_t)lan;
    copy_str(m->np.lan_endpoint, sizeof m->np.lan_endpoint, lan ? row->id + 4 : "");
    // The row's max_players is used when it is above 1. Otherwise the model's default room size
    // for LAN or online is used.
    m->np.room_size = row->max_players > 1 ? row->max_players : launcher_model_netplay_room_max_players(m, lan);
}

void np_join_selected(LauncherModel *m)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    // A negative index means no row is selected.
    if (m->lobby.selected_lobby < 0) {
        np_set_status(m, "Select a lobby from the server list.");
        return;
    }
    NetplayLobbyRow row;
    memset(&row, 0, sizeof row);
    if (!cb->lobby_get || !cb->lobby_get(cb->user, m->lobby.selected_lobby, &row)) {
        np_set_status(m, "Selected lobby is no longer available.");
        return;
    }
    // Forces termination of the id the callback filled.
    row.id[39] = 0;
    // A locked lobby opens the password dialog with an empty password instead of joining here.
    if (row.locked) {
        m->np.join_password[0] = 0;
        m->np.join_dialog = 1;
        return;
    }
    char bind[32];
    // A guest bind address must be prepared first. If that fails, the join is not attempted.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        np_set_status(m, "No free UDP port near 7778. Try again.");
        return;
    }
    if (!cb->join_lobby) return;
    // An unlocked lobby is joined with an empty password.
    int r = cb->join_lobby(cb->user, &row, "", bind);
    // -3 has its own message. Any other nonzero result gives the generic one.
    if (r == -3) {
        np_set_status(m, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
        return;
    }
    if (r != 0) {
        np_set_status(m, "Could not join lobby.");
        return;
    }
    // The lobby kind, endpoint and room size are recorded only after join_lobby returns 0.
    joined(m, &row);
}

int np_in_lobby(const LauncherModel *m)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return 0;
    // The in_lobby callback decides when there is one. Without it, only a joined LAN lobby counts.
    if (cb->in_lobby) return cb->in_lobby(cb->user) != 0;
    return m->np.lobby_is_lan;
}

int np_local_seat(const LauncherModel *m)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb || !cb->member_count || !cb->member_get) return -1;
    int n = cb->member_count(cb->user);
    for (int i = 0; i < n; i++) {
        NetplayMemberRow row;
        memset(&row, 0, sizeof row);
        if (!cb->member_get(cb->user, i, &row)) continue;
        // Returns the first row that is this player in a player seat 0–7. A spectator or
        // out-of-range slot gives -1.
        if (row.is_self && !row.spectator && row.slot >= 0 && row.slot < 8) return row.slot;
    }
    return -1;
}

/* ---- taking a match ------------------------------------------------------- */

void np_try_launch(LauncherModel *m)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb || !cb->take_launch) return;
    NetplayLaunchBlock block;
    memset(&block, 0, sizeof block);
    // Does nothing unless a block was taken and marked ready.
    if (!cb->take_launch(cb->user, &block) || !block.ready) return;
    if (!launcher_model_can_launch(m)) {
        // The log and the status name the model's media noun, or "ROM" when it has none.
        const char *noun = m->media_noun && m->media_noun[0] ? m->media_noun : "ROM";
        fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        char text[160];
        snprintf(text, sizeof text, "Cannot start: select your %s first.", noun);
        np_set_status(m, text);
        // The refused block is handed back here too, so the same refusal does not repeat on every
        // frame.
        if (cb->launch_consumed) cb->launch_consumed(cb->user);
        return;
    }
    const OstrelLauncherCModProvider *p = m->mod_provider;
    // Only providers with commit_netplay commit mods for a match. Without it the launch goes ahead
    // directly.
    if (p && p->commit_netplay) {
        /* The mods are committed for the file that will run: the patched
         * copy when a patch applies. */
        if (!p->commit_netplay(p->user, launcher_model_effective_rom_path(m))) {
            const char *e = p->error ? p->error(p->user) : nullptr;
            copy_str(m->mod_status, sizeof m->mod_status, e && e[0] ? e : "The mod operation failed.");
            char text[160];
            snprintf(text, sizeof text, "Cannot start: %s",
                     e && e[0] ? e : "this lobby's mods could not be applied on this machine.");
            np_set_status(m, text);
            /* The match cannot run here: it is given back once, not taken
             * again (and committed again) on every frame. */
            if (cb->launch_consumed) cb->launch_consumed(cb->user);
            return;
        }
    }
    // The launch block is copied byte for byte into the settings, so the two sizes must match
    // exactly.
    static_assert(sizeof block == sizeof m->settings.NetplayLaunch, "launch block");
    memcpy(m->settings.NetplayLaunch, &block, sizeof block);
    if (cb->launch_consumed) cb->launch_consumed(cb->user);
    // The start action is set only after the block is stored and handed back.
    m->action = 1;
}

/* ---- server errors ---------------------------------------------------------- */

struct ErrorText {
    const char *code, *text;
};

// Checked before the relay texts. The kErrorsLate table is checked after them, so a code known to
// both the relay and the late table gets the relay text.
static const ErrorText kErrorsEarly[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
};

static const ErrorText kErrorsLate[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy ostrel-net-server main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

static const char *lookup(const ErrorText *t, size_t n, const char *code)
{
    // A linear search for an exact code match. It returns null when the code is absent.
    for (size_t i = 0; i < n; i++)
        if (strcmp(t[i].code, code) == 0) return t[i].text;
    return nullptr;
}

void np_ingest_last_error(LauncherModel *m, const OstrelLauncherCNetplayCallbacks *cb)
{
    if (!cb || !cb->last_error) return;
    const char *c = cb->last_error(cb->user);
    if (!c || !c[0]) return;
    char code[128];
    // Copied into a local buffer, so the code stays fixed while other callbacks run. Codes longer
    // than 127 bytes are cut.
    copy_str(code, sizeof code, c);
    const char *text;
    char buf[160];
    // A rejected name is cleared from the lobby, the settings and the edit field, and the name
    // dialog reopens with an explanation.
    if (strcmp(code, "name_rejected") == 0) {
        copy_str(m->np.name_error, sizeof m->np.name_error, "That name can't be used. Please pick another one.");
        m->lobby.player_name[0] = 0;
        m->settings.PlayerName[0] = 0;
        m->np.name_edit[0] = 0;
        m->np.name_dialog = 1;
    } else if (strcmp(code, "lobby_name_rejected") == 0) {
        copy_str(m->np.lobby_name_error, sizeof m->np.lobby_name_error,
                 "That lobby name can't be used. Please rename the lobby.");
        m->np.host_dialog = 1;
    } else if ((text = lookup(kErrorsEarly, sizeof kErrorsEarly / sizeof kErrorsEarly[0], code))) {
        np_set_status(m, text);
    } else if ((text = launcher_model_relay_error_text(code, cb->relay_text_variant ? cb->relay_text_variant(cb->user)
                                                                                    : 0))) {
        np_set_status(m, text);
    } else if ((text = lookup(kErrorsLate, sizeof kErrorsLate / sizeof kErrorsLate[0], code))) {
        np_set_status(m, text);
    } else if (strcmp(code, "cooldown") == 0) {
        // A cooldown shows the matchmaking error when one is set, and a fixed text otherwise.
        const char *e = cb->matchmaking_error ? cb->matchmaking_error(cb->user) : nullptr;
        snprintf(buf, sizeof buf, "Matchmaking: %s", e && e[0] ? e : "Cooldown For Declining");
        np_set_status(m, buf);
    } else {
        // Unknown codes are shown as they are, after "Lobby error:".
        snprintf(buf, sizeof buf, "Lobby error: %s", code);
        np_set_status(m, buf);
    }
    // Cleared after handling, so the same code is not handled again on the next call if the
    // callback clears it.
    if (cb->clear_last_error) cb->clear_last_error(cb->user);
}

/* ---- network settings file ------------------------------------------------ */

int np_save_network_settings(const LauncherModel *m)
{
    // The mkdir results are ignored. Directories that already exist are fine, and any other
    // failure shows up as a failed write.
    mkdir("saves", 0755);
    mkdir(NP_SETTINGS_DIR, 0755);
    // Saves the preferred address, or the shown host address when no preference is set.
    const char *ip = m->np.preferred_address[0] ? m->np.preferred_address : m->lobby.host_address;
    char text[512];
    int n = snprintf(text, sizeof text, "lobby_url=%s\npreferred_ip=%s\npreferred_port=%s\n", m->lobby.server_address,
                     ip, m->lobby.host_port);
    // An encoding error or an over-long text returns 0 without writing anything.
    if (n < 0 || (size_t)n >= sizeof text) return 0;
    /* Replaced whole: an interrupted save keeps the previous file. */
    return own_write_file(NP_SETTINGS_PATH, OWN_WRITE_FILE, text, (size_t)n, nullptr, 0);
}

int np_load_network_settings(LauncherModel *m)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    FILE *f = user_file_open(NP_SETTINGS_PATH, USER_FILE_SETTINGS, nullptr, 0);
    if (f) {
        char line[320];
        while (fgets(line, sizeof line, f)) {
            // Strips the newline and then any carriage return, so files with CRLF line endings
            // also parse.
            line[strcspn(line, "\n")] = 0;
            line[strcspn(line, "\r")] = 0;
            char *eq = strchr(line, '=');
            // Lines without '=' are skipped. The key ends at the first '=', so a value may itself
            // contain '='.
            if (!eq) continue;
            *eq = 0;
            const char *v = eq + 1;
            // Empty values are ignored, so the current values stay.
            if (!v[0]) continue;
            if (strcmp(line, "lobby_url") == 0) {
                copy_str(m->lobby.server_address, sizeof m->lobby.server_address, v);
            } else if (strcmp(line, "preferred_ip") == 0) {
                copy_str(m->lobby.host_address, sizeof m->lobby.host_address, v);
                copy_str(m->np.preferred_address, sizeof m->np.preferred_address, v);
            } else if (strcmp(line, "preferred_port") == 0) {
                copy_str(m->lobby.host_port, sizeof m->lobby.host_port, v);
            }
        }
        fclose(f);
        // The server URL is passed to the callbacks only when the file was read and gave a
        // non-empty URL.
        if (cb && m->lobby.server_address[0] && cb->set_lobby_server_url)
            cb->set_lobby_server_url(cb->user, m->lobby.server_address);
    }
    // Both flags are set whether or not the file exists.
    if (cb && cb->set_server_page_flag) cb->set_server_page_flag(cb->user, 1);
    if (cb && cb->set_server_list_flag) cb->set_server_list_flag(cb->user, 1);
    // Runs after loading, so a preferred_ip from the file is tried first when the address is
    // picked.
    np_refresh_host_ip(m);
    // Returns 1 when the file was opened, even if no line in it was used.
    return f != nullptr;
}

/* ---- footer actions ----------------------------------------------------- */

void np_host_lobby_action(LauncherModel *m)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    // Hosting needs the disc check to pass before anything else.
    if (!launcher_model_netplay_disc_ok(m)) {
        np_set_status(m, "Mount the supported .cue dump before hosting.");
        return;
    }
    const char *account = account_name(cb);
    // With no signed-in account name and no player name, the name dialog opens instead. It is
    // prefilled with account_name even when the account is not signed in.
    if (!account && !m->lobby.player_name[0]) {
        const char *a = cb->account_name ? cb->account_name(cb->user) : nullptr;
        copy_str(m->np.name_edit, sizeof m->np.name_edit, a && a[0] ? a : m->lobby.player_name);
        m->np.name_error[0] = 0;
        m->np.name_dialog = 1;
        return;
    }
    // Browse mode 1 hosts on LAN. Other modes connect to the lobby server first.
    m->np.hosting_lan = m->np.browse_mode == 1;
    if (!m->np.hosting_lan) np_connect_and_list(m);
    np_refresh_host_ip(m);
    // A default lobby name is built only when the field is empty, from the signed-in account name
    // or the player name.
    if (!m->lobby.lobby_name[0])
        snprintf(m->lobby.lobby_name, sizeof m->lobby.lobby_name, "%s's Lobby",
                 account ? account : m->lobby.player_name);
    m->np.host_password[0] = 0;
    m->np.host_dialog = 1;
}

void np_automatch_action(LauncherModel *m)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    // When queue_state is 1 this button leaves the queue, so the action toggles.
    if (cb->queue_state && cb->queue_state(cb->user) == 1) {
        if (cb->queue_leave) cb->queue_leave(cb->user, "");
        return;
    }
    // When queue_count reports 2 or more, a dialog opens instead of joining directly.
    if (cb->queue_count && cb->queue_count(cb->user) >= 2) {
        m->np.automatch_dialog = 1;
        return;
    }
    if (!cb->queue_join) return;
    // A nonzero result from queue_join is a failure, and its text comes from the matchmaking error
    // when one is set.
    if (cb->queue_join(cb->user, "") != 0) {
        const char *e = cb->matchmaking_error ? cb->matchmaking_error(cb->user) : nullptr;
        np_set_status(m, e && e[0] ? e : "Could not join the automatch queue.");
    } else {
        np_set_status(m, "");
    }
}

/* ---- match-start rules ---------------------------------------------------- */

int np_auto_input_delay(int latency_known, int latency, int rollback)
{
    // When latency is unknown, the delay is 4 frames in either mode.
    if (!latency_known) return 4;
    // With rollback the delay comes from a step table: 100 ms falls under 120 and gives 7, and 200
    // ms or more gives 10.
    if (rollback) {
        if (latency < 50) return 4;
        if (latency < 80) return 5;
        if (latency < 120) return 7;
        if (latency < 160) return 8;
        if (latency < 200) return 9;
        return 10;
    }
    // Without rollback the delay is ceil(latency / 33) + 3, with a cap of 20. 100 ms gives 132 /
    // 33 = 4 and a delay of 7. 528 ms gives 19, and 529 ms gives q = 17 and a delay of 20.
    int q = (latency + 32) / 33;
    return q < 17 ? q + 3 : 20;
}

int np_auto_prediction(int delay)
{
    // A delay below 3 gives 6. Otherwise the result is delay + 4, capped at 16: 7 gives 11, and 12
    // or more gives 16.
    if (delay < 3) return 6;
    return delay + 4 > 16 ? 16 : delay + 4;
}

// Delay is kept in 2–20 frames and prediction in 2–16 frames.
int np_clamp_delay(int f) { return f < 2 ? 2 : f > 20 ? 20 : f; }
int np_clamp_prediction(int f) { return f < 2 ? 2 : f > 16 ? 16 : f; }

int np_port_text_valid(const char *t)
{
    // Only digits are accepted, with no sign or blanks. The value is checked after each digit, so
    // a long string fails as soon as it passes 65535. "0" is rejected, while "00080" is accepted
    // as 80.
    if (!t || !t[0]) return 0;
    long v = 0;
    for (const char *p = t; *p; p++) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + (*p - '0');
        if (v > 65535) return 0;
    }
    return v >= 1;
}

/* ---- lobby snapshot --------------------------------------------------------- */

static void append(char *out, size_t size, const char *text)
{
    // Appends while there is room and cuts the text to the buffer. Once the buffer is full,
    // nothing more is added.
    size_t n = strlen(out);
    if (n + 1 < size) snprintf(out + n, size - n, "%s", text);
}

// `files` holds ';'-separated "package/feature" items. Each item contributes the labels of its
// feature's required resources, or the feature id itself when it has none.
std::string lobby_files_labels(const LauncherModel *m, const char *files)
{
    std::vector<std::string> labels;
    const OstrelLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    std::string all = files ? files : "";
    size_t start = 0;
    // Uses `<=`, so the item after the last ';' is processed. An empty string gives one empty
    // item, which the '/' check then skips.
    while (start <= all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        std::string item = all.substr(start, end - start);
        start = end + 1;
        size_t slash = item.find('/');
        // Items without a '/' are skipped.
        if (slash == std::string::npos) continue;
        std::string pkg = item.substr(0, slash), feat = item.substr(slash + 1);
        std::vector<std::string> found;
        if (p && p->feature_resource_count && p->feature_resource_get) {
            int n = p->feature_resource_count(p->user, pkg.c_str(), feat.c_str());
            for (int i = 0; i < n; i++) {
                OstrelLauncherCModResource r;
                memset(&r, 0, sizeof r);
                // Only required resources contribute a label.
                if (p->feature_resource_get(p->user, pkg.c_str(), feat.c_str(), i, &r) && r.required)
                    found.push_back(r.label);
            }
        }
        // The feature id stands in when no required resource was found or the provider cannot list
        // resources.
        if (found.empty()) found.push_back(feat);
        for (auto &l : found) {
            bool dup = false;
            // Labels are deduplicated across all items, keeping their first order. For example,
            // two features needing "BIOS" give one "BIOS".
            for (auto &k : labels) dup = dup || k == l;
            if (!dup) labels.push_back(l);
        }
    }
    std::string out;
    for (size_t i = 0; i < labels.size(); i++) out += (i ? ", " : "") + labels[i];
    return out;
}

std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel *m,
                                                        const OstrelLauncherCNetplayCallbacks *cb)
{
    std::vector<LobbyMissingFile> out;
    const OstrelLauncherCModProvider *p = m->mod_provider;
    // The result is empty when any of the needed callbacks is missing.
    if (!cb || !p || !p->feature_resource_count || !p->feature_resource_get || !cb->lobby_mod_count ||
        !cb->lobby_mod_get)
        return out;
    int n = cb->lobby_mod_count(cb->user);
    for (int i = 0; i < n; i++) {
        NetplayLobbyModRow row;
        memset(&row, 0, sizeof row);
        // Only mods installed on this machine are checked for files.
        if (!cb->lobby_mod_get(cb->user, i, &row) || !row.installed) continue;
        // Forces termination of the fields the callback filled.
        row.file_features[191] = row.package_id[95] = row.name[63] = 0;
        std::string list = row.file_features;
        size_t start = 0;
        // The file features are separated by commas, and empty entries are skipped.
        while (start < list.size()) {
            size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            std::string feat = list.substr(start, end - start);
            start = end + 1;
            if (feat.empty()) continue;
            int rc = p->feature_resource_count(p->user, row.package_id, feat.c_str());
            for (int k = 0; k < rc; k++) {
                LobbyMissingFile f;
                memset(&f.resource, 0, sizeof f.resource);
                if (!p->feature_resource_get(p->user, row.package_id, feat.c_str(), k, &f.resource)) continue;
                // Only required resources that are not ok count as missing.
                if (!f.resource.required || f.resource.ok) continue;
                bool dup = false;
                // Deduplicated by label across every mod, so the first mod needing a label is the
                // one reported.
                for (auto &o : out) dup = dup || strcmp(o.resource.label, f.resource.label) == 0;
                if (dup) continue;
                f.package_id = row.package_id;
                f.feature_id = feat;
                f.mod_name = row.name;
                out.push_back(f);
            }
        }
    }
    return out;
}

void np_lobby_snapshot(LauncherModel *m, const OstrelLauncherCNetplayCallbacks *cb, LobbySnapshot *s)
{
    // Zeroed first, so any value a missing callback leaves unset reads as 0.
    memset(s, 0, sizeof *s);
    if (!cb) return;
    s->is_host = cb->is_host && cb->is_host(cb->user);
    int members = cb->member_count ? cb->member_count(cb->user) : 0;
    int room = 0;
    // Room size priority: a server value above 1, which is also cached in the model, then the
    // cached value, then the model's default. The result is clamped to 2–8.
    if (cb->room_size && (room = cb->room_size(cb->user)) > 1) m->np.room_size = room;
    else if (m->np.room_size >= 1) room = m->np.room_size;
    else room = launcher_model_netplay_room_max_players(m, m->np.lobby_is_lan);
    s->room_size = room < 2 ? 2 : room > 8 ? 8 : room;
    if (cb->spectators_enabled && cb->spectators_enabled(cb->user)) {
        int cap = cb->spectator_capacity ? cb->spectator_capacity(cb->user) : 0;
        // Spectator capacity is clamped to 0–4. A first spectator slot of 0 or less turns
        // spectators off.
        s->spectator_capacity = cap < 0 ? 0 : cap > 4 ? 4 : cap;
        s->first_spectator_slot = cb->first_spectator_slot ? cb->first_spectator_slot(cb->user, 0) : 0;
        if (s->first_spectator_slot <= 0) s->spectator_capacity = 0;
    }
    for (int i = 0; cb->member_get && i < members; i++) {
        NetplayMemberRow row;
        memset(&row, 0, sizeof row);
        if (!cb->member_get(cb->user, i, &row)) continue;
        // Forces termination of the fields the callback filled.
        row.name[63] = row.account_id[39] = row.country[3] = row.files[255] = 0;
        if (row.spectator) {
            // Spectator rows are placed by their offset from the first spectator slot. Rows
            // outside the capacity are dropped.
            int k = row.slot - s->first_spectator_slot;
            if (k >= 0 && k < s->spectator_capacity) {
                s->spectators[k] = row;
                s->spectator_taken[k] = row.name[0] != 0;
            }
        } else if (row.slot >= 0 && row.slot < 8) {
            s->seats[row.slot] = row;
            // A seat counts as taken only when its row has a name.
            s->seat_taken[row.slot] = row.name[0] != 0;
        }
    }
    // Only seats inside the room size are counted, so rows in higher seats are ignored.
    for (int i = 0; i < s->room_size; i++) {
        if (!s->seat_taken[i]) continue;
        s->seated++;
        const NetplayMemberRow &r = s->seats[i];
        // The host counts as seated but is left out of the files and ready lists.
        if (r.is_host) continue;
        // Lists other players whose mods are complete but who miss files, for example "Ann (Disc
        // A), Bob (X)".
        if (r.mods_known && !r.is_self && r.missing_mods == 0 && r.missing_files >= 1) {
            char item[256];
            snprintf(item, sizeof item, "%s%s (%s)", s->needs_files_count ? ", " : "", r.name,
                     lobby_files_labels(m, r.files).c_str());
            append(s->needs_files_text, sizeof s->needs_files_text, item);
            s->needs_files_count++;
        }
        // A player counts as not ready when the ready flag is off or known files are missing. This
        // player's own seat is included too, unless it is the host's.
        if (!r.ready || (r.mods_known && r.missing_files >= 1)) {
            if (s->not_ready_count) append(s->not_ready_names, sizeof s->not_ready_names, ", ");
            append(s->not_ready_names, sizeof s->not_ready_names, r.name);
            s->not_ready_count++;
        }
    }
    std::vector<LobbyMissingFile> missing = lobby_local_missing_files(m, cb);
    s->local_missing_count = (int)missing.size();
    for (size_t i = 0; i < missing.size(); i++) {
        if (i) append(s->local_missing_labels, sizeof s->local_missing_labels, ", ");
        append(s->local_missing_labels, sizeof s->local_missing_labels, missing[i].resource.label);
    }
    s->cannot_launch = !launcher_model_can_launch(m);
    // A linked lobby is checked only for rooms of four or more. lobby_kind is asked first, then
    // whether linked lobbies are offered.
    if (s->room_size >= 4) {
        if (cb->lobby_kind) s->linked = cb->lobby_kind(cb->user) == 1;
        if (!s->linked && cb->linked_lobbies_offered) s->linked = cb->linked_lobbies_offered(cb->user) != 0;
    }
}

const char *np_lobby_play_blocker(const LobbySnapshot *s)
{
    // The checks run in priority order, and the first blocker found is returned. Null means the
    // match may start.
    if (s->seated < 2) return "Waiting for another player to join";
    if (s->cannot_launch) return "Select your copy of the game first";
    if (s->local_missing_count) return "Select the files this lobby's mods need first";
    if (s->not_ready_count)
        return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (s->needs_files_count) return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

void np_lobby_start_match(LauncherModel *m, const LobbySnapshot *s)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    // Any nonzero rollback setting is passed as 1.
    int rollback = m->lobby.rollback != 0;
    if (cb->set_rollback_enabled) cb->set_rollback_enabled(cb->user, rollback);
    int known = 0, worst = 0;
    // Room for all 8 seats plus 4 spectators.
    const NetplayMemberRow *rows[12];
    int n = 0;
    for (int i = 0; i < 8; i++)
        if (s->seat_taken[i]) rows[n++] = &s->seats[i];
    for (int i = 0; i < 4; i++)
        if (s->spectator_taken[i]) rows[n++] = &s->spectators[i];
    for (int i = 0; i < n; i++) {
        // This player's own row is skipped. Any latency of 0 or more marks the latency as known.
        // The worst latency is taken over other players and spectators, with negative values
        // counted as 0.
        if (rows[i]->is_self) continue;
        if (rows[i]->latency_ms >= 0) known = 1;
        int l = rows[i]->latency_ms > 0 ? rows[i]->latency_ms : 0;
        if (l > worst) worst = l;
    }
    // A manual delay is kept as it is. Otherwise the automatic delay is computed and sent.
    if (!m->np.manual_delay) {
        m->lobby.input_delay = np_auto_input_delay(known, worst, rollback);
        if (cb->set_input_delay) cb->set_input_delay(cb->user, m->lobby.input_delay);
    }
    // Prediction is set only with rollback. It is derived from the delay now in the lobby, whether
    // that delay is automatic or manual.
    if (rollback && !m->np.manual_prediction) {
        m->lobby.prediction = np_auto_prediction(m->lobby.input_delay);
        if (cb->set_prediction) cb->set_prediction(cb->user, m->lobby.prediction);
    }
    if (cb->set_mods_ready)
        cb->set_mods_ready(cb->user, !cb->missing_mod_count || cb->missing_mod_count(cb->user) == 0);
    // A missing start_match callback counts as a failure.
    if (!cb->start_match || cb->start_match(cb->user, &m->settings) != 0) {
        np_set_status(m, "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    np_set_status(m, "");
    // Launches immediately when the launch is already ready. Otherwise the status says the match
    // is starting.
    if (cb->launch_ready && cb->launch_ready(cb->user)) np_try_launch(m);
    else np_set_status(m, "Starting match…");
}

/* ---- seat changes ------------------------------------------------------------- */

struct SeatRef {
    const NetplayMemberRow *row;
    int taken, spectator, number;
};

static int seat_ref(const LobbySnapshot *s, int slot, SeatRef *out)
{
    // Slots 0–7 are player seats, numbered slot + 1 in messages. Spectator slots start at
    // first_spectator_slot, and spectator k is shown as S(k+1).
    if (slot >= 0 && slot < 8) {
        *out = {&s->seats[slot], s->seat_taken[slot], 0, slot + 1};
        return 1;
    }
    int k = slot - s->first_spectator_slot;
    if (s->spectator_capacity > 0 && k >= 0 && k < s->spectator_capacity) {
        *out = {&s->spectators[k], s->spectator_taken[k], 1, k + 1};
        return 1;
    }
    return 0;
}

void np_lobby_drop(LauncherModel *m, const LobbySnapshot *s, int v, int t)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    SeatRef from, to;
    // Nothing happens for a drop onto the same slot, an unknown slot, or an empty source seat.
    if (!cb || v == t || !seat_ref(s, v, &from) || !seat_ref(s, t, &to) || !from.taken) return;
    int own = from.row->is_self != 0;
    int across = from.spectator || to.spectator;
    int may_spectate = cb->host_may_spectate && cb->host_may_spectate(cb->user);
    const char *tp = to.spectator ? "S" : "P";
    char text[160];
    // A host with move_member moves other players directly. It moves itself that way only across
    // the player/spectator boundary, and only when the host may spectate. Otherwise the host's own
    // move takes the request path below.
    if (s->is_host && cb->move_member && (!own || (across && may_spectate))) {
        if (cb->move_member(cb->user, v, t) != 0) {
            snprintf(text, sizeof text, "Could not move %s to %s%d.", from.row->name, tp, to.number);
            np_set_status(m, text);
        }
        return;
    }
    // A non-host dragging another player's row does nothing.
    if (!own) return;
    // Blocked when the host would end up a spectator without permission: either the host drops
    // itself on a spectator slot, or a guest spectator drops onto the host's seat.
    if (((s->is_host && to.spectator) || (!s->is_host && from.spectator && to.taken && to.row->is_host)) &&
        !may_spectate) {
        np_set_status(m, "This room cannot run the match with the host in the spectator table.");
        return;
    }
    // An empty target seat is requested. A taken one needs a swap request instead.
    if (!to.taken) {
        if (!cb->request_seat || cb->request_seat(cb->user, t) != 0) {
            snprintf(text, sizeof text, "Could not move to %s%d (seat refused by the host).", tp, to.number);
            np_set_status(m, text);
        }
    } else if (!cb->request_swap) {
        snprintf(text, sizeof text, "%s%d is taken.", tp, to.number);
        np_set_status(m, text);
    } else if (cb->request_swap(cb->user, t) != 0) {
        snprintf(text, sizeof text, "Could not ask %s to swap seats.", to.row->name);
        np_set_status(m, text);
    }
}

// Starts at 0, so there is no cooldown before the first decline.
static double g_swap_cooldown_end;

// The cooldown lasts 30 seconds from the time passed in.
void np_swap_declined(double now) { g_swap_cooldown_end = now + 30.0; }

int np_swap_cooldown_left(double now)
{
    if (now >= g_swap_cooldown_end) return 0;
    // Rounded up to whole seconds: 12.5 s left gives 13. At or past the end time it gives 0.
    return (int)(g_swap_cooldown_end - now) + 1;
}

/* ---- blocked list to the lobby server ----------------------------------------- */

static char g_blocked_sent[10496];
// Set once g_blocked_sent holds the list sent on the current connection.
static uint8_t g_blocked_was_sent;

void np_sync_blocked_list(LauncherModel *m)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb || !cb->set_blocked_accounts) return;
    // A disconnect resets the flag, so the full list is sent again after reconnecting.
    if (!cb->is_connected || !cb->is_connected(cb->user)) {
        g_blocked_was_sent = 0;
        return;
    }
    // Same size as the sent copy, so the whole-buffer memcpy below fits.
    static char list[sizeof g_blocked_sent];
    ostrel_moderation_blocked_list(list, sizeof list);
    // Sent only when nothing has been sent on this connection yet, or when the list changed.
    if (g_blocked_was_sent && strcmp(list, g_blocked_sent) == 0) return;
    cb->set_blocked_accounts(cb->user, list);
    memcpy(g_blocked_sent, list, sizeof list);
    g_blocked_was_sent = 1;
}
