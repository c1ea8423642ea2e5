/* panel_game.h - the dashboard's "game" card (box art or a drawn cartridge,
 * the ROM verdict line, the chosen file, Browse and the built-in picker
 * fallback, BIOS, setup error and MSU-1 notes) and the disc verdict block
 * that disc-based consoles show in its place. panel_game_draw is declared
 * with the registry (launcher_panels.h). */
#ifndef LAUNCHER_UI_PANEL_GAME_H
#define LAUNCHER_UI_PANEL_GAME_H

#include "launcher/launcher_theme.h"
#include "launcher/launcher_types.h"

float launcher_ui_game_panel_art_height(float body_height, float padding_y, float reserve);

/* The disc verdict: headline with icon, disc choice of a set, checklist of
 * serial, region, header, SBI file and (with network play) tracks; width is
 * the disc combo's width and the note's wrap width. */
void draw_verdict_block(LauncherModel *model, const LauncherTheme &theme, float width);

#endif
