/* key_stores_pad.cpp - the gamepad profile store (input.ini): per console,
 * how its buttons map onto SDL game-controller inputs, one default mapping
 * for every pad and, per pad told apart by its SDL joystick GUID, its own
 * mapping, display name and dead zone. One generic store serves the
 * consoles, each described by a constant PadBindLayout; the game runtimes
 * read the same file, so its format is an interface. */
#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "launcher/ini_kv.h"
#include "launcher/consoles/key_stores_pad.h"
#include "launcher/key_stores.h"
#include "launcher/launcher_types.h"
#include "base/user_file.h"
#include "base/text.h"

// PAD_BUTTONS caps the buttons a layout may use, since every mapping array has that many rows.
// PAD_SOURCE is the byte size of one source name, so at most 47 characters are kept. PAD_ENTRIES
// is the number of pads remembered per store, PAD_STORES the number of layouts served at once, and
// GUID_LEN keeps a GUID to 39 characters.
enum { PAD_BUTTONS = 24, PAD_SOURCE = 48, PAD_ENTRIES = 16, PAD_STORES = 4, GUID_LEN = 40, NAME_LEN = 64 };

/* ---- Layouts ---------------------------------------------------------------------- */

static const char *const kPsxPadKeyName[24] = {"up",      "down",     "left",  "right",   "triangle", "circle",
                                               "cross",   "square",   "l1",    "l2",      "r1",       "r2",
                                               "l3",      "r3",       "start", "select",  "ls_up",    "ls_down",
                                               "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};
// Index-aligned with kPsxPadKeyName: entry b is the SDL game-controller name bound to key b by
// default. Axis sources carry a trailing sign, so "lefty-" is the left stick pushed up.
static const char *const kPsxPadDefaults[24] = {
    "dpup",         "dpdown",      "dpleft",        "dpright",      "y",         "b",          "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start",   "back",
    "lefty-",       "lefty+",      "leftx-",        "leftx+",       "righty-",   "righty+",    "rightx-", "rightx+"};
// Null-terminated prefixes. When a layout has probes and no line of the loaded file starts with
// any of them, load_store rewrites the file so that the keys these prefixes stand for get written
// out.
static const char *const kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};
// SNES key names, in store order; tav_snes_pad_binds_index_from_ui maps the UI order onto these
// indices.
static const char *const kSnesPadKeyName[12] = {"up", "down", "left", "right", "select", "start",
                                                "a",  "b",    "x",    "y",     "l",      "r"};
// Index-aligned with kSnesPadKeyName, so SNES "a" is bound to SDL "b" and SNES "b" to SDL "a", by
// position.
static const char *const kSnesPadDefaults[12] = {
    "dpup", "dpdown", "dpleft", "dpright", "back", "start", "b", "a", "y", "x", "leftshoulder", "rightshoulder"};
// The N64 d-pad directions sit at indices 4..7 here, not at the front of the table as in the PSX
// and SNES tables.
static const char *const kN64PadKeyName[18] = {
    "a", "b",    "z",      "start",  "dpad_up", "dpad_down", "dpad_left",  "dpad_right", "l",
    "r", "c_up", "c_down", "c_left", "c_right", "stick_up",  "stick_down", "stick_left", "stick_right"};
// Index-aligned with kN64PadKeyName; "z" defaults to a trigger axis with a sign rather than to a
// button.
static const char *const kN64PadDefaults[18] = {"a",       "b",       "lefttrigger+", "start",        "dpup",
                                                "dpdown",  "dpleft",  "dpright",      "leftshoulder", "rightshoulder",
                                                "righty-", "righty+", "rightx-",      "rightx+",      "lefty-",
                                                "lefty+",  "leftx-",  "leftx+"};

// Used by write_store only when no kept line survives, which means a missing file or one that
// holds only store sections. Its [controller] section is not a store section, so later writes keep
// it as it stands.
static const char kPsxSeed[] = "; PSXOstrel input mapping. PSX buttons are active when any listed\n"
                               "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
                               "; [gamepads] lists previously used pads (guid = display name).\n"
                               "\n"
                               "[controller]\n"
                               "enabled = true\n"
                               "device = 0\n"
                               "deadzone = 3277\n"
                               "\n";
// The seed for the SNES store; like the others it is written only when the file keeps no other
// lines.
static const char kSnesSeed[] = "; snesostrel input mapping. A SNES button is active when any listed\n"
                                "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
                                "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
                                "; [gamepads] lists previously used pads (guid = display name).\n"
                                "\n";
// The seed for the N64 store. This file only names the pad mapping sections; keyboard binds are
// stored elsewhere.
static const char kN64Seed[] = "; brackwen input mapping. An N64 input is active when its listed source is\n"
                               "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
                               "; joystick GUID so each controller keeps its own layout.\n"
                               "; [gamepads] lists previously used pads (guid = display name).\n"
                               "; Keyboard binds are NOT here \xe2\x80\x94 they stay in the runners' own input.cfg.\n"
                               "\n";

// One constant layout per console. Stores are told apart by the address of their layout, so each
// of these must stay a single object.
const PadBindLayout kPsxPadLayout = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kPsxLegacyProbe, 0};
const PadBindLayout kSnesPadLayout = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};
const PadBindLayout kN64PadLayout = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0, kN64Seed, nullptr, 4};

/* ---- Store records ------------------------------------------------------------------- */

struct PadMapEntry {
    // Lower-cased and cleaned by guid_key; an entry is found by comparing this field exactly.
    char guid[GUID_LEN];
    // Written in [gamepads] as "guid = name", not in the pad's own section.
    char name[NAME_LEN];
    // When set, tav_pad_binds_remember leaves a non-empty name alone.
    int name_custom;
    // Kept within 0..100 by every path that sets it from outside.
    int deadzone;
    // One source per button; an empty string is written as "none" and means the button falls back
    // to the store's defaults when a label is asked for.
    char mapping[PAD_BUTTONS][PAD_SOURCE];
    // Zero marks a free slot; claim_pad reuses it and the loops over pads skip it.
    int used;
};

// The in-memory copy of one layout's file; every change is written back at once through
// write_store.
struct PadBindStore {
    const PadBindLayout *layout;
    // The [mapping] section: the sources a newly claimed pad starts from.
    char defaults[PAD_BUTTONS][PAD_SOURCE];
    PadMapEntry pads[PAD_ENTRIES];
    // Cleared by tav_pad_binds_init to force store_for to read the file again.
    int loaded;
    // The file this copy was read from; a call with a different path reloads the store from that
    // file.
    char path[1024];
};

// Static storage, so every slot starts with a null layout and counts as free. Slots are claimed
// and never given back.
static PadBindStore s_stores[PAD_STORES];

static int layout_buttons(const PadBindLayout *layout)
{
    // Clamping here keeps every loop over buttons inside the PAD_BUTTONS-sized arrays whatever
    // button_count a layout declares.
    return layout->button_count < PAD_BUTTONS ? layout->button_count : PAD_BUTTONS;
}

static const char *layout_default(const PadBindLayout *layout, int b)
{
    // A missing table or entry reads as "", which means unbound.
    return layout->default_sources && layout->default_sources[b] ? layout->default_sources[b] : "";
}

static PadBindStore *claim_store(const PadBindLayout *layout)
{
    // The first pass finds the store already bound to this layout's address, so repeated calls
    // share one store.
    for (PadBindStore &s : s_stores)
        if (s.layout == layout) return &s;
    for (PadBindStore &s : s_stores)
        if (!s.layout) {
            // A new store starts zeroed, with loaded 0, so store_for reads its file on first use.
            memset(&s, 0, sizeof s);
            s.layout = layout;
            return &s;
        }
    fprintf(stderr, "[pad_binds] no free store for layout %p \xe2\x80\x94 raise TAV_PAD_MAX_STORES\n",
            (const void *)layout);
    // With every slot taken, callers get null and each public operation quietly does nothing.
    return nullptr;
}

/* Names and GUIDs come from the devices: a control character (a line end
 * among them) is stored as a space, so it cannot add lines to the file. */
static void copy_clean(char *dst, size_t size, const char *text)
{
    // snprintf truncates to size - 1 characters, so an overlong name or GUID is cut, never
    // overrun.
    snprintf(dst, size, "%s", text ? text : "");
    for (char *p = dst; *p; p++)
        if ((unsigned char)*p < 32 || *p == 127) *p = ' ';
}

/* GUIDs are kept in lower case, at most 39 characters. */
static void guid_key(const char *guid, char out[GUID_LEN])
{
    copy_clean(out, GUID_LEN, guid);
    // Lower-casing makes GUID lookups ignore letter case.
    tav_lower(out);
}

static PadMapEntry *find_pad(PadBindStore *s, const char *guid)
{
    char key[GUID_LEN];
    guid_key(guid, key);
    // A null or empty GUID never names a pad.
    if (!key[0]) return nullptr;
    for (PadMapEntry &e : s->pads)
        if (e.used && !strcmp(e.guid, key)) return &e;
    return nullptr;
}

static PadMapEntry *claim_pad(PadBindStore *s, const char *guid)
{
    char key[GUID_LEN];
    guid_key(guid, key);
    if (!key[0]) return nullptr;
    // An existing entry is returned unchanged; a pad is never duplicated.
    if (PadMapEntry *e = find_pad(s, key)) return e;
    for (PadMapEntry &e : s->pads) {
        if (e.used) continue;
        memset(&e, 0, sizeof e);
        e.used = 1;
        // A new pad starts from the layout's deadzone and, below, its mapping comes from the store
        // defaults.
        e.deadzone = s->layout->default_deadzone;
        memcpy(e.guid, key, sizeof e.guid);
        for (int b = 0; b < layout_buttons(s->layout); b++) {
            snprintf(e.mapping[b], PAD_SOURCE, "%s", layout_default(s->layout, b));
            // A non-empty [mapping] default wins over the layout's. A pad claimed while its
            // [gamepads] line is read, which write_store places before [mapping], therefore starts
            // from the layout's defaults; its own section then sets each key.
            if (s->defaults[b][0]) memcpy(e.mapping[b], s->defaults[b], PAD_SOURCE);
        }
        return &e;
    }
    // All PAD_ENTRIES slots are used: the pad is not remembered.
    return nullptr;
}

/* A d-pad direction bound to another direction's default, while that one
 * still holds it, gets its own default back. 1 when anything changed. */
static int heal_cardinals(const PadBindLayout *layout, char (*mapping)[PAD_SOURCE])
{
    int changed = 0;
    // The cardinal range is clipped to the layout's buttons so a wrong count cannot index past the
    // table.
    int first = layout->first_cardinal, last = layout->first_cardinal + layout->cardinal_count;
    if (last > layout_buttons(layout)) last = layout_buttons(layout);
    for (int i = first; i < last; i++) {
        const char *own = layout_default(layout, i);
        // Unbound directions and those holding their own default are left alone.
        if (!mapping[i][0] || !strcmp(mapping[i], own)) continue;
        for (int j = first; j < last; j++) {
            if (j == i) continue;
            const char *other = layout_default(layout, j);
            // Both conditions are needed: a direction is healed only when it copies another
            // direction's default while that direction still holds it. Example: PSX up bound to
            // "dpdown" while down is "dpdown" gets "dpup" back; if down had moved elsewhere, up
            // would keep "dpdown".
            if (!strcmp(mapping[i], other) && !strcmp(mapping[j], other)) {
                snprintf(mapping[i], PAD_SOURCE, "%s", own);
                changed = 1;
                break;
            }
        }
    }
    return changed;
}

/* Mapping line: a known key; only the first listed source is kept. */
static void mapping_line(const PadBindLayout *layout, char (*mapping)[PAD_SOURCE], const char *key, const char *value)
{
    char k[32], v[PAD_SOURCE];
    snprintf(k, sizeof k, "%s", key);
    tav_lower(k);
    for (int b = 0; b < layout_buttons(layout); b++) {
        // Keys match the layout's names after lower-casing; an unknown key is ignored.
        if (strcmp(k, layout->key_names[b])) continue;
        snprintf(v, sizeof v, "%s", value);
        // Only the first of a comma-separated list of sources is kept.
        if (char *comma = strchr(v, ',')) *comma = 0;
        tav_lower(text_trim_to_front(v));
        // "none" and "disabled" both store an empty source, meaning unbound.
        if (!strcmp(v, "none") || !strcmp(v, "disabled")) v[0] = 0;
        memcpy(mapping[b], v, PAD_SOURCE);
        return;
    }
}

static int key_width(const PadBindLayout *layout)
{
    // A layout's own width wins; otherwise the width is the longest key name, never under 11,
    // which is the length of "name_custom", so pad sections line up. Example: N64's "stick_right"
    // gives 11.
    if (layout->key_width > 0) return layout->key_width;
    int w = 11;
    for (int b = 0; b < layout_buttons(layout); b++)
        if ((int)strlen(layout->key_names[b]) > w) w = (int)strlen(layout->key_names[b]);
    return w;
}

static int is_store_section(const char *line)
{
    char name[96];
    const char *open = line;
    while (*open == ' ' || *open == '\t') open++;
    snprintf(name, sizeof name, "%s", open + 1);
    if (char *close = strchr(name, ']')) *close = 0;
    tav_lower(name);
    // These sections belong to the store and are rebuilt by write_store; every other section is
    // copied from the old file.
    return !strcmp(name, "mapping") || !strncmp(name, "mapping.", 8) || !strcmp(name, "gamepads");
}

static void write_store(PadBindStore *s)
{
    const PadBindLayout *layout = s->layout;
    std::string t, kept;
    char *old = nullptr;
    size_t size = 0;
    // The old file is read so lines outside the store sections survive the rewrite.
    if (!launcher_read_file(s->path, &old, &size)) {
        /* Lines of a file that could not be read are never written over;
         * only a missing file starts from the seed. */
        if (errno != ENOENT) {
            fprintf(stderr, "cannot read %s: %s; it is kept as it is\n", s->path, user_file_reason(errno));
            return;
        }
    } else {
        int skipping = 0;
        for (char *line = old; line && *line;) {
            char *nl = strchr(line, '\n');
            // The buffer is split in place, one line at a time.
            if (nl) *nl = 0;
            size_t n = strlen(line);
            // CRLF files are read line by line like LF files; the rewrite uses LF.
            if (n && line[n - 1] == '\r') line[--n] = 0;
            const char *p = line;
            while (*p == ' ' || *p == '\t') p++;
            // A section header switches skipping on or off, and every line up to the next header
            // follows it.
            if (*p == '[') skipping = is_store_section(p);
            // Blank lines are dropped even in kept sections, and kept lines are written without
            // the '\r' removed above.
            if (!skipping && *p) kept += line, kept += '\n';
            line = nl ? nl + 1 : nullptr;
        }
        free(old);
    }
    // The seed returns whenever nothing was kept, so a file holding only store sections gets its
    // seed back.
    t = kept.empty() ? std::string(layout->seed ? layout->seed : "") : kept;
    char line[256];
    int width = key_width(layout);
    int named = 0;
    // [gamepads] is written only when at least one used pad has a name.
    for (const PadMapEntry &e : s->pads) named |= e.used && e.name[0];
    if (named) {
        t += "[gamepads]\n";
        for (const PadMapEntry &e : s->pads)
            if (e.used && e.name[0]) snprintf(line, sizeof line, "%s = %s\n", e.guid, e.name), t += line;
        t += "\n";
    }
    t += "[mapping]\n";
    for (int b = 0; b < layout_buttons(layout); b++) {
        // An empty default is written as "none", which mapping_line reads back as empty.
        const char *v = s->defaults[b][0] ? s->defaults[b] : "none";
        snprintf(line, sizeof line, "%-*s = %s\n", width, layout->key_names[b], v);
        t += line;
    }
    t += "\n";
    for (const PadMapEntry &e : s->pads) {
        if (!e.used) continue;
        // The name is not written here; it lives in [gamepads], and load_store reads a name key in
        // a pad section only when none is set yet.
        snprintf(line, sizeof line, "[mapping.%s]\n%-*s = %d\n%-*s = %d\n", e.guid, width, "deadzone", e.deadzone,
                 width, "name_custom", e.name_custom ? 1 : 0);
        t += line;
        for (int b = 0; b < layout_buttons(layout); b++) {
            snprintf(line, sizeof line, "%-*s = %s\n", width, layout->key_names[b],
                     e.mapping[b][0] ? e.mapping[b] : "none");
            t += line;
        }
        t += "\n";
    }
    tav_write_file(s->path, t.data(), t.size());
}

// Used with a layout's probes; a missing or unreadable file reports no match.
static int file_has_probe(const char *path, const char *const *probes)
{
    FILE *f = lm_open_regular(path, nullptr);
    if (!f) return 0;
    char buf[256];
    int found = 0;
    // fgets reads at most 255 bytes at a time, so the rest of a longer line is checked as if it
    // were a line of its own.
    while (!found && fgets(buf, sizeof buf, f)) {
        const char *p = buf;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
        // A probe matches as a prefix of the line after its leading blanks and line ends.
        for (const char *const *probe = probes; *probe && !found; probe++) found = !strncmp(p, *probe, strlen(*probe));
    }
    fclose(f);
    return found;
}

static void load_store(PadBindStore *s, const char *path)
{
    const PadBindLayout *layout = s->layout;
    snprintf(s->path, sizeof s->path, "%s", path);
    // Defaults are reset to the layout's before parsing, and rows past the layout's buttons are
    // emptied, so keys missing from the file keep the layout's sources.
    for (int b = 0; b < PAD_BUTTONS; b++)
        snprintf(s->defaults[b], PAD_SOURCE, "%s", b < layout_buttons(layout) ? layout_default(layout, b) : "");
    memset(s->pads, 0, sizeof s->pads);
    FILE *f = lm_open_regular(s->path, nullptr);
    /* A file that is there but cannot be read is not "new": never seeded. */
    int existed = f != nullptr || errno != ENOENT;
    enum { OTHER, MAPPING, PAD, GAMEPADS } section = OTHER;
    PadMapEntry *pad = nullptr;
    char buf[256];
    while (f && fgets(buf, sizeof buf, f)) {
        char *line = text_trim_to_front(buf);
        // Lines starting with '#' or ';' and blank lines are skipped.
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            char name[96];
            snprintf(name, sizeof name, "%s", line + 1);
            if (char *close = strchr(name, ']')) *close = 0;
            tav_lower(name);
            section = OTHER;
            if (!strcmp(name, "mapping")) section = MAPPING;
            else if (!strcmp(name, "gamepads")) section = GAMEPADS;
            else if (!strncmp(name, "mapping.", 8) && name[8]) section = PAD, pad = claim_pad(s, name + 8);
            continue;
        }
        char *eq = strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        char *key = text_trim_to_front(line), *value = text_trim_to_front(eq + 1);
        if (section == MAPPING) {
            mapping_line(layout, s->defaults, key, value);
        } else if (section == PAD && pad) {
            char k[32];
            snprintf(k, sizeof k, "%s", key);
            tav_lower(k);
            if (!strcmp(k, "deadzone")) {
                int v = atoi(value);
                // Values outside 0..100 are clamped to the nearer end.
                pad->deadzone = v < 0 ? 0 : v > 100 ? 100 : v;
            } else if (!strcmp(k, "name_custom")) {
                pad->name_custom = atoi(value) != 0;
            } else if (!strcmp(k, "name")) {
                // A name from [gamepads] or an earlier name line wins over this one.
                if (!pad->name[0]) snprintf(pad->name, NAME_LEN, "%s", value);
            } else {
                mapping_line(layout, pad->mapping, key, value);
            }
        } else if (section == GAMEPADS) {
            // A [gamepads] line claims the pad, so a pad listed there with no section of its own
            // is still remembered, with the starting mapping of claim_pad.
            if (PadMapEntry *e = claim_pad(s, key)) snprintf(e->name, NAME_LEN, "%s", value);
        }
    }
    if (f) fclose(f);
    // Healing runs over the defaults and every used pad, and any change is written back.
    int healed = heal_cardinals(layout, s->defaults);
    for (PadMapEntry &e : s->pads)
        if (e.used) healed |= heal_cardinals(layout, e.mapping);
    s->loaded = 1;
    // The file is written when it was missing, when healing changed a mapping, or when the layout
    // has probes and no line starts with one.
    if (!existed || healed) write_store(s);
    else if (layout->probes && !file_has_probe(s->path, layout->probes)) write_store(s);
}

/* The layout's store, up to date with the file at path. */
static PadBindStore *store_for(const PadBindLayout *layout, const char *path)
{
    if (!layout) return nullptr;
    PadBindStore *s = claim_store(layout);
    if (!s) return nullptr;
    char want[1024];
    // A null path means "input.ini" in the current directory.
    snprintf(want, sizeof want, "%s", path ? path : "input.ini");
    // One store serves each layout, so asking for another path replaces the loaded copy with that
    // file's contents.
    if (!s->loaded || strcmp(s->path, want)) load_store(s, want);
    return s;
}

/* ---- Operations -------------------------------------------------------------------- */

void tav_pad_binds_init(const PadBindLayout *layout, const char *path)
{
    // Clearing loaded forces a fresh read even when the path is unchanged.
    PadBindStore *s = layout ? claim_store(layout) : nullptr;
    if (!s) return;
    s->loaded = 0;
    store_for(layout, path);
}

void tav_pad_binds_label(const PadBindLayout *layout, const char *path, const char *guid, int button, char *dst,
                         size_t size)
{
    if (!dst || !size) return;
    // The text stays "(unbound)" when the layout, button or every fallback yields nothing.
    snprintf(dst, size, "%s", "(unbound)");
    PadBindStore *s = store_for(layout, path);
    if (!s || button < 0 || button >= layout_buttons(layout)) return;
    PadMapEntry *e = find_pad(s, guid);
    // The source is the pad's own, else the store default, else the layout's; an unknown GUID
    // starts at the store default.
    const char *v = e && e->mapping[button][0] ? e->mapping[button]
                    : s->defaults[button][0]   ? s->defaults[button]
                                               : layout_default(layout, button);
    if (v[0]) snprintf(dst, size, "%s", v);
}

void tav_pad_binds_set(const PadBindLayout *layout, const char *path, const char *guid, int button, int kind, int index,
                       int sign)
{
    PadBindStore *s = store_for(layout, path);
    if (!s || button < 0 || button >= layout_buttons(layout)) return;
    PadMapEntry *e = claim_pad(s, guid);
    if (!e) return;
    // Any kind other than 1 or 2 leaves v empty, which unbinds the button.
    char v[PAD_SOURCE] = "";
    if (kind == 1) {
        const char *n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)index);
        snprintf(v, sizeof v, "%s", n ? n : "");
    } else if (kind == 2) {
        const char *n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)index);
        // A negative sign gives '-', anything else '+'. Example: kind 2 on SDL's left Y axis with
        // sign -1 stores "lefty-". An axis SDL cannot name is stored as "axis" with the sign.
        snprintf(v, sizeof v, "%s%c", n && n[0] ? n : "axis", sign < 0 ? '-' : '+');
    }
    memcpy(e->mapping[button], v, PAD_SOURCE);
    // Every change is written to the file at once.
    write_store(s);
}

void tav_pad_binds_reset(const PadBindLayout *layout, const char *path, const char *guid)
{
    PadBindStore *s = store_for(layout, path);
    // An unknown GUID is claimed first, so resetting creates the pad's entry.
    PadMapEntry *e = s ? claim_pad(s, guid) : nullptr;
    if (!e) return;
    for (int b = 0; b < layout_buttons(layout); b++)
        snprintf(e->mapping[b], PAD_SOURCE, "%s", layout_default(layout, b));
    write_store(s);
}

void tav_pad_binds_remember(const PadBindLayout *layout, const char *path, const char *guid, const char *name,
                            int deadzone)
{
    PadBindStore *s = store_for(layout, path);
    PadMapEntry *e = s ? claim_pad(s, guid) : nullptr;
    if (!e) return;
    // "Gamepad" is taken as no name at all. A custom name is replaced only when it is empty.
    if (name && name[0] && strcmp(name, "Gamepad") && (!e->name_custom || !e->name[0]))
        copy_clean(e->name, NAME_LEN, name);
    // A negative deadzone leaves the stored one; values over 100 become 100.
    if (deadzone >= 0) e->deadzone = deadzone > 100 ? 100 : deadzone;
    write_store(s);
}

void tav_pad_binds_save_profile(const PadBindLayout *layout, const char *path, const char *guid, const char *name,
                                int custom, int deadzone)
{
    PadBindStore *s = store_for(layout, path);
    PadMapEntry *e = s ? claim_pad(s, guid) : nullptr;
    if (!e) return;
    if (name && name[0]) copy_clean(e->name, NAME_LEN, name);
    e->name_custom = custom != 0;
    // A negative deadzone means the layout's default; the result is then kept within 0..100.
    if (deadzone < 0) deadzone = layout->default_deadzone;
    e->deadzone = deadzone < 0 ? 0 : deadzone > 100 ? 100 : deadzone;
    write_store(s);
}

void tav_pad_binds_rename(const PadBindLayout *layout, const char *path, const char *guid, const char *name)
{
    // An empty name changes nothing; a rename also marks the name custom so remember keeps it.
    if (!name || !name[0]) return;
    PadBindStore *s = store_for(layout, path);
    PadMapEntry *e = s ? claim_pad(s, guid) : nullptr;
    if (!e) return;
    copy_clean(e->name, NAME_LEN, name);
    e->name_custom = 1;
    write_store(s);
}

void tav_pad_binds_delete(const PadBindLayout *layout, const char *path, const char *guid)
{
    PadBindStore *s = store_for(layout, path);
    // find_pad, not claim_pad: deleting an unknown pad does nothing and writes nothing.
    PadMapEntry *e = s ? find_pad(s, guid) : nullptr;
    if (!e) return;
    // Zeroing clears used, so the slot is free for claim_pad and is left out of the next write.
    memset(e, 0, sizeof *e);
    write_store(s);
}

int tav_pad_binds_known_count(const PadBindLayout *layout, const char *path)
{
    PadBindStore *s = store_for(layout, path);
    int n = 0;
    if (s)
        for (const PadMapEntry &e : s->pads) n += e.used;
    return n;
}

int tav_pad_binds_known_at(const PadBindLayout *layout, const char *path, int n, char *guid_out, size_t guid_size,
                           char *name_out, size_t name_size)
{
    PadBindStore *s = store_for(layout, path);
    if (!s || n < 0) return 0;
    for (const PadMapEntry &e : s->pads) {
        // Counts used entries in slot order: n-- skips used entries until n reaches 0. Example: n
        // = 1 passes the first used entry and returns the second.
        if (!e.used || n--) continue;
        if (guid_out && guid_size) snprintf(guid_out, guid_size, "%s", e.guid);
        if (name_out && name_size) {
            size_t len = strlen(e.guid);
            // The display name falls back to "Controller" with the GUID's last eight characters,
            // or to "Controller" alone when the GUID is shorter than eight.
            if (e.name[0] && strcmp(e.name, "Gamepad")) snprintf(name_out, name_size, "%s", e.name);
            else if (len >= 8) snprintf(name_out, name_size, "Controller \xe2\x80\xa6%s", e.guid + len - 8);
            else snprintf(name_out, name_size, "%s", "Controller");
        }
        return 1;
    }
    return 0;
}

void tav_pad_binds_name(const PadBindLayout *layout, const char *path, const char *guid, char *dst, size_t size)
{
    if (!dst || !size) return;
    dst[0] = 0;
    PadBindStore *s = store_for(layout, path);
    PadMapEntry *e = s ? find_pad(s, guid) : nullptr;
    // An unknown pad leaves dst empty.
    if (e) snprintf(dst, size, "%s", e->name);
}

int tav_pad_binds_name_is_custom(const PadBindLayout *layout, const char *path, const char *guid)
{
    PadBindStore *s = store_for(layout, path);
    PadMapEntry *e = s ? find_pad(s, guid) : nullptr;
    return e ? e->name_custom : 0;
}

int tav_pad_binds_deadzone(const PadBindLayout *layout, const char *path, const char *guid)
{
    PadBindStore *s = store_for(layout, path);
    PadMapEntry *e = s ? find_pad(s, guid) : nullptr;
    // An unknown pad reports the layout's default; a null layout reports 0.
    return e ? e->deadzone : layout ? layout->default_deadzone : 0;
}

void tav_pad_binds_sibling_path(const char *path, const char *name, char *dst, size_t size)
{
    if (!dst || !size) return;
    dst[0] = 0;
    if (!name || !name[0]) return;
    const char *slash = path ? strrchr(path, '/') : nullptr;
    // Only '/' separates directories. The directory part keeps its slash; a path with no slash
    // gives the name alone.
    int dir = slash ? (int)(slash - path) + 1 : 0;
    // Example: "cfg/n64/input.cfg" with "input.ini" gives "cfg/n64/input.ini"; an empty name gives
    // "".
    snprintf(dst, size, "%.*s%s", dir, dir ? path : "", name);
}

/* ---- Per-console wrappers ------------------------------------------------------------ */
/* The whole set for each console, called or not (see TAV_PAD_BINDS_WRAPPERS). */

#define TAV_PAD_BINDS_DEFINE(prefix, label_name, layout)                                                               \
    void prefix##init(const char *path) { tav_pad_binds_init(&layout, path); }                                         \
    void prefix##label_name(const char *path, const char *guid, int button, char *dst, size_t size)                    \
    {                                                                                                                  \
        tav_pad_binds_label(&layout, path, guid, button, dst, size);                                                   \
    }                                                                                                                  \
    void prefix##set(const char *path, const char *guid, int button, int kind, int index, int sign)                    \
    {                                                                                                                  \
        tav_pad_binds_set(&layout, path, guid, button, kind, index, sign);                                             \
    }                                                                                                                  \
    void prefix##reset(const char *path, const char *guid) { tav_pad_binds_reset(&layout, path, guid); }               \
    void prefix##remember(const char *path, const char *guid, const char *name, int deadzone)                          \
    {                                                                                                                  \
        tav_pad_binds_remember(&layout, path, guid, name, deadzone);                                                   \
    }                                                                                                                  \
    void prefix##save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone)          \
    {                                                                                                                  \
        tav_pad_binds_save_profile(&layout, path, guid, name, custom, deadzone);                                       \
    }                                                                                                                  \
    void prefix##rename(const char *path, const char *guid, const char *name)                                          \
    {                                                                                                                  \
        tav_pad_binds_rename(&layout, path, guid, name);                                                               \
    }                                                                                                                  \
    void prefix##delete (const char *path, const char *guid) { tav_pad_binds_delete(&layout, path, guid); }            \
    int prefix##known_count(const char *path) { return tav_pad_binds_known_count(&layout, path); }                     \
    int prefix##known_at(const char *path, int n, char *guid_out, size_t guid_size, char *name_out, size_t name_size)  \
    {                                                                                                                  \
        return tav_pad_binds_known_at(&layout, path, n, guid_out, guid_size, name_out, name_size);                     \
    }                                                                                                                  \
    void prefix##name(const char *path, const char *guid, char *dst, size_t size)                                      \
    {                                                                                                                  \
        tav_pad_binds_name(&layout, path, guid, dst, size);                                                            \
    }                                                                                                                  \
    int prefix##name_is_custom(const char *path, const char *guid)                                                     \
    {                                                                                                                  \
        return tav_pad_binds_name_is_custom(&layout, path, guid);                                                      \
    }                                                                                                                  \
    int prefix##deadzone(const char *path, const char *guid) { return tav_pad_binds_deadzone(&layout, path, guid); }

// Each line defines the whole set of wrappers for one console, every one passing that console's
// layout; the N64 set names its label function "source".
TAV_PAD_BINDS_DEFINE(tav_psx_pad_binds_, label, kPsxPadLayout)
TAV_PAD_BINDS_DEFINE(tav_snes_pad_binds_, label, kSnesPadLayout)
TAV_PAD_BINDS_DEFINE(tav_n64_pad_binds_, source, kN64PadLayout)

void tav_n64_pad_binds_path(const char *input_cfg_path, char *dst, size_t size)
{
    // The N64 pad store is the input.ini beside the given input.cfg.
    tav_pad_binds_sibling_path(input_cfg_path, "input.ini", dst, size);
}

const char *tav_snes_pad_binds_legacy_token(const char *token)
{
    static const struct {
        const char *token, *name;
    } kLegacyToken[] = {{"dpadup", "dpup"},
                        {"dpaddown", "dpdown"},
                        {"dpadleft", "dpleft"},
                        {"dpadright", "dpright"},
                        {"a", "a"},
                        {"b", "b"},
                        {"x", "x"},
                        {"y", "y"},
                        {"back", "back"},
                        {"start", "start"},
                        {"guide", "guide"},
                        {"l1", "leftshoulder"},
                        {"lb", "leftshoulder"},
                        {"r1", "rightshoulder"},
                        {"rb", "rightshoulder"},
                        {"l2", "lefttrigger"},
                        {"r2", "righttrigger"},
                        {"l3", "leftstick"},
                        {"r3", "rightstick"}};
    // Tokens of 24 characters or more are refused before the copy into low, so no match is ever
    // made on a truncated token.
    if (!token || strlen(token) >= 24) return nullptr;
    char low[24];
    snprintf(low, sizeof low, "%s", token);
    tav_lower(low);
    // Matching ignores letter case; an unknown token gives null.
    for (const auto &t : kLegacyToken)
        if (!strcmp(low, t.token)) return t.name;
    return nullptr;
}

int tav_snes_pad_binds_index_from_ui(int button)
{
    // UI order up, down, left, right, a, b, x, y, l, r, start, select onto store order. Example:
    // UI 4 gives store 6 ("a"), UI 10 gives 5 ("start"), UI 11 gives 4 ("select"); out of range
    // gives -1.
    static const int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
    return button >= 0 && button < 12 ? kUiToStore[button] : -1;
}
