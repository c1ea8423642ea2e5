/* patch_apply.cpp - IPS, IPS32 and BPS applied in memory for the launcher's
 * ROM-patch preparation (media_extras.cpp) and the MSU-1 patch. The format
 * is chosen by the patch's signature. IPS records may extend the image
 * (the gap reads as zeros) and a patch cut off after a complete record is
 * taken as ended; BPS checks the source, target and patch CRC-32s. Every
 * failure frees the partial output: no partial result leaves this file. */
#include "launcher/patch_apply.h"

#include <cstdlib>
#include <cstring>

#include "base/hash.h"
#include "base/ips.h"

int ips_detect_format(const uint8_t *patch, size_t patch_len)
{
    // A patch must be at least 4 bytes. A 4-byte patch can only match "BPS1", because the two
    // 5-byte signatures need a fifth byte.
    if (!patch || patch_len <= 3) return ROM_PATCH_UNKNOWN;
    if (patch_len >= 5 && memcmp(patch, "PATCH", 5) == 0) return ROM_PATCH_IPS;
    if (patch_len >= 5 && memcmp(patch, "IPS32", 5) == 0) return ROM_PATCH_IPS32;
    if (memcmp(patch, "BPS1", 4) == 0) return ROM_PATCH_BPS;
    return ROM_PATCH_UNKNOWN;
}

// A null source is accepted only with a zero length, so a patch can build an image from nothing.
static int bad_args(const uint8_t *src, size_t src_len, const uint8_t *patch, uint8_t **out, size_t *out_len)
{
    return !out || !out_len || !patch || (!src && src_len);
}

int rom_patch_apply(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t patch_len, uint8_t **out,
                    size_t *out_len)
{
    // Every other signature, including an unrecognised one, goes to ips_apply.
    if (ips_detect_format(patch, patch_len) == ROM_PATCH_BPS)
        return bps_apply(src, src_len, patch, patch_len, out, out_len);
    return ips_apply(src, src_len, patch, patch_len, out, out_len);
}

int ips_apply(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t patch_len, uint8_t **out,
              size_t *out_len)
{
    if (bad_args(src, src_len, patch, out, out_len)) return 0;
    static const IpsRules rules = {1, 1, IPS_TAIL_IGNORED, 1, 1, 0, ROM_PATCH_MAX_OUTPUT};
    size_t len = 0;
    // The first pass gets no buffer and only works out the output length in `len`. The second pass
    // writes into a buffer of that size.
    if (!ips_patch_apply(&rules, patch, patch_len, src, src_len, nullptr, 0, &len)) return 0;
    // A zero-length result still gets a 1-byte allocation, so success always hands back a non-null
    // pointer.
    uint8_t *buf = (uint8_t *)malloc(len ? len : 1);
    if (!buf) return 0;
    ips_patch_apply(&rules, patch, patch_len, src, src_len, buf, len, &len);
    *out = buf;
    *out_len = len;
    return 1;
}

int bps_read_number(const uint8_t *patch, size_t end, size_t *pos, uint64_t *value)
{
    // The number is built in 128 bits so that passing UINT64_MAX can be detected before it is cut
    // to 64 bits.
    unsigned __int128 data = 0, shift = 1;
    for (int i = 0; i < 10; i++) {
        if (*pos >= end) return 0;
        uint8_t x = patch[(*pos)++];
        // Nine bytes carry 63 bits, so a tenth byte may only be 0x80: it ends the number and adds
        // no value bits.
        if (i == 9 && x != 0x80) return 0;
        data += (unsigned __int128)(x & 0x7F) * shift;
        if (x & 0x80) {
            if (data > UINT64_MAX) return 0;
            *value = (uint64_t)data;
            return 1;
        }
        shift <<= 7;
        // Adding `shift` after each non-final byte gives every value a single encoding. For
        // example, 0x81 reads as 1, while 0x00 0x80 reads as 128, not 0.
        data += shift;
        if (data > UINT64_MAX) return 0;
    }
    return 0;
}

// The top byte is widened to uint32_t before the 24-bit shift, so a byte of 0x80 or more does not
// overflow a signed int.
static uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

int bps_apply(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t patch_len, uint8_t **out,
              size_t *out_len)
{
    // The minimum of 19 bytes is the 4-byte signature, three one-byte numbers and the 12-byte
    // footer.
    if (bad_args(src, src_len, patch, out, out_len) || patch_len <= 18 || memcmp(patch, "BPS1", 4) != 0) return 0;
    // The footer holds the source CRC at +0, the target CRC at +4 and the patch CRC at +8. The
    // patch CRC covers everything before its own 4 bytes.
    const size_t footer = patch_len - 12;
    if (le32(patch + footer + 8) != ostrelui_crc32_compute(patch, patch_len - 4)) return 0;
    if (le32(patch + footer) != ostrelui_crc32_compute(src, src_len)) return 0;

    size_t pos = 4;
    uint64_t source_size, target_size, metadata_size;
    if (!bps_read_number(patch, footer, &pos, &source_size) || !bps_read_number(patch, footer, &pos, &target_size) ||
        !bps_read_number(patch, footer, &pos, &metadata_size))
        return 0;
    // The metadata must fit before the footer and is skipped unread. The declared source size must
    // equal the given source exactly.
    if (source_size != src_len || metadata_size > footer - pos || target_size > ROM_PATCH_MAX_OUTPUT) return 0;
    pos += (size_t)metadata_size;

    const size_t size = (size_t)target_size;
    // calloc zeroes the target, so any bytes left unwritten read as zero. A size of 0 still
    // allocates 1 byte.
    uint8_t *target = (uint8_t *)calloc(size ? size : 1, 1);
    if (!target) return 0;
    size_t at = 0, source_rel = 0, target_rel = 0;
    while (at < size) {
        uint64_t word;
        if (!bps_read_number(patch, footer, &pos, &word)) goto fail;
        // The low two bits pick the command and the rest hold the length minus one. For example,
        // word 9 (binary 1001) is a target read of 3 bytes.
        uint64_t length = (word >> 2) + 1;
        if (length > size - at) goto fail;
        const size_t n = (size_t)length;
        switch (word & 3) {
        case 0: /* source read */
            // A source read copies from the same offset in the source as the current output
            // position.
            if (at > src_len || n > src_len - at) goto fail;
            memcpy(target + at, src + at, n);
            at += n;
            break;
        case 1: /* target read */
            if (n > footer - pos) goto fail;
            memcpy(target + at, patch + pos, n);
            pos += n;
            at += n;
            break;
        default: { /* source copy, target copy */
            uint64_t step;
            if (!bps_read_number(patch, footer, &pos, &step)) goto fail;
            size_t *rel = (word & 3) == 2 ? &source_rel : &target_rel;
            uint64_t magnitude = step >> 1;
            // The low bit of `step` is the sign and the rest is the distance. The source and
            // target offsets each persist across commands and start at 0.
            if (step & 1) {
                if (magnitude > *rel) goto fail;
                *rel -= (size_t)magnitude;
            } else {
                if (magnitude > SIZE_MAX - *rel) goto fail;
                *rel += (size_t)magnitude;
            }
            if ((word & 3) == 2) {
                if (*rel > src_len || n > src_len - *rel) goto fail;
                memcpy(target + at, src + *rel, n);
                *rel += n;
                at += n;
            } else {
                for (size_t k = 0; k < n; k++) {
                    // The copy goes byte by byte and only from bytes already written, so a run may
                    // repeat bytes it produced itself. For example, offset at-1 with length 4
                    // repeats one byte four times.
                    if (*rel >= at) goto fail;
                    target[at++] = target[(*rel)++];
                }
            }
        }
        }
    }
    // Every byte before the footer must have been used, and the target must match the target CRC,
    // before the buffer is handed out.
    if (pos != footer || ostrelui_crc32_compute(target, size) != le32(patch + footer + 4)) goto fail;
    *out = target;
    *out_len = size;
    return 1;
fail:
    free(target);
    return 0;
}
