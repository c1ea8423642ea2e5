// Settings file: the game's settings record RurSettings (ending with the
// input bindings), its defaults, the default location of config.ini, the
// reader with its clamps and warning lines, and the whole-file writer. The
// window keeps one live record for the run; the launcher hand-off, the
// in-game menu and the TCP server change it and ask the window to save it.
#pragma once
#include <cstdint>
#include <cstdio>
#include "frontend/bindings.h"

// Every setting of the record but the bindings, declared once: the record's
// field, the config.ini section and key, how the key is read, the default,
// the clamp, the in-game menu row that reads and sets it, and how the
// launcher hand-off carries it. X(field, kind, section, key, default, lo, hi,
// menu id, hand-off, launcher field) per setting, in the order the writer
// writes the keys of a section.
//   kind: INT (clamped to lo..hi; Fullscreen 0 windowed, 1 desktop, 2
//         exclusive), BOOL (0 or 1), ZBOOL (BOOL that also
//         takes true/on/false/off; lo is its bit in zapper_keys_seen), TRI
//         (int8: -1 default, 0 off, 1 on), TEXT (char[hi]);
//   menu id: the in-game menu row whose value is the field (nullptr: none
//         or one the menu drives itself);
//   hand-off: NONE (the launcher does not show it), COPY (both ways as is;
//         INT back clamped, BOOL back 1 when not 0), VSYNC (out 1 on, 2 off;
//         back on for 1 or 3), SIGNED (out 1 on, -1 off; back on from 0 up);
//         the last column names the LauncherSettings member (_ for NONE).
// The launcher's record is expanded only by the hand-off, so this header
// needs none of the launcher's.
// clang-format off
#define RUR_SETTINGS_TABLE(X) \
    X(window_scale,     INT,   DISPLAY,  "WindowScale",   3,   1, 10,  "display.window_scale",   COPY,   WindowScale) \
    X(fullscreen,       INT,   DISPLAY,  "Fullscreen",    0,   0, 2,   "display.fullscreen",     COPY,   Fullscreen) \
    X(integer_scale,    BOOL,  DISPLAY,  "IntegerScale",  1,   0, 0,   "graphics.integer_scale", COPY,   IntegerScale) \
    X(linear_filter,    BOOL,  DISPLAY,  "LinearFilter",  0,   0, 0,   "graphics.linear_filter", COPY,   LinearFiltering) \
    X(vsync,            BOOL,  DISPLAY,  "VSync",         0,   0, 0,   nullptr,                  VSYNC,  VSync) \
    X(crop_sides,       BOOL,  DISPLAY,  "CropSides",     1,   0, 0,   "rur.crop_sides",         COPY,   CropSides) \
    X(hd_pack_enabled,  BOOL,  DISPLAY,  "HdPackEnabled", 1,   0, 0,   nullptr,                  COPY,   HdPackEnabled) \
    X(hd_pack_dir,      TEXT,  DISPLAY,  "HdPackDir",     "",  0, 512, nullptr,                  COPY,   HdPackDir) \
    X(audio_enabled,    BOOL,  AUDIO,    "Enabled",       1,   0, 0,   "audio.enabled",          COPY,   EnableAudio) \
    X(volume,           INT,   AUDIO,    "Volume",        100, 0, 100, "audio.volume",           COPY,   Volume) \
    X(skip_launcher,    BOOL,  LAUNCHER, "SkipLauncher",  0,   0, 0,   nullptr,                  COPY,   SkipLauncher) \
    X(rewind_enabled,   BOOL,  REWIND,   "Enabled",       1,   0, 0,   nullptr,                  COPY,   Rewind.Enabled) \
    X(rewind_depth,     INT,   REWIND,   "Depth",         100, 4, 240, nullptr,                  COPY,   Rewind.Depth) \
    X(rewind_interval,  INT,   REWIND,   "Interval",      4,   1, 60,  nullptr,                  COPY,   Rewind.Interval) \
    X(player_name,      TEXT,  NETPLAY,  "PlayerName",    "",  0, 64,  nullptr,                  COPY,   PlayerName) \
    X(zapper_mouse,     ZBOOL, ZAPPER,   "Mouse",         1,   1, 0,   "rur.zapper.mouse",       SIGNED, Zapper.Mouse) \
    X(zapper_crosshair, ZBOOL, ZAPPER,   "Crosshair",     1,   2, 0,   "rur.zapper.crosshair",   SIGNED, Zapper.Crosshair) \
    X(fds_auto_swap,    TRI,   FDS,      "AutoSwap",      -1,  0, 0,   nullptr,                  NONE,   _) \
    X(fds_fast_load,    TRI,   FDS,      "FastLoad",      -1,  0, 0,   nullptr,                  NONE,   _) \
    X(fds_bios,         TEXT,  FDS,      "Bios",          "",  0, 512, nullptr,                  COPY,   Bios) \
    X(view_mode,        INT,   GAME,     "ViewMode",      0,   0, 2,   nullptr,                  NONE,   _)
// clang-format on

// The kinds of the table's settings.
enum RurSettingKind { RUR_SETTING_INT, RUR_SETTING_BOOL, RUR_SETTING_ZBOOL, RUR_SETTING_TRI, RUR_SETTING_TEXT };

// The field's type by its kind.
#define RUR_SETTING_FIELD_INT(field, size)   int32_t field;
#define RUR_SETTING_FIELD_BOOL(field, size)  int32_t field;
#define RUR_SETTING_FIELD_ZBOOL(field, size) int32_t field;
#define RUR_SETTING_FIELD_TRI(field, size)   int8_t field;
#define RUR_SETTING_FIELD_TEXT(field, size)  char field[size];

struct RurSettings {
#define RUR_SETTING_FIELD(field, kind, section, key, def, lo, hi, ...) RUR_SETTING_FIELD_##kind(field, hi)
    RUR_SETTINGS_TABLE(RUR_SETTING_FIELD)
#undef RUR_SETTING_FIELD
    uint32_t zapper_keys_seen;   // bit 0 Mouse, bit 1 Crosshair set by the file (not written)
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
