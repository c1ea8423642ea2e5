/* controller_paks.h - the controller paks of the consoles that have them:
 * how many controller rows carry one, the inspection of every row's pak at
 * start, and the Transfer Pak choices of a port (its Game Boy ROM and
 * save, on or off). */
#pragma once

#include "launcher/launcher_types.h"

/* Controller rows that carry a pak, 0..4. */
int launcher_model_pak_ports(const LauncherModel *m);
/* Reads every pak row's pak through the descriptor's inspector. */
void lm_inspect_pak_slots(LauncherModel *m);
int launcher_model_tpak_ports(const LauncherModel *m);
void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path);
void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path);
void launcher_model_clear_tpak(LauncherModel *m, int port);
int launcher_model_tpak_enabled(const LauncherModel *m, int port);
void launcher_model_toggle_tpak(LauncherModel *m, int port);
