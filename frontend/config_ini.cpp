// Settings file (config.ini): defaults of RurSettings, the default path, the
// line reader with clamps and warnings, and the writer. The writer builds
// the whole file in memory in a fixed order and format, then carries over
// what it does not own from the file it replaces (unknown sections such as
// the launcher's [KeyMap], unknown keys and comments of known sections,
// keys before the first section and sections whose header holds a NUL
// byte, byte for byte; a value the reader refused, in place of its key's
// line, while the setting keeps the value the file gave it) and replaces
// the file through the output rule's door as the settings kind; a file it
// cannot read whole, or one marked read-only, is kept as it is. A file
// holding NUL bytes off its settings lines, or lines without a section
// header or a key of the settings among them, is no settings file. Text
// values are written without control characters, so no value can add
// lines.
#include "frontend/config_ini.h"
#include "base/own_files.h"
#include "host/output_rule.h"
#include "host/saves.h"
#include "base/user_file.h"
#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>
#include <unistd.h>

// The sections, in the order the writer writes them, with the names that
// open them; the binding sections (no name here) are found by their prefix.
// clang-format off
#define CONFIG_SECTIONS(S) \
    S(DISPLAY, "Display") S(AUDIO, "Audio") S(INPUT, "Input") S(LAUNCHER, "Launcher") S(REWIND, "Rewind") \
    S(NETPLAY, "Netplay") S(ZAPPER, "Zapper") S(FDS, "FDS") \
    S(KB_P1, nullptr) S(GP_P1, nullptr) S(KB_P2, nullptr) S(GP_P2, nullptr) S(KB_SC, nullptr) S(GP_SC, nullptr) \
    S(GAME, "Game")
// clang-format on
#define CONFIG_SECTION_ENUM(sec, name) SEC_##sec,
#define CONFIG_SECTION_NAME(sec, name) name,
enum Section { SEC_IGNORED, CONFIG_SECTIONS(CONFIG_SECTION_ENUM) SEC_PREAMBLE, SEC_COUNT };
static const char *const SECTION_NAMES[SEC_COUNT] = {nullptr, CONFIG_SECTIONS(CONFIG_SECTION_NAME) nullptr};
#undef CONFIG_SECTION_ENUM
#undef CONFIG_SECTION_NAME

static bool binding_section(int sec) { return sec >= SEC_KB_P1 && sec <= SEC_GP_SC; }
// A binding section of the game controllers (else of the keyboard).
static bool pad_section(int sec) { return sec == SEC_GP_P1 || sec == SEC_GP_P2 || sec == SEC_GP_SC; }

struct KeyDef {
    int sec;
    const char *key;
    int type;
    size_t offset;
    int lo, hi;      // INT range
    size_t size;     // TEXT field size
    uint32_t seen;   // ZBOOL bit in zapper_keys_seen
};

#define RUR_SETTING_KEY(kind, field, section, key, lo, hi, size, seen)                                                 \
    {SEC_##section, key, RUR_SETTING_##kind, offsetof(RurSettings, field), lo, hi, size, seen},
#define RUR_SETTING_KEY_INT(field, section, key, def, lo, hi, ...)                                                     \
    RUR_SETTING_KEY(INT, field, section, key, lo, hi, 0, 0)
#define RUR_SETTING_KEY_BOOL(field, section, key, ...) RUR_SETTING_KEY(BOOL, field, section, key, 0, 0, 0, 0)
#define RUR_SETTING_KEY_ZBOOL(field, section, key, def, seen, ...)                                                     \
    RUR_SETTING_KEY(ZBOOL, field, section, key, 0, 0, 0, seen)
#define RUR_SETTING_KEY_TRI(field, section, key, ...) RUR_SETTING_KEY(TRI, field, section, key, 0, 0, 0, 0)
#define RUR_SETTING_KEY_TEXT(field, section, key, def, size, ...)                                                      \
    RUR_SETTING_KEY(TEXT, field, section, key, 0, 0, size, 0)
static const KeyDef KEYS[] = {RUR_SETTINGS_TABLE(RUR_SETTING_KEY)};

// The comment lines the writer itself puts into the file: the file's head,
// and those written before a key.
static const struct {
    int sec;
    const char *before_key;
    const char *text;
} OWN_COMMENTS[] = {
    {SEC_PREAMBLE, nullptr, "# NESOstrel cycle-backend settings: the launcher, the in-game menu and the"},
    {SEC_PREAMBLE, nullptr, "# window write this file. Keys are SDL key and controller names."},
    {SEC_FDS, "AutoSwap", "# on, off, or default (the game's own setting)"},
    {SEC_FDS, "Bios", "# the FDS BIOS file, any name (checked by size and CRC); empty: the launcher asks for it"},
};

#define RUR_SETTING_DEFAULT_INT(field, section, key, def, ...)  s->field = def;
#define RUR_SETTING_DEFAULT_BOOL                                RUR_SETTING_DEFAULT_INT
#define RUR_SETTING_DEFAULT_ZBOOL                               RUR_SETTING_DEFAULT_INT
#define RUR_SETTING_DEFAULT_TRI                                 RUR_SETTING_DEFAULT_INT
#define RUR_SETTING_DEFAULT_TEXT(field, section, key, def, ...) snprintf(s->field, sizeof s->field, "%s", def);

void rur_settings_default(RurSettings *s)
{
    memset(s, 0, sizeof *s);
    RUR_SETTINGS_TABLE(RUR_SETTING_DEFAULT)
    rur_bindings_default(&s->bindings);
}

const char *rur_settings_default_path(void)
{
    // A data folder too long to hold is no folder: the empty path opens
    // and writes nothing, never a config.ini in a cut folder.
    static char path[1024];
    rur_data_entry(OWN_FILE_SETTINGS, path, sizeof path);
    return path;
}

int eq_ci(const char *a, const char *b)
{
    while (*a && *b && tolower((unsigned char)*a) == tolower((unsigned char)*b)) a++, b++;
    return *a == 0 && *b == 0;
}

int parse_int(const char *text, int32_t *value)
{
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text) return 0;
    const char *p = text;
    while (isspace((unsigned char)*p)) p++;
    if (!isdigit((unsigned char)(*p == '-' || *p == '+' ? p[1] : *p))) return 0;
    while (isspace((unsigned char)*end)) end++;
    if (*end) return 0;
    // Clamped as read (strtol already saturates at its own range): a number
    // past int32_t must not wrap into a small one before the key's clamp.
    *value = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int32_t)v;
    return 1;
}

// The section a header line names (text after '[' up to the first ']').
static int section_of(const char *header)
{
    char name[1024];
    size_t n = 0;
    while (header[n] && header[n] != ']' && n < sizeof name - 1) name[n] = header[n], n++;
    name[n] = 0;
    for (int sec = 0; sec < SEC_COUNT; sec++)
        if (SECTION_NAMES[sec] && eq_ci(name, SECTION_NAMES[sec])) return sec;
    for (int gp = 0; gp < 2; gp++) {
        const char *prefix = gp ? "Gamepad." : "Keyboard.";
        size_t len = strlen(prefix);
        if (strncmp(name, prefix, len)) continue;
        const char *rest = name + len;
        if (eq_ci(rest, "Shortcuts")) return gp ? SEC_GP_SC : SEC_KB_SC;
        if (!strcmp(rest, "Player1")) return gp ? SEC_GP_P1 : SEC_KB_P1;
        if (!strcmp(rest, "Player2")) return gp ? SEC_GP_P2 : SEC_KB_P2;
    }
    return SEC_IGNORED;
}

static const KeyDef *find_key(int sec, const char *key)
{
    for (const auto &k : KEYS)
        if (k.sec == sec && eq_ci(key, k.key)) return &k;
    return nullptr;
}

// [Input] keys: "Player", 1 or 2, then Source, Deadzone or Device.
static int input_key(const char *key, int *player)
{
    if (strncmp(key, "Player", 6) || (key[6] != '1' && key[6] != '2')) return -1;
    *player = key[6] - '1';
    static const char *const NAMES[3] = {"Source", "Deadzone", "Device"};
    for (int k = 0; k < 3; k++)
        if (eq_ci(key + 7, NAMES[k])) return k;
    return -1;
}

static RurBinding *binding_of(RurSettings *s, int sec, const char *key, bool *pad)
{
    *pad = pad_section(sec);
    if (sec == SEC_KB_SC || sec == SEC_GP_SC) {
        for (int i = 0; i < RUR_SHORTCUTS; i++)
            if (eq_ci(key, rur_shortcut_key(i))) return &s->bindings.shortcuts[i];
        return nullptr;
    }
    int p = sec == SEC_KB_P2 || sec == SEC_GP_P2;
    for (int i = 0; i < RUR_BUTTONS; i++)
        if (eq_ci(key, rur_button_key(i))) return &s->bindings.buttons[p][i];
    return nullptr;
}

static int zapper_bool(const char *v, int32_t *out)
{
    if (eq_ci(v, "true") || eq_ci(v, "on")) return *out = 1, 1;
    if (eq_ci(v, "false") || eq_ci(v, "off")) return *out = 0, 1;
    int32_t n;
    if (!parse_int(v, &n)) return 0;
    *out = n != 0;
    return 1;
}

// What apply_key says of a key: stored, refused, not a key of the
// section, a text longer than its field (refused whole: a cut path would
// name another file, a cut name may end inside a character), or a value
// holding a NUL byte (refused whole: the text after it would be lost).
enum { KEY_TOO_LONG = -2, KEY_HOLDS_NUL = -3 };

// Applies one key: 1 stored, 0 refused, -1 not a key of the section,
// KEY_TOO_LONG refused for its length, KEY_HOLDS_NUL refused for a NUL byte
// (nul: the line's value goes on past the NUL that ends value).
static int apply_key(RurSettings *s, int sec, const char *key, const char *value, bool nul, const GAME_KEYS *gk)
{
    char *base = (char *)s;
    int32_t v;
    // [Zapper] reads the value before the key is known: a refused value
    // warns even for an unknown key.
    if (sec == SEC_ZAPPER && nul) return KEY_HOLDS_NUL;
    if (sec == SEC_ZAPPER && !zapper_bool(value, &v)) return 0;
    if (sec == SEC_INPUT) {
        int p, which = input_key(key, &p);
        if (which < 0) return -1;
        if (nul) return KEY_HOLDS_NUL;
        if (which == 2) {
            if (strlen(value) >= sizeof s->bindings.device[p]) return KEY_TOO_LONG;
            snprintf(s->bindings.device[p], sizeof s->bindings.device[p], "%s", value);
            return 1;
        }
        if (!parse_int(value, &v)) return 0;
        if (which == 0) s->bindings.source[p] = v < 0 ? 0 : v > 2 ? 2 : v;
        else s->bindings.deadzone[p] = v < 0 ? 0 : v > 100 ? 100 : v;
        return 1;
    }
    if (binding_section(sec)) {
        bool pad;
        RurBinding *b = binding_of(s, sec, key, &pad);
        if (!b) return -1;
        if (nul) return KEY_HOLDS_NUL;
        int32_t code;
        if (!(pad ? rur_pad_parse(value, &code) : rur_key_parse(value, &code))) return 0;
        (pad ? b->pad : b->key) = code;
        return 1;
    }
    const KeyDef *k = find_key(sec, key);
    if (k && nul) return KEY_HOLDS_NUL;
    if (!k) {
        if (sec == SEC_GAME && gk && gk->load) {
            if (nul) return KEY_HOLDS_NUL;
            gk->load(gk->user, key, value);
            return 1;
        }
        return -1;
    }
    switch (k->type) {
    case RUR_SETTING_INT:
        if (!parse_int(value, &v)) return 0;
        *(int32_t *)(base + k->offset) = v < k->lo ? k->lo : v > k->hi ? k->hi : v;
        return 1;
    case RUR_SETTING_BOOL:
        if (!parse_int(value, &v)) return 0;
        *(int32_t *)(base + k->offset) = v != 0;
        return 1;
    case RUR_SETTING_ZBOOL:
        if (!zapper_bool(value, &v)) return 0;
        *(int32_t *)(base + k->offset) = v;
        s->zapper_keys_seen |= k->seen;
        return 1;
    case RUR_SETTING_TRI: {
        int8_t t;
        if (eq_ci(value, "on") || !strcmp(value, "1")) t = 1;
        else if (eq_ci(value, "off") || !strcmp(value, "0")) t = 0;
        else if (eq_ci(value, "default") || !*value) t = -1;
        else return 0;
        *(int8_t *)(base + k->offset) = t;
        return 1;
    }
    case RUR_SETTING_TEXT:
        if (strlen(value) >= k->size) return KEY_TOO_LONG;
        snprintf(base + k->offset, k->size, "%s", value);
        return 1;
    }
    return -1;
}

// The longest text a text key holds, in bytes (its field less the NUL).
static size_t text_limit(int sec, const char *key)
{
    if (sec == SEC_INPUT) return sizeof(RurBindings::device[0]) - 1;
    const KeyDef *k = find_key(sec, key);
    return k ? k->size - 1 : 0;
}

// The field of RurSettings a key of a section names: its offset (SIZE_MAX
// for none: an unknown key, a [Game] key the game reads itself), its size,
// whether it holds a text (compared up to its NUL) or a three-state byte.
struct Field {
    size_t offset, size;
    bool text, tri;   // a text (else a number), a three-state byte
};

static Field field_of(int sec, const char *key)
{
    static RurSettings probe;   // binding_of finds a binding in a record
    int p;
    if (sec == SEC_INPUT) {
        const RurBindings &b = probe.bindings;
        switch (input_key(key, &p)) {
        case 0:
            return {offsetof(RurSettings, bindings.source) + p * sizeof b.source[0], sizeof b.source[0], false, false};
        case 1:
            return {offsetof(RurSettings, bindings.deadzone) + p * sizeof b.deadzone[0], sizeof b.deadzone[0], false,
                    false};
        case 2:
            return {offsetof(RurSettings, bindings.device) + p * sizeof b.device[0], sizeof b.device[0], true, false};
        default: return {SIZE_MAX, 0, false, false};
        }
    }
    if (binding_section(sec)) {
        bool pad;
        const RurBinding *b = binding_of(&probe, sec, key, &pad);
        if (!b) return {SIZE_MAX, 0, false, false};
        const int32_t *code = pad ? &b->pad : &b->key;
        return {(size_t)((const char *)code - (const char *)&probe), sizeof *code, false, false};
    }
    const KeyDef *k = find_key(sec, key);
    if (!k) return {SIZE_MAX, 0, false, false};
    switch (k->type) {
    case RUR_SETTING_TEXT: return {k->offset, k->size, true, false};
    case RUR_SETTING_TRI: return {k->offset, sizeof(int8_t), false, true};
    default: return {k->offset, sizeof(int32_t), false, false};
    }
}

// A text value without control characters.
static const char *clean(const char *in, char *out, size_t size)
{
    size_t n = 0;
    for (; *in && n + 1 < size; in++)
        if ((unsigned char)*in >= 0x20 && *in != 0x7F) out[n++] = *in;
    out[n] = 0;
    return out;
}

static const char *tri_text(int8_t v) { return v > 0 ? "on" : v == 0 ? "off" : "default"; }

// The text the writer gives the value of a key it owns (after "KEY = "), as
// s holds it; false for a key that names no field.
static bool value_text(const RurSettings *s, int sec, const char *key, char *out, size_t size)
{
    Field field = field_of(sec, key);
    if (field.offset == SIZE_MAX) return false;
    const char *at = (const char *)s + field.offset;
    if (binding_section(sec)) (pad_section(sec) ? rur_pad_text : rur_key_text)(*(const int32_t *)at, out, size);
    else if (field.text) clean(at, out, std::min(size, field.size));
    else if (field.tri) snprintf(out, size, "%s", tri_text(*(const int8_t *)at));
    else snprintf(out, size, "%d", *(const int32_t *)at);
    return true;
}

// A UTF-8 byte-order mark at the start of a line (the file's first), else s.
static char *past_bom(char *s) { return memcmp(s, "\xEF\xBB\xBF", 3) ? s : s + 3; }

// A section header as its line holds it, NUL bytes included: from its '['
// (at in line) to its first ']', or to the line's end without the blanks
// there.
static std::string header_text(const std::string &line, size_t at)
{
    size_t close = line.find(']', at);
    return close != std::string::npos ? line.substr(at, close + 1 - at) : text_trimmed(line.substr(at));
}

int rur_settings_load(RurSettings *s, const char *path, FILE *warnings, const GAME_KEYS *gk)
{
    return rur_settings_read(s, path, warnings, gk, nullptr);
}

int rur_settings_read(RurSettings *s, const char *path, FILE *warnings, const GAME_KEYS *gk, UserFileOrigin *file)
{
    FILE *f = user_file_open(path, USER_FILE_SETTINGS, nullptr, 0);
    if (!f) return 0;
    if (file) user_file_origin(f, path, file);
    // Whole lines, however long: a long value is refused as one, never
    // split into lines of their own.
    char *buf = nullptr;
    size_t capacity = 0;
    int line = 0, sec = SEC_IGNORED;
    // The line that set each field last (by its offset), and each [Game]
    // key the game reads with the value it was given: what a refused line
    // of the same key leaves in force.
    std::map<size_t, int> field_set;
    std::map<std::string, std::pair<int, std::string>> game_set;
    ssize_t got;
    while ((got = getline(&buf, &capacity, f)) > 0) {
        line++;
        bool nul = strlen(buf) < (size_t)got;   // a NUL inside the line, past any '=' found below
        std::string whole = nul ? std::string(buf, (size_t)got) : std::string();
        char *t = text_trim(line == 1 ? past_bom(buf) : buf);
        if (!*t || *t == '#' || *t == ';') continue;
        if (*t == '[') {
            sec = nul ? SEC_IGNORED : section_of(t + 1);
            if (nul && warnings)
                fprintf(warnings, "%s:%d: the section header %s holds a NUL byte (its keys are not read)\n", path, line,
                        text_shown(header_text(whole, (size_t)(t - buf))).c_str());
            continue;
        }
        char *eq = strchr(t, '=');
        if (!eq || sec == SEC_IGNORED) continue;
        *eq = 0;
        char *key = text_trim(t), *value = text_trim(eq + 1);
        int r = apply_key(s, sec, key, value, nul, gk);
        size_t field = field_of(sec, key).offset;
        if (r == 1) {
            if (field != SIZE_MAX) field_set[field] = line;
            else game_set[key] = {line, value};
        }
        if (r == 1 || r == -1 || !warnings) continue;
        // What stays in force: the value an earlier line gave, else the
        // default.
        std::string kept = "the default";
        char text[512];
        auto by_field = field_set.find(field);
        auto by_name = field == SIZE_MAX ? game_set.find(key) : game_set.end();
        if (by_field != field_set.end() && value_text(s, sec, key, text, sizeof text))
            kept = text_shown(key) + " = " + text_shown(text) + " from line " + std::to_string(by_field->second);
        else if (by_name != game_set.end())
            kept = text_shown(key) + " = " + text_shown(by_name->second.second) + " from line " +
                   std::to_string(by_name->second.first);
        if (r == KEY_HOLDS_NUL)
            fprintf(warnings, "%s:%d: %s holds a NUL byte (kept %s)\n", path, line, text_shown(key).c_str(),
                    kept.c_str());
        else if (r == KEY_TOO_LONG)
            fprintf(warnings, "%s:%d: %s is longer than the %zu bytes it may hold (kept %s)\n", path, line,
                    text_shown(key).c_str(), text_limit(sec, key), kept.c_str());
        else
            fprintf(warnings, "%s:%d: cannot read %s = %s (kept %s)\n", path, line, text_shown(key).c_str(),
                    text_shown(value).c_str(), kept.c_str());
    }
    free(buf);
    fclose(f);
    return 1;
}

// Lines of the old file that the writer does not own, by section.
struct Foreign {
    char *owned_extra[SEC_COUNT];   // unknown keys of known sections, preamble keys
    size_t owned_len[SEC_COUNT];
    FILE *owned[SEC_COUNT];
    char *sections;   // whole unknown sections
    size_t sections_len;
    FILE *other;
};

static void no_load(void *, const char *, const char *) {}

static bool own_comment(const char *t)
{
    for (const auto &c : OWN_COMMENTS)
        if (!strcmp(t, c.text)) return true;
    return false;
}

// An [Input] key the writer owns in any spelling ("player2source" as well
// as "Player2Source"): the reader takes only the one, the writer drops both.
static bool input_key_any_case(const char *key)
{
    if (strncasecmp(key, "player", 6) || (key[6] != '1' && key[6] != '2')) return false;
    return eq_ci(key + 7, "Source") || eq_ci(key + 7, "Deadzone") || eq_ci(key + 7, "Device");
}

// The old file's lines that name a field the writer owns, in file order:
// those the reader refused (for their form, their length or a NUL byte),
// as written, and those it read, as markers; and the values the old file
// gives the fields. A refused value stays in the file as the user wrote it
// while the setting keeps the value the file gave it.
struct RefusedLines {
    struct Line {
        size_t field;       // its offset
        bool read;          // read (a marker), else refused
        std::string text;   // a refused line as written, its line feed included
    };
    std::vector<Line> lines;
    RurSettings from_file;
};

// Writes the line of the key of a section that the writer owns, "KEY =
// VALUE" with s's value: the old file's refused lines of its field in place
// of it, unless the setting changed in this run, with the own line where
// the old file set the field last with a line it read (a refused line
// leaves that value in force), so the lines keep their order; the own line
// alone when the run changed the setting or nothing was refused.
static void write_key(FILE *f, const RefusedLines &refused, const RurSettings *s, int sec, const char *key)
{
    char text[512], own_line[600];
    value_text(s, sec, key, text, sizeof text);
    snprintf(own_line, sizeof own_line, "%s = %s\n", key, text);
    Field field = field_of(sec, key);
    const char *now = (const char *)s + field.offset, *was = (const char *)&refused.from_file + field.offset;
    bool any = false;
    size_t last_read = SIZE_MAX;
    for (size_t k = 0; k < refused.lines.size(); k++) {
        const RefusedLines::Line &l = refused.lines[k];
        if (l.field != field.offset) continue;
        if (l.read) last_read = k;
        else any = true;
    }
    bool changed = field.text ? strncmp(now, was, field.size) != 0 : memcmp(now, was, field.size) != 0;
    if (!any || changed) {
        fputs(own_line, f);
        return;
    }
    for (size_t k = 0; k < refused.lines.size(); k++) {
        const RefusedLines::Line &l = refused.lines[k];
        if (l.field != field.offset) continue;
        if (k == last_read) fputs(own_line, f);
        else if (!l.read) fwrite(l.text.data(), 1, l.text.size(), f);
    }
}

// Reads the old file; 1 when it was read or does not exist, 0 when it
// exists but cannot be read whole (saving over it would lose what it holds).
static int foreign_collect(Foreign *fo, const char *path, bool game_hook, RefusedLines *refused)
{
    FILE *f = user_file_open(path, USER_FILE_SETTINGS, nullptr, 0);
    if (!f) return errno == ENOENT;
    static RurSettings scratch;
    GAME_KEYS hook = {nullptr, no_load, nullptr};
    char *line = nullptr;
    size_t cap = 0;
    int sec = SEC_PREAMBLE;
    bool ok = true, first = true;
    ssize_t got;
    while ((got = getline(&line, &cap, f)) > 0) {
        // Lines are carried as bytes: a NUL inside one stays with it.
        char *text = first ? past_bom(line) : line;
        size_t n = (size_t)got - (size_t)(text - line);
        first = false;
        if (n && text[n - 1] == '\n') text[--n] = 0;
        std::string copy(text);   // whole, however long the line, up to a NUL
        bool nul = copy.size() < n;
        char *t = text_trim(copy.data());
        FILE *out = sec == SEC_IGNORED ? fo->other : fo->owned[sec];
        if (*t == '[') {
            // A header holding a NUL byte opens no section the reader reads:
            // kept with its section as an unknown one.
            sec = nul ? SEC_IGNORED : section_of(t + 1);
            if (sec != SEC_IGNORED) continue;
            out = fo->other;
        } else if (sec != SEC_IGNORED) {
            if (!nul && (!*t || own_comment(t))) continue;   // the writer's own lines
            char *eq = *t == '#' || *t == ';' ? nullptr : strchr(t, '=');
            if (eq && sec != SEC_PREAMBLE) {
                *eq = 0;
                char *key = text_trim(t);
                rur_settings_default(&scratch);
                char *value = text_trim(eq + 1);
                int r = apply_key(&scratch, sec, key, value, nul, game_hook ? &hook : nullptr);
                apply_key(&refused->from_file, sec, key, value, nul, nullptr);
                // A key that names a field is the writer's, refused or not:
                // a refused line goes back in place of the key's line. A
                // [Game] key the game reads is the game's to write; any other
                // (an unknown key, refused in [Zapper] or not, and a [Game]
                // key's value holding a NUL byte) is kept below, byte for byte.
                size_t at = field_of(sec, key).offset;
                if (at != SIZE_MAX && r == 1) refused->lines.push_back({at, true, std::string()});
                else if (at != SIZE_MAX) refused->lines.push_back({at, false, std::string(text, n) + "\n"});
                if (at != SIZE_MAX || r == 1) continue;
                if (sec == SEC_INPUT && input_key_any_case(key)) continue;
            }
        }
        fwrite(text, 1, n, out);
        fputc('\n', out);
    }
    ok = !ferror(f);
    free(line);
    fclose(f);
    return ok;
}

static void write_bindings(FILE *f, const RurSettings *s, int sec, const Foreign *fo, const RefusedLines &refused)
{
    const char *device = pad_section(sec) ? "Gamepad" : "Keyboard";
    bool shortcuts = sec == SEC_KB_SC || sec == SEC_GP_SC;
    int p = sec == SEC_KB_P2 || sec == SEC_GP_P2;
    if (shortcuts) fprintf(f, "[%s.Shortcuts]\n", device);
    else fprintf(f, "[%s.Player%d]\n", device, p + 1);
    for (int i = 0; i < (shortcuts ? RUR_SHORTCUTS : RUR_BUTTONS); i++)
        write_key(f, refused, s, sec, shortcuts ? rur_shortcut_key(i) : rur_button_key(i));
    fwrite(fo->owned_extra[sec], 1, fo->owned_len[sec], f);
}

int rur_settings_write(const RurSettings *s, const char *path, const GAME_KEYS *gk, const char *name, char *said,
                       size_t said_size)
{
    char line[600];
    if (said && said_size) said[0] = 0;
    if (!path || !*path) return 0;
    // Asked before anything is read or built: where the file lands now,
    // which may have changed since the start (the launcher chose the image).
    if (host_output_option_refused(name, path, HOST_OUTPUT_SETTINGS, line, sizeof line)) {
        if (said && said_size) snprintf(said, said_size, "%s", line);
        return -1;
    }
    if (user_file_read_only(path)) return errno = EACCES, 0;
    Foreign fo;
    memset(&fo, 0, sizeof fo);
    bool ok = true;
    for (int k = 0; k < SEC_COUNT; k++) ok = ok && (fo.owned[k] = open_memstream(&fo.owned_extra[k], &fo.owned_len[k]));
    ok = ok && (fo.other = open_memstream(&fo.sections, &fo.sections_len));
    RefusedLines refused;
    rur_settings_default(&refused.from_file);
    ok = ok && foreign_collect(&fo, path, gk && gk->load, &refused);
    for (int k = 0; k < SEC_COUNT; k++)
        if (fo.owned[k]) ok = fclose(fo.owned[k]) == 0 && ok;
    if (fo.other) ok = fclose(fo.other) == 0 && ok;

    char *data = nullptr;
    size_t size = 0;
    FILE *f = ok ? open_memstream(&data, &size) : nullptr;
    if (f) {
        auto extra = [&](int sec) { fwrite(fo.owned_extra[sec], 1, fo.owned_len[sec], f); };
        auto comments = [&](int sec, const char *key) {
            for (const auto &c : OWN_COMMENTS)
                if (c.sec == sec && (key ? c.before_key && !strcmp(c.before_key, key) : !c.before_key))
                    fprintf(f, "%s\n", c.text);
        };
        comments(SEC_PREAMBLE, nullptr);
        extra(SEC_PREAMBLE);
        for (int sec = SEC_DISPLAY; sec < SEC_PREAMBLE; sec++) {
            if (binding_section(sec)) {
                write_bindings(f, s, sec, &fo, refused);
                continue;
            }
            fprintf(f, "[%s]\n", SECTION_NAMES[sec]);
            for (const KeyDef &k : KEYS) {
                if (k.sec != sec) continue;
                comments(sec, k.key);
                write_key(f, refused, s, sec, k.key);
            }
            if (sec == SEC_INPUT)
                for (int p = 0; p < 2; p++)
                    for (const char *name : {"Source", "Device", "Deadzone"}) {
                        char key[32];
                        snprintf(key, sizeof key, "Player%d%s", p + 1, name);
                        write_key(f, refused, s, sec, key);
                    }
            if (sec == SEC_GAME && gk && gk->save) gk->save(gk->user, f);
            extra(sec);
        }
        fwrite(fo.sections, 1, fo.sections_len, f);
        ok = fclose(f) == 0;
    } else {
        ok = false;
    }
    HostOutput out = {name, path, HOST_OUTPUT_SETTINGS};
    out.failure = "cannot write the settings file %s: %s";
    ok = ok && host_output_whole(&out, data, size);
    int why = errno;
    if (said && said_size) snprintf(said, said_size, "%s", out.said);
    free(data);
    for (int k = 0; k < SEC_COUNT; k++) free(fo.owned_extra[k]);
    free(fo.sections);
    errno = why;
    return ok ? 1 : 0;
}

int rur_settings_save(const RurSettings *s, const char *path, const GAME_KEYS *gk)
{
    return rur_settings_write(s, path, gk, "the settings file", nullptr, 0) == 1;
}

// Whether the line (trimmed, without NUL bytes) is a section header:
// "[NAME]", NAME of visible characters without brackets, not starting
// with a blank (a shell's "[ -f x ]" is none).
static bool header_line(const std::string &t)
{
    if (t.size() < 3 || t.front() != '[' || t.back() != ']' || t[1] == ' ' || t[1] == '\t') return false;
    for (size_t k = 1; k + 1 < t.size(); k++) {
        unsigned char c = (unsigned char)t[k];
        if (c == '[' || c == ']' || c == 0x7F || (c < 0x20 && c != '\t')) return false;
    }
    return true;
}

// Whether key names a setting of any section: a key of the table, of
// [Input], a button or a shortcut.
static bool known_key(const char *key)
{
    int player;
    if (input_key(key, &player) >= 0) return true;
    for (const KeyDef &k : KEYS)
        if (eq_ci(key, k.key)) return true;
    for (int i = 0; i < RUR_BUTTONS; i++)
        if (eq_ci(key, rur_button_key(i))) return true;
    for (int i = 0; i < RUR_SHORTCUTS; i++)
        if (eq_ci(key, rur_shortcut_key(i))) return true;
    return false;
}

int rur_settings_text(const char *path, const char **why)
{
    static const char HOLDS_NUL[] = "it holds NUL bytes off its settings lines",
                      NO_SETTINGS[] = "it holds no section header and no key of the settings";
    char *data = nullptr;
    size_t size = 0;
    if (why) *why = "";
    if (!user_file_read(path, USER_FILE_SETTINGS, &data, &size, nullptr, 0)) return 1;
    bool nul_off_lines = false, settings = false, other = false;
    for (size_t at = 0; at < size && !nul_off_lines;) {
        const char *line = data + at, *nl = (const char *)memchr(line, '\n', size - at);
        size_t n = nl ? (size_t)(nl - line) : size - at;
        at += n + 1;
        // The line up to its first NUL, without its blanks: a header, a
        // comment or a key's line, as the reader takes them.
        std::string copy(line, strnlen(line, n));
        bool nul = copy.size() < n;
        const char *t = text_trim(copy.data());
        const char *eq = strchr(t, '=');
        if (nul) nul_off_lines = !(*t == '[' || *t == '#' || *t == ';' || (eq && eq > t));
        if (!*t || *t == '#' || *t == ';') continue;
        if (!nul && header_line(t)) {
            settings = true;
            continue;
        }
        std::string key = eq ? std::string(t, (size_t)(eq - t)) : std::string();
        if (eq && known_key(text_trim(key.data()))) settings = true;
        else other = true;
    }
    free(data);
    if (why) *why = nul_off_lines ? HOLDS_NUL : NO_SETTINGS;
    return !nul_off_lines && (settings || !other);
}
