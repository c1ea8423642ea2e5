// The instruction and bus-cycle trace: a running 64-bit hash (and optional
// text file) over every instruction start and every CPU bus cycle, identical
// whichever executor ran the instruction. rur_trace_mix is the one mixing
// step shared by every machine fingerprint.
#pragma once
#include <cstdint>
#include <cstdio>

// Record handed to rur_trace_cycle_hook at the end of every traced cycle.
struct rur_trace_cycle_record {
    uint32_t cycle;   // rur_trace_cycle
    uint16_t address;
    uint8_t value;
    uint8_t data_bus;
    uint8_t kind;   // 'R' read, 'W' write, '-' no access
    uint8_t dma_seen;
    uint8_t dma_kind;
    uint8_t last;   // last cycle of an instruction
};
static_assert(sizeof(rur_trace_cycle_record) == 12, "trace cycle record is 12 bytes");

typedef void (*rur_trace_cycle_hook_fn)(const rur_trace_cycle_record *record);

extern uint8_t rur_trace_enabled;   // trace functions are called only while 1
extern FILE *rur_trace_file;        // text trace; null = hash only
extern uint64_t rur_trace_hash;
extern uint32_t rur_trace_cycle;   // traced bus cycles
extern rur_trace_cycle_hook_fn rur_trace_cycle_hook;

uint64_t rur_trace_mix(uint64_t x, uint64_t v);
void rur_trace_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p);
void rur_trace_access(uint16_t address, uint8_t value, uint8_t write);
void rur_trace_dma(uint8_t kind);
void rur_trace_cycle_end(uint8_t last, uint8_t data_bus);
