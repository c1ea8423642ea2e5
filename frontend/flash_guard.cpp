/* flash_guard.cpp - the flash guard: channel means sampled on every second
 * row and every fourth column, a reference frame, and a blend of each
 * over-bright or over-dark frame towards that reference. */
#include "frontend/flash_guard.h"

#include <cstdlib>
#include <cstring>

namespace {

// Frames a flicker hold lasts. Each new alternation between bright and dark jumps renews it back
// to this count.
const int HOLD_FRAMES = 45;

// Rows are addressed in bytes because stride may be larger than width * 4. For example, row 3 of a
// frame with stride 1040 starts 3120 bytes in.
uint32_t *frame_row(uint32_t *pixels, int stride, int y)
{
    return (uint32_t *)((unsigned char *)pixels + (size_t)y * (size_t)stride);
}

/* Blue, green and red means over rows 0, 2, 4, ... and columns 0, 4, 8, ... */
void frame_means(uint32_t *pixels, int width, int height, int stride, int mean[3])
{
    // Sums are 64-bit. A 256x240 frame gives 120 sampled rows of 64 columns, 7680 samples, each
    // adding at most 255 per channel.
    uint64_t sum[3] = {0, 0, 0}, samples = 0;
    for (int y = 0; y < height; y += 2) {
        const uint32_t *p = frame_row(pixels, stride, y);
        for (int x = 0; x < width; x += 4) {
            for (int c = 0; c < 3; c++) sum[c] += (p[x] >> (8 * c)) & 0xFF;
            samples++;
        }
    }
    // Keeps the division defined. Frames that apply accepts always have at least the sample at
    // (0,0).
    if (samples == 0) samples = 1;
    // Integer division rounds down, so each mean lies in 0..255.
    for (int c = 0; c < 3; c++) mean[c] = (int)(sum[c] / samples);
}

// Returns the largest per-channel absolute gap. For example, {10,200,50} against {20,180,50} gives
// 20.
int largest_difference(const int a[3], const int b[3])
{
    int d = 0;
    for (int c = 0; c < 3; c++) {
        int e = abs(a[c] - b[c]);
        if (e > d) d = e;
    }
    return d;
}

// Clears only the detection state. The buffer, the limit and the frames, guarded, flickers and
// largest_change counters stay, so the next applied frame becomes the reference unchanged.
void forget(OstrelFlashGuard *g)
{
    g->reference_valid = 0;
    g->consecutive = 0;
    g->direction = 0;
    g->hold = 0;
}

/* Copies the frame into the reference. */
void keep_reference(OstrelFlashGuard *g, uint32_t *pixels, int stride, const int mean[3])
{
    // The reference is packed width pixels per row, while the source row is found through stride.
    for (uint32_t y = 0; y < g->height; y++)
        memcpy(g->reference + (size_t)y * g->width, frame_row(pixels, stride, (int)y), g->width * sizeof(uint32_t));
    memcpy(g->reference_mean, mean, sizeof g->reference_mean);
}

}   // namespace

OstrelFlashGuard *ostrel_flash_guard_create(void)
{
    // calloc leaves no reference buffer and all counters at zero; the limit starts at 12.
    OstrelFlashGuard *g = (OstrelFlashGuard *)calloc(1, sizeof *g);
    if (g) g->limit = 12;
    return g;
}

void ostrel_flash_guard_destroy(OstrelFlashGuard *guard)
{
    if (!guard) return;
    free(guard->reference);
    free(guard);
}

void ostrel_flash_guard_set_limit(OstrelFlashGuard *guard, int limit)
{
    // Clamps the limit into 0..255. For example, -5 becomes 0, which turns the guard off, and 300
    // becomes 255.
    if (guard) guard->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int ostrel_flash_guard_get_limit(const OstrelFlashGuard *guard) { return guard ? guard->limit : 0; }

void ostrel_flash_guard_reset(OstrelFlashGuard *guard)
{
    if (guard) forget(guard);
}

int ostrel_flash_guard_apply(OstrelFlashGuard *g, uint32_t *pixels, int width, int height, int stride)
{
    // With limit 0 the frame is left untouched and no counter moves.
    if (!g || !pixels || width < 1 || height < 1 || stride / 4 < width || stride % 4 != 0 || g->limit == 0) return 0;
    // Runs on the first frame and on any size change. The buffer only ever grows, and forget makes
    // this frame the new reference.
    if (!g->reference || g->width != (uint32_t)width || g->height != (uint32_t)height) {
        size_t need = (size_t)width * (size_t)height;
        if (g->capacity < need) {
            uint32_t *grown = (uint32_t *)realloc(g->reference, need * sizeof *grown);
            // On failure the old buffer stays and width and height are not updated, so the next
            // call tries the allocation again.
            if (!grown) return 0;
            g->reference = grown;
            g->capacity = need;
        }
        g->width = (uint32_t)width;
        g->height = (uint32_t)height;
        forget(g);
    }
    g->frames++;
    int mean[3];
    frame_means(pixels, width, height, stride, mean);

    /* Large changes against the previous frame: alternating directions are
     * flicker and start (or renew) the hold. */
    if (g->reference_valid) {
        // Flicker is judged against the previous incoming frame, not the guarded output. A run of
        // alternating frames is therefore seen even while every one of them is being cut.
        int w = largest_difference(mean, g->previous_mean);
        // The sign of the summed change picks the direction. A large change whose channels cancel
        // out to a sum of 0 sets no direction.
        int sum = (mean[0] - g->previous_mean[0]) + (mean[1] - g->previous_mean[1]) + (mean[2] - g->previous_mean[2]);
        if (w > g->largest_change) g->largest_change = w;
        if (w >= g->limit && sum != 0) {
            int direction = sum > 0 ? 1 : -1;
            // With limit 12: a +40 jump sets direction 1, then a -40 jump opposes it and starts
            // the hold. flickers grows only when no hold was running, so a continuing flicker
            // renews the hold without being counted again.
            if (g->direction != 0 && direction != g->direction) {
                if (g->hold == 0) g->flickers++;
                g->hold = HOLD_FRAMES;
            }
            g->direction = direction;
        }
    }
    if (g->hold > 0) g->hold--;
    // Stores the means of the frame as it came in, before any blending.
    memcpy(g->previous_mean, mean, sizeof mean);

    if (!g->reference_valid) {
        keep_reference(g, pixels, stride, mean);
        g->reference_valid = 1;
        g->consecutive = 0;
        return 0;
    }
    // Compared with the reference, which is the last frame actually shown.
    int d = largest_difference(mean, g->reference_mean);
    // Outside a hold, at most two over-limit frames in a row are cut (consecutive 0 and 1). The
    // third passes unchanged and becomes the new reference.
    if (d > g->limit && (g->consecutive < 2 || g->hold > 0)) {
        // Blend weight out of 256. For example, limit 12 and d 48 give a = 64, so each channel
        // moves a quarter of the way from the reference and the mean jump shrinks to about 12.
        int a = g->limit * 256 / d;
        if (a < 1) a = 1;
        if (a > 255) a = 255;
        for (int y = 0; y < height; y++) {
            uint32_t *p = frame_row(pixels, stride, y), *r = g->reference + (size_t)y * (size_t)width;
            for (int x = 0; x < width; x++) {
                // The alpha byte is taken from the incoming pixel.
                uint32_t out = p[x] & 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    int ref = (int)((r[x] >> shift) & 0xFF), now = (int)((p[x] >> shift) & 0xFF);
                    // For example, ref 100, now 200 and a 64 give 125. The result always lies
                    // between ref and now, so it stays in 0..255.
                    int v = ref + (((now - ref) * a) >> 8);
                    out |= (uint32_t)v << shift;
                }
                // The blended pixel also becomes the reference, so the next frame is measured
                // against what was shown.
                p[x] = r[x] = out;
            }
        }
        // The reference mean is recomputed from the blended pixels with the same sampling.
        frame_means(pixels, width, height, stride, g->reference_mean);
        g->consecutive++;
        g->guarded++;
        return 1;
    }
    // The frame is within the limit, or the two-frame run has ended without a hold: it is shown as
    // is and becomes the reference.
    g->consecutive = 0;
    keep_reference(g, pixels, stride, mean);
    return 0;
}

void ostrel_flash_guard_get_stats(const OstrelFlashGuard *guard, OstrelFlashGuardStats *out)
{
    // out is zeroed first, so a null guard reports all zeros.
    if (!out) return;
    memset(out, 0, sizeof *out);
    if (!guard) return;
    out->frames = guard->frames;
    out->guarded = guard->guarded;
    out->flickers = guard->flickers;
    out->largest_change = guard->largest_change;
    out->hold_active = guard->hold > 0;
}
