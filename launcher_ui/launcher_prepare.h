/* launcher_prepare.h - the launcher loop's side of the mod commit before
 * play: publishing the loop's LaunchCommitState, polling the commit worker,
 * the "Preparing game" window drawn instead of the frame while it runs, the
 * idle preparation and the worker's start, and the window-closed rule at the
 * end of the loop. launcher_loop.cpp calls these once per frame. */
#pragma once

#include "launcher/launcher_platform.h"
#include "launcher/launcher_types.h"
#include "launcher/mod_prepare.h"

/* Zeroes the state and publishes it as g_mod_prep. */
void launcher_ui_prepare_begin(LaunchCommitState *st);
/* A finished worker: joined, its result applied (play, quit, or the error on
 * the mods page). 1 when the loop must end now. */
int launcher_ui_prepare_poll(LaunchCommitState *st, LauncherPlatform *platform, LauncherModel *m);
/* The backdrop and the "Preparing game" window, while a job runs. */
void launcher_ui_prepare_draw(const LaunchCommitState *st);
/* After the frame is drawn: the idle preparation, then the worker's start
 * when one was requested. */
void launcher_ui_prepare_idle(LaunchCommitState *st, LauncherPlatform *platform, LauncherModel *m);
/* The loop's end: a window closed with no action resumes the game in RESUME
 * mode (after a synchronous commit) and quits otherwise; the worker is
 * joined and g_mod_prep cleared. */
void launcher_ui_prepare_end(LaunchCommitState *st, LauncherPlatform *platform, LauncherModel *m);
