// Background capture: an optional second frame holding, per pixel, the
// colour the background layer alone would have produced (sprites left out),
// fed by the PPU through a colour pipe parallel to its own. When on, it
// travels in save states as the hook record "rur.background".
#pragma once
#include <cstdint>

#define RUR_BACKGROUND_STATE_BYTES 122888u   // "BG01", the pipe, 61,440 u16

extern uint8_t rur_background_enabled;   // capture on (1) or off (0)
extern uint32_t rur_background_pipe;     // stages 0-3, one byte each, stage 3 is output

void rur_render_capture_background(int enable);
void rur_render_background_output(uint32_t index, uint8_t emphasis, bool greyscale);
int rur_render_background(uint32_t *out);
