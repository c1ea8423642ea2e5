// The virtual game controller of the game window: an SDL virtual joystick
// of game-controller type that a --virtual-pad script drives frame by frame
// and the TCP pad command presses (buttons, triggers, stick directions),
// seen by the bindings like any other pad.
#pragma once
#include <cstdint>

// Reads the script at window start; attaches the controller unless the
// script is missing or has an unknown input. 1 when attached.
int vpad_load_script(const char *path);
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
