// The controller ports and the Zapper. Each port is an 8-bit shift register
// loaded from the host's button byte while the strobe is held (at get steps)
// and advanced two APU steps after each read; bit 7 is read first and 1s are
// shifted in behind. The Zapper reports its trigger and whether its sensor
// saw a bright pixel near the aim within the last twenty scanlines.
#include "machine/ports.h"

#include <cstring>

#include "machine/apu/apu.h"
#include "machine/ppu/ppu.h"

hw_zapper_record hw_zapper;

void hw_ports_write(uint8_t value)
{
    apu.strobe = value & 1;
    if (!apu.strobe) apu.strobed = 0;
}

void hw_ports_step()
{
    if (apu.strobe) {
        apu.shift_delay[0] = 0;
        apu.shift_delay[1] = 0;
        return;
    }
    for (int p = 0; p < 2; p++)
        if (apu.shift_delay[p] && --apu.shift_delay[p] == 0) apu.shift[p] = (uint8_t)(apu.shift[p] << 1 | 1);
}

void hw_ports_reload()
{
    if (!apu.strobe) {
        apu.strobed = 0;
    } else if (!apu.strobed) {
        apu.strobed = 1;
        apu.shift[0] = apu.buttons[0];
        apu.shift[1] = apu.buttons[1];
    }
}

int apu_read_controller(int32_t port)
{
    port &= 1;
    int bit = (apu.shift[port] >> 7) & 1;
    apu.shift_delay[port] = 2;
    apu.strobed = 0;
    return bit;
}

void hw_set_controller(uint32_t port, uint8_t buttons) { apu.buttons[port & 1] = buttons; }

void rur_set_controller(uint32_t port, uint8_t buttons) { hw_set_controller(port, buttons); }

void hw_zapper_reset()
{
    std::memset(&hw_zapper, 0, sizeof hw_zapper);
    hw_zapper.aim_x = -1;
    hw_zapper.aim_y = -1;
}

int rur_zapper_attach(uint32_t port)
{
    if (port > 2) return 0;
    hw_zapper_reset();
    hw_zapper.port = (uint8_t)port;
    return 1;
}

void rur_set_zapper(int32_t x, int32_t y, uint8_t trigger)
{
    if (x >= 0 && x < 256 && y >= 0 && y < 240) {
        hw_zapper.aim_x = (int16_t)x;
        hw_zapper.aim_y = (int16_t)y;
    } else {
        hw_zapper.aim_x = -1;
        hw_zapper.aim_y = -1;
    }
    hw_zapper.trigger = trigger;
}

int hw_zapper_light() { return hw_zapper.light_clock < hw_zapper.light_until ? 1 : 0; }

rur_zapper_info *rur_zapper_state(rur_zapper_info *out)
{
    out->port = hw_zapper.port;
    out->x = hw_zapper.aim_x;
    out->y = hw_zapper.aim_y;
    out->trigger = hw_zapper.trigger != 0;
    out->light = (uint8_t)hw_zapper_light();
    return out;
}

void hw_zapper_pixel(int32_t x, int32_t y, uint16_t value)
{
    if (!hw_zapper.port || hw_zapper.aim_x < 0 || hw_zapper.aim_y < 0) return;
    int dx = x - hw_zapper.aim_x, dy = y - hw_zapper.aim_y;
    if (dx < -4 || dx > 4 || dy < -4 || dy > 4) return;
    uint32_t argb = hw_palette_argb[value & 511];
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    if (((77 * r + 150 * g + 29 * b) >> 8) >= 85) hw_zapper.light_until = hw_zapper.light_clock + ZAPPER_LIGHT_DOTS;
}
