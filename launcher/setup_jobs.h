/* setup_jobs.h - the setup files and the BIOS switch as every console
 * reaches them: the chosen ROM, discs and BIOS handed to the host's hooks
 * (or written beside the game when the host does not keep them), the BIOS
 * switch that is kept or built in, and the disc gate of network play. The
 * first-run setup flow of sibling console builds and its jobs are in
 * consoles/setup_jobs_consoles.h. */
#pragma once

#include "launcher/launcher_types.h"

/* Saves the chosen ROM, discs and BIOS for the next start. */
void lm_persist_setup_sidecars(LauncherModel *m);
/* The switch to a BIOS that had to be built in is kept: the revert is
 * dropped and the setup files saved. */
void lm_bios_drop_revert(LauncherModel *m);
/* After a confirmed BIOS switch: in first-run setup builds the BIOS in,
 * outside it keeps the switch. */
void lm_bios_kick_generate(LauncherModel *m);
/* Network play may start with the chosen game: on, and for a disc-based
 * console the disc identified with its id and title. */
int launcher_model_netplay_disc_ok(const LauncherModel *m);
