// Range checks of a save state's machine records: the fields that the CPU,
// PPU, APU, DMA, controller ports and boards use as array indexes, shift
// counts or counters, each with the values the machine itself can reach.
// The loader runs these before it changes anything, so a state holding an
// index past its array is refused instead of being loaded.
#pragma once
#include <cstddef>
#include <cstdint>

struct state_bound {
    uint32_t tag;         // chunk tag, as stored ("CPU ", "HW  ", "PPU ", "APU ", "CART")
    const char *record;   // record name in the message: "CPU", "PPU", "APU", "DMA", ...
    const char *name;     // field name
    uint32_t offset;      // byte offset inside the chunk payload
    uint8_t width;        // 1 or 2 bytes, little-endian
    uint8_t is_signed;
    int32_t min, max;   // inclusive
};

extern const state_bound state_bounds[];
extern const int state_bound_count;

// Checks every field of the chunk `tag` (payload of the record's full size).
// Returns null when all lie in range, else writes "invalid <record> state
// (<field> <value>, allowed <min>..<max>)" into msg and returns msg.
const char *rur_state_bounds_check(uint32_t tag, const uint8_t *payload, size_t length, char *msg, size_t msg_size);
