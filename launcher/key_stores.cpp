/* key_stores.cpp - helpers the key-binding stores share and the NES
 * key-binding store: the keys of four players, twelve camera keys and the
 * two Zapper switches, kept in keybinds.ini. The file is loaded once and
 * every change is written back line by line with launcher_ini_kv_write, so
 * comments and lines the store does not know survive; a missing file is
 * created whole with the defaults. */
#include "launcher/key_stores.h"
#include "base/own_files.h"

#include <SDL.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <string>

#include "launcher/ini_kv.h"
#include "launcher/launcher_types.h"
#include "base/own_write.h"
#include "base/user_file.h"
#include "base/text.h"

/* ---- Shared helpers -------------------------------------------------------- */

const char *tav_key_name(int scancode, char *dst, size_t size)
{
    // A scancode outside 1..SDL_NUM_SCANCODES-1 never reaches SDL. It, and any code for which SDL
    // gives a null or empty name, comes out as "None", so an unbound key (0) is written to the
    // file as "None".
    const char *name = scancode > 0 && scancode < SDL_NUM_SCANCODES ? SDL_GetScancodeName((SDL_Scancode)scancode) : "";
    // snprintf cuts an overlong name to size-1 characters and terminates it when size is above
    // zero. Returning dst lets the call sit inside an argument list, as nes_write_key and
    // nes_create_file use it.
    snprintf(dst, size, "%s", name && name[0] ? name : "None");
    return dst;
}

char *tav_lower(char *s)
{
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    // Only the bytes before the terminator change.
    for (char *p = s; *p; p++) *p = (char)tolower((unsigned char)*p);
    return s;
}

int tav_write_file(const char *path, const char *text, size_t length)
{
    // A null or empty path returns 0 before anything is opened or written.
    if (!path || !path[0]) return 0;
    /* A file that is there but cannot be read whole (unreadable, too large,
     * no regular file) holds what the store never saw: it is kept. */
    char error[1200];
    // Opening for reading is only a probe. On success the handle is closed at once and the file is
    // replaced. ENOENT means there is nothing to keep, so a fresh file is written. Any other errno
    // returns 0 with the file untouched.
    FILE *f = user_file_open(path, USER_FILE_SETTINGS, error, sizeof error);
    if (f) {
        fclose(f);
    } else if (errno != ENOENT) {
        fprintf(stderr, "%s; it is kept as it is\n", error);
        return 0;
    }
    // The same error buffer receives the write's message, which is printed only when the write
    // fails.
    if (own_write_file(path, OWN_WRITE_FILE, text, length, error, sizeof error)) return 1;
    fprintf(stderr, "%s\n", error);
    return 0;
}

/* ---- NES store --------------------------------------------------------------- */

enum { NES_PLAYERS = 4, NES_BUTTONS = 8, NES_CAMERA = 12 };

// Button names in index order, matching the header's button numbering. They are the keys under
// [playerN] both when the file is read and when it is written.
static const char *const kNesKbKeyName[NES_BUTTONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Indexed like s_nes.camera, s_nes.camera_seen and kNesCameraDefaults; each name is the key of one
// line under [camera].
static const char *const kNesCameraKeyName[NES_CAMERA] = {"look_up",        "look_down",     "look_left", "look_right",
                                                          "roll_left",      "roll_right",    "zoom_in",   "zoom_out",
                                                          "sprite_smaller", "sprite_larger", "reset",     "toggle"};
// Per-button defaults for player index 0 and 1; nes_player_defaults gives players 2 and 3 all
// zeros, that is unbound.
static const int kNesDefaultsP1[NES_BUTTONS] = {82, 81, 80, 79, 29, 27, 40, 49};
static const int kNesDefaultsP2[NES_BUTTONS] = {26, 22, 4, 7, 14, 15, 49, 229};
// Copied whole into s_nes.camera by tav_nes_binds_init and tav_nes_camera_bind_reset.
static const int kNesCameraDefaults[NES_CAMERA] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
/* The order of a player block in a new file. */
static const int kNesFileOrder[NES_BUTTONS] = {4, 5, 7, 6, 0, 1, 2, 3};

// The process-wide store. keys and camera hold scancodes, with 0 for unbound. camera_seen marks
// the camera keys met in the file during the last load. mouse and crosshair are 0 or 1. loaded is
// set only by tav_nes_binds_init and never cleared here, so nes_ensure reads the file at most
// once.
static struct {
    int keys[NES_PLAYERS][NES_BUTTONS];
    int camera[NES_CAMERA];
    int camera_seen[NES_CAMERA];
    int mouse, crosshair;
    int loaded;
} s_nes = {{}, {}, {}, 1, 1, 0};

// Every entry point passes its path through here, so a null or empty path means OWN_FILE_KEYBINDS
// everywhere.
static const char *nes_path(const char *path) { return path && path[0] ? path : OWN_FILE_KEYBINDS; }

static void nes_player_defaults(int player)
{
    for (int b = 0; b < NES_BUTTONS; b++)
        s_nes.keys[player][b] = player == 0 ? kNesDefaultsP1[b] : player == 1 ? kNesDefaultsP2[b] : 0;
}

// SDL's own lookup runs first, so any name that tav_key_name wrote reads back as its scancode. The
// alias table is consulted only when SDL knows no such name. Example: "esc" is unknown to SDL, is
// matched in the table and gives 41. An empty, null or unmatched name gives 0, which is unbound.
int nes_kb_name_to_scancode(const char *name)
{
    if (!name || !name[0]) return 0;
    SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc != SDL_SCANCODE_UNKNOWN) return (int)sc;
    static const struct {
        const char *alias;
        int code;
    } kAliases[] = {{"enter", 40},     {"return", 40},  {"tab", 43},    {"space", 44},
                    {"lshift", 225},   {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},
                    {"backslash", 49}, {"escape", 41},  {"esc", 41},    {"backspace", 42}};
    // A lower-cased copy is compared, leaving the caller's string unchanged. A name of 32
    // characters or more is cut to 31, and no alias is that long, so it cannot match.
    char low[32];
    snprintf(low, sizeof low, "%s", name);
    tav_lower(low);
    for (const auto &a : kAliases)
        if (!strcmp(low, a.alias)) return a.code;
    return 0;
}

static void nes_write_key(const char *path, const char *section, const char *key, int scancode)
{
    char name[64];
    // Rewrites this one key in place through launcher_ini_kv_write; scancode 0 is written as
    // "None".
    launcher_ini_kv_write(path, section, key, tav_key_name(scancode, name, sizeof name));
}

static void nes_create_file(const char *path)
{
    // Builds the whole file in memory from the current s_nes values and hands it to tav_write_file
    // in one call. It runs only from tav_nes_binds_init after the defaults are set, so the file
    // holds the defaults.
    std::string t;
    char line[160], name[64];
    t += "# NES Controller Keybinds\n"
         "# Edit key names to customize. Use SDL key names.\n"
         "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
         "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
         "\n";
    // Only [player1] and [player2] are written; players 3 and 4 get no block in a new file.
    for (int p = 0; p < 2; p++) {
        snprintf(line, sizeof line, "[player%d]\n", p + 1);
        t += line;
        // Keys follow kNesFileOrder rather than index order. The loader matches keys by name, so
        // their order in the file does not matter when it is read.
        for (int b : kNesFileOrder) {
            snprintf(line, sizeof line, "%s = %s\n", kNesKbKeyName[b],
                     tav_key_name(s_nes.keys[p][b], name, sizeof name));
            t += line;
        }
        t += "\n";
    }
    t += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    t += s_nes.mouse ? "mouse = true\n" : "mouse = false\n";
    t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    t += s_nes.crosshair ? "crosshair = true\n" : "crosshair = false\n";
    t += "\n[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int i = 0; i < NES_CAMERA; i++) {
        snprintf(line, sizeof line, "%s = %s\n", kNesCameraKeyName[i],
                 tav_key_name(s_nes.camera[i], name, sizeof name));
        t += line;
    }
    t += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
         "\n";
    // The [gamepadN] sections are fixed text. The loader below treats their headers as unknown
    // sections and skips every line in them.
    for (int g = 1; g <= 2; g++) {
        snprintf(line, sizeof line, "[gamepad%d]\n", g);
        t += line;
        t += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
             "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    }
    // A failed write is only reported on stderr; the defaults already in s_nes stay in use.
    tav_write_file(path, t.data(), t.size());
}

void tav_nes_binds_init(const char *path)
{
    path = nes_path(path);
    // All values go back to their defaults before the file is read, so any key absent from the
    // file keeps its default.
    for (int p = 0; p < NES_PLAYERS; p++) nes_player_defaults(p);
    memcpy(s_nes.camera, kNesCameraDefaults, sizeof s_nes.camera);
    memset(s_nes.camera_seen, 0, sizeof s_nes.camera_seen);
    s_nes.mouse = s_nes.crosshair = 1;
    // loaded is set before the open, so a missing or unopenable file still counts as loaded and
    // later calls do not retry.
    s_nes.loaded = 1;
    // Any failure to open leads to nes_create_file. Its tav_write_file keeps a file that exists
    // but could not be read.
    FILE *f = lm_open_regular(path, nullptr);
    if (!f) {
        nes_create_file(path);
        return;
    }
    // Tracks the last header. Lines before any header, or under a header this store does not know,
    // are skipped.
    enum { NONE, PLAYER, ZAPPER, CAMERA } section = NONE;
    int player = 0;
    char buf[256];
    while (fgets(buf, sizeof buf, f)) {
        char *s = text_trim_to_front(buf);
        // Blank lines and lines that start with # or ; are comments.
        if (!s[0] || s[0] == '#' || s[0] == ';') continue;
        if (s[0] == '[') {
            char *close = strchr(s, ']');
            // Everything from the first ] on is dropped, so trailing text after a header is
            // ignored.
            if (close) *close = 0;
            const char *name = s + 1;
            section = NONE;
            // Only player1 through player4 exactly are player sections, mapped to index 0..3. For
            // example "[player3]" selects index 2, while "[player5]" and "[player10]" fall to
            // NONE.
            if (!strncmp(name, "player", 6) && name[6] >= '1' && name[6] <= '4' && !name[7])
                section = PLAYER, player = name[6] - '1';
            else if (!strcmp(name, "zapper")) section = ZAPPER;
            else if (!strcmp(name, "camera")) section = CAMERA;
            continue;
        }
        char *eq = strchr(s, '=');
        // A key line needs an = and a known section. The first = splits key from value, so the
        // value may itself contain =.
        if (!eq || section == NONE) continue;
        *eq = 0;
        // Keys are lower-cased, so "UP" and "Up" both match "up". Values keep their case;
        // nes_kb_name_to_scancode lowers its own copy for the alias check.
        char *key = tav_lower(text_trim_to_front(s)), *value = text_trim_to_front(eq + 1);
        if (section == PLAYER) {
            // A value that names no key stores 0, unbinding the button instead of keeping the
            // default. When a key appears twice, the later line wins.
            for (int b = 0; b < NES_BUTTONS; b++)
                if (!strcmp(key, kNesKbKeyName[b])) s_nes.keys[player][b] = nes_kb_name_to_scancode(value);
        } else if (section == ZAPPER) {
            char word[16];
            snprintf(word, sizeof word, "%s", value);
            tav_lower(word);
            // Only true, 1 or yes, in any case, switch an option on; any other value, including an
            // empty one, switches it off.
            int on = !strcmp(word, "true") || !strcmp(word, "1") || !strcmp(word, "yes");
            if (!strcmp(key, "mouse")) s_nes.mouse = on;
            else if (!strcmp(key, "crosshair")) s_nes.crosshair = on;
        } else {
            for (int i = 0; i < NES_CAMERA; i++)
                if (!strcmp(key, kNesCameraKeyName[i])) {
                    s_nes.camera[i] = nes_kb_name_to_scancode(value);
                    // Presence is recorded even when the value maps to 0, so a camera key the file
                    // unbinds on purpose is not filled in below.
                    s_nes.camera_seen[i] = 1;
                }
        }
    }
    // After the file is closed, each camera key the file lacks is added with its default, one
    // launcher_ini_kv_write call per key.
    fclose(f);
    /* An older file gains the camera keys it lacks. */
    for (int i = 0; i < NES_CAMERA; i++)
        if (!s_nes.camera_seen[i]) nes_write_key(path, "camera", kNesCameraKeyName[i], s_nes.camera[i]);
}

static void nes_ensure(const char *path)
{
    // The getters and setters below call this first; their path argument matters only for this
    // first load.
    if (!s_nes.loaded) tav_nes_binds_init(path);
}

int tav_nes_binds_get(const char *path, int player, int button)
{
    nes_ensure(path);
    // An out-of-range player or button reads as 0, the same as unbound.
    if (player < 0 || player >= NES_PLAYERS || button < 0 || button >= NES_BUTTONS) return 0;
    return s_nes.keys[player][button];
}

void tav_nes_binds_set(const char *path, int player, int button, int scancode)
{
    nes_ensure(path);
    // Out-of-range arguments change neither memory nor file. Otherwise memory is updated first,
    // then the single key is rewritten.
    if (player < 0 || player >= NES_PLAYERS || button < 0 || button >= NES_BUTTONS) return;
    s_nes.keys[player][button] = scancode;
    char section[16];
    // The section is 1-based: player 0 writes to "player1".
    snprintf(section, sizeof section, "player%d", player + 1);
    nes_write_key(nes_path(path), section, kNesKbKeyName[button], scancode);
}

void tav_nes_binds_reset(const char *path, int player)
{
    nes_ensure(path);
    if (player < 0 || player >= NES_PLAYERS) return;
    // Player index 2 or 3 comes back with every button unbound. All eight keys of the section are
    // then rewritten, including those that did not change.
    nes_player_defaults(player);
    char section[16];
    snprintf(section, sizeof section, "player%d", player + 1);
    for (int b = 0; b < NES_BUTTONS; b++)
        nes_write_key(nes_path(path), section, kNesKbKeyName[b], s_nes.keys[player][b]);
}

void tav_nes_zapper_get(const char *path, int *mouse, int *crosshair)
{
    nes_ensure(path);
    if (mouse) *mouse = s_nes.mouse;
    if (crosshair) *crosshair = s_nes.crosshair;
}

void tav_nes_zapper_set(const char *path, int mouse, int crosshair)
{
    // Any nonzero argument is stored as 1. Both keys are rewritten on every call, even when only
    // one changed.
    s_nes.mouse = mouse != 0;
    s_nes.crosshair = crosshair != 0;
    launcher_ini_kv_write(nes_path(path), "zapper", "mouse", s_nes.mouse ? "true" : "false");
    launcher_ini_kv_write(nes_path(path), "zapper", "crosshair", s_nes.crosshair ? "true" : "false");
}

int tav_nes_camera_bind_get(const char *path, int index)
{
    nes_ensure(path);
    // An index outside 0..11 reads as 0.
    return index >= 0 && index < NES_CAMERA ? s_nes.camera[index] : 0;
}

void tav_nes_camera_bind_set(const char *path, int index, int scancode)
{
    nes_ensure(path);
    if (index < 0 || index >= NES_CAMERA) return;
    s_nes.camera[index] = scancode;
    nes_write_key(nes_path(path), "camera", kNesCameraKeyName[index], scancode);
}

void tav_nes_camera_bind_reset(const char *path)
{
    nes_ensure(path);
    memcpy(s_nes.camera, kNesCameraDefaults, sizeof s_nes.camera);
    // All twelve keys are rewritten, one launcher_ini_kv_write call each.
    for (int i = 0; i < NES_CAMERA; i++) nes_write_key(nes_path(path), "camera", kNesCameraKeyName[i], s_nes.camera[i]);
}
