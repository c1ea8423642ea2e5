/* picker_pump.h - the launcher window while a desktop file dialog is open
 * (launcher/launcher_pickers.h runs the dialog and waits for it): the
 * window's events are taken so that it keeps answering the window manager
 * (its ping, a redraw when uncovered), no other input reaches the
 * interface, and the window's close ends the dialog and closes the
 * launcher as its close button does. */
#pragma once

#include "launcher/launcher_platform.h"

/* Hands the pump for platform's window to the dialogs' wait, from the
 * launcher loop's start until launcher_ui_picker_pump_stop. */
void launcher_ui_picker_pump_start(LauncherPlatform *platform);
void launcher_ui_picker_pump_stop(void);
/* Keeps the frame just drawn, before it is shown, for the window's redraw
 * while a dialog is open; called once per frame by the launcher loop. */
void launcher_ui_picker_pump_keep_frame(const LauncherPlatform *platform);
