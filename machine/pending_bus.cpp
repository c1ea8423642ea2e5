// Weak stand-ins for what the bus calls in units still being written; each
// real definition overrides its stand-in at link time. Left: the ROM-read
// override table (no overrides until that unit exists).
#include "hw.h"

#define WEAK __attribute__((weak))

WEAK rur_rom_override *rur_mod_rom_read_overrides;

WEAK uint32_t rur_mod_rom_read_override_count() { return 0; }
