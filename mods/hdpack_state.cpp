// The HD pack's save-state records "rur.hdpack.0" to "rur.hdpack.4":
// records 0-3 carry the four 60-row quarters of `recorded`, record 4 the
// capture pipeline. Each starts with a 36-byte header naming the pack (active
// flag, scale, identity) and is refused unless the same pack is loaded now,
// so a state made with a pack never loads without it and the reverse. The
// registry runs every validator before it restores anything.
#include "machine/state/state_hooks.h"
#include "mods/hdpack.h"

#include <cstdio>
#include <cstring>

// Record layout: kind at byte 0, active flag at 4, scale at 8, part number at 12, the 20-byte
// identity at 16, then the payload from byte 36; all integers are little-endian.
enum {
    HD_RECORD_HEADER = 36,
    HD_QUARTER_ROWS = 60,
    HD_QUARTER_BYTES = HD_QUARTER_ROWS * HD_FRAME_WIDTH * (int)sizeof(HdPixelRecord),   // 860,160
    // A payload record carries the part's bytes; an empty record is header only and stands for an
    // all-zero part.
    HD_KIND_PAYLOAD = 2,
    HD_KIND_EMPTY = 3,
};

uint8_t hdpack_identity[20];

static uint8_t *part_bytes(unsigned part, uint32_t *size)
{
    if (part < 4) {
        *size = HD_QUARTER_BYTES;
        // Part n starts at row n * 60, so part 2 covers rows 120 to 179.
        return (uint8_t *)&recorded[part * HD_QUARTER_ROWS * HD_FRAME_WIDTH];
    }
    *size = sizeof hd_capture;
    return (uint8_t *)&hd_capture;
}

static void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

static uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint32_t get_part(unsigned part, uint8_t *buffer, uint32_t capacity)
{
    uint32_t size;
    const uint8_t *bytes = part_bytes(part, &size);
    int kind = HD_KIND_PAYLOAD;
    // With a pack active, every part is written in full; otherwise a part found all zero is
    // written as header only, and the scan is skipped when the mask already says so.
    if (!hdpack_active()) {
        kind = HD_KIND_EMPTY;
        if (!(hd_capture_zero_parts >> part & 1)) {
            for (uint32_t i = 0; i < size; i++)
                if (bytes[i]) {
                    kind = HD_KIND_PAYLOAD;
                    break;
                }
            // Remembers the result so the next save skips the scan until a hook or a restore
            // writes again.
            if (kind == HD_KIND_EMPTY) hd_capture_zero_parts |= (uint8_t)(1u << part);
        }
    }
    uint32_t total = HD_RECORD_HEADER + (kind == HD_KIND_PAYLOAD ? size : 0);
    // A null or too-small buffer yields all ones, and nothing is written.
    if (!buffer || capacity < total) return (uint32_t)-1;
    put32(buffer, (uint32_t)kind);
    put32(buffer + 4, hdpack_active() ? 1 : 0);
    put32(buffer + 8, (uint32_t)hdpack_scale());
    put32(buffer + 12, part);
    memcpy(buffer + 16, hdpack_identity, 20);
    if (kind == HD_KIND_PAYLOAD) memcpy(buffer + HD_RECORD_HEADER, bytes, size);
    return total;
}

static int valid_pixel(const uint8_t *p)
{
    HdPixelRecord r;
    memcpy(&r, p, sizeof r);
    if (r.flags > 15 || r.bg_column > 7 || r.bg_row > 7 || r.spr_column > 7 || r.spr_row > 7) return 0;
    if (r.bg_value > 3 || r.spr_value > 3 || r.backdrop > 63) return 0;
    for (int i = 0; i < 3; i++)
        if (r.bg_palette[i] > 63 || r.spr_palette[i] > 63) return 0;
    return 1;
}

static int valid_tile(const HdTileCapture *t, int background)
{
    if (t->row > 7 || t->valid > 1) return 0;
    return !background || t->column <= 7;
}

static int validate_part(unsigned part, const uint8_t *data, uint32_t size)
{
    if (!data || size < HD_RECORD_HEADER) return 0;
    uint32_t kind = get32(data), active = get32(data + 4);
    if (kind != HD_KIND_PAYLOAD && kind != HD_KIND_EMPTY) return 0;
    // The header must name this part and the current active flag, scale and identity, so records
    // from another pack, or from a run without one, are refused.
    if (get32(data + 12) != part || active != (uint32_t)(hdpack_active() != 0)) return 0;
    if (get32(data + 8) != (uint32_t)hdpack_scale() || memcmp(data + 16, hdpack_identity, 20) != 0) return 0;
    // An empty record is accepted only as a bare header, and only when it was saved without an
    // active pack.
    if (kind == HD_KIND_EMPTY) return size == HD_RECORD_HEADER && active == 0;
    uint32_t payload;
    part_bytes(part, &payload);
    if (size != HD_RECORD_HEADER + payload) return 0;
    const uint8_t *p = data + HD_RECORD_HEADER;
    if (part < 4) {
        // Each pixel record is range-checked: flags up to 15, columns and rows up to 7, pixel
        // values up to 3 and colours up to 63, the ranges the recording hooks produce.
        for (uint32_t i = 0; i < payload; i += sizeof(HdPixelRecord))
            if (!valid_pixel(p + i)) return 0;
        return 1;
    }
    HdCaptureState c;
    memcpy(&c, p, sizeof c);
    if (!valid_tile(&c.fetch, 1)) return 0;
    for (int i = 0; i < 16; i++)
        if (!valid_tile(&c.bg_slots[i], 1)) return 0;
    for (int i = 0; i < 8; i++)
        if (!valid_tile(&c.sprites[i], 0) || c.sprite_shifted[i] > 8) return 0;
    if (!valid_pixel(p + offsetof(HdCaptureState, current))) return 0;
    for (int i = 0; i < 3; i++)
        if (!valid_pixel(p + offsetof(HdCaptureState, stage) + i * sizeof(HdPixelRecord))) return 0;
    return 1;
}

static int set_part(unsigned part, const uint8_t *data, uint32_t size)
{
    if (!validate_part(part, data, size)) return 0;
    uint32_t n;
    uint8_t *bytes = part_bytes(part, &n);
    if (get32(data) == HD_KIND_EMPTY) {
        // Zeroing is skipped when the part is already known to be zero.
        if (!(hd_capture_zero_parts >> part & 1)) memset(bytes, 0, n);
        hd_capture_zero_parts |= (uint8_t)(1u << part);
    } else {
        memcpy(bytes, data + HD_RECORD_HEADER, n);
        // Payload contents are unknown, so the part's zero bit is cleared.
        hd_capture_zero_parts &= (uint8_t) ~(1u << part);
    }
    hdpack_picture_valid = 0;
    return 1;
}

// The registry callbacks take no part number, so each part gets its own get, set and check thunks
// that bind one.
#define HD_PART_CALLBACKS(n)                                                                                           \
    static uint32_t get##n(uint8_t *buffer, uint32_t capacity) { return get_part(n, buffer, capacity); }               \
    static int set##n(const uint8_t *data, uint32_t size) { return set_part(n, data, size); }                          \
    static int check##n(const uint8_t *data, uint32_t size) { return validate_part(n, data, size); }
HD_PART_CALLBACKS(0)
HD_PART_CALLBACKS(1)
HD_PART_CALLBACKS(2)
HD_PART_CALLBACKS(3)
HD_PART_CALLBACKS(4)

static int register_cycle_hd_state(void)
{
    static const nes_savestate_get_fn gets[5] = {get0, get1, get2, get3, get4};
    static const nes_savestate_set_fn sets[5] = {set0, set1, set2, set3, set4};
    static const nes_savestate_validate_fn checks[5] = {check0, check1, check2, check3, check4};
    for (unsigned part = 0; part < 5; part++) {
        char id[40];
        snprintf(id, sizeof id, "rur.hdpack.%u", part);
        uint32_t size;
        part_bytes(part, &size);
        // The registered size is the payload form, while an empty record is only the 36-byte
        // header; a failed registration is only reported, and the other parts are still
        // registered.
        if (!nes_mod_register_savestate_hook(id, gets[part], sets[part]) ||
            !nes_mod_register_savestate_validator(id, checks[part]) ||
            !nes_mod_register_savestate_size(id, HD_RECORD_HEADER + size))
            fprintf(stderr, "[HD pack] Cannot register cycle save record %u\n", part);
    }
    return 1;
}

// Registration runs during static initialisation, before main.
[[maybe_unused]] static const int hd_state_registered = register_cycle_hd_state();
