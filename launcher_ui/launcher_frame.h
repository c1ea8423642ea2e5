/* launcher_frame.h - the launcher window's frame: one borderless window over
 * the viewport with the header (brand, title, view buttons), the divider,
 * the scrolling body that shows the model's view, the footer and the modal
 * dialogs. draw_ui (declared in launcher_loop.h) is its entry; the values
 * below are the interface's few process-wide statics that the loop, the
 * frame and the panels share. */
#pragma once

#include <cstdint>

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

/* A picture the loop loaded for the header; id 0 means none. */
struct LauncherFrameTexture {
    unsigned int id;
    int width, height;
};

extern LauncherFrameTexture g_brand_tex;    /* brand mark beside the title */
extern LauncherFrameTexture g_wordmark_tex; /* wordmark under the title */
extern uint8_t g_dash_game_fill;            /* the game card fills the column's height */
extern uint8_t g_dash_save_stacked;         /* the save panel is drawn in the right-hand stack */
extern float g_dash_height;                 /* the body's height on the dashboard */
extern bool g_settings_two_col;             /* the settings page is in two columns */

/* Frame metrics in logical pixels. */
static constexpr float FRAME_HEADER_BUTTON_W = 110, FRAME_HEADER_BUTTON_H = 34, FRAME_HEADER_GAP = 6,
                       FRAME_HEADER_TOP = 6, FRAME_NAME_BUTTON_W = 170, FRAME_FOOTER_RESERVE = 92, FRAME_BODY_MIN = 80,
                       FRAME_DASH_TWO_COLUMNS = 820;

/* One button of the dashboard's header: its label, the view it opens and
 * its left edge. */
struct LauncherHeaderButton {
    const char *label;
    LauncherView view;
    float x;
};

/* The dashboard's header buttons right-aligned to `right` (the content
 * region's right edge): "Settings", then "Mods", "Assist Tools", "Cheats"
 * and "Credits" when the model offers them. The count (at most 5). */
int launcher_ui_header_buttons(const LauncherModel *model, float right, LauncherHeaderButton out[5]);

/* The box the brand picture is fitted into, and the picture's drawn size. */
void launcher_ui_brand_size(const LauncherModel *model, const LauncherFrameTexture &tex, float *box_w, float *box_h,
                            float *draw_w, float *draw_h);

/* Where "< Back" leads from a view. */
LauncherView launcher_ui_back_view(LauncherView view);
