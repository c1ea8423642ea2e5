/* settings_access.cpp - the settings pages' model operations over the
 * working LauncherSettings copy: window scale and size, filters, full
 * screen, aspect and view modes, renderer and resolution rows, quality
 * presets with their snapshot, shader and scanlines, frame pacing, audio,
 * rewind, VSync, language, dead zone, and Restore Defaults. Rows a
 * descriptor does not offer are inert: their operations return at once. */
#include "launcher/settings_access.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Each operation changes or reads one field of the model's working settings copy, first checking
// the offers_* flag or descriptor list that enables its row and doing nothing when that is absent.
// Cycling rows step through fixed tables with next_in, or through the descriptor's label and value
// lists, and fall back to a set value when the stored one is not listed. Label functions format
// into function-local static buffers, so a returned pointer holds its text only until the same
// function runs again. Quality presets keep a snapshot of the settings that
// launcher_model_quality_track compares against to switch to Custom. Restore Defaults copies the
// stored defaults back with the rewind values normalised.
const int kWindowWidths[4] = {960, 1280, 1600, 1920};
// 0 stands for the display's own refresh rate, as the interpolation label shows.
const int kInterpFpsTable[6] = {0, 90, 120, 144, 165, 240};
const int kFreqTable[4] = {32040, 32000, 44100, 48000};
static const char *const kLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
static const char *const kNames[3] = {"Off", "Borderless", "Exclusive"};
static const char *const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};
// Index 0 has no preset name; 1 to 4 are the selectable presets and 5 is Custom.
static const char *const kQualityNames[6] = {"", "Low", "Medium", "High", "Ultra", "Custom"};

/* Index of v in a table, or -1. */
static int find(const int *table, int count, int v)
{
    for (int i = 0; i < count; i++)
        if (table[i] == v) return i;
    return -1;
}

/* The entry after v in a table, wrapping; `other` when v is not listed. */
static int next_in(const int *table, int count, int v, int other)
{
    // next_in(kWindowWidths, 4, 1920, 1280) wraps to 960, while an unlisted stored width of 1000
    // gives 1280.
    int i = find(table, count, v);
    return i < 0 ? other : table[(i + 1) % count];
}

/* ---- Window, scaling, full screen ---------------------------------------- */

void launcher_model_set_scale(LauncherModel *m, int scale)
{
    // Set values are clamped to 1..10, so 0 becomes 1 and 12 becomes 10.
    if (m) m->settings.WindowScale = std::clamp(scale, 1, 10);
}

void launcher_model_cycle_scale(LauncherModel *m)
{
    if (!m) return;
    int v = m->settings.WindowScale;
    // Steps 1 to 10, then wraps to 1; a stored value outside 0..9 also restarts at 1.
    m->settings.WindowScale = v >= 0 && v <= 9 ? v + 1 : 1;
}

const char *launcher_model_scale_label(const LauncherModel *m)
{
    static char buf[16];
    int v = m ? m->settings.WindowScale : 1;
    // Stored values below 2 show as 1x.
    snprintf(buf, sizeof buf, "%dx", v < 2 ? 1 : v);
    return buf;
}

void launcher_model_cycle_window_size(LauncherModel *m)
{
    if (m) m->settings.WindowWidth = next_in(kWindowWidths, 4, m->settings.WindowWidth, 1280);
}

const char *launcher_model_window_size_label(const LauncherModel *m)
{
    static char buf[32];
    int w = m && m->settings.WindowWidth > 0 ? m->settings.WindowWidth : 960;
    int aspect = m ? m->settings.DisplayAspect : 0;
    // Height follows the display aspect. A width of 1280 gives 960 at 4:3, 720 at 16:9 (aspect 1)
    // and 548 at 21:9 (aspect 2 or more, integer division).
    int h = aspect == 1 ? w * 9 / 16 : aspect >= 2 ? w * 9 / 21 : w * 3 / 4;
    snprintf(buf, sizeof buf, "%d \u00d7 %d", w, h);
    return buf;
}

void launcher_model_toggle_filter(LauncherModel *m)
{
    if (!m) return;
    m->settings.LinearFiltering = !m->settings.LinearFiltering;
    // Linear filtering and sharp fractional scaling exclude each other, so turning linear on
    // clears the latter.
    if (m->settings.LinearFiltering && m->offers_sharp_fractional) m->settings.SharpFractional = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel *m)
{
    if (!m || !m->offers_sharp_fractional) return;
    LauncherSettings *s = &m->settings;
    // Cycles Nearest, Linear, Sharp fractional, then back to Nearest.
    if (s->SharpFractional) {
        s->LinearFiltering = s->SharpFractional = 0;
    } else if (s->LinearFiltering) {
        s->LinearFiltering = 0;
        s->SharpFractional = 1;
    } else {
        s->LinearFiltering = 1;
    }
}

const char *launcher_model_scaling_filter_label(const LauncherModel *m)
{
    if (!m) return "Nearest";
    if (m->settings.SharpFractional) return "Sharp fractional";
    return m->settings.LinearFiltering ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel *m)
{
    if (m && m->offers_affine_filter) m->settings.AffineFilter = !m->settings.AffineFilter;
}

void launcher_model_set_fullscreen(LauncherModel *m, int mode)
{
    if (m) m->settings.Fullscreen = std::clamp(mode, 0, 2);
}

void launcher_model_cycle_fullscreen(LauncherModel *m)
{
    if (!m) return;
    int v = m->settings.Fullscreen;
    // Cycles 0, 1, 2, 0; a negative value goes to 1.
    m->settings.Fullscreen = v < 0 ? 1 : v >= 2 ? 0 : v + 1;
}

void launcher_model_toggle_fullscreen(LauncherModel *m)
{
    // Any full-screen mode, exclusive included, toggles to 0; only 0 toggles to 1.
    if (m) m->settings.Fullscreen = m->settings.Fullscreen == 0 ? 1 : 0;
}

const char *launcher_model_fullscreen_label(const LauncherModel *m)
{
    return kNames[std::clamp(m ? m->settings.Fullscreen : 0, 0, 2)];
}

/* ---- Aspect and view modes ----------------------------------------------- */

void launcher_model_toggle_widescreen(LauncherModel *m)
{
    if (m && m->offers_widescreen) m->settings.Widescreen = !m->settings.Widescreen;
}

void launcher_model_toggle_adaptive_view(LauncherModel *m)
{
    if (m && m->offers_adaptive_view) m->settings.AdaptiveView = !m->settings.AdaptiveView;
}

int launcher_model_aspect_offered(const LauncherModel *m, int kind)
{
    if (kind == 0) return 1;
    if (!m || (kind != 1 && kind != 2)) return 0;
    // Kinds map to bits of aspect_mask: a mask of 4 offers only kind 2, and a mask of 6 offers
    // both 1 and 2.
    return (m->aspect_mask >> kind & 1) != 0;
}

static int has_aspect_labels(const LauncherModel *m) { return m->aspect_labels && m->aspect_label_count > 0; }
static int adaptive_on(const LauncherModel *m) { return m->offers_adaptive_view && m->settings.AdaptiveView; }

/* The next offered aspect after v (0 always offered), or -1 past the last. */
static int next_offered_aspect(const LauncherModel *m, int v)
{
    for (int k = (v < 0 ? 0 : v) + 1; k <= 2; k++)
        if (launcher_model_aspect_offered(m, k)) return k;
    return -1;
}

void launcher_model_cycle_aspect(LauncherModel *m)
{
    if (!m) return;
    // While adaptive view is active in full screen, the aspect cannot be cycled.
    if (adaptive_on(m) && m->settings.Fullscreen != 0) return;
    int *v = &m->settings.DisplayAspect;
    // A label list wraps by its own count. Otherwise the next offered kind is taken, wrapping to 0
    // past the last. With neither, the value stays.
    if (has_aspect_labels(m)) {
        int i = *v < 0 ? 0 : *v;
        *v = (i + 1) % m->aspect_label_count;
    } else if (m->aspect_mask) {
        int k = next_offered_aspect(m, *v);
        *v = k < 0 ? 0 : k;
    }
}

const char *launcher_model_aspect_label(const LauncherModel *m)
{
    if (m && has_aspect_labels(m)) {
        const char *l = m->aspect_labels[std::clamp(m->settings.DisplayAspect, 0, m->aspect_label_count - 1)];
        return l ? l : "";
    }
    return kLabels[std::clamp(m ? m->settings.DisplayAspect : 0, 0, 2)];
}

void launcher_model_cycle_view_mode(LauncherModel *m)
{
    if (!m) return;
    LauncherSettings *s = &m->settings;
    // simple means the game offers no aspect choice, only the widescreen flag.
    int simple = !has_aspect_labels(m) && m->aspect_mask == 0;
    // Leaving adaptive view returns to native: widescreen off in the simple case, aspect 0
    // otherwise.
    if (adaptive_on(m)) {
        s->AdaptiveView = 0;
        if (simple) s->Widescreen = 0;
        else s->DisplayAspect = 0;
        return;
    }
    // The simple order runs native, 16:9 when offered, adaptive when offered, then back to native.
    if (simple) {
        if (m->offers_widescreen && !s->Widescreen) {
            s->Widescreen = 1;
        } else {
            s->Widescreen = 0;
            if (m->offers_adaptive_view) s->AdaptiveView = 1;
        }
        return;
    }
    int k;
    // Past the last aspect, adaptive view follows when offered, else the aspect wraps to 0; unlike
    // cycle_aspect, the label list does not wrap on its own here.
    if (has_aspect_labels(m)) {
        int i = s->DisplayAspect < 0 ? 0 : s->DisplayAspect;
        k = i + 1 < m->aspect_label_count ? i + 1 : -1;
    } else {
        k = next_offered_aspect(m, s->DisplayAspect);
    }
    if (k >= 0) {
        s->DisplayAspect = k;
    } else if (m->offers_adaptive_view) {
        s->AdaptiveView = 1;
    } else {
        s->DisplayAspect = 0;
    }
}

const char *launcher_model_view_mode_label(const LauncherModel *m)
{
    if (!m) return "Native";
    if (adaptive_on(m)) return "Adaptive";
    if (has_aspect_labels(m)) return launcher_model_aspect_label(m);
    // Without aspect choices the label reflects only the widescreen flag.
    if (m->aspect_mask == 0) return m->settings.Widescreen ? "16:9 fixed" : "Native";
    return kLabels[std::clamp(m->settings.DisplayAspect, 0, 2)];
}

void launcher_model_cycle_display_layout(LauncherModel *m)
{
    if (!m || !m->layout_labels || m->layout_label_count <= 0) return;
    // A negative stored layout counts as 0 before stepping.
    int i = m->settings.DisplayLayout < 0 ? 0 : m->settings.DisplayLayout;
    m->settings.DisplayLayout = (i + 1) % m->layout_label_count;
}

const char *launcher_model_display_layout_label(const LauncherModel *m)
{
    if (!m || !m->layout_labels || m->layout_label_count <= 0) return "Default";
    const char *l = m->layout_labels[std::clamp(m->settings.DisplayLayout, 0, m->layout_label_count - 1)];
    return l ? l : "Default";
}

static int ws_cells(const LauncherModel *m)
{
    int v = m ? m->settings.WsCells : 0;
    // 0 stands for the default of 8 cells; other values show clamped to 1..16.
    return v == 0 ? 8 : std::clamp(v, 1, 16);
}

void launcher_model_ws_cells_delta(LauncherModel *m, int delta)
{
    if (!m || !m->profile || !m->profile->has_ws_cells) return;
    // Starts from 8 when unset, so 0 plus 3 gives 11. The delta is first limited to ±16 and the
    // result to 1..16: 8 plus -20 gives 1.
    int v = m->settings.WsCells == 0 ? 8 : m->settings.WsCells;
    m->settings.WsCells = std::clamp(v + std::clamp(delta, -16, 16), 1, 16);
}

const char *launcher_model_ws_cells_label(const LauncherModel *m)
{
    static char buf[16];
    snprintf(buf, sizeof buf, "%d cells", ws_cells(m));
    return buf;
}

/* ---- Renderer, resolution and quality ------------------------------------ */

int launcher_model_renderer_offered(const LauncherModel *m)
{
    // A name list, when given, must hold at least one entry for the row to appear.
    return m && m->offers_renderer && (!m->renderer_names || m->renderer_name_count > 0);
}

int launcher_model_renderer_count(const LauncherModel *m)
{
    if (!m) return 2;
    // The name list decides the count when present, then a label list, else two renderers.
    if (m->renderer_names) return m->renderer_name_count < 0 ? 0 : m->renderer_name_count;
    if (m->renderer_labels && m->renderer_label_count > 0) return m->renderer_label_count;
    return 2;
}

static void store_renderer(LauncherModel *m, int index)
{
    // Keeps the index and the renderer name in step; without a name list the name is emptied.
    m->settings.RendererIndex = index;
    const char *name = m->renderer_names ? m->renderer_names[index] : "";
    copy_str(m->settings.Renderer, sizeof m->settings.Renderer, name);
}

void launcher_model_set_renderer(LauncherModel *m, int n)
{
    if (!m || !m->offers_renderer) return;
    int count = launcher_model_renderer_count(m);
    if (count <= 0) return;
    store_renderer(m, std::clamp(n, 0, count - 1));
}

void launcher_model_set_renderer_id(LauncherModel *m, const char *name)
{
    if (!m || !m->offers_renderer || !m->renderer_names || !name || !name[0]) return;
    // An unknown name leaves the selection unchanged.
    for (int i = 0; i < m->renderer_name_count; i++)
        if (m->renderer_names[i] && strcmp(m->renderer_names[i], name) == 0) {
            store_renderer(m, i);
            return;
        }
}

void launcher_model_toggle_renderer(LauncherModel *m)
{
    if (!m) return;
    int count = launcher_model_renderer_count(m);
    if (m->renderer_names) {
        // Steps to the next renderer, wrapping, after clamping an out-of-range index. Without any
        // list the index flips between 0 and 1.
        if (count > 0) store_renderer(m, (std::clamp(m->settings.RendererIndex, 0, count - 1) + 1) % count);
    } else if (m->renderer_labels && m->renderer_label_count > 0) {
        m->settings.RendererIndex = (std::clamp(m->settings.RendererIndex, 0, count - 1) + 1) % count;
    } else {
        m->settings.RendererIndex = !m->settings.RendererIndex;
    }
}

const char *launcher_model_renderer_id(const LauncherModel *m) { return m ? m->settings.Renderer : ""; }

const char *launcher_model_renderer_label_at(const LauncherModel *m, int n)
{
    // Labels are looked up in this order: the descriptor's label for a named renderer, the name
    // itself, the label-only list, the profile's two labels, and finally Software and OpenGL.
    if (m && m->renderer_names) {
        if (n < 0 || n >= m->renderer_name_count) return "";
        if (m->renderer_labels && n < m->renderer_label_count && m->renderer_labels[n] && m->renderer_labels[n][0])
            return m->renderer_labels[n];
        return m->renderer_names[n] ? m->renderer_names[n] : "";
    }
    if (m && m->renderer_labels && m->renderer_label_count > 0) {
        if (n < 0 || n >= m->renderer_label_count) return "";
        return m->renderer_labels[n] ? m->renderer_labels[n] : "";
    }
    // The profile's table is read at index 0 for n 0 and at index 1 for any other n.
    if (m && m->profile && m->profile->renderer_labels) return m->profile->renderer_labels[n == 0 ? 0 : 1];
    return n == 0 ? "Software" : "OpenGL";
}

const char *launcher_model_renderer_label(const LauncherModel *m)
{
    if (!m) return launcher_model_renderer_label_at(m, 0);
    int n = m->settings.RendererIndex;
    // Only a label-only list clamps the stored index; with names, an out-of-range index yields
    // empty text.
    if (!m->renderer_names && m->renderer_labels && m->renderer_label_count > 0)
        n = std::clamp(n, 0, m->renderer_label_count - 1);
    return launcher_model_renderer_label_at(m, n);
}

/* The descriptor offers renderer labels and names but no note for them. */
const char *launcher_model_renderer_note(const LauncherModel *) { return nullptr; }

int launcher_model_render_pipeline_offered(const LauncherModel *m)
{
    // The pipeline row exists only while renderer index 1 is selected.
    return m && m->offers_render_pipeline && m->settings.RendererIndex == 1;
}

int launcher_model_render_pipeline_children_enabled(const LauncherModel *m)
{
    return launcher_model_render_pipeline_offered(m) && m->settings.RenderThread;
}

void launcher_model_cycle_supersampling(LauncherModel *m)
{
    if (!m) return;
    int v = m->settings.Supersampling;
    // Cycles 1, 2, 3, 4, then 1; anything below 2 steps to 2 and anything above 4 to 1.
    m->settings.Supersampling = v < 2 ? 2 : v >= 4 ? 1 : v + 1;
}

const char *launcher_model_supersampling_label(const LauncherModel *m)
{
    static char buf[16];
    int v = m ? m->settings.Supersampling : 1;
    if (v < 2) return "1x";
    // Values above 4 show as 4x.
    snprintf(buf, sizeof buf, "%dx", v > 4 ? 4 : v);
    return buf;
}

void launcher_model_cycle_aa(LauncherModel *m)
{
    if (!m) return;
    int v = m->settings.Antialiasing;
    // Cycles Off, 2x, 4x, 8x and back; any other stored value returns to Off.
    m->settings.Antialiasing = v == 0 ? 2 : v == 2 ? 4 : v == 4 ? 8 : 0;
}

const char *launcher_model_aa_label(const LauncherModel *m)
{
    int v = m ? m->settings.Antialiasing : 0;
    switch (v) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // An unlisted positive sample count shows as On, a negative one as Off.
    default: return v < 0 ? "Off" : "On";
    }
}

int launcher_model_internal_resolution_offered(const LauncherModel *m)
{
    return m && m->offers_supersampling && m->internal_res_labels && m->internal_res_values &&
           m->internal_res_count > 0;
}

int launcher_model_internal_resolution_count(const LauncherModel *m)
{
    return launcher_model_internal_resolution_offered(m) ? m->internal_res_count : 0;
}

const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int n)
{
    if (!launcher_model_internal_resolution_offered(m) || n < 0 || n >= m->internal_res_count) return "";
    return m->internal_res_labels[n] ? m->internal_res_labels[n] : "";
}

int launcher_model_internal_resolution_index(const LauncherModel *m)
{
    if (!launcher_model_internal_resolution_offered(m)) return -1;
    // Returns -1 when the stored resolution is not among the values, which makes the label empty.
    return find(m->internal_res_values, m->internal_res_count, m->settings.InternalResolution);
}

const char *launcher_model_internal_resolution_label(const LauncherModel *m)
{
    return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

void launcher_model_set_internal_resolution(LauncherModel *m, int n)
{
    if (!launcher_model_internal_resolution_offered(m) || n < 0 || n >= m->internal_res_count) return;
    m->settings.InternalResolution = m->internal_res_values[n];
}

const char *launcher_model_internal_resolution_note(const LauncherModel *m)
{
    return launcher_model_internal_resolution_offered(m) ? m->internal_res_note : nullptr;
}

void launcher_model_toggle_geometry_correction(LauncherModel *m)
{
    if (m) m->settings.GeometryCorrection = !m->settings.GeometryCorrection;
}

int launcher_model_geometry_correction_inert(const LauncherModel *m)
{
    // Correction is reported inert when it is on while the resolution value is 1 (if the
    // resolution row exists) or supersampling is below 2 (if it does not).
    if (!m || !m->settings.GeometryCorrection) return 0;
    if (launcher_model_internal_resolution_offered(m)) return m->settings.InternalResolution == 1;
    return m->settings.Supersampling < 2;
}

void launcher_model_toggle_perspective_texturing(LauncherModel *m)
{
    if (m) m->settings.PerspectiveTextures = !m->settings.PerspectiveTextures;
}

void launcher_model_toggle_texture_filter(LauncherModel *m)
{
    if (!m) return;
    // With a value list the filter steps to the next listed value, falling back to the first;
    // without one it is a 0/1 switch.
    if (m->texture_filter_values && m->texture_filter_count > 0)
        m->settings.TextureFilter = next_in(m->texture_filter_values, m->texture_filter_count,
                                            m->settings.TextureFilter, m->texture_filter_values[0]);
    else m->settings.TextureFilter = !m->settings.TextureFilter;
}

const char *launcher_model_texture_filter_label(const LauncherModel *m)
{
    if (m && m->texture_filter_labels && m->texture_filter_count > 0) {
        // A stored value missing from the list, or a label list without values, shows the first
        // label.
        int i = m->texture_filter_values
                    ? find(m->texture_filter_values, m->texture_filter_count, m->settings.TextureFilter)
                    : -1;
        const char *l = m->texture_filter_labels[i < 0 ? 0 : i];
        return l ? l : "";
    }
    return m && m->settings.TextureFilter ? "Bilinear" : "Nearest";
}

static int screen_kind_count(const LauncherModel *m)
{
    // The profile's names set the count when present; otherwise the four built-in kinds apply.
    return m->profile && m->profile->screen_kind_names && m->profile->screen_kind_count > 0
               ? m->profile->screen_kind_count
               : 4;
}

void launcher_model_cycle_screen_kind(LauncherModel *m)
{
    if (!m) return;
    int v = m->settings.ScreenKind < 0 ? 0 : m->settings.ScreenKind;
    // Wraps to 0 after the last kind; a negative value counts as 0.
    m->settings.ScreenKind = v + 1 >= screen_kind_count(m) ? 0 : v + 1;
}

const char *launcher_model_screen_kind_label(const LauncherModel *m)
{
    if (!m) return kScreenKindNames[0];
    int i = std::clamp(m->settings.ScreenKind, 0, screen_kind_count(m) - 1);
    if (m->profile && m->profile->screen_kind_names && m->profile->screen_kind_count > 0)
        return m->profile->screen_kind_names[i];
    return kScreenKindNames[i];
}

// Offered only when at least one of the four preset bits is set and an apply callback exists.
int launcher_model_quality_offered(const LauncherModel *m) { return m && (m->quality_mask & 0xF) && m->quality_apply; }

const char *launcher_model_quality_label(int n) { return n >= 0 && n <= 5 ? kQualityNames[n] : ""; }

static int quality_allows(const LauncherModel *m, int n)
{
    // Preset n needs bit n-1 of quality_mask, so a mask of 5 allows Low (1) and High (3) only.
    return launcher_model_quality_offered(m) && n >= 1 && n <= 4 && (m->quality_mask >> (n - 1) & 1);
}

void launcher_model_quality_select(LauncherModel *m, int n)
{
    if (!quality_allows(m, n)) return;
    // The callback writes the preset's values first; the snapshot is taken afterwards, so
    // quality_track compares against exactly what was applied.
    m->quality_apply(n, &m->settings);
    m->settings.QualityPreset = n;
    m->settings.QualityPrevious = n;
    m->quality_snapshot = m->settings;
    m->quality_snapshot_valid = 1;
}

void launcher_model_quality_redetect(LauncherModel *m)
{
    if (!launcher_model_quality_offered(m) || !m->quality_detect) return;
    int n = m->quality_detect(m);
    // A detector result outside 1..4 is ignored, leaving the current preset.
    if (n < 1 || n > 4) return;
    m->quality_detected = n;
    launcher_model_quality_select(m, n);
}

/* The settings a quality preset decides. */
static int quality_differs(const LauncherSettings *a, const LauncherSettings *b)
{
    // Only these fields count, so changing volume or window size keeps a preset in place.
    return a->InternalResolution != b->InternalResolution || a->Supersampling != b->Supersampling ||
           a->RenderThread != b->RenderThread || a->PresentThread != b->PresentThread ||
           a->SmoothMotion != b->SmoothMotion || a->DynamicResolution != b->DynamicResolution ||
           a->DynamicResolutionMin != b->DynamicResolutionMin || a->Antialiasing != b->Antialiasing ||
           a->TextureFilter != b->TextureFilter || a->FmvFilter != b->FmvFilter ||
           a->GeometryCorrection != b->GeometryCorrection || a->PerspectiveTextures != b->PerspectiveTextures ||
           a->FrameInterp != b->FrameInterp || a->FrameInterpFps != b->FrameInterpFps;
}

void launcher_model_quality_track(LauncherModel *m)
{
    // Returns at once unless a named preset (1..4) is active, so after switching to Custom (5),
    // later edits change nothing here.
    if (!launcher_model_quality_offered(m) || m->settings.QualityPreset < 1 || m->settings.QualityPreset > 4) return;
    // Without a snapshot, the current state becomes the reference instead of being judged.
    if (!m->quality_snapshot_valid) {
        m->quality_snapshot = m->settings;
        m->quality_snapshot_valid = 1;
        return;
    }
    if (quality_differs(&m->settings, &m->quality_snapshot)) {
        // The preset being left is kept in QualityPrevious before the row shows Custom.
        m->settings.QualityPrevious = m->settings.QualityPreset;
        m->settings.QualityPreset = 5;
    }
}

void launcher_model_set_shader_path(LauncherModel *m, const char *path)
{
    if (!m || !m->offers_shader) return;
    copy_str(m->settings.Shader, sizeof m->settings.Shader, path);
    // Clearing the path stops here. A non-empty shader sets output method 2 and renderer index 1,
    // with the second renderer's name or an empty one.
    if (!m->settings.Shader[0]) return;
    m->settings.OutputMethod = 2;
    m->settings.RendererIndex = 1;
    const char *second = m->renderer_names && m->renderer_name_count >= 2 ? m->renderer_names[1] : "";
    copy_str(m->settings.Renderer, sizeof m->settings.Renderer, second);
}

void launcher_model_clear_shader_path(LauncherModel *m)
{
    if (m && m->offers_shader) m->settings.Shader[0] = 0;
}

void launcher_model_toggle_scanlines(LauncherModel *m)
{
    if (!m || !m->offers_scanlines) return;
    m->settings.Scanlines = !m->settings.Scanlines;
    // Turning scanlines on with no strength set starts them at 50%.
    if (m->settings.Scanlines && m->settings.ScanlineStrength == 0) m->settings.ScanlineStrength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel *m, int pct)
{
    // Clamped to 1..100, so 0 is never stored here.
    if (m && m->offers_scanlines) m->settings.ScanlineStrength = std::clamp(pct, 1, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel *m)
{
    int v = m ? m->settings.ScanlineStrength : 0;
    // An unset or out-of-range strength reads as 50.
    return v >= 1 && v <= 100 ? v : 50;
}

void launcher_model_toggle_frame_interp(LauncherModel *m)
{
    if (m) m->settings.FrameInterp = !m->settings.FrameInterp;
}

void launcher_model_cycle_interp_fps(LauncherModel *m)
{
    // Steps display refresh, 90, 120, 144, 165, 240 and back; an unlisted rate goes to 90.
    if (m) m->settings.FrameInterpFps = next_in(kInterpFpsTable, 6, m->settings.FrameInterpFps, 90);
}

const char *launcher_model_interp_fps_label(const LauncherModel *m)
{
    static char buf[16];
    int v = m ? m->settings.FrameInterpFps : 0;
    if (v == 0) return "Display refresh";
    snprintf(buf, sizeof buf, "%d fps", v);
    return buf;
}

void launcher_model_toggle_frame_blend(LauncherModel *m)
{
    if (m && m->offers_frame_blend) m->settings.FrameBlend = !m->settings.FrameBlend;
}

void launcher_model_set_run_ahead(LauncherModel *m, int n)
{
    // Run-ahead is clamped to 0..4 frames, the same range restore_defaults enforces.
    if (m && m->offers_run_ahead) m->settings.RunAhead = std::clamp(n, 0, 4);
}

void launcher_model_cycle_fmv_filter(LauncherModel *m)
{
    if (!m || !m->offers_fmv_filter) return;
    int v = m->settings.FmvFilter;
    // Cycles 1 to 4, then back to 1; any other value starts at 1.
    m->settings.FmvFilter = v >= 1 && v <= 3 ? v + 1 : 1;
}

const char *launcher_model_fmv_filter_label(const LauncherModel *m)
{
    // A null model and any value other than 1..3 read as Bicubic.
    switch (m ? m->settings.FmvFilter : 4) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
    }
}

void launcher_model_toggle_skip_fmv(LauncherModel *m)
{
    if (m) m->settings.SkipFmv = !m->settings.SkipFmv;
}

void launcher_model_toggle_turbo_loads(LauncherModel *m)
{
    if (m) m->settings.TurboLoads = !m->settings.TurboLoads;
}

/* ---- Audio, rewind, VSync, language, dead zone ---------------------------- */

void launcher_model_cycle_freq(LauncherModel *m)
{
    // Steps 32040, 32000, 44100, 48000 and back; an unlisted rate becomes 32000.
    if (m) m->settings.AudioFreq = next_in(kFreqTable, 4, m->settings.AudioFreq, 32000);
}

const char *launcher_model_freq_label(const LauncherModel *m)
{
    static char buf[24];
    snprintf(buf, sizeof buf, "%d Hz", m ? m->settings.AudioFreq : 0);
    return buf;
}

void launcher_model_volume_delta(LauncherModel *m, int delta)
{
    // The stored volume is clamped before adding, so 130 plus -10 gives 90, not 100.
    if (m)
        m->settings.Volume = std::clamp(std::clamp(m->settings.Volume, 0, 100) + std::clamp(delta, -100, 100), 0, 100);
}

void launcher_model_toggle_spu_hq(LauncherModel *m)
{
    if (m) m->settings.SpuHq = !m->settings.SpuHq;
}

void launcher_model_toggle_rewind_enabled(LauncherModel *m)
{
    if (m && m->offers_rewind) m->settings.Rewind.Enabled = !m->settings.Rewind.Enabled;
}

void launcher_model_cycle_rewind_depth(LauncherModel *m)
{
    // Falls back to 100 when the stored depth is not among the options.
    if (m && m->offers_rewind)
        m->settings.Rewind.Depth = next_in(kRewindDepthOptions, 4, m->settings.Rewind.Depth, 100);
}

/* The rewind labels show what the game will use: a stored value the game
 * accepts (another launcher or config.ini may have set it) as it is. The
 * depth shows with the time it reaches back at the chosen interval (60.1
 * frames a second); the game holds its moments compact, so an HD pack's
 * larger states keep that reach, and its rewind panel tells when the
 * memory limit keeps fewer. */
const char *launcher_model_rewind_depth_label(const LauncherModel *m)
{
    static char buf[32];
    int depth = launcher_rewind_depth_normalize(m ? m->settings.Rewind.Depth : 0);
    int interval = launcher_rewind_interval_normalize(m ? m->settings.Rewind.Interval : 0);
    // Seconds are depth × interval frames at 60.0988 frames a second: a normalised depth of 100 at
    // interval 30 shows "100 (49.9 s)".
    snprintf(buf, sizeof buf, "%d (%.1f s)", depth, depth * interval / 60.0988);
    return buf;
}

void launcher_model_cycle_rewind_interval(LauncherModel *m)
{
    // Falls back to 30 when the stored interval is not among the options.
    if (m && m->offers_rewind)
        m->settings.Rewind.Interval = next_in(kRewindIntervalOptions, 6, m->settings.Rewind.Interval, 30);
}

const char *launcher_model_rewind_interval_label(const LauncherModel *m)
{
    static char buf[16];
    snprintf(buf, sizeof buf, "%d", launcher_rewind_interval_normalize(m ? m->settings.Rewind.Interval : 0));
    return buf;
}

void launcher_model_set_vsync(LauncherModel *m, int v)
{
    // Only 1, 2 and 3 are stored, which the label reads as On, Off and Adaptive.
    if (m && m->offers_vsync && v >= 1 && v <= 3) m->settings.VSync = v;
}

void launcher_model_toggle_vsync(LauncherModel *m)
{
    // Off toggles to On; On and Adaptive both toggle to Off.
    if (m && m->offers_vsync) m->settings.VSync = m->settings.VSync == 2 ? 1 : 2;
}

void launcher_model_cycle_vsync(LauncherModel *m)
{
    if (!m || !m->offers_vsync) return;
    int v = m->settings.VSync;
    // Cycles On, Off, Adaptive; any other value goes to Off.
    m->settings.VSync = v == 1 ? 2 : v == 2 ? 3 : v == 3 ? 1 : 2;
}

const char *launcher_model_vsync_label(const LauncherModel *m)
{
    int v = m ? m->settings.VSync : 1;
    // Any value other than 2 and 3 reads as On.
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

void launcher_model_cycle_language(LauncherModel *m)
{
    if (!m || !m->language_labels || m->language_count <= 0) return;
    // A negative stored language counts as 0; stepping wraps by the label count.
    int i = m->settings.Language < 0 ? 0 : m->settings.Language;
    m->settings.Language = (i + 1) % m->language_count;
}

const char *launcher_model_language_label(const LauncherModel *m)
{
    if (!m || !m->language_labels || m->language_count <= 0) return "";
    const char *l = m->language_labels[std::clamp(m->settings.Language, 0, m->language_count - 1)];
    return l ? l : "";
}

void launcher_model_cycle_deadzone_pct(LauncherModel *m)
{
    if (!m) return;
    // Snaps down to a multiple of 5 and adds 5, so 23 becomes 25 and 50 wraps to 0. Both players
    // get the same value.
    int v = std::clamp(m->settings.Deadzone, 0, 50) / 5 * 5 + 5;
    if (v > 50) v = 0;
    m->settings.Deadzone = m->settings.DeadzoneP2 = v;
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *m)
{
    static char buf[16];
    snprintf(buf, sizeof buf, "%d%%", std::clamp(m ? m->settings.Deadzone : 0, 0, 50));
    return buf;
}

/* ---- Restoring defaults ---------------------------------------------------- */

int launcher_model_can_restore_defaults(const LauncherModel *m) { return m && m->has_defaults; }

void launcher_model_request_restore_defaults(LauncherModel *m)
{
    // Only opens the confirmation; settings change in launcher_model_restore_defaults.
    if (m && m->has_defaults) m->restore_defaults_open = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel *m)
{
    if (m) m->restore_defaults_open = 0;
}

/* The rewind values pass the same normalisation as at initialisation, so a
 * default the game accepts is restored as it is. */
void launcher_model_restore_defaults(LauncherModel *m)
{
    // The whole settings copy is replaced; RunAhead is clamped as launcher_model_set_run_ahead
    // would, and the confirmation closes.
    if (!m || !m->has_defaults) return;
    m->settings = m->defaults;
    m->settings.Rewind.Depth = launcher_rewind_depth_normalize(m->settings.Rewind.Depth);
    m->settings.Rewind.Interval = launcher_rewind_interval_normalize(m->settings.Rewind.Interval);
    m->settings.RunAhead = std::clamp(m->settings.RunAhead, 0, 4);
    m->restore_defaults_open = 0;
}
