/* frame_blend.cpp - frame blending: each frame averaged with the previous
 * one, the previous frame kept compact (width x height) whatever the
 * caller's stride. */
#include "frontend/frame_blend.h"

#include <cstdlib>
#include <cstring>

namespace {

// stride is in bytes. It must be a multiple of 4 and cover at least width pixels.
int frame_ok(const uint32_t *pixels, int width, int height, int stride)
{
    return pixels && width >= 1 && height >= 1 && stride / 4 >= width && stride % 4 == 0;
}

uint32_t *frame_row(uint32_t *pixels, int stride, int y)
{
    return (uint32_t *)((unsigned char *)pixels + (size_t)y * (size_t)stride);
}

/* Makes the buffer fit a new size and forgets the stored frame; 0 when it
 * cannot grow. */
int fit(OstrelFrameBlend *b, int width, int height)
{
    // Same size and a buffer already present: the stored frame and its valid flag are kept.
    if (b->previous && b->width == (uint32_t)width && b->height == (uint32_t)height) return 1;
    size_t need = (size_t)width * (size_t)height;
    if (b->capacity < need) {
        uint32_t *grown = (uint32_t *)realloc(b->previous, need * sizeof *grown);
        // On failure the old buffer and size stay and apply leaves the frame untouched.
        if (!grown) return 0;
        b->previous = grown;
        b->capacity = need;
    }
    b->width = (uint32_t)width;
    b->height = (uint32_t)height;
    // A new size drops the stored frame, so the first frame at that size is shown unblended.
    b->valid = 0;
    return 1;
}

}   // namespace

OstrelFrameBlend *ostrel_frame_blend_create(void) { return (OstrelFrameBlend *)calloc(1, sizeof(OstrelFrameBlend)); }

void ostrel_frame_blend_destroy(OstrelFrameBlend *blend)
{
    if (!blend) return;
    free(blend->previous);
    free(blend);
}

void ostrel_frame_blend_reset(OstrelFrameBlend *blend)
{
    if (blend) blend->valid = 0;
}

int ostrel_frame_blend_apply(OstrelFrameBlend *blend, uint32_t *pixels, int width, int height, int stride)
{
    if (!blend || !frame_ok(pixels, width, height, stride) || !fit(blend, width, height)) return 0;
    // Read before the loop because valid is set only after this frame is stored.
    int blended = blend->valid;
    for (int y = 0; y < height; y++) {
        uint32_t *p = frame_row(pixels, stride, y), *q = blend->previous + (size_t)y * (size_t)width;
        for (int x = 0; x < width; x++) {
            uint32_t now = p[x];
            if (blended) p[x] = ostrel_pixel_average(now, q[x]);
            // The unblended input is stored, so every output is the average of exactly two
            // consecutive inputs and earlier frames never accumulate.
            q[x] = now;
        }
    }
    blend->valid = 1;
    return blended;
}

int ostrel_frame_blend_apply_holding(OstrelFrameBlend *blend, uint32_t *pixels, int width, int height, int stride)
{
    // When fit has just changed the size it clears valid, so this returns 0 without touching the
    // frame.
    if (!blend || !frame_ok(pixels, width, height, stride) || !fit(blend, width, height) || !blend->valid) return 0;
    for (int y = 0; y < height; y++) {
        uint32_t *p = frame_row(pixels, stride, y);
        const uint32_t *q = blend->previous + (size_t)y * (size_t)width;
        // The stored frame stays as it is, so repeated calls all blend with the same earlier
        // frame.
        for (int x = 0; x < width; x++) p[x] = ostrel_pixel_average(p[x], q[x]);
    }
    return 1;
}
