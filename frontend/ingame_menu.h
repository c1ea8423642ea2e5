// The in-game menu's own entry points beyond the window's services
// (window_services.h): building and destroying the menu object alone, the
// dynamic texts and the handle. The window draws it through rur_ui_render.
#pragma once
#include "frontend/runtime_ui.h"
#include "frontend/window_services.h"
#include "ui_base/launcher_theme.h"

// The theme (launcher_theme_by_name) of the menu and the save-state panels.
inline constexpr char RUR_UI_THEME[] = "nes";

// Builds the rows (standard rows, disk drive, controls, game rows, mods,
// Zapper, system) and the menu object from a copy of host; null on failure.
OstrelRuntimeUi *rur_ui_menu_create(const RurUiHost *host);
void rur_ui_menu_destroy(void);
// Refreshes the drive status, eject label, disk-option and shortcut texts.
void rur_ui_menu_refresh(void);
OstrelRuntimeUi *rur_ui_runtime(void);
