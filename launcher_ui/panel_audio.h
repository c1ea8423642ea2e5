/* panel_audio.h - the settings page's "audio" panel: the audio card with
 * sample rate (unless the profile fixes it), volume, output device, the
 * high-quality sound switch, MSU-1 music and the language choice, each as
 * the profile and the descriptor offer it. panel_audio_draw is declared
 * with the registry (launcher_panels.h). */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

/* The card body. */
void draw_audio_controls(LauncherModel *model, const LauncherTheme &theme);
