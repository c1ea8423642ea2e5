// A launcher window for front-end test programs, which link no launcher
// window: it keeps what the hand-off gave it (rur_launcher_standin) and
// answers with the action set there, "play" unless told otherwise, leaving
// the settings as they came unless an edited record is given. Including this
// header registers it with the hand-off when the program starts.
#pragma once
#include <cstdio>

#include "app/launcher_handoff.h"

// What the stand-in launcher was handed in its last run and what it answers.
struct RurLauncherStandin {
    int calls;
    int preserve_sdl;
    char title[300];
    char base_dir[16];
    char rom_path[1024];
    size_t chosen_size;
    LauncherSettings handed;        // the settings as they came in
    const LauncherGameInfo *info;   // the descriptor (valid until the next run)
    // The answer: the action, the image the player "picked" and, when
    // edit is set, the settings record the player leaves behind.
    int action;
    char pick[1024];
    int edit;
    LauncherSettings edited;
};
inline RurLauncherStandin rur_launcher_standin;

inline int rur_launcher_standin_run(const char *title, LauncherSettings *settings, const LauncherGameInfo *info,
                                    const char *base_dir, const char *rom_path, char *chosen, size_t chosen_size)
{
    RurLauncherStandin &r = rur_launcher_standin;
    r.calls++;
    snprintf(r.title, sizeof r.title, "%s", title ? title : "");
    snprintf(r.base_dir, sizeof r.base_dir, "%s", base_dir ? base_dir : "");
    snprintf(r.rom_path, sizeof r.rom_path, "%s", rom_path ? rom_path : "");
    r.chosen_size = chosen_size;
    r.info = info;
    if (settings) {
        r.handed = *settings;
        if (r.edit) *settings = r.edited;
    }
    if (chosen && chosen_size) snprintf(chosen, chosen_size, "%s", r.pick);
    return r.action;
}

inline const bool rur_launcher_standin_registered = [] {
    static const RurLauncherWindow window = {[](int preserve) { rur_launcher_standin.preserve_sdl = preserve; },
                                             rur_launcher_standin_run, nullptr};
    rur_ui_set_launcher_window(&window);
    rur_ui_set_launcher_handoff(&rur_ui_launcher_handoff);
    return true;
}();
