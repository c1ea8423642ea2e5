/* host_state.cpp - the 40-byte HOST section of save states.
 *
 * Layout, little-endian: u32 version 1, i32 the host's selected disk side,
 * i64 host frame (the machine's frame counter), u64 disk-action insert-at
 * frame, i32 its target side, i32 its last side, u8 its waiting flag, seven
 * zero bytes.  Loading with apply 0 only checks. */
#include "host/host_state.h"

#include <cstring>

#include "host/disk_control.h"
#include "host/headless.h"
#include "machine/ring.h"

const rur_state_host HOST_STATE = {host_state_save, host_state_load};

static void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

static void put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}

static uint32_t get32(const uint8_t *p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)p[i] << (8 * i);
    return v;
}

static uint64_t get64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= (uint64_t)p[i] << (8 * i);
    return v;
}

size_t host_state_save(uint8_t *buffer, size_t capacity)
{
    if (!buffer || capacity < HOST_STATE_SIZE) return HOST_STATE_SIZE;
    const rur_disk_action *a = rur_host_disk_action();
    memset(buffer, 0, HOST_STATE_SIZE);
    put32(buffer, 1);
    put32(buffer + 4, (uint32_t)rur_host_disk_selected());
    put64(buffer + 8, (uint64_t)rur_ring_frame);
    put64(buffer + 16, a->insert_at);
    put32(buffer + 24, (uint32_t)a->target);
    put32(buffer + 28, (uint32_t)a->last_side);
    buffer[32] = a->waiting ? 1 : 0;
    return HOST_STATE_SIZE;
}

int host_state_load(const uint8_t *data, size_t size, int apply)
{
    if (!data || size != HOST_STATE_SIZE || get32(data) != 1) return 0;
    int64_t frame = (int64_t)get64(data + 8);
    if (frame < 0) return 0;
    rur_disk_action *a = rur_host_disk_action();
    if (!apply) return 1;
    host_disk_state_restore_selected((int32_t)get32(data + 4));
    a->insert_at = get64(data + 16);
    a->target = (int32_t)get32(data + 24);
    a->last_side = (int32_t)get32(data + 28);
    a->waiting = data[32] ? 1 : 0;
    host_frame = frame;
    return 1;
}

int host_state_frame(const uint8_t *data, size_t size, int64_t *frame)
{
    if (!host_state_load(data, size, 0)) return 0;
    *frame = (int64_t)get64(data + 8);
    return 1;
}
