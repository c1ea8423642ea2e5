/* panel_game.h - the dashboard's "game" card (box art or a drawn cartridge,
 * the ROM verdict line, the chosen file, Browse and the built-in picker
 * fallback, BIOS, setup error and MSU-1 notes; disc-based consoles show the
 * disc verdict block of consoles/disc_verdict.h in the ROM verdict's
 * place). panel_game_draw is declared with the registry (launcher_panels.h). */
#pragma once

float launcher_ui_game_panel_art_height(float body_height, float padding_y, float reserve);
