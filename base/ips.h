// IPS patches: the one reader of the format, for the disk-save import, the
// launcher's ROM patches and the HD pack's patch. A patch is "PATCH" (or
// "IPS32" with 4-byte offsets and "EEOF", where the rules allow it), then
// records (a big-endian offset, a 2-byte size and that many bytes; size 0 is
// a run: a 2-byte count and the byte to repeat) up to the terminator. What
// the users truly differ in is a parameter: whether the terminator may be
// missing, what bytes after it mean, whether records may grow the image, a
// lowest offset, and the largest output.
#pragma once
#include <cstddef>
#include <cstdint>

// What the bytes after the terminator mean.
enum {
    IPS_TAIL_IGNORED = 0,     // anything may follow and is not read
    IPS_TAIL_CUTS = 1,        // 3 bytes, when present, are a size that cuts a longer result
    IPS_TAIL_SAME_SIZE = 2,   // nothing, or exactly 3 bytes naming the source's own size
};

struct IpsRules {
    int wide;            // "IPS32" patches are read too
    int end_optional;    // a patch cut off after a complete record has ended
    int tail;            // IPS_TAIL_*
    int grow;            // records may reach past the source (the gap reads as zeros)
    int empty_runs;      // a run of count 0 is taken (as touching nothing)
    size_t min_offset;   // no record may start below it
    size_t max_output;   // a larger result is refused
};

// Applies patch to src by rules. The whole patch is checked before any byte
// is written. With out null only the result's size is reported; otherwise
// the result must fit capacity: the source is copied (out may be src
// itself), the rest zero-filled and the records applied in order. 1 with
// *out_size set (when given); 0 when the patch is refused or does not fit.
int ips_patch_apply(const IpsRules *rules, const uint8_t *patch, size_t patch_size, const uint8_t *src, size_t src_size,
                    uint8_t *out, size_t capacity, size_t *out_size);
