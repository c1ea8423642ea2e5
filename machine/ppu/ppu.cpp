// PPU registers and timing: the `ppu` record, register reads and writes with
// their delayed effects, open-bus decay of the register latch, the dot and
// line counters with vertical blank, the frame-end and observed-line flags,
// the odd-frame skip, the $2007 access chains, and the two half-dot steps
// the master clock calls. Fetching (ppu_fetch.cpp), sprites
// (ppu_sprites.cpp) and pixels (ppu_pixel.cpp) are called from here.
#include "machine/ppu/ppu.h"
#include "machine/ppu/bg_capture.h"
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ports.h"
#include "machine/trace.h"
#include "machine/ppu/ppu_record.h"
#include <cstring>

ppu_state ppu;
uint8_t hw_frame_end_hit;
int32_t hw_observe_line = -1;
uint8_t hw_observe_hit;

static uint8_t
    s_dot_mode;   // 0 undecided, 1 idle shortcut, 2 rendering shortcut allowed, 3 inside a checked span, 4 steady rendering, 5 idle halves owed
static uint8_t s_bus_idle;   // the $2007 chains are at rest
// Halves of a checked span (and of the line tails and spans after it)
// owed to the PPU, oldest first (a second half, then a first, ...), and how
// many may be owed in all (0 when none may): the master clock counts them
// (ppu_clock_dot) while nothing outside the PPU can see them, and they run
// when anything can (ppu_sync).
uint32_t ppu_owed;
uint32_t ppu_owe_max;
static rur_ppu_write_hook s_ppu_write_hook;

#define PPU_FIELD(name)                                                                                                \
    {                                                                                                                  \
#name, (uint16_t)offsetof(ppu_state, name), (uint8_t)sizeof(ppu.name)                                          \
    }
const ppu_field ppu_fields[PPU_FIELD_COUNT] = {
    PPU_FIELD(scanline),
    PPU_FIELD(dot),
    PPU_FIELD(odd_frame),
    PPU_FIELD(skipped_dot),
    PPU_FIELD(nmi_enable),
    PPU_FIELD(inc32),
    PPU_FIELD(sprite16),
    PPU_FIELD(sprite_table),
    PPU_FIELD(bg_table),
    PPU_FIELD(greyscale),
    PPU_FIELD(emphasis),
    PPU_FIELD(show_bg8),
    PPU_FIELD(show_spr8),
    PPU_FIELD(show_bg),
    PPU_FIELD(show_spr),
    PPU_FIELD(eval_bg),
    PPU_FIELD(eval_spr),
    PPU_FIELD(instant_bg),
    PPU_FIELD(instant_spr),
    PPU_FIELD(render_count),
    PPU_FIELD(w2001_value),
    PPU_FIELD(w2001_delay),
    PPU_FIELD(w2001_emph_delay),
    PPU_FIELD(w2001_oam_delay),
    PPU_FIELD(w2001_was_rendering),
    PPU_FIELD(w2005_value),
    PPU_FIELD(w2005_delay),
    PPU_FIELD(w2006_delay),
    PPU_FIELD(copy_v),
    PPU_FIELD(w2006_value),
    PPU_FIELD(w2006_old_v),
    PPU_FIELD(v),
    PPU_FIELD(t),
    PPU_FIELD(fine_x),
    PPU_FIELD(addr_latch),
    PPU_FIELD(vblank),
    PPU_FIELD(s0hit),
    PPU_FIELD(s0hit_late),
    PPU_FIELD(s0hit_pending1),
    PPU_FIELD(s0hit_pending2),
    PPU_FIELD(can_s0hit),
    PPU_FIELD(overflow),
    PPU_FIELD(overflow_late),
    PPU_FIELD(vset),
    PPU_FIELD(vset_latch1),
    PPU_FIELD(vset_latch2),
    PPU_FIELD(vblank_pending),
    PPU_FIELD(read2002),
    PPU_FIELD(io_bus),
    PPU_FIELD(io_decay_clock),
    PPU_FIELD(io_decay_deadline),
    PPU_FIELD(read_buffer),
    PPU_FIELD(oam_addr),
    PPU_FIELD(vbus),
    PPU_FIELD(octal_latch),
    PPU_FIELD(ale),
    PPU_FIELD(rd),
    PPU_FIELD(wr),
    PPU_FIELD(rd_sr),
    PPU_FIELD(wr_sr),
    PPU_FIELD(rl),
    PPU_FIELD(wl),
    PPU_FIELD(pd_rb),
    PPU_FIELD(rd_ale),
    PPU_FIELD(wr_ale),
    PPU_FIELD(db_par),
    PPU_FIELD(tstep_latch),
    PPU_FIELD(blnk_latch),
    PPU_FIELD(pal_enable),
    PPU_FIELD(write_data),
    PPU_FIELD(par_chr),
    PPU_FIELD(fetch_data),
    PPU_FIELD(commit),
    PPU_FIELD(lo_plane),
    PPU_FIELD(hi_plane),
    PPU_FIELD(attribute),
    PPU_FIELD(attr_latch),
    PPU_FIELD(bg_lo),
    PPU_FIELD(bg_hi),
    PPU_FIELD(attr_lo),
    PPU_FIELD(attr_hi),
    PPU_FIELD(oam2),
    PPU_FIELD(oam2_addr),
    PPU_FIELD(oam2_full),
    PPU_FIELD(oam2_reset),
    PPU_FIELD(eval_tick),
    PPU_FIELD(eval_wrapped),
    PPU_FIELD(eval_nine),
    PPU_FIELD(eval_odd_corrupt),
    PPU_FIELD(sprite_row),
    PPU_FIELD(oam_buffer_in),
    PPU_FIELD(oam_buffer),
    PPU_FIELD(oam_latch),
    PPU_FIELD(spr_lo),
    PPU_FIELD(spr_hi),
    PPU_FIELD(spr_attr),
    PPU_FIELD(spr_x),
    PPU_FIELD(load_tile),
    PPU_FIELD(load_attr),
    PPU_FIELD(next_has_s0),
    PPU_FIELD(cur_has_s0),
    PPU_FIELD(oamc_disabled),
    PPU_FIELD(oamc_disabled_now),
    PPU_FIELD(oamc_pending),
    PPU_FIELD(oamc_index),
    PPU_FIELD(oamc_reenabled),
    PPU_FIELD(palc_disabled),
    PPU_FIELD(palc_v_left),
    PPU_FIELD(color),
};
#undef PPU_FIELD

static const uint8_t power_on_palette[32] = {
    0x00, 0x00, 0x28, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x01, 0x20, 0x00, 0x08, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00,
};
static const uint8_t mask_delay[4] = {2, 2, 3, 2};
static const uint8_t oam_delay[4] = {2, 3, 3, 2};

enum { IO_DECAY_DOTS = 1786830 };

/* ---------------------------------------------------------------- helpers */

// Colour pipelines move one stage every first half.
static inline void ppu_pipes_step()
{
    if (rur_background_enabled)
        rur_background_pipe = ((rur_background_pipe << 8) & 0xFFFFFF00u) | (rur_background_pipe & 0xFF);
    ppu.color[3] = ppu.color[2];
    ppu.color[2] = ppu.color[1];
    ppu.color[1] = ppu.color[0];
}

static inline int ppu_pre_line() { return hw_region_timing.pal ? 311 : 261; }
static inline int ppu_rendering() { return ppu.show_bg | ppu.show_spr; }

// Renews the decay deadlines of the io_bus bits in mask.
static void io_renew(uint8_t mask)
{
    uint64_t clock = ppu.io_decay_clock;
    uint64_t deadline = clock > UINT64_MAX - IO_DECAY_DOTS ? UINT64_MAX : clock + IO_DECAY_DOTS;
    for (int b = 0; b < 8; b++)
        if (mask >> b & 1) ppu.io_decay_deadline[b] = deadline;
    uint64_t next = UINT64_MAX;
    for (int b = 0; b < 8; b++)
        if (ppu.io_decay_deadline[b] > clock && ppu.io_decay_deadline[b] < next) next = ppu.io_decay_deadline[b];
    ppu.io_decay_next = next;
}

// Vertical scroll increment of v (fine Y, then coarse Y with its wraps).
uint16_t ppu_vertical_increment(uint16_t v)
{
    if ((v & 0x7000) != 0x7000) return (uint16_t)(v + 0x1000);
    v &= 0x0FFF;
    unsigned y = (v >> 5) & 31;
    if (y == 29) {
        y = 0;
        v ^= 0x0800;
    } else if (y == 31) y = 0;
    else y++;
    return (uint16_t)((v & ~0x03E0) | (y << 5));
}

// The PPU address bus as the board watching it sees it after each dot. MMC1
// follows A12 alone, so it is told only when A12 changes level.
static inline void tell_board_bus()
{
    if (!hw_cart.ppu_watch) return;
    unsigned board = hw_cart.board;
    if (hw_cart_watches_a12_only(board) && ((ppu.vbus >> 12) & 1) == hw_cart.a12) return;
    hw_cart_ppu_addr_watched(ppu.vbus);
}

static inline void tell_board_rd()
{
    if (hw_cart.board == BOARD_MMC5 || hw_cart.pattern_pending) hw_cart_ppu_rd(ppu.rd);
}

/* ---------------------------------------------------------------- registers */

// A register access ends any span, the halves it owes run first, and owes
// nothing while it runs ticks itself: it goes on to read or change the PPU.
static uint8_t s_in_access;

static inline void begin_access()
{
    ppu_sync();
    s_dot_mode = 0;
    s_in_access = 1;
}

static inline void end_access()
{
    s_in_access = 0;
    s_dot_mode = 0;
}

uint8_t ppu_read(uint16_t address)
{
    begin_access();
    uint8_t result;
    switch (address & 7) {
    case 2: {
        uint8_t vb = ppu.vblank;
        ppu.read2002 = 1;
        hw_clock_run_ticks(7);
        result = (uint8_t)(vb << 7 | ppu.s0hit_late << 6 | ppu.overflow_late << 5 | (ppu.io_bus & 0x1F));
        ppu.addr_latch = 0;
        ppu.io_bus = result;
        io_renew(0xE0);
        break;
    }
    case 4: {
        hw_clock_run_ticks(7);
        int line = ppu.scanline;
        if ((ppu_rendering() && line < 240) || (hw_region_timing.pal && line >= 265 && line <= 310))
            result = ppu.oam_latch;
        else result = ppu.OAM[ppu.oam_addr];
        ppu.io_bus = result;
        io_renew(0xFF);
        break;
    }
    case 7: {
        hw_cart_ppu_data_read(ppu.v & 0x3FFF);
        if ((ppu.vbus & 0x3F00) == 0x3F00) {
            uint16_t v = ppu.v;
            result = (uint8_t)((ppu.io_bus & 0xC0) |
                               (ppu.palette[v & (v & 3 ? 0x1F : 0x0C)] & (ppu.greyscale ? 0x30 : 0x3F)));
        } else {
            result = ppu.read_buffer;
        }
        ppu.io_bus = result;
        io_renew(0xFF);
        hw_clock_run_ticks(7);
        ppu.rd_sr = 1;
        s_bus_idle = 0;
        break;
    }
    default: result = ppu.io_bus; break;
    }
    end_access();
    return result;
}

void ppu_write(uint16_t address, uint8_t value)
{
    begin_access();
    uint8_t prev = hw.data_bus;   // the preceding cycle's bus value
    int pal = hw_region_timing.pal;
    int align = hw.align & 3;
    ppu.io_bus = value;
    io_renew(0xFF);
    switch (address & 7) {
    case 0:
        ppu.t = (uint16_t)((ppu.t & 0x73FF) | ((prev & 3) << 10));
        hw_clock_run_ticks(2);
        ppu.nmi_enable = value >> 7 & 1;
        ppu.inc32 = value >> 2 & 1;
        ppu.sprite16 = value >> 5 & 1;
        ppu.sprite_table = value >> 3 & 1;
        ppu.bg_table = value >> 4 & 1;
        ppu.t = (uint16_t)((ppu.t & 0x73FF) | ((value & 3) << 10));
        break;
    case 1: {
        int was_on = ppu_rendering();
        ppu.w2001_delay = pal ? 2 : mask_delay[align];
        ppu.w2001_oam_delay = pal ? 2 : oam_delay[align];
        ppu.w2001_was_rendering = (uint8_t)was_on;
        ppu.instant_bg = ppu.show_bg;
        ppu.instant_spr = ppu.show_spr;
        int line = ppu.scanline;
        int line_ok = line < 241 || line == ppu_pre_line();
        if ((value & 0x18) == 0 && was_on && line_ok) {
            ppu.oamc_disabled_now = 1;
            if (ppu.dot <= 250 && (ppu.dot & 6) == 0 && (ppu.v & 0x3C00) == 0x3C00) ppu.palc_disabled = 1;
        }
        if ((value & 0x18) && !was_on && line_ok && ppu.oamc_pending && (align == 1 || align == 2))
            ppu.oamc_reenabled = 1;
        uint8_t emph;
        if (align == 0 || align == 3) {
            ppu.greyscale = prev & 1;
            emph = prev >> 5;
        } else {
            emph = ppu.emphasis;
        }
        ppu.emphasis = (uint8_t)((emph & 4) | ((value >> 5) & 3));
        ppu.w2001_emph_delay = 2;
        ppu.w2001_value = value;
        break;
    }
    case 3: ppu.oam_addr = value; break;
    case 4: {
        int line = ppu.scanline;
        if ((pal && line >= 265 && line <= 310) || (ppu_rendering() && (line < 240 || line == ppu_pre_line()))) {
            ppu.oam_addr = (uint8_t)((ppu.oam_addr & 0xFC) + 4);
        } else {
            ppu.OAM[ppu.oam_addr] = (ppu.oam_addr & 3) == 2 ? (value & 0xE3) : value;
            ppu.oam_addr++;
        }
        break;
    }
    case 5:
        ppu.w2005_delay = (!pal && align == 2) ? 2 : 1;
        ppu.w2005_value = value;
        if (ppu.addr_latch) {
            ppu.t = (uint16_t)((ppu.t & 0x0C1F) | ((prev >> 3) << 5) | ((prev & 7) << 12));
        } else {
            ppu.fine_x = prev & 7;
            ppu.t = (uint16_t)((ppu.t & 0x7FE0) | (prev >> 3));
        }
        break;
    case 6:
        if (!ppu.addr_latch) {
            ppu.t = (uint16_t)((ppu.t & 0x00FF) | ((value & 0x3F) << 8));
            ppu.addr_latch = 1;
        } else {
            ppu.t = (uint16_t)((ppu.t & 0x7F00) | value);
            if (s_ppu_write_hook && !hw_isolated) s_ppu_write_hook(6, ppu.t & 0x3FFF, value, ppu.inc32 ? 32 : 1);
            ppu.w2006_value = ppu.t;
            ppu.w2006_old_v = ppu.v;
            ppu.w2006_delay = (!pal && align == 2) ? 5 : 4;
            ppu.addr_latch = 0;
        }
        break;
    case 7:
        if (s_ppu_write_hook && !hw_isolated) s_ppu_write_hook(7, ppu.v & 0x3FFF, value, ppu.inc32 ? 32 : 1);
        ppu.write_data = value;
        hw_clock_run_ticks(7);
        ppu.wr_sr = 1;
        s_bus_idle = 0;
        break;
    default: break;
    }
    end_access();
}

// The first half's fetch stage: background fetches and the pixel work.
// STEADY: the evaluation switches are on (steady_ready()); 2: also on a
// visible line.
template <int STEADY>
static inline void dot_fetch_and_pixels(int line, int pre, int dot)
{
    if (STEADY == 2 || line < 240 || line == pre || (line == 240 && dot == 0)) {
        if (STEADY || ppu.eval_bg || ppu.eval_spr) {
            if ((dot >= 1 && dot <= 256) || (dot >= 321 && dot <= 336)) bg_fetch();
            else if (dot == 0 || dot >= 337) ppu_idle_fetch();
        }
        if (STEADY == 2 || line < 240) {
            if (dot >= 1 && dot <= 256) {
                compute_pixel();
                shift_sprites();
            }
            if (dot >= 4 && dot <= 259) output_pixel();
        } else if (line == pre && dot >= 1 && dot <= 256) {
            shift_sprites();
        }
    }
}

/* ---------------------------------------------------------------- $2007 chains */

static inline void chains_first_half(int blnk)
{
    int odd = ppu.dot & 1;
    if (s_bus_idle) {
        ppu.rd = (uint8_t)(odd ? 0 : !blnk);
        tell_board_rd();
        ppu.ale = (uint8_t)(odd && !blnk);
        return;
    }
    ppu.rl[0] = ppu.rd_sr;
    ppu.rl[2] = !ppu.rl[1];
    ppu.rl[4] = !ppu.rl[3];
    ppu.pd_rb = ppu.rl[1] && !ppu.rl[3];
    ppu.rd_ale = !ppu.rl[1] && ppu.rl[3];
    ppu.rd = ppu.pd_rb ? 1 : (uint8_t)(odd ? 0 : !blnk);
    tell_board_rd();
    ppu.wl[0] = ppu.wr_sr;
    ppu.wl[2] = !ppu.wl[1];
    ppu.wl[4] = !ppu.wl[3];
    ppu.wr_ale = !ppu.wl[1] && ppu.wl[3];
    ppu.tstep_latch = ppu.db_par;
    ppu.ale = ppu.rd_ale || ppu.wr_ale || (odd && !blnk);
    if ((ppu.rd_ale || ppu.wr_ale) && !ppu.rd) {
        ppu.vbus = ppu.v;
        ppu.octal_latch = ppu.v & 0xFF;
    }
}

static inline void chains_second_half()
{
    if (s_bus_idle) {
        ppu.ale = 0;
        ppu.wr = 0;
        return;
    }
    if (ppu.tstep_latch || ppu.pd_rb) {
        uint16_t v;
        if (ppu.blnk_latch) v = (uint16_t)(ppu.v + (ppu.inc32 ? 32 : 1));
        else if (ppu.copy_v) v = ppu.w2006_value & ppu.w2006_old_v;
        else v = ppu_vertical_increment(ppu.v);
        ppu.v = v & 0x7FFF;
    }
    ppu.ale = ppu.rd_ale || ppu.wr_ale;
    if (ppu.pd_rb) {
        ppu.read_buffer = vram_fetch();
        if (ppu.ale) ppu.octal_latch = ppu.vbus & 0xFF;
    }
    ppu.rl[1] = !ppu.rl[0];
    ppu.rl[3] = !ppu.rl[2];
    if (ppu.rl[2]) ppu.rd_sr = 0;
    ppu.wl[1] = !ppu.wl[0];
    ppu.wl[3] = !ppu.wl[2];
    if (ppu.wl[2]) ppu.wr_sr = 0;
    ppu.db_par = !ppu.wl[0] && ppu.wl[2];
    ppu.wr = ppu.db_par && !ppu.pal_enable;
    if (ppu.db_par) {
        uint16_t a = (uint16_t)((ppu.vbus & 0x3F00) | ppu.octal_latch);
        if ((a & 0x3F00) == 0x3F00) {
            uint16_t vb = ppu.vbus;
            ppu.palette[vb & (vb & 3 ? 0x1F : 0x0F)] = ppu.write_data & 0x3F;
        } else if (a & 0x2000) {
            ppu_nt_write(a, ppu.write_data);
        } else if (ppu.wr) {
            ppu_chr_write(a, ppu.write_data);
        }
    }
    s_bus_idle = !ppu.rd_sr && !ppu.wr_sr && !ppu.rl[0] && !ppu.rl[2] && !ppu.rl[4] && !ppu.wl[0] && !ppu.wl[2] &&
                 !ppu.wl[4] && !ppu.pd_rb && !ppu.rd_ale && !ppu.wr_ale && !ppu.db_par && !ppu.tstep_latch &&
                 ppu.rl[1] && ppu.rl[3] && ppu.wl[1] && ppu.wl[3];
}

/* ---------------------------------------------------------------- half dots */

static void write_line_record()
{
    uint8_t *r = hw_frame_lines + ppu.scanline * PPU_LINE_RECORD;
    r[0] = ppu.v & 0xFF;
    r[1] = ppu.v >> 8;
    r[2] = ppu.fine_x;
    r[3] = (uint8_t)(ppu.bg_table << 4 | ppu.sprite_table << 3 | ppu.sprite16 << 5);
    r[4] = (uint8_t)(ppu.greyscale | ppu.show_bg8 << 1 | ppu.show_spr8 << 2 | ppu.show_bg << 3 | ppu.show_spr << 4 |
                     ppu.emphasis << 5);
}

// The first half's counting stages, shared by the full and the idle path:
// the Zapper's light clock, the dot and line counters with inserted extra
// lines, the line events and the vertical-blank stage. Returns the line.
// TAIL: a visible line's owed tail (see ppu_sync_owed), where no Zapper,
// observed line or line event can be met.
template <int TAIL = 0>
static inline __attribute__((always_inline)) int advance_counters(int line, int pre)
{
    if (TAIL) {
        if (++ppu.dot == 341) {
            ppu.dot = 0;
            ppu.scanline = (uint16_t)++line;
        }
        ppu.vset_latch1 = !ppu.vset;
        ppu.overflow_late = ppu.overflow;
        return line;
    }
    if (hw_zapper.port) hw_zapper.light_clock++;
    if (++ppu.dot == 341) {
        ppu.dot = 0;
        if (line == 240 && hw_extra_timing.line < hw_extra_timing.scanlines) {
            hw_extra_timing.line++;
            hw_extra_timing.active = 1;
        } else {
            hw_extra_timing.line = 0;
            hw_extra_timing.active = 0;
            line = line == pre ? 0 : line + 1;
            ppu.scanline = (uint16_t)line;
        }
        if (line == hw_observe_line) {
            hw_frame_done = 1;
            hw_observe_hit = 1;
        }
    }
    int dot = ppu.dot;
    if (line == 241) {
        if (dot == 0) ppu.vblank_pending = 1;
        else if (dot == 1) hw_frame_end_hit = hw_frame_done = 1;
    } else if (line == pre - 1 && dot == 340) {
        ppu.odd_frame ^= 1;
    } else if (line == pre && dot == 1) {
        ppu.vblank = ppu.s0hit = ppu.s0hit_late = ppu.overflow = 0;
        ppu.can_s0hit = 1;
    }
    ppu.vset_latch1 = !ppu.vset;
    if (ppu.vset && !ppu.vset_latch2) ppu.vblank = 1;
    if (ppu.read2002) {
        ppu.read2002 = 0;
        ppu.vblank = 0;
    }
    ppu.overflow_late = ppu.overflow;
    return line;
}

// The first half of a dot. STEADY: the steady state of steady_ready()
// holds, so the delayed register effects, the $2007 chains and the
// rendering switch have nothing to do and are left out; 2: also a visible
// line's owed tail (see ppu_sync_owed), where the board looks at nothing
// the PPU does and no Zapper, HD-pack recorder or line event is met.
template <int STEADY>
static inline void dot_first_half()
{
    const int pal = STEADY ? 0 : hw_region_timing.pal;
    const int pre = pal ? 311 : 261;
    const int align = hw.align & 3;

    // 1. delayed $2005 write
    if (!STEADY && ppu.w2005_delay && --ppu.w2005_delay == 0) {
        uint8_t value = ppu.w2005_value;
        if (ppu.addr_latch) {
            ppu.t = (uint16_t)((ppu.t & 0x0C1F) | (((value << 2) | (value << 12)) & 0x7FE0));
        } else {
            ppu.fine_x = value & 7;
            ppu.t = (uint16_t)((ppu.t & 0x7FE0) | (value >> 3));
        }
        ppu.addr_latch ^= 1;
    }

    // 2. address updates of the dot just ended (steady: rendering is on and
    // has been for five dots, the evaluation switches follow it)
    const int on = STEADY ? 1 : ppu_rendering();
    int line = ppu.scanline;
    if ((STEADY == 2 || line < 240 || line == pre) && on && (STEADY || ppu.render_count)) {
        int d = ppu.dot;
        if (d == 257) {
            ppu.v = (uint16_t)((ppu.v & 0x7BE0) | (ppu.t & 0x041F));
        } else if (d == 256) {
            if (ppu.copy_v) ppu.v = ppu.w2006_value & ppu.w2006_old_v & 0x7FFF;
            else ppu.v = ppu_vertical_increment(ppu.v);
        } else if (STEADY != 2 && line == pre && d >= 280 && d <= 304) {
            ppu.v = (uint16_t)((ppu.v & 0x041F) | (ppu.t & 0x7BE0));
        }
    }

    // 3-6. Zapper light clock, counters, line events, vertical-blank stage
    line = advance_counters<STEADY == 2>(line, pre);
    int dot = ppu.dot;

    // 7. odd-frame skip
    if (STEADY != 2 && !pal && ppu.odd_frame && line == 0 && on) {
        if (dot == 0) {
            ppu.dot = 1;
            dot = 1;
            ppu.skipped_dot = 1;
        } else if (dot == 2) {
            ppu.skipped_dot = 0;
        }
    }

    // 8. line record
    if (line < 240 && dot == 1) write_line_record();

    // 9. evaluation switches follow $2001 (every alignment but 1)
    if (!STEADY && align != 1) {
        ppu.eval_bg = ppu.show_bg;
        ppu.eval_spr = ppu.show_spr;
    }

    // 10. blanking
    int blnk = STEADY == 2 ? 0 : !on || (line >= 240 && line < pre);
    ppu.blnk_latch = (uint8_t)blnk;
    ppu.pal_enable = blnk && (ppu.vbus & 0x3F00) == 0x3F00;

    // 11. chains
    if (STEADY) {
        int odd = dot & 1;
        ppu.rd = (uint8_t)(odd ? 0 : !blnk);
        if (STEADY != 2) tell_board_rd();
        ppu.ale = (uint8_t)(odd && !blnk);
    } else {
        chains_first_half(blnk);
    }

    // 12. OAM latch, delayed $2006 write (v takes t)
    ppu.oam_latch = ppu.oam_buffer;
    ppu.copy_v = 0;
    if (!STEADY && ppu.w2006_delay && --ppu.w2006_delay == 0) {
        uint16_t old = ppu.v;
        ppu.copy_v = 1;
        ppu.v = ppu.t;
        ppu.vbus = ppu.t;
        if ((old & 0x3F00) == 0x3F00 && (old & 0xF) && (ppu.t & 0x3F00) != 0x3F00 && line < 240 && dot < 257)
            ppu.palc_v_left = 1;
    }

    // 13. secondary-OAM address reset countdown
    if (ppu.oam2_reset) ppu.oam2_reset--;

    // 14. sprite work
    int refresh = pal && line >= 265 && line <= 310;
    if (STEADY == 2 || line < 240 || line == pre) {
        sprite_evaluation();
        if ((STEADY || ppu.eval_bg || ppu.eval_spr) && (dot == 63 || dot == 255 || dot == 339)) ppu.oam2_reset = 3;
    } else if (refresh) {
        ppu_oam_refresh();
        if (dot == 63 || dot == 255 || dot == 339) ppu.oam2_reset = 3;
    }

    if constexpr (STEADY) {
        if (STEADY != 2) rur_hdpack_clock();
        ppu_pipes_step();
        dot_fetch_and_pixels<STEADY>(line, pre, dot);
        ppu_io_decay_step();
        if (STEADY != 2) tell_board_bus();
        return;
    }

    // 15. evaluation switches follow $2001 (alignment 1)
    if (align == 1) {
        ppu.eval_bg = ppu.show_bg;
        ppu.eval_spr = ppu.show_spr;
    }

    // 16. render_count
    if (!ppu_rendering()) {
        ppu.render_count = 0;
        ppu.vbus = ppu.v;
    } else if (ppu.render_count < 5) {
        ppu.render_count++;
    }

    // 17. $2001 delays
    if (ppu.w2001_delay && --ppu.w2001_delay == 0) {
        uint8_t w = ppu.w2001_value;
        ppu.show_bg8 = w >> 1 & 1;
        ppu.show_spr8 = w >> 2 & 1;
        ppu.show_bg = w >> 3 & 1;
        ppu.show_spr = w >> 4 & 1;
        ppu.instant_bg = ppu.show_bg;
        ppu.instant_spr = ppu.show_spr;
    }
    if (ppu.w2001_oam_delay && --ppu.w2001_oam_delay == 0) {
        if (ppu.w2001_was_rendering && (ppu.w2001_value & 0x18) == 0 && (line < 240 || line == pre) &&
            !ppu.oamc_pending)
            ppu.oamc_disabled = 1;
    }
    if (ppu.w2001_emph_delay && --ppu.w2001_emph_delay == 0) {
        ppu.greyscale = ppu.w2001_value & 1;
        ppu.emphasis = ppu.w2001_value >> 5;
    }

    // 18. hooks and pipelines
    rur_hdpack_clock();
    ppu_pipes_step();

    // 19. fetches and pixels
    dot_fetch_and_pixels<0>(line, pre, dot);

    // 20. read-buffer load
    if (ppu.pd_rb) {
        ppu.read_buffer = vram_fetch();
        if (ppu.ale) ppu.octal_latch = ppu.vbus & 0xFF;
    }

    // 21.-23. open-bus decay, dot mode reset when rendering is off, board bus
    ppu_io_decay_step();
    if (!ppu_rendering()) s_dot_mode = 0;
    tell_board_bus();
}

// The start of a dot's second half, shared by the full and the
// steady-rendering path: the background shifters move (when shift is set),
// the secondary-OAM address reset counts down, a pending fetch commits.
static inline void shift_and_commit(int shift)
{
    if (shift) {
        ppu_bg_shifters_step();
        rur_hdpack_bg_shift();
    }
    if (ppu.oam2_reset && --ppu.oam2_reset == 0) {
        ppu.oam2_addr = 0;
        ppu.oam2_full = 0;
    }
    if (ppu.commit) bg_commit();
}

// The late stages of a dot's second half, shared by the full and the idle
// path: the vertical-blank set stage and the sprite-0 hit stages.
static inline void vblank_and_s0hit_stages()
{
    ppu.vset = ppu.vblank_pending;
    ppu.vblank_pending = 0;
    ppu.vset_latch2 = !ppu.vset_latch1;
    ppu_s0hit_stages();
}

static void ppu_dot_full() { dot_first_half<0>(); }
static void ppu_dot_steady() { dot_first_half<1>(); }

// The second half of a dot; STEADY as for the first half.
template <int STEADY>
static inline void dot_second_half()
{
    const int pal = STEADY ? 0 : hw_region_timing.pal;
    const int pre = pal ? 311 : 261;
    int line = ppu.scanline;
    int dot = ppu.dot;

    // 1-3. background shifters, secondary-OAM address reset, fetch commit
    const int on = STEADY ? 1 : ppu_rendering();
    shift_and_commit((STEADY == 2 || line < 240 || line == pre) && on &&
                     ((dot >= 1 && dot <= 257) || (dot >= 321 && dot <= 336)));

    // 4. OAM buffer load
    if (on || ppu.eval_bg || ppu.eval_spr || (pal && line >= 265 && line <= 310)) ppu.oam_buffer = ppu.oam_buffer_in;

    // 5-6. vertical-blank set stage, sprite-0 hit stages
    vblank_and_s0hit_stages();

    // 7.-8. second-half $2007 chains, dot mode reset when rendering is off
    if (STEADY) {
        ppu.ale = ppu.wr = 0;
        return;
    }
    chains_second_half();
    if (!ppu_rendering()) s_dot_mode = 0;
}

static void ppu_half_dot_full() { dot_second_half<0>(); }
static void ppu_half_dot_steady() { dot_second_half<1>(); }

/* ---------------------------------------------------------------- shortcuts */

// Nothing is in flight and rendering is off: the idle halves apply.
static inline int is_blank()
{
    if (hw_region_timing.pal && ppu.scanline >= 265 && ppu.scanline <= 310) return 0;
    return !(ppu.show_bg | ppu.show_spr | ppu.eval_bg | ppu.eval_spr | ppu.instant_bg | ppu.instant_spr |
             ppu.skipped_dot | ppu.w2001_delay | ppu.w2001_emph_delay | ppu.w2001_oam_delay | ppu.w2005_delay |
             ppu.w2006_delay | ppu.oamc_disabled | ppu.oamc_disabled_now | ppu.palc_disabled | ppu.palc_v_left |
             ppu.commit | ppu.rd_sr | ppu.wr_sr | ppu.rl[0] | ppu.rl[2] | ppu.rl[4] | ppu.wl[0] | ppu.wl[2] |
             ppu.wl[4] | ppu.pd_rb | ppu.rd_ale | ppu.wr_ale | ppu.db_par | ppu.tstep_latch) &&
           ppu.rl[1] && ppu.rl[3] && ppu.wl[1] && ppu.wl[3];
}

// Steady rendering in the middle of a visible line with nothing pending.
static inline int render_span_ready()
{
    return ppu.scanline < 240 && ppu.dot >= 8 && ppu.dot <= 252 && (ppu.show_bg | ppu.show_spr) && s_bus_idle &&
           ppu.render_count == 5 && ppu.eval_bg == ppu.show_bg && ppu.instant_bg == ppu.show_bg &&
           ppu.eval_spr == ppu.show_spr && ppu.instant_spr == ppu.show_spr &&
           !(ppu.skipped_dot | ppu.w2001_delay | ppu.w2001_emph_delay | ppu.w2001_oam_delay | ppu.w2005_delay |
             ppu.w2006_delay | ppu.oamc_disabled | ppu.oamc_disabled_now | ppu.oamc_pending | ppu.palc_disabled |
             ppu.palc_v_left | ppu.read2002 | ppu.vset | ppu.vblank_pending) &&
           ppu.vset_latch1;
}

// Rendering on under NTSC with nothing in flight: no register effect
// pending, the $2007 chains at rest, the rendering switch settled. Only a
// register access or a state load (both reset the mode) can end it.
static inline int steady_ready()
{
    return !hw_region_timing.pal && (ppu.show_bg | ppu.show_spr) && s_bus_idle && ppu.render_count == 5 &&
           ppu.eval_bg == ppu.show_bg && ppu.instant_bg == ppu.show_bg && ppu.eval_spr == ppu.show_spr &&
           ppu.instant_spr == ppu.show_spr &&
           !(ppu.w2001_delay | ppu.w2001_emph_delay | ppu.w2001_oam_delay | ppu.w2005_delay | ppu.w2006_delay |
             ppu.oamc_disabled | ppu.oamc_disabled_now);
}

__attribute__((noinline)) static void render_first_half()
{
    int dot = ++ppu.dot;
    if (hw_zapper.port) hw_zapper.light_clock++;
    ppu.overflow_late = ppu.overflow;
    ppu.blnk_latch = ppu.pal_enable = 0;
    ppu.rd = !(dot & 1);
    tell_board_rd();
    ppu.ale = dot & 1;
    ppu.oam_latch = ppu.oam_buffer;
    ppu.copy_v = 0;
    if (ppu.oam2_reset) ppu.oam2_reset--;
    ppu_span_sprite_step(dot);
    if (dot == 63) ppu.oam2_reset = 3;
    rur_hdpack_clock();
    ppu_pipes_step();
    ppu_span_fetch(dot);
    ppu_render_pixel();
    ppu_io_decay_step();
    tell_board_bus();
}

__attribute__((noinline)) static void render_second_half()
{
    shift_and_commit(1);
    ppu.oam_buffer = ppu.oam_buffer_in;
    ppu.vset_latch2 = 0;
    ppu_s0hit_stages();
    ppu.ale = ppu.wr = 0;
}

static void idle_first_half()
{
    const int pal = hw_region_timing.pal;
    const int pre = pal ? 311 : 261;
    int line = advance_counters(ppu.scanline, pre);
    int dot = ppu.dot;
    if (line < 240 && dot == 1) write_line_record();
    ppu.blnk_latch = 1;
    ppu.pal_enable = (ppu.vbus & 0x3F00) == 0x3F00;
    ppu.rd = 0;
    tell_board_rd();
    ppu.ale = 0;
    ppu.oam_latch = ppu.oam_buffer;
    ppu.copy_v = 0;
    if (ppu.oam2_reset) ppu.oam2_reset--;
    int fetch_line = line < 240 || line == pre;
    if (fetch_line) {
        if (dot >= 257 && dot <= 320) {
            ppu.cur_has_s0 = ppu.next_has_s0;
            ppu.oam_buffer_in = ppu.OAM[ppu.oam_addr];
        } else if (dot >= 321) {
            ppu.oam_buffer_in = ppu.OAM[ppu.oam_addr];
            if (dot == 339) memset(ppu.spr_x, 0, sizeof ppu.spr_x);
        }
    }
    ppu.render_count = 0;
    ppu.vbus = ppu.v;
    rur_hdpack_clock();
    ppu_pipes_step();
    if (fetch_line && dot >= 1 && dot <= 256) {
        if (line < 240) ppu_blank_pixel();
        uint64_t xs;
        memcpy(&xs, ppu.spr_x, 8);
        if (xs) {
            xs -= ppu_nonzero_lanes(xs);
            memcpy(ppu.spr_x, &xs, 8);
        }
    }
    if (line < 240 && dot >= 4 && dot <= 259) output_pixel();
    ppu_io_decay_step();
    tell_board_bus();
}

static void idle_second_half()
{
    if (ppu.oam2_reset && --ppu.oam2_reset == 0) {
        ppu.oam2_addr = 0;
        ppu.oam2_full = 0;
    }
    vblank_and_s0hit_stages();
    ppu.ale = ppu.wr = 0;
}

// Whether the halves of the span now beginning may be owed: no board clock
// from the CPU side, no board that sees the PPU's reads, and a board watching
// the bus only if it follows A12 alone and the span keeps A12 low (background
// patterns at $0000, A12 already low); no Zapper, HD-pack recorder,
// background capture or per-cycle trace hook looks at the PPU between
// accesses, and no register access is running ticks of its own. Everything
// else that can see or change what a span half does goes through a PPU
// register or a cartridge access, which sync first; the NMI and IRQ samples
// read nothing a span half changes.
// owing_allowed() holds all of it but what the span's fetches do to A12.
static inline int owing_allowed()
{
    if (hw_cart.cpu_clock | hw_cart.late_clock | hw_cart.pattern_pending | hw_zapper.port | rur_hdpack_recording |
        rur_background_enabled)
        return 0;
    unsigned board = hw_cart.board;
    if (s_in_access || rur_trace_cycle_hook || board == BOARD_FDS || hw_cart_on_ppu_reads(board)) return 0;
    return !hw_cart.ppu_watch || hw_cart_watches_a12_only(board);
}

static inline int span_may_owe() { return owing_allowed() && (!hw_cart.ppu_watch || (!ppu.bg_table && !hw_cart.a12)); }

// Whether the steady halves of the vertical blank may be owed, from dot 3 of
// line 241 (past the flag's edge, once the frame that ended there has
// stopped: whoever looks at the machine then sees it whole) to the end of
// line 260: owing_allowed(), and no observed line to stop the frame. These
// halves leave the bus address as it is (a board following A12 sees it
// stand still) and touch nothing the CPU samples (the vertical-blank flag
// is set on line 241 and cleared on the pre-render line), so only register
// and cartridge accesses, which sync first, can see them.
static inline int vblank_may_owe() { return hw_observe_line < 0 && owing_allowed(); }

// Steady mode in the vertical blank, after a first half: its halves are owed
// from the second half of this dot to the second half of line 260's last.
static inline void enter_vblank_owing()
{
    s_dot_mode = 3;
    ppu_owe_max = 2 * (341u - ppu.dot) - 1 + 682 * (260u - ppu.scanline);
}

// Whether the next line of an owed vertical blank may run as one step:
// after a line's last second half, with the vertical-blank stages, the
// secondary-OAM reset and the fetch commit at rest, the bus address as a
// board following A12 last saw it, and a next line before the pre-render
// line (owed ranges end with line 260, but the step does not rely on it).
static inline int vblank_line_steady()
{
    return ppu.dot == 340 && ppu.scanline >= 241 && ppu.scanline + 1u < (unsigned)ppu_pre_line() &&
           !ppu.vblank_pending && !ppu.vset && !ppu.oam2_reset && !ppu.commit &&
           (!hw_cart.ppu_watch || (unsigned)(ppu.vbus >> 12 & 1) == hw_cart.a12);
}

// What the halves of `dots` dots (two or more) of a line without fetches or
// sprite work leave behind besides its counters and its bus: the strobes
// and the OAM buffer chain at rest, the colour stages moved (flushed from
// three dots on), the register latch's decay and the sprite-0 stages
// moved (settled from three on).
static void owed_quiet_line_rest(unsigned dots)
{
    ppu.rd = ppu.ale = ppu.wr = 0;
    ppu.oam_latch = ppu.oam_buffer = ppu.oam_buffer_in;
    ppu.copy_v = 0;
    for (unsigned i = 0; i < dots && i < 3; i++) {
        ppu_pipes_step();
        ppu_s0hit_stages();
    }
    ppu_io_decay_steps(dots);
}

// The last `dots` dots of a vertical-blank line in one step, up to the
// second half of its last dot: what dot_first_half<1> and
// dot_second_half<1> leave there (the line's counters aside): the
// odd-frame flip at the end of the line before the pre-render line, the
// latches the halves set, and the rest of a quiet line.
static void owed_vblank_to_line_end(unsigned dots)
{
    ppu.dot = 340;
    if (ppu.scanline == ppu_pre_line() - 1) ppu.odd_frame ^= 1;
    ppu.vset_latch1 = 1;
    ppu.vset_latch2 = 0;
    if (ppu.read2002) ppu.read2002 = ppu.vblank = 0;
    ppu.overflow_late = ppu.overflow;
    ppu.blnk_latch = 1;
    ppu.pal_enable = (ppu.vbus & 0x3F00) == 0x3F00;
    owed_quiet_line_rest(dots);
}

// The 682 steady halves of the next vertical-blank line in one step, leaving
// what dot_first_half<1> and dot_second_half<1> leave there
// (vblank_line_steady() holding, under NTSC with no Zapper, recorder or
// capture, as owing requires): the counters and the odd-frame flip of line
// 260's last dot, the latches the halves set, the colour stages, the
// register latch's decay and the settled sprite-0 stages. Nothing else
// moves there: no fetch, no sprite work, the bus address stands still.
static void owed_vblank_line()
{
    ppu.scanline++;
    hw_extra_timing.line = 0;
    hw_extra_timing.active = 0;
    owed_vblank_to_line_end(341);
}

// Whether the rest of this vertical-blank line may run as one step: after
// a second half at least two dots before the line's last, past the flag's
// edge on line 241 and before the pre-render line, with the vertical-blank
// stages, the secondary-OAM reset and the fetch commit at rest and the bus
// address as a board following A12 last saw it.
static inline int vblank_rest_steady()
{
    unsigned line = ppu.scanline;
    return ppu.dot <= 338 && (line > 241 || (line == 241 && ppu.dot >= 2)) && line < (unsigned)ppu_pre_line() &&
           !ppu.vblank_pending && !ppu.vset && !ppu.oam2_reset && !ppu.commit &&
           (!hw_cart.ppu_watch || (unsigned)(ppu.vbus >> 12 & 1) == hw_cart.a12);
}

// The steady halves up to the second half of the line's last dot in one
// step (vblank_rest_steady() holding, and what owing requires).
static void owed_vblank_line_rest() { owed_vblank_to_line_end(340u - ppu.dot); }

// n owed halves of the vertical blank, the first a second half; whole lines,
// and the rest of a line, in one step where they may.
static void owed_vblank(unsigned n)
{
    dot_second_half<1>();
    for (n--; n >= 2;) {
        if (n >= 682 && vblank_line_steady()) {
            owed_vblank_line();
            n -= 682;
            continue;
        }
        if (n >= 2 * (340u - ppu.dot) && vblank_rest_steady()) {
            n -= 2 * (340u - ppu.dot);
            owed_vblank_line_rest();
            continue;
        }
        dot_first_half<1>();
        dot_second_half<1>();
        n -= 2;
    }
    if (n) dot_first_half<1>();
}

// Whether the idle halves of a blank frame may be owed: owing_allowed(), no
// observed line, and no CPU budget lines. They leave the bus address as it
// is (the idle path puts v on it every half, and only a register access
// moves v), so a board following A12 sees it stand still; they touch
// nothing the CPU samples away from the two vertical-blank edges, which
// are never owed. Only register and cartridge accesses, which sync first,
// can see them.
static inline int blank_may_owe() { return hw_observe_line < 0 && !hw_extra_timing.scanlines && owing_allowed(); }

// Idle mode after a first half: from the second half of this dot, the halves
// up to the second half of line 240's last dot (from the pre-render line's
// dot 1, which clears the vertical blank, on), or up to that of the line
// before PAL's refresh lines or NTSC's pre-render line (from line 242 on: the
// frame ends on line 241, and whoever looks at the machine there sees it
// whole) are owed, in mode 5.
static inline void enter_blank_owing()
{
    unsigned line = ppu.scanline, dot = ppu.dot, pre = ppu_pre_line(), last;
    if (line == pre && dot >= 1) last = 240 + pre + 1;   // line 240 of the next frame
    else if (line <= 240) last = 240;
    else if (line >= 242 && line < pre) last = hw_region_timing.pal ? 264 : 260;
    else return;
    if (last < line) return;   // PAL's refresh lines
    s_dot_mode = 5;
    ppu_owe_max = 2 * (341u - dot) - 1 + 682 * (last - line);
}

// Whether the next line's idle halves may run as one step: after a line's
// last second half, with the vertical-blank stages, the secondary-OAM reset
// and the bus address at rest, and a next line without a line event of its
// own (owed ranges never hold one, but the step does not rely on it).
static inline int blank_line_steady()
{
    unsigned pre = ppu_pre_line(), next = ppu.scanline == pre ? 0 : ppu.scanline + 1u;
    return ppu.dot == 340 && !ppu.vblank_pending && !ppu.vset && !ppu.oam2_reset && ppu.vbus == ppu.v &&
           (!hw_cart.ppu_watch || (unsigned)(ppu.v >> 12 & 1) == hw_cart.a12) && next != 241 && next != pre;
}

// The 682 idle halves of the next line in one step, leaving what
// idle_first_half and idle_second_half leave there (blank_line_steady()
// holding, and no Zapper, recorder, capture, observed line or CPU budget
// line, as owing requires): the counters, the line record, the latches the
// halves set, the sprite side of a fetch line, the blank row of a visible
// line with the colour stages after it, the register latch's decay and the
// settled sprite-0 stages.
static void owed_blank_line()
{
    const int pre = ppu_pre_line();
    int line = ppu.scanline == pre ? 0 : ppu.scanline + 1;
    ppu.scanline = (uint16_t)line;
    ppu.dot = 340;
    hw_extra_timing.line = 0;
    hw_extra_timing.active = 0;
    if (line == pre - 1) ppu.odd_frame ^= 1;
    ppu.vset_latch1 = 1;
    ppu.vset_latch2 = 0;
    if (ppu.read2002) ppu.read2002 = ppu.vblank = 0;
    ppu.overflow_late = ppu.overflow;
    if (line < 240) write_line_record();
    ppu.blnk_latch = 1;
    ppu.pal_enable = (ppu.v & 0x3F00) == 0x3F00;
    ppu.rd = ppu.ale = ppu.wr = 0;
    ppu.oam_latch = ppu.oam_buffer;
    ppu.copy_v = 0;
    ppu.render_count = 0;
    if (line < 240 || line == pre) {
        ppu.cur_has_s0 = ppu.next_has_s0;
        ppu.oam_buffer_in = ppu.OAM[ppu.oam_addr];
        memset(ppu.spr_x, 0, sizeof ppu.spr_x);
    }
    if (line < 240) ppu_blank_row(line);
    ppu.color[3] = ppu.color[2] = ppu.color[1] = ppu.color[0];
    ppu_io_decay_steps(341);
    ppu_s0hit_settle();
}

// n owed idle halves, the first a second half; whole lines in one step
// where they may.
static void owed_blank(unsigned n)
{
    idle_second_half();
    for (n--; n >= 2;) {
        if (n >= 682 && blank_line_steady()) {
            owed_blank_line();
            n -= 682;
            continue;
        }
        idle_first_half();
        idle_second_half();
        n -= 2;
    }
    if (n) idle_first_half();
}

// Whether, beyond the span, the rest of the visible lines may be owed too:
// the tail of each line (sprite fetches, the next line's first tiles) and
// the spans that follow, up to the end of line 239. Besides span_may_owe(),
// a board following A12 must see it stay low through the sprite fetches
// (8x8 sprites from $0000), and no observed line may stop the frame.
static inline int tail_may_owe()
{
    if (hw_observe_line >= 0) return 0;
    return !hw_cart.ppu_watch || (!ppu.sprite_table && !ppu.sprite16);
}

// The span's first half runs at once; from the second half of that dot to
// the first half of dot 253 its halves may be owed, and with the tails of
// the lines to the second half of line 239's last dot, or under NTSC of
// line 240's (its halves are the steady ones, which a board following A12
// sees keep it low: the one fetch, at dot 0, takes background patterns
// from $0000; the frame ends on line 241).
static inline void enter_span()
{
    s_dot_mode = 3;
    render_first_half();
    if (span_may_owe()) {
        unsigned dot = ppu.dot;
        if (tail_may_owe())
            ppu_owe_max = 2 * (341 - dot) - 1 + 682 * ((hw_region_timing.pal ? 239u : 240u) - ppu.scanline);
        else ppu_owe_max = 2 * (253 - dot);
    }
}

// The 682 steady halves of line 240 in one step, from the second half of
// line 239's last dot, leaving what dot_first_half<1> and
// dot_second_half<1> leave there (NTSC, no secondary-OAM reset counting, no
// fetch to commit, the vertical-blank stages at rest, as in an owed tail):
// the counters, the latches the halves set, the pattern address put on
// the bus at dot 0, the colour stages, the register latch's decay and the
// settled sprite-0 stages. No sprite work, no pixel, no other fetch.
static void owed_line_240()
{
    ppu.scanline = 240;
    ppu.dot = 340;
    hw_extra_timing.line = 0;
    hw_extra_timing.active = 0;
    ppu.vset_latch1 = 1;
    ppu.vset_latch2 = 0;
    ppu.overflow_late = ppu.overflow;
    ppu.par_chr = (uint16_t)((ppu.bg_table ? 0x1000 : 0) | (ppu.par_chr & 0x0FF0) | ((ppu.v >> 12) & 7));
    ppu.vbus = ppu.par_chr;
    ppu.blnk_latch = 1;
    ppu.pal_enable = 0;   // a pattern address is below $3F00
    owed_quiet_line_rest(341);
}

// n owed halves of line 240, the first the first half of its dot 0: the
// whole line in one step where it may.
static void owed_blank_line_240(unsigned n)
{
    if (n >= 682 && !ppu.oam2_reset && !ppu.commit && !ppu.vset && !ppu.vblank_pending && !ppu.read2002) {
        owed_line_240();
        n -= 682;
    }
    for (; n >= 2; n -= 2) {
        dot_first_half<1>();
        dot_second_half<1>();
    }
    if (n) dot_first_half<1>();
}

// The first fetch slot of an owed tail, whole: the sixteen halves after dot
// 256's second half (no fetch to commit, no secondary-OAM reset counting);
// followed: the next slot comes whole in the same run.
// Besides what the other slots do (ppu_owed_sprite_slot), v takes its
// vertical increment and then t's horizontal bits, the background shifters
// move a last time, and the colour stages drain into pixels 253-255. The
// garbage fetch of dot 258 reads through a latch still holding v's low
// byte from before the copy, but the one of dot 260 replaces all it leaves.
static void owed_first_slot(int followed)
{
    ppu.v = (uint16_t)((ppu_vertical_increment(ppu.v) & 0x7BE0) | (ppu.t & 0x041F));
    ppu_bg_shifters_step();
    for (unsigned dot = 257; dot <= 259; dot++) {
        ppu.dot = (uint16_t)dot;
        ppu_pipes_step();
        output_pixel();
    }
    ppu.dot = 256;
    ppu_owed_sprite_slot(followed);
    ppu.dot = 264;
    ppu.overflow_late = ppu.overflow;
    ppu_io_decay_steps(8);
    ppu_s0hit_settle();
    ppu.rd = 1;
}

// Dots 337-340 of a visible line's owed tail and the next line's dots 0-8,
// whole: the 26 halves after dot 336's second half (no fetch to commit, no
// secondary-OAM reset counting, the next line visible). The two dummy
// nametable fetches (the first one's byte committed as a tile number), the
// secondary-OAM reset of dot 339, the line record, the clearing of the
// first four secondary-OAM bytes, the left column's pixels
// (ppu_owed_left_column) and its tile's fetches (ppu_owed_tile_fetch).
static void owed_line_turn()
{
    uint16_t v = ppu.v;
    uint8_t name = ppu_plain_read((uint16_t)(0x2000 | (v & 0x0FFF)));
    ppu.fetch_data = name;
    ppu.octal_latch = name;
    ppu.par_chr = (uint16_t)((ppu.bg_table ? 0x1000 : 0) | name << 4 | ((v >> 12) & 7));
    ppu.vbus = ppu.par_chr;
    ppu.scanline++;
    ppu_s0hit_settle();
    ppu.dot = 1;
    write_line_record();
    memset(ppu.oam2, 0xFF, 4);
    ppu.oam2_addr = 4;
    ppu.oam2_full = 0;
    ppu.eval_tick = ppu.eval_wrapped = 0;
    ppu.oam_latch = ppu.oam_buffer = ppu.oam_buffer_in = 0xFF;
    ppu_owed_left_column();
    ppu_owed_tile_fetch();
    ppu.overflow_late = ppu.overflow;
    ppu_io_decay_steps(13);
    ppu.rd = 1;
}

// The owed tail of a visible line: from the second half of dot 253 (or
// later) up to the first half of the next line's dot 9, where a span
// begins again (on line 239, up to its last dot's second half), or n
// halves. The halves are the steady ones, as a tail
// not owed takes them (render_first_half enters the span). Returns the
// halves run.
static unsigned owed_tail(unsigned n)
{
    unsigned done = 0;
    for (;;) {
        dot_second_half<2>();
        if (++done == n || (ppu.dot == 340 && ppu.scanline == 239)) return done;
        if (ppu.dot == 256 && n - done >= 16 && !ppu.oam2_reset && !ppu.commit && !ppu.vset && !ppu.vblank_pending) {
            owed_first_slot(n - done >= 32);
            done += 16;
            if (done == n) return done;
        }
        // The fetch slots after the first, whole: nothing but the sprite
        // side, the colour stages, the register latch's decay and the
        // sprite-0 stages move in them.
        unsigned slots = 0;
        while (ppu.dot >= 264 && ppu.dot <= 312 && !(ppu.dot & 7) && n - done >= 16 && !ppu.oam2_reset && !ppu.commit) {
            ppu_owed_sprite_slot(ppu.dot < 312 && n - done >= 32);
            ppu.dot = (uint16_t)(ppu.dot + 8);
            done += 16;
            slots++;
            if (done == n) break;
        }
        if (slots) {
            ppu.overflow_late = ppu.overflow;
            ppu.color[3] = ppu.color[2] = ppu.color[1] = ppu.color[0];
            ppu_io_decay_steps(8 * slots);
            ppu_s0hit_settle();
            ppu.rd = 1;
            if (done == n) return done;
        }
        // The next line's first two tiles, whole: the background fetch and
        // shifters, the OAM buffer chain reading secondary OAM, the colour
        // stages, the register latch's decay and the sprite-0 stages.
        if (ppu.dot == 320 && n - done >= 32 && !ppu.oam2_reset && !ppu.commit && !ppu.vset && !ppu.vblank_pending &&
            !ppu.oamc_pending) {
            ppu_owed_prefetch();
            ppu.dot = 336;
            ppu.vset_latch1 = 1;
            ppu.vset_latch2 = 0;
            ppu.overflow_late = ppu.overflow;
            ppu.oam_latch = ppu.oam_buffer = ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr];
            ppu.color[3] = ppu.color[2] = ppu.color[1] = ppu.color[0];
            ppu_io_decay_steps(16);
            ppu_s0hit_settle();
            ppu.blnk_latch = ppu.pal_enable = 0;
            ppu.rd = 1;
            ppu.ale = ppu.wr = 0;
            ppu.copy_v = 0;
            done += 32;
            if (done == n) return done;
        }
        if (ppu.dot == 336 && n - done >= 26 && ppu.scanline < 239 && !ppu.oam2_reset && !ppu.commit && !ppu.vset &&
            !ppu.vblank_pending && !ppu.oamc_pending) {
            owed_line_turn();
            done += 26;
            if (done == n) return done;
        }
        if (ppu.dot == 8) render_first_half();
        else dot_first_half<2>();
        ++done;
        if (done == n || ppu.dot == 9) return done;
    }
}

// The owed halves run and the span ends: the next half decides afresh
// (mode 2), as after a span's last dot. They begin with a second half:
// of a span's dot (up to dot 253's first half) or of a line's tail.
// Owed idle halves (mode 5) leave the idle mode in force.
__attribute__((noinline)) void ppu_sync_owed()
{
    hw_quiet_settle();   // a run of quiet cycles leaned on the room to owe
    unsigned n = ppu_owed;
    ppu_owed = ppu_owe_max = 0;
    if (s_dot_mode == 5) {
        s_dot_mode = 1;
        if (n) owed_blank(n);
        return;
    }
    s_dot_mode = 2;
    if (n && ppu.scanline > 240) {
        owed_vblank(n);
        return;
    }
    while (n) {
        unsigned dot = ppu.dot;
        if (dot == 340 && ppu.scanline == 239) {
            owed_blank_line_240(n);
            return;
        }
        if (dot >= 9 && dot < 253) {
            unsigned m = 2 * (253 - dot);
            if (m > n) m = n;
            ppu_span_run(m);
            n -= m;
        } else {
            n -= owed_tail(n);
        }
    }
}

// Mode 1 stays in force across idle halves: with rendering off and nothing
// in flight, only a register access (which resets the mode) or PAL's
// refresh lines (re-decided every half) can end the blank condition.
// Mode 3 (internal): render_span_ready() held at the first half of this span
// and nothing it tests can change inside the span except the dot itself and
// register accesses, which reset the mode; so only the dot is checked. The
// owed vertical blank (enter_vblank_owing) is mode 3 as well, always owing.
// Mode 4 (steady): steady_ready() held; it lasts until the mode is reset, and
// the halves take the steady paths, or the span where one begins.
// Every mode but the span: kept out of line so that the span's dots, the
// most frequent, pass through ppu_dot without its register saves.
// Modes 0 to 2, kept apart from mode 4 so that a steady dot does not pay
// for the registers the full and idle paths save.
__attribute__((noinline)) static void dot_unsteady_modes()
{
    if (s_dot_mode == 5) ppu_sync_owed();   // the owed idle halves reached their end
    if (s_dot_mode == 2) {
        if (render_span_ready()) {
            enter_span();
            return;
        }
        if (steady_ready()) {
            s_dot_mode = 4;
            ppu_dot_steady();
            return;
        }
    }
    if (s_dot_mode == 0 || (hw_region_timing.pal && ppu.scanline >= 264)) s_dot_mode = is_blank() ? 1 : 2;
    if (s_dot_mode == 1) {
        idle_first_half();
        if (blank_may_owe()) enter_blank_owing();
    } else {
        ppu_dot_full();
    }
}

__attribute__((noinline)) static void dot_other_modes()
{
    if (s_dot_mode == 4) {
        if (ppu.scanline < 240 && ppu.dot >= 8 && ppu.dot <= 252 && render_span_ready()) {
            enter_span();
            return;
        }
        ppu_dot_steady();
        if (ppu.scanline >= 241 && ppu.scanline <= 260 && (ppu.scanline > 241 || (ppu.dot >= 3 && !hw_frame_done)) &&
            vblank_may_owe())
            enter_vblank_owing();
        return;
    }
    dot_unsteady_modes();
}

// In mode 3, a span that owes has reached its end when this is called.
void ppu_dot()
{
    if (s_dot_mode == 3) {
        if (ppu_owe_max) {
            ppu_sync_owed();
        } else if (ppu.dot <= 252) {
            render_first_half();
            return;
        }
        s_dot_mode = 2;
    }
    dot_other_modes();
}

__attribute__((noinline)) static void half_dot_other_modes()
{
    if (s_dot_mode == 5) ppu_sync_owed();   // the owed idle halves reached their end
    if (s_dot_mode == 4) {
        ppu_half_dot_steady();
        return;
    }
    if (s_dot_mode == 0 || (hw_region_timing.pal && ppu.scanline >= 264)) {
        s_dot_mode = is_blank() ? 1 : 2;
        if (s_dot_mode == 2) {
            ppu_half_dot_full();
            return;
        }
    } else if (s_dot_mode == 2) {
        if (render_span_ready()) {
            render_second_half();
        } else if (steady_ready()) {
            s_dot_mode = 4;
            ppu_half_dot_steady();
        } else {
            ppu_half_dot_full();
        }
        return;
    }
    idle_second_half();
}

void ppu_half_dot()
{
    if (s_dot_mode == 3) {
        if (ppu_owe_max) {
            ppu_sync_owed();
        } else if (ppu.dot <= 252) {
            render_second_half();
            return;
        }
        s_dot_mode = 2;
    }
    half_dot_other_modes();
}

/* ---------------------------------------------------------------- lifecycle */

void ppu_power_on()
{
    memset(&ppu, 0, sizeof ppu);
    s_dot_mode = 0;
    ppu_owed = ppu_owe_max = 0;
    hw_quiet_left = 0;   // a run of quiet cycles leaned on the room to owe
    s_bus_idle = 0;
    ppu.io_decay_next = UINT64_MAX;
    ppu.odd_frame = 1;
    memset(ppu.oam2, 0xFF, sizeof ppu.oam2);
    for (int i = 0; i < 2048; i++) ppu.CIRAM[i] = (((i >> 1) ^ (i >> 4)) & 1) ? 0x0F : 0xF0;
    memcpy(ppu.palette, power_on_palette, sizeof ppu.palette);
    memset(hw_frame_index, 0, sizeof hw_frame_index);
    memset(hw_frame_lines, 0, sizeof hw_frame_lines);
    memset(hw_frame_bg, 0, sizeof hw_frame_bg);
}

void ppu_state_reloaded()
{
    s_dot_mode = 0;
    ppu_owed = ppu_owe_max = 0;
    hw_quiet_left = 0;   // a run of quiet cycles leaned on the room to owe
    s_bus_idle = 0;
}

uint64_t ppu_state_hash(uint64_t h)
{
    ppu_sync();
    const uint8_t *base = (const uint8_t *)&ppu;
    uint64_t c = 0;
    for (int f = 0; f < PPU_FIELD_COUNT; f++)
        for (int i = 0; i < ppu_fields[f].width; i++) c = c * 131 + base[ppu_fields[f].offset + i];
    return h ^ (c + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

void ppu_state_dump(FILE *file)
{
    ppu_sync();
    const uint8_t *base = (const uint8_t *)&ppu;
    for (int f = 0; f < PPU_FIELD_COUNT; f++) {
        fprintf(file, "ppu.%s", ppu_fields[f].name);
        for (int i = 0; i < ppu_fields[f].width; i++)
            fprintf(file, "%s%02X", i % 32 == 0 ? " " : "", base[ppu_fields[f].offset + i]);
        fputc('\n', file);
    }
}

const char *rur_ppu_implementation() { return "LLE"; }

void rur_mod_set_ppu_write_hook(rur_ppu_write_hook fn) { s_ppu_write_hook = fn; }
