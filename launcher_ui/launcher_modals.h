/* launcher_modals.h - the modal dialogs of the launcher frame, drawn every
 * frame in a fixed order, each open while its model flag is set (the BIOS
 * prompts, the FMV rebuild confirmations, the built-in file browser's host,
 * the skip and restore confirmations). */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

void launcher_ui_draw_frame_modals(LauncherModel *model, const LauncherTheme &theme);
