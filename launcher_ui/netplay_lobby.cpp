/* netplay_lobby.cpp - the lobby room (view 7), its seat tables, footer and
 * dialogs; see netplay_lobby.h. The rules behind the controls (snapshot,
 * seat drops, match start, launch) live in launcher/netplay_actions.cpp.
 *
 * Mods from the host are another player's code: each package is fetched
 * only after the player said yes to that package (its id, version and the
 * digest the host announced), and a package that arrives this way is left
 * switched off until the player turns it on on the mods page. */
#include "launcher_ui/netplay_lobby.h"

#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#include "imgui.h"
#include "launcher/consoles/console_extras.h"
#include "launcher/file_picking.h"
#include "launcher/mods_view.h"
#include "launcher_ui/consoles/lobby_psx.h"
#include "launcher_ui/launcher_footer.h"
#include "launcher_ui/netplay_pages.h"
#include "launcher_ui/mods_features.h"
#include "launcher_ui/emoji_text.h"
#include "launcher_ui/netplay_chat.h"
#include "launcher_ui/panel_helpers.h"

// draw_lobby fills this each frame before the footer and the swap dialog read it, so those two see
// this frame's seats.
static LobbySnapshot g_snap; /* this frame's copy, read by the footer */
// Set by "Later" in the ROM prompt and cleared once the player can launch again or leaves, so the
// prompt returns the next time a ROM is needed.
static bool g_rom_prompt_dismissed;
// Cleared when the lobby view is entered or left and when Settings is opened, so the host's dialog
// reads the match settings again once.
static bool g_settings_read;                 /* the host read the match settings once */
// Package ids the player agreed to download. Each stays here until settle_consented sees it
// installed and switches it off.
static std::vector<std::string> g_consented; /* packages fetched with consent, not yet switched off */
// Indices into the host's lobby-mod list. download_consent asks about the front entry one at a
// time.
static std::vector<int> g_consent_queue;     /* lobby-mod rows waiting for the player's answer */

static const char *T(const char *s) { return launcher_ui_np_tr(s); }

// An empty or absent media noun falls back to "ROM" in every title and label that names the game
// file.
static const char *noun(const LauncherModel *m) { return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM"; }

void lobby_pick_game_rom(LauncherModel *m)
{
    char title[96];
    snprintf(title, sizeof title, T("Select %s"), noun(m));
    // The alternate patterns win over the profile's; with neither, the picker opens with no
    // filter.
    if (m->alt_rom_patterns && m->alt_rom_pattern_count > 0)
        request_rom_picker(m, title, m->alt_rom_patterns, m->alt_rom_pattern_count, m->rom_filter_text, false);
    else if (m->profile && m->profile->rom_patterns)
        request_rom_picker(m, title, m->profile->rom_patterns, m->profile->rom_pattern_count,
                           m->profile->rom_filter_text, false);
    else request_rom_picker(m, title, nullptr, 0, nullptr, false);
}

void np_copyable_readonly_input(const char *id, const char *text, size_t size, const LauncherTheme &th)
{
    char buf[256];
    // The copy is limited to the smaller of 256 and the caller's size, so a 16-byte port buffer
    // shows at most 15 characters. The field is read-only: the player can select and copy, and
    // nothing flows back.
    snprintf(buf, sizeof buf < size ? sizeof buf : size, "%s", text ? text : "");
    // The frame is the button colour at 65% brightness for normal, hovered and active states, so
    // the field does not look editable.
    ImVec4 f(th.button.r * 0.65f, th.button.g * 0.65f, th.button.b * 0.65f, th.button.a);
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_ui_np_col(th.text_muted));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, f);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, f);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, f);
    ImGui::InputText(id, buf, sizeof buf, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

// Local flags and dialogs are cleared before the server is told, then the view goes back to the
// server page and list_requested is reset to 0.
static void leave_lobby(LauncherModel *m)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    g_rom_prompt_dismissed = false;
    m->np.lobby_is_lan = 0;
    m->np.lobby_settings_dialog = m->np.lobby_mods_dialog = 0;
    m->np.room_size = 0;
    if (cb && cb->leave_lobby) cb->leave_lobby(cb->user);
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_SERVER);
    m->np.list_requested = 0;
}

/* ---- seat tables ------------------------------------------------------------- */

static const char *status_of(const NetplayMemberRow &r, bool taken, bool spectators, const LauncherTheme &th,
                             LauncherColor *c)
{
    // The order of checks sets precedence: an empty seat, then the host, then spectators, then
    // missing mods, then missing files, then ready. For example a host missing mods still shows
    // "Host". The returned English text is also compared against in draw_lobby_seats for tooltips,
    // so the two must match.
    if (!taken) return *c = th.text_muted, "Waiting";
    if (r.is_host) return *c = th.ok, "Host";
    if (spectators) return *c = th.text_muted, "Watching";
    // Missing-mod and missing-file counts count only when mods_known is set; otherwise the row
    // falls through to the ready check.
    if (r.mods_known) {
        if (r.missing_mods > 0) return *c = th.warn, "Needs mods";
        if (r.missing_files > 0) return *c = th.warn, "Needs files";
    }
    if (r.ready) return *c = th.ok, "Connected";
    return *c = th.warn, "Not ready";
}

static void drag_handle(ImVec2 at, bool can, const LauncherTheme &th)
{
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImU32 c = ImGui::GetColorU32(launcher_ui_np_col(can ? th.text_muted : th.line));
    for (int i = 0; i < 3; i++) dl->AddLine(ImVec2(at.x, at.y + i * 4), ImVec2(at.x + 14, at.y + i * 4), c, 1.5f);
}

void draw_lobby_seats(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &s, const char *table_id,
                      const char *title, bool spectators, int first, int end)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    if (title) launcher_ui_np_text_colored(th.text_muted, T(title));
    const char *prefix = spectators ? "S" : "P";
    ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    if (!ImGui::BeginTable(table_id, 6, flags)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn(T("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(T(spectators ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(T("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn(T("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn(T("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    for (int i = first; i < end; i++) {
        // first and end index the seat or spectator arrays. Spectator slots are offset by
        // first_spectator_slot; for example spectator index 1 with a first slot of 8 is slot 9,
        // while its label reads S2.
        const NetplayMemberRow &r = spectators ? s.spectators[i] : s.seats[i];
        bool taken = spectators ? s.spectator_taken[i] : s.seat_taken[i];
        int slot = spectators ? s.first_spectator_slot + i : i;
        ImGui::PushID(i);
        ImGui::TableNextRow(0, 42);
        ImGui::TableNextColumn();
        ImVec2 cell = ImGui::GetCursorScreenPos();
        // The host can drag any taken row when move_member exists. A player can drag only their
        // own row, and only when a seat or swap request callback exists.
        bool can_drag =
            taken && ((s.is_host && cb->move_member) || (r.is_self && (cb->request_seat || cb->request_swap)));
        // The invisible button gives the drag source an item to start from; the handle lines are
        // drawn over it.
        ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, 38));
        drag_handle(ImVec2(cell.x + 6, cell.y + 15), can_drag, th);
        LauncherColor sc;
        const char *status = status_of(r, taken, spectators, th, &sc);
        if (can_drag && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
            // The payload is the source slot number. The tooltip-style preview shows the label,
            // name and translated status.
            ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &slot, sizeof slot);
            ImGui::Text("%s%d  %s  %s", prefix, i + 1, r.name, T(status));
            ImGui::EndDragDropSource();
        }
        /* The whole row takes drops. */
        ImGui::SetCursorScreenPos(cell);
        ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 38));
        if (ImGui::BeginDragDropTarget()) {
            if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT"))
                if (p->DataSize == (int)sizeof(int)) np_lobby_drop(m, &s, *(const int *)p->Data, slot);
            ImGui::EndDragDropTarget();
        }
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::Text("%s%d", prefix, i + 1);
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        if (!taken) {
            launcher_ui_np_text_colored(th.text_muted, T(spectators ? "Open seat" : "Open slot"));
        } else {
            np_draw_country_flag(th, r.country);
            launcher_ui_np_text_emoji(r.name);
            if (!r.is_self) np_player_menu(m, th, r.account_id, r.name, nullptr);
            // Only the second player seat gets the card button.
            if (!spectators && i == 1) np_psx_p2_card_button(m, th, s, r, cb);
        }
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        launcher_ui_np_text_colored(sc, T(status));
        // Tooltips are picked by the status text: Not ready and Needs files first, then the
        // spectator note, then the BIOS report. The file list comes from lobby_files_labels.
        if (ImGui::IsItemHovered() && taken) {
            if (!strcmp(status, "Not ready")) fitted_tooltip("%s", T("Has not selected their copy of the game yet."));
            else if (!strcmp(status, "Needs files"))
                fitted_tooltip(T("Has to select: %s"), lobby_files_labels(m, r.files).c_str());
            else if (spectators)
                fitted_tooltip("%s", T("Runs the match in sync. Its controllers do not reach the game."));
            else if (r.bios_report)
                fitted_tooltip(T("BIOS: %s%s"), r.bios_open ? "OpenBIOS" : "SCPH-1001",
                               r.bios_has_dump ? "" : T(" (no SCPH dump)"));
        }
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        // A dash is shown for empty seats, the player's own row, and a negative latency.
        if (!taken || r.is_self || r.latency_ms < 0) launcher_ui_np_text_colored(th.text_muted, "—");
        else ImGui::Text("%d ms", r.latency_ms);
        ImGui::TableNextColumn();
        // Kick is offered only to the host, on other players' taken rows, when the callback
        // exists. The button has no label, and the boot emoji is centred over its rectangle.
        if (s.is_host && taken && !r.is_self && cb->kick_member) {
            if (ImGui::Button("##kick", ImVec2(34, 34))) cb->kick_member(cb->user, slot);
            ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            char boot[16];
            emoji_display("🥾", boot, sizeof boot);
            ImVec2 ts = ImGui::CalcTextSize(boot);
            ImGui::GetWindowDrawList()->AddText(ImVec2((a.x + b.x - ts.x) / 2, (a.y + b.y - ts.y) / 2),
                                                ImGui::GetColorU32(ImGuiCol_Text), boot);
            if (ImGui::IsItemHovered()) fitted_tooltip("%s", T("Kick player"));
        } else {
            // A dummy of the same size keeps the column aligned and gives the hover tooltip
            // something to attach to, so it can say why kicking is not possible.
            ImGui::Dummy(ImVec2(34, 34));
            if (ImGui::IsItemHovered()) {
                const char *tip = !taken       ? (spectators ? "Open seat" : "Open slot")
                                  : r.is_host  ? "Cannot kick the host"
                                  : !s.is_host ? "Only the host can kick"
                                               : "Kick unavailable";
                fitted_tooltip("%s", T(tip));
            }
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

/* ---- dialogs ----------------------------------------------------------------- */

static void center_next(float width, ImGuiCond cond = ImGuiCond_Appearing)
{
    // Position is applied only on appearing; the size uses cond. A width of 0 leaves the size to
    // auto-resize.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0), cond);
}

static bool modal(const char *title, bool want)
{
    // The popup opens only when wanted and not already open. Callers must call EndPopup whenever
    // this returns true.
    if (want && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

static void help_button(const char *id, const char *tip)
{
    ImGui::SameLine();
    // The small button is only a hover target for its tooltip. AllowWhenDisabled keeps the tip
    // readable inside disabled blocks such as the guest's settings.
    ImGui::SmallButton(id);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) fitted_tooltip_wrapped(360, "%s", tip);
}

static void lobby_settings_dialog(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &s)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    NetplayState *np = &m->np;
    if (!np->lobby_settings_dialog) return;
    // ImGuiCond_Always holds the settings dialog at 520 pixels wide on every frame.
    center_next(520, ImGuiCond_Always);
    if (!modal("Lobby Settings", true)) return;
    launcher_ui_np_text_colored(th.eyebrow, T("ROOM"));
    if (np->lobby_is_lan) {
        char ip[96], port[16] = "7777";
        copy_str(ip, sizeof ip, np->lan_endpoint);
        char *colon = strrchr(ip, ':');
        if (colon) {
            if (colon[1]) copy_str(port, sizeof port, colon + 1);
            *colon = 0;
        }
        // The public address is asked for only while public_fetched is 0, and the flag is then
        // set. A missing callback, a failure or an empty answer stores "Unavailable".
        if (!np->public_fetched) {
            np->public_fetched = 1;
            np->public_address[0] = 0;
            if (!cb->public_address || !cb->public_address(cb->user, np->public_address, 64) || !np->public_address[0])
                copy_str(np->public_address, sizeof np->public_address, "Unavailable");
        }
        float w = ImGui::GetContentRegionAvail().x;
        launcher_ui_np_text_colored(th.text_muted, T("LAN IP Address"));
        ImGui::SameLine(w - 96);
        launcher_ui_np_text_colored(th.text_muted, T("Port"));
        ImGui::SetNextItemWidth(w - 104);
        np_copyable_readonly_input("##lobby_ip", ip, sizeof ip, th);
        ImGui::SameLine(0, 8);
        ImGui::SetNextItemWidth(96);
        np_copyable_readonly_input("##lobby_port", port, sizeof port, th);
        launcher_ui_np_text_colored(th.text_muted, T("Public IP Address"));
        ImGui::SetNextItemWidth(w - ImGui::GetFrameHeight() - 8);
        np_copyable_readonly_input("##lobby_public_ip", np->public_address, 64, th);
        ImGui::SameLine(0, 8);
        ImGui::Button("?", ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
        if (ImGui::IsItemHovered())
            fitted_tooltip_wrapped(
                360, "%s",
                T("Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward "
                  "the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote "
                  "friends Join Direct with your Public IP and that Port.\n3. Players on your local network can keep "
                  "using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave "
                  "the lobby open while they connect."));
    } else {
        const char *url = cb->lobby_server_url ? cb->lobby_server_url(cb->user) : nullptr;
        // The server URL falls back to the model's server address, and then to the words "lobby
        // server".
        if (!url || !url[0]) url = m->lobby.server_address[0] ? m->lobby.server_address : "lobby server";
        launcher_ui_np_text_colored(th.text_muted, T("Lobby Server"));
        ImGui::SetNextItemWidth(-1);
        np_copyable_readonly_input("##lobby_server", url, 256, th);
        char relay[200] = "";
        // The comma expression cuts the relay text at its last byte before its first byte is
        // tested, so the section appears only when the callback succeeds with non-empty text.
        if (cb->relay_info && cb->relay_info(cb->user, relay, sizeof relay) && (relay[199] = 0, relay[0])) {
            launcher_ui_np_text_colored(th.text_muted, T("Match Relay"));
            launcher_ui_np_text_wrapped_colored(th.text, relay, 0);
        }
    }
    ImGui::Dummy(ImVec2(0, 14));
    launcher_ui_np_text_colored(th.eyebrow, T("MATCH SETTINGS"));
    bool host = s.is_host;
    if (!host) {
        ImGui::SameLine();
        launcher_ui_np_text_colored(th.text_muted, T(" (set by the host)"));
    }
    // A guest re-reads the settings on every frame to follow the host. The host reads them once
    // after g_settings_read is reset, so the host's own edits are not overwritten while the dialog
    // is open.
    if (!host || !g_settings_read) {
        g_settings_read = true;
        if (cb->input_delay) m->lobby.input_delay = cb->input_delay(cb->user);
        if (cb->prediction) m->lobby.prediction = cb->prediction(cb->user);
        if (cb->rollback_enabled) m->lobby.rollback = cb->rollback_enabled(cb->user) != 0;
        // LAN lobbies clear both host_manual flags. Otherwise they come from the manual callbacks,
        // or 0 when a callback is absent.
        if (np->lobby_is_lan) {
            np->host_manual_delay = np->host_manual_prediction = 0;
        } else {
            np->host_manual_delay = cb->input_delay_manual ? cb->input_delay_manual(cb->user) != 0 : 0;
            np->host_manual_prediction = cb->prediction_manual ? cb->prediction_manual(cb->user) != 0 : 0;
        }
    }
    // Both values are clamped on every frame, including values just read from the callbacks,
    // before they are shown or sent.
    m->lobby.input_delay = np_clamp_delay(m->lobby.input_delay);
    m->lobby.prediction = np_clamp_prediction(m->lobby.prediction);
    // Every control up to the matching EndDisabled near the Close button is greyed out for guests.
    ImGui::BeginDisabled(!host);
    // The preview is the label whose value matches the current type; if several match, the last
    // one wins. Picking an entry calls set_connection_type with that entry's value.
    if (cb->connection_type_count && cb->connection_type_get && cb->connection_type) {
        int cur = cb->connection_type(cb->user), n = cb->connection_type_count(cb->user);
        const char *preview = "Unsupported connection type";
        for (int i = 0; i < n; i++) {
            int v = 0;
            const char *l = cb->connection_type_get(cb->user, i, &v);
            if (v == cur && l) preview = l;
        }
        ImGui::TextUnformatted(T("Connection type"));
        if (ImGui::BeginCombo("##connection_type", T(preview))) {
            for (int i = 0; i < n; i++) {
                int v = 0;
                const char *l = cb->connection_type_get(cb->user, i, &v);
                if (l && list_entry(l, v == cur) && cb->set_connection_type) cb->set_connection_type(cb->user, v);
            }
            ImGui::EndCombo();
        }
    }
    bool manual = np->manual_delay;
    ImGui::TextUnformatted(T("Manual Input Delay"));
    ImGui::SameLine();
    launcher_ui_np_text_colored(th.text_muted, T("(frames)"));
    // The checkbox writes manual_delay. That is a separate field from host_manual_delay, which is
    // read from the callbacks above.
    if (ImGui::Checkbox("##manual_input_delay", &manual)) np->manual_delay = manual;
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        fitted_tooltip("%s", T("Off (default): at match start the host sets input delay from the highest peer "
                               "latency in the lobby.\n\nOn: use the frame value to the right for every player."));
    ImGui::SameLine();
    ImGui::BeginDisabled(!np->manual_delay);
    ImGui::SetNextItemWidth(140);
    int d = m->lobby.input_delay;
    // A change is committed when a step button changes the value or when typing ends. The value is
    // clamped and then sent to set_input_delay.
    if (ImGui::InputInt("##lobby_input_delay", &d, 1, 1) || ImGui::IsItemDeactivatedAfterEdit()) {
        m->lobby.input_delay = np_clamp_delay(d);
        if (cb->set_input_delay) cb->set_input_delay(cb->user, m->lobby.input_delay);
    }
    ImGui::EndDisabled();
    help_button("?##input_delay_help",
                T("Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from "
                  "max peer RTT (WAN-aware):\n  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n  120–160 → 8, 160–200 → 9, "
                  "200+ → 10.\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync "
                  "(Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = "
                  "ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds "
                  "input lag for everyone."));
    // Prediction is greyed out when rollback is off, and its input also when manual prediction is
    // off. These two blocks close together after the input.
    ImGui::BeginDisabled(!m->lobby.rollback);
    bool mp = np->manual_prediction;
    ImGui::TextUnformatted(T("Manual Input Prediction"));
    ImGui::SameLine();
    launcher_ui_np_text_colored(th.text_muted, T("(frames)"));
    if (ImGui::Checkbox("##manual_input_prediction", &mp)) np->manual_prediction = mp;
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        fitted_tooltip("%s", T("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. "
                               "On: use the frame value to the right.\n\nLocked when Disable Rollback is on "
                               "(delay-sync)."));
    ImGui::SameLine();
    ImGui::BeginDisabled(!np->manual_prediction);
    ImGui::SetNextItemWidth(140);
    int p = m->lobby.prediction;
    if (ImGui::InputInt("##lobby_input_prediction", &p, 1, 1) || ImGui::IsItemDeactivatedAfterEdit()) {
        m->lobby.prediction = np_clamp_prediction(p);
        if (cb->set_prediction) cb->set_prediction(cb->user, m->lobby.prediction);
    }
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    help_button(
        "?##input_prediction_help",
        T("How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock)."
          "\n\nTip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: "
          "keep the same relationship unless you are deliberately tuning.\n\nOutside this window the fast "
          "peer freezes until the buffer refills; sustained freezes raise delay."));
    if (launcher_model_multitap_analog_available(m)) {
        // The checkbox shows the callback's value when there is one, otherwise the saved setting.
        // A change updates both.
        bool on = cb->multitap_analog ? cb->multitap_analog(cb->user) != 0 : m->settings.MultitapAnalog != 0;
        if (ImGui::Checkbox(T("Multitap analog (hack)"), &on)) {
            m->settings.MultitapAnalog = on;
            if (cb->set_multitap_analog) cb->set_multitap_analog(cb->user, on);
        }
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            fitted_tooltip("%s", T("Host-enforced DualShock sticks on multitap tap seats for this match "
                                   "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host "
                                   "setting at launch."));
    }
    ImGui::EndDisabled();
    if (ImGui::Button(T("Close"), ImVec2(120, 0))) {
        np->lobby_settings_dialog = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

static void swap_request(LauncherModel *m)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    // These statics keep one incoming request across frames: name, the requester's slot and
    // whether the dialog is up.
    static char name[64];
    static int slot = -1;
    static bool showing;
    // A new request is asked for only while no dialog is showing, so a second request waits until
    // the first is answered.
    if (!showing && cb->pending_swap_request) {
        char n[64] = "";
        int sl = -1;
        if (cb->pending_swap_request(cb->user, n, &sl)) {
            // During the cooldown started by "Keep my seat", incoming requests are declined
            // automatically without showing the dialog.
            if (np_swap_cooldown_left(ImGui::GetTime()) > 0) {
                if (cb->answer_swap) cb->answer_swap(cb->user, 0);
            } else {
                n[63] = 0;
                copy_str(name, sizeof name, n);
                slot = sl;
                showing = true;
            }
        }
    }
    if (!showing) return;
    center_next(0);
    if (!modal("Swap seats?", true)) return;
    char text[160];
    snprintf(text, sizeof text, T("%s wants to swap seats with you."), name[0] ? name : "Another player");
    launcher_ui_np_text_emoji(text);
    // Slots below 8 are player seats shown as P, so slot 2 reads P3. Higher slots are spectator
    // seats counted from g_snap.first_spectator_slot, so slot 9 with a first slot of 8 reads S2.
    if (slot >= 0 && slot < 8) ImGui::Text(T("They are in P%d; you would move there."), slot + 1);
    else if (slot >= 8) {
        LobbySnapshot &s = g_snap;
        ImGui::Text(T("They are watching from S%d; you would move there and they would take your seat."),
                    slot - s.first_spectator_slot + 1);
    }
    bool done = false;
    if (ImGui::Button(T("Swap"), ImVec2(120, 0))) {
        if (cb->answer_swap) cb->answer_swap(cb->user, 1);
        done = true;
    }
    ImGui::SameLine();
    // Only declining starts the cooldown; accepting does not.
    if (ImGui::Button(T("Keep my seat"), ImVec2(140, 0))) {
        if (cb->answer_swap) cb->answer_swap(cb->user, 0);
        np_swap_declined(ImGui::GetTime());
        done = true;
    }
    if (done) {
        showing = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

static void rom_needed(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &s)
{
    // Once the player can launch again, the dismissal is forgotten, so the prompt comes back the
    // next time a ROM is missing.
    if (!s.cannot_launch) {
        g_rom_prompt_dismissed = false;
        if (ImGui::IsPopupOpen("Game ROM needed")) { /* closed below by the popup itself */
        }
    }
    bool want = s.cannot_launch && !g_rom_prompt_dismissed;
    // The function keeps going when the popup is still open but no longer wanted, so the code
    // below can close it cleanly.
    if (!want && !ImGui::IsPopupOpen("Game ROM needed")) return;
    center_next(0);
    if (!modal("Game ROM needed", want)) return;
    if (!want) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    char text[320];
    const char *title = m->title && m->title[0] ? m->title : "this game";
    snprintf(text, sizeof text,
             T("Every player runs the match from their own copy of %s. Select your %s so the match "
               "can start."),
             title, noun(m));
    ImGui::PushTextWrapPos(520);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    // When a ROM is loaded but launching is still blocked, its file name is named as not a
    // recognized copy.
    if (m->has_rom && m->rom_file_name[0]) {
        snprintf(text, sizeof text, T("%s is not a recognized copy of %s."), m->rom_file_name, title);
        launcher_ui_np_text_colored(th.warn, text);
    }
    char label[96];
    snprintf(label, sizeof label, T("Select %s…"), noun(m));
    if (ImGui::Button(label, ImVec2(180, 0))) lobby_pick_game_rom(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Later"), ImVec2(120, 0))) {
        g_rom_prompt_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

/* A package fetched with consent is switched off once it is installed. */
static void settle_consented(LauncherModel *m, const OstrelLauncherCNetplayCallbacks *cb)
{
    const OstrelLauncherCModProvider *p = m->mod_provider;
    // This runs every frame from draw_lobby. It does nothing when no consented id is pending or
    // the callbacks are missing.
    if (g_consented.empty() || !cb->lobby_mod_count || !cb->lobby_mod_get) return;
    int n = cb->lobby_mod_count(cb->user);
    for (int i = 0; i < n; i++) {
        NetplayLobbyModRow row;
        memset(&row, 0, sizeof row);
        // Only rows reported as installed are checked, and the package id is cut at its last byte
        // before it is compared.
        if (!cb->lobby_mod_get(cb->user, i, &row) || !row.installed) continue;
        row.package_id[95] = 0;
        for (size_t k = 0; k < g_consented.size(); k++) {
            if (g_consented[k] != row.package_id) continue;
            // The package is switched off through the provider. A status message explains how to
            // turn it on, and the id is removed so this happens only once per download.
            if (p && p->enable) p->enable(p->user, row.package_id, 0);
            char text[256];
            snprintf(text, sizeof text, T("%s is installed and switched off: turn it on in Mods once you trust it."),
                     row.name[0] ? row.name : row.package_id);
            copy_str(m->mod_status, sizeof m->mod_status, text);
            g_consented.erase(g_consented.begin() + (long)k);
            break;
        }
    }
}

static void download_consent(LauncherModel *m, const LauncherTheme &th, const OstrelLauncherCNetplayCallbacks *cb)
{
    // Only the front of the queue is asked about. A row that cannot be read is dropped, and the
    // next one is asked on the following frame.
    if (g_consent_queue.empty()) return;
    NetplayLobbyModRow row;
    memset(&row, 0, sizeof row);
    int index = g_consent_queue.front();
    if (!cb->lobby_mod_get || !cb->lobby_mod_get(cb->user, index, &row)) {
        g_consent_queue.erase(g_consent_queue.begin());
        return;
    }
    // Each text field is cut at its last byte before it is shown.
    row.package_id[95] = row.version[31] = row.name[63] = row.status[95] = 0;
    center_next(0);
    // This is called from inside the Lobby Mods modal, so it opens on top of that dialog. While
    // that dialog is closed the queue keeps its entries but nothing is asked.
    if (!modal("Run the host's mod?", true)) return;
    ImGui::PushTextWrapPos(520);
    launcher_ui_np_text_colored(th.warn,
                                T("A mod is code that runs on your machine. Only accept it from a host you trust."));
    ImGui::PopTextWrapPos();
    ImGui::Text("%s", row.name[0] ? row.name : row.package_id);
    ImGui::Text(T("Package: %s"), row.package_id);
    ImGui::Text(T("Version: %s"), row.version[0] ? row.version : "?");
    /* The lobby's record carries no digest of the package. */
    launcher_ui_np_text_colored(th.warn,
                                T("Digest: not announced by the host — the package cannot be checked before it runs."));
    ImGui::PushTextWrapPos(520);
    launcher_ui_np_text_colored(th.text_muted,
                                T("It is installed switched off; turn it on in Mods when you want it to run."));
    ImGui::PopTextWrapPos();
    bool done = false;
    if (ImGui::Button(T("Download"), ImVec2(140, 0))) {
        // An absent download callback counts as -1. Success clears the status and records the id
        // for settle_consented; -2 means another download is running; any other value is a plain
        // failure.
        int r = cb->download_mod ? cb->download_mod(cb->user, index) : -1;
        char text[256];
        const char *name = row.name[0] ? row.name : row.package_id;
        if (r == 0) {
            m->mod_status[0] = 0;
            g_consented.push_back(row.package_id);
        } else {
            snprintf(text, sizeof text,
                     r == -2 ? T("Already downloading — let it finish, then get %s.")
                             : T("Could not start the download for %s."),
                     name);
            copy_str(m->mod_status, sizeof m->mod_status, text);
        }
        done = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Not now"), ImVec2(120, 0))) done = true;
    // Either answer removes the front entry, so the next queued mod is asked about on the next
    // frame.
    if (done) {
        g_consent_queue.erase(g_consent_queue.begin());
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

/* An installed package the mods page would list (unknown ids are listed). */
static bool package_listed(const OstrelLauncherCModProvider *p, const char *id)
{
    // An absent count or get callback means no packages, so the answer is true.
    int n = p->package_count && p->package_get ? p->package_count(p->user) : 0;
    for (int i = 0; i < n; i++) {
        // The package record is static and zeroed before each read.
        static OstrelLauncherCModPackage pkg;
        memset(&pkg, 0, sizeof pkg);
        // The first package with a matching id decides the answer through
        // launcher_mod_package_listed. Ids not found return true, so host mods the player lacks
        // stay in the list.
        if (p->package_get(p->user, i, &pkg) && strcmp(pkg.id, id) == 0) return launcher_mod_package_listed(p, &pkg);
    }
    return true;
}

static void lobby_mods_dialog(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &s)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    const OstrelLauncherCModProvider *p = m->mod_provider;
    if (!m->np.lobby_mods_dialog || !p) return;
    center_next(0);
    if (!modal("Lobby Mods", true)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    launcher_ui_np_text_colored(th.text_muted,
                                T(s.is_host ? "Everyone in this lobby runs the mods you pick here."
                                            : "The host picks this lobby's mods. You will run this set when the "
                                              "match starts."));
    ImGui::PopTextWrapPos();
    // The host edits its own installed features. Guests see the host's plan from the netplay table
    // instead.
    if (s.is_host) {
        ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), ImGuiChildFlags_Border, ImGuiWindowFlags_NavFlattened);
        int n = p->feature_count ? p->feature_count(p->user) : 0, shown = 0;
        for (int i = 0; i < n; i++) {
            OstrelLauncherCModFeature f;
            memset(&f, 0, sizeof f);
            // Features that cannot be read, or that the mods page would not list, are skipped;
            // shown counts the rest.
            if (!p->feature_get || !p->feature_get(p->user, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
            shown++;
            ImGui::PushID(i);
            bool on = f.enabled != 0;
            if (ImGui::Checkbox("##en", &on) && p->feature_enable) {
                // After a successful toggle the lobby is told its mod set changed, and turning a
                // feature on also asks for any files it is missing. A failure puts the provider's
                // error, or a fallback text, in mod_status, which is shown near the bottom of this
                // dialog.
                if (p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
                    if (cb->lobby_mods_changed) cb->lobby_mods_changed(cb->user);
                    if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
                } else {
                    const char *e = p->error ? p->error(p->user) : nullptr;
                    copy_str(m->mod_status, sizeof m->mod_status, e && e[0] ? e : "The mod operation failed.");
                }
            }
            if (f.needs_attention) {
                ImGui::SameLine();
                launcher_ui_np_text_colored(th.warn, "!");
                if (f.status[0] && ImGui::IsItemHovered()) fitted_tooltip("%s", f.status);
            }
            ImGui::SameLine();
            ImGui::TextUnformatted(f.name);
            if (f.package_name[0] || f.version[0]) {
                ImGui::SameLine();
                char t[200];
                snprintf(t, sizeof t, "(%s %s)", f.package_name[0] ? f.package_name : f.package_id, f.version);
                launcher_ui_np_text_colored(th.text_muted, t);
            }
            if (f.enabled && p->feature_option_get) {
                ImGui::Indent(24);
                // Options are read by index until the provider reports none at that index, so the
                // loop has no fixed bound.
                for (int k = 0;; k++) {
                    OstrelLauncherCModOption o;
                    memset(&o, 0, sizeof o);
                    if (!p->feature_option_get(p->user, f.package_id, f.id, k, &o)) break;
                    ImGui::PushID(k);
                    draw_mod_feature_option(m, &f, &o);
                    ImGui::PopID();
                }
                ImGui::Unindent(24);
            }
            ImGui::Separator();
            ImGui::PopID();
        }
        if (!shown)
            launcher_ui_np_text_colored(th.text_muted,
                                        T(launcher_mod_listed_feature_count(p) ? "No mods enabled — vanilla match."
                                                                               : "No mod features installed."));
        ImGui::EndChild();
    } else {
        ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), ImGuiChildFlags_Border, ImGuiWindowFlags_NavFlattened);
        int n = cb->lobby_mod_count ? cb->lobby_mod_count(cb->user) : 0;
        bool can_dl = !cb->can_download_mods || cb->can_download_mods(cb->user);
        for (int i = 0; cb->lobby_mod_get && i < n; i++) {
            NetplayLobbyModRow row;
            memset(&row, 0, sizeof row);
            if (!cb->lobby_mod_get(cb->user, i, &row)) continue;
            row.package_id[95] = row.name[63] = row.version[31] = row.status[95] = row.host_runs[191] = 0;
            // Installed packages that the mods page would hide are left out of the host's plan
            // here as well.
            if (row.installed && !package_listed(p, row.package_id)) continue;
            ImGui::PushID(i);
            launcher_ui_np_text_colored(row.installed ? th.ok : th.warn, row.installed ? "OK" : "--");
            ImGui::SameLine();
            ImGui::TextUnformatted(row.name[0] ? row.name : row.package_id);
            ImGui::SameLine();
            // A progress of -2 shows "download failed" ahead of any other status. Then come the
            // row's status text, nothing for an installed row, and "not installed". For example
            // version "1.2", installed and built in, reads "1.2  [built-in]".
            int prog = cb->mod_download_progress ? cb->mod_download_progress(cb->user, i) : -1;
            const char *st = prog == -2      ? "download failed"
                             : row.status[0] ? row.status
                             : row.installed ? ""
                                             : "not installed";
            char t[200];
            snprintf(t, sizeof t, "%s%s%s%s", row.version, st[0] ? "  — " : "", st, row.built_in ? "  [built-in]" : "");
            launcher_ui_np_text_colored(th.text_muted, t);
            float sz = ImGui::GetTextLineHeight() + 4;
            ImGui::SameLine(ImGui::GetContentRegionMax().x - sz);
            // A per-row progress from 0 to 99 replaces the button with a small bar.
            if (prog >= 0 && prog <= 99) {
                ImGui::ProgressBar(prog / 100.0f, ImVec2(sz, sz), "");
                if (ImGui::IsItemHovered()) fitted_tooltip(T("Downloading… %d%%"), prog);
            } else if (can_dl && cb->download_mod) {
                // The button only queues the row for the consent dialog; nothing is fetched until
                // the player accepts it there.
                if (ImGui::Button("##get", ImVec2(sz, sz))) g_consent_queue.push_back(i);
                ImVec2 a = ImGui::GetItemRectMin();
                ImDrawList *dl = ImGui::GetWindowDrawList();
                ImU32 c = ImGui::GetColorU32(launcher_ui_np_col(ImGui::IsItemHovered() ? th.accent : th.text));
                // The arrow icon is drawn by hand: a shaft, a head and a base line. The line width
                // is 9% of the button size, at least 1 pixel.
                float w = sz * 0.09f > 1 ? sz * 0.09f : 1;
                dl->AddLine(ImVec2(a.x + sz / 2, a.y + sz * 0.2f), ImVec2(a.x + sz / 2, a.y + sz * 0.6f), c, w);
                dl->AddTriangleFilled(ImVec2(a.x + sz * 0.3f, a.y + sz * 0.5f),
                                      ImVec2(a.x + sz * 0.7f, a.y + sz * 0.5f), ImVec2(a.x + sz / 2, a.y + sz * 0.72f),
                                      c);
                dl->AddLine(ImVec2(a.x + sz * 0.2f, a.y + sz * 0.82f), ImVec2(a.x + sz * 0.8f, a.y + sz * 0.82f), c, w);
                if (ImGui::IsItemHovered())
                    fitted_tooltip(row.installed ? T("Get %s %s from the host again (replaces your copy — use this "
                                                     "if the mod is not working)")
                                                 : T("Download %s %s from the host"),
                                   row.name, row.version);
            } else {
                ImGui::Dummy(ImVec2(sz, sz));
            }
            const char *h = row.host_runs;
            // host_runs holds lines separated by newlines. Each becomes its own indented "host
            // runs:" line, and the newline itself is stepped over.
            while (*h) {
                const char *e = strchr(h, '\n');
                int len = e ? (int)(e - h) : (int)strlen(h);
                ImGui::Indent(24);
                ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
                ImGui::PushStyleColor(ImGuiCol_Text, launcher_ui_np_col(th.text_muted));
                ImGui::TextWrapped("host runs: %.*s", len, h);
                ImGui::PopStyleColor();
                ImGui::PopTextWrapPos();
                ImGui::Unindent(24);
                h += len + (e ? 1 : 0);
            }
            ImGui::Separator();
            ImGui::PopID();
        }
        if (n == 0) launcher_ui_np_text_colored(th.text_muted, T("The host has not enabled any mods — vanilla match."));
        ImGui::EndChild();
        int missing = cb->missing_mod_count ? cb->missing_mod_count(cb->user) : 0;
        if (missing > 0) {
            char t[320];
            snprintf(t, sizeof t, T("%d mod(s) unavailable. The match cannot start until they are."), missing);
            launcher_ui_np_text_wrapped_colored(th.warn, t, 520);
            for (int i = 0; i < n; i++) {
                NetplayLobbyModRow row;
                memset(&row, 0, sizeof row);
                if (!cb->lobby_mod_get(cb->user, i, &row) || row.installed) continue;
                row.status[95] = 0;
                // A status containing "image" means the dump differs. The explanation is shown
                // once, however many rows say so.
                if (strstr(row.status, "image")) {
                    launcher_ui_np_text_wrapped_colored(
                        th.warn,
                        T("One or more mods target a different dump of this game than yours. "
                          "Downloading will not help — the host and you need the same disc image."),
                        520);
                    break;
                }
            }
            if (can_dl && cb->download_mod) {
                snprintf(t, sizeof t,
                         T("Each of the %d missing mod(s) is fetched only after you accept it, one at a time. "
                           "Downloading runs the host's code on your machine — only accept mods from a host you "
                           "trust."),
                         missing);
                launcher_ui_np_text_wrapped_colored(th.text_muted, t, 520);
                int prog = cb->download_progress ? cb->download_progress(cb->user) : -1;
                // Download All is offered only when no overall download is running. It rebuilds
                // the queue from every row not installed, and the player still accepts each one in
                // turn.
                if (prog < 0 || prog > 99) {
                    if (ImGui::Button(T(missing == 1 ? "Download" : "Download All"), ImVec2(200, 0))) {
                        g_consent_queue.clear();
                        for (int i = 0; i < n; i++) {
                            NetplayLobbyModRow row;
                            memset(&row, 0, sizeof row);
                            if (cb->lobby_mod_get(cb->user, i, &row) && !row.installed) g_consent_queue.push_back(i);
                        }
                    }
                } else {
                    ImGui::ProgressBar(prog / 100.0f, ImVec2(320, 0));
                    ImGui::SameLine();
                    if (ImGui::Button(T("Cancel"), ImVec2(100, 0)) && cb->cancel_downloads)
                        cb->cancel_downloads(cb->user);
                }
            } else {
                launcher_ui_np_text_wrapped_colored(
                    th.text_muted,
                    T("This build cannot download mods from the host yet. Install them yourself "
                      "to play. You can stay in the lobby — the match simply will not start "
                      "until every player has them."),
                    520);
            }
            char err[256] = "";
            if (cb->transfer_error && cb->transfer_error(cb->user, err, sizeof err) && err[0]) {
                err[255] = 0;
                snprintf(t, sizeof t, T("Transfer failed: %s"), err);
                launcher_ui_np_text_colored(th.warn, t);
            }
        } else if (n > 0) {
            launcher_ui_np_text_colored(th.ok, T("You have every mod this lobby needs."));
        }
    }
    // mod_status is shown here so the results of settle_consented, download_consent and failed
    // toggles are seen inside the dialog.
    if (m->mod_status[0]) launcher_ui_np_text_wrapped_colored(th.warn, m->mod_status, 520);
    if (ImGui::Button(T("Close"), ImVec2(120, 0))) {
        m->np.lobby_mods_dialog = 0;
        ImGui::CloseCurrentPopup();
    }
    // The consent dialog is drawn before EndPopup so it nests inside this modal.
    download_consent(m, th, cb);
    ImGui::EndPopup();
}

// A string built from every missing file's package, feature and resource ids, used to notice when
// new files are needed.
static std::string g_files_key; /* the missing files last seen */
static bool g_files_open;

/* Files the lobby's mods take from other games that this player has not
 * chosen yet: a dialog opens when new ones appear. */
static void mod_files_needed(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &s,
                             const OstrelLauncherCNetplayCallbacks *cb)
{
    // This dialog waits while the mods dialog is open or the ROM prompt applies, so those take
    // precedence.
    if (m->np.lobby_mods_dialog || s.cannot_launch) return;
    std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, cb);
    std::string key;
    for (const LobbyMissingFile &f : files) key += f.package_id + "/" + f.feature_id + "/" + f.resource.id + ";";
    if (files.empty()) g_files_open = false;
    else if (key != g_files_key && key.size() > g_files_key.size()) g_files_open = true;
    g_files_key = key;
    if (!g_files_open && !ImGui::IsPopupOpen("Mod files needed")) return;
    center_next(0);
    if (!modal("Mod files needed", g_files_open)) return;
    if (!g_files_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    launcher_ui_np_text_wrapped_colored(
        th.text,
        T(s.is_host ? "Mods enabled for this lobby use files from your own copy of other games. "
                      "Select them before you start the match."
                    : "The host enabled mods that use files from your own copy of other games. "
                      "Select them so the match can start."),
        520);
    for (const LobbyMissingFile &f : files) {
        ImGui::Separator();
        std::string id = f.package_id + "/" + f.feature_id + "/" + f.resource.id;
        // Rows are keyed by their package/feature/resource path, so the pick buttons stay distinct
        // even when labels repeat.
        ImGui::PushID(id.c_str());
        ImGui::TextUnformatted(f.resource.label);
        ImGui::SameLine();
        char t[160];
        snprintf(t, sizeof t, "(%s)", f.mod_name.c_str());
        launcher_ui_np_text_colored(th.text_muted, t);
        if (f.resource.description[0]) launcher_ui_np_text_wrapped_colored(th.text_muted, f.resource.description, 520);
        launcher_ui_np_text_wrapped_colored(th.warn, f.resource.status[0] ? f.resource.status : T("Not selected"), 520);
        char pick[96];
        if (ImGui::Button(
                keyed_label(T(f.resource.path[0] ? "Change file" : "Select file"), "pick", pick, sizeof pick)))
            pick_mod_feature_resource(m, f.package_id.c_str(), f.feature_id.c_str(), &f.resource,
                                      [](const char *, bool) {});
        ImGui::PopID();
    }
    ImGui::Separator();
    if (ImGui::Button(T("Later"), ImVec2(120, 0))) {
        g_files_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

/* Every frame before the body while network play is on: a lobby the player
 * is in takes over whatever view is shown; the lobby view without a lobby
 * goes back to the server page with the room's dialogs closed. */
void launcher_ui_np_lobby_frame_rules(LauncherModel *m)
{
    if (np_in_lobby(m)) {
        if (m->view != LAUNCHER_VIEW_LOBBY) {
            launcher_model_set_view(m, LAUNCHER_VIEW_LOBBY);
            // Entering the lobby view resets the settings flag, so the host's settings dialog
            // reads the match settings once more.
            g_settings_read = false;
        }
    } else if (m->view == LAUNCHER_VIEW_LOBBY) {
        m->np.lobby_is_lan = 0;
        m->np.lobby_settings_dialog = m->np.lobby_mods_dialog = 0;
        g_settings_read = false;
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_SERVER);
        m->np.list_requested = 0;
    }
}

/* ---- the room ------------------------------------------------------------------ */

void draw_lobby(LauncherModel *m, const LauncherTheme &th)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    launcher_ui_np_display_combo(m);
    // Order matters here: poll the connection, take its last error, offer the memory card, report
    // whether this player can launch, and launch when the match is ready. All of this runs before
    // the check that leaves a lobby that closed.
    if (cb->poll) cb->poll(cb->user);
    np_ingest_last_error(m, cb);
    np_psx_offer_card(m, cb);
    if (cb->set_launch_allowed) cb->set_launch_allowed(cb->user, launcher_model_can_launch(m));
    if (cb->launch_ready && cb->launch_ready(cb->user)) np_try_launch(m);
    if (!np_in_lobby(m)) {
        launcher_ui_np_text_colored(th.text_muted, T("Leaving lobby…"));
        launcher_ui_np_lobby_frame_rules(m);
        return;
    }
    LobbySnapshot &s = g_snap;
    // The snapshot is written into g_snap, which the footer and the swap dialog read later.
    np_lobby_snapshot(m, cb, &s);
    settle_consented(m, cb); /* also after the mods dialog was closed */

    float w = ImGui::GetContentRegionAvail().x;
    // At 920 pixels or more the seats take the width minus 400, and the side panel takes 380 plus
    // a 20-pixel gap. Narrower windows stack the two, with the chat 320 pixels tall.
    bool wide = w >= 920;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("lobby_seats", ImVec2(wide ? w - 400 : w, wide ? 0 : 0),
                      wide ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NavFlattened);
    launcher_ui_np_text_colored(th.eyebrow, T("PLAYERS"));
    ImGui::SameLine();
    char t[96];
    snprintf(t, sizeof t, T("  %d / %d seated"), s.seated, s.room_size);
    launcher_ui_np_text_colored(th.text_muted, t);
    if (m->np.status[0]) launcher_ui_np_text_wrapped_colored(th.warn, m->np.status, 0);
    bool spect = s.spectator_capacity > 0;
    // A linked lobby draws seats 0 to 1 and then seats 2 up to the smaller of the room size and 4.
    // For example a room size of 3 gives Console B only P3.
    if (s.linked) {
        launcher_ui_np_text_colored(th.accent, T("ZAV-Uriz lobby"));
        ImGui::SameLine(0, 0);
        launcher_ui_np_text_colored(th.text_muted, T(" — two linked consoles, 2 players each"));
        draw_lobby_seats(m, th, s, "lobby_players_a", "Console A — Players 1 & 2", false, 0, 2);
        draw_lobby_seats(m, th, s, "lobby_players_b", "Console B — Players 3 & 4", false, 2,
                         s.room_size < 4 ? s.room_size : 4);
        if (!s.seat_taken[2] && !s.seat_taken[3])
            launcher_ui_np_text_colored(th.text_muted,
                                        T("Console B is empty — the match will start as a standard 2-player race."));
    } else {
        draw_lobby_seats(m, th, s, "lobby_players", spect ? "Players" : nullptr, false, 0, s.room_size);
    }
    np_psx_card_note(m, th, s, cb);
    if (spect) {
        draw_lobby_seats(m, th, s, "lobby_spectators", "Spectators", true, 0, s.spectator_capacity);
        // A host sitting at the spectator table gets a note explaining that they still run the
        // match.
        for (int i = 0; i < s.spectator_capacity; i++)
            if (s.spectator_taken[i] && s.spectators[i].is_host)
                launcher_ui_np_text_wrapped_colored(
                    th.text_muted,
                    T(s.is_host ? "You are hosting from the spectator table: you keep save "
                                  "states and the host controls; your controller is not in the "
                                  "game."
                                : "The host is spectating and still runs the match."),
                    0);
    }
    np_psx_bios_line(m, th, s);
    if (cb->swap_result) {
        // Swap results: -1 means the other player declined, shown until OK clears it; 2 is cleared
        // at once without a message; 1 means still waiting.
        int r = cb->swap_result(cb->user);
        if (r == -1) {
            launcher_ui_np_text_colored(th.warn, T("That player kept their seat."));
            ImGui::SameLine();
            if (ImGui::SmallButton(T("OK##swapres")) && cb->clear_swap_result) cb->clear_swap_result(cb->user);
        } else if (r == 2) {
            if (cb->clear_swap_result) cb->clear_swap_result(cb->user);
        } else if (r == 1) {
            launcher_ui_np_text_colored(th.text_muted, T("Waiting for the other player to accept the seat swap…"));
        }
    }
    int left = np_swap_cooldown_left(ImGui::GetTime());
    if (left > 0) {
        snprintf(t, sizeof t, T("Declining seat requests for another %d s."), left);
        launcher_ui_np_text_colored(th.text_muted, t);
    }
    if (s.is_host && (cb->move_member || cb->kick_member))
        launcher_ui_np_text_colored(th.text_muted,
                                    T(spect ? "Drag a row to move a player; drag between the tables to move "
                                              "somebody in or out of play."
                                            : "Drag a row to move a player to another seat."));
    ImGui::EndChild();
    if (wide) ImGui::SameLine(0, 20);
    else ImGui::Dummy(ImVec2(0, 12));
    ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : w, wide ? 0 : 320), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NavFlattened);
    // Chat needs all three chat callbacks. The draft, serial and focus flag live in the model so
    // they persist across frames.
    if (cb->chat_send && cb->chat_count && cb->chat_get) {
        ChatPanelIo io = {cb->user, cb->chat_send, cb->chat_count, cb->chat_get};
        draw_chat_panel(m, th, io, "lobby_chat", "CHAT", "Say hello — everyone in the room sees this.",
                        "Message the lobby…", "Chat is not available in this room.", m->np.chat_edit,
                        &m->np.chat_serial, &m->np.chat_focus);
    } else {
        launcher_ui_np_text_colored(th.eyebrow, T("CHAT"));
        launcher_ui_np_text_colored(th.text_muted, T("This build does not have lobby chat."));
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();

    // The dialogs are drawn after both children so they open above the room. The consent dialog is
    // drawn from inside the mods dialog.
    lobby_settings_dialog(m, th, s);
    swap_request(m);
    rom_needed(m, th, s);
    lobby_mods_dialog(m, th, s);
    mod_files_needed(m, th, s, cb);
    launcher_ui_draw_report_dialog(m, th);
    launcher_ui_draw_moderation_dialog(m, th);
}

void launcher_ui_draw_lobby_footer(LauncherModel *m, const LauncherTheme &th)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    // The footer reads the snapshot from the last draw_lobby call rather than taking its own.
    const LobbySnapshot &s = g_snap;
    ImVec2 p = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    float row = p.y + FOOTER_ROW_OFFSET;
    ImGui::SetCursorScreenPos(ImVec2(p.x, row));
    // The Leave button gets fixed red colours that do not depend on the theme.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    bool leave = ImGui::Button(T("Leave Lobby"), ImVec2(150, 46));
    ImGui::PopStyleColor(4);
    ImGui::SameLine(0, 10);
    if (ImGui::Button(T(s.is_host ? "Settings" : "Room Info"), ImVec2(130, 46))) {
        m->np.lobby_settings_dialog = 1;
        // Opening the dialog clears g_settings_read, so a host sees the current settings read
        // once.
        g_settings_read = false;
    }
    if (ImGui::IsItemHovered())
        fitted_tooltip("%s", T(s.is_host ? "Room address, match settings, and the mod plan"
                                         : "Room address and the settings the host chose"));
    if (m->mod_provider) {
        ImGui::SameLine(0, 10);
        if (ImGui::Button(T(s.is_host ? "Mods" : "View Mods"), ImVec2(130, 46))) m->np.lobby_mods_dialog = 1;
        if (ImGui::IsItemHovered())
            fitted_tooltip("%s", T(s.is_host ? "Pick the mods everyone in this lobby will run"
                                             : "See the mods the host has enabled for this lobby"));
    }
    // The right-hand action is 210 pixels wide, placed against the right edge of the footer.
    ImGui::SetCursorScreenPos(ImVec2(p.x + w - 210, row));
    if (!s.is_host) {
        if (s.cannot_launch) {
            char label[96];
            snprintf(label, sizeof label, T("Select %s…"), noun(m));
            if (neon_cta("##lobby_select_rom", label, ImVec2(210, 46), true, false)) lobby_pick_game_rom(m);
            if (ImGui::IsItemHovered())
                fitted_tooltip("%s", T("The match cannot start until you select your copy of the game."));
        } else {
            const char *text = T("Waiting for the host to start…");
            float tw = ImGui::CalcTextSize(text).x;
            // The waiting text is right-aligned in the wider of its own width and 210 pixels, and
            // centred vertically in the 46-pixel row.
            ImGui::SetCursorScreenPos(
                ImVec2(p.x + w - (tw > 210 ? tw : 210), row + (46 - ImGui::GetTextLineHeight()) / 2));
            launcher_ui_np_text_colored(th.text_muted, text);
        }
    } else {
        // PLAY is enabled only when np_lobby_play_blocker returns no reason. The click is checked
        // against why again, and the reason is shown as a tooltip even while the button is
        // disabled.
        const char *why = np_lobby_play_blocker(&s);
        if (neon_cta("##lobby_play", T("PLAY"), ImVec2(210, 46), why == nullptr, true) && !why)
            np_lobby_start_match(m, &s);
        if (why && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) fitted_tooltip("%s", T(why));
    }
    // Leaving is applied after the whole footer is drawn, so the rest of it still uses this
    // frame's state.
    if (leave) leave_lobby(m);
}
