// Sprite DMA and DMC sample fetches: the cycles they steal from the CPU.
// The bus asks dma_wants_cycle before every CPU read cycle and, while it says
// yes, runs one stolen cycle through dma_cycle. Each stolen cycle is a get or
// a put cycle by the APU's alignment; DMC fetches and sprite reads happen on
// get cycles, sprite writes to $2004 on put cycles, and halt/alignment cycles
// repeat the CPU's pending read.
#include "machine/dma.h"

#include "machine/apu/apu.h"
#include "machine/hw.h"
#include "machine/trace.h"

#include <cstdio>

// Longest run of stolen cycles before one CPU read that the units allow: a
// sprite DMA takes at most 514, and the DMC (one fetch per 8 output bits, at
// least 54 CPU cycles a bit) can add only a few fetches of 2-4 cycles to it.
// A longer run means the DMA state is wedged; the pending transfers are then
// dropped so that the CPU, and with it the frame, goes on.
enum { DMA_STALL_CAP = 1024 };

uint32_t dma_stall_run;

static inline int get_cycle()
{
    if (hw_extra_timing.active) return (hw.cycles & 1) == 0;
    return apu.put == 0;
}

static void drop_wedged_transfers()
{
    std::fprintf(stderr, "[dma] %u stolen cycles before one CPU read at $%04X; dropping the pending DMA\n",
                 (unsigned)dma_stall_run, (unsigned)hw.cpu_addr);
    apu.oam_dma = apu.oam_dma_first = apu.oam_dma_halt = apu.oam_dma_aligned = 0;
    apu.dmc_dma = apu.dmc_dma_halt = 0;
    apu.implicit_abort = 0;
}

int dma_wants_transfer()
{
    if (!hw.cpu_reading) return 0;
    int want = (apu.dmc_dma && (apu.dmc_playing || apu.implicit_abort)) || apu.oam_dma;
    if (!want) {
        dma_stall_run = 0;
        return 0;
    }
    if (dma_stall_run == DMA_STALL_CAP) {
        drop_wedged_transfers();
        dma_stall_run = 0;
        return 0;
    }
    dma_stall_run++;
    return 1;
}

int hw_oam_dma_active() { return apu.oam_dma ? 1 : 0; }

void dma_start_oam(uint8_t page)
{
    apu.oam_dma = 1;
    apu.oam_dma_first = 1;
    apu.oam_dma_index = 0;
    apu.oam_dma_page = page;
}

static void dummy_read(int get)
{
    if (rur_trace_enabled) rur_trace_dma(1);
    hw_bus_read(hw.cpu_addr);
    if (get) {
        apu.dmc_dma_halt = 0;
        apu.oam_dma_halt = 0;
    }
}

static void sprite_read()
{
    apu.oam_dma_aligned = 1;
    apu.oam_dma_value = hw_bus_read((uint16_t)(apu.oam_dma_page << 8 | apu.oam_dma_index));
    apu.dmc_dma_halt = 0;
    apu.oam_dma_halt = 0;
}

static void sprite_write()
{
    hw_bus_write(0x2004, apu.oam_dma_value);
    apu.oam_dma_index++;
    if (apu.oam_dma_index == 0) {
        apu.oam_dma = 0;
        apu.oam_dma_aligned = 0;
    }
}

static void dmc_fetch()
{
    apu.dmc_buffer = hw_bus_read(apu.dmc_addr);
    apu.dmc_have_buffer = 1;
    apu.dmc_addr = apu.dmc_addr == 0xFFFF ? 0x8000 : (uint16_t)(apu.dmc_addr + 1);
    if (apu.dmc_bytes) apu.dmc_bytes--;
    if (apu.dmc_bytes == 0) {
        if (apu.dmc_loop) {
            apu.dmc_bytes = apu.dmc_sample_len;
            apu.dmc_addr = apu.dmc_sample_addr;
        } else {
            apu.dmc_playing = 0;
            if (apu.dmc_irq_enable) apu.dmc_irq = 1;
        }
    }
    apu.dmc_dma = 0;
    apu.oam_dma_aligned = 0;
    apu.dmc_dma_cooldown = 2;
    apu.dmc_dma_halt = 0;
    apu.oam_dma_halt = 0;
}

void dma_cycle()
{
    if (rur_trace_enabled) rur_trace_dma(0);
    int get = get_cycle();
    if (apu.oam_dma && apu.oam_dma_first) {
        apu.oam_dma_first = 0;
        if (get) apu.oam_dma_halt = 1;
    }
    int s = apu.oam_dma, d = apu.dmc_dma;
    if (!get) {
        if (s && !apu.oam_dma_halt && apu.oam_dma_aligned) sprite_write();
        else dummy_read(0);
        return;
    }
    if (d && apu.dmc_dma_halt) {
        if (!s || apu.oam_dma_halt) dummy_read(1);
        else sprite_read();
    } else if (d) {
        dmc_fetch();
    } else if (s) {
        if (apu.oam_dma_halt) dummy_read(1);
        else sprite_read();
    } else {
        dummy_read(1);
    }
}

void dma_end_of_cycle()
{
    if (apu.dmc_dma && apu.implicit_abort) apu.implicit_abort = 0;
}
