// Services the game window calls in other modules: the in-game menu and its
// callback record RurUiHost, the save-state browser and rewind, the TCP
// control server, the launcher hand-off and the HD pack presenter; and
// RurLoopHost, the record through which the parts inside the window's loop
// (the control server's commands, the quick state) see the window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <SDL.h>

#include "frontend/runtime_ui.h"

struct RurSettings;
struct rur_host_extras_table;
struct OstrelLauncherCModProvider;

// The callbacks the window gives the in-game menu and the save-state browser.
struct RurUiHost {
    RurSettings *settings;
    const rur_host_extras_table *extras;
    uint8_t is_fds;
    void (*apply_settings)(void);
    // 1 when saved; else 0 with "Not saved: ..." and the reason in why.
    int (*save_settings)(char *why, size_t size);
    void (*request_quit)(void);
    uint64_t (*frames_done)(void);
    uint64_t (*now_ms)(void);
    const char *title;
    int (*save_state)(void);
    int (*load_state)(void);
    const OstrelLauncherCModProvider *mods;
    const char *rom_path;
    void (*mods_changed)(void);
    const char *state_path;
    int (*state_save)(uint8_t **data, size_t *size, char *error, size_t error_size);
    int (*state_restore)(const uint8_t *data, size_t size, char *error, size_t error_size);
    int (*states_available)(void);
    double frame_seconds;
    // The largest window scale the screen holds (null: the scale row's own maximum).
    int (*window_scale_limit)(void);
    // Shows a short message in the window's toast (null: none is shown).
    void (*toast)(const char *title, const char *body);
};

// What a picture of a paused overlay (the menu or a save-state panel over
// the stopped game) was drawn for: the half-second redraw at rest; an
// event of a pad (its sticks, triggers or buttons, or the pad plugged
// in); another event (keys, the pointer, the window); a change the
// overlay shows by itself (a toast, a caret, a command's redraw); a
// capture (periodic, or a screenshot the control server waits for). The
// control server's state reports the window's count of each.
enum RurOverlayDraw {
    RUR_DRAWN_AT_REST,
    RUR_DRAWN_FOR_PAD,
    RUR_DRAWN_FOR_EVENT,
    RUR_DRAWN_FOR_CHANGE,
    RUR_DRAWN_FOR_CAPTURE,
    RUR_DRAWN_KINDS
};

// The window as the parts inside its loop see it: the control server's
// commands (rur_tcp_window_start) and the quick state (rur_quick_state_init)
// each keep a copy, taken as the window stands when it gives it. What the
// window holds, its counters and flags the parts set, and its services.
struct RurLoopHost {
    RurSettings *settings;
    const rur_host_extras_table *extras;
    uint8_t is_fds;
    uint8_t ui_ready;   // the in-game menu exists
    int32_t tcp_port;   // the control server's port, 0 without one
    SDL_Window *window;
    SDL_Renderer *renderer;
    const char *image_path;
    const char *config_path;   // "" while the pre-launch step has not set it
    const char *mods_root;     // --mods-root, "" without
    const char *vpad_path;     // --virtual-pad, "" without
    int64_t *frame;            // the window's frame counter; a load sets it
    uint8_t *tcp_zapper;       // the Zapper follows the control server, not the mouse
    // Hold counters in loop iterations, counted down by the loop: keys
    // (RUR_KEY_COUNT), console buttons (16: player 1's A ... Right, then
    // player 2's) and shortcuts (RUR_SHORTCUTS).
    int32_t *key_hold, *button_hold, *shortcut_hold;
    void (*request_quit)(void);
    // The toast shown in the last iteration: 1 with its texts, else 0.
    int (*shown_toast)(const char **title, const char **body);
    void (*toast)(const char *title, const char *body);
    uint64_t (*presents)(void);      // pictures presented since the window opened
    const uint64_t *overlay_draws;   // a paused overlay's pictures by what they were drawn for (RurOverlayDraw)
    const uint8_t *fast;             // the last iteration ran without the frame pacing (fast-forward, disk loading)
    uint64_t (*now_ms)(void);        // the window's clock, which spaces its pictures at rest
    const uint32_t *(*take_picture)(int *w, int *h);
    // 1 when the picture taken last came from the console's own renderer.
    int (*picture_from_palette)(void);
    int (*window_point)(int wx, int wy, int *x, int *y, int *lx, int *ly);   // zapper_window_point
    uint32_t *(*read_output)(int *w, int *h);
    void (*redraw)(void);   // draw a paused overlay again
    // Writes config.ini: 1 when saved; else 0 with "Not saved: ..." and the
    // reason in why.
    int (*save_settings)(char *why, size_t size);
    int (*cheats_path)(char *buffer, size_t size);
    void (*clear_audio)(void);   // empties the queued audio
};

// In-game menu.
int rur_ui_init(SDL_Window *window, SDL_Renderer *renderer, const RurUiHost *host);
void rur_ui_shutdown(void);
void rur_ui_process_event(const SDL_Event *event);
void rur_ui_render(void);
int rur_ui_menu_open(void);
void rur_ui_toggle_menu(void);
int rur_ui_open_states(int rewind);
int rur_ui_nav(OstrelRuntimeUiInput code, int repeat);
void rur_ui_set_toast(const char *title, const char *body);
// 1 when what the overlay shows changed since the last call, or moves by
// itself (a status line counting down, a caret, a section waiting on the
// pointer's rest): it must be drawn again.
int rur_ui_busy(void);

// Save-state browser and rewind.
void rur_state_ui_init(SDL_Renderer *renderer, const RurUiHost *host);
void rur_state_ui_shutdown(void);
int rur_state_ui_open(int rewind);
void rur_state_ui_close(void);
int rur_state_ui_is_open(void);
void rur_state_ui_event(const SDL_Event *event);
// Draws the open panel inside the caller's Dear ImGui frame.
void rur_state_ui_render(void);
void rur_state_ui_configure(int enabled, int depth, int interval);
void rur_state_ui_picture(const uint32_t *pixels, int width, int height);
int rur_state_ui_capture_due(int64_t frame);
void rur_state_ui_frame(int64_t frame);
void rur_state_ui_reset(void);
// A digest of what the open panel shows (panel, selections, history, status).
uint64_t rur_state_ui_signature(void);
// The browser's members of the TCP state report (JSON fields, no braces).
int rur_state_ui_status(char *buffer, size_t size);

// TCP control server: polled once per loop iteration, stopped at the end.
void rur_tcp_poll(void);
void rur_tcp_stop(void);

// Launcher hand-off, which sits above the front end: the program's entry
// registers it (without one the launcher answers "play", remembers no ROM
// and takes no notice). launcher: 0 play (rom_path may be replaced), 1 quit,
// 2 failure. notice: why the game could not start, shown when the launcher
// next opens (null clears it; the next run shows it once). remembered_rom:
// the ROM the launcher remembered (its file beside config_path) when it
// names a readable file: 1 and the path in out; else 0 with the path it
// names that does not open in out, or "" when it names none.
struct rur_fds_bios_request;
struct RurLauncherHandoff {
    int (*launcher)(RurSettings *settings, const char *config_path, const rur_host_extras_table *extras,
                    const char **rom_path, int is_fds, const rur_fds_bios_request *bios,
                    const OstrelLauncherCModProvider *mods);
    void (*notice)(const char *text);
    int (*remembered_rom)(const char *config_path, char out[1024]);
};
void rur_ui_set_launcher_handoff(const RurLauncherHandoff *handoff);

// HD pack presenter: the upscaled picture of the last frame, or null.
const uint32_t *rur_hdpack_mod_present(int *width, int *height);
