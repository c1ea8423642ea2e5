// The owed halves of a steady rendering span, run in loops. ppu.cpp owes
// the halves of a span (dots 9-253 of a visible line, and with them the
// tails of the lines that follow, see ppu_sync_owed) while nothing outside
// the PPU can see them and calls ppu_span_run for each span's part when
// something can; this file takes the steps of the span's own halves
// (render_first_half and render_second_half) in their order: the sprite
// evaluation in one loop (ppu_sprites.cpp), the background and colour
// pipelines in another, with their registers in locals and what a span
// holds fixed (scroll, masks, emphasis, palette, the line, where the
// fetches land) read once, and whole tiles taken eight dots at a time,
// sprites and all, where no sprite-0 hit can be found, and a run of tiles
// at once where no sprite has pattern bits left. Owing is refused while
// the board watches the PPU's bus or reads, or the HD-pack recorder,
// background capture or Zapper is on, so their hooks have no place here.
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include <cstring>

// Where the span's reads land: the eight 1 KB pattern windows and the four
// nametables, when each is one plain block of memory (else every read goes
// through ppu_plain_read). Nothing that changes them can happen inside a
// span: board registers and cartridge accesses end it first.
struct span_memory {
    const uint8_t *pattern[8];
    const uint8_t *table[4];
};

static int span_memory_of(span_memory *m)
{
    static const uint8_t no_chr[0x400] = {};
    for (unsigned n = 0; n < 8; n++) {
        uint32_t off = hw_cart.chr_off[n];
        if (off & 0x3FF) return 0;
        if (hw_cart.chr_ciram >> n & 1) {
            m->pattern[n] = ppu.CIRAM + (off & 0xC00);
        } else if (!hw_cart.chr_mem) {
            m->pattern[n] = no_chr;
        } else {
            uint32_t size = hw_cart.chr_size;
            if (hw_cart.chr_is_ram && size) {
                if ((size & (size - 1)) || size < 0x400) return 0;
                off &= size - 1;
            }
            m->pattern[n] = hw_cart.chr_mem + off;
        }
    }
    for (unsigned k = 0; k < 4; k++) m->table[k] = ppu.CIRAM + ppu_nt_index_mirrored((uint16_t)(0x2000 + k * 0x400));
    return 1;
}

// Bit 7 - j of a byte moved to bit 0 of byte j, for the eight pixels of a
// tile taken at once.
static constexpr struct spread_table {
    uint64_t at[256];
    constexpr spread_table() : at()
    {
        for (unsigned x = 0; x < 256; x++)
            for (unsigned j = 0; j < 8; j++)
                if (x >> (7 - j) & 1) at[x] |= 1ull << (8 * j);
    }
} span_spread_table;
static constexpr const uint64_t *span_spread = span_spread_table.at;

// What each palette entry puts in the picture under a greyscale mask and
// an emphasis, and two pixels' values for each pair of background palette
// indexes (the first in the low nibble); kept while the palette, the mask
// and the emphasis stay as they were.
struct span_shades {
    uint8_t palette[32];
    uint16_t look;   // the mask's six colour bits, the emphasis above them; 0 before the first use
    uint16_t shade[32];
    uint32_t pair[256];
};

static const span_shades *span_shades_for(uint8_t grey, uint16_t emphasis)
{
    static span_shades known;
    // The mask (0x30 or 0xFF) has its six colour bits kept apart from the
    // emphasis (bits 6-8), so that every pair of them has its own key.
    uint16_t look = (uint16_t)(0x8000 | emphasis | (grey & 0x3F));
    if (known.look != look || memcmp(known.palette, ppu.palette, sizeof known.palette)) {
        for (unsigned i = 0; i < 32; i++) known.shade[i] = (uint16_t)((ppu.palette[i] & 0x3F & grey) | emphasis);
        for (unsigned i = 0; i < 256; i++) known.pair[i] = known.shade[i & 15] | (uint32_t)known.shade[i >> 4] << 16;
        memcpy(known.palette, ppu.palette, sizeof known.palette);
        known.look = look;
    }
    return &known;
}

// n halves, the first the second half of dot ppu.dot, then alternately the
// first half of the next dot and its second half; the span's dots are past
// 8 (it begins at dot 9 or later). The sprite side and the register
// latch's decay read nothing the background side writes, so they run apart
// (ppu_span_sprites, ppu_io_decay_steps). The background side keeps its
// shifters in pairs (low plane and high plane, low and high attribute bit,
// each pair one word with the second register in the upper half) and the
// four colour stages in one word.
template <int PLAIN>
static __attribute__((noinline)) void span_background(unsigned n, const span_memory &mem)
{
    unsigned dot = ppu.dot;
    uint16_t v = ppu.v, vbus = ppu.vbus, par_chr = ppu.par_chr;
    uint32_t bg = ppu.bg_lo | (uint32_t)ppu.bg_hi << 16;
    uint32_t at = ppu.attr_lo | (uint32_t)ppu.attr_hi << 16;
    uint8_t attr_latch = ppu.attr_latch, attribute = ppu.attribute, lo_plane = ppu.lo_plane;
    uint8_t hi_plane = ppu.hi_plane;
    uint32_t attr_in = (attr_latch & 1) | (uint32_t)(attr_latch >> 1 & 1) << 16;
    uint8_t octal = ppu.octal_latch, fetch_data = ppu.fetch_data, commit = ppu.commit;
    uint32_t pipe = ppu.color[0] | ppu.color[1] << 8 | ppu.color[2] << 16 | (uint32_t)ppu.color[3] << 24;

    const unsigned line = ppu.scanline;
    const unsigned sh = 15u - ppu.fine_x, ah = 7u - ppu.fine_x;
    const unsigned bg_mask = ppu.show_bg ? 3 : 0;
    const int show_spr = ppu.show_spr;
    const uint16_t bg_table = ppu.bg_table ? 0x1000 : 0;
    const uint8_t grey = ppu.greyscale ? 0x30 : 0xFF;
    unsigned e = ppu.emphasis;
    if (hw_region_timing.pal) e = (e & 4) | (e & 1) << 1 | (e >> 1 & 1);
    const uint16_t emphasis = (uint16_t)(e << 6);
    // What each palette entry puts in the picture, for the tiles.
    const span_shades *shades = span_shades_for(grey, emphasis);
    const uint16_t *shade = shades->shade;
    uint16_t *out = hw_frame_index + line * 256;
    uint8_t *opaque_map = hw_frame_bg + line * 256;
    uint64_t lo, hi, xs;
    memcpy(&lo, ppu.spr_lo, 8);
    memcpy(&hi, ppu.spr_hi, 8);
    memcpy(&xs, ppu.spr_x, 8);
    // Sprite pattern bits are only loaded after the span: with none now, the
    // line's pixels are background only and the counters just run down.
    const int sprites = (lo | hi) != 0;

    auto second_half = [&]() __attribute__((always_inline))
    {
        // Shifters, fetch commit, sprite-0 stages.
        bg = (bg << 1) | 0x10000;
        at = ((at << 1) & 0xFFFEFFFEu) | attr_in;
        if (commit) {
            if (commit & 1) par_chr = (uint16_t)((par_chr & 0x100F) | (vbus & 0xFF) << 4);
            if (commit & 2) attribute = ppu_attribute_bits(fetch_data, v);
            if (commit & 4) lo_plane = fetch_data;
            if (commit & 8) {
                hi_plane = fetch_data;
                bg = (bg & 0xFF00FF00u) | lo_plane | (uint32_t)fetch_data << 16;
                attr_latch = attribute;
                attr_in = (attribute & 1) | (uint32_t)(attribute >> 1 & 1) << 16;
                v = ppu_coarse_x_increment(v);
            }
            commit = 0;
        }
        if (sprites) ppu_s0hit_stages();
    };
    // A pattern or nametable byte of the span's memory.
    auto fetch = [&](uint16_t a, int pattern) __attribute__((always_inline))->uint8_t
    {
        if (PLAIN) return ppu_plain_read(a);
        return pattern ? mem.pattern[(a >> 10) & 7][a & 0x3FF] : mem.table[(a >> 10) & 3][a & 0x3FF];
    };
    auto read = [&](uint16_t address, uint8_t stage, int pattern) __attribute__((always_inline))
    {
        fetch_data = fetch((uint16_t)((address & 0x3F00) | octal), pattern);
        vbus = (uint16_t)((address & 0xFF00) | fetch_data);
        commit |= stage;
    };
    auto first_half = [&]() __attribute__((always_inline))
    {
        dot++;
        pipe <<= 8;
        // Background fetch, step (dot - 1) & 7; /RD is low on the even
        // dots that read, ALE high on odd ones. A read puts the address
        // (low byte from the octal latch) on the bus, then the byte.
        switch ((dot - 1) & 7) {
        case 0: vbus = (uint16_t)(0x2000 | (v & 0x0FFF)); break;
        case 1: read((uint16_t)(0x2000 | (v & 0x0F00)), 1, 0); break;
        case 2: vbus = ppu_attribute_address(v); break;
        case 3: read((uint16_t)(0x2300 | (v & 0x0C00)), 2, 0); break;
        case 4:
            par_chr = (uint16_t)(bg_table | (par_chr & 0x0FF0) | ((v >> 12) & 7));
            vbus = par_chr;
            break;
        case 6:
            par_chr = (uint16_t)(bg_table | (par_chr & 0x0FF0) | ((v >> 12) & 7) | 8);
            vbus = par_chr;
            break;
        case 5: read(par_chr, 4, 1); break;
        case 7: read(par_chr, 8, 1); break;
        }
        if (dot & 1) octal = vbus & 0xFF;

        // Pixel: background, then the sprite slots when any holds pattern
        // bits, the sprite shifters, and the output of the colour pipeline.
        uint32_t b = bg >> sh;
        unsigned p = ((b & 1) | (b >> 15 & 2)) & bg_mask;
        opaque_map[dot - 1] = p != 0;
        unsigned index = 0;
        if (p) {
            uint32_t c = at >> ah;
            index = p | ((c & 1) | (c >> 15 & 2)) << 2;
        }
        if (sprites && (lo | hi)) {
            if (show_spr) {
                uint64_t ready = ppu_nonzero_lanes(xs) ^ 0x0101010101010101ull;
                uint64_t opaque = ((lo | hi) >> 7) & ready;
                if (opaque) {
                    int winner = __builtin_ctzll(opaque) >> 3;
                    unsigned q = (uint8_t)(lo >> (8 * winner)) >> 7 | ((uint8_t)(hi >> (8 * winner)) >> 7) << 1;
                    if (winner == 0 && bg_mask && ppu.can_s0hit && ppu.cur_has_s0 && p && dot <= 255) {
                        ppu.s0hit_pending1 = 1;
                        ppu.can_s0hit = 0;
                    }
                    uint8_t attr = ppu.spr_attr[winner];
                    if (!(attr & 0x20) || p == 0) index = 0x10 | (attr & 3) << 2 | q;
                }
            }
            uint64_t counting = ppu_nonzero_lanes(xs);
            xs -= counting;
            uint64_t keep = counting * 0xFF;
            lo = (lo & keep) | ((lo << 1) & 0xFEFEFEFEFEFEFEFEull & ~keep);
            hi = (hi & keep) | ((hi << 1) & 0xFEFEFEFEFEFEFEFEull & ~keep);
        } else if (xs) {
            xs -= ppu_nonzero_lanes(xs);
        }
        out[dot - 4] = (uint16_t)(((pipe >> 24) & grey) | emphasis);
        pipe |= ppu.palette[index] & 0x3F;
    };

    // Eight whole dots of one tile (dot a multiple of 8 on entry), where no
    // sprite-0 hit can be found: the four fetches give what their halves
    // would leave behind, and the eight pixels come from the shifters as
    // they stand, shifted once more for each dot.
    auto tile = [&]() __attribute__((always_inline))
    {
        uint8_t name = fetch((uint16_t)(0x2000 | (v & 0x0FFF)), 0);
        uint8_t at_byte = fetch(ppu_attribute_address(v), 0);
        uint16_t chr = (uint16_t)(bg_table | name << 4 | ((v >> 12) & 7));
        uint8_t lo_byte = fetch(chr, 1), hi_byte = fetch((uint16_t)(chr | 8), 1);
        // Pixel j takes bit 15 - fine_x - j of each plane register and bit
        // 7 - fine_x - j of each attribute register, whose shifts bring in
        // the latched attribute bits; the eight are spread to one byte each.
        const unsigned down = sh - 7;   // 8 - fine_x
        uint64_t planes = bg_mask ? span_spread[(bg >> down) & 0xFF] | span_spread[(bg >> (16 + down)) & 0xFF] << 1 : 0;
        uint64_t attrs = span_spread[(((at & 0xFF) << 8 | (attr_in & 1) * 0xFF) >> down) & 0xFF] << 2 |
                         span_spread[(((at >> 16 & 0xFF) << 8 | (attr_in >> 16) * 0xFF) >> down) & 0xFF] << 3;
        uint64_t opaque = (planes | planes >> 1) & 0x0101010101010101ull;
        memcpy(opaque_map + dot, &opaque, 8);
        uint64_t indexes = planes | (attrs & opaque * 0x0C);
        // The slots whose counter runs out inside the tile (x below 8) show
        // their pattern from pixel x on, bit 7 - (j - x) at pixel j, which
        // is bit 7 - j of the pattern byte moved down x; the lowest such
        // slot opaque at a pixel wins it. Their patterns then stand shifted
        // by the 8 - x dots they moved.
        if (lo | hi) {
            uint64_t near = ppu_nonzero_lanes(lo | hi) & ~ppu_nonzero_lanes(xs & 0xF8F8F8F8F8F8F8F8ull);
            uint64_t shown = 0, taken = 0;
            while (near) {
                unsigned k = (unsigned)__builtin_ctzll(near);   // 8 * slot
                near &= near - 1;
                unsigned x = (uint8_t)(xs >> k);
                unsigned l = (uint8_t)(lo >> k), h = (uint8_t)(hi >> k);
                uint64_t pl = span_spread[l >> x], ph = span_spread[h >> x];
                uint64_t mine = (pl | ph) & ~taken;
                taken |= pl | ph;
                uint8_t attr = ppu.spr_attr[k >> 3];
                uint64_t bits =
                    pl | ph << 1 | (uint64_t)(0x10 | (attr & 3) << 2 | (attr & 0x20)) * 0x0101010101010101ull;
                shown |= bits & mine * 0xFF;
                uint64_t clear = ~(0xFFull << k);
                lo = (lo & clear) | (uint64_t)(uint8_t)(l << (8 - x)) << k;
                hi = (hi & clear) | (uint64_t)(uint8_t)(h << (8 - x)) << k;
            }
            if (show_spr) {
                // A sprite pixel shows unless it is behind an opaque
                // background pixel.
                uint64_t front = taken & ~((shown >> 5) & opaque);
                uint64_t keep = front * 0xFF;
                indexes = (indexes & ~keep) | (shown & 0x1F1F1F1F1F1F1F1Full & keep);
            }
        }
        uint8_t index[8];
        memcpy(index, &indexes, 8);
        uint16_t *o = out + dot - 3;
        o[0] = (uint16_t)(((pipe >> 16) & 0xFF & grey) | emphasis);
        o[1] = (uint16_t)(((pipe >> 8) & 0xFF & grey) | emphasis);
        o[2] = (uint16_t)((pipe & 0xFF & grey) | emphasis);
        o[3] = shade[index[0]];
        o[4] = shade[index[1]];
        o[5] = shade[index[2]];
        o[6] = shade[index[3]];
        o[7] = shade[index[4]];
        const uint8_t *palette = ppu.palette;
        pipe = (uint32_t)(palette[index[4]] & 0x3F) << 24 | (palette[index[5]] & 0x3F) << 16 |
               (palette[index[6]] & 0x3F) << 8 | (palette[index[7]] & 0x3F);
        bg = (bg << 8) | 0xFF0000;
        at = ((at << 8) & 0xFF00FF00u) | attr_in * 0xFF;
        if (xs) {
            uint64_t past = ppu_nonzero_lanes(xs & 0xF8F8F8F8F8F8F8F8ull);
            xs = (xs & past * 0xFF) - (past << 3);
        }
        if (sprites) ppu_s0hit_settle();
        attribute = ppu_attribute_bits(at_byte, v);
        par_chr = (uint16_t)(chr | 8);
        lo_plane = lo_byte;
        hi_plane = fetch_data = hi_byte;
        vbus = (uint16_t)((par_chr & 0xFF00) | hi_byte);
        octal = par_chr & 0xFF;
        bg = (bg & 0xFF00FF00u) | lo_byte | (uint32_t)hi_byte << 16;
        attr_latch = attribute;
        attr_in = (attribute & 1) | (uint32_t)(attribute >> 1 & 1) << 16;
        v = ppu_coarse_x_increment(v);
        dot += 8;
    };

    // k whole tiles (dot a multiple of 8 on entry) with no sprite pattern
    // bits left on the line. Each tile the shifters hold or a fetch brings
    // is kept as its eight pixels' palette indexes (planes, and the
    // attribute where a pixel is opaque), one byte each; a tile's pixels
    // are then the last 8 - fine_x of the tile two fetches back and the
    // first fine_x of the one after it. The shifters, the sprite counters
    // and the latches are set once, from the last two fetches.
    auto tiles = [&](unsigned k) __attribute__((always_inline))
    {
        const uint64_t ones = 0x0101010101010101ull;
        auto indexes_of = [&](unsigned lo8, unsigned hi8, uint64_t attrs) __attribute__((always_inline))
        {
            uint64_t planes = span_spread[lo8] | span_spread[hi8] << 1;
            return planes | (attrs & ((planes | planes >> 1) & ones) * 0x0C);
        };
        uint64_t older = 0, newer = 0;
        if (bg_mask) {
            older =
                indexes_of(bg >> 8 & 0xFF, bg >> 24, span_spread[at & 0xFF] << 2 | span_spread[at >> 16 & 0xFF] << 3);
            newer = indexes_of(bg & 0xFF, bg >> 16 & 0xFF, ((attr_in & 1) << 2 | (attr_in >> 16) << 3) * ones);
        }
        const unsigned fx8 = 8 * ppu.fine_x, fine_y = (v >> 12) & 7;
        uint16_t *o = out + dot;
        o[-3] = (uint16_t)(((pipe >> 16) & 0xFF & grey) | emphasis);
        o[-2] = (uint16_t)(((pipe >> 8) & 0xFF & grey) | emphasis);
        o[-1] = (uint16_t)((pipe & 0xFF & grey) | emphasis);
        // Two pixels' picture values at once: the low nibble of an index
        // pair's byte is the first pixel's, the high nibble the second's.
        const uint32_t *pair = shades->pair;
        uint8_t lo_bytes[34], hi_bytes[34], attributes[34];
        // The nametable row and attribute row v points into, which change
        // only where v wraps to the next nametable.
        const uint8_t *names = nullptr, *attribute_row = nullptr;
        const unsigned attribute_shift = (v >> 4) & 4;
        auto table_row = [&]() __attribute__((always_inline))
        {
            const uint8_t *table = mem.table[(v >> 10) & 3];
            names = table + (v & 0x3E0);
            attribute_row = table + 0x3C0 + ((v >> 4) & 0x38);
        };
        if (!PLAIN) table_row();
        uint16_t chr = 0;
        uint64_t pixels = 0;
        unsigned t = 0;
        for (;; t++) {
            pixels = fx8 ? older >> fx8 | newer << (64 - fx8) : older;
            uint64_t opaque = (pixels | pixels >> 1) & ones;
            memcpy(opaque_map + dot + 8 * t, &opaque, 8);
            if (t + 1 < k) {
                uint64_t twos = pixels | pixels >> 4;
                uint32_t p[4] = {pair[(uint8_t)twos], pair[(uint8_t)(twos >> 16)], pair[(uint8_t)(twos >> 32)],
                                 pair[(uint8_t)(twos >> 48)]};
                memcpy(o + 8 * t, p, 16);
            }
            unsigned a;
            if (PLAIN) {
                uint8_t name = fetch((uint16_t)(0x2000 | (v & 0x0FFF)), 0);
                uint8_t at_byte = fetch(ppu_attribute_address(v), 0);
                chr = (uint16_t)(bg_table | name << 4 | fine_y);
                lo_bytes[t] = fetch(chr, 1);
                hi_bytes[t] = fetch((uint16_t)(chr | 8), 1);
                a = ppu_attribute_bits(at_byte, v);
            } else {
                unsigned x = v & 31;
                uint8_t name = names[x];
                chr = (uint16_t)(bg_table | name << 4 | fine_y);
                const uint8_t *row = mem.pattern[chr >> 10] + (chr & 0x3F7);
                lo_bytes[t] = row[0];
                hi_bytes[t] = row[8];
                a = (attribute_row[x >> 2] >> ((x & 2) | attribute_shift)) & 3;
            }
            attributes[t] = (uint8_t)a;
            int wraps = (v & 0x1F) == 31;
            v = ppu_coarse_x_increment(v);
            if (!PLAIN && wraps) table_row();
            if (t + 1 == k) break;
            older = newer;
            newer = bg_mask ? indexes_of(lo_bytes[t], hi_bytes[t], (uint64_t)(a << 2) * ones) : 0;
        }
        // The last tile's first five pixels; the other three wait in the
        // colour stages.
        o += 8 * t;
        for (unsigned j = 0; j < 5; j++) o[j] = shade[(uint8_t)(pixels >> 8 * j)];
        const uint8_t *palette = ppu.palette;
        pipe = (uint32_t)(palette[(uint8_t)(pixels >> 32)] & 0x3F) << 24 |
               (palette[(uint8_t)(pixels >> 40)] & 0x3F) << 16 | (palette[(uint8_t)(pixels >> 48)] & 0x3F) << 8 |
               (palette[(uint8_t)(pixels >> 56)] & 0x3F);
        auto latched = [](unsigned a) { return (a & 1) | (uint32_t)(a >> 1 & 1) << 16; };
        if (k == 1) {
            bg = ((bg << 8) & 0xFF00FF00u) | lo_bytes[0] | (uint32_t)hi_bytes[0] << 16;
            at = ((at << 8) & 0xFF00FF00u) | attr_in * 0xFF;
        } else {
            bg = (uint32_t)(lo_bytes[t - 1] << 8 | lo_bytes[t]) | (uint32_t)(hi_bytes[t - 1] << 8 | hi_bytes[t]) << 16;
            at = (k == 2 ? attr_in : latched(attributes[t - 2])) * 0xFF00 | latched(attributes[t - 1]) * 0xFF;
        }
        attribute = attr_latch = attributes[t];
        attr_in = latched(attribute);
        par_chr = (uint16_t)(chr | 8);
        lo_plane = lo_bytes[t];
        hi_plane = fetch_data = hi_bytes[t];
        vbus = (uint16_t)((par_chr & 0xFF00) | hi_plane);
        octal = par_chr & 0xFF;
        if (xs) xs = ppu_counters_down(xs, 8 * k);
        dot += 8 * k;
        if (sprites) ppu_s0hit_settle();
    };

    // Tiles where slot 0 may find a hit go through the halves, which time
    // the hit through the sprite-0 stages.
    const int s0_watch = sprites && show_spr && bg_mask && ppu.cur_has_s0;
    second_half();
    unsigned pairs = (n - 1) / 2;
    while (pairs) {
        if (!(dot & 7) && pairs >= 8 && !(lo | hi)) {
            tiles(pairs / 8);
            pairs %= 8;
            continue;
        }
        if (!(dot & 7) && pairs >= 8 &&
            !(s0_watch && ppu.can_s0hit && (xs & 0xFF) < 8 && (uint8_t)(lo | hi) >> (xs & 0xFF))) {
            tile();
            pairs -= 8;
            continue;
        }
        first_half();
        second_half();
        pairs--;
    }
    if (!(n & 1)) first_half();
    // Without sprites no hit is found, and three moves of the sprite-0
    // stages settle them (further moves change nothing).
    if (!sprites)
        for (unsigned i = 0; i < n && i < 6; i += 2) ppu_s0hit_stages();

    ppu.dot = (uint16_t)dot;
    memcpy(ppu.spr_x, &xs, 8);
    memcpy(ppu.spr_lo, &lo, 8);
    memcpy(ppu.spr_hi, &hi, 8);
    ppu.v = v;
    ppu.vbus = vbus;
    ppu.par_chr = par_chr;
    ppu.bg_lo = (uint16_t)bg;
    ppu.bg_hi = (uint16_t)(bg >> 16);
    ppu.attr_lo = (uint16_t)at;
    ppu.attr_hi = (uint16_t)(at >> 16);
    ppu.attr_latch = attr_latch;
    ppu.attribute = attribute;
    ppu.lo_plane = lo_plane;
    ppu.hi_plane = hi_plane;
    ppu.octal_latch = octal;
    ppu.fetch_data = fetch_data;
    ppu.commit = commit;
    ppu.color[0] = (uint8_t)pipe;
    ppu.color[1] = (uint8_t)(pipe >> 8);
    ppu.color[2] = (uint8_t)(pipe >> 16);
    ppu.color[3] = (uint8_t)(pipe >> 24);
}

void ppu_span_run(unsigned n)
{
    if (!n) return;
    ppu_span_sprites(ppu.dot, n);
    ppu_io_decay_steps(n / 2);
    span_memory mem;
    if (span_memory_of(&mem)) span_background<0>(n, mem);
    else span_background<1>(n, mem);
    ppu.vset_latch2 = 0;
    if (n > 1) {
        ppu.blnk_latch = ppu.pal_enable = 0;
        ppu.copy_v = 0;
        ppu.rd = !(ppu.dot & 1);
    }
    ppu.ale = (n & 1) ? 0 : (uint8_t)(ppu.dot & 1);
    ppu.wr = 0;
}
