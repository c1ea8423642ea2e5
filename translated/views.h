// The build tables between the translated game code and the runtime: the
// records through which the dispatcher finds translated functions, the
// RAM-code view records, the hook-site records and the build values that tie
// a build to its ROM.  A translated unit (the generated one, or the empty one
// of the interpreter-only program) defines everything declared here.
#pragma once
#include <cstdint>

typedef void (*rur_chunk_fn)(void);

// One page as mapped into one CPU slot.  Both fields null: no view.
struct rur_native_view {
    const uint8_t *bits;          // 512-byte entry bitmap
    const rur_chunk_fn *chunks;   // 4 chunk functions, one per kilobyte
};

// A RAM-resident code view.
struct rur_ram_view {
    rur_chunk_fn run;
    const uint16_t *entries;   // ascending entry addresses
    const uint16_t *runs;      // (start, length) pairs
    const uint8_t *bytes;      // expected bytes of all runs, in run order
    uint16_t entry_count;
    uint16_t run_count;
    uint32_t hash;
    uint32_t key;
};

// A function entry declared hookable.
struct rur_hook_site {
    const char *name;
    uint16_t addr;
    uint8_t len;
    uint32_t crc32;
};

// RAM views and hook sites.
extern const rur_ram_view *const rur_native_ram_views[];
extern const uint32_t rur_native_ram_view_count;
extern const rur_hook_site rur_native_hook_sites[];   // never null: at least one record
extern const uint32_t rur_native_hook_site_count;

// Build values.
extern const uint32_t rur_native_prg_hash;
extern const uint32_t rur_native_cart_hash;
extern const uint32_t rur_native_rom_crc32;   // CRC-32 of the image after its header: the mods' target
extern const uint32_t rur_native_fds_bios_crc32;
extern const uint8_t rur_native_console;
extern const char *const rur_native_program_name;
extern const char *const rur_native_display_name;
extern const char *const rur_native_fds_bios_path;
extern const char *const rur_native_fds_image_path;
extern const char *const rur_native_fds_hle;
extern const char *const rur_native_rom_sha256;   // 64 hex digits of the image file's SHA-256, or null

// Entry test and run loop of translated code, and the translated-byte bitmap.
bool rur_native_has(uint16_t pc);
void rur_native_run(void);
int rur_native_prg_code_byte(uint32_t offset);
