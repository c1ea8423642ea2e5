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

// A run of quiet cycles of translated code under the trace hash
// (translated/native.h): the cycles it may still take, and the cycle count
// and owed PPU halves and APU steps its next cycle must find.
struct rur_trace_run_record {
    uint64_t cycles;
    uint32_t ppu_owed;
    uint32_t apu_owed;
    uint32_t left;
};
extern rur_trace_run_record rur_trace_run;

static inline uint64_t rur_trace_mix(uint64_t x, uint64_t v)
{
    return x ^ (v + 0x9E3779B97F4A7C15ull + (x << 6) + (x >> 2));
}

// The fold of an instruction start: its PC and registers, then P.
static inline uint64_t rur_trace_instruction_mix(uint64_t h, uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s,
                                                 uint8_t p)
{
    h = rur_trace_mix(h,
                      (1ull << 48) | (uint64_t)pc << 32 | (uint64_t)a << 24 | (uint64_t)x << 16 | (uint64_t)y << 8 | s);
    return rur_trace_mix(h, p);
}

// A cycle whose one access only the CPU sees, traced without text trace
// or cycle hook and outside DMA: the record rur_trace_cycle_end would fold,
// the bus left holding the byte read or written. Its mark is the record's
// fixed part, rur_trace_plain_mark(write, last).
static constexpr uint64_t rur_trace_plain_mark(int write, int last)
{
    return (uint64_t)(write ? 'W' : 'R') << 40 | (uint64_t)(last ? 1 : 0) << 48;
}

static inline void rur_trace_plain_cycle(uint64_t mark, uint16_t address, uint8_t value)
{
    rur_trace_hash = rur_trace_mix(rur_trace_hash, mark | (uint64_t)address << 16 | (uint64_t)value * 0x101);
    rur_trace_cycle++;
}

void rur_trace_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p);
void rur_trace_access(uint16_t address, uint8_t value, uint8_t write);
void rur_trace_dma(uint8_t kind);
void rur_trace_cycle_end(uint8_t last, uint8_t data_bus);
