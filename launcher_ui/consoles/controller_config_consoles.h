/* controller_config_consoles.h - the other consoles' parts of the
 * controller configuration page (controller_config.h): the pad-profile
 * buttons of the source card (SNES, N64, PlayStation; nothing for any other
 * console), the controller pak card of a player with a pak port, and the
 * PlayStation bindings card. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

void controller_config_pad_profile_buttons(LauncherModel *model, const LauncherTheme &theme, int player_index);
void controller_config_pak_card(LauncherModel *model, const LauncherTheme &theme, int player_index);
void controller_config_psx_bindings_card(LauncherModel *model, const LauncherTheme &theme, int player_index);
