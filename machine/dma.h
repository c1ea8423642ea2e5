// Sprite DMA ($4014) and the DMC's sample fetches: the cycles they steal from
// the CPU, with the get/put alignment of the console. The bus asks
// dma_wants_cycle before each CPU read cycle and runs dma_cycle for every
// stolen cycle. The DMA state lives in the `apu` record (apu.h).
#pragma once
#include <cstdint>

#include "machine/apu/apu.h"

extern uint32_t dma_stall_run;   // stolen cycles in a row before the pending read
int dma_wants_transfer();        // dma_wants_cycle with a transfer pending

// 1 when the pending CPU read must wait. Without a pending transfer the run
// of stolen cycles is over (within a run the CPU is always reading).
static inline int dma_wants_cycle()
{
    if (!(apu.oam_dma | apu.dmc_dma)) {
        dma_stall_run = 0;
        return 0;
    }
    return dma_wants_transfer();
}

void dma_cycle();                   // bus access of one stolen cycle
void dma_end_of_cycle();            // end of every CPU and stolen cycle
int hw_oam_dma_active();            // sprite DMA in progress
void dma_start_oam(uint8_t page);   // $4014 write
