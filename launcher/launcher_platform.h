/* launcher_platform.h - the launcher window on SDL2 with an OpenGL 3.3 core
 * context, its metrics in UI units, the window icon, pictures decoded into
 * RGBA and OpenGL textures with an optional colour key, the gamepads the
 * launcher keeps open, and the process's boot-timing marks. */
#pragma once

#include <SDL.h>
#include <cstdint>

struct LauncherPlatform {
    SDL_Window *window;
    SDL_GLContext gl_context;
    int logical_width, logical_height;   /* UI units (Dear ImGui's display size) */
    int drawable_width, drawable_height; /* pixels */
    float ui_scale;
    float window_ratio; /* window size / logical size */
    uint8_t quit_requested;
};

struct LauncherTexture {
    unsigned int id; /* 0 = none */
    int width, height;
};

/* The smallest window, in UI units, that the launcher's layout fits. */
enum { LAUNCHER_MIN_WIDTH = 640, LAUNCHER_MIN_HEIGHT = 480 };

void launcher_platform_set_quit_sdl(int quit);
int launcher_platform_open(LauncherPlatform *p, const char *title, int width, int height);
/* The launcher's test script, QVR_SCRIPT, or null when it is not set. */
const char *launcher_platform_script(void);
void launcher_platform_refresh_metrics(LauncherPlatform *p);
void launcher_platform_set_icon(LauncherPlatform *p, const char *image_path);
void launcher_platform_present(LauncherPlatform *p);
void launcher_platform_close(LauncherPlatform *p);
/* The size the window gets for a requested logical size inside a usable
 * area (area width or height 0 or less: unknown), before QVR_FORCE_SCALE. */
void launcher_platform_fit(int area_w, int area_h, int *width, int *height);

unsigned char *launcher_image_load_rgba(const char *path, int *width, int *height);
void launcher_image_free(unsigned char *pixels);
/* Alpha 0 for every pixel within tolerance of the top-left pixel's colour. */
void launcher_image_colorkey(unsigned char *rgba, int width, int height, int tolerance);
LauncherTexture launcher_texture_load(const char *path);
LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance);
void launcher_texture_free(LauncherTexture *texture);

/* Prints "[boot-timing] " lines on stderr when QVR_BOOT_TIMING or
 * PSX_LAUNCHER_BOOT_TIMING switches timing on for the process. */
void launcher_boot_timing_mark(const char *label);

struct LauncherPadInfo {
    int instance_id;
    char name[64];
    char guid[40];
    int gyro_present;
    float gyro;
};

/* The launcher's Dear ImGui reads a stick through its SDL2 backend, which
 * maps the travel (of 32767) past a dead zone of 8000 onto 0..1 and holds
 * the direction above 0.1 of it, that is from 8000 + 0.1 * (32767 - 8000)
 * = 10476.7 on (either side): LAUNCHER_NAV_STICK_LEVEL. A stick resting
 * short of the level moves nothing of the page (not even the scroll the
 * toolkit reads from the travel past the dead zone). */
enum {
    LAUNCHER_NAV_STICK_DEAD_ZONE = 8000,
    LAUNCHER_NAV_STICK_LEVEL = LAUNCHER_NAV_STICK_DEAD_ZONE + (32767 - LAUNCHER_NAV_STICK_DEAD_ZONE + 9) / 10
};

int launcher_input_poll(LauncherPadInfo *records, int capacity, int want_gyro);
/* Nothing on the pad moves anything of the launcher: no button held and
 * both sticks short of LAUNCHER_NAV_STICK_LEVEL, whatever the triggers. */
bool launcher_input_gamepad_at_rest(int instance_id);
/* Whether the pad holds a button, or an axis at axis_level (of 32767) or
 * beyond either side. */
bool launcher_input_gamepad_held(int instance_id, int axis_level);
int launcher_input_gamepad_button_mask(int instance_id);
void launcher_input_shutdown(void);
