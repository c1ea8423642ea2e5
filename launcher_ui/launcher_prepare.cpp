/* launcher_prepare.cpp - the launcher loop's side of the mod commit before
 * play (launcher/mod_prepare.cpp holds the commit itself): the worker's poll,
 * the "Preparing game" window, the idle preparation and the end-of-loop
 * rule. Everything here runs on the UI thread; the worker's result is read
 * only after its done flag reads 1 with acquire order. */
#include "launcher_ui/launcher_prepare.h"

#include <cmath>

#include "imgui.h"
#include "launcher_ui/launcher_loop.h"

// Drives the mod-commit worker from the UI loop. Begin resets the shared state and publishes it
// through g_mod_prep. Idle runs the background preparation and starts a requested worker. Poll
// joins a finished worker and turns its result into play, quit or an error shown on the mods view.
// End settles a window closed with no action and waits for the thread before clearing g_mod_prep.
void launcher_ui_prepare_begin(LaunchCommitState *st)
{
    // A thread left from an earlier run is joined so that no joinable thread remains once the
    // flags are reset.
    if (st->prep.job.thread.joinable()) st->prep.job.thread.join();
    st->prep.job.done.store(0, std::memory_order_relaxed);
    st->prep.job.running = st->prep.job.start_requested = st->prep.job.ok = 0;
    st->prep.valid = st->prep.failed = st->prep.launch_after = 0;
    st->prep.provider = nullptr;
    st->prep.token = nullptr;
    st->prep.error_text[0] = st->prep.job.error_text[0] = 0;
    st->close_when_done = 0;
    g_mod_prep = &st->prep;
}

int launcher_ui_prepare_poll(LaunchCommitState *st, LauncherPlatform *platform, LauncherModel *m)
{
    LauncherModCommitJob &job = st->prep.job;
    // While no job runs, or its done flag has not reached 1, the state is untouched and 0 is
    // returned. The acquire load lets the worker's ok and error_text be read below.
    if (!job.running || job.done.load(std::memory_order_acquire) != 1) return 0;
    if (job.thread.joinable()) job.thread.join();
    job.running = 0;
    // A quit requested during the job, or a close noted when it started, wins over its result, and
    // the loop ends with quit_requested set.
    if (st->close_when_done || platform->quit_requested) {
        platform->quit_requested = 1;
    } else if (job.ok) {
        m->mod_status[0] = 0;
        // A successful commit starts play only when launch_after was set. Otherwise it just clears
        // the status.
        if (st->prep.launch_after) m->action = 1;
    } else {
        copy_str(m->mod_status, sizeof m->mod_status, job.error_text);
        launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
    }
    return platform->quit_requested || m->action;
}

void launcher_ui_prepare_draw(const LaunchCommitState *st)
{
    ImGuiViewport *vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(g_th.bg.r, g_th.bg.g, g_th.bg.b, g_th.bg.a));
    ImGui::Begin("Preparing game##launch_commit", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse);
    ImGui::TextUnformatted("Preparing your game...");
    /* An indeterminate bar: a third of the track sweeping to and fro. */
    ImVec2 p = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x, h = 12;
    ImGui::Dummy(ImVec2(w, h));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImU32 track = ImGui::GetColorU32(ImVec4(g_th.button.r, g_th.button.g, g_th.button.b, g_th.button.a));
    ImU32 fill = ImGui::GetColorU32(ImVec4(g_th.accent.r, g_th.accent.g, g_th.accent.b, g_th.accent.a));
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), track, g_th.radius);
    // t is a triangle wave between 0 and 1 with a period of 2/0.6, about 3.3 seconds; at a time of
    // 1 s it is |0.6 - 1| = 0.4. Its left edge goes no further than two thirds of the width, so
    // the third-wide fill stays on the track.
    float t = (float)fabs(fmod(ImGui::GetTime() * 0.6, 2.0) - 1.0);
    float x0 = p.x + t * w * 2 / 3;
    dl->AddRectFilled(ImVec2(x0, p.y), ImVec2(x0 + w / 3, p.y + h), fill, g_th.radius);
    ImGui::TextWrapped("%s", st->close_when_done ? "Closing when preparation finishes."
                                                 : "Checking and preparing your selected content. Please wait.");
    ImGui::End();
    ImGui::PopStyleColor();
}

void launcher_ui_prepare_idle(LaunchCommitState *st, LauncherPlatform *platform, LauncherModel *m)
{
    LauncherView v = m->view;
    // Idle preparation runs only when the launcher is otherwise quiet. That means no worker, no
    // pending action or quit, a ROM loaded, no other job, none of the netplay views, no active
    // widget and no open popup.
    if (!st->prep.job.running && !m->action && !platform->quit_requested && m->has_rom && !m->job_running &&
        v != LAUNCHER_VIEW_NETPLAY_SERVER && v != LAUNCHER_VIEW_LOBBY && v != LAUNCHER_VIEW_NETPLAY_MODE &&
        v != LAUNCHER_VIEW_NETPLAY_SIGNIN && !ImGui::IsAnyItemActive() &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
        int r = st->prep.prepare_if_changed(m->mod_provider, m->host_keeps_settings_file,
                                            launcher_model_effective_rom_path(m));
        // Any other result of prepare_if_changed leaves the status as it was.
        if (r == MOD_PREP_READY) {
            m->mod_status[0] = 0;
        } else if (r == MOD_PREP_FAILED) {
            copy_str(m->mod_status, sizeof m->mod_status, st->prep.error_message());
            launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
        }
    }
    // A requested start is honoured even when the idle test above failed. A quit already pending
    // makes poll end the loop once the job finishes.
    if (st->prep.job.start_requested) {
        if (platform->quit_requested) st->close_when_done = 1;
        st->prep.job.start();
    }
}

void launcher_ui_prepare_end(LaunchCommitState *st, LauncherPlatform *platform, LauncherModel *m)
{
    // With the host keeping the settings file, the commit runs synchronously here before action 1.
    // Otherwise action 2 is set and no commit runs.
    if (platform->quit_requested && !m->action) {
        if (m->host_keeps_settings_file) {
            mod_commit_launch(m);
            m->action = 1;
        } else {
            m->action = 2;
        }
    }
    // Waits for any worker before the published pointer is cleared.
    if (st->prep.job.thread.joinable()) st->prep.job.thread.join();
    g_mod_prep = nullptr;
}
