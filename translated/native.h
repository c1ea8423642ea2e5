// Private header of the translated units: the instruction-stream cycle
// helpers cpu_fetch_rom and cpu_read_rom, the small flag helpers every
// template uses, the prologue macro of a translated instruction, and the
// private tables VIEWS and PRG_CODE_BYTES.  Included by every generated file
// and by native.cpp; nothing outside the translated units includes it.
#pragma once
#include <cstdint>

#include "machine/cpu.h"
#include "machine/hw.h"
#include "machine/trace.h"
#include "translated/views.h"

// 128 pages x 8 slots; index page * 8 + slot.
extern const rur_native_view VIEWS[1024];
// One bit per byte of the first 512 KB of PRG ROM: translated bytes.
extern const uint8_t PRG_CODE_BYTES[65536];
// The view table the native path reads: VIEWS, unless a test installs its
// own table of 1,024 views.
extern const rur_native_view *rur_native_views;

// The opcode fetch of translated code: the interpreter's fetch with the
// translation-time opcode through hw_read_rom.  True when an interrupt or
// reset is due instead of the instruction.
static inline bool cpu_fetch_rom(uint16_t addr, uint8_t opcode)
{
    hw_cycle_start(addr, 3);
    if (rur_trace_enabled == 1)
        rur_trace_instruction(addr, cpu.a, cpu.x, cpu.y, cpu.s,
                              (uint8_t)(cpu.c | cpu.z << 1 | cpu.i << 2 | cpu.d << 3 |
                                        cpu.v << 6 | cpu.n << 7));
    hw_read_rom(addr, opcode);
    hw_cycle_finish(0);
    return (cpu.nmi_take | cpu.irq_take | cpu.reset_pending) != 0;
}

// One read of the instruction stream with its translation-time byte; the
// polls of cpu_read.  Returns the byte the bus delivered.
static inline uint8_t cpu_read_rom(uint16_t addr, uint8_t expected, int flags)
{
    hw_cycle_start(addr, 1);
    if (flags & 3) {
        if (cpu.nmi_pending) cpu.nmi_take = 1;
        if ((flags & 1) || !cpu.irq_take) cpu.irq_take = (!cpu.i && hw_irq_line()) ? 1 : 0;
    }
    uint8_t v = hw_read_rom(addr, expected);
    hw_cycle_finish(flags > 3 ? 1 : 0);
    return v;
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
#define GEN_ENTER(PC, OP)                                                     \
    if (hw_frame_done) { cpu.pc = (PC); return; }                            \
    if (cpu_fetch_rom((PC), (OP))) { cpu.pc = (PC); cpu_interrupt(0); return; }
