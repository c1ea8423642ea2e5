// The launcher hand-off's mapping between the game's settings and the
// launcher's records, the launcher's two entry points the hand-off calls,
// and the stand-in launcher that answers in their place in programs linked
// without the launcher window (launcher_standin.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include "launcher/launcher_types.h"

struct RurSettings;

// The launcher window's entry points.
void ostrel_launcher_set_preserve_sdl(int preserve);
int ostrel_launcher_run_window(const char *title, LauncherSettings *settings, const LauncherGameInfo *info,
                               const char *base_dir, const char *rom_path, char *chosen, size_t chosen_size);

// Fills the launcher's fields from the game's settings (the record is zeroed
// by the caller); list[i] is the game's shortcut at launcher position i.
void rur_ui_to_launcher(const RurSettings *settings, LauncherSettings *out, const int *list, int count);
// Copies the launcher's fields back with the game's clamps.
void rur_ui_from_launcher(const LauncherSettings *in, RurSettings *settings, const int *list, int count);
// 1 when hex is exactly 64 hexadecimal digits; out then holds the digest.
int rur_ui_decode_sha256(const char *hex, uint8_t out[32]);

// What the stand-in launcher was handed in its last run and what it answers.
struct RurLauncherStandin {
    int calls;
    int preserve_sdl;
    char title[300];
    char base_dir[16];
    char rom_path[1024];
    size_t chosen_size;
    LauncherSettings handed;          // the settings as they came in
    const LauncherGameInfo *info;     // the descriptor (valid until the next run)
    // The answer: the action, the image the player "picked" and, when
    // edit is set, the settings record the player leaves behind.
    int action;
    char pick[1024];
    int edit;
    LauncherSettings edited;
};
extern RurLauncherStandin rur_launcher_standin;
