/* panel_controller_consoles.h - the other consoles' parts of the controller
 * and system panels (panel_controller.h): the gamepad entries of a
 * player's input-source combo for consoles whose pads carry profiles, and
 * the system panel's BIOS row for a BIOS without a name. */
#pragma once

#include "launcher/launcher_platform.h"
#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

/* Inside an open combo: one selectable per known or connected pad, each
 * once by GUID; a pad another visible player holds is disabled. */
void panel_controller_sibling_pads(LauncherModel *model, int player_index, const LauncherPadInfo *pads, int count);
/* The BIOS path with Browse, and Clear or the PlayStation's OpenBIOS
 * switch and FMV optimisation row. */
void panel_system_plain_bios(LauncherModel *model, const LauncherTheme &theme);
