// An in-process network-play provider for tests: a lobby of member rows,
// chat lines and lobby rows held in one record, with the calls the
// launcher makes counted and remembered. No sockets. Header only; include
// it once per test program.
#pragma once
#include <cstring>

#include <string>
#include <vector>

#include "launcher/launcher_types.h"

// One record holds the whole fake: the lobby, chat and mod rows a test fills in, the values the
// getters answer, and the counters and last arguments that the calls leave behind for the test to
// check.
struct FakeNetplay {
    // By default the player is connected, in a lobby and its host, and the room has two seats.
    int connected = 1, in_lobby = 1, is_host = 1, room_size = 2;
    std::vector<NetplayMemberRow> members;
    std::vector<NetplayLobbyRow> lobbies;
    std::vector<NetplayChatLine> chat;
    std::vector<NetplayLobbyModRow> mods;
    // take_launch hands out a launch only while launch_ready is nonzero. start_match and
    // join_lobby return start_result and join_result unchanged, so a test picks their outcome.
    int launch_ready = 0, launch_calls = 0, consumed = 0, start_result = 0, join_result = 0;
    // A value of -1 in delay, prediction or rollback means nothing has been set yet. The getters
    // then answer 6, 10 and 1.
    int delay = -1, prediction = -1, rollback = -1, moves = 0, seat_requests = 0, swaps = 0;
    int move_from = -1, move_to = -1, swap_slot = -1, downloads = 0, download_index = -1;
    // pending_swap counts the swap requests still waiting. Each answer_swap takes one away.
    int pending_swap = 0, answers = 0, last_answer = -1;
    // Each of these strings keeps only the latest value it was given, so an earlier call is
    // overwritten.
    std::string last_error, blocked, url, last_bind, chat_sent;
    int blocked_sends = 0, creates = 0;
    // Sign-in and names (fake_sign_in_slots): a name equal to `rejected`
    // is refused.
    int sign_in_offered = 1, sign_in_state = 0, start_sign_in_result = 0, sign_in_starts = 0, sign_outs = 0;
    int connects = 0;
    std::string account, handle, sign_in_error, rejected, player_name_sent, account_name_set, created_name;
    // The memory card P2 brings (set_memory_card, guest_cards_allowed);
    // card_offer is the last offer P2 made, -2 for none.
    int guest_cards = 1, card_usable = -2, card_offer = -2, card_calls = 0, guest_card_calls = 0;
};

// Every fake_np function reads and writes this single inline object. Assigning a fresh FakeNetplay
// to it brings back every default.
inline FakeNetplay g_fake;

namespace fake_np {
// Every fake_np function ignores the context pointer, because all of the state lives in g_fake.
inline int is_connected(void *) { return g_fake.connected; }
inline int in_lobby(void *) { return g_fake.in_lobby; }
inline int is_host(void *) { return g_fake.is_host; }
inline int room_size(void *) { return g_fake.room_size; }
inline int member_count(void *) { return (int)g_fake.members.size(); }
// An index outside the rows returns 0 and leaves *r as it was. Otherwise the row is copied out and
// the call returns 1.
inline int member_get(void *, int i, NetplayMemberRow *r)
{
    if (i < 0 || i >= (int)g_fake.members.size()) return 0;
    *r = g_fake.members[i];
    return 1;
}
// Only the last move is remembered, while moves counts all of them. The call always returns 0.
inline int move_member(void *, int a, int b)
{
    g_fake.moves++, g_fake.move_from = a, g_fake.move_to = b;
    return 0;
}
// The comma expression counts the request and then returns 0.
inline int request_seat(void *, int) { return g_fake.seat_requests++, 0; }
inline int request_swap(void *, int s) { return g_fake.swaps++, g_fake.swap_slot = s, 0; }
// While any swap is pending, the request always comes from the same fixed name for slot 1. name
// must have room for that name and its terminating zero.
inline int pending_swap_request(void *, char *name, int *slot)
{
    if (!g_fake.pending_swap) return 0;
    strcpy(name, "Mira");
    *slot = 1;
    return 1;
}
// Records the answer and removes one pending request.
inline void answer_swap(void *, int a) { g_fake.answers++, g_fake.last_answer = a, g_fake.pending_swap--; }
inline int launch_ready(void *) { return g_fake.launch_ready; }
// Clearing launch_ready here makes the next take_launch return 0 until a test sets it again.
inline void launch_consumed(void *) { g_fake.consumed++, g_fake.launch_ready = 0; }
// The call is counted even when no launch is ready. A ready launch sets b->ready and a fixed first
// byte of b->rest, which a test can look for.
inline int take_launch(void *, NetplayLaunchBlock *b)
{
    g_fake.launch_calls++;
    if (!g_fake.launch_ready) return 0;
    b->ready = 1;
    b->rest[0] = 0x5a;
    return 1;
}
// The settings are ignored, and the result is whatever the test put in start_result.
inline int start_match(void *, const LauncherSettings *) { return g_fake.start_result; }
inline void set_input_delay(void *, int d) { g_fake.delay = d; }
inline void set_prediction(void *, int p) { g_fake.prediction = p; }
inline void set_rollback(void *, int r) { g_fake.rollback = r; }
// For example, before any set_input_delay this answers 6. After set_input_delay(3) it answers 3,
// and after set_input_delay(-2) it answers 6 again.
inline int input_delay(void *) { return g_fake.delay < 0 ? 6 : g_fake.delay; }
inline int prediction(void *) { return g_fake.prediction < 0 ? 10 : g_fake.prediction; }
inline int rollback_enabled(void *) { return g_fake.rollback < 0 ? 1 : g_fake.rollback; }
inline const char *last_error(void *) { return g_fake.last_error.c_str(); }
inline void clear_last_error(void *) { g_fake.last_error.clear(); }
// The count lets a test see how many times the list was sent, not just its latest contents.
inline void set_blocked(void *, const char *ids) { g_fake.blocked = ids, g_fake.blocked_sends++; }
inline void set_url(void *, const char *u) { g_fake.url = u; }
inline const char *server_url(void *) { return g_fake.url.c_str(); }
inline int lobby_count(void *) { return (int)g_fake.lobbies.size(); }
inline int lobby_get(void *, int i, NetplayLobbyRow *r)
{
    if (i < 0 || i >= (int)g_fake.lobbies.size()) return 0;
    *r = g_fake.lobbies[i];
    return 1;
}
// Only the bind argument is kept, and it must not be null because it is assigned to a std::string.
inline int join_lobby(void *, const NetplayLobbyRow *, const char *, const char *bind)
{
    g_fake.last_bind = bind;
    return g_fake.join_result;
}
// The text is recorded but not added to chat, so the lines that chat_get returns come only from
// the test.
inline int chat_send(void *, const char *t) { return g_fake.chat_sent = t, 0; }
inline int chat_count(void *) { return (int)g_fake.chat.size(); }
inline int chat_get(void *, int i, NetplayChatLine *l)
{
    if (i < 0 || i >= (int)g_fake.chat.size()) return 0;
    *l = g_fake.chat[i];
    return 1;
}
inline int lobby_mod_count(void *) { return (int)g_fake.mods.size(); }
inline int lobby_mod_get(void *, int i, NetplayLobbyModRow *r)
{
    if (i < 0 || i >= (int)g_fake.mods.size()) return 0;
    *r = g_fake.mods[i];
    return 1;
}
// Counts the rows not yet installed. For example, three mods installed as 1, 0, 0 give 2.
inline int missing_mod_count(void *)
{
    int n = 0;
    for (auto &r : g_fake.mods) n += !r.installed;
    return n;
}
// A download finishes at once: the row is installed.
inline int download_mod(void *, int i)
{
    // The call is counted and its index kept even when the index is out of range. Only an index in
    // range marks a row installed.
    g_fake.downloads++, g_fake.download_index = i;
    if (i >= 0 && i < (int)g_fake.mods.size()) g_fake.mods[i].installed = 1;
    return 0;
}
inline int can_download(void *) { return 1; }
// Keeps the lobby name and counts the creation. Every other argument is ignored, and the call
// always returns 0.
inline int create_lobby(void *, const char *name, const char *, const char *, const LauncherSettings *, int, int)
{
    g_fake.created_name = name;
    return g_fake.creates++, 0;
}
inline int sign_in_offered(void *) { return g_fake.sign_in_offered; }
inline int start_sign_in(void *) { return g_fake.sign_in_starts++, g_fake.start_sign_in_result; }
inline int sign_in_state(void *) { return g_fake.sign_in_state; }
inline const char *account_name(void *) { return g_fake.account.c_str(); }
inline const char *account_handle(void *) { return g_fake.handle.c_str(); }
inline const char *sign_in_error(void *) { return g_fake.sign_in_error.c_str(); }
// Signing out sets the state back to 0 as well as counting the call.
inline void sign_out(void *) { g_fake.sign_outs++, g_fake.sign_in_state = 0; }
inline int name_rejected(void *, const char *name) { return g_fake.rejected == name; }
inline int set_account_name(void *, const char *name)
{
    // A rejected name returns 1 and leaves the account untouched. Any other name becomes both the
    // account and the recorded name set, and the call returns 0.
    if (g_fake.rejected == name) return 1;
    g_fake.account_name_set = g_fake.account = name;
    return 0;
}
inline void set_player_name(void *, const char *name) { g_fake.player_name_sent = name; }
inline void connect(void *) { g_fake.connects++; }
// card_usable always takes the new value, while card_offer keeps its earlier value (-2 at the
// start) whenever the offer is -1.
inline void set_memory_card(void *, int usable, int offer)
{
    g_fake.card_calls++, g_fake.card_usable = usable;
    if (offer != -1) g_fake.card_offer = offer;   // -1: the offer stays
}
inline int guest_cards_allowed(void *) { return g_fake.guest_cards; }
inline void set_guest_cards_allowed(void *, int on) { g_fake.guest_card_calls++, g_fake.guest_cards = on; }
// The answer is 4 whatever argument is passed.
inline int max_players(void *, int) { return 4; }
}   // namespace fake_np

// The table with every slot the fake answers.
inline OstrelLauncherCNetplayCallbacks fake_netplay_table()
{
    using namespace fake_np;
    OstrelLauncherCNetplayCallbacks t;
    // Zeroing first leaves every slot not assigned below null. The sign-in and memory-card slots
    // are filled only by fake_sign_in_slots and fake_memory_card_slots.
    memset(&t, 0, sizeof t);
    t.lobby_server_url = server_url;
    t.set_lobby_server_url = set_url;
    t.is_connected = is_connected;
    t.lobby_count = lobby_count;
    t.lobby_get = lobby_get;
    t.join_lobby = join_lobby;
    t.in_lobby = in_lobby;
    t.is_host = is_host;
    t.room_size = room_size;
    t.member_count = member_count;
    t.member_get = member_get;
    t.move_member = move_member;
    t.request_seat = request_seat;
    t.request_swap = request_swap;
    t.pending_swap_request = pending_swap_request;
    t.answer_swap = answer_swap;
    t.launch_ready = launch_ready;
    t.launch_consumed = launch_consumed;
    t.take_launch = take_launch;
    t.start_match = start_match;
    t.set_input_delay = set_input_delay;
    t.set_prediction = set_prediction;
    // The fake's set_rollback fills the slot named set_rollback_enabled.
    t.set_rollback_enabled = set_rollback;
    t.input_delay = input_delay;
    t.prediction = prediction;
    t.rollback_enabled = rollback_enabled;
    t.last_error = last_error;
    t.clear_last_error = clear_last_error;
    t.set_blocked_accounts = set_blocked;
    t.chat_send = chat_send;
    t.chat_count = chat_count;
    t.chat_get = chat_get;
    t.lobby_mod_count = lobby_mod_count;
    t.lobby_mod_get = lobby_mod_get;
    t.missing_mod_count = missing_mod_count;
    t.download_mod = download_mod;
    t.can_download_mods = can_download;
    t.max_players = max_players;
    t.create_lobby = create_lobby;
    return t;
}

// Adds the sign-in, naming and connecting slots to a table.
inline void fake_sign_in_slots(OstrelLauncherCNetplayCallbacks &t)
{
    using namespace fake_np;
    t.sign_in_offered = sign_in_offered;
    t.start_sign_in = start_sign_in;
    t.sign_in_state = sign_in_state;
    t.account_name = account_name;
    t.account_handle = account_handle;
    t.sign_in_error = sign_in_error;
    t.sign_out = sign_out;
    t.name_rejected = name_rejected;
    t.set_account_name = set_account_name;
    t.set_player_name = set_player_name;
    // The name is qualified so that it resolves to the fake's connect and not to any other connect
    // visible from the global namespace.
    t.connect = fake_np::connect;
}

// Adds the memory-card slots of seat P2 to a table.
inline void fake_memory_card_slots(OstrelLauncherCNetplayCallbacks &t)
{
    t.set_memory_card = fake_np::set_memory_card;
    t.guest_cards_allowed = fake_np::guest_cards_allowed;
    t.set_guest_cards_allowed = fake_np::set_guest_cards_allowed;
}

// Starts from a zeroed row and copies the name, cut to fit its buffer. The account id is built
// from the name, so fake_member(0, "Ana", 30, 1, 1) gets "acct-Ana". ready defaults to 1.
inline NetplayMemberRow fake_member(int slot, const char *name, int latency, int self, int host, int ready = 1)
{
    NetplayMemberRow r;
    memset(&r, 0, sizeof r);
    r.slot = slot;
    snprintf(r.name, sizeof r.name, "%s", name);
    snprintf(r.account_id, sizeof r.account_id, "acct-%s", name);
    r.latency_ms = latency;
    r.is_self = self;
    r.is_host = host;
    r.ready = ready;
    return r;
}

// The host_runs text is built from the id, so an id "x" gives "plugin x.so". Each text is cut to
// fit its field.
inline NetplayLobbyModRow fake_mod(const char *id, const char *version, const char *name, int installed)
{
    NetplayLobbyModRow r;
    memset(&r, 0, sizeof r);
    snprintf(r.package_id, sizeof r.package_id, "%s", id);
    snprintf(r.version, sizeof r.version, "%s", version);
    snprintf(r.name, sizeof r.name, "%s", name);
    snprintf(r.host_runs, sizeof r.host_runs, "plugin %s.so", id);
    r.installed = installed;
    return r;
}

// The message id comes from the serial, so serial 7 gives "m7". is_self defaults to 0.
inline NetplayChatLine fake_line(const char *author, const char *account, const char *text, int serial, int self = 0)
{
    NetplayChatLine l;
    memset(&l, 0, sizeof l);
    snprintf(l.author, sizeof l.author, "%s", author);
    snprintf(l.account_id, sizeof l.account_id, "%s", account);
    snprintf(l.text, sizeof l.text, "%s", text);
    snprintf(l.message_id, sizeof l.message_id, "m%d", serial);
    l.serial = serial;
    l.is_self = self;
    return l;
}
