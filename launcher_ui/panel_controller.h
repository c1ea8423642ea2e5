/* panel_controller.h - the controller panel of the dashboard (player tabs
 * and one card per player: picture, input source, Configure, status), the
 * system panel (BIOS row), the launcher hotkeys panel, and the entries of a
 * player's input-source combo that the configuration page shares. The
 * registry's draw functions are declared in launcher_panels.h. */
#pragma once

#include "launcher/launcher_types.h"

/* The selectable entries of a player's input-source combo (0-based player);
 * the caller opens and closes the combo. */
void draw_source_selectables(LauncherModel *model, int player);
