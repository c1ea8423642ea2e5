// The cartridge layer: the global record hw_cart, the table of supported
// boards (made from the rows of HW_BOARDS, cart.h), the generic window
// helpers, power-on, and every hw_cart_* hook the bus, clock, PPU and mixer
// call.  Each hook is a switch on the board family (hw_board_family, cart.h)
// or the number of a lone board; boards a hook does not concern get the
// generic action.  Where a per-access hook spells out the boards of a family
// as case labels, the checks at the end of this file hold the labels to the
// rows.  Board logic lives in the family files (board_mmc1.cpp,
// board_discrete.cpp, ...).
#include "machine/boards/cart.h"
#include "machine/fds/fds.h"
#include "machine/hw.h"
#include "machine/trace.h"

#include <cstring>

// The single cartridge record that every hook in this file reads and writes. hw_cart_power_on
// clears it from the field shift to its end, so only the fields laid out before shift keep their
// values across power-on. Power-on reads board and the hdr_* fields after that clear.
hw_cart_record hw_cart;

// Each HW_BOARDS entry becomes one row holding the board enumerator, its text, the ppu_watch flag,
// the default WRAM flag and the iNES 1 RAM rule. The number, family and nametable columns are
// dropped here; row_steers_nt below rebuilds the last of these. The table is constexpr so the
// static_asserts at the end of the file can walk it at compile time.
constexpr hw_mapper_row MAPPERS[] = {
#define MAPPERS_ROW(name, number, text, watch, wram, ines1, family, nt)                                                \
    {BOARD_##name, text, watch, wram, HW_INES1_WRAM_##ines1},
    HW_BOARDS(MAPPERS_ROW)
#undef MAPPERS_ROW
};
// Taken from the array's size, so the count follows the rows with no upkeep.
const int hw_mapper_count = (int)(sizeof MAPPERS / sizeof MAPPERS[0]);

// Linear search for the first row whose board matches; returns nullptr when the board has no row.
// None of the per-access hooks below call it. Power-on looks the row up once and copies ppu_watch
// and the WRAM flag into hw_cart.
static const hw_mapper_row *find_row(int board)
{
    for (int i = 0; i < hw_mapper_count; i++)
        if (MAPPERS[i].board == board) return &MAPPERS[i];
    return nullptr;
}

// Nonzero exactly when the board has a row in MAPPERS.
int hw_cart_supports(int board) { return find_row(board) != nullptr; }

const char *hw_cart_mapper_name(int board)
{
    const hw_mapper_row *row = find_row(board);
    // A board without a row still gets a string, the fixed text "unsupported".
    return row ? row->name : "unsupported";
}

// Returns the default PRG RAM size in bytes for an iNES 1 header, chosen by the row's ines1_wram
// rule. A board without a row falls to HW_INES1_WRAM_NONE and gets 0. For example, a row marked
// 8K_BATTERY yields 8192 only when battery is nonzero. A row marked 8K_CHR_BANKS yields 8192 for
// chr_banks 2 and 0 for chr_banks 1.
uint64_t nes_ines1_default_wram(uint32_t board, int battery, uint8_t chr_banks)
{
    const hw_mapper_row *row = find_row((int)board);
    switch (row ? row->ines1_wram : (uint8_t)HW_INES1_WRAM_NONE) {
    case HW_INES1_WRAM_8K: return 8 * 1024;
    case HW_INES1_WRAM_32K: return 32 * 1024;
    case HW_INES1_WRAM_64K: return 64 * 1024;
    case HW_INES1_WRAM_8K_BATTERY: return battery ? 8 * 1024 : 0;
    case HW_INES1_WRAM_8K_CHR_BANKS: return chr_banks > 1 ? 8 * 1024 : 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------- windows

void hw_cart_prg8(int quarter, uint32_t bank)
{
    // Maps an 8 KiB PRG bank into one quarter of the eight 4 KiB windows that (addr >> 12) & 7
    // selects. It fills prg_off[quarter*2] and prg_off[quarter*2+1] with the byte offsets of 4 KiB
    // pages bank*2 and bank*2+1. The mask wraps bank numbers onto the page count when that count
    // is a power of two. With 16 pages (64 KiB), quarter 3 and bank 9 give pages 18&15=2 and
    // 19&15=3, which are offsets 0x2000 and 0x3000.
    for (int i = 0; i < 2; i++) {
        int w = quarter * 2 + i;
        // With no PRG pages there is nothing to mask against, so both windows are marked open
        // instead, and hw_cart_window_byte then returns the data bus for them.
        if (hw_cart.prg_pages_4k == 0) {
            hw_cart.prg_off[w] = HW_PRG_OPEN;
            continue;
        }
        hw_cart.prg_off[w] = ((bank * 2 + i) & (hw_cart.prg_pages_4k - 1)) * 4096u;
    }
}

void hw_cart_prg16(int half, uint32_t bank)
{
    // A 16 KiB bank is two 8 KiB banks. For example, half 1 with bank 3 fills quarters 2 and 3
    // with 8 KiB banks 6 and 7, which are 4 KiB pages 12 to 15.
    hw_cart_prg8(half * 2, bank * 2);
    hw_cart_prg8(half * 2 + 1, bank * 2 + 1);
}

void hw_cart_prg32(uint32_t bank)
{
    // A 32 KiB bank is two 16 KiB banks and covers all four quarters. Bank 0 on a 16 KiB ROM (4
    // pages) fills the windows with pages 0,1,2,3,0,1,2,3, so the ROM appears twice.
    hw_cart_prg16(0, bank * 2);
    hw_cart_prg16(1, bank * 2 + 1);
}

void hw_cart_chr1(int window, uint32_t bank)
{
    // Sets one of the eight 1 KiB CHR windows, which hw_cart_chr_read picks by (addr >> 10) & 7,
    // to the byte offset of 1 KiB page bank, wrapped by the page-count mask. With no CHR pages the
    // offset becomes 0 rather than open. For example, with 32 pages, bank 40 becomes 40&31=8,
    // offset 0x2000.
    uint32_t pages = hw_cart.chr_pages_1k;
    hw_cart.chr_off[window] = pages ? (bank & (pages - 1)) * 1024u : 0;
}

void hw_cart_chr4(int half, uint32_t bank)
{
    // A 4 KiB bank is four consecutive 1 KiB pages. For example, half 1 with bank 2 sets windows 4
    // to 7 to pages 8 to 11.
    for (int i = 0; i < 4; i++) hw_cart_chr1(half * 4 + i, bank * 4 + i);
}

void hw_cart_chr8(uint32_t bank)
{
    // The same for all eight windows; bank 1 sets pages 8 to 15.
    for (int i = 0; i < 8; i++) hw_cart_chr1(i, bank * 8 + i);
}

// Reads a PRG byte through the 4 KiB window that bits 12 to 14 of addr select, testing the
// window's kind in the order open, RAM, ROM. A RAM window indexes prg_ram with the offset ORed
// with the low 12 address bits, and the 0x1FFFF mask keeps that index to 17 bits. A ROM window
// indexes prg_rom directly, so it relies on the offsets placed in prg_off already lying inside the
// ROM.
uint8_t hw_cart_window_byte(uint16_t addr)
{
    uint32_t w = hw_cart.prg_off[(addr >> 12) & 7];
    // The open test comes first, so an open window never touches memory, whatever else its offset
    // holds.
    if (w & HW_PRG_OPEN) return hw.data_bus;
    if (w & HW_PRG_RAM) return hw_cart.prg_ram[(w | (addr & 0xFFF)) & 0x1FFFF];
    return hw_cart.prg_rom[w | (addr & 0xFFF)];
}

// ---------------------------------------------------------------- power-on

static constexpr int cpu_clock_board(unsigned board, int submapper)
{
    // Decides whether the board needs per-cycle work from hw_cart_cpu_clock; power-on stores the
    // answer as cpu_clock. It is constexpr so the checks at the end can call it, with submapper 0.
    // MMC5, VRC6/VRC7 and Bandai boards are always clocked, and other families ask their
    // predicate. Outside those families only NTDEC 2722 is clocked. FDS therefore gets 0 here, and
    // is instead marked with late_clock and clocked by hw_cart_cpu_clock_late.
    switch (hw_board_family(board)) {
    case HW_FAMILY_MMC5:
    case HW_FAMILY_VRC67:
    case HW_FAMILY_BANDAI: return 1;
    case HW_FAMILY_MMC3: return hw_mmc3_cpu_clocked(board);
    // A VRC board is clocked only when it has an IRQ. A board whose IRQ depends on the submapper
    // is also left unclocked for submapper 3.
    case HW_FAMILY_VRC: return hw_vrc_has_irq(board) && (!hw_vrc_irq_by_submapper(board) || submapper != 3);
    case HW_FAMILY_NAMCO: return hw_namco_is_163(board);
    case HW_FAMILY_SUNSOFT: return !hw_sunsoft_is_sunsoft4(board);
    case HW_FAMILY_JALECO_IREM: return hw_jaleco_irem_cpu_clocked(board);
    default: return board == BOARD_NTDEC_2722;
    }
}

// Resets the cartridge for the board and header already stored in hw_cart. Common state is set
// first, then the family's own power-on runs last, so whatever that routine sets overrides the
// defaults here. The board, header fields, memories and page counts must already be in hw_cart,
// because the window helpers and the WRAM choice read them.
void hw_cart_power_on(void)
{
    hw_cart_record &c = hw_cart;
    // Clears everything from shift to the end of the record in one step; fields before shift
    // survive.
    size_t from = offsetof(hw_cart_record, shift);
    memset((uint8_t *)&c + from, 0, sizeof c - from);
    // EXRAM is zeroed only for carts whose header has neither a battery nor PRG NVRAM. With
    // either, its contents carry over.
    if (!c.hdr_battery && c.hdr_prg_nvram == 0) memset(c.exram, 0, sizeof c.exram);
    memset(c.prg_off, 0, sizeof c.prg_off);
    memset(c.chr_off, 0, sizeof c.chr_off);
    // Each CHR window starts writable exactly when the CHR is RAM.
    for (int i = 0; i < 8; i++) c.chr_writable[i] = c.chr_is_ram;
    c.chr_ciram = 0;
    const hw_mapper_row *row = find_row(c.board);
    // A board without a row gets no PPU watch.
    c.ppu_watch = row ? row->ppu_watch : 0;
    c.cpu_clock = (uint8_t)cpu_clock_board(c.board, c.hdr_submapper);
    // Mirroring 1 comes from the header's vertical flag and makes hw_cart_nt_a10 take address bit
    // 10; mirroring 0 takes bit 11.
    c.mirroring = c.hdr_vertical ? 1 : 0;
    c.wram_off = 0;
    // With a nonzero hdr_prg_rom, WRAM is present, readable and writable exactly when
    // prg_ram_total is already nonzero. Otherwise the row's wram flag decides, and the size is set
    // here to 8192 or 0.
    if (c.hdr_prg_rom != 0) {
        uint8_t on = c.prg_ram_total != 0;
        c.wram_present = c.wram_readable = c.wram_writable = on;
    } else {
        uint8_t on = row ? row->wram : 0;
        // BNROM overrides its row: WRAM is on only with more than 8 one-KiB CHR pages. So 16 pages
        // turn it on and 8 leave it off.
        if (c.board == BOARD_BNROM) on = c.chr_pages_1k > 8;
        c.wram_present = c.wram_readable = c.wram_writable = on;
        c.prg_ram_total = on ? 8192 : 0;
    }
    // Without PRG NVRAM all of prg_ram is zeroed. With it, only the first hdr_prg_ram bytes are
    // zeroed, clamped to the array size, and any bytes beyond are left as they were.
    if (c.hdr_prg_nvram == 0) memset(c.prg_ram, 0, sizeof c.prg_ram);
    else memset(c.prg_ram, 0, c.hdr_prg_ram < sizeof c.prg_ram ? c.hdr_prg_ram : sizeof c.prg_ram);
    // A Bandai board without WRAM has it forced off after both branches above, whatever the row or
    // header said.
    if (hw_board_family(c.board) == HW_FAMILY_BANDAI && !hw_bandai_has_wram(c.board))
        c.wram_present = c.wram_readable = c.wram_writable = 0;
    // Both EEPROMs start idle, with the clock and data lines high and the bit machine cleared.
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
    // The 5B noise register is seeded with 1 rather than left cleared.
    c.s5b_lfsr = 1;
    // The VRC7 sound core is reset for every board, not only VRC7.
    vrc7_sound_reset(1);
    // FDS is the only board that uses the late clock hook.
    c.late_clock = c.board == BOARD_FDS;

    // The family power-on runs after the common defaults above, so the windows, mirroring or WRAM
    // it sets are the ones that stay.
    switch (hw_board_family(c.board)) {
    case HW_FAMILY_MMC1: board_mmc1_power_on(); break;
    case HW_FAMILY_MMC3: board_mmc3_power_on(); break;
    case HW_FAMILY_MMC5: board_mmc5_power_on(); break;
    case HW_FAMILY_VRC: board_vrc_power_on(); break;
    case HW_FAMILY_VRC67: board_vrc67_power_on(); break;
    case HW_FAMILY_NAMCO: board_namco_power_on(); break;
    case HW_FAMILY_SUNSOFT: board_sunsoft_power_on(); break;
    case HW_FAMILY_BANDAI: board_bandai_power_on(); break;
    case HW_FAMILY_MMC24:
    case HW_FAMILY_JALECO_IREM:
    case HW_FAMILY_TAITO_X1: board_misc_power_on(); break;
    case HW_FAMILY_FDS:
        // FDS maps windows 0 to 5 to prg_ram, flagged as RAM, at offsets 0x2000 to 0x7000. Windows
        // 6 and 7 go to the first 8 KiB of prg_rom at offsets 0 and 0x1000, and CHR gets bank 0.
        for (int i = 0; i < 6; i++) c.prg_off[i] = HW_PRG_RAM | (uint32_t)(0x2000 + i * 0x1000);
        c.prg_off[6] = 0;
        c.prg_off[7] = 0x1000;
        hw_cart_chr8(0);
        fds_power_on();
        break;
    default:
        // Other boards go to the discrete power-on when board_discrete_is_board accepts them. Any
        // board it rejects gets the plain layout, 32 KiB PRG bank 0 and 8 KiB CHR bank 0, wrapped
        // as hw_cart_prg32 and hw_cart_chr8 wrap.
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

// Per CPU access, so a switch on the board number like hw_cart_cpu_clock;
// the labels of each family are checked at the end of this file.
#define CPU_READ_VRC24_CASES                                                                                           \
    case BOARD_VRC4AC:                                                                                                 \
    case BOARD_VRC2A:                                                                                                  \
    case BOARD_VRC2B_VRC4EF:                                                                                           \
    case BOARD_VRC2C_VRC4BD:
// Every Namco-family row; the check at the end of the file fails the build if a label and the rows
// disagree.
#define CPU_READ_NAMCO_CASES                                                                                           \
    case BOARD_NAMCO_163:                                                                                              \
    case BOARD_NAMCO_175_340:
// Every Bandai-family row, checked the same way.
#define CPU_READ_BANDAI_CASES                                                                                          \
    case BOARD_BANDAI_FCG:                                                                                             \
    case BOARD_BANDAI_BA_JUMP2:                                                                                        \
    case BOARD_BANDAI_DATACH:                                                                                          \
    case BOARD_BANDAI_LZ93D50_24C01:
// Every Taito X1 row, checked the same way.
#define CPU_READ_TAITO_X1_CASES                                                                                        \
    case BOARD_TAITO_X1_005:                                                                                           \
    case BOARD_TAITO_X1_017:                                                                                           \
    case BOARD_TAITO_X1_005_CHR:                                                                                       \
    case BOARD_TAITO_X1_017_NES2:

// Returns 1 and stores *value when the cartridge drives the CPU read at addr, and 0 when it does
// not. Boards with their own reader return that reader's answer and never reach the WRAM path
// below. NTDEC 2722 reads ROM here. All other boards fall to the generic WRAM read from $6000 up.
int hw_cart_cpu_read(uint16_t addr, uint8_t *value)
{
    hw_cart_record &c = hw_cart;
    // clang-format off
    switch (c.board) {
    case BOARD_MMC5: return board_mmc5_cpu_read(addr, value);
    case BOARD_FDS: return fds_cpu_read(addr, value);
    CPU_READ_VRC24_CASES return board_vrc24_cpu_read(addr, value);
    CPU_READ_NAMCO_CASES return board_namco_cpu_read(addr, value);
    case BOARD_FME7: return board_fme7_cpu_read(addr, value);
    CPU_READ_BANDAI_CASES return board_bandai_cpu_read(addr, value);
    CPU_READ_TAITO_X1_CASES return board_taito_x1_cpu_read(addr, value);
    // clang-format on
    case BOARD_NTDEC_2722:
        // NTDEC 2722 answers every address from $6000 up with ROM at 0xC000 plus the low 13
        // address bits, masked to the ROM size. With 32 KiB of ROM, $6123 reads 0xC123 & 0x7FFF =
        // 0x4123. With no PRG pages it returns 0.
        if (addr >= 0x6000 && c.prg_pages_4k) {
            uint32_t size = c.prg_pages_4k * 4096u;
            *value = c.prg_rom[(0xC000u + (addr & 0x1FFF)) & (size - 1)];
            return 1;
        }
        return 0;
    default: break;
    }
    // The generic WRAM read needs WRAM present, readable and of nonzero size; the size test also
    // keeps the modulo from dividing by zero. A modulo rather than a mask lets RAM that is not a
    // power of two wrap. With 2 KiB, $6800 reads index 0x800 % 0x800 = 0, and wram_off shifts the
    // window within larger RAM.
    if (addr >= 0x6000 && c.wram_present && c.wram_readable && c.prg_ram_total) {
        *value = c.prg_ram[((addr & 0x1FFF) + c.wram_off) % c.prg_ram_total];
        return 1;
    }
    return 0;
}

// Passes each value the CPU read, with its address, to MMC5 or FDS; other boards ignore it.
void hw_cart_cpu_read_snoop(uint16_t addr, uint8_t value)
{
    switch (hw_cart.board) {
    case BOARD_MMC5: board_mmc5_read_snoop(addr, value); break;
    case BOARD_FDS: fds_hle_snoop(addr, value); break;
    default: break;
    }
}

// Families whose writer takes every address return at once. VRC2/VRC4 writes below $8000 and Namco
// writes return only when their handler claims them. Anything left goes below $8000 to the
// discrete low-write hook and then WRAM, or from $8000 to the family's register writer.
void hw_cart_cpu_write(uint16_t addr, uint8_t value)
{
    hw_cart_record &c = hw_cart;
    switch (hw_board_family(c.board)) {
    case HW_FAMILY_MMC5: board_mmc5_write(addr, value); return;
    case HW_FAMILY_FDS: fds_cpu_write(addr, value); return;
    case HW_FAMILY_VRC:
        // A VRC2/VRC4 write below $8000 that board_vrc24_write_low declines falls through to the
        // discrete hook and WRAM. VRC writes from $8000 go to board_vrc_write below.
        if (hw_vrc_is_vrc24(c.board) && addr < 0x8000 && board_vrc24_write_low(addr, value)) return;
        break;
    case HW_FAMILY_NAMCO:
        if (board_namco_write(addr, value)) return;
        break;
    case HW_FAMILY_BANDAI: board_bandai_write(addr, value); return;
    case HW_FAMILY_TAITO_X1: board_taito_x1_write(addr, value); return;
    default: break;
    }
    if (addr < 0x8000) {
        // Every board that reaches here offers low writes to board_discrete_write_low first. Only
        // when it declines does the write land in WRAM, with the same present, writable and
        // nonzero-size tests and the same wrapping as hw_cart_cpu_read.
        if (board_discrete_write_low(addr, value)) return;
        if (addr >= 0x6000 && c.wram_present && c.wram_writable && c.prg_ram_total)
            c.prg_ram[(c.wram_off + (addr & 0x1FFF)) % c.prg_ram_total] = value;
        return;
    }
    // Register writes from $8000 go to the family writer. Unlisted families, including any Namco
    // write that board_namco_write declined, go to board_discrete_write.
    switch (hw_board_family(c.board)) {
    case HW_FAMILY_MMC1: board_mmc1_write(addr, value); break;
    case HW_FAMILY_MMC3: board_mmc3_write(addr, value); break;
    case HW_FAMILY_VRC: board_vrc_write(addr, value); break;
    case HW_FAMILY_VRC67: board_vrc67_write(addr, value); break;
    case HW_FAMILY_SUNSOFT: board_sunsoft_write(addr, value); break;
    case HW_FAMILY_MMC24:
    case HW_FAMILY_JALECO_IREM: board_misc_write(addr, value); break;
    default: board_discrete_write(addr, value); break;
    }
}

// Per CPU cycle, so a switch on the board number, which compiles to fewer
// instructions than the family switch.  Each family's labels are its
// members that cpu_clock_board clocks (checked at the end of this file).
#define CLOCK_DISCRETE_CASES case BOARD_NTDEC_2722:
#define CLOCK_MMC5_CASES     case BOARD_MMC5:
#define CLOCK_VRC_CASES                                                                                                \
    case BOARD_VRC4AC:                                                                                                 \
    case BOARD_VRC2B_VRC4EF:                                                                                           \
    case BOARD_VRC2C_VRC4BD:                                                                                           \
    case BOARD_VRC3:
#define CLOCK_NAMCO_CASES case BOARD_NAMCO_163:
#define CLOCK_SUNSOFT_CASES                                                                                            \
    case BOARD_SUNSOFT3:                                                                                               \
    case BOARD_FME7:
#define CLOCK_BANDAI_CASES                                                                                             \
    case BOARD_BANDAI_FCG:                                                                                             \
    case BOARD_BANDAI_BA_JUMP2:                                                                                        \
    case BOARD_BANDAI_DATACH:                                                                                          \
    case BOARD_BANDAI_LZ93D50_24C01:
#define CLOCK_JALECO_IREM_CASES                                                                                        \
    case BOARD_JALECO_SS88006:                                                                                         \
    case BOARD_IREM_H3001:
#define CLOCK_VRC67_CASES                                                                                              \
    case BOARD_VRC6A:                                                                                                  \
    case BOARD_VRC6B:                                                                                                  \
    case BOARD_VRC7:

// Runs the board's per-cycle work. The labelled boards are exactly those that cpu_clock_board
// clocks with submapper 0, excluding boards hw_mmc3_cpu_clocked claims. Every unlisted board goes
// to the default, which clocks it only if hw_mmc3_cpu_clocked says so. Because the checks use
// submapper 0, a VRC board that power-on leaves unclocked for submapper 3 still has its label
// here.
void hw_cart_cpu_clock(void)
{
    // clang-format off
    switch (hw_cart.board) {
    CLOCK_DISCRETE_CASES board_discrete_cpu_clock(); break;
    CLOCK_MMC5_CASES board_mmc5_cpu_clock(); break;
    CLOCK_VRC_CASES board_vrc_cpu_clock(); break;
    CLOCK_NAMCO_CASES board_namco_cpu_clock(); break;
    CLOCK_SUNSOFT_CASES board_sunsoft_cpu_clock(); break;
    CLOCK_BANDAI_CASES board_bandai_cpu_clock(); break;
    CLOCK_JALECO_IREM_CASES board_misc_cpu_clock(); break;
    CLOCK_VRC67_CASES board_vrc67_cpu_clock(); break;
    default:
        if (hw_mmc3_cpu_clocked(hw_cart.board)) board_mmc3_cpu_clock();
        break;
    }
    // clang-format on
}

// The late per-cycle hook, for FDS only, matching the late_clock flag that power-on sets.
void hw_cart_cpu_clock_late(void)
{
    switch (hw_cart.board) {
    case BOARD_FDS: fds_cpu_clock(); break;
    default: break;
    }
}

// MMC5 and FDS compute their own IRQ line; every other board reports whether irq_out is nonzero,
// as 1 or 0.
int hw_cart_irq(void)
{
    switch (hw_cart.board) {
    case BOARD_MMC5: return board_mmc5_irq();
    case BOARD_FDS: return fds_irq();
    default: break;
    }
    return hw_cart.irq_out != 0;
}

// ---------------------------------------------------------------- PPU side

// The boards that watch the PPU address, by family: the MMC3-family boards
// whose IRQ counter follows PPU A12 (hw_mmc3_counts_a12), MMC1 (its PRG
// outer bank), Oeka Kids and the Bandai boards of hw_bandai_watches_ppu.
// Spelled out, the switch compiles as the plain board switch it was, where
// a call of hw_mmc3_counts_a12 in its default cost the port's frames time
// (same instructions, slower code).  Together the labels are the boards
// whose row sets ppu_watch (checked at the end of this file).
#define MMC3_A12_CASES                                                                                                 \
    case BOARD_MMC3:                                                                                                   \
    case BOARD_TAITO_TC0690:                                                                                           \
    case BOARD_RAMBO1:                                                                                                 \
    case BOARD_TXSROM:                                                                                                 \
    case BOARD_TQROM:                                                                                                  \
    case BOARD_TENGEN_800037:

// Both MMC1 boards; the check at the end ties these to the MMC1-family rows.
#define PPU_WATCH_MMC1_CASES                                                                                           \
    case BOARD_MMC1:                                                                                                   \
    case BOARD_MMC1A:
// Oeka Kids is the one discrete board here. Its label has no check of its own, only the union
// check over all watch labels.
#define PPU_WATCH_DISCRETE_CASES case BOARD_OEKA_KIDS:
// The Bandai boards for which hw_bandai_watches_ppu holds, as checked at the end of the file.
#define PPU_WATCH_BANDAI_CASES                                                                                         \
    case BOARD_BANDAI_BA_JUMP2:                                                                                        \
    case BOARD_BANDAI_DATACH:

// Per PPU address change, so a switch on the board number like
// hw_cart_cpu_clock.
void hw_cart_ppu_addr_watched(uint16_t addr)
{
    // clang-format off
    switch (hw_cart.board) {
    // Each labelled board receives the new PPU address and any other board ignores it. The union
    // check ties these labels to the rows' ppu_watch.
    PPU_WATCH_MMC1_CASES board_mmc1_ppu_addr(addr); break;
    PPU_WATCH_DISCRETE_CASES board_discrete_ppu_addr(addr); break;
    PPU_WATCH_BANDAI_CASES board_bandai_ppu_addr(addr); break;
    MMC3_A12_CASES board_mmc3_ppu_addr(addr); break;
    default: break;
    }
    // clang-format on
}

// Passes the PPU read strobe to MMC5 and to the MMC2/MMC4 family; other boards ignore it.
void hw_cart_ppu_rd(int strobe)
{
    switch (hw_board_family(hw_cart.board)) {
    case HW_FAMILY_MMC5: board_mmc5_ppu_rd(strobe); break;
    case HW_FAMILY_MMC24: board_mmc24_ppu_rd(strobe); break;
    default: break;
    }
}

void hw_cart_ppu_data_read(uint16_t addr)
{
    (void)addr;
    // Counts PPU data reads for the protected CNROM board only, stopping at 255 so the count does
    // not wrap; addr is unused.
    if (hw_cart.board == BOARD_CNROM_PROTECT && hw_cart.ppu_data_reads < 255) hw_cart.ppu_data_reads++;
}

// Per pattern fetch on the boards of hw_cart_on_ppu_reads, so a switch on
// the board number like hw_cart_cpu_clock.
uint8_t hw_cart_chr_read(uint16_t addr)
{
    // MMC5 supplies CHR bytes itself. MMC2 and MMC4 see the fetch address first and then read
    // normally. Sunsoft 2 (S3R) and the protected CNROM may supply the byte, and otherwise also
    // read normally.
    hw_cart_record &c = hw_cart;
    switch (c.board) {
    case BOARD_MMC5: return board_mmc5_chr_read(addr);
    case BOARD_MMC2:
    case BOARD_MMC4: board_mmc24_chr_watch(addr); break;
    case BOARD_SUNSOFT2_S3R:
    case BOARD_CNROM_PROTECT: {
        uint8_t v;
        if (board_discrete_chr_read(addr, &v)) return v;
        break;
    }
    default: break;
    }
    // Without CHR memory, every pattern read returns 0.
    if (!c.chr_mem) return 0;
    // The index is the window's offset ORed with the low 10 address bits. Offsets set by
    // hw_cart_chr1 are already wrapped to the page count, while CHR RAM with a known size is
    // wrapped again here. For 8 KiB of RAM, index 0x2400 becomes 0x400 by the mask. For 6 KiB
    // (0x1800, not a power of two), index 0x1C00 becomes 0x400 by the modulo.
    uint32_t i = c.chr_off[(addr >> 10) & 7] | (addr & 0x3FF);
    if (c.chr_is_ram && c.chr_size) {
        uint32_t size = c.chr_size;   // RAM sizes are nearly always powers of two: no division then
        i = (size & (size - 1)) == 0 ? i & (size - 1) : i % size;
    }
    return c.chr_mem[i];
}

// Gives the CHR index that a fetch of addr would use, without reading memory. MMC5 uses its own
// mapping; other boards use the window offset plus the low 10 bits, with none of the RAM wrapping
// that hw_cart_chr_read applies.
uint32_t hw_cart_mmc5_chr_index(uint16_t addr)
{
    if (hw_cart.board == BOARD_MMC5) return board_mmc5_chr_index(addr);
    return hw_cart.chr_off[(addr >> 10) & 7] | (addr & 0x3FF);
}

// Returns nonzero when the board handles the nametable read at addr itself. Only MMC5, VRC6, Namco
// 163 and Sunsoft 4 can, and do_read and value pass straight to their handlers. VRC7, the other
// Namco and Sunsoft boards, and every other board return 0.
int hw_cart_nt_read(uint16_t addr, int do_read, uint8_t *value)
{
    unsigned board = hw_cart.board;
    switch (hw_board_family(board)) {
    case HW_FAMILY_MMC5: return board_mmc5_nt_read(addr, do_read, value);
    case HW_FAMILY_VRC67: return hw_vrc67_is_vrc6(board) ? board_vrc6_nt_read(addr, do_read, value) : 0;
    case HW_FAMILY_NAMCO: return hw_namco_is_163(board) ? board_namco_nt_read(addr, do_read, value) : 0;
    case HW_FAMILY_SUNSOFT: return hw_sunsoft_is_sunsoft4(board) ? board_sunsoft4_nt_read(addr, do_read, value) : 0;
    default: return 0;
    }
}

// The write counterpart, for the same four boards; 0 means the board did not take the write.
int hw_cart_nt_write(uint16_t addr, uint8_t value)
{
    unsigned board = hw_cart.board;
    switch (hw_board_family(board)) {
    case HW_FAMILY_MMC5: return board_mmc5_nt_write(addr, value);
    case HW_FAMILY_VRC67: return hw_vrc67_is_vrc6(board) ? board_vrc6_nt_write(addr, value) : 0;
    case HW_FAMILY_NAMCO: return hw_namco_is_163(board) ? board_namco_nt_write(addr, value) : 0;
    case HW_FAMILY_SUNSOFT: return hw_sunsoft_is_sunsoft4(board) ? board_sunsoft4_nt_write(addr, value) : 0;
    default: return 0;
    }
}

// Per nametable fetch on the boards of hw_cart_steers_nt, so a switch on
// the board number like hw_cart_cpu_clock.  Each family's labels are its
// members whose row steers the page (checked at the end of this file).
#define NT_A10_VRC67_CASES                                                                                             \
    case BOARD_VRC6A:                                                                                                  \
    case BOARD_VRC6B:
#define NT_A10_NAMCO_CASES    case BOARD_NAMCO_163:
#define NT_A10_TAITO_X1_CASES case BOARD_TAITO_X1_005_CHR:

// Returns the nametable page offset, 0 or 0x400, for a nametable address. Boards whose row steers
// the page answer through their own routine, and the rest follow mirroring. Mirroring 0 pages on
// bit 11 ($2800 gives 0x400), 1 pages on bit 10 ($2400 gives 0x400), and 2 always gives page 0.
// Mirroring 3, or any other value, always gives 0x400.
uint16_t hw_cart_nt_a10(uint16_t addr)
{
    // clang-format off
    switch (hw_cart.board) {
    // HW_MMC3_NT_CASES comes from cart.h and is checked at the end of the file like the local
    // lists.
    HW_MMC3_NT_CASES return board_mmc3_nt_a10(addr);
    NT_A10_VRC67_CASES return board_vrc6_nt_a10(addr);
    NT_A10_NAMCO_CASES return board_namco_nt_a10(addr);
    NT_A10_TAITO_X1_CASES return board_taito_nt_a10(addr);
    default: break;
    }
    // clang-format on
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
    // Returns the level of the cartridge's extra sound for the mixer. Boards without a sound chip
    // here get 0.0, including Namco boards other than the 163 and Sunsoft boards other than the
    // FME7.
    unsigned board = hw_cart.board;
    switch (hw_board_family(board)) {
    case HW_FAMILY_MMC5: return board_mmc5_audio_level();
    case HW_FAMILY_FDS: return fds_audio_level();
    case HW_FAMILY_VRC67: return board_vrc67_audio_level();
    case HW_FAMILY_NAMCO: return hw_namco_is_163(board) ? board_namco_audio_level() : 0.0;
    case HW_FAMILY_SUNSOFT: return hw_sunsoft_is_fme7(board) ? board_s5b_audio_level() : 0.0;
    default: return 0.0;
    }
}

// Nonzero for FDS, every VRC6/VRC7 board and Namco 163; 0 for every other board.
int hw_cart_famicom_only(void)
{
    unsigned board = hw_cart.board;
    switch (hw_board_family(board)) {
    case HW_FAMILY_FDS:
    case HW_FAMILY_VRC67: return 1;
    case HW_FAMILY_NAMCO: return hw_namco_is_163(board);
    default: return 0;
    }
}

// All four of these use the VRC7 sound core, whatever the board, in line with the vrc7_sound_reset
// that power-on does for every board.
uint64_t hw_cart_sound_snapshot_size(void) { return board_vrc7_sound_snapshot_size(); }
void hw_cart_sound_snapshot(uint8_t *dst) { board_vrc7_sound_snapshot(dst); }
void hw_cart_sound_restore(const uint8_t *src) { board_vrc7_sound_restore(src); }
void hw_cart_sound_reloaded(void) { board_vrc7_sound_reloaded(); }

// ---------------------------------------------------------------- questions

int hw_prg_is_rom(uint16_t addr)
{
    // Nonzero when addr is at or above $8000 and its window is neither RAM nor open; addresses
    // below $8000 never count as ROM.
    if (addr < 0x8000) return 0;
    return (hw_cart.prg_off[(addr >> 12) & 7] & (HW_PRG_RAM | HW_PRG_OPEN)) == 0;
}

// Returns 0 in two board states described below, and 1 otherwise.
int hw_prg_is_stable(void)
{
    const hw_cart_record &c = hw_cart;
    // An MMC1 board with over 64 pages (more than 256 KiB), in 4 KiB CHR mode (ctrl bit 4), gives
    // 0 when chr0 and chr1 differ in bit 4. For example, chr0 0x10 with chr1 0x00 gives 0.
    if (hw_board_family(c.board) == HW_FAMILY_MMC1 && c.prg_pages_4k > 64 && (c.ctrl & 0x10) &&
        ((c.chr0 ^ c.chr1) & 0x10))
        return 0;
    // A Bandai Jump 2 board over 256 KiB needs bit 0 of reg[0] to reg[3] to agree. Bits 1,1,0,1
    // give 0.
    if (c.board == BOARD_BANDAI_BA_JUMP2 && c.prg_pages_4k > 64) {
        int b = c.reg[0] & 1;
        for (int i = 1; i < 4; i++)
            if ((c.reg[i] & 1) != b) return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- hash, dump

static inline void fold(uint64_t &v, uint64_t item) { v = v * 131 + item; }

// fold, which all hashing here uses, computes v*131 + item in wrapping 64-bit arithmetic, so the
// hash depends on the order of items. fold_bytes folds each byte in turn. Folding 1 and then 2
// into 0 gives 1 and then 133.
static void fold_bytes(uint64_t &v, const void *p, size_t n)
{
    const uint8_t *b = (const uint8_t *)p;
    for (size_t i = 0; i < n; i++) fold(v, b[i]);
}

// Picks the boards whose VRC-style fields are hashed, and except for Taito X1 also dumped. These
// are every VRC board but VRC1, all VRC6/VRC7, Bandai and Taito X1 boards, Sunsoft 3, Irem H3001
// and NTDEC 2722. The fields are vrc_chr, the 16-bit IRQ latch and counter, the prescaler and
// mode, with last_write in the hash too.
int hw_cart_vrc_like(unsigned board)
{
    switch (hw_board_family(board)) {
    case HW_FAMILY_VRC: return board != BOARD_VRC1;
    case HW_FAMILY_VRC67:
    case HW_FAMILY_BANDAI:
    case HW_FAMILY_TAITO_X1: return 1;
    case HW_FAMILY_SUNSOFT: return board == BOARD_SUNSOFT3;
    case HW_FAMILY_JALECO_IREM: return board == BOARD_IREM_H3001;
    case HW_FAMILY_NONE: return board == BOARD_NTDEC_2722;
    default: return 0;
    }
}

// Folds the cartridge state into v and mixes v into h with rur_trace_mix. It starts with the eight
// PRG and CHR windows and the common registers, then adds the blocks of the loaded board. The fold
// order is part of the result, so moving or adding an item changes every hash.
uint64_t hw_cart_state_hash(uint64_t h)
{
    const hw_cart_record &c = hw_cart;
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) fold(v, c.prg_off[i]);
    for (int i = 0; i < 8; i++) fold(v, c.chr_off[i]);
    const uint8_t a[] = {c.mirroring, c.wram_readable, c.wram_writable, c.shift, c.shift_count,
                         c.ctrl,      c.chr0,          c.chr1,          c.prg,   c.bank_select};
    fold_bytes(v, a, sizeof a);
    fold_bytes(v, c.reg, sizeof c.reg);
    const uint8_t b[] = {c.mirror_reg, c.ram_protect, c.irq_latch, c.irq_counter, c.irq_reload,
                         c.irq_enable, c.irq_out,     c.a12,       c.latch};
    fold_bytes(v, b, sizeof b);
    int board = c.board;
    int family = hw_board_family(board);
    if (family == HW_FAMILY_MMC24 || board == BOARD_OEKA_KIDS) {
        fold(v, c.pattern_pending);
        fold(v, c.pattern_addr);
    }
    if (hw_cart_vrc_like(board)) {
        for (int i = 0; i < 8; i++) fold(v, c.vrc_chr[i]);
        fold(v, c.irq_latch16);
        fold(v, c.irq_counter16);
        // The prescaler goes through int64_t, so a negative value folds sign-extended to 64 bits;
        // -1 folds as all ones.
        fold(v, (uint64_t)(int64_t)c.irq_prescaler);
        fold(v, c.irq_mode);
        fold(v, c.last_write);
        if (family == HW_FAMILY_VRC67 && hw_vrc67_is_vrc6(board)) {
            const uint8_t *regs[3] = {c.vrc6_pulse1, c.vrc6_pulse2, c.vrc6_saw};
            for (int ch = 0; ch < 3; ch++) {
                fold_bytes(v, regs[ch], sizeof c.vrc6_pulse1);
                fold(v, c.vrc6_timer[ch]);
                fold(v, c.vrc6_step[ch]);
            }
            fold(v, c.vrc6_control);
            fold(v, c.vrc6_accumulator);
        }
    } else if (board == BOARD_MMC5) {
        // MMC5 folds, as raw bytes, the span that HW_CART_SPAN gives from mmc5_prg to fds.
        fold_bytes(v, c.mmc5_prg, HW_CART_SPAN(mmc5_prg, fds));
    }
    if (board == BOARD_FDS) v = fds_state_hash(v);
    if (board == BOARD_VRC7) {
        fold(v, c.vrc7.address);
        fold(v, c.vrc7.phase);
        fold(v, (uint64_t)(int64_t)c.vrc7.output);
        fold_bytes(v, c.vrc7.reg, sizeof c.vrc7.reg);
        v = board_vrc7_core_hash(v);
    }
    if (family == HW_FAMILY_NAMCO) {
        fold_bytes(v, c.namco_reg, HW_CART_SPAN(namco_reg, jaleco_reg));
        fold(v, c.chr_ciram);
    }
    // Jaleco SS88006 and FME7 return right after their own block, skipping the tests that follow.
    if (board == BOARD_JALECO_SS88006) {
        fold_bytes(v, c.jaleco_reg, HW_CART_SPAN(jaleco_reg, rambo_reg));
        return rur_trace_mix(h, v);
    }
    // Only boards of the RAMBO-1 kind hash rambo_reg.
    if (hw_mmc3_kind_of(board) == HW_MMC3_RAMBO1) fold_bytes(v, c.rambo_reg, HW_CART_SPAN(rambo_reg, reserved133577));
    if (board == BOARD_FME7) {
        fold_bytes(v, &c.fme7, HW_CART_SPAN(fme7, vrc7));
        return rur_trace_mix(h, v);
    }
    if (family == HW_FAMILY_BANDAI) {
        fold_bytes(v, c.eeprom, sizeof c.eeprom);
        if (board == BOARD_BANDAI_DATACH) fold_bytes(v, c.datach_bits, HW_CART_SPAN(datach_bits, exram));
    }
    return rur_trace_mix(h, v);
}

// Writes the cartridge state to f as text lines, each a name followed by its value. The board
// blocks come first: FDS, FME7 with its 5B sound, VRC7, VRC6, the VRC-style fields, and the
// MMC2/MMC4 pattern fields. Then the windows and common registers follow for every board.
void hw_cart_state_dump(FILE *f)
{
    const hw_cart_record &c = hw_cart;
    int board = c.board;
    int family = hw_board_family(board);
    if (board == BOARD_FDS) {
        fds_state_dump(f);
        fds_audio_state_dump(f);
    }
    if (board == BOARD_FME7) {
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
    if (board == BOARD_VRC7) {
        fprintf(f, "cart.vrc7.address %02X\ncart.vrc7.phase %llu\ncart.vrc7.output %d\n", c.vrc7.address,
                (unsigned long long)c.vrc7.phase, c.vrc7.output);
        for (unsigned i = 0; i < 64; i++) fprintf(f, "cart.vrc7.reg%02X %02X\n", i, c.vrc7.reg[i]);
    }
    if (family == HW_FAMILY_VRC67 && hw_vrc67_is_vrc6(board)) {
        fprintf(f, "cart.vrc6.control %u\ncart.vrc6.accumulator %u\n", c.vrc6_control, c.vrc6_accumulator);
        const uint8_t *regs[3] = {c.vrc6_pulse1, c.vrc6_pulse2, c.vrc6_saw};
        for (unsigned ch = 0; ch < 3; ch++)
            fprintf(f, "cart.vrc6.ch%u %02X %02X %02X timer=%u step=%u\n", ch, regs[ch][0], regs[ch][1], regs[ch][2],
                    c.vrc6_timer[ch], c.vrc6_step[ch]);
    }
    // Taito X1 counts as VRC-like for the hash, but its vrc_chr and IRQ fields are not dumped.
    if (hw_cart_vrc_like(board) && family != HW_FAMILY_TAITO_X1) {
        for (unsigned i = 0; i < 8; i++) fprintf(f, "cart.vrc_chr[%u] %03X\n", i, c.vrc_chr[i]);
        fprintf(f,
                "cart.irq_latch16 %04X\ncart.irq_counter16 %04X\ncart.irq_prescaler %d\n"
                "cart.irq_mode %u\n",
                c.irq_latch16, c.irq_counter16, c.irq_prescaler, c.irq_mode);
    }
    if (family == HW_FAMILY_MMC24)
        fprintf(f, "cart.pattern_pending %u\ncart.pattern_addr %04X\n", c.pattern_pending, c.pattern_addr);
    // The window offsets print in hex padded to six digits, including any flag bits they carry.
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

// ---------------------------------------------------------------- checks

// The hooks above switch on the board number where they run per access or
// per cycle: spelled out, the case labels compile as plain board switches,
// where a call of a family predicate in a default costs the port's frames
// time.  Each such list of labels is a macro that the switch and a check
// here share; the check holds the labels to the rows (HW_BOARDS) and the
// family predicates, so a board added to a family or given a property in its
// row, and not to the labels, stops the build.  A label can only name a
// row's board, so the checks go over the rows; `row` and `board` are the row
// and its number in the conditions.
#define ROWS_HOLD(...)                                                                                                 \
    [] {                                                                                                               \
        for (const hw_mapper_row &row : MAPPERS) {                                                                     \
            unsigned board = (unsigned)row.board;                                                                      \
            (void)board;                                                                                               \
            if (!(__VA_ARGS__)) return false;                                                                          \
        }                                                                                                              \
        return true;                                                                                                   \
    }()
// Works like ROWS_HOLD, but the condition must match label membership. Each row's board is run
// through a switch of the CASES labels, and the check fails for a listed board the condition
// rejects and for an unlisted board it accepts. Both macros are lambdas called at once inside the
// static_assert's constant expression.
#define CASES_HOLD(CASES, ...)                                                                                         \
    [] {                                                                                                               \
        for (const hw_mapper_row &row : MAPPERS) {                                                                     \
            unsigned board = (unsigned)row.board;                                                                      \
            bool listed = false;                                                                                       \
            switch (board) {                                                                                           \
                CASES listed = true;                                                                                   \
                break;                                                                                                 \
            default: break;                                                                                            \
            }                                                                                                          \
            if (listed != (bool)(__VA_ARGS__)) return false;                                                           \
        }                                                                                                              \
        return true;                                                                                                   \
    }()

// The rows' last column, which MAPPERS does not keep.
static constexpr int row_steers_nt(unsigned board)
{
    // Rebuilds the nt column as a switch on the row numbers, so two rows with the same number
    // would be duplicate case labels and stop the build. Numbers with no row give 0.
    switch (board) {
#define ROW_STEERS_NT(name, number, text, watch, wram, ines1, family, nt)                                              \
    case number: return nt;
        HW_BOARDS(ROW_STEERS_NT)
#undef ROW_STEERS_NT
    default: return 0;
    }
}
// Compares against the family that hw_board_family reports, the same function the hooks switch on.
static constexpr bool in_family(unsigned board, int family) { return hw_board_family(board) == family; }

// Every board of the MMC3 kinds is of the MMC3 family in its row, and the
// other way round.
static_assert(ROWS_HOLD(in_family(board, HW_FAMILY_MMC3) == (hw_cart_is_mmc3_family(board) != 0)),
              "hw_mmc3_kind_of differs from the rows' MMC3 family");

// The per-access switches: each family's labels, then each switch whole.
static_assert(CASES_HOLD(CPU_READ_VRC24_CASES, in_family(board, HW_FAMILY_VRC) && hw_vrc_is_vrc24(board)),
              "hw_cart_cpu_read: the VRC labels differ from hw_vrc_is_vrc24");
// Every Namco row has a label in CPU_READ_NAMCO_CASES, and every label names a Namco row.
static_assert(CASES_HOLD(CPU_READ_NAMCO_CASES, in_family(board, HW_FAMILY_NAMCO)),
              "hw_cart_cpu_read: the Namco labels differ from the rows");
static_assert(CASES_HOLD(CPU_READ_BANDAI_CASES, in_family(board, HW_FAMILY_BANDAI)),
              "hw_cart_cpu_read: the Bandai labels differ from the rows");
static_assert(CASES_HOLD(CPU_READ_TAITO_X1_CASES, in_family(board, HW_FAMILY_TAITO_X1)),
              "hw_cart_cpu_read: the Taito X1 labels differ from the rows");

// Clocked here means clocked with submapper 0, which cpu_clock_board consults only for VRC boards.
#define CLOCKED(family) in_family(board, family) && cpu_clock_board(board, 0)
static_assert(CASES_HOLD(CLOCK_DISCRETE_CASES, CLOCKED(HW_FAMILY_NONE)), "hw_cart_cpu_clock: discrete labels");
static_assert(CASES_HOLD(CLOCK_MMC5_CASES, CLOCKED(HW_FAMILY_MMC5)), "hw_cart_cpu_clock: MMC5 labels");
static_assert(CASES_HOLD(CLOCK_VRC_CASES, CLOCKED(HW_FAMILY_VRC)), "hw_cart_cpu_clock: VRC labels");
static_assert(CASES_HOLD(CLOCK_NAMCO_CASES, CLOCKED(HW_FAMILY_NAMCO)), "hw_cart_cpu_clock: Namco labels");
static_assert(CASES_HOLD(CLOCK_SUNSOFT_CASES, CLOCKED(HW_FAMILY_SUNSOFT)), "hw_cart_cpu_clock: Sunsoft labels");
static_assert(CASES_HOLD(CLOCK_BANDAI_CASES, CLOCKED(HW_FAMILY_BANDAI)), "hw_cart_cpu_clock: Bandai labels");
static_assert(CASES_HOLD(CLOCK_JALECO_IREM_CASES, CLOCKED(HW_FAMILY_JALECO_IREM)),
              "hw_cart_cpu_clock: Jaleco / Irem labels");
static_assert(CASES_HOLD(CLOCK_VRC67_CASES, CLOCKED(HW_FAMILY_VRC67)), "hw_cart_cpu_clock: VRC6 / VRC7 labels");
#undef CLOCKED
// Together the labels are exactly the boards that power-on clocks, apart from those the MMC3 rule
// clocks. So no clocked board is left to the default's MMC3 test by mistake.
static_assert(CASES_HOLD(CLOCK_DISCRETE_CASES CLOCK_MMC5_CASES CLOCK_VRC_CASES CLOCK_NAMCO_CASES CLOCK_SUNSOFT_CASES
                             CLOCK_BANDAI_CASES CLOCK_JALECO_IREM_CASES CLOCK_VRC67_CASES,
                         cpu_clock_board(board, 0) && !hw_mmc3_cpu_clocked(board)),
              "hw_cart_cpu_clock: a board that power-on clocks has no label");

// MMC3_A12_CASES and hw_mmc3_counts_a12 name the same boards.
static_assert(CASES_HOLD(MMC3_A12_CASES, hw_mmc3_counts_a12(board)), "MMC3_A12_CASES differs from hw_mmc3_counts_a12");
static_assert(CASES_HOLD(PPU_WATCH_MMC1_CASES, in_family(board, HW_FAMILY_MMC1)),
              "hw_cart_ppu_addr_watched: the MMC1 labels differ from the rows");
// hw_cart_watches_a12_only holds for the MMC1-family boards and for no others.
static_assert(ROWS_HOLD(in_family(board, HW_FAMILY_MMC1) == (hw_cart_watches_a12_only(board) != 0)),
              "hw_cart_watches_a12_only differs from the rows' MMC1 family");
static_assert(CASES_HOLD(PPU_WATCH_BANDAI_CASES, in_family(board, HW_FAMILY_BANDAI) && hw_bandai_watches_ppu(board)),
              "hw_cart_ppu_addr_watched: the Bandai labels differ from hw_bandai_watches_ppu");
// The union of all watch labels equals the rows with ppu_watch set, which is the only check that
// covers Oeka Kids.
static_assert(CASES_HOLD(MMC3_A12_CASES PPU_WATCH_MMC1_CASES PPU_WATCH_DISCRETE_CASES PPU_WATCH_BANDAI_CASES,
                         row.ppu_watch),
              "hw_cart_ppu_addr_watched: its labels differ from the rows' ppu_watch");

// Nametable steering: the fast paths' list, the labels of hw_cart_nt_a10
// and board_mmc3_nt_a10, and each family's predicate all follow the rows.
static_assert(ROWS_HOLD((hw_cart_steers_nt(board) != 0) == (row_steers_nt(board) != 0)),
              "hw_cart_steers_nt differs from the rows");
// A board counts when it is in the family and its row steers the nametable page.
#define STEERS(family) in_family(board, family) && row_steers_nt(board)
// HW_MMC3_NT_CASES are exactly the MMC3-family rows that steer.
static_assert(CASES_HOLD(HW_MMC3_NT_CASES, STEERS(HW_FAMILY_MMC3)), "hw_cart_nt_a10: MMC3 labels differ from the rows");
static_assert(CASES_HOLD(NT_A10_VRC67_CASES, STEERS(HW_FAMILY_VRC67) && hw_vrc67_is_vrc6(board)),
              "hw_cart_nt_a10: VRC6 labels differ from the rows");
static_assert(CASES_HOLD(NT_A10_NAMCO_CASES, STEERS(HW_FAMILY_NAMCO) && hw_namco_is_163(board)),
              "hw_cart_nt_a10: Namco labels differ from the rows");
static_assert(CASES_HOLD(NT_A10_TAITO_X1_CASES, STEERS(HW_FAMILY_TAITO_X1) && hw_taito_x1_steers_nt(board)),
              "hw_cart_nt_a10: Taito X1 labels differ from the rows");
#undef STEERS
// The four label lists together are every steering row, so no steering board falls through to the
// mirroring switch in hw_cart_nt_a10.
static_assert(CASES_HOLD(HW_MMC3_NT_CASES NT_A10_VRC67_CASES NT_A10_NAMCO_CASES NT_A10_TAITO_X1_CASES,
                         row_steers_nt(board)),
              "hw_cart_nt_a10: a board whose row steers the nametable has no label");
