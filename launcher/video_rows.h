/* video_rows.h - the rows of the display card (the settings page's "video"
 * panel) that an offer of the game's descriptor shows, one row per offer:
 * the descriptor's LauncherGameInfo flag, the LauncherModel flag it is
 * copied to, and how the card draws the row. The model's initialisation
 * copies every offer from here, and the card decides from here whether it
 * grows and which layout it takes, and draws the checkbox rows.
 *
 * A row is written in the form of its shape:
 *   X_CHECK(label, game offer, model offer, ID, LauncherSettings field,
 *           toggle, full place, compact place, tooltip)
 *       a checkbox of the field, drawn from this row: a click calls the
 *       toggle; the tooltip (nullptr: none) shows after the hover delay.
 *       The places name the row after which it is drawn in each layout
 *       (SCALE, ASPECT, FILTER, FMV, VSYNC); a compact place of NONE means
 *       the offer calls for the full layout;
 *   X_OWN(label, game offer, model offer, layouts)
 *       a row the card draws with its own code; layouts FULL (the offer
 *       calls for the full layout) or BOTH.
 * Rows of one place are drawn in the table's order. An expansion passes a
 * prefix P and defines P_CHECK and P_OWN.
 *
 * Only the model's initialisation, the card and their tests include this
 * header, so a change to one row rebuilds nothing else of the launcher. */
#pragma once

// clang-format off
#define LAUNCHER_VIDEO_ROWS(X) \
    X##_OWN("Window size", offers_window_size, offers_window_size, FULL) \
    X##_CHECK("Integer scaling", offers_integer_scale, offers_integer_scale, "##intscale", IntegerScale, \
              launcher_model_toggle_integer_scale, SCALE, ASPECT, nullptr) \
    X##_CHECK("Trim side borders", offers_crop_sides, offers_crop_sides, "##cropsides", CropSides, \
              launcher_model_toggle_crop_sides, SCALE, ASPECT, nullptr) \
    X##_OWN("Supersampling", offers_supersampling, offers_supersampling, FULL) \
    X##_OWN("Scaling filter", offers_sharp_fractional, offers_sharp_fractional, BOTH) \
    X##_OWN("Texture filtering", offers_texture_filter, offers_texture_filter, FULL) \
    X##_CHECK("Affine background smoothing", offers_affine_filter, offers_affine_filter, "##affine_filter", \
              AffineFilter, launcher_model_toggle_affine_filter, FMV, FILTER, nullptr) \
    X##_CHECK("Frame blending", offers_frame_blend, offers_frame_blend, "##frame_blend", FrameBlend, \
              launcher_model_toggle_frame_blend, FILTER, FILTER, \
              "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n" \
              "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.") \
    X##_OWN("Antialiasing", offers_antialiasing, offers_antialiasing, FULL) \
    X##_OWN("FMV filtering", offers_fmv_filter, offers_fmv_filter, FULL) \
    X##_OWN("Shader", offers_shader, offers_shader, BOTH) \
    X##_OWN("Perspective textures", offers_perspective_textures, offers_perspective_textures, FULL) \
    X##_OWN("Screen model", offers_screen_model, offers_screen_model, FULL) \
    X##_OWN("Scanlines", offers_scanlines, offers_scanlines, FULL) \
    X##_OWN("Frame interpolation", offers_frame_interp, offers_frame_interp, FULL) \
    X##_OWN("VSync", offers_vsync, offers_vsync, BOTH) \
    X##_CHECK("Skip FMVs", offers_skip_fmv, offers_skip_fmv, "##skipfmv", SkipFmv, launcher_model_toggle_skip_fmv, \
              VSYNC, NONE, nullptr) \
    X##_OWN("Rewind", offers_rewind, offers_rewind, FULL) \
    X##_OWN("Run-ahead", offers_run_ahead, offers_run_ahead, BOTH) \
    X##_OWN("HD textures", offers_hdpack_toggle, offers_hdpack_toggle, BOTH)
// clang-format on
