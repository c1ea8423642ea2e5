// Placeholder definitions for units not yet in the machine.
#include "machine/fds.h"
#include <cstddef>
#define WEAK __attribute__((weak))
// Backs fds_hle_state_ptr: 80 zeroed bytes with static storage, so the pointer it hands out stays
// valid for the program's whole run.
static uint8_t pending_h[80];
// Passes the seed through unchanged, so a running state hash is left as it was.
WEAK uint64_t fds_media_hash(uint64_t seed) { return seed; }
WEAK uint64_t fds_media_serialize(uint8_t *, uint64_t) { return 0; }
WEAK int fds_media_deserialize(const uint8_t *, uint64_t, int32_t) { return 0; }
WEAK uint64_t fds_media_snapshot_size(void) { return 112; }
WEAK void fds_media_snapshot(uint8_t *) {}
WEAK void fds_media_restore(const uint8_t *) {}
WEAK void *fds_hle_state_ptr(uint64_t *size) { *size = sizeof pending_h; return pending_h; }
WEAK uint8_t rur_hook_hit;
WEAK void rur_ramview_revalidate(void) {}
#include "machine/ramview.h"
WEAK uint8_t rur_ram_code_dirty;
WEAK uint64_t rur_ramview_validity_size(void) { return 0; }
WEAK void rur_ramview_validity_get(uint8_t *) {}
WEAK void rur_ramview_validity_set(const uint8_t *) {}
