/* setup_wizard.cpp - the first-run setup modal and its progress modal.
 *
 * Both are opened again every frame while their flag holds, so neither can
 * be dismissed: "First-run setup" while `setup_modal_open`, "Setup
 * progress" while `job_running`. The wizard polls the setup job first
 * (launcher_model_poll_prepare_disc) and reads only model fields; every
 * change goes through a model operation or a picker. The steps shown
 * depend on the console kind, found from the console name: disc
 * (PlayStation), GBA, SNES, or generic (the NES and the disk system, whose
 * descriptors show at most a BIOS step and the game-file step). */
#include "launcher_ui/consoles/setup_wizard.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <SDL.h>

#include "imgui.h"
#include "launcher/consoles/disc_set.h"
#include "launcher/consoles/setup_jobs_consoles.h"
#include "launcher/file_picking.h"
#include "launcher_ui/consoles/disc_verdict.h"
#include "launcher_ui/file_browser.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/panel_helpers.h"

// The count 6 passed with this array to request_disc_slot_picker must match its length.
const char *const kDiscPatterns[6] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

namespace {

enum Kind { KIND_GENERIC, KIND_DISC, KIND_GBA, KIND_SNES };

const char *T(const char *s) { return launcher_i18n_text(s); }

ImVec4 v4(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// ASCII-only, case-insensitive substring test. An empty needle matches any non-empty hay, but an
// empty hay never matches because the loop body never runs.
bool contains_ci(const char *hay, const char *needle)
{
    size_t n = strlen(needle);
    for (const char *p = hay; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] && toupper((unsigned char)p[i]) == toupper((unsigned char)needle[i])) ++i;
        if (i == n) return true;
    }
    return false;
}

// The tests run in order, so a name containing both "PSX" and "GBA" is a disc console. A null
// console name gives KIND_GENERIC.
Kind console_kind(const LauncherModel *m)
{
    const char *name = m->console_name ? m->console_name : "";
    if (contains_ci(name, "PLAYSTATION") || contains_ci(name, "PSX") || contains_ci(name, "PS1")) return KIND_DISC;
    if (contains_ci(name, "GAME BOY ADVANCE") || contains_ci(name, "GBA")) return KIND_GBA;
    if (contains_ci(name, "SUPER NINTENDO") || contains_ci(name, "SNES")) return KIND_SNES;
    return KIND_GENERIC;
}

const char *title_of(const LauncherModel *m) { return m->title && m->title[0] ? m->title : "this game"; }

const char *noun_of(const LauncherModel *m) { return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM"; }

// Disc-based profiles use the disc-identity verdict in addition to a chosen file.
bool verdict_mode(const LauncherModel *m) { return m->profile && m->profile->disc_based; }

// A model with a path but a "--" size text does not count as having a file.
bool file_chosen(const LauncherModel *m) { return m->has_rom && m->rom_path[0] && strcmp(m->rom_size_text, "--") != 0; }

void muted_wrapped(const LauncherTheme &th, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void coloured_wrapped(const LauncherColor &c, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void status_mark(bool ok, const LauncherTheme &th)
{
    if (ok) ImGui::TextColored(v4(th.ok), "%s", T("OK"));
    else ImGui::TextColored(v4(th.warn), "%s", T("Needed"));
}

/* A button that is disabled unless enabled; its tooltip shows while it is
 * hovered and disabled. True when clicked. */
bool gated_button(const char *label, ImVec2 size, bool enabled, const char *disabled_tip)
{
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Button(label, size);
    ImGui::EndDisabled();
    if (!enabled && disabled_tip && disabled_tip[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        fitted_tooltip("%s", disabled_tip);
    return clicked && enabled;
}

/* ---- Toolchain step --------------------------------------------------------------- */

void toolchain_step(LauncherModel *m, const LauncherTheme &th)
{
    // The update variant of the step appears only when a toolchain is already present, an update
    // is offered, and the player has not skipped it this session.
    bool update = m->toolchain_ok && m->toolchain_update_offered && !m->toolchain_update_skipped;
    char buf[512];
    ImGui::TextColored(v4(th.accent), "%s", update ? T("Toolchain update") : T("Build tools"));
    snprintf(buf, sizeof buf,
             update ? T("%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                        "install for this session, or install from an offline zip.")
                    : T("%s builds game sources on your machine. Install the portable cmake/clang pack "
                        "(cmake-clang-v1), or provide a matching zip for offline setup."),
             title_of(m));
    muted_wrapped(th, buf);
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::TextUnformatted(T("1. Portable toolchain"));
    muted_wrapped(th, T("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across "
                        "titles (no per-game version pin). Uncheck to browse a local zip instead (for offline "
                        "machines, grab a release asset from the repo below)."));
    // The placeholders appear only when one version is known or an update is offered, because the
    // row is hidden otherwise.
    const char *cur = m->toolchain_current_version[0] ? m->toolchain_current_version : "—";
    const char *latest = m->toolchain_latest_version[0] ? m->toolchain_latest_version : "—";
    if (m->toolchain_current_version[0] || m->toolchain_latest_version[0] || update) {
        snprintf(buf, sizeof buf, T("Installed: %s   Latest: %s"), cur, latest);
        ImGui::TextColored(v4(th.ok), "%s", buf);
    }
    ImGui::TextUnformatted(T("Source / manual download:"));
    ImGui::SameLine();
    // The null URL makes setup_url_link draw the label as plain text.
    setup_url_link(th, "Harrowfield/pellock-toolchains", nullptr);
    bool auto_dl = m->toolchain_auto_download != 0;
    if (ImGui::Checkbox(update ? T("Download toolchain update##tc") : T("Download latest portable toolchain##tc"),
                        &auto_dl)) {
        m->toolchain_auto_download = auto_dl;
        // Turning automatic download on clears any earlier error, since a zip is no longer
        // required.
        if (auto_dl) m->setup_error_text[0] = 0;
    }
    if (!m->toolchain_auto_download) {
        ImGui::TextUnformatted(T("Toolchain zip"));
        muted_wrapped(th, T("Select a cmake-clang-v1-*.zip from Harrowfield/pellock-toolchains releases."));
        setup_url_link(th, T("Open pellock-toolchains releases"), nullptr);
        status_mark(m->toolchain_zip_path[0] != 0, th);
        ImGui::SameLine();
        char shown[512];
        if (m->toolchain_zip_path[0])
            ImGui::TextUnformatted(elide_left(m->toolchain_zip_path, 360, shown, sizeof shown));
        else ImGui::TextColored(v4(th.text_muted), "%s", T("(none selected)"));
        if (ImGui::Button(T("Browse zip…##tc"))) {
            PickRequest req = {};
            req.title = T("Select cmake-clang-v1 toolchain zip");
            req.patterns = {"*.zip"};
            req.filter_label = T("Toolchain zip archives");
            req.start_path = m->toolchain_zip_path;
            req.in_setup = true;
            // The callback captures the model pointer, so the model must outlive the pending pick.
            // A null path is a cancelled pick and changes nothing.
            req.on_pick = [m](const char *path) {
                if (!path) return;
                copy_str(m->toolchain_zip_path, sizeof m->toolchain_zip_path, path);
                m->setup_error_text[0] = 0;
            };
            ui_pick(m, std::move(req));
        }
    }
    if (m->job_status_text[0]) coloured_wrapped(th.ok, m->job_status_text);
    if (m->setup_error_text[0]) coloured_wrapped(th.warn, m->setup_error_text);
    ImGui::Dummy(ImVec2(0, 14));
    // Next is gated by launcher_model_can_advance_toolchain and starts the ensure-toolchain job.
    // While that job runs, the progress modal replaces the wizard.
    if (gated_button(update ? T("Update##tc_next") : T("Next##tc_next"), ImVec2(140, 34),
                     launcher_model_can_advance_toolchain(m) != 0,
                     T("Enable automatic download or select a toolchain zip")))
        launcher_model_start_ensure_toolchain(m);
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button(T("Skip for now##tc_skip"), ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
        if (ImGui::IsItemHovered()) fitted_tooltip("%s", T("Keep the installed toolchain for this session."));
    }
    ImGui::SameLine();
    // Setting action 2 is also what the main Quit button in buttons() does.
    if (ImGui::Button(T("Quit"), ImVec2(100, 34))) m->action = 2;
}

/* ---- Header ----------------------------------------------------------------------- */

void header(LauncherModel *m, const LauncherTheme &th, Kind kind)
{
    char buf[768];
    const char *noun = noun_of(m);
    // Heading priority: a BIOS that needs regeneration first, then the confirm-only mode, then the
    // full first-run text.
    if (launcher_model_setup_needs_bios_regen(m)) {
        if (launcher_model_bios_prepare_available(m)) {
            ImGui::TextColored(v4(th.accent), "%s", T(launcher_model_bios_prepare_title(m)));
            muted_wrapped(th, T(launcher_model_bios_prepare_note(m)));
        } else {
            ImGui::TextColored(v4(th.accent), "%s", T("Rebuild required for this BIOS"));
            snprintf(buf, sizeof buf,
                     T("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                       "rebuild to compile this one in (you need a disc image for that), or switch back to OpenBIOS "
                       "to play now."),
                     title_of(m));
            muted_wrapped(th, buf);
        }
    } else if (launcher_model_setup_media_confirm_only(m)) {
        if (m->bios_applies) snprintf(buf, sizeof buf, T("Confirm BIOS and %s"), noun);
        else snprintf(buf, sizeof buf, T("Confirm %s"), noun);
        ImGui::TextColored(v4(th.accent), "%s", buf);
        if (kind == KIND_DISC && m->bios_applies)
            snprintf(buf, sizeof buf,
                     T("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                       "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                       "were cleared from settings."),
                     title_of(m));
        else if (m->bios_applies)
            snprintf(buf, sizeof buf,
                     T("This build is already ready. Confirm a BIOS image and a playable %s below — previous picks "
                       "were cleared from settings."),
                     noun);
        else
            snprintf(buf, sizeof buf,
                     T("This build is already ready. Confirm a playable %s below — the previous pick was cleared "
                       "from settings."),
                     noun);
        muted_wrapped(th, buf);
    } else {
        ImGui::TextColored(v4(th.accent), "%s", T("Setup required"));
        // Message choice runs in order: GBA with a BIOS, then SNES, then disc with a BIOS, then
        // any console with a BIOS, then the plain game-file case.
        if (kind == KIND_GBA && m->bios_applies)
            snprintf(buf, sizeof buf,
                     T("%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both "
                       "below (you must legally own these dumps)."),
                     title_of(m), noun);
        else if (kind == KIND_SNES)
            snprintf(buf, sizeof buf,
                     T("%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                       "legally own this dump)."),
                     title_of(m), noun);
        else if (kind == KIND_DISC && m->bios_applies)
            snprintf(buf, sizeof buf, T("%s needs a %s to launch. You must legally own the dumps."), title_of(m), noun);
        else if (m->bios_applies)
            snprintf(buf, sizeof buf,
                     T("%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                       "legally own these dumps)."),
                     title_of(m), noun);
        else
            snprintf(buf, sizeof buf,
                     T("%s needs a playable %s before you can launch. Pick your file below (you must legally own "
                       "this dump)."),
                     title_of(m), noun);
        muted_wrapped(th, buf);
    }
    ImGui::Dummy(ImVec2(0, 10));
}

/* ---- BIOS and game-file steps ------------------------------------------------------ */

void bios_step(LauncherModel *m, const LauncherTheme &th, Kind kind)
{
    // Only disc consoles fall back to OpenBIOS, so only they show "OpenBIOS" for an empty BIOS
    // path and offer the switch back.
    bool openbios_kind = kind == KIND_DISC;
    if (kind == KIND_DISC) {
        ImGui::TextUnformatted(T("1. PlayStation BIOS (optional)"));
        muted_wrapped(th, T("Optional — OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."));
    } else if (kind == KIND_GBA) {
        ImGui::TextUnformatted(T("1. GBA BIOS (required)"));
        muted_wrapped(th, T("Browse for your Game Boy Advance BIOS dump (gba_bios.bin, 16 KB)."));
    } else {
        ImGui::TextUnformatted(T("1. BIOS"));
        muted_wrapped(th, T("Browse for a BIOS image required by this console."));
    }
    status_mark(m->bios_ok != 0, th);
    ImGui::SameLine();
    const char *bios = m->settings.Bios;
    char shown[512];
    if (bios[0]) ImGui::TextColored(v4(th.text), "%s", elide_left(bios, 300, shown, sizeof shown));
    else ImGui::TextColored(v4(th.text_muted), "%s", openbios_kind ? T("OpenBIOS") : T("(none selected)"));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button(T("Browse BIOS##setup"), ImVec2(120, 32)))
        request_bios_picker(m,
                            kind == KIND_DISC  ? T("Select PlayStation BIOS (SCPH1001.BIN)")
                            : kind == KIND_GBA ? T("Select GBA BIOS (gba_bios.bin)")
                                               : T("Select BIOS file"),
                            true);
    ImGui::PopStyleVar();
    if (openbios_kind) {
        ImGui::SameLine();
        bool can = bios[0] != 0;
        ImGui::BeginDisabled(!can);
        // Disabled while the path is already empty, because an empty path is OpenBIOS.
        if (ImGui::Button(T("Use OpenBIOS##setup"), ImVec2(128, 32))) launcher_model_request_bios_path(m, "");
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            fitted_tooltip("%s",
                           can ? T("Switch to bundled OpenBIOS (no rebuild).") : T("OpenBIOS is already selected."));
    }
    // The status text turns to the warning colour when the BIOS is known or needs a build.
    // Otherwise it stays muted.
    if (m->bios_status_text[0])
        coloured_wrapped(m->bios_known || m->bios_needs_build ? th.warn : th.text_muted, m->bios_status_text);
    ImGui::Dummy(ImVec2(0, 12));
}

void game_file_step(LauncherModel *m, const LauncherTheme &th, Kind kind)
{
    const char *noun = noun_of(m);
    // The step number shifts when a BIOS step precedes it; with bios_applies the game file is step
    // "2".
    const char *step = m->bios_applies ? "2" : "1";
    char buf[512];
    // Multi-disc titles get the per-disc frame instead of the single picker. The early return also
    // skips the track warning and the verdict block.
    if (m->disc_count >= 2) {
        snprintf(buf, sizeof buf, T("%s. Disc images (%d)"), step, m->disc_count);
        ImGui::TextUnformatted(buf);
        draw_setup_disc_frame(m, th, nullptr, 0, nullptr, nullptr);
        return;
    }
    snprintf(buf, sizeof buf, T("%s. %s image"), step, noun);
    ImGui::TextUnformatted(buf);
    muted_wrapped(th, kind == KIND_GBA    ? T("Select your verified Game Boy Advance ROM (.gba).")
                      : kind == KIND_SNES ? T("Select your Super Nintendo ROM (.sfc / .smc).")
                      : kind == KIND_DISC ? T("Select a Redump-style .cue (with its .bin tracks), a single-file "
                                              ".bin, or a .car/.chd image of your disc.")
                                          : T("Select your game ROM file."));
    if (kind == KIND_DISC) setup_url_link(th, T("Open redumper"), nullptr);
    // Disc-based profiles show OK only when the identity state is non-zero. Netplay in
    // finish_blocker is stricter and requires state 1.
    bool ok = verdict_mode(m) ? file_chosen(m) && m->disc_identity.state != 0 : file_chosen(m);
    status_mark(ok, th);
    ImGui::SameLine();
    char shown[512];
    ImGui::TextColored(v4(th.text), "%s",
                       m->has_rom && m->rom_path[0] ? elide_left(m->rom_path, 360, shown, sizeof shown)
                                                    : T("(none selected)"));
    snprintf(buf, sizeof buf, T("Browse %s##setup"), noun);
    if (ImGui::Button(buf, ImVec2(128, 32))) {
        char title[160];
        if (kind == KIND_DISC) snprintf(title, sizeof title, T("Select %s (.cue/.bin/.car/.chd)"), noun);
        else snprintf(title, sizeof title, T("Select %s"), noun);
        // Picker patterns are chosen in this order: the model's alternate patterns, then the
        // profile's patterns, then no filter.
        if (m->alt_rom_pattern_count > 0 && m->alt_rom_patterns)
            request_rom_picker(m, title, m->alt_rom_patterns, m->alt_rom_pattern_count, m->rom_filter_text, true);
        else if (m->profile && m->profile->rom_pattern_count > 0)
            request_rom_picker(m, title, m->profile->rom_patterns, m->profile->rom_pattern_count,
                               m->profile->rom_filter_text, true);
        else request_rom_picker(m, title, nullptr, 0, nullptr, true);
    }
    if (kind == KIND_DISC && m->rom_path[0]) {
        size_t n = strlen(m->rom_path);
        // Only the last four characters are compared, case-insensitively. For example, "game
        // (Track 1).BIN" warns and quotes ".BIN". The n >= 4 guard keeps short paths from indexing
        // before the buffer.
        bool track = n >= 4 && (lps_streq_ci(m->rom_path + n - 4, ".bin") || lps_streq_ci(m->rom_path + n - 4, ".img"));
        if (track) {
            snprintf(buf, sizeof buf,
                     T("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                       "discs are handled correctly."),
                     m->rom_path + n - 4);
            coloured_wrapped(th.warn, buf);
        }
    }
    if (verdict_mode(m)) draw_verdict_block(m, th, ImGui::GetContentRegionAvail().x);
}

/* ---- Prepare step ----------------------------------------------------------------- */

void prepare_step(LauncherModel *m, const LauncherTheme &th, Kind kind)
{
    // Setup texts, when present and non-empty, override the default label, note and button. The
    // step number is 3 after a BIOS step, otherwise 2.
    const LauncherSetupTexts *tx = m->setup_texts;
    const char *step = m->bios_applies ? "3" : "2";
    char buf[512];
    if (tx && tx->prepare_label && tx->prepare_label[0])
        snprintf(buf, sizeof buf, "%s. %s", step, T(tx->prepare_label));
    else if (kind == KIND_DISC) snprintf(buf, sizeof buf, "%s. %s", step, T("Generate from disc"));
    else snprintf(buf, sizeof buf, "%s. %s", step, T("Convert raw dump (optional)"));
    ImGui::TextUnformatted(buf);
    muted_wrapped(th, tx && tx->prepare_note && tx->prepare_note[0] ? T(tx->prepare_note)
                      : kind == KIND_DISC
                          ? T("Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                              "with the local SDK, then verifies digests against the game identity. Always point "
                              "Generate at the .cue when one exists.")
                          : T("If your disc image is a raw dump that this game cannot boot directly, convert it "
                              "here. Output is written next to the game."));
    const char *label = tx && tx->prepare_button && tx->prepare_button[0] ? T(tx->prepare_button)
                        : m->rebuild                                      ? T("Generate & rebuild…")
                        : kind == KIND_DISC                               ? T("Prepare disc…")
                                                                          : T("Convert raw dump…");
    // With prepare_uses_rom the already chosen file is prepared and no picker opens. The path is
    // copied into a local 512-byte buffer, so the job receives its own copy rather than a pointer
    // into the model.
    if (tx && tx->prepare_uses_rom) {
        char tip[128];
        snprintf(tip, sizeof tip, T("Select a verified %s first"), noun_of(m));
        if (gated_button(label, ImVec2(240, 32), file_chosen(m) && !m->job_running, tip)) {
            char path[512];
            copy_str(path, sizeof path, m->rom_path);
            launcher_model_start_prepare_disc(m, path);
        }
    } else if (ImGui::Button(label, ImVec2(240, 32))) {
        PickRequest req = {};
        if (kind == KIND_DISC) {
            req.title = T("Select disc (.cue/.bin/.car)");
            req.patterns = {"*.cue", "*.bin", "*.car"};
            req.filter_label = T("PlayStation disc (.cue/.bin/.car)");
        } else {
            req.title = T("Select raw disc dump to convert");
            req.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
            req.filter_label = T("Disc dump");
        }
        req.in_setup = true;
        // A cancelled pick (null path) starts no job.
        req.on_pick = [m](const char *path) {
            if (path) launcher_model_start_prepare_disc(m, path);
        };
        ui_pick(m, std::move(req));
    }
}

/* The finish button's tooltip while it is disabled: the first rule that holds. */
const char *finish_blocker(const LauncherModel *m, char *buf, size_t size)
{
    if (!file_chosen(m)) {
        snprintf(buf, size, T("Select a %s first"), noun_of(m));
        return buf;
    }
    if (m->job_running) return T("Wait for the current job to finish");
    if (m->bios_applies && m->bios_needs_build)
        return launcher_model_bios_prepare_available(m) ? T("Prepare this BIOS first, or switch to OpenBIOS")
                                                        : T("Generate & rebuild with this BIOS first, or switch to "
                                                            "OpenBIOS");
    if (m->bios_applies && !m->bios_ok) return T("BIOS check required");
    // Netplay with a disc-based profile requires identity state exactly 1, while any non-zero
    // state already marks the file step OK.
    if (m->netplay_enabled && verdict_mode(m) && m->disc_identity.state != 1)
        return T("Disc mount / track layout not accepted");
    return nullptr;
}

void buttons(LauncherModel *m, const LauncherTheme &, bool confirm_only)
{
    bool row = false;
    // The Back button clears setup_can_continue, which makes draw_setup_wizard_modal show the
    // toolchain step again. Clearing the skip flag and texts lets that step start fresh.
    if (m->toolchain_step) {
        if (ImGui::Button(T("Back"), ImVec2(100, 34))) {
            m->setup_can_continue = 0;
            m->toolchain_update_skipped = 0;
            m->setup_error_text[0] = 0;
            m->job_status_text[0] = 0;
        }
        row = true;
    }
    // In confirm-only mode the regeneration buttons appear only when the console has no prepare
    // step.
    bool regen =
        launcher_model_setup_needs_bios_regen(m) && (!confirm_only || !(m->disc_prepare_progress || m->disc_prepare));
    if (regen) {
        if (row) ImGui::SameLine();
        const char *label = launcher_model_bios_prepare_available(m) ? T(launcher_model_bios_prepare_button(m))
                                                                     : T("Generate & rebuild");
        const char *blocker = launcher_model_setup_bios_regen_blocker(m);
        if (gated_button(label, ImVec2(220, 34), !blocker, blocker ? T(blocker) : nullptr))
            launcher_model_setup_start_bios_regen(m);
        ImGui::SameLine();
        if (ImGui::Button(T("Use OpenBIOS"), ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
        if (ImGui::IsItemHovered()) fitted_tooltip("%s", T("Play now with the bundled OpenBIOS (no rebuild)."));
        row = true;
    } else if (!(m->setup_texts && m->setup_texts->auto_finish)) {
        if (row) ImGui::SameLine();
        char label[160];
        if (confirm_only && m->bios_applies) snprintf(label, sizeof label, T("Confirm BIOS and %s"), noun_of(m));
        else if (confirm_only) snprintf(label, sizeof label, T("Confirm %s"), noun_of(m));
        else snprintf(label, sizeof label, "%s", T("Continue to launcher"));
        bool can = launcher_model_can_finish_setup(m) != 0;
        char tip[160];
        const char *blocker = can ? nullptr : finish_blocker(m, tip, sizeof tip);
        if (gated_button(label, ImVec2(220, 34), can, blocker)) {
            launcher_model_finish_setup(m);
            // Closes the popup this frame. draw_setup_wizard_modal reopens it on later frames
            // while setup_modal_open is still set.
            ImGui::CloseCurrentPopup();
        }
        row = true;
    }
    if (row) ImGui::SameLine();
    if (ImGui::Button(T("Quit"), ImVec2(100, 34))) m->action = 2;
}

// ImGuiCond_Always with a 0.5 pivot re-centres the next window on the main viewport every frame.
void centre_next(void)
{
    ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
}

}   // namespace

// With no URL only the plain label is drawn. With a URL the label is accent-coloured, shows a hand
// cursor and the URL on hover, and a click hands the URL to SDL_OpenURL.
void setup_url_link(const LauncherTheme &th, const char *label, const char *url)
{
    if (!url || !url[0]) {
        ImGui::TextUnformatted(label);
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th.accent_alt));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        fitted_tooltip("%s", url);
    }
    if (ImGui::IsItemClicked()) SDL_OpenURL(url);
}

void launcher_ui_setup_status_fit(const char *text, float wrap_width, int max_lines, char *out, size_t out_size)
{
    // The extra 1 absorbs rounding, so text exactly max_lines high still fits.
    float limit = max_lines * ImGui::GetTextLineHeight() + 1;
    auto height = [&](const char *s) { return ImGui::CalcTextSize(s, nullptr, false, wrap_width).y; };
    snprintf(out, out_size, "%s", text);
    if (height(out) <= limit) return;
    /* Halving search for the longest fitting prefix at a character boundary. */
    size_t lo = 0, hi = strlen(text);
    char trial[600];
    while (lo < hi) {
        // Rounding mid up keeps lo = mid from repeating forever when hi = lo + 1.
        size_t mid = (lo + hi + 1) / 2;
        size_t cut = mid;
        while (cut > 0 && ((unsigned char)text[cut] & 0xC0) == 0x80) --cut;
        snprintf(trial, sizeof trial, "%.*s…", (int)cut, text);
        if (height(trial) <= limit) lo = mid;
        else hi = mid - 1;
    }
    while (lo > 0 && ((unsigned char)text[lo] & 0xC0) == 0x80) --lo;
    snprintf(out, out_size, "%.*s…", (int)lo, text);
}

void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme &th)
{
    // Opened again on every frame while job_running holds, so the modal cannot be dismissed until
    // the job ends.
    ImGui::OpenPopup("Setup progress");
    centre_next();
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    if (!ImGui::BeginPopupModal("Setup progress", nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse))
        return;
    // Title priority: the job's own title, then the setup texts' title, then "Setup".
    const char *title = m->job_title[0]                                                       ? m->job_title
                        : m->setup_texts && m->setup_texts->title && m->setup_texts->title[0] ? m->setup_texts->title
                                                                                              : "Setup";
    ImGui::TextColored(v4(th.accent), "%s", T(title));
    char buf[400];
    snprintf(buf, sizeof buf, T("Please wait — %s is working. Do not close this window."), title_of(m));
    muted_wrapped(th, buf);
    ImGui::Dummy(ImVec2(0, 14));

    char status[260];
    snprintf(status, sizeof status, "%s", m->job_status_text[0] ? m->job_status_text : T("Working…"));
    // Statuses that start with "WARNING" or contain either "do not close" phrase are drawn in the
    // warning colour.
    bool warning = !strncmp(status, "WARNING", 7) || strstr(status, "Do not close") || strstr(status, "DO NOT");
    float wrap = ImGui::GetContentRegionAvail().x;
    char shown[600];
    launcher_ui_setup_status_fit(status, wrap, 2, shown, sizeof shown);
    float y0 = ImGui::GetCursorPosY();
    coloured_wrapped(warning ? th.warn : th.accent, shown);
    // Reserving exactly two lines keeps the progress bar still when the status changes between one
    // and two lines.
    ImGui::SetCursorPosY(y0 + 2 * ImGui::GetTextLineHeightWithSpacing());
    ImGui::Dummy(ImVec2(0, 8));
    // A negative job_progress means no known fraction, so the bar shows job_spinner instead.
    ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : m->job_spinner, ImVec2(-FLT_MIN, 14), "");
    if (m->setup_error_text[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        coloured_wrapped(th.warn, m->setup_error_text);
    }
    ImGui::EndPopup();
}

void draw_setup_disc_frame(LauncherModel *m, const LauncherTheme &th, const char *const *, int, const char *,
                           const char *)
{
    // The trailing parameters are unnamed and unused; slot count, labels and paths all come from
    // the model.
    int count = launcher_model_disc_count(m);
    int ready = launcher_model_discs_ready_count(m);
    char buf[256];
    snprintf(buf, sizeof buf, T("%d of %d located"), ready, count);
    ImGui::TextColored(v4(ready >= count ? th.ok : th.warn), "%s", buf);
    ImGui::SameLine();
    ImGui::TextColored(v4(th.text_muted), "%s", T("- all discs are required."));
    ImGui::SameLine();
    ImGui::TextColored(v4(th.text_muted), "(?)");
    if (ImGui::IsItemHovered())
        fitted_tooltip("%s", T("Each disc can be a Redump-style .cue with its .bin tracks, a single-file .bin or "
                               ".img, an .iso, a .car or a .chd. Make dumps of your own discs with the redumper "
                               "tool."));
    const ImGuiStyle &st = ImGui::GetStyle();
    float row_h = ImGui::GetFrameHeightWithSpacing();
    // The child's height fits exactly count rows plus padding, so no scrollbar is needed.
    ImGui::BeginChild("##setup_discs", ImVec2(-FLT_MIN, count * row_h + st.WindowPadding.y * 2), ImGuiChildFlags_Border,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened);
    for (int i = 0; i < count; i++) {
        ImGui::PushID(i);
        float x0 = ImGui::GetCursorPosX();
        float width = ImGui::GetContentRegionAvail().x;
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(v4(th.text), "%s", launcher_model_disc_label(m, i));
        ImGui::SameLine();
        // Labels get a 72-pixel column. The path is elided to width - 172, which leaves room for
        // the 88-wide Browse button placed at the right edge.
        ImGui::SetCursorPosX(x0 + 72);
        const char *path = launcher_model_disc_path(m, i);
        if (launcher_model_disc_ready(m, i) && path[0]) {
            char shown[512];
            ImGui::TextColored(v4(th.text), "%s", elide_left(path, width - 100 - 72, shown, sizeof shown));
            if (ImGui::IsItemHovered()) fitted_tooltip("%s", path);
        } else if (launcher_model_disc_suggested_name(m, i)[0]) {
            ImGui::TextColored(v4(th.text_muted), "%s", launcher_model_disc_suggested_name(m, i));
            if (ImGui::IsItemHovered())
                fitted_tooltip(T("Look for a file named:\n%s"), launcher_model_disc_suggested_name(m, i));
        } else {
            ImGui::TextColored(v4(th.text_muted), "%s", T("(not selected)"));
        }
        ImGui::SameLine();
        ImGui::SetCursorPosX(x0 + width - 88);
        if (ImGui::Button(T("Browse"), ImVec2(88, 0))) {
            char title[128];
            snprintf(title, sizeof title, T("Select %s (.cue/.bin/.car/.chd)"), launcher_model_disc_label(m, i));
            request_disc_slot_picker(m, i, title, kDiscPatterns, 6, T("Disc image (.cue .bin .img .iso .car .chd)"),
                                     true);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // The autofill needs one located disc to search beside and is pointless once all are located.
    // The tooltip below explains only the zero-ready case.
    bool can = ready >= 1 && ready < count;
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(T("Find other discs"), ImVec2(150, 28))) {
        int found = launcher_model_autofill_sibling_discs(m);
        if (found > 0)
            snprintf(m->job_status_text, sizeof m->job_status_text, T("Located %d more disc image(s)."), found);
        else
            copy_str(m->job_status_text, sizeof m->job_status_text,
                     T("No sibling disc images found next to the one you picked -- browse for them."));
    }
    ImGui::EndDisabled();
    if (ready == 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        fitted_tooltip("%s", T("Pick one disc first, then this looks for the rest."));
}

void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme &th)
{
    // Nothing draws outside first-run setup, or when neither the modal nor a job is active.
    if (!m || !m->first_run_setup || !(m->setup_modal_open || m->job_running)) return;
    // Polling first lets a job that just finished or started switch between the wizard and the
    // progress modal in this same frame.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, th);
        return;
    }
    if (!m->setup_modal_open) return;
    /* The auto-finish flag closes the dialog as soon as setup can finish. */
    if (m->setup_texts && m->setup_texts->auto_finish && m->action != 3 && launcher_model_can_finish_setup(m)) {
        launcher_model_finish_setup(m);
        return;
    }
    ImGui::OpenPopup("First-run setup");
    ImGuiViewport *vp = ImGui::GetMainViewport();
    // A built-in picker opened from setup takes over the modal's contents and size, instead of
    // opening a second window.
    bool browsing = g_picker.open && g_picker.in_setup;
    centre_next();
    // Width never drops below 520. Height is capped at the picker's height while browsing,
    // otherwise at 92% of the work area.
    ImGui::SetNextWindowSizeConstraints(
        ImVec2(520, 0),
        ImVec2(FLT_MAX, browsing ? launcher_ui_builtin_picker_height(vp->WorkSize.y) : vp->WorkSize.y * 0.92f));
    ImGui::SetNextWindowSize(ImVec2(browsing ? launcher_ui_builtin_picker_width(vp->Size.x) : 640.0f, 0));
    if (!ImGui::BeginPopupModal("First-run setup", nullptr,
                                ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse))
        return;
    if (browsing) {
        draw_builtin_rom_picker_contents(m, th, false);
        ImGui::EndPopup();
        return;
    }
    Kind kind = console_kind(m);
    // The toolchain step replaces every other step until setup_can_continue is set.
    if (m->toolchain_step && !m->setup_can_continue) {
        toolchain_step(m, th);
        ImGui::EndPopup();
        return;
    }
    bool confirm_only = launcher_model_setup_media_confirm_only(m) != 0;
    header(m, th, kind);
    if (m->bios_applies) bios_step(m, th, kind);
    game_file_step(m, th, kind);
    // Confirm-only mode never shows the prepare step.
    if (!confirm_only && (m->disc_prepare_progress || m->disc_prepare)) {
        ImGui::Dummy(ImVec2(0, 10));
        prepare_step(m, th, kind);
    }
    ImGui::Dummy(ImVec2(0, 10));
    if (m->job_status_text[0]) coloured_wrapped(th.ok, m->job_status_text);
    if (m->setup_error_text[0]) coloured_wrapped(th.warn, m->setup_error_text);
    ImGui::Dummy(ImVec2(0, 14));
    buttons(m, th, confirm_only);
    ImGui::EndPopup();
}
