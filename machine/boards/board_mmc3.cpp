// The MMC3 family (its boards and their kinds: hw_mmc3_kind_of in cart.h):
// MMC3, TxSROM and TQROM; the simplified Namco 108 boards; Taito TC0190 and
// TC0690; Tengen RAMBO-1.  All keep their registers in hw_cart and derive
// the windows afresh after each register write.  The scanline IRQs count
// rising edges of PPU A12 seen through the PPU address watch, ignoring rises
// that follow a fall by fewer than three CPU cycles.
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "machine/trace.h"

#include <cstdio>
#include <cstdlib>

static const uint32_t LAST = 0xFFFFFFFFu;          // last 8 KB bank of any size
static const uint32_t SECOND_LAST = 0xFFFFFFFEu;   // second-last 8 KB bank

static int trace_clocks = -1;   // RUR_MMC3_TRACE, read at the first counter clock

// ---------------------------------------------------------------- MMC3 apply

// CHR window w shows 1 KB value `bank` under the board's rules.
static void mmc3_chr_window(int w, uint32_t bank)
{
    hw_cart_record &c = hw_cart;
    // On TQROM, bit 6 of the value picks CHR RAM instead of ROM, and its low three bits index 1 KB
    // pages from chr_ram_base. For example, 0x45 maps RAM page 5 at chr_ram_base + 5120 and makes
    // the window writable. Other values use their low six bits as a read-only ROM page.
    if (c.board == BOARD_TQROM) {
        if (bank & 0x40) {
            c.chr_off[w] = c.chr_ram_base + (bank & 7) * 1024u;
            c.chr_writable[w] = 1;
        } else {
            hw_cart_chr1(w, bank & 0x3F);
            c.chr_writable[w] = 0;
        }
        return;
    }
    hw_cart_chr1(w, bank);
    // On other boards a window is writable only when the cartridge's CHR is RAM.
    c.chr_writable[w] = c.chr_is_ram;
}

static void mmc3_apply(void)
{
    hw_cart_record &c = hw_cart;
    uint8_t *r = c.reg;
    // Bank-select bit 6 swaps R6 and the second-last bank between windows 0 and 2. Window 1 is
    // always R7 and window 3 always the last bank.
    if (c.bank_select & 0x40) {
        hw_cart_prg8(0, SECOND_LAST);
        hw_cart_prg8(2, r[6]);
    } else {
        hw_cart_prg8(0, r[6]);
        hw_cart_prg8(2, SECOND_LAST);
    }
    hw_cart_prg8(1, r[7]);
    hw_cart_prg8(3, LAST);
    // DxROM submapper 1 discards the layout above and maps one fixed 32 KB bank 0.
    if (c.board == BOARD_DXROM && c.hdr_submapper == 1) hw_cart_prg32(0);

    // R0 and R1 each cover a 2 KB pair: the even page feeds the first 1 KB window and the odd page
    // the second. For example, r[0] = 0x13 gives pages 0x12 and 0x13.
    uint32_t two0 = r[0], two1 = r[1];
    uint32_t lo_bit = 0, hi_bit = 0;
    // On the Namco 118 boards, bit 6 of each page comes from the window's half rather than the
    // register. Windows 4-7 get 0x40 and windows 0-3 get 0, so the lower pattern table reads the
    // lower 64 pages.
    if (c.board == BOARD_NAMCO_118_A12 || c.board == BOARD_NAMCO_118_1SCREEN) {
        two0 &= 0x3E;
        two1 &= 0x3E;
        lo_bit = 0;
        hi_bit = 0x40;
    }
    uint32_t banks[8] = {(two0 & 0xFE), (two0 | 1), (two1 & 0xFE), (two1 | 1), r[2], r[3], r[4], r[5]};
    // Bank-select bit 7 moves the 2 KB pairs to windows 4-7 and R2-R5 to windows 0-3. The & 7
    // wraps the index, so with two_at = 4 and i = 0, w2 is 4 and w1 is 0.
    int two_at = (c.bank_select & 0x80) ? 4 : 0;
    for (int i = 0; i < 4; i++) {
        int w2 = (two_at + i) & 7;
        int w1 = (two_at + 4 + i) & 7;
        uint32_t b2 = banks[i], b1 = banks[4 + i];
        if (c.board == BOARD_NAMCO_118_A12 || c.board == BOARD_NAMCO_118_1SCREEN) {
            b2 = (b2 & ~0x40u) | (w2 >= 4 ? hi_bit : lo_bit);
            b1 = (b1 & ~0x40u) | (w1 >= 4 ? hi_bit : lo_bit);
        }
        mmc3_chr_window(w2, b2);
        mmc3_chr_window(w1, b1);
    }
}

// ---------------------------------------------------------------- Namco 108

static void namco76_apply(void)
{
    hw_cart_record &c = hw_cart;
    // R6 and R7 (four bits each) fill the first two 8 KB windows and the upper 16 KB stays on the
    // last bank. R2-R5 each map a 2 KB CHR bank as two 1 KB pages.
    hw_cart_prg8(0, c.reg[6] & 15);
    hw_cart_prg8(1, c.reg[7] & 15);
    hw_cart_prg16(1, LAST);
    for (int i = 0; i < 4; i++) {
        hw_cart_chr1(i * 2, c.reg[2 + i] * 2u);
        hw_cart_chr1(i * 2 + 1, c.reg[2 + i] * 2u + 1);
    }
}

static void namco108_write(uint16_t addr, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    // The single-screen 118 takes mirroring from bit 6 of every write, including the $A000+ writes
    // that change nothing else.
    if (c.board == BOARD_NAMCO_118_1SCREEN) c.mirroring = (v & 0x40) ? 3 : 2;
    if (addr >= 0xA000) return;
    if (!(addr & 1)) {
        // Only three bits are kept, so bank-select bits 6 and 7 are always clear and mmc3_apply
        // always uses its unswapped layout here.
        c.bank_select = v & 7;
    } else {
        int i = c.bank_select & 7;
        // R0-R5 keep six bits and R6-R7 keep four.
        c.reg[i] = (uint8_t)(i < 6 ? (v & 0x3F) : (v & 0x0F));
    }
    if (c.board == BOARD_NAMCO_109) namco76_apply();
    else mmc3_apply();
}

// ---------------------------------------------------------------- Taito

static void taito_apply(void)
{
    hw_cart_record &c = hw_cart;
    hw_cart_prg8(0, c.reg[0] & 0x3F);
    hw_cart_prg8(1, c.reg[1] & 0x3F);
    hw_cart_prg16(1, LAST);
    // R2 and R3 pick 2 KB banks for windows 0-3, and R4-R7 pick single 1 KB pages for windows 4-7.
    hw_cart_chr1(0, c.reg[2] * 2u);
    hw_cart_chr1(1, c.reg[2] * 2u + 1);
    hw_cart_chr1(2, c.reg[3] * 2u);
    hw_cart_chr1(3, c.reg[3] * 2u + 1);
    for (int i = 0; i < 4; i++) hw_cart_chr1(4 + i, c.reg[4 + i]);
    // Mirror bit 6 set gives mirroring 0, clear gives 1.
    c.mirroring = (c.mirror_reg & 0x40) ? 0 : 1;
}

static void taito_write(uint16_t addr, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    // The TC0190 mask folds $C000-$FFFF onto the lower registers, so its IRQ and $E000 cases are
    // unreachable. For example, $E000 lands on $A000 (reg[4]) and $C000 on $8000.
    uint16_t a = addr & (c.board == BOARD_TAITO_TC0190 ? 0xA003 : 0xE003);
    switch (a) {
    case 0x8000:
        c.reg[0] = v;
        // The TC0190 has no mirror register of its own; taito_apply reads bit 6 of this PRG write.
        if (c.board == BOARD_TAITO_TC0190) c.mirror_reg = v;
        break;
    case 0x8001:
    case 0x8002:
    case 0x8003: c.reg[a - 0x8000] = v; break;
    case 0xA000:
    case 0xA001:
    case 0xA002:
    case 0xA003: c.reg[4 + (a - 0xA000)] = v; break;
    // The latch is stored inverted, so writing 0x10 stores 0xEF.
    case 0xC000: c.irq_latch = v ^ 0xFF; break;
    case 0xC001:
        c.irq_counter = 0;
        c.irq_reload = 1;
        break;
    case 0xC002: c.irq_enable = 1; break;
    case 0xC003:
        c.irq_enable = 0;
        c.irq_out = 0;
        // Clearing latch also cancels a pending TC0690 countdown that board_mmc3_cpu_clock would
        // finish.
        c.latch = 0;
        break;
    case 0xE000: c.mirror_reg = v; break;
    default: break;
    }
    taito_apply();
}

// ---------------------------------------------------------------- RAMBO-1

static void rambo_apply(void)
{
    hw_cart_record &c = hw_cart;
    const uint8_t *r = c.rambo_reg;
    // This is the MMC3 PRG layout, with register R15 in place of the fixed second-last bank.
    if (c.bank_select & 0x40) {
        hw_cart_prg8(0, r[15]);
        hw_cart_prg8(2, r[6]);
    } else {
        hw_cart_prg8(0, r[6]);
        hw_cart_prg8(2, r[15]);
    }
    hw_cart_prg8(1, r[7]);
    hw_cart_prg8(3, LAST);

    uint8_t first[4];
    // Bank-select bit 5 gives full 1 KB control, using R0, R8, R1 and R9 as separate pages.
    // Otherwise R0 and R1 act as 2 KB pairs.
    if (c.bank_select & 0x20) {
        first[0] = r[0];
        first[1] = r[8];
        first[2] = r[1];
        first[3] = r[9];
    } else {
        first[0] = r[0] & 0xFE;
        first[1] = r[0] | 1;
        first[2] = r[1] & 0xFE;
        first[3] = r[1] | 1;
    }
    int at = (c.bank_select & 0x80) ? 4 : 0;
    for (int i = 0; i < 4; i++) {
        int w1 = (at + i) & 7, w2 = (at + 4 + i) & 7;
        hw_cart_chr1(w1, first[i]);
        // Bit 7 of each page value is kept as that window's nametable A10, which board_mmc3_nt_a10
        // returns for RAMBO boards.
        c.rambo_ciram_a10[w1] = first[i] >> 7;
        hw_cart_chr1(w2, r[2 + i]);
        c.rambo_ciram_a10[w2] = r[2 + i] >> 7;
    }
    // Only BOARD_RAMBO1 takes mirroring from $A000; other RAMBO-kind boards leave mirroring
    // untouched.
    if (c.board == BOARD_RAMBO1) c.mirroring = (c.mirror_reg & 1) ? 0 : 1;
}

static void rambo_write(uint16_t addr, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    switch (addr & 0xE001) {
    case 0x8000:
        c.bank_select = v;
        rambo_apply();
        break;
    case 0x8001:
        // Four bank-select bits give sixteen registers, of which rambo_apply reads R0-R9 and R15.
        c.rambo_reg[c.bank_select & 15] = v;
        rambo_apply();
        break;
    case 0xA000:
        c.mirror_reg = v;
        rambo_apply();
        break;
    case 0xC000: c.irq_latch = v; break;
    case 0xC001:
        // Bit 0 selects counting by CPU cycles. Clearing the prescaler makes the first cycle-mode
        // clock land four CPU cycles later.
        c.rambo_cycle_mode = v & 1;
        c.irq_reload = 1;
        c.rambo_prescaler = 0;
        break;
    case 0xE000:
        c.irq_enable = 0;
        c.irq_out = 0;
        // Besides acknowledging, this drops an IRQ that is still in its short delay.
        c.rambo_irq_delay = 0;
        break;
    default:   // $E001
        c.irq_enable = 1;
        break;
    }
}

static void rambo_counter_clock(void)
{
    hw_cart_record &c = hw_cart;
    // On reload a nonzero latch loads with bit 0 set (latch 0x10 gives 0x11) and a zero latch
    // gives 0. Otherwise a zero counter reloads from the latch and any other value decrements.
    if (c.irq_reload) c.irq_counter = c.irq_latch ? (uint8_t)(c.irq_latch | 1) : 0;
    else if (c.irq_counter == 0) c.irq_counter = c.irq_latch;
    else c.irq_counter--;
    c.irq_reload = 0;
}

// ---------------------------------------------------------------- entry points

void board_mmc3_write(uint16_t addr, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    // The variant kinds have their own decoders; the remaining kinds use the plain MMC3 registers
    // below.
    switch (hw_mmc3_kind_of(c.board)) {
    case HW_MMC3_NAMCO108: namco108_write(addr, v); return;
    case HW_MMC3_TAITO: taito_write(addr, v); return;
    case HW_MMC3_RAMBO1: rambo_write(addr, v); return;
    default: break;
    }
    switch (addr & 0xE001) {
    case 0x8000:
        c.bank_select = v;
        mmc3_apply();
        break;
    case 0x8001:
        c.reg[c.bank_select & 7] = v;
        mmc3_apply();
        break;
    case 0xA000:
        c.mirror_reg = v;
        // TxSROM keeps mirror_reg but never sets mirroring from it.
        if (c.board != BOARD_TXSROM) c.mirroring = (v & 1) ? 0 : 1;
        break;
    case 0xA001:
        c.ram_protect = v;
        c.wram_readable = v >> 7;
        // Bit 7 enables reads; writes also need bit 6 clear, which leaves only 0x80-0xBF.
        c.wram_writable = (v >= 0x80 && v <= 0xBF);
        break;
    case 0xC000: c.irq_latch = v; break;
    case 0xC001:
        c.irq_counter = 0;
        c.irq_reload = 1;
        break;
    case 0xE000:
        c.irq_enable = 0;
        c.irq_out = 0;
        break;
    default: c.irq_enable = 1; break;
    }
}

void board_mmc3_power_on(void)
{
    hw_cart_record &c = hw_cart;
    c.bank_select = 0;
    for (int i = 0; i < 8; i++) c.reg[i] = 0;
    // R7 starts at 1, so MMC3-style layouts show bank 1 in window 1 at power-on.
    c.reg[7] = 1;
    switch (hw_mmc3_kind_of(c.board)) {
    case HW_MMC3_PLAIN:
        c.mirror_reg = c.ram_protect = c.irq_latch = c.irq_counter = 0;
        c.irq_reload = c.irq_enable = c.irq_out = c.a12 = 0;
        c.a12_low_since = 0;
        c.wram_readable = c.wram_writable = 1;
        mmc3_apply();
        c.mirroring = 1;
        break;
    case HW_MMC3_NAMCO108:
        if (c.board == BOARD_NAMCO_109) {
            // Namco 109 maps 16 KB bank 0 and the last bank, with CHR pages 0 and 1 repeated in
            // every pair of windows.
            hw_cart_prg16(0, 0);
            hw_cart_prg16(1, LAST);
            for (int i = 0; i < 4; i++) {
                hw_cart_chr1(i * 2, 0);
                hw_cart_chr1(i * 2 + 1, 1);
            }
            break;
        }
        mmc3_apply();
        if (c.board == BOARD_NAMCO_118_1SCREEN) c.mirroring = 2;
        break;
    case HW_MMC3_TAITO:
        // Taito and RAMBO boards return R7 to 0 before applying.
        c.reg[7] = 0;
        taito_apply();
        c.mirroring = 1;
        break;
    default:   // HW_MMC3_RAMBO1
        c.reg[7] = 0;
        rambo_apply();
        break;
    }
}

// Counter clock of the MMC3-style scanline counter (plain MMC3 boards and TC0690).
static void mmc3_counter_clock(void)
{
    hw_cart_record &c = hw_cart;
    // A pending reload or a zero counter loads the latch. With latch 0 the counter stays 0 and
    // every clock raises the IRQ while it is enabled.
    if (c.irq_reload || c.irq_counter == 0) c.irq_counter = c.irq_latch;
    else c.irq_counter--;
    if (c.irq_counter == 0 && c.irq_enable) {
        if (c.board == BOARD_TAITO_TC0690) {
            // The TC0690 starts a 22-CPU-cycle countdown instead of raising the line at once,
            // unless one is already running or the line is already up.
            if (c.latch == 0 && c.irq_out == 0) c.latch = 22;
        } else {
            c.irq_out = 1;
        }
    }
    c.irq_reload = 0;
    // The environment variable is read once, at the first clock.
    if (trace_clocks < 0) trace_clocks = getenv("RUR_MMC3_TRACE") != nullptr;
    if (trace_clocks)
        fprintf(stderr, "MMC3 clk tc=%u sl=%u dot=%u ctr=%02X out=%u vbus=%04X\n", (unsigned)rur_trace_cycle,
                (unsigned)ppu.scanline, (unsigned)ppu.dot, c.irq_counter, c.irq_out, (unsigned)ppu.vbus);
}

void board_mmc3_ppu_addr(uint16_t addr)
{
    hw_cart_record &c = hw_cart;
    if (addr & 0x1000) {
        if (c.a12) return;
        c.a12 = 1;
        // a12 is set even when the rise is ignored, so another fall is needed before a clock. A
        // fall at cycle 100 and a rise at 102 give 2 < 3, so the rise does not count.
        if (hw.cycles - c.a12_low_since < 3) return;
        if (hw_mmc3_kind_of(c.board) == HW_MMC3_RAMBO1) {
            // In cycle mode A12 rises never clock the counter.
            if (c.rambo_cycle_mode) return;
            rambo_counter_clock();
            // The RAMBO IRQ is raised two CPU cycles later, when board_mmc3_cpu_clock counts
            // rambo_irq_delay down.
            if (c.irq_counter == 0 && c.irq_enable && c.rambo_irq_delay == 0 && !c.irq_out) c.rambo_irq_delay = 2;
        } else {
            mmc3_counter_clock();
        }
    } else if (c.a12) {
        c.a12 = 0;
        c.a12_low_since = hw.cycles;
    }
}

void board_mmc3_cpu_clock(void)
{
    hw_cart_record &c = hw_cart;
    if (c.board == BOARD_TAITO_TC0690) {
        // When the TC0690 countdown reaches zero it raises the line.
        if (c.latch && --c.latch == 0) c.irq_out = 1;
        return;
    }
    // RAMBO-1
    if (c.rambo_irq_delay && --c.rambo_irq_delay == 0) c.irq_out = 1;
    if (c.rambo_cycle_mode) {
        uint8_t was = c.rambo_prescaler;
        // The prescaler wraps 0-3 and clocks the counter as it leaves 3, which is once every four
        // CPU cycles. That IRQ waits only one cycle.
        c.rambo_prescaler = (uint8_t)((was + 1) & 3);
        if (was == 3) {
            rambo_counter_clock();
            if (c.irq_counter == 0 && c.irq_enable && c.rambo_irq_delay == 0 && !c.irq_out) c.rambo_irq_delay = 1;
        }
    }
}

uint16_t board_mmc3_nt_a10(uint16_t addr)
{
    const hw_cart_record &c = hw_cart;
    // Bits 10-11 pick the nametable quadrant, and the result is 0x400 or 0 as the CIRAM A10 line.
    unsigned quadrant = (addr >> 10) & 3;
    // clang-format off
    switch (c.board) {
    // Quadrants 0-1 use bit 5 of R0 and quadrants 2-3 use bit 5 of R1; $2C00 is quadrant 3, so it
    // reads R1.
    HW_MMC3_NT_REG5_CASES return (c.reg[(quadrant >> 1) & 1] & 0x20) ? 0x400 : 0;
    // Bank-select bit 7 turns q into quadrant + 4. Values below 4 read R0 or R1 (q >> 1) and
    // others read R2-R5, with bit 7 giving A10. For example, bit 7 set and quadrant 1 read reg[3].
    HW_MMC3_NT_TXSROM_CASES {
        unsigned q = quadrant ^ ((c.bank_select & 0x80) ? 4 : 0);
        uint8_t r = q < 4 ? c.reg[q >> 1] : c.reg[2 + quadrant];
        return (r & 0x80) ? 0x400 : 0;
    }
    default:   // HW_MMC3_NT_RAMBO1_CASES
        // The quadrant indexes the bits rambo_apply stored for windows 0-3.
        return c.rambo_ciram_a10[quadrant] ? 0x400 : 0;
    }
    // clang-format on
}
