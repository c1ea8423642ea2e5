/* netplay_table.h - the network-play provider's callback table, the records
 * it writes into the launcher's buffers, and the model's network-play state.
 *
 * A game build that offers network play hands the launcher one
 * OstrelLauncherCNetplayCallbacks through its descriptor. The table is 125
 * pointer-sized slots; slot 0 is the provider's user pointer, passed first
 * to every callback, and the unnamed gaps are never called. Every caller
 * checks network play, the table and the slot before calling, and treats a
 * null slot as "not offered". The row records are layouts shared with the
 * provider byte for byte: their sizes and offsets are fixed below.
 *
 * launcher_types.h includes this file, so LauncherModel carries a
 * NetplayState (`np`) beside its older `lobby` fields. */
// The tables below are laid out by hand.
// clang-format off
#pragma once

#include <cstddef>
#include <cstdint>

// Only declared here: the create_lobby and start_match slots take a const pointer to it, and that
// needs no definition in this header.
struct LauncherSettings;

/* One lobby of the list (lobby_get), 240 bytes. */
struct NetplayLobbyRow {
    char id[40];                /* "lan:" host:port for LAN / Direct IP rows */
    char name[160];
    // The two texts fill 40 + 160 bytes, which puts this first int at offset 200, as the layout
    // check below requires.
    int players;
    int max_players;
    int locked;
    int latency_ms;             /* negative: unknown */
    int linked;
    // Five ints from 200 end at 220, so the 4-byte country sits at 220..223 and the next int
    // starts on a 4-byte boundary at 224.
    char country[4];
    int spectators_allowed;
    int max_spectators;
    int spectators;
    // This is the last of four ints from 224, at 236, which makes the row exactly 240 bytes with
    // no tail padding.
    int latency_estimated;
};

/* One player on the lobby server (online_get), 184 bytes. */
struct NetplayOnlineRow {
    // The row is 64 + 40 + 4 + 64 = 172 bytes of text, then three ints at 172, 176 and 180, for
    // 184 bytes in all.
    char name[64];
    char account_id[40];
    char country[4];
    char lobby_name[64];
    int in_lobby;
    int hosting;
    int is_self;
};

/* One member of the current lobby (member_get), 424 bytes. */
struct NetplayMemberRow {
    // The leading int puts `name` at offset 4 and `account_id` at 68. The ints that follow run
    // from 108 to 148 in steps of 4.
    int slot;                   /* seats 0..7, spectators from first_spectator_slot */
    char name[64];
    char account_id[40];
    int ready;
    int is_host;
    int latency_ms;             /* negative: unknown */
    int is_self;
    int bios_report;
    int bios_has_dump;
    int bios_open;
    int spectator;
    int card_can;
    int card_has;
    int card_offers;
    // Fourteen ints and the two texts end at 152, so the 4-byte country fills 152..155 and
    // `mods_known` starts at 156.
    char country[4];
    int mods_known;
    int missing_mods;
    int missing_files;
    // This starts at 168 after the three mod/file ints (156, 160, 164), and its 256 bytes end the
    // row at 424.
    char files[256];            /* "package/feature" items joined by ";" */
};

/* One mod the lobby runs (lobby_mod_get), 684 bytes. */
struct NetplayLobbyModRow {
    // The three texts cover 0..191 and `installed` starts at 192. `status` fills 196..291 and
    // `built_in` sits at 292.
    char package_id[96];
    char version[32];
    char name[64];
    int installed;
    char status[96];
    int built_in;
    // These four bytes after `built_in` (292..295) are spelled out, so `host_runs` begins at 300
    // as the shared layout fixes.
    uint8_t reserved[4];
    char host_runs[192];        /* lines joined by "\n" */
    // This starts at 492 (300 + 192), and its 192 bytes close the row at 684.
    char file_features[192];    /* feature ids joined by "," */
};

/* One chat line (chat_get and the server chat's get), 412 bytes. */
struct NetplayChatLine {
    // The three texts end at 144 and `text` runs 144..399. The three ints follow at 400, 404 and
    // 408, giving 412 bytes.
    char author[64];
    char message_id[40];
    // This comes after the 40-byte `message_id` at 64, so it starts at 104.
    char account_id[40];
    char text[256];
    int is_self;
    int is_system;
    int serial;
};

/* One automatch queue (queue_get), 296 bytes. */
struct NetplayQueueRow {
    // The row is made only of byte arrays, so it has no alignment padding. The texts end at 288
    // (48 + 64 + 128 + 48).
    char id[48];
    char name[64];
    char description[128];
    char release[48];
    // These eight bytes bring the row from 288 to the fixed 296.
    uint8_t reserved[8];
};

/* The opponent of a match offer (match_offer_get), 204 bytes. */
struct NetplayMatchOffer {
    // `name` and `handle` fill 0..127, the 4-byte country fills 128..131, and `queue` fills
    // 132..195. The two ints follow at 196 and 200, for 204 bytes.
    char name[64];
    char handle[64];
    char country[4];
    char queue[64];
    int latency_ms;             /* negative: unknown */
    int seconds_left;
};

/* One address a host may advertise (host_address), 128 bytes. */
struct NetplayHostAddress {
    // The record is two 64-byte texts, 128 bytes in all. NetplayState keeps up to 8 of them in
    // `candidates`.
    char address[64];
    char label[64];
};

/* A negotiated match (take_launch), 248 bytes; copied unchanged into the
 * settings record's NetplayLaunch. */
struct NetplayLaunchBlock {
    int ready;                  /* non-zero: a match to start */
    // With the 4-byte `ready` flag these bytes make the 248-byte size. The launcher does not read
    // them here; they travel as one block.
    uint8_t rest[244];
};

// These three signatures are shared by the lobby chat (slots 80..82) and the server chat (slots
// 86..88), so both panels can be driven through the same kind of pointers.
typedef int (*NetplayChatSendFn)(void *user, const char *text);
typedef int (*NetplayChatCountFn)(void *user);
typedef int (*NetplayChatGetFn)(void *user, int index, NetplayChatLine *line);

struct OstrelLauncherCNetplayCallbacks {
    // This is not a callback. It is the value handed back as the first argument of every function
    // slot below.
    void *user;                                                                          /* 0 */
    const char *(*lobby_server_url)(void *user);                                         /* 1 */
    void (*set_lobby_server_url)(void *user, const char *url);                           /* 2 */
    void (*connect)(void *user);                                                         /* 3 */
    int (*is_connected)(void *user);                                                     /* 4 */
    void (*poll)(void *user);                                                            /* 5 */
    void (*set_player_name)(void *user, const char *name);                               /* 6 */
    const char *(*suggested_player_name)(void *user);                                    /* 7 */
    void (*refresh_lobbies)(void *user);                                                 /* 8 */
    int (*lobby_count)(void *user);                                                      /* 9 */
    int (*lobby_get)(void *user, int index, NetplayLobbyRow *row);                       /* 10 */
    int (*local_address)(void *user, char *out, int size);                               /* 11 */
    int (*public_address)(void *user, char *out, int size);                              /* 12 */
    int (*create_lobby)(void *user, const char *name, const char *endpoint, const char *password,
                        const LauncherSettings *settings, int lan, int seats);           /* 13 */
    int (*join_lobby)(void *user, const NetplayLobbyRow *row, const char *password,
                      const char *bind);                                                 /* 14 */
    void (*leave_lobby)(void *user);                                                     /* 15 */
    int (*in_lobby)(void *user);                                                         /* 16 */
    int (*is_host)(void *user);                                                          /* 17 */
    int (*member_count)(void *user);                                                     /* 18 */
    int (*member_get)(void *user, int index, NetplayMemberRow *row);                     /* 19 */
    int (*move_member)(void *user, int from_slot, int to_slot);                          /* 20 */
    // These two pointers fill slots 21 and 22, so set_mods_ready stays at slot 23.
    void *unused_21_22[2];
    void (*set_mods_ready)(void *user, int ready);                                       /* 23 */
    int (*start_match)(void *user, const LauncherSettings *settings);                    /* 24 */
    int (*launch_ready)(void *user);                                                     /* 25 */
    void (*launch_consumed)(void *user);                                                 /* 26 */
    int (*take_launch)(void *user, NetplayLaunchBlock *block);                           /* 27 */
    int (*host_address)(void *user, int index, NetplayHostAddress *out);                 /* 28 */
    void (*kick_member)(void *user, int slot);                                           /* 29 */
    const char *(*last_error)(void *user);                                               /* 30 */
    void (*clear_last_error)(void *user);                                                /* 31 */
    int (*input_delay)(void *user);                                                      /* 32 */
    void (*set_input_delay)(void *user, int frames);                                     /* 33 */
    int (*input_delay_manual)(void *user);                                               /* 34 */
    // This fills slot 35 so room_size stays at 36.
    void *unused_35;
    int (*room_size)(void *user);                                                        /* 36 */
    int (*prediction_manual)(void *user);                                                /* 37 */
    // This fills slot 38 so rollback_enabled stays at 39.
    void *unused_38;
    int (*rollback_enabled)(void *user);                                                 /* 39 */
    void (*set_rollback_enabled)(void *user, int on);                                    /* 40 */
    int (*prediction)(void *user);                                                       /* 41 */
    void (*set_prediction)(void *user, int frames);                                      /* 42 */
    int (*multitap_analog)(void *user);                                                  /* 43 */
    void (*set_multitap_analog)(void *user, int on);                                     /* 44 */
    int (*is_connecting)(void *user);                                                    /* 45 */
    // These four pointers fill slots 46..49 so cancel_downloads stays at 50.
    void *unused_46_49[4];
    void (*cancel_downloads)(void *user);                                                /* 50 */
    int (*download_progress)(void *user);                                                /* 51 */
    int (*transfer_error)(void *user, char *out, int size);                              /* 52 */
    int (*linked_lobbies_offered)(void *user);                                           /* 53 */
    int (*lobby_kind)(void *user);                                                       /* 54 */
    void (*set_lobby_kind)(void *user, int kind);                                        /* 55 */
    void (*lobby_mods_changed)(void *user);                                              /* 56 */
    int (*lobby_mod_count)(void *user);                                                  /* 57 */
    int (*lobby_mod_get)(void *user, int index, NetplayLobbyModRow *row);                /* 58 */
    int (*missing_mod_count)(void *user);                                                /* 59 */
    int (*download_all_mods)(void *user);                                                /* 60 */
    int (*can_download_mods)(void *user);                                                /* 61 */
    int (*download_mod)(void *user, int index);                                          /* 62 */
    int (*mod_download_progress)(void *user, int index);                                 /* 63 */
    int (*request_seat)(void *user, int slot);                                           /* 64 */
    int (*request_swap)(void *user, int slot);                                           /* 65 */
    int (*pending_swap_request)(void *user, char *name, int *slot);                      /* 66 */
    void (*answer_swap)(void *user, int accept);                                         /* 67 */
    int (*swap_result)(void *user);                                                      /* 68 */
    void (*clear_swap_result)(void *user);                                               /* 69 */
    int (*spectators_allowed)(void *user);                                               /* 70 */
    void (*set_spectators_allowed)(void *user, int on);                                  /* 71 */
    int (*spectators_enabled)(void *user);                                               /* 72 */
    int (*spectator_capacity)(void *user);                                               /* 73 */
    // These two pointers fill slots 74 and 75 so first_spectator_slot stays at 76.
    void *unused_74_75[2];
    int (*first_spectator_slot)(void *user, int zero);                                   /* 76 */
    void (*set_memory_card)(void *user, int usable, int offer);                          /* 77 */
    int (*guest_cards_allowed)(void *user);                                              /* 78 */
    void (*set_guest_cards_allowed)(void *user, int on);                                 /* 79 */
    NetplayChatSendFn chat_send;                                                         /* 80 */
    NetplayChatCountFn chat_count;                                                       /* 81 */
    NetplayChatGetFn chat_get;                                                           /* 82 */
    int (*host_may_spectate)(void *user);                                                /* 83 */
    int (*online_count)(void *user);                                                     /* 84 */
    int (*online_get)(void *user, int index, NetplayOnlineRow *row);                     /* 85 */
    NetplayChatSendFn server_chat_send;                                                  /* 86 */
    NetplayChatCountFn server_chat_count;                                                /* 87 */
    NetplayChatGetFn server_chat_get;                                                    /* 88 */
    int (*name_rejected)(void *user, const char *name);                                  /* 89 */
    int (*sign_in_offered)(void *user);                                                  /* 90 */
    int (*start_sign_in)(void *user);  /* non-zero: not started */                       /* 91 */
    int (*sign_in_state)(void *user);                                                    /* 92 */
    const char *(*account_name)(void *user);                                             /* 93 */
    const char *(*account_handle)(void *user);                                           /* 94 */
    const char *(*sign_in_error)(void *user);                                            /* 95 */
    void (*sign_out)(void *user);                                                        /* 96 */
    int (*set_account_name)(void *user, const char *name);                               /* 97 */
    // This takes `count` message ids at once, with one reason and one note for all of them.
    int (*report_message)(void *user, const char *const *message_ids, int count, const char *reason,
                          const char *note);                                             /* 98 */
    // All blocked ids go across in a single text in one call, not one call per id.
    void (*set_blocked_accounts)(void *user, const char *ids);                           /* 99 */
    void (*set_browse_mode)(void *user, int mode);                                       /* 100 */
    int (*automatch_offered)(void *user);                                                /* 101 */
    int (*queue_count)(void *user);                                                      /* 102 */
    int (*queue_get)(void *user, int index, NetplayQueueRow *row);                       /* 103 */
    int (*queue_join)(void *user, const char *queue_id);                                 /* 104 */
    int (*queue_leave)(void *user, const char *queue_id);                                /* 105 */
    int (*queue_state)(void *user);                                                      /* 106 */
    int (*queue_seconds)(void *user);                                                    /* 107 */
    int (*queue_waiting)(void *user);                                                    /* 108 */
    int (*match_offer_get)(void *user, NetplayMatchOffer *offer);                        /* 109 */
    void (*answer_match_offer)(void *user, int accept);                                  /* 110 */
    const char *(*matchmaking_error)(void *user);                                        /* 111 */
    int (*connection_type_count)(void *user);                                            /* 112 */
    const char *(*connection_type_get)(void *user, int index, int *value);               /* 113 */
    int (*connection_type)(void *user);                                                  /* 114 */
    void (*set_connection_type)(void *user, int value);                                  /* 115 */
    int (*max_players)(void *user, int lan);                                             /* 116 */
    int (*rollback_for_seats)(void *user, int seats);                                    /* 117 */
    int (*accept_launch_record)(void *user, const char *record, char *reason, int size); /* 118 */
    // This fills slot 119 so set_server_list_flag stays at 120 and the table ends at slot 124.
    void *unused_119;
    void (*set_server_list_flag)(void *user, int on);                                    /* 120 */
    int (*relay_info)(void *user, char *out, int size);                                  /* 121 */
    void (*set_launch_allowed)(void *user, int allowed);                                 /* 122 */
    int (*relay_text_variant)(void *user);                                               /* 123 */
    void (*set_server_page_flag)(void *user, int on);                                    /* 124 */
};

/* The model's network-play state that the older `lobby` fields do not hold.
 * Zeroed with the model; texts are cut at their size. */
struct NetplayState {
    char status[160];           /* the pages' one-line message */
    // The values 1 and 2 follow the comment. Since the state starts zeroed, the mode reads 0 until
    // one is chosen.
    int browse_mode;            /* 1 LAN / Direct IP, 2 online */
    uint8_t list_requested;
    uint8_t lobby_is_lan;       /* the current lobby is a LAN / Direct IP one */
    uint8_t hosting_lan;
    char lan_endpoint[96];
    // 0 is both the zeroed start and "unknown", so a freshly zeroed state reports the room size as
    // unknown.
    int room_size;              /* 2..8, 0 unknown */
    char preferred_address[64];
    // This is a fixed array of 8 host addresses. `candidate_count` says how many of them are
    // filled.
    NetplayHostAddress candidates[8];
    int candidate_count;
    char host_password[64];
    char join_password[64];
    char name_error[128];
    char lobby_name_error[128];
    int seats_chosen;
    /* dialog flags */
    uint8_t name_dialog;
    uint8_t name_prompted;
    char name_edit[64];
    uint8_t settings_dialog;    /* Network Settings */
    char url_edit[256];
    uint8_t host_dialog;
    uint8_t join_dialog;
    uint8_t direct_dialog;
    uint8_t automatch_dialog;
    uint8_t offer_shown;
    uint8_t lobby_settings_dialog;
    uint8_t lobby_mods_dialog;
    uint8_t moderation_dialog;
    /* match settings */
    uint8_t manual_delay;
    uint8_t manual_prediction;
    uint8_t host_manual_delay;
    uint8_t host_manual_prediction;
    char public_address[64];
    uint8_t public_fetched;
    /* chat panels: lobby and server */
    char chat_edit[256];
    int chat_serial;
    uint8_t chat_focus;
    char server_chat_edit[256];
    int server_chat_serial;
    uint8_t server_chat_focus;
    /* the report dialog */
    uint8_t report_open;
    char report_message_id[40];
    char report_author[64];
    int report_reason;
    char report_note[512];
    char report_error[160];
    /* the lobby mods' download consent (one package at a time) */
    int consent_index;          /* lobby-mod row awaiting the player's yes, -1 none */
    uint8_t consent_open;
};

// Each check pins the offsets the provider relies on. A changed field size or order breaks the
// build instead of silently shifting the bytes the provider writes.
static_assert(sizeof(NetplayLobbyRow) == 240 && offsetof(NetplayLobbyRow, players) == 200 &&
                  offsetof(NetplayLobbyRow, country) == 220 && offsetof(NetplayLobbyRow, latency_estimated) == 236,
              "lobby row layout");
static_assert(sizeof(NetplayOnlineRow) == 184 && offsetof(NetplayOnlineRow, country) == 104 &&
                  offsetof(NetplayOnlineRow, lobby_name) == 108 && offsetof(NetplayOnlineRow, in_lobby) == 172 &&
                  offsetof(NetplayOnlineRow, is_self) == 180,
              "online row layout");
// The member row is checked at most of its field boundaries, including the 4-byte country at 152
// and the 256-byte `files` at 168.
static_assert(sizeof(NetplayMemberRow) == 424 && offsetof(NetplayMemberRow, name) == 4 &&
                  offsetof(NetplayMemberRow, account_id) == 68 && offsetof(NetplayMemberRow, ready) == 108 &&
                  offsetof(NetplayMemberRow, latency_ms) == 116 && offsetof(NetplayMemberRow, is_self) == 120 &&
                  offsetof(NetplayMemberRow, bios_report) == 124 && offsetof(NetplayMemberRow, spectator) == 136 &&
                  offsetof(NetplayMemberRow, card_can) == 140 && offsetof(NetplayMemberRow, country) == 152 &&
                  offsetof(NetplayMemberRow, mods_known) == 156 && offsetof(NetplayMemberRow, missing_files) == 164 &&
                  offsetof(NetplayMemberRow, files) == 168,
              "member row layout");
static_assert(sizeof(NetplayLobbyModRow) == 684 && offsetof(NetplayLobbyModRow, version) == 96 &&
                  offsetof(NetplayLobbyModRow, name) == 128 && offsetof(NetplayLobbyModRow, installed) == 192 &&
                  offsetof(NetplayLobbyModRow, status) == 196 && offsetof(NetplayLobbyModRow, built_in) == 292 &&
                  offsetof(NetplayLobbyModRow, host_runs) == 300 &&
                  offsetof(NetplayLobbyModRow, file_features) == 492,
              "lobby-mod row layout");
static_assert(sizeof(NetplayChatLine) == 412 && offsetof(NetplayChatLine, message_id) == 64 &&
                  offsetof(NetplayChatLine, account_id) == 104 && offsetof(NetplayChatLine, text) == 144 &&
                  offsetof(NetplayChatLine, is_self) == 400 && offsetof(NetplayChatLine, serial) == 408,
              "chat line layout");
// The queue and match-offer checks include the explicit reserved bytes through the total size: 296
// and 204.
static_assert(sizeof(NetplayQueueRow) == 296 && offsetof(NetplayQueueRow, name) == 48 &&
                  offsetof(NetplayQueueRow, description) == 112 && offsetof(NetplayQueueRow, release) == 240,
              "queue row layout");
static_assert(sizeof(NetplayMatchOffer) == 204 && offsetof(NetplayMatchOffer, country) == 128 &&
                  offsetof(NetplayMatchOffer, queue) == 132 && offsetof(NetplayMatchOffer, latency_ms) == 196 &&
                  offsetof(NetplayMatchOffer, seconds_left) == 200,
              "match offer layout");
// Both records are only checked for size. The launch block's 248 bytes are copied whole.
static_assert(sizeof(NetplayHostAddress) == 128 && sizeof(NetplayLaunchBlock) == 248, "address and launch block");

// This turns a member's byte offset into its slot number by dividing by the pointer size. For
// example, a member 16 pointers in is slot 16.
#define NP_SLOT(field) (offsetof(OstrelLauncherCNetplayCallbacks, field) / sizeof(void *))
// Together with the slot checks, this holds the table at exactly 125 pointers, numbered 0..124.
static_assert(sizeof(OstrelLauncherCNetplayCallbacks) == 125 * sizeof(void *), "125 slots");
// Spot checks spread across the table. Any filler array sized wrongly before one of these members
// moves it and fails here.
static_assert(NP_SLOT(lobby_server_url) == 1 && NP_SLOT(suggested_player_name) == 7 && NP_SLOT(in_lobby) == 16 &&
                  NP_SLOT(set_mods_ready) == 23 && NP_SLOT(host_address) == 28 && NP_SLOT(input_delay) == 32 &&
                  NP_SLOT(room_size) == 36 && NP_SLOT(rollback_enabled) == 39 && NP_SLOT(is_connecting) == 45 &&
                  NP_SLOT(cancel_downloads) == 50 && NP_SLOT(first_spectator_slot) == 76 &&
                  NP_SLOT(chat_send) == 80 && NP_SLOT(online_count) == 84 && NP_SLOT(server_chat_get) == 88 &&
                  NP_SLOT(report_message) == 98 && NP_SLOT(set_browse_mode) == 100 &&
                  NP_SLOT(matchmaking_error) == 111 && NP_SLOT(max_players) == 116 &&
                  NP_SLOT(accept_launch_record) == 118 && NP_SLOT(set_server_list_flag) == 120 &&
                  NP_SLOT(set_server_page_flag) == 124,
              "callback slots");
#undef NP_SLOT

// clang-format on
