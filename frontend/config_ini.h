// Settings file: the game's settings record RurSettings (ending with the
// input bindings), its defaults, the default location of config.ini, the
// reader with its clamps and warning lines, and the whole-file writer. The
// window keeps one live record for the run; the launcher hand-off, the
// in-game menu and the TCP server change it and ask the window to save it.
#pragma once
#include <cstdint>
#include <cstdio>
#include "frontend/bindings.h"

struct UserFileOrigin;

// Every setting of the record but the bindings, declared once, in the order
// the writer writes the keys of a section. A row is written in the form of
// its kind, so that each kind takes only the columns it has:
//   X_INT(field, section, key, default, lo, hi, menu id, hand-off, launcher field)
//       an int32_t clamped to lo..hi as read (Fullscreen: 0 windowed,
//       1 desktop, 2 exclusive);
//   X_BOOL(field, section, key, default, menu id, hand-off, launcher field, offer)
//       an int32_t of 0 or 1;
//   X_ZBOOL(field, section, key, default, seen, menu id, hand-off, launcher field)
//       a BOOL that also takes true/on/false/off and sets its seen bit in
//       zapper_keys_seen when the file sets it;
//   X_TRI(field, section, key, default)
//       an int8_t: -1 default, 0 off, 1 on (on, off or default in the file);
//   X_TEXT(field, section, key, default, size, hand-off, launcher field)
//       a char[size].
// The columns:
//   menu id: the in-game menu row whose value is the field, read and set
//       through this row (nullptr: none); every one names a row the menu
//       draws;
//   hand-off: NONE (the launcher does not show it), COPY (both ways as is;
//       INT back clamped, BOOL back 1 when not 0), VSYNC (out 1 on, 2 off;
//       back on for 1 or 3), SIGNED (out 1 on, -1 off; back on from 0 up);
//       the launcher field names the LauncherSettings member (_ for NONE);
//   offer: OFFER(flag) when the launcher shows the setting only for a
//       descriptor whose LauncherGameInfo flag is set (the hand-off sets
//       it), NO_OFFER when the hand-off sets none.
// An expansion passes a prefix P and defines P_INT, P_BOOL, P_ZBOOL, P_TRI
// and P_TEXT. The launcher's record is expanded only by the hand-off, so
// this header needs none of the launcher's.
// clang-format off
#define RUR_SETTINGS_TABLE(X) \
    X##_INT(window_scale,       DISPLAY,  "WindowScale",   3,   1, 10,  "display.window_scale", COPY,   WindowScale) \
    X##_INT(fullscreen,         DISPLAY,  "Fullscreen",    0,   0, 2,   "display.fullscreen",   COPY,   Fullscreen) \
    X##_BOOL(integer_scale,     DISPLAY,  "IntegerScale",  1,   "graphics.integer_scale",       COPY,   IntegerScale,     OFFER(offers_integer_scale)) \
    X##_BOOL(linear_filter,     DISPLAY,  "LinearFilter",  0,   "graphics.linear_filter",       COPY,   LinearFiltering,  NO_OFFER) \
    X##_BOOL(vsync,             DISPLAY,  "VSync",         0,   nullptr,                        VSYNC,  VSync,            OFFER(offers_vsync)) \
    X##_BOOL(crop_sides,        DISPLAY,  "CropSides",     1,   "rur.crop_sides",               COPY,   CropSides,        OFFER(offers_crop_sides)) \
    X##_BOOL(hd_pack_enabled,   DISPLAY,  "HdPackEnabled", 1,   nullptr,                        COPY,   HdPackEnabled,    NO_OFFER) \
    X##_TEXT(hd_pack_dir,       DISPLAY,  "HdPackDir",     "",  512,                            COPY,   HdPackDir) \
    X##_BOOL(audio_enabled,     AUDIO,    "Enabled",       1,   "audio.enabled",                COPY,   EnableAudio,      NO_OFFER) \
    X##_INT(volume,             AUDIO,    "Volume",        100, 0, 100, "audio.volume",         COPY,   Volume) \
    X##_BOOL(skip_launcher,     LAUNCHER, "SkipLauncher",  0,   nullptr,                        COPY,   SkipLauncher,     NO_OFFER) \
    X##_BOOL(rewind_enabled,    REWIND,   "Enabled",       1,   nullptr,                        COPY,   Rewind.Enabled,   OFFER(offers_rewind)) \
    X##_INT(rewind_depth,       REWIND,   "Depth",         100, 4, 240, nullptr,                COPY,   Rewind.Depth) \
    X##_INT(rewind_interval,    REWIND,   "Interval",      4,   1, 60,  nullptr,                COPY,   Rewind.Interval) \
    X##_TEXT(player_name,       NETPLAY,  "PlayerName",    "",  64,                             COPY,   PlayerName) \
    X##_ZBOOL(zapper_mouse,     ZAPPER,   "Mouse",         1,   1,  "rur.zapper.mouse",         SIGNED, Zapper.Mouse) \
    X##_ZBOOL(zapper_crosshair, ZAPPER,   "Crosshair",     1,   2,  "rur.zapper.crosshair",     SIGNED, Zapper.Crosshair) \
    X##_TRI(fds_auto_swap,      FDS,      "AutoSwap",      -1) \
    X##_TRI(fds_fast_load,      FDS,      "FastLoad",      -1) \
    X##_TEXT(fds_bios,          FDS,      "Bios",          "",  512,                            COPY,   Bios) \
    X##_INT(view_mode,          GAME,     "ViewMode",      0,   0, 2,   nullptr,                NONE,   _)
// clang-format on

// The kinds of the table's settings.
enum RurSettingKind { RUR_SETTING_INT, RUR_SETTING_BOOL, RUR_SETTING_ZBOOL, RUR_SETTING_TRI, RUR_SETTING_TEXT };

// The record's fields. Each form takes exactly its kind's columns, so a row
// with a column too many or too few does not build.
struct RurSettings {
#define RUR_SETTING_FIELD_INT(field, section, key, def, lo, hi, menu, how, member) int32_t field;
#define RUR_SETTING_FIELD_BOOL(field, section, key, def, menu, how, member, offer) int32_t field;
#define RUR_SETTING_FIELD_ZBOOL(field, section, key, def, seen, menu, how, member) int32_t field;
#define RUR_SETTING_FIELD_TRI(field, section, key, def)                            int8_t field;
#define RUR_SETTING_FIELD_TEXT(field, section, key, def, size, how, member)        char field[size];
    RUR_SETTINGS_TABLE(RUR_SETTING_FIELD)
#undef RUR_SETTING_FIELD_INT
#undef RUR_SETTING_FIELD_BOOL
#undef RUR_SETTING_FIELD_ZBOOL
#undef RUR_SETTING_FIELD_TRI
#undef RUR_SETTING_FIELD_TEXT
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
// rur_settings_load telling in file (when given) which file it read: its
// identity and where it lies (base/user_file.h's user_file_origin).
int rur_settings_read(RurSettings *s, const char *path, FILE *warnings, const GAME_KEYS *game_keys,
                      UserFileOrigin *file);
// Replaces the file atomically with the record, keeping the sections and
// keys of the old file that the record does not hold, and the lines of
// values the reader refused in place of their keys' lines unless the
// record changed those settings. 1 on success.
int rur_settings_save(const RurSettings *s, const char *path, const GAME_KEYS *game_keys);
// rur_settings_save through the output rule's door (host/output_rule.h) as
// the settings kind, which the rule names name ("--config"), asked where
// the file lands before anything is built and again before the rename: 1
// written; 0 not (errno says why; a line the door said on standard error
// is in said); -1 refused before any byte, with the rule's line in said
// and nothing said.
int rur_settings_write(const RurSettings *s, const char *path, const GAME_KEYS *game_keys, const char *name, char *said,
                       size_t said_size);
// Whether the file at path reads as a settings file: 0 with why saying
// what it holds instead, when it holds a NUL byte on a line that is no
// section header, comment or key's line (as an image, a state or a save
// does), or when it has lines other than blank ones and comments but no
// section header and no key the settings know (a text, a script); 1 else:
// an empty file, any file with a header or such a key (unknown sections
// and keys beside), and one that cannot be read (the reader says why). A
// value holding a NUL byte is the reader's to refuse with its line named:
// the file is still the user's settings.
int rur_settings_text(const char *path, const char **why);

int eq_ci(const char *a, const char *b);
int parse_int(const char *text, int32_t *value);
