// The owed halves of a steady rendering span, run in one loop. ppu.cpp owes
// the halves of a span (dots 9-253 of a visible line) while nothing outside
// the PPU can see them and calls ppu_span_run when something can; this loop
// takes the steps of the span's own halves (render_first_half and
// render_second_half) in their order, with the background pipeline and the
// colour pipeline in locals and what a span holds fixed (scroll, masks,
// emphasis, the line) read once. Owing is refused while the board watches
// the PPU's bus or reads, or the HD-pack recorder, background capture or
// Zapper is on, so their hooks have no place here.
#include "machine/cart.h"
#include "machine/hw.h"
#include "machine/ppu.h"
#include <cstring>

// n halves, the first the second half of dot ppu.dot, then alternately the
// first half of the next dot and its second half.
void ppu_span_run(unsigned n)
{
    if (!n) return;
    unsigned dot = ppu.dot;
    uint16_t v = ppu.v, vbus = ppu.vbus, par_chr = ppu.par_chr;
    uint16_t bg_lo = ppu.bg_lo, bg_hi = ppu.bg_hi, attr_lo = ppu.attr_lo, attr_hi = ppu.attr_hi;
    uint8_t attr_latch = ppu.attr_latch, attribute = ppu.attribute, lo_plane = ppu.lo_plane;
    uint8_t octal = ppu.octal_latch, fetch_data = ppu.fetch_data, commit = ppu.commit;
    uint8_t c0 = ppu.color[0], c1 = ppu.color[1], c2 = ppu.color[2], c3 = ppu.color[3];

    const unsigned line = ppu.scanline;
    const unsigned sh = 15u - ppu.fine_x, ah = 7u - ppu.fine_x;
    const int show_bg = ppu.show_bg, show_bg8 = ppu.show_bg8, show_spr = ppu.show_spr, show_spr8 = ppu.show_spr8;
    const uint16_t bg_table = ppu.bg_table ? 0x1000 : 0;
    const uint8_t grey = ppu.greyscale ? 0x30 : 0xFF;
    unsigned e = ppu.emphasis;
    if (hw_region_timing.pal) e = (e & 4) | (e & 1) << 1 | (e >> 1 & 1);
    const uint16_t emphasis = (uint16_t)(e << 6);
    uint16_t *out = hw_frame_index + line * 256;
    uint8_t *opaque_map = hw_frame_bg + line * 256;
    int first_halves = 0;

    for (unsigned i = 0; i < n; i++) {
        if (!(i & 1)) {
            // Second half: shifters, secondary-OAM reset, fetch commit,
            // OAM buffer, vertical-blank and sprite-0 stages.
            bg_lo = (uint16_t)(bg_lo << 1);
            bg_hi = (uint16_t)(bg_hi << 1 | 1);
            attr_lo = (uint16_t)(attr_lo << 1 | (attr_latch & 1));
            attr_hi = (uint16_t)(attr_hi << 1 | (attr_latch >> 1 & 1));
            if (ppu.oam2_reset && --ppu.oam2_reset == 0) {
                ppu.oam2_addr = 0;
                ppu.oam2_full = 0;
            }
            if (commit) {
                if (commit & 1) par_chr = (uint16_t)((par_chr & 0x100F) | (vbus & 0xFF) << 4);
                if (commit & 2) attribute = ((fetch_data >> (v & 2)) >> ((v >> 4) & 4)) & 3;
                if (commit & 4) lo_plane = fetch_data;
                if (commit & 8) {
                    ppu.hi_plane = fetch_data;
                    bg_lo = (uint16_t)((bg_lo & 0xFF00) | lo_plane);
                    bg_hi = (uint16_t)((bg_hi & 0xFF00) | fetch_data);
                    attr_latch = attribute;
                    if ((v & 0x1F) == 31) v = (uint16_t)((v & 0x7FE0) ^ 0x400);
                    else v = (uint16_t)((v + 1) & 0x7FFF);
                }
                commit = 0;
            }
            ppu.oam_buffer = ppu.oam_buffer_in;
            ppu.vset_latch2 = 0;
            ppu_s0hit_stages();
            continue;
        }

        // First half of the next dot.
        first_halves = 1;
        ppu.dot = (uint16_t)++dot;
        ppu.overflow_late = ppu.overflow;
        ppu.oam_latch = ppu.oam_buffer;
        if (ppu.oam2_reset) ppu.oam2_reset--;
        ppu_span_sprite_step((int)dot);
        if (dot == 63) ppu.oam2_reset = 3;
        c3 = c2;
        c2 = c1;
        c1 = c0;

        // Background fetch, step (dot - 1) & 7; /RD is low on the even
        // dots that read, ALE high on odd ones. A read puts the address
        // (low byte from the octal latch) on the bus, then the byte.
        auto read = [&](uint16_t address, uint8_t stage) {
            fetch_data = ppu_plain_read((uint16_t)((address & 0x3F00) | octal));
            vbus = (uint16_t)((address & 0xFF00) | fetch_data);
            commit |= stage;
        };
        switch ((dot - 1) & 7) {
        case 0:
            vbus = (uint16_t)(0x2000 | (v & 0x0FFF));
            break;
        case 1:
            read((uint16_t)(0x2000 | (v & 0x0F00)), 1);
            break;
        case 2:
            vbus = (uint16_t)(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 0x07));
            break;
        case 3:
            read((uint16_t)(0x2300 | (v & 0x0C00)), 2);
            break;
        case 4:
            par_chr = (uint16_t)(bg_table | (par_chr & 0x0FF0) | ((v >> 12) & 7));
            vbus = par_chr;
            break;
        case 6:
            par_chr = (uint16_t)(bg_table | (par_chr & 0x0FF0) | ((v >> 12) & 7) | 8);
            vbus = par_chr;
            break;
        case 5:
            read(par_chr, 4);
            break;
        case 7:
            read(par_chr, 8);
            break;
        }
        if (dot & 1) octal = vbus & 0xFF;

        // Pixel: background, then the sprite slots when any holds pattern
        // bits, the sprite shifters, and the output of the colour pipeline.
        unsigned p = 0, a = 0;
        if (show_bg && (dot > 8 || show_bg8)) {
            p = (bg_lo >> sh & 1) | (bg_hi >> sh & 1) << 1;
            a = (attr_lo >> ah & 1) | (attr_hi >> ah & 1) << 1;
        }
        opaque_map[dot - 1] = p != 0;
        unsigned bg_index = p ? (p | a << 2) : 0;
        uint64_t lo, hi, xs;
        memcpy(&lo, ppu.spr_lo, 8);
        memcpy(&hi, ppu.spr_hi, 8);
        memcpy(&xs, ppu.spr_x, 8);
        if (lo | hi) {
            unsigned index = bg_index;
            if (show_spr && (dot > 8 || show_spr8)) {
                uint64_t ready = ppu_nonzero_lanes(xs) ^ 0x0101010101010101ull;
                uint64_t opaque = ((lo | hi) >> 7) & ready;
                if (opaque) {
                    int winner = __builtin_ctzll(opaque) >> 3;
                    unsigned q = (ppu.spr_lo[winner] >> 7) | (ppu.spr_hi[winner] >> 7) << 1;
                    if (winner == 0 && show_bg && ppu.can_s0hit && ppu.cur_has_s0 && p && dot <= 255 &&
                        (dot > 8 || show_spr8)) {
                        ppu.s0hit_pending1 = 1;
                        ppu.can_s0hit = 0;
                    }
                    uint8_t attr = ppu.spr_attr[winner];
                    if (!(attr & 0x20) || p == 0) index = 0x10 | (attr & 3) << 2 | q;
                }
            }
            c0 = ppu.palette[index] & 0x3F;
            uint64_t counting = ppu_nonzero_lanes(xs);
            xs -= counting;
            uint64_t keep = counting * 0xFF;
            lo = (lo & keep) | ((lo << 1) & 0xFEFEFEFEFEFEFEFEull & ~keep);
            hi = (hi & keep) | ((hi << 1) & 0xFEFEFEFEFEFEFEFEull & ~keep);
            memcpy(ppu.spr_x, &xs, 8);
            memcpy(ppu.spr_lo, &lo, 8);
            memcpy(ppu.spr_hi, &hi, 8);
        } else {
            c0 = ppu.palette[bg_index] & 0x3F;
            if (xs) {
                xs -= ppu_nonzero_lanes(xs);
                memcpy(ppu.spr_x, &xs, 8);
            }
        }
        out[dot - 4] = (uint16_t)((c3 & grey) | emphasis);
        ppu_io_decay_step();
    }

    ppu.v = v;
    ppu.vbus = vbus;
    ppu.par_chr = par_chr;
    ppu.bg_lo = bg_lo;
    ppu.bg_hi = bg_hi;
    ppu.attr_lo = attr_lo;
    ppu.attr_hi = attr_hi;
    ppu.attr_latch = attr_latch;
    ppu.attribute = attribute;
    ppu.lo_plane = lo_plane;
    ppu.octal_latch = octal;
    ppu.fetch_data = fetch_data;
    ppu.commit = commit;
    ppu.color[0] = c0;
    ppu.color[1] = c1;
    ppu.color[2] = c2;
    ppu.color[3] = c3;
    if (first_halves) {
        ppu.blnk_latch = ppu.pal_enable = 0;
        ppu.copy_v = 0;
        ppu.rd = !(dot & 1);
    }
    ppu.ale = (n & 1) ? 0 : (uint8_t)(dot & 1);
    ppu.wr = 0;
}
