/* launcher_views.h - the views the frame lays out itself inside its body:
 * the dashboard's and the settings page's columns of registry panels, the
 * controller configuration host, the host shortcuts and assist tools page
 * and the credits page. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

void launcher_ui_draw_view_dashboard(LauncherModel *model, const LauncherTheme &theme, float window_width);
void launcher_ui_draw_view_settings(LauncherModel *model, const LauncherTheme &theme);
void launcher_ui_draw_view_controller(LauncherModel *model, const LauncherTheme &theme);
void launcher_ui_draw_view_assist(LauncherModel *model, const LauncherTheme &theme);
void launcher_ui_draw_view_credits(LauncherModel *model, const LauncherTheme &theme);

/* 1 or 2: the dashboard's columns for a window this wide. */
int launcher_ui_dash_columns(float window_width);
/* 1 or 2: the settings page's columns for an available width, the width of
 * the widest row label and the gap. */
int launcher_ui_settings_columns(float available, float label_width, float gap);
