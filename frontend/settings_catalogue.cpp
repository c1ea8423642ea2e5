/* settings_catalogue.cpp - the standard settings rows and the menu built from
 * them; the mapping of standard row ids to the owner's ints.
 *
 * kRows lists every standard row in menu order.  Maxima that the caller
 * chooses (window scale, resolution scale, state slots) and the view-mode
 * choices are filled in when the menu is built. */
#include "frontend/settings_catalogue.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

const char *const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char *const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char *const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// One catalogue entry: bit is the flag that selects it, labels and label_count give fixed choice
// labels, and prompt is the text of the two-press confirmation, or null when the row runs at once.
struct StdRow {
    uint64_t bit;
    const char *id, *section, *label, *help;
    int kind, min, max;
    const char *const *labels;
    size_t label_count;
    const char *prompt;
    size_t field; /* offset of the row's int in OstrelRuntimeUiStandardValues; 1: none */
};

// FIELD gives the byte offset of a pointer member, which ostrel_runtime_ui_standard_field reads
// back out of a values record.
#define FIELD(name) offsetof(OstrelRuntimeUiStandardValues, name)
// The offset 1 cannot be a real member here, because every member is a pointer and fullscreen
// already sits at offset 0; 0 therefore could not be used to mean no field.
const size_t NO_FIELD = 1;

// Rows appear in the menu in this order, not in flag-bit order; OSTREL_STD_MENU_BACKDROP selects
// both the dimming and the opacity rows.
const StdRow kRows[] = {
    {OSTREL_STD_FULLSCREEN, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.",
     OSTREL_RUNTIME_UI_CHOICE, 0, 2, kFullscreenChoices, 3, nullptr, FIELD(fullscreen)},
    {OSTREL_STD_WINDOW_SCALE, "display.window_scale", "Display", "Window scale",
     "Resize the window in native-size steps.", OSTREL_RUNTIME_UI_RANGE, 1, 8, nullptr, 0, nullptr,
     FIELD(window_scale)},
    {OSTREL_STD_VIEW_MODE, "display.view_mode", "Display", "View mode",
     "Native, fixed widescreen, or live window aspect.", OSTREL_RUNTIME_UI_CHOICE, 0, 2, nullptr, 0, nullptr,
     FIELD(view_mode)},
    {OSTREL_STD_WIDESCREEN_HUD, "display.widescreen_hud", "Display", "Edge HUD",
     "Anchor status groups to widescreen edges.", OSTREL_RUNTIME_UI_TOGGLE, 0, 1, nullptr, 0, nullptr,
     FIELD(widescreen_hud)},
    {OSTREL_STD_MENU_BACKDROP, "display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.",
     OSTREL_RUNTIME_UI_RANGE, 0, 100, nullptr, 0, nullptr, FIELD(menu_dim)},
    {OSTREL_STD_MENU_BACKDROP, "display.menu_opacity", "Display", "Menu opacity",
     "How solid the menus' backgrounds are.", OSTREL_RUNTIME_UI_RANGE, 0, 100, nullptr, 0, nullptr,
     FIELD(menu_opacity)},
    {OSTREL_STD_INTEGER_SCALE, "graphics.integer_scale", "Graphics", "Integer scaling",
     "Snap output to whole native-pixel multiples.", OSTREL_RUNTIME_UI_TOGGLE, 0, 1, nullptr, 0, nullptr,
     FIELD(integer_scale)},
    {OSTREL_STD_LINEAR_FILTER, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.",
     OSTREL_RUNTIME_UI_TOGGLE, 0, 1, nullptr, 0, nullptr, FIELD(linear_filter)},
    {OSTREL_STD_TEXTURE_FILTER, "graphics.texture_filter", "Graphics", "Texture filtering",
     "Choose nearest or linear sampling.", OSTREL_RUNTIME_UI_CHOICE, 0, 1, kTextureFilterChoices, 2, nullptr,
     FIELD(texture_filter)},
    {OSTREL_STD_FMV_FILTER, "graphics.fmv_filter", "Graphics", "FMV filtering",
     "Choose how full-motion video is scaled up.", OSTREL_RUNTIME_UI_CHOICE, 0, 3, kFmvFilterChoices, 4, nullptr,
     FIELD(fmv_filter)},
    {OSTREL_STD_RESOLUTION_SCALE, "graphics.resolution_scale", "Graphics", "Resolution scale",
     "Set the internal rendering resolution.", OSTREL_RUNTIME_UI_RANGE, 1, 8, nullptr, 0, nullptr,
     FIELD(resolution_scale)},
    {OSTREL_STD_COLOR_CORRECTION, "graphics.color_correction", "Graphics", "Color correction",
     "Use display-aware handheld color correction.", OSTREL_RUNTIME_UI_TOGGLE, 0, 1, nullptr, 0, nullptr,
     FIELD(color_correction)},
    {OSTREL_STD_LCD_GHOSTING, "graphics.lcd_ghosting", "Graphics", "LCD ghosting",
     "Simulate the original LCD response.", OSTREL_RUNTIME_UI_TOGGLE, 0, 1, nullptr, 0, nullptr, FIELD(lcd_ghosting)},
    {OSTREL_STD_AUDIO_ENABLED, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.",
     OSTREL_RUNTIME_UI_TOGGLE, 0, 1, nullptr, 0, nullptr, FIELD(audio_enabled)},
    {OSTREL_STD_VOLUME, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", OSTREL_RUNTIME_UI_RANGE, 0,
     100, nullptr, 0, nullptr, FIELD(volume)},
    {OSTREL_STD_RESUME, "system.resume", "System", "Resume game", "Close settings and return to the game.",
     OSTREL_RUNTIME_UI_ACTION, 0, 0, nullptr, 0, nullptr, NO_FIELD},
    {OSTREL_STD_STATE_SLOT, "system.state_slot", "System", "State slot", "The slot Save state and Load state use.",
     OSTREL_RUNTIME_UI_RANGE, 1, 10, nullptr, 0, nullptr, FIELD(state_slot)},
    {OSTREL_STD_SAVE_STATE, "system.save_state", "System", "Save state", "Save the current state.",
     OSTREL_RUNTIME_UI_ACTION, 0, 0, nullptr, 0, nullptr, NO_FIELD},
    {OSTREL_STD_LOAD_STATE, "system.load_state", "System", "Load state", "Load the current state slot.",
     OSTREL_RUNTIME_UI_ACTION, 0, 0, nullptr, 0, nullptr, NO_FIELD},
    {OSTREL_STD_PAUSE_IN_MENU, "system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.",
     OSTREL_RUNTIME_UI_TOGGLE, 0, 1, nullptr, 0, nullptr, FIELD(pause_in_menu)},
    {OSTREL_STD_RESET, "system.reset", "System", "Reset game", "Reset the emulated machine.", OSTREL_RUNTIME_UI_ACTION,
     0, 0, nullptr, 0, nullptr, NO_FIELD},
    {OSTREL_STD_RETURN_TO_LAUNCHER, "system.return_to_launcher", "System", "Return to launcher",
     "Close the game, open the launcher. Press twice.", OSTREL_RUNTIME_UI_ACTION, 0, 0, nullptr, 0,
     "Press again for the launcher", NO_FIELD},
    {OSTREL_STD_QUIT, "system.quit", "System", "Quit game", "Close the game. Press twice.", OSTREL_RUNTIME_UI_ACTION, 0,
     0, nullptr, 0, "Press again to quit", NO_FIELD},
};

/* Range steps other than 1. */
int row_step(uint64_t bit)
{
    // Backdrop rows move 0, 10, ... 100 (eleven stops) and volume moves in fives (twenty-one
    // stops); every other range moves by 1.
    if (bit == OSTREL_STD_MENU_BACKDROP) return 10;
    if (bit == OSTREL_STD_VOLUME) return 5;
    return 1;
}

int count_bits(uint64_t flags)
{
    int n = 0;
    // Each pass clears the lowest set bit, so the loop runs once per selected flag; for example,
    // 0x1C33 has bits 0, 1, 4, 5, 10, 11 and 12 set, which gives 7.
    for (; flags; flags &= flags - 1) n++;
    return n;
}

}   // namespace

OstrelRuntimeUi *ostrel_runtime_ui_create_standard(const OstrelRuntimeUiStandardConfig *config)
{
    if (!config) return nullptr;
    uint64_t flags = config->flags;
    size_t extra = config->extra_items ? config->extra_item_count : 0;
    // The backdrop flag adds one more slot because it places two rows while being counted as a
    // single bit.
    size_t n = (size_t)count_bits(flags) + ((flags & OSTREL_STD_MENU_BACKDROP) ? 1 : 0) + config->extra_item_count;
    if (n == 0) return nullptr;

    OstrelRuntimeUiItem *items = (OstrelRuntimeUiItem *)calloc(n, sizeof *items);
    const char **prompts = nullptr;
    const char **view_labels = nullptr;
    int *view_values = nullptr;
    int failed = !items;
    // The prompt array is allocated only when a confirming row is selected, and it is indexed by
    // each row's position in items.
    if (flags & (OSTREL_STD_RETURN_TO_LAUNCHER | OSTREL_STD_QUIT)) {
        prompts = (const char **)calloc(n, sizeof *prompts);
        failed |= !prompts;
    }
    // Native is always present; bits 1 and 2 each add one mode, so view_modes 6 gives 3 modes and
    // view_modes 4 gives 2.
    size_t view_count = 1 + ((config->view_modes >> 1) & 1) + ((config->view_modes >> 2) & 1);
    if (flags & OSTREL_STD_VIEW_MODE) {
        view_labels = (const char **)calloc(view_count, sizeof *view_labels);
        view_values = (int *)calloc(view_count, sizeof *view_values);
        failed |= !view_labels || !view_values;
    }
    // Any one failed allocation releases all four arrays, so a partial menu is never built.
    if (failed) {
        free(items);
        free(prompts);
        free(view_labels);
        free(view_values);
        return nullptr;
    }
    // Labels are packed in order while their values keep the mode numbers; with only the adaptive
    // mode added, the labels are Native and Adaptive and the values are 0 and 2, which is why the
    // row needs option_values rather than label i meaning min + i.
    if (view_labels) {
        size_t k = 0;
        view_labels[k] = config->view_label_native ? config->view_label_native : "Native";
        view_values[k++] = 0;
        if (config->view_modes & 2) {
            view_labels[k] = config->view_label_fixed ? config->view_label_fixed : "16:9 fixed";
            view_values[k++] = 1;
        }
        if (config->view_modes & 4) {
            view_labels[k] = config->view_label_adaptive ? config->view_label_adaptive : "Adaptive";
            view_values[k++] = 2;
        }
    }

    size_t count = 0;
    for (const StdRow &r : kRows) {
        if (!(flags & r.bit)) continue;
        OstrelRuntimeUiItem &item = items[count];
        item.id = r.id;
        item.section = r.section;
        item.label = r.label;
        item.help = r.help;
        item.kind = r.kind;
        item.min = r.min;
        item.max = r.max;
        // Action rows get step 0, and ranges get the step from row_step.
        item.step = r.kind == OSTREL_RUNTIME_UI_ACTION ? 0 : row_step(r.bit);
        item.option_labels = r.labels;
        item.option_count = r.label_count;
        // Maxima the caller chooses replace the catalogue's 8, 8 and 10 only when they are
        // positive; 0 or a negative value keeps the default.
        if (r.bit == OSTREL_STD_WINDOW_SCALE) item.max = config->window_scale_max > 0 ? config->window_scale_max : 8;
        if (r.bit == OSTREL_STD_RESOLUTION_SCALE)
            item.max = config->resolution_scale_max > 0 ? config->resolution_scale_max : 8;
        if (r.bit == OSTREL_STD_STATE_SLOT) item.max = config->state_slots > 0 ? config->state_slots : 10;
        if (r.bit == OSTREL_STD_VIEW_MODE) {
            item.option_labels = view_labels;
            item.option_values = view_values;
            item.option_count = view_count;
        }
        // Only rows that have a prompt fill their slot; the other slots stay null from calloc, and
        // that null means the row acts without confirmation.
        if (r.prompt && prompts) prompts[count] = r.prompt;
        count++;
    }
    // Extra rows are copied by value after the standard rows, so they follow the System rows in
    // the list.
    for (size_t i = 0; i < extra; i++) items[count++] = config->extra_items[i];

    // The caller's base descriptor is copied, and only items and item_count are replaced with the
    // built array.
    OstrelRuntimeUiConfig base = config->base;
    base.items = items;
    base.item_count = count;
    OstrelRuntimeUi *ui = ostrel_runtime_ui_create(&base);
    // If creation fails, the arrays are released here; on success the menu takes them over through
    // its owned fields.
    if (!ui) {
        free(items);
        free(prompts);
        free(view_labels);
        free(view_values);
        return nullptr;
    }
    ui->owned_items = items;
    ui->owned_view_labels = view_labels;
    ui->owned_view_values = view_values;
    ui->confirm_prompts = prompts;
    return ui;
}

/* The int of a standard row id, or null (other ids, missing fields). */
static int *ostrel_runtime_ui_standard_field(const OstrelRuntimeUiStandardValues *values, const char *id)
{
    // The lookup is a linear match on the id string, so an extra row that reuses a standard id
    // reaches the same int; action rows carry NO_FIELD and never match.
    if (!values || !id) return nullptr;
    for (const StdRow &r : kRows)
        if (r.field != NO_FIELD && strcmp(r.id, id) == 0) {
            int *field;
            // The pointer stored at the member's offset is copied out of the values record; a
            // member left null yields null here, and the row then reads and writes nothing.
            memcpy(&field, (const char *)values + r.field, sizeof field);
            return field;
        }
    return nullptr;
}

// The row must resolve to a non-null int pointer before out is written; otherwise out is left
// untouched.
int ostrel_runtime_ui_standard_get(const OstrelRuntimeUiStandardValues *values, const OstrelRuntimeUiItem *item,
                                   int *out)
{
    int *field = item ? ostrel_runtime_ui_standard_field(values, item->id) : nullptr;
    if (!field || !out) return 0;
    *out = *field;
    return 1;
}

int ostrel_runtime_ui_standard_set(const OstrelRuntimeUiStandardValues *values, const OstrelRuntimeUiItem *item,
                                   int value)
{
    int *field = item ? ostrel_runtime_ui_standard_field(values, item->id) : nullptr;
    if (!field) return 0;
    // Any nonzero value is stored as 1, so 5 becomes 1.
    if (item->kind == OSTREL_RUNTIME_UI_TOGGLE) {
        *field = value != 0;
        return 1;
    }
    // A choice that has a value list accepts only listed values and leaves the int unchanged
    // otherwise; choices without a list, such as fullscreen, fall through to the clamp below.
    if (item->kind == OSTREL_RUNTIME_UI_CHOICE && item->option_values) {
        for (size_t i = 0; i < item->option_count; i++)
            if (item->option_values[i] == value) {
                *field = value;
                return 1;
            }
        return 0;
    }
    // A range of 0..100 turns -3 into 0 and 120 into 100.
    if (value < item->min) value = item->min;
    *field = value > item->max ? item->max : value; /* max wins when min > max */
    return 1;
}
