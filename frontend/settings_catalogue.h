/* settings_catalogue.h - the standard rows of the settings menu.
 *
 * ostrel_runtime_ui_create_standard builds a menu (runtime_ui.h) from a set
 * of standard display, graphics, audio and system rows chosen by a bit mask,
 * followed by the caller's own rows.  The catalogue only describes rows; the
 * caller's callbacks give them values.  For callers that keep those values in
 * plain ints (the window's settings record), OstrelRuntimeUiStandardValues
 * maps each standard row id to its int, with the row's own clamps. */
#pragma once

#include <cstdint>

#include "frontend/runtime_ui.h"

/* Flag bits of the standard rows (rows are placed in catalogue order, not in
 * bit order; bit 19 governs two rows). */
#define OSTREL_STD_FULLSCREEN         (1ull << 0)
#define OSTREL_STD_WINDOW_SCALE       (1ull << 1)
#define OSTREL_STD_VIEW_MODE          (1ull << 2)
#define OSTREL_STD_WIDESCREEN_HUD     (1ull << 3)
#define OSTREL_STD_INTEGER_SCALE      (1ull << 4)
#define OSTREL_STD_LINEAR_FILTER      (1ull << 5)
#define OSTREL_STD_TEXTURE_FILTER     (1ull << 6)
#define OSTREL_STD_RESOLUTION_SCALE   (1ull << 7)
#define OSTREL_STD_COLOR_CORRECTION   (1ull << 8)
#define OSTREL_STD_LCD_GHOSTING       (1ull << 9)
#define OSTREL_STD_AUDIO_ENABLED      (1ull << 10)
#define OSTREL_STD_VOLUME             (1ull << 11)
#define OSTREL_STD_RESUME             (1ull << 12)
#define OSTREL_STD_SAVE_STATE         (1ull << 13)
#define OSTREL_STD_LOAD_STATE         (1ull << 14)
#define OSTREL_STD_RESET              (1ull << 15)
#define OSTREL_STD_FMV_FILTER         (1ull << 16)
#define OSTREL_STD_RETURN_TO_LAUNCHER (1ull << 17)
#define OSTREL_STD_QUIT               (1ull << 18)
#define OSTREL_STD_MENU_BACKDROP      (1ull << 19)
#define OSTREL_STD_PAUSE_IN_MENU      (1ull << 20)
#define OSTREL_STD_STATE_SLOT         (1ull << 21)

/* The in-game menu's selection, without and with the view-mode row. */
#define OSTREL_STD_INGAME_MASK      0x1C33ull
#define OSTREL_STD_INGAME_VIEW_MASK 0x1C37ull

struct OstrelRuntimeUiStandardConfig {
    OstrelRuntimeUiConfig base;             /* all but items and item_count are used */
    uint64_t flags;                         /* OSTREL_STD_* */
    int view_modes;                         /* bit 1: fixed widescreen, bit 2: adaptive */
    const char *view_label_native;          /* null: "Native" */
    const char *view_label_fixed;           /* null: "16:9 fixed" */
    const char *view_label_adaptive;        /* null: "Adaptive" */
    int window_scale_max;                   /* not above 0: 8 */
    int resolution_scale_max;               /* not above 0: 8 */
    const OstrelRuntimeUiItem *extra_items; /* copied after the standard rows */
    size_t extra_item_count;
    int state_slots; /* not above 0: 10 */
};

/* The menu, or null for a null descriptor, an empty selection or no memory.
 * The menu owns the row array it built (its strings are the catalogue's own
 * constants, the descriptor's labels and the extra rows' strings, which must
 * outlive it). */
OstrelRuntimeUi *ostrel_runtime_ui_create_standard(const OstrelRuntimeUiStandardConfig *config);

/* Where the standard rows' values live; a null pointer gives its row no value
 * (shown as "?", never changed). */
struct OstrelRuntimeUiStandardValues {
    int *fullscreen, *window_scale, *view_mode, *widescreen_hud, *menu_dim, *menu_opacity;
    int *integer_scale, *linear_filter, *texture_filter, *fmv_filter, *resolution_scale;
    int *color_correction, *lcd_ghosting, *audio_enabled, *volume, *state_slot, *pause_in_menu;
};

/* Reads the row's int into *out; 0 when the row has none. */
int ostrel_runtime_ui_standard_get(const OstrelRuntimeUiStandardValues *values, const OstrelRuntimeUiItem *item,
                                   int *out);
/* Stores value in the row's int: a toggle as 0 or 1, a choice with a value
 * list only as one of its values, anything else clamped to min..max.  0 when
 * the row has no int or the value is not one of the choice's. */
int ostrel_runtime_ui_standard_set(const OstrelRuntimeUiStandardValues *values, const OstrelRuntimeUiItem *item,
                                   int value);
