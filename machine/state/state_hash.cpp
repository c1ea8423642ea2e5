// Machine state fingerprints and dumps. Every hash folds through
// rur_trace_mix, so two runs agree exactly when their machines do.
#include "machine/state/state_hash.h"
#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/fds/fds.h"
#include "machine/hw.h"
#include "machine/ports.h"
#include "machine/ppu/ppu.h"
#include "machine/trace.h"

#include <cstring>

// f = f * 131 + p[i] over the n values, eight at a time: the eight
// products with the powers of 131 do not wait on each other, so the chain
// through f is one multiplication every eight values (the same sum modulo
// 2^64).
template <class T>
static uint64_t fold_values(const T *p, uint32_t n, uint64_t f)
{
    // The powers of 131 are computed at compile time and wrap modulo 2^64 like the running sum, so
    // grouping eight values gives the same result as folding them one by one.
    static constexpr uint64_t P1 = 131, P2 = P1 * P1, P3 = P2 * P1, P4 = P3 * P1, P5 = P4 * P1, P6 = P5 * P1,
                              P7 = P6 * P1, P8 = P7 * P1;
    uint32_t i = 0;
    // Each pass folds p[i..i+7] at once: f*131^8 plus p[i]*131^7 down to p[i+7]*131^0. For n = 10,
    // this loop takes values 0..7 and the tail loop below takes 8 and 9.
    for (; i + 8 <= n; i += 8)
        f = f * P8 + (p[i] * P7 + p[i + 1] * P6 + p[i + 2] * P5 + p[i + 3] * P4) +
            (p[i + 4] * P3 + p[i + 5] * P2 + p[i + 6] * P1 + (uint64_t)p[i + 7]);
    // The remaining n % 8 values, folded one at a time.
    for (; i < n; i++) f = f * 131 + p[i];
    return f;
}

// Byte memories start from 0 unless a seed is given; the callers here always start from 0.
static uint64_t fold(const uint8_t *p, uint32_t n, uint64_t f = 0) { return fold_values(p, n, f); }

// Each memory is folded on its own and then chained through rur_trace_mix in a fixed order, so the
// same bytes placed in a different memory give a different hash.
uint64_t rur_mem_hash(uint64_t seed, const uint8_t *ram, const uint8_t *ciram, uint32_t ciram_size, const uint8_t *oam,
                      const uint8_t *palette, const uint8_t *chr_ram, uint32_t chr_ram_size, const uint8_t *wram,
                      uint32_t wram_size, const uint16_t *frame)
{
    uint64_t x = rur_trace_mix(seed, fold(ram, 2048));
    x = rur_trace_mix(x, fold(ciram, ciram_size));
    uint64_t f = fold(oam, 256);
    // Only the low six bits of each palette entry count, the same bits the dump prints.
    for (int i = 0; i < 32; i++) f = f * 131 + (palette[i] & 0x3F);
    x = rur_trace_mix(x, f);
    // A null CHR RAM or work RAM is skipped, and its size is then never read.
    if (chr_ram) x = rur_trace_mix(x, fold(chr_ram, chr_ram_size));
    if (wram) x = rur_trace_mix(x, fold(wram, wram_size));
    // The frame is 256 x 240 = 61440 sixteen-bit pixels, folded as whole values, not as bytes.
    return rur_trace_mix(x, fold_values(frame, 61440, 0));
}

static void dump_lines(FILE *file, const char *name, const uint8_t *p, uint32_t n, uint8_t mask)
{
    // Rows of 32 bytes, each labelled with its hex offset: 2048 bytes of RAM give 64 rows, and a
    // length that is not a multiple of 32 ends with a shorter row.
    for (uint32_t off = 0; off < n; off += 32) {
        std::fprintf(file, "%s %04X:", name, off);
        for (uint32_t i = off; i < n && i < off + 32; i++) std::fprintf(file, " %02X", p[i] & mask);
        std::fputc('\n', file);
    }
}

void rur_mem_dump(FILE *file, uint64_t cycles, const uint8_t *ram, const uint8_t *ciram, uint32_t ciram_size,
                  const uint8_t *oam, const uint8_t *palette, const uint8_t *chr_ram, uint32_t chr_ram_size,
                  const uint8_t *wram, uint32_t wram_size, const uint16_t *frame)
{
    std::fprintf(file, "cycles %llu\n", (unsigned long long)cycles);
    dump_lines(file, "ram", ram, 2048, 0xFF);
    dump_lines(file, "ciram", ciram, ciram_size, 0xFF);
    dump_lines(file, "oam", oam, 256, 0xFF);
    dump_lines(file, "palette", palette, 32, 0x3F);
    if (chr_ram) dump_lines(file, "chr_ram", chr_ram, chr_ram_size, 0xFF);
    if (wram) dump_lines(file, "wram", wram, wram_size, 0xFF);
    // One row per scanline: 240 rows of 256 pixels each.
    for (int y = 0; y < 240; y++) {
        std::fprintf(file, "frame %3d:", y);
        for (int x = 0; x < 256; x++) std::fprintf(file, " %03X", frame[y * 256 + x]);
        std::fputc('\n', file);
    }
}

// The memories of the live machine, as the hash and the dump take them.
struct machine_memories {
    const uint8_t *chr_ram, *wram;
    uint32_t ciram_size, chr_ram_size, wram_size;
};

static machine_memories live_memories(void)
{
    machine_memories m;
    // A four-screen cartridge header doubles the nametable memory from 2048 to 4096 bytes.
    m.ciram_size = hw_cart.hdr_four_screen ? 4096 : 2048;
    m.chr_ram_size = hw_cart.chr_ram_size;
    // CHR RAM sits at chr_ram_base inside chr_mem. It is used only when it has a size and chr_mem
    // is set.
    m.chr_ram = (m.chr_ram_size && hw_cart.chr_mem) ? hw_cart.chr_mem + hw_cart.chr_ram_base : nullptr;
    m.wram_size = hw_cart.prg_ram_total;
    // The work RAM length is capped at the prg_ram array, so the hash and the dump never read past
    // it.
    if (m.wram_size > sizeof hw_cart.prg_ram) m.wram_size = sizeof hw_cart.prg_ram;
    m.wram = hw_cart.wram_present ? hw_cart.prg_ram : nullptr;
    return m;
}

uint64_t rur_mem_state_hash(void)
{
    ppu_sync();   // the PPU's owed halves first: its position and memories are read
    apu_sync();
    machine_memories m = live_memories();
    // The cycle count is the seed, so identical memories at different cycles hash differently.
    uint64_t x = rur_mem_hash(hw.cycles, hw.ram, ppu.CIRAM, m.ciram_size, ppu.OAM, ppu.palette, m.chr_ram,
                              m.chr_ram_size, m.wram, m.wram_size, hw_frame_index);
    // Each EEPROM contributes ee_size bytes, capped at its data array.
    for (int e = 0; e < 2; e++)
        for (uint32_t i = 0; i < hw_cart.eeprom[e].ee_size && i < sizeof hw_cart.eeprom[e].ee_data; i++)
            x = rur_trace_mix(x, hw_cart.eeprom[e].ee_data[i]);
    // Board memories outside the common set: MMC5 and Namco 163 mix in 1024 and 128 bytes of
    // exram, and the disk system mixes in its media through fds_media_hash.
    if (hw_cart.board == BOARD_MMC5)
        for (int i = 0; i < 1024; i++) x = rur_trace_mix(x, hw_cart.exram[i]);
    else if (hw_cart.board == BOARD_NAMCO_163)
        for (int i = 0; i < 128; i++) x = rur_trace_mix(x, hw_cart.exram[i]);
    else if (hw_cart.board == BOARD_FDS) x = fds_media_hash(x);
    return x;
}

void rur_mem_state_dump(FILE *file)
{
    ppu_sync();   // the PPU's owed halves first: its position and memories are read
    apu_sync();
    machine_memories m = live_memories();
    rur_mem_dump(file, hw.cycles, hw.ram, ppu.CIRAM, m.ciram_size, ppu.OAM, ppu.palette, m.chr_ram, m.chr_ram_size,
                 m.wram, m.wram_size, hw_frame_index);
    // The exram lengths match the hash, and the rows are 32 bytes: 32 rows for MMC5 and 4 for
    // Namco 163.
    int exram = hw_cart.board == BOARD_MMC5 ? 1024 : hw_cart.board == BOARD_NAMCO_163 ? 128 : 0;
    for (int off = 0; off < exram; off += 32) {
        std::fprintf(file, "exram");
        for (int i = off; i < off + 32; i++) std::fprintf(file, " %02X", hw_cart.exram[i]);
        std::fputc('\n', file);
    }
}

uint64_t rur_hw_state_hash(void)
{
    ppu_sync();   // the PPU's owed halves first: its position and memories are read
    apu_sync();
    uint32_t pos;
    // The first four bytes of the ppu object fill the low 32 bits. The tick shifted by 32 and the
    // align shifted by 40 go above them.
    std::memcpy(&pos, &ppu, 4);   // scanline and dot
    uint64_t x = pos | (uint64_t)hw.tick << 32 | (uint64_t)hw.align << 40;
    uint64_t f = 0;
    f = f * 131 + hw.cpu_addr;
    f = f * 131 + hw.cpu_reading;
    f = f * 131 + hw.data_bus;
    f = f * 131 + hw.internal_bus;
    f = f * 131 + hw.data_driven;
    f = f * 131 + hw.irq_line;
    x = rur_trace_mix(x, f);
    // Extra timing, the Zapper and PAL timing are mixed in only when they are in use, so a machine
    // without them hashes as if these fields did not exist.
    if (hw_extra_timing.scanlines || hw_extra_timing.active)
        x = rur_trace_mix(x, hw_extra_timing.scanlines | (uint64_t)hw_extra_timing.line << 16 |
                                 (uint64_t)hw_extra_timing.active << 32);
    if (hw_zapper.port) {
        uint32_t aim = (uint16_t)hw_zapper.aim_x | (uint32_t)(uint16_t)hw_zapper.aim_y << 16;
        x = rur_trace_mix(x, hw_zapper.light_clock);
        x = rur_trace_mix(x, hw_zapper.light_until);
        x = rur_trace_mix(x, aim | (uint64_t)hw_zapper.port << 32 | (uint64_t)hw_zapper.trigger << 40);
    }
    if (hw_region_timing.pal) x = rur_trace_mix(x, 1 | (uint64_t)hw_region_timing.phase << 8);
    // Cartridge, PPU and APU state are chained in this order after the bus fields, so every part
    // changes the final value.
    x = hw_cart_state_hash(x);
    x = ppu_state_hash(x);
    return apu_state_hash(x);
}

void rur_hw_state_dump(FILE *file)
{
    ppu_sync();   // the PPU's owed halves first: its position and memories are read
    apu_sync();
    std::fprintf(file,
                 "hw.tick %02X\nhw.align %02X\nhw.cycles %llu\nhw.cpu_addr %04X\nhw.cpu_reading %02X\n"
                 "hw.data_bus %02X\nhw.internal_bus %02X\nhw.data_driven %02X\nhw.irq_line %02X\n",
                 hw.tick, hw.align, (unsigned long long)hw.cycles, hw.cpu_addr, hw.cpu_reading, hw.data_bus,
                 hw.internal_bus, hw.data_driven, hw.irq_line);
    if (hw_region_timing.pal) std::fprintf(file, "region.pal 1\nregion.phase %u\n", hw_region_timing.phase);
    hw_cart_state_dump(file);
    // Extra timing is printed even when it is all zero, although the hash leaves it out in that
    // case.
    std::fprintf(file, "extra.scanlines %u\nextra.line %u\nextra.active %u\n", hw_extra_timing.scanlines,
                 hw_extra_timing.line, hw_extra_timing.active);
    ppu_state_dump(file);
    apu_state_dump(file);
}
