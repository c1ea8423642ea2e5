// Save-state range checks: a state whose index or counter lies one step past
// what the machine can reach is refused with a message naming the field and
// leaves the machine as it was; states the machine saves while running real
// cartridges all pass.
#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/fds/fds.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/state.h"
#include "machine/state/state_bounds.h"
#include "machine/state/state_hash.h"
#include "machine/trace.h"
#include "tests/machine_fixture.h"
#include "tests/testroms.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint32_t CART_TAG = 0x54524143u;   // "CART" as stored

std::vector<uint8_t> save_blob()
{
    uint8_t *blob = nullptr;
    size_t size = 0;
    char error[128] = "";
    EXPECT_EQ(rur_state_save(&blob, &size, error, sizeof error), 1) << error;
    std::vector<uint8_t> out(blob, blob + size);
    std::free(blob);
    return out;
}

// Offset of the payload of the first chunk with this tag, or 0.
size_t payload_offset(const std::vector<uint8_t> &blob, uint32_t tag)
{
    size_t pos = 32;
    while (pos + 8 <= blob.size()) {
        uint32_t t, n;
        std::memcpy(&t, &blob[pos], 4);
        std::memcpy(&n, &blob[pos + 4], 4);
        if (t == tag) return pos + 8;
        pos += 8 + n;
    }
    return 0;
}

void put_field(std::vector<uint8_t> &blob, size_t at, const state_bound &b, int32_t value)
{
    blob[at + b.offset] = (uint8_t)value;
    if (b.width == 2) blob[at + b.offset + 1] = (uint8_t)(value >> 8);
}

std::vector<uint8_t> machine_bytes()
{
    std::vector<uint8_t> m;
    auto add = [&](const void *p, size_t n) { m.insert(m.end(), (const uint8_t *)p, (const uint8_t *)p + n); };
    add(&cpu, sizeof cpu);
    add(&hw, sizeof hw);
    add(&ppu, sizeof ppu);
    uint64_t n = 0;
    void *a = apu_state_ptr(&n);
    add(a, n);
    hw_cart_record c = hw_cart;
    add(&c, sizeof c);
    return m;
}

}   // namespace

// Every row of the table, with its first value past each end: refused, the
// message names the field, nothing of the machine changes. The last value
// inside the range is not refused by that row.
TEST(SaveStateBounds, FirstBadValueOfEveryFieldIsRefused)
{
    std::vector<uint8_t> image = fixture_image({.prg = 32768, .chr = 8192, .nes2 = false});
    image[16 + 0x7FFC] = 0x00, image[16 + 0x7FFD] = 0x80;   // reset at $8000: JMP $8000
    image[16] = 0x4C, image[17] = 0x00, image[18] = 0x80;
    fixture_boot(image);
    rur_run_power_on();
    for (int f = 0; f < 3; f++) rur_run_frame();
    const std::vector<uint8_t> good = save_blob();
    rur_run_frame();
    const std::vector<uint8_t> before = machine_bytes();

    ASSERT_GT(state_bound_count, 50);
    for (int i = 0; i < state_bound_count; i++) {
        const state_bound &b = state_bounds[i];
        size_t at = payload_offset(good, b.tag);
        ASSERT_NE(at, 0u) << b.name;
        const int32_t limit = b.width == 2 ? 0xFFFF : 0xFF;
        std::vector<int32_t> bad;
        if (b.max < (b.is_signed ? limit / 2 : limit)) bad.push_back(b.max + 1);
        if (b.min > (b.is_signed ? -(limit / 2) - 1 : 0)) bad.push_back(b.min - 1);
        ASSERT_FALSE(bad.empty()) << b.name << " has no value outside its range";
        for (int32_t value : bad) {
            std::vector<uint8_t> blob = good;
            put_field(blob, at, b, value);
            char error[200] = "";
            EXPECT_EQ(rur_state_load(blob.data(), blob.size(), error, sizeof error), 0) << b.name << " = " << value;
            EXPECT_NE(std::strstr(error, b.name), nullptr) << error;
            EXPECT_EQ(std::strncmp(error, "invalid ", 8), 0) << error;
            EXPECT_TRUE(machine_bytes() == before) << b.name << ": a refused state changed the machine";
        }
        std::vector<uint8_t> edge = good;
        put_field(edge, at, b, b.max);
        uint32_t length;
        std::memcpy(&length, &edge[at - 4], 4);
        char msg[160];
        EXPECT_EQ(rur_state_bounds_check(b.tag, edge.data() + at, length, msg, sizeof msg), nullptr)
            << b.name << " refuses its own maximum: " << msg;
    }
    char error[200] = "";
    EXPECT_EQ(rur_state_load(good.data(), good.size(), error, sizeof error), 1) << error;
}

// MMC5's CHR mode is a shift count of the CHR lookup: a state holding a mode
// past 3 is refused, not loaded to shift by a negative count.
TEST(SaveStateBounds, Mmc5ChrModeIsBounded)
{
    std::vector<uint8_t> image = fixture_image({.board = BOARD_MMC5, .prg = 32768, .chr = 8192, .ram10 = 0x07});
    uint8_t *last = &image[16 + 32768 - 8192];        // the bank at $E000 at power-on
    last[0] = 0x4C, last[1] = 0x00, last[2] = 0xE0;   // JMP $E000
    last[0x1FFC] = 0x00, last[0x1FFD] = 0xE0;
    fixture_boot(image);
    rur_run_power_on();
    rur_run_frame();
    std::vector<uint8_t> blob = save_blob();
    size_t at = payload_offset(blob, CART_TAG) + offsetof(hw_cart_record, mmc5_chr_mode);
    char error[200] = "";
    for (uint8_t mode : {3, 4, 0xFF}) {
        blob[at] = mode;
        EXPECT_EQ(rur_state_load(blob.data(), blob.size(), error, sizeof error), mode <= 3) << (int)mode;
        if (mode > 3) {
            EXPECT_EQ(std::string(error),
                      "invalid cartridge board state (mmc5_chr_mode " + std::to_string(mode) + ", allowed 0..3)");
        }
    }
}

// States saved at power-on and after every frame of cartridges that drive
// the PPU, APU, DMA and an MMC3 all pass the checks.
TEST(SaveStateBounds, StatesTheMachineSavesPass)
{
    static const char *const carts[] = {
        "blargg/sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes",
        "blargg/apu_test/7-dmc_basics.nes",
        "blargg/oam_read/oam_read.nes",
        "blargg/mmc3_test_2/4-scanline_timing.nes",
    };
    for (const char *rel : carts) {
        NES_TESTROM(path, rel);
        std::vector<uint8_t> image = testrom_read(path);
        ASSERT_EQ(rur_load_ines(image.data(), image.size()), 1) << rel;
        rur_power_on(0);
        rur_run_power_on();
        for (int f = 0; f <= 60; f++) {
            if (f > 0) rur_run_frame();   // frame 0: the state at power-on
            std::vector<uint8_t> blob = save_blob();
            char error[200] = "";
            ASSERT_EQ(rur_state_check(blob.data(), blob.size(), error, sizeof error), 1)
                << rel << " frame " << f << ": " << error;
        }
    }
}

// ------------------------------------------------------------ every byte hashed

namespace {

// A run of a saved record that the state hashes leave out, with the boards
// it holds for (every board when null) and why.
struct Unhashed {
    const char *field;
    size_t offset, size;
    bool (*boards)(unsigned board);
    const char *why;
};

// The byte runs of size bytes at p that no row of the list covers and whose
// change leaves hash() as it was, as "offset+length" texts.
template <class Hash>
std::vector<std::string> unhashed_runs(uint8_t *p, size_t size, const std::vector<Unhashed> &list, unsigned board,
                                       Hash hash)
{
    std::vector<uint8_t> listed(size, 0);
    for (const Unhashed &u : list)
        if (!u.boards || u.boards(board))
            for (size_t i = u.offset; i < u.offset + u.size && i < size; i++) listed[i] = 1;
    const uint64_t base = hash();
    std::vector<std::string> runs;
    size_t start = SIZE_MAX;
    for (size_t i = 0; i <= size; i++) {
        bool silent = false;
        if (i < size && !listed[i]) {
            p[i] ^= 0xFF;
            silent = hash() == base;
            p[i] ^= 0xFF;
        }
        if (silent && start == SIZE_MAX) start = i;
        if (!silent && start != SIZE_MAX) {
            runs.push_back(std::to_string(start) + "+" + std::to_string(i - start));
            start = SIZE_MAX;
        }
    }
    return runs;
}

#define CART_RUN(first, past) offsetof(hw_cart_record, first), HW_CART_SPAN(first, past)
#define CART_FIELD(f)         offsetof(hw_cart_record, f), sizeof hw_cart.f

bool is_bandai(unsigned b) { return hw_board_family(b) == HW_FAMILY_BANDAI; }

// What hw_cart_state_hash leaves out, by board. A board's block is folded
// by the boards that own it, and by no other.
const std::vector<Unhashed> CART_UNHASHED = {
    // The cartridge's own make-up: a state loads only when these equal the
    // loaded cartridge's (the loader compares them), and the pointers are
    // this process's own.
    {"geometry", CART_RUN(prg_rom, prg_off), nullptr, "the image's: pointers, sizes, CHR RAM, writable windows"},
    {"header", CART_RUN(hdr_prg_rom, eeprom), nullptr, "the image's header"},
    {"prg_ram_total", CART_FIELD(prg_ram_total), nullptr, "the image's"},
    {"board", CART_FIELD(board), nullptr, "the image's"},
    {"wram_present", CART_FIELD(wram_present), nullptr, "the image's"},
    // Memories: the memory hash folds them as far as the cartridge has them.
    {"exram", CART_FIELD(exram), nullptr, "memory hash"},
    {"prg_ram", CART_FIELD(prg_ram), nullptr, "memory hash"},
    {"eeprom", CART_FIELD(eeprom), [](unsigned b) { return !is_bandai(b); }, "memory hash (data); no EEPROM"},
    // Bytes that hold nothing.
    {"reserved133065", CART_FIELD(reserved133065), nullptr, "reserved"},
    {"reserved133078", CART_FIELD(reserved133078), nullptr, "reserved"},
    {"reserved133105", CART_FIELD(reserved133105), nullptr, "reserved"},
    {"reserved133123", CART_FIELD(reserved133123), nullptr, "reserved"},
    {"reserved133149", CART_FIELD(reserved133149), nullptr, "reserved"},
    {"reserved133577", CART_FIELD(reserved133577), nullptr, "reserved"},
    {"vrc7.reserved65", CART_FIELD(vrc7.reserved65), nullptr, "reserved"},
    {"vrc7.reserved82", CART_FIELD(vrc7.reserved82), nullptr, "reserved"},
    // State the hash has always left out, so that hash lines stay
    // comparable with earlier runs': derived from the registers or
    // timing-only.
    {"wram_off", CART_FIELD(wram_off), nullptr, "derived from the registers"},
    {"clock flags", CART_RUN(ppu_watch, prg_ram), nullptr, "ppu_watch, cpu_clock, late_clock: set by the board"},
    {"a12_low_since", CART_FIELD(a12_low_since), nullptr, "timing of the A12 filter"},
    {"ppu_data_reads", CART_FIELD(ppu_data_reads), nullptr, "board 185's read count"},
    {"last_write", CART_FIELD(last_write), [](unsigned b) { return hw_cart_vrc_like(b) == 0; }, "MMC1's write filter"},
    // Blocks of other boards.
    {"datach", CART_RUN(datach_bits, exram), [](unsigned b) { return b != BOARD_BANDAI_DATACH; }, "Datach only"},
    {"pattern latch", CART_RUN(pattern_pending, vrc_chr),
     [](unsigned b) { return hw_board_family(b) != HW_FAMILY_MMC24 && b != BOARD_OEKA_KIDS; }, "MMC2, MMC4, Oeka Kids"},
    {"vrc registers", CART_RUN(vrc_chr, reserved133149), [](unsigned b) { return hw_cart_vrc_like(b) == 0; },
     "VRC-like boards"},
    {"mmc5", CART_RUN(mmc5_prg, fds), [](unsigned b) { return b != BOARD_MMC5; }, "MMC5 only"},
    {"fds", CART_FIELD(fds), [](unsigned b) { return b != BOARD_FDS; }, "disk system only"},
    {"vrc6", CART_RUN(vrc6_pulse1, namco_reg),
     [](unsigned b) { return hw_board_family(b) != HW_FAMILY_VRC67 || !hw_vrc67_is_vrc6(b); }, "VRC6 only"},
    {"namco", CART_RUN(namco_reg, jaleco_reg), [](unsigned b) { return hw_board_family(b) != HW_FAMILY_NAMCO; },
     "Namco 163, 175, 340"},
    {"chr_ciram", CART_FIELD(chr_ciram), [](unsigned b) { return hw_board_family(b) != HW_FAMILY_NAMCO; },
     "Namco 163, 175, 340"},
    {"jaleco", CART_RUN(jaleco_reg, rambo_reg), [](unsigned b) { return b != BOARD_JALECO_SS88006; }, "SS88006 only"},
    {"rambo", CART_RUN(rambo_reg, reserved133577), [](unsigned b) { return hw_mmc3_kind_of(b) != HW_MMC3_RAMBO1; },
     "RAMBO-1 only"},
    {"fme7 and 5b", CART_RUN(fme7, vrc7), [](unsigned b) { return b != BOARD_FME7; }, "FME-7 only"},
    {"vrc7", CART_FIELD(vrc7), [](unsigned b) { return b != BOARD_VRC7; }, "VRC7 only"},
};

#define FIELD_OF(record, f)         offsetof(record, f), sizeof(((record *)nullptr)->f)
#define RUN_OF(record, first, past) offsetof(record, first), offsetof(record, past) - offsetof(record, first)

const std::vector<Unhashed> PPU_UNHASHED = {
    {"pad31", FIELD_OF(ppu_state, pad31), nullptr, "padding"},
    {"io_decay_next", FIELD_OF(ppu_state, io_decay_next), nullptr, "when the open-bus latch decays"},
    {"pad219", FIELD_OF(ppu_state, pad219), nullptr, "padding"},
    {"memories", offsetof(ppu_state, OAM), sizeof(ppu_state) - offsetof(ppu_state, OAM), nullptr,
     "OAM, palette, nametable RAM: memory hash"},
};
const std::vector<Unhashed> APU_UNHASHED = {
    {"pad55", FIELD_OF(apu_record, pad55), nullptr, "padding"},
    {"channels", offsetof(apu_record, pulse1), sizeof(apu_record) - offsetof(apu_record, pulse1), nullptr,
     "the pulse, triangle and noise units, which reach the sound and not the hash lines"},
};
const std::vector<Unhashed> BUS_UNHASHED = {
    {"pad0", FIELD_OF(hw_state, pad0), nullptr, "padding"},
    {"pad1", FIELD_OF(hw_state, pad1), nullptr, "padding"},
};
const std::vector<Unhashed> CPU_UNHASHED = {
    {"cpu", 0, sizeof(cpu_state), nullptr, "the trace hash takes the registers at every instruction"},
};

std::string runs_text(const std::vector<std::string> &runs)
{
    std::string all;
    for (const std::string &r : runs) all += " " + r;
    return all;
}

}   // namespace

// Every byte of the records a save state restores is folded into the state
// hashes, or lies in a run named above with the reason; a byte that is
// neither (a field added to a board's block and left out of its hash) fails
// with its offset.
TEST(SaveStateRecords, EveryByteIsHashedOrNamed)
{
    std::vector<uint8_t> image = fixture_image({.prg = 32768, .chr = 8192, .nes2 = false});
    fixture_boot(image);
    rur_run_power_on();
    rur_run_frame();
    const hw_cart_record live = hw_cart;
    for (int r = 0; r < hw_mapper_count; r++) {
        unsigned board = (unsigned)MAPPERS[r].board;
        std::memset(&hw_cart, 0, sizeof hw_cart);
        hw_cart.board = hw_cart.hdr_mapper = (uint16_t)board;
        std::vector<std::string> runs = unhashed_runs((uint8_t *)&hw_cart, sizeof hw_cart, CART_UNHASHED, board,
                                                      [] { return hw_cart_state_hash(0); });
        EXPECT_TRUE(runs.empty()) << "cartridge record of board " << board << ", offset+bytes:" << runs_text(runs);
    }
    hw_cart = live;
    std::vector<std::string> runs =
        unhashed_runs((uint8_t *)&ppu, sizeof ppu, PPU_UNHASHED, 0, [] { return ppu_state_hash(0); });
    EXPECT_TRUE(runs.empty()) << "PPU record:" << runs_text(runs);
    uint64_t apu_size = 0;
    uint8_t *apu_bytes = (uint8_t *)apu_state_ptr(&apu_size);
    runs = unhashed_runs(apu_bytes, apu_size, APU_UNHASHED, 0, [] { return apu_state_hash(0); });
    EXPECT_TRUE(runs.empty()) << "APU record:" << runs_text(runs);
    auto machine = [] { return rur_hw_state_hash() ^ rur_trace_mix(0, rur_mem_state_hash()); };
    runs = unhashed_runs((uint8_t *)&hw, sizeof hw, BUS_UNHASHED, 0, machine);
    EXPECT_TRUE(runs.empty()) << "bus record:" << runs_text(runs);
    runs = unhashed_runs((uint8_t *)&cpu, sizeof cpu, CPU_UNHASHED, 0, machine);
    EXPECT_TRUE(runs.empty()) << "CPU record:" << runs_text(runs);
}

// ------------------------------------------------------------ every field bounded

namespace {

// A field of the cartridge record, by name.
struct CartField {
    const char *name;
    size_t offset, size;
};

#define CF(f)                                                                                                          \
    CartField { #f, offsetof(hw_cart_record, f), sizeof hw_cart.f }
#define CF2(a, m) CF(a[0].m), CF(a[1].m)
#define SF(f)                                                                                                          \
    CartField                                                                                                          \
    {                                                                                                                  \
        "fds.sound." #f, offsetof(hw_cart_record, fds.sound) + offsetof(fds_sound_block, f),                           \
            sizeof(((fds_sound_block *)nullptr)->f)                                                                    \
    }

// Fields the loader holds to the loaded cartridge: equal to its own, or
// windows and offsets inside its memories.
const CartField CART_CHECKED[] = {
    CF(prg_rom),     CF(prg_size),      CF(prg_pages_4k),    CF(chr_mem),          CF(chr_size),      CF(chr_pages_1k),
    CF(chr_is_ram),  CF(chr_ram_base),  CF(chr_ram_size),    CF(chr_ciram),        CF(prg_off),       CF(chr_off),
    CF(hdr_prg_rom), CF(hdr_chr_rom),   CF(hdr_prg_ram),     CF(hdr_prg_nvram),    CF(hdr_chr_ram),   CF(hdr_chr_nvram),
    CF(hdr_mapper),  CF(hdr_submapper), CF(hdr_nes2),        CF(hdr_four_screen),  CF(hdr_vertical),  CF(hdr_battery),
    CF(hdr_trainer), CF(hdr_timing),    CF(hdr_data_offset), CF2(eeprom, ee_size), CF(prg_ram_total), CF(wram_off),
    CF(board),       CF(wram_present),
};

// Fields the machine takes with any value: bank numbers (masked by the
// buffer sizes before they reach a window), register copies, flags tested
// for zero, counters and timers that only count, memories and reserved
// bytes. A field the machine indexes with belongs in the bounds table
// (state_bounds.cpp) instead.
const CartField CART_FREE[] = {
    CF(reserved33),
    CF(chr_writable),
    CF(reserved53),
    CF(reserved153),
    // Serial EEPROMs: lines, shift register, address (a byte of a 256-byte
    // memory), page buffer and its mask and base (masked to 4), the write's
    // due cycle.
    CF2(eeprom, ee_data),
    CF2(eeprom, ee_scl),
    CF2(eeprom, ee_sda),
    CF2(eeprom, ee_drive_low),
    CF2(eeprom, ee_shift_reg),
    CF2(eeprom, ee_address),
    CF2(eeprom, ee_page),
    CF2(eeprom, ee_page_mask),
    CF2(eeprom, ee_page_base),
    CF2(eeprom, ee_ack_phase),
    CF2(eeprom, ee_reserved),
    CF2(eeprom, ee_write_done),
    CF(datach_bits),
    CF(datach_bit_count),
    CF(datach_cycles_per_bit),
    CF(datach_start),
    CF(exram),
    CF(ppu_watch),
    CF(cpu_clock),
    CF(late_clock),
    CF(prg_ram),
    CF(wram_readable),
    CF(wram_writable),
    CF(reserved133065),
    // Generic registers.
    CF(shift),
    CF(shift_count),
    CF(ctrl),
    CF(chr0),
    CF(chr1),
    CF(prg),
    CF(reserved133078),
    CF(last_write),
    CF(bank_select),
    CF(reg),
    CF(mirror_reg),
    CF(ram_protect),
    CF(irq_latch),
    CF(irq_counter),
    CF(irq_reload),
    CF(irq_enable),
    CF(irq_out),
    CF(a12),
    CF(reserved133105),
    CF(a12_low_since),
    CF(latch),
    CF(ppu_data_reads),
    CF(pattern_pending),
    CF(reserved133123),
    CF(pattern_addr),
    CF(vrc_chr),
    CF(irq_latch16),
    CF(irq_counter16),
    CF(irq_prescaler),
    CF(irq_mode),
    CF(reserved133149),
    // MMC5.
    CF(mmc5_prg),
    CF(reserved133157),
    CF(mmc5_chr),
    CF(mmc5_prg_mode),
    CF(mmc5_ram_protect),
    CF(mmc5_exram_mode),
    CF(mmc5_nt_map),
    CF(mmc5_fill_tile),
    CF(mmc5_fill_attr),
    CF(mmc5_chr_upper),
    CF(mmc5_last_set),
    CF(mmc5_ppu_ctrl),
    CF(mmc5_ppu_mask),
    CF(mmc5_split_mode),
    CF(mmc5_split_scroll),
    CF(mmc5_split_bank),
    CF(mmc5_split_y),
    CF(mmc5_split_tile),
    CF(mmc5_in_split),
    CF(mmc5_mul),
    CF(mmc5_irq_line),
    CF(mmc5_irq_enable),
    CF(mmc5_irq_pending),
    CF(mmc5_in_frame),
    CF(mmc5_scanline),
    CF(mmc5_fetch_seen),
    CF(mmc5_idle_cycles),
    CF(mmc5_repeats),
    CF(mmc5_fetch_index),
    CF(mmc5_ex_byte),
    CF(mmc5_ext_active),
    CF(reserved133213),
    CF(mmc5_last_addr),
    CF(mmc5_split_nt),
    CF(mmc5_io_dir),
    CF(mmc5_io_out),
    CF(mmc5_timer_run),
    CF(mmc5_timer_irq),
    CF(mmc5_timer),
    CF(mmc5_timer_hold),
    CF2(mmc5_pulse, reg0),
    CF2(mmc5_pulse, reserved1),
    CF2(mmc5_pulse, reg2),
    CF2(mmc5_pulse, reg3),
    CF2(mmc5_pulse, length),
    CF2(mmc5_pulse, env_divider),
    CF2(mmc5_pulse, env_start),
    CF2(mmc5_pulse, reserved9),
    CF2(mmc5_pulse, timer),
    CF(mmc5_frame_div),
    CF(mmc5_status),
    CF(mmc5_pcm_ctrl),
    CF(mmc5_pcm_irq),
    CF(mmc5_pcm),
    CF(reserved133262),
    // Disk drive (its position is checked against the side's length where
    // it is read) and sound unit.
    CF(fds.irq_reload),
    CF(fds.irq_counter),
    CF(fds.irq_enabled),
    CF(fds.irq_repeat),
    CF(fds.disk_regs),
    CF(fds.sound_regs),
    CF(fds.write_data),
    CF(fds.ctrl),
    CF(fds.motor),
    CF(fds.transfer_reset),
    CF(fds.read_mode),
    CF(fds.crc_control),
    CF(fds.rw_start),
    CF(fds.disk_irq_enabled),
    CF(fds.ext_out),
    CF(fds.timer_irq),
    CF(fds.disk_irq),
    CF(fds.transfer),
    CF(fds.read_data),
    CF(fds.bad_crc),
    CF(fds.end_of_head),
    CF(fds.gap_ended),
    CF(fds.scanning),
    CF(fds.prev_crc_control),
    CF(fds.at_end),
    CF(fds.pad27),
    CF(fds.crc),
    CF(fds.pad30),
    CF(fds.delay),
    CF(fds.position),
    // The sound unit's bytes, laid out by fds_sound_block (its two table
    // positions are bounded).
    SF(wave),
    SF(wave_write),
    SF(regs),
    SF(vol_speed),
    SF(vol_gain),
    SF(vol_off),
    SF(vol_inc),
    SF(mod_speed),
    SF(mod_gain),
    SF(mod_off),
    SF(mod_inc),
    SF(freq),
    SF(mod_freq),
    SF(vol_timer),
    SF(mod_timer),
    SF(master_speed),
    SF(env_disabled),
    SF(halt),
    SF(master_vol),
    SF(counter),
    SF(disabled),
    SF(mod_table),
    SF(pad167),
    SF(mod_acc),
    SF(wave_acc),
    SF(mod_out),
    SF(out),
    SF(pad218),
    // VRC6 audio.
    CF(vrc6_pulse1),
    CF(vrc6_pulse2),
    CF(vrc6_saw),
    CF(vrc6_control),
    CF(vrc6_accumulator),
    CF(vrc6_timer),
    // Namco 163 / 175 / 340.
    CF(namco_reg),
    CF(namco_ram_enable),
    CF(namco_sound_addr),
    CF(namco_sound_inc),
    CF(namco_sound_div),
    CF(namco_channel),
    CF(reserved133525),
    CF(namco_irq_counter),
    CF(namco_output),
    // Jaleco SS88006.
    CF(jaleco_reg),
    CF(jaleco_irq_counter),
    // RAMBO-1.
    CF(rambo_reg),
    CF(rambo_cycle_mode),
    CF(rambo_prescaler),
    CF(rambo_irq_delay),
    CF(rambo_ciram_a10),
    CF(reserved133577),
    // FME-7 and Sunsoft 5B.
    CF(fme7.command),
    CF(fme7.chr),
    CF(fme7.prg),
    CF(fme7.mirror),
    CF(fme7.irq_ctrl),
    CF(fme7.reserved),
    CF(fme7.counter),
    CF(s5b_reg),
    CF(s5b_address),
    CF(s5b_div),
    CF(s5b_noise_toggle),
    CF(s5b_noise_count),
    CF(s5b_tone_out),
    CF(s5b_env_up),
    CF(s5b_env_hold),
    CF(s5b_tone_count),
    CF(s5b_env_count),
    CF(s5b_lfsr),
    // VRC7.
    CF(vrc7.reg),
    CF(vrc7.address),
    CF(vrc7.reserved65),
    CF(vrc7.phase),
    CF(vrc7.output),
    CF(vrc7.reserved82),
};

}   // namespace

// Every byte of the cartridge record is a field the loader checks against
// the cartridge, a field with a row in the bounds table, or a field named
// above as taking any value; a field added to a board's block without its
// bounds row (or its place on the list) fails with its offset.
TEST(SaveStateRecords, EveryCartFieldIsCheckedBoundedOrFree)
{
    std::vector<int> owner(sizeof(hw_cart_record), 0);   // 1 checked, 2 bounded, 3 free
    auto mark = [&](size_t offset, size_t size, int kind, const char *name) {
        for (size_t i = offset; i < offset + size; i++) {
            ASSERT_LT(i, owner.size()) << name;
            EXPECT_EQ(owner[i], 0) << name << " overlaps another field at offset " << i;
            owner[i] = kind;
        }
    };
    for (const CartField &f : CART_CHECKED) mark(f.offset, f.size, 1, f.name);
    for (int i = 0; i < state_bound_count; i++)
        if (state_bounds[i].tag == CART_TAG)
            mark(state_bounds[i].offset, state_bounds[i].width, 2, state_bounds[i].name);
    for (const CartField &f : CART_FREE) mark(f.offset, f.size, 3, f.name);
    std::vector<std::string> runs;
    for (size_t i = 0; i < owner.size(); i++)
        if (!owner[i] && (i == 0 || owner[i - 1])) {
            size_t end = i;
            while (end < owner.size() && !owner[end]) end++;
            runs.push_back(std::to_string(i) + "+" + std::to_string(end - i));
        }
    EXPECT_TRUE(runs.empty()) << "cartridge record bytes of no field, offset+bytes:" << runs_text(runs);
}
