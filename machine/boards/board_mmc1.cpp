// MMC1 (boards 1 and 155): the five-bit serial register, its four internal
// registers, and the apply step that derives every window, the mirroring and
// the work-RAM bank and enable from them.  On 512 KB PRG the outer 256 KB
// bank comes from bit 4 of the CHR register in effect, which in 4 KB CHR mode
// follows the PPU's A12, so the PPU address watch re-applies on A12 changes.
#include "machine/boards/cart.h"
#include "machine/hw.h"

static int mmc1a(void) { return hw_cart.hdr_submapper == 3 || hw_cart.board == BOARD_MMC1A; }

// The CHR register whose bit 4 selects the outer bank and the work-RAM bank.
static uint8_t chr_in_effect(void) { return ((hw_cart.ctrl & 0x10) && hw_cart.a12) ? hw_cart.chr1 : hw_cart.chr0; }

static void mmc1_apply(void)
{
    hw_cart_record &c = hw_cart;
    uint8_t h = chr_in_effect();

    if (c.hdr_submapper == 7) {
        c.mirroring = c.hdr_vertical ? 1 : 0;
    } else {
        static const uint8_t mirror_of[4] = {2, 3, 1, 0};
        c.mirroring = mirror_of[c.ctrl & 3];
    }

    uint32_t outer = ((h & 0x10) && c.prg_pages_4k > 64) ? 16 : 0;
    uint32_t p = c.prg & 0x0F;
    int a = mmc1a();
    switch ((c.ctrl >> 2) & 3) {
    case 0:
    case 1: hw_cart_prg32(((outer + p) & ~1u) >> 1); break;
    case 2: {
        uint32_t f = (a && (c.prg & 0x10)) ? (c.prg & 8u) : 0;
        hw_cart_prg16(0, outer + f);
        hw_cart_prg16(1, outer + p);
        break;
    }
    default: {
        uint32_t l = (a && (c.prg & 0x10)) ? (c.prg & 8u) + 7 : 15;
        hw_cart_prg16(0, outer + p);
        hw_cart_prg16(1, outer + l);
        break;
    }
    }
    if (c.hdr_submapper == 5 && c.prg_pages_4k) {
        for (int i = 0; i < 8; i++) c.prg_off[i] = ((uint32_t)i * 4096u) & (c.prg_pages_4k * 4096u - 1);
    }

    if (c.ctrl & 0x10) {
        hw_cart_chr4(0, c.chr0);
        hw_cart_chr4(1, c.chr1);
    } else {
        hw_cart_chr8(c.chr0 >> 1);
    }

    if (c.chr_pages_1k >= 9 && c.prg_ram_total >= 16384) c.wram_off = ((h >> 4) & 1) * 8192u;
    else if (c.prg_ram_total == 32768) c.wram_off = ((h >> 2) & 3) * 8192u;
    else if (c.prg_ram_total == 16384) c.wram_off = ((h >> 3) & 1) * 8192u;
    else c.wram_off = 0;

    int disabled = ((c.prg & 0x10) && !a) ||
                   (c.chr_pages_1k <= 8 && c.prg_pages_4k <= 64 && c.prg_ram_total == 8192 && (h & 0x10));
    c.wram_readable = c.wram_writable = !disabled;
}

void board_mmc1_power_on(void)
{
    hw_cart.shift = hw_cart.shift_count = 0;
    hw_cart.chr0 = hw_cart.chr1 = hw_cart.prg = 0;
    hw_cart.last_write = 0;
    hw_cart.a12 = 0;
    hw_cart.ctrl = 0x0C;
    mmc1_apply();
}

void board_mmc1_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    uint64_t cycle = hw.cycles;
    if (cycle == c.last_write + 1) return;
    c.last_write = cycle;
    if (value & 0x80) {
        c.shift = 0;
        c.shift_count = 0;
        c.ctrl |= 0x0C;
        mmc1_apply();
        return;
    }
    c.shift = (uint8_t)((c.shift >> 1) | ((value & 1) << 4));
    if (++c.shift_count < 5) return;
    uint8_t v = c.shift;
    c.shift = 0;
    c.shift_count = 0;
    switch ((addr >> 13) & 3) {
    case 0: c.ctrl = v; break;
    case 1: c.chr0 = v; break;
    case 2: c.chr1 = v; break;
    default: c.prg = v; break;
    }
    mmc1_apply();
}

void board_mmc1_ppu_addr(uint16_t addr)
{
    uint8_t level = (addr >> 12) & 1;
    if (level == hw_cart.a12) return;
    hw_cart.a12 = level;
    mmc1_apply();
}
