/* frame_blend.h - averages each presented 0xAARRGGBB frame with the one
 * before it, which smooths games that flicker sprites or alternate frames.
 * A presenter may run it on every frame before display. */
#pragma once

#include <cstddef>
#include <cstdint>

struct OstrelFrameBlend {
    uint32_t *previous; /* the last unblended frame, width x height */
    size_t capacity;    /* pixels */
    uint32_t width, height;
    int valid;
};

/* Each byte of the two pixels averaged, rounding down. */
static inline uint32_t ostrel_pixel_average(uint32_t p, uint32_t q) { return (p & q) + (((p ^ q) >> 1) & 0x7F7F7F7Fu); }

OstrelFrameBlend *ostrel_frame_blend_create(void);
void ostrel_frame_blend_destroy(OstrelFrameBlend *blend);
void ostrel_frame_blend_reset(OstrelFrameBlend *blend);
/* Blends the frame (rows of stride bytes) with the previous one and keeps its
 * unblended copy; 1 when it blended (not on the first frame of a size). */
int ostrel_frame_blend_apply(OstrelFrameBlend *blend, uint32_t *pixels, int width, int height, int stride);
/* Blends with the kept frame without replacing it; 1 when it blended. */
int ostrel_frame_blend_apply_holding(OstrelFrameBlend *blend, uint32_t *pixels, int width, int height, int stride);
