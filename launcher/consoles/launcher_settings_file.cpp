/* launcher_settings_file.cpp - the table of the 26 settings the launcher
 * keeps in the SNES game's settings file, their value words, the reader and
 * the writer of changed rows. */
#include "launcher/consoles/launcher_settings_file.h"
#include "base/own_files.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "launcher/ini_kv.h"
#include "launcher/key_stores.h"
#include "base/user_file.h"
#include "base/text.h"

// Value kinds. T_INT is read as a bounded decimal, and T_BOOL also accepts true/false. T_TEXT is
// copied as a string into a char-array field. T_OUTPUT, T_VSYNC and T_ASPECT map words to small
// integers, both when reading and when writing.
enum { T_INT, T_BOOL, T_TEXT, T_OUTPUT, T_VSYNC, T_ASPECT };

// One setting: its INI section and key, plus the byte offset and size of its field in
// LauncherSettings. min and max bound the integer kinds; T_TEXT rows leave them at 0.
struct SettingRow {
    const char *section, *key;
    size_t field, size;
    long offered; /* offset of the descriptor's offer flag, or -1 */
    int type, min, max;
};

// Expands to two initializers, offset and size, so one member name fills both columns, nested
// members such as Rewind.Depth included.
#define F(name) offsetof(LauncherSettings, name), sizeof(((LauncherSettings *)0)->name)
// Offset of an int offer flag in LauncherGameInfo, later read by offered(); both Msu1 rows share
// one flag, as do the three Rewind rows.
#define O(name) (long)offsetof(LauncherGameInfo, name)

static const SettingRow kSettings[26] = {
    {"Graphics", "WindowScale", F(WindowScale), -1, T_INT, 1, 8},
    {"Graphics", "Fullscreen", F(Fullscreen), -1, T_INT, 0, 2},
    {"Graphics", "IgnoreAspectRatio", F(IgnoreAspectRatio), -1, T_BOOL, 0, 1},
    {"Graphics", "LinearFiltering", F(LinearFiltering), -1, T_BOOL, 0, 1},
    {"Graphics", "OutputMethod", F(OutputMethod), -1, T_OUTPUT, 0, 2},
    {"Graphics", "Shader", F(Shader), O(offers_shader), T_TEXT, 0, 0},
    {"Graphics", "DisplayAspect", F(DisplayAspect), O(offers_display_aspect), T_ASPECT, 0, 2},
    {"Graphics", "FrameBlend", F(FrameBlend), O(offers_frame_blend), T_BOOL, 0, 1},
    {"Graphics", "VSync", F(VSync), O(offers_vsync), T_VSYNC, 1, 3},
    {"Graphics", "Renderer", F(Renderer), O(offers_renderer), T_TEXT, 0, 0},
    {"Sound", "EnableAudio", F(EnableAudio), -1, T_BOOL, 0, 1},
    {"Sound", "AudioFreq", F(AudioFreq), -1, T_INT, 8000, 96000},
    {"Sound", "Volume", F(Volume), -1, T_INT, 0, 100},
    {"Sound", "Msu1Enabled", F(Msu1Enabled), O(offers_msu1), T_BOOL, 0, 1},
    {"Sound", "Msu1Dir", F(Msu1Dir), O(offers_msu1), T_TEXT, 0, 0},
    {"General", "SkipLauncher", F(SkipLauncher), -1, T_BOOL, 0, 1},
    {"General", "RunAhead", F(RunAhead), O(offers_run_ahead), T_INT, 0, 4},
    {"Rewind", "Enabled", F(Rewind.Enabled), O(offers_rewind), T_BOOL, 0, 1},
    {"Rewind", "Depth", F(Rewind.Depth), O(offers_rewind), T_INT, 1, 600},
    {"Rewind", "Interval", F(Rewind.Interval), O(offers_rewind), T_INT, 1, 60},
    {"Controller", "SourceP1", F(SourceP1), -1, T_INT, 0, 2},
    {"Controller", "SourceP2", F(SourceP2), -1, T_INT, 0, 2},
    {"GamepadMap", "Deadzone", F(Deadzone), -1, T_INT, 0, 100},
    {"GamepadMap", "DeadzoneP2", F(DeadzoneP2), -1, T_INT, 0, 100},
    {"Controller", "GuidP1", F(GuidP1), -1, T_TEXT, 0, 0},
    {"Controller", "GuidP2", F(GuidP2), -1, T_TEXT, 0, 0},
};

#undef F
#undef O

// Sections, keys and value words all match without regard to case, so "TRUE" reads as a bool.
static int equal(const char *a, const char *b) { return !strcasecmp(a, b); }

static int offered(const SettingRow &row, const LauncherGameInfo *info)
{
    // A row with -1 is always handled; otherwise the int flag at that offset must be nonzero. For
    // example, Shader is read and written only when offers_shader is set.
    return row.offered < 0 || *(const int *)((const char *)info + row.offered) != 0;
}

static const char *config_file(const LauncherGameInfo *info)
{
    return info->config_path && info->config_path[0] ? info->config_path : OWN_FILE_SETTINGS;
}

int launcher_settings_supported(const LauncherGameInfo *info)
{
    // A null descriptor or console name gives 0, so load and save then do nothing.
    return info && info->console_name && equal(info->console_name, "SUPER NINTENDO");
}

/* A whole decimal number within min..max. */
static int read_int(const char *text, int min, int max, int *out)
{
    char *end = nullptr;
    // errno is reset so an out-of-range strtol shows up. The checks reject empty text, trailing
    // characters such as "3x", and values outside min..max, for example "9" for WindowScale. On
    // failure *out is left untouched.
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || *end || errno || v < min || v > max) return 0;
    *out = (int)v;
    return 1;
}

static int read_value(const SettingRow &row, const char *v, int *out)
{
    switch (row.type) {
    case T_BOOL:
        if (equal(v, "true")) return *out = 1, 1;
        if (equal(v, "false")) return *out = 0, 1;
        return read_int(v, 0, 1, out);
    case T_OUTPUT:
        if (equal(v, "SDL")) return *out = 0, 1;
        if (equal(v, "SDL-Software")) return *out = 1, 1;
        if (equal(v, "OpenGL")) return *out = 2, 1;
        return 0;
    case T_VSYNC:
        if (equal(v, "adaptive")) return *out = 3, 1;
        // VSync is stored as 1..3, not 0..2: "1"/"true" becomes 1, "0"/"false" becomes 2, and
        // "adaptive" becomes 3.
        if (equal(v, "0") || equal(v, "false")) return *out = 2, 1;
        if (equal(v, "1") || equal(v, "true")) return *out = 1, 1;
        return 0;
    case T_ASPECT:
        // A ratio, a name or a digit all give 0..2, but save writes back only the ratio form.
        if (equal(v, "4:3") || equal(v, "CRT") || equal(v, "0")) return *out = 0, 1;
        if (equal(v, "8:7") || equal(v, "SquarePixels") || equal(v, "1")) return *out = 1, 1;
        if (equal(v, "1:1") || equal(v, "SquareFrame") || equal(v, "2")) return *out = 2, 1;
        return 0;
    default: return read_int(v, row.min, row.max, out);
    }
}

int launcher_settings_load(LauncherSettings *settings, const LauncherGameInfo *info)
{
    // Returns 0 when the file cannot be opened, printing the error unless the file is simply
    // missing. Keys that are absent or invalid keep whatever the record already held.
    if (!settings || !launcher_settings_supported(info)) return 0;
    char error[1200];
    FILE *f = user_file_open(config_file(info), USER_FILE_SETTINGS, error, sizeof error);
    if (!f) {
        if (errno != ENOENT) fprintf(stderr, "%s\n", error);
        return 0;
    }
    char section[64] = "", line[2049];
    int long_line = 0;
    while (fgets(line, sizeof line, f)) {
        /* Lines of up to 2047 characters; a longer one is skipped whole. */
        size_t n = strlen(line);
        // Text without a newline that is not at end of file means the buffer filled. long_line
        // then skips the remaining pieces of that line, including its final piece.
        if (!(n && line[n - 1] == '\n') && !feof(f)) {
            long_line = 1;
            continue;
        }
        if (long_line) {
            long_line = 0;
            continue;
        }
        char *s = text_trim_to_front(line);
        if (!s[0] || s[0] == '#' || s[0] == ';') continue;
        if (s[0] == '[') {
            char *close = strchr(s, ']');
            // A header without ']' empties section, so no row matches until the next valid header.
            if (!close) section[0] = 0;
            else {
                *close = 0;
                snprintf(section, sizeof section, "%s", text_trim_to_front(s + 1));
            }
            continue;
        }
        char *eq = strchr(s, '=');
        if (!eq) continue;
        *eq = 0;
        char *key = text_trim_to_front(s), *value = text_trim_to_front(eq + 1);
        for (const SettingRow &row : kSettings) {
            if (!equal(row.section, section) || !equal(row.key, key) || !offered(row, info)) continue;
            char *field = (char *)settings + row.field;
            if (row.type == T_TEXT) {
                // Text that does not fit with its terminator leaves the field unchanged rather
                // than truncated. Inline '#' and ';' are kept here, so a path may contain them.
                if (strlen(value) < row.size) memcpy(field, value, strlen(value) + 1);
            } else {
                // Non-text values are cut at the first '#' or ';' and then trimmed, so "3 ; max"
                // reads as 3.
                value[strcspn(value, "#;")] = 0;
                int v;
                if (read_value(row, text_trim_to_front(value), &v)) memcpy(field, &v, sizeof v);
            }
            break;
        }
    }
    fclose(f);
    return 1;
}

// Lets strcmp run only on fields that hold a terminator within their size.
static int text_ended(const char *text, size_t size) { return memchr(text, 0, size) != nullptr; }

void launcher_settings_save(const LauncherSettings *current, const LauncherSettings *start,
                            const LauncherGameInfo *info)
{
    // Only rows that are offered and changed are written, each by its own launcher_ini_kv_write
    // call. Rows equal in current and start keep whatever the file has.
    if (!current || !start || !launcher_settings_supported(info)) return;
    const char *path = config_file(info);
    for (const SettingRow &row : kSettings) {
        if (!offered(row, info)) continue;
        const char *cur = (const char *)current + row.field, *old = (const char *)start + row.field;
        if (row.type == T_TEXT) {
            // Text is skipped when unterminated, unchanged, or holding a line break that would
            // split the INI line.
            if (!text_ended(cur, row.size) || !text_ended(old, row.size) || !strcmp(cur, old) || strpbrk(cur, "\r\n"))
                continue;
            launcher_ini_kv_write(path, row.section, row.key, cur);
            continue;
        }
        int v, was;
        memcpy(&v, cur, sizeof v);
        memcpy(&was, old, sizeof was);
        // Out-of-range values are not written, which also keeps the kOutput and kAspect indexes
        // within 0..2.
        if (v == was || v < row.min || v > row.max) continue;
        char text[32];
        static const char *const kOutput[3] = {"SDL", "SDL-Software", "OpenGL"};
        static const char *const kAspect[3] = {"4:3", "8:7", "1:1"};
        if (row.type == T_OUTPUT) snprintf(text, sizeof text, "%s", kOutput[v]);
        else if (row.type == T_ASPECT) snprintf(text, sizeof text, "%s", kAspect[v]);
        else if (row.type == T_VSYNC) snprintf(text, sizeof text, "%s", v == 1 ? "1" : v == 2 ? "0" : "adaptive");
        else snprintf(text, sizeof text, "%d", v);
        launcher_ini_kv_write(path, row.section, row.key, text);
    }
    // Besides the SourceP rows, a changed source also sets [GamepadMap] EnableGamepad1/2: "true"
    // only for source 2, for example 0 to 2 writes "true" and 2 to 1 writes "false".
    if (current->SourceP1 != start->SourceP1)
        launcher_ini_kv_write(path, "GamepadMap", "EnableGamepad1", current->SourceP1 == 2 ? "true" : "false");
    if (current->SourceP2 != start->SourceP2)
        launcher_ini_kv_write(path, "GamepadMap", "EnableGamepad2", current->SourceP2 == 2 ? "true" : "false");
}
