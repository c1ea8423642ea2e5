// ROM-read overrides and cheats: a fixed table of replacements for bytes the
// CPU reads from the cartridge's $8000-$FFFF windows (keyed by CPU address,
// optionally with a compare byte, or by PRG ROM offset), which the bus
// consults on every ROM read while it holds entries; the Game Genie decoder;
// and the cheat-file loader that installs codes as overrides.  An override
// that changes a byte compiled into translated code switches the machine to
// the interpreter, which sees every ROM read; clearing the overrides (or the
// next cheat file) switches translated code back on.
#pragma once
#include <cstdint>

#include "machine/hw.h"   // rur_rom_override, rur_mod_rom_read_overrides

enum { RUR_ROM_OVERRIDE_MAX = 64 };

// Plugin setters: 1 installed, 0 refused.
int rur_mod_set_rom_read_override(uint16_t address, uint8_t value);
int rur_mod_set_rom_read_override_cmp(uint16_t address, uint8_t compare, uint8_t value);
int rur_mod_set_prg_read_override(uint32_t offset, uint8_t expected, uint8_t value);
void rur_mod_clear_rom_read_overrides(void);

// Game Genie: 1 when code is a valid 6- or 8-letter code.
int rur_gg_decode(const char *code, uint16_t *address, uint8_t *value, uint8_t *has_compare,
                  uint8_t *compare);

// Applies a cheat file; returns the number of codes applied.
int rur_cheats_apply_file(const char *path);

// The translated-byte test used by the overrides and the data payloads:
// rur_native_prg_code_byte of the build, unless a replacement is installed
// (tools and tests that need a synthetic map; null restores the build's).
typedef int (*rur_code_byte_fn)(uint32_t offset);
void rur_cheats_use_code_map(rur_code_byte_fn fn);
int rur_cheats_code_byte(uint32_t offset);
