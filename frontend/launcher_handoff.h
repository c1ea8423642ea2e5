// The launcher hand-off's mapping between the game's settings and the
// launcher's records, and the launcher window the hand-off runs, which the
// program's entry registers (the window program's is the launcher window's
// own; without one the hand-off answers "play" and leaves the settings as
// they are).
#pragma once
#include <cstddef>
#include <cstdint>
#include "launcher/launcher_types.h"

struct RurSettings;

// The launcher window's entry points.
struct RurLauncherWindow {
    void (*set_preserve_sdl)(int preserve);
    int (*run_window)(const char *title, LauncherSettings *settings, const LauncherGameInfo *info, const char *base_dir,
                      const char *rom_path, char *chosen, size_t chosen_size);
};
void rur_ui_set_launcher_window(const RurLauncherWindow *window);

// Fills the launcher's fields from the game's settings (the record is zeroed
// by the caller); list[i] is the game's shortcut at launcher position i.
void rur_ui_to_launcher(const RurSettings *settings, LauncherSettings *out, const int *list, int count);
// Copies the launcher's fields back with the game's clamps.
void rur_ui_from_launcher(const LauncherSettings *in, RurSettings *settings, const int *list, int count);
// 1 when hex is exactly 64 hexadecimal digits; out then holds the digest.
int rur_ui_decode_sha256(const char *hex, uint8_t out[32]);
