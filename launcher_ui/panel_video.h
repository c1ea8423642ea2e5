/* panel_video.h - the settings page's "video" panel: the display card whose
 * rows the descriptor's offers decide (window scale, full screen, filtering,
 * VSync, rewind and the sibling consoles' renderer options), in a compact
 * layout for descriptors with only the basic rows and a full one otherwise.
 * panel_video_draw is declared with the registry (launcher_panels.h). Also
 * the row shape that the settings cards share. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

struct SettingsChoice {
    int value;
    const char *label;
};

extern const SettingsChoice kScaleChoices[16];
extern const SettingsChoice kFullscreenChoices[3];
extern const SettingsChoice kRunAheadChoices[5];

/* The VSync choices the game keeps: Off and On, and Adaptive when the
 * descriptor offers it; the count. */
int launcher_ui_video_vsync_choices(const LauncherModel *model, SettingsChoice out[3]);

/* Whether the card grows with its content rather than a fixed height. */
bool video_card_grows(const LauncherModel *model);
/* The card body. */
void draw_display_controls(LauncherModel *model, const LauncherTheme &theme);
/* A label and a combo 150 wide at the right edge; the chosen value, or
 * current when nothing was chosen. */
int settings_combo_row(const char *label, const LauncherTheme &theme, const char *id, const SettingsChoice *choices,
                       int count, int current);
void draw_aspect_row(LauncherModel *model, const LauncherTheme &theme);

/* Row shape: the muted label aligned to the frame padding, then the next
 * control on the same line, right-aligned for a control reserve wide (at
 * least space_m after the label). */
void launcher_ui_settings_row_label(const char *label, const LauncherTheme &theme);
void launcher_ui_settings_row_control(float reserve, const LauncherTheme &theme);
