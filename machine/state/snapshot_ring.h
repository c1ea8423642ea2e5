// The snapshot ring: a fixed-capacity store of save-state images in memory,
// keyed by a 32-bit tick (the emulated frame number in practice). Storing
// into a full ring replaces the image with the smallest tick. The images are
// opaque malloc'd buffers; the ring owns and frees the ones it took. Rewind
// keeps one image per history entry here. Every function accepts a null ring
// and then does nothing and returns 0 or null. Main thread only, no lock.
//
// Images are held compact: the newest whole, every older one LZ4-packed as
// its difference (XOR) from the next newer image, and every sixteenth on its
// own so that no image needs more than sixteen steps back. Consecutive
// moments of a game differ little (an HD pack's capture records, most of a
// state's size, barely change between frames), so a difference packs to a
// few kilobytes. Reading an image back rebuilds it byte for byte.
#pragma once
#include <cstdint>

enum {
    OBE_SNAP_WHOLE = 0,    // data is the image itself
    OBE_SNAP_PACKED = 1,   // data is the image LZ4-packed
    OBE_SNAP_DELTA = 2,    // data is the image XOR the next newer one, LZ4-packed
};

struct obe_snap_slot {
    uint32_t used;
    uint32_t tick;
    uint8_t *data;   // as held (form)
    uint64_t size;   // the image's length
    uint64_t held;   // data's length
    uint32_t form;   // OBE_SNAP_
};

struct obe_snap_ring {
    obe_snap_slot *slots;
    uint32_t capacity;   // 1 to 512, fixed at creation
    uint32_t count;      // slots in use
    uint32_t cursor;     // where the search for a free slot starts
    uint32_t chain;      // differences stored since the last image packed on its own
    uint64_t held;       // bytes held by all slots
    // Buffers reused from capture to capture: the image a peek rebuilt
    // (view), a second one to rebuild and to form differences in (work),
    // and the packer's output (pack).
    uint8_t *view, *work, *pack;
    uint64_t view_size, view_cap, work_cap, pack_cap;
};

struct obe_snap_callbacks {
    void *user;
    // Produces a malloc'd image; nonzero on success.
    int (*save)(void *user, uint32_t tick, uint8_t **data, uint64_t *size);
    // Consumes an image that stays owned by the ring; its result is returned.
    int (*load)(void *user, uint32_t tick, const uint8_t *data, uint64_t size);
};

// Capacity 40 for n = 0, else n limited to 512; null when out of memory.
obe_snap_ring *obe_snap_ring_create(uint32_t n);
void obe_snap_ring_destroy(obe_snap_ring *ring);
obe_snap_ring *obe_snap_ring_clear(obe_snap_ring *ring);
uint32_t obe_snap_ring_depth(const obe_snap_ring *ring);
uint32_t obe_snap_ring_count(const obe_snap_ring *ring);
// The bytes the ring's images take as held.
uint64_t obe_snap_ring_bytes(const obe_snap_ring *ring);
int obe_snap_ring_has(const obe_snap_ring *ring, uint32_t tick);
// 1 when the ring took the image. 0 with a null ring, data or size: the
// caller keeps the buffer; 0 when no slot could be used: the ring freed it.
int obe_snap_ring_store(obe_snap_ring *ring, uint32_t tick, uint8_t *data, uint64_t size);
// The tick's image without removing it (valid until the next call on the
// ring), its size in *size; null and 0 when absent or when rebuilding it
// ran out of memory.
const uint8_t *obe_snap_ring_peek(obe_snap_ring *ring, uint32_t tick, uint64_t *size);
int obe_snap_ring_save(obe_snap_ring *ring, uint32_t tick, const obe_snap_callbacks *callbacks);
int obe_snap_ring_load(obe_snap_ring *ring, uint32_t tick, const obe_snap_callbacks *callbacks);
int obe_snap_ring_drop_tick(obe_snap_ring *ring, uint32_t tick);
// Drops every image whose tick is greater than tick; how many were dropped.
uint32_t obe_snap_ring_drop_after(obe_snap_ring *ring, uint32_t tick);
// The smallest / largest tick in use; 0 for an empty ring.
uint32_t obe_snap_ring_oldest_tick(const obe_snap_ring *ring);
uint32_t obe_snap_ring_newest_tick(const obe_snap_ring *ring);
