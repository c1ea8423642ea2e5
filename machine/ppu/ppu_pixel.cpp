// PPU pixel composition and the frame buffers: every dot 1-256 of a visible
// line chooses the background or sprite pixel (or the colour shown with
// rendering off), detects sprite-0 hits, shifts the sprite shifters, applies the palette corruption of
// switching rendering off mid-line, and feeds the four-stage colour
// pipeline whose output, with emphasis, lands in the index frame. Alongside
// it keeps the per-line scroll records and the background-opaque map, and
// calls the HD-pack recorder, background capture and Zapper sensing.
#include "machine/ppu/bg_capture.h"
#include "machine/hw.h"
#include "machine/ports.h"
#include "machine/ppu/ppu.h"
#include "machine/ppu/ppu_record.h"
#include <cstring>

uint16_t hw_frame_index[PPU_FRAME_PIXELS];
uint8_t hw_frame_lines[240 * PPU_LINE_RECORD];
uint8_t hw_frame_bg[PPU_FRAME_PIXELS];

const uint8_t *rur_frame_lines() { return hw_frame_lines; }
const uint8_t *rur_frame_bg_opaque() { return hw_frame_bg; }

// Colour shown with rendering off: the backdrop, or the entry v points at.
static inline unsigned blank_index()
{
    uint16_t v = ppu.v;
    return (v & 0x3F00) == 0x3F00 ? (v & (v & 3 ? 0x1F : 0x0C)) : 0;
}

static inline void capture_stage0(uint8_t value) { rur_background_pipe = (rur_background_pipe & 0xFFFFFF00u) | value; }

// Palette rewrite when rendering is switched off at the wrong moment.
static void palette_corrupt(unsigned pixel, unsigned vi)
{
    uint8_t p[16], n[16];
    memcpy(p, ppu.palette, 16);
    memcpy(n, p, 16);
    switch (pixel) {
    case 0: n[vi] = (uint8_t)((p[0] & (p[vi] | p[vi & 12])) | (p[vi] & p[vi & 12])); break;
    case 1:
        switch (vi) {
        case 0:
            n[0] = (p[13] & p[1]) | p[0];
            n[4] = p[5];
            n[8] = p[9];
            n[12] = p[13];
            break;
        case 2:
            n[2] = (p[13] | p[2]) & p[3];
            n[3] = (p[1] | p[2]) & p[3];
            n[6] = (p[5] | p[6]) & p[7];
            n[10] = (p[9] | p[10]) & p[11];
            n[14] = p[13];
            n[15] = p[13];
            break;
        case 3:
            n[3] = p[3] & (p[13] | p[1]);
            n[15] = p[13];
            break;
        case 4:
            n[0] = p[1];
            n[4] = (p[13] & p[5]) | p[4];
            n[8] = p[9];
            n[12] = p[13];
            break;
        case 6:
            n[2] = (p[1] | p[2]) & p[3];
            n[6] = (p[7] | p[6]) & p[13];
            n[7] = p[5] & (p[7] | p[6]);
            n[10] = (p[9] | p[10]) & p[11];
            n[14] = p[13];
            n[15] = p[13];
            break;
        case 7:
            n[7] = p[7] & (p[13] | p[5]);
            n[15] = p[13];
            break;
        case 8:
            n[0] = p[1];
            n[4] = p[5];
            n[8] = (p[13] & p[9]) | p[8];
            n[12] = p[13];
            break;
        case 10:
            n[2] = (p[1] | p[2]) & p[3];
            n[6] = (p[13] | p[6]) & p[7];
            n[10] = (p[11] | p[13]) & p[10];
            n[11] = (p[9] | p[10]) & p[11];
            n[14] = p[13];
            n[15] = p[13];
            break;
        case 11:
            n[11] = p[11] & (p[13] | p[9]);
            n[15] = p[13];
            break;
        case 12:
            n[0] = p[1];
            n[4] = p[5];
            n[8] = p[9];
            n[12] = p[13];
            break;
        case 14:
            n[2] = (p[1] | p[2]) & p[3];
            n[6] = (p[13] | p[6]) & p[7];
            n[10] = (p[9] | p[10]) & p[11];
            n[14] = p[13];
            n[15] = p[13];
            break;
        case 15: n[15] = p[13]; break;
        default: break;
        }
        break;
    case 2:
        switch (vi) {
        case 0:
            n[0] = (p[14] & p[2]) | p[0];
            n[4] = p[6];
            n[8] = p[10];
            n[12] = p[14];
            break;
        case 1:
            n[1] = (p[3] & (p[1] | p[2])) | p[14];
            n[3] = (p[2] | p[14] | 0x3C) & p[3];
            n[5] = (p[7] | p[6]) & p[5];
            n[9] = (p[11] | p[10]) & p[9];
            n[13] = p[14];
            n[15] = p[14];
            break;
        case 3:
            n[3] = p[3] & (p[14] | p[2]);
            n[15] = p[14];
            break;
        case 4:
            n[0] = p[2];
            n[4] = (p[14] & p[6]) | p[4];
            n[8] = p[10];
            n[12] = p[14];
            break;
        case 5:
            n[1] = (p[1] | p[2]) & p[3];
            n[5] = (p[6] | p[14]) & p[5];
            n[7] = p[7] & (p[6] | p[14]);
            n[13] = p[14];
            n[15] = p[14];
            break;
        case 7: n[7] = p[7] & (p[14] | p[6]); break;
        case 8:
            n[0] = p[2];
            n[4] = p[6];
            n[8] = (p[14] & p[10]) | p[8];
            n[12] = p[14];
            break;
        case 9:
            n[1] = (p[1] | p[2]) & p[3];
            n[5] = (p[5] | p[6]) & p[7];
            n[9] = (p[10] | p[14] | 0x01) & p[9];
            n[11] = p[11] & (p[10] | p[14] | 0x31);
            n[13] = p[14];
            n[15] = p[14];
            break;
        case 11:
            n[11] = p[11] & (p[14] | p[10]);
            n[15] = p[14];
            break;
        case 12:
            n[0] = p[2];
            n[4] = p[6];
            n[8] = p[10];
            n[12] = p[14];
            break;
        case 13:
            n[1] = (p[1] | p[2]) & p[3];
            n[5] = (p[5] | p[6]) & p[7];
            n[9] = (p[9] | p[10]) & p[11];
            n[13] = p[14];
            n[15] = p[14];
            break;
        case 15: n[15] = p[14]; break;
        default: break;
        }
        break;
    default:
        switch (vi) {
        case 0:
            n[0] = (p[0] & p[15]) | p[3];
            n[4] = p[4] & p[7];
            n[8] = p[8] & (p[9] | p[10] | p[11] | p[15] | 0x22);
            n[12] = p[15];
            break;
        case 1:
            n[1] = (p[15] | p[1]) & p[3];
            n[5] = p[7];
            n[9] = p[11];
            n[13] = p[15];
            break;
        case 2:
            n[2] = p[3];
            n[6] = p[7];
            n[10] = p[11];
            n[14] = p[15];
            break;
        case 4:
            n[0] = p[0] & (p[1] | p[2] | p[3] | (uint8_t)~p[15] | 0x07);
            n[4] = p[4] & (p[7] | p[15]);
            n[8] = (p[11] | (uint8_t)~p[12] | p[15]) & p[8];
            n[12] = p[12] | (p[7] & p[15]);
            break;
        case 5:
            n[1] = p[3];
            n[5] = (p[15] | p[5]) & p[7];
            n[9] = p[11];
            n[13] = p[15];
            break;
        case 6:
            n[2] = p[3];
            n[6] = (p[15] | p[6]) & p[7];
            n[10] = p[11];
            n[14] = p[15];
            break;
        case 8:
            n[0] = p[0] & (p[1] | p[2] | p[3] | (uint8_t)~p[15] | 0x23);
            n[4] = p[7];
            n[8] = (p[15] | (uint8_t)~p[12] | p[11]) & p[8];
            n[12] = (p[11] & p[15]) | p[12];
            break;
        case 9:
            n[1] = p[3];
            n[5] = p[7];
            n[9] = (p[15] | p[9]) & p[11];
            n[13] = p[15];
            break;
        case 10:
            n[2] = p[3];
            n[6] = p[7];
            n[10] = (p[15] | p[10]) & p[11];
            n[14] = p[15];
            break;
        case 12:
            n[0] = p[0] & (p[1] | p[2] | p[3] | (uint8_t)~p[15] | 0x37);
            n[4] = p[7];
            n[8] = p[8] & (p[11] | 0x2F);
            n[12] = p[15];
            break;
        case 13:
            n[1] = p[3];
            n[5] = p[7];
            n[9] = p[11];
            n[13] = p[15];
            break;
        case 14:
            n[2] = p[3];
            n[6] = p[7];
            n[10] = p[11];
            n[14] = p[15];
            break;
        default: break;
        }
        break;
    }
    for (int i = 0; i < 16; i++) ppu.palette[i] = n[i] & 0x3F;
}

static inline void compute_pixel_inline()
{
    const int d = ppu.dot;
    const int x = d - 1;
    const int line = ppu.scanline;
    const int rendering = ppu.show_bg || ppu.show_spr;
    unsigned p = 0, a = 0;
    if (ppu.show_bg && (d > 8 || ppu.show_bg8)) {
        unsigned sh = 15 - ppu.fine_x;
        p = (ppu.bg_lo >> sh & 1) | (ppu.bg_hi >> sh & 1) << 1;
        unsigned ah = 7 - ppu.fine_x;
        a = (ppu.attr_lo >> ah & 1) | (ppu.attr_hi >> ah & 1) << 1;
    }
    hw_frame_bg[line * 256 + x] = p != 0;

    int considered = 0, winner = -1;
    unsigned q = 0;
    if (ppu.show_spr && (d > 8 || ppu.show_spr8)) {
        uint64_t lo, hi, xs;
        memcpy(&lo, ppu.spr_lo, 8);
        memcpy(&hi, ppu.spr_hi, 8);
        memcpy(&xs, ppu.spr_x, 8);
        if (lo | hi | xs) {
            considered = 1;
            // Slots whose counter is 0 (all, while the skipped dot runs) with
            // an opaque leftmost pixel; the lowest wins.
            uint64_t ready = ppu.skipped_dot ? 0x0101010101010101ull : ppu_nonzero_lanes(xs) ^ 0x0101010101010101ull;
            uint64_t opaque = ((lo | hi) >> 7) & ready;
            if (opaque) {
                winner = __builtin_ctzll(opaque) >> 3;
                q = (ppu.spr_lo[winner] >> 7) | (ppu.spr_hi[winner] >> 7) << 1;
            }
        }
    }
    if (winner == 0 && ppu.show_bg && ppu.can_s0hit && ppu.cur_has_s0 && p && d <= 255 && (d > 8 || ppu.show_spr8)) {
        ppu.s0hit_pending1 = 1;
        ppu.can_s0hit = 0;
    }
    int shown = winner >= 0 && (!(ppu.spr_attr[winner] & 0x20) || p == 0);
    unsigned bg_index = p ? (p | a << 2) : 0;
    unsigned index;
    if (!rendering) index = blank_index();
    else if (shown) index = 0x10 | (ppu.spr_attr[winner] & 3) << 2 | q;
    else index = bg_index;

    if (ppu.palc_disabled || ppu.palc_v_left) {
        ppu.palc_disabled = ppu.palc_v_left = 0;
        if ((hw.align & 3) == 2) palette_corrupt(rendering ? (shown ? q : p) : 0, ppu.v & 15);
    }
    ppu.color[0] = ppu.palette[index] & 0x3F;

    if (rur_background_enabled) capture_stage0(ppu.palette[rendering ? bg_index : index] & 0x3F);

    if (rur_hdpack_recording) {
        int mask = 0;
        if (considered) {
            for (int s = 0; s < 8; s++) {
                if (ppu.spr_x[s] && !ppu.skipped_dot) continue;
                if (!p || !(ppu.spr_attr[s] & 0x20)) mask |= 1 << s;
            }
        }
        rur_hdpack_pixel((int)p, (int)a, shown ? winner : -1, shown ? (int)q : 0, mask);
        if (!rendering) rur_hdpack_blank(ppu.color[0]);
    }
}

void ppu_blank_pixel()
{
    hw_frame_bg[ppu.scanline * 256 + ppu.dot - 1] = 0;
    uint8_t c = ppu.palette[blank_index()] & 0x3F;
    ppu.color[0] = c;
    if (rur_background_enabled) capture_stage0(c);
    rur_hdpack_blank(c);
}

void ppu_blank_row(int line)
{
    uint8_t c = ppu.palette[blank_index()] & 0x3F;
    ppu.color[0] = c;
    uint8_t value = ppu.greyscale ? (uint8_t)(c & 0x30) : c;
    unsigned e = ppu.emphasis;
    if (hw_region_timing.pal) e = (e & 4) | (e & 1) << 1 | (e >> 1 & 1);
    uint16_t stored = (uint16_t)(value | e << 6);
    uint16_t *row = hw_frame_index + line * 256;
    for (int x = 0; x < 256; x++) row[x] = stored;
    memset(hw_frame_bg + line * 256, 0, 256);
}

static inline void output_pixel_inline()
{
    const int x = ppu.dot - 4;
    const int y = ppu.scanline;
    uint8_t value = ppu.color[3];
    if (ppu.greyscale) value &= 0x30;
    unsigned e = ppu.emphasis;
    if (hw_region_timing.pal) e = (e & 4) | (e & 1) << 1 | (e >> 1 & 1);
    uint16_t stored = (uint16_t)(value | e << 6);
    int index = y * 256 + x;
    hw_frame_index[index] = stored;
    if (rur_background_enabled) rur_render_background_output((uint32_t)index, (uint8_t)e, ppu.greyscale != 0);
    rur_hdpack_output(x, y);
    if (hw_zapper.port) hw_zapper_pixel(x, y, stored);
}

static inline void shift_sprites_inline()
{
    uint64_t lo, hi, xs;
    memcpy(&lo, ppu.spr_lo, 8);
    memcpy(&hi, ppu.spr_hi, 8);
    memcpy(&xs, ppu.spr_x, 8);
    if (!(lo | hi | xs)) return;
    int rendering = ppu.show_bg || ppu.show_spr;
    if (ppu.skipped_dot || rur_hdpack_recording) {
        for (int s = 0; s < 8; s++) {
            if (ppu.spr_x[s] && !ppu.skipped_dot) {
                ppu.spr_x[s]--;
            } else if (rendering) {
                rur_hdpack_sprite_shift(s);
                ppu.spr_lo[s] = (uint8_t)(ppu.spr_lo[s] << 1);
                ppu.spr_hi[s] = (uint8_t)(ppu.spr_hi[s] << 1);
            }
        }
        return;
    }
    // All eight slots at once: counters above zero count down, the slots at
    // zero shift their pattern bytes left.
    uint64_t counting = ppu_nonzero_lanes(xs);
    xs -= counting;
    memcpy(ppu.spr_x, &xs, 8);
    if (!rendering) return;
    uint64_t keep = counting * 0xFF;
    lo = (lo & keep) | ((lo << 1) & 0xFEFEFEFEFEFEFEFEull & ~keep);
    hi = (hi & keep) | ((hi << 1) & 0xFEFEFEFEFEFEFEFEull & ~keep);
    memcpy(ppu.spr_lo, &lo, 8);
    memcpy(ppu.spr_hi, &hi, 8);
}

void compute_pixel() { compute_pixel_inline(); }
void output_pixel() { output_pixel_inline(); }
void shift_sprites() { shift_sprites_inline(); }

// The pixel work of one dot inside a steady rendering span (dots 9-253 of a
// visible line): composition, sprite shift and output in one call.
void ppu_render_pixel()
{
    uint64_t lo, hi;
    memcpy(&lo, ppu.spr_lo, 8);
    memcpy(&hi, ppu.spr_hi, 8);
    if ((lo | hi) || rur_hdpack_recording || rur_background_enabled) {
        compute_pixel_inline();
        shift_sprites_inline();
        output_pixel_inline();
        return;
    }
    // No sprite pattern bits in any slot: the background alone decides, and
    // the sprite counters only count down. (The span guarantees rendering
    // on, no skipped dot and no palette corruption pending.)
    const int d = ppu.dot;
    unsigned p = 0, a = 0;
    if (ppu.show_bg && (d > 8 || ppu.show_bg8)) {
        unsigned sh = 15 - ppu.fine_x;
        p = (ppu.bg_lo >> sh & 1) | (ppu.bg_hi >> sh & 1) << 1;
        unsigned ah = 7 - ppu.fine_x;
        a = (ppu.attr_lo >> ah & 1) | (ppu.attr_hi >> ah & 1) << 1;
    }
    hw_frame_bg[ppu.scanline * 256 + d - 1] = p != 0;
    ppu.color[0] = ppu.palette[p ? (p | a << 2) : 0] & 0x3F;
    uint64_t xs;
    memcpy(&xs, ppu.spr_x, 8);
    if (xs) {
        xs -= ppu_nonzero_lanes(xs);
        memcpy(ppu.spr_x, &xs, 8);
    }
    output_pixel_inline();
}

// A second half of the left column: the background shifters move once
// (the attribute ones take the latched bits) and the sprite-0 stages.
static inline void left_column_second_half()
{
    ppu_bg_shifters_step();
    ppu_s0hit_stages();
}

// The pixel side of dots 1-8 of a visible line whose halves are owed, from
// dot 0's second half: in each first half the colour stages, the composed
// pixel, the sprite shifters and (from dot 4) the output, in each second
// half the background shifters' move and the sprite-0 stages. The tile
// fetched meanwhile changes nothing these pixels read (the shifters take
// it at dot 8's end): the caller does it (ppu_owed_tile_fetch).
void ppu_owed_left_column()
{
    uint64_t lo, hi;
    memcpy(&lo, ppu.spr_lo, 8);
    memcpy(&hi, ppu.spr_hi, 8);
    if (!(lo | hi) && (ppu.show_bg | ppu.show_spr) &&
        !(ppu.skipped_dot | ppu.palc_disabled | ppu.palc_v_left | rur_hdpack_recording | rur_background_enabled |
          hw_zapper.port)) {
        // No sprite pattern bits in any slot: the background alone decides
        // (where the left column shows it), the sprite counters only count
        // down (8 in all, stopping at 0) and the sprite-0 stages settle.
        // The shifters and the colour stages are kept in locals, the
        // stages in one word, the oldest in the top byte.
        const int show = ppu.show_bg && ppu.show_bg8;
        const unsigned sh = 15 - ppu.fine_x, ah = 7 - ppu.fine_x;
        const unsigned line = ppu.scanline;
        uint8_t *opaque = hw_frame_bg + line * 256;
        uint16_t *out = hw_frame_index + line * 256;
        const uint8_t grey = ppu.greyscale ? 0x30 : 0xFF;
        unsigned e = ppu.emphasis;
        if (hw_region_timing.pal) e = (e & 4) | (e & 1) << 1 | (e >> 1 & 1);
        const uint16_t emphasis = (uint16_t)(e << 6);
        unsigned bg_lo = ppu.bg_lo, bg_hi = ppu.bg_hi, attr_lo = ppu.attr_lo, attr_hi = ppu.attr_hi;
        const unsigned latch_lo = ppu.attr_latch & 1, latch_hi = ppu.attr_latch >> 1 & 1;
        uint32_t pipe = ppu.color[0] | ppu.color[1] << 8 | ppu.color[2] << 16 | (uint32_t)ppu.color[3] << 24;
        for (int d = 1; d <= 8; d++) {
            unsigned p = 0, a = 0;
            if (show) {
                p = (bg_lo >> sh & 1) | (bg_hi >> sh & 1) << 1;
                a = (attr_lo >> ah & 1) | (attr_hi >> ah & 1) << 1;
            }
            opaque[d - 1] = p != 0;
            pipe = pipe << 8 | (ppu.palette[p ? (p | a << 2) : 0] & 0x3F);
            if (d >= 4) out[d - 4] = (uint16_t)(((pipe >> 24) & grey) | emphasis);
            bg_lo <<= 1;
            bg_hi = bg_hi << 1 | 1;
            attr_lo = attr_lo << 1 | latch_lo;
            attr_hi = attr_hi << 1 | latch_hi;
        }
        ppu.dot = 8;
        ppu.bg_lo = (uint16_t)bg_lo;
        ppu.bg_hi = (uint16_t)bg_hi;
        ppu.attr_lo = (uint16_t)attr_lo;
        ppu.attr_hi = (uint16_t)attr_hi;
        ppu.color[0] = (uint8_t)pipe;
        ppu.color[1] = (uint8_t)(pipe >> 8);
        ppu.color[2] = (uint8_t)(pipe >> 16);
        ppu.color[3] = (uint8_t)(pipe >> 24);
        uint64_t xs;
        memcpy(&xs, ppu.spr_x, 8);
        xs = ppu_counters_down(xs, 8);
        memcpy(ppu.spr_x, &xs, 8);
        ppu_s0hit_settle();
        return;
    }
    for (int d = 1; d <= 8; d++) {
        ppu.dot = (uint16_t)d;
        ppu.color[3] = ppu.color[2];
        ppu.color[2] = ppu.color[1];
        ppu.color[1] = ppu.color[0];
        compute_pixel_inline();
        shift_sprites_inline();
        if (d >= 4) output_pixel_inline();
        left_column_second_half();
    }
}
