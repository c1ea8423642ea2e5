// The instruction and bus-cycle trace. The executors report each instruction
// start, the bus reports each access and cycle end, the DMA unit marks stolen
// cycles; every report folds into rur_trace_hash through rur_trace_mix and,
// with a trace file open, becomes one text line.
#include "machine/trace.h"

uint8_t rur_trace_enabled;
FILE *rur_trace_file;
uint64_t rur_trace_hash;
uint32_t rur_trace_cycle;
rur_trace_cycle_hook_fn rur_trace_cycle_hook;
rur_trace_run_record rur_trace_run;

// What the cycle in progress has seen; cleared at its end.
static struct {
    uint8_t seen;
    uint8_t value;
    uint8_t write;
    uint8_t dma_seen;
    uint8_t dma_kind;
    uint16_t address;
} trace_access;

void rur_trace_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p)
{
    rur_trace_hash = rur_trace_instruction_mix(rur_trace_hash, pc, a, x, y, s, p);
    if (rur_trace_file)
        fprintf(rur_trace_file, "%u INSN PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X\n", rur_trace_cycle, pc, a, x, y, s,
                p);
}

void rur_trace_access(uint16_t address, uint8_t value, uint8_t write)
{
    if (trace_access.seen) return;
    trace_access.seen = 1;
    trace_access.address = address;
    trace_access.value = value;
    trace_access.write = write;
}

void rur_trace_dma(uint8_t kind)
{
    trace_access.dma_seen = 1;
    trace_access.dma_kind = kind;
}

void rur_trace_cycle_end(uint8_t last, uint8_t data_bus)
{
    char c = !trace_access.seen ? '-' : trace_access.write ? 'W' : 'R';
    if (rur_trace_cycle_hook) {
        rur_trace_cycle_record r;
        r.cycle = rur_trace_cycle;
        r.address = trace_access.address;
        r.value = trace_access.value;
        r.data_bus = data_bus;
        r.kind = (uint8_t)c;
        r.dma_seen = trace_access.dma_seen;
        r.dma_kind = trace_access.dma_kind;
        r.last = last;
        rur_trace_cycle_hook(&r);
    }
    uint64_t v;
    if (trace_access.dma_seen && (trace_access.dma_kind & 1)) {
        v = 2ull << 48;
        if (rur_trace_file) fprintf(rur_trace_file, "%u H (%04X)\n", rur_trace_cycle, trace_access.address);
    } else {
        if (trace_access.dma_seen) c = (char)(c + 32);
        int done = last && !trace_access.dma_seen;
        v = (uint64_t)(uint8_t)c << 40 | (uint64_t)trace_access.address << 16 | (uint64_t)trace_access.value << 8 |
            data_bus;
        if (done) v += 1ull << 48;
        if (rur_trace_file)
            fprintf(rur_trace_file, "%u %c %04X %02X db=%02X%s\n", rur_trace_cycle, c, trace_access.address,
                    trace_access.value, data_bus, done ? " done" : "");
    }
    rur_trace_hash = rur_trace_mix(rur_trace_hash, v);
    rur_trace_cycle++;
    trace_access = {};
}
