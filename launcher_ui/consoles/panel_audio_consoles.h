/* panel_audio_consoles.h - the other consoles' rows of the audio card
 * (panel_audio.h): the high-quality SPU switch and the MSU-1 music row,
 * each drawn only when the descriptor offers it. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

void panel_audio_console_rows(LauncherModel *model, const LauncherTheme &theme);
