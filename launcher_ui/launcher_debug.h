/* launcher_debug.h - the launcher's debug script driver (QVR_SCRIPT): one
 * command per frame, synthetic SDL events and PNG shots of the drawable. */
#pragma once

#include "launcher/launcher_platform.h"
#include "launcher/launcher_types.h"

void launcher_debug_init(void);
bool launcher_debug_active(void);
/* 1 when the script ended or quit (the model's action becomes 2). */
int launcher_debug_step(LauncherPlatform *platform, LauncherModel *model);
/* The same without a model: commands that need it wait. */
int launcher_debug_step_pending(LauncherPlatform *platform);
bool launcher_capture_png(const char *path, int width, int height);

void synth_pad_button(int button);
void synth_pad_axis(int axis, int value);
void synth_click(LauncherPlatform *platform, float x, float y);
void synth_key(LauncherPlatform *platform, int key);
