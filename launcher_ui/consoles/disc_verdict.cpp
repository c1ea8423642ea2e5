/* disc_verdict.cpp - the disc verdict block of disc-based consoles: the
 * headline with its icon, the disc choice of a set and the checklist of the
 * chosen disc's identity. The game card draws it in place of the ROM
 * verdict, and so does the first-run setup wizard. */
#include "launcher_ui/consoles/disc_verdict.h"

#include <cstdint>
#include <cstdio>

#include "imgui.h"
#include "launcher/consoles/disc_set.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/panel_helpers.h"

static const char *T(const char *s) { return launcher_i18n_text(s); }

static ImVec4 v4(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// A vertical space of h pixels, made with an invisible item.
static void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

/* The disc identity's two spare words: flags carries the SBI state in its
 * low two bits (0 none applies, 1 missing, 2 present) and the tracks-ok
 * flag in bit 2; extra is the track count. */
static int disc_sbi_state(const LauncherDiscIdentity &d) { return d.flags & 3; }
static bool disc_tracks_ok(const LauncherDiscIdentity &d) { return (d.flags & 4) != 0; }

void draw_verdict_block(LauncherModel *m, const LauncherTheme &th, float width)
{
    // A null model draws nothing.
    if (!m) return;
    const LauncherDiscIdentity &d = m->disc_identity;
    bool chosen = m->has_rom != 0;
    const char *text, *icon;
    ImVec4 colour;
    // State mapping: no disc gives "No disc selected", 1 gives verified, 2 verified with warnings,
    // 3 failed in a fixed red, and any other state gives "Disc not recognized".
    if (!chosen) text = "No disc selected", colour = v4(th.text_muted), icon = "verdict_none";
    else if (d.state == 1) text = "Disc verified", colour = v4(th.ok), icon = "verdict_ok";
    else if (d.state == 2) text = "Disc verified (warnings)", colour = v4(th.warn), icon = "verdict_warn";
    else if (d.state == 3)
        text = "Disc verification failed", colour = ImVec4(0.945f, 0.322f, 0.322f, 1.0f), icon = "verdict_bad";
    else text = "Disc not recognized", colour = v4(th.warn), icon = "verdict_none";
    // Translated after the case is chosen, so the width measured for centring is that of the shown
    // string.
    text = T(text);

    LauncherTexture tex = launcher_ui_loop_picture(icon);
    // The icon is 1.35 line heights tall and keeps its texture's aspect ratio; for example, a
    // 64×32 texture at height 18 gets width 36. With no texture or a height below 1, it is square,
    // which also avoids dividing by zero.
    float ih = 1.35f * ImGui::GetTextLineHeight();
    float iw = tex.id && tex.height >= 1 ? ih * tex.width / tex.height : ih;
    float used = iw + 6 + ImGui::CalcTextSize(text).x;
    // Centres the icon and text by shifting the cursor by half the spare width; when they do not
    // fit, they stay left-aligned.
    if (width > used) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - used) * 0.5f);
    if (tex.id) {
        ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddImage((ImTextureID)(intptr_t)tex.id, p, ImVec2(p.x + iw, p.y + ih));
        ImGui::Dummy(ImVec2(iw, ih));
    } else if (chosen) {
        state_mark(d.state == 1, th);
    } else {
        ImGui::Dummy(ImVec2(iw, ih));
    }
    ImGui::SameLine(0, 6);
    ImGui::TextColored(colour, "%s", text);
    gap(8);

    int discs = launcher_model_disc_count(m);
    // The disc combo appears only for a set of more than one disc.
    if (discs > 1) {
        int sel = launcher_model_disc_selected(m);
        ImGui::TextColored(v4(th.text_muted), "%s", T("Disc Selection"));
        gap(4);
        ImGui::SetNextItemWidth(width);
        // An out-of-range selection shows an empty preview instead of reading a label.
        const char *preview = sel >= 0 && sel < discs ? launcher_model_disc_label(m, sel) : "";
        if (ImGui::BeginCombo("##disc_selection", preview)) {
            for (int i = 0; i < discs; ++i) {
                ImGui::PushID(i);
                if (ImGui::Selectable(launcher_model_disc_label(m, i), i == sel)) launcher_model_select_disc(m, i);
                if (i == sel) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        gap(10);
    }

    static const char kDash[] = "\xE2\x80\x94"; /* U+2014 */
    // The Tracks row is shown only under netplay with a chosen disc that has a track count or a
    // note.
    bool tracks_row = m->netplay_enabled && chosen && (d.extra > 0 || d.note[0]);
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) {
        // The key column fits the translated "ISO header" plus 18 pixels, and is never narrower
        // than 96.
        float k = ImGui::CalcTextSize(T("ISO header")).x + 18;
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, k > 96 ? k : 96);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        if (chosen) {
            kv_row("Serial", d.serial[0] ? d.serial : kDash, th, true, d.serial[0] != 0);
            kv_row("Region", d.region[0] ? d.region : kDash, th, true, d.region[0] != 0);
            kv_row("ISO header", T(d.accepted ? "OK" : "Mismatch"), th, true, d.accepted != 0);
            int sbi = disc_sbi_state(d);
            // SBI state 2 reads OK, 1 Missing and 0 N/A.
            kv_row("SBI File", T(sbi == 2 ? "OK" : sbi == 1 ? "Missing" : "N/A"), th, sbi != 0, sbi == 2);
            if (tracks_row) {
                char count[16];
                snprintf(count, sizeof count, "%d", d.extra);
                kv_row("Tracks", d.extra > 0 ? count : kDash, th, true, disc_tracks_ok(d));
            }
        } else {
            // Without a disc, the four fixed rows show dashes, and there is no Tracks row.
            for (const char *label : {"Serial", "Region", "ISO header", "SBI File"})
                kv_row(label, kDash, th, false, false);
        }
        ImGui::EndTable();
    }
    // Under netplay the disc's note is shown in warning colour when the tracks flag is clear,
    // wrapped to the block's width.
    if (m->netplay_enabled && chosen && d.note[0] && !disc_tracks_ok(d)) {
        gap(4);
        ImGui::PushStyleColor(ImGuiCol_Text, v4(th.warn));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextUnformatted(d.note);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
}
