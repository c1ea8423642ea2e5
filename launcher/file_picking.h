/* file_picking.h - how the launcher asks the user for a file or a folder.
 *
 * Every caller describes its request in one PickRequest and hands it to
 * ui_pick, which tries the desktop's own dialog first (launcher_pickers.h)
 * and, when none is available or it cannot run, gives the request to the
 * built-in browser that the interface registers (launcher_ui/file_browser.h,
 * ui_pick_set_builtin). Either way the chosen path
 * reaches the request's on_pick; a cancelled pick reaches it as null. The
 * builders below make the requests for the game file, a disc of a set and
 * the BIOS. */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_types.h"

/* The path handed to on_pick is valid only during the call. */
typedef std::function<void(const char *path)> PickCallback;

struct PickRequest {
    int kind = 0;                      /* 0 open a file, 1 save a file, 2 choose a folder */
    std::string title;                 /* empty: the dialog's own title */
    std::vector<std::string> patterns; /* "*.nes"...; empty: any file */
    std::string filter_label;          /* "NES ROM (.nes)"; empty: none */
    std::string start_path;            /* where the built-in browser starts */
    bool in_setup = false;             /* the browser is drawn inside the setup modal */
    PickCallback on_pick;              /* may be empty */
};

/* Set once a desktop dialog could not run; never cleared. The game panel
 * then offers the built-in browser directly. */
extern bool native_picker_failed;

/* The built-in browser ui_pick falls back to: it takes the request and
 * answers later through its on_pick. */
typedef void (*BuiltinPicker)(LauncherModel *model, PickRequest &&request);
/* Registers the browser (null: none). The launcher window registers the
 * interface's own when it starts; until one is registered, a pick that
 * falls back to it reaches on_pick as cancelled. */
void ui_pick_set_builtin(BuiltinPicker open);

/* Runs the request: a native dialog answers before the call returns; the
 * built-in browser answers later, when the user finishes or cancels it. */
void ui_pick(LauncherModel *model, PickRequest request);
/* A kind-0 request (title and label when non-null), run with ui_pick. */
void ui_pick_file(LauncherModel *model, const char *title, std::vector<std::string> patterns, const char *filter_label,
                  PickCallback on_pick);
/* A kind-2 request, run with ui_pick. */
void ui_pick_folder(LauncherModel *model, const char *title, PickCallback on_pick);

/* The game-file request, not run: title (else "Select game file"), the
 * non-null patterns among the first count, the label, and a start path from
 * the model's ROM or OSTREL_DISC_HINT when either names an existing file. */
PickRequest rom_pick_request(LauncherModel *model, const char *title, const char *const *patterns, int count,
                             const char *filter_label, bool in_setup);
/* rom_pick_request whose pick becomes the model's ROM, run with ui_pick. */
void request_rom_picker(LauncherModel *model, const char *title, const char *const *patterns, int count,
                        const char *filter_label, bool in_setup);
/* The same request whose pick becomes the path of disc slot. */
void request_disc_slot_picker(LauncherModel *model, int slot, const char *title, const char *const *patterns, int count,
                              const char *filter_label, bool in_setup);
/* The BIOS request (the descriptor's patterns and label, else "*.bin",
 * "*.rom"), starting at the settings' BIOS; the pick goes to
 * launcher_model_request_bios_path. */
void request_bios_picker(LauncherModel *model, const char *title, bool in_setup);
