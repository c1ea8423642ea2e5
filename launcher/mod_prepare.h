/* mod_prepare.h - committing the mod selection before play.
 *
 * Before the game starts, the mod provider's `commit` validates the mods
 * page's selection against the chosen ROM and writes it for the game. The
 * launcher does that synchronously on the UI thread (the PLAY handler, and
 * the loop's exit in RESUME mode), or, for a provider that offers background
 * preparation (`async_prepare`, `prepare`, `prepare_token`), prepares while
 * the launcher is idle and runs the commit on one worker thread while the
 * loop shows its "Preparing game" window (launcher_ui/launcher_prepare.cpp).
 *
 * Result codes of launch, request, queue and prepare_if_changed:
 *   0 nothing was done (only prepare_if_changed), 1 ready (committed, or
 *   prepared already), 2 the commit is queued or running on the worker,
 *   3 failed (text in the preparation's error_text, or when that is empty in
 *   the job's error_text: LauncherModPreparation::error_message).
 *
 * Threads: the worker calls only the copied commit and error callbacks and
 * writes only ok, the job's error_text and, last, done (release order). The
 * UI thread reads done with acquire order and touches the rest only after
 * seeing 1, then joins. */
#pragma once

#include <cstdint>

#include <atomic>
#include <string>
#include <thread>

struct OstrelLauncherCModProvider;
struct LauncherModel;

enum {
    MOD_PREP_NOTHING = 0,
    MOD_PREP_READY = 1,
    MOD_PREP_QUEUED = 2,
    MOD_PREP_FAILED = 3,
};

/* The worker's job. Value-initialise it (LauncherModCommitJob job{}). */
struct LauncherModCommitJob {
    std::thread thread;           /* empty when no worker exists */
    std::atomic<uint8_t> done{0}; /* the worker's last write, release order */
    uint8_t running = 0;          /* queued or running */
    uint8_t start_requested = 0;  /* the loop must start the worker */
    uint8_t ok = 0;               /* the commit succeeded */
    int (*commit)(void *user, const char *rom_path) = nullptr;
    const char *(*error)(void *user) = nullptr;
    void *user = nullptr;
    std::string rom_path;
    char error_text[1024] = {0};

    /* Starts the worker for a queued job (start_requested); a failure to
     * create the thread is reported as a finished, failed job. */
    void start();
    /* Joins a worker that is still joinable. */
    ~LauncherModCommitJob();
};

/* The commit job and the last background preparation. */
struct LauncherModPreparation {
    LauncherModCommitJob job;
    const OstrelLauncherCModProvider *provider = nullptr; /* of the last preparation */
    std::string rom_path;
    void *token = nullptr;    /* prepare_token's answer, compared only */
    uint8_t valid = 0;        /* provider, rom_path and token describe a preparation */
    uint8_t launch_after = 0; /* when the queued commit succeeds, the game starts */
    uint8_t failed = 0;       /* the last attempt for provider and ROM raised */
    char error_text[1024] = {0};

    /* The PLAY path: `synchronous` commits on this thread whatever the
     * provider offers. */
    int launch(const OstrelLauncherCModProvider *p, int synchronous, const char *rom_path);
    /* The idle path: prepares when the provider, ROM or token changed;
     * `skip` (RESUME mode) does nothing. A preparation that raised is not
     * retried for the same provider and ROM until launch clears `failed`. */
    int prepare_if_changed(const OstrelLauncherCModProvider *p, int skip, const char *rom_path);
    /* Steps shared by the two above. */
    int request(const OstrelLauncherCModProvider *p, const char *rom_path, int launch_after);
    int queue(const OstrelLauncherCModProvider *p, const char *rom_path, int launch_after);
    /* The failure text of the last result 3: error_text, else the job's. */
    const char *error_message() const;
};

/* The loop's instance: zeroed when the loop starts; close_when_done is set
 * when the window was asked to close while the worker ran. */
struct LaunchCommitState {
    LauncherModPreparation prep;
    uint8_t close_when_done = 0;
};

/* The loop's preparation while the loop runs (null otherwise): the loop
 * sets it, the PLAY handler reads it. */
extern LauncherModPreparation *g_mod_prep;

/* The synchronous commit for launcher_model_effective_rom_path, followed by
 * the BIOS re-check; a failure leaves its text in mod_status and returns
 * false. A null model gives true. */
bool mod_commit_launch(LauncherModel *model);

/* The PLAY handler's step once the ROM patch is prepared: with `prep`
 * (g_mod_prep, may be null) launch; 1 clears mod_status and sets action 1,
 * 3 writes the error to mod_status and switches to the mods page, 2 leaves
 * the loop to finish. Without `prep`, mod_commit_launch. Returns the result
 * code (1 or 3 for the synchronous path). */
int launcher_mod_prepare_play(LauncherModel *model, LauncherModPreparation *prep);
