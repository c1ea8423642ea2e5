// Weak stand-ins for what the PPU calls before its owners land; the real
// definitions override them at link time.
#include <cstdint>

#define WEAK __attribute__((weak))

WEAK uint8_t rur_background_enabled;
WEAK uint32_t rur_background_pipe;
WEAK void rur_render_background_output(uint32_t, uint8_t, bool) {}
WEAK int rur_load_ines(const uint8_t *, uint64_t) { return 0; }
WEAK void rur_power_on(uint32_t) {}
WEAK int rur_debug_peek(uint16_t, uint8_t *) { return 0; }
