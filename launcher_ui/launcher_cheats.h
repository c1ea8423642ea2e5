/* launcher_cheats.h - the launcher's cheats page (view 10): the Game Genie
 * list of launcher/cheats_file.h with its add row, switches and delete
 * buttons. The frame (launcher_frame.cpp) draws it in its body. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

struct ImGuiInputTextCallbackData;

/* The code field's input, 8 characters, and the name field's, 95. */
extern char g_cheat_code_input[9];
extern char g_cheat_name_input[96];

/* The code field's character filter: 0 (keep) for the sixteen code letters
 * in either case, 1 (drop) for any other character. */
int cheat_code_filter(ImGuiInputTextCallbackData *data);
/* The page, when the model names a cheats file. */
void launcher_ui_draw_cheats_page(LauncherModel *model, const LauncherTheme &theme);
