// The game window of a window run: the SDL window with its renderer,
// streaming texture and queued audio, and the frame loop that runs one
// emulated frame per iteration paced to the console's frame period
// (window.cpp), and its picture (window_picture.cpp). The options and the
// pre-launch step (prelaunch.cpp) fill the same state before rur_sdl_main
// runs. The parts that run inside the loop see the window through the
// records of window_services.h, never through rur_window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <SDL.h>
#include "frontend/bindings.h"
#include "frontend/config_ini.h"
#include "frontend/data_folder.h"
#include "host/window_link.h"

struct rur_host_extras_table;

struct RurWindow {
    uint8_t hidden;
    uint8_t uncapped;
    uint8_t pause_unfocused;
    uint8_t is_fds;
    uint8_t quit;
    uint8_t vsync_switchable;
    uint8_t ui_ready;
    uint8_t zapper_trigger_held_off;
    uint8_t toast_visible;
    uint8_t vsync_on;
    uint8_t picture_from_palette;
    uint8_t tcp_zapper;
    uint8_t settings_locked;    // config.ini exists but was unreadable: never saved
    uint8_t settings_refused;   // the rule refused where config.ini lands: never saved, the run fails
    uint8_t config_given;       // --config named the settings file
    int32_t tcp_port;
    int32_t picture_w, picture_h;
    uint32_t audio_device;
    int32_t audio_rate;                        // obtained rate, 0 without a device
    char vpad_path[RUR_WINDOW_PATH_MAX + 1];   // --virtual-pad script
    char present_out_path[RUR_WINDOW_PATH_MAX + 1];
    int64_t present_every;
    uint8_t present_out_failed;   // a --present-out picture was not written: the run ends 2
    const rur_host_extras_table *extras;
    int64_t frame;
    SDL_Texture *texture;
    SDL_Renderer *renderer;
    SDL_Window *window;
    uint64_t toast_deadline;
    int32_t shortcut_hold[RUR_SHORTCUTS];
    int32_t button_hold[16];
    int32_t key_hold[RUR_KEY_COUNT];
    uint8_t shortcut_taps[RUR_SHORTCUTS];   // key presses of each shortcut seen as events this iteration
    char toast_title[64], toast_body[256];
    char shown_toast_title[64], shown_toast_body[256];
    char image_path[RUR_WINDOW_PATH_MAX + 1];
    char config_path[RUR_WINDOW_PATH_MAX + 1];
    char mods_root[RUR_WINDOW_PATH_MAX +
                   1];            // --mods-root: the mod catalogue's folder instead of mods beside config.ini
    char settings_problem[300];   // why config.ini is not saved, "" while it is
    int32_t picture_divisor;
    int32_t window_aim_x, window_aim_y;
    int64_t exit_after;
    uint64_t produced_samples, queued_samples;
    uint64_t presents;       // pictures presented since the window opened
    int32_t redraw_frames;   // iterations a paused overlay is still drawn after a change
    // --scale for this run, while the window scale is still that one, and
    // the saved WindowScale that config.ini keeps meanwhile.
    int32_t scale_given, scale_saved;
    RurSettings settings;
};

extern RurWindow rur_window;
// When set, the pre-launch step shows the launcher even when it is skipped.
extern uint8_t rur_sdl_force_launcher;

// Size facts of a picture: divisor, base size (less 16 columns when the
// sides are cropped) and crop margin.
struct RurPictureGeometry {
    int divisor;
    int base_w, base_h;
    int crop;
};
// Takes the picture: HD pack, then the game extras, then the console's own.
const uint32_t *rur_sdl_take_picture(int *w, int *h);
// The geometry of the window's picture (picture_w x picture_h).
RurPictureGeometry rur_sdl_geometry(void);
// Logical size, integer scale and texture filter for the current picture.
void rur_sdl_update_scaling(void);
// Presents the picture, cropped and scaled, with the crosshair, the overlay
// and a pending TCP screenshot; every present_every-th iteration also
// captures the window (--present-out).
void rur_sdl_present(uint64_t iteration, int menu_open);
// The screenshot shortcut: the next free rur_shot_NNNN.png in the data
// folder's screenshots, named in a toast. 1 when written.
int rur_sdl_screenshot(void);

int fit_window_to_display(int display, int *w, int *h);
int ensure_texture(int w, int h);
int apply_settings(void);
// Writes config.ini (unless it was unreadable at start); says so on failure.
void save_settings(void);
// The same; 1 when saved (or there is no file to save), else 0 with
// "Not saved: ..." and the reason in why.
int rur_sdl_save_settings(char *why, size_t size);
// Writes the settings at an end (the window's, the launcher's): 1 when
// written, or kept as the user keeps them (config.ini read-only, or
// unreadable at start); 0 when the rule refused them or the write failed,
// which fails the run (exit code 2).
int rur_sdl_save_settings_at_end(void);
// 1 with "Not saved: ..." and the reason in why when a save of the settings
// file would fail now (it was unreadable at start, a save failed, the file
// or its folder is read-only); else 0.
int rur_sdl_settings_unsaved(char *why, size_t size);
// The largest window scale whose window the screen holds (1 at least; 10
// without a display to ask).
int rur_sdl_window_scale_limit(void);
// The largest window scale (1 to 10) at which the game window opens whole on
// the first screen, for the console's picture (256 x 240, 240 wide with the
// side borders trimmed); 0 when the screen's size is unknown.
int rur_sdl_window_scale_fit(int crop_sides);
// Asks for the overlay to be drawn again in the next iterations (a paused
// menu is drawn only when something changes).
void rur_sdl_redraw(void);
// The [Game] key hooks that forward to the game extras, or null.
const GAME_KEYS *rur_sdl_game_keys(void);

// Opens the default audio device (mono 16-bit at the session's rate) and
// enables the machine's audio at the obtained rate; continues without one.
void rur_sdl_open_audio(void);
// Drains the machine's audio into the device queue (or drops it); returns
// the samples queued. The queue never holds more than 100 ms.
uint64_t rur_sdl_audio_pump(int drop);
// The event part of an iteration for one SDL event: in-game UI first, then
// the session layer, then quit, resize and controller hot-plug.
void rur_sdl_event(const SDL_Event *event, int menu);
// Evaluates the bindings with the holds; acts on the shortcut edges against
// prev and returns the flags in res. menu_before: the menu state at the
// start of the iteration.
void rur_sdl_input(RurInputResult *res, uint8_t prev[RUR_SHORTCUTS], int menu_before);
// Reads the whole renderer output as ARGB8888 (malloc'd; the viewport reset
// for the read), or null.
uint32_t *rur_sdl_read_output(int *w, int *h);
// Maps a window position to the console's picture: x, y in 0..255 x 0..239
// or -1, -1; the logical point (lx, ly may be null) or -1, -1 outside the
// picture. Returns the native origin used.
int zapper_window_point(int wx, int wy, int *x, int *y, int *lx, int *ly);

// Runs the window until quit: 0 after an orderly end, 1 when SDL, the
// window, the renderer or the texture could not be set up, 2 when the
// options cannot run or the settings could not be saved at the end (a
// config.ini the user keeps read-only, or unreadable at start, aside).
int rur_sdl_main(const char *title, int scale);

// The window's options, picture output and image path from the command line,
// the pre-launch step (RUR_PRELAUNCH_NO_DISPLAY without a display), the
// error box, the cheats file beside the settings and the toast.
void rur_sdl_option(const char *name, const char *value);
void rur_sdl_present_out(const char *path, int64_t every);
void rur_sdl_image_path(const char *path);
int rur_sdl_prelaunch(const char **image_path, const char *bios_path, int16_t *hle_choices, const char **settings_bios);
int rur_sdl_error_box(const char *title, const char *text);
int rur_sdl_cheats_path(char *buffer, size_t size);
// Tells the output rule where the window's places are (its settings file,
// image, BIOS, pad script, cheats file, HD pack, catalogue), the start-up's
// answers for the rest: every output of a window run asks it.
void rur_sdl_places_register(void);
// Tells the rule where the settings file in use lies (where the file the
// window read lies, host_output_settings_file); null forgets it.
void rur_sdl_settings_file(const UserFileOrigin *file);
// Shows a short message in the window's toast.
void rur_sdl_toast(const char *title, const char *body);
// 1 when the window run has a display (or SDL_VIDEODRIVER names a driver);
// otherwise says so once on standard error and gives 0.
int rur_sdl_display_usable(void);
// SDL_Init(flags) for a window on the display the check found (the check's
// video start, else its driver alone): 1; 0 when there is no display to
// show it on (said as above: SDL's start failed, or it came up on a driver
// that shows nothing); -1 when SDL_Init failed with a driver that
// SDL_VIDEODRIVER chose (SDL_GetError says why).
int rur_sdl_video_start(uint32_t flags);

// The window as the host calls it, for the program's entry to register
// (rur_host_set_window).
struct RurHostWindow;
extern const RurHostWindow rur_sdl_host_window;
