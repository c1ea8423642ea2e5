/* launcher_panels.h - the registry of the launcher's panels: page, column,
 * availability test and draw function by panel id. */
#ifndef LAUNCHER_UI_LAUNCHER_PANELS_H
#define LAUNCHER_UI_LAUNCHER_PANELS_H

#include "launcher/launcher_theme.h"
#include "launcher/launcher_types.h"

struct LauncherPanel {
    const char *id;
    int page;   /* 0 dashboard, 1 settings, 2 controller */
    int column; /* 0 left, 1 right, 2 placed by the layout */
    bool (*available)(const LauncherModel *model);
    void (*draw)(LauncherModel *model, const LauncherTheme *theme); /* null until the panel exists */
};

enum { LAUNCHER_PANEL_COUNT = 12 };

const LauncherPanel *launcher_panels_all(void);
const LauncherPanel *launcher_panel_find(const char *id);
bool launcher_panel_available(const LauncherPanel *panel, const LauncherModel *model);

bool avail_identity(const LauncherModel *model);
bool avail_save(const LauncherModel *model);
bool avail_tpak(const LauncherModel *model);
bool avail_input(const LauncherModel *model);
bool avail_system(const LauncherModel *model);
bool avail_solar(const LauncherModel *model);

#endif
