// Private header of the translated units: the instruction-stream cycle
// helpers cpu_fetch_rom and cpu_read_rom, the small flag helpers every
// template uses, the prologue macro of a translated instruction, and the
// private tables VIEWS and PRG_CODE_BYTES.  Included by every generated file
// and by native.cpp; nothing outside the translated units includes it.
#pragma once
#include <cstdint>

#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/dma.h"
#include "machine/hw.h"
#include "machine/hw_clock_quiet.h"
#include "machine/ppu/ppu.h"
#include "machine/trace.h"
#include "translated/views.h"

// 128 pages x 8 slots; index page * 8 + slot.
extern const rur_native_view VIEWS[1024];
// One bit per byte of the first 512 KB of PRG ROM: translated bytes.
extern const uint8_t PRG_CODE_BYTES[65536];
// The view table the native path reads: VIEWS, unless a test installs its
// own table of 1,024 views.
extern const rur_native_view *rur_native_views;

// Optimised builds put the cycle helpers below inline at every access,
// which is the speed of translated code; other builds leave it to the
// compiler, which keeps the generated units quick to compile.
#ifdef NES_GEN_INLINE
#define GEN_ACCESS static inline __attribute__((always_inline))
#else
#define GEN_ACCESS static inline
#endif

// ROM that gives the CPU its translation-time bytes unseen: the PRG data
// unchanged and no board or override looking at the reads.
GEN_ACCESS bool gen_rom_plain() { return !hw_prg_data_modified && !hw_rom_reads_watched(); }

// The quiet cycle. While the clock has nothing to do in a CPU cycle but
// owe the PPU its six halves, sample NMI and IRQ and step the APU (NTSC, no
// text trace or cycle hook, no DMA waiting, no board clocked by the CPU, no
// isolated run, no extra line), a cycle whose access only the CPU sees (RAM,
// or ROM that no board or override watches) does exactly that, in the
// order hw_cycle_start and hw_cycle_finish would: the owed halves, the two
// samples, the access, the cycle count and the APU step; the step is owed,
// and the IRQ sample left out, while the APU's steps only count (see
// apu_owe_horizon).
// gen_quiet_check says whether the clock allows it; the caller then makes
// its access and calls gen_quiet_finish.
//
// A quiet cycle that finds the APU owing and ROM plain also grants the
// cycles after it a run (hw_quiet_left): as many as the PPU has room to owe
// and the APU steps to owe. Nothing those checks read can change in such a
// run but through a cycle of the bus protocol, the end of the PPU's owed
// work or a change made between cycles (a return hook or RAM-read policy
// that installs a ROM-read override or applies a payload), which all end it
// (the last through hw_settle), and the NMI and IRQ inputs stay as sampled;
// so a cycle of the run (gen_quiet_next) only counts the run down, its
// cycle count and owed work having been counted when the run was granted.
//
// The trace hash (no text trace, no cycle hook) keeps quiet cycles: each
// one comes through gen_quiet_check, which folds the record the bus
// protocol would (the instruction's first, before an opcode fetch). The
// check is told the byte the access will read or write and the record's
// mark (GEN_MARK: its kind, whether it ends an instruction or fetches an
// opcode).
// Traced runs are kept in rur_trace_run, which a cycle of the run finds as
// the cycle before left it: the same cycle count and owed PPU halves and
// APU steps. Whatever would end a run changes one of them (a cycle of the
// bus protocol counts a cycle and takes the APU's owed steps, the end of
// the PPU's owed work leaves none owed, the frame's end takes the APU's
// steps), so a traced run goes on exactly while a run of gen_quiet_next
// would, and the trace conditions it was granted on still hold.
static constexpr uint64_t GEN_MARK_FETCH = 1ull << 63;
#define GEN_MARK(WRITE, FLAGS) rur_trace_plain_mark((WRITE), (FLAGS) > 3)

// The record of a traced quiet cycle, the instruction's first before an
// opcode fetch, and where the next cycle of its run must find the machine.
static inline __attribute__((always_inline)) void gen_trace_fold(uint16_t addr, uint8_t value, uint64_t mark)
{
    rur_trace_run_record &run = rur_trace_run;
    run.cycles = hw.cycles + 1;
    run.ppu_owed = ppu_owed;
    run.apu_owed = apu_owed + 1;   // a cycle of a run owes its APU step
    if (mark & GEN_MARK_FETCH) {
        mark &= ~GEN_MARK_FETCH;
        rur_trace_hash = rur_trace_instruction_mix(
            rur_trace_hash, addr, cpu.a, cpu.x, cpu.y, cpu.s,
            (uint8_t)(cpu.c | cpu.z << 1 | cpu.i << 2 | cpu.d << 3 | cpu.v << 6 | cpu.n << 7));
    }
    rur_trace_plain_cycle(mark, addr, value);
}

// A traced quiet cycle that is not part of a run.
static inline __attribute__((noinline)) bool gen_quiet_traced_take(uint16_t addr, uint8_t reading, uint8_t value,
                                                                   uint64_t mark)
{
    if (rur_trace_file || rur_trace_cycle_hook) return false;
    uint32_t take = hw_quiet_take(addr, reading);
    if (!take) return false;
    rur_trace_run.left = take - 1;
    gen_trace_fold(addr, value, mark);
    return true;
}

static inline __attribute__((noinline)) bool gen_quiet_traced(uint16_t addr, uint8_t reading, uint8_t value,
                                                              uint64_t mark)
{
    rur_trace_run_record &run = rur_trace_run;
    if (!run.left || run.cycles != hw.cycles || run.ppu_owed != ppu_owed || run.apu_owed != apu_owed)
        return gen_quiet_traced_take(addr, reading, value, mark);
    run.left--;
    hw.cpu_addr = addr;
    hw.cpu_reading = reading;
    ppu_owed += 6;
    gen_trace_fold(addr, value, mark);
    return true;
}

static inline __attribute__((noinline)) bool gen_quiet_check(uint16_t addr, uint8_t reading, uint8_t value,
                                                             uint64_t mark)
{
    if (rur_trace_enabled) return gen_quiet_traced(addr, reading, value, mark);
    uint32_t take = hw_quiet_take(addr, reading);
    if (!take) return false;
    hw_quiet_grant(take);
    return true;
}

GEN_ACCESS int gen_quiet_next(uint16_t addr, uint8_t reading)
{
    hw_quiet_next(addr, reading);
    return HW_QUIET_RUN;
}

// A quiet cycle for an access of RAM, or of ROM when rom_plain is true, of
// VALUE (read or written) with MARK: as hw_quiet_start says (a traced quiet
// cycle counts itself, as one outside a run does).
#define GEN_QUIET(ADDR, READING, ROM_PLAIN, VALUE, MARK)                                                               \
    (hw_quiet_left                                                                                                     \
         ? gen_quiet_next((ADDR), (READING))                                                                           \
         : (int)((ROM_PLAIN) && ppu_owe_max - ppu_owed >= 6 && gen_quiet_check((ADDR), (READING), (VALUE), (MARK))))

GEN_ACCESS void gen_quiet_finish(int quiet) { hw_quiet_finish(quiet); }

// The opcode fetch of translated code: the interpreter's fetch with the
// translation-time opcode through hw_read_rom.  True when an interrupt or
// reset is due instead of the instruction.
static inline __attribute__((noinline)) bool gen_fetch_slow(uint16_t addr, uint8_t opcode)
{
    hw_cycle_start(addr, 3);
    if (rur_trace_enabled == 1)
        rur_trace_instruction(addr, cpu.a, cpu.x, cpu.y, cpu.s,
                              (uint8_t)(cpu.c | cpu.z << 1 | cpu.i << 2 | cpu.d << 3 | cpu.v << 6 | cpu.n << 7));
    hw_read_rom(addr, opcode);
    hw_cycle_finish(0);
    return (cpu.nmi_take | cpu.irq_take | cpu.reset_pending) != 0;
}

GEN_ACCESS bool cpu_fetch_rom(uint16_t addr, uint8_t opcode)
{
    if (int quiet = GEN_QUIET(addr, 1, addr < 0x8000 || gen_rom_plain(), opcode, GEN_MARK(0, 0) | GEN_MARK_FETCH)) {
        hw_driven_byte(opcode);
        gen_quiet_finish(quiet);
        return (cpu.nmi_take | cpu.irq_take | cpu.reset_pending) != 0;
    }
    return gen_fetch_slow(addr, opcode);
}

// One read of the instruction stream with its translation-time byte; the
// polls of cpu_read.  Returns the byte the bus delivered.
static inline __attribute__((noinline)) uint8_t gen_read_rom_slow(uint16_t addr, uint8_t expected, int flags)
{
    hw_cycle_start(addr, 1);
    if (flags & 3) cpu_poll(flags);
    uint8_t v = hw_read_rom(addr, expected);
    hw_cycle_finish(flags > 3 ? 1 : 0);
    return v;
}

GEN_ACCESS uint8_t cpu_read_rom(uint16_t addr, uint8_t expected, int flags)
{
    if (int quiet = GEN_QUIET(addr, 1, addr < 0x8000 || gen_rom_plain(), expected, GEN_MARK(0, flags))) {
        if (flags & 3) cpu_poll(flags);
        hw_driven_byte(expected);
        gen_quiet_finish(quiet);
        return expected;
    }
    return gen_read_rom_slow(addr, expected, flags);
}

// A data read of translated code: quiet for RAM and plain ROM windows, the
// bus protocol of cpu_read for everything else.
GEN_ACCESS uint8_t gen_read(uint16_t addr, int flags)
{
    if (addr < 0x2000) {
        if (int quiet = GEN_QUIET(addr, 1, true, hw.ram[addr & 0x7FF], GEN_MARK(0, flags))) {
            if (flags & 3) cpu_poll(flags);
            uint8_t v = hw_driven_byte(hw.ram[addr & 0x7FF]);
            gen_quiet_finish(quiet);
            return v;
        }
    } else if (addr >= 0x8000) {
        uint32_t w = hw_cart.prg_off[(addr >> 12) & 7];
        int quiet = 0;
        if (!(w & (HW_PRG_RAM | HW_PRG_OPEN)) &&
            (quiet = GEN_QUIET(addr, 1, !hw_rom_reads_watched(), hw_cart.prg_rom[w | (addr & 0xFFFu)],
                               GEN_MARK(0, flags)))) {
            if (flags & 3) cpu_poll(flags);
            uint8_t v = hw_driven_byte(hw_cart.prg_rom[w | (addr & 0xFFFu)]);
            gen_quiet_finish(quiet);
            return v;
        }
    }
    return cpu_read(addr, flags);
}

// A data write of translated code: quiet for RAM bytes that hold no RAM
// code (a board that sees every write sees these too).
GEN_ACCESS void gen_write(uint16_t addr, uint8_t value, int flags)
{
    int quiet = 0;
    if (addr < 0x2000 && !hw_code_watch[addr & 0x7FF] && hw_cart.board != BOARD_MMC5 &&
        (quiet = GEN_QUIET(addr, 0, true, value, GEN_MARK(1, flags)))) {
        if (flags & 1) cpu_poll(flags);
        hw.ram[addr & 0x7FF] = value;
        hw.data_bus = hw.internal_bus = value;
        gen_quiet_finish(quiet);
        return;
    }
    cpu_write(addr, value, flags);
}

static inline void gen_nz(uint8_t v)
{
    cpu.z = v == 0;
    cpu.n = v >> 7;
}

static inline void gen_cmp(uint8_t r, uint8_t v)
{
    cpu.c = r >= v;
    cpu.z = r == v;
    cpu.n = (uint8_t)(r - v) >> 7;
}

// The prologue of every translated instruction: the frame-done poll, the
// opcode fetch and the instruction boundary.
#define GEN_ENTER(PC, OP)                                                                                              \
    if (hw_frame_done) {                                                                                               \
        cpu.pc = (PC);                                                                                                 \
        return;                                                                                                        \
    }                                                                                                                  \
    if (cpu_fetch_rom((PC), (OP))) {                                                                                   \
        cpu.pc = (PC);                                                                                                 \
        cpu_interrupt(0);                                                                                              \
        return;                                                                                                        \
    }
