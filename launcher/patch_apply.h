/* patch_apply.h - in-memory appliers of the three ROM patch formats the
 * launcher accepts before play: IPS, IPS32 (4-byte offsets) and BPS.
 * Each takes the source image and the patch as buffers and, on success,
 * stores a newly allocated output (free() it) through the out pointers;
 * on failure it stores nothing and returns 0. No file is touched. */
#pragma once

#include <cstddef>
#include <cstdint>

/* The largest output an applier produces: a patch naming a bigger image (a
 * 4 GB IPS32 offset, a BPS target size of 2^60) is refused instead of
 * allocating it. (The fuzz build sets a smaller limit to stay fast.) */
#ifndef ROM_PATCH_MAX_OUTPUT
#define ROM_PATCH_MAX_OUTPUT ((size_t)128 << 20)
#endif

enum { ROM_PATCH_UNKNOWN = 0, ROM_PATCH_IPS = 1, ROM_PATCH_IPS32 = 2, ROM_PATCH_BPS = 3 };

int ips_detect_format(const uint8_t *patch, size_t patch_len);
int rom_patch_apply(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t patch_len, uint8_t **out,
                    size_t *out_len);
int ips_apply(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t patch_len, uint8_t **out,
              size_t *out_len);
int bps_apply(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t patch_len, uint8_t **out,
              size_t *out_len);

/* One BPS number from patch[*pos], never reading at or past end. */
int bps_read_number(const uint8_t *patch, size_t end, size_t *pos, uint64_t *value);
