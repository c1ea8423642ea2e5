// The frame runner and execution dispatch: steps the machine one dispatch at
// a time until the PPU ends the frame, choosing for every instruction
// translated code, a RAM-code view or the interpreter, and counting where
// CPU time went (run.cpp).  The translated-code lookup itself
// (rur_native_has, rur_native_run) lives in the translated unit.
#pragma once
#include <cstdint>

extern uint8_t rur_run_native;    // 1: translated code and RAM views may run
extern uint8_t hw_prg_modified;   // PRG ROM bytes replaced: nothing translated runs
extern uint64_t rur_run_native_cycles;
extern uint64_t rur_run_interp_ram_cycles;
extern uint64_t rur_run_interp_rom_cycles;
extern uint64_t rur_run_interp_other_cycles;
extern uint64_t rur_run_interp_prg_ram_cycles;
extern uint32_t *rur_run_miss;           // rur_run_miss_slots() counters, or null
extern uint32_t *rur_run_ram_miss;       // 65536 counters, or null
extern uint8_t *rur_run_ram_opcodes;     // 32 bytes per CPU address, or null
extern void (*rur_run_observer)(void);   // called at the observed line
extern int32_t rur_hook_passed;          // hook that fired without moving pc, -1 none

void rur_run_power_on(void);
void rur_run_frame(void);
void dispatch(void);
int rur_run_isolated(uint16_t ret_pc, uint8_t s0);
uint64_t rur_run_miss_slots(void);
uint32_t rur_run_miss_index(uint16_t addr);
void rur_run_miss_decode(uint32_t index, uint32_t *page_out, uint16_t *addr_out);
