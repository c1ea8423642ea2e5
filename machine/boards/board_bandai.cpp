// Bandai register-file boards: FCG-1/2 and LZ93D50 (16, submappers 4 and 5
// telling them apart), LZ93D50 with a 24C01 (159), the Datach Joint ROM
// System (157: 24C02 inside, optional 24C01 in the game cartridge, bar-code
// reader) and BA-JUMP2 (153: outer PRG bank in the CHR registers, 8 KB
// battery RAM).  All share a 16-bit CPU-cycle IRQ counter; the EEPROMs
// (eeprom.cpp) are driven through register $xxxD and read back at $6000.
#include "machine/boards/cart.h"
#include "machine/boards/eeprom.h"
#include "machine/hw.h"

// Keeps each board's registers in hw_cart and rebuilds the CPU and PPU windows from them. Register
// writes call bandai_apply, which derives PRG, CHR and mirroring from reg, prg, mirror_reg and
// ctrl; mirror_of turns the two mirror bits into the mirroring code with 0 and 1 swapped. The CPU
// clock hook advances both EEPROMs and the IRQ counter. On Datach and BA-JUMP2, PPU address
// changes set bank_select, which picks the CHR register that gives the second EEPROM's clock or
// the outer PRG bit.
static const uint8_t mirror_of[4] = {1, 0, 2, 3};

static void bandai_map_prg(void)
{
    hw_cart_record &c = hw_cart;
    // Index of the last 16 KB bank, or 0 for images under 16 KB.
    uint32_t last = c.prg_pages_4k >= 4 ? c.prg_pages_4k / 4 - 1 : 0;
    if (c.board == BOARD_BANDAI_BA_JUMP2) {
        // Bit 0 of the CHR register chosen by bank_select picks the 256 KB half. For example, a
        // set bit maps banks 16 to 31 and fixes the second window at 31.
        uint32_t outer = (c.reg[c.bank_select & 3] & 1u) * 16;
        hw_cart_prg16(0, outer + (c.prg & 15u));
        hw_cart_prg16(1, outer + 15);
    } else {
        hw_cart_prg16(0, c.prg & 15u);
        hw_cart_prg16(1, last);
    }
}

static void bandai_apply(void)
{
    hw_cart_record &c = hw_cart;
    bandai_map_prg();
    if (c.board == BOARD_BANDAI_BA_JUMP2) {
        hw_cart_chr8(0);
        c.wram_readable = c.wram_writable = (c.ctrl >> 5) & 1;
    } else if (c.board == BOARD_BANDAI_DATACH) {
        hw_cart_chr8(0);
    } else {
        // Every other board maps one 1 KB CHR window per register 0 to 7.
        for (int i = 0; i < 8; i++) hw_cart_chr1(i, c.reg[i]);
    }
    c.mirroring = mirror_of[c.mirror_reg & 3];
}

void datach_lines(void)
{
    hw_cart_record &c = hw_cart;
    // Run three times so a change to ee_drive_low made in one pass feeds the shared sda of the
    // next. Chip 0 clocks from ctrl bit 5, and chip 1 from bit 3 of the CHR register bank_select
    // picks.
    for (int pass = 0; pass < 3; pass++) {
        // Both chips share a wired-AND data line: high only while ctrl bit 6 or 7 is set and
        // neither chip pulls it low.
        int sda = c.ctrl > 0x3F && !c.eeprom[0].ee_drive_low && !c.eeprom[1].ee_drive_low;
        nes_eeprom_lines(&c.eeprom[0], c.ctrl & 0x20, sda, hw.cycles);
        nes_eeprom_lines(&c.eeprom[1], c.reg[c.bank_select & 3] & 0x08, sda, hw.cycles);
    }
}

void board_bandai_power_on(void)
{
    hw_cart_record &c = hw_cart;
    bandai_apply();
    // Both EEPROMs start idle with clock and data released high.
    for (int e = 0; e < 2; e++) {
        nes_eeprom &ee = c.eeprom[e];
        ee.ee_scl = ee.ee_sda = 1;
        ee.ee_drive_low = ee.ee_state = ee.ee_next_state = ee.ee_bit_count = 0;
        ee.ee_shift_reg = ee.ee_page_mask = ee.ee_ack_phase = 0;
        ee.ee_write_done = 0;
    }
}

// Whether the register file answers at this address.
static int decodes(uint16_t addr)
{
    // FCG submapper 4 decodes only $6000 to $7FFF and submapper 5 only $8000 up. Other FCG boards
    // decode both ranges; every other board decodes only $8000 up.
    if (addr >= 0x8000) return hw_cart.board != BOARD_BANDAI_FCG || hw_cart.hdr_submapper != 4;
    if (addr >= 0x6000) return hw_cart.board == BOARD_BANDAI_FCG && hw_cart.hdr_submapper != 5;
    return 0;
}

void board_bandai_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    if (c.board == BOARD_BANDAI_BA_JUMP2 && addr >= 0x6000 && addr < 0x8000) {
        // On BA-JUMP2 this range is only work RAM, wrapped by prg_ram_total, and never registers.
        if (c.wram_present && c.wram_writable && c.prg_ram_total) c.prg_ram[(addr & 0x1FFF) % c.prg_ram_total] = value;
        return;
    }
    if (!decodes(addr)) return;
    // The register file repeats every 16 bytes.
    int r = addr & 15;
    switch (r) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        c.reg[r] = value;
        bandai_apply();
        if (c.board == BOARD_BANDAI_DATACH) datach_lines();
        break;
    case 8:
        c.prg = value;
        bandai_apply();
        break;
    case 9:
        c.mirror_reg = value;
        bandai_apply();
        break;
    case 10:
        c.irq_enable = value & 1;
        c.irq_out = 0;
        // Only the $8000 decoding reloads the counter from the latch; at $6000, registers 11 and
        // 12 write the counter directly. last_write makes the clock hook skip the following cycle.
        if (addr >= 0x8000) c.irq_counter16 = c.irq_latch16;
        c.last_write = hw.cycles + 1;
        break;
    case 11:
        if (addr >= 0x8000) c.irq_latch16 = (uint16_t)((c.irq_latch16 & 0xFF00) | value);
        else c.irq_counter16 = (uint16_t)((c.irq_counter16 & 0xFF00) | value);
        break;
    case 12:
        if (addr >= 0x8000) c.irq_latch16 = (uint16_t)((c.irq_latch16 & 0x00FF) | value << 8);
        else c.irq_counter16 = (uint16_t)((c.irq_counter16 & 0x00FF) | value << 8);
        break;
    case 13:
        // Register 13 ignores writes decoded at $6000.
        if (addr < 0x8000) break;
        c.ctrl = value;
        if (c.board == BOARD_BANDAI_DATACH) datach_lines();
        else if (c.board == BOARD_BANDAI_BA_JUMP2) bandai_apply();
        else nes_eeprom_lines(&c.eeprom[0], value & 0x20, value & 0xC0, hw.cycles);
        break;
    default: break;
    }
}

int board_bandai_cpu_read(uint16_t addr, uint8_t *value)
{
    hw_cart_record &c = hw_cart;
    if (addr < 0x6000) return 0;
    if (c.board == BOARD_BANDAI_BA_JUMP2) {
        int driven = 0;
        if (c.wram_present && c.wram_readable && c.prg_ram_total) {
            *value = c.prg_ram[(addr & 0x1FFF) % c.prg_ram_total];
            driven = 1;
        }
        if (c.ctrl & 0x80) {
            *value &= (uint8_t)~0x10;
            driven = 1;
        }
        return driven;
    }
    // The other bits keep the value passed in; only bit 4, the shared data line, is replaced.
    if ((c.board == BOARD_BANDAI_FCG && c.hdr_submapper == 4) || !(c.ctrl & 0x80)) return 0;
    int sda = !c.eeprom[0].ee_drive_low && !c.eeprom[1].ee_drive_low;
    uint8_t v = (uint8_t)((*value & ~0x10) | (sda ? 0x10 : 0));
    if (c.board == BOARD_BANDAI_DATACH) {
        uint8_t bit = 0;
        uint64_t now = hw.cycles;
        if (c.datach_cycles_per_bit && now >= c.datach_start) {
            // Bar-code bit index is elapsed cycles over cycles_per_bit. At 1000 cycles per bit, a
            // read 3500 cycles after start gets bit 3; reads before the start or past the end give
            // 0.
            uint64_t index = (now - c.datach_start) / c.datach_cycles_per_bit;
            if (index < c.datach_bit_count && index < sizeof c.datach_bits) bit = c.datach_bits[index] & 1;
        }
        v = (uint8_t)((v & ~0x08) | bit << 3);
    }
    *value = v;
    return 1;
}

void board_bandai_cpu_clock(void)
{
    hw_cart_record &c = hw_cart;
    nes_eeprom_commit(&c.eeprom[0], hw.cycles);
    nes_eeprom_commit(&c.eeprom[1], hw.cycles);
    // At 0 the counter raises the IRQ and then wraps to $FFFF, so it keeps counting.
    if (c.irq_enable && hw.cycles != c.last_write) {
        if (c.irq_counter16 == 0) c.irq_out = 1;
        c.irq_counter16--;
    }
}

void board_bandai_ppu_addr(uint16_t addr)
{
    hw_cart_record &c = hw_cart;
    // PPU A10 and A11 pick the quarter; the board only updates when it changes.
    uint8_t q = (addr >> 10) & 3;
    if (q == c.bank_select) return;
    c.bank_select = q;
    if (c.board == BOARD_BANDAI_DATACH) datach_lines();
    else if (c.board == BOARD_BANDAI_BA_JUMP2) bandai_map_prg();
}
