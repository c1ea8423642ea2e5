/* mods_page.h - the launcher's mods page (view 4): status line, the dormant
 * ROM-patch card, the list of packages that could not be loaded, the tabs,
 * and the Installed packages tab with search, versions, removal and
 * package-level options. The Features tab is launcher_ui/mods_features.h;
 * the logic behind both is launcher/mods_view.h. The frame
 * (launcher_frame.cpp) draws the page in its body. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"
#include "mods/mod_provider.h"

void draw_mod_packages(LauncherModel *model, const LauncherTheme &theme);
/* The status line: the model's mod_status (the last provider call's or
 * failed commit's text) wrapped in the warning colour; nothing when empty. */
void launcher_ui_draw_mod_status(const LauncherModel *model, const LauncherTheme &theme);
/* "by: " and the author text with the links' names turned into links, in
 * the order the names appear in the text. */
void draw_linkified_mod_author(const char *author, const OstrelLauncherCModAuthorLink *links, int link_count,
                               const LauncherTheme &theme);
/* A link labelled text whose tooltip shows the URL; a click opens the URL
 * through the system only when launcher_mod_link_url_safe accepts it, otherwise it
 * says so on the status line. */
void launcher_ui_draw_mod_link(LauncherModel *model, const LauncherTheme &theme, const char *text, const char *url);
/* The "Install <extension>" button and its picker. */
void launcher_ui_draw_mod_install_button(LauncherModel *model);
