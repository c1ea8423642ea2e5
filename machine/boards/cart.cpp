// The cartridge layer: the global record hw_cart, the table of supported
// boards, the generic window helpers, power-on, and every hw_cart_* hook the
// bus, clock, PPU and mixer call.  Each hook is a switch on the board number;
// boards a hook does not concern get the generic action.  Board logic lives in
// the family files (board_mmc1.cpp, board_discrete.cpp, ...).
#include "machine/boards/cart.h"
#include "machine/fds/fds.h"
#include "machine/hw.h"
#include "machine/trace.h"

#include <cstring>

hw_cart_record hw_cart;

const hw_mapper_row MAPPERS[] = {
    {20, "FDS RAM Adapter", 0, 1},
    {5, "MMC5", 0, 1},
    {69, "Sunsoft FME-7 / 5B", 0, 1},
    {19, "Namco 163", 0, 0},
    {18, "Jaleco SS88006", 0, 0},
    {64, "Tengen RAMBO-1", 1, 0},
    {158, "Tengen 800037 (RAMBO-1, CHR A17 mirroring)", 1, 0},
    {33, "Taito TC0190", 0, 0},
    {32, "Irem G-101", 0, 0},
    {65, "Irem H3001", 0, 0},
    {80, "Taito X1-005", 0, 0},
    {207, "Taito X1-005 (CHR mirroring)", 0, 0},
    {82, "Taito X1-017", 0, 0},
    {552, "Taito X1-017 (NES 2.0)", 0, 0},
    {48, "Taito TC0690", 1, 0},
    {210, "Namco 175 / 340", 0, 0},
    {68, "Sunsoft-4", 0, 1},
    {67, "Sunsoft-3", 0, 0},
    {41, "Caltron 6-in-1", 0, 0},
    {185, "CNROM + copy protection", 0, 0},
    {228, "Active Enterprises", 0, 0},
    {157, "Bandai Datach", 1, 0},
    {153, "Bandai BA-JUMP2", 1, 1},
    {16, "Bandai FCG / LZ93D50", 0, 0},
    {159, "Bandai LZ93D50 / X24C01", 0, 0},
    {85, "VRC7", 0, 1},
    {24, "VRC6a", 0, 1},
    {26, "VRC6b", 0, 1},
    {21, "VRC4a/c", 0, 1},
    {22, "VRC2a", 0, 0},
    {23, "VRC2b / VRC4e/f", 0, 1},
    {25, "VRC2c / VRC4b/d", 0, 1},
    {73, "VRC3", 0, 1},
    {31, "NSF cartridge", 0, 0},
    {40, "NTDEC 2722", 0, 0},
    {9, "MMC2", 0, 0},
    {10, "MMC4", 0, 1},
    {232, "Camerica Quattro", 0, 0},
    {184, "Sunsoft-1", 0, 0},
    {180, "Crazy Climber", 0, 0},
    {70, "Bandai 74161/7432", 0, 0},
    {78, "Irem 74HC161 / Jaleco JF-16", 0, 0},
    {89, "Sunsoft-2 (Sunsoft-3 board)", 0, 0},
    {93, "Sunsoft-2 (Sunsoft-3R board)", 0, 0},
    {97, "Irem TAM-S1", 0, 0},
    {72, "Jaleco JF-17", 0, 0},
    {92, "Jaleco JF-19", 0, 0},
    {86, "Jaleco JF-13", 0, 0},
    {101, "Jaleco JF-10 (mapper 101)", 0, 0},
    {77, "Irem LROG017", 0, 0},
    {96, "Bandai Oeka Kids", 1, 0},
    {144, "Color Dreams (Death Race)", 0, 0},
    {146, "Sachen 3015 / SA-016", 0, 0},
    {148, "Sachen SA-008-A / Tengen 800008", 0, 0},
    {152, "Bandai 74161/7432 (one-screen)", 0, 0},
    {140, "Jaleco JF-11/14", 0, 0},
    {113, "HES", 0, 0},
    {94, "UN1ROM", 0, 0},
    {87, "J87", 0, 0},
    {79, "NINA-003/006", 0, 0},
    {76, "Namco 109", 0, 0},
    {206, "DxROM", 0, 0},
    {88, "Namco 118 (CHR A16 = PPU A12)", 0, 0},
    {95, "Namco 118 (CHR A15 = CIRAM A10)", 0, 0},
    {154, "Namco 118 (CHR A16 = PPU A12, one-screen)", 0, 0},
    {75, "VRC1", 0, 0},
    {71, "Camerica", 0, 0},
    {34, "BNROM / NINA-001", 0, 0},
    {13, "CPROM", 0, 0},
    {11, "Color Dreams", 0, 0},
    {0, "NROM", 0, 0},
    {1, "MMC1", 1, 1},
    {155, "MMC1A", 1, 1},
    {2, "UxROM", 0, 0},
    {3, "CNROM", 0, 0},
    {4, "MMC3", 1, 1},
    {118, "TxSROM", 1, 1},
    {119, "TQROM", 1, 0},
    {7, "AxROM", 0, 0},
    {66, "GxROM", 0, 0},
};
const int hw_mapper_count = (int)(sizeof MAPPERS / sizeof MAPPERS[0]);
static_assert(sizeof MAPPERS / sizeof MAPPERS[0] == 80, "80 supported boards");

static const hw_mapper_row *find_row(int board)
{
    for (int i = 0; i < hw_mapper_count; i++)
        if (MAPPERS[i].board == board) return &MAPPERS[i];
    return nullptr;
}

int hw_cart_supports(int board) { return find_row(board) != nullptr; }

const char *hw_cart_mapper_name(int board)
{
    const hw_mapper_row *row = find_row(board);
    return row ? row->name : "unsupported";
}

// ---------------------------------------------------------------- windows

void hw_cart_prg8(int quarter, uint32_t bank)
{
    for (int i = 0; i < 2; i++) {
        int w = quarter * 2 + i;
        if (hw_cart.prg_pages_4k == 0) {
            hw_cart.prg_off[w] = HW_PRG_OPEN;
            continue;
        }
        hw_cart.prg_off[w] = ((bank * 2 + i) & (hw_cart.prg_pages_4k - 1)) * 4096u;
    }
}

void hw_cart_prg16(int half, uint32_t bank)
{
    hw_cart_prg8(half * 2, bank * 2);
    hw_cart_prg8(half * 2 + 1, bank * 2 + 1);
}

void hw_cart_prg32(uint32_t bank)
{
    hw_cart_prg16(0, bank * 2);
    hw_cart_prg16(1, bank * 2 + 1);
}

void hw_cart_chr1(int window, uint32_t bank)
{
    uint32_t pages = hw_cart.chr_pages_1k;
    hw_cart.chr_off[window] = pages ? (bank & (pages - 1)) * 1024u : 0;
}

void hw_cart_chr4(int half, uint32_t bank)
{
    for (int i = 0; i < 4; i++) hw_cart_chr1(half * 4 + i, bank * 4 + i);
}

void hw_cart_chr8(uint32_t bank)
{
    for (int i = 0; i < 8; i++) hw_cart_chr1(i, bank * 8 + i);
}

uint8_t hw_cart_window_byte(uint16_t addr)
{
    uint32_t w = hw_cart.prg_off[(addr >> 12) & 7];
    if (w & HW_PRG_OPEN) return hw.data_bus;
    if (w & HW_PRG_RAM) return hw_cart.prg_ram[(w | (addr & 0xFFF)) & 0x1FFFF];
    return hw_cart.prg_rom[w | (addr & 0xFFF)];
}

// ---------------------------------------------------------------- power-on

static int cpu_clock_board(int board, int submapper)
{
    switch (board) {
    case 5:
    case 16:
    case 18:
    case 19:
    case 21:
    case 24:
    case 26:
    case 40:
    case 48:
    case 64:
    case 65:
    case 67:
    case 69:
    case 73:
    case 85:
    case 153:
    case 157:
    case 158:
    case 159: return 1;
    case 23:
    case 25: return submapper != 3;
    default: return 0;
    }
}

void hw_cart_power_on(void)
{
    hw_cart_record &c = hw_cart;
    size_t from = offsetof(hw_cart_record, shift);
    memset((uint8_t *)&c + from, 0, sizeof c - from);
    if (!c.hdr_battery && c.hdr_prg_nvram == 0) memset(c.exram, 0, sizeof c.exram);
    memset(c.prg_off, 0, sizeof c.prg_off);
    memset(c.chr_off, 0, sizeof c.chr_off);
    for (int i = 0; i < 8; i++) c.chr_writable[i] = c.chr_is_ram;
    c.chr_ciram = 0;
    const hw_mapper_row *row = find_row(c.board);
    c.ppu_watch = row ? row->ppu_watch : 0;
    c.cpu_clock = (uint8_t)cpu_clock_board(c.board, c.hdr_submapper);
    c.mirroring = c.hdr_vertical ? 1 : 0;
    c.wram_off = 0;
    if (c.hdr_prg_rom != 0) {
        uint8_t on = c.prg_ram_total != 0;
        c.wram_present = c.wram_readable = c.wram_writable = on;
    } else {
        uint8_t on = row ? row->wram : 0;
        if (c.board == 34) on = c.chr_pages_1k > 8;
        c.wram_present = c.wram_readable = c.wram_writable = on;
        c.prg_ram_total = on ? 8192 : 0;
    }
    if (c.hdr_prg_nvram == 0) memset(c.prg_ram, 0, sizeof c.prg_ram);
    else memset(c.prg_ram, 0, c.hdr_prg_ram < sizeof c.prg_ram ? c.hdr_prg_ram : sizeof c.prg_ram);
    if (c.board == 16 || c.board == 157 || c.board == 159) c.wram_present = c.wram_readable = c.wram_writable = 0;
    for (int e = 0; e < 2; e++) {
        nes_eeprom &ee = c.eeprom[e];
        ee.ee_scl = 1;
        ee.ee_sda = 1;
        ee.ee_drive_low = 0;
        ee.ee_state = 0;
        ee.ee_next_state = 0;
        ee.ee_bit_count = 0;
        ee.ee_shift_reg = 0;
        ee.ee_page_mask = 0;
        ee.ee_ack_phase = 0;
        ee.ee_write_done = 0;
    }
    memset(c.datach_bits, 0, sizeof c.datach_bits);
    c.datach_bit_count = 0;
    c.datach_cycles_per_bit = 0;
    c.datach_start = 0;
    memset(c.s5b_reg, 0, sizeof c.s5b_reg);
    c.s5b_lfsr = 1;
    vrc7_sound_reset(1);
    c.late_clock = c.board == 20;

    switch (c.board) {
    case 1:
    case 155: board_mmc1_power_on(); break;
    case 4:
    case 118:
    case 119:
    case 76:
    case 88:
    case 95:
    case 154:
    case 206:
    case 33:
    case 48:
    case 64:
    case 158: board_mmc3_power_on(); break;
    case 5: board_mmc5_power_on(); break;
    case 21:
    case 22:
    case 23:
    case 25:
    case 73:
    case 75: board_vrc_power_on(); break;
    case 24:
    case 26:
    case 85: board_vrc67_power_on(); break;
    case 19:
    case 210: board_namco_power_on(); break;
    case 67:
    case 68:
    case 69: board_sunsoft_power_on(); break;
    case 16:
    case 153:
    case 157:
    case 159: board_bandai_power_on(); break;
    case 9:
    case 10:
    case 18:
    case 32:
    case 65:
    case 80:
    case 82:
    case 207:
    case 552: board_misc_power_on(); break;
    case 20:
        for (int i = 0; i < 6; i++) c.prg_off[i] = HW_PRG_RAM | (uint32_t)(0x2000 + i * 0x1000);
        c.prg_off[6] = 0;
        c.prg_off[7] = 0x1000;
        hw_cart_chr8(0);
        fds_power_on();
        break;
    default:
        if (board_discrete_is_board(c.board)) {
            board_discrete_power_on();
        } else {
            hw_cart_prg32(0);
            hw_cart_chr8(0);
        }
        break;
    }
}

// ---------------------------------------------------------------- CPU side

int hw_cart_cpu_read(uint16_t addr, uint8_t *value)
{
    hw_cart_record &c = hw_cart;
    switch (c.board) {
    case 5: return board_mmc5_cpu_read(addr, value);
    case 20: return fds_cpu_read(addr, value);
    case 21:
    case 22:
    case 23:
    case 25: return board_vrc24_cpu_read(addr, value);
    case 19:
    case 210: return board_namco_cpu_read(addr, value);
    case 69: return board_fme7_cpu_read(addr, value);
    case 16:
    case 153:
    case 157:
    case 159: return board_bandai_cpu_read(addr, value);
    case 80:
    case 82:
    case 207:
    case 552: return board_taito_x1_cpu_read(addr, value);
    case 40:
        if (addr >= 0x6000 && c.prg_pages_4k) {
            uint32_t size = c.prg_pages_4k * 4096u;
            *value = c.prg_rom[(0xC000u + (addr & 0x1FFF)) & (size - 1)];
            return 1;
        }
        return 0;
    default: break;
    }
    if (addr >= 0x6000 && c.wram_present && c.wram_readable && c.prg_ram_total) {
        *value = c.prg_ram[((addr & 0x1FFF) + c.wram_off) % c.prg_ram_total];
        return 1;
    }
    return 0;
}

void hw_cart_cpu_read_snoop(uint16_t addr, uint8_t value)
{
    switch (hw_cart.board) {
    case 5: board_mmc5_read_snoop(addr, value); break;
    case 20: fds_hle_snoop(addr, value); break;
    default: break;
    }
}

void hw_cart_cpu_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    switch (c.board) {
    case 5: board_mmc5_write(addr, value); return;
    case 20: fds_cpu_write(addr, value); return;
    case 21:
    case 22:
    case 23:
    case 25:
        if (addr < 0x8000 && board_vrc24_write_low(addr, value)) return;
        break;
    case 19:
    case 210:
        if (board_namco_write(addr, value)) return;
        break;
    case 16:
    case 153:
    case 157:
    case 159: board_bandai_write(addr, value); return;
    case 80:
    case 82:
    case 207:
    case 552: board_taito_x1_write(addr, value); return;
    default: break;
    }
    if (addr < 0x8000) {
        if (board_discrete_write_low(addr, value)) return;
        if (addr >= 0x6000 && c.wram_present && c.wram_writable && c.prg_ram_total)
            c.prg_ram[(c.wram_off + (addr & 0x1FFF)) % c.prg_ram_total] = value;
        return;
    }
    switch (c.board) {
    case 1:
    case 155: board_mmc1_write(addr, value); break;
    case 4:
    case 118:
    case 119:
    case 76:
    case 88:
    case 95:
    case 154:
    case 206:
    case 33:
    case 48:
    case 64:
    case 158: board_mmc3_write(addr, value); break;
    case 21:
    case 22:
    case 23:
    case 25:
    case 73:
    case 75: board_vrc_write(addr, value); break;
    case 67:
    case 68:
    case 69: board_sunsoft_write(addr, value); break;
    case 9:
    case 10:
    case 18:
    case 32:
    case 65: board_misc_write(addr, value); break;
    case 24:
    case 26:
    case 85: board_vrc67_write(addr, value); break;
    default: board_discrete_write(addr, value); break;
    }
}

void hw_cart_cpu_clock(void)
{
    switch (hw_cart.board) {
    case 40: board_discrete_cpu_clock(); break;
    case 5: board_mmc5_cpu_clock(); break;
    case 48:
    case 64:
    case 158: board_mmc3_cpu_clock(); break;
    case 21:
    case 23:
    case 25:
    case 73: board_vrc_cpu_clock(); break;
    case 19: board_namco_cpu_clock(); break;
    case 67:
    case 69: board_sunsoft_cpu_clock(); break;
    case 16:
    case 153:
    case 157:
    case 159: board_bandai_cpu_clock(); break;
    case 18:
    case 65: board_misc_cpu_clock(); break;
    case 24:
    case 26:
    case 85: board_vrc67_cpu_clock(); break;
    default: break;
    }
}

void hw_cart_cpu_clock_late(void)
{
    switch (hw_cart.board) {
    case 20: fds_cpu_clock(); break;
    default: break;
    }
}

int hw_cart_irq(void)
{
    switch (hw_cart.board) {
    case 5: return board_mmc5_irq();
    case 20: return fds_irq();
    default: break;
    }
    return hw_cart.irq_out != 0;
}

// ---------------------------------------------------------------- PPU side

void hw_cart_ppu_addr_watched(uint16_t addr)
{
    switch (hw_cart.board) {
    case 1:
    case 155: board_mmc1_ppu_addr(addr); break;
    case 96: board_discrete_ppu_addr(addr); break;
    case 153:
    case 157: board_bandai_ppu_addr(addr); break;
    case 4:
    case 48:
    case 64:
    case 118:
    case 119:
    case 158: board_mmc3_ppu_addr(addr); break;
    default: break;
    }
}

void hw_cart_ppu_rd(int strobe)
{
    switch (hw_cart.board) {
    case 5: board_mmc5_ppu_rd(strobe); break;
    case 9:
    case 10: board_mmc24_ppu_rd(strobe); break;
    default: break;
    }
}

void hw_cart_ppu_data_read(uint16_t addr)
{
    (void)addr;
    if (hw_cart.board == 185 && hw_cart.ppu_data_reads < 255) hw_cart.ppu_data_reads++;
}

uint8_t hw_cart_chr_read(uint16_t addr)
{
    hw_cart_record &c = hw_cart;
    switch (c.board) {
    case 5: return board_mmc5_chr_read(addr);
    case 9:
    case 10: board_mmc24_chr_watch(addr); break;
    case 93:
    case 185: {
        uint8_t v;
        if (board_discrete_chr_read(addr, &v)) return v;
        break;
    }
    default: break;
    }
    if (!c.chr_mem) return 0;
    uint32_t i = c.chr_off[(addr >> 10) & 7] | (addr & 0x3FF);
    if (c.chr_is_ram && c.chr_size) {
        uint32_t size = c.chr_size;   // RAM sizes are nearly always powers of two: no division then
        i = (size & (size - 1)) == 0 ? i & (size - 1) : i % size;
    }
    return c.chr_mem[i];
}

uint32_t hw_cart_mmc5_chr_index(uint16_t addr)
{
    if (hw_cart.board == 5) return board_mmc5_chr_index(addr);
    return hw_cart.chr_off[(addr >> 10) & 7] | (addr & 0x3FF);
}

int hw_cart_nt_read(uint16_t addr, int do_read, uint8_t *value)
{
    switch (hw_cart.board) {
    case 5: return board_mmc5_nt_read(addr, do_read, value);
    case 24:
    case 26: return board_vrc6_nt_read(addr, do_read, value);
    case 19: return board_namco_nt_read(addr, do_read, value);
    case 68: return board_sunsoft4_nt_read(addr, do_read, value);
    default: return 0;
    }
}

int hw_cart_nt_write(uint16_t addr, uint8_t value)
{
    switch (hw_cart.board) {
    case 5: return board_mmc5_nt_write(addr, value);
    case 24:
    case 26: return board_vrc6_nt_write(addr, value);
    case 19: return board_namco_nt_write(addr, value);
    case 68: return board_sunsoft4_nt_write(addr, value);
    default: return 0;
    }
}

uint16_t hw_cart_nt_a10(uint16_t addr)
{
    switch (hw_cart.board) {
    case 95:
    case 118:
    case 158: return board_mmc3_nt_a10(addr);
    case 24:
    case 26: return board_vrc6_nt_a10(addr);
    case 19: return board_namco_nt_a10(addr);
    case 207: return board_taito_nt_a10(addr);
    default: break;
    }
    switch (hw_cart.mirroring) {
    case 0: return (addr & 0x800) ? 0x400 : 0;
    case 1: return (addr & 0x400) ? 0x400 : 0;
    case 2: return 0;
    default: return 0x400;
    }
}

// ---------------------------------------------------------------- sound

double hw_cart_audio_level(void)
{
    switch (hw_cart.board) {
    case 5: return board_mmc5_audio_level();
    case 20: return fds_audio_level();
    case 24:
    case 26:
    case 85: return board_vrc67_audio_level();
    case 19: return board_namco_audio_level();
    case 69: return board_s5b_audio_level();
    default: return 0.0;
    }
}

int hw_cart_famicom_only(void)
{
    switch (hw_cart.board) {
    case 19:
    case 20:
    case 24:
    case 26:
    case 85: return 1;
    default: return 0;
    }
}

uint64_t hw_cart_sound_snapshot_size(void) { return board_vrc7_sound_snapshot_size(); }
void hw_cart_sound_snapshot(uint8_t *dst) { board_vrc7_sound_snapshot(dst); }
void hw_cart_sound_restore(const uint8_t *src) { board_vrc7_sound_restore(src); }
void hw_cart_sound_reloaded(void) { board_vrc7_sound_reloaded(); }

// ---------------------------------------------------------------- questions

int hw_prg_is_rom(uint16_t addr)
{
    if (addr < 0x8000) return 0;
    return (hw_cart.prg_off[(addr >> 12) & 7] & (HW_PRG_RAM | HW_PRG_OPEN)) == 0;
}

int hw_prg_is_stable(void)
{
    const hw_cart_record &c = hw_cart;
    if ((c.board == 1 || c.board == 155) && c.prg_pages_4k > 64 && (c.ctrl & 0x10) && ((c.chr0 ^ c.chr1) & 0x10))
        return 0;
    if (c.board == 153 && c.prg_pages_4k > 64) {
        int b = c.reg[0] & 1;
        for (int i = 1; i < 4; i++)
            if ((c.reg[i] & 1) != b) return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- hash, dump

static inline void fold(uint64_t &v, uint64_t item) { v = v * 131 + item; }

static void fold_bytes(uint64_t &v, const void *p, size_t n)
{
    const uint8_t *b = (const uint8_t *)p;
    for (size_t i = 0; i < n; i++) fold(v, b[i]);
}

static int vrc_like(int board)
{
    switch (board) {
    case 16:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 40:
    case 65:
    case 67:
    case 73:
    case 80:
    case 82:
    case 85:
    case 153:
    case 157:
    case 159:
    case 207:
    case 552: return 1;
    default: return 0;
    }
}

uint64_t hw_cart_state_hash(uint64_t h)
{
    const hw_cart_record &c = hw_cart;
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) fold(v, c.prg_off[i]);
    for (int i = 0; i < 8; i++) fold(v, c.chr_off[i]);
    const uint8_t a[] = {c.mirroring, c.wram_readable, c.wram_writable, c.shift, c.shift_count,
                         c.ctrl,      c.chr0,          c.chr1,          c.prg,   c.bank_select};
    fold_bytes(v, a, sizeof a);
    fold_bytes(v, c.reg, 8);
    const uint8_t b[] = {c.mirror_reg, c.ram_protect, c.irq_latch, c.irq_counter, c.irq_reload,
                         c.irq_enable, c.irq_out,     c.a12,       c.latch};
    fold_bytes(v, b, sizeof b);
    int board = c.board;
    if (board == 9 || board == 10 || board == 96) {
        fold(v, c.pattern_pending);
        fold(v, c.pattern_addr);
    }
    if (vrc_like(board)) {
        for (int i = 0; i < 8; i++) fold(v, c.vrc_chr[i]);
        fold(v, c.irq_latch16);
        fold(v, c.irq_counter16);
        fold(v, (uint64_t)(int64_t)c.irq_prescaler);
        fold(v, c.irq_mode);
        fold(v, c.last_write);
        if (board == 24 || board == 26) {
            const uint8_t *regs[3] = {c.vrc6_pulse1, c.vrc6_pulse2, c.vrc6_saw};
            for (int ch = 0; ch < 3; ch++) {
                fold_bytes(v, regs[ch], 3);
                fold(v, c.vrc6_timer[ch]);
                fold(v, c.vrc6_step[ch]);
            }
            fold(v, c.vrc6_control);
            fold(v, c.vrc6_accumulator);
        }
    } else if (board == 5) {
        fold_bytes(v, &c.mmc5_prg, 112);
    }
    if (board == 20) v = fds_state_hash(v);
    if (board == 85) {
        fold(v, c.vrc7.address);
        fold(v, c.vrc7.phase);
        fold(v, (uint64_t)(int64_t)c.vrc7.output);
        fold_bytes(v, c.vrc7.reg, 64);
        v = board_vrc7_core_hash(v);
    }
    if (board == 19 || board == 210) {
        fold_bytes(v, c.namco_reg, 26);
        fold(v, c.chr_ciram);
    }
    if (board == 18) {
        fold_bytes(v, c.jaleco_reg, 20);
        return rur_trace_mix(h, v);
    }
    if (board == 64 || board == 158) fold_bytes(v, c.rambo_reg, 27);
    if (board == 69) {
        fold_bytes(v, &c.fme7, 54);
        return rur_trace_mix(h, v);
    }
    if (board == 16 || board == 153 || board == 157 || board == 159) {
        fold_bytes(v, c.eeprom, 576);
        if (board == 157) fold_bytes(v, c.datach_bits, 208);
    }
    return rur_trace_mix(h, v);
}

void hw_cart_state_dump(FILE *f)
{
    const hw_cart_record &c = hw_cart;
    int board = c.board;
    if (board == 20) {
        fds_state_dump(f);
        fds_audio_state_dump(f);
    }
    if (board == 69) {
        fprintf(f,
                "cart.fme7.command %X\ncart.fme7.prg %02X %02X %02X %02X\ncart.fme7.mirror %u\n"
                "cart.fme7.irq_ctrl %02X\ncart.fme7.counter %04X\n",
                c.fme7.command, c.fme7.prg[0], c.fme7.prg[1], c.fme7.prg[2], c.fme7.prg[3], c.fme7.mirror,
                c.fme7.irq_ctrl, c.fme7.counter);
        for (unsigned i = 0; i < 8; i++) fprintf(f, "cart.fme7.chr[%u] %02X\n", i, c.fme7.chr[i]);
        fprintf(f, "cart.5b.address %02X\ncart.5b.env %u up=%u hold=%u count=%u\ncart.5b.lfsr %05X\n", c.s5b_address,
                c.s5b_env_level, c.s5b_env_up, c.s5b_env_hold, c.s5b_env_count, c.s5b_lfsr);
        for (unsigned i = 0; i < 16; i++) fprintf(f, "cart.5b.reg%X %02X\n", i, c.s5b_reg[i]);
    }
    if (board == 85) {
        fprintf(f, "cart.vrc7.address %02X\ncart.vrc7.phase %llu\ncart.vrc7.output %d\n", c.vrc7.address,
                (unsigned long long)c.vrc7.phase, c.vrc7.output);
        for (unsigned i = 0; i < 64; i++) fprintf(f, "cart.vrc7.reg%02X %02X\n", i, c.vrc7.reg[i]);
    }
    if (board == 24 || board == 26) {
        fprintf(f, "cart.vrc6.control %u\ncart.vrc6.accumulator %u\n", c.vrc6_control, c.vrc6_accumulator);
        const uint8_t *regs[3] = {c.vrc6_pulse1, c.vrc6_pulse2, c.vrc6_saw};
        for (unsigned ch = 0; ch < 3; ch++)
            fprintf(f, "cart.vrc6.ch%u %02X %02X %02X timer=%u step=%u\n", ch, regs[ch][0], regs[ch][1], regs[ch][2],
                    c.vrc6_timer[ch], c.vrc6_step[ch]);
    }
    if (vrc_like(board) && board != 80 && board != 82 && board != 207 && board != 552) {
        for (unsigned i = 0; i < 8; i++) fprintf(f, "cart.vrc_chr[%u] %03X\n", i, c.vrc_chr[i]);
        fprintf(f,
                "cart.irq_latch16 %04X\ncart.irq_counter16 %04X\ncart.irq_prescaler %d\n"
                "cart.irq_mode %u\n",
                c.irq_latch16, c.irq_counter16, c.irq_prescaler, c.irq_mode);
    }
    if (board == 9 || board == 10)
        fprintf(f, "cart.pattern_pending %u\ncart.pattern_addr %04X\n", c.pattern_pending, c.pattern_addr);
    for (int i = 0; i < 8; i++) fprintf(f, "cart.prg_off[%d] %06X\n", i, c.prg_off[i]);
    for (int i = 0; i < 8; i++) fprintf(f, "cart.chr_off[%d] %06X\n", i, c.chr_off[i]);
    fprintf(f, "cart.mirroring %02X\ncart.wram_readable %02X\ncart.wram_writable %02X\n", c.mirroring, c.wram_readable,
            c.wram_writable);
    fprintf(f,
            "cart.shift %02X\ncart.shift_count %02X\ncart.ctrl %02X\ncart.chr0 %02X\n"
            "cart.chr1 %02X\ncart.prg %02X\n",
            c.shift, c.shift_count, c.ctrl, c.chr0, c.chr1, c.prg);
    fprintf(f, "cart.bank_select %02X\n", c.bank_select);
    for (int i = 0; i < 8; i++) fprintf(f, "cart.reg[%d] %02X\n", i, c.reg[i]);
    fprintf(f,
            "cart.mirror_reg %02X\ncart.ram_protect %02X\ncart.irq_latch %02X\n"
            "cart.irq_counter %02X\ncart.irq_reload %02X\ncart.irq_enable %02X\n"
            "cart.irq_out %02X\ncart.a12 %02X\ncart.latch %02X\n",
            c.mirror_reg, c.ram_protect, c.irq_latch, c.irq_counter, c.irq_reload, c.irq_enable, c.irq_out, c.a12,
            c.latch);
}
