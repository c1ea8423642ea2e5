/* setup_jobs_consoles.cpp - the first-run setup flow of sibling console
 * builds and its background jobs.
 *
 * One job at a time: a start fills the process-wide record g_prep_job and
 * runs prep_thread_main on a detached thread. The worker calls the
 * descriptor's callback for the job's kind (copied into the record at the
 * start), reports progress through prep_progress_cb and publishes its
 * result and then `done`, all under g_prep_lock. The interface thread calls
 * launcher_model_poll_prepare_disc each frame: it takes the progress over
 * into the model and, once the worker is done, the result, and acts on it
 * (the new ROM, the relaunch executable, the BIOS state, the setup dialog).
 * The worker never touches the model. */
#include "launcher/consoles/setup_jobs_consoles.h"
#include "base/own_files.h"

#include <pthread.h>
#include <cstring>
#include <unistd.h>

#include <mutex>

#include "launcher/consoles/disc_set.h"
#include "launcher/setup_jobs.h"

namespace {

// File jobs take input path, output buffer and size, error buffer and size, the progress callback
// and its context; they return nonzero on success.
typedef int (*JobFileFn)(const char *, char *, size_t, char *, size_t, LauncherProgressFn, void *);

struct PrepJob {
    // A null model marks the record free. start_job refuses while a model is set and done is still
    // 0.
    LauncherModel *model; /* null when no job */
    char input[512];
    char output[512];
    char error[256];
    char progress_text[256];
    char toolchain_archive[512];
    // The poller copies only non-negative values into the model, so -1 leaves the bar as it was.
    float progress; /* -1 unknown */
    int kind;
    // Passed to the toolchain callback; only mode 0 also gets toolchain_archive.
    int toolchain_mode; /* 0 archive, 1 download, 2 download update */
    int ok;
    int done;
    // Set by prep_progress_cb, cleared by the poller once it has copied progress and text.
    int progress_updated;
    /* the descriptor's callbacks, copied at the start */
    JobFileFn file_fn;
    int (*plain_fn)(const char *, char *, size_t, char *, size_t);
    int (*toolchain_fn)(int, const char *, char *, size_t, LauncherProgressFn, void *);
    int (*bios_fn)(const char *, char *, size_t, LauncherProgressFn, void *);
};

PrepJob g_prep_job;
std::mutex g_prep_lock;

// Entries follow the job kinds: the rebuild and FMV branch indexes this table by kind directly.
const char *const kMissingCallback[6] = {"No prepare callback.",
                                         "No rebuild callback.",
                                         "No toolchain ensure callback.",
                                         "No PGO optimize callback.",
                                         "No FMV timing optimize callback.",
                                         "No BIOS prepare callback."};

const char *descriptor_text(const LauncherModel *m, int kind, bool done)
{
    // done picks the completion text, else the running status. A kind outside 0..5, no texts or an
    // empty entry give null, and callers then use their own default through or_text.
    if (!m->setup_texts || kind < 0 || kind > 5) return nullptr;
    const char *t = done ? m->setup_texts->done[kind] : m->setup_texts->status[kind];
    return t && t[0] ? t : nullptr;
}

const char *or_text(const char *text, const char *fallback) { return text && text[0] ? text : fallback; }

int requires_prepare(const LauncherModel *m) { return m->setup_texts && m->setup_texts->requires_prepare; }

int has_disc_prepare(const LauncherModel *m) { return m->disc_prepare_progress || m->disc_prepare; }

// A size text of "--" means no usable ROM even when a path is set.
int rom_chosen(const LauncherModel *m) { return m->has_rom && m->rom_path[0] && strcmp(m->rom_size_text, "--") != 0; }

int discs_all_ready(const LauncherModel *m)
{
    // A set of fewer than two discs is always ready; e.g. three discs with two located are not.
    return m->disc_count < 2 || launcher_model_discs_ready_count(m) >= m->disc_count;
}

int disc_based(const LauncherModel *m) { return m->profile && m->profile->disc_based; }

void *prep_thread_main(void *arg)
{
    PrepJob *job = (PrepJob *)arg;
    PrepJob in;
    {
        std::lock_guard<std::mutex> hold(g_prep_lock);
        job->output[0] = job->error[0] = 0;
        job->ok = 0;
        in = *job;
    }
    char output[512] = "", error[256] = "";
    int ok = 0;
    const char *missing = nullptr;
    switch (in.kind) {
    case LAUNCHER_JOB_PREPARE_DISC:
        // Disc prepare prefers the callback with progress and falls back to the plain one; with
        // neither, the missing-callback text becomes the error.
        if (in.file_fn) ok = in.file_fn(in.input, output, sizeof output, error, sizeof error, prep_progress_cb, job);
        else if (in.plain_fn) ok = in.plain_fn(in.input, output, sizeof output, error, sizeof error);
        else missing = kMissingCallback[0];
        break;
    case LAUNCHER_JOB_REBUILD:
    case LAUNCHER_JOB_FMV_PLAYBACK:
    case LAUNCHER_JOB_FMV_TIMING:
        // Rebuild and both FMV kinds have only the progress form, and each gets its own
        // missing-callback text by kind.
        if (in.file_fn) ok = in.file_fn(in.input, output, sizeof output, error, sizeof error, prep_progress_cb, job);
        else missing = kMissingCallback[in.kind];
        break;
    case LAUNCHER_JOB_TOOLCHAIN:
        if (in.toolchain_fn)
            ok = in.toolchain_fn(in.toolchain_mode, in.toolchain_mode == 0 ? in.toolchain_archive : nullptr, error,
                                 sizeof error, prep_progress_cb, job);
        else missing = kMissingCallback[2];
        break;
    case LAUNCHER_JOB_PREPARE_BIOS:
        if (in.bios_fn) ok = in.bios_fn(in.input, error, sizeof error, prep_progress_cb, job);
        else missing = kMissingCallback[5];
        break;
    default: missing = kMissingCallback[0];
    }
    // Forces a terminator in case a callback filled a buffer to its last byte.
    output[sizeof output - 1] = error[sizeof error - 1] = 0;
    // These kinds produce no output path, so "ok" is written as their output on success.
    if (ok && (in.kind == LAUNCHER_JOB_TOOLCHAIN || in.kind == LAUNCHER_JOB_PREPARE_BIOS))
        copy_str(output, sizeof output, "ok");
    std::lock_guard<std::mutex> hold(g_prep_lock);
    // Normalised to 0 or 1 before publishing.
    ok = ok != 0;
    job->ok = ok;
    copy_str(job->output, sizeof job->output, output);
    // A missing callback's text replaces any error the buffers hold.
    copy_str(job->error, sizeof job->error, missing ? missing : error);
    job->done = 1; /* last, under the lock: the poller sees the result with it */
    return nullptr;
}

/* Starts a job of `kind` on `input`; title null keeps the current one. The
 * callback check is the caller's. 1 when the worker runs. */
int start_job(LauncherModel *m, int kind, const char *input, const char *title, const char *status,
              int toolchain_mode = 0)
{
    // The model flag blocks a second start from the same model; the record check below covers a
    // worker still writing it.
    if (m->job_running) return 0;
    {
        std::lock_guard<std::mutex> hold(g_prep_lock);
        if (g_prep_job.model && !g_prep_job.done) {
            /* a worker of an earlier launcher run still writes the record */
            copy_str(m->setup_error_text, sizeof m->setup_error_text, "A setup job is still running.");
            return 0;
        }
        // Cleared whole so no callback of an earlier kind survives; only the pointers for this
        // kind are set.
        memset(&g_prep_job, 0, sizeof g_prep_job);
        g_prep_job.model = m;
        g_prep_job.kind = kind;
        copy_str(g_prep_job.input, sizeof g_prep_job.input, input);
        g_prep_job.progress = -1.0f;
        g_prep_job.toolchain_mode = toolchain_mode;
        copy_str(g_prep_job.toolchain_archive, sizeof g_prep_job.toolchain_archive, m->toolchain_zip_path);
        switch (kind) {
        case LAUNCHER_JOB_PREPARE_DISC:
            g_prep_job.file_fn = m->disc_prepare_progress;
            g_prep_job.plain_fn = m->disc_prepare;
            break;
        case LAUNCHER_JOB_REBUILD: g_prep_job.file_fn = m->rebuild; break;
        case LAUNCHER_JOB_FMV_PLAYBACK: g_prep_job.file_fn = m->fmv_optimize; break;
        case LAUNCHER_JOB_FMV_TIMING: g_prep_job.file_fn = m->fmv_timing_optimize; break;
        case LAUNCHER_JOB_TOOLCHAIN: g_prep_job.toolchain_fn = m->toolchain_ensure; break;
        case LAUNCHER_JOB_PREPARE_BIOS: g_prep_job.bios_fn = m->bios_prepare; break;
        }
    }
    // Model fields change outside the lock: the worker never reads them, and only this thread
    // writes them.
    m->job_running = 1;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    m->setup_error_text[0] = 0;
    // A null title keeps the current one, while "" clears it.
    if (title) copy_str(m->job_title, sizeof m->job_title, title);
    copy_str(m->job_status_text, sizeof m->job_status_text, status);
    pthread_attr_t attr;
    pthread_t thread;
    int started = 0;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        // The worker gets the global record's address, which is also the context it passes to
        // prep_progress_cb.
        started = pthread_create(&thread, &attr, prep_thread_main, &g_prep_job) == 0;
        pthread_attr_destroy(&attr);
    }
    // The record is cleared on failure, so the next start is not blocked and the poller finds no
    // job for this model.
    if (!started) {
        {
            std::lock_guard<std::mutex> hold(g_prep_lock);
            memset(&g_prep_job, 0, sizeof g_prep_job);
        }
        m->job_running = 0;
        copy_str(m->setup_error_text, sizeof m->setup_error_text, "Failed to start prepare thread.");
        m->job_status_text[0] = 0;
    }
    return started;
}

void reopen_setup(LauncherModel *m, int can_continue)
{
    m->setup_reopen = 0;
    m->setup_modal_open = 1;
    // Reopens the setup dialog and clears the pending reopen request. can_continue decides whether
    // the dialog lets the user go on.
    m->setup_can_continue = (uint8_t)can_continue;
}

}   // namespace

void prep_progress_cb(void *job, const char *text, float fraction)
{
    // Runs on the worker thread. A null context is ignored, and an empty text keeps the previous
    // status line.
    PrepJob *j = (PrepJob *)job;
    if (!j) return;
    std::lock_guard<std::mutex> hold(g_prep_lock);
    j->progress = fraction;
    if (text && text[0]) copy_str(j->progress_text, sizeof j->progress_text, text);
    j->progress_updated = 1;
}

/* ---- Setup files ---------------------------------------------------------------- */

void lm_write_setup_sidecars(const LauncherModel *m, const char *rom, const char *bios, const char *const *discs,
                             int count)
{
    static char disc_text[4160];
    copy_str(disc_text, sizeof disc_text, rom);
    // With two or more discs, the disc file gets the newline-joined list, but only when at least
    // one disc opens as a regular file and the whole list fits. Otherwise it gets the ROM path;
    // e.g. "a.cue" and "b.cue" give "a.cue\nb.cue".
    if (count >= 2) {
        int opens = 0;
        size_t len = 0;
        char joined[4160];
        joined[0] = 0;
        for (int i = 0; i < count; i++) {
            FILE *f = lm_open_regular(discs[i], nullptr);
            if (f) {
                fclose(f);
                opens = 1;
            }
            size_t n = strlen(discs[i]);
            // An overflow sets len to the buffer size and stops, so the final check drops the
            // partial list.
            if (len + n + (i ? 1 : 0) >= sizeof joined) {
                len = sizeof joined;
                break;
            }
            if (i) joined[len++] = '\n';
            memcpy(joined + len, discs[i], n);
            len += n;
            joined[len] = 0;
        }
        if (opens && len < sizeof joined) copy_str(disc_text, sizeof disc_text, joined);
    }
    char exe[1024], rel[512];
    // dirs[0] stays null and is always written. The executable directory and the relaunch
    // executable's directory are written when known.
    const char *dirs[3] = {nullptr, launcher_executable_dir(exe, sizeof exe), nullptr};
    if (m->relaunch_exe_path[0]) {
        copy_str(rel, sizeof rel, m->relaunch_exe_path);
        char *slash = strrchr(rel, '/');
        if (slash) {
            *slash = 0;
            // A relaunch path at the root, such as "/game", gives "/" as its directory.
            dirs[2] = rel[0] ? rel : "/";
        }
    }
    for (int d = 0; d < 3; d++) {
        if (d > 0 && !dirs[d]) continue;
        lm_write_sidecar_in_dir(dirs[d], OWN_FILE_ROM_CFG, rom);
        lm_write_sidecar_in_dir(dirs[d], OWN_FILE_DISC_CFG, disc_text);
        lm_write_sidecar_in_dir(dirs[d], OWN_FILE_BIOS_CFG, bios);
    }
}

void lm_bios_revert_uncommitted(LauncherModel *m)
{
    // Only an armed revert acts: it restores the previous BIOS, disarms, refreshes the BIOS status
    // and rewrites the setup files.
    if (!m || !m->bios_revert_armed) return;
    copy_str(m->settings.Bios, sizeof m->settings.Bios, m->bios_revert_path);
    m->bios_revert_armed = 0;
    m->bios_revert_path[0] = 0;
    m->bios_pending_path[0] = 0;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

/* ---- Gates ------------------------------------------------------------------------ */

int launcher_model_setup_media_confirm_only(const LauncherModel *m)
{
    // Setup only confirms media when no prepare step is required but a disc prepare callback
    // exists.
    return m && m->first_run_setup && !requires_prepare(m) && has_disc_prepare(m);
}

int launcher_model_setup_needs_bios_regen(const LauncherModel *m)
{
    return m && m->first_run_setup && m->bios_applies && m->settings.Bios[0] && m->bios_needs_build;
}

int launcher_model_bios_prepare_available(const LauncherModel *m)
{
    return m && m->first_run_setup && m->bios_prepare != nullptr;
}

const char *launcher_model_bios_prepare_title(const LauncherModel *m)
{
    return or_text(m ? m->bios_prepare_title : nullptr, "Prepare this BIOS");
}

const char *launcher_model_bios_prepare_note(const LauncherModel *m)
{
    return or_text(m ? m->bios_prepare_note : nullptr,
                   "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                   "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.");
}

const char *launcher_model_bios_prepare_button(const LauncherModel *m)
{
    return or_text(m ? m->bios_prepare_button : nullptr, "Prepare BIOS");
}

const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m)
{
    // Checks run in order and the first reason found is returned. A BIOS prepare callback skips
    // the disc checks, since that path needs no disc.
    if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
    if (m->job_running) return "Wait for the current job to finish";
    if (m->bios_prepare) return nullptr;
    if (!has_disc_prepare(m)) return "Generate is unavailable (project/SDK not found)";
    if (!rom_chosen(m)) return "Select a disc image first";
    if (!discs_all_ready(m)) return "Locate every disc of the set first";
    // Only identity states 0 and 3 block here; finishing setup needs state 1.
    if (disc_based(m) && (m->disc_identity.state == 0 || m->disc_identity.state == 3)) return "Disc image not accepted";
    return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel *m)
{
    return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

int launcher_model_can_finish_setup(const LauncherModel *m)
{
    // A running job, no ROM or an unready BIOS block finishing. Disc-based sets also need every
    // disc, an accepted identity and, with netplay, a disc id.
    if (!m || m->job_running || !rom_chosen(m)) return 0;
    if (m->bios_applies && !m->bios_ok) return 0;
    if (!discs_all_ready(m)) return 0;
    if (requires_prepare(m) && !m->media_prepared) return 0;
    if (disc_based(m)) {
        if (m->disc_identity.state != 1) return 0;
        if (m->netplay_enabled && !m->disc_identity.disc_id) return 0;
    }
    return 1;
}

int launcher_model_can_advance_toolchain(const LauncherModel *m)
{
    // Without a toolchain step, advancing is always allowed.
    if (!m || !m->first_run_setup || !m->toolchain_step) return 1;
    if (m->job_running) return 0;
    // A working toolchain with no update pending, or with the update skipped, can advance.
    // Otherwise a job must be startable: automatic download or a chosen zip.
    if (m->toolchain_ok && (!m->toolchain_update_offered || m->toolchain_update_skipped)) return 1;
    return m->toolchain_auto_download || m->toolchain_zip_path[0];
}

/* ---- Actions ---------------------------------------------------------------------- */

void launcher_model_finish_setup(LauncherModel *m)
{
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->setup_modal_open = 0;
    m->job_status_text[0] = 0;
    m->setup_error_text[0] = 0;
}

void launcher_model_skip_toolchain_update(LauncherModel *m)
{
    // Only valid while an update is offered for a working toolchain during setup; the current
    // toolchain is then kept and setup may continue.
    if (!m || !m->first_run_setup || !m->toolchain_step || !m->toolchain_ok || !m->toolchain_update_offered) return;
    m->toolchain_update_skipped = 1;
    m->setup_can_continue = 1;
    m->setup_error_text[0] = 0;
    copy_str(m->job_status_text, sizeof m->job_status_text, "Keeping current toolchain — continue with BIOS and disc.");
}

void launcher_model_start_ensure_toolchain(LauncherModel *m)
{
    if (!m || m->job_running) return;
    // Without a toolchain step the toolchain counts as ready at once.
    if (!m->first_run_setup || !m->toolchain_step) {
        m->toolchain_ok = 1;
        m->setup_can_continue = 1;
        return;
    }
    int keep = m->toolchain_ok && (!m->toolchain_update_offered || m->toolchain_update_skipped);
    // Keeps a working toolchain when no unskipped update is pending. When none works yet, the
    // probe gets one chance to find an installed one before a job starts.
    if (keep || (!m->toolchain_ok && m->toolchain_probe && m->toolchain_probe(m))) {
        m->toolchain_ok = 1;
        m->setup_can_continue = 1;
        m->setup_error_text[0] = 0;
        copy_str(m->job_status_text, sizeof m->job_status_text, "Using existing portable toolchain.");
        return;
    }
    if (!m->toolchain_ensure) {
        copy_str(m->setup_error_text, sizeof m->setup_error_text, "Toolchain install is not available in this build.");
        return;
    }
    if (!m->toolchain_auto_download && !m->toolchain_zip_path[0]) {
        copy_str(m->setup_error_text, sizeof m->setup_error_text,
                 "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    // Mode 0 installs from the zip whenever automatic download is off. With download, an offered
    // update for a working toolchain gives 2, else 1; e.g. ok, update offered and auto-download
    // give mode 2, "Updating build tools…".
    int mode = !m->toolchain_auto_download ? 0 : m->toolchain_ok && m->toolchain_update_offered ? 2 : 1;
    const char *title = mode == 2 ? "Updating build tools…" : "Installing build tools…";
    const char *status = mode == 2   ? "Downloading toolchain update…"
                         : mode == 1 ? "Downloading portable cmake/clang…"
                                     : "Installing toolchain from zip…";
    // The job input is empty; the toolchain job uses mode and archive instead.
    start_job(m, LAUNCHER_JOB_TOOLCHAIN, "", title, or_text(descriptor_text(m, LAUNCHER_JOB_TOOLCHAIN, false), status),
              mode);
}

void launcher_model_start_prepare_disc(LauncherModel *m, const char *path)
{
    if (!m || !path || !path[0] || m->job_running || !has_disc_prepare(m)) return;
    // A different path becomes the ROM first, and the setup files are written before the job
    // starts, so they name the disc being prepared.
    if (strcmp(path, m->rom_path) != 0) launcher_model_set_rom(m, path);
    lm_persist_setup_sidecars(m);
    start_job(m, LAUNCHER_JOB_PREPARE_DISC, path, "",
              or_text(descriptor_text(m, LAUNCHER_JOB_PREPARE_DISC, false), "Preparing disc image…"));
}

int launcher_model_begin_rebuild_locked(LauncherModel *m, const char *status)
{
    if (!m) return 0;
    // The null title keeps the current one. The poller uses this to chain a build after disc
    // prepare with its title unchanged.
    return start_job(m, LAUNCHER_JOB_REBUILD, m->rom_path, nullptr, status);
}

void launcher_model_start_rebuild(LauncherModel *m)
{
    if (!m || m->job_running || !m->rebuild) return;
    if (!m->has_rom || !m->rom_path[0]) {
        copy_str(m->setup_error_text, sizeof m->setup_error_text, "Select a ROM before rebuilding.");
        return;
    }
    // The title is cleared here, so a rebuild started from the panel shows no earlier job's title.
    copy_str(m->job_title, sizeof m->job_title, "");
    launcher_model_begin_rebuild_locked(m, or_text(descriptor_text(m, LAUNCHER_JOB_REBUILD, false), "Building game…"));
}

void launcher_model_request_pgo_optimize(LauncherModel *m)
{
    // Only opens the confirmation; the job starts in pgo_confirm_accept.
    if (m && !m->job_running && m->fmv_optimize) m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel *m)
{
    if (m) m->pgo_confirm_open = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel *m)
{
    if (!m) return;
    // The confirmation closes even when the job then cannot start.
    m->pgo_confirm_open = 0;
    if (m->job_running || !m->fmv_optimize) return;
    if (!m->has_rom || !m->rom_path[0]) {
        copy_str(m->setup_error_text, sizeof m->setup_error_text, "Select a disc image before optimizing FMV.");
        return;
    }
    start_job(m, LAUNCHER_JOB_FMV_PLAYBACK, m->rom_path, "Optimize FMV Playback",
              or_text(descriptor_text(m, LAUNCHER_JOB_FMV_PLAYBACK, false),
                      "Optimizing FMV (instrument → train → rebuild)…"));
}

void launcher_model_request_fmv_timing_optimize(LauncherModel *m)
{
    if (m && !m->job_running && m->fmv_timing_optimize) m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m)
{
    if (m) m->fmv_timing_confirm_open = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel *m)
{
    if (!m) return;
    m->fmv_timing_confirm_open = 0;
    if (m->job_running || !m->fmv_timing_optimize) return;
    if (!m->has_rom || !m->rom_path[0]) {
        copy_str(m->setup_error_text, sizeof m->setup_error_text, "Select a disc image before applying FMV timing.");
        return;
    }
    start_job(m, LAUNCHER_JOB_FMV_TIMING, m->rom_path, "Apply FMV Timing Opt",
              or_text(descriptor_text(m, LAUNCHER_JOB_FMV_TIMING, false), "Regenerating sources and rebuilding…"));
}

int launcher_model_begin_bios_prepare(LauncherModel *m)
{
    if (!m || !m->bios_prepare || !m->settings.Bios[0]) return 0;
    return start_job(
        m, LAUNCHER_JOB_PREPARE_BIOS, m->settings.Bios, launcher_model_bios_prepare_title(m),
        or_text(descriptor_text(m, LAUNCHER_JOB_PREPARE_BIOS, false), "Compiling your BIOS for this build…"));
}

void lm_setup_bios_generate(LauncherModel *m)
{
    m->setup_modal_open = 0;
    m->bios_switch_prompt = 0;
    m->bios_play_prompt = 0;
    // A BIOS prepare callback takes priority whenever a BIOS is set; no toolchain or disc is
    // needed then.
    if (m->bios_prepare && m->settings.Bios[0]) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    if (m->toolchain_step) {
        // The probe runs only while the toolchain is not yet known to work.
        if (!m->toolchain_ok && m->toolchain_probe) m->toolchain_ok = m->toolchain_probe(m) != 0;
        if (!m->toolchain_ok) {
            // Without a toolchain, setup reopens with continue disabled when a reopen was asked or
            // preparation is required; otherwise the uncommitted BIOS choice is reverted.
            if (m->setup_reopen || requires_prepare(m)) reopen_setup(m, 0);
            else lm_bios_revert_uncommitted(m);
            return;
        }
    }
    if (m->has_rom && m->rom_path[0] && has_disc_prepare(m)) {
        lm_persist_setup_sidecars(m);
        char path[512];
        copy_str(path, sizeof path, m->rom_path);
        start_job(m, LAUNCHER_JOB_PREPARE_DISC, path, "",
                  or_text(descriptor_text(m, LAUNCHER_JOB_PREPARE_DISC, false), "Preparing disc image…"));
        return;
    }
    // With nothing to run, the BIOS choice is committed and setup reopens allowing continue.
    lm_bios_drop_revert(m);
    reopen_setup(m, 1);
}

void launcher_model_setup_start_bios_regen(LauncherModel *m)
{
    if (!launcher_model_can_start_bios_regen(m)) return;
    // Records that the dialog was open, so the job's result reopens it.
    if (m->setup_modal_open) m->setup_reopen = 1;
    lm_bios_kick_generate(m);
}

void launcher_model_bios_play_generate(LauncherModel *m)
{
    if (!m || m->job_running) return;
    m->bios_play_prompt = 0;
    lm_bios_kick_generate(m);
}

/* ---- Polling ---------------------------------------------------------------------- */

void launcher_model_poll_prepare_disc(LauncherModel *m)
{
    if (!m || !m->job_running) return;
    // The spinner phase advances 0.02 per poll and wraps to 0 after passing 1, about fifty polls
    // per turn.
    m->job_spinner += 0.02f;
    if (m->job_spinner > 1.0f) m->job_spinner = 0.0f;
    int done = 0, kind = 0, ok = 0;
    char output[512], error[256];
    {
        std::lock_guard<std::mutex> hold(g_prep_lock);
        // A free record, or one started by another model, is left alone.
        if (g_prep_job.model != m) return;
        if (g_prep_job.progress_updated) {
            if (g_prep_job.progress >= 0.0f) m->job_progress = g_prep_job.progress;
            if (g_prep_job.progress_text[0])
                copy_str(m->job_status_text, sizeof m->job_status_text, g_prep_job.progress_text);
            g_prep_job.progress_updated = 0;
        }
        if (g_prep_job.done) {
            done = 1;
            kind = g_prep_job.kind;
            ok = g_prep_job.ok;
            copy_str(output, sizeof output, g_prep_job.output);
            copy_str(error, sizeof error, g_prep_job.error);
            // The record is freed while still locked, so a new job can start as soon as the result
            // is handled.
            memset(&g_prep_job, 0, sizeof g_prep_job);
        }
    }
    if (!done) return;
    m->job_running = 0;
    m->job_progress = -1.0f;
    int reopen = 0;
    static const char *const kFailed[6] = {"Disc prepare failed.",      "Rebuild failed.",
                                           "Toolchain install failed.", "FMV optimize failed.",
                                           "FMV timing apply failed.",  "BIOS prepare failed."};
    // Built kinds must return an output path (the new executable) and disc prepare the new ROM
    // path. Toolchain and BIOS jobs succeed on ok alone.
    int built = kind == LAUNCHER_JOB_REBUILD || kind == LAUNCHER_JOB_FMV_PLAYBACK || kind == LAUNCHER_JOB_FMV_TIMING;
    int success = ok && (!built || output[0]) && (kind != LAUNCHER_JOB_PREPARE_DISC || output[0]);
    if (!success) {
        // A failed toolchain install keeps the BIOS choice; any other failure reverts an
        // uncommitted one.
        if (kind != LAUNCHER_JOB_TOOLCHAIN) lm_bios_revert_uncommitted(m);
        m->job_status_text[0] = 0;
        // The callback's error text, else the kind's generic failure text.
        copy_str(m->setup_error_text, sizeof m->setup_error_text, or_text(error, kFailed[kind]));
        reopen = 1;
    } else if (kind == LAUNCHER_JOB_PREPARE_BIOS) {
        lm_bios_drop_revert(m);
        launcher_model_refresh_bios_status(m);
        m->setup_error_text[0] = 0;
        copy_str(m->job_status_text, sizeof m->job_status_text, or_text(descriptor_text(m, kind, true), "BIOS ready."));
        reopen = 1;
    } else if (kind == LAUNCHER_JOB_TOOLCHAIN) {
        m->toolchain_ok = 1;
        m->toolchain_update_offered = 0;
        m->toolchain_update_skipped = 0;
        m->setup_can_continue = 1;
        copy_str(m->job_status_text, sizeof m->job_status_text, "Build tools ready — continue with BIOS and disc.");
    } else if (built) {
        static const char *const kDone[5] = {nullptr, "Build complete.", nullptr, "FMV optimize complete.",
                                             "FMV timing applied."};
        static const char *const kRestart[5] = {nullptr, "Build complete — restarting…", nullptr,
                                                "FMV optimize complete — restarting…",
                                                "FMV timing applied — restarting…"};
        // For built kinds the output is the executable to relaunch, and the setup files are
        // rewritten to name it.
        copy_str(m->relaunch_exe_path, sizeof m->relaunch_exe_path, output);
        lm_bios_drop_revert(m);
        lm_persist_setup_sidecars(m);
        m->media_prepared = 1;
        // With relaunch_after_build, the status says restarting and action is set to 3; otherwise
        // the completion text is shown.
        if (m->setup_texts && m->setup_texts->relaunch_after_build) {
            copy_str(m->job_status_text, sizeof m->job_status_text, kRestart[kind]);
            m->action = 3;
        } else {
            copy_str(m->job_status_text, sizeof m->job_status_text,
                     or_text(descriptor_text(m, kind, true), kDone[kind]));
        }
    } else { /* a prepared disc */
        // The prepared disc's output path becomes the ROM.
        launcher_model_set_rom(m, output);
        if (m->setup_texts && m->setup_texts->chain_build) {
            // With chain_build the rebuild starts at once and the return skips the rest. The BIOS
            // revert stays armed and setup_reopen stays set until the build's own result is
            // handled.
            launcher_model_begin_rebuild_locked(m, "Sources ready — starting build…");
            return;
        }
        lm_bios_drop_revert(m);
        m->media_prepared = 1;
        copy_str(m->job_status_text, sizeof m->job_status_text, or_text(descriptor_text(m, kind, true), "Disc ready."));
    }
    // Only failures and BIOS prepare reopen setup, and only when a reopen was asked or preparation
    // is required; the request is cleared either way.
    if (reopen && (m->setup_reopen || requires_prepare(m))) reopen_setup(m, 1);
    m->setup_reopen = 0;
}
