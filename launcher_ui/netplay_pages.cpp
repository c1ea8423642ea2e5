/* netplay_pages.cpp - the mode, sign-in and server pages, the server
 * page's footer and the dialogs they open; see netplay_pages.h. The
 * operations behind the buttons live in launcher/netplay_actions.cpp. */
#include "launcher_ui/netplay_pages.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/netplay_actions.h"
#include "launcher/netplay_moderation.h"
#include "launcher/netplay_probe.h"
#include "launcher/setup_jobs.h"
#include "launcher_ui/emoji_text.h"
#include "launcher_ui/launcher_footer.h"
#include "launcher_ui/netplay_chat.h"
#include "launcher_ui/panel_helpers.h"

// Short wrapper over launcher_ui_np_tr, applied to the text this file shows on screen so each call
// site stays on one line.
static const char *T(const char *s) { return launcher_ui_np_tr(s); }

// Set on the first server page frame so np_load_network_settings runs once, not on every frame the
// page is drawn.
static bool g_settings_file_read;
// Start times, in ImGui::GetTime seconds, of the current sign-in wait on the mode page and on the
// sign-in page; -1 means no wait is being timed. Each is set on the first frame the sign-in state
// reads 1 and reset once it reads anything else.
static double g_mode_wait_start = -1, g_signin_wait_start = -1;
// Error text of the Host Lobby dialog, shown under its buttons. Only Cancel and a successful
// create clear it, so it survives across frames and across attempts.
static char g_host_error[160];

// Pivot (0.5, 0.5) puts the window's centre on the viewport's centre. ImGuiCond_Appearing applies
// position and width only when the popup first appears, so the user can still move it. A width of
// 0 leaves the width to the modal's auto-resize.
static void center_next(float width)
{
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
}

// Opens the popup only when asked and not already open, so calling this every frame with want true
// opens it once. Callers must call EndPopup only when this returns true.
static bool modal(const char *title, bool want)
{
    if (want && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// Returns the account name only when the sign_in_state and account_name callbacks exist, the state
// is 2 and the name is non-empty. Otherwise it returns nullptr, so callers fall back to
// lobby.player_name.
static const char *signed_in_name(const OstrelLauncherCNetplayCallbacks *cb)
{
    if (!cb->sign_in_state || cb->sign_in_state(cb->user) != 2 || !cb->account_name) return nullptr;
    const char *n = cb->account_name(cb->user);
    return n && n[0] ? n : nullptr;
}

static void name_dialog(LauncherModel *m, const LauncherTheme &th, const OstrelLauncherCNetplayCallbacks *cb);

// Seeds the edit buffer with the signed-in name, or else the stored player name, and clears any
// old error. Raising name_dialog makes name_dialog draw the modal on later frames.
static void open_name_dialog(LauncherModel *m, const OstrelLauncherCNetplayCallbacks *cb)
{
    const char *a = signed_in_name(cb);
    copy_str(m->np.name_edit, sizeof m->np.name_edit, a ? a : m->lobby.player_name);
    m->np.name_error[0] = 0;
    m->np.name_dialog = 1;
}

// Draws the name button at (x, y). Its label prefers the signed-in name, then the stored player
// name, then a prompt. emoji_display writes the shown form into a 256-byte buffer, and keyed_label
// combines it with the key "name" into a 300-byte buffer.
void launcher_ui_np_player_name_button(LauncherModel *m, const LauncherTheme &th, float x, float y)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    const char *a = signed_in_name(cb);
    const char *label = a ? a : m->lobby.player_name[0] ? m->lobby.player_name : T("Set player name");
    char shown[256];
    emoji_display(label, shown, sizeof shown);
    ImGui::SetCursorPos(ImVec2(x, y));
    ImGui::PushID("np_player_name");
    char keyed[300];
    if (ImGui::Button(keyed_label(shown, "name", keyed, sizeof keyed), ImVec2(170, 34))) open_name_dialog(m, cb);
    ImGui::PopID();
}

// Hidden when fewer than two views exist. Picking an entry writes its index straight into
// settings.NetplayView, which also indexes netplay_views for the preview, so the setting has to
// stay in 0..netplay_view_count-1.
void launcher_ui_np_display_combo(LauncherModel *m)
{
    if (m->netplay_view_count < 2) return;
    ImGui::SetNextItemWidth(200);
    int v = m->settings.NetplayView;
    if (ImGui::BeginCombo("Your display##netplay_view", m->netplay_views[v])) {
        for (int i = 0; i < m->netplay_view_count; i++)
            if (list_entry(m->netplay_views[i], i == v)) m->settings.NetplayView = i;
        ImGui::EndCombo();
    }
    // After EndCombo the last item is the combo itself, so the tooltip shows when the closed combo
    // is hovered.
    if (ImGui::IsItemHovered())
        fitted_tooltip("%s", T("Only changes your view. Other players can use a different size."));
}

/* In a lobby the pages give way to the lobby view. */
static bool to_lobby(LauncherModel *m)
{
    // Page functions return at once when this is true, so the view switch takes effect and the
    // page draws nothing this frame.
    if (!np_in_lobby(m)) return false;
    launcher_model_set_view(m, LAUNCHER_VIEW_LOBBY);
    return true;
}

/* ---- mode and sign-in pages ----------------------------------------------------- */

int np_mode_card(const LauncherTheme &th, const char *id, const char *title, const char *description, float width,
                 bool highlighted)
{
    // An invisible button of width by 150 makes the card clickable and focusable; everything
    // visible is painted with the draw list over its rectangle. The card is "hot" while hovered or
    // keyboard-focused, and that picks the fill, the border colour and a 2 px border instead of 1
    // px.
    ImGui::PushID(id);
    ImVec2 a = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
    bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImVec2 b(a.x + width, a.y + 150);
    dl->AddRectFilled(a, b, ImGui::GetColorU32(launcher_ui_np_col(hot ? th.card : th.inset)), 10);
    dl->AddRect(a, b, ImGui::GetColorU32(launcher_ui_np_col(hot ? (highlighted ? th.accent : th.accent_alt) : th.line)),
                10, 0, hot ? 2.0f : 1.0f);
    dl->AddText(ImVec2(a.x + 20, a.y + 18), ImGui::GetColorU32(launcher_ui_np_col(highlighted ? th.eyebrow : th.text)),
                title);
    // The description wraps at width - 68: a 20 px left inset plus 48 px of right margin. For a
    // 420 px card it wraps at 352 px.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(a.x + 20, a.y + 50),
                ImGui::GetColorU32(launcher_ui_np_col(th.text_muted)), description, nullptr, width - 48 - 20);
    // Drawing with the draw list does not move the layout cursor past the painted area, so it is
    // set to 14 px below the card for the next item.
    ImGui::SetCursorScreenPos(ImVec2(a.x, b.y + 14));
    ImGui::PopID();
    return clicked ? 1 : 0;
}

// browse_mode 2 is the mode the server page treats as online. list_requested 0 makes the server
// page request a fresh list on its next frame. The server page clears the "Connecting" status once
// connected, or replaces it with a failure message.
static void go_online(LauncherModel *m)
{
    m->np.browse_mode = 2;
    m->np.list_requested = 0;
    np_set_status(m, "Connecting to lobby server…");
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_SERVER);
}

void launcher_ui_draw_netplay_mode_page(LauncherModel *m, const LauncherTheme &th)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb || to_lobby(m)) return;
    launcher_ui_np_display_combo(m);
    // Polled every frame so the sign-in state read just below is current.
    if (cb->poll) cb->poll(cb->user);
    launcher_ui_np_text_colored(th.eyebrow, T("NETPLAY"));
    float avail = ImGui::GetContentRegionAvail().x;
    launcher_ui_np_text_wrapped_colored(th.text_muted,
                                        T("How do you want to play? You can change this any time by coming back here."),
                                        avail < 760 ? avail : 760);
    ImGui::Dummy(ImVec2(0, 18));
    // Two cards side by side: 420 px each on wide windows, otherwise half of what remains after
    // the 24 px gap and some slack. For example, avail 800 gives (800 - 30) / 2 = 385.
    float cw = avail > 900 ? 420 : (avail - 30) / 2;
    // Sign-in counts as offered only when all three callbacks exist and the provider says so.
    // Without it, the online card goes straight to the server page as a guest.
    bool offered = cb->sign_in_offered && cb->start_sign_in && cb->sign_in_state && cb->sign_in_offered(cb->user);
    int state = cb->sign_in_state ? cb->sign_in_state(cb->user) : 0;
    double now = ImGui::GetTime();
    // The timer runs only while the state is 1. For the first 5 seconds the online card is
    // disabled and says it is checking; after that it is enabled again.
    if (state != 1) g_mode_wait_start = -1;
    else if (g_mode_wait_start < 0) g_mode_wait_start = now;
    bool checking = state == 1 && now - g_mode_wait_start < 5;
    ImVec2 top = ImGui::GetCursorPos();
    // The LAN card selects browse_mode 1 and clears the status line before moving to the server
    // page.
    if (np_mode_card(th, "lan", T("LAN / Direct IP"),
                     T("Play with someone on your network, or connect straight to an address they give you. No "
                       "account, no lobby server."),
                     cw, false)) {
        m->np.browse_mode = 1;
        m->np.list_requested = 0;
        np_set_status(m, "");
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_SERVER);
    }
    // The second card starts one card width plus 24 px to the right, on the same top line.
    ImGui::SetCursorPos(ImVec2(top.x + cw + 24, top.y));
    // One of three descriptions: no sign-in offered, still checking, or sign-in available.
    const char *desc = !offered   ? "Find players on the lobby server. This server does not offer sign-in, so you will "
                                    "play as a guest."
                       : checking ? "Checking your saved sign-in…"
                                  : "Find players on the lobby server. Sign in with Discord so your name is yours "
                                    "across sessions.";
    ImGui::BeginDisabled(checking);
    if (np_mode_card(th, "online", T("Online Netplay"), T(desc), cw, true)) {
        // With sign-in offered and the state not 2, the card routes to the sign-in page. This
        // includes state 1 after the 5 s wait and state 3 after an error. Otherwise it goes online
        // directly.
        if (offered && state != 2) launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_SIGNIN);
        else go_online(m);
    }
    ImGui::EndDisabled();
    // The status line sits 190 px below the cards' top: the 150 px card, 14 px of spacing and 26
    // px more.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 190));
    // Exactly one status line, if any: the account name when signed in, a wait note while the
    // state is 1, or the error when the state is 3 and sign-in is offered.
    if (offered && state == 2) {
        launcher_ui_np_text_colored(th.text_muted, T("Signed in as"));
        ImGui::SameLine();
        const char *a = cb->account_name ? cb->account_name(cb->user) : nullptr;
        char shown[128];
        emoji_display(a ? a : "", shown, sizeof shown);
        launcher_ui_np_text_colored(th.ok, shown);
    } else if (state == 1) {
        launcher_ui_np_text_colored(th.text_muted,
                                    T(checking ? "Checking your saved sign-in…"
                                               : "Still checking your saved sign-in — you can continue as a guest."));
    } else if (state == 3 && offered) {
        const char *e = cb->sign_in_error ? cb->sign_in_error(cb->user) : nullptr;
        char t[320];
        // The dash separator and the error text are added only when the error is non-empty;
        // otherwise the line reads just "Not signed in".
        snprintf(t, sizeof t, T("Not signed in%s%s"), e && e[0] ? " — " : "", e && e[0] ? e : "");
        launcher_ui_np_text_wrapped_colored(th.warn, t, 760);
    }
}

void launcher_ui_draw_netplay_signin_page(LauncherModel *m, const LauncherTheme &th)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb || to_lobby(m)) return;
    if (cb->poll) cb->poll(cb->user);
    int state = cb->sign_in_state ? cb->sign_in_state(cb->user) : 0;
    // Once the state reaches 2 the page hands over to go_online at once. That is how the page
    // "moves on by itself" after the browser sign-in.
    if (state == 2) {
        go_online(m);
        return;
    }
    launcher_ui_np_text_colored(th.eyebrow, T("SIGN IN"));
    launcher_ui_np_text_wrapped_colored(th.text,
                                        T("Signing in with Discord gives you a name that is yours across sessions and "
                                          "devices, on this server and any other that uses it."),
                                        640);
    launcher_ui_np_text_wrapped_colored(th.text_muted,
                                        T("Online play on this server needs an account. LAN and Direct IP do not "
                                          "— go back and pick those to play without signing in."),
                                        640);
    ImGui::Dummy(ImVec2(0, 16));
    // Not waiting: the timer is reset and the start button is shown. The provider's error appears
    // only in state 3.
    if (state != 1) {
        g_signin_wait_start = -1;
        if (ImGui::Button(T("Sign in with Discord"), ImVec2(240, 40)) && cb->start_sign_in) cb->start_sign_in(cb->user);
        const char *e = state == 3 && cb->sign_in_error ? cb->sign_in_error(cb->user) : nullptr;
        if (e && e[0]) launcher_ui_np_text_colored(th.warn, e);
    } else {
        double now = ImGui::GetTime();
        // The wait starts counting on the first frame of state 1 seen by this page, independently
        // of the mode page's timer.
        if (g_signin_wait_start < 0) g_signin_wait_start = now;
        launcher_ui_np_text_colored(th.eyebrow, T("Waiting for Discord…"));
        launcher_ui_np_text_colored(th.text_muted,
                                    T("Finish signing in on the page that opened in your browser. This screen will "
                                      "move on by itself."));
        // The retry hint and button appear only after 10 s of waiting. Retrying restarts the
        // timer, so they hide again for another 10 s.
        if (now - g_signin_wait_start > 10) {
            launcher_ui_np_text_colored(th.text_muted,
                                        T("Still waiting. If the browser never opened, or you closed the page, "
                                          "start again:"));
            if (ImGui::Button(T("Retry Discord Sign In"), ImVec2(240, 36))) {
                g_signin_wait_start = now;
                if (cb->start_sign_in) cb->start_sign_in(cb->user);
            }
        }
    }
    ImGui::Dummy(ImVec2(0, 20));
    if (ImGui::Button(T("Back"), ImVec2(120, 34))) launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_MODE);
}

/* ---- dialogs of the server page ---------------------------------------------------- */

/* The sign-in block at the top of the "Player Name" dialog, for providers
 * that offer sign-in. */
static void name_dialog_sign_in(LauncherModel *m, const LauncherTheme &th, const OstrelLauncherCNetplayCallbacks *cb)
{
    // Draws nothing, including the closing separator, when the provider lacks sign_in_state or
    // sign_in_offered, or does not offer sign-in.
    if (!cb->sign_in_state || !cb->sign_in_offered || !cb->sign_in_offered(cb->user)) return;
    int state = cb->sign_in_state(cb->user);
    if (state == 2) {
        launcher_ui_np_text_colored(th.text_muted, T("Signed in as"));
        ImGui::SameLine();
        const char *a = cb->account_name ? cb->account_name(cb->user) : nullptr;
        char shown[128];
        // Falls back to the text "Signed in" when the account name is missing or empty.
        emoji_display(a && a[0] ? a : T("Signed in"), shown, sizeof shown);
        launcher_ui_np_text_colored(th.ok, shown);
        const char *handle = cb->account_handle ? cb->account_handle(cb->user) : nullptr;
        if (handle && handle[0]) {
            ImGui::SameLine();
            char t[96];
            // The handle is shown with an "@" prefix; snprintf cuts anything past the 96-byte
            // buffer.
            snprintf(t, sizeof t, "@%s", handle);
            launcher_ui_np_text_colored(th.text_muted, t);
        }
        // Signing out also clears any name error, since the rules for the name change with the
        // sign-in state.
        if (ImGui::Button(T("Sign out"), ImVec2(120, 0))) {
            if (cb->sign_out) cb->sign_out(cb->user);
            m->np.name_error[0] = 0;
        }
    } else if (state == 1) {
        launcher_ui_np_text_colored(th.eyebrow, T("Waiting for Discord…"));
        launcher_ui_np_text_wrapped_colored(
            th.text_muted, T("Finish signing in on the page that opened in your browser, then come back here."), 320);
    } else {
        launcher_ui_np_text_wrapped_colored(
            th.text_muted,
            T("Sign in with Discord so your name is yours across sessions. Optional — you can "
              "play as a guest."),
            320);
        if (ImGui::Button(T("Sign in with Discord"), ImVec2(200, 0))) {
            // A non-zero return from start_sign_in puts the provider's error, or a generic
            // message, into name_error for the dialog to show. A zero return clears it. Without a
            // start_sign_in callback the button only clears the error.
            if (cb->start_sign_in && cb->start_sign_in(cb->user) != 0) {
                const char *e = cb->sign_in_error ? cb->sign_in_error(cb->user) : nullptr;
                copy_str(m->np.name_error, sizeof m->np.name_error, e && e[0] ? e : "Could not start the sign-in.");
            } else {
                m->np.name_error[0] = 0;
            }
        }
        // The provider's error is shown only in state 3.
        const char *e = state == 3 && cb->sign_in_error ? cb->sign_in_error(cb->user) : nullptr;
        if (e && e[0]) launcher_ui_np_text_wrapped_colored(th.warn, e, 320);
    }
    ImGui::Separator();
}

// Edit callback of the name field: any keystroke clears the shown error. It then passes the same
// data to emoji_input_callback and returns its result. UserData is the model handed to InputText
// by name_dialog.
static int clear_name_error(ImGuiInputTextCallbackData *data)
{
    ((LauncherModel *)data->UserData)->np.name_error[0] = 0;
    return emoji_input_callback(data);
}

/* Save in the "Player Name" dialog; 1 when the dialog may close. */
static bool save_player_name(LauncherModel *m, const OstrelLauncherCNetplayCallbacks *cb, const char *name)
{
    if (cb->name_rejected && cb->name_rejected(cb->user, name)) {
        copy_str(m->np.name_error, sizeof m->np.name_error, "That name can't be used. Please pick another one.");
        return false;
    }
    // When signed in, the name is set on the account, and a non-zero result is a rejection. The
    // stored guest name and settings.PlayerName are left unchanged on this path.
    if (cb->sign_in_state && cb->sign_in_state(cb->user) == 2) {
        if (cb->set_account_name && cb->set_account_name(cb->user, name) != 0) {
            copy_str(m->np.name_error, sizeof m->np.name_error, "That name can't be used. Please pick another one.");
            return false;
        }
        if (cb->set_player_name) cb->set_player_name(cb->user, name);
        return true;
    }
    /* A lobby still called after the old name follows the new one. */
    char old_lobby[96];
    // Built before player_name is overwritten below. Example: player "Ann" with lobby "Ann's
    // Lobby", saving "Bo", gives "Bo's Lobby". A lobby the user renamed by hand, such as "Friday",
    // keeps its name.
    snprintf(old_lobby, sizeof old_lobby, "%s's Lobby", m->lobby.player_name);
    bool rename = !m->lobby.lobby_name[0] || strcmp(m->lobby.lobby_name, old_lobby) == 0;
    // The guest name goes to both the live lobby state and the settings copy.
    copy_str(m->lobby.player_name, sizeof m->lobby.player_name, name);
    copy_str(m->settings.PlayerName, sizeof m->settings.PlayerName, name);
    if (rename) {
        const char *a = signed_in_name(cb);
        snprintf(m->lobby.lobby_name, sizeof m->lobby.lobby_name, "%s's Lobby", a ? a : m->lobby.player_name);
    }
    // Passes the stored copy, as cut to fit player_name, not the raw argument.
    if (cb->set_player_name) cb->set_player_name(cb->user, m->lobby.player_name);
    return true;
}

static void name_dialog(LauncherModel *m, const LauncherTheme &th, const OstrelLauncherCNetplayCallbacks *cb)
{
    if (!m->np.name_dialog) return;
    center_next(0);
    // want is true every frame while name_dialog is set, and modal opens the popup only once.
    if (!modal("Player Name", true)) return;
    name_dialog_sign_in(m, th, cb);
    bool signed_in = cb->sign_in_state && cb->sign_in_state(cb->user) == 2;
    ImGui::TextUnformatted(T(signed_in ? "Display name (other players see this)" : "Player name"));
    ImGui::SetNextItemWidth(320);
    // enter is true on the frame Enter is pressed in the field. The callback clears name_error on
    // edits.
    bool enter =
        ImGui::InputText("##player_name", m->np.name_edit, sizeof m->np.name_edit,
                         ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_EnterReturnsTrue, clear_name_error, m);
    if (m->np.name_error[0]) launcher_ui_np_text_wrapped_colored(th.warn, m->np.name_error, 320);
    bool close = false;
    // Cancel restores the buffer to the current name, so the next open shows it. When no player
    // name exists at all, the view leaves for the dashboard. name_prompted is reset so the server
    // page opens this dialog again on its next visit.
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
        const char *a = signed_in_name(cb);
        copy_str(m->np.name_edit, sizeof m->np.name_edit, a ? a : m->lobby.player_name);
        m->np.name_error[0] = 0;
        close = true;
        if (!m->lobby.player_name[0]) {
            m->np.name_prompted = 0; /* ask again on the next visit */
            launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
        }
    }
    ImGui::SameLine();
    char plain[256];
    // emoji_restore fills plain from the edit buffer. The plain form is what the Save button's
    // check and save_player_name work with.
    emoji_restore(m->np.name_edit, plain);
    ImGui::BeginDisabled(!plain[0]);
    bool save = ImGui::Button(T("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // The dialog closes only when the save succeeds. On a rejection name_error is set and the
    // dialog stays open with the typed text.
    if ((save || enter) && plain[0] && save_player_name(m, cb, plain)) close = true;
    // Clearing the flag keeps name_dialog from drawing or reopening the popup on later frames.
    if (close) {
        m->np.name_dialog = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

static void settings_dialog(LauncherModel *m, const OstrelLauncherCNetplayCallbacks *cb)
{
    if (!m->np.settings_dialog) return;
    center_next(520);
    if (!modal("Network Settings", true)) return;
    ImGui::TextUnformatted(T("Lobby server URL"));
    ImGui::SetNextItemWidth(440);
    bool enter = ImGui::InputText("##lobby_server_url", m->np.url_edit, sizeof m->np.url_edit,
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    bool close = false;
    // Cancel reloads url_edit from the provider's current URL, so an abandoned edit does not show
    // next time.
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
        const char *url = cb->lobby_server_url ? cb->lobby_server_url(cb->user) : nullptr;
        copy_str(m->np.url_edit, sizeof m->np.url_edit, url ? url : "");
        close = true;
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->np.url_edit[0]);
    bool save = ImGui::Button(T("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // The order matters: the address and the provider's URL are set and saved before
    // np_connect_and_list, so the reconnect uses the new server. Save is disabled, and Enter
    // ignored, while the field is empty.
    if ((save || enter) && m->np.url_edit[0]) {
        copy_str(m->lobby.server_address, sizeof m->lobby.server_address, m->np.url_edit);
        if (cb->set_lobby_server_url) cb->set_lobby_server_url(cb->user, m->np.url_edit);
        np_save_network_settings(m);
        np_connect_and_list(m);
        close = true;
    }
    if (close) {
        m->np.settings_dialog = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Rejects an empty address and the two placeholder texts "Unavailable" and "Detecting...", which
// the Create button must not advertise.
static bool host_address_ok(const LauncherModel *m)
{
    const char *a = m->lobby.host_address;
    return a[0] && strcmp(a, "Unavailable") != 0 && strcmp(a, "Detecting...") != 0;
}

static void create_lobby(LauncherModel *m, const OstrelLauncherCNetplayCallbacks *cb)
{
    NetplayState *np = &m->np;
    const char *name = m->lobby.lobby_name;
    // An empty name skips the rejection check; the lobby is then created as "Netplay Lobby".
    if (name[0] && cb->name_rejected && cb->name_rejected(cb->user, name)) {
        copy_str(np->lobby_name_error, sizeof np->lobby_name_error,
                 "That lobby name can't be used. Please rename the lobby.");
        return;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        copy_str(g_host_error, sizeof g_host_error, "Disc TOC not valid for netplay.");
        return;
    }
    // Without a create_lobby callback nothing happens and the dialog stays open.
    if (!cb->create_lobby) return;
    // Online hosting connects to the lobby server and lists lobbies before creating.
    if (!np->hosting_lan) np_connect_and_list(m);
    const char *port_text = m->lobby.host_port[0] ? m->lobby.host_port : "7777";
    char endpoint[96];
    snprintf(endpoint, sizeof endpoint, "%s:%s", m->lobby.host_address[0] ? m->lobby.host_address : "127.0.0.1",
             port_text);
    int port = launcher_endpoint_port(endpoint);
    char t[160];
    // Online hosting asks launcher_udp_find_free_port, from the typed port with a limit of 32, for
    // a free port. A negative result, or a failure to write a different port into the endpoint,
    // aborts. LAN hosting instead needs the exact typed port to be free.
    if (!np->hosting_lan) {
        int free_port = launcher_udp_find_free_port((unsigned)port, 32);
        if (free_port < 0 ||
            (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            snprintf(t, sizeof t, T("No free UDP port near %s. Try again."), m->lobby.host_port);
            copy_str(g_host_error, sizeof g_host_error, t);
            return;
        }
    } else if (!launcher_udp_port_available((unsigned)port)) {
        snprintf(t, sizeof t, T("Port %s is already in use. Choose a different port for this LAN lobby."),
                 m->lobby.host_port);
        copy_str(g_host_error, sizeof g_host_error, t);
        return;
    }
    // Seats are at least 2, then capped by the room maximum and by 8. Example: seats_chosen 0 with
    // maxp 4 gives 2; seats_chosen 6 with maxp 4 gives 4.
    int maxp = launcher_model_netplay_room_max_players(m, np->hosting_lan);
    int seats = np->seats_chosen < 2 ? 2 : np->seats_chosen;
    if (seats > maxp) seats = maxp;
    if (seats > 8) seats = 8;
    np->seats_chosen = seats;
    // Rollback, prediction and input delay are passed to the provider before create_lobby, each
    // only when its setter exists.
    if (cb->set_rollback_enabled) cb->set_rollback_enabled(cb->user, m->lobby.rollback);
    if (cb->set_prediction) cb->set_prediction(cb->user, m->lobby.prediction);
    if (cb->set_input_delay) cb->set_input_delay(cb->user, m->lobby.input_delay);
    int r = cb->create_lobby(cb->user, name[0] ? name : "Netplay Lobby", endpoint, np->host_password, &m->settings,
                             np->hosting_lan, seats);
    // The provider's -4 is reported with the same port messages as the checks above, picked by LAN
    // or online.
    if (r == -4) {
        snprintf(t, sizeof t,
                 np->hosting_lan ? T("Port %s is already in use. Choose a different port for this LAN lobby.")
                                 : T("No free UDP port near %s. Try again."),
                 m->lobby.host_port);
        copy_str(g_host_error, sizeof g_host_error, t);
        return;
    }
    if (r != 0) {
        copy_str(g_host_error, sizeof g_host_error, "Could not create lobby.");
        return;
    }
    // The final port, which the free-port search may have moved, is written back into host_port.
    // The endpoint is kept as lan_endpoint and the address as the preferred one, then all of it is
    // saved.
    snprintf(m->lobby.host_port, sizeof m->lobby.host_port, "%d", launcher_endpoint_port(endpoint));
    copy_str(np->lan_endpoint, sizeof np->lan_endpoint, endpoint);
    copy_str(np->preferred_address, sizeof np->preferred_address, m->lobby.host_address);
    np_save_network_settings(m);
    np->room_size = seats;
    g_host_error[0] = 0;
    // The lobby counts as LAN when hosted as LAN or when no lobby-server connection exists at
    // creation.
    np->lobby_is_lan = np->hosting_lan || !(cb->is_connected && cb->is_connected(cb->user));
    np->host_dialog = 0;
    // Valid here because create_lobby is called only from inside the Host Lobby modal's
    // Begin/EndPopup pair.
    ImGui::CloseCurrentPopup();
}

static void host_dialog(LauncherModel *m, const LauncherTheme &th, const OstrelLauncherCNetplayCallbacks *cb)
{
    NetplayState *np = &m->np;
    if (!np->host_dialog) return;
    center_next(520);
    if (!modal("Host Lobby", true)) return;
    ImGui::TextUnformatted(T("Lobby name"));
    ImGui::SetNextItemWidth(430);
    // Editing the name clears the rejection message from a previous create attempt.
    if (ImGui::InputText("##host_lobby_name", m->lobby.lobby_name, sizeof m->lobby.lobby_name))
        np->lobby_name_error[0] = 0;
    if (np->lobby_name_error[0]) launcher_ui_np_text_wrapped_colored(th.warn, np->lobby_name_error, 430);
    // With linked lobbies offered, the provider's lobby_kind decides the seat count: kind 1 forces
    // 4 seats, and any other value shows the first entry and forces 2. This is reapplied every
    // frame and the Max Players combo is disabled.
    bool kind_shown = cb->linked_lobbies_offered && cb->linked_lobbies_offered(cb->user);
    const char *kind_note = nullptr;
    if (kind_shown) {
        int kind = cb->lobby_kind ? cb->lobby_kind(cb->user) : 0;
        const char *kinds[2] = {"Standard — 1 console, 2 players", "ZAV-Uriz — 2 consoles, 4 players"};
        ImGui::TextUnformatted(T("Lobby Type"));
        ImGui::SetNextItemWidth(220);
        if (ImGui::BeginCombo("##host_lobby_kind", T(kinds[kind == 1]))) {
            for (int k = 0; k < 2; k++)
                if (list_entry(T(kinds[k]), k == (kind == 1)) && cb->set_lobby_kind) cb->set_lobby_kind(cb->user, k);
            ImGui::EndCombo();
        }
        if (kind == 1) {
            ImGui::SameLine();
            launcher_ui_np_text_colored(th.text_muted, T("P1/P2 on console A, P3/P4 on console B"));
        }
        np->seats_chosen = kind == 1 ? 4 : 2;
        kind_note = kind == 1 ? "(set by lobby type)" : "(one console seats 2)";
    }
    // top is the room maximum for the current mode, capped at 8. The clamps keep seats_chosen
    // within 2..top every frame, and at 2 when top is below 2.
    int maxp = launcher_model_netplay_room_max_players(m, np->hosting_lan);
    int online_max = launcher_model_netplay_room_max_players(m, 0);
    int top = maxp < 8 ? maxp : 8;
    if (np->seats_chosen < 2) np->seats_chosen = 2;
    if (np->seats_chosen > top) np->seats_chosen = top < 2 ? 2 : top;
    ImGui::TextUnformatted(T("Max Players"));
    // The combo is disabled when it would offer fewer than three choices (top under 3) or when the
    // lobby type fixes the seats.
    ImGui::BeginDisabled(top < 3 || kind_shown);
    ImGui::SetNextItemWidth(140);
    char preview[16];
    snprintf(preview, sizeof preview, "%d", np->seats_chosen);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int n = 2; n <= top; n++) {
            snprintf(preview, sizeof preview, "%d", n);
            if (list_entry(preview, n == np->seats_chosen)) {
                np->seats_chosen = n;
                // Picking a seat count can reset rollback from the provider's rollback_for_seats;
                // a negative answer leaves m->lobby.rollback as it was.
                if (cb->rollback_for_seats) {
                    int a = cb->rollback_for_seats(cb->user, n);
                    if (a >= 0) m->lobby.rollback = a != 0;
                }
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // The LAN note appears only when the LAN cap is below the online cap, so the user sees that
    // hosting online allows more players.
    if (np->hosting_lan && top < online_max && !kind_shown) {
        char t[96];
        snprintf(t, sizeof t, T("(LAN / Direct IP rooms are %d-player)"), top);
        launcher_ui_np_text_colored(th.text_muted, t);
        snprintf(t, sizeof t, T("Host online for up to %d players."), online_max);
        launcher_ui_np_text_colored(th.text_muted, t);
    } else if (kind_note) {
        launcher_ui_np_text_colored(th.text_muted, T(kind_note));
    } else if (top < 3) {
        launcher_ui_np_text_colored(th.text_muted, T("(this game is 2-player)"));
    }
    // The spectator toggle is offered only for online hosting and only when the provider has both
    // the getter and the setter.
    if (cb->spectators_allowed && cb->set_spectators_allowed && !np->hosting_lan) {
        bool on = cb->spectators_allowed(cb->user) != 0;
        if (ImGui::Checkbox(T("Allow Spectators"), &on)) cb->set_spectators_allowed(cb->user, on);
        ImGui::SameLine();
        ImGui::Text(T("up to %d, on top of the players"), 4);
    }
    if (ImGui::BeginTable("##host_lan_conn", 2)) {
        ImGui::TableSetupColumn(T("Advertised IP Address"), ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn(T("Port"), ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableHeadersRow();
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        // With fewer than two candidate addresses the field is read-only. Otherwise a combo lists
        // them. cur stays 0 when host_address matches no candidate, so the preview then shows the
        // first candidate while host_address is unchanged until a choice is made.
        if (np->candidate_count < 2) {
            ImGui::InputText("##host_ip", m->lobby.host_address, sizeof m->lobby.host_address,
                             ImGuiInputTextFlags_ReadOnly);
        } else {
            int cur = 0;
            for (int i = 0; i < np->candidate_count; i++)
                if (!strcmp(np->candidates[i].address, m->lobby.host_address)) cur = i;
            char pv[140];
            const NetplayHostAddress &c = np->candidates[cur];
            if (c.label[0]) snprintf(pv, sizeof pv, "%s (%s)", c.label, c.address);
            else snprintf(pv, sizeof pv, "%s", c.address);
            if (ImGui::BeginCombo("##host_ip", pv)) {
                for (int i = 0; i < np->candidate_count; i++) {
                    const NetplayHostAddress &o = np->candidates[i];
                    if (o.label[0]) snprintf(pv, sizeof pv, "%s (%s)", o.label, o.address);
                    else snprintf(pv, sizeof pv, "%s", o.address);
                    ImGui::PushID(i);
                    if (list_entry(pv, i == cur)) {
                        // A choice updates both the advertised and the preferred address and saves
                        // them at once.
                        copy_str(m->lobby.host_address, sizeof m->lobby.host_address, o.address);
                        copy_str(np->preferred_address, sizeof np->preferred_address, o.address);
                        np_save_network_settings(m);
                    }
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        }
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        // The port field takes decimal characters only. Its text is saved when editing ends, not
        // on each keystroke.
        ImGui::InputText("##host_port", m->lobby.host_port, sizeof m->lobby.host_port,
                         ImGuiInputTextFlags_CharsDecimal);
        if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
        ImGui::EndTable();
    }
    ImGui::TextUnformatted(T("Password (optional)"));
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", np->host_password, sizeof np->host_password, ImGuiInputTextFlags_Password);
    // Cancel also clears the host error so the next open starts clean.
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
        g_host_error[0] = 0;
        np->host_dialog = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Create needs a valid port text, a real advertised address and a disc that passes the netplay
    // check. The button's result is ANDed with ok again.
    bool ok = np_port_text_valid(m->lobby.host_port) && host_address_ok(m) && launcher_model_netplay_disc_ok(m);
    ImGui::BeginDisabled(!ok);
    if (ImGui::Button(T("Create Lobby"), ImVec2(150, 0)) && ok) create_lobby(m, cb);
    ImGui::EndDisabled();
    // Here the last item is the Create button. AllowWhenDisabled lets the disc hint show while the
    // button is disabled.
    if (!launcher_model_netplay_disc_ok(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        fitted_tooltip("%s", T("Mount the supported .cue dump for netplay."));
    if (g_host_error[0]) launcher_ui_np_text_colored(th.warn, g_host_error);
    ImGui::EndPopup();
}

static void joined_lan(LauncherModel *m, const char *id, int max_players)
{
    int lan = strncmp(id, "lan:", 4) == 0;
    m->np.lobby_is_lan = (uint8_t)lan;
    copy_str(m->np.lan_endpoint, sizeof m->np.lan_endpoint, lan ? id + 4 : "");
    m->np.room_size = max_players >= 2 ? max_players : launcher_model_netplay_room_max_players(m, lan);
}

static void join_dialog(LauncherModel *m, const LauncherTheme &th, const OstrelLauncherCNetplayCallbacks *cb)
{
    if (!m->np.join_dialog) return;
    center_next(0);
    if (!modal("Join Lobby", true)) return;
    ImGui::TextUnformatted(T("Password"));
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("##join_password", m->np.join_password, sizeof m->np.join_password, ImGuiInputTextFlags_Password);
    // The warning line shows whatever status is current, including the result of the last Join
    // press.
    if (m->np.status[0]) launcher_ui_np_text_colored(th.warn, m->np.status);
    bool close = false;
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) close = true;
    ImGui::SameLine();
    if (ImGui::Button(T("Join"), ImVec2(120, 0))) {
        NetplayLobbyRow row;
        memset(&row, 0, sizeof row);
        char bind[32];
        // The row comes from the selected list index and its id is cut at byte 39. When lobby_get
        // fails, Join does nothing and the dialog stays open.
        if (cb->lobby_get && cb->lobby_get(cb->user, m->lobby.selected_lobby, &row)) {
            row.id[39] = 0;
            // A guest bind is prepared into bind before joining; failing that, no join is
            // attempted.
            if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
                np_set_status(m, "No free UDP port near 7778. Try again.");
            } else if (cb->join_lobby) {
                int r = cb->join_lobby(cb->user, &row, m->np.join_password, bind);
                // The provider's -3 and -2 get specific messages and any other non-zero a generic
                // one. Zero records the room and closes the dialog.
                if (r == -3) np_set_status(m, "No LAN/Direct IP lobby at that address.");
                else if (r == -2) np_set_status(m, "Incorrect password.");
                else if (r != 0) np_set_status(m, "Could not join lobby.");
                else {
                    joined_lan(m, row.id, row.max_players);
                    np_set_status(m, "");
                    close = true;
                }
            }
        }
    }
    if (close) {
        m->np.join_dialog = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

static void direct_dialog(LauncherModel *m, const LauncherTheme &th, const OstrelLauncherCNetplayCallbacks *cb)
{
    if (!m->np.direct_dialog) return;
    center_next(0);
    if (!modal("Join Direct", true)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    ImGui::TextUnformatted(
        T("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts announce via "
          "UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room open. Use "
          "their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online (Vesk) "
          "lobbies: join from the server list instead."));
    ImGui::PopTextWrapPos();
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(T("Host IP"), m->lobby.join_address, 64);
    ImGui::SetNextItemWidth(160);
    ImGui::InputText(T("Port"), m->lobby.join_port, sizeof m->lobby.join_port, ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(T("Password (optional)"), m->np.join_password, sizeof m->np.join_password,
                     ImGuiInputTextFlags_Password);
    if (m->np.status[0]) launcher_ui_np_text_colored(th.warn, m->np.status);
    bool close = false;
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) close = true;
    ImGui::SameLine();
    bool ok = m->lobby.join_address[0] && np_port_text_valid(m->lobby.join_port);
    ImGui::BeginDisabled(!ok);
    if (ImGui::Button(T("Join Direct"), ImVec2(140, 0)) && ok) {
        NetplayLobbyRow row;
        memset(&row, 0, sizeof row);
        char endpoint[96];
        snprintf(endpoint, sizeof endpoint, "lan:%.63s:%.15s", m->lobby.join_address, m->lobby.join_port);
        copy_str(row.id, sizeof row.id, endpoint);
        char bind[32];
        if (strlen(endpoint) >= sizeof row.id) {
            /* The row's id holds 39 bytes: a longer address would be cut
             * and name another host. */
            np_set_status(m, "That address is too long to join directly.");
        } else if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
            np_set_status(m, "No free UDP port near 7778. Try again.");
        } else if (cb->join_lobby) {
            // The same return codes as the Join dialog, with messages worded for a typed address.
            int r = cb->join_lobby(cb->user, &row, m->np.join_password, bind);
            if (r == -3)
                np_set_status(m, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                                 "forwarded, and the firewall allows the game port.");
            else if (r == -2) np_set_status(m, "Incorrect password.");
            else if (r != 0)
                np_set_status(m, "Could not join (lobby full, already started, or game/version mismatch).");
            else {
                // A direct join is always LAN. endpoint + 4 drops the "lan:" prefix, and the room
                // size uses the model's LAN maximum.
                m->np.lobby_is_lan = 1;
                copy_str(m->np.lan_endpoint, sizeof m->np.lan_endpoint, endpoint + 4);
                m->np.room_size = launcher_model_netplay_room_max_players(m, 1);
                np_set_status(m, "");
                close = true;
            }
        }
    }
    ImGui::EndDisabled();
    if (close) {
        m->np.direct_dialog = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

static void automatch_dialog(LauncherModel *m, const LauncherTheme &th, const OstrelLauncherCNetplayCallbacks *cb)
{
    if (!m->np.automatch_dialog) return;
    center_next(0);
    if (!modal("Automatch", true)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    ImGui::TextUnformatted(T("Pick a queue. The server owns these settings for the whole match -- both players agreed "
                             "to them by queueing here, so neither side can change them once a pair is found."));
    ImGui::PopTextWrapPos();
    bool close = false;
    // n is 0 when either callback is missing, which shows the "no queues" line.
    int n = cb->queue_count && cb->queue_get ? cb->queue_count(cb->user) : 0;
    for (int i = 0; i < n; i++) {
        NetplayQueueRow q;
        memset(&q, 0, sizeof q);
        if (!cb->queue_get(cb->user, i, &q)) continue;
        // Each text field is cut at its last byte before use as a label or text.
        q.id[47] = q.name[63] = q.description[127] = q.release[47] = 0;
        ImGui::PushID(i);
        // The label is the queue name, or its id when unnamed. PushID(i) keeps buttons with equal
        // labels apart.
        if (ImGui::Button(q.name[0] ? q.name : q.id, ImVec2(280, 34))) {
            // Joining closes the dialog whether or not it succeeds. A failure shows the provider's
            // matchmaking error, or a generic one, in the server page's status.
            if (cb->queue_join && cb->queue_join(cb->user, q.id) != 0) {
                const char *e = cb->matchmaking_error ? cb->matchmaking_error(cb->user) : nullptr;
                np_set_status(m, e && e[0] ? e : "Could not join the automatch queue.");
            } else {
                np_set_status(m, "");
            }
            close = true;
        }
        if (q.description[0]) launcher_ui_np_text_colored(th.text_muted, q.description);
        if (q.release[0]) {
            char t[80];
            snprintf(t, sizeof t, T("Release %s"), q.release);
            launcher_ui_np_text_colored(th.text_muted, t);
        }
        ImGui::PopID();
    }
    if (n < 1) launcher_ui_np_text_colored(th.warn, T("This server has no automatch queues."));
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) close = true;
    if (close) {
        m->np.automatch_dialog = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Queue states 2 and 3 count as a pending offer; 3 is drawn as waiting for the other player to
// accept. offer_shown ensures the popup is opened once per offer and is reset when no offer is
// pending.
static void match_found(LauncherModel *m, const LauncherTheme &th, const OstrelLauncherCNetplayCallbacks *cb)
{
    int state = cb->queue_state ? cb->queue_state(cb->user) : 0;
    bool offered = state == 2 || state == 3;
    if (!offered) {
        m->np.offer_shown = 0;
        // No offer and no open popup: nothing to draw.
        if (!ImGui::IsPopupOpen("Match found")) return;
    }
    bool want = offered && !m->np.offer_shown;
    if (want) m->np.offer_shown = 1;
    center_next(0);
    if (!modal("Match found", want)) return;
    // The offer ended while the popup was open, so it is closed on this frame.
    if (!offered) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    NetplayMatchOffer o;
    memset(&o, 0, sizeof o);
    bool has = cb->match_offer_get && cb->match_offer_get(cb->user, &o);
    // The struct was zeroed, so the cuts below also hold when match_offer_get fails or is missing.
    o.name[63] = o.handle[63] = o.country[3] = o.queue[63] = 0;
    if (has) {
        np_draw_country_flag(th, o.country);
        launcher_ui_np_text_emoji(o.name[0] ? o.name : "Opponent");
        if (o.handle[0]) {
            ImGui::SameLine();
            char t[80];
            snprintf(t, sizeof t, "@%s", o.handle);
            launcher_ui_np_text_colored(th.text_muted, t);
        }
        if (o.queue[0]) ImGui::Text(T("Queue: %s"), o.queue);
        // A negative latency is shown as unknown.
        if (o.latency_ms < 0) ImGui::TextUnformatted(T("Estimated latency: unknown"));
        else ImGui::Text(T("Estimated latency: ~%d ms"), o.latency_ms);
    } else {
        ImGui::TextUnformatted(T("An opponent is ready."));
    }
    if (state == 3) {
        char t[120];
        snprintf(t, sizeof t, T("Waiting for %s to accept..."), has && o.name[0] ? o.name : "the other player");
        launcher_ui_np_text_colored(th.eyebrow, t);
        launcher_ui_np_text_colored(th.text_muted,
                                    T("If they decline you go back to the front of the queue, not the back."));
    } else {
        if (has) {
            char t[64];
            snprintf(t, sizeof t, T("Auto-declines in %ds"), o.seconds_left);
            // The countdown turns to the warning colour under 6 seconds.
            launcher_ui_np_text_colored(o.seconds_left < 6 ? th.warn : th.text, t);
        }
        // answer_match_offer gets 1 for Accept and 0 for Decline.
        if (ImGui::Button(T("Accept"), ImVec2(140, 34)) && cb->answer_match_offer) cb->answer_match_offer(cb->user, 1);
        ImGui::SameLine();
        if (ImGui::Button(T("Decline"), ImVec2(140, 34)) && cb->answer_match_offer) cb->answer_match_offer(cb->user, 0);
        launcher_ui_np_text_colored(th.text_muted,
                                    T("Declining or letting this lapse puts you on a short queue cooldown."));
    }
    ImGui::EndPopup();
}

/* ---- server page -------------------------------------------------------------------- */

static void lobby_table(LauncherModel *m, const LauncherTheme &th, const OstrelLauncherCNetplayCallbacks *cb)
{
    // The pushed cell padding is popped after the table, whether or not BeginTable succeeded.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
        ImGui::TableSetupColumn(T("Lobby"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(T("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(T("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn(T("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(T("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        // n is 0 without a lobby_count callback, which shows the placeholder row.
        int n = cb->lobby_count ? cb->lobby_count(cb->user) : 0;
        if (n <= 0) {
            ImGui::TableNextRow(0, 32);
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(T("No lobbies yet - host one."));
        }
        for (int i = 0; i < n; i++) {
            NetplayLobbyRow r;
            memset(&r, 0, sizeof r);
            // Rows that cannot be fetched are skipped; the string fields are then cut at their
            // last byte.
            if (!cb->lobby_get || !cb->lobby_get(cb->user, i, &r)) continue;
            r.id[39] = r.name[159] = r.country[3] = 0;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 32);
            ImGui::TableNextColumn();
            ImVec2 top = ImGui::GetCursorPos();
            // The selectable spans the whole 32 px row. AllowOverlap keeps the Join button on top
            // of it clickable, and a double-click joins the selected row.
            if (ImGui::Selectable("##lobby_row", m->lobby.selected_lobby == i,
                                  ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap |
                                      ImGuiSelectableFlags_AllowDoubleClick,
                                  ImVec2(0, 32))) {
                m->lobby.selected_lobby = i;
                np_set_status(m, "");
                if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
            }
            // Centres a text line in the 32 px row: with a 16 px line height the offset is (32 -
            // 16) / 2 = 8.
            ImGui::SetCursorPos(ImVec2(top.x, top.y + (32 - ImGui::GetTextLineHeight()) / 2));
            np_draw_country_flag(th, r.country);
            char label[240];
            // The suffix marks linked and locked lobbies; a lobby that is both gets both tags.
            snprintf(label, sizeof label, "%s%s", r.name[0] ? r.name : "Unnamed lobby",
                     r.linked && r.locked ? "  [ZAV-Uriz] [locked]"
                     : r.linked           ? "  [ZAV-Uriz]"
                     : r.locked           ? "  [locked]"
                                          : "");
            launcher_ui_np_text_emoji(label);
            ImGui::TableNextColumn();
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32 - ImGui::GetTextLineHeight()) / 2);
            ImGui::Text("%d/%d", r.players, r.max_players);
            ImGui::TableNextColumn();
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32 - ImGui::GetTextLineHeight()) / 2);
            // The spectator count is shown only when spectators are allowed and at least one slot
            // exists; otherwise "No".
            if (r.spectators_allowed && r.max_spectators >= 1) ImGui::Text("%d/%d", r.spectators, r.max_spectators);
            else launcher_ui_np_text_colored(th.text_muted, T("No"));
            ImGui::TableNextColumn();
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32 - ImGui::GetTextLineHeight()) / 2);
            char lat[32];
            // A negative latency shows a dash. An estimated one is muted and prefixed with "~".
            if (r.latency_ms < 0) launcher_ui_np_text_colored(th.text_muted, "—");
            else if (r.latency_estimated)
                snprintf(lat, sizeof lat, "~%d ms", r.latency_ms), launcher_ui_np_text_colored(th.text_muted, lat);
            else ImGui::Text("%d ms", r.latency_ms);
            ImGui::TableNextColumn();
            // The -32 and +32 cancel out, leaving a 4 px offset that centres the 24 px button in
            // the 32 px row.
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4 - 32 + 32);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 8);
            // Join is disabled while the disc fails the netplay check. The row double-click above
            // calls np_join_selected without this check.
            ImGui::BeginDisabled(!launcher_model_netplay_disc_ok(m));
            if (ImGui::Button(T("Join"), ImVec2(64, 24))) {
                m->lobby.selected_lobby = i;
                np_join_selected(m);
            }
            ImGui::EndDisabled();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

static void online_column(LauncherModel *m, const LauncherTheme &th, const OstrelLauncherCNetplayCallbacks *cb)
{
    // A 300 px column. The server page gives the lobby list w - 320 so the column and its 20 px
    // gap fit beside it.
    ImGui::BeginChild("netplay_online", ImVec2(300, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NavFlattened);
    launcher_ui_np_text_colored(th.eyebrow, T("PLAYERS ONLINE"));
    ImGui::SameLine();
    // online_count and online_get are called without checks; the server page shows this column
    // only when both exist.
    int n = cb->online_count(cb->user);
    char t[32];
    snprintf(t, sizeof t, "%d", n);
    launcher_ui_np_text_colored(th.text_muted, t);
    if (ImGui::IsItemHovered()) fitted_tooltip("%s", T("Players on the lobby server for this game."));
    if (n <= 0) {
        ImGui::TextUnformatted(T("Nobody else is online for this game."));
    } else if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(T("Player"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(T("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
        for (int i = 0; i < n; i++) {
            NetplayOnlineRow r;
            memset(&r, 0, sizeof r);
            if (!cb->online_get(cb->user, i, &r)) continue;
            r.name[63] = r.account_id[39] = r.country[3] = r.lobby_name[63] = 0;
            // Blocked accounts are hidden, except the user's own row. The count shown above still
            // includes them.
            if (!r.is_self && ostrel_moderation_is_blocked(r.account_id)) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 26);
            ImGui::TableNextColumn();
            np_draw_country_flag(th, r.country);
            char shown[128];
            emoji_display(r.name[0] ? r.name : "Player", shown, sizeof shown);
            if (r.is_self) {
                launcher_ui_np_text_colored(th.eyebrow, shown);
                ImGui::SameLine();
                ImGui::TextUnformatted(T("(you)"));
            } else {
                ImGui::TextUnformatted(shown);
                // Other players get a player menu, and those the user ignores are marked.
                np_player_menu(m, th, r.account_id, r.name, nullptr);
                if (ostrel_moderation_is_ignored(r.account_id)) {
                    ImGui::SameLine();
                    ImGui::TextUnformatted(T("(ignored)"));
                }
            }
            ImGui::TableNextColumn();
            // The second column says whether the player hosts, sits in a lobby (its name shown on
            // hover) or is browsing.
            if (r.in_lobby) {
                if (r.hosting) launcher_ui_np_text_colored(th.ok, T("Hosting"));
                else launcher_ui_np_text_colored(th.text, T("In lobby"));
                if (ImGui::IsItemHovered() && r.lobby_name[0]) fitted_tooltip("%s", r.lobby_name);
            } else {
                launcher_ui_np_text_colored(th.text_muted, T("Browsing"));
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::EndChild();
}

void launcher_ui_draw_netplay_server_page(LauncherModel *m, const LauncherTheme &th)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb || to_lobby(m)) return;
    // The moderation state is readied before anything on the page reads it.
    launcher_ui_np_moderation_ready();
    launcher_ui_np_display_combo(m);
    // Network settings are loaded on the first frame this page is drawn, before the name prompt
    // and the list request use them.
    if (!g_settings_file_read) {
        g_settings_file_read = true;
        np_load_network_settings(m);
    }
    // With no player name, no open dialog and no signed-in name, the name dialog opens once.
    // name_prompted stops it reopening until Cancel resets it.
    if (!m->lobby.player_name[0] && !m->np.name_dialog && !m->np.name_prompted && !signed_in_name(cb)) {
        m->np.name_prompted = 1;
        open_name_dialog(m, cb);
    }
    // Polling, error intake and the launch check run every frame while the page is shown.
    if (!m->np.list_requested) np_refresh_lobby_list(m);
    if (cb->poll) cb->poll(cb->user);
    np_ingest_last_error(m, cb);
    if (cb->launch_ready && cb->launch_ready(cb->user)) np_try_launch(m);
    int connected = cb->is_connected && cb->is_connected(cb->user);
    int connecting = cb->is_connecting && cb->is_connecting(cb->user);
    // Only a status starting with "Connecting" (10 chars) is touched: it is cleared once
    // connected, or replaced with a failure when neither connected nor connecting after a list
    // request.
    if (connected && !strncmp(m->np.status, "Connecting", 10)) np_set_status(m, "");
    else if (!connected && !connecting && m->np.list_requested && !strncmp(m->np.status, "Connecting", 10))
        np_set_status(m, "Could not reach lobby server.");
    np_sync_blocked_list(m);
    // Any browse_mode other than 1 is reported to the provider as 2.
    if (cb->set_browse_mode) cb->set_browse_mode(cb->user, m->np.browse_mode == 1 ? 1 : 2);

    bool online = m->np.browse_mode == 2;
    float w = ImGui::GetContentRegionAvail().x, h = ImGui::GetContentRegionAvail().y;
    // The players column appears only online, with both callbacks present, and at 880 px or wider.
    bool side = online && cb->online_count && cb->online_get && w >= 880;
    // Server chat needs online mode, all three chat callbacks and a live connection.
    bool chat = online && cb->server_chat_send && cb->server_chat_count && cb->server_chat_get && connected;
    float spacing = ImGui::GetStyle().ItemSpacing.y * 2;
    if (spacing < 10) spacing = 10;
    // With chat and more than 430 px of height, the list takes what the 230 px chat, the spacing
    // and 2 px leave. Example: h 700 with spacing 10 gives 700 - 230 - 10 - 2 = 458. With chat in
    // less height it is 200; without chat, 0 lets the list fill the rest.
    float list_h = chat && h > 430 ? h - 230 - spacing - 2 : (chat ? 200 : 0);
    ImGui::BeginChild("netplay_lobbies", ImVec2(side ? w - 320 : 0, list_h), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NavFlattened);
    launcher_ui_np_text_colored(th.eyebrow, T("LOBBIES"));
    if (m->np.status[0]) launcher_ui_np_text_wrapped_colored(th.warn, m->np.status, 0);
    lobby_table(m, th, cb);
    ImGui::EndChild();
    if (side) {
        ImGui::SameLine(0, 20);
        online_column(m, th, cb);
    }
    if (chat) {
        ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230), ImGuiChildFlags_None, ImGuiWindowFlags_NavFlattened);
        // The chat panel reads and sends through the provider's server chat callbacks. Its draft,
        // last-seen serial and focus flag live in the model.
        ChatPanelIo io = {cb->user, cb->server_chat_send, cb->server_chat_count, cb->server_chat_get};
        draw_chat_panel(m, th, io, "server_chat", "SERVER CHAT",
                        "Everyone online for this game sees this — no history, only what is said while you are here.",
                        "Message everyone playing this game…", "Server chat is not available right now.",
                        m->np.server_chat_edit, &m->np.server_chat_serial, &m->np.server_chat_focus);
        ImGui::EndChild();
    }
    // The page's dialogs are drawn after the body; each returns at once unless its flag or queue
    // state asks for it.
    host_dialog(m, th, cb);
    join_dialog(m, th, cb);
    direct_dialog(m, th, cb);
    automatch_dialog(m, th, cb);
    match_found(m, th, cb);
    launcher_ui_draw_report_dialog(m, th);
    launcher_ui_draw_moderation_dialog(m, th);
}

// The name and settings dialogs are drawn from this separate entry rather than from the server
// page body, so they show wherever the caller runs it each frame.
void launcher_ui_np_frame_dialogs(LauncherModel *m, const LauncherTheme &th)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    name_dialog(m, th, cb);
    settings_dialog(m, cb);
}

void launcher_ui_draw_netplay_server_footer(LauncherModel *m, const LauncherTheme &th)
{
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    ImVec2 p = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    // The footer row sits FOOTER_ROW_OFFSET below the cursor.
    float row = p.y + FOOTER_ROW_OFFSET;
    // offered means the provider has an automatch callback at all; available means this server
    // says automatch is on.
    bool offered = cb->automatch_offered != nullptr;
    bool available = offered && cb->automatch_offered(cb->user);
    int state = cb->queue_state ? cb->queue_state(cb->user) : 0;
    // Queue state 1 is queued, and 2 or 3 is answering an offer, which disables the automatch
    // control.
    bool queued = state == 1, answering = state == 2 || state == 3;
    int waiting = cb->queue_waiting ? cb->queue_waiting(cb->user) : 0;
    int secs = cb->queue_seconds ? cb->queue_seconds(cb->user) : 0;
    char am[64], amshown[96];
    // While queued the label shows the queue time as m:ss; for example, 75 seconds reads "1:15".
    if (queued) snprintf(am, sizeof am, "⚡ %s %d:%02d", T("Queued"), secs / 60, secs % 60);
    else snprintf(am, sizeof am, "⚡ %s", T("Automatch"));
    emoji_display(am, amshown, sizeof amshown);
    // The tooltip reason is chosen in this order: no callback, server without automatch, offer
    // pending, not queued, others waiting, nobody waiting.
    const char *am_tip = !offered       ? "This build has no automatch support yet"
                         : !available   ? "This lobby server does not offer automatch"
                         : answering    ? "Answer the match offer to continue"
                         : !queued      ? "Queue for a match against anyone else waiting"
                         : waiting >= 1 ? "Others are waiting in this queue - click to leave"
                                        : "Nobody else is waiting yet - click to leave";
    bool online = m->np.browse_mode == 2;
    bool host = false, settings = false, refresh = false, automatch = false, direct = false;
    // Below 708 px the actions fold into a popup menu with a scrolling child. Wider footers lay
    // out buttons, with the 190 px automatch or Join Direct button at the right edge.
    if (w < 708) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, row));
        if (ImGui::Button(T("Actions##np_footer"), ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), ImGuiChildFlags_None,
                              ImGuiWindowFlags_AlwaysVerticalScrollbar | ImGuiWindowFlags_NavFlattened);
            host = ImGui::Selectable(T("Host Lobby"));
            settings = ImGui::Selectable(T("Network Settings"));
            refresh = ImGui::Selectable(T("Refresh"));
            if (ImGui::IsItemHovered()) fitted_tooltip("%s", T("Reload server lobbies and rescan LAN/Direct IP"));
            if (online) {
                // In the menu, automatch is disabled, not hidden, when unavailable or while an
                // offer is pending.
                automatch =
                    ImGui::Selectable(amshown, false, available && !answering ? 0 : ImGuiSelectableFlags_Disabled);
            } else {
                direct = ImGui::Selectable(T("Join Direct"));
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
    } else {
        ImGui::SetCursorScreenPos(ImVec2(p.x, row));
        host = neon_cta("##np_host", T("Host Lobby"), ImVec2(190, 46), true, false);
        ImGui::SameLine(0, 10);
        settings = ImGui::Button(T("Network Settings"), ImVec2(170, 46));
        ImGui::SameLine(0, 10);
        refresh = ImGui::Button(T("Refresh"), ImVec2(120, 46));
        if (ImGui::IsItemHovered()) fitted_tooltip("%s", T("Reload server lobbies and rescan LAN/Direct IP"));
        ImGui::SetCursorScreenPos(ImVec2(p.x + w - 190, row));
        if (online) {
            automatch = neon_cta("##np_automatch", amshown, ImVec2(190, 46), available && !answering, false);
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) fitted_tooltip("%s", T(am_tip));
            if (queued) {
                char t[32];
                snprintf(t, sizeof t, T("%d waiting"), waiting);
                float tw = ImGui::CalcTextSize(t).x;
                // The waiting count is centred under the 190 px automatch button: its centre is
                // p.x + w - 95.
                ImGui::GetWindowDrawList()->AddText(ImVec2(p.x + w - 95 - tw / 2, row + 48),
                                                    ImGui::GetColorU32(launcher_ui_np_col(th.text_muted)), t);
            }
        } else {
            direct = ImGui::Button(T("Join Direct"), ImVec2(190, 46));
        }
    }
    // Actions run after layout, so both footer layouts share one handler. Network Settings first
    // seeds url_edit from the provider's current URL.
    if (host) np_host_lobby_action(m);
    if (settings) {
        const char *url = cb->lobby_server_url ? cb->lobby_server_url(cb->user) : nullptr;
        copy_str(m->np.url_edit, sizeof m->np.url_edit, url ? url : "");
        m->np.settings_dialog = 1;
    }
    if (refresh) np_refresh_lobby_list(m);
    // Automatch is checked again here, so a click can only act while available and not answering.
    if (automatch && available && !answering) np_automatch_action(m);
    if (direct) m->np.direct_dialog = 1;
}
