// Command line: the run options of host_main, the option table with its
// messages, the small value parsers and the usage text. The parsers never
// print; host_cmdline_parse prints the message of the first bad option.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>
#include "host/window_link.h"

enum HostOutputKind : int;   // host/output_rule.h

// A path the command line names for the run to write, with the kind of
// output its row of OPTIONS says (host/cmdline.cpp's output(), a
// HostOutputKind) and the option that row is. Only such a row stores into
// one, and such a row stores nowhere else: the build refuses either. It is
// filled by the table's store alone, so a row's own function cannot fill
// one without a kind; the probe, the two-outputs check and the writer
// (host/outputs.h, which keeps these) take the kind from it. Null text: not
// named.
class HostOutputPath {
    const char *text;
    HostOutputKind of;
    const char *named;
    friend struct HostCmdStore;

public:
    operator const char *() const { return text; }
    HostOutputKind kind() const { return of; }
    const char *option() const { return named; }
};

struct HostRunOptions {
    const char *image;
    bool headless;
    int64_t frames;
    bool frames_given;
    int scale;
    int align;
    int region;   // -1: the cartridge's own
    int console;
    bool console_given;
    int zapper_port;           // -1: none
    int64_t extra_scanlines;   // -1: unchanged
    // The saves the command line names, which the start-up asks as saves.
    HostOutputPath save_file, datach_save_file;
    bool no_save;
    const char *input_file;
    const char *barcode;
    int64_t barcode_frame;
    uint64_t barcode_module_cycles;
    int spam_page, spam_row;
    uint64_t spam_seed;
    bool spam_dpad;
    bool acccoin;
    HostOutputPath hash_out, trace_out;
    int64_t trace_frame;
    HostOutputPath screenshot;
    int64_t shot_every;
    HostOutputPath state_out;
    int64_t state_frame;
    HostOutputPath mem_out;
    int64_t mem_frame;
    HostOutputPath wav_out;
    HostOutputPath ring_out;
    int64_t ring_first, ring_last;
    HostOutputPath frame_log;
    int64_t frame_log_first, frame_log_last;
    bool frame_log_mesen;
    const char *fds_bios, *fds_hle, *fds_import_ips;
    HostOutputPath fds_export_ips;
    const char *zapper_input;
    rur_fds_options fds_options;
    bool realtime;
    HostOutputPath present_out;
    int64_t present_every;
    int present_w, present_h;
    const char *load_state;
    const char *mods_root, *cheats;
    HostOutputPath miss_log, capture_log, ram_view_list;
    // The window's --exit-after (forwarded to the window too): the last
    // frame a window run numbers a picture with; -1: none given.
    int64_t exit_after;
};

// One --save-state entry; the list is read by the headless loop.
struct HostStateSave {
    int64_t frame;
    const char *file;
};
extern HostStateSave *host_state_saves;
extern int host_state_save_count;

// The saves-enabled flag (false with --no-save), reported by rur_host_saves_enabled.
extern uint8_t host_saves_enabled;

// The options the command line forwards to the window front end, one for
// each window row of the option table (the build holds the two to each
// other); the window takes them in a switch that names every one.
enum HostWindowOption : uint8_t {
    HOST_WIN_MODS_ROOT,
    HOST_WIN_PAUSE_UNFOCUSED,
    HOST_WIN_TCP,
    HOST_WIN_CONFIG,
    HOST_WIN_VIRTUAL_PAD,
    HOST_WIN_EXIT_AFTER,
    HOST_WIN_HIDDEN,
    HOST_WIN_UNCAPPED,
    HOST_WIN_NONE,   // no window option; also the count of those above
};
// The window option of the row that has the name, or HOST_WIN_NONE.
HostWindowOption host_cmdline_window_option(const char *name);

// An output the command line names: its option, path and kind (a
// HostOutputKind), as its row of OPTIONS says, and for one whose bytes are
// no lines what it is and where it is written ("a picture is written only
// to a file, a FIFO or a device"), said when it names the program's own
// stream; null for lines. One that seeks (a WAV) is refused with those
// words in a FIFO or a device but /dev/null too. Pictures numbered by
// their frame have in `every` the option of their period and in period
// its value (0: not numbered); disk_only: made from a disk image's
// writes, refused at the start of a cartridge's run.
struct HostCmdOutput {
    const char *option, *path;
    HostOutputKind kind;
    const char *only_file;
    bool seeks;
    const char *every;
    int64_t period;
    bool disk_only;
};
// The outputs o names, in the order of OPTIONS, a --save-state once for
// each of its files; a dump whose frame option is not given writes
// nothing and is left out. The saves (--save-file, --datach-save-file)
// are the start-up's.
std::vector<HostCmdOutput> host_cmdline_outputs(const HostRunOptions *o);
// An output made at one frame of the run (a trace during it, a dump or a
// state after it) or over a range of frames (the frame log, the event
// ring's dump): its option, its path, the option that gives its frames
// (null for --save-state, whose value holds it), and its frames
// frame..last: for one frame, that frame twice, -1 when the option is not
// given (the output is then never made); for a range (range set), FIRST
// and LAST of its option, 0 and INT64_MAX when it is not given. events:
// its range picks the machine's events (the frame counter's frames, 0
// before the first frame and one past the last after it); the event
// ring's dump it makes holds its header and the totals since power-on
// whatever the range holds, so it is made over any range.
struct HostCmdFrameOutput {
    const char *option, *path, *frame_option;
    int64_t frame, last;
    bool range, events;
};
// The outputs o names that are made at one frame or over a range of
// frames, in the order of OPTIONS, a --save-state once for each of its
// files, whether or not their frame option is given.
std::vector<HostCmdFrameOutput> host_cmdline_frame_outputs(const HostRunOptions *o);
// The name of the n-th row that writes an output; null past the last.
const char *host_cmdline_output_option(int n);

void host_cmdline_defaults(HostRunOptions *o);
// Parses argv into o (after host_cmdline_defaults). 0 on success; 2 after printing
// the message of the first bad option on stderr; -1 after printing the usage
// on stdout for --help (or -h).
int host_cmdline_parse(int argc, char **argv, HostRunOptions *o);
// The usage text with argv0, then the game options.
void host_cmdline_usage(FILE *stream, const char *argv0);

// The longest --fds-event value, in bytes; a longer one is refused.
enum { HOST_DISK_EVENT_MAX = 63 };

bool parse_range(const char *text, int64_t *first, int64_t *last);
int parse_side(const char *text);
bool parse_disk_event_arg(const char *text);
bool add_state_save(const char *text);
