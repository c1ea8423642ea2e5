// Command line: walks argv once from left to right, comparing each argument
// with the option table in its fixed order, and fills HostRunOptions. Values
// are consumed only when present, so an option missing its value falls
// through to "unknown argument". Window options are forwarded to the window
// front end even in a headless run.
#include "host/cmdline.h"
#include "host/session.h"
#include "machine/rur.h"
#include "machine/run.h"
#include "translated/views.h"

#include <cstdlib>
#include <cstring>

HostStateSave *host_state_saves;
int host_state_save_count;
uint8_t host_saves_enabled = 1;

static const char *const USAGE[] = {
    "usage: %s <rom.nes | disk.fds> [--interp-only] [--align N] [--scale N]\n",
    "       [--save-file FILE] (raw battery RAM/EEPROM, loaded and atomically saved)\n",
    "       [--datach-save-file FILE] (shared internal EEPROM)\n",
    "       [--barcode DIGITS --barcode-frame N --barcode-module-cycles N]\n",
    "       headless: [--frames N] [--acccoin] [--hash-out FILE]\n",
    "       [--spam PAGE ROW] [--spam-seed N] [--spam-no-dpad] [--input FILE]\n",
    "       [--trace-frame N --trace-out FILE] [--state-frame N --state-out FILE]\n",
    "       [--miss-log FILE] [--capture-log FILE] [--ram-view-list FILE]\n",
    "       [--screenshot FILE [--shot-every N]] [--wav-out FILE]\n",
    "       [--console nes|famicom|default]\n",
    "       [--frame-log FILE [--frame-log-frames A:B]] [--ring-out FILE [--ring-frames A:B]]\n",
    "       FDS: [--fds-bios FILE] [--fds-boot-disk none|SIDE] [--fds-event F:ACTION]\n",
    "            [--fds-profile mesen|mesen2|hardware] [--fds-crc computed|mesen]\n",
    "            [--fds-crc-check] [--fds-write-protect] [--fds-write-at head|mesen]\n",
    "            [--save-file FILE | --no-save] [--fds-import-ips FILE] [--fds-export-ips FILE]\n",
    "            [--fds-hle auto-swap,fast-load|all|off] [--realtime]\n",
    "       [--save-state F:FILE] [--load-state FILE] [--mods-root DIR]\n",
    "       [--region ntsc|pal] (game default, or NES 2.0 header)\n",
    "       [--extra-scanlines N] MMC1/MMC3 CPU budget enhancement, 0..262 (0: stock)\n",
    "       [--zapper-port N] [--zapper-input FILE] FRAME X Y TRIGGER schedule\n",
    "       window: [--pause-unfocused] [--tcp PORT] [--config FILE]\n",
    "       [--present-out FILE [--present-every N] [--present-size WxH]]\n",
    "       Files to read (--input, --zapper-input, --cheats, --fds-import-ips, --virtual-pad)\n",
    "       may be pipes or FIFOs. Before the first frame the run stops when an input cannot\n",
    "       be read, when an output cannot be opened, or when a number (N, F, PAGE...) is not\n",
    "       a whole decimal number in its option's range.\n",
};

void host_cmdline_usage(FILE *stream, const char *argv0)
{
    fprintf(stream, USAGE[0], argv0);
    for (size_t i = 1; i < sizeof USAGE / sizeof USAGE[0]; i++) fputs(USAGE[i], stream);
    rur_session_print_options(stream);
}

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
    char buf[64];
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

// Reads a whole decimal number in lo..hi into *out. Anything else (no
// digits, trailing text, a value out of range or too large to hold) prints
// "<option>: a whole number <range>" and gives false; `shown` replaces the
// range in the message where the accepted range depends on other options.
static bool number(const char *option, const char *v, int64_t lo, int64_t hi, int64_t *out, const char *shown = nullptr)
{
    int64_t n;
    const char *end;
    if (strict_i64(v, nullptr, &n, &end) && n >= lo && n <= hi) {
        *out = n;
        return true;
    }
    if (shown) fprintf(stderr, "%s: a whole number %s\n", option, shown);
    else fprintf(stderr, "%s: a whole number %lld..%lld\n", option, (long long)lo, (long long)hi);
    return false;
}

static int fail(const char *format, const char *arg = nullptr)
{
    fprintf(stderr, format, arg);
    return 2;
}

int host_cmdline_parse(int argc, char **argv, HostRunOptions *o)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // An option with n values matches only when all of them exist.
        auto is = [&](const char *name, int n) { return strcmp(a, name) == 0 && i + n < argc; };
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;

        int64_t n;
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            host_cmdline_usage(stdout, argv[0]);
            return -1;
        } else if (is("--spam", 2)) {
            int64_t page, row;
            if (!number("--spam", argv[i + 1], -1, 255, &page, "-1..255 (PAGE), 0..255 (ROW)") ||
                !number("--spam", argv[i + 2], 0, 255, &row, "-1..255 (PAGE), 0..255 (ROW)"))
                return 2;
            o->spam_page = (int)page;
            o->spam_row = (int)row;
            o->headless = true;
            i += 2;
        } else if (is("--spam-seed", 1)) {
            if (!number(a, v, 0, 0xFFFFFFFFLL, &n)) return 2;
            o->spam_seed = n < 2 ? 1 : (uint64_t)n;
            i++;
        } else if (is("--spam-no-dpad", 0)) {
            o->spam_dpad = false;
        } else if (is("--input", 1)) {
            o->input_file = v;
            o->headless = true;
            i++;
        } else if (is("--window-input", 1)) {
            o->input_file = v;
            i++;
        } else if (is("--datach-save-file", 1)) {
            o->datach_save_file = v;
            i++;
        } else if (is("--barcode", 1)) {
            o->barcode = v;
            o->headless = true;
            i++;
        } else if (is("--barcode-frame", 1)) {
            // A negative frame is refused with the barcode's own message at start.
            if (!number(a, v, INT64_MIN, FRAME_MAX, &n, "up to 4294967295")) return 2;
            o->barcode_frame = n;
            i++;
        } else if (is("--barcode-module-cycles", 1)) {
            if (!number(a, v, 0, 0xFFFFFFFFLL, &n)) return 2;
            o->barcode_module_cycles = (uint64_t)n;
            i++;
        } else if (is("--save-file", 1)) {
            o->save_file = v;
            i++;
        } else if (is("--align", 1)) {
            // The range depends on the region; the start-up checks it.
            if (!number(a, v, INT32_MIN, INT32_MAX, &n, "0..3, or 0..4 with PAL timing")) return 2;
            o->align = (int)n;
            i++;
        } else if (is("--ram-init", 1)) {
            if (!strcmp(v, "zeros")) rur_ram_init = 1;
            else if (!strcmp(v, "ones")) rur_ram_init = 2;
            else if (!strcmp(v, "pattern")) rur_ram_init = 0;
            else return fail("--ram-init: zeros, ones or pattern\n");
            i++;
        } else if (is("--scale", 1)) {
            if (!number(a, v, 0, 10, &n)) return 2;
            o->scale = (int)n;
            i++;
        } else if (is("--headless", 0)) {
            o->headless = true;
        } else if (is("--frames", 1)) {
            if (!number(a, v, 0, FRAME_MAX, &n)) return 2;
            o->frames = n;
            o->frames_given = true;
            o->headless = true;
            i++;
        } else if (is("--zapper-port", 1)) {
            if (v[0] < '0' || v[0] > '2' || v[1]) return fail("--zapper-port: 0, 1 or 2\n");
            o->zapper_port = v[0] - '0';
            i++;
        } else if (is("--zapper-input", 1)) {
            o->zapper_input = v;
            o->headless = true;
            i++;
        } else if (is("--region", 1)) {
            if (!strcmp(v, "ntsc")) o->region = 0;
            else if (!strcmp(v, "pal")) o->region = 1;
            else return fail("--region: ntsc or pal\n");
            i++;
        } else if (is("--extra-scanlines", 1)) {
            int64_t n;
            const char *end;
            if (v[0] == '-' || v[0] == '+' || !strict_i64(v, nullptr, &n, &end) || n > 262)
                return fail("--extra-scanlines: 0..262\n");
            o->extra_scanlines = n;
            i++;
        } else if (is("--acccoin", 0)) {
            o->acccoin = true;
            o->headless = true;
        } else if (is("--hash-out", 1)) {
            o->hash_out = v;
            o->headless = true;
            i++;
        } else if (is("--trace-frame", 1)) {
            if (!number(a, v, 0, FRAME_MAX, &n)) return 2;
            o->trace_frame = n;
            o->headless = true;
            i++;
        } else if (is("--trace-out", 1)) {
            o->trace_out = v;
            o->headless = true;
            i++;
        } else if (is("--screenshot", 1)) {
            o->screenshot = v;
            o->headless = true;
            i++;
        } else if (is("--shot-every", 1)) {
            if (!number(a, v, 0, FRAME_MAX, &n)) return 2;
            o->shot_every = n;
            o->headless = true;
            i++;
        } else if (is("--state-frame", 1)) {
            if (!number(a, v, 0, FRAME_MAX, &n)) return 2;
            o->state_frame = n;
            o->headless = true;
            i++;
        } else if (is("--state-out", 1)) {
            o->state_out = v;
            o->headless = true;
            i++;
        } else if (is("--wav-out", 1)) {
            o->wav_out = v;
            o->headless = true;
            i++;
        } else if (is("--console", 1)) {
            if (!strcmp(v, "nes")) o->console = 1;
            else if (!strcmp(v, "famicom")) o->console = 2;
            else if (!strcmp(v, "default")) o->console = 0;
            else return fail("--console: nes, famicom or default\n");
            o->console_given = true;
            i++;
        } else if (is("--mem-frame", 1)) {
            if (!number(a, v, 0, FRAME_MAX, &n)) return 2;
            o->mem_frame = n;
            o->headless = true;
            i++;
        } else if (is("--mem-out", 1)) {
            o->mem_out = v;
            o->headless = true;
            i++;
        } else if (is("--interp-only", 0)) {
            rur_run_native = 0;
        } else if (is("--ring-out", 1)) {
            o->ring_out = v;
            o->headless = true;
            i++;
        } else if (is("--frame-log", 1)) {
            o->frame_log = v;
            o->headless = true;
            i++;
        } else if (is("--frame-log-at", 1)) {
            if (!strcmp(v, "mesen")) o->frame_log_mesen = true;
            else if (!strcmp(v, "vblank")) o->frame_log_mesen = false;
            else return fail("--frame-log-at: vblank or mesen\n");
            i++;
        } else if (is("--ring-frames", 1)) {
            if (!parse_range(v, &o->ring_first, &o->ring_last)) return fail("%s: expected FIRST:LAST\n", a);
            i++;
        } else if (is("--frame-log-frames", 1)) {
            if (!parse_range(v, &o->frame_log_first, &o->frame_log_last)) return fail("%s: expected FIRST:LAST\n", a);
            i++;
        } else if (is("--fds-bios", 1)) {
            o->fds_bios = v;
            i++;
        } else if (is("--fds-boot-disk", 1)) {
            int side = !strcmp(v, "none") ? -1 : parse_side(v);
            if (side < 0 && strcmp(v, "none")) return fail("--fds-boot-disk: none or a side\n");
            o->fds_options.boot_side = side;
            i++;
        } else if (is("--fds-event", 1)) {
            if (!parse_disk_event_arg(v))
                return fail("--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n");
            i++;
        } else if (is("--fds-profile", 1)) {
            if (!strcmp(v, "mesen")) o->fds_options.profile = 0;
            else if (!strcmp(v, "mesen2")) o->fds_options.profile = 1;
            else if (!strcmp(v, "hardware")) o->fds_options.profile = 2;
            else return fail("--fds-profile: mesen, mesen2 or hardware\n");
            i++;
        } else if (is("--fds-crc", 1)) {
            if (!strcmp(v, "computed")) o->fds_options.crc_form = 0;
            else if (!strcmp(v, "mesen")) o->fds_options.crc_form = 1;
            else return fail("--fds-crc: computed or mesen\n");
            i++;
        } else if (is("--fds-crc-check", 0)) {
            o->fds_options.crc_check = 1;
        } else if (is("--fds-write-protect", 0)) {
            o->fds_options.write_protect = 1;
        } else if (is("--fds-write-at", 1)) {
            if (!strcmp(v, "head")) o->fds_options.write_at = 0;
            else if (!strcmp(v, "mesen")) o->fds_options.write_at = 1;
            else return fail("--fds-write-at: head or mesen\n");
            i++;
        } else if (is("--fds-import-ips", 1)) {
            o->fds_import_ips = v;
            i++;
        } else if (is("--fds-export-ips", 1)) {
            o->fds_export_ips = v;
            i++;
        } else if (is("--no-save", 0)) {
            o->no_save = true;
        } else if (is("--fds-hle", 1)) {
            o->fds_hle = v;
            i++;
        } else if (is("--realtime", 0)) {
            o->realtime = true;
            o->headless = true;
        } else if (is("--present-out", 1)) {
            o->present_out = v;
            i++;
        } else if (is("--present-every", 1)) {
            if (!number(a, v, 0, FRAME_MAX, &n)) return 2;
            o->present_every = n;
            i++;
        } else if (is("--present-size", 1)) {
            int64_t w = 0, h = 0;
            const char *end;
            if (v[0] == '+' || !strict_i64(v, "x", &w, &end) || *end != 'x' || end[1] == '+' ||
                !strict_i64(end + 1, nullptr, &h, &end) || w < 1 || h < 1 || w > 8192 || h > 8192)
                return fail("--present-size: WxH\n");
            o->present_w = (int)w;
            o->present_h = (int)h;
            i++;
        } else if (is("--save-state", 1)) {
            if (!add_state_save(v)) return fail("--save-state: FRAME:FILE\n");
            o->headless = true;
            i++;
        } else if (is("--load-state", 1)) {
            o->load_state = v;
            o->headless = true;
            i++;
        } else if (is("--mods-root", 1)) {
            o->mods_root = v;
            rur_host_window.option(a, v);   // a window run opens its catalogue there too
            i++;
        } else if (is("--cheats", 1)) {
            o->cheats = v;
            i++;
        } else if (is("--tcp", 1)) {
            if (!number(a, v, 1, 65535, &n)) return 2;
            rur_host_window.option(a, v);
            i++;
        } else if (is("--exit-after", 1)) {
            if (!number(a, v, 0, FRAME_MAX, &n)) return 2;
            rur_host_window.option(a, v);
            i++;
        } else if (is("--virtual-pad", 1) || is("--config", 1)) {
            rur_host_window.option(a, v);
            i++;
        } else if (is("--hidden", 0) || is("--uncapped", 0) || is("--pause-unfocused", 0)) {
            rur_host_window.option(a, "");
        } else if (is("--miss-log", 1)) {
            o->miss_log = v;
            o->headless = true;
            i++;
        } else if (is("--capture-log", 1)) {
            o->capture_log = v;
            o->headless = true;
            i++;
        } else if (is("--ram-view-list", 1)) {
            o->ram_view_list = v;
            o->headless = true;
            i++;
        } else if (a[0] != '-' && !o->image) {
            o->image = a;
        } else {
            bool needs_value = false;
            if (!rur_session_take_option(argc, argv, &i, &needs_value)) return fail("unknown argument: %s\n", a);
            if (needs_value) return fail("%s needs a value\n", a);
        }
    }
    if (o->acccoin && o->spam_page >= 0) return fail("--spam and --acccoin cannot be used together\n");
    host_saves_enabled = !o->no_save;
    if (!o->image) o->image = rur_native_fds_image_path;
    return 0;
}
