// ROM-read overrides and cheats.  The override table (64 entries in
// insertion order) is read by the bus on every $8000-$FFFF read through
// rur_mod_rom_read_overrides, which is null while the table is empty.  Plugins
// fill it through the setters; the cheat loader fills it from a file of Game
// Genie codes.  Both switch the machine to the interpreter when an entry hits
// a byte compiled into translated code (translated code reads such bytes as
// constants, so only the interpreter would see the override); clearing the
// table, which every cheat-file load starts with, switches it back.
#include "machine/cheats.h"

#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/run.h"
#include "base/text.h"
#include "base/user_file.h"
#include "translated/views.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

rur_rom_override *rur_mod_rom_read_overrides;

static rur_rom_override s_table[RUR_ROM_OVERRIDE_MAX];
static uint32_t s_count;
static uint8_t s_forced_interp;       // we turned translated code off
static rur_code_byte_fn s_code_map;   // null: the build's map

static const char GG_LETTERS[] = "APZLGITYEOXUKSVN";

// ---------------------------------------------------------------- table

uint32_t rur_mod_rom_read_override_count() { return s_count; }

void rur_cheats_use_code_map(rur_code_byte_fn fn) { s_code_map = fn; }

int rur_cheats_code_byte(uint32_t offset) { return s_code_map ? s_code_map(offset) : rur_native_prg_code_byte(offset); }

// Every change of the table settles the machine first: a run of quiet
// cycles is granted only while no override watches ROM reads, and
// translated code goes on with one without asking again, so a plugin's
// return hook or RAM-read policy that installs an override inside a run
// must end it for the next read to see the entry.
static void table_changes() { hw_settle(); }

// Appends e, or returns 0 when the table is full.
static int append(const rur_rom_override &e)
{
    if (s_count >= RUR_ROM_OVERRIDE_MAX) return 0;
    table_changes();
    s_table[s_count++] = e;
    rur_mod_rom_read_overrides = s_table;
    return 1;
}

static int set_address(uint16_t address, uint8_t has_compare, uint8_t compare, uint8_t value)
{
    if (address < 0x8000) return 0;
    for (uint32_t i = 0; i < s_count; i++) {
        rur_rom_override &e = s_table[i];
        if (!e.by_offset && e.address == address && e.has_compare == has_compare &&
            (!has_compare || e.compare == compare)) {
            table_changes();
            e.value = value;
            return 1;
        }
    }
    rur_rom_override e = {};
    e.address = address;
    e.value = value;
    e.compare = has_compare ? compare : 0;
    e.has_compare = has_compare;
    return append(e);
}

// Whether a code at CPU address `address` changes translated code: some 4 KB
// page of PRG ROM holds a translated byte at that offset (with a compare
// byte: a translated byte equal to it).  Without PRG ROM, assume it does.
static int changes_game_code(uint16_t address, int has_compare, uint8_t compare)
{
    if (!hw_cart.prg_rom || !hw_cart.prg_size) return 1;
    for (uint32_t off = address & 0xFFFu; off < hw_cart.prg_size; off += 0x1000) {
        if (has_compare && hw_cart.prg_rom[off] != compare) continue;
        if (rur_cheats_code_byte(off)) return 1;
    }
    return 0;
}

// A plugin's entry hit translated code: run on the interpreter until the
// table is cleared.  A switch made by the host (--interp-only) stays its own.
static void plugin_entry_installed(int changes)
{
    if (!changes || rur_run_native != 1) return;
    rur_run_native = 0;
    s_forced_interp = 1;
    fprintf(stderr, "[rur mod] a ROM-read override changes game code: running on the interpreter\n");
}

int rur_mod_set_rom_read_override(uint16_t address, uint8_t value)
{
    if (!set_address(address, 0, 0, value)) return 0;
    plugin_entry_installed(changes_game_code(address, 0, 0));
    return 1;
}

int rur_mod_set_rom_read_override_cmp(uint16_t address, uint8_t compare, uint8_t value)
{
    if (!set_address(address, 1, compare, value)) return 0;
    plugin_entry_installed(changes_game_code(address, 1, compare));
    return 1;
}

int rur_mod_set_prg_read_override(uint32_t offset, uint8_t expected, uint8_t value)
{
    int loaded = hw_cart.prg_rom && hw_cart.prg_size;
    if (loaded && (offset >= hw_cart.prg_size || hw_cart.prg_rom[offset] != expected)) return 0;
    int found = 0;
    for (uint32_t i = 0; i < s_count && !found; i++) {
        rur_rom_override &e = s_table[i];
        if (e.by_offset && e.offset == offset) {
            table_changes();
            e.compare = expected;
            e.value = value;
            found = 1;
        }
    }
    if (!found) {
        rur_rom_override e = {};
        e.by_offset = 1;
        e.offset = offset;
        e.compare = expected;
        e.value = value;
        if (!append(e)) return 0;
    }
    plugin_entry_installed(!loaded || rur_cheats_code_byte(offset));
    return 1;
}

void rur_mod_clear_rom_read_overrides(void)
{
    table_changes();
    s_count = 0;
    rur_mod_rom_read_overrides = nullptr;
    if (s_forced_interp) {
        rur_run_native = 1;
        s_forced_interp = 0;
    }
}

// ---------------------------------------------------------------- Game Genie

int rur_gg_decode(const char *code, uint16_t *address, uint8_t *value, uint8_t *has_compare, uint8_t *compare)
{
    if (!code) return 0;
    size_t n = strlen(code);
    if (n != 6 && n != 8) return 0;
    unsigned L[9] = {0};
    for (size_t i = 0; i < n; i++) {
        int ch = toupper((unsigned char)code[i]);
        const char *p = ch ? strchr(GG_LETTERS, ch) : nullptr;
        if (!p) return 0;
        L[i + 1] = (unsigned)(p - GG_LETTERS);
    }
    unsigned a = 0x8000 | (L[4] & 7) << 12 | (L[5] & 8) << 8 | (L[6] & 7) << 8 | (L[2] & 8) << 4 | (L[3] & 7) << 4 |
                 (L[4] & 8) | (L[5] & 7);
    unsigned v, c = 0, hc = 0;
    if (n == 6) {
        v = (L[1] & 8) << 4 | (L[2] & 7) << 4 | (L[6] & 8) | (L[1] & 7);
    } else {
        v = (L[1] & 8) << 4 | (L[2] & 7) << 4 | (L[8] & 8) | (L[1] & 7);
        c = (L[7] & 8) << 4 | (L[8] & 7) << 4 | (L[6] & 8) | (L[7] & 7);
        hc = 1;
    }
    if (address) *address = (uint16_t)a;
    if (value) *value = (uint8_t)v;
    if (has_compare) *has_compare = (uint8_t)hc;
    if (compare) *compare = (uint8_t)c;
    return 1;
}

// ---------------------------------------------------------------- cheat file

// Copies the next blank-separated word of *p (at most 31 characters kept)
// into out; 0 when the line has no more words.
static int next_word(const char **p, char out[32])
{
    const char *s = *p;
    while (*s && isspace((unsigned char)*s)) s++;
    if (!*s) return 0;
    size_t n = 0;
    while (*s && !isspace((unsigned char)*s)) {
        if (n < 31) out[n++] = *s;
        s++;
    }
    out[n] = 0;
    *p = s;
    return 1;
}

int rur_cheats_read_line(FILE *f, char line[RUR_CHEAT_LINE_MAX])
{
    if (!f || !fgets(line, RUR_CHEAT_LINE_MAX, f)) return 0;
    size_t len = strlen(line);
    if (len == RUR_CHEAT_LINE_MAX - 1 && line[len - 1] != '\n') {
        // Over-long line: keep its first 511 characters, drop the rest.
        int ch;
        while ((ch = fgetc(f)) != EOF && ch != '\n') {}
    }
    return 1;
}

int rur_cheats_parse_line(const char *line, rur_cheat_line *out)
{
    if (!line || !out) return 0;
    size_t len = strcspn(line, "#");
    if (len >= RUR_CHEAT_LINE_MAX) len = RUR_CHEAT_LINE_MAX - 1;
    char text[RUR_CHEAT_LINE_MAX];
    memcpy(text, line, len);
    text[len] = 0;

    const char *p = text;
    char w1[32], w2[32];
    if (!next_word(&p, w1)) return 0;
    out->enabled = 1;
    if (!strcmp(w1, "on") || !strcmp(w1, "ON") || !strcmp(w1, "off") || !strcmp(w1, "OFF")) {
        if (!next_word(&p, w2)) return 0;
        out->enabled = w1[1] == 'n' || w1[1] == 'N';
        memcpy(out->code, w2, sizeof w2);
    } else {
        memcpy(out->code, w1, sizeof w1);
    }
    while (*p && isspace((unsigned char)*p)) p++;
    size_t n = strlen(p);
    while (n && isspace((unsigned char)p[n - 1])) n--;
    memcpy(out->name, p, n);
    out->name[n] = 0;
    return 1;
}

// A stream (named by the player) that cannot be read is -1 with the
// message in error; a file is the program's own choice, and one that cannot
// be read is said and counts as no list.
static int cheats_apply(const char *path, bool stream, char *error, size_t error_size)
{
    rur_mod_clear_rom_read_overrides();
    if (!path || !*path) return 0;
    char why[1200];
    FILE *f = stream ? user_file_open_stream(path, USER_FILE_CHEATS, why, sizeof why)
                     : user_file_open(path, USER_FILE_CHEATS, why, sizeof why);
    if (!f && stream) {
        text_set_error(error, error_size, "%s", why);
        return -1;
    }
    if (!f) {
        // A missing list is no list; one that is there but unreadable is said.
        if (errno != ENOENT) fprintf(stderr, "[cheats] %s\n", why);
        return 0;
    }

    int applied = 0, game = 0;
    char line[RUR_CHEAT_LINE_MAX];
    while (rur_cheats_read_line(f, line)) {
        rur_cheat_line entry;
        if (!rur_cheats_parse_line(line, &entry) || !entry.enabled) continue;
        const char *code = entry.code;

        uint16_t address;
        uint8_t value, has_compare, compare;
        if (!rur_gg_decode(code, &address, &value, &has_compare, &compare)) {
            fprintf(stderr, "[cheats] ignoring '%s': not a Game Genie code\n", text_shown(code).c_str());
            continue;
        }
        if (!set_address(address, has_compare, compare, value)) {
            fprintf(stderr, "[cheats] '%s': too many codes\n", text_shown(code).c_str());
            continue;
        }
        int changes = changes_game_code(address, has_compare, compare);
        const char *suffix = changes ? " (game code)" : "";
        if (has_compare) printf("[cheats] %s: $%04X = %02X if %02X%s\n", code, address, value, compare, suffix);
        else printf("[cheats] %s: $%04X = %02X%s\n", code, address, value, suffix);
        applied++;
        if (changes) game++;
    }
    fclose(f);

    if (game > 0 && rur_run_native == 1) {
        rur_run_native = 0;
        s_forced_interp = 1;
        printf("[cheats] %d code(s) change game code: running on the interpreter\n", game);
    }
    return applied;
}

int rur_cheats_apply_file(const char *path) { return cheats_apply(path, false, nullptr, 0); }

int rur_cheats_apply_stream(const char *path, char *error, size_t error_size)
{
    return cheats_apply(path, true, error, error_size);
}
