/* binds_consoles.h - the bindings layer's branches for the other console
 * profiles (PSX, N64, Genesis, GB and GBC, SNES, GBA and those on the
 * generic store): the labels of a player, the opening of the console's
 * stores, a key write and a player's reset. The bindings layer
 * (launcher/binds_layer.h) calls them for any profile but "nes"; players
 * are 1..8, checked by the caller. */
#pragma once

#include "launcher/launcher_types.h"

void launcher_binds_console_reload_player(LauncherModel *m, int player);
void launcher_binds_console_open(LauncherModel *m);
void launcher_binds_console_set_button(LauncherModel *m, int player, int button, int scancode);
/* Resets the player's bindings and reloads the labels it changed. */
void launcher_binds_console_reset_player(LauncherModel *m, int player);
