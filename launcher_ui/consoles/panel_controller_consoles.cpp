/* panel_controller_consoles.cpp - the other consoles' parts of the
 * controller and system panels: the gamepad entries of the input-source
 * combo where pads carry profiles (the PlayStation store's known pads, the
 * player's stored pad and every connected pad), and the BIOS row of
 * consoles whose BIOS has no name (the PlayStation's OpenBIOS switch and
 * FMV optimisation, the Game Boy Advance's retail BIOS). */
#include "launcher_ui/consoles/panel_controller_consoles.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/binds_layer.h"
#include "launcher/consoles/console_extras.h"
#include "launcher/consoles/pad_profile_glue.h"
#include "launcher/consoles/setup_jobs_consoles.h"
#include "launcher/file_picking.h"
#include "launcher/input_capture.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/panel_helpers.h"

static ImVec4 col(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
static const char *tr(const char *text) { return launcher_i18n_text(text); }

// Returns false when there is no profile or the profile has no id, so a model without a profile is
// treated as neither "psx" nor "snes" by every caller here.
static bool profile_is(const LauncherModel *m, const char *id)
{
    return m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}

// One combo entry. guid and name are fixed buffers that snprintf truncates; instance stays -1 and
// connected stays 0 unless a connected pad with the same GUID is found.
struct Candidate {
    char guid[40], name[64];
    int instance, connected;
};

/* Adds a candidate unless its GUID is listed; a connected pad with that
 * GUID gives its instance (and its name unless the given one is kept). */
static void add_candidate(Candidate *list, int *n, const char *guid, const char *name, bool keep_name,
                          const LauncherPadInfo *pads, int count)
{
    // The cap of 32 matches the caller's list array. An empty GUID is never added. On duplicates
    // the first caller wins, so a PSX known pad's name beats the stored pad's and the connected
    // pad's name for the same GUID.
    if (*n >= 32 || !guid[0]) return;
    for (int k = 0; k < *n; ++k)
        if (!strcmp(list[k].guid, guid)) return;
    Candidate &c = list[(*n)++];
    // Zeroing first leaves connected at 0 for a pad that no connected pad matches.
    memset(&c, 0, sizeof c);
    snprintf(c.guid, sizeof c.guid, "%s", guid);
    c.instance = -1;
    for (int i = 0; i < count; ++i)
        if (!strcmp(pads[i].guid, guid)) {
            c.connected = 1;
            c.instance = pads[i].instance_id;
            if (!keep_name) name = pads[i].name;
            break;
        }
    // A null, empty or literal "Gamepad" name becomes "Controller"; for example, a connected pad
    // reporting "Gamepad" is listed as "Controller".
    snprintf(c.name, sizeof c.name, "%s", !name || !name[0] || !strcmp(name, "Gamepad") ? "Controller" : name);
}

/* Sibling consoles: the PSX store's known pads, the player's stored pad and
 * every connected pad, each once by GUID. */
void panel_controller_sibling_pads(LauncherModel *m, int p, const LauncherPadInfo *pads, int count)
{
    Candidate list[32];
    int n = 0;
    const LauncherSettings &s = m->settings;
    bool psx = profile_is(m, "psx");
    // The PSX store's pads are added first, so they lead the combo and their names win the GUID
    // deduplication.
    if (psx) {
        int known = launcher_binds_psx_known_count();
        for (int k = 0; k < known; ++k) {
            char guid[40], name[64];
            if (!launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name)) continue;
            // The store's name is kept only when it is custom; otherwise a connected pad's own
            // name replaces it.
            add_candidate(list, &n, guid, name, launcher_binds_psx_name_is_custom(guid) != 0, pads, count);
        }
    }
    // Source value 2 is the gamepad source this combo writes. Adding the stored GUID keeps the
    // player's pad listed, marked "(disconnected)", while it is unplugged.
    if (s.Source[p] == 2) add_candidate(list, &n, s.Guid[p], m->pad_names[p], true, pads, count);
    for (int i = 0; i < count; ++i) add_candidate(list, &n, pads[i].guid, pads[i].name, true, pads, count);
    if (n == 0) {
        ImGui::BeginDisabled();
        ImGui::Selectable(tr("(no gamepad connected)"), false);
        ImGui::EndDisabled();
        return;
    }
    int visible = launcher_model_visible_player_count(m);
    for (int i = 0; i < n; ++i) {
        const Candidate &c = list[i];
        bool taken = false;
        // A pad is taken when another visible player, among at most the first 8, already has
        // source 2 with the same GUID. The player's own slot q == p never counts.
        for (int q = 0; q < visible && q < 8; ++q) taken |= q != p && s.Source[q] == 2 && !strcmp(s.Guid[q], c.guid);
        char label[96];
        if (c.connected) snprintf(label, sizeof label, "%s", c.name);
        else snprintf(label, sizeof label, "%s %s", c.name, tr("(disconnected)"));
        ImGui::PushID(i);
        ImGui::BeginDisabled(taken);
        // The entry shows as selected when this player already holds this GUID. The !taken test
        // repeats the disabled state.
        if (list_entry(label, s.Source[p] == 2 && !strcmp(s.Guid[p], c.guid)) && !taken) {
            // The pad's profile is applied after the source is set. PSX uses the zero-based player
            // index, while SNES is given p + 1. Binds are then refreshed so the new source takes
            // effect.
            launcher_model_set_source(m, p, 2, c.instance, c.name, c.guid);
            if (psx) launcher_binds_apply_psx_pad_profile(m, p);
            else if (profile_is(m, "snes")) launcher_binds_apply_snes_pad_profile(m, p + 1);
            launcher_binds_refresh(m);
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }
}

/* The FMV playback optimization of disc builds that offer it: a note and
 * the button that asks to confirm the job. */
static void pgo_row(LauncherModel *m, const LauncherTheme &th)
{
    ImGui::Dummy(ImVec2(0, 14));
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(col(th.text_muted), "%s",
                       tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                          "rollback netplay \xE2\x80\x94 each peer may optimize independently."));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    // Same readiness rule as the setup wizard's file check, where the "--" size text counts as no
    // file, plus no running job.
    bool ready = m->has_rom && m->rom_path[0] && strcmp(m->rom_size_text, "--") != 0 && !m->job_running;
    ImGui::BeginDisabled(!ready);
    if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0, 34))) launcher_model_request_pgo_optimize(m);
    ImGui::EndDisabled();
    // For a disabled button, a running job is reported before a missing disc image, so the job
    // message shows when both hold.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        fitted_tooltip("%s", ready ? tr("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. "
                                        "Uses existing generated C (no setup wizard).")
                             : m->job_running ? tr("A build job is already running.")
                                              : tr("Select a disc image first."));
}

void panel_system_plain_bios(LauncherModel *m, const LauncherTheme &th)
{
    bool gba = profile_is(m, "gba"), psx = profile_is(m, "psx");
    const char *bios = m->settings.Bios;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(th.text_muted), "%s", tr("BIOS"));
    // The indent is the "BIOS" label width plus spacing, so the second row's buttons line up under
    // the path text.
    float indent = ImGui::CalcTextSize(tr("BIOS")).x + th.space_m;
    ImGui::SameLine(0, th.space_m);
    // 96 is reserved for the Browse button plus small spacing, and the elide width never drops
    // below 50. For example, 300 available with space_s 8 gives 196.
    float room = ImGui::GetContentRegionAvail().x - 96 - th.space_s;
    char shown[320];
    elide_left(bios[0] ? bios
               : gba   ? tr("Retail GBA BIOS required")
                       : tr("OpenBIOS"),
               room > 50 ? room : 50, shown, sizeof shown);
    ImGui::TextColored(col(bios[0] ? th.text : th.text_muted), "%s", shown);
    // Right-aligns Browse against the window's content edge, independent of how long the elided
    // path came out.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 96);
    if (ImGui::Button(tr("Browse"), ImVec2(96, 34)))
        request_bios_picker(m, gba ? tr("Select Game Boy Advance BIOS (gba_bios.bin)") : tr("Select BIOS file"), false);
    // Without a chosen BIOS a non-PlayStation console has nothing more to show. PlayStation always
    // gets the second row, so its disabled OpenBIOS button can explain that OpenBIOS is already
    // active.
    if (!bios[0] && !psx) return;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
    if (psx) {
        ImGui::BeginDisabled(!bios[0]);
        // An empty path selects the bundled OpenBIOS.
        if (ImGui::Button(tr("Use OpenBIOS"))) launcher_model_request_bios_path(m, "");
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            fitted_tooltip("%s", bios[0] ? tr("Switch to bundled OpenBIOS (no rebuild).")
                                         : tr("OpenBIOS is already selected."));
        // The FMV row appears only on PlayStation and only when the model offers fmv_optimize.
        if (m->fmv_optimize) pgo_row(m, th);
    } else {
        if (ImGui::Button(tr("Clear"))) launcher_model_request_bios_path(m, "");
        if (ImGui::IsItemHovered())
            fitted_tooltip("%s", gba ? tr("Remove this selection. A retail GBA BIOS is required before the game "
                                          "can launch.")
                                     : tr("Stop using this BIOS and go back to the one included with this build."));
    }
}
