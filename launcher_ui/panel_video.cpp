/* panel_video.cpp - the display card of the settings page.
 *
 * Each row is gated by an offer flag the descriptor copied into the model;
 * the offers, and the checkbox rows drawn from them, are the table of
 * video_rows.h, from which the card also decides whether it grows and
 * which layout it takes. A checkbox shows a copy of its settings value and
 * only a click calls the model's toggle, combos store their result through
 * the model's setter every frame, and a few render-pipeline words are
 * written directly. The rewind rows read the switch after this frame's
 * click, so they grey out in the same frame it is turned off. VSync offers
 * only the modes the game keeps (Adaptive only when the descriptor says
 * so). */
#include "launcher_ui/panel_video.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/file_picking.h"
#include "launcher/media_extras.h"
#include "launcher/settings_access.h"
#include "launcher/video_rows.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/launcher_panels.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/panel_helpers.h"
#include "launcher_ui/shader_row.h"

// Window scale entries, each value being the factor itself. scale_row passes a count of 10, so its
// combo lists only 1x through 10x even though the table holds 16 entries.
const SettingsChoice kScaleChoices[16] = {{1, "1x"},   {2, "2x"},   {3, "3x"},   {4, "4x"},   {5, "5x"},   {6, "6x"},
                                          {7, "7x"},   {8, "8x"},   {9, "9x"},   {10, "10x"}, {11, "11x"}, {12, "12x"},
                                          {13, "13x"}, {14, "14x"}, {15, "15x"}, {16, "16x"}};
// Fullscreen modes, keyed by the value stored in settings.Fullscreen. scale_row treats 0 as
// windowed when it decides whether to ask for the fitting scale.
const SettingsChoice kFullscreenChoices[3] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
// Run-ahead depth in frames, with 0 meaning off. run_ahead_row passes the chosen value straight to
// launcher_model_set_run_ahead.
const SettingsChoice kRunAheadChoices[5] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};

// Labels in the tables stay untranslated and are passed through launcher_i18n_text only when
// drawn, so the tables can be plain constants.
static const char *T(const char *s) { return launcher_i18n_text(s); }

static ImVec4 v4(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Shows the translated text as a fitted tooltip for the item just drawn, once the pointer has
// rested on it for ImGui's normal delay. when_disabled lets items inside BeginDisabled (Re-detect,
// the disabled FMV button, the render-pipeline children) still count as hovered.
static void tip(const char *text, bool when_disabled = false)
{
    ImGuiHoveredFlags f = ImGuiHoveredFlags_DelayNormal | (when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0);
    if (ImGui::IsItemHovered(f)) fitted_tooltip("%s", T(text));
}

// Aligning to frame padding puts the label on the same baseline as the framed control that follows
// it on the line.
void launcher_ui_settings_row_label(const char *label, const LauncherTheme &th)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(th.text_muted), "%s", T(label));
}

// The first SameLine(0,0) returns to the label's line so the available width can be measured after
// it. The second moves right by that width minus reserve, so the control ends at the right edge.
// The move is never less than th.space_m, so a long label keeps a gap. Example: 400 left and
// reserve 150 gives an offset of 250.
void launcher_ui_settings_row_control(float reserve, const LauncherTheme &th)
{
    ImGui::SameLine(0, 0);
    float x = ImGui::GetContentRegionAvail().x - reserve;
    ImGui::SameLine(0, x > th.space_m ? x : th.space_m);
}

/* A checkbox row: shows the value, calls toggle on a click; the value
 * after this frame's click. */
static bool check_row(const char *label, const LauncherTheme &th, const char *id, int value, LauncherModel *m,
                      void (*toggle)(LauncherModel *))
{
    launcher_ui_settings_row_label(label, th);
    launcher_ui_settings_row_control(ImGui::GetFrameHeight(), th);
    // The checkbox edits a local copy, so the settings value changes only through toggle.
    // Returning v hands the caller the state after this frame's click, which the rewind rows use
    // to grey out their children at once.
    bool v = value != 0;
    if (ImGui::Checkbox(id, &v)) toggle(m);
    return v;
}

/* A checkbox over a settings word written directly. */
static void word_row(const char *label, const LauncherTheme &th, const char *id, int *word, float reserve)
{
    launcher_ui_settings_row_label(label, th);
    launcher_ui_settings_row_control(reserve, th);
    // Writes 1 or 0 straight into the settings word, with no model call. Any nonzero stored value
    // shows as checked.
    bool v = *word != 0;
    if (ImGui::Checkbox(id, &v)) *word = v ? 1 : 0;
}

// The button is w wide and 30 tall, and the row reserves exactly w, so it ends flush with the
// right edge. Returns true on this frame's click.
static bool button_row(const char *label, const LauncherTheme &th, const char *text, float w = 150)
{
    launcher_ui_settings_row_label(label, th);
    launcher_ui_settings_row_control(w, th);
    return ImGui::Button(text, ImVec2(w, 30));
}

/* A combo of the card whose list hugs its entries (the page's wide window
 * padding would leave an empty row above the first and below the last)
 * and shows them all. */
static bool list_combo(const char *id, const char *preview, const LauncherTheme &th)
{
    // The popup window begins inside BeginCombo, so the narrower padding only has to be in force
    // for that call. It is popped straight after so it does not reach the entries.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ImGui::GetStyle().FramePadding.x, th.space_s));
    // HeightLarge raises the popup's height limit so these short lists show every entry without
    // scrolling.
    bool open = ImGui::BeginCombo(id, preview, ImGuiComboFlags_HeightLarge);
    ImGui::PopStyleVar();
    return open;
}

// Returns the value picked this frame, or current when nothing is picked, so callers can hand the
// result to a model setter every frame without changing anything.
int settings_combo_row(const char *label, const LauncherTheme &th, const char *id, const SettingsChoice *choices,
                       int count, int current)
{
    // The preview is the label whose value equals current. It stays empty when none does, for
    // example a stored scale of 12 against the ten entries scale_row offers.
    const char *preview = "";
    for (int i = 0; i < count; ++i)
        if (choices[i].value == current) {
            preview = T(choices[i].label);
            break;
        }
    launcher_ui_settings_row_label(label, th);
    launcher_ui_settings_row_control(150, th);
    ImGui::SetNextItemWidth(150);
    int result = current;
    if (list_combo(id, preview, th)) {
        for (int i = 0; i < count; ++i) {
            // PushID(i) keeps entries apart even when two translated labels come out the same.
            ImGui::PushID(i);
            // list_entry makes the current value the list's default focus, so opening the combo
            // with keys or pad lands on it.
            if (list_entry(T(choices[i].label), choices[i].value == current)) result = choices[i].value;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return result;
}

// Fills the caller's three-slot array with stored VSync values: 2 for off, 1 for on, and 3 for
// adaptive only when the model offers it. Returns how many slots were filled. A null model gets
// the two basic modes.
int launcher_ui_video_vsync_choices(const LauncherModel *m, SettingsChoice out[3])
{
    out[0] = {2, "Off"};
    out[1] = {1, "On"};
    if (m && m->offers_vsync_adaptive) {
        out[2] = {3, "Adaptive"};
        return 3;
    }
    return 2;
}

/* Where a checkbox row of the table is drawn: after the row its place names
 * (NONE: not in this layout). */
enum VideoPlace {
    // A checkbox row whose compact place is NONE is left out of the compact layout. That also
    // makes its offer call for the full layout (see VIDEO_OFFER_CHECK).
    VIDEO_PLACE_NONE,
    VIDEO_PLACE_SCALE,
    VIDEO_PLACE_ASPECT,
    VIDEO_PLACE_FILTER,
    VIDEO_PLACE_FMV,
    VIDEO_PLACE_VSYNC
};
// Tokens that the table's OWN rows use to name their layouts. An OWN row marked FULL makes its
// offer switch the card to the full layout.
enum { VIDEO_LAYOUTS_FULL, VIDEO_LAYOUTS_BOTH };

/* The table's offers, and whether an offer alone calls for the full layout. */
struct VideoOffer {
    // Member pointer to the model's offer flag, read as m->*offer.
    uint8_t LauncherModel::*offer;
    // True when this offer alone is enough for full_layout to pick the full layout.
    bool full;
};
// X-macro expansion for a checkbox row: its offer needs the full layout exactly when the row has
// no place in the compact one. The row's other arguments are dropped here.
#define VIDEO_OFFER_CHECK(label, game, model, id, field, toggle, full, compact, ...)                                   \
    {&LauncherModel::model, VIDEO_PLACE_##compact == VIDEO_PLACE_NONE},
// For rows drawn by their own code rather than by check_rows, the row's layouts token decides.
#define VIDEO_OFFER_OWN(label, game, model, layouts)                                                                   \
    {&LauncherModel::model, VIDEO_LAYOUTS_##layouts == VIDEO_LAYOUTS_FULL},
// One entry per row of LAUNCHER_VIDEO_ROWS, checkbox and own rows alike, in table order.
static constexpr VideoOffer VIDEO_OFFERS[] = {LAUNCHER_VIDEO_ROWS(VIDEO_OFFER)};
#undef VIDEO_OFFER_CHECK
#undef VIDEO_OFFER_OWN

/* The table's checkbox rows. */
struct VideoCheck {
    // Untranslated row label; check_row translates it through launcher_ui_settings_row_label.
    const char *label;
    uint8_t LauncherModel::*offer;
    const char *id;
    // Member pointer to the int settings field, read only for display as m->settings.*field.
    // Changes go through toggle.
    int LauncherSettings::*field;
    void (*toggle)(LauncherModel *);
    // The row's place in each layout. full must never be NONE (checked below); compact may be.
    VideoPlace full, compact;
    // Tooltip text, or null when the row has none.
    const char *tip;
};
#define VIDEO_CHECK_CHECK(label, game, model, id, field, toggle, full, compact, tip)                                   \
    {label, &LauncherModel::model, id, &LauncherSettings::field, toggle, VIDEO_PLACE_##full, VIDEO_PLACE_##compact,    \
     tip},
// Own rows expand to nothing here, so VIDEO_CHECKS holds only checkbox rows.
#define VIDEO_CHECK_OWN(...)
static constexpr VideoCheck VIDEO_CHECKS[] = {LAUNCHER_VIDEO_ROWS(VIDEO_CHECK)};
#undef VIDEO_CHECK_CHECK
#undef VIDEO_CHECK_OWN

// Being constexpr lets the static_assert walk the table at compile time. A row without a full
// place would never be drawn in the full layout.
static constexpr bool checks_placed()
{
    for (const VideoCheck &r : VIDEO_CHECKS)
        if (r.full == VIDEO_PLACE_NONE) return false;
    return true;
}
static_assert(checks_placed(), "a checkbox row of the video table needs a place in the full layout");

/* Any offer of the table (of those that call for the full layout when
 * full_only). */
static bool offered(const LauncherModel *m, bool full_only)
{
    // Stops at the first set flag that qualifies. With full_only false, any set flag counts.
    for (const VideoOffer &o : VIDEO_OFFERS)
        if (m->*o.offer && (o.full || !full_only)) return true;
    return false;
}

/* The offered checkbox rows of a place in one layout. */
static void check_rows(LauncherModel *m, const LauncherTheme &th, bool compact, VideoPlace place)
{
    for (const VideoCheck &r : VIDEO_CHECKS) {
        // Rows are drawn in table order, so within one place they appear in video_rows.h order. A
        // row whose offer flag is zero is skipped.
        if ((compact ? r.compact : r.full) != place || !(m->*r.offer)) continue;
        check_row(r.label, th, r.id, m->settings.*r.field, m, r.toggle);
        if (r.tip) tip(r.tip);
    }
}

// True when anything beyond the base rows is on offer: any table offer, a renderer choice, aspect
// labels or an aspect mask, or display layouts. panel_video_draw uses this to give the card an
// auto-sized height.
bool video_card_grows(const LauncherModel *m)
{
    return offered(m, false) || launcher_model_renderer_offered(m) || (m->aspect_labels && m->aspect_label_count > 0) ||
           m->aspect_mask || m->layout_label_count > 0;
}

// Only offers marked full, or a renderer choice, select the full layout. The other reasons for
// growing still leave the card compact.
static bool full_layout(const LauncherModel *m) { return offered(m, true) || launcher_model_renderer_offered(m); }

void draw_aspect_row(LauncherModel *m, const LauncherTheme &th)
{
    // Uses the same aspect test as video_card_grows, so the row appears exactly when it made the
    // card grow.
    if (!((m->aspect_labels && m->aspect_label_count > 0) || m->aspect_mask)) return;
    // Reserves the 180-pixel button plus, when the EXPERIMENTAL tag follows, its text width and
    // 8-pixel gap, so button and tag together end at the right edge.
    float reserve = 180;
    if (m->aspect_experimental) reserve += ImGui::CalcTextSize(T("EXPERIMENTAL")).x + 8;
    // A non-empty aspect_texts[0] replaces the default row label; aspect_texts[1], when non-empty,
    // becomes the button's tooltip.
    launcher_ui_settings_row_label(m->aspect_texts[0] && m->aspect_texts[0][0] ? m->aspect_texts[0] : "Aspect ratio",
                                   th);
    launcher_ui_settings_row_control(reserve, th);
    char id[160];
    // The "###aspect_ratio" suffix fixes the ID, so the button keeps its focus when its label
    // changes after a click.
    snprintf(id, sizeof id, "%s###aspect_ratio", launcher_model_aspect_label(m));
    if (ImGui::Button(id, ImVec2(180, 30))) launcher_model_cycle_aspect(m);
    if (m->aspect_texts[1] && m->aspect_texts[1][0] && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
        fitted_tooltip("%s", m->aspect_texts[1]);
    if (m->aspect_experimental) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(v4(th.warn), "%s", T("EXPERIMENTAL"));
    }
}

/* The window scale, and under it, when the window is not full screen and the
 * scale is larger than the screen holds, the scale the window opens at. */
static void scale_row(LauncherModel *m, const LauncherTheme &th)
{
    // A stored scale below 2, including 0 or a negative value, is shown as 1x.
    int cur = m->settings.WindowScale < 2 ? 1 : m->settings.WindowScale;
    // The combo result goes to the setter every frame. When nothing is picked it is cur, so a
    // stored value below 2 is passed back as 1.
    launcher_model_set_scale(m, settings_combo_row("Window scale", th, "##window_scale", kScaleChoices, 10, cur));
    // fit is asked for only when the model has the callback and the window is not full screen,
    // given the crop setting; 0 otherwise. Example: fit 3 with WindowScale 5 gives a note saying
    // the window opens at 3x.
    int fit = m->window_scale_fit && m->settings.Fullscreen == 0 ? m->window_scale_fit(m->settings.CropSides) : 0;
    // No note when the fitting scale is unknown or the chosen scale already fits.
    if (fit <= 0 || m->settings.WindowScale <= fit) return;
    char note[160];
    snprintf(note, sizeof note, T("Larger than this screen holds: the window opens at %dx, the largest that fits."),
             fit);
    // A wrap position of 0 wraps the note at the right edge of the content region.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(v4(th.text_muted), "%s", note);
    ImGui::PopTextWrapPos();
}

static void fullscreen_row(LauncherModel *m, const LauncherTheme &th)
{
    launcher_model_set_fullscreen(
        m, settings_combo_row("Fullscreen", th, "##fullscreen", kFullscreenChoices, 3, m->settings.Fullscreen));
}

static void layout_row(LauncherModel *m, const LauncherTheme &th)
{
    // The Screen layout button appears only when the model has display layout labels.
    if (m->layout_label_count <= 0) return;
    char id[160];
    snprintf(id, sizeof id, "%s###screen_layout", launcher_model_display_layout_label(m));
    if (button_row("Screen layout", th, id, 180)) launcher_model_cycle_display_layout(m);
}

static void run_ahead_row(LauncherModel *m, const LauncherTheme &th)
{
    if (!m->offers_run_ahead) return;
    launcher_model_set_run_ahead(
        m, settings_combo_row("Run-ahead", th, "##run_ahead", kRunAheadChoices, 5, m->settings.RunAhead));
    tip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
        "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
        "netplay,\nwhere a peer's input cannot be predicted.");
}

static void quality_row(LauncherModel *m, const LauncherTheme &th)
{
    launcher_model_quality_track(m);
    LauncherSettings &s = m->settings;
    launcher_ui_settings_row_label("Graphics preset", th);
    // Reserves the 110-pixel combo, the space_s gap and the 92-pixel Re-detect button on one line.
    launcher_ui_settings_row_control(th.space_s + 110 + 92, th);
    ImGui::SetNextItemWidth(110);
    // Preset 0 previews as Detected. Values 1 to 4 are the presets, and 5 is Custom.
    const char *preview = s.QualityPreset == 0 ? T("Detected") : launcher_model_quality_label(s.QualityPreset);
    if (list_combo("##quality_preset", preview, th)) {
        for (int n = 1; n <= 4; ++n) {
            // Bit n-1 of quality_mask offers preset n. Example: a mask of 0b0101 lists presets 1
            // and 3 only.
            if (!(m->quality_mask >> (n - 1) & 1)) continue;
            char label[96];
            if (n == m->quality_detected)
                snprintf(label, sizeof label, "%s (%s)", launcher_model_quality_label(n), T("detected"));
            else snprintf(label, sizeof label, "%s", launcher_model_quality_label(n));
            ImGui::PushID(n);
            if (list_entry(label, s.QualityPreset == n)) launcher_model_quality_select(m, n);
            ImGui::PopID();
        }
        // Custom is listed only while the preset is 5, and disabled, so it shows the state but
        // cannot be picked.
        if (s.QualityPreset == 5) {
            ImGui::BeginDisabled();
            ImGui::Selectable(T("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    tip("Sets every graphics option below for your hardware.\nChange any of them and the preset becomes "
        "Custom;\nyour choices are then kept until you pick a preset again.\nDynamic resolution still steps down "
        "if a frame runs late.");
    ImGui::SameLine(0, th.space_s);
    // Re-detect is disabled without a quality_detect callback. Its tip passes true so the tooltip
    // still shows while it is disabled.
    ImGui::BeginDisabled(!m->quality_detect);
    if (ImGui::Button(T("Re-detect"), ImVec2(92, 0))) launcher_model_quality_redetect(m);
    ImGui::EndDisabled();
    tip("Detect this computer again and apply the preset it suits.", true);
    const char *text = m->quality_texts[0];
    // The detection line appears only when quality_texts[0] is non-empty. It is prefixed with the
    // detected preset's name when quality_detected is 1 to 4.
    if (text && text[0]) {
        char line[512];
        if (m->quality_detected >= 1 && m->quality_detected <= 4)
            snprintf(line, sizeof line, "%s %s: %s", T("Detected"), launcher_model_quality_label(m->quality_detected),
                     text);
        else snprintf(line, sizeof line, "%s", text);
        ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
        ImGui::TextWrapped("%s", line);
        // The Custom origin line needs a remembered preset in 1 to 4.
        if (s.QualityPreset == 5 && s.QualityPrevious >= 1 && s.QualityPrevious <= 4)
            ImGui::TextWrapped("%s %s", T("Custom, based on"), launcher_model_quality_label(s.QualityPrevious));
        ImGui::PopStyleColor();
    }
}

static void muted_wrapped(const LauncherTheme &th, const char *text)
{
    // Draws nothing for a null or empty text, so callers can pass model notes unchecked.
    if (!text || !text[0]) return;
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

static const char *dynres_label(int v)
{
    // Any value other than 1440, 1080 or 1 reads as 720p. The result is also compared with the
    // kMin labels to mark the current entry.
    return v == 1440 ? "1440p" : v == 1080 ? "1080p" : v == 1 ? "Native" : "720p";
}

static void draw_full_layout(LauncherModel *m, const LauncherTheme &th)
{
    LauncherSettings &s = m->settings;
    char id[192];
    // When the model offers window sizes, a cycling button takes the scale combo's place.
    if (m->offers_window_size) {
        snprintf(id, sizeof id, "%s###window_size", launcher_model_window_size_label(m));
        if (button_row("Window size", th, id)) launcher_model_cycle_window_size(m);
    } else {
        scale_row(m, th);
    }
    check_rows(m, th, false, VIDEO_PLACE_SCALE);
    if (launcher_model_renderer_offered(m)) {
        launcher_ui_settings_row_label("Renderer", th);
        launcher_ui_settings_row_control(150, th);
        ImGui::SetNextItemWidth(150);
        if (list_combo("##renderer", launcher_model_renderer_label(m), th)) {
            for (int i = 0, n = launcher_model_renderer_count(m); i < n; ++i) {
                const char *label = launcher_model_renderer_label_at(m, i);
                // Entries with a null or empty label are skipped but keep their index, so the
                // index passed to launcher_model_set_renderer matches the model's list.
                if (!label || !label[0]) continue;
                ImGui::PushID(i);
                if (list_entry(label, s.RendererIndex == i)) launcher_model_set_renderer(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) fitted_tooltip("%s", launcher_model_renderer_label(m));
        muted_wrapped(th, launcher_model_renderer_note(m));
    }
    if (launcher_model_internal_resolution_offered(m)) {
        launcher_ui_settings_row_label("Internal resolution", th);
        launcher_ui_settings_row_control(150, th);
        ImGui::SetNextItemWidth(150);
        if (list_combo("##internal_resolution", launcher_model_internal_resolution_label(m), th)) {
            // The current index is read once when the list opens and compared with each entry's
            // index.
            int cur = launcher_model_internal_resolution_index(m);
            for (int i = 0, n = launcher_model_internal_resolution_count(m); i < n; ++i) {
                const char *label = launcher_model_internal_resolution_label_at(m, i);
                if (!label || !label[0]) continue;
                ImGui::PushID(i);
                if (list_entry(label, cur == i)) launcher_model_set_internal_resolution(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        tip("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch "
            "display uses your monitor's full resolution.\nApplies when the game starts.\nNetplay: your view only; "
            "other players are unaffected.");
        muted_wrapped(th, launcher_model_internal_resolution_note(m));
    } else if (m->offers_supersampling) {
        snprintf(id, sizeof id, "%s###supersampling", launcher_model_supersampling_label(m));
        if (button_row("Supersampling", th, id)) launcher_model_cycle_supersampling(m);
        tip("Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality "
            "via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
    }
    // Dynamic resolution is offered only with renderer index 1 and an internal resolution other
    // than 1.
    if (m->offers_dynamic_resolution && s.RendererIndex == 1 && s.InternalResolution != 1) {
        word_row("Dynamic resolution", th, "##dynamic_resolution", &s.DynamicResolution, 150);
        tip("Steps down when the game misses frame budgets, then returns to full resolution when there is room.");
    }
    // Lowest resolution follows the stored switch alone, so it still shows when the row above is
    // hidden.
    if (s.DynamicResolution) {
        static const SettingsChoice kMin[4] = {{1, "Native"}, {720, "720p"}, {1080, "1080p"}, {1440, "1440p"}};
        const char *cur = dynres_label(s.DynamicResolutionMin);
        launcher_ui_settings_row_label("Lowest resolution", th);
        launcher_ui_settings_row_control(150, th);
        ImGui::SetNextItemWidth(150);
        if (list_combo("##dynamic_resolution_min", T(cur), th)) {
            for (const SettingsChoice &c : kMin)
                if (list_entry(T(c.label), !strcmp(cur, c.label))) s.DynamicResolutionMin = c.value;
            ImGui::EndCombo();
        }
    }
    fullscreen_row(m, th);
    layout_row(m, th);
    draw_aspect_row(m, th);
    // Exactly one filter row is drawn: scaling filter, texture filtering, or the linear checkbox,
    // in that order of preference.
    if (m->offers_sharp_fractional) {
        if (button_row("Scaling filter", th, launcher_model_scaling_filter_label(m)))
            launcher_model_cycle_scaling_filter(m);
    } else if (m->offers_texture_filter) {
        if (button_row("Texture filtering", th, launcher_model_texture_filter_label(m)))
            launcher_model_toggle_texture_filter(m);
    } else {
        check_row("Linear filtering", th, "##filter", s.LinearFiltering, m, launcher_model_toggle_filter);
    }
    check_rows(m, th, false, VIDEO_PLACE_FILTER);
    if (m->offers_antialiasing) {
        snprintf(id, sizeof id, "%s###antialiasing", launcher_model_aa_label(m));
        if (button_row("Antialiasing", th, id)) launcher_model_cycle_aa(m);
    }
    if (m->offers_fmv_filter) {
        // With antialiasing offered but off, FMV filtering shows a disabled Nearest button in
        // place of the cycling one.
        if (m->offers_antialiasing && s.Antialiasing == 0) {
            launcher_ui_settings_row_label("FMV filtering", th);
            launcher_ui_settings_row_control(150, th);
            ImGui::BeginDisabled();
            ImGui::Button(T("Nearest"), ImVec2(150, 30));
            ImGui::EndDisabled();
            tip("Antialiasing is off, so video is presented with hard pixels.", true);
        } else {
            snprintf(id, sizeof id, "%s###fmv_filter", launcher_model_fmv_filter_label(m));
            if (button_row("FMV filtering", th, id)) launcher_model_cycle_fmv_filter(m);
        }
    }
    check_rows(m, th, false, VIDEO_PLACE_FMV);
    draw_shader_row(m, th);
    if (m->offers_perspective_textures) {
        check_row("Perspective textures", th, "##persptex", s.PerspectiveTextures, m,
                  launcher_model_toggle_perspective_texturing);
        // Hovered with no delay, unlike rows that use tip.
        if (ImGui::IsItemHovered())
            fitted_tooltip("%s", T("Interpolates textures with perspective, which stops large floors and walls "
                                   "from warping as the camera moves.\n\nApplied only to polygons the runtime can "
                                   "prove came from the 3D pipeline, so 2D art and menus are left alone."));
    }
    if (m->offers_screen_model)
        if (button_row("Screen model", th, launcher_model_screen_kind_label(m), 220))
            launcher_model_cycle_screen_kind(m);
    if (m->offers_scanlines) {
        launcher_ui_settings_row_label("Scanlines", th);
        // Scanlines sits a space_m gap after its label instead of being right-aligned like the
        // other controls.
        ImGui::SameLine(0, th.space_m);
        bool v = s.Scanlines != 0;
        if (ImGui::Checkbox("##scanlines", &v)) launcher_model_toggle_scanlines(m);
        tip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
            "cleanest when the\nwindow is at least twice the console's line count tall.");
        if (s.Scanlines) {
            launcher_ui_settings_row_label("Scanline strength", th);
            ImGui::SameLine(0, th.space_m);
            ImGui::SetNextItemWidth(150);
            int pct = launcher_model_scanline_strength_pct(m);
            // The slider runs from 1 to 100 percent and stores through the model only on a frame
            // where it changed.
            if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%"))
                launcher_model_set_scanline_strength_pct(m, pct);
        }
    }
    // Frame interpolation is hidden with renderer index 0. The presentation target row shows only
    // while interpolation is on.
    if (m->offers_frame_interp && s.RendererIndex != 0) {
        check_row("Frame interpolation", th, "##fi", s.FrameInterp, m, launcher_model_toggle_frame_interp);
        if (s.FrameInterp && button_row("Presentation target", th, launcher_model_interp_fps_label(m)))
            launcher_model_cycle_interp_fps(m);
    }
    if (m->offers_vsync) {
        SettingsChoice modes[3];
        int n = launcher_ui_video_vsync_choices(m, modes);
        launcher_ui_settings_row_label("VSync", th);
        launcher_ui_settings_row_control(150, th);
        ImGui::SetNextItemWidth(150);
        if (list_combo("##vsync_mode", T(launcher_model_vsync_label(m)), th)) {
            for (int i = 0; i < n; ++i)
                if (list_entry(T(modes[i].label), s.VSync == modes[i].value))
                    launcher_model_set_vsync(m, modes[i].value);
            ImGui::EndCombo();
        }
        if (m->offers_vsync_adaptive)
            tip("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
                "display latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below "
                "the refresh rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off "
                "does not run the game fast.");
        else
            tip("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
                "display latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, "
                "so Off does not run the game fast.");
    }
    check_rows(m, th, false, VIDEO_PLACE_VSYNC);
    if (m->offers_rewind) {
        bool on =
            check_row("Rewind", th, "##rewind_enabled", s.Rewind.Enabled, m, launcher_model_toggle_rewind_enabled);
        tip("Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the stored "
            "history.");
        ImGui::BeginDisabled(!on);
        snprintf(id, sizeof id, "%s###rewind_depth", launcher_model_rewind_depth_label(m));
        if (button_row("Rewind buffer", th, id)) launcher_model_cycle_rewind_depth(m);
        tip("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
            "memory.\nTakes effect on the next launch.");
        snprintf(id, sizeof id, "%s###rewind_interval", launcher_model_rewind_interval_label(m));
        if (button_row("Rewind interval", th, id)) launcher_model_cycle_rewind_interval(m);
        tip("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nSmaller intervals give finer control when "
            "choosing a moment.\nTakes effect on the next launch.");
        ImGui::EndDisabled();
    }
    run_ahead_row(m, th);
    if (m->offers_hdpack_toggle) {
        bool v = s.HdPackEnabled != 0;
        if (ImGui::Checkbox(T("HD textures"), &v)) launcher_model_toggle_hdpack(m);
        ImGui::SameLine(0, 14);
        const char *dir = s.HdPackDir;
        const char *name = dir;
        // name is the part after the last slash or backslash that has something after it, so a
        // trailing separator is kept. Example: "packs/hd/" gives "hd/".
        for (const char *p = dir; *p; ++p)
            if ((*p == '/' || *p == '\\') && p[1]) name = p + 1;
        char shown[512];
        // Left elision keeps the end of the name, trimmed to the width left on the line.
        elide_left(dir[0] ? name : T("(none selected)"), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(v4(th.text_muted), "%s", shown);
        if (dir[0] && ImGui::IsItemHovered()) fitted_tooltip("%s", dir);
    }
}

static void draw_compact_layout(LauncherModel *m, const LauncherTheme &th)
{
    LauncherSettings &s = m->settings;
    scale_row(m, th);
    if (launcher_model_render_pipeline_offered(m)) {
        // The render-pipeline words are written directly through word_row, not through model
        // toggles.
        word_row("Render thread", th, "##render_thread", &s.RenderThread, 150);
        tip("Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see "
            "stutter or glitches. Applies at next launch.");
        // Present thread and Smooth motion are greyed out while the model reports the pipeline's
        // children as not enabled. Their tips pass true so they still explain why.
        ImGui::BeginDisabled(!launcher_model_render_pipeline_children_enabled(m));
        word_row("Present thread", th, "##present_thread", &s.PresentThread, 150);
        tip("Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds "
            "Render thread. Applies at next launch.",
            true);
        word_row("Smooth motion", th, "##frame_generation", &s.SmoothMotion, 150);
        tip("Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one "
            "frame of delay. Needs Render thread. Applies at next launch.",
            true);
        ImGui::EndDisabled();
    }
    fullscreen_row(m, th);
    layout_row(m, th);
    draw_aspect_row(m, th);
    check_rows(m, th, true, VIDEO_PLACE_ASPECT);
    if (m->offers_sharp_fractional) {
        if (button_row("Scaling filter", th, launcher_model_scaling_filter_label(m), 180))
            launcher_model_cycle_scaling_filter(m);
    } else {
        check_row("Linear filtering", th, "##filter", s.LinearFiltering, m, launcher_model_toggle_filter);
    }
    check_rows(m, th, true, VIDEO_PLACE_FILTER);
    run_ahead_row(m, th);
    if (m->offers_vsync) {
        // Any stored VSync other than 2 (off) shows as checked. The click toggles through the
        // model.
        check_row("VSync", th, "##vsync", s.VSync != 2, m, launcher_model_toggle_vsync);
        tip("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
            "display latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so "
            "Off does not run the game fast.");
    }
    draw_shader_row(m, th);
    if (m->offers_hdpack_toggle) {
        bool v = s.HdPackEnabled != 0;
        if (ImGui::Checkbox(T("HD texture pack"), &v)) launcher_model_toggle_hdpack(m);
        ImGui::SameLine(0, 14);
        // The width left after the 78-pixel Browse button and a space_s gap, never less than 50.
        float w = ImGui::GetContentRegionAvail().x - 78 - th.space_s;
        char shown[512];
        elide_left(s.HdPackDir[0] ? s.HdPackDir : T("(not set)"), w > 50 ? w : 50, shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(v4(th.text_muted), "%s", shown);
        launcher_ui_settings_row_control(78, th);
        if (ImGui::Button(T("Browse"), ImVec2(78, 30)))
            ui_pick_folder(m, T("Select HD pack folder (contains hires.txt)"), [m](const char *path) {
                // The chosen path is stored only when it is non-null.
                if (path) launcher_model_set_hdpack_dir(m, path);
            });
    }
}

void draw_display_controls(LauncherModel *m, const LauncherTheme &th)
{
    eyebrow_tracked("DISPLAY");
    // The graphics preset row comes first in both layouts.
    if (launcher_model_quality_offered(m)) quality_row(m, th);
    if (full_layout(m)) draw_full_layout(m, th);
    else draw_compact_layout(m, th);
}

void panel_video_draw(LauncherModel *m, const LauncherTheme *theme)
{
    if (!m) return;
    // A null theme falls back to the running theme g_th.
    const LauncherTheme &th = theme ? *theme : g_th;
    bool two = g_settings_two_col;
    // The card also grows when the settings page is in one column.
    bool grows = video_card_grows(m) || !two;
    // A growing card sizes its height to its content and may scroll. Otherwise it fills the space
    // given, with no scrollbar or wheel scrolling. NavFlattened lets keyboard and pad navigation
    // cross into the child as if it were part of the parent window.
    bool open = grows ? ImGui::BeginChild("disp", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                                          ImGuiWindowFlags_NavFlattened)
                      : ImGui::BeginChild("disp", ImVec2(0, 0), ImGuiChildFlags_Border,
                                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                              ImGuiWindowFlags_NavFlattened);
    if (open) draw_display_controls(m, th);
    // EndChild runs whether or not BeginChild returned true, as ImGui requires.
    ImGui::EndChild();
}
