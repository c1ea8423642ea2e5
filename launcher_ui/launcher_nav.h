/* launcher_nav.h - keyboard and gamepad navigation across the launcher's
 * nested windows: the arrow keys and the pad move to the nearest widget in
 * their direction whatever window holds it (or stay where none lies that
 * way), and a focus that falls off its widget goes back to it (or to the
 * view's first widget), so Tab, the arrows and the pad always go on from a
 * widget. The loop calls the three steps around each frame of the
 * interface. */
#pragma once

/* Before ImGui::NewFrame, after the backend's new frame: the directional
 * move of the last frame takes the nearest widget that way, in the focused
 * window or in any other; a stick resting short of the level from which
 * it holds a direction is read as centred. */
void launcher_ui_nav_before_frame(void);

/* Right after ImGui::NewFrame: carries the move's kept column or row into
 * the coordinates of the window it entered, watches the widgets a
 * directional move asked in this frame may go to, and gives a focus that
 * fell off in the last frame back to its widget (or to the view's first). */
void launcher_ui_nav_after_new_frame(void);

/* After the frame's widgets, before rendering: notes the focused widget of
 * each top window and whether the focus fell off. */
void launcher_ui_nav_end_frame(void);

/* Forgets every noted widget (a new interface context). */
void launcher_ui_nav_reset(void);
