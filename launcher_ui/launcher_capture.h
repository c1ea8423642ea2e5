/* launcher_capture.h - completion of the controller pages' captures: while a
 * button, shortcut, hotkey or camera-key capture runs, the launcher loop
 * hands every SDL event here instead of to the interface; the event binds,
 * unbinds, cancels or is dropped. Two per-frame checks need the polled pads.
 * Keys are stored as SDL scancodes, pad inputs as binding values:
 * button b -> b + 1, axis a -> 100 + 2a (+1 on the positive side), buttons
 * held together (host shortcuts) -> 1000 + their bit mask. */
#pragma once

#include <SDL.h>

#include "launcher/launcher_platform.h"
#include "launcher/launcher_types.h"

/* Stick travel (of 32767) that counts as a deliberate move. */
enum { LAUNCHER_CAPTURE_AXIS_THRESHOLD = 20000 };

/* A button, shortcut, hotkey or camera capture runs. */
int launcher_ui_capture_active(const LauncherModel *model);
/* Routes one event while a capture runs: 1 when it was taken (bound,
 * unbound, cancelled or dropped: it must not reach the interface), 0 when
 * no capture runs or the event is a key or mouse-button release (which the
 * interface keeps track of, and which never clicks). pads are the gamepads
 * polled this frame. */
int launcher_ui_capture_route_event(LauncherModel *model, const SDL_Event *event, const LauncherPadInfo *pads,
                                    int pad_count);
/* The per-frame checks after the gamepads are polled: a map-all pad capture
 * waits for rest; the PSX D-pad directions are read from the held buttons. */
void launcher_ui_capture_frame(LauncherModel *model);
/* The gamepad of a player (0-based) for the rest and held-button tests: the
 * pad opened for the player while it is connected, else the polled pad with
 * the player's GUID (the player's pad plugged back is a new instance), else
 * the pad opened for the player, or for a pad without a GUID the stored pad
 * number's; -1 for none. pad_index alone cannot tell the first pad (id 0)
 * from none and stays 0 until a pad is chosen in this run. */
int launcher_ui_capture_player_pad(const LauncherModel *model, int player);
/* 1 when a gamepad (an instance id) rests for the captures: no button held
 * and every axis short of LAUNCHER_NAV_STICK_LEVEL, so that a worn stick
 * resting a little off centre counts as resting (Auto Map waits for it). */
int launcher_ui_capture_pad_rests(int instance_id);
/* 1 while the gamepads belong to a pad capture: from its start until,
 * after it ended, what it held is let go: every pad's buttons (the d-pad
 * among them) released, and the sticks and triggers of the pad whose input
 * it took back short of LAUNCHER_NAV_STICK_LEVEL. Dear ImGui reads the pads' state
 * rather than their events, so the input that binds (still held in the
 * frame the capture ends, and its release later) would otherwise press the
 * focused widget (the pad's A and Y both activate), move the focus or
 * scroll the page. Another pad's stick holds nothing, nor does a capture
 * that takes keys. */
int launcher_ui_capture_holds_pads(void);
/* 1 in the frame after Escape cancelled a capture (an Auto Map run ends with it). */
int launcher_ui_capture_escaped(void);
