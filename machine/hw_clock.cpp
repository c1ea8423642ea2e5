// The master clock: the tick functions of NTSC (12 ticks per CPU cycle) and
// PAL (16), and the clock half of the cycle protocol, hw_cycle_start (the
// rest of the cycle's ticks, then DMA stall cycles) and hw_cycle_finish
// (tick 0 of the next cycle). The scheduling rules are hw_clock_core in
// hw.h; this file binds them to the real devices.
#include "machine/hw.h"

#include "machine/apu/apu.h"
#include "machine/hw_clock_quiet.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/dma.h"
#include "machine/ppu/ppu.h"
#include "machine/trace.h"

namespace {

struct devices {
    static inline void cart_clock()
    {
        if (hw_cart.cpu_clock) hw_cart_cpu_clock();
    }
    static inline void cart_late()
    {
        if (hw_cart.late_clock) hw_cart_cpu_clock_late();
    }
    static inline void nmi_sample() { cpu_nmi_input(ppu.nmi_enable && ppu.vblank); }
    // The APU's first look in a cycle: steps owed by quiet cycles of
    // translated code (which leave the next cycle to start at tick 1, so its
    // sample comes) are taken here, before anything reads or steps it, and
    // the run of quiet cycles ends: this cycle may change what it leaned on.
    static inline void irq_sample()
    {
        hw_quiet_settle();
        apu_sync();
        apu_sample_irq();
    }
    static inline void dot() { ppu_clock_dot(); }
    static inline void half_dot() { ppu_clock_half_dot(); }
    static inline int owe_halves(unsigned k) { return ppu_clock_owe(k); }
    static inline void apu() { apu_cycle(); }
    static inline int dma_wants() { return dma_wants_cycle(); }
    static inline void dma_cycle() { ::dma_cycle(); }
    static inline void dma_end() { dma_end_of_cycle(); }
    static inline int trace_on() { return rur_trace_enabled; }
    static inline void trace_end(uint8_t last, uint8_t bus) { rur_trace_cycle_end(last, bus); }
};

typedef hw_clock_core<devices> clock;

}   // namespace

void run_tick(int t) { clock::ntsc((unsigned)t); }

void run_pal_tick(int t) { clock::pal((unsigned)t); }

void hw_clock_run_ticks(int n) { clock::run_ticks(n); }

void hw_cycle_start(uint16_t addr, int kind) { clock::cycle_start(addr, kind); }

void hw_cycle_finish(int last) { clock::cycle_finish(last); }

bool hw_quiet_check(uint16_t addr, uint8_t reading)
{
    if (rur_trace_enabled) return false;
    uint32_t take = hw_quiet_take(addr, reading);
    if (!take) return false;
    hw_quiet_grant(take);
    return true;
}

void hw_settle()
{
    hw_quiet_settle();
    ppu_sync();
    apu_sync();
}
