// Konami's simpler boards: VRC1 (75), VRC2 and VRC4 (21, 22, 23, 25, told
// apart by board number and submapper, which also choose the address lines
// that select a register inside each $1000 page), VRC3 (73, a 16-bit CPU-cycle
// IRQ), and the VRC IRQ counter with its scanline prescaler that VRC4, VRC6
// and VRC7 share.
#include "machine/boards/cart.h"
#include "machine/hw.h"

// Bank numbers passed for the fixed $E000 window (LAST) and for the window paired with reg[0]
// (SECOND_LAST).
static const uint32_t LAST = 0xFFFFFFFFu;
static const uint32_t SECOND_LAST = 0xFFFFFFFEu;

static int vrc_is_vrc2(void)
{
    const hw_cart_record &c = hw_cart;
    // Board 22 is always VRC2. Boards 23 and 25 are VRC2 only with submapper 3, and board 21 never
    // is.
    return c.board == BOARD_VRC2A ||
           ((c.board == BOARD_VRC2B_VRC4EF || c.board == BOARD_VRC2C_VRC4BD) && c.hdr_submapper == 3);
}

// Register index 0-3 inside a $1000 page from the board's address lines.
static unsigned vrc_index(uint16_t a)
{
    const hw_cart_record &c = hw_cart;
    unsigned p = 0, s = 0;
    switch (c.board) {
    case BOARD_VRC4AC:
        // p and s are two possible wirings of the index lines. Submappers 1 and 3, and board 22,
        // use p alone, submapper 2 uses s, and any other value ORs them so either wiring works.
        p = ((a >> 1) & 1) | (((a >> 2) & 1) << 1);
        s = ((a >> 6) & 1) | (((a >> 7) & 1) << 1);
        break;
    case BOARD_VRC2A: p = ((a >> 1) & 1) | ((a & 1) << 1); break;
    case BOARD_VRC2B_VRC4EF:
        p = (a & 1) | (((a >> 1) & 1) << 1);
        s = ((a >> 2) & 1) | (((a >> 3) & 1) << 1);
        break;
    default:   // 25
        p = ((a >> 1) & 1) | ((a & 1) << 1);
        s = ((a >> 3) & 1) | (((a >> 2) & 1) << 1);
        break;
    }
    unsigned j = c.hdr_submapper;
    if (c.board == BOARD_VRC2A || j == 1 || j == 3) return p;
    if (j == 2) return s;
    // Example: board 23, submapper 0, address $B00C gives p = 0 and s = 3, so index 3.
    return p | s;
}

static void vrc24_apply(void)
{
    hw_cart_record &c = hw_cart;
    int vrc2 = vrc_is_vrc2();
    // VRC4 control bit 1 swaps which of $8000 and $C000 is switchable.
    if (!vrc2 && (c.ctrl & 2)) {
        hw_cart_prg8(0, SECOND_LAST);
        hw_cart_prg8(2, c.reg[0]);
    } else {
        hw_cart_prg8(0, c.reg[0]);
        hw_cart_prg8(2, SECOND_LAST);
    }
    hw_cart_prg8(1, c.reg[1]);
    hw_cart_prg8(3, LAST);
    // Board 22 registers hold a page number shifted left by one, so the low bit is dropped.
    for (int i = 0; i < 8; i++) hw_cart_chr1(i, c.board == BOARD_VRC2A ? (c.vrc_chr[i] >> 1) : c.vrc_chr[i]);
    static const uint8_t mirror_of[4] = {1, 0, 2, 3};
    // VRC2 has only one mirroring bit.
    c.mirroring = mirror_of[c.mirror_reg & (vrc2 ? 1 : 3)];
    // VRC2 always enables RAM, while VRC4 uses control bit 0.
    uint8_t on = vrc2 ? 1 : (c.ctrl & 1);
    c.wram_readable = c.wram_writable = on;
}

int board_vrc24_cpu_read(uint16_t addr, uint8_t *value)
{
    hw_cart_record &c = hw_cart;
    if (addr < 0x6000) return 0;
    if (vrc_is_vrc2() && !c.wram_present) {
        if (addr >= 0x7000) return 0;
        *value = (uint8_t)((*value & 0xFE) | (c.latch & 1));
        return 1;
    }
    // A VRC4 with exactly 2 KB of RAM maps nothing at $7000-$7FFF.
    if (!vrc_is_vrc2() && c.prg_ram_total == 2048 && addr >= 0x7000) return 0;
    if (c.wram_present && c.wram_readable && c.prg_ram_total) {
        *value = c.prg_ram[((addr & 0x1FFF) + c.wram_off) % c.prg_ram_total];
        return 1;
    }
    return 0;
}

int board_vrc24_write_low(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    if (addr < 0x6000) return 0;
    if (vrc_is_vrc2() && !c.wram_present) {
        if (addr < 0x7000) c.latch = value & 1;
        return 1;
    }
    // Writes there are swallowed so that no RAM byte changes. Returning 0 leaves the write to the
    // generic RAM path.
    if (!vrc_is_vrc2() && c.prg_ram_total == 2048 && addr >= 0x7000) return 1;
    return 0;
}

// $F000-$FFFF of VRC4 and the IRQ control of VRC3/VRC6/VRC7 share this.
static void irq_control(uint8_t v, int counter16)
{
    hw_cart_record &c = hw_cart;
    // Bit 0 is the enable copied back on acknowledge, bit 1 enables now, and bit 2 selects cycle
    // mode instead of scanline mode.
    c.irq_mode = v & 7;
    c.irq_enable = (v >> 1) & 1;
    c.irq_out = 0;
    // The scanline prescaler restarts at 341 on every control write.
    if (!counter16) c.irq_prescaler = 341;
    if (v & 2) {
        if (counter16) c.irq_counter16 = c.irq_latch16;
        else c.irq_counter = c.irq_latch;
        // Enabling reloads the counter, and the clock functions skip the cycle whose count equals
        // last_write, which is the next one.
        c.last_write = hw.cycles + 1;
    }
}

static void irq_acknowledge(void)
{
    hw_cart.irq_out = 0;
    // Acknowledging re-arms or stops counting, according to the bit 0 saved by the last control
    // write.
    hw_cart.irq_enable = hw_cart.irq_mode & 1;
}

// VRC6/VRC7 reach the IRQ registers through these two.
void board_vrc_irq_control(uint8_t v) { irq_control(v, 0); }
void board_vrc_irq_acknowledge(void) { irq_acknowledge(); }

static void vrc24_write(uint16_t addr, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    unsigned e = vrc_index(addr);
    unsigned d = addr >> 12;
    int vrc2 = vrc_is_vrc2();
    switch (d) {
    case 0x8: c.reg[0] = v & 31; break;
    case 0xA: c.reg[1] = v & 31; break;
    case 0x9:
        // VRC2 takes mirroring from any index. VRC4 uses index 0 for mirroring and index 2 for
        // control, and ignores 1 and 3.
        if (vrc2 || e == 0) c.mirror_reg = v;
        else if (e == 2) c.ctrl = v & 3;
        break;
    case 0xF:
        if (vrc2) break;
        switch (e) {
        case 0: c.irq_latch = (uint8_t)((c.irq_latch & 0xF0) | (v & 15)); break;
        case 1: c.irq_latch = (uint8_t)((c.irq_latch & 0x0F) | ((v & 15) << 4)); break;
        case 2: irq_control(v, 0); break;
        default: irq_acknowledge(); break;
        }
        // Returns without a rebuild, because IRQ registers touch no mapping.
        return;
    default: {   // $B000-$E000
        // Each page from $B000 to $E000 holds two CHR registers, chosen by index bit 1. Example:
        // $D000 with index 2 gives 26 + 1 - 22 = 5.
        unsigned i = (d * 2 + (e >> 1)) - 22;
        uint16_t r = c.vrc_chr[i];
        // Odd indexes set the upper bits, 4 of them on VRC2 and 5 on VRC4; even indexes set the
        // low nibble.
        if (e & 1) r = (uint16_t)((r & 0x0F) | ((v & (vrc2 ? 15 : 31)) << 4));
        else r = (uint16_t)((r & ~0x0F) | (v & 15));
        c.vrc_chr[i] = r;
        break;
    }
    }
    vrc24_apply();
}

// ---------------------------------------------------------------- VRC1, VRC3

static void vrc1_chr(void)
{
    hw_cart_record &c = hw_cart;
    // Control bits 1 and 2 add bit 4 to each 4 KB bank, so chr0 = 3 with control $02 gives bank
    // 19.
    hw_cart_chr4(0, c.chr0 + ((c.ctrl >> 1) & 1) * 16u);
    hw_cart_chr4(1, c.chr1 + ((c.ctrl >> 2) & 1) * 16u);
}

static void vrc1_write(uint16_t addr, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    switch (addr >> 12) {
    case 0x8: hw_cart_prg8(0, v & 15); break;
    case 0x9:
        c.ctrl = v;
        c.mirroring = (v & 1) ? 0 : 1;
        break;
    case 0xA: hw_cart_prg8(1, v & 15); break;
    case 0xC: hw_cart_prg8(2, v & 15); break;
    case 0xE: c.chr0 = v & 15; break;
    case 0xF: c.chr1 = v & 15; break;
    default: break;
    }
    vrc1_chr();
}

static void vrc3_write(uint16_t addr, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    unsigned d = addr >> 12;
    switch (d) {
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB: {
        unsigned shift = (d - 8) * 4;
        // $8000-$B000 each set one nibble of the latch, from low to high. Example: $A000 with 5
        // sets bits 8-11 to 5.
        c.irq_latch16 = (uint16_t)((c.irq_latch16 & ~(15u << shift)) | ((v & 15u) << shift));
        break;
    }
    // A 16-bit counter, so the scanline prescaler is left alone.
    case 0xC: irq_control(v, 1); break;
    case 0xD: irq_acknowledge(); break;
    case 0xF:
        c.prg = v & 7;
        hw_cart_prg16(0, v & 7);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- entry points

void board_vrc_power_on(void)
{
    hw_cart_record &c = hw_cart;
    switch (c.board) {
    case BOARD_VRC1:
        hw_cart_prg8(0, 0);
        hw_cart_prg8(1, 1);
        hw_cart_prg8(2, 2);
        hw_cart_prg8(3, LAST);
        hw_cart_chr4(0, 0);
        hw_cart_chr4(1, 0);
        c.mirroring = 1;
        break;
    case BOARD_VRC3:
        hw_cart_prg16(0, 0);
        hw_cart_prg16(1, LAST);
        hw_cart_chr8(0);
        break;
    default:   // 21, 22, 23, 25
        // Starts with bank 1 at $A000, next to bank 0 at $8000.
        c.reg[1] = 1;
        c.irq_prescaler = 341;
        vrc24_apply();
        break;
    }
}

void board_vrc_write(uint16_t addr, uint8_t value)
{
    switch (hw_cart.board) {
    case BOARD_VRC1: vrc1_write(addr, value); break;
    case BOARD_VRC3: vrc3_write(addr, value); break;
    default: vrc24_write(addr, value); break;
    }
}

// The VRC IRQ counter, one CPU cycle (VRC4, VRC6, VRC7).
void board_vrc_irq_clock(void)
{
    hw_cart_record &c = hw_cart;
    if (!c.irq_enable || hw.cycles == c.last_write) return;
    // Scanline mode takes 3 from the prescaler each cycle and counts once it would fall below 1,
    // then adds 341. Starting at 341, counts come after 114, 114 and 113 cycles, 341/3 on average.
    if (!(c.irq_mode & 4)) {
        int16_t before = c.irq_prescaler;
        c.irq_prescaler = (int16_t)(before - 3);
        if (before >= 4) return;
        c.irq_prescaler = (int16_t)(c.irq_prescaler + 341);
    }
    // The counter counts up and reloads from the latch on overflow past $FF, raising the IRQ, so a
    // latch of $FE fires every second count.
    if (c.irq_counter == 0xFF) {
        c.irq_counter = c.irq_latch;
        c.irq_out = 1;
    } else {
        c.irq_counter++;
    }
}

void board_vrc_cpu_clock(void)
{
    hw_cart_record &c = hw_cart;
    if (c.board != BOARD_VRC3) {
        // VRC2 has no IRQ counter.
        if (!vrc_is_vrc2()) board_vrc_irq_clock();
        return;
    }
    if (!c.irq_enable || hw.cycles == c.last_write) return;
    // Mode bit 2 makes VRC3 count and reload only the low byte, leaving the high byte alone.
    uint16_t mask = (c.irq_mode & 4) ? 0x00FF : 0xFFFF;
    if ((c.irq_counter16 & mask) != mask) {
        c.irq_counter16++;
    } else {
        c.irq_counter16 = (uint16_t)((c.irq_counter16 & ~mask) | (c.irq_latch16 & mask));
        c.irq_out = 1;
    }
}
