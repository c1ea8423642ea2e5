// Network-play logic: the provider's record layouts, the moderation list
// and moderation.ini, UDP port probes on loopback and endpoint texts, the
// match-start rules, server error texts, the network settings file, the
// lobby snapshot and seat changes, taking a match, and the blocked list
// sent to the lobby server, against the in-process fake provider; and the
// lobby and server pages in the launcher window with that provider.
#include "tests/launcher_host.h"
#include "tests/imgui_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "launcher/netplay_actions.h"
#include "launcher/netplay_moderation.h"
#include "launcher/netplay_probe.h"
#include "launcher_ui/netplay_lobby.h"
#include "ui_base/launcher_theme.h"
#include "tests/netplay_fake.h"
#include "tests/scratch_files.h"

// The provider shares these layouts byte for byte.
static_assert(sizeof(NetplayMemberRow) == 424 && offsetof(NetplayMemberRow, files) == 168);
static_assert(sizeof(NetplayLobbyModRow) == 684 && offsetof(NetplayLobbyModRow, file_features) == 492);
static_assert(sizeof(NetplayChatLine) == 412 && offsetof(NetplayChatLine, serial) == 408);
static_assert(sizeof(NetplayLobbyRow) == 240 && offsetof(NetplayLobbyRow, latency_estimated) == 236);
static_assert(sizeof(NetplayOnlineRow) == 184 && sizeof(NetplayQueueRow) == 296 && sizeof(NetplayMatchOffer) == 204);
static_assert(sizeof(NetplayLaunchBlock) == 248 && sizeof(NetplayHostAddress) == 128);
static_assert(sizeof(OstrelLauncherCNetplayCallbacks) == 125 * sizeof(void *));
static_assert(offsetof(OstrelLauncherCNetplayCallbacks, take_launch) == 27 * sizeof(void *) &&
              offsetof(OstrelLauncherCNetplayCallbacks, report_message) == 98 * sizeof(void *) &&
              offsetof(OstrelLauncherCNetplayCallbacks, set_server_page_flag) == 124 * sizeof(void *));

namespace {

// The launcher's files are written here in the test's own process, through
// the program's door as the program opens it.
const testing::Environment *const DOOR = testing::AddGlobalTestEnvironment(new OutputDoorOpen);

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A scratch folder made current for the test (the network settings file
// lives under the working directory).
struct InDir {
    std::string dir, old;
    explicit InDir(const char *name)
    {
        dir = scratch_path("netplay_", name);
        mkdir(dir.c_str(), 0755);
        char cwd[4096];
        old = getcwd(cwd, sizeof cwd) ? cwd : ".";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDir() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

struct Model {
    LauncherModel *m;
    OstrelLauncherCNetplayCallbacks table;
    Model()
    {
        g_fake = FakeNetplay();
        table = fake_netplay_table();
        m = (LauncherModel *)calloc(1, sizeof(LauncherModel));
        m->netplay_enabled = 1;
        m->netplay = &table;
        m->has_rom = 1;
        snprintf(m->rom_path, sizeof m->rom_path, "game.nes");
        m->lobby.rollback = 1;
        m->lobby.input_delay = 6;
        m->lobby.prediction = 10;
    }
    ~Model() { free(m); }
};

}   // namespace

TEST(NetplayModeration, FileAndList)
{
    // Before any load nothing may be written.
    EXPECT_EQ(ostrel_moderation_save(), -1);
    InDir d("moderation");
    ostrel_moderation_load(d.dir.c_str());
    std::string path = d.dir + "/moderation.ini";
    EXPECT_EQ(access(path.c_str(), F_OK), -1);   // loading writes nothing

    ostrel_moderation_set("aaa", "Ann", 1);
    ostrel_moderation_set("aaa", "", 0);
    // An empty list is written as the header alone.
    const std::string header = "# Players you have chosen not to hear from, or not to meet.\n"
                               "#\n"
                               "# The key on the left is an opaque account id from the lobby server.\n"
                               "# The name on the right is only a LABEL, so this file is readable --\n"
                               "# it is never matched on, and it is whatever the player was last\n"
                               "# called. Renaming does not escape this list, and nobody inherits an\n"
                               "# entry by taking a name.\n"
                               "#\n"
                               "#   [ignored]  their chat is hidden\n"
                               "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
                               "#              pair you\n"
                               "#\n"
                               "# Written by the launcher; safe to edit by hand while it is closed.\n";
    EXPECT_EQ(slurp(path), header);

    // Sections: exact names only; blanks around keys and labels trimmed.
    scratch_write(path, header + "\n[Ignored]\nx1 = Xavier\n[ignored] ; note\nx2 = Yan\n[ignored]   \n"
                                 "abc=Bob\n  def   =   Dee  \nghi\n\n[blocked]\naaa = A\nbbbb = B\n"
                                 "0123456789012345678901234567890123456789 = too long\n");
    ostrel_moderation_load(d.dir.c_str());
    struct Want {
        const char *id;
        int level;
    } rows[] = {{"x1", 0}, {"x2", 0}, {"abc", 1}, {"def", 1}, {"ghi", 1}, {"aaa", 2}, {"bbbb", 2}};
    for (const Want &w : rows) EXPECT_EQ(ostrel_moderation_level(w.id), w.level) << w.id;
    EXPECT_EQ(ostrel_moderation_count(), 5);
    char id[40], label[64];
    int level = 0;
    ASSERT_EQ(ostrel_moderation_get(1, id, sizeof id, label, sizeof label, &level), 1);
    EXPECT_STREQ(id, "def");
    EXPECT_STREQ(label, "Dee");

    // Blocked list: whole ids only, full length returned.
    char buf[16];
    struct Cut {
        size_t size;
        const char *text;
    } cuts[] = {{8, "aaa"}, {9, "aaa;bbbb"}, {3, ""}, {16, "aaa;bbbb"}};
    for (const Cut &c : cuts) {
        memset(buf, 'z', sizeof buf);
        EXPECT_EQ(ostrel_moderation_blocked_list(buf, c.size), 8u) << c.size;
        EXPECT_STREQ(buf, c.text) << c.size;
    }
    EXPECT_EQ(ostrel_moderation_blocked_list(nullptr, 0), 8u);

    // Blocking an ignored player keeps one row; unblocking removes it.
    ostrel_moderation_set("abc", "", 2);
    EXPECT_EQ(ostrel_moderation_count(), 5);
    EXPECT_EQ(ostrel_moderation_is_blocked("abc"), 1);
    ASSERT_EQ(ostrel_moderation_get(0, id, sizeof id, label, sizeof label, &level), 1);
    EXPECT_STREQ(label, "Bob");   // an empty label keeps the old one
    ostrel_moderation_set("abc", "Bob", 0);
    EXPECT_EQ(ostrel_moderation_level("abc"), 0);
    ASSERT_EQ(ostrel_moderation_get(0, id, sizeof id, nullptr, 0, nullptr), 1);
    EXPECT_STREQ(id, "bbbb");   // the last row took the removed one's place

    // The saved file reads back the same table, and no temporary is left.
    ostrel_moderation_load(d.dir.c_str());
    EXPECT_EQ(ostrel_moderation_count(), 4);
    EXPECT_EQ(ostrel_moderation_is_ignored("def"), 1);
    EXPECT_EQ(ostrel_moderation_is_blocked("aaa"), 1);
    std::string text = slurp(path);
    EXPECT_NE(text.find("\n[ignored]\n"), std::string::npos);
    EXPECT_NE(text.find("\n[blocked]\n"), std::string::npos);
    EXPECT_EQ(scratch_names(d.dir), std::vector<std::string>{"moderation.ini"});

    // A save stopped part-way by a file-size limit is reported, and leaves
    // the old file whole and no temporary behind.
    auto block_one_more = [] {
        ostrel_moderation_set("zzz", "Zed", 2);
        return ostrel_moderation_save() == 0;
    };
    EXPECT_EQ(scratch_write_size_limited(256, block_one_more), 0) << "the failed save was reported as success";
    EXPECT_EQ(slurp(path), text);
    EXPECT_EQ(scratch_names(d.dir), std::vector<std::string>{"moderation.ini"});

    // A FIFO in the file's place is not waited on: the list loads empty.
    ASSERT_EQ(remove(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    alarm(30);
    ostrel_moderation_load(d.dir.c_str());
    alarm(0);
    EXPECT_EQ(ostrel_moderation_count(), 0);
}

// A UDP socket bound on 127.0.0.1 to the port (0: one the system picks),
// or -1; the port it holds.
static int hold_udp(unsigned port, unsigned *held)
{
    int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((unsigned short)port);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof a) != 0 || getsockname(fd, (sockaddr *)&a, &len) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *held = ntohs(a.sin_port);
    return fd;
}

TEST(NetplayProbe, LoopbackPortsAndEndpoints)
{
    launcher_udp_probe_loopback(1);
    // A held port is not available: the search from it returns the first
    // free port after it.
    unsigned port = 0;
    int held = hold_udp(0, &port);
    ASSERT_GE(held, 0);
    EXPECT_EQ(launcher_udp_port_available(port), 0);
    int next = launcher_udp_find_free_port(port + 1, 31);
    ASSERT_GT(next, (int)port);
    EXPECT_EQ(launcher_udp_find_free_port(port, 32), next);
    EXPECT_EQ(launcher_udp_port_available(0), 0);
    EXPECT_EQ(launcher_udp_port_available(65536), 0);
    close(held);

    // A guest binds the first free port from 7778; with that one held, the
    // next free one.
    char bind_text[32];
    int first = launcher_udp_find_free_port(LAUNCHER_GUEST_PORT, 32);
    ASSERT_GE(first, LAUNCHER_GUEST_PORT);
    ASSERT_EQ(launcher_udp_prepare_guest_bind(bind_text, sizeof bind_text), 0);
    EXPECT_EQ(bind_text, "0.0.0.0:" + std::to_string(first));
    unsigned taken = 0;
    int g = hold_udp((unsigned)first, &taken);
    ASSERT_GE(g, 0);
    int second = launcher_udp_find_free_port(taken + 1, LAUNCHER_GUEST_PORT + 31 - first);
    ASSERT_GT(second, first);
    ASSERT_EQ(launcher_udp_prepare_guest_bind(bind_text, sizeof bind_text), 0);
    EXPECT_EQ(bind_text, "0.0.0.0:" + std::to_string(second));
    char small[15];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
    close(g);

    struct Port {
        const char *text;
        int port;
    } ports[] = {{"192.168.1.5:8000", 8000}, {"192.168.1.5", 7777}, {"10.0.0.1:", 7777}, {"h:0", 7777},
                 {"h:70000", 7777},          {"h:12ab", 12},        {"", 7777},          {nullptr, 7777}};
    for (const Port &p : ports) EXPECT_EQ(launcher_endpoint_port(p.text), p.port) << (p.text ? p.text : "null");

    struct Set {
        const char *in;
        size_t size;
        int port, result;
        const char *out;
    } sets[] = {{":7777", 96, 7780, 0, "0.0.0.0:7780"},
                {"", 96, 7781, 0, "0.0.0.0:7781"},
                {"10.0.0.2", 96, 9000, 0, "10.0.0.2:9000"},
                {"h:1", 96, 0, -1, "h:1"},
                {"h:1", 96, 65536, -1, "h:1"},
                {"h:1", 3, 5, -1, "h:1"},
                {"10.0.0.2:1", 8, 7777, -1, "10.0.0."}};
    for (const Set &s : sets) {
        char buf[96];
        snprintf(buf, sizeof buf, "%s", s.in);
        EXPECT_EQ(launcher_endpoint_set_port(buf, s.size, s.port), s.result) << s.in;
        EXPECT_STREQ(buf, s.out) << s.in;
    }
}

TEST(NetplayRules, DelayPredictionClampsPorts)
{
    struct Delay {
        int known, ms, rollback, d;
    } delays[] = {{0, 0, 1, 4},    {0, 0, 0, 4},  {1, 65, 1, 5},  {1, 65, 0, 5},  {1, 600, 1, 10},
                  {1, 600, 0, 20}, {1, 49, 1, 4}, {1, 119, 1, 7}, {1, 199, 1, 9}, {1, 200, 1, 10}};
    for (const Delay &t : delays) EXPECT_EQ(np_auto_input_delay(t.known, t.ms, t.rollback), t.d) << t.ms;
    struct Pred {
        int d, p;
    } preds[] = {{2, 6}, {3, 7}, {5, 9}, {12, 16}, {20, 16}};
    for (const Pred &t : preds) EXPECT_EQ(np_auto_prediction(t.d), t.p) << t.d;
    EXPECT_EQ(np_clamp_delay(25), 20);
    EXPECT_EQ(np_clamp_delay(1), 2);
    EXPECT_EQ(np_clamp_prediction(1), 2);
    EXPECT_EQ(np_clamp_prediction(17), 16);
    for (const char *bad : {"", "0", "65536", "77a", "-1", " 77"}) EXPECT_EQ(np_port_text_valid(bad), 0) << bad;
    for (const char *good : {"1", "7777", "65535"}) EXPECT_EQ(np_port_text_valid(good), 1) << good;

    // A refused swap starts a 30-second cooldown.
    EXPECT_EQ(np_swap_cooldown_left(100.0), 0);
    np_swap_declined(100.0);
    EXPECT_EQ(np_swap_cooldown_left(100.0), 31);
    EXPECT_EQ(np_swap_cooldown_left(129.5), 1);
    EXPECT_EQ(np_swap_cooldown_left(130.0), 0);
}

TEST(NetplayActions, ServerErrorTexts)
{
    Model t;
    struct Code {
        const char *code, *status;
    } codes[] = {{"need_players", "Need two players before starting."},
                 {"x_y", "Lobby error: x_y"},
                 {"cooldown", "Matchmaking: Cooldown For Declining"},
                 {"game_mismatch", "This lobby is for a different game."}};
    for (const Code &c : codes) {
        g_fake.last_error = c.code;
        np_ingest_last_error(t.m, &t.table);
        EXPECT_STREQ(t.m->np.status, c.status);
        EXPECT_TRUE(g_fake.last_error.empty()) << "cleared after " << c.code;
    }
    g_fake.last_error = "name_rejected";
    snprintf(t.m->lobby.player_name, sizeof t.m->lobby.player_name, "Rude");
    np_ingest_last_error(t.m, &t.table);
    EXPECT_EQ(t.m->np.name_dialog, 1);
    EXPECT_STREQ(t.m->lobby.player_name, "");
}

// The advertised address: the preference when offered, else the first
// candidate, which becomes the preference; duplicates are listed once.
static int two_addresses(void *, int i, NetplayHostAddress *a)
{
    static const char *addrs[3] = {"10.0.0.1", "10.0.0.2", "10.0.0.1"};
    if (i >= 3) return 0;
    snprintf(a->address, sizeof a->address, "%s", addrs[i]);
    snprintf(a->label, sizeof a->label, "if%d", i);
    return 1;
}

TEST(NetplayActions, HostAddressChoice)
{
    Model t;
    t.table.host_address = two_addresses;
    struct Case {
        const char *preferred, *current, *chosen;
    } cases[] = {{"", "10.0.0.2", "10.0.0.2"}, {"192.168.9.9", "10.0.0.2", "10.0.0.1"}, {"10.0.0.2", "", "10.0.0.2"}};
    for (const Case &c : cases) {
        snprintf(t.m->np.preferred_address, sizeof t.m->np.preferred_address, "%s", c.preferred);
        snprintf(t.m->lobby.host_address, sizeof t.m->lobby.host_address, "%s", c.current);
        np_refresh_host_ip(t.m);
        EXPECT_EQ(t.m->np.candidate_count, 2);
        EXPECT_STREQ(t.m->lobby.host_address, c.chosen) << c.preferred;
        EXPECT_STREQ(t.m->np.preferred_address, c.chosen) << c.preferred;
    }
}

TEST(NetplayActions, NetworkSettingsRoundTrip)
{
    InDir d("settings");
    Model t;
    snprintf(t.m->lobby.server_address, sizeof t.m->lobby.server_address, "wss://lobby.example:9000");
    snprintf(t.m->np.preferred_address, sizeof t.m->np.preferred_address, "192.168.0.7");
    snprintf(t.m->lobby.host_port, sizeof t.m->lobby.host_port, "7790");
    ASSERT_EQ(np_save_network_settings(t.m), 1);
    EXPECT_EQ(slurp(NP_SETTINGS_PATH),
              "lobby_url=wss://lobby.example:9000\npreferred_ip=192.168.0.7\npreferred_port=7790\n");

    Model u;
    ASSERT_EQ(np_load_network_settings(u.m), 1);
    EXPECT_STREQ(u.m->lobby.server_address, "wss://lobby.example:9000");
    EXPECT_STREQ(u.m->lobby.host_port, "7790");
    EXPECT_EQ(g_fake.url, "wss://lobby.example:9000");
    // No address candidates from the provider: the host address is unavailable.
    EXPECT_STREQ(u.m->lobby.host_address, "Unavailable");

    // An empty value is ignored; CR LF endings are cut.
    scratch_write(NP_SETTINGS_PATH, "lobby_url=\r\npreferred_ip=10.0.0.5\r\nnoequals\r\n");
    Model v;
    snprintf(v.m->lobby.server_address, sizeof v.m->lobby.server_address, "keep");
    v.table.local_address = [](void *, char *out, int size) { return (int)(snprintf(out, size, "10.0.0.5") > 0); };
    ASSERT_EQ(np_load_network_settings(v.m), 1);
    EXPECT_STREQ(v.m->lobby.server_address, "keep");
    EXPECT_STREQ(v.m->lobby.host_address, "10.0.0.5");
    EXPECT_STREQ(v.m->np.preferred_address, "10.0.0.5");
}

TEST(NetplayLobby, SnapshotPlayGateAndStart)
{
    Model t;
    g_fake.room_size = 3;
    g_fake.members = {fake_member(0, "Host", -1, 1, 1), fake_member(1, "Guest", 65, 0, 0, 0),
                      fake_member(9, "Stray", 10, 0, 0)};
    LobbySnapshot s;
    np_lobby_snapshot(t.m, &t.table, &s);
    EXPECT_EQ(s.room_size, 3);
    EXPECT_EQ(s.seated, 2);
    EXPECT_EQ(s.not_ready_count, 1);
    EXPECT_STREQ(s.not_ready_names, "Guest");
    EXPECT_STREQ(np_lobby_play_blocker(&s),
                 "Waiting for every player to be ready (their copy of the game, or this lobby's mods)");

    // PLAY's tooltip names the first reason in order.
    LobbySnapshot e = s;
    e.seated = 1;
    e.cannot_launch = 1;
    EXPECT_STREQ(np_lobby_play_blocker(&e), "Waiting for another player to join");
    e.seated = 2;
    EXPECT_STREQ(np_lobby_play_blocker(&e), "Select your copy of the game first");
    e.cannot_launch = 0;
    e.local_missing_count = 1;
    EXPECT_STREQ(np_lobby_play_blocker(&e), "Select the files this lobby's mods need first");

    g_fake.members[1].ready = 1;
    np_lobby_snapshot(t.m, &t.table, &s);
    EXPECT_EQ(np_lobby_play_blocker(&s), nullptr);

    // Start: delay and prediction from the worst latency but one's own.
    struct Start {
        int rollback, latency, delay, prediction;
    } starts[] = {{1, 65, 5, 9}, {0, 65, 5, -1}, {1, 600, 10, 14}, {0, 600, 20, -1}, {1, -1, 4, 8}};
    for (const Start &c : starts) {
        g_fake.members[1].latency_ms = c.latency;
        g_fake.prediction = -1;
        t.m->lobby.rollback = c.rollback;
        np_lobby_snapshot(t.m, &t.table, &s);
        np_lobby_start_match(t.m, &s);
        EXPECT_EQ(g_fake.delay, c.delay) << c.latency;
        EXPECT_EQ(g_fake.prediction, c.prediction) << c.latency;
        EXPECT_EQ(t.m->lobby.input_delay, c.delay);
        EXPECT_STREQ(t.m->np.status, "Starting match…");
    }
    g_fake.start_result = 1;
    np_lobby_start_match(t.m, &s);
    EXPECT_STREQ(t.m->np.status, "Could not start lobby (need at least two players, or server rejected start).");
}

// One 1100 x 880 frame of the lobby in a headless context; with logged,
// the text the lobby drew that frame (tooltips on lines of their own).
static void lobby_frame(Model &t, const LauncherTheme &th, std::string *logged = nullptr)
{
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1100, 880));
    ImGui::Begin("host");
    if (logged) *logged = imgui_logged_text([&] { draw_lobby(t.m, th); });
    else draw_lobby(t.m, th);
    ImGui::End();
    ImGui::Render();
}

// The lobby's settings dialog explains each match setting where it is
// switched: the pointer over "Manual Input Prediction"'s checkbox shows what
// the switch does, and why it can be locked.
TEST(NetplayLobby, ManualPredictionSwitchExplainsItself)
{
    Model t;
    g_fake.members = {fake_member(0, "Host", -1, 1, 1), fake_member(1, "Guest", 65, 0, 0)};
    t.m->np.lobby_settings_dialog = 1;
    LauncherTheme th = launcher_theme_by_name("nes");
    ImGuiContext *ctx = imgui_headless_context(ImVec2(1100, 880));
    std::vector<DrawnRun> runs;
    auto frame = [&] {
        lobby_frame(t, th);
        runs = drawn_runs(ImGui::GetDrawData());
    };
    for (int f = 0; f < 3; f++) frame();
    // The pointer goes along the switch's line until a tooltip shows.
    ImRect row(0, 0, 0, 0);
    for (const DrawnRun &r : runs)
        if (r.text.find("Manual Input Prediction (frames)") != std::string::npos) row = r.box;
    ASSERT_GT(row.GetWidth(), 0);
    float y = row.Max.y - ImGui::GetFontSize() / 2;
    std::string tip;
    for (float x = row.Min.x; x < row.Max.x && tip.empty(); x += 4) {
        ImGui::GetIO().AddMousePosEvent(x, y);
        frame();
        frame();
        for (const DrawnRun &r : runs)
            if (r.text.find("Rollback invent runway") != std::string::npos) tip = r.text;
    }
    EXPECT_EQ(drawn_check(runs, "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. "
                                "On: use the frame value to the right."),
              "")
        << tip;
    EXPECT_EQ(drawn_check(runs, "Locked when Disable Rollback is on (delay-sync)."), "") << tip;
    ImGui::DestroyContext(ctx);
}

// The "?" beside the input delay and the input prediction shows how each is
// chosen: the pointer over each "?" of the settings dialog, the tooltip's
// text as drawn, line for line.
TEST(NetplayLobby, DelayAndPredictionHelpTexts)
{
    Model t;
    g_fake.members = {fake_member(0, "Host", -1, 1, 1), fake_member(1, "Guest", 65, 0, 0)};
    t.m->np.lobby_settings_dialog = 1;
    LauncherTheme th = launcher_theme_by_name("nes");
    ImGuiContext *ctx = imgui_headless_context(ImVec2(1100, 880));
    std::vector<DrawnRun> runs;
    std::string text;
    auto frame = [&] { lobby_frame(t, th, &text); };
    for (int f = 0; f < 3; f++) frame();
    runs = drawn_runs(ImGui::GetDrawData());
    // The rows that hold a "?" (each after an input's "-" and "+").
    std::vector<ImRect> rows;
    for (const DrawnRun &r : runs)
        if (r.text.find("+   ?") != std::string::npos) rows.push_back(r.box);
    ASSERT_FALSE(rows.empty());
    const char *const delay =
        "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer "
        "RTT (WAN-aware):\n  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n  120–160 → 8, 160–200 → 9, 200+ → 10.\nForced "
        "TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto "
        "D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max "
        "20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.";
    const char *const prediction =
        "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
        "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
        "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the "
        "buffer refills; sustained freezes raise delay.";
    // The pointer goes over those rows until each tooltip has shown; a
    // tooltip is the last text of its frame, on lines of its own.
    std::string shown[2];
    for (const ImRect &row : rows)
        for (float y = row.Min.y + 2; y < row.Max.y; y += 4)
            for (float x = row.Max.x; x > row.Min.x && (shown[0].empty() || shown[1].empty()); x -= 4) {
                ImGui::GetIO().AddMousePosEvent(x, y);
                frame();
                frame();
                for (int i = 0; i < 2; i++) {
                    size_t at = text.find(i == 0 ? "\nCommitted input delay" : "\nHow far ahead");
                    if (at != std::string::npos) shown[i] = text.substr(at);
                }
            }
    EXPECT_EQ(shown[0], std::string("\n") + delay + "\n");
    EXPECT_EQ(shown[1], std::string("\n") + prediction + "\n");
    ImGui::DestroyContext(ctx);
}

TEST(NetplayLobby, SeatDrops)
{
    Model t;
    g_fake.room_size = 4;
    g_fake.members = {fake_member(0, "Host", -1, 0, 1), fake_member(1, "Me", 30, 1, 0),
                      fake_member(2, "Zed", 30, 0, 0)};
    LobbySnapshot s;
    np_lobby_snapshot(t.m, &t.table, &s);
    EXPECT_EQ(np_local_seat(t.m), 1);   // the controller port in a match

    // The host moves a guest to an empty seat with move_member only.
    s.is_host = 1;
    s.seats[1].is_self = 0;
    s.seats[0].is_self = 1;
    np_lobby_drop(t.m, &s, 2, 3);
    EXPECT_EQ(g_fake.moves, 1);
    EXPECT_EQ(g_fake.move_from, 2);
    EXPECT_EQ(g_fake.move_to, 3);
    EXPECT_EQ(g_fake.seat_requests + g_fake.swaps, 0);

    // A guest: the host's row does not move; onto itself nothing; onto a
    // taken seat a swap request; without request_swap the seat is taken.
    g_fake.is_host = 0;
    np_lobby_snapshot(t.m, &t.table, &s);
    np_lobby_drop(t.m, &s, 0, 3);
    np_lobby_drop(t.m, &s, 1, 1);
    EXPECT_EQ(g_fake.moves + g_fake.seat_requests + g_fake.swaps, 1);
    np_lobby_drop(t.m, &s, 1, 2);
    EXPECT_EQ(g_fake.swaps, 1);
    EXPECT_EQ(g_fake.swap_slot, 2);
    np_lobby_drop(t.m, &s, 1, 3);
    EXPECT_EQ(g_fake.seat_requests, 1);
    t.table.request_swap = nullptr;
    np_lobby_drop(t.m, &s, 1, 2);
    EXPECT_STREQ(t.m->np.status, "P3 is taken.");
}

// A match whose mods cannot be committed is given back once, not taken and
// committed again on every frame; the commit is for the file that runs.
static int g_commits;
static std::string g_commit_path;
static int failing_commit(void *, const char *path)
{
    g_commits++;
    g_commit_path = path;
    return 0;
}
static const char *commit_error(void *) { return "feature X needs another ROM"; }

TEST(NetplayLobby, TakingAMatch)
{
    Model t;
    // Without a verified copy the launch is consumed and never reaches the game.
    t.m->has_rom = 0;
    g_fake.launch_ready = 1;
    np_try_launch(t.m);
    EXPECT_EQ(g_fake.consumed, 1);
    EXPECT_EQ(t.m->action, 0);

    t.m->has_rom = 1;
    OstrelLauncherCModProvider p;
    memset(&p, 0, sizeof p);
    p.commit_netplay = failing_commit;
    p.error = commit_error;
    t.m->mod_provider = &p;
    snprintf(t.m->patched_rom_path, sizeof t.m->patched_rom_path, "cache/patched.nes");
    g_fake.launch_ready = 1;
    for (int frame = 0; frame < 60; frame++)
        if (g_fake.launch_ready) np_try_launch(t.m);
    EXPECT_EQ(g_commits, 1);
    EXPECT_EQ(g_fake.consumed, 2);
    EXPECT_EQ(g_commit_path, "cache/patched.nes");
    EXPECT_STREQ(t.m->np.status, "Cannot start: feature X needs another ROM");
    EXPECT_STREQ(t.m->mod_status, "feature X needs another ROM");
    EXPECT_EQ(t.m->action, 0);

    t.m->mod_provider = nullptr;
    g_fake.launch_ready = 1;
    np_try_launch(t.m);
    EXPECT_EQ(t.m->action, 1);
    EXPECT_EQ(t.m->settings.NetplayLaunch[4], 0x5a);
}

TEST(NetplayActions, BlockedListAfterReconnect)
{
    InDir d("blocked");
    ostrel_moderation_load(d.dir.c_str());
    Model t;
    ostrel_moderation_set("bad1", "B", 2);
    np_sync_blocked_list(t.m);
    np_sync_blocked_list(t.m);
    EXPECT_EQ(g_fake.blocked_sends, 1);
    EXPECT_EQ(g_fake.blocked, "bad1");
    ostrel_moderation_set("bad2", "C", 2);
    np_sync_blocked_list(t.m);
    EXPECT_EQ(g_fake.blocked, "bad1;bad2");
    // Disconnected, then connected again: sent again although unchanged.
    g_fake.connected = 0;
    np_sync_blocked_list(t.m);
    g_fake.connected = 1;
    np_sync_blocked_list(t.m);
    EXPECT_EQ(g_fake.blocked_sends, 3);
}

TEST(NetplayActions, JoinSelected)
{
    launcher_udp_probe_loopback(1);
    Model t;
    NetplayLobbyRow row;
    memset(&row, 0, sizeof row);
    snprintf(row.id, sizeof row.id, "lan:10.0.0.9:7777");
    row.max_players = 3;
    g_fake.lobbies = {row};
    t.m->lobby.selected_lobby = -1;
    np_join_selected(t.m);
    EXPECT_STREQ(t.m->np.status, "Select a lobby from the server list.");
    t.m->lobby.selected_lobby = 0;
    g_fake.join_result = -3;
    np_join_selected(t.m);
    EXPECT_STREQ(t.m->np.status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    g_fake.join_result = 0;
    np_join_selected(t.m);
    EXPECT_EQ(t.m->np.lobby_is_lan, 1);
    EXPECT_STREQ(t.m->np.lan_endpoint, "10.0.0.9:7777");
    EXPECT_EQ(t.m->np.room_size, 3);
    EXPECT_EQ(g_fake.last_bind.rfind("0.0.0.0:", 0), 0u);
    g_fake.lobbies[0].locked = 1;
    np_join_selected(t.m);
    EXPECT_EQ(t.m->np.join_dialog, 1);
}

// The lobby room in the window with the fake provider: two seated players,
// chat with an ignored author, a line sent, PLAY for the host.
static OstrelLauncherCNetplayCallbacks g_window_table;

static int start_and_launch(void *, const LauncherSettings *)
{
    g_fake.launch_ready = 1;
    return 0;
}

TEST_F(LauncherHost, NetplayLobbyRoom)
{
    scratch_write(dir + "/game.nes", std::string("NES\x1a\x02\x01", 6) + std::string(16384 * 2 + 8192 + 10, '\0'));
    scratch_write(dir + "/moderation.ini", "[ignored]\nacct-Troll = Troll\n");
    setup = [](LauncherSettings &, LauncherGameInfo &info) {
        ostrel_moderation_load(".");   // the test's folder, not the one beside the executable
        log_window_text("drawn.txt");
        g_fake = FakeNetplay();
        g_fake.members = {fake_member(0, "Ana", -1, 1, 1), fake_member(1, "Bo", 65, 0, 0)};
        g_fake.chat = {fake_line("Ana", "acct-Ana", "hello room", 1, 1),
                       fake_line("Troll", "acct-Troll", "HIDDEN LINE", 2), fake_line("Bo", "acct-Bo", "hi Ana", 3)};
        g_window_table = fake_netplay_table();
        g_window_table.start_match = start_and_launch;
        info.netplay = &g_window_table;
        info.netplay_enabled = 1;
    };
    after = [](const LauncherSettings &s) {
        printf("launch=%d delay=%d prediction=%d chat=%s\n", s.NetplayLaunch[4], g_fake.delay, g_fake.prediction,
               g_fake.chat_sent.c_str());
    };
    EntryRun r = entry({"QVR_SCRIPT=view:lobby;wait:3;shot:lobby.png;click:840,745;wait:1;text:  hi all ;key:Return;"
                        "wait:2;click:980,818;wait:3;shot:after.png;wait:2",
                        "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
    EXPECT_EQ(r.result, 0) << r.err;
    // PLAY: delay 5 and prediction 9 from Bo's 65 ms; the match reached the
    // game. The chat line went out trimmed.
    EXPECT_NE(r.out.find("launch=90 delay=5 prediction=9 chat=hi all\n"), std::string::npos) << r.out;
    EXPECT_EQ(access((dir + "/lobby.png").c_str(), F_OK), 0);
    // The chat log holds Ana's and Bo's lines and nothing between them.
    std::string drawn = scratch_read(dir + "/drawn.txt");
    EXPECT_NE(drawn.find("\nCHAT\nAna hello room\nBo hi Ana\n"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("HIDDEN LINE"), std::string::npos);
}

// With network play on, the header carries the player's name left of the
// dashboard's buttons and opens the name dialog; a lobby the player is in
// takes over the dashboard, and the lobby view without one goes back to the
// server page.
TEST_F(LauncherHost, NetplayHeaderNameAndLobbyTakeover)
{
    static int in_lobby;
    setup = [](LauncherSettings &settings, LauncherGameInfo &info) {
        ostrel_moderation_load(".");
        log_window_text("drawn.txt");
        g_fake = FakeNetplay();
        g_fake.in_lobby = in_lobby;
        g_window_table = fake_netplay_table();
        info.netplay = &g_window_table;
        info.netplay_enabled = 1;
        snprintf(settings.PlayerName, sizeof settings.PlayerName, "Ana");
    };
    in_lobby = 0;
    EntryRun r = entry({"QVR_SCRIPT=wait:2;shot:dash.png;click:767,47;wait:2;shot:name.png;quit"});
    EXPECT_EQ(r.result, 1) << r.err;
    std::vector<std::string> frames = logged_frames(scratch_read(dir + "/drawn.txt"));
    ASSERT_GE(frames.size(), 3u);
    EXPECT_NE(frames.front().find("Ana"), std::string::npos) << frames.front();
    EXPECT_EQ(frames.front().find("Player name"), std::string::npos);
    EXPECT_NE(frames.back().find("Player name"), std::string::npos) << frames.back();
    EXPECT_NE(frames.back().find("Save"), std::string::npos);

    in_lobby = 1;
    unlink((dir + "/drawn.txt").c_str());
    r = entry({"QVR_SCRIPT=wait:3;shot:takeover.png;quit"});
    EXPECT_EQ(r.result, 1) << r.err;
    std::string drawn = scratch_read(dir + "/drawn.txt");
    EXPECT_NE(drawn.find("LOBBY\nPLAYERS"), std::string::npos) << drawn;
}

// The way into a LAN lobby: the mode page's LAN card, the server page with
// its lobby list, and Join Direct, whose port "77a" keeps the button off.
TEST_F(LauncherHost, NetplayModeServerAndJoinDirect)
{
    setup = [](LauncherSettings &settings, LauncherGameInfo &info) {
        ostrel_moderation_load(".");
        g_fake = FakeNetplay();
        g_fake.in_lobby = 0;
        NetplayLobbyRow a;
        memset(&a, 0, sizeof a);
        snprintf(a.id, sizeof a.id, "lan:10.0.0.9:7777");
        snprintf(a.name, sizeof a.name, "Friday race");
        snprintf(a.country, sizeof a.country, "se");
        a.players = 1, a.max_players = 2, a.latency_ms = 40, a.latency_estimated = 1;
        NetplayLobbyRow b = a;
        snprintf(b.name, sizeof b.name, "Locked room");
        b.locked = 1, b.latency_ms = -1, b.latency_estimated = 0;
        g_fake.lobbies = {a, b};
        g_window_table = fake_netplay_table();
        g_window_table.local_address = [](void *, char *out, int size) {
            return (int)(snprintf(out, size, "192.168.1.20") > 0);
        };
        info.netplay = &g_window_table;
        info.netplay_enabled = 1;
        snprintf(settings.PlayerName, sizeof settings.PlayerName, "Ana");
    };
    after = [](const LauncherSettings &) {
        printf("bind=[%s] creates=%d\n", g_fake.last_bind.c_str(), g_fake.creates);
    };
    mkdir((dir + "/saves").c_str(), 0755);
    mkdir((dir + "/saves/netplay").c_str(), 0755);
    scratch_write(dir + "/saves/netplay/network settings", "preferred_port=77a\n");
    EntryRun r = entry({"QVR_SCRIPT=view:netplay_mode;wait:2;shot:mode.png;click:200,260;wait:3;shot:server.png;"
                        "click:118,818;wait:2;shot:host.png;click:468,571;wait:1;click:318,571;wait:1;"
                        "click:980,818;wait:2;click:370,493;key:End;key:Backspace;key:Backspace;key:Backspace;"
                        "key:Backspace;text:77a;wait:2;click:494,577;wait:2;shot:direct.png;quit",
                        "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
    EXPECT_EQ(r.result, 1) << r.err;
    // The port from the settings file, "77a", keeps Create Lobby off; the
    // direct port takes digits only, so "77a" becomes 77 and Join Direct
    // joins with a guest port of its own.
    EXPECT_NE(r.out.find("creates=0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bind=[0.0.0.0:"), std::string::npos) << r.out;
}

// A guest's room: a seat-swap request refused with "Keep my seat" holds off
// the next one for 30 seconds without a dialog; a mod from the host is
// fetched only after the player accepts that package, and arrives switched
// off.
static std::string g_enabled_log;
static int fake_enable(void *, const char *package_id, int enabled)
{
    g_enabled_log += std::string(package_id) + "=" + std::to_string(enabled) + ";";
    return 1;
}

TEST_F(LauncherHost, NetplayGuestSwapAndModConsent)
{
    scratch_write(dir + "/game.nes", std::string("NES\x1a\x02\x01", 6) + std::string(16384 * 2 + 8192 + 10, '\0'));
    setup = [](LauncherSettings &, LauncherGameInfo &info) {
        ostrel_moderation_load(".");
        g_fake = FakeNetplay();
        g_fake.is_host = 0;
        g_fake.pending_swap = 2;
        g_fake.members = {fake_member(0, "Ana", 30, 0, 1), fake_member(1, "Bo", -1, 1, 0)};
        g_fake.mods = {fake_mod("speedrun-timer", "1.2.0", "Speedrun Timer", 0)};
        g_window_table = fake_netplay_table();
        info.netplay = &g_window_table;
        info.netplay_enabled = 1;
        static OstrelLauncherCModProvider provider;
        memset(&provider, 0, sizeof provider);
        provider.enable = fake_enable;
        info.mod_provider = &provider;
    };
    after = [](const LauncherSettings &) {
        printf("answers=%d last=%d downloads=%d enabled=%s\n", g_fake.answers, g_fake.last_answer, g_fake.downloads,
               g_enabled_log.c_str());
    };
    EntryRun r = entry({"QVR_SCRIPT=view:lobby;wait:3;shot:swap.png;click:600,482;wait:3;click:388,818;wait:2;shot:"
                        "mods.png;click:389,635;wait:2;shot:consent.png;"
                        "click:285,552;wait:3;shot:installed.png;quit",
                        "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
    EXPECT_EQ(r.result, 1) << r.err;
    // Two answers, both refusals (the second without a dialog); one download,
    // after the consent; the package switched off once it was installed.
    EXPECT_NE(r.out.find("answers=2 last=0 downloads=1 enabled=speedrun-timer=0;\n"), std::string::npos) << r.out;
}

// The "Player Name" and "Network Settings" dialogs in the window: a guest's
// new name renames the lobby still called after the old one; a signed-in
// player's display name goes to the account, and a refused one keeps the
// dialog open with its error; the server URL is saved and connected to,
// never while empty; cancelling the prompt with no name returns to the
// dashboard, and the next visit asks again.
TEST_F(LauncherHost, NetplayPlayerNameAndNetworkSettings)
{
    static const struct Run {
        const char *name;
        int sign_in;   // -1: no sign-in slots, else the sign-in state
        const char *player;
        const char *script;
        const char *out;                   // printed by `after`
        std::vector<const char *> drawn;   // texts of the frames, in order
    } runs[] = {
        {"guest",
         3,
         "Ana",
         "wait:2;click:874,47;wait:2;shot:guest.png;click:550,517;key:End;key:Backspace;key:Backspace;"
         "key:Backspace;text:Bea;key:Return;wait:2;view:netplay;wait:3;click:118,818;wait:2;shot:host.png;quit",
         "sent=Bea name=Bea account= url= connects=2\n",
         {"Sign in with Discord so your name is yours across sessions. Optional — you can play as a guest.",
          "The browser window was closed.", "Player name\n{ Ana }", "[ Bea ]", "{ Bea's Lobby }"}},
        {"signed-in",
         2,
         "Ana",
         "wait:2;click:874,47;wait:2;shot:signed.png;click:550,486;key:End;key:Backspace;key:Backspace;"
         "key:Backspace;key:Backspace;text:Admin;key:Return;wait:10;shot:refused.png;click:550,486;key:End;"
         "key:Backspace;key:Backspace;key:Backspace;key:Backspace;key:Backspace;text:Dee;key:Return;wait:10;quit",
         "sent=Dee name=Ana account=Dee url= connects=0\n",
         {"Signed in as Cira @cira\n[ Sign out ]", "Display name (other players see this)\n{ Cira }",
          "That name can't be used. Please pick another one.", "[ Dee ]"}},
        {"server",
         0,
         "Ana",
         "view:netplay;wait:3;click:309,818;wait:2;click:550,449;text:junk;click:390,490;wait:2;click:309,818;"
         "wait:2;click:525,490;wait:1;shot:settings.png;click:550,449;text:lobby.example.net:9000;key:Return;"
         "wait:10;quit",
         "sent=Ana name=Ana account= url=lobby.example.net:9000 connects=2\n",
         {"Lobby server URL\n{ junk }", "Lobby server URL\n{ }\n[ Cancel ] [ Save ]"}},
        {"no-name",
         -1,
         "",
         "view:netplay;wait:3;shot:prompt.png;click:450,490;wait:3;view:netplay;wait:3;quit",
         "sent= name= account= url= connects=1\n",
         {"Player name\n{ }", "[ Browse For ROM ]", "Player name\n{ }"}},
    };
    static const Run *run;
    for (const Run &r : runs) {
        run = &r;
        unlink((dir + "/drawn.txt").c_str());
        system(("rm -rf '" + dir + "/saves'").c_str());   // the network settings of the run before
        setup = [](LauncherSettings &settings, LauncherGameInfo &info) {
            ostrel_moderation_load(".");
            log_window_text("drawn.txt");
            g_fake = FakeNetplay();
            g_fake.in_lobby = 0;
            g_fake.connected = 0;
            g_window_table = fake_netplay_table();
            if (run->sign_in >= 0) {
                fake_sign_in_slots(g_window_table);
                g_fake.sign_in_state = run->sign_in;
                if (run->sign_in == 2) g_fake.account = "Cira", g_fake.handle = "cira";
                g_fake.sign_in_error = "The browser window was closed.";
                g_fake.rejected = "Admin";
            } else {
                g_window_table.set_player_name = fake_np::set_player_name;
                g_window_table.connect = fake_np::connect;
            }
            info.netplay = &g_window_table;
            info.netplay_enabled = 1;
            snprintf(settings.PlayerName, sizeof settings.PlayerName, "%s", run->player);
        };
        after = [](const LauncherSettings &s) {
            printf("sent=%s name=%s account=%s url=%s connects=%d\n", g_fake.player_name_sent.c_str(), s.PlayerName,
                   g_fake.account_name_set.c_str(), g_fake.url.c_str(), g_fake.connects);
        };
        EntryRun e = entry({std::string("QVR_SCRIPT=") + r.script, "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
        EXPECT_EQ(e.result, 1) << r.name << e.err;
        EXPECT_NE(e.out.find(r.out), std::string::npos) << r.name << ": " << e.out;
        std::string drawn = scratch_read(dir + "/drawn.txt");
        expect_drawn_in_order(drawn, r.drawn, r.name);
        // The URL reached the network settings file.
        std::string file = scratch_read(dir + "/saves/netplay/network settings");
        if (strstr(r.out, "url=lobby")) {
            EXPECT_NE(file.find("lobby_url=lobby.example.net:9000\n"), std::string::npos) << file;
        }
    }
}

// A PlayStation lobby: P2's memory card with its button, note and
// tooltips, the session's BIOS line and a seat's BIOS report; the host
// turns guest cards off, P2 offers their card, and an NES lobby shows none
// of it.
TEST_F(LauncherHost, NetplayLobbyMemoryCardAndBios)
{
    static const struct Run {
        const char *name;
        const char *console;
        int self;        // the seat of this player: 0 the host, 1 P2
        int offers;      // P2 offers the card
        int host_open;   // the host reports the open BIOS
        int card_on;     // the local first card's switch: -1 off
        const char *script;
        const char *out;
        std::vector<const char *> drawn;   // in this order
        std::vector<const char *> absent;
    } runs[] = {
        // The host turns P2's card off: the note goes, the tooltip offers
        // to allow it again.
        {"host",
         "PLAYSTATION",
         0,
         1,
         0,
         1,
         "view:lobby;wait:3;click:558,491;wait:3;shot:in.png;click:157,240;wait:5;shot:host.png;quit",
         "card=1 usable=1 offer=-2 guest_calls=1 guest_cards=0\n",
         {"| P2 | Bo | Connected | 40 ms | | P2 (Bo) brings their memory card — it is slot 2 for everyone this match.",
          "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.\n"
          "Note: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions",
          "Guest memory cards are turned off by the host — the match uses the\nhost's slot choices only.\n"
          "Click to allow P2's card."},
         {}},
        // P2 offers their card (switched off here, so not usable) and reads
        // the host's BIOS report.
        {"guest",
         "PLAYSTATION",
         1,
         0,
         1,
         -1,
         "view:lobby;wait:3;click:558,491;wait:3;click:157,240;wait:5;shot:guest.png;click:451,197;wait:5;"
         "shot:bios.png;quit",
         "card=1 usable=0 offer=1 guest_calls=0 guest_cards=1\n",
         {"Host has selected OpenBIOS for this session.\nNote:",
          "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match", "Click to turn it on.",
          "BIOS: OpenBIOS\n"},
         {"brings their memory card"}},
        // An NES lobby: no card, no BIOS line, no calls.
        {"nes",
         "NINTENDO ENTERTAINMENT SYSTEM",
         0,
         1,
         0,
         1,
         "view:lobby;wait:3;shot:nes.png;click:157,240;wait:3;quit",
         "card=0 usable=-2 offer=-2 guest_calls=0 guest_cards=1\n",
         {"| P2 | Bo | Connected | 40 ms |"},
         {"memory card", "OpenBIOS", "SCPH"}},
    };
    scratch_write(dir + "/game.nes", std::string("NES\x1a\x02\x01", 6) + std::string(16384 * 2 + 8192 + 10, '\0'));
    static const Run *run;
    for (const Run &r : runs) {
        run = &r;
        unlink((dir + "/drawn.txt").c_str());
        setup = [](LauncherSettings &settings, LauncherGameInfo &info) {
            ostrel_moderation_load(".");
            log_window_text("drawn.txt");
            g_fake = FakeNetplay();
            NetplayMemberRow ana = fake_member(0, "Ana", -1, run->self == 0, 1);
            NetplayMemberRow bo = fake_member(1, "Bo", 40, run->self == 1, 0);
            ana.bios_report = ana.bios_has_dump = 1;
            ana.bios_open = run->host_open;
            bo.bios_report = 1;
            bo.card_can = bo.card_has = 1;
            bo.card_offers = run->offers;
            g_fake.is_host = run->self == 0;
            g_fake.members = {ana, bo};
            g_window_table = fake_netplay_table();
            fake_memory_card_slots(g_window_table);
            info.netplay = &g_window_table;
            info.netplay_enabled = 1;
            info.console_name = run->console;
            settings.MemcardEnabled[0] = run->card_on;
        };
        after = [](const LauncherSettings &) {
            printf("card=%d usable=%d offer=%d guest_calls=%d guest_cards=%d\n", g_fake.card_calls > 0,
                   g_fake.card_usable, g_fake.card_offer, g_fake.guest_card_calls, g_fake.guest_cards);
        };
        EntryRun e = entry({std::string("QVR_SCRIPT=") + r.script, "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
        EXPECT_EQ(e.result, 1) << r.name << e.err;
        EXPECT_NE(e.out.find(r.out), std::string::npos) << r.name << ": " << e.out;
        std::string drawn = scratch_read(dir + "/drawn.txt");
        expect_drawn_in_order(drawn, r.drawn, r.name);
        for (const char *never : r.absent) EXPECT_EQ(drawn.find(never), std::string::npos) << r.name << ": " << never;
    }
}
