// Settings file: the game's settings record RurSettings (ending with the
// input bindings), its defaults, the default location of config.ini, the
// reader with its clamps and warning lines, and the whole-file writer. The
// window keeps one live record for the run; the launcher hand-off, the
// in-game menu and the TCP server change it and ask the window to save it.
#pragma once
#include <cstdint>
#include <cstdio>
#include "frontend/bindings.h"

struct RurSettings {
    int32_t window_scale;
    int32_t fullscreen;   // 0 windowed, 1 desktop, 2 exclusive
    int32_t integer_scale;
    int32_t crop_sides;
    int32_t linear_filter;
    int32_t vsync;
    int32_t audio_enabled;
    int32_t volume;
    int32_t skip_launcher;
    int32_t rewind_enabled;
    int32_t rewind_depth;
    int32_t rewind_interval;
    char player_name[64];
    int32_t view_mode;
    int32_t zapper_mouse;
    int32_t zapper_crosshair;
    uint32_t zapper_keys_seen;   // bit 0 Mouse, bit 1 Crosshair set by the file (not written)
    int32_t hd_pack_enabled;
    char hd_pack_dir[512];
    int8_t fds_auto_swap;   // -1 default, 0 off, 1 on
    int8_t fds_fast_load;
    char fds_bios[512];
    RurBindings bindings;
};

// Hooks for [Game] keys other than ViewMode.
struct GAME_KEYS {
    void *user;
    void (*load)(void *user, const char *key, const char *value);
    void (*save)(void *user, FILE *file);
};

void rur_settings_default(RurSettings *s);
// "<dir>/config.ini": NESOSTREL_DATA_DIR, else the executable's directory, else ".".
const char *rur_settings_default_path(void);
// 1 when the file was opened (the record then holds what it set), 0 when not.
int rur_settings_load(RurSettings *s, const char *path, FILE *warnings, const GAME_KEYS *game_keys);
// Replaces the file atomically with the record, keeping the sections and
// keys of the old file that the record does not hold. 1 on success.
int rur_settings_save(const RurSettings *s, const char *path, const GAME_KEYS *game_keys);

int eq_ci(const char *a, const char *b);
int parse_int(const char *text, int32_t *value);
