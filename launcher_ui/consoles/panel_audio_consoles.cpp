/* panel_audio_consoles.cpp - the other consoles' rows of the audio card:
 * the PlayStation's high-quality SPU switch and the SNES MSU-1 music switch
 * with its folder, which comes from a folder pick. */
#include "launcher_ui/consoles/panel_audio_consoles.h"

#include <cstdio>

#include "imgui.h"
#include "launcher/consoles/console_extras.h"
#include "launcher/file_picking.h"
#include "launcher/settings_access.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/panel_helpers.h"
#include "launcher_ui/panel_video.h"

static const char *T(const char *s) { return launcher_i18n_text(s); }

static ImVec4 v4(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The checkbox works on a local copy and only triggers the model's toggle on a change. The stored
// flag is never written here directly.
static void msu1_row(LauncherModel *m, const LauncherTheme &th)
{
    bool on = m->settings.Msu1Enabled != 0;
    if (ImGui::Checkbox(T("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
    if (m->msu1_dir && m->msu1_dir[0]) {
        ImGui::SameLine(0, 6);
        ImGui::TextColored(v4(th.accent), "(?)");
        // The hover shows m->msu1_dir, which is separate from the stored Msu1Dir path drawn below.
        // The marker appears only when that value is non-empty.
        if (ImGui::IsItemHovered()) fitted_tooltip_wrapped(ImGui::GetStyle().WindowPadding.x + 360, "%s", m->msu1_dir);
    }
    ImGui::SameLine(0, 14);
    // This is the width left of the 78-px Browse button. For example, 400 px available with
    // space_s 8 leaves 314 px for the path. The path is elided from the left so its end stays
    // visible, with a floor of 50 px.
    float w = ImGui::GetContentRegionAvail().x - 78 - th.space_s;
    char shown[512];
    elide_left(m->settings.Msu1Dir[0] ? m->settings.Msu1Dir : T("(not set)"), w > 50 ? w : 50, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(th.text_muted), "%s", shown);
    launcher_ui_settings_row_control(78, th);
    if (ImGui::Button(T("Browse"), ImVec2(78, 30)))
        ui_pick_folder(m, T("Select MSU-1 music folder"), [m](const char *path) {
            // A cancelled folder pick arrives as null and leaves the stored folder unchanged.
            if (path) launcher_model_set_msu1_dir(m, path);
        });
}

void panel_audio_console_rows(LauncherModel *m, const LauncherTheme &th)
{
    // The two rows are independent: a descriptor may offer either, both or neither.
    if (m->offers_audio_extra) {
        launcher_ui_settings_row_label("High-quality SPU", th);
        launcher_ui_settings_row_control(ImGui::GetFrameHeight(), th);
        bool hq = m->settings.SpuHq != 0;
        if (ImGui::Checkbox("##spuhq", &hq)) launcher_model_toggle_spu_hq(m);
    }
    if (m->offers_msu1) msu1_row(m, th);
}
