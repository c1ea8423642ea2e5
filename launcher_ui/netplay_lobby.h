/* netplay_lobby.h - view 7, the room of a network-play lobby: the seat and
 * spectator tables with drag-and-drop seat changes, the room's chat, the
 * lobby footer (leave, settings, mods, PLAY or the ROM prompt) and the
 * room's dialogs (settings, seat swaps, the game ROM prompt, the lobby's
 * mods with a per-package download consent). The launcher frame calls
 * draw_lobby for the body and launcher_ui_draw_lobby_footer for the footer. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"
#include "launcher/netplay_actions.h"

void draw_lobby(LauncherModel *model, const LauncherTheme &theme);
void launcher_ui_draw_lobby_footer(LauncherModel *model, const LauncherTheme &theme);
/* The lobby's rules the frame runs each frame before the body: in a lobby
 * any view gives way to the lobby view; out of one the lobby view gives way
 * to the server page. */
void launcher_ui_np_lobby_frame_rules(LauncherModel *model);
/* One seat table of the snapshot: rows first..end-1 of the players
 * (spectators false) or of the spectator slots. */
void draw_lobby_seats(LauncherModel *model, const LauncherTheme &theme, const LobbySnapshot &snapshot,
                      const char *table_id, const char *title, bool spectators, int first, int end);
void lobby_pick_game_rom(LauncherModel *model);
void np_copyable_readonly_input(const char *id, const char *text, size_t size, const LauncherTheme &theme);
