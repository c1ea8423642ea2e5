/* launcher_views.cpp - the views the frame lays out itself inside its body.
 * The dashboard (view 0) and the settings page (view 1) arrange the console
 * profile's registry panels in columns; view 2 hosts the controller
 * configuration panel; view 5 is the host shortcuts and assist tools page
 * and view 6 the credits page. The panels' contents live in their own
 * files and come in through the registry (launcher_panels.cpp). */
#include "launcher_ui/launcher_views.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/consoles/console_extras.h"
#include "launcher/input_capture.h"
#include "launcher_ui/consoles/launcher_views_consoles.h"
#include "launcher_ui/controller_config.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_panels.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/panel_helpers.h"
#include "launcher_ui/panel_video.h"

static const char *T(const char *text) { return launcher_i18n_text(text); }

static ImVec4 col(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Below FRAME_DASH_TWO_COLUMNS the dashboard stacks in one column.
int launcher_ui_dash_columns(float window_width) { return window_width < FRAME_DASH_TWO_COLUMNS ? 1 : 2; }

int launcher_ui_settings_columns(float available, float label_width, float gap)
{
    // Two columns are used when half the width left after one gap holds the label, 150 for the
    // widget and three gaps. With available 800, label 200 and gap 10, 395 meets 380, giving 2;
    // with available 760, 375 falls short, giving 1.
    return (available - gap) / 2 >= label_width + 150 + 3 * gap ? 2 : 1;
}

static bool listed(const char *const *list, const char *id)
{
    // The list ends at a null entry; a null list matches nothing.
    for (int i = 0; list && list[i]; ++i)
        if (!strcmp(list[i], id)) return true;
    return false;
}

/* The panel of a page's list when it is known and available. */
static const LauncherPanel *shown(const LauncherModel *m, const char *const *list, const char *id)
{
    // Null when the profile does not list the id, the registry does not know it, or it is
    // unavailable for this model. draw_panel skips null, so callers pass the result straight on.
    if (!listed(list, id)) return nullptr;
    const LauncherPanel *p = launcher_panel_find(id);
    return p && launcher_panel_available(p, m) ? p : nullptr;
}

static void draw_panel(const LauncherPanel *p, LauncherModel *m, const LauncherTheme &th)
{
    if (p) p->draw(m, &th);
}

void launcher_ui_draw_view_dashboard(LauncherModel *m, const LauncherTheme &th, float window_width)
{
    // Records the dashboard window's height in g_dash_height each frame, before any panel draws.
    g_dash_height = ImGui::GetWindowHeight();
    // A model without a profile shows no panels.
    const char *const *list = m->profile ? m->profile->dashboard_panels : nullptr;
    const LauncherPanel *game = shown(m, list, "game"), *ctrl = shown(m, list, "controller"),
                        *save = shown(m, list, "save"), *tpak = shown(m, list, "tpak"),
                        *ident = shown(m, list, "identity");
    float g = th.space_m;
    // Transparent child backgrounds, so the column children do not paint over the page.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (launcher_ui_dash_columns(window_width) == 1) {
        // One column stacks the panels in a fixed order, with spacing only between panels that are
        // shown.
        const LauncherPanel *order[5] = {game, ctrl, tpak, ident, save};
        bool first = true;
        g_dash_game_fill = 0;
        for (const LauncherPanel *p : order) {
            if (!p) continue;
            if (!first) ImGui::Spacing();
            first = false;
            // Cleared before each panel, so the single-column layout never draws with the
            // stacked-save flag set.
            g_dash_save_stacked = 0;
            draw_panel(p, m, th);
        }
    } else if (save) {
        // Two columns with a save panel: a left column 400 wide for the game panel and a right
        // column for the rest, both sized to their content.
        if (game) {
            ImGui::BeginChild("dash_l", ImVec2(400, 0), ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NavFlattened);
            g_dash_game_fill = 0;
            draw_panel(game, m, th);
            ImGui::EndChild();
            // SameLine is called only when a right column follows; otherwise the next item would
            // join the game panel's line.
            if (ctrl) ImGui::SameLine(0, g);
        }
        if (ctrl) {
            // With fewer than three visible players, the right column simply grows with its
            // content.
            if (launcher_model_visible_player_count(m) < 3) {
                ImGui::BeginChild("dash_r", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NavFlattened);
                draw_panel(ctrl, m, th);
                for (const LauncherPanel *p : {tpak, ident, save}) {
                    if (!p) continue;
                    ImGui::Dummy(ImVec2(0, g));
                    draw_panel(p, m, th);
                }
                ImGui::EndChild();
            } else {
                // With three or more players, the right column takes the remaining height (at
                // least 80). The controller panel gets a scrolling child of that height minus 300
                // and a gap (at least 100): with 700 left and a gap of 12 it is 388, leaving room
                // for the cards below it.
                float h = std::max(ImGui::GetContentRegionAvail().y, 80.0f);
                ImGui::BeginChild("dash_r", ImVec2(0, h), ImGuiChildFlags_None,
                                  ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened);
                float ch = std::max(ImGui::GetContentRegionAvail().y - 300 - g, 100.0f);
                ImGui::BeginChild("dash_ctrl", ImVec2(0, ch), ImGuiChildFlags_None, ImGuiWindowFlags_NavFlattened);
                draw_panel(ctrl, m, th);
                ImGui::EndChild();
                for (const LauncherPanel *p : {tpak, ident, save}) {
                    if (!p) continue;
                    ImGui::Dummy(ImVec2(0, g));
                    // Set only while the save panel draws, then cleared.
                    g_dash_save_stacked = p == save;
                    draw_panel(p, m, th);
                    g_dash_save_stacked = 0;
                }
                ImGui::EndChild();
            }
        }
    } else {
        // Without a save panel, the left column is not content-sized and the game panel is told to
        // fill it.
        if (game) {
            ImGui::BeginChild("dash_l", ImVec2(400, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NavFlattened);
            g_dash_game_fill = 1;
            draw_panel(game, m, th);
            ImGui::EndChild();
            if (ctrl) ImGui::SameLine(0, g);
        }
        if (ctrl) {
            ImGui::BeginChild("dash_r", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NavFlattened);
            draw_panel(ctrl, m, th);
            // No save panel exists in this branch, so only the expansion and identity panels
            // follow the controller.
            for (const LauncherPanel *p : {tpak, ident}) {
                if (!p) continue;
                ImGui::Dummy(ImVec2(0, g));
                draw_panel(p, m, th);
            }
            ImGui::EndChild();
        }
    }
    // Pops the child background pushed at the top.
    ImGui::PopStyleColor();
}

/* Above a page of settings: why its changes cannot be saved, when they
 * cannot (the game still plays with them). */
static void unsaved_note(const LauncherModel *m, const LauncherTheme &th)
{
    // Nothing is drawn when the model reports no settings problem.
    if (!m->settings_problem || !m->settings_problem[0]) return;
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(col(th.warn), "%s. %s", m->settings_problem,
                       T("Changes made here last only until the game closes."));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
}

void launcher_ui_draw_view_settings(LauncherModel *m, const LauncherTheme &th)
{
    float g = th.space_m;
    unsaved_note(m, th);
    // Shown only when the launcher keeps its own settings file.
    if (m->launcher_settings_file) {
        ImGui::TextDisabled("%s", T("Changes are saved when you press Play or close the launcher."));
        ImGui::Spacing();
    }
    float avail = ImGui::GetContentRegionAvail().x;
    // The longest row label sets the width test; the result is kept in g_settings_two_col for the
    // panels.
    g_settings_two_col =
        launcher_ui_settings_columns(avail, ImGui::CalcTextSize("Affine background smoothing").x, g) == 2;
    // Each column's width, with one gap between the columns.
    float c = g_settings_two_col ? (avail - g) / 2 : avail;
    const char *const *list = m->profile ? m->profile->settings_panels : nullptr;
    bool hotkeys_right = launcher_ui_views_hotkeys_beside_audio(m);
    const LauncherPanel *video = shown(m, list, "video"), *audio = shown(m, list, "audio"),
                        *hotkeys = shown(m, list, "hotkeys");
    // A growing video card cannot live in a fixed 240-high box, so the left child then sizes to
    // its content.
    bool grows = video_card_grows(m);

    // Bottoms of the two columns in window-local coordinates. They place later panels under the
    // right column and the cursor under the taller column.
    float left_bottom = ImGui::GetCursorPosY(), right_bottom = left_bottom;
    float right_x = ImGui::GetCursorPosX();
    if (video) {
        ImGui::BeginChild("set_l", ImVec2(c, g_settings_two_col && !grows ? 240 : 0),
                          g_settings_two_col && !grows ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY,
                          ImGuiWindowFlags_NavFlattened);
        draw_panel(video, m, th);
        ImGui::EndChild();
        // The child's screen bottom is turned into window-local coordinates with the scroll added
        // back, the same space SetCursorPos uses.
        left_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
        // In two columns the next child sits to the right; in one column the cursor drops below
        // the video card.
        if (g_settings_two_col) {
            ImGui::SameLine(0, g);
        } else {
            ImGui::SetCursorPos(ImVec2(ImGui::GetCursorStartPos().x, left_bottom + g));
        }
        // Where the right column starts, reused for every panel stacked in it.
        right_x = ImGui::GetCursorPosX();
        right_bottom = ImGui::GetCursorPosY();
    }
    bool beside = false;
    if (audio) {
        // Extra audio rows make the card taller, so the fixed 240 height applies only without
        // them.
        bool extras = m->offers_audio_extra || m->language_count > 0 || m->audio_device_count > 0;
        bool fixed = g_settings_two_col && !extras;
        ImGui::BeginChild("set_r", ImVec2(c, fixed ? 240 : 0),
                          fixed ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NavFlattened);
        draw_panel(audio, m, th);
        ImGui::EndChild();
        right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
        // Records that columns were laid out side by side, so the cursor must later move below
        // both.
        if (g_settings_two_col) beside = true;
    }
    for (int i = 0; list && list[i]; ++i) {
        const char *id = list[i];
        // Video and audio are already placed; hotkeys is placed here only when it goes beside
        // audio.
        if (!strcmp(id, "video") || !strcmp(id, "audio") || (!strcmp(id, "hotkeys") && !hotkeys_right)) continue;
        const LauncherPanel *p = shown(m, list, id);
        // Only panels registered for the second column, or hotkeys when it goes right, join the
        // right column.
        if (!p || (p->column != 1 && !(hotkeys_right && !strcmp(id, "hotkeys")))) continue;
        // Without an audio card there is no right column to stack under, so the panel draws in the
        // normal flow.
        if (!audio) {
            draw_panel(p, m, th);
            continue;
        }
        // Each panel lands a gap below the right column's previous bottom, in its own child named
        // after its id so ImGui keeps them apart.
        ImGui::SetCursorPos(ImVec2(right_x, right_bottom + g));
        char name[64];
        snprintf(name, sizeof name, "set_r_%s", id);
        ImGui::BeginChild(name, ImVec2(c, 0), ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NavFlattened);
        draw_panel(p, m, th);
        ImGui::EndChild();
        right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    }
    if (beside) {
        // Moves below whichever column ends lower. The Dummy submits an item there, so the
        // window's content extends to the new cursor position, as ImGui expects after
        // SetCursorPos.
        ImGui::SetCursorPos(ImVec2(ImGui::GetCursorStartPos().x, std::max(left_bottom, right_bottom) + g));
        ImGui::Dummy(ImVec2(0, 0));
    }
    // When hotkeys is not beside audio, it goes below everything at full width.
    if (hotkeys && !hotkeys_right) draw_panel(hotkeys, m, th);
}

void launcher_ui_draw_view_controller(LauncherModel *m, const LauncherTheme &th)
{
    const char *const *list = m->profile ? m->profile->controller_panels : nullptr;
    unsaved_note(m, th);
    // The page shows the controller configuration panel only when the profile lists it and it is
    // available.
    draw_panel(shown(m, list, "controller_config"), m, th);
}

static void muted(const LauncherTheme &th, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text_muted));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void launcher_ui_draw_view_assist(LauncherModel *m, const LauncherTheme &th)
{
    unsaved_note(m, th);
    ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NavFlattened);
    eyebrow_tracked(T("ASSIST TOOLS / CHEATS"));
    bool on = m->settings.AssistEnabled != 0;
    // The checkbox works on a bool copy and writes back 1 or 0 only on change.
    if (ImGui::Checkbox(T("Enable Assist Tools / Cheats"), &on)) m->settings.AssistEnabled = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    muted(th, m->assist_note && m->assist_note[0]
                  ? m->assist_note
                  : T("This optional host mode enables game-specific convenience features. The game window should "
                      "disclose when it is active."));
    // The speed slider appears only when the model offers a real range.
    if (m->ff_speed_min < m->ff_speed_max) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(col(th.eyebrow), "%s", T("FAST-FORWARD SPEED"));
        muted(th, T("Target emulation speed while Fast-forward is held or latched."));
        ImGui::SetNextItemWidth(360);
        ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.FastForwardSpeed, m->ff_speed_min, m->ff_speed_max,
                         "%dx");
    }
    if (m->bindings_in_settings) {
        ImGui::Dummy(ImVec2(0, 8));
        // The table needs at least one shortcut and the label array.
        if (m->shortcut_count >= 1 && m->shortcut_labels) {
            bool assist = m->assist_shortcuts != 0;
            ImGui::TextColored(col(th.eyebrow), "%s", T(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
            muted(th, T(assist ? "Global controls; they only operate while Assist Tools is enabled."
                               : "Press a controller button or chord."));
            bool pad_column = launcher_ui_views_assist_pad_column(m);
            // At most 8 rows are shown, whatever the count.
            int count = std::min(m->shortcut_count, 8);
            if (ImGui::BeginTable("assist_binds", pad_column ? 3 : 2,
                                  ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
                ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
                ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
                if (pad_column) ImGui::TableSetupColumn(T("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
                ImGui::TableHeadersRow();
                for (int i = 0; i < count; ++i) {
                    // The row index is used as an ID scope, so each row's "###key" and "###pad"
                    // buttons are distinct.
                    ImGui::PushID(i);
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(m->shortcut_labels[i] ? T(m->shortcut_labels[i]) : "");
                    ImGui::TableNextColumn();
                    // Only the row being captured shows a prompt; capture_pad chooses which of its
                    // two buttons shows it.
                    bool capturing = m->capture_active && m->capture_shortcut && m->capture_index == i;
                    const char *key = nullptr;
                    int code = m->settings.ShortcutKeys[i];
                    // Codes below 1 are treated as unbound.
                    if (code >= 1) key = SDL_GetScancodeName((SDL_Scancode)code);
                    char label[128];
                    // The "###key" suffix keeps the button's ID fixed while its visible text
                    // switches between the prompt, the key name and "(unbound)".
                    snprintf(label, sizeof label, "%s###key",
                             capturing && !m->capture_pad ? T("[ press a key... ]")
                             : key && key[0]              ? key
                                                          : T("(unbound)"));
                    // Begins keyboard capture for this row; the pad column's button passes 1 to
                    // begin controller capture instead.
                    if (ImGui::Button(label, ImVec2(170, 0))) launcher_model_begin_assist_capture(m, i, 0);
                    if (capturing && !m->capture_pad) capture_listening_cell();
                    if (pad_column) {
                        ImGui::TableNextColumn();
                        char pad[96];
                        int value = m->settings.ShortcutPads[i];
                        settings_pad_label(value, pad, sizeof pad);
                        // The controller label shows the prompt during capture. Otherwise it shows
                        // "select + " before the button when the model reports select held for
                        // that value, else the button alone.
                        if (capturing && m->capture_pad)
                            snprintf(label, sizeof label, "%s###pad", T("[ press a button... ]"));
                        else if (launcher_ui_views_assist_select_held(m, value))
                            snprintf(label, sizeof label, "select + %s###pad", pad);
                        else snprintf(label, sizeof label, "%s###pad", pad);
                        if (ImGui::Button(label, ImVec2(170, 0))) launcher_model_begin_assist_capture(m, i, 1);
                        if (capturing && m->capture_pad) capture_listening_cell();
                    }
                    ImGui::PopID();
                }
                ImGui::EndTable();
            }
            launcher_ui_views_assist_pad_notes(m, th, count, pad_column);
            if (ImGui::Button(T(assist ? "Reset Assist Controls" : "Reset Host Shortcuts")))
                launcher_model_reset_assist_bindings(m);
            // The listening line shows while any shortcut capture is active.
            if (m->capture_active && m->capture_shortcut) capture_listening_line(th);
        }
    }
    ImGui::EndChild();
}

void launcher_ui_draw_view_credits(LauncherModel *m, const LauncherTheme &th)
{
    ImGui::BeginChild("credits_page", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NavFlattened);
    eyebrow_tracked(T("CREDITS"));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text));
    // Falls back to a fixed sentence when the model has no credits text.
    ImGui::TextWrapped("%s", m->credits_text && m->credits_text[0]
                                 ? m->credits_text
                                 : T("Credits have not been supplied for this title."));
    ImGui::PopStyleColor();
    ImGui::EndChild();
}
