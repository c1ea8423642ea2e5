/* runtime_ui.cpp - the in-game settings menu model: sections and folders
 * from slash paths, navigation with wrap-around, the edit rules of each row
 * kind, two-press confirmations, status line and toast.
 *
 * Pages are not stored: every query walks the caller's rows in array order
 * and derives the current page from the section name and folder path, so the
 * rows may change their values (never their paths) while the menu lives. */
#include "frontend/runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Items whose section is null or empty are placed under this name by item_path, so they form a
// section of their own.
const char DEFAULT_SECTION[] = "Settings";
// A status line set with STATUS_FRAMES (prompts and ostrel_runtime_ui_set_status) is shown for
// this many frames; confirmation_due accepts the second press only while status_frames is nonzero.
const uint32_t STATUS_FRAMES = 180;
// Shorter life for the "Saved" and "Done" lines that follow a successful change or action.
const uint32_t SAVED_FRAMES = 90;

/* Copies src (null as empty) into dst of cap bytes, cut to cap - 1. */
void copy_cut(char *dst, size_t cap, const char *src)
{
    // A null dst or zero cap writes nothing, not even a terminator.
    if (!dst || cap == 0) return;
    size_t n = src ? strlen(src) : 0;
    // Example: cap 4 and src "Settings" gives n = 3 and dst "Set".
    if (n > cap - 1) n = cap - 1;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

const char *item_path(const OstrelRuntimeUiItem *item)
{
    // The full slash path of an item, e.g. "Video/Advanced"; its first component is the section.
    return item->section && item->section[0] ? item->section : DEFAULT_SECTION;
}

/* Not starting with "/", and no "/" followed by another "/" or the end. */
int path_valid(const char *p)
{
    // Example: "/Video", "Video//Scale" and "Video/" are rejected, "Video/Scale" passes. Rejected
    // paths are skipped both when sections are built and when pages are walked, so such items show
    // up nowhere.
    if (p[0] == '/') return 0;
    for (const char *s = p; *s; s++)
        if (*s == '/' && (s[1] == '/' || s[1] == 0)) return 0;
    return 1;
}

// Length of the first component: "Video/Scale" gives 5, and "Audio" (no slash) also gives 5.
size_t component_len(const char *p)
{
    const char *slash = strchr(p, '/');
    return slash ? (size_t)(slash - p) : strlen(p);
}

// Null counts as empty, so two items with no id compare equal here.
int ids_equal(const char *a, const char *b) { return strcmp(a ? a : "", b ? b : "") == 0; }

/* The page prefix "section" or "section/folders"; 0 without a valid section. */
int page_prefix(const OstrelRuntimeUi *ui, char prefix[256])
{
    // An out-of-range section, including any section when section_count is 0, has no page.
    // snprintf cuts the prefix to 255 bytes.
    if (ui->section >= ui->section_count) return 0;
    if (ui->folder_path[0]) snprintf(prefix, 256, "%s/%s", ui->section_names[ui->section], ui->folder_path);
    else snprintf(prefix, 256, "%s", ui->section_names[ui->section]);
    return 1;
}

/* Where an item stands relative to a page prefix: 0 not on the page, 1 a row
 * of the page, 2 inside the folder named by (*name, *len). */
int place_on_page(const OstrelRuntimeUiItem *item, const char *prefix, size_t plen, const char **name, size_t *len)
{
    // Trace with prefix "Video" (plen 5): "Video" returns 1; "Video/Advanced/Shaders" returns 2
    // with name "Advanced/Shaders" and len 8; "VideoX" fails at p[5] and returns 0.
    const char *p = item_path(item);
    if (!path_valid(p) || strncmp(p, prefix, plen) != 0) return 0;
    if (p[plen] == 0) return 1;
    // A trailing slash cannot reach this point because path_valid already rejected it; the check
    // keeps the folder name non-empty.
    if (p[plen] != '/' || p[plen + 1] == 0) return 0;
    *name = p + plen + 1;
    *len = component_len(*name);
    return 2;
}

// One row of a page: either an item of the page itself or a folder row standing for all items
// under that folder.
struct PageEntry {
    const OstrelRuntimeUiItem *item; /* null for a folder row */
    const char *name;                /* folder name, not terminated */
    size_t name_len;
};

/* Walks the current page; returns its row count and fills *out for row want. */
size_t page_walk(const OstrelRuntimeUi *ui, size_t want, PageEntry *out)
{
    // Rows come in array order; a folder takes the place of its first item. With want set to
    // (size_t)-1 nothing is filled and only the count is returned.
    char prefix[256];
    if (!page_prefix(ui, prefix)) return 0;
    size_t plen = strlen(prefix), count = 0;
    const OstrelRuntimeUiItem *items = ui->config.items;
    for (size_t i = 0; i < ui->config.item_count; i++) {
        const char *name = nullptr;
        size_t len = 0;
        int place = place_on_page(&items[i], prefix, plen, &name, &len);
        if (place == 0) continue;
        // The folder is skipped when an earlier item already produced a row for the same folder
        // name, so each folder appears once. This rescans earlier items for every folder item,
        // making the walk quadratic in item_count.
        if (place == 2) {
            int seen = 0;
            for (size_t j = 0; j < i && !seen; j++) {
                const char *other = nullptr;
                size_t other_len = 0;
                if (place_on_page(&items[j], prefix, plen, &other, &other_len) == 2 && other_len == len &&
                    memcmp(other, name, len) == 0)
                    seen = 1;
            }
            if (seen) continue;
        }
        // Only row want is copied out; counting goes on so the return value is always the page's
        // full row count, which callers compare against n to detect a row past the end.
        if (count == want && out) {
            out->item = place == 1 ? &items[i] : nullptr;
            out->name = name;
            out->name_len = len;
        }
        count++;
    }
    return count;
}

int row_is_stop(const OstrelRuntimeUi *ui, size_t n)
{
    // A stop is a row the cursor may land on when nav_flags bit 0 is set: any folder row, or an
    // item that is enabled.
    PageEntry e = {};
    page_walk(ui, n, &e);
    return !e.item || ostrel_runtime_ui_item_enabled(ui, e.item);
}

/* row 0, or with nav_flags bit 0 the first folder row or enabled item. */
void select_first_row(OstrelRuntimeUi *ui)
{
    // Without nav_flags bit 0 the cursor starts at row 0 even on a disabled item. With it, the
    // first stop is chosen, and if no row is a stop the cursor stays at 0.
    ui->row = 0;
    if (!(ui->config.nav_flags & 1)) return;
    size_t n = ostrel_runtime_ui_page_entry_count(ui);
    for (size_t i = 0; i < n; i++)
        if (row_is_stop(ui, i)) {
            ui->row = i;
            return;
        }
}

void reset_to_section_list(OstrelRuntimeUi *ui)
{
    // ui->section is kept, so the section list comes back with its cursor on the section just
    // left.
    ui->in_section = 0;
    ui->row = 0;
    ui->folder_path[0] = 0;
    ui->folder_depth = 0;
}

void show_status(OstrelRuntimeUi *ui, const char *text, uint32_t frames)
{
    // An empty text sets status_frames to 0, which hides it. Any new status also drops a pending
    // confirmation, so a "Saved" line cancels a prompt shown earlier.
    copy_cut(ui->status, sizeof ui->status, text);
    ui->status_frames = ui->status[0] ? frames : 0;
    ui->status_carry = 0;
    ui->pending_confirm = nullptr;
}

void changed(OstrelRuntimeUi *ui)
{
    // Reached after every successful set_value or set_text, and after nothing else.
    show_status(ui, "Saved", SAVED_FRAMES);
    if (ui->config.on_saved) ui->config.on_saved(ui->config.user);
}

/* The second press of a pending confirmation for this item. */
int confirmation_due(const OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item)
{
    // The second press counts only while the prompt is still showing and only for an item with the
    // same id.
    return ui->pending_confirm && ui->status_frames != 0 && ids_equal(ui->pending_confirm->id, item->id);
}

void ask_confirmation(OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item, const char *prompt)
{
    show_status(ui, prompt, STATUS_FRAMES);
    // Set after show_status, because show_status clears pending_confirm.
    ui->pending_confirm = item;
}

void move_row(OstrelRuntimeUi *ui, int direction)
{
    // Wraps around: with 4 rows, moving up from row 0 gives row 3. A stale row past the end
    // restarts from 0. With nav_flags bit 0, non-stops are skipped; after n steps with no stop the
    // row is left unchanged.
    size_t n = ostrel_runtime_ui_page_entry_count(ui);
    if (n == 0) return;
    size_t row = ui->row < n ? ui->row : 0;
    for (size_t steps = 0; steps < n; steps++) {
        row = direction < 0 ? (row + n - 1) % n : (row + 1) % n;
        if (!(ui->config.nav_flags & 1) || row_is_stop(ui, row)) {
            ui->row = row;
            return;
        }
    }
}

// Returns 0 when the row kind makes no change; only the sign of delta matters to choices and
// toggles.
int new_value(const OstrelRuntimeUiItem *item, int v, int delta, int repeat, int *out)
{
    if (item->kind == OSTREL_RUNTIME_UI_CHOICE) {
        // Option count comes from option_count, else the range min..max; it is computed in long
        // long so a wide range cannot overflow int.
        long long n = item->option_count ? (long long)item->option_count : (long long)item->max - item->min + 1;
        if (n < 1) return 0;
        int direction = delta < 0 ? -1 : 1;
        if (item->option_values) {
            long long index = 0;
            // Example: values {10,20,30}, v = 30, direction +1 gives index 2, then (3+2+1)%3 = 0,
            // so 10. A value not in the list is treated as index 0.
            for (long long i = 0; i < n; i++)
                if (item->option_values[i] == v) {
                    index = i;
                    break;
                }
            *out = item->option_values[(n + index + direction) % n];
        } else {
            *out = (int)(((long long)v + direction + n - item->min) % n + item->min);
        }
        return 1;
    }
    if (item->kind == OSTREL_RUNTIME_UI_TOGGLE) {
        // A held key does not flip a toggle again on each repeat.
        if (repeat) return 0;
        *out = v == 0 ? 1 : 0;
        return 1;
    }
    // Plain numbers step by at least 1 and are clamped in long long: min 0, max 10, step 3, v = 9
    // and up gives 12, clamped to 10.
    long long step = item->step < 1 ? 1 : item->step;
    long long next = (long long)v + (delta < 0 ? -step : step);
    if (next < item->min) next = item->min;
    if (next > item->max) next = item->max;
    *out = (int)next;
    return 1;
}

}   // namespace

OstrelRuntimeUi *ostrel_runtime_ui_create(const OstrelRuntimeUiConfig *config)
{
    // A menu needs at least one item; otherwise nothing is created.
    if (!config || !config->items || config->item_count == 0) return nullptr;
    OstrelRuntimeUi *ui = (OstrelRuntimeUi *)calloc(1, sizeof *ui);
    if (!ui) return nullptr;
    ui->config = *config;
    ui->dim = 150.0f / 255.0f;
    ui->opacity = 1.0f;
    // item_count entries are enough, since each item adds at most one section.
    ui->section_names = (char **)calloc(config->item_count, sizeof *ui->section_names);
    if (!ui->section_names) {
        free(ui);
        return nullptr;
    }
    // Sections follow the order in which their first valid item appears. If malloc fails, only
    // that item is skipped; a later item of the same section tries again.
    for (size_t i = 0; i < config->item_count; i++) {
        const char *p = item_path(&config->items[i]);
        if (!path_valid(p)) continue;
        size_t len = component_len(p), k = 0;
        while (k < ui->section_count &&
               !(strlen(ui->section_names[k]) == len && memcmp(ui->section_names[k], p, len) == 0))
            k++;
        if (k < ui->section_count) continue;
        char *name = (char *)malloc(len + 1);
        if (!name) continue;
        memcpy(name, p, len);
        name[len] = 0;
        ui->section_names[ui->section_count++] = name;
    }
    return ui;
}

void ostrel_runtime_ui_destroy(OstrelRuntimeUi *ui)
{
    if (!ui) return;
    // Destroying an open menu still tells the host it is hidden.
    if (ui->open && ui->config.on_visibility) ui->config.on_visibility(ui->config.user, 0);
    for (size_t i = 0; i < ui->section_count; i++) free(ui->section_names[i]);
    free(ui->section_names);
    free(ui->owned_items);
    free(ui->owned_view_labels);
    free(ui->owned_view_values);
    free(ui->confirm_prompts);
    free(ui);
}

int ostrel_runtime_ui_is_open(const OstrelRuntimeUi *ui) { return ui ? ui->open : 0; }

void ostrel_runtime_ui_open(OstrelRuntimeUi *ui)
{
    if (!ui) return;
    // Opening again while already open only resets to the section list; on_visibility fires only
    // when the menu goes from closed to open.
    reset_to_section_list(ui);
    if (!ui->open) {
        ui->open = 1;
        if (ui->config.on_visibility) ui->config.on_visibility(ui->config.user, 1);
    }
}

void ostrel_runtime_ui_close(OstrelRuntimeUi *ui)
{
    if (!ui) return;
    // Editing and a pending prompt are cleared even when the menu is already closed. The status
    // line is wiped only when it was a prompt; other status text stays.
    ui->text_editing = 0;
    if (ui->pending_confirm) {
        ui->pending_confirm = nullptr;
        ui->status[0] = 0;
        ui->status_frames = 0;
    }
    if (!ui->open) return;
    ui->folder_depth = 0;
    ui->open = 0;
    ui->in_section = 0;
    ui->folder_path[0] = 0;
    if (ui->config.on_visibility) ui->config.on_visibility(ui->config.user, 0);
}

int ostrel_runtime_ui_handle_input(OstrelRuntimeUi *ui, OstrelRuntimeUiInput event, int pressed, int repeat)
{
    if (!ui) return 0;
    // While closed, only a fresh press of MENU is taken, and 0 tells the caller the input is not
    // used. While open, every event including releases returns 1 and is consumed.
    if (!ui->open) {
        if (!pressed || repeat || event != OSTREL_RUNTIME_UI_INPUT_MENU) return 0;
        ostrel_runtime_ui_open(ui);
        return 1;
    }
    if (!pressed) return 1;
    switch (event) {
    case OSTREL_RUNTIME_UI_INPUT_MENU:
        if (!repeat) ostrel_runtime_ui_close(ui);
        break;
    case OSTREL_RUNTIME_UI_INPUT_BACK:
        if (repeat) break;
        // BACK climbs one level: folder to parent, section top to section list, section list to
        // closed.
        if (!ui->in_section) ostrel_runtime_ui_close(ui);
        else if (!ostrel_runtime_ui_leave_folder(ui)) ostrel_runtime_ui_leave_section(ui);
        break;
    case OSTREL_RUNTIME_UI_INPUT_UP:
    case OSTREL_RUNTIME_UI_INPUT_DOWN: {
        int direction = event == OSTREL_RUNTIME_UI_INPUT_UP ? -1 : 1;
        if (ui->in_section) {
            move_row(ui, direction);
        } else if (ui->section_count == 0) {
            ui->section = 0;
        } else {
            // Section choice wraps just like rows do, with a stale index restarting from 0.
            size_t n = ui->section_count, s = ui->section < n ? ui->section : 0;
            ui->section = direction < 0 ? (s + n - 1) % n : (s + 1) % n;
        }
        break;
    }
    case OSTREL_RUNTIME_UI_INPUT_ACCEPT:
        // ACCEPT acts as +1 with activate, so it also runs actions, enters folders and starts text
        // editing; LEFT and RIGHT only change values.
        if (ui->in_section) ostrel_runtime_ui_adjust_current(ui, +1, 1, repeat);
        else if (!repeat) ostrel_runtime_ui_enter_section(ui, ui->section);
        break;
    case OSTREL_RUNTIME_UI_INPUT_LEFT:
    case OSTREL_RUNTIME_UI_INPUT_RIGHT:
        if (ui->in_section)
            ostrel_runtime_ui_adjust_current(ui, event == OSTREL_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
        break;
    default: break;
    }
    return 1;
}

void ostrel_runtime_ui_adjust_current(OstrelRuntimeUi *ui, int delta, int activate, int repeat)
{
    if (!ui) return;
    PageEntry e = {};
    // A row past the end of the page does nothing.
    if (ui->row >= page_walk(ui, ui->row, &e)) return;
    if (!e.item) {
        if (activate && !repeat && e.name_len) ostrel_runtime_ui_enter_folder(ui, ui->row);
        return;
    }
    const OstrelRuntimeUiItem *item = e.item;
    const OstrelRuntimeUiConfig &c = ui->config;
    if (!ostrel_runtime_ui_item_enabled(ui, item)) return;
    if (item->kind == OSTREL_RUNTIME_UI_TEXT) {
        if (!activate || repeat) return;
        // The current text is copied into text_buffer; ostrel_runtime_ui_commit_text stores an
        // edit.
        ostrel_runtime_ui_current_text(ui, item, ui->text_buffer, sizeof ui->text_buffer);
        ui->text_editing = 1;
        return;
    }
    if (item->kind == OSTREL_RUNTIME_UI_ACTION) {
        if (!activate || repeat || !c.run_action) return;
        // confirm_prompts is indexed by the item's position in config.items, so it runs parallel
        // to that array.
        const char *prompt = ui->confirm_prompts ? ui->confirm_prompts[item - c.items] : nullptr;
        if (prompt) {
            if (!confirmation_due(ui, item)) {
                ask_confirmation(ui, item, prompt);
                return;
            }
            ui->pending_confirm = nullptr;
        }
        // Only a nonzero result from run_action shows "Done".
        if (c.run_action(c.user, item)) show_status(ui, "Done", SAVED_FRAMES);
        return;
    }
    if (!c.get_value || !c.set_value) return;
    int v = 0, next = 0;
    if (!c.get_value(c.user, item, &v)) return;
    // Nothing is written when the value would not change, so pressing at a clamp limit shows no
    // "Saved".
    if (!new_value(item, v, delta, repeat, &next) || next == v) return;
    if (c.set_value(c.user, item, next)) changed(ui);
}

// Two-press check for host code: the first call shows the prompt and returns 0, and a second call
// for the same item while the prompt shows returns 1.
int ostrel_runtime_ui_confirm(OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item, const char *prompt)
{
    if (!ui || !item) return 0;
    if (confirmation_due(ui, item)) {
        ui->pending_confirm = nullptr;
        return 1;
    }
    ask_confirmation(ui, item, prompt ? prompt : "Press again to confirm");
    return 0;
}

int ostrel_runtime_ui_current_value(const OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item, int *out)
{
    if (!ui || !out || !ui->config.get_value) return 0;
    return ui->config.get_value(ui->config.user, item, out) ? 1 : 0;
}

void ostrel_runtime_ui_current_text(const OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item, char *buf, size_t cap)
{
    if (!ui || !buf || cap == 0) return;
    buf[0] = 0;
    if (!item || !ui->config.get_text) return;
    // buf is always terminated and left empty when get_text fails.
    if (!ui->config.get_text(ui->config.user, item, buf, cap)) buf[0] = 0;
    buf[cap - 1] = 0;
}

int ostrel_runtime_ui_commit_text(OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item, const char *text)
{
    if (!ui || !item || !text || !ui->config.set_text) return 0;
    if (!ui->config.set_text(ui->config.user, item, text)) return 0;
    // "Saved" is shown and on_saved runs only when set_text succeeds.
    changed(ui);
    return 1;
}

int ostrel_runtime_ui_wants_text_input(const OstrelRuntimeUi *ui) { return ui && ui->open && ui->text_editing; }

void ostrel_runtime_ui_set_backdrop(OstrelRuntimeUi *ui, float dim, float opacity)
{
    if (!ui) return;
    // Both values are clamped to [0, 1].
    ui->dim = dim < 0 ? 0 : dim > 1 ? 1 : dim;
    ui->opacity = opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
}

void ostrel_runtime_ui_set_status(OstrelRuntimeUi *ui, const char *text)
{
    // Like any status, this cancels a pending confirmation.
    if (ui) show_status(ui, text, STATUS_FRAMES);
}

void ostrel_runtime_ui_set_toast(OstrelRuntimeUi *ui, const char *title, const char *body)
{
    if (!ui) return;
    // The toast counts as visible while either part is non-empty; passing null for both clears it.
    copy_cut(ui->toast_title, sizeof ui->toast_title, title);
    copy_cut(ui->toast_body, sizeof ui->toast_body, body);
}

int ostrel_runtime_ui_toast_visible(const OstrelRuntimeUi *ui)
{
    return ui && (ui->toast_title[0] || ui->toast_body[0]);
}

void ostrel_runtime_ui_enter_section(OstrelRuntimeUi *ui, size_t index)
{
    if (!ui || index >= ui->section_count) return;
    ui->section = index;
    ui->in_section = 1;
    ui->folder_path[0] = 0;
    ui->folder_depth = 0;
    select_first_row(ui);
}

int ostrel_runtime_ui_open_section(OstrelRuntimeUi *ui, const char *name)
{
    if (!ui || !name) return 0;
    // Exact name match. Opening comes first because opening resets to the section list.
    for (size_t i = 0; i < ui->section_count; i++)
        if (strcmp(ui->section_names[i], name) == 0) {
            ostrel_runtime_ui_open(ui);
            ostrel_runtime_ui_enter_section(ui, i);
            return 1;
        }
    return 0;
}

void ostrel_runtime_ui_leave_section(OstrelRuntimeUi *ui)
{
    if (ui) reset_to_section_list(ui);
}

size_t ostrel_runtime_ui_page_entry_count(const OstrelRuntimeUi *ui)
{
    // (size_t)-1 matches no row, so page_walk only counts.
    return ui ? page_walk(ui, (size_t)-1, nullptr) : 0;
}

const OstrelRuntimeUiItem *ostrel_runtime_ui_page_entry(const OstrelRuntimeUi *ui, size_t n, char *name, size_t cap)
{
    if (name && cap > 0) name[0] = 0;
    if (!ui) return nullptr;
    PageEntry e = {};
    if (n >= page_walk(ui, n, &e)) return nullptr;
    // Folder rows return null with their name copied into name; that name is never empty, so
    // callers can tell a folder from a row past the end.
    if (!e.item && name && cap > 0) {
        size_t len = e.name_len < cap - 1 ? e.name_len : cap - 1;
        memcpy(name, e.name, len);
        name[len] = 0;
    }
    return e.item;
}

int ostrel_runtime_ui_enter_folder(OstrelRuntimeUi *ui, size_t n)
{
    // folder_rows is a stack of the row each folder was entered from, OSTREL_RUNTIME_UI_MAX_DEPTH
    // deep.
    if (!ui || ui->folder_depth >= OSTREL_RUNTIME_UI_MAX_DEPTH) return 0;
    PageEntry e = {};
    if (n >= page_walk(ui, n, &e) || e.item) return 0;
    size_t len = strlen(ui->folder_path);
    size_t sep = len ? 1 : 0;
    // Example: folder_path "Advanced" (8) plus "/" plus "Shaders" (7) needs 16 bytes and must fit
    // within sizeof folder_path - 1.
    if (len + sep + e.name_len > sizeof ui->folder_path - 1) return 0;
    ui->folder_rows[ui->folder_depth++] = n;
    if (sep) ui->folder_path[len++] = '/';
    memcpy(ui->folder_path + len, e.name, e.name_len);
    ui->folder_path[len + e.name_len] = 0;
    select_first_row(ui);
    return 1;
}

int ostrel_runtime_ui_leave_folder(OstrelRuntimeUi *ui)
{
    if (!ui || !ui->folder_path[0]) return 0;
    // Drops the last component: "Advanced/Shaders" becomes "Advanced", and "Advanced" becomes "".
    char *slash = strrchr(ui->folder_path, '/');
    if (slash) *slash = 0;
    else ui->folder_path[0] = 0;
    // The cursor goes back to the folder row it entered from; with no saved row it goes to 0.
    if (ui->folder_depth > 0) ui->row = ui->folder_rows[--ui->folder_depth];
    else ui->row = 0;
    return 1;
}

void ostrel_runtime_ui_page_title(const OstrelRuntimeUi *ui, char *buf, size_t cap)
{
    if (!buf || cap == 0) return;
    buf[0] = 0;
    char path[256];
    if (!ui || !page_prefix(ui, path)) return;
    size_t out = 0;
    // Each "/" becomes " > ", so "Video/Advanced" reads "Video > Advanced". out + 4 < cap keeps
    // room for three bytes plus the terminator; longer titles are cut.
    for (const char *p = path; *p && out + 4 < cap; p++) {
        if (*p == '/') {
            memcpy(buf + out, " > ", 3);
            out += 3;
        } else {
            buf[out++] = *p;
        }
    }
    buf[out] = 0;
}

int ostrel_runtime_ui_item_enabled(const OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item)
{
    // Without an is_enabled callback every item is enabled; a null ui gives 0.
    if (!ui || !ui->config.is_enabled) return ui ? 1 : 0;
    return ui->config.is_enabled(ui->config.user, item) ? 1 : 0;
}

size_t ostrel_runtime_ui_view_row_count(const OstrelRuntimeUi *ui)
{
    if (!ui) return 0;
    return ui->in_section ? ostrel_runtime_ui_page_entry_count(ui) : ui->section_count;
}

size_t ostrel_runtime_ui_view_selected_row(const OstrelRuntimeUi *ui)
{
    if (!ui) return 0;
    return ui->in_section ? ui->row : ui->section;
}

void ostrel_runtime_ui_value_text(const OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item, char *out, size_t cap)
{
    if (!out || cap == 0) return;
    out[0] = 0;
    if (!ui || !item) return;
    int v = 0;
    // Actions show ">" and a failed read shows "?". A choice with labels is looked up by value, or
    // by v - min without option_values; an unmatched value shows "?" and a null label shows empty.
    // Anything else, including a choice without labels, prints the number.
    if (item->kind == OSTREL_RUNTIME_UI_ACTION) {
        copy_cut(out, cap, ">");
    } else if (!ostrel_runtime_ui_current_value(ui, item, &v)) {
        copy_cut(out, cap, "?");
    } else if (item->kind == OSTREL_RUNTIME_UI_TOGGLE) {
        copy_cut(out, cap, v ? "On" : "Off");
    } else if (item->kind == OSTREL_RUNTIME_UI_CHOICE && item->option_labels) {
        const char *label = "?";
        if (item->option_values) {
            for (size_t i = 0; i < item->option_count; i++)
                if (item->option_values[i] == v) {
                    label = item->option_labels[i] ? item->option_labels[i] : "";
                    break;
                }
        } else {
            long long index = (long long)v - item->min;
            if (index >= 0 && (unsigned long long)index < item->option_count)
                label = item->option_labels[index] ? item->option_labels[index] : "";
        }
        copy_cut(out, cap, label);
    } else {
        snprintf(out, cap, "%d", v);
    }
}

int ostrel_runtime_ui_view_row(const OstrelRuntimeUi *ui, size_t n, OstrelRuntimeUiRowView *out)
{
    if (!ui || !out) return 0;
    if (!ui->in_section) {
        // Section list rows carry only a label, have no item and are always enabled.
        if (n >= ui->section_count) return 0;
        memset(out, 0, sizeof *out);
        copy_cut(out->label, sizeof out->label, ui->section_names[n]);
        out->enabled = 1;
        return 1;
    }
    PageEntry e = {};
    if (n >= page_walk(ui, n, &e)) return 0;
    memset(out, 0, sizeof *out);
    out->enabled = 1;
    // Folder rows show their name, stay enabled and have no value.
    if (!e.item) {
        size_t len = e.name_len < sizeof out->label - 1 ? e.name_len : sizeof out->label - 1;
        memcpy(out->label, e.name, len);
        out->label[len] = 0;
        return 1;
    }
    out->item = e.item;
    copy_cut(out->label, sizeof out->label, e.item->label);
    out->enabled = ostrel_runtime_ui_item_enabled(ui, e.item);
    if (e.item->kind == OSTREL_RUNTIME_UI_TEXT)
        ostrel_runtime_ui_current_text(ui, e.item, out->value, sizeof out->value);
    else ostrel_runtime_ui_value_text(ui, e.item, out->value, sizeof out->value);
    return 1;
}

/* The n-th item whose own section path equals section s's name; count when
 * n is past the end. */
static size_t section_items(const OstrelRuntimeUi *ui, size_t s, size_t n, const OstrelRuntimeUiItem **found)
{
    size_t count = 0;
    for (size_t i = 0; i < ui->config.item_count; i++) {
        const OstrelRuntimeUiItem *item = &ui->config.items[i];
        // Only items whose whole section string equals the name count; "Video/Advanced" is not in
        // "Video". A null section compares as "".
        if (strcmp(item->section ? item->section : "", ui->section_names[s]) != 0) continue;
        // The counter still advances after a match, so the return value is the full count.
        if (count++ == n && found) *found = item;
    }
    return count;
}

size_t ostrel_runtime_ui_section_item_count(const OstrelRuntimeUi *ui, size_t section)
{
    if (!ui || section >= ui->section_count) return 0;
    return section_items(ui, section, (size_t)-1, nullptr);
}

const OstrelRuntimeUiItem *ostrel_runtime_ui_section_item(const OstrelRuntimeUi *ui, size_t section, size_t n)
{
    if (!ui || section >= ui->section_count) return nullptr;
    const OstrelRuntimeUiItem *found = nullptr;
    // found stays null when n is past the end.
    section_items(ui, section, n, &found);
    return found;
}
