// Video width modes and presentation: the width of the picture handed to the
// host (the native 256 columns or a wider canvas up to 864 for widescreen),
// chosen from an aspect ratio or the window's shape, and rur_render_present,
// which yields the picture for that width (optionally drawn by a compositor
// beyond the native picture), cached per render generation.
#pragma once
#include <cstdint>

#define RUR_VIDEO_MAX_WIDTH 864
#define RUR_VIDEO_HEIGHT    240

// Width modes: 0 native or requested width, 1 16:9, 2 21:9, 3 32:9, 4 fit window.
void rur_video_set_mode(uint32_t mode);
void rur_video_request_width(int width);
int rur_video_mode(void);
int rur_video_width(void);
int rur_video_native_x0(void);
void rur_video_window_ready(void);
void rur_video_window_resized(int width, int height);
int rur_video_apply_pending(void);

// Compositor: draws into canvas (width x height, already opaque black) with
// the native 256 x 240 frame; non-zero when it drew the picture.
typedef int (*rur_render_compositor_fn)(uint32_t *canvas, int width, int height, int x0, const uint32_t *native,
                                        void *user);

const uint32_t *rur_render_present(int *width, int *height);
void rur_render_set_compositor(rur_render_compositor_fn callback, void *user);
int rur_render_has_compositor(void);
void rur_render_set_margins(int left, int right);
void rur_render_set_native_origin(int x);
int rur_render_native_origin(int picture_width);
void rur_render_frame_done(void);
uint64_t rur_render_generation(void);
void rur_render_stats(uint64_t *counters);   // composed, pillarboxed, native
