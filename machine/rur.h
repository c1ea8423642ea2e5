// The console API: the flat rur_ interface through which the host, the frame
// log, save states and the mod runtime drive and inspect the machine
// (console.cpp), plus the cartridge image loaders (cart_load.cpp).
#pragma once
#include <cstdint>

// Power-on settings, read at the next rur_power_on.
extern int32_t rur_ram_init;         // 1 zeros, 2 0xFF, else the pattern
extern int32_t rur_region_request;   // 0 NTSC, 1 PAL

// Image loaders (cart_load.cpp).  1 installed, 0 refused (old cartridge kept).
int rur_load_ines(const uint8_t *data, uint64_t size);
struct rur_fds_options;
int rur_load_fds(const uint8_t *bios, uint64_t bios_size, const uint8_t *image, uint64_t image_size,
                 const rur_fds_options *options);

// Power, region and clocks.
void rur_power_on(uint32_t alignment);
int rur_set_region(uint32_t region);
uint8_t rur_region(void);
int rur_cart_region(void);
double rur_cpu_hz(void);
double rur_frame_seconds(void);
int rur_extra_scanlines_supported(void);
uint16_t rur_extra_scanlines(void);
int rur_set_extra_scanlines(uint32_t n);
uint64_t rur_cycle_count(void);

// Memory views.
uint8_t *rur_cpu_ram(void);
uint8_t *rur_cart_ram(uint64_t *size);
uint8_t *rur_chr_ram(uint64_t *size);
uint8_t *rur_ppu_ciram(uint64_t *size);
uint8_t *rur_ppu_palette(void);
uint8_t *rur_ppu_oam(void);
uint16_t *rur_frame_index(void);
uint32_t *rur_frame_argb(void);
int rur_debug_peek(uint16_t address, uint8_t *out);

// Identity and battery-backed memory.
uint32_t rur_prg_hash(void);
// The next hash is taken anew: why 0, the program image changed in place;
// 1, a writer holds it open (every hash is taken anew until the next image);
// 2, a new image was installed.
void rur_prg_hash_forget(int why);
// 1 when NESOSTREL_ALLOW_PRG_MISMATCH is set (any value, even empty): a
// different PRG image is let through where the identity is checked.
int rur_prg_mismatch_allowed(void);
const char *rur_hw_name(void);
uint64_t rur_nvram_size(uint32_t index);
int rur_nvram_export(uint32_t index, uint8_t *dst, uint64_t size);
int rur_nvram_import(uint32_t index, const uint8_t *src, uint64_t size);

// Datach bar-code reader.
int rur_scan_barcode(const char *digits, uint32_t cycles_per_bit);

// CRC-32 (reflected polynomial 0xEDB88320); 0 for length 0.
uint32_t nes_crc32(const uint8_t *data, uint64_t length);
