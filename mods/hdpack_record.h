// Capture hooks of the HD-pack recorder, called by the PPU while it renders.
// Each does nothing unless an HD pack is recording: the PPU tests the one
// byte `rur_hdpack_recording` first, so the hooks cost a load and a branch
// per call when no pack is active. The recorder behind them is in
// hdpack_record.cpp; its records are declared in mods/hdpack.h.
#pragma once
#include <cstdint>

extern uint8_t rur_hdpack_recording;

void rur_hdpack_clock_record();
void rur_hdpack_bg_fetch_record(uint16_t address, uint8_t byte, int plane);
void rur_hdpack_bg_reload_record();
void rur_hdpack_bg_shift_record();
void rur_hdpack_sprite_fetch_record(int slot, uint16_t address, uint8_t byte, int plane);
void rur_hdpack_sprite_in_range_record(int slot, int in_range);
void rur_hdpack_sprite_shift_record(int slot);
void rur_hdpack_pixel_record(int bg_pixel, int bg_palette, int slot, int sprite_pixel, int front_mask);
void rur_hdpack_blank_record(uint8_t colour);
void rur_hdpack_output_record(int x, int y);

inline void rur_hdpack_clock() { if (rur_hdpack_recording) rur_hdpack_clock_record(); }
inline void rur_hdpack_bg_fetch(uint16_t address, uint8_t byte, int plane) {
    if (rur_hdpack_recording) rur_hdpack_bg_fetch_record(address, byte, plane);
}
inline void rur_hdpack_bg_reload() { if (rur_hdpack_recording) rur_hdpack_bg_reload_record(); }
inline void rur_hdpack_bg_shift() { if (rur_hdpack_recording) rur_hdpack_bg_shift_record(); }
inline void rur_hdpack_sprite_fetch(int slot, uint16_t address, uint8_t byte, int plane) {
    if (rur_hdpack_recording) rur_hdpack_sprite_fetch_record(slot, address, byte, plane);
}
inline void rur_hdpack_sprite_in_range(int slot, int in_range) {
    if (rur_hdpack_recording) rur_hdpack_sprite_in_range_record(slot, in_range);
}
inline void rur_hdpack_sprite_shift(int slot) {
    if (rur_hdpack_recording) rur_hdpack_sprite_shift_record(slot);
}
inline void rur_hdpack_pixel(int bg_pixel, int bg_palette, int slot, int sprite_pixel, int front_mask) {
    if (rur_hdpack_recording) rur_hdpack_pixel_record(bg_pixel, bg_palette, slot, sprite_pixel, front_mask);
}
inline void rur_hdpack_blank(uint8_t colour) { if (rur_hdpack_recording) rur_hdpack_blank_record(colour); }
inline void rur_hdpack_output(int x, int y) { if (rur_hdpack_recording) rur_hdpack_output_record(x, y); }
