/* input_capture.h - what the controller pages edit: each player's device
 * (none, keyboard, gamepad with its name and GUID), dead zones, pad modes,
 * mouse and gyro options, the skip-launcher switch, and the capture state
 * machine that turns the next key or gamepad button into a binding of a
 * pad button, a host shortcut, a launcher hotkey or a camera key. */
#pragma once

#include "launcher/launcher_types.h"

/* Buttons of a game controller as SDL numbers them (SDL_CONTROLLER_BUTTON_MAX);
 * a captured button at or beyond it is refused. */
enum { LAUNCHER_PAD_BUTTON_COUNT = 21 };

/* Sources and options */
void launcher_model_set_source(LauncherModel *m, int player, int source, int pad, const char *name, const char *guid);
void launcher_model_cycle_player_src(LauncherModel *m, int player);
void launcher_model_set_deadzone(LauncherModel *m, int player, int percent);
void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta);
void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode);
int launcher_model_active_button_count(const LauncherModel *m, int player);
void launcher_model_set_mouse_source(LauncherModel *m, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel *m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel *m);
void launcher_model_toggle_mouse_invert_y(LauncherModel *m);
void launcher_model_set_mouse_bind(LauncherModel *m, int button, int binding);
void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value);
void launcher_model_request_skip_toggle(LauncherModel *m);
void launcher_model_skip_confirm(LauncherModel *m);
void launcher_model_skip_cancel(LauncherModel *m);

/* Captures */
void launcher_model_begin_capture(LauncherModel *m, int button);
void launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot);
void launcher_model_begin_pad_capture(LauncherModel *m, int button);
void launcher_model_begin_assist_capture(LauncherModel *m, int shortcut, int pad);
void launcher_model_set_captured_key(LauncherModel *m, int key);
void launcher_model_set_captured_pad(LauncherModel *m, int value);
int launcher_model_assist_pad_button_capture_binding(const LauncherModel *m, int shortcut, int button);
void launcher_model_cancel_capture(LauncherModel *m);
void launcher_model_begin_hk_capture(LauncherModel *m, int n);
void launcher_model_cancel_hk_capture(LauncherModel *m);
void launcher_model_begin_camera_capture(LauncherModel *m, int n);
void launcher_model_cancel_camera_capture(LauncherModel *m);
void launcher_model_begin_map_all(LauncherModel *m);
void launcher_model_map_all_advance(LauncherModel *m);
void launcher_model_reset_player_bindings(LauncherModel *m, int player);
void launcher_model_reset_assist_bindings(LauncherModel *m);

/* Labels */
const char *launcher_model_player_src_label(const LauncherModel *m, int player);
const char *launcher_button_name(int n);
const char *launcher_hotkey_name(int n);
const char *launcher_view_name(LauncherView view);
const char *launcher_model_relay_error_text(const char *code, int flag);
