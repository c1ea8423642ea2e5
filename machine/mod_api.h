// The mod machine API: the rur_mod_ interface through which mod plugins and
// the HD pack work on the running machine.  Peek and poke RAM, work RAM and
// CHR memory; replace the cartridge's PRG and CHR data; watch RAM reads and
// routine returns; and call the game's own 6502 routines, either isolated
// (inside a scope whose end puts the whole machine back from a snapshot) or
// committed (only the RAM and cartridge-RAM bytes the routine changed stay).
// Calls run without clocking any device and within a cycle budget; per-frame
// call counts go to the event ring at frame end.
#pragma once
#include <cstdint>

#include "machine/cpu/cpu.h"

// Registers as the interface sees them.  Records produced here carry P with
// bit 5 set and bit 4 clear; consumed records use only bits 0-3 and 6-7.
struct rur_mod_cpu_regs {
    uint8_t a;
    uint8_t x;
    uint8_t y;
    uint8_t s;
    uint8_t P;
    uint16_t pc;
};

typedef void (*rur_mod_return_hook_fn)(void);

// Hooks.
void rur_mod_set_return_hook(rur_mod_return_hook_fn hook);
void rur_mod_set_ram_read_hook(rur_cpu_ram_read_policy_fn policy);
void rur_mod_allow_isolated_hooks(uint8_t flag);

// Memory.
uint8_t rur_mod_peek(uint16_t address);
int rur_mod_peek_ok(uint16_t address, uint8_t *out);
int rur_mod_poke(uint16_t address, uint8_t value);
int rur_mod_chr_poke(uint16_t address, uint8_t value);

// Cartridge data.  A payload is the PRG ROM followed by the CHR ROM.
uint8_t *rur_mod_prg_data_rw(uint32_t *size);
int rur_mod_apply_cart_payload(const uint8_t *data, uint64_t size);
int rur_mod_apply_cart_data_payload(const uint8_t *data, uint64_t size);
uint64_t rur_mod_copy_cart_payload(uint8_t *buffer, uint64_t capacity);

// Registers.
rur_mod_cpu_regs *rur_mod_regs(rur_mod_cpu_regs *out);
void rur_mod_set_regs(const rur_mod_cpu_regs *regs);

// Routine calls.
uint8_t rur_mod_isolated(void);
void rur_mod_set_call_budget(uint64_t cycles);
int rur_mod_isolate_begin(void);
int rur_mod_call(uint16_t routine, rur_mod_cpu_regs *regs);
void rur_mod_isolate_end(void);
int rur_mod_call_commit(uint16_t routine, rur_mod_cpu_regs *regs);
int rur_mod_call_commit_hooked(uint16_t routine, rur_mod_cpu_regs *regs);

// Statistics: scopes begun, calls made, calls failed, cycles used by calls.
void rur_mod_stats(uint64_t *out);
void rur_mod_frame_end(void);
