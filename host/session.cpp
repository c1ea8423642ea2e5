// Session layer: forwards the hosts' fixed call points to the game extras
// (when a game build registers them with rur_session_set_extras) and to the
// mod runtime, and does the machine-side work of each point itself (hook
// check at start, render generation at frame end and after state loads).
#include "host/session.h"
#include "host/diagnostics.h"
#include "host/window_link.h"
#include "machine/rur.h"
#include "translated/views.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// A game option taken from the command line and held until rur_session_start hands it to the
// table's set_option: name points at the option table's own name, and value is the argv string
// that followed it, or null for an option without a value.
struct PendingOption {
    const char *name;
    const char *value;
};

// Null until a game build registers its table; each call point below checks both the table and the
// member it uses before calling.
static const rur_host_extras_table *s_extras;
// Grows by one entry per option taken and is released and reset to empty only once every option
// has been accepted in rur_session_start.
static PendingOption *s_pending;
static int s_pending_count;
// Set only by mods_open; it gates the provider, the commit at start and reapplying plugins.
static bool s_mods;
// Seats 1 to 4 at indexes 0 to 3, read through nes_input_seat.
static uint8_t g_logical_input[4];

void rur_session_set_extras(const rur_host_extras_table *extras) { s_extras = extras; }

const rur_host_extras_table *rur_session_extras(void) { return s_extras; }

// The argument must equal an option's name exactly. False means it is not a game option and the
// caller handles it. An option with a value takes the next argument and moves *index past it; when
// none is left it returns true with *needs_value set.
bool rur_session_take_option(int argc, char **argv, int *index, bool *needs_value)
{
    *needs_value = false;
    const rur_host_extras_table *x = rur_session_extras();
    if (!x || !x->options || x->option_count == 0) return false;
    const rur_host_extras_option *opt = nullptr;
    for (uint64_t k = 0; k < x->option_count; k++)
        if (x->options[k].name && strcmp(x->options[k].name, argv[*index]) == 0) {
            opt = &x->options[k];
            break;
        }
    if (!opt) return false;
    const char *value = nullptr;
    if (opt->takes_value) {
        if (*index + 1 >= argc) {
            *needs_value = true;
            return true;
        }
        value = argv[++*index];
    }
    // Grows by exactly one entry; when realloc fails the old block stays in s_pending untouched.
    PendingOption *grown = (PendingOption *)realloc(s_pending, sizeof *grown * (size_t)(s_pending_count + 1));
    if (!grown) {
        *needs_value = true;
        return true;
    }
    s_pending = grown;
    s_pending[s_pending_count++] = {opt->name, value};
    return true;
}

void rur_session_print_options(FILE *stream)
{
    const rur_host_extras_table *x = rur_session_extras();
    if (!x || !x->options || x->option_count == 0) return;
    fprintf(stream, "       game options:\n");
    for (uint64_t k = 0; k < x->option_count; k++)
        fprintf(stream, "         %s%s  %s\n", x->options[k].name, x->options[k].takes_value ? " VALUE" : "",
                x->options[k].help ? x->options[k].help : "");
}

// The build's target: the CRC-32 of the ROM the build was translated from
// (after its header), written by the translator as a build value.
static const char *target_crc32_text(char *buf)
{
    // The buffer needs 9 bytes, eight hex digits and the terminator: a CRC of 0x1a2b is written as
    // "00001a2b".
    snprintf(buf, 9, "%08x", (unsigned)rur_native_rom_crc32);
    return buf;
}

// A build without a game of its own (the interpreter for any cartridge)
// has no target ROM: its catalogue targets the image it runs, and is
// opened once that is known (rur_session_mods_start).
static char *s_root_for_image;

static bool mods_open(const char *root, const char *crc, char *error, size_t error_size)
{
    // Opens the catalogue under root against the fixed game name and the given CRC. On failure
    // error holds the runtime's reason, or nothing after the colon when it gives none.
    if (!nes_mod_runtime_initialize_c(root, "velmorra", crc)) {
        const char *why = nes_mod_runtime_last_error_c();
        snprintf(error, error_size, "cannot read the mod catalog %s: %s", root, why ? why : "");
        return false;
    }
    s_mods = true;
    rur_diagnostics_sync();
    rur_diagnostics_note("mod catalog ready game=%s target_crc32=%s", "velmorra", crc);
    return true;
}

bool rur_session_mods_init(const char *root, char *error, size_t error_size)
{
    // A null root means no mods, which is a success.
    if (!root) return true;
    // Without a translated program the root is copied and any earlier copy is replaced. Opening
    // waits for rur_session_mods_start, which knows the image and its CRC.
    if (!rur_native_program_name) {
        free(s_root_for_image);
        s_root_for_image = strdup(root);
        if (!s_root_for_image) {
            snprintf(error, error_size, "cannot read the mod catalog %s: %s", root, strerror(ENOMEM));
            return false;
        }
        return true;
    }
    char crc[9];
    return mods_open(root, target_crc32_text(crc), error, error_size);
}

bool rur_session_mods_enabled(void) { return s_mods; }

const OstrelLauncherCModProvider *rur_session_mods_provider(void)
{
    return s_mods ? nes_mod_runtime_launcher_provider_c() : nullptr;
}

bool rur_session_mods_start(const char *image_path, char *error, size_t error_size)
{
    // A deferred root is used up here: the image's CRC is read, the catalogue is opened, and the
    // copy is freed whether or not this worked.
    if (s_root_for_image) {
        char crc[9];
        bool opened = nes_mod_image_crc32_c(image_path, crc, sizeof crc);
        if (!opened) {
            const char *why = nes_mod_runtime_last_error_c();
            snprintf(error, error_size, "mods: %s", why ? why : "");
        } else {
            opened = mods_open(s_root_for_image, crc, error, error_size);
        }
        free(s_root_for_image);
        s_root_for_image = nullptr;
        if (!opened) return false;
    }
    rur_diagnostics_sync();
    rur_diagnostics_note("starting selected mod plugins");
    // With mods off the start succeeds. Otherwise the selection is committed for this image before
    // the plugins are activated.
    if (!s_mods) return true;
    if (!nes_mod_runtime_commit_c(image_path)) {
        const char *why = nes_mod_runtime_last_error_c();
        snprintf(error, error_size, "mods: %s", why ? why : "");
        return false;
    }
    nes_mod_runtime_activate_plugins_c();
    return true;
}

void rur_session_mods_reapply(void)
{
    rur_diagnostics_sync();
    if (s_mods) nes_mod_runtime_activate_plugins_c();
}

bool rur_session_start(void)
{
    // Hooks are checked before any option is applied. A failure returns at once, without applying
    // any option or calling the game's start.
    if (!rur_hooks_validate()) {
        fprintf(stderr, "[rur hooks] a mod plugin is registered for a hook site this program does not declare; "
                        "fix game.toml [[mod_function_hook]] or the plugin\n");
        return false;
    }
    const rur_host_extras_table *x = rur_session_extras();
    for (int k = 0; k < s_pending_count; k++) {
        const PendingOption &p = s_pending[k];
        // Options are applied in command-line order and the first rejection stops the start. A
        // missing table or setter counts as a rejected value.
        if (!x || !x->set_option || !x->set_option(x->user, p.name, p.value)) {
            fprintf(stderr, "%s: invalid value%s%s\n", p.name, p.value ? " " : "", p.value ? p.value : "");
            return false;
        }
    }
    free(s_pending);
    s_pending = nullptr;
    s_pending_count = 0;
    if (x && x->start) x->start(x->user);
    // The same render generation that follows each frame end is run once after the game's start.
    rur_render_frame_done();
    return true;
}

// Any seat outside 1 to 4 reads as 0.
uint8_t nes_input_seat(int seat) { return seat >= 1 && seat <= 4 ? g_logical_input[seat - 1] : 0; }

void rur_session_logical_input(const uint8_t *bytes, int count)
{
    // All four seats are cleared first, so null bytes or a short count leave the rest at 0, and a
    // count above 4 is cut to 4. With count 2, seats 3 and 4 read 0.
    memset(g_logical_input, 0, sizeof g_logical_input);
    if (!bytes) return;
    for (int k = 0; k < count && k < 4; k++) g_logical_input[k] = bytes[k];
}

void rur_session_input(uint8_t *pads)
{
    // Only seats 1 and 2 are set here, so seats 3 and 4 keep what rur_session_logical_input
    // stored. The extras may then change pads.
    g_logical_input[0] = pads[0];
    g_logical_input[1] = pads[1];
    const rur_host_extras_table *x = rur_session_extras();
    if (x && x->input) x->input(x->user, pads);
}

void rur_session_event(const void *event, int player)
{
    const rur_host_extras_table *x = rur_session_extras();
    if (x && x->event) x->event(x->user, event, player);
}

void rur_session_frame_begin(void)
{
    const rur_host_extras_table *x = rur_session_extras();
    if (x && x->frame_begin) x->frame_begin(x->user);
}

void rur_session_frame_end(void)
{
    // Diagnostics note the frame, cycle count and PC first, then come the render generation, the
    // extras and the mods' frame end, in that order.
    if (rur_diagnostics_active()) {
        rur_mod_cpu_regs regs;
        rur_mod_regs(&regs);
        rur_diagnostics_frame(rur_ring_frame, rur_cycle_count(), regs.pc);
    }
    rur_render_frame_done();
    const rur_host_extras_table *x = rur_session_extras();
    if (x && x->frame_end) x->frame_end(x->user);
    rur_mod_frame_end();
}

void rur_session_state_loaded(void)
{
    const rur_host_extras_table *x = rur_session_extras();
    // The extras' state_loaded call comes before the render generation.
    if (x && x->state_loaded) x->state_loaded(x->user);
    rur_render_frame_done();
}

uint32_t rur_session_audio_rate(uint32_t fallback)
{
    const rur_host_extras_table *x = rur_session_extras();
    // audio_rate is a value, not a call: a table rate of 0, or no table, gives fallback, so a
    // fallback of 44100 is returned unchanged.
    return x && x->audio_rate ? x->audio_rate : fallback;
}

void rur_session_audio_mix(int16_t *samples, int count)
{
    const rur_host_extras_table *x = rur_session_extras();
    if (x && x->audio_mix) x->audio_mix(x->user, samples, count);
}
