/* netplay_chat.cpp - the chat panel, the player menu, the report and
 * moderation dialogs and the country flag of the network-play pages. Chat
 * lines by players the moderation list ignores are not drawn. */
#include "launcher_ui/netplay_chat.h"

#include <cstdio>
#include <cstring>

#include "launcher/netplay_actions.h"
#include "launcher/netplay_moderation.h"
#include "launcher_ui/emoji_flags.h"
#include "launcher_ui/emoji_render.h"
#include "launcher_ui/emoji_text.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/panel_helpers.h"

const char *launcher_i18n_text(const char *text);

const char *launcher_ui_np_tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 launcher_ui_np_col(const LauncherColor &c, float alpha_scale)
{
    return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}

void launcher_ui_np_text_emoji(const char *text)
{
    char shown[1024];
    emoji_display(text ? text : "", shown, sizeof shown);
    ImGui::TextUnformatted(shown);
}

void launcher_ui_np_text_colored(const LauncherColor &c, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_ui_np_col(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void launcher_ui_np_text_wrapped_colored(const LauncherColor &c, const char *text, float wrap_width)
{
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_ui_np_col(c));
    ImGui::PushTextWrapPos(wrap_width > 0 ? ImGui::GetCursorPosX() + wrap_width : 0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

static bool g_moderation_loaded;

void launcher_ui_np_moderation_ready(void)
{
    if (g_moderation_loaded) return;
    g_moderation_loaded = true;
    if (!ostrel_moderation_loaded()) ostrel_moderation_load(asset("").c_str());
}

void np_draw_country_flag(const LauncherTheme &th, const char *code)
{
    if (!code) return;
    char a = code[0], b = a ? code[1] : 0;
    if (a >= 'a' && a <= 'z') a = (char)(a - 32);
    if (b >= 'a' && b <= 'z') b = (char)(b - 32);
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
    const char *backend = ostrel_emoji_backend_name();
    if (ostrel_emoji_flags_has(a, b) ||
        (ostrel_emoji_backend_available() && !(backend && strcmp(backend, "directwrite") == 0))) {
        /* Two regional-indicator characters, U+1F1E6 + letter - 'A'. */
        char text[16];
        int n = 0;
        for (char ch : {a, b}) {
            unsigned cp = 0x1F1E6u + (unsigned)(ch - 'A');
            text[n++] = (char)(0xF0 | (cp >> 18));
            text[n++] = (char)(0x80 | ((cp >> 12) & 0x3F));
            text[n++] = (char)(0x80 | ((cp >> 6) & 0x3F));
            text[n++] = (char)(0x80 | (cp & 0x3F));
        }
        text[n] = 0;
        char shown[32];
        emoji_display(text, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        if (ImGui::IsItemHovered()) fitted_tooltip("%c%c", a, b);
    } else {
        char text[8];
        snprintf(text, sizeof text, "[%c%c]", a, b);
        launcher_ui_np_text_colored(th.text_muted, text);
    }
    ImGui::SameLine(0, 6);
}

/* ---- chat panel ------------------------------------------------------------ */

void draw_chat_panel(LauncherModel *m, const LauncherTheme &th, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_hint, const char *input_hint, const char *unavailable,
                     char *edit, int *last_serial, uint8_t *keep_focus)
{
    launcher_ui_np_moderation_ready();
    ImGui::PushID(id);
    launcher_ui_np_text_colored(th.eyebrow, launcher_ui_np_tr(title));
    // The log takes all remaining height except one input row plus a 10-pixel gap, with a floor of
    // 80 pixels so it stays usable in a short panel.
    float h = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10);
    if (h < 80) h = 80;
    ImGui::BeginChild("##chat_log", ImVec2(0, h), ImGuiChildFlags_Border, ImGuiWindowFlags_NavFlattened);
    ImGui::PushTextWrapPos(0.0f);
    // A missing count callback is treated as an empty log, which shows the empty hint instead of
    // any lines.
    int count = io.count ? io.count(io.user) : 0;
    int serial = 0;
    if (count <= 0) {
        launcher_ui_np_text_colored(th.text_muted, launcher_ui_np_tr(empty_hint));
    } else {
        // The log is redrawn from the source every frame: each line is read by index into a zeroed
        // record, and indices the source cannot read are skipped.
        for (int i = 0; i < count; i++) {
            NetplayChatLine line;
            memset(&line, 0, sizeof line);
            if (!io.get || !io.get(io.user, i, &line)) continue;
            // Each text field is cut at its last byte, so a source that fills a field completely
            // still yields a terminated string.
            line.author[63] = line.message_id[39] = line.account_id[39] = line.text[255] = 0;
            // The serial is taken before the ignore check, so a new line from an ignored player
            // still moves the log to the bottom even though it is not drawn.
            serial = line.serial;
            ImGui::PushID(i);
            // System lines are shown muted with no author and no player menu; the player's own
            // lines are never hidden by the moderation list.
            if (line.is_system) {
                launcher_ui_np_text_colored(th.text_muted, line.text);
            } else if (!line.is_self && line.account_id[0] && ostrel_moderation_is_ignored(line.account_id)) {
                /* hidden */
            } else {
                char shown[128];
                emoji_display(line.author[0] ? line.author : "?", shown, sizeof shown);
                launcher_ui_np_text_colored(line.is_self ? th.ok : th.accent, shown);
                // The menu attaches to the author's name drawn just above, so right-clicking a
                // name opens ignore, block and report for that line.
                if (!line.is_self) np_player_menu(m, th, line.account_id, line.author, line.message_id);
                ImGui::SameLine(0, 6);
                launcher_ui_np_text_emoji(line.text);
            }
            ImGui::PopID();
        }
    }
    // last_serial holds the serial of the last line seen in an earlier frame; when it differs, the
    // log scrolls to the bottom once. An empty log gives serial 0, so a log that was cleared also
    // scrolls.
    if (serial != *last_serial) {
        ImGui::SetScrollHereY(1.0f);
        *last_serial = serial;
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();

    float w = ImGui::GetContentRegionAvail().x - 72 - 8;
    ImGui::SetNextItemWidth(w);
    // keep_focus is set after Enter because Enter leaves the field; on the next frame focus is put
    // back so the player can keep typing.
    if (*keep_focus) {
        ImGui::SetKeyboardFocusHere();
        *keep_focus = 0;
    }
    // The edit buffer is used as 256 bytes here, so each caller's buffer must hold at least that
    // many.
    bool enter = ImGui::InputTextWithHint("##chat_edit", launcher_ui_np_tr(input_hint), edit, 256,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                          emoji_input_callback);
    if (enter) *keep_focus = 1;
    ImGui::SameLine(0, 8);
    bool send = ImGui::Button(launcher_ui_np_tr("Send"), ImVec2(72, 0));
    if (enter || send) {
        // Only spaces are trimmed, at both ends. For example "  hi " becomes "hi" with n = 2, and
        // a message of spaces only sends nothing.
        const char *b = edit;
        while (*b == ' ') b++;
        size_t n = strlen(b);
        while (n > 0 && b[n - 1] == ' ') n--;
        if (n > 0) {
            // n is below 256 because it comes from the 256-byte edit buffer, so the copy and its
            // terminator fit.
            char trimmed[256];
            memcpy(trimmed, b, n);
            trimmed[n] = 0;
            char plain[640];
            // The trimmed text goes through emoji_restore into the larger plain buffer, and that
            // result is what the source receives.
            emoji_restore(trimmed, plain);
            // A missing send callback or a non-zero return puts the caller's unavailable text on
            // the status line and leaves the draft in place; only a successful send clears it.
            if (!io.send || io.send(io.user, plain) != 0) np_set_status(m, unavailable);
            else edit[0] = 0;
        }
    }
    ImGui::PopID();
}

/* ---- player menu and report dialog ------------------------------------------ */

void np_player_menu(LauncherModel *m, const LauncherTheme &th, const char *account_id, const char *name,
                    const char *message_id)
{
    // The menu only appears in browse mode 2; any other mode leaves names with no right-click
    // menu.
    if (m->np.browse_mode != 2) return;
    if (!ImGui::BeginPopupContextItem("##player_menu")) return;
    char shown[128];
    emoji_display(name && name[0] ? name : "Player", shown, sizeof shown);
    launcher_ui_np_text_colored(th.text_muted, shown);
    ImGui::Separator();
    // With no account id there is nothing to store in the moderation list, so the menu only
    // explains why and closes.
    if (!account_id || !account_id[0]) {
        launcher_ui_np_text_colored(th.text_muted, launcher_ui_np_tr("Signed-out players cannot be ignored:"));
        launcher_ui_np_text_colored(th.text_muted, launcher_ui_np_tr("there is no account to remember."));
        ImGui::EndPopup();
        return;
    }
    // Levels as this file uses them: 0 is nobody, 1 is ignored and 2 is blocked.
    int level = ostrel_moderation_level(account_id);
    // Ignore is shown ticked at level 1 or 2 and greyed out at 2. A click switches between 0 and
    // 1, so it cannot lower a block.
    if (ImGui::MenuItem(launcher_ui_np_tr("Ignore Player"), nullptr, level != 0, level != 2))
        ostrel_moderation_set(account_id, name, level == 1 ? 0 : 1);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        fitted_tooltip("%s", launcher_ui_np_tr(level == 2 ? "Already blocked, which includes this"
                                                          : "Hide their chat. They can still be in your lobby."));
    // Block switches between 2 and 0. Unblocking from here clears an earlier ignore too, because
    // the level is set to 0.
    if (ImGui::MenuItem(launcher_ui_np_tr("Block Player"), nullptr, level == 2))
        ostrel_moderation_set(account_id, name, level == 2 ? 0 : 2);
    if (ImGui::IsItemHovered())
        fitted_tooltip("%s", launcher_ui_np_tr(
                                 "Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    // Report is offered only for a chat line that has a message id and when the table has a report
    // callback; seat rows pass no id and so never show it.
    if (message_id && message_id[0] && cb && cb->report_message) {
        ImGui::Separator();
        if (ImGui::MenuItem(launcher_ui_np_tr("Report Message..."))) {
            // The dialog works only from these model fields. The note, reason and last error are
            // cleared so each report starts fresh, and report_open makes the dialog appear on its
            // next draw.
            copy_str(m->np.report_message_id, sizeof m->np.report_message_id, message_id);
            copy_str(m->np.report_author, sizeof m->np.report_author, name && name[0] ? name : "Player");
            m->np.report_note[0] = 0;
            m->np.report_reason = 0;
            m->np.report_error[0] = 0;
            m->np.report_open = 1;
        }
        if (ImGui::IsItemHovered())
            fitted_tooltip("%s",
                           launcher_ui_np_tr("Send this line to the server's moderation queue. The server records what "
                                             "IT relayed, not text from here."));
    }
    ImGui::Separator();
    if (ImGui::MenuItem(launcher_ui_np_tr("Moderation list..."))) m->np.moderation_dialog = 1;
    ImGui::EndPopup();
}

// Each reason pairs the code sent with a report and the label shown, translated, in the combo. The
// count of 7 is written out again in the dialog's range check and loop.
static const struct {
    const char *code, *label;
} kReasons[7] = {{"harassment", "Harassment"},
                 {"hate_speech", "Hate speech"},
                 {"threats", "Threats"},
                 {"sexual_content", "Sexual content"},
                 {"spam", "Spam"},
                 {"cheating_claim", "Cheating claim"},
                 {"other", "Something else"}};

// Position and size are applied only when the window appears, so the player can move the dialog
// afterwards; height 0 lets auto-resize choose it.
static void center_next(float width)
{
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
}

void launcher_ui_draw_report_dialog(LauncherModel *m, const LauncherTheme &th)
{
    NetplayState *np = &m->np;
    if (!np->report_open) return;
    // The popup is reopened every frame while report_open is set, so setting the flag is enough to
    // show the dialog. Closing clears the flag as well as the popup.
    if (!ImGui::IsPopupOpen("Report Message")) ImGui::OpenPopup("Report Message");
    center_next(520);
    if (!ImGui::BeginPopupModal("Report Message", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    launcher_ui_np_text_colored(th.text_muted, launcher_ui_np_tr("Reporting a message from"));
    launcher_ui_np_text_emoji(np->report_author);
    // The reason is clamped before it indexes kReasons, so a stale or out-of-range value falls
    // back to the first reason.
    if (np->report_reason < 0 || np->report_reason >= 7) np->report_reason = 0;
    ImGui::TextUnformatted(launcher_ui_np_tr("Reason"));
    if (ImGui::BeginCombo("##report_reason", launcher_ui_np_tr(kReasons[np->report_reason].label))) {
        for (int i = 0; i < 7; i++)
            if (list_entry(launcher_ui_np_tr(kReasons[i].label), i == np->report_reason)) np->report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::TextUnformatted(launcher_ui_np_tr("Anything to add (optional)"));
    ImGui::InputTextWithHint("##report_note", launcher_ui_np_tr("What happened, in a sentence"), np->report_note,
                             sizeof np->report_note);
    launcher_ui_np_text_wrapped_colored(
        th.text_muted,
        launcher_ui_np_tr("The server already has the message and records its own copy, along with a little "
                          "of the conversation around it. Nothing is sent from here except the reason and "
                          "your note."),
        460);
    if (np->report_error[0]) launcher_ui_np_text_colored(th.warn, np->report_error);
    if (ImGui::Button(launcher_ui_np_tr("Cancel"), ImVec2(120, 0))) {
        np->report_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const OstrelLauncherCNetplayCallbacks *cb = np_table(m);
    // Sending needs the callback and a stored message id. The click is checked against can again
    // because the disabled block only changes how the button looks and reacts.
    bool can = cb && cb->report_message && np->report_message_id[0];
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(launcher_ui_np_tr("Send Report")) && can) {
        const char *ids[1] = {np->report_message_id};
        // One message id is sent with the reason code and the note. On failure the dialog stays
        // open with the error shown above the buttons; on success it closes and the status line
        // confirms.
        if (cb->report_message(cb->user, ids, 1, kReasons[np->report_reason].code, np->report_note) != 0) {
            copy_str(np->report_error, sizeof np->report_error, "Could not send the report. Are you still connected?");
        } else {
            np->report_open = 0;
            np_set_status(m, "Report sent to the moderation queue.");
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

void launcher_ui_draw_moderation_dialog(LauncherModel *m, const LauncherTheme &th)
{
    if (!m->np.moderation_dialog) return;
    if (!ImGui::IsPopupOpen("Ignored & Blocked")) ImGui::OpenPopup("Ignored & Blocked");
    center_next(520);
    if (!ImGui::BeginPopupModal("Ignored & Blocked", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    int n = ostrel_moderation_count();
    if (n == 0) {
        launcher_ui_np_text_colored(th.text_muted, launcher_ui_np_tr("Nobody is ignored or blocked."));
        launcher_ui_np_text_colored(th.text_muted, launcher_ui_np_tr("Right-click a player's name to add one."));
    } else {
        launcher_ui_np_text_colored(
            th.text_muted,
            launcher_ui_np_tr(
                "Names are only labels -- the list follows the account, so renaming does not escape it."));
        if (ImGui::BeginTable("##mod_list", 3)) {
            ImGui::TableSetupColumn(launcher_ui_np_tr("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(launcher_ui_np_tr("State"), ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableHeadersRow();
            for (int i = 0; i < n; i++) {
                char id[40], label[64];
                int level = 0;
                // Entries that cannot be read are skipped; id and label are cut to these buffer
                // sizes.
                if (!ostrel_moderation_get(i, id, sizeof id, label, sizeof label, &level)) continue;
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                launcher_ui_np_text_emoji(label[0] ? label : "(unknown)");
                ImGui::TableNextColumn();
                if (level == 2) launcher_ui_np_text_colored(th.warn, launcher_ui_np_tr("Blocked"));
                else launcher_ui_np_text_colored(th.text_muted, launcher_ui_np_tr("Ignored"));
                ImGui::TableNextColumn();
                bool removed = ImGui::Button(launcher_ui_np_tr("Remove"));
                // The ID is popped before a possible break so the ID stack stays balanced when the
                // loop ends early.
                ImGui::PopID();
                // Removal sets the level to 0, which changes the list. The loop stops here so
                // later rows are not read from indices that may have shifted; the rest are drawn
                // next frame.
                if (removed) {
                    ostrel_moderation_set(id, label, 0);
                    break;
                }
            }
            ImGui::EndTable();
        }
    }
    if (ImGui::Button(launcher_ui_np_tr("Close"), ImVec2(120, 0))) {
        m->np.moderation_dialog = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
