/* launcher_views_consoles.h - the PlayStation profile's part of the views
 * the frame lays out itself (launcher_views.h): where the settings page
 * puts the hotkeys panel, and the pad column, Select-held buttons and notes
 * of the host shortcuts on the assist page. For any other profile the
 * hotkeys panel goes below both columns, the pad column is always shown,
 * no button needs Select and there are no notes. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

/* The hotkeys panel is drawn in the right column, under the audio card. */
bool launcher_ui_views_hotkeys_beside_audio(const LauncherModel *model);
/* The shortcuts table has a controller column. */
bool launcher_ui_views_assist_pad_column(const LauncherModel *model);
/* A stored pad value (a single button) that fires with Select held. */
bool launcher_ui_views_assist_select_held(const LauncherModel *model, int value);
/* The notes under the shortcuts table of count rows. */
void launcher_ui_views_assist_pad_notes(const LauncherModel *model, const LauncherTheme &theme, int count,
                                        bool pad_column);
