// Width modes and presentation: widths from requests, aspect modes and the
// window's shape, the "video" ring events, deferral once the window is live,
// and the presentation cache with and without a compositor (pillarboxing,
// margins, native origin, statistics). The width state is process-wide and
// the window-ready flag never clears, so the deferred cases run last.
#include "machine/ppu/ppu.h"
#include "machine/ring.h"
#include "machine/ppu/video.h"

#include <gtest/gtest.h>
#include <cstring>

// The last ring event, which must be a "video" one.
static rur_ring_event last_video_event()
{
    rur_ring_event e{};
    EXPECT_EQ(rur_ring_get(rur_ring_total() - 1, &e), 1);
    EXPECT_EQ(e.kind, 32);
    return e;
}

TEST(Video, RequestedWidths)
{
    struct Case {
        int request, width;
    } cases[] = {{300, 300}, {301, 300}, {900, 864}, {100, 256}, {864, 864}, {-5, 256}, {427, 426}};
    rur_video_set_mode(2);
    for (const Case &c : cases) {
        uint64_t before = rur_ring_kind_total(32);
        int old = rur_video_width();
        rur_video_request_width(c.request);
        EXPECT_EQ(rur_video_width(), c.width) << c.request;
        EXPECT_EQ(rur_video_mode(), 0) << c.request;
        EXPECT_EQ(rur_ring_kind_total(32), before + (old != c.width)) << c.request;
        if (old != c.width) {
            rur_ring_event e = last_video_event();
            EXPECT_EQ(e.a, c.width);
            EXPECT_EQ(e.b, 0u);
            EXPECT_EQ(e.extra, 0u);
        }
    }
    // Asking for the width in force pushes nothing.
    uint64_t before = rur_ring_kind_total(32);
    rur_video_request_width(rur_video_width());
    EXPECT_EQ(rur_ring_kind_total(32), before);
}

TEST(Video, AspectModes)
{
    struct Case {
        uint32_t mode;
        int width;
    } cases[] = {{1, 426}, {2, 560}, {3, 854}, {0, 256}};
    for (const Case &c : cases) {
        rur_video_set_mode(c.mode);
        EXPECT_EQ(rur_video_mode(), (int)c.mode);
        EXPECT_EQ(rur_video_width(), c.width) << c.mode;
        EXPECT_EQ(rur_video_native_x0(), (c.width - 256) / 2);
    }
    rur_video_set_mode(3);
    rur_video_set_mode(5);   // ignored
    EXPECT_EQ(rur_video_mode(), 3);
    EXPECT_EQ(rur_video_width(), 854);
}

TEST(Video, FitWindow)
{
    rur_video_set_mode(0);
    rur_video_window_resized(1920, 1080);
    EXPECT_EQ(rur_video_width(), 256);   // only mode 4 follows the window
    rur_video_set_mode(4);
    EXPECT_EQ(rur_video_width(), 426);
    rur_ring_event e = last_video_event();
    EXPECT_EQ(e.b, 4u);
    EXPECT_EQ(e.extra, 1920u);

    struct Case {
        int w, h, width;
    } cases[] = {
        {3840, 1080, 854}, {4000, 1000, 854}, {1000, 1000, 256}, {1920, 1080, 426},
        {0, 1080, 256},    {1920, -1, 256},   {2560, 1080, 568},
    };
    for (const Case &c : cases) {
        rur_video_window_resized(c.w, c.h);
        EXPECT_EQ(rur_video_width(), c.width) << c.w << "x" << c.h;
    }
    // Negative window sizes are logged as 0.
    rur_video_window_resized(-3, 100);
    e = last_video_event();
    EXPECT_EQ(e.a, 256);
    EXPECT_EQ(e.extra, 0u);
}

// A native frame whose every pixel is distinguishable.
static void fill_native_frame()
{
    for (int i = 0; i < 512; i++) hw_palette_argb[i] = 0xFF000000u | (uint32_t)i * 0x010203u;
    for (int i = 0; i < PPU_FRAME_PIXELS; i++) hw_frame_index[i] = (uint16_t)((i * 7 + i / 256) & 511);
}

static uint32_t native_pixel(int x, int y) { return hw_palette_argb[hw_frame_index[y * 256 + x]]; }

struct compositor_log {
    int calls;
    int result;
    int origin;   // >= 0: report this native origin
    int x0_seen, width_seen;
};

static int test_compositor(uint32_t *canvas, int width, int height, int x0, const uint32_t *native, void *user)
{
    compositor_log *log = (compositor_log *)user;
    log->calls++;
    log->x0_seen = x0;
    log->width_seen = width;
    EXPECT_EQ(height, 240);
    EXPECT_EQ(canvas[0], 0xFF000000u);   // handed over opaque black
    if (!log->result) return 0;
    for (int i = 0; i < width * height; i++) canvas[i] = 0xFFFFFFFFu;
    int at = log->origin >= 0 ? log->origin : x0;
    for (int y = 0; y < height; y++) memcpy(canvas + y * width + at, native + y * 256, 256 * 4);
    if (log->origin >= 0) rur_render_set_native_origin(log->origin);
    return 1;
}

static void stats(uint64_t s[3]) { rur_render_stats(s); }

TEST(Video, NativePresentation)
{
    fill_native_frame();
    rur_video_request_width(256);
    uint64_t s0[3], s1[3];
    stats(s0);
    rur_render_frame_done();
    int w = 0, h = 0;
    const uint32_t *p = rur_render_present(&w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(p[1000], native_pixel(1000 % 256, 1000 / 256));
    rur_render_present(&w, &h);   // same generation: counted once
    stats(s1);
    EXPECT_EQ(s1[2], s0[2] + 1);
    EXPECT_EQ(s1[0], s0[0]);
    EXPECT_EQ(s1[1], s0[1]);
    EXPECT_EQ(rur_render_native_origin(256), 0);
}

TEST(Video, PillarboxAndCache)
{
    fill_native_frame();
    rur_video_request_width(426);
    ASSERT_EQ(rur_render_has_compositor(), 0);
    uint64_t s0[3], s1[3];
    stats(s0);
    uint64_t g = rur_render_generation();
    rur_render_frame_done();
    EXPECT_EQ(rur_render_generation(), g + 1);
    int w = 0, h = 0;
    const uint32_t *p = rur_render_present(&w, &h);
    ASSERT_EQ(w, 426);
    EXPECT_EQ(h, 240);
    const int x0 = 85;
    for (int y : {0, 119, 239}) {
        EXPECT_EQ(p[y * w + 0], 0xFF000000u);
        EXPECT_EQ(p[y * w + x0 - 1], 0xFF000000u);
        EXPECT_EQ(p[y * w + x0], native_pixel(0, y));
        EXPECT_EQ(p[y * w + x0 + 255], native_pixel(255, y));
        EXPECT_EQ(p[y * w + x0 + 256], 0xFF000000u);
        EXPECT_EQ(p[y * w + 425], 0xFF000000u);
    }
    // Within one generation the canvas is not redrawn, even if the frame changes.
    const uint32_t shown = p[x0];
    hw_frame_index[0] ^= 1;
    EXPECT_EQ(rur_render_present(&w, &h), p);
    EXPECT_EQ(p[x0], shown);
    EXPECT_NE(p[x0], native_pixel(0, 0));
    stats(s1);
    EXPECT_EQ(s1[1], s0[1] + 1);
    rur_render_frame_done();
    p = rur_render_present(&w, &h);
    EXPECT_EQ(p[x0], native_pixel(0, 0));
    EXPECT_EQ(rur_render_native_origin(426), x0);
    EXPECT_EQ(rur_render_native_origin(500), 122);
}

TEST(Video, Compositor)
{
    fill_native_frame();
    rur_video_request_width(560);
    compositor_log log = {0, 1, -1, 0, 0};
    uint64_t g = rur_render_generation();
    rur_render_set_compositor(test_compositor, &log);
    EXPECT_EQ(rur_render_generation(), g + 1);
    EXPECT_EQ(rur_render_has_compositor(), 1);
    uint64_t s0[3], s1[3];
    stats(s0);
    int w, h;
    const uint32_t *p = rur_render_present(&w, &h);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.x0_seen, 152);
    EXPECT_EQ(log.width_seen, 560);
    EXPECT_EQ(p[0], 0xFFFFFFFFu);   // the compositor's picture, no margins
    EXPECT_EQ(p[152], native_pixel(0, 0));
    rur_render_present(&w, &h);
    EXPECT_EQ(log.calls, 1);   // cached within the generation
    stats(s1);
    EXPECT_EQ(s1[0], s0[0] + 1);

    // Margins: a change forces a new composition; the same values do not.
    rur_render_set_margins(10, 20);
    p = rur_render_present(&w, &h);
    EXPECT_EQ(log.calls, 2);
    for (int y : {0, 239}) {
        EXPECT_EQ(p[y * w + 141], 0xFF000000u);
        EXPECT_EQ(p[y * w + 142], 0xFFFFFFFFu);
        EXPECT_EQ(p[y * w + 152 + 256 + 19], 0xFFFFFFFFu);
        EXPECT_EQ(p[y * w + 152 + 256 + 20], 0xFF000000u);
    }
    rur_render_set_margins(10, 20);
    rur_render_present(&w, &h);
    EXPECT_EQ(log.calls, 2);
    // Only the left margin limited; a right margin past the canvas keeps all.
    rur_render_set_margins(-1, 500);
    p = rur_render_present(&w, &h);
    EXPECT_EQ(log.calls, 3);
    EXPECT_EQ(p[0], 0xFFFFFFFFu);
    EXPECT_EQ(p[559], 0xFFFFFFFFu);
    rur_render_set_margins(0, 0);
    p = rur_render_present(&w, &h);
    EXPECT_EQ(p[151], 0xFF000000u);
    EXPECT_EQ(p[152], native_pixel(0, 0));
    EXPECT_EQ(p[152 + 256], 0xFF000000u);

    // A reported native origin moves the margins and is what native_origin answers.
    log.origin = 40;
    rur_render_frame_done();
    p = rur_render_present(&w, &h);
    EXPECT_EQ(rur_render_native_origin(560), 40);
    EXPECT_EQ(p[39], 0xFF000000u);
    EXPECT_EQ(p[40], native_pixel(0, 0));
    EXPECT_EQ(p[40 + 256], 0xFF000000u);
    rur_render_set_margins(-1, -1);

    // A compositor that declines gives the pillarboxed picture, counted as such.
    log.origin = -1;
    log.result = 0;
    stats(s0);
    rur_render_frame_done();
    p = rur_render_present(&w, &h);
    stats(s1);
    EXPECT_EQ(s1[0], s0[0]);
    EXPECT_EQ(s1[1], s0[1] + 1);
    EXPECT_EQ(p[152], native_pixel(0, 0));
    EXPECT_EQ(p[151], 0xFF000000u);
    EXPECT_EQ(rur_render_native_origin(560), 152);

    rur_render_set_compositor(nullptr, nullptr);
    EXPECT_EQ(rur_render_has_compositor(), 0);
}

// From here on the window is live: every change waits for apply_pending.
TEST(Video, DeferredWhileWindowLive)
{
    rur_video_request_width(256);
    rur_video_window_ready();
    uint64_t events = rur_ring_kind_total(32);
    rur_video_set_mode(1);
    EXPECT_EQ(rur_video_width(), 256);
    EXPECT_EQ(rur_video_mode(), 1);
    EXPECT_EQ(rur_ring_kind_total(32), events);
    EXPECT_EQ(rur_video_apply_pending(), 1);
    EXPECT_EQ(rur_video_width(), 426);
    EXPECT_EQ(rur_ring_kind_total(32), events + 1);
    EXPECT_EQ(last_video_event().a, 426);
    EXPECT_EQ(rur_video_apply_pending(), 0);

    // A later request supersedes an earlier one; going back to the width in force leaves nothing pending.
    rur_video_request_width(600);
    rur_video_request_width(700);
    EXPECT_EQ(rur_video_width(), 426);
    EXPECT_EQ(rur_video_apply_pending(), 1);
    EXPECT_EQ(rur_video_width(), 700);
    rur_video_request_width(300);
    rur_video_request_width(700);
    EXPECT_EQ(rur_video_apply_pending(), 0);
    EXPECT_EQ(rur_video_width(), 700);

    // Resizes in mode 4 are deferred too.
    rur_video_set_mode(4);
    rur_video_window_resized(1000, 1000);
    rur_video_window_resized(3840, 1080);
    EXPECT_EQ(rur_video_width(), 700);
    EXPECT_EQ(rur_video_apply_pending(), 1);
    EXPECT_EQ(rur_video_width(), 854);
    rur_ring_event e = last_video_event();
    EXPECT_EQ(e.b, 4u);
    EXPECT_EQ(e.extra, 3840u);
}
