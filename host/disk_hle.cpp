// Disk-system HLE switches: word lists, the merge of the five sources in
// their priority, the reasons a switch is refused, the anchor (the BIOS's
// disk-identity check that auto-swap watches) from the retail BIOS or the
// BIOS's ".toml" sidecar, and the plan, mode text and log line. Every
// change re-applies at once, so the machine, the text and the plan agree.
#include "host/disk_hle.h"
#include "host/fds_bios.h"
#include "machine/fds/fds.h"
#include "machine/rur.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Decides the two disk-system HLE switches from five request sources and hands the result to the
// machine. host_hle_setup fills the request table and the context, then calls hle_apply. The
// context records whether the program is a disk program, whether an anchor was found and how many
// sides have a readable first block. rur_host_hle_user_set and rur_host_hle_toggle each change one
// source entry and call hle_apply again. For each switch, hle_apply takes the first set source in
// index order and refuses the switch when the context rules it out. It then configures the
// machine, rebuilds mode_text and, when any source is set, prints a log line.
const nes_fds_hle_axis nes_fds_hle_axes[2] = {
    {0, "auto-swap", "AutoSwap", "Auto disk swap", "Put in the side the game asks for."},
    {1, "fast-load", "FastLoad", "Fast disk loading", "Run disk loads at full speed."},
};

// Indexed by the HLE_ source numbers, in the order hle_apply searches them.
static const char *const SOURCE_NAMES[HLE_SOURCES] = {"toggle", "cli", "env", "settings", "game.toml"};

// All ten entries start unset (-1), so an unset switch reads as "default" off.
static HostHleRequest request = {{{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}};
static HostHleContext context;
static HostHlePlan plan = {0, 0, 0, 0, nullptr, nullptr, "default", "default", 0};
static HostHleAnchor anchor;
static char mode_text[48] = "HLE OFF";

// Words may be split by spaces, tabs, commas or plus signs, so "auto-swap+no-fast-load" holds two
// words.
static bool separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '+'; }

// Compares a word with a name: ASCII case ignored, '_' stands for '-'.
static bool word_is(const char *w, size_t n, const char *name)
{
    // The lengths must match exactly, so "fast" does not match "fast-load".
    if (strlen(name) != n) return false;
    for (size_t i = 0; i < n; i++) {
        char c = (char)tolower((unsigned char)w[i]);
        // Only the word is lowered and mapped; the names compared against are already lower case
        // with '-'.
        if (c == '_') c = '-';
        if (c != name[i]) return false;
    }
    return true;
}

// Words apply left to right, so later ones override earlier ones: "on,no-fast-load" gives {1, 0}.
// Null or empty text leaves both entries unset and succeeds. An unknown word stops the parse,
// points *error at that word and keeps what the earlier words set.
bool nes_fds_hle_parse(const char *text, int8_t *pair, const char **error)
{
    pair[0] = pair[1] = -1;
    if (error) *error = nullptr;
    if (!text) return true;
    const char *p = text;
    for (;;) {
        while (*p && separator(*p)) p++;
        if (!*p) return true;
        const char *w = p;
        while (*p && !separator(*p)) p++;
        size_t n = (size_t)(p - w);
        if (word_is(w, n, "on") || word_is(w, n, "all")) pair[0] = pair[1] = 1;
        else if (word_is(w, n, "off") || word_is(w, n, "none")) pair[0] = pair[1] = 0;
        else if (word_is(w, n, "auto-swap")) pair[0] = 1;
        else if (word_is(w, n, "no-auto-swap")) pair[0] = 0;
        else if (word_is(w, n, "fast-load")) pair[1] = 1;
        else if (word_is(w, n, "no-fast-load")) pair[1] = 0;
        else {
            if (error) *error = w;
            return false;
        }
    }
}

// Skips leading zero bytes, then needs a 0x80 byte followed by block type 1 and at least 56 bytes
// counted from that type byte. With 10 zeros in front, p is 10 and length must be at least 67. The
// 56 bytes copied start at the type byte.
bool nes_fds_hle_block1(const uint8_t *stream, size_t length, uint8_t *out)
{
    if (!stream) return false;
    size_t p = 0;
    while (p < length && stream[p] == 0) p++;
    if (p >= length || stream[p] != 0x80 || length - p < 57 || stream[p + 1] != 0x01) return false;
    if (out) memcpy(out, stream + p + 1, 56);
    return true;
}

// For the retail BIOS the anchor address is fixed, and it is kept only when the three bytes read
// through the debugger match. For any other BIOS the anchor comes from the sidecar.
HostHleAnchor hle_anchor(const char *bios_path, uint32_t bios_crc32)
{
    HostHleAnchor a = {0, 0};
    uint8_t b[3] = {0, 0, 0};
    if (bios_crc32 == FDS_RETAIL_BIOS_CRC32) {
        a.address = 0xE445;
        bool ok = rur_debug_peek(0xE445, &b[0]) && rur_debug_peek(0xE446, &b[1]) && rur_debug_peek(0xE447, &b[2]);
        if (!ok || b[0] != 0x20 || b[1] != 0xE3 || b[2] != 0xE6) a.address = 0;
        return a;
    }
    rur_fds_bios_sidecar side;
    rur_fds_bios_read_sidecar(bios_path, &side);
    // The sidecar's pointer is kept even when its check address is refused.
    a.pointer = (uint8_t)side.hle_id_pointer;
    // The address must lie in E000..FFFF and its first byte must read as 0x20; otherwise the
    // address stays 0 and the anchor counts as unknown.
    if (!side.has_hle_id_check || side.hle_id_check < 0xE000 || side.hle_id_check > 0xFFFF) return a;
    if (rur_debug_peek((uint16_t)side.hle_id_check, &b[0]) && b[0] == 0x20) a.address = (uint16_t)side.hle_id_check;
    return a;
}

void hle_apply(void)
{
    int value[2];
    const char *source[2];
    bool any = false;
    for (int axis = 0; axis < 2; axis++) {
        value[axis] = 0;
        source[axis] = "default";
        // The lowest index that is set wins: a toggle overrides the command line, which overrides
        // env, settings and game.toml in turn.
        for (int s = 0; s < HLE_SOURCES; s++) {
            if (request.pair[s][axis] >= 0) {
                value[axis] = request.pair[s][axis];
                source[axis] = SOURCE_NAMES[s];
                break;
            }
        }
        // any records whether any source set either switch; it decides whether the log line is
        // printed.
        for (int s = 0; s < HLE_SOURCES; s++) any |= request.pair[s][axis] >= 0;
    }
    HostHlePlan p = {0, 0, 0, 0, nullptr, nullptr, source[0], source[1], 0};
    // For a program that is not a disk program, each switch that was asked for is refused with the
    // same reason.
    if (!context.fds_program) {
        static const char NOT_FDS[] = "not a Famicom Disk System program";
        if (value[0]) p.auto_swap_refused = 1, p.auto_swap_reason = NOT_FDS;
        if (value[1]) p.fast_load_refused = 1, p.fast_load_reason = NOT_FDS;
    } else {
        p.anchor_known = context.anchor_known;
        if (value[0]) {
            // Checks in order for a known anchor, more than one side, and a readable first block
            // on every side; the first that fails gives the reason. Two sides with one readable
            // gives "a side has no readable disk header".
            const char *why = !context.anchor_known     ? "no disk-ID check anchor is known for this BIOS"
                              : context.side_count <= 1 ? "the image has one side"
                              : context.readable_sides < context.side_count ? "a side has no readable disk header"
                                                                            : nullptr;
            if (why) p.auto_swap_refused = 1, p.auto_swap_reason = why;
            else p.auto_swap_on = 1;
        }
        // Fast-load needs only a disk program, with no anchor or side checks.
        if (value[1]) p.fast_load_on = 1;
    }
    plan = p;
    rur_fds_hle_setup setup = {p.auto_swap_on, p.fast_load_on, anchor.address, anchor.pointer};
    rur_fds_hle_configure(&setup);
    // With auto-swap refused and fast-load on, the text is "HLE FAST (NO SWAP)"; with nothing on,
    // it is "HLE OFF".
    snprintf(mode_text, sizeof mode_text, "HLE%s%s%s%s", p.auto_swap_on ? " SWAP" : "", p.fast_load_on ? " FAST" : "",
             !p.auto_swap_on && !p.fast_load_on ? " OFF" : "", p.auto_swap_refused ? " (NO SWAP)" : "");
    // With every source unset the machine is still configured, but nothing is logged.
    if (!any) return;
    printf("fds hle:");
    for (int axis = 0; axis < 2; axis++) {
        bool on = axis ? p.fast_load_on : p.auto_swap_on;
        bool refused = axis ? p.fast_load_refused : p.auto_swap_refused;
        const char *reason = axis ? p.fast_load_reason : p.auto_swap_reason;
        printf("%s %s %s (%s)%s%s", axis ? "," : "", nes_fds_hle_axes[axis].word,
               on        ? "on"
               : refused ? "REFUSED"
                         : "off",
               source[axis], refused ? ": " : "", refused ? reason : "");
    }
    printf("\n");
}

void host_hle_setup(const int8_t *build, const int8_t *env, const int8_t *command_line, int16_t user,
                    const char *bios_path, uint32_t bios_crc32)
{
    const int8_t unset[2] = {-1, -1};
    memcpy(request.pair[HLE_GAME], build ? build : unset, 2);
    memcpy(request.pair[HLE_ENV], env ? env : unset, 2);
    memcpy(request.pair[HLE_CLI], command_line ? command_line : unset, 2);
    // The two bytes of user fill the settings pair in memory order, so 0xFFFF sets both entries to
    // -1.
    memcpy(request.pair[HLE_SETTINGS], &user, 2);
    memcpy(request.pair[HLE_TOGGLE], unset, 2);
    // Clamps every entry to -1, 0 or 1: 5 becomes 1 and -7 becomes -1.
    for (int s = 0; s < HLE_SOURCES; s++)
        for (int axis = 0; axis < 2; axis++)
            if (request.pair[s][axis] > 1) request.pair[s][axis] = 1;
            else if (request.pair[s][axis] < 0) request.pair[s][axis] = -1;
    anchor = hle_anchor(bios_path, bios_crc32);
    context.fds_program = rur_is_fds() ? 1 : 0;
    context.anchor_known = anchor.address != 0;
    context.side_count = rur_fds_side_count();
    context.readable_sides = 0;
    // A side counts as readable when its drive stream holds a first block that nes_fds_hle_block1
    // accepts.
    for (uint32_t side = 0; side < context.side_count; side++) {
        uint32_t n = 0;
        const uint8_t *s = rur_fds_side_stream(side, &n);
        if (s && nes_fds_hle_block1(s, n, nullptr)) context.readable_sides++;
    }
    hle_apply();
}

void rur_host_hle_user_set(int axis, int value)
{
    if (axis != 0 && axis != 1) return;
    // Any negative value unsets the entry and any positive value turns it on.
    request.pair[HLE_SETTINGS][axis] = (int8_t)(value < 0 ? -1 : value > 0 ? 1 : 0);
    hle_apply();
    fflush(stdout);
}

const char *rur_host_hle_toggle(int axis)
{
    if (axis == 0 || axis == 1) {
        bool on = axis ? plan.fast_load_on : plan.auto_swap_on;
        // The toggle flips the plan's outcome, not the request. A refused auto-swap reads as off,
        // so toggling it asks for on again.
        request.pair[HLE_TOGGLE][axis] = on ? 0 : 1;
        hle_apply();
        fflush(stdout);
    }
    return mode_text;
}

const HostHlePlan *rur_host_hle_plan(void) { return &plan; }
const HostHleRequest *rur_host_hle_request(void) { return &request; }
HostHleContext *rur_host_hle_context(void) { return &context; }
const char *rur_host_hle_text(void) { return mode_text; }

// Frames run unpaced only while fast-load is on and the machine reports a disk load in progress.
bool rur_host_frame_unpaced(void) { return plan.fast_load_on && rur_fds_hle_loading(); }
