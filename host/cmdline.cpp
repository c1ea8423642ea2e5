// Command line: one table, OPTIONS, holds every option of host_main (its
// names, how many values it takes, whether it makes the run headless or goes
// to the window front end, the check of its value, what it sets and its part
// of the usage text); the parser, --help and the usage text are read from
// it. host_cmdline_parse walks argv once from left to right and looks each
// argument up by exact name; the values after an option are taken as they
// stand, so a value may begin with '-', and an option given last without
// its values is named as such. A refused value prints the row's message and
// ends the parse. Window options are forwarded even in a headless run. The
// build holds the table to its fields and to the window: a row whose checked
// value does not fit the field it goes into (a range wider than the field's
// type, a word index into a text, an output's path without its
// HostOutputKind, or kept as plain text) does not compile, and neither does
// a window option without its row or a row with a window option of
// another's.
#include "host/cmdline.h"
#include "host/output_rule.h"
#include "host/session.h"
#include "machine/rur.h"
#include "machine/run.h"
#include "translated/views.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

HostStateSave *host_state_saves;
int host_state_save_count;
uint8_t host_saves_enabled = 1;

void host_cmdline_defaults(HostRunOptions *o)
{
    memset(o, 0, sizeof *o);
    o->frames = 600;
    o->region = -1;
    o->zapper_port = -1;
    o->extra_scanlines = -1;
    o->barcode_module_cycles = 1000;
    o->spam_page = -1;
    o->spam_seed = 1;
    o->spam_dpad = true;
    o->trace_frame = -1;
    o->state_frame = -1;
    o->mem_frame = -1;
    o->ring_last = -1;
    o->frame_log_last = -1;
    o->exit_after = -1;
    rur_fds_default_options(&o->fds_options);
    host_state_save_count = 0;
}

// A decimal number with at least one digit that covers the text up to `end`.
static bool strict_i64(const char *text, const char *stop_chars, int64_t *out, const char **end)
{
    const char *p = text;
    bool neg = false;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v > (INT64_MAX - 9) / 10) return false;
        v = v * 10 + (*p++ - '0');
    }
    *out = neg ? -v : v;
    *end = p;
    return *p == 0 || (stop_chars && strchr(stop_chars, *p));
}

bool parse_range(const char *text, int64_t *first, int64_t *last)
{
    if (!text) return false;
    const char *p = text;
    *first = strtoll(p, nullptr, 10);
    const char *colon = strchr(p, ':');
    *last = colon ? strtoll(colon + 1, nullptr, 10) : 0;
    const char *end;
    int64_t a, b;
    if (!strict_i64(p, ":", &a, &end) || *end != ':') return false;
    if (!strict_i64(end + 1, nullptr, &b, &end)) return false;
    *first = a;
    *last = b;
    return a >= 0 && b >= a;
}

int parse_side(const char *text)
{
    if (!text || !*text) return -1;
    if (text[0] >= '1' && text[0] <= '9' && text[1] && strchr("ABab", text[1]) && !text[2])
        return (text[0] - '1') * 2 + ((text[1] == 'B' || text[1] == 'b') ? 1 : 0);
    if ((text[0] == 'A' || text[0] == 'a') && !text[1]) return 0;
    if ((text[0] == 'B' || text[0] == 'b') && !text[1]) return 1;
    int v = 0;
    const char *p = text;
    if (*p < '0' || *p > '9') return -1;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > 255) return -1;
    }
    return *p ? -1 : v;
}

bool parse_disk_event_arg(const char *text)
{
    if (!text) return false;
    // Longer text is refused whole: cut, it would name another side.
    char buf[HOST_DISK_EVENT_MAX + 1];
    if (strlen(text) >= sizeof buf) return false;
    snprintf(buf, sizeof buf, "%s", text);
    char *colon = strchr(buf, ':');
    if (!colon) return false;
    *colon = 0;
    int64_t frame;
    const char *end;
    if (buf[0] == '-' || buf[0] == '+' || !strict_i64(buf, nullptr, &frame, &end) || frame < 0) return false;
    char *action = colon + 1;
    char *arg = strchr(action, '=');
    if (arg) *arg++ = 0;
    return add_disk_event(frame, action, arg);
}

bool add_state_save(const char *text)
{
    if (!text) return false;
    int64_t frame;
    const char *end;
    if (text[0] == '-' || text[0] == '+') return false;
    if (!strict_i64(text, ":", &frame, &end) || *end != ':' || frame < 0 || !end[1]) return false;
    HostStateSave *grown =
        (HostStateSave *)realloc(host_state_saves, sizeof *grown * (size_t)(host_state_save_count + 1));
    if (!grown) return false;
    host_state_saves = grown;
    host_state_saves[host_state_save_count].frame = frame;
    host_state_saves[host_state_save_count].file = end + 1;
    host_state_save_count++;
    return true;
}

// Frame numbers and periods: the machine's frame counter is 32 bits.
static const int64_t FRAME_MAX = 4294967295LL;

// The value of a matched option as its row's set function receives it.
struct CmdArg {
    const char *text;   // the value (the first one of two); null without one
    int64_t number;     // a number row's number, a word row's word index, 1 without a value
    // An output's row: its kind and its name, which its path keeps.
    HostOutputKind output;
    const char *option;
};

// How a row checks its value.
enum CmdKind : uint8_t {
    CMD_NONE,     // no value
    CMD_TEXT,     // any text, a file name or words read later
    CMD_NUMBER,   // a whole decimal number lo..hi
    CMD_WORD,     // one of the words of `words`; its index is the number set
    CMD_OWN,      // the row's take function checks and stores the values
};
struct CmdCheck {
    CmdKind kind;
    int64_t lo, hi;
    const char *words;   // CMD_WORD: "a|b|c", matched whole
    bool (*take)(HostRunOptions *o, char *const *values);
    // The message of a refused value, "%s" the option's name; for a number
    // it replaces the range where the accepted range depends on other options.
    const char *error;
    // CMD_OWN and CMD_TEXT: the longest value the row keeps, in bytes (0:
    // any length); a longer one is refused with a message naming the limit.
    size_t longest;
    // An output the run writes: writes is set and output is its kind; frame
    // is the option without which it writes nothing (null: none).
    bool writes = false;
    HostOutputKind output = HOST_OUTPUT_PLAIN;
    int64_t HostRunOptions::*frame = nullptr;
    // An output whose bytes are no lines (a picture, a frame log, a WAV):
    // what it is and where it is written, said when it is named as the
    // program's own stream, which holds the run's lines; null for lines.
    const char *only_file = nullptr;
    // Such an output that goes back to finish its start (a WAV's header):
    // refused in a FIFO and a device too, /dev/null aside, with the same
    // words.
    bool seeks = false;
    // An output made over a range of frames: frame is the field of its
    // FIRST, last the field of its LAST (-1: to the run's end); events: its
    // range picks the machine's events, and it is made over any range
    // (host/cmdline.h).
    int64_t HostRunOptions::*last = nullptr;
    bool events = false;
    // A range row (FIRST:LAST): the field of FIRST its take function
    // fills, and in `last` the field of LAST.
    int64_t HostRunOptions::*fills = nullptr;
    // Pictures numbered by the frame they show (NAME_00012.png), made
    // every N frames, N in the field a row of its own stores (0: one
    // picture at the end where the run makes one, none in a window).
    int64_t HostRunOptions::*every = nullptr;
    // An output made from a disk image's writes: a cartridge's run, which
    // would end without it, is refused at its start.
    bool disk_only = false;
};
static constexpr CmdCheck NONE = {CMD_NONE, 0, 0, nullptr, nullptr, nullptr, 0};
static constexpr CmdCheck TEXT = {CMD_TEXT, 0, 0, nullptr, nullptr, nullptr, 0};
// A path that only the window uses, kept in its own field: cut, it would
// name another file. (The paths both runs use are checked for a window run
// alone, by host_main.)
static constexpr CmdCheck WINDOW_PATH = {CMD_TEXT, 0, 0, nullptr, nullptr, nullptr, RUR_WINDOW_PATH_MAX};
// A window's path the window writes, of kind (the settings file): asked
// where it lands by the window, which reads it first.
static constexpr CmdCheck window_output(HostOutputKind kind)
{
    return {CMD_TEXT, 0, 0, nullptr, nullptr, nullptr, RUR_WINDOW_PATH_MAX, true, kind};
}
static constexpr CmdCheck whole(int64_t lo, int64_t hi, const char *shown = nullptr)
{
    return {CMD_NUMBER, lo, hi, nullptr, nullptr, shown, 0};
}
// The path of an output of kind, written when the frame option, if any, is
// given: lines (hashes, a trace, a dump, a list), which the program's own
// stream takes among the run's.
static constexpr CmdCheck output(HostOutputKind kind, int64_t HostRunOptions::*frame = nullptr)
{
    return {CMD_TEXT, 0, 0, nullptr, nullptr, nullptr, 0, true, kind, frame};
}
// The path of an output of kind whose bytes are no lines: refused at the
// start when it names the program's own stream, saying only_file; when it
// seeks, in a FIFO or a device but /dev/null too.
static constexpr CmdCheck binary_output(HostOutputKind kind, const char *only_file, bool seeks = false)
{
    return {CMD_TEXT, 0, 0, nullptr, nullptr, nullptr, 0, true, kind, nullptr, only_file, seeks};
}
// What the picture options (--screenshot, --present-out) write.
static constexpr char PICTURE[] = "a picture is written only to a file, a FIFO or a device";
// The output of check made over the frames FIRST..LAST that a range row
// fills into first and last (events: it picks the machine's events).
static constexpr CmdCheck over_frames(CmdCheck check, int64_t HostRunOptions::*first, int64_t HostRunOptions::*last,
                                      bool events = false)
{
    check.frame = first;
    check.last = last;
    check.events = events;
    return check;
}
// The pictures of check, numbered every N frames, N in the field every.
static constexpr CmdCheck numbered(CmdCheck check, int64_t HostRunOptions::*every)
{
    check.every = every;
    return check;
}
// The output of check, made from a disk image's writes only.
static constexpr CmdCheck of_disk(CmdCheck check)
{
    check.disk_only = true;
    return check;
}
static constexpr CmdCheck word(const char *words, const char *error)
{
    return {CMD_WORD, 0, 0, words, nullptr, error, 0};
}
static constexpr CmdCheck own(bool (*take)(HostRunOptions *, char *const *), const char *error, size_t longest = 0)
{
    return {CMD_OWN, 0, 0, nullptr, take, error, longest};
}
// A check of the row's own whose take function keeps the paths of an
// output of kind (given after the longest value: a kind in its place does
// not compile).
static constexpr CmdCheck own(bool (*take)(HostRunOptions *, char *const *), const char *error, size_t longest,
                              HostOutputKind kind)
{
    return {CMD_OWN, 0, 0, nullptr, take, error, longest, true, kind};
}
CmdCheck own(bool (*take)(HostRunOptions *, char *const *), const char *error, HostOutputKind kind) = delete;

// The set function of a row and what it can store: a function of the row's
// own converts as it says; into<&field> stores into one field, the text, or
// the number (or word index) converted to the field's type, which must hold
// every value the row's check lets through.
struct CmdSet {
    void (*fn)(HostRunOptions *o, const CmdArg &a);
    bool field;       // into<&field>: lo, hi and text describe the field
    bool text;        // a text field
    int64_t lo, hi;   // the numbers a number field holds
    // into<&field> of an output's path (HostOutputPath): output is set and
    // path reads it back.
    bool output;
    const char *(*path)(const HostRunOptions *o);
    // into<&field> of a plain text field: whether it is one of TEXT_FIELDS.
    bool read;
    // into<&field> of a 64-bit number: the field (a frame option's row,
    // found by the output its frame belongs to); null otherwise.
    int64_t HostRunOptions::*number = nullptr;
    constexpr CmdSet(std::nullptr_t)
        : fn(nullptr), field(false), text(false), lo(0), hi(0), output(false), path(nullptr), read(false)
    {}
    template <class F>
    constexpr CmdSet(F f) : fn(f), field(false), text(false), lo(0), hi(0), output(false), path(nullptr), read(false)
    {}
    constexpr CmdSet(void (*f)(HostRunOptions *, const CmdArg &), bool text, int64_t lo, int64_t hi, bool read = false)
        : fn(f), field(true), text(text), lo(lo), hi(hi), output(false), path(nullptr), read(read)
    {}
    constexpr CmdSet(void (*f)(HostRunOptions *, const CmdArg &), int64_t HostRunOptions::*number)
        : fn(f), field(true), text(false), lo(INT64_MIN), hi(INT64_MAX), output(false), path(nullptr), read(false),
          number(number)
    {}
    constexpr CmdSet(void (*f)(HostRunOptions *, const CmdArg &), const char *(*path)(const HostRunOptions *))
        : fn(f), field(true), text(true), lo(0), hi(0), output(true), path(path), read(false)
    {}
};

// The plain text fields a row may store its value into: the files and the
// folder the run reads, and words it reads later. A path the run writes is
// none of them but a HostOutputPath, which only a row with its kind fills:
// a text field missing here stops the build at its row, so an output
// written as --input is (TEXT into a `const char *`) never compiles.
static constexpr const char *HostRunOptions::*TEXT_FIELDS[] = {
    &HostRunOptions::input_file, &HostRunOptions::barcode,        &HostRunOptions::fds_bios,
    &HostRunOptions::fds_hle,    &HostRunOptions::fds_import_ips, &HostRunOptions::zapper_input,
    &HostRunOptions::load_state, &HostRunOptions::mods_root,      &HostRunOptions::cheats,
};
static constexpr bool text_field_listed(const char *HostRunOptions::*field)
{
    for (const char *HostRunOptions::*listed : TEXT_FIELDS)
        if (listed == field) return true;
    return false;
}

// The one store of an output's path: into<&field> of a row with its kind.
struct HostCmdStore {
    static void path(HostOutputPath *to, const CmdArg &a)
    {
        to->text = a.text;
        to->of = a.output;
        to->named = a.option;
    }
};

template <auto field>
static void into_field(HostRunOptions *o, const CmdArg &a)
{
    using T = std::remove_reference_t<decltype(o->*field)>;
    if constexpr (std::is_same_v<T, const char *>) o->*field = a.text;
    else if constexpr (std::is_same_v<T, HostOutputPath>) HostCmdStore::path(&(o->*field), a);
    else if constexpr (std::is_same_v<T, bool>) o->*field = a.number != 0;
    else o->*field = (T)a.number;
}

template <auto field>
static const char *path_of(const HostRunOptions *o)
{
    return o->*field;
}

template <auto field>
static constexpr CmdSet into_set()
{
    using T = std::remove_cvref_t<decltype(std::declval<HostRunOptions>().*field)>;
    if constexpr (std::is_same_v<T, const char *>) return {into_field<field>, true, 0, 0, text_field_listed(field)};
    else if constexpr (std::is_same_v<T, HostOutputPath>) return {into_field<field>, path_of<field>};
    else if constexpr (std::is_same_v<T, bool>) return {into_field<field>, false, 0, 1};
    else if constexpr (std::is_same_v<T, int64_t>) return {into_field<field>, field};
    else {
        static_assert(std::is_integral_v<T>, "into<&field>: a text, a flag or a whole number");
        // A number is at most INT64_MAX: the widest unsigned field holds them all.
        constexpr bool wide = std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t);
        return {into_field<field>, false, (int64_t)std::numeric_limits<T>::min(),
                wide ? INT64_MAX : (int64_t)std::numeric_limits<T>::max()};
    }
}
template <auto field>
static constexpr CmdSet into = into_set<field>();

// The numbers a check lets through to the set function, as lo..hi: a whole
// number its range, a word its index, no value 1. 0 when it gives no number
// that means anything (a text, or a check of the row's own).
static constexpr bool check_numbers(const CmdCheck &k, int64_t *lo, int64_t *hi)
{
    int64_t words = 1;
    switch (k.kind) {
    case CMD_NONE: *lo = *hi = 1; return true;
    case CMD_NUMBER: *lo = k.lo, *hi = k.hi; return true;
    case CMD_WORD:
        for (const char *p = k.words; *p; p++) words += *p == '|';
        *lo = 0, *hi = words - 1;
        return true;
    case CMD_TEXT:
    case CMD_OWN: return false;
    }
    return false;
}

// Whether what the check lets through fits the field that `set` stores it in.
static constexpr bool fits(const CmdCheck &k, const CmdSet &set)
{
    if (!set.field) return true;
    if (set.output) return k.writes;
    if (set.text) return k.kind == CMD_TEXT;
    int64_t lo = 0, hi = 0;
    return check_numbers(k, &lo, &hi) && lo >= set.lo && hi <= set.hi;
}

// The take functions of the rows with a check of their own.
static bool take_spam(HostRunOptions *o, char *const *v)
{
    int64_t page, row;
    const char *end;
    if (!strict_i64(v[0], nullptr, &page, &end) || page < -1 || page > 255) return false;
    if (!strict_i64(v[1], nullptr, &row, &end) || row < 0 || row > 255) return false;
    o->spam_page = (int)page;
    o->spam_row = (int)row;
    return true;
}
static bool take_extra_scanlines(HostRunOptions *o, char *const *v)
{
    int64_t n;
    const char *end;
    if (v[0][0] == '-' || v[0][0] == '+' || !strict_i64(v[0], nullptr, &n, &end) || n > 262) return false;
    o->extra_scanlines = n;
    return true;
}
template <auto first, auto last>
static bool take_range(HostRunOptions *o, char *const *v)
{
    return parse_range(v[0], &(o->*first), &(o->*last));
}
// The row of a range FIRST:LAST of frames, kept in first and last.
template <auto first, auto last>
static constexpr CmdCheck frames_range()
{
    CmdCheck k = own(take_range<first, last>, "%s: expected FIRST:LAST\n");
    k.fills = first;
    k.last = last;
    return k;
}
static bool take_boot_disk(HostRunOptions *o, char *const *v)
{
    int side = !strcmp(v[0], "none") ? -1 : parse_side(v[0]);
    if (side < 0 && strcmp(v[0], "none")) return false;
    o->fds_options.boot_side = side;
    return true;
}
static bool take_fds_event(HostRunOptions *, char *const *v) { return parse_disk_event_arg(v[0]); }
static bool take_present_size(HostRunOptions *o, char *const *v)
{
    int64_t w = 0, h = 0;
    const char *end;
    if (v[0][0] == '+' || !strict_i64(v[0], "x", &w, &end) || *end != 'x' || end[1] == '+' ||
        !strict_i64(end + 1, nullptr, &h, &end) || w < 1 || h < 1 || w > 8192 || h > 8192)
        return false;
    o->present_w = (int)w;
    o->present_h = (int)h;
    return true;
}
static bool take_save_state(HostRunOptions *, char *const *v) { return add_state_save(v[0]); }

using Opts = HostRunOptions;

// What `role` holds: HEADLESS makes the run headless, HELP prints the usage,
// a window option (HOST_WIN_...) forwards the option and its value (or "")
// to the window front end.
enum : uint8_t { HEADLESS = 1, HELP = 4 };
struct CmdRole {
    uint8_t flags;
    HostWindowOption window;   // HOST_WIN_NONE: not forwarded
    constexpr CmdRole(int flags) : flags((uint8_t)flags), window(HOST_WIN_NONE) {}
    constexpr CmdRole(HostWindowOption window) : flags(0), window(window) {}
};

// The usage text's line starts: a row with one begins a new line.
static const char LINE[] = "\n       ";
static const char LINE_HEADLESS[] = "\n       headless: ";
static const char LINE_FDS[] = "\n       FDS: ";
static const char LINE_FDS_MORE[] = "\n            ";
static const char LINE_WINDOW[] = "\n       window: ";

// Every option, in the order of the usage text. names: the option's names,
// "|" between two. The options not shown in the usage have no usage part.
// Names are distinct, so the order only orders the usage text.
struct CmdOption {
    const char *names;
    int values;   // 0, 1 or 2; the option matches only when all are present
    CmdRole role;
    CmdCheck check;
    CmdSet set;          // null: the check stores, or nothing to store
    const char *lead;    // the usage line this row begins; null: it goes on the current one
    const char *usage;   // the row's part of the usage text
    // A row whose check lets through what its field cannot hold is refused
    // here, at the row, when the table is compiled.
    consteval CmdOption(const char *names, int values, CmdRole role, CmdCheck check, CmdSet set, const char *lead,
                        const char *usage)
        : names(names), values(values), role(role), check(check), set(set), lead(lead), usage(usage)
    {
        if (!fits(check, set)) throw "into<&field>: the field does not hold every value the row's check lets through";
        // An output's kind is said where its path is stored, and only there
        // (a window's path, where the window keeps it).
        if (check.writes && !set.output && check.kind != CMD_OWN && role.window == HOST_WIN_NONE)
            throw "output(kind): the row stores its path in no HostOutputPath field";
        if (check.writes && check.kind == CMD_OWN && set.fn)
            throw "own(..., kind): an output's own check stores its paths itself";
        if (set.field && set.text && !set.output && !set.read)
            throw "into<&field>: a text field not in TEXT_FIELDS (a path the run writes is a HostOutputPath, "
                  "stored by output(kind))";
    }
};
static constexpr CmdOption OPTIONS[] = {
    {"--help|-h", 0, HELP, NONE, nullptr, nullptr, nullptr},
    {"--interp-only", 0, 0, NONE, [](Opts *, const CmdArg &) { rur_run_native = 0; }, nullptr, "[--interp-only]"},
    {"--ram-init", 1, 0, word("pattern|zeros|ones", "%s: zeros, ones or pattern\n"),
     [](Opts *, const CmdArg &a) { rur_ram_init = (int32_t)a.number; }, nullptr, nullptr},
    // The range depends on the region; the start-up checks it.
    {"--align", 1, 0, whole(INT32_MIN, INT32_MAX, "0..3, or 0..4 with PAL timing"), into<&Opts::align>, nullptr,
     "[--align N]"},
    {"--scale", 1, 0, whole(0, 10), into<&Opts::scale>, nullptr, "[--scale N]"},
    {"--save-file", 1, 0, output(HOST_OUTPUT_SAVE), into<&Opts::save_file>, LINE,
     "[--save-file FILE] (raw battery RAM/EEPROM, loaded and atomically saved)"},
    {"--datach-save-file", 1, 0, output(HOST_OUTPUT_SAVE), into<&Opts::datach_save_file>, LINE,
     "[--datach-save-file FILE] (shared internal EEPROM)"},
    {"--barcode", 1, HEADLESS, TEXT, into<&Opts::barcode>, LINE, "[--barcode DIGITS"},
    // A negative frame is refused with the barcode's own message at start.
    {"--barcode-frame", 1, 0, whole(INT64_MIN, FRAME_MAX, "up to 4294967295"), into<&Opts::barcode_frame>, nullptr,
     "--barcode-frame N"},
    {"--barcode-module-cycles", 1, 0, whole(0, 0xFFFFFFFFLL), into<&Opts::barcode_module_cycles>, nullptr,
     "--barcode-module-cycles N]"},
    {"--headless", 0, HEADLESS, NONE, nullptr, nullptr, nullptr},
    {"--frames", 1, HEADLESS, whole(0, FRAME_MAX),
     [](Opts *o, const CmdArg &a) {
         o->frames = a.number;
         o->frames_given = true;
     },
     LINE_HEADLESS, "[--frames N]"},
    {"--acccoin", 0, HEADLESS, NONE, into<&Opts::acccoin>, nullptr, "[--acccoin]"},
    {"--hash-out", 1, HEADLESS, output(HOST_OUTPUT_PLAIN), into<&Opts::hash_out>, nullptr, "[--hash-out FILE]"},
    {"--spam", 2, HEADLESS, own(take_spam, "%s: a whole number -1..255 (PAGE), 0..255 (ROW)\n"), nullptr, LINE,
     "[--spam PAGE ROW]"},
    {"--spam-seed", 1, 0, whole(0, 0xFFFFFFFFLL),
     [](Opts *o, const CmdArg &a) { o->spam_seed = a.number < 2 ? 1 : (uint64_t)a.number; }, nullptr,
     "[--spam-seed N]"},
    {"--spam-no-dpad", 0, 0, NONE, [](Opts *o, const CmdArg &) { o->spam_dpad = false; }, nullptr, "[--spam-no-dpad]"},
    {"--input", 1, HEADLESS, TEXT, into<&Opts::input_file>, nullptr, "[--input FILE]"},
    {"--window-input", 1, 0, TEXT, into<&Opts::input_file>, nullptr, nullptr},
    {"--trace-frame", 1, HEADLESS, whole(0, FRAME_MAX), into<&Opts::trace_frame>, LINE, "[--trace-frame N"},
    {"--trace-out", 1, HEADLESS, output(HOST_OUTPUT_PLAIN, &Opts::trace_frame), into<&Opts::trace_out>, nullptr,
     "--trace-out FILE]"},
    {"--state-frame", 1, HEADLESS, whole(0, FRAME_MAX), into<&Opts::state_frame>, nullptr, "[--state-frame N"},
    {"--state-out", 1, HEADLESS, output(HOST_OUTPUT_PLAIN, &Opts::state_frame), into<&Opts::state_out>, nullptr,
     "--state-out FILE]"},
    {"--miss-log", 1, HEADLESS, output(HOST_OUTPUT_LOG), into<&Opts::miss_log>, LINE, "[--miss-log FILE]"},
    {"--capture-log", 1, HEADLESS, output(HOST_OUTPUT_LOG), into<&Opts::capture_log>, nullptr, "[--capture-log FILE]"},
    {"--ram-view-list", 1, HEADLESS, output(HOST_OUTPUT_PLAIN), into<&Opts::ram_view_list>, nullptr,
     "[--ram-view-list FILE]"},
    {"--screenshot", 1, HEADLESS, numbered(binary_output(HOST_OUTPUT_PLAIN, PICTURE), &Opts::shot_every),
     into<&Opts::screenshot>, LINE, "[--screenshot FILE"},
    {"--shot-every", 1, HEADLESS, whole(0, FRAME_MAX), into<&Opts::shot_every>, nullptr, "[--shot-every N]]"},
    {"--wav-out", 1, HEADLESS,
     binary_output(HOST_OUTPUT_PLAIN, "a WAV is written only to a file (its header is finished last)", true),
     into<&Opts::wav_out>, nullptr, "[--wav-out FILE]"},
    {"--console", 1, 0, word("default|nes|famicom", "%s: nes, famicom or default\n"),
     [](Opts *o, const CmdArg &a) {
         o->console = (int)a.number;
         o->console_given = true;
     },
     LINE, "[--console nes|famicom|default]"},
    {"--frame-log", 1, HEADLESS,
     over_frames(binary_output(HOST_OUTPUT_PLAIN, "a frame log is written only to a file, a FIFO or a device"),
                 &Opts::frame_log_first, &Opts::frame_log_last),
     into<&Opts::frame_log>, LINE, "[--frame-log FILE"},
    {"--frame-log-frames", 1, 0, frames_range<&Opts::frame_log_first, &Opts::frame_log_last>(), nullptr, nullptr,
     "[--frame-log-frames A:B]]"},
    {"--frame-log-at", 1, 0, word("vblank|mesen", "%s: vblank or mesen\n"), into<&Opts::frame_log_mesen>, nullptr,
     nullptr},
    {"--ring-out", 1, HEADLESS, over_frames(output(HOST_OUTPUT_PLAIN), &Opts::ring_first, &Opts::ring_last, true),
     into<&Opts::ring_out>, nullptr, "[--ring-out FILE"},
    {"--ring-frames", 1, 0, frames_range<&Opts::ring_first, &Opts::ring_last>(), nullptr, nullptr,
     "[--ring-frames A:B]]"},
    {"--fds-bios", 1, 0, TEXT, into<&Opts::fds_bios>, LINE_FDS, "[--fds-bios FILE]"},
    {"--fds-boot-disk", 1, 0, own(take_boot_disk, "%s: none or a side\n"), nullptr, nullptr,
     "[--fds-boot-disk none|SIDE]"},
    {"--fds-event", 1, 0,
     own(take_fds_event, "%s: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n", HOST_DISK_EVENT_MAX), nullptr,
     nullptr, "[--fds-event F:ACTION]"},
    {"--fds-profile", 1, 0, word("mesen|mesen2|hardware", "%s: mesen, mesen2 or hardware\n"),
     [](Opts *o, const CmdArg &a) { o->fds_options.profile = (int32_t)a.number; }, LINE_FDS_MORE,
     "[--fds-profile mesen|mesen2|hardware]"},
    {"--fds-crc", 1, 0, word("computed|mesen", "%s: computed or mesen\n"),
     [](Opts *o, const CmdArg &a) { o->fds_options.crc_form = (int32_t)a.number; }, nullptr,
     "[--fds-crc computed|mesen]"},
    {"--fds-crc-check", 0, 0, NONE, [](Opts *o, const CmdArg &) { o->fds_options.crc_check = 1; }, LINE_FDS_MORE,
     "[--fds-crc-check]"},
    {"--fds-write-protect", 0, 0, NONE, [](Opts *o, const CmdArg &) { o->fds_options.write_protect = 1; }, nullptr,
     "[--fds-write-protect]"},
    {"--fds-write-at", 1, 0, word("head|mesen", "%s: head or mesen\n"),
     [](Opts *o, const CmdArg &a) { o->fds_options.write_at = (int32_t)a.number; }, nullptr,
     "[--fds-write-at head|mesen]"},
    {"--no-save", 0, 0, NONE, into<&Opts::no_save>, LINE_FDS_MORE, "[--save-file FILE | --no-save]"},
    {"--fds-import-ips", 1, 0, TEXT, into<&Opts::fds_import_ips>, nullptr, "[--fds-import-ips FILE]"},
    {"--fds-export-ips", 1, 0, of_disk(output(HOST_OUTPUT_EXPORT)), into<&Opts::fds_export_ips>, nullptr,
     "[--fds-export-ips FILE]"},
    {"--fds-hle", 1, 0, TEXT, into<&Opts::fds_hle>, LINE_FDS_MORE, "[--fds-hle auto-swap,fast-load|all|off]"},
    {"--realtime", 0, HEADLESS, NONE, into<&Opts::realtime>, nullptr, "[--realtime]"},
    {"--save-state", 1, HEADLESS, own(take_save_state, "%s: FRAME:FILE\n", 0, HOST_OUTPUT_STATE), nullptr, LINE,
     "[--save-state F:FILE]"},
    {"--load-state", 1, HEADLESS, TEXT, into<&Opts::load_state>, nullptr, "[--load-state FILE]"},
    // A window run opens its catalogue there too.
    {"--mods-root", 1, HOST_WIN_MODS_ROOT, TEXT, into<&Opts::mods_root>, nullptr, "[--mods-root DIR]"},
    {"--region", 1, 0, word("ntsc|pal", "%s: ntsc or pal\n"), into<&Opts::region>, LINE,
     "[--region ntsc|pal] (game default, or NES 2.0 header)"},
    {"--extra-scanlines", 1, 0, own(take_extra_scanlines, "%s: 0..262\n"), nullptr, LINE,
     "[--extra-scanlines N] MMC1/MMC3 CPU budget enhancement, 0..262 (0: stock)"},
    {"--zapper-port", 1, 0, word("0|1|2", "%s: 0, 1 or 2\n"), into<&Opts::zapper_port>, LINE, "[--zapper-port N]"},
    {"--zapper-input", 1, HEADLESS, TEXT, into<&Opts::zapper_input>, nullptr,
     "[--zapper-input FILE] FRAME X Y TRIGGER schedule"},
    {"--pause-unfocused", 0, HOST_WIN_PAUSE_UNFOCUSED, NONE, nullptr, LINE_WINDOW, "[--pause-unfocused]"},
    {"--tcp", 1, HOST_WIN_TCP, whole(1, 65535), nullptr, nullptr, "[--tcp PORT]"},
    {"--config", 1, HOST_WIN_CONFIG, window_output(HOST_OUTPUT_SETTINGS), nullptr, nullptr, "[--config FILE]"},
    {"--exit-after", 1, HOST_WIN_EXIT_AFTER, whole(0, FRAME_MAX), into<&Opts::exit_after>, nullptr, nullptr},
    {"--hidden", 0, HOST_WIN_HIDDEN, NONE, nullptr, nullptr, nullptr},
    {"--uncapped", 0, HOST_WIN_UNCAPPED, NONE, nullptr, nullptr, nullptr},
    {"--present-out", 1, 0, numbered(binary_output(HOST_OUTPUT_PLAIN, PICTURE), &Opts::present_every),
     into<&Opts::present_out>, LINE, "[--present-out FILE"},
    {"--present-every", 1, 0, whole(0, FRAME_MAX), into<&Opts::present_every>, nullptr, "[--present-every N]"},
    {"--present-size", 1, 0, own(take_present_size, "%s: WxH\n"), nullptr, nullptr, "[--present-size WxH]]"},
    // Named after the lines above, which stay as they are.
    {"--cheats", 1, 0, TEXT, into<&Opts::cheats>, LINE, "[--cheats FILE] Game Genie cheat file"},
    {"--virtual-pad", 1, HOST_WIN_VIRTUAL_PAD, WINDOW_PATH, nullptr, LINE,
     "[--virtual-pad FILE] FRAME inputs of a virtual game controller"},
    {"--mem-frame", 1, HEADLESS, whole(0, FRAME_MAX), into<&Opts::mem_frame>, LINE, "[--mem-frame N"},
    {"--mem-out", 1, HEADLESS, output(HOST_OUTPUT_PLAIN, &Opts::mem_frame), into<&Opts::mem_out>, nullptr,
     "--mem-out FILE]"},
};

// Every window option has exactly one row.
static constexpr bool window_rows_hold(void)
{
    int rows[HOST_WIN_NONE] = {};
    for (const CmdOption &c : OPTIONS)
        if (c.role.window != HOST_WIN_NONE) rows[c.role.window]++;
    for (int n : rows)
        if (n != 1) return false;
    return true;
}
static_assert(window_rows_hold(), "a window option (HostWindowOption) without its row in OPTIONS, or with two");

// The row whose value goes into the frame field: the frame option of an
// output made at that frame, or the range option of one made over frames
// from there. Null when none does.
static constexpr const CmdOption *frame_row(int64_t HostRunOptions::*frame)
{
    for (const CmdOption &c : OPTIONS)
        if (frame && (c.set.number == frame || c.check.fills == frame)) return &c;
    return nullptr;
}
static constexpr const char *frame_option(int64_t HostRunOptions::*frame)
{
    const CmdOption *c = frame_row(frame);
    return c ? c->names : nullptr;
}

// Every output made at one frame has the row that gives the frame, and
// every one made over a range of frames the range row that fills both its
// fields.
static constexpr bool frame_rows_hold(void)
{
    for (const CmdOption &c : OPTIONS) {
        if (!c.check.frame) continue;
        const CmdOption *row = frame_row(c.check.frame);
        if (!row || (c.check.last != nullptr) != (row->check.fills != nullptr)) return false;
        if (c.check.last && row->check.last != c.check.last) return false;
    }
    return true;
}
static_assert(frame_rows_hold(), "output(kind, &frame): no row stores into<&frame>, or over_frames(check, &first, "
                                 "&last): no frames_range<&first, &last> row");

// Every numbered output has the row that stores its period.
static constexpr bool numbered_rows_hold(void)
{
    for (const CmdOption &c : OPTIONS)
        if (c.check.every && !frame_row(c.check.every)) return false;
    return true;
}
static_assert(numbered_rows_hold(), "numbered(check, &every): no row stores into<&every>");

std::vector<HostCmdOutput> host_cmdline_outputs(const HostRunOptions *o)
{
    std::vector<HostCmdOutput> outputs;
    for (const CmdOption &c : OPTIONS) {
        if (!c.check.writes || (c.check.frame && o->*c.check.frame < 0)) continue;
        // Asked where they are named: the saves by the start-up (which
        // names them when the command line does not), the settings file by
        // the window.
        if (c.check.output == HOST_OUTPUT_SAVE || c.check.output == HOST_OUTPUT_SETTINGS) continue;
        const char *every = frame_option(c.check.every);
        int64_t period = c.check.every ? o->*c.check.every : 0;
        if (c.set.output && c.set.path(o))
            outputs.push_back({c.names, c.set.path(o), c.check.output, c.check.only_file, c.check.seeks, every, period,
                               c.check.disk_only});
        // The one output whose own check keeps its paths: --save-state.
        for (int k = 0; !c.set.output && k < host_state_save_count; k++)
            outputs.push_back({c.names, host_state_saves[k].file, c.check.output, c.check.only_file, c.check.seeks,
                               every, period, c.check.disk_only});
    }
    return outputs;
}

std::vector<HostCmdFrameOutput> host_cmdline_frame_outputs(const HostRunOptions *o)
{
    std::vector<HostCmdFrameOutput> outputs;
    for (const CmdOption &c : OPTIONS) {
        if (c.check.frame && c.set.output && c.set.path(o)) {
            int64_t first = o->*c.check.frame, last = c.check.last ? o->*c.check.last : first;
            if (c.check.last && last < 0) last = INT64_MAX;
            outputs.push_back({c.names, c.set.path(o), frame_option(c.check.frame), first, last,
                               c.check.last != nullptr, c.check.events});
        }
        // The one output whose own check keeps its paths, each with its
        // frame: --save-state.
        for (int k = 0; c.check.writes && c.check.kind == CMD_OWN && k < host_state_save_count; k++)
            outputs.push_back({c.names, host_state_saves[k].file, nullptr, host_state_saves[k].frame,
                               host_state_saves[k].frame, false, false});
    }
    return outputs;
}

const char *host_cmdline_output_option(int n)
{
    for (const CmdOption &c : OPTIONS)
        if (c.check.writes && n-- == 0) return c.names;
    return nullptr;
}

// The usage text after the options.
static const char USAGE_END[] =
    "       Files to read (--input, --zapper-input, --cheats, --fds-import-ips, --virtual-pad)\n"
    "       may be pipes or FIFOs. Before the first frame the run stops when an input cannot\n"
    "       be read, when an output cannot be opened, or when a number (N, F, PAGE...) is not\n"
    "       a whole decimal number in its option's range. It stops there too when an output\n"
    "       would never be made: --trace-out, --state-out or --mem-out without its frame option,\n"
    "       that frame or a --save-state's frame not run (a run runs frames 0 to N - 1 of\n"
    "       --frames N, from the loaded state's frame with --load-state), a --frame-log-frames\n"
    "       range holding none of them, or --fds-export-ips for a cartridge.\n"
    "       A window run's outputs (--present-out, --fds-export-ips) are refused there alike.\n";

void host_cmdline_usage(FILE *stream, const char *argv0)
{
    fprintf(stream, "usage: %s <rom.nes | disk.fds>", argv0);
    for (const CmdOption &c : OPTIONS)
        if (c.usage) fprintf(stream, "%s%s", c.lead ? c.lead : " ", c.usage);
    fprintf(stream, "\n%s", USAGE_END);
    rur_session_print_options(stream);
}

// The index of text among the "|"-separated words, or -1.
static int word_index(const char *words, const char *text)
{
    size_t n = strlen(text);
    for (int index = 0;; index++) {
        const char *bar = strchr(words, '|');
        size_t len = bar ? (size_t)(bar - words) : strlen(words);
        if (len == n && !strncmp(words, text, n)) return index;
        if (!bar) return -1;
        words = bar + 1;
    }
}

// Prints the message of a refused value of c, given as name.
static void print_error(const CmdOption &c, const char *name)
{
    const CmdCheck &k = c.check;
    if (k.kind != CMD_NUMBER) fprintf(stderr, k.error, name);
    else if (k.error) fprintf(stderr, "%s: a whole number %s\n", name, k.error);
    else fprintf(stderr, "%s: a whole number %lld..%lld\n", name, (long long)k.lo, (long long)k.hi);
}

// Checks and applies the option c at argv[i], whose values all exist. 0 or 2.
static int take(const CmdOption &c, const char *name, char *const *v, HostRunOptions *o)
{
    CmdArg a = {c.values ? v[0] : nullptr, 1, c.check.output, c.names};
    const char *end;
    switch (c.check.kind) {
    case CMD_NUMBER:
        if (!strict_i64(v[0], nullptr, &a.number, &end) || a.number < c.check.lo || a.number > c.check.hi) {
            print_error(c, name);
            return 2;
        }
        break;
    case CMD_WORD:
        a.number = word_index(c.check.words, v[0]);
        if (a.number < 0) {
            print_error(c, name);
            return 2;
        }
        break;
    case CMD_TEXT:
    case CMD_OWN:
        if (c.check.longest && strlen(v[0]) > c.check.longest) {
            fprintf(stderr, "%s: longer than the %zu bytes a value may be\n", name, c.check.longest);
            return 2;
        }
        if (c.check.kind == CMD_TEXT) break;
        if (!c.check.take(o, v)) {
            print_error(c, name);
            return 2;
        }
        break;
    case CMD_NONE: break;
    }
    if (c.set.fn) c.set.fn(o, a);
    if (c.role.window != HOST_WIN_NONE) rur_host_window.option(name, c.values ? v[0] : "");
    if (c.role.flags & HEADLESS) o->headless = true;
    return 0;
}

HostWindowOption host_cmdline_window_option(const char *name)
{
    for (const CmdOption &c : OPTIONS)
        if (c.role.window != HOST_WIN_NONE && name && word_index(c.names, name) >= 0) return c.role.window;
    return HOST_WIN_NONE;
}

int host_cmdline_parse(int argc, char **argv, HostRunOptions *o)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const CmdOption *found = nullptr;
        for (const CmdOption &c : OPTIONS)
            if (word_index(c.names, a) >= 0) {
                found = &c;
                break;
            }
        if (found && i + found->values >= argc) {
            fprintf(stderr, "%s needs %s\n", a, found->values > 1 ? "two values" : "a value");
            return 2;
        }
        if (found && (found->role.flags & HELP)) {
            host_cmdline_usage(stdout, argv[0]);
            return -1;
        } else if (found) {
            if (take(*found, a, argv + i + 1, o)) return 2;
            i += found->values;
        } else if (a[0] != '-' && !o->image) {
            o->image = a;
        } else {
            bool needs_value = false;
            if (!rur_session_take_option(argc, argv, &i, &needs_value)) {
                fprintf(stderr, "unknown argument: %s\n", a);
                return 2;
            }
            if (needs_value) {
                fprintf(stderr, "%s needs a value\n", a);
                return 2;
            }
        }
    }
    if (o->acccoin && o->spam_page >= 0) {
        fprintf(stderr, "--spam and --acccoin cannot be used together\n");
        return 2;
    }
    host_saves_enabled = !o->no_save;
    if (!o->image) o->image = rur_native_fds_image_path;
    return 0;
}
