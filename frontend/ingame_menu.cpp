// The in-game menu: the settings overlay of the game window. At start it
// builds its rows once (the standard rows, then disk drive, controls, game,
// display, mod, Zapper and system rows) and the runtime menu object whose
// callbacks read and write the window's RurSettings, drive the disk drive,
// change mod features and options through the mods provider and open the
// save-state browser. It owns the Dear ImGui context with its SDL2 and
// SDL_Renderer backends, through which the menu, its toast and the browser
// are drawn over each presented picture. Main thread only.
#include "frontend/ingame_menu.h"
#include "frontend/config_ini.h"
#include "frontend/menu_render_imgui.h"
#include "frontend/settings_catalogue.h"
#include "host/disk_action.h"
#include "host/disk_control.h"
#include "host/disk_hle.h"
#include "host/disk_save.h"
#include "host/session.h"
#include "machine/fds/fds.h"
#include "machine/ports.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"

#include <imgui.h>
#include <imgui_impl_sdl2.h>
#include <imgui_impl_sdlrenderer2.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// add_row returns null once MAX_ROWS rows exist, and later rows are dropped. MAX_SIDES caps the
// disk-side choices.
enum { MAX_ROWS = 128, MAX_MOD_ROWS = 48, MAX_CHOICES = 16, MAX_SIDES = 16 };
// MOD_BOOL..MOD_NUMBER are compared directly with the provider's option type, and MOD_FEATURE
// marks a feature's own row. For example, an option of type 3 is skipped.
enum { MOD_FEATURE = -1, MOD_BOOL = 0, MOD_CHOICE = 1, MOD_NUMBER = 2 };

// Keeps its own copies of the strings because the menu item holds pointers to id, label, help and
// label_ptrs for as long as the menu exists.
struct ModRow {
    char id[24];
    char label[160];
    char help[512];
    char package[96], feature[96], option[96];
    int kind;
    char values[MAX_CHOICES][128];
    char labels[MAX_CHOICES][128];
    const char *label_ptrs[MAX_CHOICES];
    int choice_count;
};

// A copy of the host table, taken in rur_ui_menu_create and read by every callback.
RurUiHost s_host;
OstrelRuntimeUi *s_menu;
// Storage for the rows given to the menu as extra items. It and every buffer the rows point to
// must outlive s_menu.
OstrelRuntimeUiItem s_items[MAX_ROWS];
size_t s_item_count;
ModRow s_mod[MAX_MOD_ROWS];
int s_mod_count;
bool s_disk_rows;
uint64_t s_quit_first;   // ms of the first "Quit" press, 0 none

// The buffers below are pointed to by rows as labels or help. refresh rewrites them in place, so
// the menu shows new text without rebuilding its rows.
char s_eject_label[48];
char s_drive_status[128];
char s_side_labels[MAX_SIDES + 1][24];
// Entry 0 is "Empty" with value -1; entry i+1 is side i.
const char *s_side_label_ptrs[MAX_SIDES + 1];
int s_side_values[MAX_SIDES + 1];
char s_shortcut_text[RUR_SHORTCUTS][96];
char s_hle_status[2][160];
char s_hle_ids[2][24];
char s_shortcut_ids[RUR_SHORTCUTS][32];   // "rur.shortcut." and any int
char s_scale_help[128];                   // the window-scale row's help: the scale the window opens at

ImGuiContext *s_context;
SDL_Renderer *s_renderer;
SDL_Window *s_window;
bool s_ready;

// Paired by position with HLE_VALUES. -1 leaves the choice to the game, and the chosen value is
// stored in fds_auto_swap or fds_fast_load.
const char *const HLE_LABELS[] = {"Game default", "On", "Off"};
const int HLE_VALUES[] = {-1, 1, 0};

// A null id never matches.
bool starts(const char *id, const char *prefix) { return id && !strncmp(id, prefix, strlen(prefix)); }
bool is(const char *id, const char *name) { return id && !strcmp(id, name); }

// The largest window scale the screen holds, 10 at most.
int scale_limit(void)
{
    // Without the host hook the limit is 10. For example, a reported 0 becomes 1 and 14 becomes
    // 10.
    int limit = s_host.window_scale_limit ? s_host.window_scale_limit() : 10;
    return std::clamp(limit, 1, 10);
}

OstrelRuntimeUiItem *add_row(const char *id, const char *section, const char *label, const char *help, int kind)
{
    // Callers that set fields on the returned row check for null.
    if (s_item_count >= MAX_ROWS) return nullptr;
    OstrelRuntimeUiItem &r = s_items[s_item_count++];
    // Every field is cleared, so step 1 and max 1 for toggles are the only defaults set here.
    r = OstrelRuntimeUiItem{};
    r.id = id;
    r.section = section;
    r.label = label;
    r.help = help;
    r.kind = kind;
    r.step = 1;
    if (kind == OSTREL_RUNTIME_UI_TOGGLE) r.max = 1;
    return &r;
}

const char *shortcut_help = "Change bindings in the launcher's Controls page.";

// Capped so the label arrays hold "Empty" plus at most MAX_SIDES sides.
int side_count(void)
{
    uint32_t n = rur_fds_side_count();
    return n > (uint32_t)MAX_SIDES ? (int)MAX_SIDES : (int)n;
}

// ---------------------------------------------------------------- mod rows

const OstrelLauncherCModProvider *mods(void) { return s_host.mods; }

// Linear search by package and feature id. When nothing matches, out is left holding the last
// feature fetched and 0 is returned.
int find_feature(const ModRow &m, OstrelLauncherCModFeature *out)
{
    const OstrelLauncherCModProvider *p = mods();
    if (!p || !p->feature_count || !p->feature_get) return 0;
    int n = p->feature_count(p->user);
    for (int i = 0; i < n; i++) {
        if (!p->feature_get(p->user, i, out)) continue;
        if (!strcmp(out->package_id, m.package) && !strcmp(out->id, m.feature)) return 1;
    }
    return 0;
}

// Walks option indexes until the provider returns 0.
int find_option(const ModRow &m, OstrelLauncherCModOption *out)
{
    const OstrelLauncherCModProvider *p = mods();
    if (!p || !p->feature_option_get) return 0;
    for (int j = 0; p->feature_option_get(p->user, m.package, m.feature, j, out); j++)
        if (!strcmp(out->id, m.option)) return 1;
    return 0;
}

// Adds one toggle row per feature, then a row for each usable option of that feature. A feature
// with no options still gets its own row. The loops stop when either MAX_MOD_ROWS or MAX_ROWS is
// reached.
void add_mod_rows(void)
{
    const OstrelLauncherCModProvider *p = mods();
    if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get) return;
    int n = p->feature_count(p->user);
    // The fetch buffers are reused for every feature and option, and each is zeroed before its
    // fetch.
    static OstrelLauncherCModFeature f;
    static OstrelLauncherCModOption o;
    static OstrelLauncherCModChoice c;
    for (int i = 0; i < n && s_mod_count < MAX_MOD_ROWS; i++) {
        memset(&f, 0, sizeof f);
        // A concealable feature is listed only while it is enabled.
        if (!p->feature_get(p->user, i, &f) || (f.concealable && !f.enabled)) continue;
        if (s_item_count >= MAX_ROWS) return;
        ModRow &m = s_mod[s_mod_count];
        memset(&m, 0, sizeof m);
        snprintf(m.package, sizeof m.package, "%s", f.package_id);
        snprintf(m.feature, sizeof m.feature, "%s", f.id);
        // The number in the id is the row's index in s_mod; mod_row maps ids back through it.
        snprintf(m.id, sizeof m.id, "rur.mod.%d", s_mod_count);
        snprintf(m.label, sizeof m.label, "%s", f.name);
        // Restart-bound features get fixed help, and mod_enabled greys them out.
        if (nes_mod_feature_requires_restart(m.package, m.feature))
            snprintf(m.help, sizeof m.help, "Change this mod in the launcher, then restart the game.");
        else snprintf(m.help, sizeof m.help, "%s", f.description);
        m.kind = MOD_FEATURE;
        add_row(m.id, "Mods", m.label, m.help, OSTREL_RUNTIME_UI_TOGGLE);
        s_mod_count++;
        for (int j = 0; s_mod_count < MAX_MOD_ROWS; j++) {
            memset(&o, 0, sizeof o);
            if (!p->feature_option_get(p->user, f.package_id, f.id, j, &o)) break;
            // Unknown option types are skipped without using a slot.
            if (o.type < MOD_BOOL || o.type > MOD_NUMBER) continue;
            ModRow &r = s_mod[s_mod_count];
            memset(&r, 0, sizeof r);
            snprintf(r.package, sizeof r.package, "%s", f.package_id);
            snprintf(r.feature, sizeof r.feature, "%s", f.id);
            snprintf(r.option, sizeof r.option, "%s", o.id);
            snprintf(r.label, sizeof r.label, "%s", o.label);
            // k counts the characters written. The "Name: " prefix appears only when the option
            // has a description.
            int k = snprintf(r.help, sizeof r.help, o.description[0] ? "%s: " : "%s", f.name);
            snprintf(r.help + k, sizeof r.help - (size_t)k, "%s", o.description);
            r.kind = o.type;
            if (o.type == MOD_CHOICE) {
                for (int k = 0; p->feature_choice_get && r.choice_count < MAX_CHOICES; k++) {
                    memset(&c, 0, sizeof c);
                    if (!p->feature_choice_get(p->user, f.package_id, f.id, o.id, k, &c)) break;
                    snprintf(r.values[r.choice_count], 128, "%s", c.value);
                    snprintf(r.labels[r.choice_count], 128, "%s", c.label);
                    r.label_ptrs[r.choice_count] = r.labels[r.choice_count];
                    r.choice_count++;
                }
                // A choice option with no choices gets no row. s_mod_count is not advanced, so the
                // next option reuses this slot.
                if (r.choice_count == 0) continue;
            }
            if (s_item_count >= MAX_ROWS) return;
            // The id is written only after the skip checks, so it names the slot actually kept.
            snprintf(r.id, sizeof r.id, "rur.mod.%d", s_mod_count);
            OstrelRuntimeUiItem *row = nullptr;
            if (o.type == MOD_BOOL) {
                row = add_row(r.id, "Mods", r.label, r.help, OSTREL_RUNTIME_UI_TOGGLE);
            } else if (o.type == MOD_CHOICE) {
                row = add_row(r.id, "Mods", r.label, r.help, OSTREL_RUNTIME_UI_CHOICE);
                // The row's value is an index into values; mod_get and mod_set translate between
                // the index and the provider's text.
                row->min = 0;
                row->max = r.choice_count - 1;
                row->option_labels = r.label_ptrs;
                row->option_count = (size_t)r.choice_count;
            } else {
                row = add_row(r.id, "Mods", r.label, r.help, OSTREL_RUNTIME_UI_RANGE);
                row->min = (int32_t)(uint32_t)(uint64_t)o.min;
                row->max = (int32_t)(uint32_t)(uint64_t)o.max;
                // A step of 0 or less becomes 1.
                row->step = o.step > 0 ? (int)o.step : 1;
            }
            s_mod_count++;
        }
    }
}

// The mod row of an id "rur.mod.N", or null.
ModRow *mod_row(const char *id)
{
    // The number starts after the 8 characters of "rur.mod.". For example, "rur.mod.3" gives 3,
    // while "rur.mod.3x", "rur.mod." or an index not below s_mod_count give null.
    if (!starts(id, "rur.mod.")) return nullptr;
    char *end = nullptr;
    long n = strtol(id + 8, &end, 10);
    if (end == id + 8 || *end || n < 0 || n >= s_mod_count) return nullptr;
    return &s_mod[n];
}

int mod_get(const ModRow &m, int *out)
{
    static OstrelLauncherCModFeature f;
    static OstrelLauncherCModOption o;
    if (m.kind == MOD_FEATURE) {
        if (!find_feature(m, &f)) return 0;
        *out = f.enabled ? 1 : 0;
        return 1;
    }
    if (!find_option(m, &o)) return 0;
    // Only "true" or "1" read as on; any other text reads as off.
    if (m.kind == MOD_BOOL) {
        *out = !strcmp(o.value, "true") || !strcmp(o.value, "1");
    } else if (m.kind == MOD_CHOICE) {
        *out = 0;
        for (int k = 0; k < m.choice_count; k++)
            if (!strcmp(m.values[k], o.value)) *out = k;
    } else {
        *out = (int)strtol(o.value, nullptr, 10);
    }
    return 1;
}

int mod_set(const ModRow &m, int value)
{
    const OstrelLauncherCModProvider *p = mods();
    int ok = 0;
    // An index outside the choices is refused before values[] is indexed.
    if (m.kind == MOD_CHOICE && (value < 0 || value >= m.choice_count)) return 0;
    if (p && m.kind == MOD_FEATURE && p->feature_enable) {
        ok = p->feature_enable(p->user, m.package, m.feature, value != 0);
    } else if (p && m.kind != MOD_FEATURE && p->feature_set_option) {
        char text[128];
        if (m.kind == MOD_BOOL) snprintf(text, sizeof text, "%s", value ? "true" : "false");
        else if (m.kind == MOD_CHOICE) snprintf(text, sizeof text, "%s", m.values[value]);
        else snprintf(text, sizeof text, "%d", value);
        ok = p->feature_set_option(p->user, m.package, m.feature, m.option, text);
    }
    // A change counts only after commit succeeds for the ROM path, or an empty path when there is
    // none. Only then is the host told to take up the mods again.
    if (ok && p->commit && p->commit(p->user, s_host.rom_path ? s_host.rom_path : "")) {
        if (s_host.mods_changed) s_host.mods_changed();
        return 1;
    }
    // Any failure, including missing provider hooks, leaves a status line: the provider's error
    // text when it has one, else the generic message.
    const char *error = p && p->error ? p->error(p->user) : nullptr;
    ostrel_runtime_ui_set_status(s_menu, error && error[0] ? error : "The mod setting was not applied");
    return 0;
}

int mod_enabled(const ModRow &m)
{
    static OstrelLauncherCModFeature f;
    static OstrelLauncherCModOption o;
    // Rows of restart-bound features are disabled whatever their kind.
    if (nes_mod_feature_requires_restart(m.package, m.feature)) return 0;
    if (m.kind == MOD_FEATURE) return 1;
    // An option row is usable only while its feature is enabled and the option is not read-only.
    if (!find_feature(m, &f) || !f.enabled) return 0;
    return find_option(m, &o) && !o.read_only;
}

// ---------------------------------------------------------------- dynamic texts

void refresh(void)
{
    // Called on create, on open, on every render and on request, so the texts follow the drive,
    // the HLE plan and the bindings.
    RurSettings *s = s_host.settings;
    uint64_t now = s_host.now_ms ? s_host.now_ms() : 0;
    if (s_disk_rows) {
        rur_disk_toast t{};
        rur_disk_action_toast(rur_host_disk_action(), now, &t);
        const char *save = rur_host_disk_save_status();
        int side = rur_fds_side();
        // Precedence: waiting for a write, then a pending swap, then an empty drive, then the
        // motor state with the save status appended when there is one.
        if (t.waiting) snprintf(s_drive_status, sizeof s_drive_status, "Waiting for the disk write to finish.");
        else if (t.swap_pending)
            snprintf(s_drive_status, sizeof s_drive_status, "Swapping: the drive is empty for a moment.");
        else if (side < 0) snprintf(s_drive_status, sizeof s_drive_status, "The drive is empty.");
        else
            snprintf(s_drive_status, sizeof s_drive_status, "Motor %s.%s%s", t.motor ? "on" : "off",
                     save && save[0] ? " Save: " : "", save && save[0] ? save : "");
        // The action row ejects while a disk is in or a swap is pending; otherwise it offers to
        // insert the selected side.
        if (side >= 0 || t.swap_pending) {
            snprintf(s_eject_label, sizeof s_eject_label, "Eject the disk");
        } else {
            int n = (int)rur_fds_side_count();
            // A side count below 2 is treated as 1 so the modulo never divides by zero. For
            // example, selected -1 with 4 sides gives -1 % 4 = -1, then 3.
            if (n < 2) n = 1;
            int sel = rur_host_disk_selected() % n;
            if (sel < 0) sel += n;
            char name[24];
            rur_disk_side_name(name, sizeof name, sel);
            snprintf(s_eject_label, sizeof s_eject_label, "Insert %s", name);
        }
        const HostHlePlan *plan = rur_host_hle_plan();
        static const char *const DESC[2] = {"Put in the side the game asks for.", "Run disk loads at full speed."};
        // With no plan the HLE texts keep their previous contents.
        for (int k = 0; k < 2 && plan; k++) {
            bool refused = k == 0 ? plan->auto_swap_refused : plan->fast_load_refused;
            const char *reason = k == 0 ? plan->auto_swap_reason : plan->fast_load_reason;
            const char *source = k == 0 ? plan->auto_swap_source : plan->fast_load_source;
            bool on = k == 0 ? plan->auto_swap_on : plan->fast_load_on;
            if (refused) {
                snprintf(s_hle_status[k], sizeof s_hle_status[k], "Unavailable: %s.", reason ? reason : "");
            } else {
                // "game.toml" and "settings" get readable names; any other source is shown as it
                // is.
                const char *from = !source                        ? ""
                                   : !strcmp(source, "game.toml") ? "the game's default"
                                   : !strcmp(source, "settings")  ? "your setting"
                                                                  : source;
                snprintf(s_hle_status[k], sizeof s_hle_status[k], "%s Now %s (%s).", DESC[k], on ? "on" : "off", from);
            }
        }
    }
    // A stored scale the screen does not hold (saved on a larger screen,
    // or chosen in the launcher) stays stored; the window opens smaller.
    int limit = scale_limit();
    if (s && s->window_scale > limit)
        snprintf(s_scale_help, sizeof s_scale_help,
                 "Scale %d is more than this screen holds: the window opens at %d, the largest that fits.",
                 (int)s->window_scale, limit);
    else snprintf(s_scale_help, sizeof s_scale_help, "Resize the window in native-size steps.");
    for (int k = 0; k < RUR_SHORTCUTS && s; k++) {
        const RurBinding &b = s->bindings.shortcuts[k];
        char hint[64];
        // A binding with neither a key nor a pad reads as "unbound".
        if (!b.key && !b.pad) snprintf(hint, sizeof hint, "unbound");
        else rur_binding_hint(&b, hint, sizeof hint);
        snprintf(s_shortcut_text[k], sizeof s_shortcut_text[k], "%s: %s", rur_shortcut_label(k), hint);
    }
}

// ---------------------------------------------------------------- callbacks

// Index of a game row in the extras' list, or -1.
int game_row(const OstrelRuntimeUiItem *item)
{
    // A game row is matched by its id string, giving its index in the extras' list.
    const rur_host_extras_table *x = s_host.extras;
    if (!x || !x->menu_rows) return -1;
    for (uint64_t i = 0; i < x->menu_row_count; i++)
        if (x->menu_rows[i].id && item->id && !strcmp(x->menu_rows[i].id, item->id)) return (int)i;
    return -1;
}

bool own_prefix(const char *id)
{
    // Ids in these namespaces belong to this menu or the standard menu, so they are never routed
    // to the game's row operations.
    return starts(id, "rur.") || starts(id, "display.") || starts(id, "graphics.") || starts(id, "audio.") ||
           starts(id, "system.");
}

int hle_index(const char *id)
{
    if (!starts(id, "rur.hle.")) return -1;
    // Only the exact ids "rur.hle.0" and "rur.hle.1" match. For example, "rur.hle.10" gives -1.
    return id[8] == '0' && !id[9] ? 0 : id[8] == '1' && !id[9] ? 1 : -1;
}

// The settings rows of the settings table: a row's value is its field,
// set as 0 or 1 (switches) or clamped to the field's range (numbers). Only
// the int32_t kinds have a menu id.
struct SettingRow {
    const char *id;
    size_t offset;
    int kind;
    int lo, hi;
};
// Each table entry expands to one SettingRow. TRI and TEXT entries expand to nothing, and the
// ZBOOL seen argument is ignored.
#define RUR_SETTING_ROW_INT(field, section, key, def, lo, hi, menu, ...)                                               \
    {menu, offsetof(RurSettings, field), RUR_SETTING_INT, lo, hi},
#define RUR_SETTING_ROW_BOOL(field, section, key, def, menu, ...)                                                      \
    {menu, offsetof(RurSettings, field), RUR_SETTING_BOOL, 0, 1},
#define RUR_SETTING_ROW_ZBOOL(field, section, key, def, seen, menu, ...)                                               \
    {menu, offsetof(RurSettings, field), RUR_SETTING_ZBOOL, 0, 1},
#define RUR_SETTING_ROW_TRI(...)
#define RUR_SETTING_ROW_TEXT(...)
// An entry's menu id may be null, and lookups skip such entries.
constexpr SettingRow SETTING_ROWS[] = {RUR_SETTINGS_TABLE(RUR_SETTING_ROW)};
#undef RUR_SETTING_ROW_INT
#undef RUR_SETTING_ROW_BOOL
#undef RUR_SETTING_ROW_ZBOOL
#undef RUR_SETTING_ROW_TRI
#undef RUR_SETTING_ROW_TEXT

// The window-scale row, whose range the menu's scale row takes.
constexpr const SettingRow *window_scale_row()
{
    // Being constexpr lets the static_assert below check the table at compile time;
    // rur_ui_menu_create reads the row's hi.
    for (const SettingRow &r : SETTING_ROWS)
        if (r.id && std::string_view(r.id) == "display.window_scale") return &r;
    return nullptr;
}
static_assert(window_scale_row(), "the settings table names the window-scale row");

const SettingRow *setting_row(const char *id)
{
    for (const SettingRow &r : SETTING_ROWS)
        if (r.id && is(id, r.id)) return &r;
    return nullptr;
}

// The field is reached by its byte offset from the start of the settings.
int32_t *setting_field(RurSettings *s, const SettingRow &r) { return (int32_t *)((char *)s + r.offset); }

int get_value(void *, const OstrelRuntimeUiItem *item, int *out)
{
    RurSettings *s = s_host.settings;
    const char *id = item->id;
    if (!s || !id) return 0;
    // Stores the value, then returns 1 through the comma operator.
    if (const SettingRow *r = setting_row(id)) return *out = *setting_field(s, *r), 1;
    if (is(id, "display.view_mode")) {
        const rur_host_extras_table *x = s_host.extras;
        *out = x && x->view_mode_get ? x->view_mode_get(x->user) : s->view_mode;
        return 1;
    }
    if (ModRow *m = mod_row(id)) return mod_get(*m, out);
    if (is(id, "rur.disk.side")) {
        const rur_disk_action *a = rur_host_disk_action();
        *out = a && a->target >= 0 ? a->target : rur_fds_side();
        return 1;
    }
    int hle = hle_index(id);
    if (hle >= 0) return *out = hle == 0 ? s->fds_auto_swap : s->fds_fast_load, 1;
    if (!own_prefix(id)) {
        const rur_host_extras_table *x = s_host.extras;
        int row = game_row(item);
        // x is non-null here because game_row returns -1 without extras.
        if (row >= 0 && x->menu_row_ops && x->menu_row_ops->get)
            return x->menu_row_ops->get(x->menu_row_ops->user, row, out) ? 1 : 0;
    }
    return 0;
}

void apply(void)
{
    if (s_host.apply_settings) s_host.apply_settings();
}

int set_value(void *, const OstrelRuntimeUiItem *item, int value)
{
    RurSettings *s = s_host.settings;
    const char *id = item->id;
    if (!s || !id) return 0;
    const rur_host_extras_table *x = s_host.extras;
    // The frame count stamps disk operations; it is 0 without the hook.
    uint64_t frame = s_host.frames_done ? s_host.frames_done() : 0;
    if (const SettingRow *r = setting_row(id)) {
        // INT rows are clamped to their range, and switch rows become 0 or 1. For example, 7 on a
        // switch stores 1.
        value = r->kind == RUR_SETTING_INT ? std::clamp(value, r->lo, r->hi) : value != 0;
        // The screen holds no larger window: the scale stays. A stored
        // scale above the limit (from a larger screen or the launcher)
        // still steps down from where it is.
        int limit = is(id, "display.window_scale") ? scale_limit() : 0;
        // With a limit of 3 and a stored scale of 5, choosing 4 is accepted and choosing 6 is
        // refused.
        if (limit && value > limit && value > s->window_scale) {
            char why[96];
            snprintf(why, sizeof why, "Scale %d is the largest this screen holds", limit);
            ostrel_runtime_ui_set_status(s_menu, why);
            return 0;
        }
        *setting_field(s, *r) = value;
    } else if (is(id, "display.view_mode")) {
        // The view mode is stored only after the extras accept it.
        if (!x || !x->view_mode_set || !x->view_mode_set(x->user, value)) return 0;
        s->view_mode = value;
    } else if (ModRow *m = mod_row(id)) {
        // Mod changes return here without apply; mod_set tells the host through mods_changed
        // instead.
        return mod_set(*m, value);
    } else if (is(id, "rur.disk.side")) {
        uint64_t now = s_host.now_ms ? s_host.now_ms() : 0;
        // The "Empty" choice (-1) ejects; any other value chooses that side, with the clock and
        // frame count.
        int r = value < 0 ? rur_host_disk_eject((int64_t)frame) : rur_host_disk_choose(now, (int64_t)frame, value);
        return r != 0;
    } else if (hle_index(id) >= 0) {
        int n = hle_index(id);
        (n == 0 ? s->fds_auto_swap : s->fds_fast_load) = (int8_t)std::clamp(value, -1, 1);
        rur_host_hle_user_set(n, std::clamp(value, -1, 1));
    } else if (!own_prefix(id) && game_row(item) >= 0) {
        // Game rows also return without apply.
        return x->menu_row_ops && x->menu_row_ops->set
                   ? x->menu_row_ops->set(x->menu_row_ops->user, game_row(item), value) != 0
                   : 0;
    } else {
        return 0;
    }
    // Only settings rows, the view mode and the HLE rows reach apply.
    apply();
    return 1;
}

int run_action(void *, const OstrelRuntimeUiItem *item)
{
    const char *id = item->id;
    uint64_t frame = s_host.frames_done ? s_host.frames_done() : 0;
    uint64_t now = s_host.now_ms ? s_host.now_ms() : 0;
    if (!id) return 0;
    if (is(id, "system.resume")) {
        ostrel_runtime_ui_close(s_menu);
        return 1;
    }
    if (is(id, "rur.states") || is(id, "rur.rewind")) {
        // If the browser does not open, the menu stays open.
        if (!rur_state_ui_open(is(id, "rur.rewind"))) return 0;
        ostrel_runtime_ui_close(s_menu);
        return 1;
    }
    if (is(id, "rur.disk.eject")) {
        rur_disk_action *a = rur_host_disk_action();
        // Disk in: eject it. Swap pending: cancel it. Empty drive: insert the selected side,
        // wrapped into 0..n-1.
        if (rur_fds_side() >= 0) return rur_host_disk_eject((int64_t)frame) != 0;
        if (a && a->target >= 0) {
            rur_disk_action_cancel(a);
            return 1;
        }
        int n = (int)rur_fds_side_count();
        if (n < 1) return 0;
        int sel = rur_host_disk_selected() % n;
        return rur_host_disk_insert((int64_t)frame, sel < 0 ? sel + n : sel) != 0;
    }
    if (is(id, "rur.disk.next")) {
        rur_disk_toast t{};
        // When no prompt was showing beforehand, the press is sent a second time, so one menu
        // action makes both presses.
        bool prompt = rur_disk_action_toast(rur_host_disk_action(), now, &t) != 0;
        int r = rur_host_disk_press(now, (int64_t)frame);
        if (!prompt) r = rur_host_disk_press(now, (int64_t)frame);
        return r != 0;
    }
    if (is(id, "system.save_state")) {
        if (!s_host.save_state) return 0;
        int r = s_host.save_state();
        ostrel_runtime_ui_set_status(s_menu, r ? "State saved" : "The state was not saved");
        return r;
    }
    if (is(id, "system.load_state")) {
        if (!s_host.load_state) return 0;
        int r = s_host.load_state();
        ostrel_runtime_ui_set_status(s_menu, r ? "State loaded" : "No state to load for this game");
        // A successful load closes the menu so the loaded game is shown; a save keeps it open.
        if (r) ostrel_runtime_ui_close(s_menu);
        return r;
    }
    if (is(id, "rur.quit")) {
        // A second press within 2999 ms quits. For example, a first press at 10000 and a second at
        // 12500 quit, while one at 13100 starts over. The now >= check keeps the unsigned
        // subtraction from wrapping.
        if (s_quit_first && now >= s_quit_first && now - s_quit_first <= 2999) {
            if (s_host.request_quit) s_host.request_quit();
            return 1;
        }
        // 0 means no press, so a clock reading of 0 is stored as 1.
        s_quit_first = now ? now : 1;
        ostrel_runtime_ui_set_status(s_menu, "Press again to quit");
        return 0;
    }
    if (!own_prefix(id)) {
        const rur_host_extras_table *x = s_host.extras;
        int row = game_row(item);
        if (row >= 0 && x->menu_row_ops && x->menu_row_ops->run)
            return x->menu_row_ops->run(x->menu_row_ops->user, row) != 0;
    }
    return 0;
}

int is_enabled(void *, const OstrelRuntimeUiItem *item)
{
    const char *id = item->id;
    RurSettings *s = s_host.settings;
    if (!id) return 1;
    // The browser needs both save and restore hooks; states_available is optional.
    if (is(id, "rur.states") || is(id, "rur.rewind"))
        return s_host.state_save && s_host.state_restore && (!s_host.states_available || s_host.states_available());
    // Shortcut rows only show bindings, so they are never enabled.
    if (starts(id, "rur.shortcut.")) return 0;
    int hle = hle_index(id);
    if (hle >= 0) {
        const HostHlePlan *plan = rur_host_hle_plan();
        if (!plan) return 1;
        const char *source = hle == 0 ? plan->auto_swap_source : plan->fast_load_source;
        // A value forced from the environment, the command line or a toggle cannot be changed
        // here.
        if (source && (!strcmp(source, "env") || !strcmp(source, "cli") || !strcmp(source, "toggle"))) return 0;
        bool refused = hle == 0 ? plan->auto_swap_refused : plan->fast_load_refused;
        int8_t stored = s ? (hle == 0 ? s->fds_auto_swap : s->fds_fast_load) : 0;
        // A refused feature stays changeable while its stored value is On, so it can be turned
        // back.
        return !refused || stored > 0;
    }
    // The scale row is greyed out in fullscreen.
    if (is(id, "display.window_scale")) return s && s->fullscreen == 0;
    if (starts(id, "rur.mod.")) {
        ModRow *m = mod_row(id);
        return m ? mod_enabled(*m) : 0;
    }
    return 1;
}

void saved(void *)
{
    // "Saved" stands only when the file was written; otherwise the status
    // says why not.
    char why[256];
    // On failure the host writes its reason into why.
    if (s_host.save_settings && !s_host.save_settings(why, sizeof why)) ostrel_runtime_ui_set_status(s_menu, why);
}

void visibility(void *, int open)
{
    // Opening or closing the menu cancels a pending quit confirmation.
    s_quit_first = 0;
    if (open) refresh();
}

}   // namespace

OstrelRuntimeUi *rur_ui_menu_create(const RurUiHost *host)
{
    // All module state is reset so create can run again after destroy. A null host gives an empty
    // table with every hook absent.
    s_host = host ? *host : RurUiHost{};
    s_item_count = 0;
    s_mod_count = 0;
    s_disk_rows = false;
    s_quit_first = 0;
    if (s_host.is_fds) {
        int n = side_count();
        s_side_label_ptrs[0] = "Empty";
        s_side_values[0] = -1;
        for (int i = 0; i < n; i++) {
            // Side i is labelled as disk i/2+1, A for even i and B for odd. For example, 0 is Disk
            // 1 Side A, 1 is Disk 1 Side B and 2 is Disk 2 Side A.
            snprintf(s_side_labels[i + 1], sizeof s_side_labels[i + 1], "Disk %u Side %c", (unsigned)(i / 2 + 1),
                     i % 2 ? 'B' : 'A');
            s_side_label_ptrs[i + 1] = s_side_labels[i + 1];
            s_side_values[i + 1] = i;
        }
        if (OstrelRuntimeUiItem *r =
                add_row("rur.disk.side", "Disk Drive", "In the drive", s_drive_status, OSTREL_RUNTIME_UI_CHOICE)) {
            // option_values maps list positions to -1..n-1, so the value is the side number
            // itself.
            r->min = -1;
            r->max = n - 1;
            r->option_labels = s_side_label_ptrs;
            r->option_values = s_side_values;
            r->option_count = (size_t)n + 1;
        }
        add_row("rur.disk.next", "Disk Drive", "Swap to the next side", "Eject, turn the disk over, insert.",
                OSTREL_RUNTIME_UI_ACTION);
        add_row("rur.disk.eject", "Disk Drive", s_eject_label, "Take the disk out, or put the selected side in.",
                OSTREL_RUNTIME_UI_ACTION);
        s_disk_rows = true;
        static const char *const HLE_NAMES[2] = {"Auto disk swap", "Fast disk loading"};
        for (unsigned k = 0; k < 2; k++) {
            snprintf(s_hle_ids[k], sizeof s_hle_ids[k], "rur.hle.%u", k);
            if (OstrelRuntimeUiItem *r =
                    add_row(s_hle_ids[k], "Disk Drive", HLE_NAMES[k], s_hle_status[k], OSTREL_RUNTIME_UI_CHOICE)) {
                r->min = -1;
                r->max = 1;
                r->option_labels = HLE_LABELS;
                r->option_values = HLE_VALUES;
                r->option_count = 3;
            }
        }
    }
    // Shortcut 0 is listed only for disk games; other games start at 1.
    for (int k = s_host.is_fds ? 0 : 1; k < RUR_SHORTCUTS; k++) {
        snprintf(s_shortcut_ids[k], sizeof s_shortcut_ids[k], "rur.shortcut.%d", k);
        add_row(s_shortcut_ids[k], "Controls", s_shortcut_text[k], shortcut_help, OSTREL_RUNTIME_UI_ACTION);
    }
    const rur_host_extras_table *x = s_host.extras;
    // Game rows are copied by value, and their strings stay owned by the extras.
    if (x && x->menu_rows)
        for (uint64_t i = 0; i < x->menu_row_count && s_item_count < MAX_ROWS; i++)
            s_items[s_item_count++] = x->menu_rows[i];
    add_row("rur.crop_sides", "Display", "Trim side borders", "Hide 8 pixel columns at each side of the picture.",
            OSTREL_RUNTIME_UI_TOGGLE);
    add_mod_rows();
    rur_zapper_info zi{};
    // The Zapper rows appear only when a Zapper sits on a port.
    if (rur_zapper_state(&zi) && zi.port != 0) {
        add_row("rur.zapper.mouse", "Zapper", "Mouse aiming", "Aim with the mouse and fire with the left button.",
                OSTREL_RUNTIME_UI_TOGGLE);
        add_row("rur.zapper.crosshair", "Zapper", "Crosshair", "Show the aiming marker.", OSTREL_RUNTIME_UI_TOGGLE);
    }
    add_row("rur.quit", "System", "Quit",
            s_host.is_fds ? "Close the game (the disk save is written first)." : "Close the game.",
            OSTREL_RUNTIME_UI_ACTION);
    if (OstrelRuntimeUiItem *r = add_row("rur.states", "System", "Save states",
                                         "Browse twelve save slots with thumbnails (F7).", OSTREL_RUNTIME_UI_ACTION))
        r->action_value = "OPEN";
    if (OstrelRuntimeUiItem *r = add_row("rur.rewind", "System", "Rewind",
                                         "Choose an earlier moment and resume there (F8).", OSTREL_RUNTIME_UI_ACTION))
        r->action_value = "OPEN";
    // Fills the text buffers before the menu first reads the rows.
    refresh();

    OstrelRuntimeUiStandardConfig c{};
    c.base.title = s_host.title;
    c.base.subtitle = s_host.is_fds ? "FAMICOM DISK SYSTEM" : "NES";
    c.base.get_value = get_value;
    c.base.set_value = set_value;
    c.base.run_action = run_action;
    c.base.is_enabled = is_enabled;
    c.base.on_saved = saved;
    c.base.on_visibility = visibility;
    c.base.theme_name = RUR_UI_THEME;
    c.base.accept_label = "Enter / A";
    c.base.back_label = "Backspace / B";
    c.flags = OSTREL_STD_INGAME_MASK;
    // The view-mode variant is used only when the extras list modes and can set them.
    if (x && x->view_modes && x->view_mode_set) {
        c.flags = OSTREL_STD_INGAME_VIEW_MASK;
        c.view_modes = (int)x->view_modes;
    }
    // The menu's scale range ends at the settings table's upper bound.
    c.window_scale_max = window_scale_row()->hi;
    c.extra_items = s_items;
    c.extra_item_count = s_item_count;
    s_menu = ostrel_runtime_ui_create_standard(&c);
    // The standard menu keeps its own copies of the rows, so its scale row's help is pointed at
    // s_scale_help, which refresh rewrites.
    for (size_t i = 0; s_menu && i < s_menu->config.item_count; i++)
        if (is(s_menu->owned_items[i].id, "display.window_scale")) s_menu->owned_items[i].help = s_scale_help;
    return s_menu;
}

void rur_ui_menu_destroy(void)
{
    OstrelRuntimeUi *m = s_menu;
    if (m && ostrel_runtime_ui_is_open(m)) ostrel_runtime_ui_close(m);
    // Cleared before destroying, so rur_ui_runtime and the other entry points see no menu from
    // here on.
    s_menu = nullptr;
    ostrel_runtime_ui_destroy(m);
}

void rur_ui_menu_refresh(void)
{
    if (s_menu) refresh();
}

OstrelRuntimeUi *rur_ui_runtime(void) { return s_menu; }

int rur_ui_init(SDL_Window *window, SDL_Renderer *renderer, const RurUiHost *host)
{
    if (!rur_ui_menu_create(host)) {
        fprintf(stderr, "rur ui: the runtime menu could not be created\n");
        return 0;
    }
    if (!IMGUI_CHECKVERSION()) return 0;
    s_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(s_context);
    ImGuiIO &io = ImGui::GetIO();
    // Dear ImGui writes no ini or log file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    // The save-state browser, the rewind panel and what the menu does not
    // colour itself (scroll bars, text selection) in the menu's theme.
    LauncherTheme theme = launcher_theme_by_name(RUR_UI_THEME);
    launcher_theme_style_colors(&theme, &ImGui::GetStyle());
    // Each failure undoes, in reverse, what was set up before it.
    if (!ImGui_ImplSDL2_InitForSDLRenderer(window, renderer)) {
        fprintf(stderr, "rur ui: ImGui SDL2 platform initialization failed\n");
        ImGui::DestroyContext(s_context);
        s_context = nullptr;
        return 0;
    }
    if (!ImGui_ImplSDLRenderer2_Init(renderer)) {
        fprintf(stderr, "rur ui: ImGui SDL_Renderer2 initialization failed\n");
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(s_context);
        s_context = nullptr;
        return 0;
    }
    s_renderer = renderer;
    s_window = window;
    // The browser is set up only after both backends are ready.
    rur_state_ui_init(renderer, &s_host);
    s_ready = true;
    return 1;
}

void rur_ui_shutdown(void)
{
    // Teardown runs in the reverse of rur_ui_init's order.
    if (s_ready) {
        rur_state_ui_shutdown();
        ImGui::SetCurrentContext(s_context);
        ImGui_ImplSDLRenderer2_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(s_context);
        s_context = nullptr;
        s_renderer = nullptr;
        s_window = nullptr;
        s_ready = false;
    }
    // The menu is destroyed even if Dear ImGui never came up.
    rur_ui_menu_destroy();
}

void rur_ui_process_event(const SDL_Event *event)
{
    if (!s_ready || !event) return;
    ImGui::SetCurrentContext(s_context);
    // Dear ImGui takes the pointer and the keys only while something of it
    // answers them (its queue would fill with a whole game's input
    // otherwise); a button or focus change is passed on always, so no
    // button stays down in it.
    bool answers = rur_ui_menu_open();
    // A button release or a window event is always passed on, so Dear ImGui keeps no button held
    // after the menu closes.
    bool always = event->type == SDL_MOUSEBUTTONUP || event->type == SDL_WINDOWEVENT;
    if (answers || always) {
        SDL_Event e = *event;
        // SDL hands the window's pointer events over in the renderer's
        // logical coordinates (the console picture's pixels); Dear ImGui
        // draws in window coordinates.
        if (s_renderer && SDL_GetWindowFromID(e.motion.windowID) == s_window) {
            int lw = 0, lh = 0;
            SDL_RenderGetLogicalSize(s_renderer, &lw, &lh);
            int wx, wy;
            if (lw > 0 && e.type == SDL_MOUSEMOTION) {
                // For example, with a logical size of 256x240 in a 768x720 window, logical
                // (100,50) becomes about (300,150).
                SDL_RenderLogicalToWindow(s_renderer, (float)e.motion.x, (float)e.motion.y, &wx, &wy);
                e.motion.x = wx, e.motion.y = wy;
            } else if (lw > 0 && (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)) {
                SDL_RenderLogicalToWindow(s_renderer, (float)e.button.x, (float)e.button.y, &wx, &wy);
                e.button.x = wx, e.button.y = wy;
            }
        }
        ImGui_ImplSDL2_ProcessEvent(&e);
    }
    // The browser receives every event, in its original coordinates.
    rur_state_ui_event(event);
}

// The pointer of this frame from the window's own motion events. The SDL
// backend reads the desktop's pointer while the window has the keyboard,
// and on X11 that reading stays where a button last went down: hover stayed
// put and a click acted on the row under the old place. Outside the window
// with no button held there is no pointer.
static void feed_pointer(void)
{
    ImGuiIO &io = ImGui::GetIO();
    int x = 0, y = 0;
    Uint32 buttons = SDL_GetMouseState(&x, &y);
    // SDL_GetMouseState reports window coordinates, the same space Dear ImGui draws in.
    if (SDL_GetMouseFocus() == s_window) io.AddMousePosEvent((float)x, (float)y);
    else if (!buttons) io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
}

// What the overlay showed when rur_ui_busy last looked.
static uint64_t s_seen_view;

int rur_ui_busy(void)
{
    if (!s_menu) return 0;
    const OstrelRuntimeUi *m = s_menu;
    // A 64-bit FNV-1a hash of what the overlay shows. Comparing it with the previous call's hash
    // reports each change once.
    uint64_t v = 1469598103934665603ull;
    auto mix = [&](uint64_t x) { v = (v ^ x) * 1099511628211ull; };
    mix((uint64_t)m->open);
    mix(m->section);
    mix(m->row);
    mix((uint64_t)m->in_section);
    mix(m->folder_depth);
    for (const char *c = m->status; *c; c++) mix((uint8_t)*c);
    mix(rur_state_ui_signature());
    bool changed = v != s_seen_view;
    s_seen_view = v;
    // While a status timer runs, text is being edited, Dear ImGui is waiting or a toast is shown,
    // this keeps returning 1.
    bool moving = (m->open && (m->status_frames != 0 || m->text_editing || ostrel_runtime_ui_imgui_waiting())) ||
                  ostrel_runtime_ui_toast_visible(m);
    return changed || moving;
}

void rur_ui_render(void)
{
    if (!s_ready || !s_menu) return;
    // With nothing to show, the renderer's state is left alone.
    if (!ostrel_runtime_ui_is_open(s_menu) && !ostrel_runtime_ui_toast_visible(s_menu) && !rur_state_ui_is_open())
        return;
    refresh();
    int lw = 0, lh = 0;
    SDL_Rect viewport;
    // The logical size and viewport are saved and cleared so Dear ImGui draws in window pixels;
    // both are restored after drawing.
    SDL_RenderGetLogicalSize(s_renderer, &lw, &lh);
    SDL_RenderGetViewport(s_renderer, &viewport);
    SDL_RenderSetLogicalSize(s_renderer, 0, 0);
    SDL_RenderSetViewport(s_renderer, nullptr);
    ImGui::SetCurrentContext(s_context);
    ImGui_ImplSDLRenderer2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    feed_pointer();
    ImGui::NewFrame();
    ostrel_runtime_ui_render_imgui(s_menu);
    rur_state_ui_render();
    ImGui::Render();
    ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    // The framebuffer scale is applied for high-density displays, and reset to 1 right after
    // drawing.
    SDL_RenderSetScale(s_renderer, scale.x > 0 ? scale.x : 1, scale.y > 0 ? scale.y : 1);
    ImGui_ImplSDLRenderer2_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderSetScale(s_renderer, 1, 1);
    SDL_RenderSetLogicalSize(s_renderer, lw, lh);
    SDL_RenderSetViewport(s_renderer, &viewport);
    // The draw blend mode is left at none for whatever the renderer draws next.
    SDL_SetRenderDrawBlendMode(s_renderer, SDL_BLENDMODE_NONE);
}

int rur_ui_menu_open(void) { return (s_menu && ostrel_runtime_ui_is_open(s_menu)) || rur_state_ui_is_open(); }

void rur_ui_toggle_menu(void)
{
    if (!s_menu) return;
    // The browser closes first when open; otherwise the menu toggles.
    if (rur_state_ui_is_open()) rur_state_ui_close();
    else if (ostrel_runtime_ui_is_open(s_menu)) ostrel_runtime_ui_close(s_menu);
    else ostrel_runtime_ui_open(s_menu);
}

int rur_ui_open_states(int rewind)
{
    if (!s_menu || !rur_state_ui_open(rewind)) return 0;
    ostrel_runtime_ui_close(s_menu);
    return 1;
}

int rur_ui_nav(OstrelRuntimeUiInput code, int repeat)
{
    // While the browser is open, navigation input is taken without reaching the menu.
    if (rur_state_ui_is_open()) return 1;
    if (!s_menu) return 0;
    return ostrel_runtime_ui_handle_input(s_menu, code, 1, repeat);
}

void rur_ui_set_toast(const char *title, const char *body)
{
    if (s_menu) ostrel_runtime_ui_set_toast(s_menu, title, body);
}
