/* panel_audio.cpp - the audio card of the settings page.
 *
 * Rows follow the display card's shape (muted label, control at the right
 * edge). Every change goes through a model operation: the volume steps by
 * 5 and the model keeps it within 0..100. The other consoles' rows are in
 * consoles/panel_audio_consoles.cpp. */
#include "launcher_ui/panel_audio.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/consoles/console_extras.h"
#include "launcher/settings_access.h"
#include "launcher_ui/consoles/panel_audio_consoles.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/launcher_panels.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/panel_helpers.h"
#include "launcher_ui/panel_video.h"

// Returns the translation of s, as the other files' tr and T helpers do, so every user-facing
// string here goes through the same lookup.
static const char *T(const char *s) { return launcher_i18n_text(s); }

/* Whether the card grows with its content rather than a fixed height. */
static bool audio_card_grows(const LauncherModel *m)
{
    // True when rows beyond sample rate and volume can appear (the extra audio rows, a language
    // choice or a device list), since any of these makes the card taller than its fixed two-column
    // height.
    return m->offers_audio_extra || m->language_count > 0 || m->audio_device_count > 0;
}

// Draws a "-" and a "+" button around the volume value; each press asks the model to step by 5,
// and the model keeps the value within 0..100.
static void volume_row(LauncherModel *m, const LauncherTheme &th)
{
    launcher_ui_settings_row_label("Volume", th);
    launcher_ui_settings_row_control(150, th);
    ImGui::PushID("vol");
    if (ImGui::Button("-", ImVec2(32, 30))) launcher_model_volume_delta(m, -5);
    ImGui::SameLine(0, 6);
    float x0 = ImGui::GetCursorPosX();
    char value[32];
    // The percent sign is passed as an argument, so the format needs no escaped "%%".
    snprintf(value, sizeof value, "%d%s", m->settings.Volume, "%");
    float w = ImGui::CalcTextSize(value).x;
    // Centres the value in a 74-pixel slot; for a 30-pixel-wide "50%" the text starts 22 pixels
    // into the slot.
    ImGui::SetCursorPosX(x0 + (74 - w) * 0.5f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(value);
    ImGui::SameLine(0, 0);
    // The "+" is placed at slot start plus 74 plus the 6-pixel gap, not after the text, so it
    // stays put when the value goes from "5%" to "100%".
    ImGui::SetCursorPosX(x0 + 74 + 6);
    if (ImGui::Button("+", ImVec2(32, 30))) launcher_model_volume_delta(m, 5);
    ImGui::PopID();
}

static void device_row(LauncherModel *m, const LauncherTheme &th)
{
    // No row at all without a device list.
    if (m->audio_device_count <= 0 || !m->audio_devices) return;
    const char *stored = m->settings.AudioDevice;
    launcher_ui_settings_row_label("Output device", th);
    ImGui::SameLine(0, th.space_m);
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) {
        // The "(system default)" entry is marked when no device is stored, and choosing it clears
        // the setting by passing nullptr.
        if (list_entry(T("(system default)"), !stored[0])) launcher_model_set_audio_device(m, nullptr);
        for (int i = 0; i < m->audio_device_count; ++i) {
            const char *name = m->audio_devices[i];
            // Entries without a name are skipped; PushID(i) keeps two entries with the same name
            // apart as widgets.
            if (!name || !name[0]) continue;
            ImGui::PushID(i);
            // An entry is marked only on an exact string match with the stored device name.
            if (list_entry(name, !strcmp(name, stored))) launcher_model_set_audio_device(m, name);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void draw_audio_controls(LauncherModel *m, const LauncherTheme &th)
{
    eyebrow_tracked("AUDIO");
    // The sample-rate row shows when there is no profile, or when the profile does not fix the
    // rate.
    if (!m->profile || !m->profile->fixed_audio_rate) {
        launcher_ui_settings_row_label("Sample rate", th);
        launcher_ui_settings_row_control(150, th);
        char id[64];
        // The "###freq" suffix keeps the button's ID fixed while its visible label changes on each
        // cycle.
        snprintf(id, sizeof id, "%s###freq", launcher_model_freq_label(m));
        if (ImGui::Button(id, ImVec2(150, 30))) launcher_model_cycle_freq(m);
    }
    volume_row(m, th);
    device_row(m, th);
    panel_audio_console_rows(m, th);
    if (m->language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        eyebrow_tracked("LOCALIZATION");
        launcher_ui_settings_row_label("Language", th);
        launcher_ui_settings_row_control(150, th);
        char id[96];
        snprintf(id, sizeof id, "%s###language", launcher_model_language_label(m));
        if (ImGui::Button(id, ImVec2(150, 30))) launcher_model_cycle_language(m);
    }
}

void panel_audio_draw(LauncherModel *m, const LauncherTheme *theme)
{
    // A null model draws nothing; a null theme falls back to the global theme g_th.
    if (!m) return;
    const LauncherTheme &th = theme ? *theme : g_th;
    bool two = g_settings_two_col;
    // The card auto-resizes when it grows or in one column; otherwise it keeps its default height
    // with scrolling turned off.
    bool open = audio_card_grows(m) || !two
                    ? ImGui::BeginChild("audio", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                                        ImGuiWindowFlags_NavFlattened)
                    : ImGui::BeginChild("audio", ImVec2(0, 0), ImGuiChildFlags_Border,
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                            ImGuiWindowFlags_NavFlattened);
    if (open) draw_audio_controls(m, th);
    // EndChild runs even when BeginChild returned false, as ImGui requires.
    ImGui::EndChild();
}
