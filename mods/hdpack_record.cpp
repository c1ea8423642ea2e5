// The HD-pack recorder's capture hooks. No pack records in this build, so
// the flag stays 0 and the bodies are empty; the recorder fills them in.
#include "mods/hdpack_record.h"

uint8_t rur_hdpack_recording = 0;

void rur_hdpack_clock_record() {}
void rur_hdpack_bg_fetch_record(uint16_t, uint8_t, int) {}
void rur_hdpack_bg_reload_record() {}
void rur_hdpack_bg_shift_record() {}
void rur_hdpack_sprite_fetch_record(int, uint16_t, uint8_t, int) {}
void rur_hdpack_sprite_in_range_record(int, int) {}
void rur_hdpack_sprite_shift_record(int) {}
void rur_hdpack_pixel_record(int, int, int, int, int) {}
void rur_hdpack_blank_record(uint8_t) {}
void rur_hdpack_output_record(int, int) {}
