/* setup_jobs_consoles.h - the first-run setup flow of sibling console
 * builds: its gates (what the setup dialog may offer and when it may
 * finish), the long jobs (disc preparation, rebuild, toolchain, FMV
 * optimisations, BIOS preparation) that run one at a time on a detached
 * worker thread and are polled by the interface thread, and the setup
 * files written beside the game. Dormant unless the descriptor asks for
 * first-run setup and supplies the job callbacks. */
#pragma once

#include "launcher/launcher_types.h"

enum {
    LAUNCHER_JOB_PREPARE_DISC = 0,
    LAUNCHER_JOB_REBUILD = 1,
    LAUNCHER_JOB_TOOLCHAIN = 2,
    LAUNCHER_JOB_FMV_PLAYBACK = 3,
    LAUNCHER_JOB_FMV_TIMING = 4,
    LAUNCHER_JOB_PREPARE_BIOS = 5,
};

/* Gates and texts */
int launcher_model_setup_media_confirm_only(const LauncherModel *m);
int launcher_model_setup_needs_bios_regen(const LauncherModel *m);
int launcher_model_bios_prepare_available(const LauncherModel *m);
const char *launcher_model_bios_prepare_title(const LauncherModel *m);
const char *launcher_model_bios_prepare_note(const LauncherModel *m);
const char *launcher_model_bios_prepare_button(const LauncherModel *m);
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m);
int launcher_model_can_start_bios_regen(const LauncherModel *m);
int launcher_model_can_finish_setup(const LauncherModel *m);
int launcher_model_can_advance_toolchain(const LauncherModel *m);

/* Actions */
void launcher_model_setup_start_bios_regen(LauncherModel *m);
void launcher_model_finish_setup(LauncherModel *m);
void launcher_model_skip_toolchain_update(LauncherModel *m);
void launcher_model_start_ensure_toolchain(LauncherModel *m);
void launcher_model_start_prepare_disc(LauncherModel *m, const char *path);
void launcher_model_start_rebuild(LauncherModel *m);
void launcher_model_request_pgo_optimize(LauncherModel *m);
void launcher_model_pgo_confirm_cancel(LauncherModel *m);
void launcher_model_pgo_confirm_accept(LauncherModel *m);
void launcher_model_request_fmv_timing_optimize(LauncherModel *m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel *m);
void launcher_model_bios_play_generate(LauncherModel *m);
/* Takes over the worker's progress and, once it is done, its result; call
 * every frame while the setup dialog or a job is visible. */
void launcher_model_poll_prepare_disc(LauncherModel *m);

/* Internal steps */
int launcher_model_begin_bios_prepare(LauncherModel *m);
int launcher_model_begin_rebuild_locked(LauncherModel *m, const char *status);
void lm_bios_revert_uncommitted(LauncherModel *m);
/* The BIOS switch of first-run setup: prepares the BIOS, or the disc with
 * the BIOS built in, else reopens the setup dialog. */
void lm_setup_bios_generate(LauncherModel *m);
/* Writes rom.cfg, disc.cfg (the discs' paths one a line when there are two
 * or more and one opens, else the ROM path) and bios.cfg in the working
 * folder, the launcher's folder and the relaunch executable's folder. */
void lm_write_setup_sidecars(const LauncherModel *m, const char *rom, const char *bios, const char *const *discs,
                             int count);

/* The progress callback handed to every job callback; callable from any
 * thread while the job runs. */
void prep_progress_cb(void *job, const char *text, float fraction);
