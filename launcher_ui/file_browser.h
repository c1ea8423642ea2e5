/* file_browser.h - the launcher's built-in file browser, drawn with its own
 * widgets when no desktop dialog can run (launcher/file_picking.h) and from
 * the game panel's "(built-in)" button.
 *
 * One browser serves the whole launcher: its state is the process-wide
 * g_picker. The frame draws it in the modal "##builtin_picker_modal" while
 * it is open and not in_setup; the setup modal draws it inline otherwise. */
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/file_picking.h"
#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

struct BuiltinPickerState {
    bool open = false;
    bool in_setup = false;
    bool focus_name = false; /* focus the name field on the next frame */
    int kind = 0;            /* 0 open, 1 save, 2 folder */
    char title[96] = "Select file";
    char folder[1024] = "";       /* the folder listed */
    char name[1024] = "";         /* File / Save as; a clicked file's full path */
    char message[256] = "";       /* status line, shown in the warn colour */
    bool overwrite_armed = false; /* the next action click overwrites */
    std::vector<std::string> patterns;
    std::string filter_label;
    PickCallback on_pick;
};

/* One listed row: full path, and whether it is a folder. */
struct PickerEntry {
    std::string path;
    bool folder;
};

extern BuiltinPickerState g_picker;

/* Resets the browser and opens it for the request (model may be null). A
 * request still pending is dropped without its callback. */
void open_builtin_picker(LauncherModel *model, PickRequest &&request);
/* Draws the browser into the current window; with in_popup the host popup
 * is closed when the browser finishes. */
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme &theme, bool in_popup);
/* The width of the browser's box in a view `view_width` wide: 720, or the
 * view's width less a margin on each side where the view is narrower. */
float launcher_ui_builtin_picker_width(float view_width);
/* The most height the browser's box takes in a view `view_height` high:
 * the view's less a margin at the top and the bottom. The box fits it
 * whole, title to buttons: its list gives up height first. */
float launcher_ui_builtin_picker_height(float view_height);
/* Whether a file name passes the open request's patterns. */
bool builtin_picker_matches(const std::filesystem::path &p);
/* Ends the browse and hands path (null for Cancel) to the callback; the
 * state is reset first, so the callback may open another pick. */
void builtin_picker_finish(const char *path);

/* The browser's rows for a folder: folders first, then by lower-cased name;
 * in folder mode (kind 2) folders only, otherwise folders and the files that
 * match. 0 when the folder cannot be listed. */
int launcher_ui_builtin_picker_list(const char *folder, int kind, std::vector<PickerEntry> &out);
