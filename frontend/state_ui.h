// The save-state module's own state, shared by its two files: state_ui.cpp
// (the panel window, its input and status, the save-state browser with its
// twelve slot files and thumbnails, the picture scaler) and rewind.cpp (the
// rewind settings, the history captured every few frames and kept in the
// snapshot ring, the resume and the rewind view). The window reaches the
// module only through the rur_state_ui_ functions of window_services.h.
#pragma once
#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "machine/state/snapshot_ring.h"
#include "frontend/window_services.h"
#include "host/state_file.h"

struct ImFont;

enum {
    STATE_PANEL_CLOSED = 0,
    STATE_PANEL_BROWSER = 1,
    STATE_PANEL_REWIND = 2,
};
// All rewind images together as the snapshot ring holds them (each at most
// STATE_IMAGE_MAX as taken).
constexpr uint64_t STATE_HISTORY_MAX = 128ull << 20;

struct StateThumb {
    uint32_t pixels[STATE_THUMB_H][STATE_THUMB_W];   // 0xAARRGGBB, rows top to bottom
    SDL_Texture *texture;                            // made on first draw
    uint8_t has_picture;
};

struct StateSlot {
    uint8_t exists;   // the slot file is a regular file
    char time[32];    // its modification time, "" when unknown
    StateThumb thumb;
};

struct RewindEntry {
    uint32_t tick;   // the frame's low 32 bits: the image's key in the ring
    int64_t frame;
    uint64_t size;
    StateThumb thumb;
};

struct RurStateUi {
    int panel;              // STATE_PANEL_
    int rewind_selection;   // index into the history, 0 oldest
    int slot_selection;     // 0-11
    uint8_t scroll_request;
    int columns;   // slots per browser row, 1-4
    SDL_Renderer *renderer;
    obe_snap_ring *ring;
    ImFont *font;
    // Rewind history: a circular array of depth entries, oldest at head.
    RewindEntry *history;
    int history_capacity, history_head, history_count;
    uint64_t history_bytes;   // as the ring holds them
    uint8_t history_capped;   // the memory limit, not the depth, dropped a moment
    // Rewind settings.
    uint8_t enabled;
    int depth, interval;
    int64_t last_capture;
    char status[800];
    char state_path[RUR_STATE_PATH];   // the quick state's; the slots sit beside it
    RurUiHost host;
    StateSlot slots[STATE_SLOTS];
    StateThumb live;   // the picture most recently given
};

extern RurStateUi rur_state_ui_m;

// state_ui.cpp
// Stores the message as the status and prints it with the frame count.
void rur_state_ui_message(const char *text);
// save and restore are set and states_available, when set, says yes.
int rur_state_ui_usable(void);
// Draws a thumbnail (its texture made on first use) or the placeholder.
void rur_state_ui_thumb_image(StateThumb *thumb, float width, float height);
void rur_state_ui_thumb_release(StateThumb *thumb);
// A key hint of parts kept whole, wrapped between them.
void rur_state_ui_hint(const char *const *parts, int count);
// A row of buttons that wraps (`width` each when all fit); draws them
// unless measuring. Its height; *pressed the index pressed, -1 none.
float rur_state_ui_buttons(const char *const *labels, int count, float width, bool measure, int *pressed);
// The room the buttons and the status line take below a panel's main part.
float rur_state_ui_footer(const char *const *labels, int count, float width);

// rewind.cpp
RewindEntry *rur_state_ui_rewind_entry(int index);   // 0 oldest; null outside the history
// Empties the history and the ring; last capture -1, selection 0.
void rur_state_ui_rewind_clear(void);
// Creates the ring and the history for the current depth (at init).
void rur_state_ui_rewind_start(void);
// Releases the history and the ring (at shutdown).
void rur_state_ui_rewind_stop(void);
void rur_state_ui_rewind_commit(void);
void rur_state_ui_rewind_view(void);
