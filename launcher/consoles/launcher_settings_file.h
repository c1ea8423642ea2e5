/* launcher_settings_file.h - the launcher's own copy of 26 settings in the
 * game's settings file, kept only for the SNES console: read into the
 * settings record before the model is built and written back, line by line
 * through launcher_ini_kv_write, for those that changed while the launcher
 * ran. Every other console (the NES among them) is left alone. */
#pragma once

#include "launcher/launcher_types.h"

/* 1 when the descriptor's console name is "SUPER NINTENDO" (any case). */
int launcher_settings_supported(const LauncherGameInfo *info);
/* Updates the record from the descriptor's config_path (else "config.ini");
 * 1 when the file was read. */
int launcher_settings_load(LauncherSettings *settings, const LauncherGameInfo *info);
/* Writes the rows whose value differs between current and start. */
void launcher_settings_save(const LauncherSettings *current, const LauncherSettings *start,
                            const LauncherGameInfo *info);
