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
#include <cstddef>
#include <cstdio>

#include "machine/hw.h"   // rur_rom_override, rur_mod_rom_read_overrides

enum { RUR_ROM_OVERRIDE_MAX = 64 };

// Plugin setters: 1 installed, 0 refused.
int rur_mod_set_rom_read_override(uint16_t address, uint8_t value);
int rur_mod_set_rom_read_override_cmp(uint16_t address, uint8_t compare, uint8_t value);
int rur_mod_set_prg_read_override(uint32_t offset, uint8_t expected, uint8_t value);
void rur_mod_clear_rom_read_overrides(void);

// Game Genie: 1 when code is a valid 6- or 8-letter code.
int rur_gg_decode(const char *code, uint16_t *address, uint8_t *value, uint8_t *has_compare, uint8_t *compare);

// Applies a cheat file; returns the number of codes applied.
int rur_cheats_apply_file(const char *path);
// The same for a list the user names to be read once (--cheats): a pipe or
// a FIFO is read too. One that cannot be read whole (missing, or past the
// cheat list's cap) is -1 with "cannot read PATH: REASON" in error.
int rur_cheats_apply_stream(const char *path, char *error, size_t error_size);

// The cheat file's lines, shared by the loader above and the launcher's
// cheats page: "[on|ON|off|OFF] CODE [name]", words separated by blanks,
// text from the first '#' on a comment. Only those four spellings switch a
// code on or off; any other first word is the code (and the code is on).
enum { RUR_CHEAT_LINE_MAX = 512 };
struct rur_cheat_line {
    int enabled;
    char code[32];                   // as written, at most 31 characters
    char name[RUR_CHEAT_LINE_MAX];   // the rest of the line, blanks trimmed
};
// Reads the next line (at most 511 characters; the rest of a longer line is
// dropped); 0 at the end of the file.
int rur_cheats_read_line(FILE *f, char line[RUR_CHEAT_LINE_MAX]);
// 1 with the line's entry, 0 when it holds none (blank, comment, or a lone
// on/off word).
int rur_cheats_parse_line(const char *line, rur_cheat_line *out);

// The translated-byte test used by the overrides and the data payloads:
// rur_native_prg_code_byte of the build, unless a replacement is installed
// (tools and tests that need a synthetic map; null restores the build's).
typedef int (*rur_code_byte_fn)(uint32_t offset);
void rur_cheats_use_code_map(rur_code_byte_fn fn);
int rur_cheats_code_byte(uint32_t offset);
