// The launcher's entry points for programs linked without the launcher
// window (the front end's tests): the stand-in keeps what it was handed
// (rur_launcher_standin) and answers with the action set there, "play"
// unless told otherwise, leaving the settings as they came unless an edited
// record is given. The launcher window's own entry points replace both at
// link time.
#include "frontend/launcher_handoff.h"

#include <cstdio>
#include <cstring>

RurLauncherStandin rur_launcher_standin;

__attribute__((weak)) void ostrel_launcher_set_preserve_sdl(int preserve)
{
    rur_launcher_standin.preserve_sdl = preserve;
}

__attribute__((weak)) int ostrel_launcher_run_window(const char *title, LauncherSettings *settings,
                                                     const LauncherGameInfo *info, const char *base_dir,
                                                     const char *rom_path, char *chosen, size_t chosen_size)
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
