/* controller_config.cpp - the controller configuration page on Dear ImGui:
 * a stack of bordered cards that size to their content (source, mouse,
 * motion, 3D camera, bindings, Zapper, host shortcuts), each drawn only when
 * it applies to the console and the player. The NES takes the generic
 * bindings grid; the other consoles' pad profiles, controller pak and
 * PlayStation grids are consoles/controller_config_consoles.cpp. The page
 * starts captures in the model; the loop's capture routing completes them.
 * Auto Map is the page's own state: the buttons armed so far in the running
 * pass and its player. */
#include "launcher_ui/controller_config.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/binds_layer.h"
#include "launcher/consoles/controller_paks.h"
#include "launcher/input_capture.h"
#include "launcher/launcher_platform.h"
#include "launcher/media_extras.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_loop.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/consoles/controller_config_consoles.h"
#include "launcher_ui/panel_controller.h"
#include "launcher_ui/panel_helpers.h"
#include "mods/mod_provider.h"

// Twelve camera action names, read by the same row index as kPadDefaults and the model's
// camera_key_labels in camera_card, so the three must keep the same order.
static const char *const kActionLabels[12] = {"Look up",         "Look down",      "Look left",  "Look right",
                                              "Roll left",       "Roll right",     "Zoom in",    "Zoom out",
                                              "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Display text only for the camera table's third column. A "-" row has no gamepad default; the
// first four rows match the first four actions in kActionLabels.
static const char *const kPadDefaults[12] = {"Right stick up",
                                             "Right stick down",
                                             "Right stick left",
                                             "Right stick right",
                                             "-",
                                             "-",
                                             "-",
                                             "-",
                                             "-",
                                             "-",
                                             "-",
                                             "-"};

/* Auto Map: buttons armed so far and the player of the run; -1 idle. */
static int s_auto_index = -1, s_auto_player = -1;

// True only on the controller view while a run is in progress for the player now being configured.
// A run started for another player reads as not running here, though the statics keep its state.
int launcher_ui_controller_auto_map_running(const LauncherModel *m)
{
    return m && m->view == LAUNCHER_VIEW_CONTROLLER && s_auto_index >= 0 && s_auto_player == m->config_player;
}
// Copies a theme colour into Dear ImGui's vector form, channel by channel.
static ImVec4 col(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
// Every user-visible string on this page goes through launcher_i18n_text before it is drawn or
// measured.
static const char *tr(const char *text) { return launcher_i18n_text(text); }

// False when there is no profile or the profile has no id, so callers need no null checks of their
// own.
bool launcher_ui_config_profile_is(const LauncherModel *m, const char *id)
{
    return m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}

// Clamps the configured player to 0..7. For example, -1 gives 0 and 9 gives 7, so per-player
// arrays are never indexed out of range.
static int player_of(const LauncherModel *m)
{
    return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
}

/* ---- labels ----------------------------------------------------------------- */

const char *settings_pad_button_label(int button)
{
    // SDL's own button name. A missing or empty name falls back to "button".
    const char *name = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)button);
    if (!name || !name[0]) return "button";
    // Renames SDL's back, stick-click and shoulder names to select, l3, r3, l1 and r1. Every other
    // name is returned exactly as SDL gives it.
    if (!strcmp(name, "back")) return "select";
    if (!strcmp(name, "leftstick")) return "l3";
    if (!strcmp(name, "rightstick")) return "r3";
    if (!strcmp(name, "leftshoulder")) return "l1";
    if (!strcmp(name, "rightshoulder")) return "r1";
    return name;
}

// Decodes a stored pad value. Zero or below is unbound, 1..99 is SDL button value-1, 100..999 is
// an axis with a direction, and 1000 and up is a chord whose bits above 1000 mark the buttons.
char *settings_pad_label(int value, char *out, size_t size)
{
    char text[96];
    if (value <= 0) {
        snprintf(text, sizeof text, "(unbound)");
    } else if (value < 100) {
        snprintf(text, sizeof text, "%s", settings_pad_button_label(value - 1));
    } else if (value < 1000) {
        // The axis index is (value-100)/2 and an odd value means '+'. For example, 103 gives axis
        // 1 with '+', and 102 gives axis 1 with '-'.
        const char *axis = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)((value - 100) / 2));
        snprintf(text, sizeof text, "%s%c", axis && axis[0] ? axis : "axis", (value & 1) ? '+' : '-');
    } else {
        // Each set bit i of value-1000 is SDL button i. For example, 1005 sets bits 0 and 2 and
        // prints those two button names joined by " + ".
        unsigned bits = (unsigned)(value - 1000);
        size_t used = 0;
        text[0] = 0;
        for (int i = 0; i < 32; ++i) {
            if (!(bits & (1u << i))) continue;
            int n = snprintf(text + used, sizeof text - used, "%s%s", used ? " + " : "", settings_pad_button_label(i));
            // Stops adding names at the first one that no longer fits in the 96-byte buffer.
            if (n < 0 || (size_t)n >= sizeof text - used) break;
            used += (size_t)n;
        }
        // Exactly 1000 sets no bits and shows as unbound.
        if (!used) snprintf(text, sizeof text, "(unbound)");
    }
    // With a null out or a zero size nothing is written, and the returned pointer is out itself.
    if (out && size) snprintf(out, size, "%s", text);
    return out;
}

static const char *scancode_name(int code)
{
    // Scancode 0 and codes outside SDL's table read as unbound, as do codes SDL has no name for.
    if (code < 1 || code >= SDL_NUM_SCANCODES) return "(unbound)";
    const char *name = SDL_GetScancodeName((SDL_Scancode)code);
    return name && name[0] ? name : "(unbound)";
}

// Uses the profile's own button names when it lists pad_buttons and the index is in range.
// Otherwise it falls back to the generic launcher_button_name.
const char *launcher_ui_config_button_name(const LauncherModel *m, int button)
{
    if (m->profile && m->profile->pad_buttons && button >= 0 && button < m->profile->button_count)
        return m->profile->pad_buttons[button].name;
    return launcher_button_name(button);
}

/* ---- cards ------------------------------------------------------------------- */

bool launcher_ui_config_begin_card(const char *id)
{
    // Width 0 fills the available width and AutoResizeY sizes the card to its content.
    // NavFlattened lets keyboard and gamepad navigation move between cards as if they were one
    // window.
    return ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                             ImGuiWindowFlags_NavFlattened);
}

void launcher_ui_config_end_card(const LauncherTheme &th)
{
    // Called whatever begin_card returned, as Dear ImGui requires EndChild after every BeginChild.
    // The dummy that follows leaves a small gap before the next card.
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, th.space_s));
}

// Per-player card with the input source combo, the console's pad-profile buttons and the deadzone
// slider.
static void source_card(LauncherModel *m, const LauncherTheme &th, int p)
{
    launcher_ui_config_begin_card("cfg_src");
    ImGui::TextColored(col(th.eyebrow), "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
    ImGui::Spacing();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(th.text_muted), "%s", tr("Input source"));
    ImGui::SameLine(0, th.space_m);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", launcher_model_player_src_label(m, p))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    controller_config_pad_profile_buttons(m, th, p);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(th.text_muted), "%s", tr("Deadzone"));
    ImGui::SameLine(0, th.space_m);
    int dz = m->settings.Deadzones[p];
    // The slider normally ranges 0..50 and widens to 0..100 only while the stored deadzone is
    // above 50. For example, 30 gives a top of 50 and 70 gives 100.
    int top = dz <= 50 ? 50 : 100;
    ImGui::SetNextItemWidth(240);
    // AlwaysClamp also clamps typed-in values to 0..top before they reach the model.
    if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_deadzone(m, p, dz);
    launcher_ui_config_end_card(th);
}

// Mouse sensitivity, invert toggles and the three click bindings. It is drawn only when the
// player's source is 1.
static void mouse_card(LauncherModel *m, const LauncherTheme &th)
{
    launcher_ui_config_begin_card("cfg_mouse");
    ImGui::TextColored(col(th.eyebrow), "%s", tr("MOUSE"));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(th.text_muted), "%s", tr("Sensitivity"));
    ImGui::SameLine(0, th.space_m);
    float sens = m->settings.MouseSensitivity;
    ImGui::SetNextItemWidth(240);
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
    // Local copies only: the checkboxes flip these, and the toggle calls flip the stored settings.
    bool ix = m->settings.MouseInvertX != 0, iy = m->settings.MouseInvertY != 0;
    if (ImGui::Checkbox(tr("Invert X"), &ix)) launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine(0, th.space_m);
    if (ImGui::Checkbox(tr("Invert Y"), &iy)) launcher_model_toggle_mouse_invert_y(m);
    static const char *const clicks[3] = {"Left click", "Right click", "Middle click"};
    // Click bindings choose among player 0's active buttons.
    int count = launcher_model_active_button_count(m, 0);
    // The widest translated click label, so all three combos start at the same x.
    float label_w = 0;
    for (const char *c : clicks) {
        float w = ImGui::CalcTextSize(tr(c)).x;
        if (w > label_w) label_w = w;
    }
    for (int c = 0; c < 3; ++c) {
        ImGui::PushID(c);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(col(th.text_muted), "%s", tr(clicks[c]));
        // Spacing is widened by the difference from the widest label. A shorter label therefore
        // gets a larger gap and the combos line up.
        ImGui::SameLine(0, label_w - ImGui::CalcTextSize(tr(clicks[c])).x + th.space_m);
        int bound = m->settings.MouseButtons[c];
        // A binding of -1, or one that is past the current button count (for example after a
        // profile change), previews as None.
        const char *preview = bound >= 0 && bound < count ? launcher_ui_config_button_name(m, bound) : tr("None");
        ImGui::SetNextItemWidth(200);
        if (ImGui::BeginCombo("##mbtn", preview)) {
            if (list_entry(tr("None"), bound < 0)) launcher_model_set_mouse_bind(m, c, -1);
            for (int b = 0; b < count; ++b) {
                ImGui::PushID(b);
                if (list_entry(launcher_ui_config_button_name(m, b), bound == b))
                    launcher_model_set_mouse_bind(m, c, b);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    launcher_ui_config_end_card(th);
}

/* v rounded to a multiple of step as printed, without a negative zero
 * ("-0" for a still or slightly moving sensor). */
static float shown_value(float v, float step)
{
    // Rounds to the printed step and turns a negative zero into +0. For example, v=-0.004 with
    // step 0.01 rounds to -0 and prints 0 instead of "-0".
    float r = std::round(v / step) * step;
    return r == 0 ? 0.0f : r;
}

// Gyro sensitivity slider plus a live meter for player 1's matched controller.
static void motion_card(LauncherModel *m, const LauncherTheme &th)
{
    launcher_ui_config_begin_card("cfg_motion");
    ImGui::TextColored(col(th.eyebrow), "%s", tr("MOTION"));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(th.text_muted), "%s", tr("Gyro sensitivity"));
    ImGui::SameLine(0, th.space_m);
    float sens = m->settings.GyroSensitivity;
    ImGui::SetNextItemWidth(240);
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);

    int count = 0;
    const LauncherPadInfo *pads = launcher_ui_loop_pads(&count);
    const LauncherPadInfo *mine = nullptr;
    bool any_gyro = false;
    for (int i = 0; i < count; ++i) {
        any_gyro |= pads[i].gyro_present != 0;
        // A pad matches player 1 by stored GUID when one is set, otherwise by instance id against
        // pad_index[0].
        bool same = m->settings.Guid[0][0] ? strcmp(pads[i].guid, m->settings.Guid[0]) == 0
                                           : pads[i].instance_id == m->pad_index[0];
        // The first matching pad is taken, and only while player 1's source is 2.
        if (m->settings.Source[0] == 2 && same && !mine) mine = &pads[i];
    }
    // The rate reads 0 when no pad matched or the matched pad has no gyro, so the meter rests at
    // the centre.
    float rate = mine && mine->gyro_present ? mine->gyro : 0.0f;
    if (!any_gyro) ImGui::TextColored(col(th.text_muted), "%s", tr("No gyro controller detected"));
    else if (!mine || !mine->gyro_present)
        ImGui::TextColored(col(th.text_muted), "%s", tr("Selected controller has no gyro sensor"));
    else ImGui::TextColored(col(th.ok), "%s", mine->name);

    // The output is the negated rate times 128 times sensitivity, clamped to ±1536. For example, 2
    // rad/s at 1.0x gives -256, and 10 rad/s at 2.0x gives -2560, which clamps to -1536.
    float out = -128.0f * rate * m->settings.GyroSensitivity;
    out = out < -1536 ? -1536 : out > 1536 ? 1536 : out;
    float w = ImGui::GetContentRegionAvail().x;
    // The meter is at most 360 wide.
    w = w < 360 ? w : 360;
    ImVec2 p0 = ImGui::GetCursorScreenPos();
    // The invisible button reserves the meter's space and advances the cursor. The draw list then
    // paints over that area, and the width is kept at least 1.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(w > 1 ? w : 1, 26));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImU32 line = ImGui::GetColorU32(col(th.line)), acc = ImGui::GetColorU32(col(th.accent));
    dl->AddRectFilled(p0, ImVec2(p0.x + w, p0.y + 26), ImGui::GetColorU32(col(th.button)), th.radius);
    float mid = p0.x + w * 0.5f;
    // Five tick marks at the centre and at one and two fifths of the width either side of it.
    for (int t = -2; t <= 2; ++t) {
        float x = mid + t * w / 5.0f;
        dl->AddLine(ImVec2(x, p0.y + 4), ImVec2(x, p0.y + 22), line);
    }
    // Full scale maps to half the width. For example, out=-768 with w=360 puts the bar end 90 left
    // of the centre.
    float bar = mid + (out / 1536.0f) * (w * 0.5f);
    // The rectangle runs from the centre to the bar end in either direction, so it grows left for
    // negative output and right for positive.
    dl->AddRectFilled(ImVec2(bar < mid ? bar : mid, p0.y + 8), ImVec2(bar < mid ? mid : bar, p0.y + 18), acc);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", shown_value(out, 1), shown_value(rate, 0.01f));
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(col(th.text_muted), "%s",
                       tr("A compatible controller motion sensor is used automatically. Mouse drag remains "
                          "available as a fallback."));
    ImGui::PopTextWrapPos();
    launcher_ui_config_end_card(th);
}

int launcher_ui_controller_camera_card_shown(const LauncherModel *m)
{
    // Only player 1, only the NES profile, only with bindings outside the settings record, and
    // only when an enabled mod feature reports camera controls.
    if (!m || player_of(m) != 0) return 0;
    /* Camera keys live in the NES key file; with bindings in the settings
     * record there is no store for them and a capture would keep nothing. */
    if (m->bindings_in_settings || !launcher_ui_config_profile_is(m, "nes")) return 0;
    const OstrelLauncherCModProvider *mp = m->mod_provider;
    // A missing provider or missing feature callbacks means no card.
    if (!mp || !mp->feature_count || !mp->feature_get) return 0;
    int n = mp->feature_count(mp->user);
    for (int i = 0; i < n; ++i) {
        OstrelLauncherCModFeature f;
        // Zeroed before each query, so any field the provider leaves unset reads as 0.
        memset(&f, 0, sizeof f);
        if (mp->feature_get(mp->user, i, &f) && f.enabled && f.camera_controls) return 1;
    }
    return 0;
}

static void camera_card(LauncherModel *m, const LauncherTheme &th)
{
    // Reloads the camera key labels each frame before drawing, so a just-completed capture shows
    // at once.
    launcher_binds_refresh_camera(m);
    launcher_ui_config_begin_card("cfg_camera");
    eyebrow_tracked("3D CAMERA");
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(col(th.text_muted), "%s",
                       tr("Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; "
                          "keyboard actions use the numpad."));
    ImGui::PopTextWrapPos();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int j = 0; j < 12; ++j) {
            ImGui::PushID(j);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr(kActionLabels[j]));
            ImGui::TableNextColumn();
            // This row is listening only while a camera capture is active for this very index.
            bool listening = m->camera_capture && m->camera_index == j;
            if (listening) ImGui::PushStyleColor(ImGuiCol_Button, col(th.accent));
            char shown[128];
            // The label is built under the id "key", so the text can switch to the listening
            // prompt while the widget keeps the same id.
            keyed_label(listening ? tr("[ press a key... ]") : m->camera_key_labels[j], "key", shown, sizeof shown);
            // A click starts a camera capture for this row. The capture routing outside the page
            // stores the key.
            if (ImGui::Button(shown, ImVec2(-1, 0))) launcher_model_begin_camera_capture(m, j);
            if (listening) ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(col(th.text_muted), "%s", tr(kPadDefaults[j]));
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(tr("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
    if (m->camera_capture) {
        ImGui::SameLine(0, th.space_m);
        capture_listening_line(th);
    }
    launcher_ui_config_end_card(th);
}

/* The button a grid cell shows (through the profile's layout when it fits). */
static int layout_button(const LauncherModel *m, int cell, int shown, bool *uses_layout)
{
    const SystemProfile *pr = m->profile;
    // The layout is used only when the profile's grid has exactly as many cells as buttons shown,
    // for example 4x3 for 12. Otherwise cells map one-to-one to buttons.
    bool fits = pr && pr->bind_order && pr->bind_grid_columns >= 1 && pr->bind_grid_rows >= 1 &&
                pr->bind_grid_columns * pr->bind_grid_rows == shown;
    if (uses_layout) *uses_layout = fits;
    if (!fits) return cell;
    int cols = pr->bind_grid_columns;
    // The table fills row by row, while bind_order lists buttons column by column. For example,
    // with 4 columns and 3 rows, cell 5 is column 1, row 1, which gives bind_order[1*3+1] =
    // bind_order[4].
    return pr->bind_order[(cell % cols) * pr->bind_grid_rows + cell / cols];
}

/* A binding button `width` wide under the id "bind". A text wider than the
 * button's inside (a listening text in a wide font) takes the button's side
 * padding, and when that is not enough it is drawn smaller until it fits:
 * widening the button would run it over the next column's name, or past the
 * grid's last column. */
static bool bind_button(const char *text, float width)
{
    char label[128];
    keyed_label(text, "bind", label, sizeof label);
    ImVec2 pad = ImGui::GetStyle().FramePadding;
    float w = ImGui::CalcTextSize(text).x;
    // Text that fits inside the usual padding gets a plain button of the given width.
    if (w <= width - 2 * pad.x) return ImGui::Button(label, ImVec2(width, 0));
    // The side padding is cut to at most 4, and room is the inside width that remains.
    float height = ImGui::GetFrameHeight(), narrow = pad.x < 4 ? pad.x : 4, room = width - 2 * narrow;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(narrow, pad.y));
    // Shrinks the font by room/w. For example, room 110 and text 220 draw at half size; a room of
    // 0 or less skips scaling.
    if (w > room && room > 0) ImGui::SetWindowFontScale(room / w);
    bool pressed = ImGui::Button(label, ImVec2(width, height));
    // Font scale and padding are restored before returning so the widgets that follow are
    // unaffected.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleVar();
    return pressed;
}

static bool pad_at_rest(const LauncherModel *m, int p)
{
    // A player with no pad counts as at rest, so Auto Map never waits on a missing controller.
    int pad = launcher_ui_capture_player_pad(m, p);
    return pad < 0 || launcher_ui_capture_pad_rests(pad);
}

static void bindings_card(LauncherModel *m, const LauncherTheme &th, int p)
{
    // Bindings kept in the settings record have one slot. Otherwise the profile's key_slots apply,
    // with a minimum of 1 and a cap of 2.
    bool in_settings = m->bindings_in_settings && !launcher_ui_config_profile_is(m, "psx");
    int slots = in_settings ? 1 : (m->profile && m->profile->key_slots > 1 ? m->profile->key_slots : 1);
    if (slots > 2) slots = 2;
    launcher_binds_refresh(m);
    launcher_ui_config_begin_card("cfg_binds");
    bool pad_mode = false;
    if ((m->profile && m->profile->input_bindings_heading) || in_settings) {
        ImGui::TextColored(col(th.eyebrow), tr("INPUT BINDINGS - PLAYER %d"), p + 1);
        // Pad bindings are shown only with the input-bindings heading and a player source of 2.
        // Otherwise keys are shown.
        pad_mode = m->settings.Source[p] == 2;
    } else {
        ImGui::TextColored(col(th.eyebrow), tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
    }
    ImGui::Spacing();

    int shown = launcher_model_active_button_count(m, p);
    // Name column width W is the widest button name plus 20, and at least 70.
    float W = 70;
    for (int b = 0; b < shown; ++b) {
        float w = ImGui::CalcTextSize(launcher_ui_config_button_name(m, b)).x + 20;
        if (w > W) W = w;
    }
    // One slot: W plus a 160 button plus a 16 gap. Two slots: W plus two 118 buttons with a 6 gap,
    // plus 16. For example, W=70 gives 246 or 328.
    float colw = slots == 1 ? W + 160 + 16 : W + 118 + 6 + 118 + 16;
    bool uses_layout = false;
    // Called only to learn whether the profile grid applies.
    layout_button(m, 0, shown, &uses_layout);
    int cols;
    if (uses_layout) cols = m->profile->bind_grid_columns;
    else {
        // Without a layout, as many columns as fit, clamped to 1..4. For example, 800 available at
        // 246 per column gives 3.
        cols = (int)(ImGui::GetContentRegionAvail().x / colw);
        cols = cols < 1 ? 1 : cols > 4 ? 4 : cols;
    }
    /* Auto Map: one button armed at a time, the next only once the last
     * capture has ended and the pad is back at rest; armed before the grid
     * is drawn, so the grid shows the button listening in the same frame. */
    bool running = s_auto_index >= 0 && s_auto_player == m->config_player;
    // Escape is taken either from the capture layer or from Dear ImGui's own key state.
    bool escape = launcher_ui_capture_escaped() || ImGui::IsKeyPressed(ImGuiKey_Escape, true);
    if (running) {
        if (escape) {
            s_auto_index = s_auto_player = -1;
        } else if (!m->capture_active && (!pad_mode || pad_at_rest(m, p))) {
            // s_auto_index counts the buttons armed so far, and the next one follows the grid's
            // layout order.
            if (s_auto_index < shown) {
                int b = layout_button(m, s_auto_index, shown, nullptr);
                s_auto_index++;
                if (pad_mode) launcher_model_begin_pad_capture(m, b);
                else launcher_model_begin_capture(m, b);
            } else {
                // Once every shown button has been armed and the last capture has ended, the run
                // stops.
                s_auto_index = s_auto_player = -1;
            }
        }
        // Drops to false in the frame the run ends or is cancelled, so the status line below
        // switches right away.
        running = s_auto_index >= 0;
    }
    /* The column width holds the gap between columns: no padding of the
     * table's own beside it, or the last column would be cut. */
    if (shown > 0 && ImGui::BeginTable("binds", cols, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadInnerX)) {
        // Every column has the same fixed width colw, which already holds the gap.
        for (int c = 0; c < cols; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, colw);
        for (int cell = 0; cell < shown; ++cell) {
            int b = layout_button(m, cell, shown, nullptr);
            ImGui::TableNextColumn();
            ImGui::PushID(cell);
            const char *name = launcher_ui_config_button_name(m, b);
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(col(th.text_muted), "%s", name);
            // Pads each name out to W so the buttons in a column line up, with at least 6 between
            // name and button.
            float gap = W - ImGui::CalcTextSize(name).x;
            ImGui::SameLine(0, gap > 6 ? gap : 6);
            if (slots == 1 && pad_mode) {
                ImGui::PushID("pad");
                char label[96];
                // Settings-record bindings decode the stored pad value, while file bindings use
                // the prepared label text.
                if (in_settings) settings_pad_label(m->settings.Pads[p][b], label, sizeof label);
                else snprintf(label, sizeof label, "%s", m->pad_labels[p][b][0] ? m->pad_labels[p][b] : "(unbound)");
                // Listening applies to this button only for a non-shortcut pad capture. The key
                // branch below checks the opposite pad flag.
                bool listening = m->capture_active && m->capture_pad && !m->capture_shortcut && m->capture_index == b;
                if (listening) ImGui::PushStyleColor(ImGuiCol_Button, col(th.accent));
                if (bind_button(listening ? tr("[ press a button... ]") : label, 160))
                    launcher_model_begin_pad_capture(m, b);
                if (listening) {
                    ImGui::PopStyleColor();
                    capture_listening_cell();
                }
                ImGui::PopID();
            } else if (slots == 1) {
                const char *label = in_settings ? scancode_name(m->settings.Keys[p][b]) : m->key_labels[p][b];
                bool listening = m->capture_active && !m->capture_pad && !m->capture_shortcut && m->capture_index == b;
                if (listening) ImGui::PushStyleColor(ImGuiCol_Button, col(th.accent));
                ImGui::PushID("key");
                if (bind_button(listening ? tr("[ press a key... ]") : label, 160)) launcher_model_begin_capture(m, b);
                ImGui::PopID();
                if (listening) {
                    ImGui::PopStyleColor();
                    capture_listening_cell();
                }
            } else {
                for (int s = 0; s < slots; ++s) {
                    if (s) ImGui::SameLine(0, 6);
                    ImGui::PushID(s);
                    // Slot 0 shows the primary key label, and slot 1 the alternate.
                    const char *label = s == 0 ? m->key_labels[p][b] : m->alt_key_labels[p][b];
                    bool listening = m->capture_active && !m->capture_pad && !m->capture_shortcut &&
                                     m->capture_index == b && m->capture_slot == s;
                    if (listening) ImGui::PushStyleColor(ImGuiCol_Button, col(th.accent));
                    if (bind_button(listening ? tr("[ press a key... ]") : label, 118))
                        launcher_model_begin_capture_slot(m, b, s);
                    if (listening) {
                        ImGui::PopStyleColor();
                        capture_listening_cell();
                    }
                    ImGui::PopID();
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();

    char auto_map[96];
    // The same "auto_map" id is kept while the text switches between start and cancel.
    keyed_label(tr(running ? "Cancel Auto Map" : "Auto Map All"), "auto_map", auto_map, sizeof auto_map);
    if (!running) {
        // Starting sets index 0 for the current player. The first button is armed by the block
        // above the grid in the next frame.
        if (ImGui::Button(auto_map)) s_auto_index = 0, s_auto_player = m->config_player;
    } else if (ImGui::Button(auto_map)) {
        s_auto_index = s_auto_player = -1;
        running = false;
    }
    ImGui::SameLine(0, th.space_s);
    if (ImGui::Button(tr("Reset to Defaults"))) {
        // The settings reset takes the 0-based player, and the binds layer reset takes it 1-based.
        if (in_settings) launcher_model_reset_player_bindings(m, m->config_player);
        else launcher_binds_reset_player(m, m->config_player + 1);
    }

    if (running) {
        // In pad mode, between captures, a held control makes the run wait and shows a warning
        // instead of the next prompt.
        if (pad_mode && !m->capture_active && !pad_at_rest(m, p)) {
            capture_line_in_sight(col(th.warn), tr("Auto Map - release the controller to continue"));
        } else {
            // k is the button armed last. For example, while the third of 12 listens, the line
            // reads 3/12 with that button's name; out-of-range k falls back to button 0.
            int k = s_auto_index - 1;
            int b = k >= 0 && k < shown ? layout_button(m, k, shown, nullptr) : 0;
            char line[160];
            snprintf(line, sizeof line, tr("Auto Map %d/%d - press %s%s"), s_auto_index, shown,
                     launcher_ui_config_button_name(m, b), pad_mode ? tr(" on the controller") : "");
            capture_line_in_sight(col(th.accent), line);
        }
    } else if (m->capture_active && !m->capture_shortcut) {
        capture_listening_line(th);
    }
    launcher_ui_config_end_card(th);
}

static void zapper_card(LauncherModel *m, const LauncherTheme &th)
{
    launcher_ui_config_begin_card("cfg_zapper");
    ImGui::TextColored(col(th.accent), "%s", tr("ZAPPER (LIGHT GUN)"));
    ImGui::Spacing();
    ImGui::TextColored(col(th.text_muted), "%s", tr("The mouse is the Zapper: move to aim, left-click to fire."));
    ImGui::Dummy(ImVec2(0, 4));
    // Local copies for the checkboxes; the toggle calls change the model.
    bool mouse = m->zapper_mouse != 0, cross = m->zapper_crosshair != 0;
    if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &cross)) launcher_model_toggle_zapper_crosshair(m);
    launcher_ui_config_end_card(th);
}

/* Player 1's gamepad is among the connected pads (same id, or same GUID
 * when one is stored). */
static bool player1_pad_connected(const LauncherModel *m)
{
    int count = 0;
    const LauncherPadInfo *pads = launcher_ui_loop_pads(&count);
    for (int i = 0; i < count; ++i) {
        // Same matching rule as in motion_card: GUID when one is stored, otherwise instance id.
        if (m->settings.Guid[0][0] ? strcmp(pads[i].guid, m->settings.Guid[0]) == 0
                                   : pads[i].instance_id == m->pad_index[0])
            return true;
    }
    return false;
}

static void shortcut_card(LauncherModel *m, const LauncherTheme &th)
{
    bool psx = launcher_ui_config_profile_is(m, "psx");
    launcher_ui_config_begin_card("cfg_assist_binds");
    if (m->assist_shortcuts) {
        ImGui::TextColored(col(th.eyebrow), "%s", tr("ASSIST SHORTCUTS"));
        ImGui::SameLine();
        ImGui::TextColored(col(th.text_muted), "%s", tr("(global; requires Assist Tools)"));
    } else {
        ImGui::TextColored(col(th.eyebrow), "%s", tr("HOST SHORTCUTS"));
        ImGui::SameLine();
        ImGui::TextColored(col(th.text_muted), "%s", tr("(keyboard and controller)"));
    }
    int cols = 3;
    // On PlayStation the Controller column is shown only when player 1's source is 2 and that pad
    // is connected.
    if (psx && !(m->settings.Source[0] == 2 && player1_pad_connected(m))) cols = 2;
    // At most 8 shortcut rows are drawn.
    int count = m->shortcut_count < 8 ? m->shortcut_count : 8;
    bool single = false;
    if (ImGui::BeginTable("controller_assist_binds", cols, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (cols == 3) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < count; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(m->shortcut_labels[i] ? tr(m->shortcut_labels[i]) : "");
            ImGui::TableNextColumn();
            bool key_listen = m->capture_active && m->capture_shortcut && !m->capture_pad && m->capture_index == i;
            if (key_listen) ImGui::PushStyleColor(ImGuiCol_Button, col(th.accent));
            ImGui::PushID("key");
            char shown[128];
            if (ImGui::Button(keyed_label(key_listen ? tr("[ key... ]") : scancode_name(m->settings.ShortcutKeys[i]),
                                          "bind", shown, sizeof shown),
                              ImVec2(-1, 0)))
                launcher_model_begin_assist_capture(m, i, 0);
            ImGui::PopID();
            if (key_listen) {
                ImGui::PopStyleColor();
                capture_listening_cell();
            }
            if (cols == 3) {
                ImGui::TableNextColumn();
                int v = m->settings.ShortcutPads[i];
                // Set when any shown row holds a single button or axis (1..999). Chords at 1000
                // and up do not count.
                single |= v >= 1 && v <= 999;
                char name[96], label[112];
                settings_pad_label(v, name, sizeof name);
                // On PlayStation a single-button shortcut is shown with the select prefix.
                if (psx && v >= 1 && v <= 999) snprintf(label, sizeof label, "select + %s", name);
                else snprintf(label, sizeof label, "%s", name);
                bool pad_listen = m->capture_active && m->capture_shortcut && m->capture_pad && m->capture_index == i;
                if (pad_listen) ImGui::PushStyleColor(ImGuiCol_Button, col(th.accent));
                ImGui::PushID("pad");
                char shown[128];
                if (ImGui::Button(keyed_label(pad_listen ? tr("[ button... ]") : label, "bind", shown, sizeof shown),
                                  ImVec2(-1, 0)))
                    launcher_model_begin_assist_capture(m, i, 1);
                ImGui::PopID();
                if (pad_listen) {
                    ImGui::PopStyleColor();
                    capture_listening_cell();
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PushTextWrapPos(0);
    // The note appears only on PlayStation, with the Controller column shown and at least one
    // single-button shortcut.
    if (psx && cols == 3 && single)
        ImGui::TextColored(col(th.text_muted), "%s",
                           tr("Single-button shortcuts fire with Select held; capture two buttons together for a "
                              "chord without Select."));
    // The hidden-column note names which condition hid it: no connected pad, or a source that is
    // not 2.
    if (cols == 2)
        ImGui::TextColored(col(th.text_muted), "%s",
                           m->settings.Source[0] == 2
                               ? tr("Controller shortcuts hidden: Player 1's gamepad is not connected.")
                               : tr("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
    ImGui::PopTextWrapPos();
    if (m->capture_active && m->capture_shortcut) capture_listening_line(th);
    launcher_ui_config_end_card(th);
}

void draw_controller_config_view(LauncherModel *m, const LauncherTheme &th)
{
    if (!m) return;
    // Cards are drawn top to bottom for the clamped player, each only when its condition holds.
    int p = player_of(m);
    ImGui::PushID("controller_config");
    source_card(m, th, p);
    // The controller pak card appears only for players below the model's pak port count.
    if (p < launcher_model_pak_ports(m)) controller_config_pak_card(m, th, p);
    if (m->offers_mouse && m->settings.Source[p] == 1) mouse_card(m, th);
    if (m->offers_gyro && p == 0) motion_card(m, th);
    if (launcher_ui_controller_camera_card_shown(m)) camera_card(m, th);
    // Hiding bindings also hides the Zapper and shortcut cards. PlayStation gets its own bindings
    // grid instead of the generic one.
    if (!m->bindings_hidden) {
        if (launcher_ui_config_profile_is(m, "psx")) controller_config_psx_bindings_card(m, th, p);
        else bindings_card(m, th, p);
        if (m->offers_zapper) zapper_card(m, th);
        if (m->shortcut_count > 0 && m->shortcut_labels) shortcut_card(m, th);
    }
    ImGui::PopID();
}
