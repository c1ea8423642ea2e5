// The IPS reader (see ips.h): a first pass checks every record and finds the
// result's size, a second copies the source and applies the records.
#include "base/ips.h"

#include <cstring>

// IPS patches are applied in two passes over the patch. The first pass checks every record against
// the rules and finds the result's size and where the records end. The second copies the source,
// zero-fills the rest and replays the records up to that end without checking them again. ips_be
// reads the big-endian fields of 2, 3 or 4 bytes.
static size_t ips_be(const uint8_t *p, int n)
{
    size_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | p[i];
    return v;
}

int ips_patch_apply(const IpsRules *rules, const uint8_t *patch, size_t patch_size, const uint8_t *src, size_t src_size,
                    uint8_t *out, size_t capacity, size_t *out_size)
{
    // src may be null only when it is empty.
    if (!rules || !patch || (!src && src_size)) return 0;
    int wide;
    // The 5-byte magic plus the shortest terminator need 8 bytes; IPS32 needs 9 for "EEOF".
    if (patch_size >= 8 && memcmp(patch, "PATCH", 5) == 0) wide = 0;
    else if (rules->wide && patch_size >= 9 && memcmp(patch, "IPS32", 5) == 0) wide = 1;
    else return 0;
    const int offset_len = wide ? 4 : 3;
    const char *terminator = wide ? "EEOF" : "EOF";
    const size_t term_len = wide ? 4 : 3;
    if (src_size > rules->max_output) return 0;

    // First pass: every record whole and within the rules; the result's size.
    size_t size = src_size, pos = 5, end = 0;
    bool ended = false;
    for (;;) {
        // pos never passes patch_size, because every advance is checked first, so this cannot
        // wrap.
        size_t left = patch_size - pos;
        // The terminator is looked for before a record is read, so a record whose offset bytes
        // spell it is taken as the end.
        if (left >= term_len && memcmp(patch + pos, terminator, term_len) == 0) {
            end = pos;
            pos += term_len;
            ended = true;
            break;
        }
        // With term_len or more bytes left but no terminator, those bytes are read as a record
        // instead.
        if (left < term_len && rules->end_optional) {
            end = pos;
            break;
        }
        if (left < (size_t)offset_len + 2) return 0;
        size_t offset = ips_be(patch + pos, offset_len);
        size_t n = ips_be(patch + pos + offset_len, 2);
        pos += offset_len + 2;
        if (n) {
            if (patch_size - pos < n) return 0;
            pos += n;
        } else {
            // A run has a 2-byte count and the byte to repeat.
            if (patch_size - pos < 3) return 0;
            n = ips_be(patch + pos, 2);
            pos += 3;
            if (n == 0 && !rules->empty_runs) return 0;
        }
        if (offset < rules->min_offset) return 0;
        if (offset + n > src_size && !rules->grow) return 0;
        if (offset + n > rules->max_output) return 0;
        // The result grows to the furthest byte written: a 100-byte source with a 5-byte record at
        // offset 98 gives 103.
        if (offset + n > size) size = offset + n;
    }
    size_t tail = patch_size - pos;
    if (ended && rules->tail == IPS_TAIL_CUTS && tail >= 3) {
        size_t cut = ips_be(patch + pos, 3);
        // The cut only shrinks the result; a larger size is ignored.
        if (cut < size) size = cut;
    } else if (ended && rules->tail == IPS_TAIL_SAME_SIZE && tail != 0) {
        if (tail != 3 || ips_be(patch + pos, 3) != src_size) return 0;
    }
    if (out_size) *out_size = size;
    // With out null, only the size is reported.
    if (!out) return 1;
    if (size > capacity) return 0;

    // Second pass: the source, zeros after it, the records over them.
    size_t keep = src_size < size ? src_size : size;
    // memmove handles out overlapping src, and the copy is skipped when they are the same buffer.
    if (keep && out != src) memmove(out, src, keep);
    memset(out + keep, 0, size - keep);
    for (pos = 5; pos < end;) {
        size_t offset = ips_be(patch + pos, offset_len);
        size_t n = ips_be(patch + pos + offset_len, 2);
        pos += offset_len + 2;
        const uint8_t *data = patch + pos;
        int fill = -1;
        if (n) {
            pos += n;
        } else {
            n = ips_be(patch + pos, 2);
            fill = patch[pos + 2];
            pos += 3;
        }
        // Records are clipped to the result, which a cut may have made shorter than they reach.
        if (offset >= size) continue;
        if (n > size - offset) n = size - offset;
        if (fill < 0) memcpy(out + offset, data, n);
        else memset(out + offset, fill, n);
    }
    return 1;
}
