/* panel_console.h - the registry panels that only sibling consoles list
 * (network identity, battery saves and memory cards, Transfer Paks,
 * multitap and stylus input, solar sensor; their draw functions are
 * declared in launcher_panels.h), the battery-save row the game panel also
 * draws, and the controller-pak picker and card of the controller panel and
 * the controller configuration view. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

/* Password row and battery-save row. */
void draw_save_row(LauncherModel *model, const LauncherTheme &theme);
/* Combo choosing the pak of a port ("None" or "Transfer Pak"). */
void pak_kind_picker(LauncherModel *model, int port, float width);
/* The card of one port; drawn only for a port whose pak is a Transfer Pak. */
void draw_pak_card(LauncherModel *model, const LauncherTheme &theme, int port, float width);
/* The Transfer Pak body of a card. */
void pak_body_transfer(LauncherModel *model, const LauncherTheme &theme, int port);

/* The frame asks the memory-card slots to fill the panel's height (kept
 * only while the panel is more than 180 high; the panel clears it). */
void panel_save_fill_height(float panel_height);
