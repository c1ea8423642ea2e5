/* launcher_panels.h - the registry of the launcher's panels: page, column,
 * availability test and draw function by panel id. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

struct LauncherPanel {
    const char *id;
    LauncherView page; /* dashboard, settings or controller */
    int column;        /* 0 left, 1 right, 2 placed by the layout */
    bool (*available)(const LauncherModel *model);
    void (*draw)(LauncherModel *model, const LauncherTheme *theme);
};

enum { LAUNCHER_PANEL_COUNT = 12 };

const LauncherPanel *launcher_panels_all(void);
const LauncherPanel *launcher_panel_find(const char *id);
bool launcher_panel_available(const LauncherPanel *panel, const LauncherModel *model);

/* The panels' draw functions, each in its panel's file. */
void panel_game_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_controller_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_identity_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_save_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_tpak_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_video_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_audio_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_input_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_system_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_solar_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_hotkeys_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_controller_config_draw(LauncherModel *model, const LauncherTheme *theme);

bool avail_identity(const LauncherModel *model);
bool avail_save(const LauncherModel *model);
bool avail_tpak(const LauncherModel *model);
bool avail_input(const LauncherModel *model);
bool avail_system(const LauncherModel *model);
bool avail_solar(const LauncherModel *model);
