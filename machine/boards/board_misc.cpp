// The remaining register-file boards: Jaleco SS88006 (18: nibble-wide
// registers, 4- to 16-bit IRQ counter), Irem G-101 (32) and H3001 (65:
// 16-bit IRQ counter), Taito X1-005 (80, and 207 whose nametable pages come
// from the CHR registers) and X1-017 (82, and 552 with the PRG bank bits in
// the opposite order) with their key-guarded internal RAM, and MMC2 / MMC4
// (9, 10), whose CHR banks switch when the PPU fetches particular tiles.
#include "machine/boards/cart.h"

// Runs four board families from shared fields in hw_cart. Each has an apply routine that rebuilds
// every PRG and CHR window and the mirroring from its registers, and runs after each register
// write and at power-on. board_misc_power_on, board_misc_write and board_misc_cpu_clock dispatch
// on hw_cart.board. The Taito X1 boards instead take writes and internal-RAM reads through their
// own entry points. MMC2 and MMC4 hold one pending pattern address from board_mmc24_chr_watch and
// act on it at the next read strobe in board_mmc24_ppu_rd.
static uint32_t last_bank8(void) { return hw_cart.prg_pages_4k >= 2 ? hw_cart.prg_pages_4k / 2 - 1 : 0; }

static uint32_t last_bank16(void) { return hw_cart.prg_pages_4k >= 4 ? hw_cart.prg_pages_4k / 4 - 1 : 0; }

// ---------------------------------------------------------------- Jaleco SS88006

static void jaleco_apply(void)
{
    hw_cart_record &c = hw_cart;
    const uint8_t *r = c.jaleco_reg;
    // jaleco_reg layout: 0 to 2 are 8 KB PRG banks and 3 to 10 are 1 KB CHR banks. 11 is RAM
    // control, 12 to 15 the reload nibbles, 16 IRQ control and 17 mirroring.
    for (int i = 0; i < 3; i++) hw_cart_prg8(i, r[i] & 63u);
    hw_cart_prg8(3, last_bank8());
    for (int i = 0; i < 8; i++) hw_cart_chr1(i, r[3 + i]);
    c.mirroring = r[17] & 3;
    // RAM reads need bit 0; writes need bits 0 and 1 both.
    c.wram_readable = c.wram_present && (r[11] & 1);
    c.wram_writable = c.wram_present && (r[11] & 3) == 3;
}

static void jaleco_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    uint8_t *r = c.jaleco_reg;
    // A12 to A14 and A1 form the group, and A0 picks the nibble. For example, $8000 is group 0,
    // $9002 group 3 (RAM control), $A000 group 4 (CHR 0), $E000 and $E002 groups 12 and 13, $F000
    // group 14 and $F002 group 15 (mirroring).
    int g = ((addr >> 12) * 2 + ((addr >> 1) & 1)) & 15;
    int high = addr & 1;
    uint8_t nibble = value & 15;
    int bank = -1;
    if (g <= 2) bank = g;
    else if (g >= 4 && g <= 11) bank = 3 + (g - 4);
    if (bank >= 0) {
        r[bank] = high ? (uint8_t)((r[bank] & 0x0F) | nibble << 4) : (uint8_t)((r[bank] & 0xF0) | nibble);
    } else if (g == 3) {
        if (!high) r[11] = nibble;
    } else if (g == 12 || g == 13) {
        r[12 + (addr & 3)] = nibble;
    } else if (g == 14) {
        if (!high) {
            // The even address reloads the counter from the four nibbles and the odd one sets
            // control; both acknowledge the IRQ.
            c.jaleco_irq_counter = (uint16_t)(r[12] | r[13] << 4 | r[14] << 8 | r[15] << 12);
        } else {
            r[16] = nibble;
        }
        c.irq_out = 0;
    } else if (!high) {
        r[17] = value & 3;
    }
    jaleco_apply();
}

static void jaleco_cpu_clock(void)
{
    hw_cart_record &c = hw_cart;
    uint8_t ctl = c.jaleco_reg[16];
    if (!(ctl & 1)) return;
    // Control bits 3, 2 and 1 pick a 4-, 8- or 12-bit counter, otherwise 16-bit. Only the masked
    // bits count down and wrap. For example, mask $000F on $1230 raises the IRQ and leaves $123F.
    uint16_t mask = (ctl & 8) ? 0x000F : (ctl & 4) ? 0x00FF : (ctl & 2) ? 0x0FFF : 0xFFFF;
    uint16_t n = c.jaleco_irq_counter;
    if ((n & mask) == 0) c.irq_out = 1;
    c.jaleco_irq_counter = (uint16_t)((n & ~mask) | ((n - 1) & mask));
}

// ---------------------------------------------------------------- Irem G-101, H3001

static void g101_apply(void)
{
    hw_cart_record &c = hw_cart;
    int sub1 = c.hdr_submapper == 1;
    // ctrl bit 1 swaps window 0 with the second-to-last bank, except on submapper 1, which also
    // forces mirroring 3.
    int swap = !sub1 && (c.ctrl & 2);
    uint32_t last = last_bank8();
    hw_cart_prg8(swap ? 2 : 0, c.reg[0] & 31u);
    hw_cart_prg8(swap ? 0 : 2, last - 1);
    hw_cart_prg8(1, c.reg[1] & 31u);
    hw_cart_prg8(3, last);
    c.mirroring = sub1 ? 3 : (c.ctrl & 1) ? 0 : 1;
}

static void g101_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    switch (addr & 0xF000) {
    case 0x8000:
        c.reg[0] = value;
        g101_apply();
        break;
    case 0x9000:
        c.ctrl = value;
        g101_apply();
        break;
    case 0xA000:
        c.reg[1] = value;
        g101_apply();
        break;
    case 0xB000: hw_cart_chr1(addr & 7, value); break;
    default: break;
    }
}

static void h3001_apply(void)
{
    hw_cart_record &c = hw_cart;
    uint32_t last = last_bank8();
    int high = (c.ctrl & 0x80) != 0;
    // ctrl bit 7 swaps window 0 with the second-to-last bank.
    hw_cart_prg8(high ? 2 : 0, c.reg[0]);
    hw_cart_prg8(high ? 0 : 2, last - 1);
    hw_cart_prg8(1, c.reg[1]);
    hw_cart_prg8(3, last);
    uint8_t m = c.mirror_reg;
    // mirror_reg below $40 gives 1, $80 to $BF gives 0, anything else gives 2.
    c.mirroring = m < 0x40 ? 1 : (m >= 0x80 && m < 0xC0) ? 0 : 2;
}

static void h3001_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    switch (addr & 0xF000) {
    case 0x8000:
        c.reg[0] = value;
        h3001_apply();
        return;
    case 0xA000:
        c.reg[1] = value;
        h3001_apply();
        return;
    case 0xB000: hw_cart_chr1(addr & 7, value); return;
    case 0x9000: break;
    default: return;
    }
    // At $9000 the low three bits pick: 0 ctrl, 1 mirroring, 3 enable from bit 7, 4 reload, 5 and
    // 6 the latch's high and low bytes.
    switch (addr & 7) {
    case 0:
        c.ctrl = value;
        h3001_apply();
        break;
    case 1:
        c.mirror_reg = value;
        h3001_apply();
        break;
    case 3:
        c.irq_enable = value >> 7;
        c.irq_out = 0;
        break;
    case 4:
        c.irq_counter16 = c.irq_latch16;
        c.irq_out = 0;
        break;
    case 5: c.irq_latch16 = (uint16_t)((c.irq_latch16 & 0x00FF) | value << 8); break;
    case 6: c.irq_latch16 = (uint16_t)((c.irq_latch16 & 0xFF00) | value); break;
    default: break;
    }
}

static void h3001_cpu_clock(void)
{
    hw_cart_record &c = hw_cart;
    // Counts down only while nonzero, and raises the IRQ on reaching 0, where it stops.
    if (c.irq_enable && c.irq_counter16 != 0) {
        if (--c.irq_counter16 == 0) c.irq_out = 1;
    }
}

// ---------------------------------------------------------------- Taito X1-005, X1-017

static int x1_017(void) { return hw_cart.board == BOARD_TAITO_X1_017 || hw_cart.board == BOARD_TAITO_X1_017_NES2; }

static uint32_t x1_prg_bank(uint8_t v)
{
    switch (hw_cart.board) {
    // Bits 2 to 5 give the bank.
    case BOARD_TAITO_X1_017: return (v >> 2) & 15u;
    case BOARD_TAITO_X1_017_NES2: {
        uint32_t b = 0;
        // The six low bits are reversed, e.g. $01 gives bank 32.
        for (int i = 0; i < 6; i++)
            if (v & (1u << i)) b |= 1u << (5 - i);
        return b;
    }
    default: return v & 63u;
    }
}

static void taito_x1_apply(void)
{
    hw_cart_record &c = hw_cart;
    hw_cart_prg8(0, x1_prg_bank(c.reg[6]));
    hw_cart_prg8(1, x1_prg_bank(c.reg[7]));
    hw_cart_prg8(2, x1_prg_bank(c.chr0));
    hw_cart_prg8(3, last_bank8());
    // With ctrl bit 1 set, the two 2 KB banks move to windows 4 to 7 and the four 1 KB banks to
    // windows 0 to 3. The 2 KB register values drop bit 0.
    int big = (x1_017() && (c.ctrl & 2)) ? 4 : 0;   // first window of the 2 KB banks
    int small = 4 - big;
    for (int i = 0; i < 2; i++) {
        hw_cart_chr1(big + i * 2, c.reg[i] & ~1u);
        hw_cart_chr1(big + i * 2 + 1, (c.reg[i] & ~1u) + 1);
    }
    for (int i = 0; i < 4; i++) hw_cart_chr1(small + i, c.reg[2 + i]);
    c.mirroring = c.ctrl & 1;
}

// Offset into work RAM of an internal-RAM address, or -1 while locked.
static int32_t x1_ram_offset(uint16_t addr)
{
    const hw_cart_record &c = hw_cart;
    if (!c.wram_present || !c.prg_ram_total) return -1;
    if (x1_017()) {
        if (addr < 0x6000 || addr >= 0x7400) return -1;
        static const uint16_t key[3] = {0xCA, 0x69, 0x84};
        // Three 2 KB parts, $6000, $6800 and $7000 up to $73FF; each opens only while its vrc_chr
        // slot holds its key byte.
        int part = (addr - 0x6000) >> 11;
        if (c.vrc_chr[part] != key[part]) return -1;
        return (int32_t)((addr - 0x6000u) % c.prg_ram_total);
    }
    if (addr < 0x7F00 || addr >= 0x8000 || c.vrc_chr[0] != 0xA3) return -1;
    // 128 bytes repeated across $7F00 to $7FFF, opened by one key byte in vrc_chr[0].
    return (int32_t)((addr & 0x7Fu) % c.prg_ram_total);
}

int board_taito_x1_cpu_read(uint16_t addr, uint8_t *value)
{
    int32_t off = x1_ram_offset(addr);
    if (off < 0) return 0;
    *value = hw_cart.prg_ram[off];
    return 1;
}

void board_taito_x1_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    // Registers occupy $7EF0 to $7EFF. X1-017 uses 7 to 9 for the keys and 10 to 12 for PRG;
    // X1-005 uses address pairs, and 7 is ignored.
    if (addr >= 0x7EF0 && addr <= 0x7EFF) {
        int r = addr & 15;
        if (r < 6) {
            c.reg[r] = value;
        } else if (r == 6) {
            c.ctrl = value;
        } else if (x1_017()) {
            if (r <= 9) c.vrc_chr[r - 7] = value;
            else if (r == 10) c.reg[6] = value;
            else if (r == 11) c.reg[7] = value;
            else if (r == 12) c.chr0 = value;
            else return;
        } else {
            if (r == 8 || r == 9) c.vrc_chr[0] = value;
            else if (r == 10 || r == 11) c.reg[6] = value;
            else if (r == 12 || r == 13) c.reg[7] = value;
            else if (r >= 14) c.chr0 = value;
            else return;
        }
        taito_x1_apply();
        return;
    }
    // Any other address reaches internal RAM only while unlocked.
    int32_t off = x1_ram_offset(addr);
    if (off >= 0) c.prg_ram[off] = value;
}

uint16_t board_taito_nt_a10(uint16_t addr)
{
    // PPU A11 picks CHR register 0 or 1, and its bit 7 supplies nametable A10.
    uint8_t r = (addr & 0x800) ? hw_cart.reg[1] : hw_cart.reg[0];
    return (r & 0x80) ? 0x400 : 0;
}

// ---------------------------------------------------------------- MMC2, MMC4

static void mmc24_chr_apply(void)
{
    hw_cart_record &c = hw_cart;
    // Each 4 KB half uses one of its two registers, chosen by its latch.
    hw_cart_chr4(0, c.reg[c.chr0 & 1]);
    hw_cart_chr4(1, c.reg[2 + (c.chr1 & 1)]);
}

static void mmc24_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    int r = addr >> 12;
    if (r == 0xA) {
        c.prg = value & 15;
        // MMC2 switches an 8 KB window and MMC4 a 16 KB one.
        if (c.board == BOARD_MMC2) hw_cart_prg8(0, c.prg);
        else hw_cart_prg16(0, c.prg);
    } else if (r >= 0xB && r <= 0xE) {
        c.reg[r - 0xB] = value & 31;
        mmc24_chr_apply();
    } else if (r == 0xF) {
        c.mirroring = (value & 1) ? 0 : 1;
    }
}

void board_mmc24_chr_watch(uint16_t addr)
{
    hw_cart_record &c = hw_cart;
    // The first address stays pending until a read strobe consumes it; later ones are ignored.
    if (c.pattern_pending) return;
    c.pattern_pending = 1;
    c.pattern_addr = addr;
}

void board_mmc24_ppu_rd(int strobe)
{
    hw_cart_record &c = hw_cart;
    if ((strobe & 1) || !c.pattern_pending) return;
    c.pattern_pending = 0;
    uint16_t a = c.pattern_addr;
    // MMC4, and MMC2's upper half, match with the low three bits cleared, so $1FD8 to $1FDF all
    // count. MMC2's lower half needs exactly $0FD8 or $0FE8.
    uint16_t key = ((a >= 0x1000 && a < 0x2000) || c.board == BOARD_MMC4) ? (uint16_t)(a & 0x1FF8) : a;
    switch (key) {
    case 0x0FD8: c.chr0 = 0; break;
    case 0x0FE8: c.chr0 = 1; break;
    case 0x1FD8: c.chr1 = 0; break;
    case 0x1FE8: c.chr1 = 1; break;
    default: return;
    }
    mmc24_chr_apply();
}

// ---------------------------------------------------------------- dispatch

void board_misc_power_on(void)
{
    hw_cart_record &c = hw_cart;
    switch (c.board) {
    case BOARD_JALECO_SS88006: jaleco_apply(); break;
    case BOARD_IREM_G101:
        g101_apply();
        hw_cart_chr8(0);
        break;
    case BOARD_IREM_H3001:
        // PRG register 1 starts at bank 1.
        c.reg[1] = 1;
        h3001_apply();
        hw_cart_chr8(0);
        break;
    case BOARD_MMC2: {
        uint32_t last = last_bank8();
        // Both latches start at 1, selecting registers 1 and 3.
        c.chr0 = c.chr1 = 1;
        hw_cart_prg8(0, 0);
        // The last three 8 KB windows are fixed to the last three banks.
        hw_cart_prg8(1, last - 2);
        hw_cart_prg8(2, last - 1);
        hw_cart_prg8(3, last);
        mmc24_chr_apply();
        break;
    }
    case BOARD_MMC4:
        c.chr0 = c.chr1 = 1;
        hw_cart_prg16(0, 0);
        hw_cart_prg16(1, last_bank16());
        mmc24_chr_apply();
        break;
    default:   // 80, 82, 207, 552
        taito_x1_apply();
        break;
    }
}

void board_misc_write(uint16_t addr, uint8_t value)
{
    switch (hw_cart.board) {
    case BOARD_JALECO_SS88006: jaleco_write(addr, value); break;
    case BOARD_IREM_G101: g101_write(addr, value); break;
    case BOARD_IREM_H3001: h3001_write(addr, value); break;
    case BOARD_MMC2:
    case BOARD_MMC4: mmc24_write(addr, value); break;
    default: break;
    }
}

void board_misc_cpu_clock(void)
{
    if (hw_cart.board == BOARD_JALECO_SS88006) jaleco_cpu_clock();
    else h3001_cpu_clock();
}
