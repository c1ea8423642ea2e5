// The quiet cycle of the master clock, for executors of 6502 code that
// issue their cycles one by one (the interpreter). While the clock has
// nothing to do in a CPU cycle but owe the PPU its six halves, sample NMI
// and IRQ and step the APU (NTSC, no trace, no DMA waiting, no board
// clocked by the CPU, no isolated run, no extra line), a cycle whose access
// only the CPU sees (RAM, or a ROM window that no board or override
// watches) does exactly that, in the order hw_cycle_start and
// hw_cycle_finish would: the owed halves, the two samples, the access, the
// cycle count and the APU step; the step is owed, and the IRQ sample left
// out, while the APU's steps only count (apu_owe_horizon).
//
// hw_quiet_start says whether the clock allows it and takes the cycle's
// start; the caller then polls, makes its access and calls
// hw_quiet_finish. A cycle that finds the APU owing grants the cycles
// after it a run (hw_quiet_left), as the quiet cycles of translated code
// do: nothing the check reads can change in a run but through a cycle of
// the bus protocol, the end of the PPU's owed work or a change made between
// cycles (a plugin's override or payload), which all end it (the last
// through hw_settle).
// The run's cycles are counted, owed to the PPU and owed to the APU when it
// is granted (hw_quiet_grant), so that each of them only counts the run
// down; hw_quiet_settle takes back the cycles a run leaves untaken.
#pragma once
#include <cstdint>

#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/dma.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"

bool hw_quiet_check(uint16_t addr, uint8_t reading);   // the first cycle of a run

// The checks and steps of a quiet cycle outside a run, trace aside (each
// executor decides what a trace asks of it): 0 when the clock does not
// allow it, else 1 + the cycles of the run it grants after it. The run is
// granted only while ROM is plain, so that either executor may go on with
// it.
static inline __attribute__((always_inline)) uint32_t hw_quiet_take(uint16_t addr, uint8_t reading)
{
    if (((hw.tick ^ 1) | hw_region_timing.pal | hw_isolated | hw_cart.cpu_clock | hw_cart.late_clock |
         hw_extra_timing.active | apu.oam_dma | apu.dmc_dma) != 0 ||
        ppu_owe_max - ppu_owed < 6)
        return 0;
    hw.cpu_addr = addr;
    hw.cpu_reading = reading;
    hw_dma_stalls = 0;
    dma_stall_run = 0;
    ppu_owed += 6;
    uint8_t nmi = ppu.nmi_enable && ppu.vblank;
    if (nmi != cpu.nmi_line) cpu_nmi_input(nmi);
    // While the APU may owe steps, the IRQ line stays as last sampled.
    if (!apu_owe_left) {
        apu_sync();
        apu_sample_irq();
        apu_owe_left = apu_owe_horizon();
    }
    if (apu_owe_left > 1 && !hw_prg_data_modified && !hw_rom_reads_watched()) {
        uint32_t ppu_room = (ppu_owe_max - ppu_owed) / 6, apu_room = apu_owe_left - 1;
        return 1 + (ppu_room < apu_room ? ppu_room : apu_room);
    }
    return 1;
}

// The run granted by a cycle that took take (hw_quiet_take's result): the
// cycle count, the PPU's owed halves and the APU's owed steps take its
// cycles now (see hw_quiet_left).
static inline __attribute__((always_inline)) void hw_quiet_grant(uint32_t take)
{
    uint32_t run = take - 1;
    hw_quiet_left = run;
    ppu_owed += 6 * run;
    hw.cycles += run;
    apu_owe_left -= run;
    apu_owed += run;
}

// A cycle of a run (hw_quiet_left not 0): what it owes and counts was
// counted when the run was granted.
static inline __attribute__((always_inline)) void hw_quiet_next(uint16_t addr, uint8_t reading)
{
    hw_quiet_left--;
    hw.cpu_addr = addr;
    hw.cpu_reading = reading;
}

// 0: not a quiet cycle; HW_QUIET_TAKEN: a quiet cycle outside a run, whose
// hw_quiet_finish counts it; HW_QUIET_RUN: a cycle of a run, already
// counted.
enum { HW_QUIET_TAKEN = 1, HW_QUIET_RUN = 2 };

static inline __attribute__((always_inline)) int hw_quiet_start(uint16_t addr, uint8_t reading)
{
    if (hw_quiet_left) {
        hw_quiet_next(addr, reading);
        return HW_QUIET_RUN;
    }
    return ppu_owe_max - ppu_owed >= 6 && hw_quiet_check(addr, reading) ? HW_QUIET_TAKEN : 0;
}

static inline __attribute__((always_inline)) void hw_quiet_finish(int quiet)
{
    if (quiet == HW_QUIET_RUN) return;
    hw.cycles++;
    if (apu_owe_left) {
        apu_owe_left--;
        apu_owed++;
    } else {
        apu_cycle();
    }
}
