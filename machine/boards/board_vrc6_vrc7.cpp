// Konami VRC6 (24 "VRC6a", 26 "VRC6b" with address lines A0 and A1 swapped)
// with its two pulse channels and sawtooth, CHR-ROM nametables and the VRC
// IRQ counter; and VRC7 (85) with its FM sound core.  The core (opll.h) is
// the only board state kept outside hw_cart: it exists only while board 85
// is loaded, the CART record keeps a shadow of its registers, and a state
// load resets it and replays that shadow.
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/boards/opll.h"

#include <cstdio>
#include <cstring>

// Bank number passed for the fixed $E000 window.
static const uint32_t LAST = 0xFFFFFFFFu;

// Exists only for board 85: vrc7_sound_reset(1) creates it, and board_vrc7_sound_reloaded frees it
// for other boards. While it is null, FM is silent.
static OPLL *vrc7_opll;

// ---------------------------------------------------------------- VRC6

static void vrc6_apply(void)
{
    hw_cart_record &c = hw_cart;
    const uint16_t *r = c.vrc_chr;
    hw_cart_prg16(0, c.prg);
    // chr0 here holds the value written at $C000-$CFFF, mapped as the 8 KB PRG bank at $C000.
    hw_cart_prg8(2, c.chr0);
    hw_cart_prg8(3, LAST);
    // In the 2 KB modes, control bit 5 maps an even/odd page pair; without it the same 1 KB page
    // repeats. Example: register 7 gives pages 6 and 7 wide, or 7 and 7.
    int wide = (c.ctrl & 0x20) != 0;
    // Mode 0 uses eight 1 KB registers. Mode 1 uses four 2 KB registers. Modes 2 and 3 use four 1
    // KB registers below $1000 and two 2 KB registers above.
    switch (c.ctrl & 3) {
    case 0:
        for (int i = 0; i < 8; i++) hw_cart_chr1(i, r[i]);
        break;
    case 1:
        for (int i = 0; i < 4; i++) {
            if (wide) {
                hw_cart_chr1(i * 2, (r[i] & ~1u));
                hw_cart_chr1(i * 2 + 1, (r[i] & ~1u) + 1);
            } else {
                hw_cart_chr1(i * 2, r[i]);
                hw_cart_chr1(i * 2 + 1, r[i]);
            }
        }
        break;
    default:
        for (int i = 0; i < 4; i++) hw_cart_chr1(i, r[i]);
        for (int i = 0; i < 2; i++) {
            if (wide) {
                hw_cart_chr1(4 + i * 2, (r[4 + i] & ~1u));
                hw_cart_chr1(5 + i * 2, (r[4 + i] & ~1u) + 1);
            } else {
                hw_cart_chr1(4 + i * 2, r[4 + i]);
                hw_cart_chr1(5 + i * 2, r[4 + i]);
            }
        }
        break;
    }
    c.wram_readable = c.wram_writable = c.ctrl >> 7;
}

static uint8_t *vrc6_channel(int page)
{
    hw_cart_record &c = hw_cart;
    return page == 9 ? c.vrc6_pulse1 : page == 0xA ? c.vrc6_pulse2 : c.vrc6_saw;
}

static void vrc6_write(uint16_t addr, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    int a = addr >> 12;
    int b = addr & 3;
    // VRC6b swaps A0 and A1, so $9001 acts as index 2.
    if (c.board == BOARD_VRC6B) b = ((b & 1) << 1) | (b >> 1);
    switch (a) {
    case 0x8:
        c.prg = v & 15;
        vrc6_apply();
        return;
    case 0xC:
        c.chr0 = v & 31;
        vrc6_apply();
        return;
    case 0x9:
    case 0xA:
    case 0xB:
        // Index 3 is audio control at $9000 (halt and period shift) and banking control at $B000;
        // at $A000 it does nothing.
        if (b == 3) {
            if (a == 9) c.vrc6_control = v & 7;
            else if (a == 0xB) {
                c.ctrl = v;
                vrc6_apply();
            }
            return;
        }
        vrc6_channel(a)[b] = v;
        // Clearing the enable bit resets the channel: a pulse goes back to step 15, and the saw
        // clears its step and accumulator.
        if (b == 2 && !(v & 0x80)) {
            if (a == 0xB) {
                c.vrc6_step[2] = 0;
                c.vrc6_accumulator = 0;
            } else {
                c.vrc6_step[a - 9] = 15;
            }
        }
        return;
    case 0xD:
    case 0xE:
        // $D000-$D003 set CHR registers 0-3, and $E000-$E003 set registers 4-7.
        c.vrc_chr[(a - 13) * 4 + b] = v;
        vrc6_apply();
        return;
    default:   // $F000
        // $F000 sets the latch, $F001 is control and $F002 acknowledges; $F003 is ignored.
        if (b == 0) c.irq_latch = v;
        else if (b == 1) board_vrc_irq_control(v);
        else if (b == 2) board_vrc_irq_acknowledge();
        return;
    }
}

static void vrc6_audio_clock(void)
{
    hw_cart_record &c = hw_cart;
    uint8_t ctl = c.vrc6_control;
    if (ctl & 1) return;
    // Bit 2 shifts every period right by 8 and bit 1 by 4, with bit 2 taking priority. Example:
    // $123 with bit 1 becomes $12.
    unsigned s = (ctl & 4) ? 8 : (ctl & 2) ? 4 : 0;
    for (int ch = 0; ch < 3; ch++) {
        const uint8_t *r = ch == 0 ? c.vrc6_pulse1 : ch == 1 ? c.vrc6_pulse2 : c.vrc6_saw;
        if (c.vrc6_timer[ch]) {
            c.vrc6_timer[ch]--;
            continue;
        }
        // The timer reloads only after reaching zero, so each channel steps every period + 1
        // cycles.
        c.vrc6_timer[ch] = (uint16_t)((((r[2] & 15u) << 8) | r[1]) >> s);
        if (!(r[2] & 0x80)) continue;
        if (ch < 2) {
            c.vrc6_step[ch] = (uint8_t)((c.vrc6_step[ch] - 1) & 15);
        } else if (c.vrc6_step[2] >= 13) {
            c.vrc6_step[2] = 0;
            c.vrc6_accumulator = 0;
        } else {
            if (c.vrc6_step[2] & 1) c.vrc6_accumulator = (uint8_t)(c.vrc6_accumulator + (r[0] & 63));
            c.vrc6_step[2]++;
        }
    }
}

// Register index and page (0 or 1) for nametable quadrant q; *reg < 0 when
// the page comes from the mirroring bits.
static int vrc6_nt_select(unsigned q, int *reg)
{
    const hw_cart_record &c = hw_cart;
    unsigned m7 = c.ctrl & 7;
    int r;
    // Modes 1 and 5 give each quadrant its own register 4-7. Modes 2-4 use registers 6 and 7 by
    // the low quadrant bit, and the others by the high bit. The page is the register's low bit.
    if (m7 == 1 || m7 == 5) r = 4 + (int)q;
    else if (m7 >= 2 && m7 <= 4) r = 6 + (int)(q & 1);
    else r = 6 + (int)(q >> 1);
    unsigned mode = c.ctrl & 3;
    // With bit 5 set in modes 0 and 3, the page comes from control bits 2-3 (flipped for mode 3).
    // The register is returned as -1 - reg to mark that its low bit must be replaced, so register
    // 6 becomes -7.
    if ((c.ctrl & 0x20) && (mode == 0 || mode == 3)) {
        unsigned m = ((c.ctrl >> 2) & 3) ^ (mode == 3 ? 1u : 0u);
        int page;
        switch (m) {
        case 0: page = q & 1; break;
        case 1: page = (q >> 1) & 1; break;
        case 2: page = 0; break;
        default: page = 1; break;
        }
        *reg = (m == 0 || m == 2) ? 6 + (int)(q >> 1) : 6 + (int)(q & 1);
        *reg = -1 - *reg;   // mark: low bit replaced by the page
        return page;
    }
    *reg = r;
    return c.vrc_chr[r] & 1;
}

uint16_t board_vrc6_nt_a10(uint16_t addr)
{
    int reg;
    return vrc6_nt_select((addr >> 10) & 3, &reg) ? 0x400 : 0;
}

// Byte offset in CHR memory of a nametable address while CHR is the nametable.
static uint32_t vrc6_nt_chr_index(uint16_t addr)
{
    const hw_cart_record &c = hw_cart;
    int reg;
    int page = vrc6_nt_select((addr >> 10) & 3, &reg);
    uint32_t bank;
    // Decodes the -1 - reg mark and puts the page into the bank's low bit.
    if (reg < 0) bank = (uint32_t)((c.vrc_chr[-1 - reg] & ~1u) | (unsigned)page);
    else bank = c.vrc_chr[reg];
    // A zero page count is treated as 1 so that the modulo cannot divide by zero.
    uint32_t pages = c.chr_pages_1k ? c.chr_pages_1k : 1;
    uint32_t i = (bank % pages) * 1024u + (addr & 0x3FF);
    // CHR RAM indexes also wrap to chr_size.
    if (c.chr_is_ram && c.chr_size) i %= c.chr_size;
    return i;
}

int board_vrc6_nt_read(uint16_t addr, int do_read, uint8_t *value)
{
    const hw_cart_record &c = hw_cart;
    // Control bit 4 sends nametables to CHR; otherwise 0 leaves the access to nametable RAM.
    if (!(c.ctrl & 0x10) || !c.chr_mem) return 0;
    (void)do_read;   // reading CHR has no side effects
    *value = c.chr_mem[vrc6_nt_chr_index(addr)];
    return 1;
}

int board_vrc6_nt_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    if (!(c.ctrl & 0x10)) return 0;
    // With bit 4 set, CHR ROM swallows the write and only CHR RAM stores it.
    if (c.chr_is_ram && c.chr_mem) c.chr_mem[vrc6_nt_chr_index(addr)] = value;
    return 1;
}

static double vrc6_level(void)
{
    const hw_cart_record &c = hw_cart;
    int sum = c.vrc6_accumulator >> 3;
    const uint8_t *p[2] = {c.vrc6_pulse1, c.vrc6_pulse2};
    for (int i = 0; i < 2; i++) {
        if (!(p[i][2] & 0x80)) continue;
        // Bit 7 of byte 0 holds a pulse high. Otherwise the output is high while the step is at or
        // below the duty in bits 4-6, so duty d stays high for d + 1 of 16 steps.
        if ((p[i][0] & 0x80) || c.vrc6_step[i] <= (p[i][0] >> 4)) sum += p[i][0] & 15;
    }
    // The sum is at most 15 + 15 + 31 = 61, and the output is inverted.
    return sum * -0.00992;
}

// ---------------------------------------------------------------- VRC7

static int vrc7_valid_register(unsigned r)
{
    // Writes to any other core address are dropped.
    return r <= 0x07 || r == 0x0F || (r >= 0x10 && r <= 0x15) || (r >= 0x20 && r <= 0x25) || (r >= 0x30 && r <= 0x35);
}

static void vrc7_apply(void)
{
    hw_cart_record &c = hw_cart;
    hw_cart_prg8(0, c.reg[0]);
    hw_cart_prg8(1, c.reg[1]);
    hw_cart_prg8(2, c.reg[2]);
    hw_cart_prg8(3, LAST);
    for (int i = 0; i < 8; i++) hw_cart_chr1(i, c.vrc_chr[i]);
    static const uint8_t mirror_of[4] = {1, 0, 2, 3};
    c.mirroring = mirror_of[c.ctrl & 3];
    c.wram_readable = c.wram_writable = c.ctrl >> 7;
}

static void vrc7_write(uint16_t addr, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    int page = addr >> 12;
    int l;
    switch (c.hdr_submapper) {
    // The register-select line is A3 on submapper 1, A4 on submapper 2, and A3 OR A4 otherwise.
    // Example: on submapper 0, $8010 writes reg[1].
    case 1: l = (addr >> 3) & 1; break;
    case 2: l = (addr >> 4) & 1; break;
    default: l = ((addr >> 3) | (addr >> 4)) & 1; break;
    }
    int a5 = (addr >> 5) & 1;
    // A5 matters only in the $9000 page, and other pages ignore writes that have it set. On
    // submapper 0, $9010 sets the sound address and $9030 writes the data.
    if (a5 && page != 9) return;
    switch (page) {
    case 0x8:
        c.reg[l] = v & 63;
        vrc7_apply();
        return;
    case 0x9:
        if (!l) {
            c.reg[2] = v & 63;
            vrc7_apply();
            return;
        }
        // Sound writes are ignored while control bit 6 holds the sound core in reset.
        if (c.ctrl & 0x40) return;
        if (!a5) {
            c.vrc7.address = v;
        } else if (vrc7_valid_register(c.vrc7.address)) {
            c.vrc7.reg[c.vrc7.address] = v;
            if (vrc7_opll) OPLL_writeReg(vrc7_opll, c.vrc7.address, v);
        }
        return;
    case 0xA:
    case 0xB:
    case 0xC:
    case 0xD:
        // Two registers per page: $C010 on submapper 0 gives (12 - 10) * 2 + 1 = 5.
        c.vrc_chr[(page - 10) * 2 + l] = v;
        vrc7_apply();
        return;
    case 0xE:
        if (l) {
            c.irq_latch = v;
            return;
        }
        {
            uint8_t was = c.ctrl;
            c.ctrl = v;
            // Only a rising edge of bit 6 resets the sound, with the core kept and its shadow
            // cleared.
            if ((v & 0x40) && !(was & 0x40)) vrc7_sound_reset(0);
        }
        vrc7_apply();
        return;
    default:   // $F000
        if (l) board_vrc_irq_acknowledge();
        else board_vrc_irq_control(v);
        return;
    }
}

void vrc7_sound_reset(int full)
{
    hw_cart_record &c = hw_cart;
    uint32_t kept_pm = 0;
    // A full reset throws away the core and, for board 85 only, builds a new one. A partial reset
    // keeps the core and its pm_phase.
    if (full) {
        OPLL_delete(vrc7_opll);
        vrc7_opll = nullptr;
        if (c.board == BOARD_VRC7) {
            vrc7_opll = OPLL_new(3579545, 49716);
            // Without a core the cartridge still runs, with silent FM.
            if (!vrc7_opll) fputs("Unable to allocate VRC7 sound core\n", stderr);
        }
    } else if (vrc7_opll) {
        kept_pm = vrc7_opll->pm_phase;
    }
    if (vrc7_opll) {
        OPLL_setChipType(vrc7_opll, 1);
        OPLL_reset(vrc7_opll);
        OPLL_resetPatch(vrc7_opll, 1);
        OPLL_setMask(vrc7_opll, 0x3FC0);
        // After a full reset kept_pm is 0, so pm_phase restarts from zero.
        vrc7_opll->pm_phase = kept_pm;
        vrc7_opll->inp_step = vrc7_opll->out_step;
    }
    // Both paths clear the shadow, so the registers stored in c.vrc7.reg are all zero after a
    // reset.
    c.vrc7.output = 0;
    c.vrc7.address = 0;
    memset(c.vrc7.reg, 0, sizeof c.vrc7.reg);
}

static void vrc7_sound_clock(void)
{
    hw_cart_record &c = hw_cart;
    // Submapper 1 never produces FM output.
    if (c.hdr_submapper == 1 || !vrc7_opll) return;
    // The phase adds 39374995 each CPU cycle and loses 1417500000 per sample, so a sample comes
    // nearly every 36 cycles, with a 37th cycle added now and then.
    c.vrc7.phase += 39374995u;
    if (c.vrc7.phase < 1417500000u) return;
    c.vrc7.phase -= 1417500000u;
    int reset = (c.ctrl & 0x40) != 0;
    // While bit 6 is set the core still runs, but its AM phase and level stay at zero and the
    // output is muted.
    if (reset) {
        vrc7_opll->am_phase = 0;
        vrc7_opll->am_level = 0;
    }
    int16_t s = OPLL_calc(vrc7_opll);
    // Bit 2 of register $0F also mutes the output.
    c.vrc7.output = (reset || (c.vrc7.reg[0x0F] & 4)) ? 0 : s;
}

// Zero when there is no core, so a snapshot then carries no core bytes.
uint64_t board_vrc7_sound_snapshot_size(void) { return vrc7_opll ? sizeof(OPLL) : 0; }

void board_vrc7_sound_snapshot(uint8_t *dst)
{
    if (vrc7_opll && dst) memcpy(dst, vrc7_opll, sizeof(OPLL));
}

void board_vrc7_sound_restore(const uint8_t *src)
{
    if (vrc7_opll && src) memcpy(vrc7_opll, src, sizeof(OPLL));
}

void board_vrc7_sound_reloaded(void)
{
    hw_cart_record &c = hw_cart;
    if (c.board != BOARD_VRC7) {
        OPLL_delete(vrc7_opll);
        vrc7_opll = nullptr;
        return;
    }
    // The saved copy is needed because the reset clears the shadow. A full reset runs only when no
    // core exists yet.
    hw_vrc7_block saved = c.vrc7;
    vrc7_sound_reset(vrc7_opll ? 0 : 1);
    c.vrc7.address = saved.address;
    c.vrc7.output = saved.output;
    c.vrc7.phase = saved.phase;
    memcpy(c.vrc7.reg, saved.reg, sizeof saved.reg);
    if (!vrc7_opll) return;
    // Replaying each valid register brings the core back in line with the restored shadow.
    for (unsigned r = 0; r < 64; r++)
        if (vrc7_valid_register(r)) OPLL_writeReg(vrc7_opll, r, c.vrc7.reg[r]);
}

// A fixed selection of the core's generator state: LFO phases and, per
// VRC7 channel, each operator's phase, envelope and envelope stage.
uint64_t board_vrc7_core_hash(uint64_t v)
{
    // With no core, the value passes through unchanged.
    if (!vrc7_opll) return v;
    const OPLL *o = vrc7_opll;
    // Each field is folded in by multiplying by 131 and adding, so the order of fields changes the
    // result.
    v = v * 131 + o->pm_phase;
    v = v * 131 + o->am_phase;
    for (int ch = 0; ch < 6; ch++) {
        const OPLL_SLOT *s[2] = {&o->ch[ch].mod, &o->ch[ch].car};
        for (int k = 0; k < 2; k++) {
            v = v * 131 + s[k]->phase;
            v = v * 131 + s[k]->env;
            v = v * 131 + s[k]->env_state;
        }
    }
    return v;
}

// ---------------------------------------------------------------- entry points

void board_vrc67_power_on(void)
{
    hw_cart_record &c = hw_cart;
    // The prescaler is shared with the VRC IRQ counter that both boards clock.
    c.irq_prescaler = 341;
    if (c.board == BOARD_VRC7) {
        // PRG banks 0, 1 and 2 start at $8000, $A000 and $C000.
        c.reg[1] = 1;
        c.reg[2] = 2;
        vrc7_apply();
        return;
    }
    c.vrc6_step[0] = c.vrc6_step[1] = 15;
    // Starts in CHR mode 0 with bit 5 set, and the pulses start at step 15.
    c.ctrl = 0x20;
    vrc6_apply();
}

void board_vrc67_write(uint16_t addr, uint8_t value)
{
    if (hw_cart.board == BOARD_VRC7) vrc7_write(addr, value);
    else vrc6_write(addr, value);
}

void board_vrc67_cpu_clock(void)
{
    board_vrc_irq_clock();
    if (hw_cart.board == BOARD_VRC7) vrc7_sound_clock();
    else vrc6_audio_clock();
}

double board_vrc67_audio_level(void)
{
    // The 16-bit core sample is scaled to about -1..1 with its sign inverted.
    if (hw_cart.board == BOARD_VRC7) return hw_cart.vrc7.output * (-1.0 / 32768.0);
    return vrc6_level();
}
