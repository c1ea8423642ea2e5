/* netplay_actions.h - the network-play pages' operations without drawing:
 * connecting and listing lobbies, the address a host advertises, joining,
 * taking a negotiated match, server error codes, the network settings file,
 * the lobby snapshot and the match-start rules (input delay, prediction,
 * the PLAY gate). All are free functions over LauncherModel on the UI
 * thread; each does nothing unless network play and the table are there,
 * and checks every slot before calling it. */
#pragma once

#include <cstddef>

#include <string>
#include <vector>

#include "base/own_files.h"
#include "launcher/launcher_types.h"
#include "mods/mod_provider.h"

#define NP_SETTINGS_DIR  "saves/netplay"
#define NP_SETTINGS_PATH OWN_FILE_NETPLAY_SETTINGS

/* The table when network play is enabled, else null. */
const OstrelLauncherCNetplayCallbacks *np_table(const LauncherModel *m);
void np_set_status(LauncherModel *m, const char *text);

void np_refresh_host_ip(LauncherModel *m);
void np_connect_and_list(LauncherModel *m);
void np_refresh_lobby_list(LauncherModel *m);
void np_join_selected(LauncherModel *m);
void np_try_launch(LauncherModel *m);
void np_ingest_last_error(LauncherModel *m, const OstrelLauncherCNetplayCallbacks *cb);
/* 1 when the file was written. */
int np_save_network_settings(const LauncherModel *m);
/* Reads the file (1 when it opened), then tells the provider the server
 * page opened and refreshes the host address. */
int np_load_network_settings(LauncherModel *m);
void np_host_lobby_action(LauncherModel *m);
void np_automatch_action(LauncherModel *m);
/* In a lobby: in_lobby, or without it the current lobby is LAN. */
int np_in_lobby(const LauncherModel *m);
/* The seat (0..7) of the member row marked as this player, -1 for none:
 * the local player's controller port in a match. */
int np_local_seat(const LauncherModel *m);

/* Sends the blocked ids while connected: the first time after each
 * connection and whenever they change. */
void np_sync_blocked_list(LauncherModel *m);

/* Match-start rules. */
int np_auto_input_delay(int latency_known, int max_latency_ms, int rollback);
int np_auto_prediction(int delay);
int np_clamp_delay(int frames);      /* 2..20 */
int np_clamp_prediction(int frames); /* 2..16 */
/* 1 for a decimal port 1..65535 with nothing after it. */
int np_port_text_valid(const char *text);

/* One frame's copy of the lobby. */
struct LobbySnapshot {
    NetplayMemberRow seats[8];
    uint8_t seat_taken[8];
    NetplayMemberRow spectators[4];
    uint8_t spectator_taken[4];
    int room_size;
    int spectator_capacity;
    int first_spectator_slot;
    int seated;
    int not_ready_count;
    char not_ready_names[160];
    int needs_files_count;
    char needs_files_text[256];
    int local_missing_count;
    char local_missing_labels[160];
    uint8_t cannot_launch;
    uint8_t is_host;
    uint8_t linked;
};

struct LobbyMissingFile {
    std::string package_id, feature_id, mod_name;
    OstrelLauncherCModResource resource;
};

void np_lobby_snapshot(LauncherModel *m, const OstrelLauncherCNetplayCallbacks *cb, LobbySnapshot *s);
std::string lobby_files_labels(const LauncherModel *m, const char *files);
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel *m,
                                                        const OstrelLauncherCNetplayCallbacks *cb);
/* Null when the host may start, else the first reason (tooltip text). */
const char *np_lobby_play_blocker(const LobbySnapshot *s);
/* The host's PLAY: match settings from the rows, start_match, launch. */
void np_lobby_start_match(LauncherModel *m, const LobbySnapshot *s);

/* Seat changes by drag and drop: `from` and `to` are global slots. */
void np_lobby_drop(LauncherModel *m, const LobbySnapshot *s, int from_slot, int to_slot);

/* Seat swap requests: answered with a refusal while the cooldown runs. */
void np_swap_declined(double now);
int np_swap_cooldown_left(double now); /* whole seconds + 1, 0 when over */
