// The snapshot ring (snapshot_ring.h): slots in one array, a free slot found
// from the cursor onwards, the smallest tick evicted when the ring is full.
// Ticks compare as unsigned 32-bit numbers; at most one slot holds a tick.
#include "machine/state/snapshot_ring.h"

#include <cstdlib>

obe_snap_ring *obe_snap_ring_create(uint32_t n)
{
    uint32_t capacity = n == 0 ? 40 : n > 512 ? 512 : n;
    obe_snap_ring *ring = (obe_snap_ring *)calloc(1, sizeof *ring);
    if (!ring) return nullptr;
    ring->slots = (obe_snap_slot *)calloc(capacity, sizeof *ring->slots);
    if (!ring->slots) {
        free(ring);
        return nullptr;
    }
    ring->capacity = capacity;
    return ring;
}

void obe_snap_ring_destroy(obe_snap_ring *ring)
{
    if (!ring) return;
    obe_snap_ring_clear(ring);
    free(ring->slots);
    free(ring);
}

obe_snap_ring *obe_snap_ring_clear(obe_snap_ring *ring)
{
    if (!ring) return nullptr;
    for (uint32_t i = 0; i < ring->capacity; i++) {
        free(ring->slots[i].data);
        ring->slots[i] = obe_snap_slot{};
    }
    ring->count = 0;
    ring->cursor = 0;
    return ring;
}

uint32_t obe_snap_ring_depth(const obe_snap_ring *ring) { return ring ? ring->capacity : 0; }
uint32_t obe_snap_ring_count(const obe_snap_ring *ring) { return ring ? ring->count : 0; }

static obe_snap_slot *find(const obe_snap_ring *ring, uint32_t tick)
{
    if (!ring) return nullptr;
    for (uint32_t i = 0; i < ring->capacity; i++)
        if (ring->slots[i].used && ring->slots[i].tick == tick) return &ring->slots[i];
    return nullptr;
}

int obe_snap_ring_has(const obe_snap_ring *ring, uint32_t tick) { return find(ring, tick) != nullptr; }

int obe_snap_ring_store(obe_snap_ring *ring, uint32_t tick, uint8_t *data, uint64_t size)
{
    if (!ring || !data || !size) return 0;
    obe_snap_slot *s = find(ring, tick);
    if (s) {
        free(s->data);
        s->data = data;
        s->size = size;
        return 1;
    }
    uint32_t cap = ring->capacity;
    if (cap && ring->count < cap) {
        for (uint32_t k = 0, i = ring->cursor % cap; k < cap; k++, i = (i + 1) % cap) {
            if (ring->slots[i].used) continue;
            ring->slots[i] = obe_snap_slot{1, tick, data, size};
            ring->count++;
            ring->cursor = (i + 1) % cap;
            return 1;
        }
    }
    // Full: the smallest tick goes; among equal ticks the highest index.
    obe_snap_slot *victim = nullptr;
    uint32_t at = 0;
    for (uint32_t i = 0; i < cap; i++) {
        obe_snap_slot &c = ring->slots[i];
        if (c.used && (!victim || c.tick <= victim->tick)) victim = &c, at = i;
    }
    if (!victim) {
        free(data);
        return 0;
    }
    free(victim->data);
    *victim = obe_snap_slot{1, tick, data, size};
    ring->cursor = (at + 1) % cap;
    return 1;
}

const uint8_t *obe_snap_ring_peek(const obe_snap_ring *ring, uint32_t tick, uint64_t *size)
{
    const obe_snap_slot *s = find(ring, tick);
    if (size) *size = s ? s->size : 0;
    return s ? s->data : nullptr;
}

int obe_snap_ring_save(obe_snap_ring *ring, uint32_t tick, const obe_snap_callbacks *callbacks)
{
    if (!ring || !callbacks || !callbacks->save) return 0;
    uint8_t *data = nullptr;
    uint64_t size = 0;
    if (!callbacks->save(callbacks->user, tick, &data, &size) || !data || !size) return 0;
    return obe_snap_ring_store(ring, tick, data, size);
}

int obe_snap_ring_load(obe_snap_ring *ring, uint32_t tick, const obe_snap_callbacks *callbacks)
{
    const obe_snap_slot *s = find(ring, tick);
    if (!s || !s->data || !s->size || !callbacks || !callbacks->load) return 0;
    return callbacks->load(callbacks->user, tick, s->data, s->size);
}

static void drop(obe_snap_ring *ring, obe_snap_slot *s)
{
    free(s->data);
    *s = obe_snap_slot{};
    if (ring->count) ring->count--;
}

int obe_snap_ring_drop_tick(obe_snap_ring *ring, uint32_t tick)
{
    obe_snap_slot *s = find(ring, tick);
    if (!s) return 0;
    drop(ring, s);
    return 1;
}

uint32_t obe_snap_ring_drop_after(obe_snap_ring *ring, uint32_t tick)
{
    if (!ring) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < ring->capacity; i++)
        if (ring->slots[i].used && ring->slots[i].tick > tick) drop(ring, &ring->slots[i]), n++;
    return n;
}

static uint32_t extreme_tick(const obe_snap_ring *ring, bool newest)
{
    if (!ring) return 0;
    bool any = false;
    uint32_t t = 0;
    for (uint32_t i = 0; i < ring->capacity; i++) {
        const obe_snap_slot &s = ring->slots[i];
        if (s.used && (!any || (newest ? s.tick > t : s.tick < t))) t = s.tick, any = true;
    }
    return t;
}

uint32_t obe_snap_ring_oldest_tick(const obe_snap_ring *ring) { return extreme_tick(ring, false); }
uint32_t obe_snap_ring_newest_tick(const obe_snap_ring *ring) { return extreme_tick(ring, true); }
