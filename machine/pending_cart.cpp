// Weak stand-ins for services the cartridge, console and frame-runner code
// call before their owners' units define them.
#include <cstdint>
#include <cstddef>

struct rur_fds_options;
struct rur_ramview_stats_t {
    uint64_t cycles, entries, validated, rejected, invalidated, block_exits, ram_interpreted;
};

#define WEAK __attribute__((weak))

// Translated unit: no view anywhere.
WEAK bool rur_native_has(uint16_t) { return false; }
WEAK void rur_native_run(void) {}
WEAK int rur_native_prg_code_byte(uint32_t) { return 0; }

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

// Disk system.
WEAK int rur_is_fds(void) { return 0; }
WEAK void fds_audio_frame_end(void) {}
WEAK void fds_hle_frame_end(void) {}
WEAK void fds_power_on(void) {}
WEAK uint64_t fds_state_hash(uint64_t seed) { return seed; }
WEAK int rur_fds_load_media(const uint8_t *, uint64_t, const rur_fds_options *) { return 0; }
