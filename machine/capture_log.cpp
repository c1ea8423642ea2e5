// The capture log: the record keepers behind rur_ramview_interp (interpreted
// RAM instructions) and on_code_write (volatile stores), and the merge of
// the live records with an existing file, handed to the caller's writer.
// The live records keep, beside each count, how much of it is already in the
// file, so a second write in the same run adds only what is new.
#include "machine/capture_log.h"
#include "machine/ramview.h"
#include "machine/ring.h"
#include "machine/rur.h"
#include "base/user_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Ring tag under which rur_ramview_interp pushes each interpreted PC with its 1 KB block base.
enum { RING_RAM_INTERP = 20 };

struct capture_insn {
    uint8_t length;
    uint8_t bytes[3];
    uint32_t count;
    uint32_t written;   // part of count already in the file
};

// Records of one RAM-view index; store_insn doubles capacity from 2 and refuses 65536, so an index
// holds at most 32768 records.
struct capture_entry {
    uint16_t count, capacity;
    capture_insn *records;
};

// A copy of one group's memory plus a 1024-bit map of the offsets that ran as code while it
// matched; count and written work as in capture_insn.
struct capture_snapshot {
    uint8_t data[RUR_CAPTURE_SNAPSHOT];
    uint8_t pcs[128];
    uint32_t count;
    uint32_t written;
};

struct capture_group {
    uint32_t count, capacity;
    capture_snapshot *snapshots;
};

// One slot of an open-addressing table keyed by key, address and value together; used marks an
// occupied slot.
struct capture_volatile {
    uint32_t key;
    uint32_t count;
    uint16_t address;
    uint8_t value;
    uint8_t used;
    uint32_t written;
};

struct capture_store {
    capture_entry *entries;   // RUR_RAMVIEW_INDEXES
    capture_group groups[RUR_CAPTURE_GROUPS];
    capture_volatile *volatiles;
    uint32_t volatile_capacity, volatile_used;
    uint32_t dropped;
};

static uint8_t capturing;
static capture_store live;

// ---------------------------------------------------------------- helpers

int cpu6502_op_length(uint8_t op)
{
    // Length from the opcode alone, by its low two bits (cc) and bits 2-4 (mode): $AD is cc 1,
    // mode 3, so 3 bytes.
    switch (op) {
    case 0x00: return 2;   // BRK and its padding byte
    case 0x20: return 3;   // JSR
    case 0x40:
    case 0x60: return 1;   // RTI, RTS
    }
    unsigned cc = op & 3, mode = (op >> 2) & 7;
    if (cc == 2 && mode == 4) return 1;                       // JAM (x2, x=1,3,...)
    if (cc == 2 && mode == 0 && (op & 0x80) == 0) return 1;   // JAM $02-$62
    static const uint8_t by_mode[4][8] = {
        {2, 2, 1, 3, 2, 2, 1, 3},   // cc 0: immediate, zp, implied, abs, branch, zp,X, implied, abs,X
        {2, 2, 2, 3, 2, 2, 3, 3},   // cc 1: (zp,X), zp, #, abs, (zp),Y, zp,X, abs,Y, abs,X
        {2, 2, 1, 3, 1, 2, 1, 3},   // cc 2: #, zp, accumulator, abs, JAM, zp,X/Y, implied, abs,X/Y
        {2, 2, 2, 3, 2, 2, 3, 3},   // cc 3: as cc 1
    };
    return by_mode[cc][mode];
}

static uint32_t add_sat(uint32_t a, uint32_t b)
{
    uint64_t s = (uint64_t)a + b;
    return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)s;
}

// Groups 0 and 1 start at $0000 and $0400; from group 2 the base skips $0800-$5FFF, so group 2 is
// $6000 and group 3 is $6400.
static uint16_t group_base(uint32_t group) { return (uint16_t)(group < 2 ? group * 1024 : group * 1024 + 0x5800); }

static uint8_t peek(uint16_t address)
{
    uint8_t b = 0;
    // An address the debugger cannot read counts as 0.
    if (!rur_debug_peek(address, &b)) b = 0;
    return b;
}

// Zeroed afterwards so the store can be initialised again.
static void store_free(capture_store *s)
{
    if (s->entries) {
        for (uint32_t i = 0; i < RUR_RAMVIEW_INDEXES; i++) free(s->entries[i].records);
        free(s->entries);
    }
    for (capture_group &g : s->groups) free(g.snapshots);
    free(s->volatiles);
    memset(s, 0, sizeof *s);
}

static int store_init(capture_store *s)
{
    memset(s, 0, sizeof *s);
    // Only the per-index array is allocated up front; snapshots and the volatile table grow on
    // first use. 0 means that allocation failed.
    s->entries = (capture_entry *)calloc(RUR_RAMVIEW_INDEXES, sizeof(capture_entry));
    return s->entries != nullptr;
}

// ---------------------------------------------------------------- record keepers

static capture_insn *store_insn(capture_store *s, uint32_t index, const uint8_t *bytes, int n, uint32_t count)
{
    // Same length and bytes at this index add their counts; anything else appends a record. A
    // record that cannot be added is counted in dropped and gives null.
    capture_entry *e = &s->entries[index];
    for (uint32_t i = 0; i < e->count; i++) {
        capture_insn *r = &e->records[i];
        if (r->length == n && memcmp(r->bytes, bytes, (size_t)n) == 0) {
            r->count = add_sat(r->count, count);
            return r;
        }
    }
    if (e->count == e->capacity) {
        uint32_t capacity = e->capacity ? 2u * e->capacity : 2u;
        capture_insn *grown =
            capacity >= 65536 ? nullptr : (capture_insn *)realloc(e->records, capacity * sizeof(capture_insn));
        if (!grown) {
            s->dropped = add_sat(s->dropped, 1);
            return nullptr;
        }
        e->records = grown;
        e->capacity = (uint16_t)capacity;
    }
    capture_insn *r = &e->records[e->count++];
    // Clears unused byte slots and written, so a new record has nothing in the file yet.
    memset(r, 0, sizeof *r);
    r->length = (uint8_t)n;
    memcpy(r->bytes, bytes, (size_t)n);
    r->count = count;
    return r;
}

static capture_snapshot *store_group_pc(capture_store *s, uint32_t group, uint16_t pc, const uint8_t *image,
                                        const uint8_t *bytes, int n, uint32_t count)
{
    capture_group *g = &s->groups[group];
    // Offset of pc in the group; pcs uses bit (pc & 7), equal to (pos & 7) because every group
    // base is a multiple of 1024.
    uint32_t pos = (uint16_t)(pc - group_base(group));
    int length = n;
    int32_t index = rur_ramview_index(pc);
    if (index >= 0) {
        const capture_entry *e = &s->entries[index];
        uint32_t same_opcode = 0;
        for (uint32_t i = 0; i < e->count; i++) same_opcode += e->records[i].bytes[0] == bytes[0];
        if (same_opcode >= 2) length = 1;   // records at one address differ only when the operands vary
    }
    // Searches newest first and reuses the first snapshot whose bytes at this offset equal the
    // instruction, so code reloaded with the same bytes shares one snapshot.
    for (uint32_t i = g->count; i-- > 0;) {
        capture_snapshot *sn = &g->snapshots[i];
        if (pos + (uint32_t)length <= RUR_CAPTURE_SNAPSHOT && memcmp(&sn->data[pos], bytes, (size_t)length) == 0) {
            sn->pcs[pos >> 3] |= (uint8_t)(1u << (pc & 7));
            sn->count = add_sat(sn->count, count);
            return sn;
        }
    }
    // A group keeps at most RUR_CAPTURE_MAX_SNAPSHOTS images; later ones are only counted as
    // dropped.
    if (g->count >= RUR_CAPTURE_MAX_SNAPSHOTS) {
        s->dropped = add_sat(s->dropped, 1);
        return nullptr;
    }
    if (g->count == g->capacity) {
        uint32_t capacity = g->capacity ? 2u * g->capacity : 2u;
        capture_snapshot *grown = (capture_snapshot *)realloc(g->snapshots, capacity * sizeof(capture_snapshot));
        if (!grown) {
            s->dropped = add_sat(s->dropped, 1);
            return nullptr;
        }
        g->snapshots = grown;
        g->capacity = capacity;
    }
    capture_snapshot *sn = &g->snapshots[g->count++];
    memset(sn, 0, sizeof *sn);
    // An image from a merged file is copied; otherwise the group's current memory is read through
    // peek.
    if (image) {
        memcpy(sn->data, image, RUR_CAPTURE_SNAPSHOT);
    } else {
        uint16_t base = group_base(group);
        for (uint32_t i = 0; i < RUR_CAPTURE_SNAPSHOT; i++) sn->data[i] = peek((uint16_t)(base + i));
    }
    sn->pcs[pos >> 3] = (uint8_t)(1u << (pc & 7));
    sn->count = count;
    return sn;
}

static uint32_t volatile_slot(uint16_t address, uint8_t value, uint32_t key, uint32_t mask)
{
    // mask is capacity - 1, so capacity must stay a power of two: it starts at 1024 and doubles.
    return ((uint32_t)address * 0x9E3779B1u ^ (uint32_t)value * 0x9E37u ^ key) & mask;
}

static capture_volatile *store_volatile(capture_store *s, uint16_t address, uint8_t value, uint32_t key, uint32_t count)
{
    // Grows before the table is over half full: with 1024 slots the 513th entry first rehashes
    // into 2048, so a probe always finds a free slot.
    if (s->volatile_capacity < 2 * s->volatile_used + 2) {
        uint32_t capacity = s->volatile_capacity ? 2 * s->volatile_capacity : 1024;
        capture_volatile *table = (capture_volatile *)calloc(capacity, sizeof(capture_volatile));
        if (!table) {
            s->dropped = add_sat(s->dropped, 1);
            return nullptr;
        }
        for (uint32_t i = 0; i < s->volatile_capacity; i++) {
            const capture_volatile *old = &s->volatiles[i];
            if (!old->used) continue;
            uint32_t h = volatile_slot(old->address, old->value, old->key, capacity - 1);
            while (table[h].used) h = (h + 1) & (capacity - 1);
            table[h] = *old;
        }
        free(s->volatiles);
        s->volatiles = table;
        s->volatile_capacity = capacity;
    }
    uint32_t mask = s->volatile_capacity - 1;
    // Linear probe from the hash: a free slot takes a new entry, and the same key, address and
    // value add to the existing count.
    for (uint32_t h = volatile_slot(address, value, key, mask);; h = (h + 1) & mask) {
        capture_volatile *slot = &s->volatiles[h];
        if (!slot->used) {
            slot->used = 1;
            slot->key = key;
            slot->address = address;
            slot->value = value;
            slot->count = count;
            slot->written = 0;
            s->volatile_used++;
            return slot;
        }
        if (slot->key == key && slot->address == address && slot->value == value) {
            slot->count = add_sat(slot->count, count);
            return slot;
        }
    }
}

void add_insn(uint32_t index, const uint8_t *bytes, int n, uint32_t count)
{
    // Ignored until rur_ramview_capture_start has allocated live.entries, and for an index out of
    // range.
    if (live.entries && index < RUR_RAMVIEW_INDEXES) store_insn(&live, index, bytes, n, count);
}

void add_group_pc(uint32_t group, uint16_t pc, const uint8_t *image, const uint8_t *bytes, int n, uint32_t count)
{
    if (live.entries && group < RUR_CAPTURE_GROUPS) store_group_pc(&live, group, pc, image, bytes, n, count);
}

void add_volatile(uint16_t address, uint8_t value, uint32_t key, uint32_t count)
{
    if (live.entries) store_volatile(&live, address, value, key, count);
}

// ---------------------------------------------------------------- live capture

void rur_ramview_capture_start(void)
{
    // A repeated start keeps the records; if allocation fails capturing stays 0 and a later call
    // tries again.
    if (capturing) return;
    if (store_init(&live)) capturing = 1;
}

uint8_t rur_ramview_capturing(void) { return capturing; }

void rur_ramview_interp(uint16_t pc)
{
    // Statistics and the ring are updated for each interpreted PC, even when not capturing.
    rur_ramview_stats.ram_interpreted++;
    rur_ring_push(RING_RAM_INTERP, pc, pc & 0xFC00u);
    // PCs in the stack page $0100-$01FF are not captured.
    if (!capturing || (pc >= 0x0100 && pc <= 0x01FF)) return;
    int32_t index = rur_ramview_index(pc);
    if (index < 0) return;
    uint8_t bytes[3] = {peek(pc), 0, 0};
    int n = cpu6502_op_length(bytes[0]);
    for (int i = 1; i < n; i++) bytes[i] = peek((uint16_t)(pc + i));
    add_insn((uint32_t)index, bytes, n, 1);
    // Each 1024 view indexes form one snapshot group; a null image makes store_group_pc copy
    // current memory.
    add_group_pc((uint32_t)index >> 10, pc, nullptr, bytes, n, 1);
}

// ---------------------------------------------------------------- merging

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses "insn ADDR BYTES COUNT"; n is the digit count halved, so 2-7 hex digits give 1-3 bytes. A
// line failing any check is skipped.
static void merge_insn(capture_store *s, const char *line)
{
    unsigned address = 0, count = 0;
    char text[16];
    if (sscanf(line, "insn %x %15s %u", &address, text, &count) != 3) return;
    if (address > 0xFFFF) return;
    int32_t index = rur_ramview_index((uint16_t)address);
    size_t length = strlen(text);
    if (index < 0 || length < 2 || length > 7) return;
    uint8_t bytes[3];
    int n = (int)(length / 2);
    for (int i = 0; i < n; i++) {
        int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return;
        bytes[i] = (uint8_t)(hi << 4 | lo);
    }
    // Adds to any record with the same bytes at this index, so file and live counts are summed.
    store_insn(s, (uint32_t)index, bytes, n, count);
}

static void merge_volatile(capture_store *s, const char *line)
{
    unsigned address = 0, value = 0, key = 0, count = 0;
    if (sscanf(line, "volatile %x %x %x %u", &address, &value, &key, &count) != 4) return;
    if (address > 0xFFFF || value > 0xFF) return;
    store_volatile(s, (uint16_t)address, (uint8_t)value, key, count);
}

// A "data " line of exactly 2,052 hex digits; 1 with the image filled.
static int parse_data(const char *line, uint8_t *image)
{
    if (strncmp(line, "data ", 5) != 0) return 0;
    const char *hex = line + 5;
    if (strlen(hex) != 2 * RUR_CAPTURE_SNAPSHOT) return 0;
    for (uint32_t i = 0; i < RUR_CAPTURE_SNAPSHOT; i++) {
        int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return 0;
        image[i] = (uint8_t)(hi << 4 | lo);
    }
    return 1;
}

// Parses "code BASE HASH COUNT PCS"; %n marks where the comma list of PCs starts, and HASH is only
// read past.
static void merge_code(capture_store *s, const char *line, const uint8_t *image)
{
    unsigned base = 0, count = 0;
    char hash[16];
    int at = -1;
    if (sscanf(line, "code %x %15s %u %n", &base, hash, &count, &at) < 3 || at < 0) return;
    if (base > 0xFFFF) return;
    int32_t index = rur_ramview_index((uint16_t)base);
    // index & 1023 being zero means BASE is the first address of a view group.
    if (index < 0 || (index & 1023) != 0) return;
    uint32_t c = count;
    const char *p = line + at;
    while (*p) {
        char *end = nullptr;
        errno = 0;
        unsigned long pc = strtoul(p, &end, 16);
        if (end == p || errno) break;
        if (pc >= base && pc - base < 1024) {
            uint32_t off = (uint32_t)(pc - base);
            store_group_pc(s, (uint32_t)index >> 10, (uint16_t)pc, image, &image[off], cpu6502_op_length(image[off]),
                           c);
            // The line's count goes to the first PC in range only; later PCs add 0 and just set
            // their bits in the pcs map.
            c = 0;
        }
        p = end;
        // The list ends at the first character after a number that is not a comma.
        if (*p != ',') break;
        p++;
    }
}

// Splits the text into lines (LF ends a line, CR is dropped) in place;
// returns the number of lines, pointers in *out (allocated).
static size_t split_lines(char *text, size_t size, char ***out)
{
    size_t n = 0, cap = 0;
    char **lines = nullptr;
    size_t start = 0;
    // Runs to i == size so a last line without LF still counts; writing text[size] relies on the
    // NUL that read_file promises.
    for (size_t i = 0; i <= size; i++) {
        if (i < size && text[i] != '\n') continue;
        if (i == size && i == start) break;   // no last line without LF
        text[i] = 0;
        // Drop CR characters.
        size_t w = start;
        for (size_t r = start; r < i; r++)
            if (text[r] != '\r') text[w++] = text[r];
        text[w] = 0;
        if (n == cap) {
            cap = cap ? 2 * cap : 256;
            char **grown = (char **)realloc(lines, cap * sizeof(char *));
            if (!grown) {
                free(lines);
                *out = nullptr;
                // (size_t)-1 reports allocation failure; merge_file then merges nothing.
                return (size_t)-1;
            }
            lines = grown;
        }
        lines[n++] = &text[start];
        start = i + 1;
    }
    *out = lines;
    return n;
}

// Reads the whole file; 1 with *text (NUL-terminated) and *size, 1 with
// *text null when it does not exist, 0 when it exists but cannot be read.
static int read_file(const char *path, char **text, size_t *size)
{
    if (user_file_read(path, USER_FILE_LOG, text, size, nullptr, 0)) return 1;
    // A failed read counts as success only when the file does not exist, so a first write starts
    // from the live records alone.
    return errno == ENOENT;
}

static void merge_file(capture_store *s, char *text, size_t size)
{
    char **lines = nullptr;
    size_t n = split_lines(text, size, &lines);
    if (n == (size_t)-1) return;
    // Reused for every code/data pair; parse_data fills all RUR_CAPTURE_SNAPSHOT bytes before
    // merge_code reads them.
    static uint8_t image[RUR_CAPTURE_SNAPSHOT];
    for (size_t i = 0; i < n; i++) {
        const char *line = lines[i];
        if (strncmp(line, "insn", 4) == 0) {
            merge_insn(s, line);
        } else if (strncmp(line, "volatile", 8) == 0) {
            merge_volatile(s, line);
        } else if (strncmp(line, "code", 4) == 0) {
            // A code line is merged only with a valid data line right after it.
            if (i + 1 < n && strncmp(lines[i + 1], "data ", 5) == 0) {
                if (parse_data(lines[i + 1], image)) merge_code(s, line, image);
                i++;   // the data line is used or dropped with its code line
            }
            // Without a data line the next line is handled in turn.
        }
    }
    free(lines);
}

// ---------------------------------------------------------------- writing

struct text_buffer {
    char *data;
    size_t size, capacity;
    int failed;
};

static void put(text_buffer *b, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// A call with no buffer only measures. Text is kept when size + n stays below capacity, leaving
// room for the NUL; else capacity grows from 65536 by doubling and the format runs again: size
// 65530 with n 10 grows to 131072.
static void put(text_buffer *b, const char *fmt, ...)
{
    if (b->failed) return;
    for (;;) {
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(b->data ? b->data + b->size : nullptr, b->data ? b->capacity - b->size : 0, fmt, ap);
        va_end(ap);
        if (n < 0) {
            // Failure is sticky: later puts do nothing and the caller skips the writer.
            b->failed = 1;
            return;
        }
        if (b->data && b->size + (size_t)n < b->capacity) {
            b->size += (size_t)n;
            return;
        }
        size_t capacity = b->capacity ? b->capacity : 65536;
        while (capacity <= b->size + (size_t)n) capacity *= 2;
        char *grown = (char *)realloc(b->data, capacity);
        if (!grown) {
            b->failed = 1;
            return;
        }
        b->data = grown;
        b->capacity = capacity;
    }
}

static void put_hex(text_buffer *b, const uint8_t *data, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    if (b->failed) return;
    // Reserves two digits per byte plus the NUL, then writes straight into the buffer.
    if (b->size + 2 * n + 1 > b->capacity) {
        size_t capacity = b->capacity ? b->capacity : 65536;
        while (capacity < b->size + 2 * n + 1) capacity *= 2;
        char *grown = (char *)realloc(b->data, capacity);
        if (!grown) {
            b->failed = 1;
            return;
        }
        b->data = grown;
        b->capacity = capacity;
    }
    for (size_t i = 0; i < n; i++) {
        b->data[b->size++] = digits[data[i] >> 4];
        b->data[b->size++] = digits[data[i] & 15];
    }
    b->data[b->size] = 0;
}

static uint32_t fnv1a(const uint8_t *data, size_t n)
{
    // 32-bit FNV-1a of the snapshot image, written as the code line's HASH.
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < n; i++) h = (h ^ data[i]) * 0x01000193u;
    return h;
}

// Writes header comments, insn lines by view index, a code and data line per snapshot, volatile
// lines in hash-table order and a note on dropped captures; returns the number of insn lines.
static int64_t format_store(text_buffer *b, const capture_store *s, const char *name)
{
    put(b, "# RAM code that ran on the interpreter with no compiled view (cycle backend).\n");
    put(b, "# Written by %s --capture-log (merged across runs); game.toml [game] cycle_capture_file.\n",
        name ? name : "rur_interp");
    put(b, "# insn ADDR BYTES COUNT | code ADDR HASH COUNT PCS + data HEX (1026 bytes) | volatile ADDR VALUE IMAGE "
           "COUNT\n");
    int64_t insns = 0;
    for (uint32_t k = 0; k < RUR_RAMVIEW_INDEXES; k++) {
        const capture_entry *e = &s->entries[k];
        for (uint32_t i = 0; i < e->count; i++) {
            const capture_insn *r = &e->records[i];
            put(b, "insn %04X ", rur_ramview_address(k));
            put_hex(b, r->bytes, r->length);
            put(b, " %u\n", r->count);
            insns++;
        }
    }
    for (uint32_t g = 0; g < RUR_CAPTURE_GROUPS; g++) {
        const capture_group *gr = &s->groups[g];
        uint16_t base = group_base(g);
        for (uint32_t i = 0; i < gr->count; i++) {
            const capture_snapshot *sn = &gr->snapshots[i];
            put(b, "code %04X %08X %u ", base, fnv1a(sn->data, RUR_CAPTURE_SNAPSHOT), sn->count);
            int first = 1;
            // The pcs map becomes an ascending comma list of absolute addresses.
            for (uint32_t pos = 0; pos < 1024; pos++) {
                if (!(sn->pcs[pos >> 3] & (1u << (pos & 7)))) continue;
                put(b, first ? "%04X" : ",%04X", (uint16_t)(base + pos));
                first = 0;
            }
            put(b, "\ndata ");
            put_hex(b, sn->data, RUR_CAPTURE_SNAPSHOT);
            put(b, "\n");
        }
    }
    for (uint32_t i = 0; i < s->volatile_capacity; i++) {
        const capture_volatile *v = &s->volatiles[i];
        if (v->used) put(b, "volatile %04X %02X %08X %u\n", v->address, v->value, v->key, v->count);
    }
    if (s->dropped) put(b, "# %u captures dropped (too many snapshots of one chunk)\n", s->dropped);
    return insns;
}

// The live records' counts not yet in the file, in live order.
static void copy_unwritten(capture_store *to, const capture_store *from)
{
    // Instructions and volatiles go through the store functions and merge with equal records;
    // snapshots are appended as they stand, with only their unwritten count.
    for (uint32_t k = 0; k < RUR_RAMVIEW_INDEXES; k++) {
        const capture_entry *e = &from->entries[k];
        for (uint32_t i = 0; i < e->count; i++) {
            const capture_insn *r = &e->records[i];
            if (r->count > r->written) store_insn(to, k, r->bytes, r->length, r->count - r->written);
        }
    }
    for (uint32_t g = 0; g < RUR_CAPTURE_GROUPS; g++) {
        const capture_group *gr = &from->groups[g];
        capture_group *tg = &to->groups[g];
        for (uint32_t i = 0; i < gr->count; i++) {
            const capture_snapshot *sn = &gr->snapshots[i];
            if (sn->count <= sn->written) continue;
            if (tg->count == tg->capacity) {
                uint32_t capacity = tg->capacity ? 2u * tg->capacity : 2u;
                capture_snapshot *grown = (capture_snapshot *)realloc(tg->snapshots, capacity * sizeof *grown);
                if (!grown) {
                    to->dropped = add_sat(to->dropped, 1);
                    continue;
                }
                tg->snapshots = grown;
                tg->capacity = capacity;
            }
            capture_snapshot *copy = &tg->snapshots[tg->count++];
            *copy = *sn;
            copy->count = sn->count - sn->written;
            copy->written = 0;
        }
    }
    for (uint32_t i = 0; i < from->volatile_capacity; i++) {
        const capture_volatile *v = &from->volatiles[i];
        if (v->used && v->count > v->written) store_volatile(to, v->address, v->value, v->key, v->count - v->written);
    }
    to->dropped = add_sat(to->dropped, from->dropped);   // the run's losses, reported with every write
}

static void mark_written(capture_store *s)
{
    // Called only after a successful write, so the next write adds only what was counted since;
    // unused volatile slots hold count 0.
    for (uint32_t k = 0; k < RUR_RAMVIEW_INDEXES; k++)
        for (uint32_t i = 0; i < s->entries[k].count; i++)
            s->entries[k].records[i].written = s->entries[k].records[i].count;
    for (capture_group &g : s->groups)
        for (uint32_t i = 0; i < g.count; i++) g.snapshots[i].written = g.snapshots[i].count;
    for (uint32_t i = 0; i < s->volatile_capacity; i++) s->volatiles[i].written = s->volatiles[i].count;
}

int64_t rur_ramview_capture_write_through(const char *path, const char *name, rur_capture_writer write, void *user)
{
    if (!capturing || !path) return -1;
    char *old = nullptr;
    size_t old_size = 0;
    // An existing file that cannot be read is left unchanged rather than replaced by the live
    // records alone.
    if (!read_file(path, &old, &old_size)) {
        fprintf(stderr, "[capture] cannot read %s: %s; left unchanged\n", path, user_file_reason(errno));
        return -1;
    }
    capture_store merged;
    if (!store_init(&merged)) {
        free(old);
        return -1;
    }
    // Only unwritten counts are taken since the file holds the rest; live records go in first, so
    // they come before the file's in each index and group.
    copy_unwritten(&merged, &live);
    if (old) merge_file(&merged, old, old_size);
    free(old);

    text_buffer b = {};
    int64_t insns = format_store(&b, &merged, name);
    store_free(&merged);
    // The writer returns non-zero on success; a failed buffer skips it.
    int ok = b.failed ? 0 : write(path, b.data, b.size, user);
    free(b.data);
    if (!ok) return -1;
    // Left pending when writing fails, so the next attempt writes the same counts again.
    mark_written(&live);
    return insns;
}
