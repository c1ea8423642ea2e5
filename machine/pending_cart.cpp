// Weak stand-ins for services the cartridge, console and frame-runner code
// call before their owners' units define them.
#include "machine/ramview.h"

#define WEAK __attribute__((weak))

// RAM-code views.
WEAK rur_ramview_stats_t rur_ramview_stats;
WEAK void rur_ramview_power_on(void) {}
WEAK int rur_ramview_find(uint16_t) { return -1; }
WEAK void rur_ramview_run(int) {}
WEAK void rur_ramview_interp(uint16_t) {}
WEAK void rur_ramview_frame_end(void) {}

// Function-entry hooks and the mod machine API.
WEAK uint8_t rur_hooks_armed;
WEAK uint8_t rur_hook_hit;
WEAK int rur_hooks_due(uint16_t) { return 0; }
WEAK void rur_hooks_fire(uint16_t) {}
WEAK void rur_hooks_frame_end(void) {}
WEAK void rur_mod_frame_end(void) {}
