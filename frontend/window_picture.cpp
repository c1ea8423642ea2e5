// The game window's picture: taking it (HD pack, game extras, the
// console's own), its geometry (divisor, base size, crop), the window size
// and the texture's scaling that follow from it, the present (crop,
// crosshair, overlay, pending TCP screenshot, periodic captures), the
// mouse Zapper's point on it and the numbered screenshots.
#include "frontend/window.h"
#include "frontend/data_folder.h"
#include "frontend/tcp_commands.h"
#include "frontend/window_services.h"
#include "base/png.h"
#include "base/save_atomic.h"
#include "host/output_rule.h"
#include "host/outputs.h"
#include "host/saves.h"
#include "host/session.h"
#include "machine/ports.h"
#include "machine/ppu/video.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Next screenshot number to try; it only grows, so later shots in the same run start past every
// number already tried or used.
static int s_shot_next;

static void window_geometry(int w, int h, int crop_sides, RurPictureGeometry *g)
{
    // Divisor d is taken only when h is a whole multiple of 240, at least 480, and w splits evenly
    // by d; else 1. Example: 512x480 gives d 2 and base 256x240, while 256x240 keeps divisor 1
    // because h is under 480.
    int d = h / 240;
    g->divisor = (h % 240 == 0 && h >= 480 && d > 0 && w % d == 0) ? d : 1;
    g->base_w = w / g->divisor;
    g->base_h = h / g->divisor;
    g->crop = 0;
    // Cropping applies only to a base exactly 256 wide: 8 columns go from each side, so the base
    // becomes 240.
    if (g->base_w == 256 && crop_sides) {
        g->base_w -= 16;
        g->crop = 8;
    }
}

const uint32_t *rur_sdl_take_picture(int *w, int *h)
{
    RurWindow &W = rur_window;
    // Cleared first and set to 1 only when the console's renderer supplies the picture; the Zapper
    // point and the crosshair read it to find the console's origin.
    W.picture_from_palette = 0;
    const uint32_t *p = rur_hdpack_mod_present(w, h);
    if (p) return p;
    const rur_host_extras_table *x = W.extras;
    if (x && x->present) {
        p = x->present(x->user, w, h);
        // An extras picture outside 1..8192 on either side is ignored, and the console's picture
        // replaces it along with w and h.
        if (p && *w >= 1 && *w <= 8192 && *h >= 1 && *h <= 8192) return p;
    }
    W.picture_from_palette = 1;
    return rur_render_present(w, h);
}

RurPictureGeometry rur_sdl_geometry(void)
{
    RurPictureGeometry g;
    window_geometry(rur_window.picture_w, rur_window.picture_h, rur_window.settings.crop_sides, &g);
    return g;
}

// fit_window_to_display for a picture of base_w x base_h at scale 1.
static int fit_base(int display, int base_w, int base_h, int *w, int *h)
{
    // A negative display index is read as the first display; with unknown bounds the size stays
    // and 0 is returned.
    if (display < 0) display = 0;
    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) return 0;
    // A 32-pixel title bar is assumed when there is no window yet or its borders cannot be read.
    int top = 32, left = 0, bottom = 0, right = 0;
    if (rur_window.window && SDL_GetWindowBordersSize(rur_window.window, &top, &left, &bottom, &right) != 0)
        top = 32, left = bottom = right = 0;
    int aw = area.w - left - right, ah = area.h - top - bottom;
    // A size that already fits is kept and reported as unchanged (0).
    if (*w <= aw && *h <= ah) return 0;
    // Grows s while the next whole multiple still fits, staying at 1 even when scale 1 does not.
    // Example: usable 1920x1040 less 32 on top gives 1920x1008; for 256x240, s stops at 4 (960
    // tall), giving 1024x960.
    int s = 1;
    if (base_w > 0 && base_h > 0)
        while (base_w * (s + 1) <= aw && base_h * (s + 1) <= ah) s++;
    *w = base_w * s;
    *h = base_h * s;
    return 1;
}

int fit_window_to_display(int display, int *w, int *h)
{
    RurPictureGeometry g = rur_sdl_geometry();
    return fit_base(display, g.base_w, g.base_h, w, h);
}

int rur_sdl_window_scale_fit(int crop_sides)
{
    RurPictureGeometry g;
    window_geometry(256, 240, crop_sides, &g);
    SDL_Rect area;
    // Checked here because fit_base gives 0 both for unknown bounds and for a size that fits,
    // which would leave the 10x size and report 10.
    if (SDL_GetDisplayUsableBounds(0, &area) != 0 || area.w <= 0 || area.h <= 0) return 0;
    // Starting from 10x and letting fit_base shrink it yields the largest scale up to 10.
    int w = g.base_w * 10, h = g.base_h * 10;
    fit_base(0, g.base_w, g.base_h, &w, &h);
    return w / g.base_w;
}

int rur_sdl_window_scale_limit(void)
{
    RurWindow &W = rur_window;
    RurPictureGeometry g = rur_sdl_geometry();
    if (!W.window || g.base_w <= 0 || g.base_h <= 0) return 10;
    int w = g.base_w * 10, h = g.base_h * 10;
    // Zero from the fit means either the 10x window fits or the display is unknown; both give 10.
    if (!fit_window_to_display(SDL_GetWindowDisplayIndex(W.window), &w, &h)) return 10;
    return w / g.base_w;
}

void rur_sdl_update_scaling(void)
{
    RurWindow &W = rur_window;
    if (!W.renderer) return;
    RurPictureGeometry g = rur_sdl_geometry();
    SDL_RenderSetLogicalSize(W.renderer, g.base_w, g.base_h);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(W.renderer, &ow, &oh);
    // Integer scaling is asked for only when the output holds at least one whole base picture.
    SDL_bool want = (W.settings.integer_scale && ow >= g.base_w && oh >= g.base_h) ? SDL_TRUE : SDL_FALSE;
    if (SDL_RenderGetIntegerScale(W.renderer) != want) SDL_RenderSetIntegerScale(W.renderer, want);
    // A picture larger than its base (divisor above 1) is always filtered linearly, since it is
    // drawn down to the base logical size.
    if (W.texture)
        SDL_SetTextureScaleMode(W.texture,
                                W.settings.linear_filter || g.divisor > 1 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

int ensure_texture(int w, int h)
{
    RurWindow &W = rur_window;
    // The texture is kept while the picture size is unchanged; a failed creation leaves it null,
    // so the next call tries again.
    if (W.texture && W.picture_w == w && W.picture_h == h) return 1;
    if (W.texture) SDL_DestroyTexture(W.texture);
    W.texture = nullptr;
    if (!W.renderer) return 0;
    W.texture = SDL_CreateTexture(W.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    // The size is stored before the divisor is taken, because rur_sdl_geometry reads picture_w and
    // picture_h.
    W.picture_w = w;
    W.picture_h = h;
    W.picture_divisor = rur_sdl_geometry().divisor;
    rur_sdl_update_scaling();
    return W.texture != nullptr;
}

int apply_settings(void)
{
    RurWindow &W = rur_window;
    if (!W.window) return 0;
    // Fullscreen setting 1 is desktop fullscreen, 2 is exclusive, anything else windowed.
    Uint32 mode = W.settings.fullscreen == 1   ? SDL_WINDOW_FULLSCREEN_DESKTOP
                  : W.settings.fullscreen == 2 ? SDL_WINDOW_FULLSCREEN
                                               : 0;
    // Only the fullscreen bits are compared, so other window flags never cause a switch.
    Uint32 now = SDL_GetWindowFlags(W.window) & (SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_FULLSCREEN);
    if (now != mode) SDL_SetWindowFullscreen(W.window, mode);
    if (!mode) {
        RurPictureGeometry g = rur_sdl_geometry();
        int w = g.base_w * W.settings.window_scale, h = g.base_h * W.settings.window_scale;
        int display = SDL_GetWindowDisplayIndex(W.window);
        int reduced = fit_window_to_display(display, &w, &h);
        int cw = 0, ch = 0;
        SDL_GetWindowSize(W.window, &cw, &ch);
        // The window is recentred only when the display forced it smaller; a plain resize keeps
        // its position.
        if (cw != w || ch != h) {
            SDL_SetWindowSize(W.window, w, h);
            if (reduced)
                SDL_SetWindowPosition(W.window, SDL_WINDOWPOS_CENTERED_DISPLAY(display < 0 ? 0 : display),
                                      SDL_WINDOWPOS_CENTERED_DISPLAY(display < 0 ? 0 : display));
        }
    }
    // Run last, since a mode or size change can change the renderer's output size.
    rur_sdl_update_scaling();
    return 1;
}

// The mouse Zapper point: window position to the console's picture.
int zapper_window_point(int wx, int wy, int *x, int *y, int *lx, int *ly)
{
    RurWindow &W = rur_window;
    float fx = (float)wx, fy = (float)wy;
    // Without a renderer the window position is used unconverted.
    if (W.renderer) SDL_RenderWindowToLogical(W.renderer, wx, wy, &fx, &fy);
    int pw, ph;
    // The picture is taken only for its size and to set picture_from_palette for the origin below.
    rur_sdl_take_picture(&pw, &ph);
    RurPictureGeometry g;
    window_geometry(pw, ph, W.settings.crop_sides, &g);
    // Logical x 0 lies crop columns into the picture, so the crop is added back and bw is the
    // uncropped width.
    fx += (float)g.crop;
    int bw = g.base_w + 2 * g.crop;
    bool inside = fx >= 0 && fx < bw && fy >= 0 && fy < g.base_h;
    if (lx) *lx = inside ? (int)fx : -1;
    if (ly) *ly = inside ? (int)fy : -1;
    // Origin of the 256-wide console picture inside a wider one: asked of the renderer for its own
    // pictures, else centred. Example: bw 320 from extras gives origin 32, so logical x 100
    // becomes console x 68.
    int origin = bw <= 256 ? 0 : W.picture_from_palette ? rur_render_native_origin(bw) : (bw - 256) / 2;
    fx -= (float)origin;
    bool on = fx >= 0 && fx < 256 && fy >= 0 && fy < 240;
    *x = on ? (int)fx : -1;
    *y = on ? (int)fy : -1;
    return origin;
}

// Writes the next free rur_shot_NNNN.png in the screenshots folder of the
// data folder (beside config.ini); the toast names the file, or says why
// none was written. 1 on success. The picture is written whole into a
// temporary first and then published under the first number whose file
// does not exist yet (never over one, so a later run keeps the screenshots
// of an earlier one): a kill half-way leaves no empty or partial screenshot.
int rur_sdl_screenshot(void)
{
    int w, h;
    const uint32_t *px = rur_sdl_take_picture(&w, &h);
    char dir[1100], path[1200], why[1400];
    rur_data_entry(RUR_DATA_SCREENSHOTS, dir, sizeof dir);
    // An existing folder is accepted; any other mkdir failure is shown with the folder's path.
    if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
        int error = errno;
        snprintf(path, sizeof path, "%s/", dir);
        rur_sdl_write_problem(path, error, why, sizeof why);
        fprintf(stderr, "%s\n", why);
        rur_sdl_toast("SCREENSHOT NOT SAVED", why);
        return 0;
    }
    snprintf(path, sizeof path, "%s/rur_shot_%04d.png", dir, s_shot_next);
    SaveAtomicFile out = {};
    // The chain stops at the first failing step; a null picture is reported as EIO.
    bool ok = px && save_atomic_begin(&out, path, SAVE_ATOMIC_NEW) && rur_write_png_stream(out.file, px, w, h) &&
              save_atomic_close(&out);
    int error = ok ? 0 : px ? errno : EIO;
    // Each try advances s_shot_next, success included; EEXIST moves to the next number and any
    // other error stops.
    for (int tries = 0; ok && tries < 10000; tries++) {
        snprintf(path, sizeof path, "%s/rur_shot_%04d.png", dir, s_shot_next++);
        if (save_atomic_publish_new(&out, path)) break;
        if (errno != EEXIST) ok = false, error = errno;
    }
    if (ok && out.temp) ok = false, error = EEXIST;   // every number taken
    // Runs on every path past the begin, success included.
    save_atomic_cancel(&out);
    if (ok) {
        printf("saved %s\n", path);
        fflush(stdout);
        rur_sdl_toast("SCREENSHOT SAVED", path);
        return 1;
    }
    rur_sdl_write_problem(path, error, why, sizeof why);
    fprintf(stderr, "%s\n", why);
    rur_sdl_toast("SCREENSHOT NOT SAVED", why);
    return 0;
}

uint32_t *rur_sdl_read_output(int *w, int *h)
{
    RurWindow &W = rur_window;
    *w = *h = 0;
    if (SDL_GetRendererOutputSize(W.renderer, w, h) != 0 || *w <= 0 || *h <= 0) return nullptr;
    uint32_t *px = (uint32_t *)malloc((size_t)*w * (size_t)*h * 4);
    if (!px) return nullptr;
    // Logical size and viewport are reset so the read covers the whole output in physical pixels;
    // scaling is restored right after, whether or not the read succeeded.
    SDL_RenderSetLogicalSize(W.renderer, 0, 0);
    SDL_RenderSetViewport(W.renderer, nullptr);
    int r = SDL_RenderReadPixels(W.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px, *w * 4);
    rur_sdl_update_scaling();
    if (r != 0) {
        free(px);
        return nullptr;
    }
    return px;
}

static void periodic_capture(uint64_t iteration)
{
    RurWindow &W = rur_window;
    // Captures on iterations that are multiples of present_every, iteration 0 included: with 60
    // that is 0, 60, 120 and so on.
    if (!W.present_out_path[0] || W.present_every < 1 || iteration % (uint64_t)W.present_every) return;
    // Named as a headless run names its numbered pictures; the start
    // checked that the names fit up to the last frame.
    char path[HOST_NUMBERED_PATH_MAX];
    // The file is numbered by the frame counter, not the iteration.
    if (!numbered_path(path, W.present_out_path, (long)W.frame)) {
        fprintf(stderr, "cannot write %s: %s\n", W.present_out_path, strerror(ENAMETOOLONG));
        W.present_out_failed = 1;
        return;
    }
    int w, h;
    uint32_t *px = rur_sdl_read_output(&w, &h);
    // Written where the output rule allows it as the file stands then; a
    // picture not written fails the run, said by its one line.
    HostOutput out = {"--present-out", path, HOST_OUTPUT_PLAIN};
    // errno is set so the failure is reported with a reason.
    if (!px) errno = EIO;
    FILE *f = px ? host_output_open(&out, SAVE_ATOMIC_SPECIAL) : nullptr;
    bool written = false;
    if (!px) host_output_fail(&out);
    else if (f && !rur_write_png_stream(f, px, w, h)) host_output_fail(&out);
    else if (f) written = host_output_finish(&out);
    if (!written) W.present_out_failed = 1;
    free(px);
}

static void draw_crosshair(const RurPictureGeometry &g, int menu_open)
{
    RurWindow &W = rur_window;
    rur_zapper_info zi;
    if (!rur_zapper_state(&zi) || zi.port <= 0) return;
    int bw = g.base_w + 2 * g.crop;
    int x = -1, y = -1;
    if (W.tcp_zapper) {
        if (zi.x >= 0) {
            int origin = bw <= 256 ? 0 : W.picture_from_palette ? rur_render_native_origin(bw) : (bw - 256) / 2;
            x = zi.x + origin;
            y = zi.y;
        }
    } else {
        x = W.window_aim_x;
        y = W.window_aim_y;
    }
    // x is bounded by the base width and hidden while a menu is open; y is not bounded here.
    if (!W.settings.zapper_crosshair || x < 0 || x >= W.picture_w / W.picture_divisor || menu_open) return;
    // Drawing is in logical coordinates, where the cropped columns are gone.
    int xc = x - g.crop;
    // Black bars under thinner white lines keep the cross visible on light and dark pictures.
    SDL_SetRenderDrawColor(W.renderer, 0, 0, 0, 255);
    SDL_Rect a = {xc - 5, y - 1, 11, 3}, b = {xc - 1, y - 5, 3, 11};
    SDL_RenderFillRect(W.renderer, &a);
    SDL_RenderFillRect(W.renderer, &b);
    SDL_SetRenderDrawColor(W.renderer, 255, 255, 255, 255);
    SDL_RenderDrawLine(W.renderer, xc - 4, y, xc + 4, y);
    SDL_RenderDrawLine(W.renderer, xc, y - 4, xc, y + 4);
}

void rur_sdl_present(uint64_t iteration, int menu_open)
{
    RurWindow &W = rur_window;
    int w, h;
    const uint32_t *px = rur_sdl_take_picture(&w, &h);
    if (px) rur_state_ui_picture(px, w, h);
    if (px && ensure_texture(w, h)) {
        RurPictureGeometry g = rur_sdl_geometry();
        SDL_UpdateTexture(W.texture, nullptr, px, w * 4);
        SDL_SetRenderDrawColor(W.renderer, 0, 0, 0, 255);
        SDL_RenderClear(W.renderer);
        // src skips crop*divisor texture columns on each side; dst is in logical units. Example:
        // 512x480 with crop gives src x 16, width 480, and dst 240x240.
        SDL_Rect src = {g.crop * g.divisor, 0, w - 2 * g.crop * g.divisor, h};
        SDL_Rect dst = {0, 0, w / g.divisor - 2 * g.crop, h / g.divisor};
        SDL_RenderCopy(W.renderer, W.texture, &src, &dst);
        draw_crosshair(g, menu_open);
        rur_ui_render();
        rur_tcp_ui_shot_present();
    }
    // Captured before SDL_RenderPresent so the read sees the picture just drawn, which the present
    // then shows.
    periodic_capture(iteration);
    SDL_RenderPresent(W.renderer);
    W.presents++;
    rur_video_apply_pending();
}
