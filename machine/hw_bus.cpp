// The CPU bus: the global bus record `hw` with the 2 KB CPU RAM, the CPU
// address decoder for reads and writes (RAM, PPU registers, APU/IO registers,
// cartridge), the open-bus model, the ROM-read overrides, the watch over RAM
// bytes that hold translated code, and the accounting of isolated runs.
// The clock half of the cycle protocol (hw_cycle_start, hw_cycle_finish) is
// in hw_clock.cpp.
#include "machine/hw.h"

#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/dma.h"
#include "machine/ports.h"
#include "machine/ppu/ppu.h"
#include "machine/trace.h"

hw_state hw;
hw_region_timing_t hw_region_timing;
hw_extra_timing_t hw_extra_timing;

uint32_t hw_dma_stalls;
uint8_t hw_frame_done;

uint8_t hw_isolated;
uint64_t hw_isolated_budget;
uint64_t hw_isolated_cycles;
uint64_t hw_isolated_io_writes;

uint8_t hw_prg_data_modified;
uint32_t hw_quiet_left;

void hw_quiet_settle_run()
{
    uint32_t left = hw_quiet_left;
    hw_quiet_left = 0;
    ppu_owed -= 6 * left;
    hw.cycles -= left;
    apu_owed -= left;
    apu_owe_left += left;
}

uint8_t hw_code_watch[HW_CODE_WATCH_SIZE];
hw_code_write_fn hw_code_write = no_code_write;

// The byte a ROM window gives for addr, and whether a device drove it.
static inline uint8_t window_byte(uint16_t addr, uint32_t w, int *driven)
{
    if (w & 0x40000000u) {
        *driven = 0;
        return hw.data_bus;
    }
    *driven = 1;
    if (w & 0x80000000u) return hw_cart.prg_ram[(w | (addr & 0xFFFu)) & 0x1FFFFu];
    return hw_cart.prg_rom[w | (addr & 0xFFFu)];
}

// First matching ROM-read override replaces byte b read at addr ($8000+)
// through window entry w.
static uint8_t apply_overrides(uint16_t addr, uint32_t w, uint8_t b)
{
    const rur_rom_override *o = rur_mod_rom_read_overrides;
    uint32_t n = rur_mod_rom_read_override_count();
    uint64_t off = (uint64_t)w + (addr & 0xFFFu);
    for (uint32_t i = 0; i < n; i++) {
        if (o[i].by_offset) {
            if (off < hw_cart.prg_size && off == o[i].offset && b == o[i].compare) return o[i].value;
        } else if (o[i].address == addr && (!o[i].has_compare || b == o[i].compare)) {
            return o[i].value;
        }
    }
    return b;
}

static inline uint8_t rom_read(uint16_t addr, uint8_t b, uint32_t w)
{
    hw_cart_cpu_read_snoop(addr, b);
    if (rur_mod_rom_read_overrides) b = apply_overrides(addr, w, b);
    return b;
}

uint8_t hw_bus_read(uint16_t addr)
{
    hw.data_driven = 0;
    if (addr >= 0x8000) {
        uint32_t w = hw_cart.prg_off[(addr >> 12) & 7];
        int driven;
        uint8_t b = window_byte(addr, w, &driven);
        hw.data_driven = (uint8_t)driven;
        hw.data_bus = rom_read(addr, b, w);
    } else if (addr < 0x2000) {
        hw.data_bus = hw.ram[addr & 0x7FF];
        hw.data_driven = 1;
    } else if (addr < 0x4000) {
        hw.data_bus = ppu_read(addr);
        hw.data_driven = 1;
    } else if (addr >= 0x4020) {
        uint8_t b = hw.data_bus;
        if (addr < 0x6000) ppu_sync();
        if (hw_cart_cpu_read(addr, &b)) {
            hw.data_bus = b;
            hw.data_driven = 1;
        }
    }

    // Internal registers answer by the CPU's own cycle address, so a DMA
    // read made while the CPU is halted on $4015-$4017 reaches them too.
    if ((addr < 0x2000 || addr >= 0x4000) && (hw.cpu_addr & 0xFFE0) == 0x4000) {
        unsigned r = addr & 0x1F;
        if (r == 0x15) {
            uint8_t v = apu_read_status();
            if (rur_trace_enabled) rur_trace_access(addr, v, 0);
            return v;
        }
        if (r == 0x16 || r == 0x17) {
            uint8_t v = (uint8_t)apu_read_controller((int32_t)(r - 0x16));
            if (hw_zapper.port == r - 0x15) {
                int light = hw_zapper.light_clock < hw_zapper.light_until;
                v = (uint8_t)((hw_zapper.trigger ? 0x10 : 0) | (light ? 0 : 0x08));
            }
            if (hw_oam_dma_active() && hw.data_driven) {
                if (rur_trace_enabled) rur_trace_access(addr, hw.data_bus, 0);
                return hw.data_bus;
            }
            hw.data_bus = (uint8_t)((hw.data_bus & 0xE0) | v);
        }
    }

    hw.internal_bus = hw.data_bus;
    if (rur_trace_enabled) rur_trace_access(addr, hw.data_bus, 0);
    return hw.data_bus;
}

// The cycle's own address is never one of the internal registers here, so
// RAM and plain ROM windows take a short path while no trace runs and no
// board or override watches ROM reads.
uint8_t hw_read(uint16_t addr)
{
    if (addr < 0x2000) {
        if (!rur_trace_enabled) return hw_driven_byte(hw.ram[addr & 0x7FF]);
    } else if (addr >= 0x8000) {
        uint32_t w = hw_cart.prg_off[(addr >> 12) & 7];
        if (!(w & (HW_PRG_RAM | HW_PRG_OPEN)) && !rur_trace_enabled && !hw_rom_reads_watched())
            return hw_driven_byte(hw_cart.prg_rom[w | (addr & 0xFFFu)]);
    }
    return hw_bus_read(addr);
}

// The byte of a translated ROM read when the PRG data changed or the board
// or an override sees the read.
static uint8_t __attribute__((noinline)) rom_byte_watched(uint16_t addr, uint8_t b)
{
    uint32_t w = hw_cart.prg_off[(addr >> 12) & 7];
    if (hw_prg_data_modified) {
        int driven;
        b = window_byte(addr, w, &driven);
    }
    return rom_read(addr, b, w);
}

uint8_t hw_read_rom(uint16_t addr, uint8_t expected)
{
    uint8_t b = expected;
    if (addr >= 0x8000 && (hw_prg_data_modified || hw_rom_reads_watched())) b = rom_byte_watched(addr, b);
    // Below $8000 (fixed bytes of RAM-code views) the byte is RAM, as in
    // hw_bus_read: no board snoop and no override.
    hw_driven_byte(b);
    if (rur_trace_enabled) rur_trace_access(addr, b, 0);
    return b;
}

void hw_bus_write(uint16_t addr, uint8_t value)
{
    if (rur_trace_enabled) rur_trace_access(addr, value, 1);
    if (hw_cart.board == BOARD_MMC5 && addr < 0x4020) hw_cart_cpu_write(addr, value);
    if (addr < 0x2000) {
        unsigned i = addr & 0x7FF;
        if (hw_code_watch[i] && hw.ram[i] != value) hw_code_write((uint16_t)i, value);
        hw.ram[i] = value;
    } else if (addr < 0x4000) {
        ppu_write(addr, value);
    } else if (addr < 0x4018) {
        apu_write(addr, value);
    } else if (addr >= 0x4020) {
        ppu_sync();   // the board may switch what the PPU reads
        hw_cart_cpu_write(addr, value);
    }
    hw.data_bus = hw.internal_bus = value;
}

void hw_write(uint16_t addr, uint8_t value)
{
    if (hw_isolated && addr >= 0x2000) {
        int cart_ram =
            hw_cart.board == BOARD_FDS ? (addr >= 0x6000 && addr < 0xE000) : (addr >= 0x6000 && addr < 0x8000);
        if (!cart_ram) hw_isolated_io_writes++;
    }
    hw_bus_write(addr, value);
}

bool hw_irq_line() { return hw.irq_line != 0; }

uint32_t hw_prg_bank(uint16_t addr) { return hw_cart.prg_off[(addr >> 12) & 7] >> 13; }

uint32_t hw_prg_bank4(uint16_t addr) { return hw_cart.prg_off[(addr >> 12) & 7] >> 12; }
