/* launcher_modals.cpp - the launcher frame's modal dialogs, drawn every
 * frame after the footer in a fixed order: "Switch BIOS?", "BIOS not ready
 * to Play", the two FMV rebuild confirmations, the built-in file browser's
 * host, "Skip the launcher on boot?"
 * and "Restore default settings?". Each opens while its model flag is set
 * (a model operation sets it) and its buttons call the model operations
 * that clear it; the two simple confirmations also close themselves on a
 * click. Every dialog is centred on the viewport and sizes itself to its
 * content. */
#include "launcher_ui/launcher_modals.h"

#include <cstdio>

#include "imgui.h"
#include "launcher/consoles/setup_jobs_consoles.h"
#include "launcher/input_capture.h"
#include "launcher/settings_access.h"
#include "launcher_ui/file_browser.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/panel_helpers.h"

// Every visible string and every dialog title goes through this lookup. A translated title is also
// the popup's ID, so the OpenPopup call and the BeginPopupModal call of a frame must pass the same
// translated text.
static const char *T(const char *text) { return launcher_i18n_text(text); }

static ImVec4 col(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The pivot of 0.5, 0.5 puts the window's centre on the viewport's centre. ImGuiCond_Appearing
// applies this only on the frame the dialog appears, so it is not forced back to the centre on
// later frames.
static void centre_next(void)
{
    ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
}

// OpenPopup is called on every frame the model flag is set, not once. False means the popup is not
// showing; the caller must then return without EndPopup, which Dear ImGui requires when
// BeginPopupModal fails.
static bool begin_flag_modal(const char *title, uint8_t flag)
{
    if (flag) ImGui::OpenPopup(title);
    centre_next();
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// Callers pass the flag as it reads after their buttons ran. A button whose model operation
// cleared the flag therefore closes the popup on the same frame. Call this only after
// begin_flag_modal returned true.
static void end_flag_modal(uint8_t flag)
{
    if (!flag) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

/* The body and first button shared by the two BIOS dialogs; `play` picks
 * "BIOS not ready to Play". True when the first button was clicked. */
static bool bios_dialog_body(LauncherModel *m, const LauncherTheme &th, bool play)
{
    // The switch dialog wraps at 420 px past the cursor and the play dialog at 440 px;
    // PopTextWrapPos below restores the wrap.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + (play ? 440 : 420));
    // The model's own note replaces the built-in text only while its prepare path is available.
    // Otherwise the play or switch wording is chosen by `play`.
    const char *note = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_note(m) : nullptr;
    if (note) ImGui::TextUnformatted(note);
    else if (play)
        ImGui::TextUnformatted(T("The selected retail BIOS is not compiled into this build. Generate & rebuild with "
                                 "it (same disc and toolchain), switch to OpenBIOS to Play without rebuilding, or "
                                 "cancel and keep the current selection."));
    else
        ImGui::TextUnformatted(
            T("This retail BIOS is not compiled into the current build yet. Generate & rebuild "
              "will emit its BIOS C and rebuild the game binary with your current disc and "
              "toolchain. OpenBIOS switches never need this \xE2\x80\x94 use Use OpenBIOS instead."));
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text_muted));
    // The play dialog shows the saved setting; the switch dialog shows the path waiting for
    // confirmation. An empty path is shown as OpenBIOS, the same empty path that "Use OpenBIOS"
    // requests.
    const char *path = play ? m->settings.Bios : m->bios_pending_path;
    if (path[0]) {
        ImGui::TextUnformatted(T(play ? "Current selection:" : "Selected:"));
        ImGui::TextWrapped("%s", path);
    } else {
        ImGui::TextUnformatted(T(play ? "Current selection: OpenBIOS" : "Selected: OpenBIOS"));
    }
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    if (m->bios_status_text[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::TextColored(col(th.warn), "%s", m->bios_status_text);
    }
    ImGui::Dummy(ImVec2(0, 12));

    bool clicked;
    // With the prepare path, the model's label is used, falling back to the default label when it
    // is null or empty, and the button is always enabled. Otherwise the button is enabled only
    // when a disc image is chosen and the toolchain was found.
    if (launcher_model_bios_prepare_available(m)) {
        const char *label = launcher_model_bios_prepare_button(m);
        clicked = ImGui::Button(label && label[0] ? label : T("Generate & rebuild\xE2\x80\xA6"), ImVec2(200, 32));
    } else {
        bool rom = m->has_rom && m->rom_path[0];
        bool project = m->toolchain_ok != 0;
        ImGui::BeginDisabled(!(rom && project));
        clicked = ImGui::Button(T("Generate & rebuild\xE2\x80\xA6"), ImVec2(200, 32));
        ImGui::EndDisabled();
        // A disabled item reports no hover unless AllowWhenDisabled is passed. The tooltip says
        // "Select a disc image first" when the toolchain is present but no disc is chosen, and
        // gives the SDK message when the toolchain is missing.
        if (!(rom && project) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            if (project) fitted_tooltip("%s", T(rom ? "Generate is unavailable." : "Select a disc image first"));
            else
                fitted_tooltip("%s", T("Generate is unavailable (project/SDK not found).\nLaunch from Tessary "
                                       "Launcher, or run the game from its source tree (src/current)."));
        }
    }
    // A disabled button never reports a click, so this is true only for an enabled first button.
    return clicked;
}

static void draw_bios_switch(LauncherModel *m, const LauncherTheme &th)
{
    const char *title = T("Switch BIOS?");
    // Clicking the first button accepts the pending switch. "Use OpenBIOS" first cancels the
    // confirmation, then requests the empty path.
    if (!begin_flag_modal(title, m->bios_switch_prompt)) return;
    if (bios_dialog_body(m, th, false)) launcher_model_bios_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Use OpenBIOS"), ImVec2(130, 32))) {
        launcher_model_bios_confirm_cancel(m);
        launcher_model_request_bios_path(m, "");
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) launcher_model_bios_confirm_cancel(m);
    // The flag is read again here, after the buttons, so an accept or cancel that cleared it
    // closes the dialog on this frame.
    end_flag_modal(m->bios_switch_prompt);
}

static void draw_bios_play(LauncherModel *m, const LauncherTheme &th)
{
    const char *title = T("BIOS not ready to Play");
    if (!begin_flag_modal(title, m->bios_play_prompt)) return;
    // Each of the three buttons calls its own play-prompt operation; none of them closes the popup
    // directly.
    if (bios_dialog_body(m, th, true)) launcher_model_bios_play_generate(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Use OpenBIOS"), ImVec2(130, 32))) launcher_model_bios_play_use_openbios(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) launcher_model_bios_play_cancel(m);
    end_flag_modal(m->bios_play_prompt);
}

/* The two rebuild confirmations of the FMV options: a text, a warning, a
 * note and two buttons. */
static void draw_rebuild_confirm(LauncherModel *m, const LauncherTheme &th, const char *title, uint8_t *flag,
                                 const char *text, const char *warning, const char *note, const char *start,
                                 float start_width, void (*accept)(LauncherModel *), void (*cancel)(LauncherModel *))
{
    // The flag arrives as a pointer so that end_flag_modal sees the value the accept or cancel
    // callback left, not a copy taken before the click.
    if (!begin_flag_modal(title, *flag)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    ImGui::TextUnformatted(text);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.warn));
    ImGui::TextUnformatted(warning);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text_muted));
    ImGui::TextUnformatted(note);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    // The start button has a fixed width from the caller (160 px or 180 px), while Cancel is
    // always 100 px.
    if (ImGui::Button(start, ImVec2(start_width, 32))) accept(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) cancel(m);
    end_flag_modal(*flag);
}

static void draw_fmv_confirms(LauncherModel *m, const LauncherTheme &th)
{
    draw_rebuild_confirm(
        m, th, T("Optimize FMV Playback?"), &m->pgo_confirm_open,
        T("This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
          "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
          "generated C is reused; the setup wizard is not run."),
        T("Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
          "relaunches."),
        T("Each peer may run this independently for rollback netplay. Digests must still match."), T("Start training"),
        160, launcher_model_pgo_confirm_accept, launcher_model_pgo_confirm_cancel);
    draw_rebuild_confirm(
        m, th, T("Apply FMV Timing Opt?"), &m->fmv_timing_confirm_open,
        T("This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It "
          "does not disable load-delay and does not run PGO training."),
        T("Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done."),
        T("Both peers need the same load_charge_batch setting for matching rollback digests."), T("Generate & rebuild"),
        180, launcher_model_fmv_timing_confirm_accept, launcher_model_fmv_timing_confirm_cancel);
}

static void draw_picker_host(LauncherModel *m, const LauncherTheme &th)
{
    // This popup is driven by the picker's own state, not a model flag. It is requested on every
    // frame while the picker is open and not in setup.
    if (!g_picker.open || g_picker.in_setup) return;
    const char *id = "##builtin_picker_modal";
    ImGui::OpenPopup(id);
    ImGuiViewport *vp = ImGui::GetMainViewport();
    // ImGuiCond_Always, together with NoMove, recentres the popup on every frame. This matters
    // because its width follows the viewport's width.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    /* A zero height fits the content each frame. */
    ImGui::SetNextWindowSize(ImVec2(launcher_ui_builtin_picker_width(vp->Size.x), 0));
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove)) {
        draw_builtin_rom_picker_contents(m, th, true);
        ImGui::EndPopup();
    }
}

/* A button at least `width` wide that fits its label. */
static bool fitted_button(const char *label, float width)
{
    // Passing true hides any "##" suffix from the measurement, and the frame padding is added on
    // both sides. For example, a 100 px label with 4 px padding needs 108 px, so a 120 px minimum
    // wins; a height of 0 keeps the default frame height.
    float fit = ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
    return ImGui::Button(label, ImVec2(fit > width ? fit : width, 0));
}

/* A confirmation that closes itself when one of its buttons is clicked. */
static void draw_confirm(const char *title, uint8_t flag, const char *text, const char *yes, float yes_width,
                         LauncherModel *m, void (*cancel)(LauncherModel *), void (*confirm)(LauncherModel *))
{
    // Here the flag is a copy taken before the buttons. That is why each button closes the popup
    // itself with CloseCurrentPopup instead of relying on the flag.
    if (flag) ImGui::OpenPopup(title);
    centre_next();
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The wrap position scales with the font. At a 13 px font it lands 364 px from the window's
    // left edge.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28);
    ImGui::TextWrapped("%s", text);
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    // Cancel comes first and is at least 120 px wide; the confirm button follows on the same line.
    if (fitted_button(T("Cancel"), 120)) {
        cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (fitted_button(yes, yes_width)) {
        confirm(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The dialogs are drawn in the same order on every frame. Each one draws only while its own flag
// or picker state asks for it.
void launcher_ui_draw_frame_modals(LauncherModel *m, const LauncherTheme &th)
{
    draw_bios_switch(m, th);
    draw_bios_play(m, th);
    draw_fmv_confirms(m, th);
    draw_picker_host(m, th);
    draw_confirm(T("Skip the launcher on boot?"), m->skip_confirm_open,
                 T("The launcher will no longer appear - the game boots straight in. Set \"SkipLauncher = 0\" in "
                   "config.ini to bring it back."),
                 T("Skip on Boot"), 140, m, launcher_model_skip_cancel, launcher_model_skip_confirm);
    draw_confirm(T("Restore default settings?"), m->restore_defaults_open,
                 T("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
                   "states are not changed."),
                 T("Restore Defaults"), 150, m, launcher_model_cancel_restore_defaults,
                 launcher_model_restore_defaults);
}
