// The cartridge: one global record, hw_cart, holding PRG and CHR memory, the
// eight 4 KB CPU windows and eight 1 KB PPU windows that the bus and the PPU
// read through directly, the loaded header, the board number, work RAM and
// every board's registers.  The record is also the byte image of the "CART"
// save-state chunk, so its layout is fixed (checked by static_assert below).
//
// Every hw_cart_* hook is a switch on the board family (hw_board_family) or,
// on the per-cycle and per-access paths, on the board number (cart.cpp).  Board
// families keep their logic in board_<family>.cpp and are declared at the end
// of this header; a family's apply routine derives all windows afresh from
// the registers after every register change.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/hw.h"

// One serial EEPROM (24C01 / 24C02) of the Bandai boards.
struct nes_eeprom {
    uint8_t ee_data[256];   // memory, 0xFF when new
    uint16_t ee_size;       // 0 absent, 128 (24C01), 256 (24C02)
    uint8_t ee_scl;         // last SCL level
    uint8_t ee_sda;         // last SDA level seen on the bus
    uint8_t ee_drive_low;   // the chip pulls SDA low
    uint8_t ee_state;       // 0 idle .. 6 master acknowledge
    uint8_t ee_next_state;
    uint8_t ee_bit_count;
    uint8_t ee_shift_reg;
    uint8_t ee_address;
    uint8_t ee_page[4];   // buffered write bytes
    uint8_t ee_page_mask;
    uint8_t ee_page_base;
    uint8_t ee_ack_phase;
    uint8_t ee_reserved[7];
    uint64_t ee_write_done;   // CPU cycle at which the page is committed (0 none)
};
static_assert(sizeof(nes_eeprom) == 288, "nes_eeprom layout");

// One MMC5 pulse channel.
struct hw_mmc5_pulse {
    uint8_t reg0;
    uint8_t reserved1;
    uint8_t reg2;
    uint8_t reg3;
    uint8_t length;
    uint8_t duty_step;
    uint8_t env_volume;
    uint8_t env_divider;
    uint8_t env_start;
    uint8_t reserved9;
    uint16_t timer;
};
static_assert(sizeof(hw_mmc5_pulse) == 12, "hw_mmc5_pulse layout");

// The disk-system drive block (first 40 bytes: drive registers; then the
// disk-system sound unit's 180 bytes, laid out by the sound unit).
struct hw_fds_block {
    uint16_t irq_reload;
    uint16_t irq_counter;
    uint8_t irq_enabled;
    uint8_t irq_repeat;
    uint8_t disk_regs;
    uint8_t sound_regs;
    uint8_t write_data;
    uint8_t ctrl;
    uint8_t motor;
    uint8_t transfer_reset;
    uint8_t read_mode;
    uint8_t crc_control;
    uint8_t rw_start;
    uint8_t disk_irq_enabled;
    uint8_t ext_out;
    uint8_t timer_irq;
    uint8_t disk_irq;
    uint8_t transfer;
    uint8_t read_data;
    uint8_t bad_crc;
    uint8_t end_of_head;
    uint8_t gap_ended;
    uint8_t scanning;
    uint8_t prev_crc_control;
    uint8_t at_end;
    uint8_t pad27;
    uint16_t crc;
    uint8_t pad30[2];
    uint32_t delay;
    uint32_t position;
    uint8_t sound[180];
};
static_assert(sizeof(hw_fds_block) == 220, "hw_fds_block layout");

struct hw_fme7_block {
    uint8_t command;
    uint8_t chr[8];
    uint8_t prg[4];
    uint8_t mirror;
    uint8_t irq_ctrl;
    uint8_t reserved;
    uint16_t counter;
};
static_assert(sizeof(hw_fme7_block) == 18, "hw_fme7_block layout");

struct hw_vrc7_block {
    uint8_t reg[64];
    uint8_t address;
    uint8_t reserved65[7];
    uint64_t phase;
    int16_t output;
    uint8_t reserved82[6];
};
static_assert(sizeof(hw_vrc7_block) == 88, "hw_vrc7_block layout");

// The supported boards, one row each, in the order of MAPPERS (cart.cpp):
// the board numbers below, MAPPERS and hw_board_family are all made from
// these rows, so a board is one row here.  The hooks of cart.cpp and the
// family files list boards in their switches where a board differs from its
// family; the build holds each such list to the rows and the family
// predicates (the checks at the end of cart.cpp), so a row whose cases are
// missing stops the build.
// Columns: name (BOARD_<name>); iNES / NES 2.0 mapper number; the name in
// MAPPERS; ppu_watch default; work RAM present when no image is loaded; the
// work RAM an iNES 1.0 header with byte 8 zero stands for
// (HW_INES1_WRAM_<...>, nes_ines1_default_wram); family (HW_FAMILY_<...>);
// 1 when the board steers the nametable page itself (hw_cart_nt_a10).
// clang-format off
#define HW_BOARDS(X)                                                                                                   \
    X(FDS, 20, "FDS RAM Adapter", 0, 1, NONE, FDS, 0)                                                                  \
    X(MMC5, 5, "MMC5", 0, 1, 64K, MMC5, 0)                                                                             \
    X(FME7, 69, "Sunsoft FME-7 / 5B", 0, 1, 8K, SUNSOFT, 0)                                                            \
    X(NAMCO_163, 19, "Namco 163", 0, 0, 8K_BATTERY, NAMCO, 1)                                                          \
    X(JALECO_SS88006, 18, "Jaleco SS88006", 0, 0, 8K_BATTERY, JALECO_IREM, 0)                                          \
    X(RAMBO1, 64, "Tengen RAMBO-1", 1, 0, NONE, MMC3, 0)                                                               \
    X(TENGEN_800037, 158, "Tengen 800037 (RAMBO-1, CHR A17 mirroring)", 1, 0, NONE, MMC3, 1)                           \
    X(TAITO_TC0190, 33, "Taito TC0190", 0, 0, NONE, MMC3, 0)                                                           \
    X(IREM_G101, 32, "Irem G-101", 0, 0, NONE, JALECO_IREM, 0)                                                         \
    X(IREM_H3001, 65, "Irem H3001", 0, 0, NONE, JALECO_IREM, 0)                                                        \
    X(TAITO_X1_005, 80, "Taito X1-005", 0, 0, NONE, TAITO_X1, 0)                                                       \
    X(TAITO_X1_005_CHR, 207, "Taito X1-005 (CHR mirroring)", 0, 0, NONE, TAITO_X1, 1)                                  \
    X(TAITO_X1_017, 82, "Taito X1-017", 0, 0, NONE, TAITO_X1, 0)                                                       \
    X(TAITO_X1_017_NES2, 552, "Taito X1-017 (NES 2.0)", 0, 0, NONE, TAITO_X1, 0)                                       \
    X(TAITO_TC0690, 48, "Taito TC0690", 1, 0, NONE, MMC3, 0)                                                           \
    X(NAMCO_175_340, 210, "Namco 175 / 340", 0, 0, 8K_BATTERY, NAMCO, 0)                                               \
    X(SUNSOFT4, 68, "Sunsoft-4", 0, 1, 8K, SUNSOFT, 0)                                                                 \
    X(SUNSOFT3, 67, "Sunsoft-3", 0, 0, NONE, SUNSOFT, 0)                                                               \
    X(CALTRON_6IN1, 41, "Caltron 6-in-1", 0, 0, NONE, NONE, 0)                                                         \
    X(CNROM_PROTECT, 185, "CNROM + copy protection", 0, 0, NONE, NONE, 0)                                              \
    X(ACTIVE_ENTERPRISES, 228, "Active Enterprises", 0, 0, NONE, NONE, 0)                                              \
    X(BANDAI_DATACH, 157, "Bandai Datach", 1, 0, NONE, BANDAI, 0)                                                      \
    X(BANDAI_BA_JUMP2, 153, "Bandai BA-JUMP2", 1, 1, NONE, BANDAI, 0)                                                  \
    X(BANDAI_FCG, 16, "Bandai FCG / LZ93D50", 0, 0, NONE, BANDAI, 0)                                                   \
    X(BANDAI_LZ93D50_24C01, 159, "Bandai LZ93D50 / X24C01", 0, 0, NONE, BANDAI, 0)                                     \
    X(VRC7, 85, "VRC7", 0, 1, 8K, VRC67, 0)                                                                            \
    X(VRC6A, 24, "VRC6a", 0, 1, 8K, VRC67, 1)                                                                          \
    X(VRC6B, 26, "VRC6b", 0, 1, 8K, VRC67, 1)                                                                          \
    X(VRC4AC, 21, "VRC4a/c", 0, 1, 8K, VRC, 0)                                                                         \
    X(VRC2A, 22, "VRC2a", 0, 0, NONE, VRC, 0)                                                                          \
    X(VRC2B_VRC4EF, 23, "VRC2b / VRC4e/f", 0, 1, 8K, VRC, 0)                                                           \
    X(VRC2C_VRC4BD, 25, "VRC2c / VRC4b/d", 0, 1, 8K, VRC, 0)                                                           \
    X(VRC3, 73, "VRC3", 0, 1, 8K, VRC, 0)                                                                              \
    X(NSF, 31, "NSF cartridge", 0, 0, NONE, NONE, 0)                                                                   \
    X(NTDEC_2722, 40, "NTDEC 2722", 0, 0, NONE, NONE, 0)                                                               \
    X(MMC2, 9, "MMC2", 0, 0, NONE, MMC24, 0)                                                                           \
    X(MMC4, 10, "MMC4", 0, 1, 8K, MMC24, 0)                                                                            \
    X(CAMERICA_QUATTRO, 232, "Camerica Quattro", 0, 0, NONE, NONE, 0)                                                  \
    X(SUNSOFT1, 184, "Sunsoft-1", 0, 0, NONE, NONE, 0)                                                                 \
    X(CRAZY_CLIMBER, 180, "Crazy Climber", 0, 0, NONE, NONE, 0)                                                        \
    X(BANDAI_74161, 70, "Bandai 74161/7432", 0, 0, NONE, NONE, 0)                                                      \
    X(IREM_74HC161, 78, "Irem 74HC161 / Jaleco JF-16", 0, 0, NONE, NONE, 0)                                            \
    X(SUNSOFT2_S3, 89, "Sunsoft-2 (Sunsoft-3 board)", 0, 0, NONE, NONE, 0)                                             \
    X(SUNSOFT2_S3R, 93, "Sunsoft-2 (Sunsoft-3R board)", 0, 0, NONE, NONE, 0)                                           \
    X(IREM_TAM_S1, 97, "Irem TAM-S1", 0, 0, NONE, NONE, 0)                                                             \
    X(JALECO_JF17, 72, "Jaleco JF-17", 0, 0, NONE, NONE, 0)                                                            \
    X(JALECO_JF19, 92, "Jaleco JF-19", 0, 0, NONE, NONE, 0)                                                            \
    X(JALECO_JF13, 86, "Jaleco JF-13", 0, 0, NONE, NONE, 0)                                                            \
    X(JALECO_JF10, 101, "Jaleco JF-10 (mapper 101)", 0, 0, NONE, NONE, 0)                                              \
    X(IREM_LROG017, 77, "Irem LROG017", 0, 0, NONE, NONE, 0)                                                           \
    X(OEKA_KIDS, 96, "Bandai Oeka Kids", 1, 0, NONE, NONE, 0)                                                          \
    X(DEATH_RACE, 144, "Color Dreams (Death Race)", 0, 0, NONE, NONE, 0)                                               \
    X(SACHEN_3015, 146, "Sachen 3015 / SA-016", 0, 0, NONE, NONE, 0)                                                   \
    X(SACHEN_SA008A, 148, "Sachen SA-008-A / Tengen 800008", 0, 0, NONE, NONE, 0)                                      \
    X(BANDAI_74161_1SCREEN, 152, "Bandai 74161/7432 (one-screen)", 0, 0, NONE, NONE, 0)                                \
    X(JALECO_JF11_14, 140, "Jaleco JF-11/14", 0, 0, NONE, NONE, 0)                                                     \
    X(HES, 113, "HES", 0, 0, NONE, NONE, 0)                                                                            \
    X(UN1ROM, 94, "UN1ROM", 0, 0, NONE, NONE, 0)                                                                       \
    X(J87, 87, "J87", 0, 0, NONE, NONE, 0)                                                                             \
    X(NINA_003_006, 79, "NINA-003/006", 0, 0, NONE, NONE, 0)                                                           \
    X(NAMCO_109, 76, "Namco 109", 0, 0, NONE, MMC3, 0)                                                                 \
    X(DXROM, 206, "DxROM", 0, 0, 8K_BATTERY, MMC3, 0)                                                                  \
    X(NAMCO_118_A12, 88, "Namco 118 (CHR A16 = PPU A12)", 0, 0, NONE, MMC3, 0)                                         \
    X(NAMCO_118_CIRAM, 95, "Namco 118 (CHR A15 = CIRAM A10)", 0, 0, NONE, MMC3, 1)                                     \
    X(NAMCO_118_1SCREEN, 154, "Namco 118 (CHR A16 = PPU A12, one-screen)", 0, 0, NONE, MMC3, 0)                        \
    X(VRC1, 75, "VRC1", 0, 0, NONE, VRC, 0)                                                                            \
    X(CAMERICA, 71, "Camerica", 0, 0, NONE, NONE, 0)                                                                   \
    X(BNROM, 34, "BNROM / NINA-001", 0, 0, 8K_CHR_BANKS, NONE, 0)                                                      \
    X(CPROM, 13, "CPROM", 0, 0, NONE, NONE, 0)                                                                         \
    X(COLOR_DREAMS, 11, "Color Dreams", 0, 0, NONE, NONE, 0)                                                           \
    X(NROM, 0, "NROM", 0, 0, NONE, NONE, 0)                                                                            \
    X(MMC1, 1, "MMC1", 1, 1, 32K, MMC1, 0)                                                                             \
    X(MMC1A, 155, "MMC1A", 1, 1, 32K, MMC1, 0)                                                                         \
    X(UXROM, 2, "UxROM", 0, 0, NONE, NONE, 0)                                                                          \
    X(CNROM, 3, "CNROM", 0, 0, NONE, NONE, 0)                                                                          \
    X(MMC3, 4, "MMC3", 1, 1, 8K, MMC3, 0)                                                                              \
    X(TXSROM, 118, "TxSROM", 1, 1, 8K, MMC3, 1)                                                                        \
    X(TQROM, 119, "TQROM", 1, 0, NONE, MMC3, 0)                                                                        \
    X(AXROM, 7, "AxROM", 0, 0, NONE, NONE, 0)                                                                          \
    X(GXROM, 66, "GxROM", 0, 0, NONE, NONE, 0)
// clang-format on

// The board numbers of the supported boards, named after the boards.
enum hw_board_number : uint16_t {
#define HW_BOARD_NUMBER(name, number, ...) BOARD_##name = number,
    HW_BOARDS(HW_BOARD_NUMBER)
#undef HW_BOARD_NUMBER
};

// The work RAM an iNES 1.0 header with byte 8 zero stands for, by row.
enum hw_ines1_wram {
    HW_INES1_WRAM_NONE,
    HW_INES1_WRAM_8K,
    HW_INES1_WRAM_32K,
    HW_INES1_WRAM_64K,
    HW_INES1_WRAM_8K_BATTERY,     // 8 KiB with the battery bit, else none
    HW_INES1_WRAM_8K_CHR_BANKS,   // 8 KiB when byte 5 counts more than one CHR bank
};

// The MMC3 family (board_mmc3.cpp), each board listed once with its kind:
// the hooks of cart.cpp and the family file derive every list of MMC3
// boards from here.  The build holds this list to the rows' family.
enum hw_mmc3_kind {
    HW_MMC3_NONE,       // not an MMC3-family board
    HW_MMC3_PLAIN,      // MMC3 with the A12 scanline counter and $6000 RAM
    HW_MMC3_NAMCO108,   // Namco 108 and its 118 / DxROM wirings: no IRQ
    HW_MMC3_TAITO,      // Taito TC0190 (no IRQ) and TC0690 (delayed IRQ)
    HW_MMC3_RAMBO1,     // Tengen RAMBO-1: A12 or CPU-cycle counter
};
constexpr int hw_mmc3_kind_of(unsigned board)
{
    switch (board) {
    case BOARD_MMC3:
    case BOARD_TXSROM:
    case BOARD_TQROM: return HW_MMC3_PLAIN;
    case BOARD_NAMCO_109:
    case BOARD_NAMCO_118_A12:
    case BOARD_NAMCO_118_CIRAM:
    case BOARD_NAMCO_118_1SCREEN:
    case BOARD_DXROM: return HW_MMC3_NAMCO108;
    case BOARD_TAITO_TC0190:
    case BOARD_TAITO_TC0690: return HW_MMC3_TAITO;
    case BOARD_RAMBO1:
    case BOARD_TENGEN_800037: return HW_MMC3_RAMBO1;
    default: return HW_MMC3_NONE;
    }
}
constexpr int hw_cart_is_mmc3_family(unsigned board) { return hw_mmc3_kind_of(board) != HW_MMC3_NONE; }
// MMC3-family boards whose IRQ counter follows PPU A12 (board_mmc3_ppu_addr).
constexpr int hw_mmc3_counts_a12(unsigned board)
{
    int kind = hw_mmc3_kind_of(board);
    return kind == HW_MMC3_PLAIN || kind == HW_MMC3_RAMBO1 || board == BOARD_TAITO_TC0690;
}
// MMC3-family boards clocked by every CPU cycle (board_mmc3_cpu_clock).
constexpr int hw_mmc3_cpu_clocked(unsigned board)
{
    return hw_mmc3_kind_of(board) == HW_MMC3_RAMBO1 || board == BOARD_TAITO_TC0690;
}

// Every board family: the hooks of cart.cpp switch on the family and ask the
// predicates below where the members of a family differ.  Boards of no
// family here are the discrete ones (board_discrete.cpp) or plain NROM-like
// windows.
enum hw_board_family_id {
    HW_FAMILY_NONE,          // discrete boards and NROM
    HW_FAMILY_MMC1,          // board_mmc1.cpp
    HW_FAMILY_MMC3,          // board_mmc3.cpp (kinds: hw_mmc3_kind_of)
    HW_FAMILY_MMC5,          // board_mmc5.cpp
    HW_FAMILY_FDS,           // the disk system (machine/fds)
    HW_FAMILY_VRC,           // VRC1, VRC2/VRC4, VRC3: board_vrc.cpp
    HW_FAMILY_VRC67,         // VRC6, VRC7: board_vrc6_vrc7.cpp
    HW_FAMILY_NAMCO,         // Namco 163, 175 / 340: board_namco.cpp
    HW_FAMILY_SUNSOFT,       // Sunsoft-3, Sunsoft-4, FME-7: board_sunsoft.cpp
    HW_FAMILY_BANDAI,        // Bandai FCG / LZ93D50, Datach, BA-JUMP2: board_bandai.cpp
    HW_FAMILY_MMC24,         // MMC2, MMC4: board_misc.cpp
    HW_FAMILY_JALECO_IREM,   // Jaleco SS88006, Irem G-101 / H3001: board_misc.cpp
    HW_FAMILY_TAITO_X1,      // Taito X1-005 / X1-017: board_misc.cpp
};
constexpr int hw_board_family(unsigned board)
{
    switch (board) {
#define HW_BOARD_FAMILY(name, number, text, watch, wram, ines1, family, nt)                                            \
    case number: return HW_FAMILY_##family;
        HW_BOARDS(HW_BOARD_FAMILY)
#undef HW_BOARD_FAMILY
    default: return HW_FAMILY_NONE;
    }
}
// Where members of a family differ (each asked only of its own family).
// VRC2 / VRC4 boards: the $6000-$7FFF latch and RAM (board_vrc24_*).
constexpr int hw_vrc_is_vrc24(unsigned board) { return board != BOARD_VRC1 && board != BOARD_VRC3; }
// VRC boards with the IRQ counter (VRC1 and VRC2 have none); on the numbers
// VRC2 and VRC4 share, submapper 3 is the VRC2 (hw_vrc_irq_by_submapper).
constexpr int hw_vrc_has_irq(unsigned board) { return board != BOARD_VRC1 && board != BOARD_VRC2A; }
constexpr int hw_vrc_irq_by_submapper(unsigned board)
{
    return board == BOARD_VRC2B_VRC4EF || board == BOARD_VRC2C_VRC4BD;
}
// VRC6 (the VRC7 has neither the nametable control nor its sound).
constexpr int hw_vrc67_is_vrc6(unsigned board) { return board != BOARD_VRC7; }
// Namco 163: sound, IRQ counter and nametables from CHR (not the 175 / 340).
constexpr int hw_namco_is_163(unsigned board) { return board == BOARD_NAMCO_163; }
// Sunsoft boards: FME-7 (registers read back, 5B sound), Sunsoft-4
// (nametables from CHR ROM, no IRQ counter).
constexpr int hw_sunsoft_is_fme7(unsigned board) { return board == BOARD_FME7; }
constexpr int hw_sunsoft_is_sunsoft4(unsigned board) { return board == BOARD_SUNSOFT4; }
// Bandai boards that watch the PPU address (Datach, BA-JUMP2) and the one
// with work RAM instead of an EEPROM (BA-JUMP2).
constexpr int hw_bandai_watches_ppu(unsigned board)
{
    return board == BOARD_BANDAI_BA_JUMP2 || board == BOARD_BANDAI_DATACH;
}
constexpr int hw_bandai_has_wram(unsigned board) { return board == BOARD_BANDAI_BA_JUMP2; }
// Jaleco / Irem boards with a CPU-clocked IRQ counter (not the G-101).
constexpr int hw_jaleco_irem_cpu_clocked(unsigned board) { return board != BOARD_IREM_G101; }
// Taito X1-005 wired with CHR A17 as the nametable page.
constexpr int hw_taito_x1_steers_nt(unsigned board) { return board == BOARD_TAITO_X1_005_CHR; }

// How hw_cart_record may grow.  The record is saved and loaded whole as the
// "CART" save-state chunk (state.cpp), so its size is part of the format:
// - A field put into one of the reserved byte runs keeps the size and the
//   offsets.  Old state files still load, and the field takes the byte they
//   hold there: zero, since the loaders zero the record and nothing writes a
//   reserved byte.  Zero must therefore mean "as before".
// - Any other new field grows the record: the offsets and the size checked
//   below change with it.  The size enters the layout signature in the state
//   header, so every state file written before the change is refused whole
//   with "save state of another build" (and the CART chunk must be exactly
//   this size); no code converts old files.  The version field (2, 3 or 4 by
//   Zapper and region; 1 to 4 accepted) tells which chunks a file holds, not
//   their layout, so a new field needs no new version and a new version alone
//   would not let old files load: that would take a loader path reading the
//   old size, which does not exist.
// Either way a field that is machine state must reach the state hash: in a
// board's block that hw_cart_state_hash folds whole by its extent
// (HW_CART_SPAN below) it does with no more work; a field that takes the
// reserved byte closing such a block renames the block's end, and the build
// asks for the new extent; any other field is folded in hw_cart_state_hash
// by hand, or named with the reason among the runs the hash leaves out
// (tests/machine/test_state_bounds.cpp). It also takes a row of the bounds
// table (state_bounds.cpp) when the machine indexes, shifts or counts with
// it, or else its name among the fields that take any value (the same
// test), and a line of hw_cart_state_dump to show in state dumps. The tests
// of that file fail on a byte or a field left out.
struct hw_cart_record {
    uint8_t *prg_rom;        // PRG ROM copy (power-of-two buffer)
    uint32_t prg_size;       // PRG ROM bytes
    uint32_t prg_pages_4k;   // PRG buffer size / 4096
    uint8_t *chr_mem;        // CHR ROM or CHR RAM (power-of-two buffer)
    uint32_t chr_size;       // CHR data bytes (RAM: RAM + NVRAM)
    uint32_t chr_pages_1k;   // CHR buffer size / 1024
    uint8_t chr_is_ram;
    uint8_t reserved33[3];
    uint32_t chr_ram_base;   // extra 8 KB CHR RAM behind CHR ROM (77, 119)
    uint32_t chr_ram_size;
    uint8_t chr_writable[8];
    uint8_t chr_ciram;   // bit i: PPU window i maps nametable RAM
    uint8_t reserved53[3];
    uint32_t prg_off[8];   // bit 31 PRG RAM, bit 30 open bus, else ROM offset
    uint32_t chr_off[8];
    uint32_t hdr_prg_rom, hdr_chr_rom, hdr_prg_ram, hdr_prg_nvram, hdr_chr_ram, hdr_chr_nvram;
    uint16_t hdr_mapper;
    uint8_t hdr_submapper;
    uint8_t hdr_nes2;
    uint8_t hdr_four_screen;
    uint8_t hdr_vertical;
    uint8_t hdr_battery;
    uint8_t hdr_trainer;
    uint8_t hdr_timing;
    uint8_t reserved153[7];
    uint64_t hdr_data_offset;
    nes_eeprom eeprom[2];
    uint8_t datach_bits[192];
    uint32_t datach_bit_count;
    uint32_t datach_cycles_per_bit;
    uint64_t datach_start;
    uint8_t exram[1024];
    uint32_t prg_ram_total;
    uint32_t wram_off;
    uint16_t board;
    uint8_t mirroring;   // 0 H, 1 V, 2 one-screen lower, 3 upper
    uint8_t ppu_watch;
    uint8_t cpu_clock;
    uint8_t late_clock;
    uint8_t prg_ram[131072];
    uint8_t wram_present;
    uint8_t wram_readable;
    uint8_t wram_writable;
    uint8_t reserved133065[7];
    // Generic registers (MMC1 names; other boards reuse them).
    uint8_t shift, shift_count, ctrl, chr0, chr1, prg;
    uint8_t reserved133078[2];
    uint64_t last_write;
    uint8_t bank_select;
    uint8_t reg[8];
    uint8_t mirror_reg, ram_protect, irq_latch, irq_counter, irq_reload, irq_enable, irq_out, a12;
    uint8_t reserved133105[7];
    uint64_t a12_low_since;
    uint8_t latch;
    uint8_t ppu_data_reads;
    uint8_t pattern_pending;
    uint8_t reserved133123;
    uint16_t pattern_addr;
    uint16_t vrc_chr[8];
    uint16_t irq_latch16;
    uint16_t irq_counter16;
    int16_t irq_prescaler;
    uint8_t irq_mode;
    uint8_t reserved133149[3];
    // MMC5 block (112 bytes).
    uint8_t mmc5_prg[5];
    uint8_t reserved133157;
    uint16_t mmc5_chr[12];
    uint8_t mmc5_prg_mode;
    uint8_t mmc5_chr_mode;
    uint8_t mmc5_ram_protect[2];
    uint8_t mmc5_exram_mode;
    uint8_t mmc5_nt_map;
    uint8_t mmc5_fill_tile;
    uint8_t mmc5_fill_attr;
    uint8_t mmc5_chr_upper;
    uint8_t mmc5_last_set;
    uint8_t mmc5_ppu_ctrl;
    uint8_t mmc5_ppu_mask;
    uint8_t mmc5_split_mode;
    uint8_t mmc5_split_scroll;
    uint8_t mmc5_split_bank;
    uint8_t mmc5_split_y;
    uint8_t mmc5_split_tile;
    uint8_t mmc5_in_split;
    uint8_t mmc5_mul[2];
    uint8_t mmc5_irq_line;
    uint8_t mmc5_irq_enable;
    uint8_t mmc5_irq_pending;
    uint8_t mmc5_in_frame;
    uint8_t mmc5_scanline;
    uint8_t mmc5_fetch_seen;
    uint8_t mmc5_idle_cycles;
    uint8_t mmc5_repeats;
    uint8_t mmc5_fetch_index;
    uint8_t mmc5_ex_byte;
    uint8_t mmc5_ext_active;
    uint8_t reserved133213;
    uint16_t mmc5_last_addr;
    uint16_t mmc5_split_nt;
    uint8_t mmc5_io_dir;
    uint8_t mmc5_io_out;
    uint8_t mmc5_timer_run;
    uint8_t mmc5_timer_irq;
    uint16_t mmc5_timer;
    uint64_t mmc5_timer_hold;
    hw_mmc5_pulse mmc5_pulse[2];
    uint16_t mmc5_frame_div;
    uint8_t mmc5_status;
    uint8_t mmc5_pcm_ctrl;
    uint8_t mmc5_pcm_irq;
    uint8_t mmc5_pcm;
    uint8_t reserved133262[2];
    // Disk-system drive and sound.
    hw_fds_block fds;
    // VRC6 audio block (20 bytes).
    uint8_t vrc6_pulse1[3];
    uint8_t vrc6_pulse2[3];
    uint8_t vrc6_saw[3];
    uint8_t vrc6_control;
    uint8_t vrc6_step[3];
    uint8_t vrc6_accumulator;
    uint16_t vrc6_timer[3];
    // Namco 163/175/340 block (26 bytes).
    uint8_t namco_reg[16];
    uint8_t namco_ram_enable;
    uint8_t namco_sound_addr;
    uint8_t namco_sound_inc;
    uint8_t namco_sound_div;
    uint8_t namco_channel;
    uint8_t reserved133525;
    uint16_t namco_irq_counter;
    int16_t namco_output;
    // Jaleco SS88006 block (20 bytes).
    uint8_t jaleco_reg[18];
    uint16_t jaleco_irq_counter;
    // RAMBO-1 block (27 bytes, up to the reserved byte that closes it).
    uint8_t rambo_reg[16];
    uint8_t rambo_cycle_mode;
    uint8_t rambo_prescaler;
    uint8_t rambo_irq_delay;
    uint8_t rambo_ciram_a10[8];
    uint8_t reserved133577;
    // FME-7 and Sunsoft 5B blocks.
    hw_fme7_block fme7;
    uint8_t s5b_reg[16];
    uint8_t s5b_address;
    uint8_t s5b_div;
    uint8_t s5b_noise_toggle;
    uint8_t s5b_noise_count;
    uint8_t s5b_tone_out;
    uint8_t s5b_env_level;
    uint8_t s5b_env_up;
    uint8_t s5b_env_hold;
    uint16_t s5b_tone_count[3];
    uint16_t s5b_env_count;
    uint32_t s5b_lfsr;
    // VRC7 block.
    hw_vrc7_block vrc7;
};

// The bytes of the record from field `first` up to field `past`: a board's
// saved block, which the state hash folds whole (hw_cart_state_hash), so a
// field added inside it is hashed; one put into the reserved byte that
// closes a block renames the `past` of that block, and the build asks for
// the new extent.
#define HW_CART_SPAN(first, past) (offsetof(hw_cart_record, past) - offsetof(hw_cart_record, first))

#define HW_CART_CHECK(field, off) static_assert(offsetof(hw_cart_record, field) == off, #field)
HW_CART_CHECK(prg_off, 56);
HW_CART_CHECK(chr_off, 88);
HW_CART_CHECK(hdr_prg_rom, 120);
HW_CART_CHECK(hdr_mapper, 144);
HW_CART_CHECK(hdr_data_offset, 160);
HW_CART_CHECK(eeprom, 168);
HW_CART_CHECK(datach_bits, 744);
HW_CART_CHECK(datach_start, 944);
HW_CART_CHECK(exram, 952);
HW_CART_CHECK(prg_ram_total, 1976);
HW_CART_CHECK(board, 1984);
HW_CART_CHECK(late_clock, 1989);
HW_CART_CHECK(prg_ram, 1990);
HW_CART_CHECK(wram_present, 133062);
HW_CART_CHECK(shift, 133072);
HW_CART_CHECK(last_write, 133080);
HW_CART_CHECK(bank_select, 133088);
HW_CART_CHECK(mirror_reg, 133097);
HW_CART_CHECK(a12, 133104);
HW_CART_CHECK(a12_low_since, 133112);
HW_CART_CHECK(latch, 133120);
HW_CART_CHECK(pattern_addr, 133124);
HW_CART_CHECK(vrc_chr, 133126);
HW_CART_CHECK(irq_mode, 133148);
HW_CART_CHECK(mmc5_prg, 133152);
HW_CART_CHECK(mmc5_chr, 133158);
HW_CART_CHECK(mmc5_prg_mode, 133182);
HW_CART_CHECK(mmc5_irq_line, 133202);
HW_CART_CHECK(mmc5_last_addr, 133214);
HW_CART_CHECK(mmc5_timer_hold, 133224);
HW_CART_CHECK(mmc5_pulse, 133232);
HW_CART_CHECK(mmc5_frame_div, 133256);
HW_CART_CHECK(mmc5_pcm, 133261);
HW_CART_CHECK(fds, 133264);
HW_CART_CHECK(vrc6_pulse1, 133484);
HW_CART_CHECK(vrc6_timer, 133498);
HW_CART_CHECK(namco_reg, 133504);
HW_CART_CHECK(namco_output, 133528);
HW_CART_CHECK(jaleco_reg, 133530);
HW_CART_CHECK(jaleco_irq_counter, 133548);
HW_CART_CHECK(rambo_reg, 133550);
HW_CART_CHECK(rambo_ciram_a10, 133569);
HW_CART_CHECK(fme7, 133578);
HW_CART_CHECK(s5b_reg, 133596);
HW_CART_CHECK(s5b_lfsr, 133628);
HW_CART_CHECK(vrc7, 133632);
#undef HW_CART_CHECK
static_assert(sizeof(hw_cart_record) == 133720, "hw_cart layout");

extern hw_cart_record hw_cart;

// Bytes behind chr_mem: the power-of-two CHR area (ROM or RAM), followed on
// boards 77 and 119 by their 8 KB of CHR RAM (chr_ram_base, chr_ram_size).
static inline uint64_t hw_cart_chr_mem_bytes(const hw_cart_record &c)
{
    uint64_t area = (uint64_t)c.chr_pages_1k * 1024, ram_end = (uint64_t)c.chr_ram_base + c.chr_ram_size;
    return ram_end > area ? ram_end : area;
}

// A row of the supported-board table (made from HW_BOARDS).
struct hw_mapper_row {
    int32_t board;
    const char *name;
    uint8_t ppu_watch;    // default of the ppu_watch flag
    uint8_t wram;         // work RAM present when no image is loaded
    uint8_t ines1_wram;   // hw_ines1_wram: iNES 1.0 work RAM when byte 8 is zero
};
extern const hw_mapper_row MAPPERS[];
extern const int hw_mapper_count;

// Window entry bits of prg_off.
#define HW_PRG_RAM  0x80000000u
#define HW_PRG_OPEN 0x40000000u

// Board dispatch (cart.cpp).
void hw_cart_power_on(void);
int hw_cart_supports(int board);
const char *hw_cart_mapper_name(int board);
int hw_cart_cpu_read(uint16_t addr, uint8_t *value);
// ROM reads ($8000+) seen by the board: MMC5 and the FDS disk emulation.
static inline __attribute__((always_inline)) int hw_cart_snoops_reads(void)
{
    return hw_cart.board == BOARD_MMC5 || hw_cart.board == BOARD_FDS;
}
// ROM reads that something besides the CPU sees or changes: an override or
// a board that snoops them.
static inline __attribute__((always_inline)) int hw_rom_reads_watched(void)
{
    return rur_mod_rom_read_overrides != nullptr || hw_cart_snoops_reads();
}
void hw_cart_cpu_read_snoop(uint16_t addr, uint8_t value);
void hw_cart_cpu_write(uint16_t addr, uint8_t value);
void hw_cart_cpu_clock(void);
void hw_cart_cpu_clock_late(void);
int hw_cart_irq(void);
void hw_cart_ppu_addr_watched(uint16_t addr);
void hw_cart_ppu_rd(int strobe);
void hw_cart_ppu_data_read(uint16_t addr);
uint8_t hw_cart_chr_read(uint16_t addr);
uint32_t hw_cart_mmc5_chr_index(uint16_t addr);
int hw_cart_nt_read(uint16_t addr, int do_read, uint8_t *value);
int hw_cart_nt_write(uint16_t addr, uint8_t value);
uint16_t hw_cart_nt_a10(uint16_t addr);

// What the PPU's fast paths may skip, by board. Each list is the boards
// with a case of their own in the functions named; the build holds the
// lists to those cases and to the rows (cart.cpp).
// Boards that steer the nametable page themselves (hw_cart_nt_a10): the
// rows' last column.
static constexpr int hw_cart_steers_nt(unsigned board)
{
    switch (board) {
    case BOARD_NAMCO_163:
    case BOARD_VRC6A:
    case BOARD_VRC6B:
    case BOARD_NAMCO_118_CIRAM:
    case BOARD_TXSROM:
    case BOARD_TENGEN_800037:
    case BOARD_TAITO_X1_005_CHR: return 1;
    default: return 0;
    }
}
// Boards that see or answer the PPU's pattern or nametable reads
// (hw_cart_chr_read, hw_cart_ppu_rd, hw_cart_nt_read) or steer the page.
static constexpr int hw_cart_on_ppu_reads(unsigned board)
{
    switch (board) {
    case BOARD_MMC5:
    case BOARD_MMC2:
    case BOARD_MMC4:
    case BOARD_SUNSOFT4:
    case BOARD_SUNSOFT2_S3R:
    case BOARD_CNROM_PROTECT: return 1;
    default: return hw_cart_steers_nt(board);
    }
}
// Boards that follow only A12 of the PPU address bus (MMC1's watcher).
static constexpr int hw_cart_watches_a12_only(unsigned board) { return board == BOARD_MMC1 || board == BOARD_MMC1A; }
double hw_cart_audio_level(void);
int hw_cart_famicom_only(void);
uint64_t hw_cart_sound_snapshot_size(void);
void hw_cart_sound_snapshot(uint8_t *dst);
void hw_cart_sound_restore(const uint8_t *src);
void hw_cart_sound_reloaded(void);
int hw_prg_is_rom(uint16_t addr);
int hw_prg_is_stable(void);
uint64_t hw_cart_state_hash(uint64_t h);
// Boards that keep the 16-bit IRQ counter and the CHR registers of the VRC
// boards (vrc_chr, irq_latch16, ...), which their hash folds.
int hw_cart_vrc_like(unsigned board);
void hw_cart_state_dump(FILE *file);

// Byte the CPU window holds at addr ($8000-$FFFF): ROM, PRG RAM or the
// data-bus latch for an open window (bus conflicts of discrete boards).
uint8_t hw_cart_window_byte(uint16_t addr);

// Shared window helpers (bank numbers masked by the power-of-two sizes).
void hw_cart_prg16(int half, uint32_t bank);
void hw_cart_prg32(uint32_t bank);
void hw_cart_prg8(int quarter, uint32_t bank);
void hw_cart_chr8(uint32_t bank);
void hw_cart_chr4(int half, uint32_t bank);
void hw_cart_chr1(int window, uint32_t bank);

// Board families.  Each family file holds its power-on, write and apply.
// MMC1 (boards 1, 155): board_mmc1.cpp.
void board_mmc1_power_on(void);
void board_mmc1_write(uint16_t addr, uint8_t value);
void board_mmc1_ppu_addr(uint16_t addr);
// Discrete boards (latches and small register files): board_discrete.cpp.
int board_discrete_is_board(int board);
void board_discrete_power_on(void);
// Writes below $8000 (boards 31, 41, 79, 86, 87, 101, 113, 140, 146, 184);
// returns 1 when the board took the write.
int board_discrete_write_low(uint16_t addr, uint8_t value);
void board_discrete_write(uint16_t addr, uint8_t value);
void board_discrete_cpu_clock(void);
void board_discrete_ppu_addr(uint16_t addr);
int board_discrete_chr_read(uint16_t addr, uint8_t *value);

// ---------------------------------------------------------------- loading

// A known dump: the correct board, submapper, mirroring, RAM and
// four-screen values of an image, keyed by the CRC-32 of PRG + CHR ROM.
struct nes_known_dump {
    uint32_t crc;
    uint16_t board;
    uint16_t alias;   // another number the dump circulates under (= board if none)
    uint8_t submapper;
    uint8_t mirroring;   // 0 keep the header's, 1 horizontal, 2 vertical
    uint8_t ram_given;   // 1: prg_ram and prg_nvram are authoritative
    uint16_t prg_ram;
    uint16_t prg_nvram;
    uint8_t four_screen;
    uint32_t prg_size;
    uint32_t chr_size;
};
extern const nes_known_dump nes_known_dumps[];
extern const uint32_t nes_known_dump_count;

// The work RAM an iNES 1.0 header with byte 8 zero stands for: by the
// board's row, battery and (board 34) the CHR bank count of byte 5. Bytes.
uint64_t nes_ines1_default_wram(uint32_t board, int battery, uint8_t chr_banks);

// An iNES / NES 2.0 header as the loader reads it: parsed, sizes repaired,
// corrected by the known dumps and the board fix-ups; not yet held to the
// board rules.  Sizes in bytes; offset is where PRG ROM starts (16, or 528
// with a trainer).
struct nes_ines_header {
    uint64_t prg, chr, prg_ram, prg_nvram, chr_ram, chr_nvram;
    uint64_t offset;
    uint32_t board;
    uint8_t submapper, nes2, four_screen, vertical, battery, trainer, timing, console;
};

// Reads the header of an image against a known-dump table, touching no
// machine state: 1 when the header is readable and the image holds the PRG
// and CHR ROM it states (*h filled), 0 otherwise.
int nes_ines_header_read(const uint8_t *data, uint64_t size, const nes_known_dump *dumps, uint32_t dump_count,
                         nes_ines_header *h);

// The iNES / NES 2.0 loader over a given known-dump table (rur_load_ines
// passes the built-in one).  1 installed, 0 refused with nothing changed.
int nes_load_ines_with(const uint8_t *data, uint64_t size, const nes_known_dump *dumps, uint32_t dump_count);

// ---------------------------------------------------------------- MMC3, MMC5 and Konami boards
// MMC3 family, Namco 108, Taito TC0190/TC0690, RAMBO-1: board_mmc3.cpp.
void board_mmc3_power_on(void);
void board_mmc3_write(uint16_t addr, uint8_t value);
void board_mmc3_ppu_addr(uint16_t addr);
void board_mmc3_cpu_clock(void);
// The nametable page of the MMC3-family boards that steer it, by rule:
// register bit 5 (Namco 118 with CIRAM A10 from CHR A15), the TxSROM's CHR
// register bit 7, the RAMBO-1's latched page.  hw_cart_nt_a10 sends the
// boards of all three here; the build holds them to the rows.
#define HW_MMC3_NT_REG5_CASES   case BOARD_NAMCO_118_CIRAM:
#define HW_MMC3_NT_TXSROM_CASES case BOARD_TXSROM:
#define HW_MMC3_NT_RAMBO1_CASES case BOARD_TENGEN_800037:
#define HW_MMC3_NT_CASES        HW_MMC3_NT_REG5_CASES HW_MMC3_NT_TXSROM_CASES HW_MMC3_NT_RAMBO1_CASES
uint16_t board_mmc3_nt_a10(uint16_t addr);
// MMC5 (board 5): board_mmc5.cpp.
void board_mmc5_power_on(void);
int board_mmc5_cpu_read(uint16_t addr, uint8_t *value);
void board_mmc5_read_snoop(uint16_t addr, uint8_t value);
void board_mmc5_write(uint16_t addr, uint8_t value);
void board_mmc5_cpu_clock(void);
int board_mmc5_irq(void);
void board_mmc5_ppu_rd(int strobe);
uint8_t board_mmc5_chr_read(uint16_t addr);
uint32_t board_mmc5_chr_index(uint16_t addr);
int board_mmc5_nt_read(uint16_t addr, int do_read, uint8_t *value);
int board_mmc5_nt_write(uint16_t addr, uint8_t value);
double board_mmc5_audio_level(void);
// Konami VRC1 (75), VRC2/VRC4 (21, 22, 23, 25), VRC3 (73) and the VRC IRQ
// counter shared with VRC6/VRC7: board_vrc.cpp.
void board_vrc_power_on(void);
int board_vrc24_cpu_read(uint16_t addr, uint8_t *value);
int board_vrc24_write_low(uint16_t addr, uint8_t value);
void board_vrc_write(uint16_t addr, uint8_t value);
void board_vrc_cpu_clock(void);
void board_vrc_irq_clock(void);
void board_vrc_irq_control(uint8_t value);   // IRQ control write ($F001 on VRC6)
void board_vrc_irq_acknowledge(void);        // acknowledge ($F002 on VRC6)
// VRC6 (24, 26) and VRC7 (85) with their expansion audio: board_vrc6_vrc7.cpp.
void board_vrc67_power_on(void);
void board_vrc67_write(uint16_t addr, uint8_t value);
void board_vrc67_cpu_clock(void);
uint16_t board_vrc6_nt_a10(uint16_t addr);
int board_vrc6_nt_read(uint16_t addr, int do_read, uint8_t *value);
int board_vrc6_nt_write(uint16_t addr, uint8_t value);
double board_vrc67_audio_level(void);
// Full (1): delete any FM core and create one for board 85; partial (0):
// reset the existing core keeping its modulation phase.  When the core
// cannot be created the message goes to standard error and VRC7 runs silent.
void vrc7_sound_reset(int full);
uint64_t board_vrc7_sound_snapshot_size(void);
void board_vrc7_sound_snapshot(uint8_t *dst);
void board_vrc7_sound_restore(const uint8_t *src);
void board_vrc7_sound_reloaded(void);
uint64_t board_vrc7_core_hash(uint64_t v);

// ---------------------------------------------------------------- Namco, Sunsoft, Bandai, Jaleco, Irem, Taito, MMC2/MMC4
// Namco 163 (19), 175 / 340 (210): board_namco.cpp.
void board_namco_power_on(void);
int board_namco_cpu_read(uint16_t addr, uint8_t *value);
// Writes of $4020-$FFFF; 1 when the board took the write, 0 leaves it to the
// generic work-RAM rule.
int board_namco_write(uint16_t addr, uint8_t value);
void board_namco_cpu_clock(void);
uint16_t board_namco_nt_a10(uint16_t addr);
int board_namco_nt_read(uint16_t addr, int do_read, uint8_t *value);
int board_namco_nt_write(uint16_t addr, uint8_t value);
double board_namco_audio_level(void);
// Sunsoft FME-7 with 5B audio (69), Sunsoft-3 (67), Sunsoft-4 (68):
// board_sunsoft.cpp.
void board_sunsoft_power_on(void);
int board_fme7_cpu_read(uint16_t addr, uint8_t *value);
void board_sunsoft_write(uint16_t addr, uint8_t value);   // $8000-$FFFF
void board_sunsoft_cpu_clock(void);
int board_sunsoft4_nt_read(uint16_t addr, int do_read, uint8_t *value);
int board_sunsoft4_nt_write(uint16_t addr, uint8_t value);
double board_s5b_audio_level(void);
// Bandai FCG / LZ93D50 (16, 159), Datach (157), BA-JUMP2 (153):
// board_bandai.cpp (serial EEPROMs: eeprom.h).
void board_bandai_power_on(void);
int board_bandai_cpu_read(uint16_t addr, uint8_t *value);
void board_bandai_write(uint16_t addr, uint8_t value);   // $4020-$FFFF
void board_bandai_cpu_clock(void);
void board_bandai_ppu_addr(uint16_t addr);
void datach_lines(void);
// Jaleco SS88006 (18), Irem G-101 (32) and H3001 (65), Taito X1-005 (80,
// 207) and X1-017 (82, 552), MMC2 (9) and MMC4 (10): board_misc.cpp.
void board_misc_power_on(void);
void board_misc_write(uint16_t addr, uint8_t value);   // $8000-$FFFF of 9, 10, 18, 32, 65
void board_misc_cpu_clock(void);                       // 18, 65
int board_taito_x1_cpu_read(uint16_t addr, uint8_t *value);
void board_taito_x1_write(uint16_t addr, uint8_t value);   // $4020-$FFFF of the X1 boards
uint16_t board_taito_nt_a10(uint16_t addr);                // board 207
void board_mmc24_chr_watch(uint16_t addr);                 // pattern read seen (9, 10)
void board_mmc24_ppu_rd(int strobe);
