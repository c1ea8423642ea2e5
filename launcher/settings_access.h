/* settings_access.h - the settings pages' operations on the model's working
 * settings record: toggles, cycles through fixed value lists, clamped
 * setters and the labels shown beside them. Each row is gated by the flag
 * of the descriptor that offers it; an operation whose flag is off changes
 * nothing, so a page may call it freely. Labels that format numbers return
 * a static buffer valid until the next call of the same label. */
#pragma once

#include "launcher/launcher_types.h"

/* The bound of four is part of the declaration, so sizeof gives the table's length in every file
   that includes this header, and a page may index 0 to 3 without asking the model for a count. */
extern const int kWindowWidths[4];
/* Six entries. The definition must agree with this bound, so changing the table's length means
   changing this line too. */
extern const int kInterpFpsTable[6];
/* Four entries, under the same rule as the two tables above: the definition and this bound must
   change together. */
extern const int kFreqTable[4];

/* Window, scaling, full screen */
void launcher_model_set_scale(LauncherModel *m, int scale);
/* Takes only the model, so it picks the next scale by itself. set_scale above is the call for a
   page that already holds a value. */
void launcher_model_cycle_scale(LauncherModel *m);
/* Takes a const model, so reading a label never changes the settings record. */
const char *launcher_model_scale_label(const LauncherModel *m);
void launcher_model_cycle_window_size(LauncherModel *m);
const char *launcher_model_window_size_label(const LauncherModel *m);
void launcher_model_toggle_filter(LauncherModel *m);
void launcher_model_cycle_scaling_filter(LauncherModel *m);
const char *launcher_model_scaling_filter_label(const LauncherModel *m);
void launcher_model_toggle_affine_filter(LauncherModel *m);
/* Full screen has three entry points: a chosen mode, the next mode, or a flip. The label below
   shows whichever state they left. */
void launcher_model_set_fullscreen(LauncherModel *m, int mode);
void launcher_model_cycle_fullscreen(LauncherModel *m);
void launcher_model_toggle_fullscreen(LauncherModel *m);
const char *launcher_model_fullscreen_label(const LauncherModel *m);

/* Aspect and view modes */
void launcher_model_toggle_widescreen(LauncherModel *m);
void launcher_model_toggle_adaptive_view(LauncherModel *m);
/* Unlike the other offered queries, this one takes a kind, so a page asks once for each aspect
   choice rather than once for the whole row. */
int launcher_model_aspect_offered(const LauncherModel *m, int kind);
void launcher_model_cycle_aspect(LauncherModel *m);
const char *launcher_model_aspect_label(const LauncherModel *m);
void launcher_model_cycle_view_mode(LauncherModel *m);
const char *launcher_model_view_mode_label(const LauncherModel *m);
void launcher_model_cycle_display_layout(LauncherModel *m);
const char *launcher_model_display_layout_label(const LauncherModel *m);
/* Takes a signed step rather than a value. A negative delta steps down and a positive one steps
   up. */
void launcher_model_ws_cells_delta(LauncherModel *m, int delta);
const char *launcher_model_ws_cells_label(const LauncherModel *m);

/* Renderer, resolution and quality */
int launcher_model_renderer_offered(const LauncherModel *m);
/* Pairs with renderer_label_at below. A page lists indices from 0 to the count minus one and
   passes the chosen index to set_renderer. */
int launcher_model_renderer_count(const LauncherModel *m);
void launcher_model_set_renderer(LauncherModel *m, int n);
/* Selects by name instead of by index. renderer_id returns the same name form, so a page can hold
   a choice as a string and later hand it back here. */
void launcher_model_set_renderer_id(LauncherModel *m, const char *name);
void launcher_model_toggle_renderer(LauncherModel *m);
const char *launcher_model_renderer_id(const LauncherModel *m);
const char *launcher_model_renderer_label_at(const LauncherModel *m, int n);
const char *launcher_model_renderer_label(const LauncherModel *m);
/* The descriptor's note under the renderer row, or null. */
const char *launcher_model_renderer_note(const LauncherModel *m);
/* The first query is about the pipeline row itself and the second is about the rows that hang
   under it, so a page needs both answers. */
int launcher_model_render_pipeline_offered(const LauncherModel *m);
int launcher_model_render_pipeline_children_enabled(const LauncherModel *m);
void launcher_model_cycle_supersampling(LauncherModel *m);
const char *launcher_model_supersampling_label(const LauncherModel *m);
void launcher_model_cycle_aa(LauncherModel *m);
const char *launcher_model_aa_label(const LauncherModel *m);
int launcher_model_internal_resolution_offered(const LauncherModel *m);
/* Together these form a list row. count and label_at build the list, index marks the current
   entry, and set takes an index from that same range. */
int launcher_model_internal_resolution_count(const LauncherModel *m);
const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int n);
int launcher_model_internal_resolution_index(const LauncherModel *m);
const char *launcher_model_internal_resolution_label(const LauncherModel *m);
void launcher_model_set_internal_resolution(LauncherModel *m, int n);
const char *launcher_model_internal_resolution_note(const LauncherModel *m);
void launcher_model_toggle_geometry_correction(LauncherModel *m);
int launcher_model_geometry_correction_inert(const LauncherModel *m);
void launcher_model_toggle_perspective_texturing(LauncherModel *m);
void launcher_model_toggle_texture_filter(LauncherModel *m);
const char *launcher_model_texture_filter_label(const LauncherModel *m);
void launcher_model_cycle_screen_kind(LauncherModel *m);
const char *launcher_model_screen_kind_label(const LauncherModel *m);
int launcher_model_quality_offered(const LauncherModel *m);
/* The only label here with no model argument, so its text depends on n alone and can be fetched
   before any model exists. */
const char *launcher_model_quality_label(int n);
void launcher_model_quality_select(LauncherModel *m, int n);
void launcher_model_quality_redetect(LauncherModel *m);
void launcher_model_quality_track(LauncherModel *m);
/* Clearing has its own call, so a page need not build an empty string to unset the path. */
void launcher_model_set_shader_path(LauncherModel *m, const char *path);
void launcher_model_clear_shader_path(LauncherModel *m);
void launcher_model_toggle_scanlines(LauncherModel *m);
/* The setter and the getter below both work in whole percent, so a page can show the getter's
   value without converting it. */
void launcher_model_set_scanline_strength_pct(LauncherModel *m, int pct);
int launcher_model_scanline_strength_pct(const LauncherModel *m);
void launcher_model_toggle_frame_interp(LauncherModel *m);
void launcher_model_cycle_interp_fps(LauncherModel *m);
const char *launcher_model_interp_fps_label(const LauncherModel *m);
void launcher_model_toggle_frame_blend(LauncherModel *m);
void launcher_model_set_run_ahead(LauncherModel *m, int n);
void launcher_model_cycle_fmv_filter(LauncherModel *m);
const char *launcher_model_fmv_filter_label(const LauncherModel *m);
void launcher_model_toggle_skip_fmv(LauncherModel *m);
void launcher_model_toggle_turbo_loads(LauncherModel *m);

/* Audio, rewind, VSync, language, dead zone */
void launcher_model_cycle_freq(LauncherModel *m);
const char *launcher_model_freq_label(const LauncherModel *m);
/* A signed step like launcher_model_ws_cells_delta. The sign picks the direction of the change. */
void launcher_model_volume_delta(LauncherModel *m, int delta);
void launcher_model_toggle_spu_hq(LauncherModel *m);
void launcher_model_toggle_rewind_enabled(LauncherModel *m);
void launcher_model_cycle_rewind_depth(LauncherModel *m);
const char *launcher_model_rewind_depth_label(const LauncherModel *m);
void launcher_model_cycle_rewind_interval(LauncherModel *m);
const char *launcher_model_rewind_interval_label(const LauncherModel *m);
/* VSync has the same three entry points as full screen: a value, a flip and the next value in
   turn. */
void launcher_model_set_vsync(LauncherModel *m, int v);
void launcher_model_toggle_vsync(LauncherModel *m);
void launcher_model_cycle_vsync(LauncherModel *m);
const char *launcher_model_vsync_label(const LauncherModel *m);
void launcher_model_cycle_language(LauncherModel *m);
const char *launcher_model_language_label(const LauncherModel *m);
void launcher_model_cycle_deadzone_pct(LauncherModel *m);
const char *launcher_model_deadzone_pct_label(const LauncherModel *m);

/* Restoring defaults */
int launcher_model_can_restore_defaults(const LauncherModel *m);
void launcher_model_request_restore_defaults(LauncherModel *m);
void launcher_model_cancel_restore_defaults(LauncherModel *m);
void launcher_model_restore_defaults(LauncherModel *m);
