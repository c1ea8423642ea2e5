// The snapshot ring (snapshot_ring.h): slots in one array, a free slot found
// from the cursor onwards, the smallest tick evicted when the ring is full.
// Ticks compare as unsigned 32-bit numbers; at most one slot holds a tick.
// Held forms: a difference always refers to the slot with the next greater
// tick, so before an image changes or goes, the difference that refers to
// it is rebuilt and held anew; the oldest image, which nothing refers to,
// goes at no cost.
#include "machine/state/snapshot_ring.h"

#include <lz4.h>

#include <cstdlib>
#include <cstring>

enum { RING_MAX = 512, CHAIN_MAX = 16 };

obe_snap_ring *obe_snap_ring_create(uint32_t n)
{
    uint32_t capacity = n == 0 ? 40u : n > (uint32_t)RING_MAX ? (uint32_t)RING_MAX : n;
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
    ring->chain = 0;
    ring->held = 0;
    free(ring->view);
    free(ring->work);
    free(ring->pack);
    ring->view = ring->work = ring->pack = nullptr;
    ring->view_size = ring->view_cap = ring->work_cap = ring->pack_cap = 0;
    return ring;
}

uint32_t obe_snap_ring_depth(const obe_snap_ring *ring) { return ring ? ring->capacity : 0; }
uint32_t obe_snap_ring_count(const obe_snap_ring *ring) { return ring ? ring->count : 0; }
uint64_t obe_snap_ring_bytes(const obe_snap_ring *ring) { return ring ? ring->held : 0; }

static obe_snap_slot *find(const obe_snap_ring *ring, uint32_t tick)
{
    if (!ring) return nullptr;
    for (uint32_t i = 0; i < ring->capacity; i++)
        if (ring->slots[i].used && ring->slots[i].tick == tick) return &ring->slots[i];
    return nullptr;
}

// The slot with the next greater (newer) or next smaller (older) tick.
static obe_snap_slot *neighbour(const obe_snap_ring *ring, uint32_t tick, bool newer)
{
    obe_snap_slot *best = nullptr;
    for (uint32_t i = 0; i < ring->capacity; i++) {
        obe_snap_slot &s = ring->slots[i];
        if (!s.used || s.tick == tick || (s.tick > tick) != newer) continue;
        if (!best || (newer ? s.tick < best->tick : s.tick > best->tick)) best = &s;
    }
    return best;
}

static int grow(uint8_t **buffer, uint64_t *cap, uint64_t size)
{
    if (*cap >= size) return 1;
    uint8_t *p = (uint8_t *)realloc(*buffer, size);
    if (!p) return 0;
    *buffer = p;
    *cap = size;
    return 1;
}

static void hold(obe_snap_ring *ring, obe_snap_slot *s, uint8_t *data, uint64_t held, uint32_t form)
{
    if (s->data != data) free(s->data);
    ring->held = ring->held - s->held + held;
    s->data = data;
    s->held = held;
    s->form = form;
}

// The image of s, rebuilt in ring->view unless it is held whole; null when
// memory runs out (or held bytes do not unpack, which they always do).
static const uint8_t *image_of(obe_snap_ring *ring, const obe_snap_slot *s)
{
    if (s->form == OBE_SNAP_WHOLE) return s->data;
    const obe_snap_slot *chain[RING_MAX];
    int n = 0;
    chain[n++] = s;
    while (chain[n - 1]->form == OBE_SNAP_DELTA) {
        const obe_snap_slot *next = neighbour(ring, chain[n - 1]->tick, true);
        if (!next || n == RING_MAX) return nullptr;
        chain[n++] = next;
    }
    const obe_snap_slot *base = chain[n - 1];
    if (!grow(&ring->view, &ring->view_cap, base->size)) return nullptr;
    if (base->form == OBE_SNAP_WHOLE) memcpy(ring->view, base->data, base->size);
    else if (LZ4_decompress_safe((const char *)base->data, (char *)ring->view, (int)base->held, (int)base->size) !=
             (int)base->size)
        return nullptr;
    uint64_t size = base->size;
    for (int k = n - 2; k >= 0; k--) {
        const obe_snap_slot *d = chain[k];
        if (!grow(&ring->work, &ring->work_cap, d->size)) return nullptr;
        if (LZ4_decompress_safe((const char *)d->data, (char *)ring->work, (int)d->held, (int)d->size) != (int)d->size)
            return nullptr;
        uint64_t common = d->size < size ? d->size : size;
        for (uint64_t i = 0; i < common; i++) ring->work[i] ^= ring->view[i];
        uint8_t *t = ring->view;
        ring->view = ring->work;
        ring->work = t;
        uint64_t c = ring->view_cap;
        ring->view_cap = ring->work_cap;
        ring->work_cap = c;
        size = d->size;
    }
    ring->view_size = size;
    return ring->view;
}

// Holds image (size bytes, not owned) in s packed: as its difference from
// ref when ref is given, else on its own; whole (a copy, unless image is
// s's own data) when packing does not make it smaller. 0 when memory runs
// out; s is then unchanged.
static int repack(obe_snap_ring *ring, obe_snap_slot *s, const uint8_t *image, uint64_t size, const uint8_t *ref,
                  uint64_t ref_size)
{
    const uint8_t *source = image;
    int fits = size < (uint64_t)LZ4_MAX_INPUT_SIZE;
    if (fits && ref) {
        if (!grow(&ring->work, &ring->work_cap, size)) return 0;
        uint64_t common = size < ref_size ? size : ref_size;
        uint64_t i = 0;
        for (; i + 8 <= common; i += 8) {
            uint64_t a, b;
            memcpy(&a, image + i, 8);
            memcpy(&b, ref + i, 8);
            a ^= b;
            memcpy(ring->work + i, &a, 8);
        }
        for (; i < common; i++) ring->work[i] = image[i] ^ ref[i];
        memcpy(ring->work + common, image + common, size - common);
        source = ring->work;
    }
    int packed = 0;
    if (fits) {
        int bound = LZ4_compressBound((int)size);
        if (!grow(&ring->pack, &ring->pack_cap, (uint64_t)bound)) return 0;
        packed = LZ4_compress_default((const char *)source, (char *)ring->pack, (int)size, bound);
    }
    if (packed > 0 && (uint64_t)packed < size) {
        uint8_t *data = (uint8_t *)malloc((size_t)packed);
        if (!data) return 0;
        memcpy(data, ring->pack, (size_t)packed);
        hold(ring, s, data, (uint64_t)packed, ref ? OBE_SNAP_DELTA : OBE_SNAP_PACKED);
        return 1;
    }
    if (image == s->data) {
        hold(ring, s, s->data, size, OBE_SNAP_WHOLE);
        return 1;
    }
    uint8_t *data = (uint8_t *)malloc((size_t)size);
    if (!data) return 0;
    memcpy(data, image, (size_t)size);
    hold(ring, s, data, size, OBE_SNAP_WHOLE);
    return 1;
}

// Before s's image changes or goes: the older neighbour, when it is a
// difference from s, is held on its own.
static int detach_older(obe_snap_ring *ring, const obe_snap_slot *s)
{
    obe_snap_slot *o = neighbour(ring, s->tick, false);
    if (!o || o->form != OBE_SNAP_DELTA) return 1;
    const uint8_t *image = image_of(ring, o);
    return image && repack(ring, o, image, o->size, nullptr, 0);
}

static void release(obe_snap_ring *ring, obe_snap_slot *s)
{
    free(s->data);
    ring->held -= s->held;
    *s = obe_snap_slot{};
    ring->count--;
}

// Releases s and every difference that leads to it (when memory ran out
// for rebuilding one on its own).
static void release_with_dependants(obe_snap_ring *ring, obe_snap_slot *s)
{
    uint32_t tick = s->tick;
    release(ring, s);
    for (obe_snap_slot *o; (o = neighbour(ring, tick, false)) && o->form == OBE_SNAP_DELTA;) {
        tick = o->tick;
        release(ring, o);
    }
}

int obe_snap_ring_has(const obe_snap_ring *ring, uint32_t tick) { return find(ring, tick) != nullptr; }

int obe_snap_ring_store(obe_snap_ring *ring, uint32_t tick, uint8_t *data, uint64_t size)
{
    if (!ring || !data || !size) return 0;
    obe_snap_slot *s = find(ring, tick);
    if (s) {
        if (!detach_older(ring, s)) {
            free(data);
            return 0;
        }
        release(ring, s);
    } else {
        uint32_t cap = ring->capacity;
        if (cap && ring->count < cap) {
            for (uint32_t k = 0, i = ring->cursor % cap; k < cap; k++, i = (i + 1) % cap) {
                if (ring->slots[i].used) continue;
                s = &ring->slots[i];
                ring->cursor = (i + 1) % cap;
                break;
            }
        }
        if (!s) {
            // Full: the smallest tick goes (nothing refers to it); among
            // equal ticks the highest index.
            uint32_t at = 0;
            for (uint32_t i = 0; i < cap; i++) {
                obe_snap_slot &c = ring->slots[i];
                if (c.used && (!s || c.tick <= s->tick)) s = &c, at = i;
            }
            if (!s) {
                free(data);
                return 0;
            }
            release(ring, s);
            ring->cursor = (at + 1) % cap;
        }
    }
    // The older neighbour becomes a difference from the new image (every
    // CHAIN_MAX-th is packed on its own instead); an image stored between
    // two others is packed on its own, the newest kept whole.
    obe_snap_slot *older = neighbour(ring, tick, false);
    obe_snap_slot *newer = neighbour(ring, tick, true);
    if (older && older->form != OBE_SNAP_PACKED) {
        const uint8_t *image = image_of(ring, older);
        bool alone = ++ring->chain >= CHAIN_MAX;
        if (alone) ring->chain = 0;
        // Out of memory a whole image stays whole; a difference from the
        // newer neighbour cannot stay, and goes with those that need it.
        if ((!image || !repack(ring, older, image, older->size, alone ? nullptr : data, size)) &&
            older->form == OBE_SNAP_DELTA)
            release_with_dependants(ring, older);
    }
    *s = obe_snap_slot{1, tick, nullptr, size, 0, OBE_SNAP_WHOLE};
    ring->count++;
    if (newer && repack(ring, s, data, size, nullptr, 0)) free(data);
    else hold(ring, s, data, size, OBE_SNAP_WHOLE);
    return 1;
}

const uint8_t *obe_snap_ring_peek(obe_snap_ring *ring, uint32_t tick, uint64_t *size)
{
    const obe_snap_slot *s = find(ring, tick);
    const uint8_t *image = s ? image_of(ring, s) : nullptr;
    if (size) *size = image ? s->size : 0;
    return image;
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
    if (!callbacks || !callbacks->load) return 0;
    uint64_t size = 0;
    const uint8_t *image = obe_snap_ring_peek(ring, tick, &size);
    if (!image) return 0;
    return callbacks->load(callbacks->user, tick, image, size);
}

int obe_snap_ring_drop_tick(obe_snap_ring *ring, uint32_t tick)
{
    obe_snap_slot *s = find(ring, tick);
    if (!s) return 0;
    if (!detach_older(ring, s)) release_with_dependants(ring, s);   // out of memory: what needs s goes with it
    else release(ring, s);
    return 1;
}

uint32_t obe_snap_ring_drop_after(obe_snap_ring *ring, uint32_t tick)
{
    if (!ring) return 0;
    // The image at or before tick becomes the newest: held whole, as the
    // next store expects, when it was a difference from a dropped one.
    obe_snap_slot *keep = find(ring, tick);
    if (!keep) keep = neighbour(ring, tick, false);
    if (keep && keep->form == OBE_SNAP_DELTA) {
        const uint8_t *image = image_of(ring, keep);
        uint8_t *copy = image ? (uint8_t *)malloc((size_t)keep->size) : nullptr;
        if (copy) {
            memcpy(copy, image, (size_t)keep->size);
            hold(ring, keep, copy, keep->size, OBE_SNAP_WHOLE);
        } else {
            release_with_dependants(ring, keep);
        }
    }
    ring->chain = 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < ring->capacity; i++)
        if (ring->slots[i].used && ring->slots[i].tick > tick) release(ring, &ring->slots[i]), n++;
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
