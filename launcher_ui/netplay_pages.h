/* netplay_pages.h - the network-play pages that lead to a lobby: the mode
 * page (view 8: LAN / Direct IP or online), the sign-in page (view 9), the
 * server page (view 3: lobby list, players online, server chat) with its
 * footer, and their dialogs (player name, network settings, host lobby,
 * join lobby, join direct, automatch queues, match found). The launcher
 * frame calls the draw functions for their views. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

void launcher_ui_draw_netplay_mode_page(LauncherModel *model, const LauncherTheme &theme);
void launcher_ui_draw_netplay_signin_page(LauncherModel *model, const LauncherTheme &theme);
void launcher_ui_draw_netplay_server_page(LauncherModel *model, const LauncherTheme &theme);
void launcher_ui_draw_netplay_server_footer(LauncherModel *model, const LauncherTheme &theme);
/* The header's player-name button (170 x 34 at x, y in window coordinates),
 * labelled with the signed-in account, the player name or "Set player
 * name"; it opens the "Player Name" dialog. */
void launcher_ui_np_player_name_button(LauncherModel *model, const LauncherTheme &theme, float x, float y);
/* The "Player Name" and "Network Settings" dialogs, while their flags are
 * set, on whatever view is shown: the frame's dialog pass draws them. */
void launcher_ui_np_frame_dialogs(LauncherModel *model, const LauncherTheme &theme);
/* The "Your display" size choice, when the game offers two or more. */
void launcher_ui_np_display_combo(LauncherModel *model);
/* A card of the mode page; 1 on the frame it is clicked. */
int np_mode_card(const LauncherTheme &theme, const char *id, const char *title, const char *description, float width,
                 bool highlighted);
