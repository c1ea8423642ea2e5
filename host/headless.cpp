// Headless run loop and scripted input. After start-up, prepares the
// requested outputs, reads the input script and Zapper schedule, optionally
// loads a save state, runs the frames (as fast as possible, or paced to real
// time), then prints the report, writes the end-of-run files and the saves
// and returns the exit code. A stop signal ends the frames early, and the
// run ends as a run of the frames it ran. The input script and its seats
// also serve the window's replay.
#include "host/headless.h"
#include "host/cmdline.h"
#include "host/diagnostics.h"
#include "host/host_state.h"
#include "host/output_rule.h"
#include "host/outputs.h"
#include "host/run_files.h"
#include "host/saves.h"
#include "host/session.h"
#include "host/startup.h"
#include "host/state_file.h"
#include "host/testcart.h"
#include "base/stop_signal.h"
#include "base/text.h"
#include "base/user_file.h"
#include "machine/ports.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/state.h"
#include "translated/views.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

HostScriptStep *host_script;
int host_script_count;
int host_script_cursor;
static int host_script_capacity;
uint8_t host_seats[4];

HostZapperStep *host_zapper;
int host_zapper_count;
int host_zapper_cursor;

int64_t host_frame;

static double host_clock_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void wait_until(double deadline)
{
    for (;;) {
        double left = deadline - host_clock_seconds();
        if (left <= 0) return;
        if (left > 0.002) {
            double s = left - 0.001;
            struct timespec t;
            t.tv_sec = (time_t)s;
            t.tv_nsec = (long)((s - (double)t.tv_sec) * 1e9);
            nanosleep(&t, nullptr);
        }
    }
}

void host_input_free(void)
{
    free(host_script);
    host_script = nullptr;
    host_script_count = host_script_cursor = host_script_capacity = 0;
    memset(host_seats, 0, sizeof host_seats);
}

static bool add_step(int64_t frame, uint8_t port, uint8_t buttons)
{
    if (host_script_count == host_script_capacity) {
        int cap = host_script_capacity ? host_script_capacity * 2 : 64;
        HostScriptStep *grown = (HostScriptStep *)realloc(host_script, sizeof *grown * (size_t)cap);
        if (!grown) return false;
        host_script = grown;
        host_script_capacity = cap;
    }
    host_script[host_script_count++] = {frame, port, buttons};
    return true;
}

static uint8_t button_bit(const char *token, size_t n)
{
    static const struct {
        const char *name;
        uint8_t bit;
    } names[] = {
        {"A", 0x80},  {"B", 0x40},    {"SELECT", 0x20}, {"START", 0x10},
        {"UP", 0x08}, {"DOWN", 0x04}, {"LEFT", 0x02},   {"RIGHT", 0x01},
    };
    for (const auto &b : names)
        if (strlen(b.name) == n && strncasecmp(b.name, token, n) == 0) return b.bit;
    return 0;
}

// The warnings of one script: each names the file and the line; past the
// first few only their number is said, at the end.
struct ScriptWarnings {
    const char *path;
    int count;
};
static const int SCRIPT_WARNINGS_SHOWN = 10;

static void script_warn(ScriptWarnings *w, int line, const char *what, const char *text, size_t n)
{
    if (++w->count <= SCRIPT_WARNINGS_SHOWN)
        fprintf(stderr, "%s:%d: %s '%s'\n", w->path, line, what, text_shown(std::string_view(text, n)).c_str());
}

bool load_input(const char *path)
{
    char error[1200];
    FILE *f = user_file_open_stream(path, USER_FILE_SCRIPT, error, sizeof error);
    if (!f) {
        fprintf(stderr, "%s\n", error);
        return false;
    }
    host_input_free();
    int disk_events = 0, number = 0;
    ScriptWarnings warnings = {path, 0};
    char *line = nullptr;
    size_t capacity = 0;
    bool ok = true;
    // Whole lines, however long: a word is never split, nor read as a line
    // of its own.
    while (ok && getline(&line, &capacity, f) > 0) {
        number++;
        char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (*p == 0 || *p == '\n' || *p == '\r' || *p == '#') continue;
        if (*p < '0' || *p > '9') {
            // Played as before (the line does nothing), but said.
            script_warn(&warnings, number, "no frame number; line ignored:", p, strcspn(p, "\r\n"));
            continue;
        }
        char *end;
        int64_t frame = strtoll(p, &end, 10);
        p = end;
        while (*p == ' ' || *p == '\t') p++;
        if (strncmp(p, "DISK_", 5) == 0) {
            // Two words at most 31 bytes each: a longer one is refused, not
            // cut into another side.
            char w1[32] = "", w2[32] = "";
            const char *q = p;
            int n = 0;
            bool fits = true;
            while (n < 2) {
                while (*q == ' ' || *q == '\t') q++;
                size_t len = strcspn(q, " \t\r\n");
                if (!len) break;
                if (len >= sizeof w1) fits = false;
                else memcpy(n ? w2 : w1, q, len);
                q += len;
                n++;
            }
            if (n < 1 || !fits || !add_disk_event(frame, w1, n > 1 ? w2 : nullptr)) {
                // The line as read, its bytes shown safely, and its line end.
                fprintf(stderr, "%s: bad disk command: %s\n", path, text_shown(text_trimmed(p, "", "\r\n")).c_str());
                ok = false;
                break;
            }
            disk_events++;
            continue;
        }
        uint8_t port = 0;
        if (p[0] >= '1' && p[0] <= '4' && p[1] == ':') {
            port = (uint8_t)(p[0] - '1');
            p += 2;
        }
        uint8_t buttons = 0;
        if (*p && *p != '\n' && *p != '\r' && *p != '-') {
            while (*p && *p != '\n' && *p != '\r') {
                while (*p == ' ' || *p == '\t' || *p == '+') p++;
                const char *tok = p;
                while (*p && !strchr(" \t+\n\r", *p)) p++;
                if (p == tok) continue;
                uint8_t bit = button_bit(tok, (size_t)(p - tok));
                // An unknown word presses nothing, as it always did; a file
                // that worked goes on working, and the word is named.
                if (!bit) script_warn(&warnings, number, "not a button, ignored:", tok, (size_t)(p - tok));
                buttons |= bit;
            }
        }
        if (!add_step(frame, port, buttons)) {
            fprintf(stderr, "cannot read %s: %s\n", path, strerror(ENOMEM));
            ok = false;
        }
    }
    if (ok && ferror(f)) {
        fprintf(stderr, "cannot read %s: %s\n", path, strerror(errno ? errno : EIO));
        ok = false;
    }
    free(line);
    fclose(f);
    if (!ok) return false;
    if (warnings.count > SCRIPT_WARNINGS_SHOWN)
        fprintf(stderr, "%s: %d more ignored words and lines not shown\n", path,
                warnings.count - SCRIPT_WARNINGS_SHOWN);
    printf("input: %d steps, %d disk events from %s\n", host_script_count, disk_events, path);
    return true;
}

void input_tick(int64_t frame)
{
    while (host_script_cursor < host_script_count && host_script[host_script_cursor].frame <= frame) {
        const HostScriptStep &st = host_script[host_script_cursor++];
        host_seats[st.port & 3] = st.buttons;
    }
    rur_session_logical_input(host_seats, 4);
    uint8_t pads[2] = {host_seats[0], host_seats[1]};
    rur_session_input(pads);
    rur_set_controller(0, pads[0]);
    rur_set_controller(1, pads[1]);
}

void host_zapper_free(void)
{
    free(host_zapper);
    host_zapper = nullptr;
    host_zapper_count = host_zapper_cursor = 0;
}

bool load_zapper_input(const char *path)
{
    char error[1200];
    FILE *f = user_file_open_stream(path, USER_FILE_SCRIPT, error, sizeof error);
    if (!f) {
        fprintf(stderr, "Zapper input: %s\n", error);
        return false;
    }
    host_zapper_free();
    int capacity = 0;
    // Whole lines, however long: what follows the numbers is checked to the
    // end of its line, and the next line is never cut from it.
    char *line = nullptr;
    size_t line_capacity = 0;
    bool ok = true;
    while (ok && getline(&line, &line_capacity, f) > 0) {
        char *hash = strchr(line, '#');
        if (hash) *hash = 0;
        char *p = line;
        while (*p && isspace((unsigned char)*p)) p++;
        if (!*p) continue;
        long frame;
        int x, y, trigger;
        char extra;
        int n = sscanf(line, "%ld %d %d %d %c", &frame, &x, &y, &trigger, &extra);
        int64_t previous = host_zapper_count ? host_zapper[host_zapper_count - 1].frame : 0;
        if (n != 4 || frame < 0 || frame < previous || (trigger != 0 && trigger != 1)) {
            ok = false;
            break;
        }
        if (host_zapper_count == capacity) {
            capacity = capacity ? capacity * 2 : 64;
            HostZapperStep *grown = (HostZapperStep *)realloc(host_zapper, sizeof *grown * (size_t)capacity);
            if (!grown) {
                ok = false;
                break;
            }
            host_zapper = grown;
        }
        host_zapper[host_zapper_count++] = {frame, x, y, trigger};
    }
    bool unread = ok && ferror(f);
    int why = errno ? errno : EIO;
    free(line);
    fclose(f);
    if (unread) fprintf(stderr, "cannot read %s: %s\n", path, strerror(why));
    else if (!ok) fprintf(stderr, "%s: Zapper input is ordered lines of FRAME X Y TRIGGER(0|1)\n", path);
    if (!ok || unread) host_zapper_free();
    if (unread) return false;
    return ok;
}

void zapper_tick(int64_t frame)
{
    while (host_zapper_cursor < host_zapper_count && host_zapper[host_zapper_cursor].frame <= frame) {
        const HostZapperStep &z = host_zapper[host_zapper_cursor++];
        rur_set_zapper(z.x, z.y, z.trigger != 0);
    }
}

static double pct(uint64_t part, uint64_t whole) { return whole ? 100.0 * (double)part / (double)whole : 0.0; }

static const char *plural(unsigned n) { return n == 1 ? "" : "s"; }

// The cycle counters at the start of the loop. A loaded state restores the
// machine's cycle count but not the run's counters, so every share in the
// report is of the cycles run since this point.
struct RunCounters {
    uint64_t cycles, native, views, interp_rom, interp_ram, interp_prg_ram, interp_other;
};

static RunCounters run_counters(void)
{
    return {rur_cycle_count(),          rur_run_native_cycles,     rur_ramview_stats.cycles,
            rur_run_interp_rom_cycles,  rur_run_interp_ram_cycles, rur_run_interp_prg_ram_cycles,
            rur_run_interp_other_cycles};
}

static void print_report(const HostRunOptions *o, const HostStartup *s, int64_t frame, bool timeout,
                         const RunCounters &at_start)
{
    const RunCounters now = run_counters();
    uint64_t cycles = now.cycles - at_start.cycles;
    uint64_t native = now.native - at_start.native;
    printf("mode=%s frames=%ld cycles=%llu native_cycles=%llu (%.1f%%)%s\n", rur_run_native ? "native" : "interp-only",
           (long)frame, (unsigned long long)now.cycles, (unsigned long long)native, pct(native, cycles),
           timeout ? " TIMEOUT" : "");
    if (cycles) {
        uint64_t views = now.views - at_start.views;
        if (rur_ramview_count() || views)
            printf("  native: ROM %llu (%.1f%%)  RAM views %llu (%.1f%%)\n", (unsigned long long)(native - views),
                   pct(native - views, cycles), (unsigned long long)views, pct(views, cycles));
        if (rur_run_native && native != cycles) {
            printf("  interpreted: ROM %llu (%.1f%%, add to cycle_seed_file)  RAM %llu (%.1f%%, CPU RAM code no view "
                   "covers: --capture-log)",
                   (unsigned long long)(now.interp_rom - at_start.interp_rom),
                   pct(now.interp_rom - at_start.interp_rom, cycles),
                   (unsigned long long)(now.interp_ram - at_start.interp_ram),
                   pct(now.interp_ram - at_start.interp_ram, cycles));
            uint64_t prg_ram = now.interp_prg_ram - at_start.interp_prg_ram;
            uint64_t other = now.interp_other - at_start.interp_other;
            if (prg_ram) {
                if (s->is_fds)
                    printf("  PRG RAM %llu (%.1f%%, disk code no view covers: --capture-log)",
                           (unsigned long long)prg_ram, pct(prg_ram, cycles));
                else
                    printf("  $6000+ %llu (%.1f%%, cartridge RAM, or ROM below $8000)", (unsigned long long)prg_ram,
                           pct(prg_ram, cycles));
            }
            if (other) printf("  $2000-$5FFF %llu (%.1f%%)", (unsigned long long)other, pct(other, cycles));
            printf("\n");
        }
    }
    if (rur_native_ram_view_count) {
        const rur_ramview_stats_t &v = rur_ramview_stats;
        printf("  ram views: %u compiled (%u usable here), %llu entries, %llu validated, %llu rejected, "
               "%llu invalidated by stores, %llu block exits after code stores, %llu RAM instructions interpreted\n",
               rur_native_ram_view_count, rur_ramview_count(), (unsigned long long)v.entries,
               (unsigned long long)v.validated, (unsigned long long)v.rejected, (unsigned long long)v.invalidated,
               (unsigned long long)v.block_exits, (unsigned long long)v.ram_interpreted);
    }
    if (rur_native_hook_site_count) {
        uint64_t h[3] = {0, 0, 0}, m[4] = {0, 0, 0, 0};
        rur_hooks_stats(-1, h);
        rur_mod_stats(m);
        printf("mod hooks: %u sites, %llu callbacks run, %llu handled, %llu content mismatches; "
               "isolated calls: %llu in %llu scopes, %llu cycles, %llu failed\n",
               rur_native_hook_site_count, (unsigned long long)h[0], (unsigned long long)h[1], (unsigned long long)h[2],
               (unsigned long long)m[1], (unsigned long long)m[0], (unsigned long long)m[3], (unsigned long long)m[2]);
    }
    if (o->present_out) {
        static const char *const modes[] = {"stock", "16:9", "21:9", "32:9", "fit"};
        int mode = rur_video_mode();
        uint64_t r[3] = {0, 0, 0};
        rur_render_stats(r);
        printf("present: width %d (%s), %llu composed, %llu pillarboxed, %llu native\n", rur_video_width(),
               mode >= 0 && mode <= 4 ? modes[mode] : "?", (unsigned long long)r[0], (unsigned long long)r[1],
               (unsigned long long)r[2]);
        // What the presentation screenshots take in place of the video's
        // picture (an HD pack's), named with its size on a line of its own.
        int width = 0, height = 0;
        const char *over = nullptr;
        if (host_presented_over(&width, &height, &over)) printf("present: %s %dx%d\n", over, width, height);
    }
}

// The state named by --load-state, read and checked before any output file
// is created; applied once the outputs are open.
static uint8_t *pending_state;
static size_t pending_state_size;

static bool read_state(const char *path)
{
    char error[256] = "";
    UserFileOrigin origin;
    if (!rur_state_read_file(path, &pending_state, &pending_state_size, &origin, error, sizeof error) ||
        !rur_state_check(pending_state, pending_state_size, error, sizeof error)) {
        fprintf(stderr, "--load-state %s: %s\n", path, error);
        free(pending_state);
        pending_state = nullptr;
        return false;
    }
    // The run goes on only by loading it: a state the run read from here on,
    // when its outputs are checked.
    user_file_note_state(&origin);
    return true;
}

int64_t host_headless_end(const HostRunOptions *o) { return o->acccoin && !o->frames_given ? INT64_MAX : o->frames; }

// The frame the loop begins at: the frame of the state --load-state read
// (its HOST section's, which the loading sets), else 0.
static int64_t first_frame(void)
{
    size_t length = 0;
    const uint8_t *host = pending_state ? rur_state_host_section(pending_state, pending_state_size, &length) : nullptr;
    int64_t frame = 0;
    if (!host || !host_state_frame(host, length, &frame)) return 0;
    return frame;
}

// Reads every input of the run (script, Zapper schedule, state) and probes
// every output, before a file is created or truncated: a refused run leaves
// the files of an earlier run as they were. An output made at a frame the
// run does not run is refused with them.
static bool read_inputs(const HostRunOptions *o)
{
    // A script whose wait a stop signal ended is left unread: the run stops
    // before its first frame, as it does for a signal during the start-up.
    if (o->input_file && !load_input(o->input_file) && !stop_signal_taken()) return false;
    if (o->zapper_input) {
        rur_zapper_info z;
        rur_zapper_state(&z);
        if (z.port == 0) {
            fprintf(stderr, "--zapper-input needs a Zapper port\n");
            return false;
        }
        if (!load_zapper_input(o->zapper_input) && !stop_signal_taken()) return false;
    }
    if (o->load_state && !read_state(o->load_state)) return false;
    return host_runfiles_start_refused(o, first_frame(), host_headless_end(o)) == 0;
}

// A run that stops while it is prepared, or at a state save that fails,
// writes no save: the battery and disk saves on disk stay as they were
// (host_main writes them only for a run that has not settled them).
static int stop_unsaved(HostStartup *s)
{
    s->saves_written = true;
    return 2;
}

// A run refused before its first frame writes no save and none of its
// outputs, the exit dump included.
static int refused(void) { return host_runfiles_refused(2); }

// Writes a --save-state file where the output rule allows it as the file
// stands then (host/output_rule.h). 1, or 0 after the message.
static int save_state(const char *path)
{
    char error[600] = "";
    uint8_t *blob = nullptr;
    size_t size = 0;
    if (!rur_state_save(&blob, &size, error, sizeof error)) {
        fprintf(stderr, "--save-state %s: %s\n", path, error);
        return 0;
    }
    HostOutput out = {"--save-state", path, HOST_OUTPUT_STATE, 0,
                      "--save-state %s: cannot write the save state file: %s"};
    int written = host_output_whole(&out, blob, size);
    free(blob);
    return written;
}

int host_headless_run(const HostRunOptions *o, HostStartup *s)
{
    static HostOutputs out;
    if (!read_inputs(o)) {
        free(pending_state);
        pending_state = nullptr;
        return refused();
    }
    host_outputs_from(&out, o);
    if (!host_outputs_prepare(&out)) {
        host_outputs_abandon(&out);
        return refused();
    }

    AccDriver driver;
    AccSpam spam;
    acccoin_driver_init(&driver);
    bool spamming = o->spam_page >= 0;
    if (spamming) {
        const uint8_t *prg = s->image + s->info.data_offset;
        acccoin_spam_init(&spam, prg, s->info.prg_size, o->spam_page, o->spam_row, (uint32_t)o->spam_seed,
                          o->spam_dpad);
    }
    int64_t start = 0;
    if (pending_state) {
        char error[256] = "";
        int loaded = rur_state_load(pending_state, pending_state_size, error, sizeof error);
        free(pending_state);
        pending_state = nullptr;
        if (!loaded) {
            fprintf(stderr, "--load-state %s: %s\n", o->load_state, error);
            host_outputs_abandon(&out);
            return refused();
        }
        rur_session_state_loaded();
        start = host_frame;
        host_disk_event_skip_before(start);
        printf("state: loaded %s, continuing at frame %ld\n", o->load_state, (long)start);
    }
    if (o->zapper_input) {
        while (host_zapper_cursor < host_zapper_count && host_zapper[host_zapper_cursor].frame < start)
            host_zapper_cursor++;
    }
    if (o->extra_scanlines >= 0 && !rur_set_extra_scanlines((uint32_t)o->extra_scanlines)) {
        fprintf(stderr, "--extra-scanlines requires an MMC1 or MMC3 cartridge\n");
        host_outputs_abandon(&out);
        return refused();
    }

    const RunCounters at_start = run_counters();
    double run_start = host_clock_seconds();
    double deadline = run_start;
    double load_time = 0;
    int64_t load_frames = 0;
    int64_t frame = start;
    const int64_t end = host_headless_end(o);
    const uint8_t *ram = rur_cpu_ram();

    if (!(o->acccoin && driver.done)) {
        while (frame < end && !stop_signal_taken()) {
            if (o->barcode && frame == o->barcode_frame)
                rur_scan_barcode(o->barcode, (uint32_t)o->barcode_module_cycles);
            if (spamming) rur_set_controller(0, acccoin_spam_tick(&spam, ram, stdout));
            else if (o->acccoin) rur_set_controller(0, acccoin_driver_tick(&driver, ram));
            else input_tick(frame);
            host_outputs_frame_begin(&out, (long)frame);
            zapper_tick(frame);
            disk_tick(frame);
            rur_host_disk_frame((uint64_t)((double)frame * 1000.0 / 60.0988), frame);
            host_frame = frame;

            double t0 = host_clock_seconds();
            rur_session_frame_begin();
            rur_run_frame();
            rur_session_frame_end();
            if (s->is_fds) fds_save_frame(frame + 1);

            bool loading = s->is_fds && rur_fds_hle_loading();
            if (loading) load_frames++;
            if (!o->realtime) {
                if (loading) load_time += host_clock_seconds() - t0;
            } else if (loading && rur_host_frame_unpaced()) {
                double now = host_clock_seconds();
                load_time += now - t0;
                deadline = now;
            } else {
                deadline += rur_frame_seconds();
                wait_until(deadline);
                if (loading) load_time += host_clock_seconds() - t0;
            }

            if (!host_outputs_frame_end(&out, (long)frame)) {
                host_outputs_abandon(&out);
                return 2;
            }

            for (int k = 0; k < host_state_save_count; k++) {
                if (host_state_saves[k].frame != frame) continue;
                if (!save_state(host_state_saves[k].file)) {
                    host_outputs_abandon(&out);
                    return stop_unsaved(s);
                }
                printf("state: saved %s after frame %ld\n", host_state_saves[k].file, (long)frame);
            }
            if (o->acccoin && driver.done) break;
            frame++;
        }
    }

    if (spamming)
        printf("spam: %d results, %d passed, %d failed\n", spam.results, spam.passed, spam.results - spam.passed);
    print_report(o, s, frame, o->acccoin && driver.timeout, at_start);

    bool flushed = true;
    if (s->is_fds) {
        flushed = fds_save_flush(3);
        int written = fds_save_written();
        printf("fds: side %d in the drive at exit, %u disk bytes written, %u disk save%s written%s%s, "
               "%llu FDS events recorded\n",
               rur_fds_side(), rur_fds_disk_writes(), (unsigned)written, plural((unsigned)written),
               s->fds_save ? " to " : " (no --save-file: in memory only)", s->fds_save ? s->fds_save : "",
               (unsigned long long)rur_ring_total());
        rur_fds_hle_report r;
        memset(&r, 0, sizeof r);
        rur_fds_hle_status(&r);
        printf("fds hle: %s; %u disk-ID request%s seen, %u auto swap%s, %u disk bump%s, %u load span%s, "
               "%ld load frames (%.2f s at 60 fps) took %.2f s%s; run %.2f s\n",
               rur_host_hle_text(), r.id_requests, plural(r.id_requests), r.auto_swaps, plural(r.auto_swaps),
               r.disk_bumps, plural(r.disk_bumps), r.load_spans, plural(r.load_spans), (long)load_frames,
               (double)load_frames * rur_frame_seconds(), load_time, o->realtime ? " (paced)" : " (unpaced)",
               host_clock_seconds() - run_start);
    }
    fflush(stdout);

    if (!host_outputs_finish(&out, (long)frame)) return 2;
    host_zapper_free();

    s->saves_written = true;
    if (!flushed || !save_write(s->cart_save, 0)) return 2;
    if (!save_write(s->datach_save, 1)) return 2;
    if (o->acccoin) {
        AccReport report;
        const uint8_t *prg = s->image + s->info.data_offset;
        acccoin_report(prg, s->info.prg_size, ram, stdout, 0, &report);
        return acccoin_exit_code(&report, &driver);
    }
    return 0;
}
