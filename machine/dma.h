// Sprite DMA ($4014) and the DMC's sample fetches: the cycles they steal from
// the CPU, with the get/put alignment of the console. The bus asks
// dma_wants_cycle before each CPU read cycle and runs dma_cycle for every
// stolen cycle. The DMA state lives in the `apu` record (apu.h).
#pragma once
#include <cstdint>

int dma_wants_cycle();        // 1 when the pending CPU read must wait
void dma_cycle();             // bus access of one stolen cycle
void dma_end_of_cycle();      // end of every CPU and stolen cycle
int hw_oam_dma_active();      // sprite DMA in progress
void dma_start_oam(uint8_t page);   // $4014 write
