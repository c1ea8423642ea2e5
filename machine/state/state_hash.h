// Machine state fingerprints and text dumps: the memory hash over RAM,
// nametables, OAM, palette, CHR RAM, work RAM and the frame picture, and
// the hardware hash over bus, cartridge, PPU and APU registers. The host
// writes them per frame (hash lines) and on request (dumps).
#pragma once
#include <cstdint>
#include <cstdio>

uint64_t rur_mem_hash(uint64_t seed, const uint8_t *ram, const uint8_t *ciram, uint32_t ciram_size, const uint8_t *oam,
                      const uint8_t *palette, const uint8_t *chr_ram, uint32_t chr_ram_size, const uint8_t *wram,
                      uint32_t wram_size, const uint16_t *frame);
void rur_mem_dump(FILE *file, uint64_t cycles, const uint8_t *ram, const uint8_t *ciram, uint32_t ciram_size,
                  const uint8_t *oam, const uint8_t *palette, const uint8_t *chr_ram, uint32_t chr_ram_size,
                  const uint8_t *wram, uint32_t wram_size, const uint16_t *frame);
uint64_t rur_mem_state_hash(void);
void rur_mem_state_dump(FILE *file);
uint64_t rur_hw_state_hash(void);
void rur_hw_state_dump(FILE *file);
