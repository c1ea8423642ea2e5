/* mod_prepare.cpp - committing the mod selection before play: the
 * synchronous commit with its BIOS re-check, the PLAY step, the idle
 * preparation for providers that prepare in the background, and the commit
 * worker. The loop (launcher_ui/launcher_prepare.cpp) polls the worker and
 * shows "Preparing game" while it runs; see mod_prepare.h for the result
 * codes and the threading rule. */
#include "launcher/mod_prepare.h"

#include <cstring>

#include <exception>

#include "launcher/launcher_types.h"
#include "mods/mod_provider.h"

// Not assigned or read in this file.
LauncherModPreparation *g_mod_prep;

static const char kFailed[] = "The mod operation failed.";

/* The provider's error text, or the generic one when it has none. */
static const char *provider_error(const char *(*error)(void *), void *user)
{
    // A missing error callback, a null result and an empty string all give kFailed.
    const char *e = error ? error(user) : nullptr;
    return e && e[0] ? e : kFailed;
}

static const char *exception_text(const std::exception &e)
{
    const char *w = e.what();
    return w && w[0] ? w : kFailed;
}

/* ---- The worker ----------------------------------------------------------- */

static void commit_worker(LauncherModCommitJob *job)
{
    // Every outcome (a return value, a std::exception, or any other throw) sets ok and error_text
    // before done is stored, so done never appears without a result.
    try {
        int r = job->commit(job->user, job->rom_path.c_str());
        job->ok = r != 0;
        if (!job->ok) copy_str(job->error_text, sizeof job->error_text, provider_error(job->error, job->user));
    } catch (const std::exception &e) {
        job->ok = 0;
        copy_str(job->error_text, sizeof job->error_text, exception_text(e));
    } catch (...) {
        job->ok = 0;
        copy_str(job->error_text, sizeof job->error_text, "The mod operation raised an exception.");
    }
    // The release store makes ok and error_text visible to a thread that reads done with acquire
    // ordering.
    job->done.store(1, std::memory_order_release);
}

void LauncherModCommitJob::start()
{
    // start_requested is cleared first, so each queue starts at most one thread and repeated calls
    // do nothing.
    if (!start_requested) return;
    start_requested = 0;
    try {
        thread = std::thread(commit_worker, this);
    } catch (const std::exception &e) {
        ok = 0;
        copy_str(error_text, sizeof error_text, exception_text(e));
        done.store(1, std::memory_order_release);
    }
}

LauncherModCommitJob::~LauncherModCommitJob()
{
    // Destroying a joinable std::thread calls std::terminate. Joining here means destruction waits
    // for a commit that is still running.
    if (thread.joinable()) thread.join();
}

/* ---- The preparation -------------------------------------------------------- */

/* A callback or a string copy raised on the UI thread. */
static int prep_exception(LauncherModPreparation *prep, const char *text)
{
    copy_str(prep->error_text, sizeof prep->error_text, text);
    prep->failed = 1;
    return MOD_PREP_FAILED;
}

int LauncherModPreparation::queue(const OstrelLauncherCModProvider *p, const char *path, int launch)
{
    launch_after = launch ? 1 : 0;
    // launch_after is set even when queuing is refused. A running job refuses, so its fields are
    // never rewritten under the worker.
    if (!p || !p->commit || job.running) return MOD_PREP_FAILED;
    job.rom_path = path ? path : "";
    job.commit = p->commit;
    job.error = p->error;
    job.user = p->user;
    job.error_text[0] = 0;
    job.ok = 0;
    // A relaxed store is enough here: no worker exists yet, and starting the thread later
    // synchronizes with it.
    job.done.store(0, std::memory_order_relaxed);
    job.running = 1;
    // The job is only flagged here; start() creates the thread.
    job.start_requested = 1;
    return MOD_PREP_QUEUED;
}

int LauncherModPreparation::request(const OstrelLauncherCModProvider *p, const char *path, int launch)
{
    try {
        error_text[0] = 0;
        // A prepare result of 0 means the commit must still run, so it is queued; 1 means ready;
        // anything else is a failure. A missing prepare counts as 0.
        int r = p && p->prepare ? p->prepare(p->user, path ? path : "") : 0;
        if (r == 0) return queue(p, path, launch);
        if (r == 1) return MOD_PREP_READY;
        copy_str(error_text, sizeof error_text, provider_error(p->error, p->user));
        return MOD_PREP_FAILED;
    } catch (const std::exception &e) {
        return prep_exception(this, exception_text(e));
    } catch (...) {
        return prep_exception(this, "The mod preparation callback raised an exception.");
    }
}

int LauncherModPreparation::launch(const OstrelLauncherCModProvider *p, int synchronous, const char *path)
{
    // While a job runs, further PLAY requests only report that it is queued.
    if (job.running) return MOD_PREP_QUEUED;
    failed = 0;
    error_text[0] = 0;
    if (!p || !p->commit) return MOD_PREP_READY;
    try {
        // This path commits on the calling thread.
        if (synchronous || !p->async_prepare) {
            if (p->commit(p->user, path ? path : "")) return MOD_PREP_READY;
            copy_str(error_text, sizeof error_text, provider_error(p->error, p->user));
            return MOD_PREP_FAILED;
        }
        if (!p->prepare || !p->prepare_token) return queue(p, path, 1);
        // Provider, path and token are recorded so prepare_if_changed sees this pair as already
        // requested.
        token = p->prepare_token(p->user);
        rom_path = path ? path : "";
        provider = p;
        valid = 1;
        failed = 0;
        return request(p, path, 1);
    } catch (const std::exception &e) {
        return prep_exception(this, exception_text(e));
    } catch (...) {
        return prep_exception(this, "The mod preparation callback raised an exception.");
    }
}

int LauncherModPreparation::prepare_if_changed(const OstrelLauncherCModProvider *p, int skip, const char *path)
{
    if (!p || skip || job.running || !p->async_prepare || !p->commit || !p->prepare || !path || !p->prepare_token ||
        !path[0])
        return MOD_PREP_NOTHING;
    // A pair that failed is not retried on idle frames until the path or provider changes; the
    // token is not consulted.
    if (failed && valid && provider == p && rom_path == path) return MOD_PREP_NOTHING;
    try {
        void *t = p->prepare_token(p->user);
        // A changed token with the same provider and path means a new request.
        if (valid && provider == p && rom_path == path && token == t) return MOD_PREP_NOTHING;
        rom_path = path;
        provider = p;
        token = t;
        valid = 1;
        failed = 0;
        // The 0 for launch means idle preparation never starts the game.
        return request(p, path, 0);
    } catch (const std::exception &e) {
        prep_exception(this, exception_text(e));
    } catch (...) {
        prep_exception(this, "The mod preparation callback raised an exception.");
    }
    /* Remember the pair so that idle frames do not try it again. */
    try {
        // The string assignment can itself throw, hence the clear.
        rom_path = path;
    } catch (...) {
        rom_path.clear();
    }
    provider = p;
    token = nullptr;
    valid = 1;
    return MOD_PREP_FAILED;
}

// The preparation's own error is preferred over the worker's.
const char *LauncherModPreparation::error_message() const { return error_text[0] ? error_text : job.error_text; }

/* ---- The synchronous commit and the PLAY step ------------------------------- */

bool mod_commit_launch(LauncherModel *m)
{
    // A null model counts as success.
    if (!m) return true;
    const OstrelLauncherCModProvider *p = m->mod_provider;
    if (p && p->commit) {
        int ok = 0;
        const char *why = nullptr;
        try {
            ok = p->commit(p->user, launcher_model_effective_rom_path(m));
            if (!ok) why = provider_error(p->error, p->user);
        } catch (const std::exception &e) {
            why = exception_text(e);
        } catch (...) {
            why = "The mod operation raised an exception.";
        }
        if (!ok) {
            copy_str(m->mod_status, sizeof m->mod_status, why);
            return false;
        }
    }
    // The BIOS check runs only after a successful commit or when there is no commit, and uses
    // freshly refreshed status.
    if (m->bios_applies && m->bios_verify) {
        launcher_model_refresh_bios_status(m);
        if (!m->bios_ok) {
            copy_str(m->mod_status, sizeof m->mod_status, m->bios_status_text);
            return false;
        }
    }
    return true;
}

int launcher_mod_prepare_play(LauncherModel *m, LauncherModPreparation *prep)
{
    if (!m) return MOD_PREP_FAILED;
    // Without a preparation object, the commit runs synchronously and action 1 is set on success.
    if (!prep) {
        if (!mod_commit_launch(m)) return MOD_PREP_FAILED;
        m->action = 1;
        return MOD_PREP_READY;
    }
    // host_keeps_settings_file is passed as the synchronous flag.
    int r = prep->launch(m->mod_provider, m->host_keeps_settings_file, launcher_model_effective_rom_path(m));
    if (r == MOD_PREP_READY) {
        m->mod_status[0] = 0;
        m->action = 1;
    } else if (r == MOD_PREP_FAILED) {
        copy_str(m->mod_status, sizeof m->mod_status, prep->error_message());
        // A QUEUED result changes neither mod_status nor the view.
        launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
    }
    return r;
}
