/* controller_config_consoles.cpp - the controller configuration page's
 * cards and rows for the other consoles: the SNES, N64 and PlayStation pad
 * profiles saved, renamed and deleted from the source card, the controller
 * pak card, and the PlayStation's own pad and two-key grids. */
#include "launcher_ui/consoles/controller_config_consoles.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/binds_layer.h"
#include "launcher/consoles/controller_paks.h"
#include "launcher/consoles/pad_profile_glue.h"
#include "launcher/input_capture.h"
#include "launcher_ui/consoles/panel_console.h"
#include "launcher_ui/controller_config.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/panel_helpers.h"

/* Rename popups of the SNES, N64 and PSX pads: text and open flag each;
 * the "Input Profile Saved!" notes until these UI times. */
static char s_snes_rename[64], s_n64_rename[64], s_psx_rename[64];
// Each open flag is set only by its console's Rename button and is taken by rename_popup, which
// opens the popup on its next call and clears the flag, so each click opens the popup once.
static bool s_snes_rename_open, s_n64_rename_open, s_psx_rename_open;
// UI times from ImGui::GetTime(), each set 2.5 seconds ahead by a save. As statics they start at
// 0, so no note shows before the first save.
static double s_n64_saved_until, s_psx_pad_saved_until, s_psx_key_saved_until;

/* The PSX pad's 24 buttons as the PSX grids show them, column by column. */
static const int kPsxGridOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                      20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

static ImVec4 col(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
static const char *tr(const char *text) { return launcher_i18n_text(text); }

// The hover check allows disabled items, so the tooltip still explains the profile buttons while
// they are greyed out for a player without a pad.
static void tooltip(const char *text)
{
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) fitted_tooltip("%s", tr(text));
}

/* A rename popup: the field prefilled when it opens, OK (or Enter) while
 * the text is not empty. Returns 1 when the name was confirmed. */
static int rename_popup(const char *title, const char *prompt, const char *field, char *text, size_t size, bool *open)
{
    // OpenPopup is called only on the frame after the request; clearing the flag stops the popup
    // from being opened again on every frame.
    if (*open) {
        ImGui::OpenPopup(title);
        *open = false;
    }
    // Stays 0 on every frame except the one where a non-empty name is confirmed, so the caller
    // renames only once.
    int done = 0;
    if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(tr(prompt));
        ImGui::SetNextItemWidth(260);
        // With EnterReturnsTrue this is true only on the frame Enter is pressed in the field,
        // which counts as OK.
        bool enter = ImGui::InputText(field, text, size, ImGuiInputTextFlags_EnterReturnsTrue);
        // Cancel leaves the model untouched. The edited text stays in the buffer but is refilled
        // from the pad name at the next Rename click.
        if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) ImGui::CloseCurrentPopup();
        ImGui::SameLine();
        ImGui::BeginDisabled(!text[0]);
        // The text[0] check repeats the disabled state for the Enter path, because pressing Enter
        // in the field does not go through the disabled button.
        if ((ImGui::Button(tr("OK"), ImVec2(120, 0)) || enter) && text[0]) {
            done = 1;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        ImGui::EndPopup();
    }
    return done;
}

static void saved_note(const LauncherTheme &th, double until)
{
    // Draws nothing once the time has passed, so the note vanishes on its own without any reset.
    if (ImGui::GetTime() >= until) return;
    ImGui::SameLine(0, th.space_s);
    ImGui::TextColored(col(th.eyebrow), "%s", tr("Input Profile Saved!"));
}

/* Save, rename and delete of the pad profiles of the SNES, N64 and PSX. */
void controller_config_pad_profile_buttons(LauncherModel *m, const LauncherTheme &th, int p)
{
    bool snes = launcher_ui_config_profile_is(m, "snes"), n64 = launcher_ui_config_profile_is(m, "n64"),
         psx = launcher_ui_config_profile_is(m, "psx");
    // Any console other than these three gets no profile buttons at all.
    if (!snes && !n64 && !psx) return;
    // The player counts as having a pad only with source 2 and a non-empty GUID. Without a pad,
    // every button below is disabled.
    bool pad = m->settings.Source[p] == 2 && m->settings.Guid[p][0];
    // PSX pad names are loaded only when this player's name is still empty, so the Rename prefill
    // has a name to copy.
    if (psx && pad && !m->pad_names[p][0]) launcher_binds_hydrate_psx_pad_names(m);
    const char *save_tip =
        "Store this controller's mapping, name and deadzone so it comes back next time it is selected";
    ImGui::BeginDisabled(!pad);
    if (snes) {
        ImGui::SameLine(0, th.space_s);
        // The binds layer takes the player as a 1-based number, hence p + 1 here and in every call
        // below.
        if (ImGui::Button(tr("Save Profile"))) launcher_binds_save_snes_gamepad(m, p + 1);
        tooltip(save_tip);
        ImGui::SameLine(0, th.space_s);
        if (ImGui::Button(tr("Rename"))) {
            snprintf(s_snes_rename, sizeof s_snes_rename, "%s", m->pad_names[p]);
            s_snes_rename_open = true;
        }
        // An absolute SameLine position puts Delete at the right edge: the content region's right
        // end minus the button's fixed 130-pixel width.
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 130);
        if (ImGui::Button(tr("Delete Profile"), ImVec2(130, 0))) launcher_binds_delete_snes_gamepad(m, p + 1);
        tooltip("Forget this controller's saved profile. The mapping in use is not changed.");
    } else if (n64) {
        ImGui::SameLine(0, th.space_s);
        if (ImGui::Button(tr("Save Profile"))) {
            launcher_binds_save_n64_gamepad(m, p + 1);
            // Only the N64 save shows the timed note; the SNES save gives no feedback here.
            s_n64_saved_until = ImGui::GetTime() + 2.5;
        }
        tooltip(save_tip);
        ImGui::SameLine(0, th.space_s);
        if (ImGui::Button(tr("Rename Gamepad"))) {
            snprintf(s_n64_rename, sizeof s_n64_rename, "%s", m->pad_names[p]);
            s_n64_rename_open = true;
        }
        ImGui::SameLine(0, th.space_s);
        if (ImGui::Button(tr("Delete Gamepad"))) launcher_binds_delete_n64_gamepad(m, p + 1);
        tooltip("Forget this controller's saved mapping, name and deadzone.");
    } else {
        ImGui::SameLine(0, th.space_s);
        if (ImGui::Button(tr("Rename Gamepad"))) {
            snprintf(s_psx_rename, sizeof s_psx_rename, "%s", m->pad_names[p]);
            s_psx_rename_open = true;
        }
        ImGui::SameLine(0, th.space_s);
        if (ImGui::Button(tr("Delete Gamepad"))) launcher_binds_delete_psx_gamepad(m, p + 1);
    }
    ImGui::EndDisabled();
    // The note is drawn after EndDisabled so it is not dimmed along with the buttons.
    if (n64) saved_note(th, s_n64_saved_until);
    // All three popups are submitted every frame, but only the one whose flag was set can open.
    // The "##psx" suffix gives the PSX popup an ID of its own while it shows the same title as the
    // N64 one.
    if (rename_popup("Rename Controller", "Display name for this controller:", "##snes_rename_pad", s_snes_rename,
                     sizeof s_snes_rename, &s_snes_rename_open))
        launcher_binds_rename_snes_gamepad(m, p + 1, s_snes_rename);
    if (rename_popup("Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", s_n64_rename,
                     sizeof s_n64_rename, &s_n64_rename_open))
        launcher_binds_rename_n64_gamepad(m, p + 1, s_n64_rename);
    if (rename_popup("Rename Gamepad##psx", "Display name for this gamepad:", "##rename_pad", s_psx_rename,
                     sizeof s_psx_rename, &s_psx_rename_open))
        launcher_binds_rename_psx_gamepad(m, p + 1, s_psx_rename);
}

/* The controller pak of a player with a pak port: its kind, and the
 * Transfer Pak's cartridge and save when that is the pak. */
void controller_config_pak_card(LauncherModel *m, const LauncherTheme &th, int p)
{
    launcher_ui_config_begin_card("cfg_pak");
    ImGui::TextColored(col(th.eyebrow), "%s", tr("CONTROLLER PAK"));
    pak_kind_picker(m, p, 200);
    // The cartridge and save rows appear only while this player's pak is the Transfer Pak.
    if (launcher_model_tpak_enabled(m, p)) pak_body_transfer(m, th, p);
    launcher_ui_config_end_card(th);
}

/* The PSX pad grid (a gamepad with a GUID) or the two-key keyboard grid. */
void controller_config_psx_bindings_card(LauncherModel *m, const LauncherTheme &th, int p)
{
    // The bindings are refreshed before the labels below are read.
    launcher_binds_refresh(m);
    launcher_ui_config_begin_card("cfg_binds");
    bool pad = m->settings.Source[p] == 2 && m->settings.Guid[p][0];
    // The index of the button under capture, or -1 when nothing is captured or the capture is for
    // a shortcut.
    int capturing = m->capture_active && !m->capture_shortcut ? m->capture_index : -1;
    if (pad) {
        ImGui::TextColored(col(th.eyebrow), tr("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
    } else {
        ImGui::TextColored(col(th.eyebrow), tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
        ImGui::SameLine(0, 0);
        ImGui::TextColored(col(th.text_muted), "%s",
                           tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    }
    ImGui::Spacing();
    // Name column width: the widest of the 24 button names plus 12 pixels, and never less than 70,
    // so the buttons of every column line up.
    float W = 70;
    for (int b = 0; b < 24; ++b) {
        float w = ImGui::CalcTextSize(launcher_ui_config_button_name(m, b)).x + 12;
        if (w > W) W = w;
    }
    // Separate table IDs keep the pad and keyboard layouts apart.
    if (ImGui::BeginTable(pad ? "psx_pad_binds" : "psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (int row = 0; row < 8; ++row) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                // kPsxGridOrder is read column by column, 8 rows per column. For example, row 0 of
                // column 1 reads entry 8, which is button 6.
                int b = kPsxGridOrder[c * 8 + row];
                ImGui::TableNextColumn();
                ImGui::PushID(b);
                const char *name = launcher_ui_config_button_name(m, b);
                ImGui::AlignTextToFramePadding();
                ImGui::TextColored(col(th.text_muted), "%s", name);
                // The gap after the name pads it out to W, so each button starts at the same x.
                ImGui::SameLine(0, W - ImGui::CalcTextSize(name).x);
                if (pad) {
                    // The button listens only when the running capture is a pad capture of this
                    // very button.
                    bool listening = capturing == b && m->capture_pad;
                    // While listening, the prompt changes during a Map All pad run (map_all_pad),
                    // asking the user to release the button instead of press one.
                    const char *label = !listening       ? (m->pad_labels[p][b][0] ? m->pad_labels[p][b] : "(unbound)")
                                        : m->map_all_pad ? tr("[ release button... ]")
                                                         : tr("[ press a button... ]");
                    if (listening) ImGui::PushStyleColor(ImGuiCol_Button, col(th.accent));
                    char shown[128];
                    if (ImGui::Button(keyed_label(label, "pad", shown, sizeof shown), ImVec2(140, 0)))
                        launcher_model_begin_pad_capture(m, b);
                    if (listening) ImGui::PopStyleColor();
                } else {
                    for (int slot = 0; slot < 2; ++slot) {
                        if (slot) ImGui::SameLine(0, 6);
                        ImGui::PushID(slot);
                        const char *text = slot ? m->alt_key_labels[p][b] : m->key_labels[p][b];
                        // A slot counts as bound only with text other than empty or "(unbound)";
                        // unbound slots skip the duplicate scan.
                        bool bound = text[0] && strcmp(text, "(unbound)") != 0;
                        int uses = 0;
                        char others[160] = "";
                        // Scans both slots of all 24 buttons for the same label, this slot
                        // included, so uses is at least 1 when bound. If the key also fills
                        // another button's alternate slot, uses is 2 and others names that button.
                        for (int o = 0; bound && o < 24; ++o)
                            for (int os = 0; os < 2; ++os) {
                                if (strcmp(os ? m->alt_key_labels[p][o] : m->key_labels[p][o], text)) continue;
                                uses++;
                                if (o == b) continue;
                                // Names are appended after the current end; snprintf cuts the list
                                // at the 160-byte buffer.
                                size_t used = strlen(others);
                                snprintf(others + used, sizeof others - used, "%s%s", used ? ", " : "",
                                         launcher_ui_config_button_name(m, o));
                            }
                        bool listening = capturing == b && !m->capture_pad && m->capture_slot == slot;
                        // An unbound alternate slot shows "-", while an unbound primary slot shows
                        // its own text.
                        const char *label = listening ? tr("[ press... ]") : !bound && slot ? "-" : text;
                        if (listening) ImGui::PushStyleColor(ImGuiCol_Button, col(th.accent));
                        // Warning colour marks a key that is bound more than once, matching the
                        // "yellow" hint in the header.
                        if (uses > 1) ImGui::PushStyleColor(ImGuiCol_Text, col(th.warn));
                        char shown[128];
                        if (ImGui::Button(keyed_label(label, "key", shown, sizeof shown), ImVec2(112, 0)))
                            launcher_model_begin_capture_slot(m, b, slot);
                        // Pops run in the reverse order of the pushes above.
                        if (uses > 1) ImGui::PopStyleColor();
                        if (listening) ImGui::PopStyleColor();
                        // Right-clicking the key button clears that slot by writing code 0.
                        if (ImGui::IsItemClicked(ImGuiMouseButton_Right))
                            launcher_binds_set_button_slot(m, p + 1, b, slot, 0);
                        if (ImGui::IsItemHovered()) {
                            const char *which = slot ? tr("Alternate") : tr("Primary");
                            if (others[0])
                                fitted_tooltip(tr("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse "
                                                  "button), right-click to clear"),
                                               which, text, others);
                            else
                                fitted_tooltip(tr("%s bind: %s\nClick to rebind (key or mouse button), right-click "
                                                  "to clear"),
                                               which, text);
                        }
                        ImGui::PopID();
                    }
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (ImGui::Button(tr("Map All Bindings"))) launcher_model_begin_map_all(m);
    ImGui::SameLine(0, th.space_s);
    if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
    ImGui::SameLine(0, th.space_s);
    if (pad) {
        // Right-aligns Save Profile: the content edge minus the label width and the frame padding
        // on both sides gives the button's start.
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(tr("Save Profile")).x -
                        2 * ImGui::GetStyle().FramePadding.x);
        if (ImGui::Button(tr("Save Profile"))) {
            launcher_binds_save_psx_gamepad(m, p + 1);
            s_psx_pad_saved_until = ImGui::GetTime() + 2.5;
        }
        saved_note(th, s_psx_pad_saved_until);
    } else {
        if (ImGui::Button(tr("Save Profile"))) {
            launcher_binds_save_psx_keyboard(m, p + 1);
            s_psx_key_saved_until = ImGui::GetTime() + 2.5;
        }
        saved_note(th, s_psx_key_saved_until);
    }
    // The status line shows only while a button capture runs on this card, and its wording depends
    // on pad, map-all release or keyboard slot.
    if (capturing >= 0) {
        // The suffix marks a running Map All with a leading em dash.
        const char *all = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
        if (pad && m->map_all_pad)
            ImGui::TextColored(col(th.warn), tr("Release Button (Esc cancels, Backspace unbinds)%s"), all);
        else if (pad)
            ImGui::TextColored(col(th.warn), tr("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                               launcher_ui_config_button_name(m, capturing), all);
        else
            ImGui::TextColored(col(th.warn), tr("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                               m->capture_slot ? tr("an alternate key / mouse button") : tr("a key"),
                               launcher_ui_config_button_name(m, capturing), all);
    }
    launcher_ui_config_end_card(th);
}
