// The virtual game controller of the game window: an SDL virtual joystick
// of game-controller type that a --virtual-pad script drives frame by frame
// and the TCP pad command presses (buttons, triggers, stick directions),
// seen by the bindings like any other pad.
#pragma once
#include <cstdint>

// Takes the --virtual-pad script (none for null or "") before SDL starts:
// a regular file is read and its steps checked now; a pipe or a FIFO is
// read to its end on a thread of its own while the window runs, since
// nothing may wait for its writer before the loop runs. 1 when the start
// may go on; 0 when the script cannot be read or names an unknown input
// (said on standard error, the file named).
int vpad_open_script(const char *path);
// Once per loop iteration (and once before the loop): attaches the
// controller with the script's steps when a script has been read whole (a
// pipe's or FIFO's that cannot be read or names an unknown input is said
// and left out; the game goes on).
void vpad_poll_script(void);
// Attaches and opens the controller (once); 1 when it exists.
int vpad_attach(void);
// Applies the steps due at frame (once per loop iteration).
void vpad_step(int64_t frame);
// Presses the buttons of mask until frames loop iterations have counted down.
void vpad_press(uint32_t mask, int32_t frames);
// Holds axis at value until frames loop iterations have counted down; it
// then returns to rest (a trigger fully released, a stick centred).
void vpad_push_axis(int axis, int16_t value, int32_t frames);
// Counts the TCP presses down, releasing a button or axis whose count
// reaches 0.
void vpad_tick(void);
// Detaches the controller at window end.
void vpad_detach(void);
