/* capture_consoles.h - the other consoles' rules in the capture routing
 * (launcher_capture.h): the PlayStation's own binding store, the consoles
 * whose captures take events only from the player's pad, the PlayStation's
 * d-pad and stick rules, the N64's two-slot key fields. */
#pragma once

#include <SDL.h>

#include "launcher/launcher_types.h"

/* The console keeps its bindings in its own store even when the descriptor
 * keeps bindings in the settings record (the PlayStation). */
bool launcher_ui_capture_keeps_store(const LauncherModel *model);
/* A pad capture without a known pad of the player takes no pad at all
 * (PlayStation, N64). */
bool launcher_ui_capture_own_pad_only(const LauncherModel *model);
/* The pad event (a button press or a stick motion) cannot complete the
 * running capture: on the PlayStation a d-pad input takes only its own
 * d-pad button, and the left stick and the d-pad buttons bind nothing else
 * (the stick still binds the analogue inputs 16..23). */
bool launcher_ui_capture_refuses(const LauncherModel *model, const SDL_Event *event);
/* A key for the capture's slot on a console with two key slots. */
void launcher_ui_capture_slot_key(LauncherModel *model, int player, int scancode);
/* The d-pad button that completes a PlayStation d-pad capture when the pad
 * holds it, else -1. */
int launcher_ui_capture_held_dpad(const LauncherModel *model, int pad);
