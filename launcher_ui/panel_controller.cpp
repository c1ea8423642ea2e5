/* panel_controller.cpp - the registry's controller, system, hotkeys and
 * controller-configuration panels, and the input-source entries. The
 * controller panel keeps one process-wide selected player tab; everything
 * else is read from the model each frame. The connected gamepads and the
 * pad pictures come from the launcher loop. The other consoles' gamepad
 * choices and BIOS row are consoles/panel_controller_consoles.cpp. */
#include "launcher_ui/panel_controller.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/consoles/console_extras.h"
#include "launcher/consoles/controller_paks.h"
#include "launcher/netplay_actions.h"
#include "launcher/file_picking.h"
#include "launcher/input_capture.h"
#include "launcher/launcher_platform.h"
#include "launcher/binds_layer.h"
#include "launcher_ui/controller_config.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/launcher_panels.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/consoles/panel_console.h"
#include "launcher_ui/consoles/panel_controller_consoles.h"
#include "launcher_ui/panel_helpers.h"

// Index of the selected player tab, shared by every model and kept across frames; it is clamped to
// the visible tab count on each draw.
static int s_tab;
// Held in static storage, so the title text handed to request_bios_picker outlives the call to
// named_bios.
static char named_bios_picker_title[160];

static ImVec4 col(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
static const char *tr(const char *text) { return launcher_i18n_text(text); }

// False when there is no profile or the profile has no id.
static bool profile_is(const LauncherModel *m, const char *id)
{
    return m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}

/* ---- input-source entries ------------------------------------------------------- */

/* A connected pad is this player's: by GUID when both are known (a stored
 * pad number tells identical pads apart), else by the stored pad number. */
static bool pad_selected(const LauncherModel *m, int p, const LauncherPadInfo &pad)
{
    const LauncherSettings &s = m->settings;
    // Only a gamepad source (2) can match a connected pad.
    if (s.Source[p] != 2) return false;
    if (s.Guid[p][0] && pad.guid[0])
        return s.PadNumber[p] ? s.PadNumber[p] == pad.instance_id + 1 : !strcmp(s.Guid[p], pad.guid);
    // Without a GUID on either side the stored pad number must be set, since 0 means none.
    return s.PadNumber[p] != 0 && s.PadNumber[p] == pad.instance_id + 1;
}

void draw_source_selectables(LauncherModel *m, int player)
{
    if (!m) return;
    // Clamps the player to 0..7; -1 becomes 0 and 9 becomes 7.
    int p = player < 0 ? 0 : player > 7 ? 7 : player;
    int source = m->settings.Source[p];
    bool chosen = false;
    if (list_entry(tr("None"), source == 0)) {
        launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
        chosen = true;
    }
    // Player 1 gets two keyboard entries when a mouse is offered, told apart by MouseEnabled;
    // every other case gets one plain keyboard entry.
    if (p == 0 && m->offers_mouse) {
        bool mouse = m->settings.MouseEnabled != 0;
        if (list_entry(tr("Keyboard + Mouse"), source == 1 && mouse))
            launcher_model_set_mouse_source(m, 1), chosen = true;
        if (list_entry(tr("Keyboard"), source == 1 && !mouse)) launcher_model_set_mouse_source(m, 0), chosen = true;
    } else if (list_entry(tr("Keyboard"), source == 1)) {
        launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
        chosen = true;
    }
    // Only the psx profile refreshes its binds here, and only after None or a keyboard entry was
    // picked this frame.
    if (chosen && profile_is(m, "psx")) launcher_binds_refresh(m);
    int count = 0;
    const LauncherPadInfo *pads = launcher_ui_loop_pads(&count);
    // Gamepad entries for every profile but nes come from panel_controller_sibling_pads, which
    // then ends the list; the nes path lists the pads itself.
    if (!profile_is(m, "nes")) {
        panel_controller_sibling_pads(m, p, pads, count);
        return;
    }
    for (int i = 0; i < count; ++i) {
        ImGui::PushID(i);
        if (list_entry(pads[i].name, pad_selected(m, p, pads[i])))
            launcher_model_set_source(m, p, 2, pads[i].instance_id, pads[i].name, pads[i].guid);
        ImGui::PopID();
    }
    // A greyed-out entry stands in for the pad list when none is connected.
    if (count == 0) {
        ImGui::BeginDisabled();
        ImGui::Selectable(tr("(no gamepad connected)"), false);
        ImGui::EndDisabled();
    }
}

/* ---- controller panel ----------------------------------------------------------- */

static void draw_picture(const LauncherModel *m, int p, float width)
{
    const SystemProfile *pr = m->profile;
    // Picture choice: plain "pad" unless the profile has an analog picture; then a keyboard on a
    // profile without its own pad modes shows the digital picture, and otherwise pad mode 2 shows
    // digital and anything else analog.
    const char *which = "pad";
    if (pr && pr->pad_image_analog) {
        if (m->settings.Source[p] == 1 && !pr->pad_modes) which = "pad_digital";
        else which = m->settings.PadMode[p == 0 ? 0 : 1] == 2 ? "pad_digital" : "pad_analog";
    }
    LauncherTexture t = launcher_ui_loop_picture(which);
    float w = 120, h = 78;
    if (t.id && t.width > 0 && t.height > 0) {
        // Fits the texture inside 120 x 78 keeping its aspect ratio by taking the smaller scale; a
        // 240 x 120 texture gets 0.5 and becomes 120 x 60.
        float k = w / t.width < h / t.height ? w / t.width : h / t.height;
        w = t.width * k, h = t.height * k;
    }
    // Centres the picture in the given width.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - w) * 0.5f);
    // A missing texture still takes the full 120 x 78, so the rows below do not move.
    if (!t.id) {
        ImGui::Dummy(ImVec2(120, 78));
        return;
    }
    ImGui::Image((ImTextureID)(intptr_t)t.id, ImVec2(w, h));
    // Pads a shorter picture back to 78 high; the 60-high example gets an 18-pixel spacer.
    if (h < 78) ImGui::Dummy(ImVec2(0, 78 - h));
}

static void pad_mode_buttons(LauncherModel *m, const LauncherTheme &th, int p, float width)
{
    const SystemProfile *pr = m->profile;
    // Two modes used when the profile lists none of its own.
    static const SystemPadMode kDefault[2] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
    const SystemPadMode *modes = pr && pr->pad_modes ? pr->pad_modes : kDefault;
    // The profile's mode list is capped at 8 buttons.
    int n = pr && pr->pad_modes ? (pr->pad_mode_count < 8 ? pr->pad_mode_count : 8) : 2;
    if (n <= 0) return;
    // Splits the width into n buttons with 4-pixel gaps; 300 pixels and two modes give 148 each.
    float w = (width - 4 * (n - 1)) / n;
    int current = m->settings.PadMode[p == 0 ? 0 : 1];
    // A keyboard on a profile without its own modes cannot use mode 1, so that button is shown
    // disabled.
    bool keyboard_plain = m->settings.Source[p] == 1 && !(pr && pr->pad_modes);
    for (int i = 0; i < n; ++i) {
        if (i) ImGui::SameLine(0, 4);
        ImGui::PushID(i);
        bool disabled = keyboard_plain && modes[i].mode == 1;
        bool selected = modes[i].mode == current;
        if (disabled) {
            ImGui::PushStyleColor(ImGuiCol_Button, col(th.button));
            ImGui::PushStyleColor(ImGuiCol_Text, col(th.text_muted));
        } else if (selected) {
            ImGui::PushStyleColor(ImGuiCol_Button, col(th.accent));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(th.accent));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(th.accent));
            ImGui::PushStyleColor(ImGuiCol_Text, col(th.on_accent));
        } else {
            ImGui::PushStyleColor(ImGuiCol_Button, col(th.button));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(th.button_hover));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(th.accent));
            ImGui::PushStyleColor(ImGuiCol_Text, col(th.text));
        }
        // BeginDisabled(false) changes nothing but keeps the Begin/End pair balanced for every
        // button.
        ImGui::BeginDisabled(disabled);
        if (ImGui::Button(tr(modes[i].label), ImVec2(w, 28))) launcher_model_set_pad_mode(m, p, modes[i].mode);
        ImGui::EndDisabled();
        // Pops exactly what was pushed: two colours for a disabled button, four otherwise.
        ImGui::PopStyleColor(disabled ? 2 : 4);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 6));
}

/* The player's source is there to play with: the keyboard always, a
 * gamepad only while one the player would use is connected. */
static bool source_present(const LauncherModel *m, int p)
{
    const LauncherSettings &s = m->settings;
    // None is never present and the keyboard always is.
    if (s.Source[p] != 2) return s.Source[p] != 0;
    int count = 0;
    const LauncherPadInfo *pads = launcher_ui_loop_pads(&count);
    // A gamepad source with neither a GUID nor a pad number stored is satisfied by any connected
    // pad.
    bool any = !s.Guid[p][0] && !s.PadNumber[p];
    for (int i = 0; pads && i < count; ++i)
        if (any || pad_selected(m, p, pads[i]) || (s.Guid[p][0] && !strcmp(s.Guid[p], pads[i].guid))) return true;
    return false;
}

static void status(const LauncherModel *m, const LauncherTheme &th, int p, float half)
{
    bool assigned = source_present(m, p);
    // Three states: present, a chosen gamepad that is absent, or no usable source.
    const char *text = assigned                     ? tr("connected")
                       : m->settings.Source[p] == 2 ? tr("not connected")
                                                    : tr("not assigned");
    float lh = ImGui::GetTextLineHeight();
    ImVec2 c = ImGui::GetCursorPos();
    // Centres the 18-pixel marker (10-pixel dot plus 8-pixel gap) and the text within half the
    // card; a negative offset is clamped to 0.
    float dx = (half - (ImGui::CalcTextSize(text).x + 18)) * 0.5f;
    // Vertically centres the line within the 32-high Configure button beside it.
    ImGui::SetCursorPos(ImVec2(c.x + (dx > 0 ? dx : 0), c.y + (32 - lh) * 0.5f));
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImU32 colour = ImGui::GetColorU32(col(assigned ? th.ok : th.text_muted));
    // A filled dot marks a present source, a hollow ring an absent one.
    if (assigned) dl->AddCircleFilled(ImVec2(at.x + 5, at.y + lh * 0.5f), 5, colour);
    else dl->AddCircle(ImVec2(at.x + 5, at.y + lh * 0.5f), 5, colour, 0, 1.5f);
    ImGui::Dummy(ImVec2(10, lh));
    ImGui::SameLine(0, 8);
    ImGui::TextColored(col(assigned ? th.ok : th.text_muted), "%s", text);
}

void panel_controller_draw(LauncherModel *m, const LauncherTheme *theme)
{
    // Draws nothing when a Transfer Pak is offered or when the model or theme is null.
    if (!m || !theme || m->offers_transfer_pak) return;
    const LauncherTheme &th = *theme;
    int n = launcher_model_visible_player_count(m);
    // Between 1 and 8 tabs whatever the model reports.
    int tabs = n < 1 ? 1 : n > 8 ? 8 : n;
    // Resets the tab when the player count dropped below it.
    if (s_tab < 0 || s_tab >= tabs) s_tab = 0;

    if (n >= 2) {
        // Tab width is shared evenly and capped at 120; 500 pixels and 4 tabs give 122, so 120.
        float w = (ImGui::GetContentRegionAvail().x - 4 * (tabs - 1)) / tabs;
        if (w > 120) w = 120;
        for (int i = 0; i < tabs; ++i) {
            if (i) ImGui::SameLine(0, 4);
            bool sel = i == s_tab;
            ImGui::PushStyleColor(ImGuiCol_Button, col(sel ? th.accent : th.button));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(sel ? th.accent : th.button_hover));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(th.accent));
            // Selected tab text is on-accent, a player with any source plain text, a player
            // without one muted.
            ImGui::PushStyleColor(ImGuiCol_Text, col(sel                     ? th.on_accent
                                                     : m->settings.Source[i] ? th.text
                                                                             : th.text_muted));
            char label[48];
            // The "###ptab" suffix keeps the tab's ID fixed whatever the translated label is.
            snprintf(label, sizeof label, "%s %d###ptab%d", tr("PLAYER"), i + 1, i);
            if (ImGui::Button(label, ImVec2(w, 30))) s_tab = i;
            ImGui::PopStyleColor(4);
        }
        ImGui::Dummy(ImVec2(0, th.space_s));
    }

    int p = s_tab;
    float avail = ImGui::GetContentRegionAvail().x;
    bool pak = p < launcher_model_pak_ports(m);
    // Two columns only when a pak port exists and at least space_m + 600 pixels are free; 900
    // pixels with space_m 12 give cards 444 wide.
    float card_w = pak && avail >= th.space_m + 600 ? (avail - th.space_m) / 2 : avail;
    ImGui::PushID(p);
    // The outer child's transparent background is pushed only around its BeginChild, so the
    // bordered card inside keeps its own.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("pc", ImVec2(card_w, 0), ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NavFlattened);
    ImGui::PopStyleColor();
    char id[16];
    snprintf(id, sizeof id, "player%d", p);
    ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NavFlattened);
    char eyebrow[64];
    // In netplay the first card names this machine's seat, falling back to 1 when no seat is
    // found.
    if (p == 0 && m->netplay_enabled && m->netplay) {
        int seat = np_local_seat(m); /* the member row marked as this player */
        snprintf(eyebrow, sizeof eyebrow, "%s %d / %s", tr("PLAYER"), seat >= 0 ? seat + 1 : 1, tr("NETPLAY"));
    } else {
        snprintf(eyebrow, sizeof eyebrow, "%s %d", tr("PLAYER"), p + 1);
    }
    eyebrow_tracked(eyebrow);
    float inner = ImGui::GetContentRegionAvail().x;
    draw_picture(m, p, inner);
    ImGui::Dummy(ImVec2(0, 6));
    // Mode buttons appear only when modes exist and are chosen per player.
    if (m->has_pad_modes && m->pad_mode_per_player) pad_mode_buttons(m, th, p, inner);
    ImGui::SetNextItemWidth(inner);
    if (ImGui::BeginCombo("##src", launcher_model_player_src_label(m, p))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 4));
    // Configure and the status each take half the inner width minus the spacing.
    float half = (inner - th.space_s) / 2;
    if (ImGui::Button(tr("Configure"), ImVec2(half, 32))) launcher_model_open_config(m, p);
    ImGui::SameLine(0, th.space_s);
    status(m, th, p, half);
    if (pak) {
        ImGui::Dummy(ImVec2(0, 6));
        pak_kind_picker(m, p, inner);
    }
    ImGui::EndChild();
    ImGui::EndChild();
    ImGui::PopID();
    /* A Transfer Pak's card stands beside the player's card when both fit,
     * else below it. */
    if (pak && launcher_model_tpak_enabled(m, p)) {
        // Side by side exactly when the player's card was narrowed to a column.
        if (card_w < avail) ImGui::SameLine(0, th.space_m);
        else ImGui::Dummy(ImVec2(0, th.space_m));
        draw_pak_card(m, th, p, card_w);
    }
}

/* ---- system panel ---------------------------------------------------------------- */

static void named_bios(LauncherModel *m, const LauncherTheme &th)
{
    const char *bios = m->settings.Bios;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(th.text_muted), "%s", tr("BIOS"));
    ImGui::SameLine(0, th.space_m);
    // Room for the path text, keeping 120 for the button and the spacing, but never under 50.
    float room = ImGui::GetContentRegionAvail().x - 120 - th.space_s;
    char shown[320];
    // Shows the stored path, else whether one was found automatically.
    const char *text = bios[0] ? bios : m->bios_ok ? tr("Found automatically") : tr("Not selected");
    // Elides from the left so the end of a long path stays readable.
    elide_left(text, room > 50 ? room : 50, shown, sizeof shown);
    ImGui::TextColored(col(bios[0] ? th.text : th.text_muted), "%s", shown);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 120);
    /* The label must fit the 120-wide button: the frame's side padding gives
     * way rather than the label being cut. */
    float side = (120 - ImGui::CalcTextSize(tr("Select BIOS...")).x) * 0.5f;
    float pad_x = ImGui::GetStyle().FramePadding.x;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(side < pad_x ? (side > 0 ? side : 0) : pad_x, ImGui::GetStyle().FramePadding.y));
    bool select = ImGui::Button(tr("Select BIOS..."), ImVec2(120, 34));
    ImGui::PopStyleVar();
    if (select) {
        // A named BIOS gets a "Select <name>" title; otherwise the picker is called with no title.
        if (m->bios_name && m->bios_name[0]) {
            snprintf(named_bios_picker_title, sizeof named_bios_picker_title, "Select %s", m->bios_name);
            request_bios_picker(m, named_bios_picker_title, false);
        } else {
            request_bios_picker(m, nullptr, false);
        }
    }
    char line[320];
    // The model's status text wins; otherwise the line is the BIOS name followed by "OK" or
    // "required".
    if (m->bios_status_text[0]) snprintf(line, sizeof line, "%s", m->bios_status_text);
    else snprintf(line, sizeof line, "%s %s", m->bios_name ? m->bios_name : "", m->bios_ok ? tr("OK") : tr("required"));
    ImGui::PushTextWrapPos(0);
    // Green only when the BIOS is found and not flagged unusable.
    ImGui::TextColored(col(m->bios_ok && !m->bios_unusable ? th.ok : th.warn), "%s", line);
    ImGui::PopTextWrapPos();
    if (bios[0]) {
        // An empty path clears the stored choice.
        if (ImGui::Button(tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
        if (ImGui::IsItemHovered())
            fitted_tooltip(tr("Forget this file and look for %s automatically (beside the game, then in bios/)."),
                           m->bios_name ? m->bios_name : "");
    }
}

void panel_system_draw(LauncherModel *m, const LauncherTheme *theme)
{
    if (!m || !theme) return;
    ImGui::BeginChild("system", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NavFlattened);
    eyebrow_tracked("SYSTEM");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14, 8));
    // The named row when the model names a BIOS, the plain row otherwise.
    if (m->bios_name) named_bios(m, *theme);
    else panel_system_plain_bios(m, *theme);
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

/* ---- hotkeys panel --------------------------------------------------------------- */

void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *theme)
{
    if (!m || !theme) return;
    const LauncherTheme &th = *theme;
    ImGui::BeginChild("hotkeys", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NavFlattened);
    eyebrow_tracked("HOTKEYS");
    // Without a profile, bits 0..10 are shown; the solar option adds bits 11..13 and the host
    // hotkey bit 16.
    uint32_t mask = m->profile ? m->profile->hotkey_mask : 2047u;
    if (m->offers_solar) mask |= 0x3800u;
    if (m->offers_host_hotkey) mask |= 1u << 16;
    // The widest shown label sets where every button starts, so the buttons line up across rows.
    float widest = 0;
    for (int i = 0; i < 18; ++i)
        if (mask & (1u << i)) {
            float w = ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x;
            if (w > widest) widest = w;
        }
    // One column per 280 pixels, kept between 1 and 3.
    int cols = (int)(ImGui::GetContentRegionAvail().x / 280);
    cols = cols < 1 ? 1 : cols > 3 ? 3 : cols;
    // With an empty mask no table is begun, so EndTable is correctly skipped too.
    if (mask && ImGui::BeginTable("hk", cols)) {
        for (int i = 0; i < 18; ++i) {
            if (!(mask & (1u << i))) continue;
            ImGui::TableNextColumn();
            ImGui::PushID(i);
            const char *label = tr(launcher_hotkey_name(i));
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(col(th.text_muted), "%s", label);
            // The spacing makes each button start at widest + 16 from the label's start; for a
            // 60-wide label under a 100-wide widest it is 56.
            ImGui::SameLine(0, widest + 16 - ImGui::CalcTextSize(label).x);
            // The hotkey waiting for a key press is highlighted and labelled to prompt for one.
            bool listening = m->hotkey_capture && m->hotkey_index == i;
            if (listening) ImGui::PushStyleColor(ImGuiCol_Button, col(th.accent));
            const char *text = listening                ? tr("[ press... ]")
                               : m->hotkey_labels[i][0] ? m->hotkey_labels[i]
                                                        : "(unbound)";
            char shown[128];
            if (ImGui::Button(keyed_label(text, "key", shown, sizeof shown), ImVec2(130, 0)))
                launcher_model_begin_hk_capture(m, i);
            if (listening) ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::EndChild();
}

void panel_controller_config_draw(LauncherModel *m, const LauncherTheme *theme)
{
    // A null theme draws nothing.
    if (theme) draw_controller_config_view(m, *theme);
}
