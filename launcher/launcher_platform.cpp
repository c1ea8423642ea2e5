/* launcher_platform.cpp - opens, fits, measures and closes the launcher
 * window with its OpenGL 3.3 core context; window icon; picture decoding
 * (PNG, JPEG, TGA) and OpenGL textures with a colour key; boot timing. */
#include "launcher/launcher_platform.h"
#include "base/user_file.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_opengl.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

// When set, a failed open and every close end SDL entirely with SDL_Quit; when clear, SDL is left
// initialised for other users of it in the process.
static uint8_t s_quit_sdl;

void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit ? 1 : 0; }

/* ---- boot timing ---- */

static int s_timing = -1;
static double s_start_ms, s_prev_ms;

// On means non-empty and not starting with '0', so "1", "yes" and "false" all count as on, and "0"
// and "00" as off.
static int timing_on(const char *v) { return v && v[0] && v[0] != '0'; }

// The first call decides once whether timing is on: s_timing is -1 until then, 0 for off, 1 for
// on. A non-empty PSX_LAUNCHER_BOOT_TIMING overrides QVR_BOOT_TIMING, so "0" there turns timing
// off even when the other is set. Each mark prints the time since the previous mark and since the
// first one; the first prints +0.0 and total 0.0.
void launcher_boot_timing_mark(const char *label)
{
    struct timespec ts;
    bool first = false;
    if (s_timing < 0) {
        const char *psx = getenv("PSX_LAUNCHER_BOOT_TIMING");
        int on = (psx && psx[0]) ? timing_on(psx) : timing_on(getenv("QVR_BOOT_TIMING"));
        // Cleared before the clock read, so a failed read leaves timing off for every later mark.
        s_timing = 0;
        if (on && clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
            s_timing = 1;
            s_start_ms = s_prev_ms = ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
            first = true;
        }
    }
    // On the first call ts already holds the start time, so the clock is not read a second time.
    if (!s_timing || (!first && clock_gettime(CLOCK_MONOTONIC, &ts) != 0)) return;
    double now = ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", now - s_prev_ms, now - s_start_ms,
            label && label[0] ? label : "?");
    fflush(stderr);
    s_prev_ms = now;
}

/* ---- window ---- */

static int forced_bounds(int *w, int *h)
{
    const char *v = getenv("QVR_FORCE_USABLE_BOUNDS");
    int a = 0, b = 0;
    char tail = 0;
    // Exactly two fields must match. "1280x720" gives 2 and is taken, while "1280x720p" also fills
    // tail, gives 3 and is refused. Both sides must be positive.
    if (!v || sscanf(v, "%dx%d%c", &a, &b, &tail) != 2 || a <= 0 || b <= 0) return 0;
    *w = a;
    *h = b;
    return 1;
}

static float forced_scale(void)
{
    const char *v = getenv("QVR_FORCE_SCALE");
    if (!v || !v[0]) return 0;
    char *end = nullptr;
    float s = strtof(v, &end);
    // Only a scale in (1, 4] counts; 1.0, 5 or a non-number gives 0, meaning no forced scale. A
    // NaN fails the comparison and is refused as well.
    if (end == v || !(s > 1.0f && s <= 4.0f)) return 0;
    return s;
}

// Shrinks a requested size to leave a 32-pixel margin on each side of the area, keeping the aspect
// ratio. It never enlarges. Where the area is large enough, it then raises the result to at least
// 820x600. Example: area 1000x700 and request 1600x1000 give fw 936, fh 636 and t 0.585, so
// 936x585. Since ah is above 663, h is raised to 600, which still fits within 636.
void launcher_platform_fit(int aw, int ah, int *width, int *height)
{
    int W = *width, H = *height;
    // An unknown area (0x0) or one of 64 pixels or fewer leaves the size as asked.
    if (W <= 0 || H <= 0 || aw < 65 || ah < 65) return;
    int fw = aw - 64, fh = ah - 64;
    if (W <= fw && H <= fh) return;
    double t = std::fmin((double)fw / W, (double)fh / H);
    if (!(t > 0 && t < 1)) return;
    // The 1e-9 keeps a product that should be whole, such as 0.5 * 1000, from being truncated to
    // one less.
    int w = (int)(t * W + 1e-9), h = (int)(t * H + 1e-9);
    if (aw > 883 && w < 820) w = 820;
    if (ah > 663 && h < 600) h = 600;
    if (w > fw) w = fw;
    if (h > fh) h = fh;
    if (w > 0) *width = w;
    if (h > 0) *height = h;
}

const char *launcher_platform_script(void) { return getenv("QVR_SCRIPT"); }

// Opens in a set order. It starts SDL and refuses a display driver that shows nothing. It sets the
// GL attributes, creates the window at a fitted size, then the context, and measures. It then
// resizes to the requested logical size in window units, placed within the usable area. Returns 1
// on success; on failure it returns 0 with p zeroed or its window cleared.
int launcher_platform_open(LauncherPlatform *p, const char *title, int width, int height)
{
    memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("tav:platform_open:begin");
    SDL_SetMainReady();
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1");
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    /* A display that cannot be reached makes SDL fall back on a driver that
     * shows nothing: the launcher would wait unseen for ever. Only a driver
     * chosen by name (SDL_VIDEODRIVER) may be one of those. */
    const char *driver = SDL_GetCurrentVideoDriver();
    const char *chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if ((!driver || !strcmp(driver, "offscreen") || !strcmp(driver, "dummy")) && !(chosen && chosen[0])) {
        fprintf(stderr, "[launcher] no display to open the launcher on: SDL started its %s video driver\n",
                driver ? driver : "no");
        // With s_quit_sdl clear, only the subsystems this call started are shut down.
        if (s_quit_sdl) SDL_Quit();
        else SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
        return 0;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    // These attributes must be set before SDL_CreateWindow and SDL_GL_CreateContext, which read
    // them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    int ww = width, wh = height;
    int aw = 0, ah = 0;
    SDL_Rect usable;
    // Forced bounds take precedence. Otherwise display 0 is used, since the window does not exist
    // yet. With neither, aw and ah stay 0 and the fit changes nothing.
    if (!forced_bounds(&aw, &ah) && SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        aw = usable.w;
        ah = usable.h;
    }
    if (width > 0 && height > 0) launcher_platform_fit(aw, ah, &ww, &wh);
    float fs = forced_scale();
    if (fs > 0) {
        // A forced scale multiplies the requested size, not the fitted one: 1024x768 at 1.5 opens
        // as 1536x1152.
        ww = (int)(width * fs);
        wh = (int)(height * fs);
    }
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // The window is hidden only when a script runs and QVR_TEST_HIDDEN is also set.
    bool hidden = launcher_platform_script() && getenv("QVR_TEST_HIDDEN");
    if (hidden) flags |= SDL_WINDOW_HIDDEN;
    p->window =
        SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh, flags);
    if (!p->window) {
        fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        if (s_quit_sdl) SDL_Quit();
        return 0;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        if (s_quit_sdl) SDL_Quit();
        return 0;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    if (!hidden) SDL_RaiseWindow(p->window);
    // Measured now so window_ratio reflects the display the window landed on before the resize
    // below.
    launcher_platform_refresh_metrics(p);

    if (width > 0 && height > 0) {
        float r = p->window_ratio > 0 ? p->window_ratio : 1.0f;
        int ax = 0, ay = 0, bw = 0, bh = 0;
        bool area = false;
        // Forced bounds give an area with its origin at 0,0.
        if (forced_bounds(&bw, &bh)) area = true;
        else {
            int d = SDL_GetWindowDisplayIndex(p->window);
            if (d >= 0 && SDL_GetDisplayUsableBounds(d, &usable) == 0) {
                ax = usable.x, ay = usable.y, bw = usable.w, bh = usable.h;
                area = true;
            }
        }
        // window_ratio maps logical size to window units: with ratio 2, a request of 900x600 wants
        // 1800x1200.
        int want_w = (int)(r * width), want_h = (int)(r * height);
        if (!area) {
            if (r != 1.0f) {
                SDL_SetWindowSize(p->window, want_w, want_h);
                SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            }
        } else {
            int top = 0, left = 0, bottom = 0, right = 0;
            SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
            // The margin is 16 logical pixels per side, so 64 window pixels in all at ratio 2.
            int m = 2 * (int)(16 * r);
            int room_w = bw - m - left - right, room_h = bh - m - top - bottom;
            // A wanted size larger than the room left after the margin and borders is clamped to
            // that room, and the window is then maximised.
            bool maximise = room_w > 0 && room_h > 0 && (want_w > room_w || want_h > room_h);
            int nw = maximise ? SDL_min(room_w, want_w) : want_w;
            int nh = maximise ? SDL_min(room_h, want_h) : want_h;
            SDL_SetWindowSize(p->window, nw, nh);
            int diff = bw - left - right - nw;
            // The window is centred across the area's width, but when it is wider than the area it
            // is aligned to the area's left edge. Its top never goes above the area's top.
            int x = diff < -1 ? ax + left : ax + left + diff / 2;
            int y = SDL_max(ay + top, ay + top + (bh - top - bottom - nh) / 2);
            SDL_SetWindowPosition(p->window, x, y);
            if (maximise) SDL_MaximizeWindow(p->window);
        }
    }
    // Measured again because the size may have changed.
    launcher_platform_refresh_metrics(p);
    // The minimum never exceeds the size the window opened with (a small
    // screen, or a size the player kept): it is not made larger than that.
    float r = p->window_ratio > 0 ? p->window_ratio : 1.0f;
    int ow = 0, oh = 0;
    SDL_GetWindowSize(p->window, &ow, &oh);
    SDL_SetWindowMinimumSize(p->window, SDL_min((int)((float)LAUNCHER_MIN_WIDTH * r), ow),
                             SDL_min((int)((float)LAUNCHER_MIN_HEIGHT * r), oh));
    launcher_boot_timing_mark("tav:platform_open:window+gl_ready");
    return 1;
}

// c is drawable pixels per window unit, 2 on a doubled backing store. When that is about 1, the
// display's DPI over 96 is used if it is larger, so 144 dpi gives 1.5. A forced scale overrides
// both. The logical size is divided down only when the window and drawable sizes match or a scale
// is forced. Example: window and drawable both 1800 wide at 192 dpi give logical 900 and
// window_ratio 2.
void launcher_platform_refresh_metrics(LauncherPlatform *p)
{
    if (!p || !p->window) return;
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GL_GetDrawableSize(p->window, &dw, &dh);
    p->drawable_width = dw;
    p->drawable_height = dh;
    float c = (dw > 0 && w > 0) ? (float)dw / w : 1.0f;
    if (c <= 1.001f) {
        float hdpi = 0;
        int d = SDL_GetWindowDisplayIndex(p->window);
        if (d >= 0 && SDL_GetDisplayDPI(d, nullptr, &hdpi, nullptr) == 0 && hdpi > 0 && hdpi / 96.0f > c)
            c = hdpi / 96.0f;
    }
    float f = forced_scale();
    p->ui_scale = f > 0 ? f : (c > 0 ? c : 1.0f);
    p->logical_width = w;
    p->logical_height = h;
    p->window_ratio = 1.0f;
    if (p->ui_scale > 1.0f && w > 0 && (f > 0 || w == dw)) {
        p->logical_width = (int)(dw / p->ui_scale);
        p->logical_height = (int)(dh / p->ui_scale);
        // A logical width of 0 or less leaves window_ratio at 1.
        if (p->logical_width <= 0) return;
        p->window_ratio = (float)w / p->logical_width;
    }
}

void launcher_platform_set_icon(LauncherPlatform *p, const char *path)
{
    if (!p || !p->window || !path || !path[0]) return;
    int w = 0, h = 0;
    // SDL_CreateRGBSurfaceFrom wraps px without copying, so px is freed only after the surface.
    unsigned char *px = launcher_image_load_rgba(path, &w, &h);
    if (!px) return;
    SDL_Surface *s = SDL_CreateRGBSurfaceFrom(px, w, h, 32, 4 * w, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    if (s) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    launcher_image_free(px);
}

void launcher_platform_present(LauncherPlatform *p)
{
    if (!p || !p->window) return;
    /* The offscreen driver draws into a pbuffer whose swap does nothing:
     * without a finish each frame the driver keeps every frame's work and
     * the process grows without end. */
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver && !strcmp(driver, "offscreen")) glFinish();
    SDL_GL_SwapWindow(p->window);
}

// Both handles are nulled, so a second call deletes nothing. The GL attributes go back to their
// defaults for a later open.
void launcher_platform_close(LauncherPlatform *p)
{
    if (!p) return;
    if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
    if (p->window) SDL_DestroyWindow(p->window);
    p->gl_context = nullptr;
    p->window = nullptr;
    SDL_GL_ResetAttributes();
    if (s_quit_sdl) SDL_Quit();
}

/* ---- pictures and textures ---- */

unsigned char *launcher_image_load_rgba(const char *path, int *width, int *height)
{
    // Decodes to 4 bytes per pixel in RGBA order, whatever the file holds. The caller owns the
    // result and frees it with launcher_image_free. width and height are written only on success.
    // A file larger than INT_MAX is refused because stb_image takes an int size.
    if (!path || !path[0]) return nullptr;
    int w = 0, h = 0, n = 0;
    char *data = nullptr;
    size_t size = 0;
    if (!user_file_read(path, USER_FILE_PICTURE, &data, &size, nullptr, 0)) return nullptr;
    unsigned char *px =
        size <= INT_MAX ? stbi_load_from_memory((const unsigned char *)data, (int)size, &w, &h, &n, 4) : nullptr;
    free(data);
    if (!px) return nullptr;
    if (w < 1 || h < 1) {
        stbi_image_free(px);
        return nullptr;
    }
    if (width) *width = w;
    if (height) *height = h;
    return px;
}

void launcher_image_free(unsigned char *pixels) { stbi_image_free(pixels); }

// The key is the top-left pixel's colour. Every pixel within t of it on each of R, G and B becomes
// transparent, that pixel included. Example: key 255,0,255 with t 8 clears 250,4,251. A negative t
// is treated as 0, meaning an exact match.
void launcher_image_colorkey(unsigned char *px, int w, int h, int t)
{
    if (t < 0) t = 0;
    if (!px || w < 1 || h < 1) return;
    int kr = px[0], kg = px[1], kb = px[2];
    // The pixel count is computed as a long product of w and h.
    for (long i = 0; i < (long)w * h; ++i) {
        unsigned char *q = px + 4 * i;
        if (abs(q[0] - kr) <= t && abs(q[1] - kg) <= t && abs(q[2] - kb) <= t) q[3] = 0;
    }
}

// Needs a current GL context. A picture that fails to load gives id 0 and sizes 0, and no texture
// is made.
static LauncherTexture texture_from(const char *path, int tolerance, bool key)
{
    LauncherTexture tex = {0, 0, 0};
    int w = 0, h = 0;
    unsigned char *px = launcher_image_load_rgba(path, &w, &h);
    if (!px) return tex;
    if (key) launcher_image_colorkey(px, w, h, tolerance);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // This unpack alignment stays set for any later uploads on the context.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindTexture(GL_TEXTURE_2D, 0);
    launcher_image_free(px);
    tex.id = id;
    tex.width = w;
    tex.height = h;
    return tex;
}

LauncherTexture launcher_texture_load(const char *path) { return texture_from(path, 0, false); }

LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance)
{
    return texture_from(path, tolerance, true);
}

// id is zeroed so a second call does nothing. width and height are left as they were.
void launcher_texture_free(LauncherTexture *t)
{
    if (!t || !t->id) return;
    GLuint id = t->id;
    glDeleteTextures(1, &id);
    t->id = 0;
}
