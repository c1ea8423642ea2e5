/* launcher_run_window.h - the launcher's entry point and the process-wide
 * helpers around it: SDL preservation, the relaunch executable, the status
 * file of a network-play launch record, launcher-window.ini, the theme by
 * console id, and the translation hooks. */
#pragma once

#include <cstddef>

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

/* 0 play (chosen holds the ROM path), 1 quit, 2 no window or the picker
 * self-test ran, 3 relaunch. */
int ostrel_launcher_run_window(const char *title, LauncherSettings *settings, const LauncherGameInfo *info,
                               const char *base_dir, const char *rom_path, char *chosen, size_t chosen_size);
void ostrel_launcher_set_preserve_sdl(int preserve);
/* While ostrel_launcher_run_window runs: the writes of its close (the
 * window's size, the ROM file, the settings it keeps, the settings
 * committed into the record it was given), from its model alone, for an
 * end that never returns to it (the display went away); once. */
void ostrel_launcher_end_now(void);
int ostrel_launcher_relaunch_exe(char *buffer, size_t size);

/* Writes "<record>.status": {"ok":true} or {"ok":false,"why":"..."}. */
void handoff_status(const char *record_path, int ok, const char *reason);

const char *launcher_backend_name(void);
const char *launcher_i18n_language(void);
const char *launcher_i18n_text(const char *text);
