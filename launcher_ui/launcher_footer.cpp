/* launcher_footer.cpp - the footer band under the launcher's body: a top
 * line, the view's secondary action on the left ("Skip launcher on boot" on
 * the dashboard, "Restore Defaults" on the settings page), QUIT GAME when
 * the launcher was opened over a running game, and PLAY (RESUME) drawn by
 * neon_cta. A click on PLAY raises the BIOS prompt when the chosen BIOS
 * must be built in, else prepares the ROM patch, commits the mod selection
 * (launcher/mod_prepare.h) and sets the model's action to 1; a disabled
 * PLAY explains itself in a tooltip. */
#include "launcher_ui/launcher_footer.h"

#include <cstdio>
#include <cstring>

#include "imgui_internal.h"
#include "launcher/input_capture.h"
#include "launcher/media_extras.h"
#include "launcher/mod_prepare.h"
#include "launcher/settings_access.h"
#include "launcher_ui/controller_config.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/netplay_lobby.h"
#include "launcher_ui/netplay_pages.h"
#include "launcher_ui/panel_helpers.h"

extern LauncherTheme g_th;

static const char *T(const char *text) { return launcher_i18n_text(text); }

static ImU32 col32(const LauncherColor &c, float alpha = 1.0f)
{
    return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha));
}

bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool play_icon)
{
    const LauncherTheme &th = g_th;
    float r = th.radius;
    ImVec2 p0 = ImGui::GetCursorScreenPos(), p1(p0.x + size.x, p0.y + size.y);
    bool clicked = false, hovered = false;
    if (enabled) {
        clicked = ImGui::InvisibleButton(id, size);
        hovered = ImGui::IsItemHovered();
    } else {
        ImGui::BeginDisabled();
        ImGui::InvisibleButton(id, size);
    }
    bool focused = ImGui::IsItemFocused();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    float l = hovered ? 0.16f : 0.1f;
    for (int k = 1; k <= 5; ++k) {
        float e = 14.0f - 2.0f * k;
        dl->AddRectFilled(ImVec2(p0.x - e, p0.y - e), ImVec2(p1.x + e, p1.y + e), col32(th.accent, l * k / 6), r + e);
    }
    dl->AddRectFilled(ImVec2(p0.x - 2, p0.y - 2), ImVec2(p1.x + 2, p1.y + 2), col32(th.accent, l), r + 2);
    dl->AddRectFilled(p0, p1, col32(th.accent_deep), r);
    dl->PushClipRect(p0, p1, true);
    ImU32 top = col32(th.accent), bottom = col32(th.accent_deep);
    dl->AddRectFilledMultiColor(p0, p1, top, top, bottom, bottom);
    dl->PopClipRect();
    dl->AddRect(p0, p1, col32(th.accent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(p0.x - 2, p0.y - 2), ImVec2(p1.x + 2, p1.y + 2), col32(th.accent_alt), r + 2, 0,
                    th.focus_width);
    const char *end = strstr(label, "##");
    if (!end) end = label + strlen(label);
    float t = ImGui::CalcTextSize(label, end).x;
    float cy = p0.y + size.y / 2;
    float x0 = p0.x + (size.x - ((play_icon ? 21.0f : 0.0f) + t)) / 2;
    ImU32 ink = col32(th.on_accent);
    if (play_icon) {
        dl->AddTriangleFilled(ImVec2(x0, cy - 6.05f), ImVec2(x0, cy + 6.05f), ImVec2(x0 + 11, cy), ink);
        x0 += 21;
    }
    if (end > label) dl->AddText(ImVec2(x0, cy - ImGui::GetTextLineHeight() / 2), ink, label, end);
    if (!enabled) ImGui::EndDisabled();
    return enabled && clicked;
}

int launcher_ui_play_tooltip(const LauncherModel *m, char *buf, size_t size)
{
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    if (launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m)) return 0;
    const char *noun = m->media_noun ? m->media_noun : "ROM";
    if (m->bios_name && launcher_model_bios_missing(m)) snprintf(buf, size, T("Select the %s first"), m->bios_name);
    else if (m->bios_applies && !m->bios_ok)
        snprintf(buf, size, "%s", T("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
    else if (!m->has_rom || !strcmp(m->rom_size_text, "--")) snprintf(buf, size, T("Select a valid %s first"), noun);
    else if (m->profile && m->profile->disc_based && (m->disc_identity.state == 0 || m->disc_identity.state == 3))
        snprintf(buf, size, T("Select a verified %s first"), noun);
    else if (m->job_running) snprintf(buf, size, "%s", T("Wait for the current setup job to finish"));
    else if (m->rom_message[0]) {
        char headline[64];
        launcher_model_rom_headline(m, headline, sizeof headline);
        snprintf(buf, size, "%s\n%s", headline, m->rom_message);
        return 2;
    } else snprintf(buf, size, T("Select a valid %s first"), noun);
    return 1;
}

/* What PLAY does when clicked: the BIOS prompt, or the ROM patch, the mod
 * commit and action 1. */
static void launcher_play_pressed(LauncherModel *m)
{
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    if (!launcher_model_prepare_rom_patch(m)) {
        if (m->offers_rom_patch && m->settings.RomPatchEnabled) launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
        return;
    }
    launcher_mod_prepare_play(m, g_mod_prep);
}

/* Whether the page is free for the focus keys: no text field typed into,
 * no widget active, no popup of any kind open, and no binding capture or
 * automatic mapping taking the pad's buttons. */
static bool page_free(const LauncherModel *m)
{
    return !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
           !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
           !launcher_ui_capture_active(m) && !launcher_ui_controller_auto_map_running(m);
}

/* The frame in which the footer last found the page free (-1: none). */
static int s_free_frame = -1;

/* Whether B, Start or Backspace moves the focus to the footer this frame.
 * The page must have been free when the key went down, that is at the end
 * of the frame before, as well as now: the toolkit handles B (its gamepad
 * cancel) before the frame's widgets, so a B that closed a list or ended a
 * field would otherwise find the page free and go on to the footer; and
 * the toolkit first sees a pad button that a capture took on the frame the
 * capture ended. While the page is free B is claimed for the next frame,
 * so that the toolkit's cancel does not take the focus from a card to its
 * window first. */
static bool focus_key_pressed(const LauncherModel *m)
{
    int frame = ImGui::GetFrameCount();
    bool was_free = s_free_frame == frame - 1, free = page_free(m);
    s_free_frame = free ? frame : -1;
    if (free) ImGui::SetKeyOwner(ImGuiKey_GamepadFaceRight, ImHashStr("##footer_focus_keys"));
    if (!free || !was_free) return false;
    return ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
           ImGui::IsKeyPressed(ImGuiKey_Backspace, false);
}

/* The toolkit shows its keyboard cursor only after a navigation key, and a
 * hidden cursor presses nothing; Enter on the focused PLAY (its default
 * focus) presses it all the same, as keyboard navigation promises. */
static bool enter_on_hidden_focus(void)
{
    if (!ImGui::GetCurrentContext()->NavDisableHighlight || !ImGui::IsItemFocused()) return false;
    if (ImGui::GetIO().WantTextInput ||
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return false;
    return ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
}

void draw_footer(LauncherModel *m, const LauncherTheme &th)
{
    ImVec2 p = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImU32 left = col32(th.line, 0.2f), right = col32(th.eyebrow, 0.7f);
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + FOOTER_TOP_LINE), left, right, right, left);
    float row = p.y + FOOTER_ROW_OFFSET;

    if (m->view == LAUNCHER_VIEW_DASHBOARD) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, row + (FOOTER_PLAY_H - ImGui::GetFrameHeight()) / 2));
        bool skip = m->settings.SkipLauncher != 0;
        if (ImGui::Checkbox(T("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
    } else if (m->view == LAUNCHER_VIEW_SETTINGS && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, row + 6));
        const char *label = T("Restore Defaults");
        float fit = ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x;
        if (ImGui::Button(label, ImVec2(fit > FOOTER_RESTORE_W ? fit : FOOTER_RESTORE_W, FOOTER_RESTORE_H)))
            launcher_model_request_restore_defaults(m);
    } else if (m->view == LAUNCHER_VIEW_NETPLAY_SERVER || m->view == LAUNCHER_VIEW_LOBBY) {
        ImGui::SetCursorScreenPos(p);
        if (m->view == LAUNCHER_VIEW_NETPLAY_SERVER) launcher_ui_draw_netplay_server_footer(m, th);
        else launcher_ui_draw_lobby_footer(m, th);
        return;
    }

    bool focus = focus_key_pressed(m);
    if (focus) ImGui::NavRestoreHighlightAfterMove(); /* shown as a keyboard move: Enter then presses it */
    bool side = m->host_keeps_settings_file || (m->netplay_enabled && m->view <= LAUNCHER_VIEW_CONTROLLER);
    if (side) {
        ImGui::SetCursorScreenPos(ImVec2(p.x + w - FOOTER_PLAY_W - FOOTER_SIDE_GAP - FOOTER_SIDE_W, row));
        if (focus) ImGui::SetKeyboardFocusHere(), focus = false;
        if (m->host_keeps_settings_file) {
            if (neon_cta("##quit_game", T("QUIT GAME"), ImVec2(FOOTER_SIDE_W, FOOTER_PLAY_H), true, false))
                m->action = 2;
        } else if (neon_cta("##netplay", T("NETPLAY"), ImVec2(FOOTER_SIDE_W, FOOTER_PLAY_H), true, false)) {
            launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_MODE);
        }
    }
    if (m->view == LAUNCHER_VIEW_NETPLAY_MODE) return;
    ImGui::SetCursorScreenPos(ImVec2(p.x + w - FOOTER_PLAY_W, row));
    if (focus) ImGui::SetKeyboardFocusHere();
    bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
    bool play = neon_cta("##play", T(m->host_keeps_settings_file ? "RESUME" : "PLAY"),
                         ImVec2(FOOTER_PLAY_W, FOOTER_PLAY_H), enabled, true);
    if (enabled && !play && enter_on_hidden_focus()) {
        ImGui::NavRestoreHighlightAfterMove();
        play = true;
    }
    if (play) launcher_play_pressed(m);
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        char tip[1200];
        int kind = launcher_ui_play_tooltip(m, tip, sizeof tip);
        if (kind) fitted_tooltip("%s", tip);
    }
    ImGui::SetItemDefaultFocus();
}
