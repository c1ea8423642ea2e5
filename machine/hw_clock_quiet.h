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
// the bus protocol or the end of the PPU's owed work, which both end it.
#pragma once
#include <cstdint>

#include "machine/apu/apu.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"

bool hw_quiet_check(uint16_t addr, uint8_t reading);   // the first cycle of a run

// A cycle of a run (hw_quiet_left not 0): it only owes and counts.
static inline __attribute__((always_inline)) void hw_quiet_next(uint16_t addr, uint8_t reading)
{
    hw_quiet_left--;
    hw.cpu_addr = addr;
    hw.cpu_reading = reading;
    ppu_owed += 6;
}

static inline __attribute__((always_inline)) bool hw_quiet_start(uint16_t addr, uint8_t reading)
{
    if (hw_quiet_left) {
        hw_quiet_next(addr, reading);
        return true;
    }
    return ppu_owe_max - ppu_owed >= 6 && hw_quiet_check(addr, reading);
}

static inline __attribute__((always_inline)) void hw_quiet_finish()
{
    hw.cycles++;
    if (apu_owe_left) {
        apu_owe_left--;
        apu_owed++;
    } else {
        apu_cycle();
    }
}
