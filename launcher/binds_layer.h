/* binds_layer.h - the launcher's bindings layer: the operations between the
 * model and the key-binding stores of each console. Every operation looks at
 * the model's console profile, picks that console's store and file, writes
 * the change through it and refreshes the label tables the controller views
 * show (key_labels, alt_key_labels, pad_labels, camera_key_labels,
 * hotkey_labels). The interface never calls a store directly.
 *
 * Players are numbered from 1, buttons from 0 in the profile's button order;
 * an out-of-range player or button makes an operation do nothing. With the
 * NES profile and bindings_in_settings set, key and pad bindings live in the
 * settings record and the live work here is the opening (Zapper switches,
 * launcher hotkeys) and the hotkey writer. */
#pragma once

#include "launcher/launcher_types.h"

enum { LAUNCHER_HOTKEY_COUNT = 18, LAUNCHER_CAMERA_KEY_COUNT = 12 };

/* Opens the console's stores, reloads every label and reads the [KeyMap]
 * hotkeys. Both path texts are kept by pointer and must outlive the launcher
 * window; null or "" means config.ini and the console's default key file. */
void launcher_binds_load(LauncherModel *m, const char *config_path, const char *keybinds_path);
/* Reloads the labels of players 1..8. */
void launcher_binds_refresh(LauncherModel *m);

/* Key and pad writes, from the end of a capture. */
void launcher_binds_set_button(LauncherModel *m, int player, int button, int scancode);
void launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int scancode);
/* N64 input.cfg field: kind 0 none, 1 key, 2 button, 3 axis+, 4 axis-. */
void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int kind, int value);
/* kind 0 none, 1 game-controller button index, 2 game-controller axis index with sign. */
void launcher_binds_set_pad_button(LauncherModel *m, int player, int button, int kind, int index, int sign);
void launcher_binds_reset_player(LauncherModel *m, int player);

/* Zapper switches into the NES key file's [zapper] section. */
void launcher_binds_set_zapper(int mouse, int crosshair);

/* NES camera keys (index 0..11); nothing unless the profile is "nes" and
 * bindings_in_settings is 0. */
void launcher_binds_set_camera(LauncherModel *m, int index, int scancode);
void launcher_binds_reset_camera(LauncherModel *m);
void launcher_binds_refresh_camera(LauncherModel *m);

/* Launcher hotkeys: index 0..17, keycode an SDL keycode (0 unbinds),
 * modifiers the SDL modifier state. Writes one [KeyMap] line. */
void launcher_binds_set_hotkey(LauncherModel *m, int index, int keycode, int modifiers);
/* [KeyMap] key and default text of a hotkey ("" for none); null out of range. */
const char *launcher_hotkey_key(int index);
const char *launcher_hotkey_default(int index);

/* Label of a key code: "(unbound)" for 0 or a code SDL cannot name,
 * "Mouse1".."Mouse5" for 513..517, else the SDL scancode name; at most 31
 * characters. Returns dst. */
char *launcher_binds_key_label(int scancode, char *dst, size_t size);

/* The files the layer uses: config.ini (the path given at load, else
 * "config.ini"), the console's key file (else `fallback`), and the pad
 * profile files "input.ini" beside the PSX and the N64 key files. */
const char *launcher_binds_config_path(void);
const char *launcher_binds_keybinds_path(const char *fallback);
const char *launcher_binds_psx_pad_path(void);
const char *launcher_binds_n64_pad_path(void);
/* Reloads the labels of one player (1..8). */
void launcher_binds_reload_player(LauncherModel *m, int player);
