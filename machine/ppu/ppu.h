// The picture processing unit: its state record, register access, the two
// half-dot steps the master clock calls, the frame buffers it writes and the
// 512-entry ARGB palette. The record is one global, `ppu`, saved byte for
// byte in save states; ppu.cpp holds registers and timing, ppu_fetch.cpp the
// memory bus and background fetch, ppu_sprites.cpp sprite evaluation and
// fetch, ppu_pixel.cpp pixel composition and output, palette.cpp the palette.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

struct ppu_state {
    uint16_t scanline;               // 0   current line
    uint16_t dot;                    // 2   current dot
    uint8_t odd_frame;               // 4
    uint8_t skipped_dot;             // 5
    uint8_t nmi_enable;              // 6   $2000 bit 7
    uint8_t inc32;                   // 7   $2000 bit 2
    uint8_t sprite16;                // 8   $2000 bit 5
    uint8_t sprite_table;            // 9   $2000 bit 3
    uint8_t bg_table;                // 10  $2000 bit 4
    uint8_t greyscale;               // 11
    uint8_t emphasis;                // 12  3 bits, bit 0 = $2001 bit 5
    uint8_t show_bg8;                // 13
    uint8_t show_spr8;               // 14
    uint8_t show_bg;                 // 15
    uint8_t show_spr;                // 16
    uint8_t eval_bg;                 // 17
    uint8_t eval_spr;                // 18
    uint8_t instant_bg;              // 19
    uint8_t instant_spr;             // 20
    uint8_t render_count;            // 21
    uint8_t w2001_value;             // 22
    uint8_t w2001_delay;             // 23
    uint8_t w2001_emph_delay;        // 24
    uint8_t w2001_oam_delay;         // 25
    uint8_t w2001_was_rendering;     // 26
    uint8_t w2005_value;             // 27
    uint8_t w2005_delay;             // 28
    uint8_t w2006_delay;             // 29
    uint8_t copy_v;                  // 30
    uint8_t pad31;                   // 31
    uint16_t w2006_value;            // 32
    uint16_t w2006_old_v;            // 34
    uint16_t v;                      // 36
    uint16_t t;                      // 38
    uint8_t fine_x;                  // 40
    uint8_t addr_latch;              // 41
    uint8_t vblank;                  // 42
    uint8_t s0hit;                   // 43
    uint8_t s0hit_late;              // 44
    uint8_t s0hit_pending1;          // 45
    uint8_t s0hit_pending2;          // 46
    uint8_t can_s0hit;               // 47
    uint8_t overflow;                // 48
    uint8_t overflow_late;           // 49
    uint8_t vset;                    // 50
    uint8_t vset_latch1;             // 51
    uint8_t vset_latch2;             // 52
    uint8_t vblank_pending;          // 53
    uint8_t read2002;                // 54
    uint8_t io_bus;                  // 55
    uint64_t io_decay_clock;         // 56
    uint64_t io_decay_deadline[8];   // 64
    uint64_t io_decay_next;          // 128 (not in ppu_fields)
    uint8_t read_buffer;             // 136
    uint8_t oam_addr;                // 137
    uint16_t vbus;                   // 138
    uint8_t octal_latch;             // 140
    uint8_t ale;                     // 141
    uint8_t rd;                      // 142
    uint8_t wr;                      // 143
    uint8_t rd_sr;                   // 144
    uint8_t wr_sr;                   // 145
    uint8_t rl[5];                   // 146
    uint8_t wl[5];                   // 151
    uint8_t pd_rb;                   // 156
    uint8_t rd_ale;                  // 157
    uint8_t wr_ale;                  // 158
    uint8_t db_par;                  // 159
    uint8_t tstep_latch;             // 160
    uint8_t blnk_latch;              // 161
    uint8_t pal_enable;              // 162
    uint8_t write_data;              // 163
    uint16_t par_chr;                // 164
    uint8_t fetch_data;              // 166
    uint8_t commit;                  // 167
    uint8_t lo_plane;                // 168
    uint8_t hi_plane;                // 169
    uint8_t attribute;               // 170
    uint8_t attr_latch;              // 171
    uint16_t bg_lo;                  // 172
    uint16_t bg_hi;                  // 174
    uint16_t attr_lo;                // 176
    uint16_t attr_hi;                // 178
    uint8_t oam2[32];                // 180
    uint8_t oam2_addr;               // 212
    uint8_t oam2_full;               // 213
    uint8_t oam2_reset;              // 214
    uint8_t eval_tick;               // 215
    uint8_t eval_wrapped;            // 216
    uint8_t eval_nine;               // 217
    uint8_t eval_odd_corrupt;        // 218
    uint8_t pad219;                  // 219
    uint16_t sprite_row;             // 220
    uint8_t oam_buffer_in;           // 222
    uint8_t oam_buffer;              // 223
    uint8_t oam_latch;               // 224
    uint8_t spr_lo[8];               // 225
    uint8_t spr_hi[8];               // 233
    uint8_t spr_attr[8];             // 241
    uint8_t spr_x[8];                // 249
    uint8_t load_tile;               // 257
    uint8_t load_attr;               // 258
    uint8_t next_has_s0;             // 259
    uint8_t cur_has_s0;              // 260
    uint8_t oamc_disabled;           // 261
    uint8_t oamc_disabled_now;       // 262
    uint8_t oamc_pending;            // 263
    uint8_t oamc_index;              // 264
    uint8_t oamc_reenabled;          // 265
    uint8_t palc_disabled;           // 266
    uint8_t palc_v_left;             // 267
    uint8_t color[4];                // 268 colour pipeline, stage 3 is output
    uint8_t OAM[256];                // 272 primary OAM
    uint8_t palette[32];             // 528 palette RAM (values 0-63)
    uint8_t CIRAM[4096];             // 560 nametable RAM
};

static_assert(sizeof(ppu_state) == 4656, "ppu record size");
static_assert(offsetof(ppu_state, io_decay_clock) == 56, "ppu layout");
static_assert(offsetof(ppu_state, io_decay_next) == 128, "ppu layout");
static_assert(offsetof(ppu_state, vbus) == 138, "ppu layout");
static_assert(offsetof(ppu_state, par_chr) == 164, "ppu layout");
static_assert(offsetof(ppu_state, oam2) == 180, "ppu layout");
static_assert(offsetof(ppu_state, sprite_row) == 220, "ppu layout");
static_assert(offsetof(ppu_state, load_tile) == 257, "ppu layout");
static_assert(offsetof(ppu_state, color) == 268, "ppu layout");
static_assert(offsetof(ppu_state, OAM) == 272, "ppu layout");
static_assert(offsetof(ppu_state, palette) == 528, "ppu layout");
static_assert(offsetof(ppu_state, CIRAM) == 560, "ppu layout");

extern ppu_state ppu;

// The named fields of the record in order, walked by the dump and the hash.
struct ppu_field {
    const char *name;
    uint16_t offset;
    uint8_t width;
};
enum { PPU_FIELD_COUNT = 109 };
extern const ppu_field ppu_fields[PPU_FIELD_COUNT];

// Frame flags shared with the frame runner (which clears them).
extern uint8_t hw_frame_done;      // stop flag: frame end or observed line
extern uint8_t hw_frame_end_hit;   // line 241 dot 1 was reached
extern int32_t hw_observe_line;    // line that stops the frame early; -1 none
extern uint8_t hw_observe_hit;     // the observed line was entered

// Frame buffers, cleared at power-on.
enum { PPU_FRAME_PIXELS = 256 * 240, PPU_LINE_RECORD = 6 };
extern uint16_t hw_frame_index[PPU_FRAME_PIXELS];       // colour | emphasis << 6
extern uint8_t hw_frame_lines[240 * PPU_LINE_RECORD];   // per-line scroll record
extern uint8_t hw_frame_bg[PPU_FRAME_PIXELS];           // 1 where background opaque

// The 512-entry ARGB palette (bits 0-5 colour, 6-8 emphasis red, green, blue).
extern uint32_t hw_palette_argb[512];
void hw_palette_init();

// Registers, reached by the CPU bus for $2000-$3FFF (address & 7 matters).
uint8_t ppu_read(uint16_t address);
void ppu_write(uint16_t address, uint8_t value);

// The two halves of a dot, called by the master clock only.
void ppu_dot();
void ppu_half_dot();

void ppu_power_on();
void ppu_state_reloaded();   // after anything replaced the record's bytes
// Runs the halves of a rendering span still owed (see ppu.cpp): whatever
// reads or changes what the PPU sees, outside its register accesses, calls
// this first.
void ppu_sync_owed();
void ppu_span_run(unsigned n);   // ppu_span.cpp
extern uint32_t ppu_owed, ppu_owe_max;
static inline void ppu_sync()
{
    if (ppu_owe_max) ppu_sync_owed();
}
// The master clock's dot and half dot: owed while the span may owe more.
static inline void ppu_clock_dot()
{
    if (ppu_owed < ppu_owe_max) ppu_owed++;
    else ppu_dot();
}
static inline void ppu_clock_half_dot()
{
    if (ppu_owed < ppu_owe_max) ppu_owed++;
    else ppu_half_dot();
}
// k halves at once, when the span may owe them all.
static inline int ppu_clock_owe(unsigned k)
{
    if (ppu_owe_max - ppu_owed < k) return 0;
    ppu_owed += k;
    return 1;
}
uint64_t ppu_state_hash(uint64_t h);
void ppu_state_dump(FILE *file);
const char *rur_ppu_implementation();

// Write hook for $2006/$2007 writes: fn(register, address, value, increment).
typedef void (*rur_ppu_write_hook)(int reg, uint16_t address, uint8_t value, int increment);
void rur_mod_set_ppu_write_hook(rur_ppu_write_hook fn);

const uint8_t *rur_frame_lines();
const uint8_t *rur_frame_bg_opaque();

// Internal state and steps shared by the PPU's own files.

// Byte lanes of a u64 with a non-zero byte: 0x01 in each such lane (the
// eight sprite counters are stepped as one word with it).
static inline uint64_t ppu_nonzero_lanes(uint64_t x)
{
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ((((x & low7) + low7) | x) >> 7) & 0x0101010101010101ull;
}

// The background shifters' move in a second half: the pattern ones shift
// in a 0 (low plane) and a 1 (high plane), the attribute ones the latched
// bits.
static inline void ppu_bg_shifters_step()
{
    ppu.bg_lo = (uint16_t)(ppu.bg_lo << 1);
    ppu.bg_hi = (uint16_t)(ppu.bg_hi << 1 | 1);
    ppu.attr_lo = (uint16_t)(ppu.attr_lo << 1 | (ppu.attr_latch & 1));
    ppu.attr_hi = (uint16_t)(ppu.attr_hi << 1 | (ppu.attr_latch >> 1 & 1));
}

// The eight sprite X counters (one a byte) after n dots: each counts down
// and stops at 0.
static inline uint64_t ppu_counters_down(uint64_t xs, unsigned n)
{
    uint8_t x[8];
    memcpy(x, &xs, 8);
    for (unsigned j = 0; j < 8; j++) x[j] = x[j] > n ? (uint8_t)(x[j] - n) : 0;
    memcpy(&xs, x, 8);
    return xs;
}

uint16_t ppu_vertical_increment(uint16_t v);
// v's coarse X stepped to the next tile, into the next nametable after 31.
static inline uint16_t ppu_coarse_x_increment(uint16_t v)
{
    return (v & 0x1F) == 31 ? (uint16_t)((v & 0x7FE0) ^ 0x400) : (uint16_t)((v + 1) & 0x7FFF);
}
// The attribute byte's address for the tile v points at, and the tile's two
// bits in that byte.
static inline uint16_t ppu_attribute_address(uint16_t v)
{
    return (uint16_t)(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 0x07));
}
static inline uint8_t ppu_attribute_bits(uint8_t at_byte, uint16_t v)
{
    return ((at_byte >> (v & 2)) >> ((v >> 4) & 4)) & 3;
}
uint8_t vram_fetch();
uint8_t ppu_plain_read(uint16_t a);           // a pattern or nametable byte with only memory behind it
unsigned ppu_nt_index_mirrored(uint16_t a);   // nametable RAM index under the header's or board's mirroring

// The sprite-0 hit stages of a dot's second half: a hit found two second
// halves ago shows in the flag, a hit found at the last first half moves on.
static inline void ppu_s0hit_stages()
{
    ppu.s0hit_late = ppu.s0hit;
    if (ppu.s0hit_pending2) {
        ppu.s0hit_pending2 = 0;
        ppu.s0hit = 1;
    }
    if (ppu.s0hit_pending1) {
        ppu.s0hit_pending1 = 0;
        ppu.s0hit_pending2 = 1;
    }
}

// Three moves of the sprite-0 stages with no new hit found settle them:
// further moves change nothing.
static inline void ppu_s0hit_settle()
{
    ppu_s0hit_stages();
    ppu_s0hit_stages();
    ppu_s0hit_stages();
}

// The open-bus decay of the register latch over n dots: its clock runs
// while any bit is set, and bits whose deadline comes drop out.
static inline void ppu_io_decay_steps(uint64_t n)
{
    while (n && ppu.io_bus) {
        uint64_t clock = ppu.io_decay_clock, gap = ppu.io_decay_next - clock;
        if (gap - 1 >= n) {   // also a deadline already passed: it never comes
            ppu.io_decay_clock = clock + n;
            return;
        }
        clock += gap;
        n -= gap;
        ppu.io_decay_clock = clock;
        uint64_t next = UINT64_MAX;
        for (int b = 0; b < 8; b++) {
            uint64_t d = ppu.io_decay_deadline[b];
            if (d == clock) ppu.io_bus &= (uint8_t) ~(1u << b);
            else if (d > clock && d < next) next = d;
        }
        ppu.io_decay_next = next;
    }
}
static inline void ppu_io_decay_step() { ppu_io_decay_steps(1); }
void ppu_nt_write(uint16_t address, uint8_t value);
void ppu_chr_write(uint16_t address, uint8_t value);
void bg_fetch();
void ppu_span_fetch(int dot);                      // bg_fetch inside a steady rendering span
void ppu_span_sprite_step(int dot);                // sprite_evaluation inside a steady rendering span
void ppu_span_sprites(unsigned dot, unsigned n);   // the sprite side of n owed span halves
void ppu_owed_sprite_slot(int followed);           // the sprite side of a whole fetch slot of an owed tail
void ppu_owed_prefetch();                          // the background side of dots 321-336 of an owed tail
void ppu_owed_tile_fetch();                        // the background fetch of one whole tile of an owed line
void ppu_owed_left_column();                       // the pixel side of dots 1-8 of an owed line
void bg_commit();
void ppu_idle_fetch();
void sprite_evaluation();
void ppu_sprite_fetch();
void ppu_oam_refresh();
void shift_sprites();
void compute_pixel();
void output_pixel();
void ppu_render_pixel();
void ppu_blank_pixel();
// A whole visible line of the picture drawn with rendering off (blank
// pixels only, no hooks): colour stage 0 and the line's rows as the line's
// idle dots leave them.
void ppu_blank_row(int line);
