/* file_picking.cpp - ui_pick and the request builders: the desktop's dialog
 * first (launcher_pickers.cpp), the registered built-in browser (the
 * interface's, launcher_ui/file_browser.cpp) when no dialog can run. */
#include "launcher/file_picking.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "launcher/consoles/disc_set.h"
#include "launcher/launcher_pickers.h"

// Requests from every builder end up in ui_pick. It maps kind 0, 1 and 2 to the open, save and
// folder dialog calls, which all write into one static buffer. A dialog return of 1 (picked) or 0
// (cancelled) is taken as the final answer. Any other return, including the -1 left by an unknown
// kind, sets native_picker_failed and hands the same request to the registered browser. The ROM
// and disc builders share rom_pick_request and differ only in the callback they attach. Those
// callbacks capture the raw model pointer, so the model must outlive a browser pick that answers
// later.
bool native_picker_failed = false;

namespace {

// One buffer serves every native pick, so the path given to on_pick points here and holds only
// until the next pick writes it.
char g_native_result[512];
// Empty until ui_pick_set_builtin registers a browser; to_builtin checks it on every fallback.
BuiltinPicker g_builtin;

// Null and empty paths fail before stat is called. A directory or a missing path also gives 0, so
// start_path is only ever set to an existing regular file.
int is_regular_file(const char *path)
{
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// With no browser registered, the request is answered at once as cancelled; with neither a browser
// nor an on_pick, it is dropped.
void to_builtin(LauncherModel *model, PickRequest &&request)
{
    if (g_builtin) {
        g_builtin(model, std::move(request));
    } else if (request.on_pick) {
        request.on_pick(nullptr);
    }
}

/* The non-null entries among the first count. */
std::vector<std::string> pattern_list(const char *const *patterns, int count)
{
    std::vector<std::string> out;
    // A null array or a count of zero or less gives an empty list, which the request reads as any
    // file.
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i]) out.emplace_back(patterns[i]);
    return out;
}

}   // namespace

void ui_pick_set_builtin(BuiltinPicker open) { g_builtin = open; }

void ui_pick(LauncherModel *model, PickRequest request)
{
    if (launcher_native_file_picker_available()) {
        // pats points into request.patterns. Those strings stay alive through the dialog call
        // because the request is only moved afterwards, on fallback.
        std::vector<const char *> pats;
        for (const std::string &p : request.patterns) pats.push_back(p.c_str());
        // Empty strings become null, so the dialog uses its own title and shows no filter label.
        const char *title = request.title.empty() ? nullptr : request.title.c_str();
        const char *label = request.filter_label.empty() ? nullptr : request.filter_label.c_str();
        const char *const *list = pats.empty() ? nullptr : pats.data();
        int count = (int)pats.size();
        // Stays -1 for an unknown kind, which is then handled like a dialog that could not run.
        int r = -1;
        g_native_result[0] = 0;
        switch (request.kind) {
        case 0: r = launcher_try_pick_file(title, list, count, label, g_native_result, sizeof g_native_result); break;
        case 1:
            r = launcher_try_pick_save_file(title, list, count, label, g_native_result, sizeof g_native_result);
            break;
        case 2: r = launcher_try_pick_folder(title, g_native_result, sizeof g_native_result); break;
        default: break;
        }
        // Both a pick and a cancel are final. Letting either fall through to the browser would ask
        // the user a second time.
        if (r == 1 || r == 0) {
            if (request.on_pick) request.on_pick(r == 1 ? g_native_result : nullptr);
            return;
        }
        // Once set, every later native attempt is still tried, but the page can offer the browser
        // directly.
        native_picker_failed = true;
    }
    to_builtin(model, std::move(request));
}

void ui_pick_file(LauncherModel *model, const char *title, std::vector<std::string> patterns, const char *filter_label,
                  PickCallback on_pick)
{
    PickRequest req;
    if (title) req.title = title;
    req.patterns = std::move(patterns);
    if (filter_label) req.filter_label = filter_label;
    req.on_pick = std::move(on_pick);
    ui_pick(model, std::move(req));
}

void ui_pick_folder(LauncherModel *model, const char *title, PickCallback on_pick)
{
    PickRequest req;
    req.kind = 2;
    if (title) req.title = title;
    req.on_pick = std::move(on_pick);
    ui_pick(model, std::move(req));
}

PickRequest rom_pick_request(LauncherModel *model, const char *title, const char *const *patterns, int count,
                             const char *filter_label, bool in_setup)
{
    PickRequest req;
    req.title = title && title[0] ? title : "Select game file";
    req.patterns = pattern_list(patterns, count);
    if (filter_label) req.filter_label = filter_label;
    const char *hint = getenv("OSTREL_DISC_HINT");
    // The model's current ROM takes precedence over the environment hint. Each is used only when
    // it names an existing regular file; otherwise start_path stays empty.
    if (model && is_regular_file(model->rom_path)) req.start_path = model->rom_path;
    else if (is_regular_file(hint)) req.start_path = hint;
    req.in_setup = in_setup;
    return req;
}

void request_rom_picker(LauncherModel *model, const char *title, const char *const *patterns, int count,
                        const char *filter_label, bool in_setup)
{
    PickRequest req = rom_pick_request(model, title, patterns, count, filter_label, in_setup);
    req.on_pick = [model](const char *path) {
        // A cancel (null path) leaves the model's ROM unchanged.
        if (path) launcher_model_set_rom(model, path);
    };
    ui_pick(model, std::move(req));
}

void request_disc_slot_picker(LauncherModel *model, int slot, const char *title, const char *const *patterns, int count,
                              const char *filter_label, bool in_setup)
{
    PickRequest req = rom_pick_request(model, title, patterns, count, filter_label, in_setup);
    req.on_pick = [model, slot](const char *path) {
        if (path) launcher_model_set_disc_path(model, slot, path);
    };
    ui_pick(model, std::move(req));
}

void request_bios_picker(LauncherModel *model, const char *title, bool in_setup)
{
    PickRequest req;
    req.title = title && title[0] ? title : "Select BIOS file";
    // The descriptor's patterns are used only when both the table and a positive count exist. Its
    // label falls back to "BIOS image" when the descriptor gives none.
    if (model && model->bios_patterns && model->bios_pattern_count > 0) {
        req.patterns = pattern_list(model->bios_patterns, model->bios_pattern_count);
        req.filter_label = model->bios_filter_text ? model->bios_filter_text : "BIOS image";
    } else {
        req.patterns = {"*.bin", "*.rom"};
        req.filter_label = "BIOS image (.bin .rom)";
    }
    // The settings' BIOS path is used as given, without the regular-file check that the ROM
    // request applies.
    if (model && model->settings.Bios[0]) req.start_path = model->settings.Bios;
    req.in_setup = in_setup;
    req.on_pick = [model](const char *path) {
        if (path) launcher_model_request_bios_path(model, path);
    };
    ui_pick(model, std::move(req));
}
