/* launcher_loop.h - the launcher window's loop on Dear ImGui with SDL2 and
 * OpenGL 3, the asset paths beside the executable, and the frame's drawing
 * entry. */
#pragma once

#include <string>

#include "launcher/launcher_platform.h"
#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

struct ImVec2;

/* Runs the window until an action is set or it is closed; the action. */
int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme &theme);
/* An asset path resolved against the executable's folder. */
std::string asset(const char *path);
/* A picture the loop has loaded, by name: "boxart", "brand", "wordmark",
 * "pad", "verdict_ok", "verdict_warn", "verdict_bad", "verdict_none", ...;
 * id 0 when it is not loaded. */
LauncherTexture launcher_ui_loop_picture(const char *name);
/* What the loop draws a frame for: the wait ran out with nothing moving
 * (a caret's blink, the redraw every two seconds); a pad that moves
 * something, held or by its event, and the pace the three seconds after
 * such an event keep; another event, and the pace after it; a job, a
 * capture, a script, a netplay page or an auto-map, which keep the
 * display's pace. */
enum LauncherDrawnFor {
    LAUNCHER_DRAWN_AT_REST,
    LAUNCHER_DRAWN_FOR_PAD,
    LAUNCHER_DRAWN_FOR_EVENT,
    LAUNCHER_DRAWN_FOR_WORK
};
/* What the frame being drawn is drawn for (a LauncherDrawnFor). */
int launcher_ui_loop_drawn_for(void);
/* The gamepads polled this frame (at most 8) and their count. */
const LauncherPadInfo *launcher_ui_loop_pads(int *count);
/* The launcher's backdrop: the theme's gradient, glow and scan lines. */
void draw_crt_background(const ImVec2 &pos, const ImVec2 &size);
/* A notice the next launcher run shows over its first frames in a box with
 * OK (Return, Escape or the button closes it); null or empty: none. */
void launcher_ui_loop_notice(const char *title, const char *text);
/* One frame of the launcher's interface. */
void draw_ui(LauncherModel *model, const LauncherTheme &theme, float logical_width);

/* The theme of the running launcher. */
extern LauncherTheme g_th;
