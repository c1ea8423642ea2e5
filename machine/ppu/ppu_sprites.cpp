// PPU sprite work on rendering lines: clearing secondary OAM (dots 0-64),
// evaluating the 64 OAM entries for the next line with the overflow search's
// diagonal address step (65-256), fetching the eight selected sprites
// (257-320), the idle OAM reads (321-340), the OAM refresh of PAL's long
// vertical blank, and the OAM corruption that follows switching rendering
// off in the middle of this work. The sprite shifters are with the pixel
// composition they feed (ppu_pixel.cpp).
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "machine/ppu/ppu_record.h"
#include <cstring>

static inline int pre_line() { return hw_region_timing.pal ? 311 : 261; }

static inline void advance_oam2()
{
    if (ppu.oam2_full) return;
    if (++ppu.oam2_addr == 32) {
        ppu.oam2_addr = 0;
        ppu.oam2_full = 1;
    }
}

static inline void arm()
{
    ppu.oamc_disabled = ppu.oamc_disabled_now = 0;
    ppu.oamc_pending = 1;
    ppu.oamc_index = ppu.oam2_addr;
}

static void eval_clear(int active, int pre)
{
    int dot = ppu.dot;
    if (!active) {
        if (dot >= 2 && !(dot & 1) && (ppu.oamc_disabled || ppu.oamc_disabled_now)) arm();
        return;
    }
    if (dot == 0) {
        advance_oam2();
    } else if (dot & 1) {
        ppu.oam_buffer_in = pre ? ppu.oam2[ppu.oam2_addr] : 0xFF;
        if (dot == 1) {
            ppu.oam2_addr = 0;
            ppu.eval_tick = 0;
            ppu.eval_wrapped = 0;
        }
        if (ppu.oamc_disabled || ppu.oamc_disabled_now) arm();
    } else {
        if (!pre) ppu.oam2[ppu.oam2_addr] = ppu.oam_buffer;
        if (ppu.oamc_disabled) arm();
        advance_oam2();
        if (dot == 64 && ppu.oamc_disabled_now) {
            ppu.oamc_disabled = ppu.oamc_disabled_now = 0;
            ppu.oamc_pending = 1;
        }
    }
}

// SPAN: called from a steady rendering span, where rendering is on (so r
// holds) and no OAM corruption is armed.
template <int SPAN>
static inline __attribute__((always_inline)) void eval_objects(int active, int pre, int refresh)
{
    int dot = ppu.dot;
    if (dot == 65 && active) ppu.eval_odd_corrupt = ppu.eval_wrapped = ppu.eval_nine = 0;
    if (SPAN && (dot & 1)) {
        ppu.oam_buffer_in = ppu.OAM[ppu.oam_addr];
        return;
    }
    int r = SPAN || ppu.instant_bg || ppu.instant_spr || ppu.oamc_disabled_now;
    if (!r && !refresh) return;
    if (dot & 1) {
        ppu.oam_buffer_in = ppu.OAM[ppu.oam_addr];
        if (r && ppu.oamc_disabled_now) {
            ppu.oamc_disabled = 0;
            if (!pre) ppu.oam_addr++;
            ppu.eval_odd_corrupt = 1;
        }
        return;
    }
    uint8_t oa = ppu.oam_addr;
    uint8_t sa = ppu.oam2_addr;
    int e = ppu.eval_odd_corrupt;
    int nw = e || pre;
    int t = ppu.eval_tick;
    unsigned h = ppu.sprite16 ? 16 : 8;
    uint8_t buffer;
    if (ppu.eval_wrapped) {
        if (!nw) ppu.oam_addr = (uint8_t)((oa & 0xFC) + 4);
        buffer = ppu.oam2[sa];
        goto finish;
    }
    if (!pre && !ppu.oam2_full) ppu.oam2[sa] = ppu.oam_buffer;
    buffer = ppu.oam2[sa];
    if (t == 0) {
        unsigned line = refresh ? ppu.scanline : (ppu.scanline & 0xFF);
        ppu.sprite_row = (uint16_t)(line - ppu.oam_buffer);
        int in_range = !pre && !ppu.eval_nine && ppu.sprite_row < h;
        if (in_range && !ppu.oam2_full) {
            if (!e) {
                ppu.oam_addr = (uint8_t)(oa + 1);
                advance_oam2();
            }
            if (dot == 66) ppu.next_has_s0 = 1;
            ppu.eval_tick = 1;
        } else if (in_range) {
            ppu.eval_nine = 1;
            ppu.oam_addr = (uint8_t)(oa + 1);
            ppu.overflow = 1;
            ppu.eval_tick = 1;
        } else {
            if (dot == 66) ppu.next_has_s0 = 0;
            if (nw) {
                ppu.eval_odd_corrupt = 0;
                goto finish;
            }
            if (!ppu.eval_nine && ppu.oam2_full) ppu.oam_addr = (uint8_t)((oa & 3) == 3 ? oa + 1 : oa + 5);
            else ppu.oam_addr = (uint8_t)((oa & 0xFC) + 4);
        }
    } else {
        if (t == 1 || t == 2) {
            if (!nw) ppu.oam_addr = (uint8_t)(oa + 1);
        } else {
            int d = (int)ppu.scanline - (int)ppu.oam_buffer;
            if (d >= 0 && d < (int)h) {
                if (!nw) ppu.oam_addr = (uint8_t)(ppu.oam2_full ? oa + 4 : oa + 1);
            } else if (ppu.oam2_full || !nw) {
                ppu.oam_addr = (uint8_t)((oa + 1) & 0xFC);
            }
        }
        ppu.eval_tick = (uint8_t)((t + 1) & 3);
        if (!pre && !ppu.oam2_full) advance_oam2();
    }
    ppu.eval_odd_corrupt = 0;
    if (ppu.oam_addr < oa && ppu.oam_addr <= 3) ppu.eval_wrapped = 1;
finish:
    ppu.oam_buffer_in = buffer;
    if (ppu.oamc_disabled_now) {
        ppu.oamc_disabled = 0;
        ppu.oamc_pending = 1;
        if (!pre && (ppu.oam2_addr & 3) && !ppu.eval_wrapped) {
            ppu.oam2_addr = (uint8_t)((ppu.oam2_addr & 0xFC) + 4);
            if (ppu.oam2_addr == 32) {
                ppu.oam2_addr = 0;
                ppu.oam2_full = 1;
            }
        }
        ppu.oamc_index = dot == 256 ? (ppu.eval_odd_corrupt ? 0 : 1) : ppu.oam2_addr;
        ppu.oamc_disabled_now = 0;
    }
}

static inline uint8_t reverse_bits(uint8_t b)
{
    b = (uint8_t)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (uint8_t)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return (uint8_t)((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

static uint16_t sprite_pattern_address(int plane)
{
    unsigned row = ppu.sprite_row & 7;
    int flip = ppu.load_attr >> 7 & 1;
    if (flip) row = 7 - row;
    unsigned address;
    if (ppu.sprite16) {
        unsigned half = (ppu.sprite_row >> 3 & 1) ^ (unsigned)flip;
        address = (ppu.par_chr & 0x0FE0) | ((ppu.load_tile & 1) << 12) | (half << 4) | row;
    } else {
        address = (ppu.par_chr & 0x0FF0) | (ppu.sprite_table ? 0x1000 : 0) | row;
    }
    return (uint16_t)(address | (plane ? 8 : 0));
}

void ppu_sprite_fetch()
{
    int active = ppu.eval_bg || ppu.eval_spr;
    int dot = ppu.dot;
    int slot = ((dot - 1) >> 3) & 7;
    int k = (dot - 1) & 7;
    ppu.cur_has_s0 = ppu.next_has_s0;
    if (active) ppu.oam_addr = 0;
    if (ppu.oamc_disabled) arm();
    if (ppu.rd) ppu.octal_latch = ppu.vbus & 0xFF;
    ppu.oam_buffer_in = active ? ppu.oam2[ppu.oam2_addr] : ppu.OAM[ppu.oam_addr];
    if (active) {
        unsigned h = ppu.sprite16 ? 16 : 8;
        switch (k) {
        case 0:
            ppu.vbus = (uint16_t)(0x2000 | (ppu.v & 0x0FFF));
            advance_oam2();
            break;
        case 1:
            ppu.sprite_row = (uint16_t)((ppu.scanline & 0xFF) - ppu.oam_buffer);
            bg_fetch();
            advance_oam2();
            break;
        case 2:
            ppu.load_tile = ppu.oam_buffer;
            ppu.vbus = (uint16_t)(0x2000 | (ppu.v & 0x0FFF));
            advance_oam2();
            break;
        case 3:
            ppu.spr_attr[slot] = ppu.load_attr = ppu.oam_buffer;
            bg_fetch();
            break;
        case 4:
        case 6:
            if (k == 4) ppu.spr_x[slot] = ppu.oam_buffer;
            ppu.par_chr = sprite_pattern_address(k == 6);
            ppu.vbus = ppu.par_chr;
            break;
        default: {   // 5, 7
            int plane = k == 7;
            ppu.par_chr = sprite_pattern_address(plane);
            ppu.vbus = (uint16_t)((ppu.par_chr & 0x1F00) | ppu.octal_latch);
            uint8_t byte = vram_fetch();
            int in_range = ppu.sprite_row < h;
            rur_hdpack_sprite_fetch(slot, ppu.par_chr, byte, plane);
            if (!plane) rur_hdpack_sprite_in_range(slot, in_range);
            uint8_t bits = in_range ? (ppu.load_attr & 0x40 ? reverse_bits(byte) : byte) : 0;
            if (plane) {
                ppu.spr_hi[slot] = bits;
                advance_oam2();
            } else {
                ppu.spr_lo[slot] = bits;
            }
            break;
        }
        }
    }
    if (ppu.ale && !ppu.rd) ppu.octal_latch = ppu.vbus & 0xFF;
}

void sprite_evaluation()
{
    if ((ppu.instant_bg || ppu.instant_spr) && ppu.oamc_pending) {
        ppu.oamc_pending = 0;
        if (!ppu.oamc_reenabled) {
            unsigned i = ppu.oamc_index == 32 ? 0 : ppu.oamc_index & 31;
            memmove(ppu.OAM + 8 * i, ppu.OAM, 8);
            ppu.oam2[i] = ppu.oam2[0];
        }
        ppu.oamc_reenabled = 0;
    }
    int dot = ppu.dot;
    int pre = ppu.scanline == pre_line();
    int active = ppu.eval_bg || ppu.eval_spr;
    if (dot <= 64) {
        eval_clear(active, pre);
    } else if (dot <= 256) {
        eval_objects<0>(active, pre, 0);
    } else if (dot <= 320) {
        ppu_sprite_fetch();
    } else {
        if (ppu.oamc_disabled || ppu.oamc_disabled_now) arm();
        ppu.oam_buffer_in = (ppu.show_bg || ppu.show_spr) ? ppu.oam2[ppu.oam2_addr] : ppu.OAM[ppu.oam_addr];
        if (dot == 339 && !ppu.show_bg && !ppu.show_spr) memset(ppu.spr_x, 0, sizeof ppu.spr_x);
    }
}

// The sprite work of one dot inside a steady rendering span (dots 9-253 of
// a visible line): rendering on, no OAM corruption armed or pending, so the
// clearing and evaluation steps need none of their other cases.
void ppu_span_sprite_step(int dot)
{
    if (dot <= 64) {
        if (dot & 1) {
            ppu.oam_buffer_in = 0xFF;
        } else {
            ppu.oam2[ppu.oam2_addr] = ppu.oam_buffer;
            advance_oam2();
        }
    } else {
        eval_objects<1>(1, 0, 0);
    }
}

// The sprite work of n owed halves of a steady rendering span, the first the
// second half of dot `dot`: what ppu_span_sprite_step and the span's halves
// do to the sprite side, with the evaluation's state in locals. Nothing on
// the background side reads it, so the span runs it apart.
void ppu_span_sprites(unsigned dot, unsigned n)
{
    uint8_t oam2_reset = ppu.oam2_reset, oam2_addr = ppu.oam2_addr, oam2_full = ppu.oam2_full;
    uint8_t buffer_in = ppu.oam_buffer_in, buffer = ppu.oam_buffer, latch = ppu.oam_latch;
    uint8_t oam_addr = ppu.oam_addr, tick = ppu.eval_tick, wrapped = ppu.eval_wrapped;
    uint8_t nine = ppu.eval_nine, corrupt = ppu.eval_odd_corrupt, overflow = ppu.overflow;
    uint8_t overflow_late = ppu.overflow_late, next_has_s0 = ppu.next_has_s0;
    uint16_t sprite_row = ppu.sprite_row;
    const unsigned line = ppu.scanline & 0xFF;
    const unsigned h = ppu.sprite16 ? 16 : 8;
    auto advance = [&]() {
        if (oam2_full) return;
        if (++oam2_addr == 32) {
            oam2_addr = 0;
            oam2_full = 1;
        }
    };
    // The evaluation's even dot (eval_objects for a span).
    auto eval_even = [&]() __attribute__((always_inline))
    {
        uint8_t oa = oam_addr;
        int nw = corrupt;
        if (wrapped) {
            if (!nw) oam_addr = (uint8_t)((oa & 0xFC) + 4);
            buffer_in = ppu.oam2[oam2_addr];
            return;
        }
        if (!oam2_full) ppu.oam2[oam2_addr] = buffer;
        uint8_t out = ppu.oam2[oam2_addr];
        if (tick == 0) {
            sprite_row = (uint16_t)(line - buffer);
            int in_range = !nine && sprite_row < h;
            if (in_range && !oam2_full) {
                if (!corrupt) {
                    oam_addr = (uint8_t)(oa + 1);
                    advance();
                }
                if (dot == 66) next_has_s0 = 1;
                tick = 1;
            } else if (in_range) {
                nine = 1;
                oam_addr = (uint8_t)(oa + 1);
                overflow = 1;
                tick = 1;
            } else {
                if (dot == 66) next_has_s0 = 0;
                if (nw) {
                    corrupt = 0;
                    buffer_in = out;
                    return;
                }
                if (!nine && oam2_full) oam_addr = (uint8_t)((oa & 3) == 3 ? oa + 1 : oa + 5);
                else oam_addr = (uint8_t)((oa & 0xFC) + 4);
            }
        } else {
            if (tick == 1 || tick == 2) {
                if (!nw) oam_addr = (uint8_t)(oa + 1);
            } else {
                int d = (int)ppu.scanline - (int)buffer;
                if (d >= 0 && d < (int)h) {
                    if (!nw) oam_addr = (uint8_t)(oam2_full ? oa + 4 : oa + 1);
                } else if (oam2_full || !nw) {
                    oam_addr = (uint8_t)((oa + 1) & 0xFC);
                }
            }
            tick = (uint8_t)((tick + 1) & 3);
            advance();
        }
        corrupt = 0;
        if (oam_addr < oa && oam_addr <= 3) wrapped = 1;
        buffer_in = out;
    };
    for (unsigned i = 0; i < n; i++) {
        // Whole stretches of the clearing up to dot 62 (every write 0xFF),
        // of the evaluation once it has wrapped (only the OAM address and
        // the buffer chain move) and of the evaluation before that, dot by
        // dot, need none of the tests below.
        if (!(i & 1) && !oam2_reset) {
            if (dot <= 60 && buffer_in == 0xFF && n - i >= 2 * (62 - dot)) {
                // One write of 0xFF and one step of the address an even
                // dot; once secondary OAM is full they all land on its
                // first byte.
                unsigned writes = (62 - (dot + 2 - (dot & 1))) / 2 + 1;
                if (!oam2_full) {
                    unsigned m = writes < 32u - oam2_addr ? writes : 32u - oam2_addr;
                    memset(ppu.oam2 + oam2_addr, 0xFF, m);
                    writes -= m;
                    oam2_addr = (uint8_t)(oam2_addr + m);
                    if (oam2_addr == 32) {
                        oam2_addr = 0;
                        oam2_full = 1;
                    }
                }
                if (writes) ppu.oam2[oam2_addr] = 0xFF;
                buffer = latch = 0xFF;
                overflow_late = overflow;
                i += 2 * (62 - dot) - 1;
                dot = 62;
                continue;
            }
            if (wrapped && !corrupt && dot >= 65 && n - i >= 2) {
                overflow_late = overflow;
                // Whole dot pairs but the last two dots: each moves the
                // OAM address to the next sprite, and the last two dots
                // leave the buffer chain as it would stand.
                unsigned pairs = (n - i) / 4;
                if (pairs > 1) {
                    pairs--;
                    oam_addr = (uint8_t)((oam_addr & 0xFC) + 4 * pairs);
                    dot += 2 * pairs;
                    i += 4 * pairs;
                }
                do {
                    latch = buffer = buffer_in;
                    if (++dot & 1) {
                        buffer_in = ppu.OAM[oam_addr];
                    } else {
                        oam_addr = (uint8_t)((oam_addr & 0xFC) + 4);
                        buffer_in = ppu.oam2[oam2_addr];
                    }
                    i += 2;
                } while (n - i >= 2);
                i--;
                continue;
            }
            if (!wrapped && !corrupt && dot >= 65 && n - i >= 2) {
                do {
                    // Sprites out of range, before the evaluation has found
                    // eight or one has started: two dots each, which leave
                    // the sprite's Y in secondary OAM and the buffer chain
                    // and move the OAM address to the next sprite.
                    if (!(dot & 1) && dot >= 66 && !tick && !nine && !oam2_full && n - i >= 4) {
                        auto out_of_range = [&](unsigned at) { return (uint16_t)(line - ppu.OAM[at]) >= h; };
                        unsigned a = oam_addr, skipped = 0, room = (n - i) / 4;
                        uint8_t y = 0;
                        if (out_of_range(a)) {
                            y = ppu.OAM[a];
                            a = (a & 0xFC) + 4;
                            skipped = 1;
                            // Aligned from here; four sprites a test.
                            unsigned left = (256 - a) / 4;
                            if (left > room - 1) left = room - 1;
                            for (; left >= 4; left -= 4, a += 16, skipped += 4) {
                                const uint8_t *o = ppu.OAM + a;
                                if (((uint16_t)(line - o[0]) < h) | ((uint16_t)(line - o[4]) < h) |
                                    ((uint16_t)(line - o[8]) < h) | ((uint16_t)(line - o[12]) < h))
                                    break;
                                y = o[12];
                            }
                            for (; left && out_of_range(a); left--, a += 4, skipped++) y = ppu.OAM[a];
                        }
                        if (skipped) {
                            i += 4 * skipped;
                            dot += 2 * skipped;
                            ppu.oam2[oam2_addr] = buffer_in = buffer = latch = y;
                            overflow_late = overflow;
                            sprite_row = (uint16_t)(line - y);
                            oam_addr = (uint8_t)a;
                            wrapped = a == 256;
                            continue;
                        }
                    }
                    buffer = buffer_in;
                    overflow_late = overflow;
                    latch = buffer;
                    if (++dot & 1) buffer_in = ppu.OAM[oam_addr];
                    else eval_even();
                    i += 2;
                } while (n - i >= 2 && !wrapped);
                i--;
                continue;
            }
        }
        if (!(i & 1)) {
            if (oam2_reset && --oam2_reset == 0) {
                oam2_addr = 0;
                oam2_full = 0;
            }
            buffer = buffer_in;
            continue;
        }
        dot++;
        overflow_late = overflow;
        latch = buffer;
        if (oam2_reset) oam2_reset--;
        if (dot <= 64) {
            if (dot & 1) {
                buffer_in = 0xFF;
            } else {
                ppu.oam2[oam2_addr] = buffer;
                advance();
            }
            if (dot == 63) oam2_reset = 3;
            continue;
        }
        if (dot == 65) corrupt = wrapped = nine = 0;
        if (dot & 1) {
            buffer_in = ppu.OAM[oam_addr];
            continue;
        }
        eval_even();
    }
    ppu.oam2_reset = oam2_reset;
    ppu.oam2_addr = oam2_addr;
    ppu.oam2_full = oam2_full;
    ppu.oam_buffer_in = buffer_in;
    ppu.oam_buffer = buffer;
    ppu.oam_latch = latch;
    ppu.oam_addr = oam_addr;
    ppu.eval_tick = tick;
    ppu.eval_wrapped = wrapped;
    ppu.eval_nine = nine;
    ppu.eval_odd_corrupt = corrupt;
    ppu.overflow = overflow;
    ppu.overflow_late = overflow_late;
    ppu.next_has_s0 = next_has_s0;
    ppu.sprite_row = sprite_row;
}

// The sprite side of one whole fetch slot of an owed tail (the eight dots
// after dot `ppu.dot`, 264 to 312, with rendering on and no secondary-OAM
// reset counting): what ppu_sprite_fetch and the halves' OAM buffer steps
// leave behind. The slot reads the sprite's four bytes from secondary OAM,
// the garbage nametable byte twice and the two pattern bytes; the
// background commit of the garbage fetch gives way to the pattern address.
// followed: another whole slot comes next in the same owed run, and its
// fetches replace what this one's leave on the bus, in the latches and in
// the pattern address, so only the pattern bytes of a sprite in range are
// read.
void ppu_owed_sprite_slot(int followed)
{
    int slot = (ppu.dot - 256) >> 3;
    uint8_t a = ppu.oam2_addr, full = ppu.oam2_full;
    auto take = [&]() __attribute__((always_inline))
    {
        uint8_t byte = ppu.oam2[a];
        if (!full && ++a == 32) {
            a = 0;
            full = 1;
        }
        return byte;
    };
    uint8_t y = take(), tile = take(), attr = take(), x = ppu.oam2[a];
    take();
    ppu.cur_has_s0 = ppu.next_has_s0;
    ppu.oam_addr = 0;
    ppu.oam2_addr = a;
    ppu.oam2_full = full;
    ppu.sprite_row = (uint16_t)((ppu.scanline & 0xFF) - y);
    ppu.load_tile = tile;
    ppu.spr_attr[slot] = ppu.load_attr = attr;
    ppu.spr_x[slot] = x;
    ppu.oam_latch = ppu.oam_buffer_in = ppu.oam_buffer = x;
    ppu.commit = 0;
    int in_range = ppu.sprite_row < (ppu.sprite16 ? 16u : 8u);
    if (!in_range && followed) {
        // The next slot's pattern address owes nothing to this one's.
        ppu.spr_lo[slot] = ppu.spr_hi[slot] = 0;
        return;
    }
    ppu.par_chr = (uint16_t)((ppu.par_chr & 0x100F) | tile << 4);
    uint16_t lo_address = sprite_pattern_address(0);
    ppu.par_chr = lo_address;
    uint16_t hi_address = sprite_pattern_address(1);
    ppu.par_chr = hi_address;
    uint8_t lo = ppu_plain_read(lo_address), hi = ppu_plain_read(hi_address);
    int flip = attr & 0x40;
    ppu.spr_lo[slot] = in_range ? (flip ? reverse_bits(lo) : lo) : 0;
    ppu.spr_hi[slot] = in_range ? (flip ? reverse_bits(hi) : hi) : 0;
    if (!followed) {
        ppu.fetch_data = ppu_plain_read((uint16_t)(0x2000 | (ppu.v & 0x0FFF)));
        ppu.vbus = (uint16_t)((hi_address & 0x1F00) | hi);
        ppu.octal_latch = hi_address & 0xFF;
    }
}

void ppu_oam_refresh()
{
    int dot = ppu.dot;
    if (dot <= 64) eval_clear(1, 0);
    else if (dot <= 256) eval_objects<0>(1, 0, 1);
    else if (dot <= 320) ppu.oam_addr = 0;
}
