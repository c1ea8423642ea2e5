// The PPU's recording hooks: while `rur_hdpack_recording` is set, the PPU
// hands each pattern fetch, shift, composed pixel and output dot to the
// recorder in `ppu_recorder` (the HD-pack recorder of a loaded pack installs
// itself there). The PPU tests the one byte first, so the hooks cost a load
// and a branch per call when nothing records.
#pragma once
#include <cstdint>

struct PpuRecorder {
    void (*clock)();
    void (*bg_fetch)(uint16_t address, uint8_t byte, int plane);
    void (*bg_reload)();
    void (*bg_shift)();
    void (*sprite_fetch)(int slot, uint16_t address, uint8_t byte, int plane);
    void (*sprite_in_range)(int slot, int in_range);
    void (*sprite_shift)(int slot);
    void (*pixel)(int bg_pixel, int bg_palette, int slot, int sprite_pixel, int front_mask);
    void (*blank)(uint8_t colour);
    void (*output)(int x, int y);
};

extern uint8_t rur_hdpack_recording;
// Every member callable: no-ops until a recorder installs its own.
extern PpuRecorder ppu_recorder;

inline void rur_hdpack_clock()
{
    if (rur_hdpack_recording) ppu_recorder.clock();
}
inline void rur_hdpack_bg_fetch(uint16_t address, uint8_t byte, int plane)
{
    if (rur_hdpack_recording) ppu_recorder.bg_fetch(address, byte, plane);
}
inline void rur_hdpack_bg_reload()
{
    if (rur_hdpack_recording) ppu_recorder.bg_reload();
}
inline void rur_hdpack_bg_shift()
{
    if (rur_hdpack_recording) ppu_recorder.bg_shift();
}
inline void rur_hdpack_sprite_fetch(int slot, uint16_t address, uint8_t byte, int plane)
{
    if (rur_hdpack_recording) ppu_recorder.sprite_fetch(slot, address, byte, plane);
}
inline void rur_hdpack_sprite_in_range(int slot, int in_range)
{
    if (rur_hdpack_recording) ppu_recorder.sprite_in_range(slot, in_range);
}
inline void rur_hdpack_sprite_shift(int slot)
{
    if (rur_hdpack_recording) ppu_recorder.sprite_shift(slot);
}
inline void rur_hdpack_pixel(int bg_pixel, int bg_palette, int slot, int sprite_pixel, int front_mask)
{
    if (rur_hdpack_recording) ppu_recorder.pixel(bg_pixel, bg_palette, slot, sprite_pixel, front_mask);
}
inline void rur_hdpack_blank(uint8_t colour)
{
    if (rur_hdpack_recording) ppu_recorder.blank(colour);
}
inline void rur_hdpack_output(int x, int y)
{
    if (rur_hdpack_recording) ppu_recorder.output(x, y);
}
