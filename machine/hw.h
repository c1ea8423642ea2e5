// The CPU bus and the master clock: the global bus record `hw` (master tick,
// alignment, cycle count, current access, data-bus latches, IRQ line and the
// 2 KB CPU RAM), the CPU address decoder with its open-bus model, the cycle
// protocol that every executor of 6502 code goes through, and the tick
// scheduler that steps the PPU, APU, NMI/IRQ samples and the cartridge board
// at fixed master ticks within each CPU cycle.
//
// Cycle protocol (interpreter, RAM-code views and translated code alike):
//   hw_cycle_start(addr, kind)   kind 1 read, 2 write, 3 opcode fetch, 0 none
//   [interrupt poll by the caller]
//   hw_read / hw_read_rom / hw_write (exactly one, none for kind 0, at addr)
//   hw_cycle_finish(last)        last = 1 on an instruction's final cycle
// hw_cycle_start runs ticks 1-11 (PAL 1-15) of the cycle and inserts DMA
// stall cycles; hw_cycle_finish runs tick 0 of the next cycle. Translated
// code may instead take a quiet cycle for a RAM or plain ROM access while
// the clock would only owe the PPU, sample NMI and IRQ and step the APU
// (translated/native.h): the same work in the same order, without the ticks.
//
// hw_bus.cpp holds the records, the decoder and the accesses; hw_clock.cpp
// the tick functions and the cycle start/finish. The scheduler core is the
// template hw_clock_core below, instantiated by hw_clock.cpp over the real
// devices; tests instantiate it over recording devices to see the exact
// order of device steps.
#pragma once
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- records

// The bus record. Its 2072-byte image is the "HW  " save-state chunk.
struct hw_state {
    uint8_t tick;           // 0: next master tick within the CPU cycle
    uint8_t align;          // 1: NTSC CPU/PPU alignment 0-3
    uint8_t pad0[6];        // 2
    uint64_t cycles;        // 8: CPU cycles since power-on, stalls included
    uint16_t cpu_addr;      // 16: address of the cycle in progress
    uint8_t cpu_reading;    // 18: cycle in progress is a read or opcode fetch
    uint8_t data_bus;       // 19: external data-bus latch (open-bus value)
    uint8_t internal_bus;   // 20: CPU-internal data latch
    uint8_t data_driven;    // 21: last read was driven by a device
    uint8_t irq_line;       // 22: IRQ level sampled by the clock
    uint8_t ram[2048];      // 23: CPU RAM, mirrored over $0000-$1FFF
    uint8_t pad1;           // 2071
};
static_assert(sizeof(hw_state) == 2072, "hw record is a fixed 2072-byte image");
static_assert(offsetof(hw_state, cycles) == 8 && offsetof(hw_state, cpu_addr) == 16);
static_assert(offsetof(hw_state, irq_line) == 22 && offsetof(hw_state, ram) == 23);

// Timing region ("REGN" chunk, 8 bytes).
struct hw_region_timing_t {
    uint8_t pal;     // 1 while PAL timing is in force
    uint8_t phase;   // PAL CPU/PPU phase 0-4; 0 under NTSC
    uint8_t reserved[6];
};
static_assert(sizeof(hw_region_timing_t) == 8, "REGN payload is 8 bytes");

// Extra scanlines ("TIME" chunk, 8 bytes, little-endian).
struct hw_extra_timing_t {
    uint16_t scanlines;   // extra lines per frame, 0-262
    uint16_t line;        // extra lines already inserted this frame
    uint8_t active;       // inside an extra line: the APU does not step
    uint8_t reserved[3];
};
static_assert(sizeof(hw_extra_timing_t) == 8, "TIME payload is 8 bytes");

// One ROM-read override entry (the table is kept by the override module).
struct rur_rom_override {
    uint16_t address;      // CPU address (address entries)
    uint8_t value;         // replacement byte
    uint8_t compare;       // compare byte
    uint8_t by_offset;     // 1: keyed by PRG offset
    uint8_t has_compare;   // 1: address entry with compare
    uint32_t offset;       // PRG offset (offset entries)
};

typedef void (*hw_code_write_fn)(uint16_t index, uint8_t value);

enum {
    HW_KIND_NONE = 0,
    HW_KIND_READ = 1,
    HW_KIND_WRITE = 2,
    HW_KIND_FETCH = 3,
    HW_CODE_WATCH_SIZE = 0x8800,
};

// ---------------------------------------------------------------- globals

extern hw_state hw;
extern hw_region_timing_t hw_region_timing;
extern hw_extra_timing_t hw_extra_timing;

extern uint32_t hw_dma_stalls;   // stall cycles inserted by the last cycle start
extern uint8_t hw_frame_done;    // stop flag polled by every executor

extern uint8_t hw_isolated;   // isolated run: no device is clocked
extern uint64_t hw_isolated_budget;
extern uint64_t hw_isolated_cycles;
extern uint64_t hw_isolated_io_writes;

extern uint8_t hw_prg_data_modified;   // hw_read_rom must read the mapped ROM

// Quiet cycles translated code and the interpreter may still take without
// looking at the clock again (machine/hw_clock_quiet.h). The cycle count,
// the PPU's owed halves and the APU's owed steps already hold the cycles of
// the run still to come, so that its cycles move nothing but this count;
// hw_quiet_settle takes back those not taken and ends the run. Every tick
// of the clock, the PPU's and the APU's owed work and whatever reads the
// counts between cycles settle first (hw_cycles_now reads the count
// without ending the run).
extern uint32_t hw_quiet_left;
void hw_quiet_settle_run();
static inline void hw_quiet_settle()
{
    if (hw_quiet_left) hw_quiet_settle_run();
}
static inline uint64_t hw_cycles_now() { return hw.cycles - hw_quiet_left; }
// The machine whole between bus cycles: the run of quiet cycles ended, the
// PPU's owed halves and the APU's owed steps run. Whatever copies the
// machine, or changes it from outside a bus cycle (snapshots and their
// restores, state saves and loads, CHR pokes, cartridge payloads, ROM-read
// overrides, cheats), calls this first: owed work was counted against the
// machine as it stood, and a run of quiet cycles against ROM reads that
// only the CPU sees.
void hw_settle();

extern uint8_t hw_code_watch[HW_CODE_WATCH_SIZE];   // bytes holding RAM code
extern hw_code_write_fn hw_code_write;              // called before they change

// Override table: non-null while entries exist (owned by the override module).
extern rur_rom_override *rur_mod_rom_read_overrides;
uint32_t rur_mod_rom_read_override_count();

// ---------------------------------------------------------------- protocol

void hw_cycle_start(uint16_t addr, int kind);
uint8_t hw_read(uint16_t addr);
uint8_t hw_read_rom(uint16_t addr, uint8_t expected);
void hw_write(uint16_t addr, uint8_t value);
void hw_cycle_finish(int last);

uint8_t hw_bus_read(uint16_t addr);                // decode + open bus (also DMA)
void hw_bus_write(uint16_t addr, uint8_t value);   // decode for writes (also DMA)

bool hw_irq_line();

// A byte driven onto the data bus by RAM or ROM.
static inline __attribute__((always_inline)) uint8_t hw_driven_byte(uint8_t b)
{
    hw.data_driven = 1;
    hw.internal_bus = hw.data_bus = b;
    return b;
}
uint32_t hw_prg_bank(uint16_t addr);    // 8 KB bank of the window (not masked)
uint32_t hw_prg_bank4(uint16_t addr);   // 4 KB page of the window (not masked)

// ---------------------------------------------------------------- clock

void run_tick(int t);             // one NTSC master tick, t 0-11
void run_pal_tick(int t);         // one PAL master tick, t 0-15
void hw_clock_run_ticks(int n);   // n ticks inside the current cycle (PAL: 7 runs 9)

// The scheduler core over a device set D, which supplies static functions:
//   cart_clock()   board CPU clock at tick 0 (D checks the board's flag)
//   cart_late()    board late clock at the last tick (D checks the flag)
//   nmi_sample()   cpu_nmi_input(PPU NMI output)
//   irq_sample()   apu_sample_irq()
//   dot(), half_dot(), apu()
//   owe_halves(k) -> int: 1 when the PPU takes the cycle's next k halves
//                  as owed at once (they need no call then)
//   dma_wants() -> int, dma_cycle(), dma_end()
//   trace_on() -> int, trace_end(last, data_bus)
// All state is the global records above; nothing here allocates.
template <class D>
struct hw_clock_core {
    static inline void ntsc(unsigned t)
    {
        if (t == 0) D::cart_clock();
        else if (t == 4) D::nmi_sample();
        else if (t == 7) D::irq_sample();
        unsigned p = (t + hw.align) & 3;
        if (p == 0) D::dot();
        else if (p == 2) D::half_dot();
        if (t == 0) {
            if (!hw_extra_timing.active) D::apu();
        } else if (t == 11) {
            D::cart_late();
        }
    }

    static inline void pal(unsigned t)
    {
        if (t == 0) D::cart_clock();
        else if (t == 6) D::nmi_sample();
        else if (t == 9) D::irq_sample();
        unsigned r = (t + hw_region_timing.phase) % 5;
        if (r == 0) D::dot();
        if (t == 0 && !hw_extra_timing.active) D::apu();
        if (r == 2) D::half_dot();
        if (t == 15) D::cart_late();
    }

    static inline void one(unsigned t)
    {
        if (hw_region_timing.pal) pal(t);
        else ntsc(t);
    }

    // Ticks 1-11 from tick 1 under NTSC, one straight line per alignment.
    static inline void ntsc_rest_from_1()
    {
        // The PPU halves of ticks 1-11 (six at odd alignments, where tick 0
        // has none, else five) owed in one step: the samples and the late
        // clock keep their order.
        if (D::owe_halves((hw.align & 1) ? 6 : 5)) {
            D::nmi_sample();
            D::irq_sample();
            D::cart_late();
            return;
        }
        switch (hw.align & 3) {
        case 0:
            D::half_dot();   // 2
            D::nmi_sample();
            D::dot();          // 4
            D::half_dot();     // 6
            D::irq_sample();   // 7
            D::dot();          // 8
            D::half_dot();     // 10
            D::cart_late();    // 11
            break;
        case 1:
            D::half_dot();     // 1
            D::dot();          // 3
            D::nmi_sample();   // 4
            D::half_dot();     // 5
            D::irq_sample();
            D::dot();        // 7
            D::half_dot();   // 9
            D::dot();
            D::cart_late();   // 11
            break;
        case 2:
            D::dot();   // 2
            D::nmi_sample();
            D::half_dot();     // 4
            D::dot();          // 6
            D::irq_sample();   // 7
            D::half_dot();     // 8
            D::dot();          // 10
            D::cart_late();    // 11
            break;
        default:
            D::dot();          // 1
            D::half_dot();     // 3
            D::nmi_sample();   // 4
            D::dot();          // 5
            D::irq_sample();
            D::half_dot();   // 7
            D::dot();        // 9
            D::half_dot();
            D::cart_late();   // 11
            break;
        }
    }

    // Run the rest of the current cycle up to its last tick; tick becomes 0.
    static inline void complete()
    {
        hw_quiet_settle();
        if (hw_region_timing.pal) {
            for (unsigned t = hw.tick; t < 16; t++) {
                pal(t);
                hw.tick = (uint8_t)(t + 1);
            }
            hw_region_timing.phase = (uint8_t)((hw_region_timing.phase + 1) % 5);
        } else if (hw.tick == 1) {
            ntsc_rest_from_1();
        } else {
            for (unsigned t = hw.tick; t < 12; t++) {
                ntsc(t);
                hw.tick = (uint8_t)(t + 1);
            }
        }
        hw.tick = 0;
    }

    static inline void cycle_start(uint16_t addr, int kind)
    {
        hw.cpu_addr = addr;
        hw.cpu_reading = (kind == HW_KIND_READ || kind == HW_KIND_FETCH);
        int fetch = (kind == HW_KIND_FETCH);
        hw_dma_stalls = 0;
        if (hw_isolated) {
            hw_isolated_cycles++;
            if (hw_isolated_cycles > hw_isolated_budget) hw_frame_done = 1;
            return;
        }
        complete();
        if (hw_region_timing.pal && !fetch) return;
        while (D::dma_wants()) {
            D::dma_cycle();
            D::dma_end();
            if (D::trace_on()) D::trace_end(0, hw.data_bus);
            hw.cycles++;
            // The stolen access may have run ticks itself (a halt read of a
            // PPU register does), so go on from the current tick, exactly as
            // cycle_finish does: every stolen cycle spans 12 (16) ticks.
            unsigned t = hw.tick;
            one(t);
            hw_dma_stalls++;
            hw.tick = (uint8_t)(t + 1);
            complete();
        }
    }

    static inline void cycle_finish(int last)
    {
        if (hw_isolated) return;
        D::dma_end();
        if (D::trace_on()) D::trace_end((uint8_t)last, hw.data_bus);
        hw.cycles++;
        unsigned t = hw.tick;
        one(t);
        hw.tick = (uint8_t)(t + 1);
    }

    static inline void run_ticks(int n)
    {
        if (hw_isolated) return;
        hw_quiet_settle();
        if (hw_region_timing.pal && n == 7) n = 9;
        for (int i = 0; i < n; i++) {
            unsigned t = hw.tick;
            one(t);
            hw.tick = (uint8_t)(t + 1);
        }
    }
};
