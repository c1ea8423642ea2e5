// Background capture: while on, the PPU feeds the background-only colour of
// every composed pixel into rur_background_pipe (stage 0, shifted every first
// half like its own colour pipeline) and hands stage 3 to
// rur_render_background_output at pixel output, which stores it with the
// emphasis into background_frame. The capture travels in save states as the
// hook record "rur.background" ("BG01", the pipe, the frame); a record that
// fails any check is refused whole.
#include "machine/ppu/bg_capture.h"
#include "machine/ppu/ppu.h"
#include "machine/state/state_hooks.h"

#include <cstdio>
#include <cstring>

#define BG_FRAME_PIXELS (256 * 240)

uint8_t rur_background_enabled;
uint32_t rur_background_pipe;

static uint16_t background_frame[240][256];
static uint8_t background_registered;

static const char background_id[] = "rur.background";

static inline uint32_t get_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The acceptance test shared by set and validate.
static int background_payload_ok(const uint8_t *data, uint32_t size)
{
    if (!rur_background_enabled) return size == 0;
    if (!data || size != RUR_BACKGROUND_STATE_BYTES || memcmp(data, "BG01", 4) != 0) return 0;
    for (int s = 0; s < 4; s++)
        if (data[4 + s] >= 64) return 0;
    const uint8_t *f = data + 8;
    for (uint32_t i = 0; i < BG_FRAME_PIXELS; i++)
        if ((uint32_t)(f[2 * i] | f[2 * i + 1] << 8) > 511) return 0;
    return 1;
}

static uint32_t background_state_get(uint8_t *buffer, uint32_t capacity)
{
    if (!rur_background_enabled) return 0;
    if (!buffer || capacity < RUR_BACKGROUND_STATE_BYTES) return (uint32_t)-1;
    memcpy(buffer, "BG01", 4);
    for (int s = 0; s < 4; s++) buffer[4 + s] = (uint8_t)(rur_background_pipe >> (8 * s));
    const uint16_t *frame = &background_frame[0][0];
    for (uint32_t i = 0; i < BG_FRAME_PIXELS; i++) {
        buffer[8 + 2 * i] = (uint8_t)frame[i];
        buffer[9 + 2 * i] = (uint8_t)(frame[i] >> 8);
    }
    return RUR_BACKGROUND_STATE_BYTES;
}

static int background_state_set(const uint8_t *data, uint32_t size)
{
    if (!background_payload_ok(data, size)) return 0;
    if (size == 0) return 1;
    rur_background_pipe = get_u32(data + 4);
    uint16_t *frame = &background_frame[0][0];
    for (uint32_t i = 0; i < BG_FRAME_PIXELS; i++) frame[i] = (uint16_t)(data[8 + 2 * i] | data[9 + 2 * i] << 8);
    return 1;
}

static int background_state_validate(const uint8_t *data, uint32_t size) { return background_payload_ok(data, size); }

void rur_render_capture_background(int enable)
{
    if (enable && !background_registered) {
        if (nes_mod_register_savestate_hook(background_id, background_state_get, background_state_set) &&
            nes_mod_register_savestate_validator(background_id, background_state_validate) &&
            nes_mod_register_savestate_size(background_id, RUR_BACKGROUND_STATE_BYTES))
            background_registered = 1;
        else fprintf(stderr, "[rur presentation] cannot register background state\n");
    }
    rur_background_enabled = enable ? 1 : 0;
    rur_background_pipe = 0;
    memset(background_frame, 0, sizeof background_frame);
}

void rur_render_background_output(uint32_t index, uint8_t emphasis, bool greyscale)
{
    if (index >= BG_FRAME_PIXELS) return;
    uint8_t stage3 = (uint8_t)(rur_background_pipe >> 24);
    (&background_frame[0][0])[index] = (uint16_t)((greyscale ? stage3 & 0x30 : stage3) | emphasis << 6);
}

int rur_render_background(uint32_t *out)
{
    if (!rur_background_enabled || !out) return 0;
    const uint16_t *frame = &background_frame[0][0];
    for (uint32_t i = 0; i < BG_FRAME_PIXELS; i++) out[i] = hw_palette_argb[frame[i] & 511];
    return 1;
}
