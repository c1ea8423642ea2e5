// The controller ports at $4016/$4017 (strobe and serial shift of the
// standard pads) and the Zapper light gun, whose sensor watches the pixels
// the PPU outputs. The port registers live in the `apu` record (apu.h); the
// Zapper is its own record `hw_zapper`, saved as the "ZAPP" chunk.
#pragma once
#include <cstdint>

struct hw_zapper_record {
    uint64_t light_clock;   // PPU dots counted while attached (the PPU adds 1 a dot)
    uint64_t light_until;   // light is seen while light_clock < light_until
    int16_t aim_x;          // 0..255, or -1 off-screen
    int16_t aim_y;          // 0..239, or -1
    uint8_t port;           // 0 none, 1 ($4016), 2 ($4017)
    uint8_t trigger;
    uint8_t pad[2];
};
static_assert(sizeof(hw_zapper_record) == 24, "ZAPP record must be 24 bytes");

extern hw_zapper_record hw_zapper;

struct rur_zapper_info {
    int32_t port;
    int32_t x;
    int32_t y;
    uint8_t trigger;
    uint8_t light;
};

// Dots of light after a bright pixel: twenty scanlines of 341 dots.
enum { ZAPPER_LIGHT_DOTS = 6820 };

int apu_read_controller(int32_t port);   // serial bit of $4016 (0) / $4017 (1)
void hw_set_controller(uint32_t port, uint8_t buttons);
void rur_set_controller(uint32_t port, uint8_t buttons);
void hw_ports_write(uint8_t value);   // $4016 write (strobe)
void hw_ports_step();                 // first thing of every APU step
void hw_ports_reload();               // on get steps
int rur_zapper_attach(uint32_t port);
void rur_set_zapper(int32_t x, int32_t y, uint8_t trigger);
rur_zapper_info *rur_zapper_state(rur_zapper_info *out);
int hw_zapper_light();   // sensor sees light now
void hw_zapper_pixel(int32_t x, int32_t y, uint16_t value);
void hw_zapper_reset();   // detached, aim (-1, -1)
