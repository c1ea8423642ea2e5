// The launcher hand-off (the front end's pre-launch step calls it through
// the table rur_ui_launcher_handoff, which the program's entry registers),
// its mapping between the game's settings and the launcher's records, and
// the launcher window the hand-off runs, which the program's entry registers
// too (the window program's is the launcher window's own; without one the
// hand-off answers "play" and leaves the settings as they are).
#pragma once
#include <cstddef>
#include <cstdint>
#include "frontend/window_services.h"
#include "launcher/launcher_types.h"

struct RurSettings;

// Runs the launcher before play: 0 play (rom_path may be replaced), 1 quit,
// 2 failure.
int rur_ui_launcher(RurSettings *settings, const char *config_path, const rur_host_extras_table *extras,
                    const char **rom_path, int is_fds, const rur_fds_bios_request *bios,
                    const OstrelLauncherCModProvider *mods);
// Why the game could not start, shown when the launcher next opens (null
// clears it; the next rur_ui_launcher shows it once).
void rur_ui_launcher_notice(const char *text);
// The ROM the launcher remembered (rom.cfg beside config_path, or
// rom-interp.cfg for a program without the game) when it names a readable
// file: 1 and the path in out; else 0 with the path it names that does not
// open in out, or "" when it names none.
int rur_ui_remembered_rom(const char *config_path, char out[1024]);
// The descriptor's BIOS verify callback (data: the rur_fds_bios_request);
// fills out and returns 1, or 0 without data.
int rur_ui_bios_verify(void *data, const char *bios_path, const char *rom_path, LauncherBiosCheck *out);
// The three above, for rur_ui_set_launcher_handoff.
extern const RurLauncherHandoff rur_ui_launcher_handoff;

// The launcher window's entry points.
struct RurLauncherWindow {
    void (*set_preserve_sdl)(int preserve);
    int (*run_window)(const char *title, LauncherSettings *settings, const LauncherGameInfo *info, const char *base_dir,
                      const char *rom_path, char *chosen, size_t chosen_size);
    // While run_window runs: writes the launcher's files and commits its
    // settings into the record it was given, as its close does, without
    // touching the display (which went away).
    void (*end_now)(void);
};
void rur_ui_set_launcher_window(const RurLauncherWindow *window);

// Fills the launcher's fields from the game's settings (the record is zeroed
// by the caller); list[i] is the game's shortcut at launcher position i.
void rur_ui_to_launcher(const RurSettings *settings, LauncherSettings *out, const int *list, int count);
// Copies the launcher's fields back with the game's clamps.
void rur_ui_from_launcher(const LauncherSettings *in, RurSettings *settings, const int *list, int count);
// 1 when hex is exactly 64 hexadecimal digits; out then holds the digest.
int rur_ui_decode_sha256(const char *hex, uint8_t out[32]);
