// The frame runner and execution dispatch.  rur_run_frame steps the machine
// until the PPU ends the frame; dispatch picks, for the current pc, translated
// code (through the translated unit's tables), a RAM-code view or one
// interpreter step, and counts the interpreter's cycles by where the
// instruction started.  rur_run_isolated runs a called routine for the mod
// machine API until it returns.
#include "machine/run.h"
#include "machine/apu/apu.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/fds/fds.h"
#include "machine/hooks.h"
#include "machine/hw.h"
#include "machine/mod_api.h"
#include "machine/ppu/ppu.h"
#include "machine/ramview.h"
#include "machine/ring.h"
#include "machine/rur.h"
#include "translated/views.h"

uint8_t rur_run_native = 1;
uint8_t hw_prg_modified;
uint64_t rur_run_native_cycles;
uint64_t rur_run_interp_ram_cycles;
uint64_t rur_run_interp_rom_cycles;
uint64_t rur_run_interp_other_cycles;
uint64_t rur_run_interp_prg_ram_cycles;
uint32_t *rur_run_miss;
uint32_t *rur_run_ram_miss;
uint8_t *rur_run_ram_opcodes;
void (*rur_run_observer)(void);
int32_t rur_hook_passed = -1;

void rur_run_power_on(void)
{
    cpu_power_on();
    rur_ramview_power_on();
}

static void interpret(uint16_t p, int rom)
{
    uint64_t c0 = hw_cycles_now();
    int ram_like = p < 0x2000 || (p >= 0x6000 && !rom);
    if (rur_run_miss && rom) {
        rur_run_miss[rur_run_miss_index(p)] += 1;
    } else if (rur_run_ram_miss && ram_like) {
        rur_run_ram_miss[p] += 1;
        uint8_t op;
        if (rur_run_ram_opcodes && rur_debug_peek(p, &op))
            rur_run_ram_opcodes[(uint32_t)p * 32 + (op >> 3)] |= (uint8_t)(1u << (op & 7));
    }
    if (ram_like) rur_ramview_interp(p);
    cpu_interp_step();
    uint64_t taken = hw_cycles_now() - c0;
    if (p < 0x2000) rur_run_interp_ram_cycles += taken;
    else if (hw_prg_is_rom(p)) rur_run_interp_rom_cycles += taken;
    else if (p < 0x6000) rur_run_interp_other_cycles += taken;
    else rur_run_interp_prg_ram_cycles += taken;
}

// Translated code runs only from ROM windows, RAM-code views only from
// elsewhere (CPU RAM, and the disk system's RAM at $6000-$DFFF).
void dispatch(void)
{
    if (cpu.jammed) {
        cpu_jam_cycle();
        return;
    }
    uint16_t pc = cpu.pc;
    int rom = hw_prg_is_rom(pc);
    if (rur_run_native && !hw_prg_modified) {
        if (rom) {
            if (rur_run_native == 1 && rur_native_has(pc)) {
                uint64_t c0 = hw_cycles_now();
                rur_native_run();
                rur_run_native_cycles += hw_cycles_now() - c0;
                return;
            }
        } else {
            int v = rur_ramview_find(pc);
            if (v >= 0) {
                uint64_t c0 = hw_cycles_now();
                rur_ramview_run(v);
                uint64_t taken = hw_cycles_now() - c0;
                rur_run_native_cycles += taken;
                rur_ramview_stats.cycles += taken;
                return;
            }
        }
    }
    interpret(pc, rom);
}

// One step of the loop shared by frames and isolated runs: a due hook fires
// instead of an instruction.  Returns after one hook firing or one dispatch.
static void step(void)
{
    if (rur_hooks_armed) {
        rur_hook_hit = 0;
        if (rur_hooks_due(cpu.pc)) {
            uint16_t p = cpu.pc;
            rur_hooks_fire(p);
            if (cpu.pc == p) rur_hook_passed = p;
            return;
        }
    }
    dispatch();
    rur_hook_passed = -1;
}

void rur_run_frame(void)
{
    hw_frame_end_hit = 0;
    hw_frame_done = 0;
    if (cpu.power_on_pending) cpu_power_on_sequence();
    for (;;) {
        while (!hw_frame_done) step();
        apu_sync();   // steps owed by quiet cycles: the frame's audio is whole
        if (hw_observe_hit) {
            hw_observe_hit = 0;
            if (rur_run_observer) rur_run_observer();
            if (!hw_frame_end_hit) {
                hw_frame_done = 0;
                continue;
            }
        }
        break;
    }
    rur_ramview_frame_end();
    rur_hooks_frame_end();
    rur_mod_frame_end();
    if (rur_is_fds()) {
        fds_audio_frame_end();
        fds_hle_frame_end();
    }
    rur_ring_frame += 1;
}

int rur_run_isolated(uint16_t ret_pc, uint8_t s0)
{
    for (;;) {
        if (cpu.pc == ret_pc && cpu.s == s0) return 0;
        if (hw_frame_done) return 1;
        if (cpu.jammed) return 3;
        if ((int8_t)(uint8_t)(cpu.s - s0) > 0) return 2;
        step();
    }
}

uint64_t rur_run_miss_slots(void) { return (uint64_t)hw_cart.prg_pages_4k * 32768u; }

uint32_t rur_run_miss_index(uint16_t addr) { return (hw_prg_bank4(addr) << 15) | (addr & 0x7FFFu); }

void rur_run_miss_decode(uint32_t index, uint32_t *page_out, uint16_t *addr_out)
{
    *page_out = index >> 15;
    *addr_out = (uint16_t)(index | 0x8000u);
}
