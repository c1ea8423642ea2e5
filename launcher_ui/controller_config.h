/* controller_config.h - the controller configuration page: for the player
 * being configured, the input source and dead zone, the grid of the pad's
 * buttons with their keys or gamepad inputs, Auto Map, reset, and where
 * they apply the mouse, motion, 3D-camera, Zapper and host-shortcut cards;
 * and the labels of pad binding values that the page, the frame and the
 * capture routing share. */
#pragma once

#include <cstddef>

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

/* Draws the page once per frame (the controller_config panel's body). */
void draw_controller_config_view(LauncherModel *model, const LauncherTheme &theme);

/* Pieces the page shares with the other consoles' cards: whether the live
 * profile has this id, a pad button's name in the profile, and a card's
 * bordered child (begin, then end with the space below it). */
bool launcher_ui_config_profile_is(const LauncherModel *m, const char *id);
const char *launcher_ui_config_button_name(const LauncherModel *m, int button);
bool launcher_ui_config_begin_card(const char *id);
void launcher_ui_config_end_card(const LauncherTheme &th);

/* Label of a pad binding value into out (cut to size): "(unbound)" for 0
 * or less; a button's name for 1..99; an axis name and '+' or '-' for
 * 100..999; the held buttons joined by " + " for 1000 and above. Returns out. */
char *settings_pad_label(int value, char *out, size_t size);
/* SDL's game-controller name of a button with "back" read as "select",
 * the sticks as "l3"/"r3" and the shoulders as "l1"/"r1"; "button" when SDL
 * has no name. */
const char *settings_pad_button_label(int button);

/* The 3D-camera card: player 1, an enabled mod feature that asks for camera
 * controls, and camera keys that a store keeps (not when bindings live in
 * the settings record, where captures would store nothing). */
int launcher_ui_controller_camera_card_shown(const LauncherModel *model);

/* Whether the page's "Auto Map All" pass is arming buttons for the player
 * on show; the loop keeps gamepad navigation off meanwhile. */
int launcher_ui_controller_auto_map_running(const LauncherModel *model);
