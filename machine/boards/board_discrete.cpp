// Discrete boards: latches and small register files without counters (UxROM,
// CNROM, AxROM, GxROM, Color Dreams, the Jaleco, Irem, Sunsoft-1/2, Sachen,
// NINA and Camerica latches, Action 52, ...) and the NTDEC 2722 timer.  Each
// write derives the windows it concerns through the shared window helpers of
// cart.cpp; boards marked with a bus conflict first AND the value with the
// byte the CPU window holds at the written address.
#include "machine/boards/cart.h"
#include "machine/hw.h"

// Each board keeps a few bytes in hw_cart (latch, prg, chr0, ctrl) and remaps its windows at once
// on every write through the shared window helpers. board_discrete_is_board selects the boards
// handled here, and board_discrete_power_on sets their first windows. board_discrete_write_low
// takes the writes below $8000 that a board decodes and returns 1 when it has consumed them.
// board_discrete_write handles the rest. The clock, PPU-address and CHR-read hooks serve the NTDEC
// 2722 timer, the Oeka Kids nametable latch, and the CHR-disable and CHR-protect boards.
static const uint32_t LAST = 0xFFFFFFFFu;   // masked to the last bank of any size

int board_discrete_is_board(int board)
{
    switch (board) {
    case BOARD_NROM:
    case BOARD_UXROM:
    case BOARD_CNROM:
    case BOARD_AXROM:
    case BOARD_COLOR_DREAMS:
    case BOARD_CPROM:
    case BOARD_NSF:
    case BOARD_BNROM:
    case BOARD_NTDEC_2722:
    case BOARD_CALTRON_6IN1:
    case BOARD_GXROM:
    case BOARD_BANDAI_74161:
    case BOARD_CAMERICA:
    case BOARD_JALECO_JF17:
    case BOARD_IREM_LROG017:
    case BOARD_IREM_74HC161:
    case BOARD_NINA_003_006:
    case BOARD_JALECO_JF13:
    case BOARD_J87:
    case BOARD_SUNSOFT2_S3:
    case BOARD_JALECO_JF19:
    case BOARD_SUNSOFT2_S3R:
    case BOARD_UN1ROM:
    case BOARD_OEKA_KIDS:
    case BOARD_IREM_TAM_S1:
    case BOARD_JALECO_JF10:
    case BOARD_HES:
    case BOARD_JALECO_JF11_14:
    case BOARD_DEATH_RACE:
    case BOARD_SACHEN_3015:
    case BOARD_SACHEN_SA008A:
    case BOARD_BANDAI_74161_1SCREEN:
    case BOARD_CRAZY_CLIMBER:
    case BOARD_SUNSOFT1:
    case BOARD_CNROM_PROTECT:
    case BOARD_ACTIVE_ENTERPRISES:
    case BOARD_CAMERICA_QUATTRO: return 1;
    default: return 0;
    }
}

static void ux_power_on(void)
{
    // First 16 KB window starts at bank 0 and the second is fixed to the last bank.
    hw_cart_prg16(0, 0);
    hw_cart_prg16(1, LAST);
    hw_cart_chr8(0);
}

static int nina001(void)
{
    const hw_cart_record &c = hw_cart;
    // Treated as NINA-001 when the header gives no PRG size but more than 8 KB of CHR, when the
    // submapper is 1, or when the submapper is 0 with over 8 KB of CHR ROM.
    if (c.hdr_prg_rom == 0 && c.chr_pages_1k > 8) return 1;
    if (c.hdr_submapper == 1) return 1;
    return c.hdr_submapper == 0 && c.hdr_chr_rom > 8192;
}

static void oeka_chr(void)
{
    // chr0 plus ctrl bit 2 picks the first 4 KB, and the second is 3 or 7. For example, chr0 2
    // with ctrl 4 gives banks 6 and 7.
    hw_cart_chr4(0, (uint32_t)hw_cart.chr0 + (hw_cart.ctrl & 4));
    hw_cart_chr4(1, (uint32_t)(hw_cart.ctrl & 4) + 3);
}

static void irem77_map(uint8_t v)
{
    hw_cart_record &c = hw_cart;
    hw_cart_prg32(v & 15);
    // The high nibble picks a 2 KB CHR ROM bank in windows 0 and 1, which are read-only. Windows 2
    // to 7 are fixed, writable 1 KB pages of CHR RAM from chr_ram_base.
    hw_cart_chr1(0, (uint32_t)(v >> 4) * 2);
    hw_cart_chr1(1, (uint32_t)(v >> 4) * 2 + 1);
    for (int i = 2; i < 8; i++) {
        c.chr_off[i] = c.chr_ram_base + (uint32_t)(i - 2) * 1024u;
        c.chr_writable[i] = 1;
    }
    c.chr_writable[0] = c.chr_writable[1] = 0;
}

static void caltron_map(void)
{
    hw_cart_prg32(hw_cart.prg);
    hw_cart_chr8((uint32_t)hw_cart.chr0 * 4 + hw_cart.latch);
}

static void action52(uint16_t a, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    c.latch = (uint8_t)(a & 0xFF);
    c.chr1 = (uint8_t)(a >> 8);
    c.chr0 = v & 3;
    uint32_t chip = (a >> 11) & 3;
    // A6 to A10 give the bank and A11 to A12 the chip, worth 32 banks each. For example, $8840 is
    // chip 1, bank 33, and since A5 is clear it maps 32 KB bank 16.
    uint32_t bank = ((a >> 6) & 31) + chip * 32;
    // In a 1.5 MB image chip 3 is remapped to banks 64 and up, and chip 2 leaves all eight windows
    // open.
    int big = c.prg_size == 1572864;
    if (big && chip == 3) bank = ((a >> 6) & 31) + 64;
    if (big && chip == 2) {
        for (int i = 0; i < 8; i++) c.prg_off[i] = HW_PRG_OPEN;
    } else if (a & 0x20) {
        hw_cart_prg16(0, bank);
        hw_cart_prg16(1, bank);
    } else {
        hw_cart_prg32(bank >> 1);
    }
    // CHR bank is A0 to A3 times 4 plus the low two bits of the value; A13 picks mirroring 0,
    // otherwise 1.
    hw_cart_chr8((uint32_t)(a & 15) * 4 + (v & 3));
    c.mirroring = (a & 0x2000) ? 0 : 1;
}

static void quattro_map(void)
{
    // ctrl is the base of a 64 KB block in 16 KB banks (0, 4, 8 or 12). prg is the inner bank, and
    // the second window is fixed to inner bank 3.
    hw_cart_prg16(0, (uint32_t)hw_cart.ctrl + hw_cart.prg);
    hw_cart_prg16(1, (uint32_t)hw_cart.ctrl + 3);
}

void board_discrete_power_on(void)
{
    hw_cart_record &c = hw_cart;
    switch (c.board) {
    case BOARD_UXROM:
    case BOARD_BANDAI_74161:
    case BOARD_CAMERICA:
    case BOARD_JALECO_JF17:
    case BOARD_IREM_74HC161:
    case BOARD_SUNSOFT2_S3:
    case BOARD_JALECO_JF19:
    case BOARD_UN1ROM: ux_power_on(); break;
    case BOARD_BANDAI_74161_1SCREEN:
        ux_power_on();
        c.mirroring = 2;
        break;
    case BOARD_SUNSOFT2_S3R:
        ux_power_on();
        // A nonzero ctrl lets CHR reads reach memory, see board_discrete_chr_read.
        c.ctrl = 1;
        break;
    case BOARD_AXROM:
        hw_cart_prg32(0);
        hw_cart_chr8(0);
        c.mirroring = 2;
        break;
    case BOARD_CPROM:
        hw_cart_prg32(0);
        hw_cart_chr8(0);
        // CPROM keeps the first 4 KB at bank 0 and switches only the second.
        hw_cart_chr4(1, 0);
        c.mirroring = 1;
        break;
    case BOARD_NSF:
        // NSF uses eight 4 KB windows: the first seven start at page 0 and the last at the last
        // page. Without PRG, all of them are open.
        for (int i = 0; i < 7; i++) c.prg_off[i] = c.prg_pages_4k ? 0 : HW_PRG_OPEN;
        c.prg_off[7] = c.prg_pages_4k ? (c.prg_pages_4k - 1) * 4096u : HW_PRG_OPEN;
        hw_cart_chr8(0);
        break;
    case BOARD_NTDEC_2722:
        // 8 KB windows 0 and 1 are fixed to banks 4 and 5, window 2 switches from 0, and window 3
        // holds the last bank.
        hw_cart_prg8(0, 4);
        hw_cart_prg8(1, 5);
        hw_cart_prg8(2, 0);
        hw_cart_prg8(3, LAST);
        hw_cart_chr8(0);
        break;
    case BOARD_IREM_LROG017: irem77_map(0); break;
    case BOARD_OEKA_KIDS:
        hw_cart_prg32(0);
        c.pattern_addr = 0;
        oeka_chr();
        break;
    case BOARD_IREM_TAM_S1:
        hw_cart_prg16(0, LAST);
        hw_cart_prg16(1, 0);
        hw_cart_chr8(0);
        break;
    case BOARD_CRAZY_CLIMBER:
        hw_cart_prg16(0, 0);
        hw_cart_prg16(1, 0);
        hw_cart_chr8(0);
        break;
    case BOARD_SUNSOFT1:
        hw_cart_prg32(0);
        hw_cart_chr8(0);
        // The second 4 KB starts at 4 to match the offset writes add.
        hw_cart_chr4(1, 4);
        break;
    case BOARD_ACTIVE_ENTERPRISES:
        hw_cart_chr8(0);
        action52(0x8000, 0);
        break;
    case BOARD_CAMERICA_QUATTRO:
        hw_cart_prg16(0, 0);
        hw_cart_prg16(1, 3);
        hw_cart_chr8(0);
        break;
    default:
        hw_cart_prg32(0);
        hw_cart_chr8(0);
        break;
    }
}

int board_discrete_write_low(uint16_t a, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    switch (c.board) {
    case BOARD_NSF:
        if (a >= 0x5000 && a < 0x6000) {
            c.reg[a & 7] = v;
            // The value is masked with prg_pages_4k - 1. For example, with 8 pages, writing 9 maps
            // page 1.
            c.prg_off[a & 7] = c.prg_pages_4k ? (v & (c.prg_pages_4k - 1)) * 4096u : HW_PRG_OPEN;
            return 1;
        }
        return 0;
    case BOARD_BNROM:
        // NINA-001 registers; the bytes also reach work RAM.
        if (nina001()) {
            if (a == 0x7FFD) hw_cart_prg32(v & 1);
            else if (a == 0x7FFE) hw_cart_chr4(0, v & 15);
            else if (a == 0x7FFF) hw_cart_chr4(1, v & 15);
        }
        return 0;
    case BOARD_CALTRON_6IN1:
        if (a >= 0x6000 && a < 0x6800) {
            // The address carries everything: A0 to A2 the PRG bank, A3 to A4 the outer CHR bits,
            // A5 the mirroring.
            c.prg = a & 7;
            c.chr0 = (a >> 3) & 3;
            c.mirroring = (a & 0x20) ? 0 : 1;
            caltron_map();
            return 1;
        }
        return 0;
    case BOARD_NINA_003_006:
    case BOARD_SACHEN_3015:
        // Matches $4000 to $5FFF with A8 set, e.g. $4100 or $5F00.
        if ((a & 0xE100) == 0x4100) {
            c.latch = v;
            hw_cart_prg32((v >> 3) & 1);
            hw_cart_chr8(v & 7);
            return 1;
        }
        return 0;
    case BOARD_JALECO_JF13:
        if (a >= 0x6000 && a < 0x7000) {
            hw_cart_prg32((v >> 4) & 3);
            // Bit 6 adds 4 to the CHR bank. For example, $43 maps CHR bank 7 and PRG bank 0.
            hw_cart_chr8((v & 3) + ((v >> 4) & 4));
        }
        // The whole $6000 to $7FFF range is consumed, though only $6000 to $6FFF remaps.
        return a >= 0x6000;
    case BOARD_J87:
        if (a >= 0x6000) {
            // The two low bits are swapped, so 1 selects bank 2.
            hw_cart_chr8(((v & 1) << 1) | ((v >> 1) & 1));
            return 1;
        }
        return 0;
    case BOARD_JALECO_JF10:
        if (a >= 0x6000) {
            hw_cart_chr8(v);
            return 1;
        }
        return 0;
    case BOARD_HES:
        if ((a & 0xE100) == 0x4100) {
            c.latch = v;
            hw_cart_prg32((v >> 3) & 7);
            // Bits 3 to 5 give PRG, the low 3 bits give CHR with bit 6 adding 8, and bit 7 gives
            // mirroring.
            hw_cart_chr8((v & 7) + ((v >> 3) & 8));
            c.mirroring = v >> 7;
            return 1;
        }
        return 0;
    case BOARD_JALECO_JF11_14:
        if (a >= 0x6000) {
            hw_cart_prg32((v >> 4) & 3);
            hw_cart_chr8(v & 15);
            return 1;
        }
        return 0;
    case BOARD_SUNSOFT1:
        if (a >= 0x6000) {
            hw_cart_chr4(0, v & 7);
            hw_cart_chr4(1, ((v >> 4) & 3) + 4);
            return 1;
        }
        return 0;
    default: return 0;
    }
}

void board_discrete_write(uint16_t a, uint8_t v)
{
    hw_cart_record &c = hw_cart;
    // Read before any remap, so bus conflicts see the bank mapped at the time of the write.
    uint8_t rom = hw_cart_window_byte(a);
    // Submapper 2 adds bus conflicts only for UxROM, CNROM and AxROM; the other cases that AND
    // with rom always do.
    int conflict2 = c.hdr_submapper == 2;
    switch (c.board) {
    case BOARD_UXROM:
        if (conflict2) v &= rom;
        c.latch = v;
        hw_cart_prg16(0, v);
        break;
    case BOARD_CNROM:
        if (conflict2) v &= rom;
        c.latch = v;
        hw_cart_chr8(v);
        break;
    case BOARD_AXROM:
        if (conflict2) v &= rom;
        c.latch = v;
        hw_cart_prg32(v & 7);
        c.mirroring = (v & 0x10) ? 3 : 2;
        break;
    case BOARD_COLOR_DREAMS:
    case BOARD_DEATH_RACE:
        // Death Race forces bit 0 before the conflict AND.
        if (c.board == BOARD_DEATH_RACE) v |= 1;
        v &= rom;
        hw_cart_prg32(v & 3);
        hw_cart_chr8(v >> 4);
        break;
    case BOARD_CPROM:
        v &= rom;
        hw_cart_chr4(1, v & 3);
        break;
    case BOARD_BNROM:
        if (!nina001()) {
            v &= rom;
            hw_cart_prg32(v);
        }
        break;
    case BOARD_NTDEC_2722:
        // $8000 to $9FFF stops and clears the timer, and $A000 to $BFFF starts it. $E000 up
        // selects 8 KB window 2, and $C000 to $DFFF is ignored.
        if (a < 0xA000) {
            c.irq_enable = c.irq_out = 0;
            c.irq_counter16 = 0;
        } else if (a < 0xC000) {
            // The one-cycle delay is set only when the timer goes from stopped to running.
            if (c.irq_enable == 0) c.last_write = hw.cycles + 1;
            c.irq_enable = 1;
        } else if (a >= 0xE000) {
            c.prg = v & 7;
            hw_cart_prg8(2, v & 7);
        }
        break;
    case BOARD_CALTRON_6IN1:
        if (c.prg & 4) {
            c.latch = (v & rom) & 3;
            caltron_map();
        }
        break;
    case BOARD_GXROM:
        c.latch = v;
        hw_cart_prg32((v >> 4) & 3);
        hw_cart_chr8(v & 3);
        break;
    case BOARD_BANDAI_74161:
    case BOARD_BANDAI_74161_1SCREEN:
        v &= rom;
        // The single-screen board keeps only 3 PRG bits, since bit 7 sets its mirroring.
        hw_cart_prg16(0, (v >> 4) & (c.board == BOARD_BANDAI_74161_1SCREEN ? 7 : 15));
        hw_cart_chr8(v & 15);
        if (c.board == BOARD_BANDAI_74161_1SCREEN) c.mirroring = (v & 0x80) ? 3 : 2;
        break;
    case BOARD_CAMERICA:
        // $C000 up switches PRG. Mirroring comes from $9000 to $9FFF for iNES headers, or from
        // $8000 to $9FFF for NES 2.0 submapper 1; other writes are ignored.
        if (a >= 0xC000) hw_cart_prg16(0, v & 15);
        else if ((c.hdr_nes2 && c.hdr_submapper == 1 && a < 0xA000) || (!c.hdr_nes2 && a >= 0x9000 && a < 0xA000))
            c.mirroring = (v & 0x10) ? 3 : 2;
        break;
    case BOARD_JALECO_JF17:
    case BOARD_JALECO_JF19:
        v &= rom;
        // Banks switch only when bit 7 (PRG) or bit 6 (CHR) rises from the previous write. For
        // example, $85 then $86 switches only to bank 5. JF17 switches the first window and JF19
        // the second.
        if ((v & 0x80) && !(c.latch & 0x80)) hw_cart_prg16(c.board == BOARD_JALECO_JF17 ? 0 : 1, v & 15);
        if ((v & 0x40) && !(c.latch & 0x40)) hw_cart_chr8(v & 15);
        c.latch = v;
        break;
    case BOARD_IREM_LROG017:
        v &= rom;
        irem77_map(v);
        break;
    case BOARD_IREM_74HC161:
        v &= rom;
        hw_cart_prg16(0, v & 7);
        hw_cart_chr8(v >> 4);
        // Submapper 3 takes mirroring straight from bit 3; the others choose code 3 or 2.
        if (c.hdr_submapper == 3) c.mirroring = (v >> 3) & 1;
        else c.mirroring = (v & 8) ? 3 : 2;
        break;
    case BOARD_SUNSOFT2_S3:
        v &= rom;
        hw_cart_prg16(0, (v >> 4) & 7);
        hw_cart_chr8((v & 7) + ((v >> 4) & 8));
        c.mirroring = (v & 8) ? 3 : 2;
        break;
    case BOARD_SUNSOFT2_S3R:
        v &= rom;
        hw_cart_prg16(0, (v >> 4) & 7);
        c.ctrl = v & 1;
        // Bit 0 enables CHR reads and, with CHR RAM, CHR writes.
        for (int i = 0; i < 8; i++) c.chr_writable[i] = (v & 1) && c.chr_is_ram;
        break;
    case BOARD_UN1ROM:
        v &= rom;
        hw_cart_prg16(0, (v >> 2) & 7);
        break;
    case BOARD_OEKA_KIDS:
        v &= rom;
        hw_cart_prg32(v & 3);
        c.ctrl = v & 4;
        oeka_chr();
        break;
    case BOARD_IREM_TAM_S1:
        // Only $8000 to $BFFF writes count; they switch the second window while the first stays on
        // the last bank.
        if (a < 0xC000) {
            c.latch = v;
            hw_cart_prg16(1, v & 31);
            c.mirroring = v >> 7;
        }
        break;
    case BOARD_SACHEN_SA008A:
        v &= rom;
        hw_cart_prg32((v >> 3) & 1);
        hw_cart_chr8(v & 7);
        break;
    case BOARD_CRAZY_CLIMBER:
        v &= rom;
        hw_cart_prg16(1, v & 7);
        break;
    // The latch only gates CHR reads, see board_discrete_chr_read.
    case BOARD_CNROM_PROTECT: c.latch = v & rom; break;
    case BOARD_ACTIVE_ENTERPRISES: action52(a, v); break;
    case BOARD_CAMERICA_QUATTRO:
        if (a >= 0xC000) c.prg = v & 3;
        else if (c.hdr_submapper == 1) c.ctrl = (uint8_t)((v & 8) + ((v >> 2) & 4));
        else c.ctrl = (v >> 1) & 12;
        quattro_map();
        break;
    default: break;
    }
}

void board_discrete_cpu_clock(void)
{
    hw_cart_record &c = hw_cart;
    if (!c.irq_enable || hw.cycles == c.last_write) return;
    // Counts up from 0 and raises the IRQ once on reaching 4096, then stops until cleared; it
    // skips the cycle that last_write marks.
    if (c.irq_counter16 < 4096 && ++c.irq_counter16 == 4096) c.irq_out = 1;
}

void board_discrete_ppu_addr(uint16_t addr)
{
    hw_cart_record &c = hw_cart;
    int inside = addr >= 0x2000 && addr < 0x3000;
    int was = c.pattern_addr >= 0x2000 && c.pattern_addr < 0x3000;
    // Only entering $2000 to $2FFF from outside latches chr0 from address bits 8 and 9; staying
    // inside changes nothing.
    if (inside && !was) {
        c.chr0 = (addr >> 8) & 3;
        oeka_chr();
    }
    c.pattern_addr = addr;
}

int board_discrete_chr_read(uint16_t addr, uint8_t *value)
{
    const hw_cart_record &c = hw_cart;
    if (c.board == BOARD_SUNSOFT2_S3R) {
        // With CHR disabled, the low address byte is read back as data.
        if (c.ctrl) return 0;
        *value = (uint8_t)addr;
        return 1;
    }
    if (c.board == BOARD_CNROM_PROTECT) {
        int enabled;
        // Submapper 4 and up enables CHR when the latch's low two bits plus 4 equal the submapper.
        // Lower submappers enable it after more than two PPU data reads; while disabled, reads
        // return the address with bit 0 set.
        if (c.hdr_submapper >= 4) enabled = (c.latch & 3) + 4 == c.hdr_submapper;
        else enabled = c.ppu_data_reads > 2;
        if (enabled) return 0;
        *value = (uint8_t)(addr | 1);
        return 1;
    }
    return 0;
}
