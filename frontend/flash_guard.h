/* flash_guard.h - softens flashing scenes in presented 0xAARRGGBB frames.
 *
 * The guard compares each frame's mean brightness with the last frame it let
 * through (the reference); a jump larger than the limit is cut down to the
 * limit for at most two frames in a row, and for every frame of a 45-frame
 * hold that starts when bright and dark frames alternate. */
#pragma once

#include <cstddef>
#include <cstdint>

struct OstrelFlashGuard {
    uint32_t *reference; /* the last frame shown, width x height */
    size_t capacity;     /* pixels */
    uint32_t width, height;
    int reference_valid;
    int limit;             /* 0..255; 0 turns the guard off */
    int reference_mean[3]; /* blue, green, red */
    int previous_mean[3];  /* of the previous frame as it came in */
    int consecutive;       /* frames guarded in a row */
    int direction;         /* -1, 0, +1: sign of the last large change */
    int hold;              /* flicker hold frames left */
    uint64_t frames, guarded, flickers;
    int largest_change;
};

struct OstrelFlashGuardStats {
    uint64_t frames;
    uint64_t guarded;
    uint64_t flickers;
    int largest_change;
    int hold_active;
};

OstrelFlashGuard *ostrel_flash_guard_create(void);
void ostrel_flash_guard_destroy(OstrelFlashGuard *guard);
void ostrel_flash_guard_set_limit(OstrelFlashGuard *guard, int limit);
int ostrel_flash_guard_get_limit(const OstrelFlashGuard *guard);
void ostrel_flash_guard_reset(OstrelFlashGuard *guard);
/* Guards the frame (rows of stride bytes) in place; 1 when it changed it. */
int ostrel_flash_guard_apply(OstrelFlashGuard *guard, uint32_t *pixels, int width, int height, int stride);
void ostrel_flash_guard_get_stats(const OstrelFlashGuard *guard, OstrelFlashGuardStats *out);
