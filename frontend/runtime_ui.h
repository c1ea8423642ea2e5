/* runtime_ui.h - the in-game settings menu as a model, independent of any
 * renderer.
 *
 * The owner hands over an array of rows (OstrelRuntimeUiItem) and callbacks
 * that read and write their values; the model keeps no values of its own.
 * It groups the rows into sections and nested folders by their slash-separated
 * section paths, keeps the navigation state, turns the seven abstract inputs
 * into navigation and edits, runs two-press confirmations and holds a status
 * line, a toast and the backdrop values.  The standard catalogue
 * (settings_catalogue.h) builds one; the renderers (menu_render_soft.h and
 * the Dear ImGui one) draw it.  Main thread only. */
#pragma once

#include <cstddef>
#include <cstdint>

/* Row kinds. */
enum {
    OSTREL_RUNTIME_UI_TOGGLE = 0,
    OSTREL_RUNTIME_UI_RANGE = 1,
    OSTREL_RUNTIME_UI_CHOICE = 2,
    OSTREL_RUNTIME_UI_ACTION = 3,
    OSTREL_RUNTIME_UI_TEXT = 4,
};

/* The abstract menu inputs of ostrel_runtime_ui_handle_input; the TCP
 * `menu` command names them (toggle, back, up, down, left, right, accept). */
enum OstrelRuntimeUiInput : int {
    OSTREL_RUNTIME_UI_INPUT_MENU = 0,
    OSTREL_RUNTIME_UI_INPUT_BACK = 1,
    OSTREL_RUNTIME_UI_INPUT_UP = 2,
    OSTREL_RUNTIME_UI_INPUT_DOWN = 3,
    OSTREL_RUNTIME_UI_INPUT_LEFT = 4,
    OSTREL_RUNTIME_UI_INPUT_RIGHT = 5,
    OSTREL_RUNTIME_UI_INPUT_ACCEPT = 6,
};

/* One setting row.  The model keeps a pointer to the caller's array and
 * copies no string: both must outlive the menu. */
struct OstrelRuntimeUiItem {
    const char *id;      /* key passed back through the callbacks */
    const char *section; /* "A/B/C"; null or empty: the section "Settings" */
    const char *label;
    const char *help; /* one line under the label; null or empty: none */
    int kind;         /* OSTREL_RUNTIME_UI_TOGGLE ... _TEXT */
    int min, max;
    int step;                         /* range step; below 1 counts as 1 */
    const char *const *option_labels; /* choice labels; null: the number shows */
    size_t option_count;              /* 0: max - min + 1 */
    const int *option_values;         /* value of each label; null: label i is min + i */
    const char *action_value;         /* what an action row shows as its value ("OPEN"); null: nothing */
};

struct OstrelRuntimeUiConfig {
    const char *title; /* renderers show "Settings" when null */
    const char *subtitle;
    const OstrelRuntimeUiItem *items;
    size_t item_count;
    void *user; /* first argument of every callback */
    int (*get_value)(void *user, const OstrelRuntimeUiItem *item, int *out);
    int (*set_value)(void *user, const OstrelRuntimeUiItem *item, int value);
    int (*run_action)(void *user, const OstrelRuntimeUiItem *item);
    int (*is_enabled)(void *user, const OstrelRuntimeUiItem *item);
    void (*on_saved)(void *user);
    void (*on_visibility)(void *user, int open);
    int (*get_text)(void *user, const OstrelRuntimeUiItem *item, char *buf, size_t cap);
    int (*set_text)(void *user, const OstrelRuntimeUiItem *item, const char *text);
    const char *theme_name;   /* console name for launcher_theme_by_name */
    const char *accept_label; /* hint-line key names ("Select", "Back" when null) */
    const char *back_label;
    int layout_flags; /* bit 0: touch layout */
    int nav_flags;    /* bit 0: navigation skips disabled rows */
};

#define OSTREL_RUNTIME_UI_MAX_DEPTH 8

struct OstrelRuntimeUi {
    OstrelRuntimeUiConfig config;
    char **section_names;
    size_t section_count;
    size_t section; /* current section */
    size_t row;     /* selected row on the current page */
    int open;
    int in_section;        /* 0: the section list has focus; 1: a page */
    char folder_path[192]; /* folders inside the section, "/"-joined */
    size_t folder_depth;
    size_t folder_rows[OSTREL_RUNTIME_UI_MAX_DEPTH]; /* row to restore per level */
    uint32_t status_frames;
    float status_carry;
    char status[256]; /* cut at 255 bytes */
    /* Arrays the standard catalogue made; freed by ostrel_runtime_ui_destroy. */
    OstrelRuntimeUiItem *owned_items;
    const char **owned_view_labels;
    int *owned_view_values;
    const char **confirm_prompts; /* one prompt (or null) per item, by index */
    const OstrelRuntimeUiItem *pending_confirm;
    int text_editing;
    char text_buffer[128];
    float dim;     /* darkness behind the overlay, 0..1 */
    float opacity; /* opacity of the panels, 0..1 */
    char toast_title[96];
    char toast_body[320];
};

/* One row prepared for a renderer; item is null for section and folder rows. */
struct OstrelRuntimeUiRowView {
    const OstrelRuntimeUiItem *item;
    char label[96];
    char value[96];
    int enabled;
};

/* Every operation accepts a null menu and then does nothing (0 or null). */
OstrelRuntimeUi *ostrel_runtime_ui_create(const OstrelRuntimeUiConfig *config);
void ostrel_runtime_ui_destroy(OstrelRuntimeUi *ui);
int ostrel_runtime_ui_is_open(const OstrelRuntimeUi *ui);
void ostrel_runtime_ui_open(OstrelRuntimeUi *ui);
void ostrel_runtime_ui_close(OstrelRuntimeUi *ui);
/* 1 when the event was consumed (always while open). */
int ostrel_runtime_ui_handle_input(OstrelRuntimeUi *ui, OstrelRuntimeUiInput event, int pressed, int repeat);
void ostrel_runtime_ui_adjust_current(OstrelRuntimeUi *ui, int delta, int activate, int repeat);
/* 1 on the second press while the prompt still shows, else shows the prompt. */
int ostrel_runtime_ui_confirm(OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item, const char *prompt);
int ostrel_runtime_ui_current_value(const OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item, int *out);
void ostrel_runtime_ui_current_text(const OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item, char *buf, size_t cap);
int ostrel_runtime_ui_commit_text(OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item, const char *text);
int ostrel_runtime_ui_wants_text_input(const OstrelRuntimeUi *ui);
void ostrel_runtime_ui_set_backdrop(OstrelRuntimeUi *ui, float dim, float opacity);
void ostrel_runtime_ui_set_status(OstrelRuntimeUi *ui, const char *text);
void ostrel_runtime_ui_set_toast(OstrelRuntimeUi *ui, const char *title, const char *body);
int ostrel_runtime_ui_toast_visible(const OstrelRuntimeUi *ui);
void ostrel_runtime_ui_enter_section(OstrelRuntimeUi *ui, size_t index);
int ostrel_runtime_ui_open_section(OstrelRuntimeUi *ui, const char *name);
void ostrel_runtime_ui_leave_section(OstrelRuntimeUi *ui);
size_t ostrel_runtime_ui_page_entry_count(const OstrelRuntimeUi *ui);
/* Row n of the page: the item, or null for a folder row (its name into name). */
const OstrelRuntimeUiItem *ostrel_runtime_ui_page_entry(const OstrelRuntimeUi *ui, size_t n, char *name, size_t cap);
int ostrel_runtime_ui_enter_folder(OstrelRuntimeUi *ui, size_t n);
int ostrel_runtime_ui_leave_folder(OstrelRuntimeUi *ui);
/* Breadcrumb "Section > Folder > Folder" of the current page. */
void ostrel_runtime_ui_page_title(const OstrelRuntimeUi *ui, char *buf, size_t cap);
int ostrel_runtime_ui_item_enabled(const OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item);
size_t ostrel_runtime_ui_view_row_count(const OstrelRuntimeUi *ui);
size_t ostrel_runtime_ui_view_selected_row(const OstrelRuntimeUi *ui);
int ostrel_runtime_ui_view_row(const OstrelRuntimeUi *ui, size_t n, OstrelRuntimeUiRowView *out);
/* The value text of a row as a value row shows it (">" for actions, "?" when
 * unreadable, "On"/"Off", the choice label or the number); text rows are read
 * through get_value like the others. */
void ostrel_runtime_ui_value_text(const OstrelRuntimeUi *ui, const OstrelRuntimeUiItem *item, char *out, size_t cap);
size_t ostrel_runtime_ui_section_item_count(const OstrelRuntimeUi *ui, size_t section);
const OstrelRuntimeUiItem *ostrel_runtime_ui_section_item(const OstrelRuntimeUi *ui, size_t section, size_t n);
