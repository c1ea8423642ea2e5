// Video width modes and presentation. The width state picks the canvas width
// (256-864, even) from a mode; while the host's window is live a change
// waits for rur_video_apply_pending between frames. rur_render_present hands
// out the native ARGB frame at width 256, or a wider canvas with the native
// picture in the middle (or drawn by an optional compositor), cached until
// the render generation advances. Width changes are logged as ring events.
#include "machine/ppu/video.h"
#include "machine/ring.h"
#include "machine/rur.h"

#include <cstring>

// Ring event kind for width changes; each event carries the new width, the mode, and the window's
// drawable width when in mode 4.
#define VIDEO_RING_KIND 32

// Once window_ready is set, width changes go to pending_width and only take effect in
// rur_video_apply_pending; width is the canvas width handed out, starting at 256.
struct video_width_state {
    uint32_t mode;   // 0 native/requested, 1 16:9, 2 21:9, 3 32:9, 4 fit window
    uint8_t window_ready;
    uint8_t pending;
    int32_t window_width;
    int32_t window_height;
    uint32_t width;
    uint32_t pending_width;
};

// Calls to set the compositor, set the margins or finish a frame advance generation;
// rur_render_present rebuilds the canvas only when generation or width differs from
// cached_generation and cached_width.
struct video_present_state {
    uint64_t generation;
    int32_t margin_left, margin_right;
    rur_render_compositor_fn compositor;
    void *compositor_user;
    int32_t origin_override;
    uint8_t origin_set;
    uint8_t canvas_made;
    int32_t cached_width;
    int32_t cached_origin;
    uint64_t cached_generation;
    uint64_t stats[3];   // composed, pillarboxed, native
};

static video_width_state s_video = {0, 0, 0, 0, 0, 256, 256};
// generation starts at 1 and cached_generation at 0, so the first present always counts as new;
// margins of -1 turn off blanking on that side.
static video_present_state s_present = {1, -1, -1, nullptr, nullptr, 0, 0, 0, 0, 0, 0, {0, 0, 0}};
// Sized for the widest canvas; a canvas of width w uses the first w * 240 entries, with rows
// packed at stride w.
static uint32_t s_canvas[RUR_VIDEO_MAX_WIDTH * RUR_VIDEO_HEIGHT];

// ---------------------------------------------------------------- width

static uint32_t video_width_for_ratio(double r)
{
    // Half the width at 240 lines is rounded, then doubled, so the result is always even: 16:9
    // gives 213.83 rounded to 213, so 426; 21:9 gives 560; 32:9 gives 427 doubled to 854.
    uint32_t w = 2u * (uint32_t)(r * 240.0 * 0.5 + 0.5);
    if (w <= 256) return 256;
    // w is even here, so anything above 863 is at least 864 and is clamped to the largest canvas.
    if (w > 863) return 864;
    return w;
}

static uint32_t video_mode_width(uint32_t mode)
{
    switch (mode) {
    case 1: return video_width_for_ratio(16.0 / 9.0);
    case 2: return video_width_for_ratio(21.0 / 9.0);
    case 3: return video_width_for_ratio(32.0 / 9.0);
    // The window's ratio is clamped to 16:15, which gives 256, up to 32:9, which gives 854;
    // without a valid window size the width falls back to 256.
    case 4: {
        double r = 16.0 / 15.0;
        if (s_video.window_width >= 1 && s_video.window_height >= 1) {
            r = (double)s_video.window_width / (double)s_video.window_height;
            if (r < 16.0 / 15.0) r = 16.0 / 15.0;
            if (r > 32.0 / 9.0) r = 32.0 / 9.0;
        }
        return video_width_for_ratio(r);
    }
    default: return 256;
    }
}

static void video_push_event(uint32_t mode)
{
    uint32_t drawable = 0;
    if (mode == 4 && s_video.window_width > 0) drawable = (uint32_t)s_video.window_width;
    rur_ring_push_len(VIDEO_RING_KIND, (uint16_t)s_video.width, mode, drawable);
}

// Apply at once, or defer while the window is live.
static void video_change_width(uint32_t w, uint32_t event_mode)
{
    // Recomputing back to the current width clears pending, which cancels an earlier change that
    // had not been applied yet.
    if (s_video.window_ready) {
        s_video.pending = w != s_video.width;
        s_video.pending_width = w;
        return;
    }
    if (w != s_video.width) {
        s_video.width = w;
        video_push_event(event_mode);
    }
    s_video.pending = 0;
}

void rur_video_set_mode(uint32_t mode)
{
    // Modes above 4 are ignored and leave all state unchanged.
    if (mode > 4) return;
    s_video.mode = mode;
    video_change_width(video_mode_width(mode), mode);
}

void rur_video_request_width(int width)
{
    s_video.mode = 0;
    if (width < 256) width = 256;
    if (width > RUR_VIDEO_MAX_WIDTH) width = RUR_VIDEO_MAX_WIDTH;
    // Clearing the low bit makes the width even, e.g. 301 becomes 300; 864 and 256 pass through
    // unchanged.
    video_change_width((uint32_t)width & 0x3FE, 0);
}

int rur_video_mode(void) { return (int)s_video.mode; }

int rur_video_width(void) { return (int)s_video.width; }

// Centred origin, e.g. 85 at width 426; a compositor may move the picture, and
// rur_render_native_origin reports that.
int rur_video_native_x0(void) { return ((int)s_video.width - 256) / 2; }

void rur_video_window_ready(void) { s_video.window_ready = 1; }

void rur_video_window_resized(int width, int height)
{
    s_video.window_width = width;
    s_video.window_height = height;
    // Only fit-window mode follows the window; fixed ratios keep their width.
    if (s_video.mode == 4) video_change_width(video_mode_width(4), 4);
}

// Returns 1 only when the width actually changed; the logged event uses the current mode.
int rur_video_apply_pending(void)
{
    if (!s_video.pending) return 0;
    s_video.pending = 0;
    if (s_video.pending_width == s_video.width) return 0;
    s_video.width = s_video.pending_width;
    video_push_event(s_video.mode);
    return 1;
}

// ---------------------------------------------------------------- presentation

void rur_render_set_compositor(rur_render_compositor_fn callback, void *user)
{
    s_present.compositor = callback;
    // Clearing the callback also drops its user pointer; the generation bump forces the next
    // present to redraw.
    s_present.compositor_user = callback ? user : nullptr;
    s_present.generation++;
}

int rur_render_has_compositor(void) { return s_present.compositor != nullptr; }

void rur_render_set_margins(int left, int right)
{
    // Unchanged margins leave the generation alone, so the cached canvas survives.
    if (left == s_present.margin_left && right == s_present.margin_right) return;
    s_present.margin_left = left;
    s_present.margin_right = right;
    s_present.generation++;
}

void rur_render_set_native_origin(int x)
{
    s_present.origin_override = x;
    // rur_render_present clears origin_set just before calling the compositor, so only an override
    // made during that call is used.
    s_present.origin_set = 1;
}

int rur_render_native_origin(int picture_width)
{
    if (picture_width <= 256) return 0;
    // The cached origin is used only when a canvas was built at this width; otherwise the centred
    // origin is returned.
    if (s_present.canvas_made && picture_width == s_present.cached_width) return s_present.cached_origin;
    return (picture_width - 256) >> 1;
}

void rur_render_frame_done(void) { s_present.generation++; }

uint64_t rur_render_generation(void) { return s_present.generation; }

// counters must hold three values.
void rur_render_stats(uint64_t *counters) { memcpy(counters, s_present.stats, sizeof s_present.stats); }

// Black out every column outside the kept span around the native picture.
static void present_margins(int w, int x0)
{
    int left = s_present.margin_left, right = s_present.margin_right;
    if (left < 0 && right < 0) return;
    // Keeps left columns before the picture, e.g. w 426, x0 85, left 20: first is 65, so columns
    // 0-64 turn black; right 20 gives last 360, blanking 361-425. A negative side blanks nothing
    // on that side.
    int first = (left >= 0 && left < x0) ? x0 - left : 0;
    int last = (right >= 0 && x0 + 256 + right - 1 < w) ? x0 + 256 + right - 1 : w - 1;
    if (first > w) first = w;   // a compositor's origin may lie anywhere
    // When the kept span is empty, the two loops meet at first, and the whole row is blacked
    // without overlap.
    if (last < first - 1) last = first - 1;
    for (int y = 0; y < RUR_VIDEO_HEIGHT; y++) {
        uint32_t *row = s_canvas + y * w;
        for (int x = 0; x < first; x++) row[x] = 0xFF000000u;
        for (int x = last + 1; x < w; x++) row[x] = 0xFF000000u;
    }
}

const uint32_t *rur_render_present(int *width, int *height)
{
    int w = (int)s_video.width;
    if (height) *height = RUR_VIDEO_HEIGHT;
    // A native-width picture needs no canvas; the frame is returned directly and counted once per
    // generation.
    if (w <= 256) {
        if (width) *width = 256;
        if (s_present.cached_generation != s_present.generation || s_present.cached_width != 256) {
            s_present.stats[2]++;
            s_present.cached_generation = s_present.generation;
            s_present.cached_width = 256;
        }
        return rur_frame_argb();
    }
    if (width) *width = w;
    // A finished frame must call rur_render_frame_done, or this returns the previous canvas.
    if (s_present.cached_generation == s_present.generation && s_present.cached_width == w) return s_canvas;

    const uint32_t *native = rur_frame_argb();
    // The canvas is pre-filled with opaque black, as the compositor contract expects.
    for (int i = 0; i < w * RUR_VIDEO_HEIGHT; i++) s_canvas[i] = 0xFF000000u;
    int x0 = (w - 256) >> 1;
    s_present.origin_set = 0;
    int composed = 0;
    if (s_present.compositor) {
        s_present.cached_origin = x0;
        // The compositor gets the centred x0; a non-zero result means it drew the picture.
        if (s_present.compositor(s_canvas, w, RUR_VIDEO_HEIGHT, x0, native, s_present.compositor_user)) {
            composed = 1;
            s_present.stats[0]++;
            if (s_present.origin_set) {
                x0 = s_present.origin_override;
                s_present.cached_origin = x0;
            }
            // Margins apply only to a composed canvas; outside the native picture a pillarboxed
            // one is already black.
            present_margins(w, x0);
        }
    }
    if (!composed) {
        for (int y = 0; y < RUR_VIDEO_HEIGHT; y++)
            memcpy(s_canvas + y * w + x0, native + y * 256, 256 * sizeof(uint32_t));
        s_present.cached_origin = x0;
        s_present.stats[1]++;
    }
    // The cache is recorded on both paths, so repeated presents in one generation return s_canvas
    // untouched.
    s_present.cached_generation = s_present.generation;
    s_present.cached_width = w;
    s_present.canvas_made = 1;
    return s_canvas;
}
