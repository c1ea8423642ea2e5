// The PPU's recording flag and the recorder it calls: no-ops until a
// recorder installs its own table.
#include "machine/ppu/ppu_record.h"

uint8_t rur_hdpack_recording = 0;

static void no_clock() {}
static void no_bg_fetch(uint16_t, uint8_t, int) {}
static void no_sprite_fetch(int, uint16_t, uint8_t, int) {}
static void no_sprite_in_range(int, int) {}
static void no_sprite_shift(int) {}
static void no_pixel(int, int, int, int, int) {}
static void no_blank(uint8_t) {}
static void no_output(int, int) {}

PpuRecorder ppu_recorder = {no_clock,           no_bg_fetch,     no_clock, no_clock, no_sprite_fetch,
                            no_sprite_in_range, no_sprite_shift, no_pixel, no_blank, no_output};
