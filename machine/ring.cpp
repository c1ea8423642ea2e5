// The event ring: storage, per-kind totals, folding of repeated events and
// the text dump. Pushes come from inside the CPU cycle protocol and from
// host code between frames, all on the emulation thread.
#include "machine/ring.h"
#include "machine/hw.h"

#include <cstdlib>
#include <string>

// Frame number stamped on each event; rur_ring_reset sets it to 0 and the frame runner adds one at
// each frame's end.
uint32_t rur_ring_frame;
// While non-zero, pushes return before anything is counted, so the per-kind totals skip muted
// events too.
uint8_t rur_ring_muted;

// Slots are indexed by the event's running number masked with RUR_RING_CAPACITY - 1, which works
// only because the capacity is a power of two. If calloc fails, pushes still count kind totals but
// store nothing, and the next push retries the allocation.
static rur_ring_event *ring_events;   // allocated at the first push
// Running number of stored events: it grows by one per stored event, never per folded repeat, and
// is never masked, so indices stay unique after wrap-around.
static uint64_t ring_total;           // events recorded since the last reset
// Counts every accepted push, folded repeats included, so a total can exceed the number of stored
// events.
static uint64_t ring_kind_totals[RUR_RING_KINDS];
// Non-null means an exit dump is still pending. Clearing it is what keeps the dump to one write.
static std::string *exit_path;   // RUR_RING_DUMP_VARIABLE, once registered
static rur_ring_writer exit_writer;
static void *exit_user;

// Indexed by kind; the entry count must stay equal to RUR_RING_KINDS.
static const char *const ring_kind_names[RUR_RING_KINDS] = {
    "none",       "fds.read",  "fds.write",  "fds.irq",     "fds.ack",      "fds.byte",  "fds.motor",
    "fds.rewind", "fds.ready", "fds.end",    "fds.side",    "fds.crc",      "fds.wrun",  "fds.wblock",
    "fds.save",   "fds.load",  "view.valid", "view.reject", "view.invalid", "view.exit", "ram.interp",
    "view.frame", "fds.env",   "fds.audio",  "fds.idreq",   "fds.idbytes",  "fds.span",  "fds.hle",
    "mod.hook",   "mod.call",  "mod.fail",   "state",       "video",
};

// Stored events are left in place but become unreachable, because rur_ring_get, the dump and the
// fold check all go through ring_total.
void rur_ring_reset(void)
{
    ring_total = 0;
    for (uint64_t &t : ring_kind_totals) t = 0;
    rur_ring_frame = 0;
}

// Out-of-range kinds are dropped before any counting.
void rur_ring_push(uint16_t kind, uint16_t a, uint32_t b)
{
    if (kind >= RUR_RING_KINDS || rur_ring_muted) return;
    ring_kind_totals[kind]++;
    if (!ring_events) {
        ring_events = (rur_ring_event *)std::calloc(RUR_RING_CAPACITY, sizeof(rur_ring_event));
        if (!ring_events) return;
    }
    // Kinds 1, 20 and 22 fold into the newest event within one frame. Kind 1 needs equal a and b,
    // while kinds 20 and 22 need only equal a. The newest b is kept and extra counts the repeats.
    // Example: kind 20 pushed three times at pc $0300 with chunks 1, 2 and 3 gives one event with
    // b=3 and extra=2, which the dump prints as x3.
    if ((kind == 1 || kind == 20 || kind == 22) && ring_total > 0) {
        rur_ring_event *last = &ring_events[(ring_total - 1) & (RUR_RING_CAPACITY - 1)];
        if (last->kind == kind && (kind == 20 || last->a == a) && (kind == 22 || last->b == b) &&
            last->frame == rur_ring_frame && last->extra != 0xFFFFFFFFu) {
            last->b = b;
            last->extra++;
            return;
        }
    }
    // Once the ring is full, this overwrites the oldest event, the one at ring_total -
    // RUR_RING_CAPACITY.
    rur_ring_event *e = &ring_events[ring_total & (RUR_RING_CAPACITY - 1)];
    e->cycle = hw_cycles_now();
    e->frame = rur_ring_frame;
    e->kind = kind;
    e->a = a;
    e->b = b;
    e->extra = 0;
    ring_total++;
}

// Stores a length in extra on the event just pushed. The kind check leaves the previous event
// alone when push dropped an out-of-range kind.
void rur_ring_push_len(uint16_t kind, uint16_t a, uint32_t b, uint32_t extra)
{
    if (rur_ring_muted) return;
    rur_ring_push(kind, a, b);
    if (!ring_events || ring_total == 0) return;
    rur_ring_event *last = &ring_events[(ring_total - 1) & (RUR_RING_CAPACITY - 1)];
    if (last->kind == kind) last->extra = extra;
}

uint64_t rur_ring_total(void) { return ring_total; }

// Example: after 0x100005 stored events the oldest still held is index 5.
uint64_t rur_ring_oldest(void) { return ring_total >= RUR_RING_CAPACITY ? ring_total - RUR_RING_CAPACITY : 0; }

uint64_t rur_ring_kind_total(uint32_t kind) { return kind < RUR_RING_KINDS ? ring_kind_totals[kind] : 0; }

// Returns 0 for indices already overwritten, not yet written, or when nothing was ever allocated.
int rur_ring_get(uint64_t index, rur_ring_event *out)
{
    if (!ring_events || index < rur_ring_oldest() || index >= ring_total) return 0;
    *out = ring_events[index & (RUR_RING_CAPACITY - 1)];
    return 1;
}

const char *rur_ring_kind_name(uint32_t kind) { return kind < RUR_RING_KINDS ? ring_kind_names[kind] : "?"; }

// Kinds whose extra field is a length or third value rather than a count
// of folded repeats.
static int ring_extra_is_value(uint32_t kind) { return (kind >= 12 && kind <= 15) || (kind >= 24 && kind <= 32); }

// Decodes a, b and extra per kind. Several kinds pack fields into bits; for example, kind 5 keeps
// the position in b's low 24 bits, the byte in b's top byte and flags in a's low six bits.
static void ring_dump_detail(FILE *f, const rur_ring_event *e)
{
    unsigned a = e->a, b = e->b, x = e->extra;
    switch (e->kind) {
    case 1:
    case 2: std::fprintf(f, "%04X %02X", a, b & 0xFF); break;
    case 3: std::fprintf(f, "%s%s", (b & 1) ? "timer" : "", (b & 2) ? "disk" : ""); break;
    case 4: std::fprintf(f, "%04X cleared=%s%s", a, (b & 1) ? "timer " : "", (b & 2) ? "disk" : ""); break;
    case 5:
        std::fprintf(f, "pos=%u %s=%02X%s%s%s%s%s", b & 0xFFFFFF, (a & 1) ? "wrote" : "read", b >> 24,
                     (a & 2) ? " gap-end" : "", (a & 4) ? " transfer" : "", (a & 8) ? " irq" : "",
                     (a & 16) ? " crc" : "", (a & 32) ? " stored" : "");
        break;
    case 6: std::fprintf(f, "%s%s", b ? "on" : "off", a ? " (end of side)" : ""); break;
    case 7: std::fprintf(f, "delay=%u", b); break;
    case 8: std::fprintf(f, "pos=%u", b); break;
    case 9: std::fprintf(f, "length=%u", b); break;
    case 10:
        if (b == 255) std::fprintf(f, "ejected");
        else std::fprintf(f, "side %u inserted", b);
        std::fprintf(f, "%s", a == 2 ? " (hle)" : a == 1 ? " (power-on)" : "");
        break;
    case 11: std::fprintf(f, "%s acc=%04X", a ? "bad" : "good", b & 0xFFFF); break;
    case 12: std::fprintf(f, "side=%u from=%u stored=%u changed=%u", b >> 24, b & 0xFFFFFF, x, a); break;
    case 13: std::fprintf(f, "side=%u code=%u mark=%u length=%u", a >> 8, a & 0xFF, b, x); break;
    case 14: {
        static const char *const reasons[] = {"?", "idle", "eject", "exit", "timeout"};
        // For kind 14, bit 0 of a is the saved flag and the remaining bits index the reason table;
        // an index past the table prints "?".
        unsigned r = a >> 1;
        std::fprintf(f, "%s (%s) sides=%u bytes=%u", (a & 1) ? "saved" : "FAILED", r < 5 ? reasons[r] : "?", b, x);
        break;
    }
    case 15: std::fprintf(f, "%s sides=%u bytes=%u", a ? "mesen-ips" : "save-file", b, x); break;
    case 16:
    case 17:
    case 19: std::fprintf(f, "pc=%04X view=%u", a, b); break;
    case 18: std::fprintf(f, "store=%04X view=%u", a, b); break;
    case 20: std::fprintf(f, "pc=%04X chunk=%04X", a, b); break;
    case 21: std::fprintf(f, "entries=%u validated=%u", b, a); break;
    case 22: std::fprintf(f, "%s gain=%u", a ? "mod" : "volume", b); break;
    case 23: std::fprintf(f, "wave_steps=%u mod_steps=%u", b, a); break;
    case 24:
        std::fprintf(f, "id@%04X matches=%X drive=", a, b);
        if (x == 255) std::fprintf(f, "empty");
        else std::fprintf(f, "%u", x);
        break;
    case 25:
        // Kind 25 carries ten bytes, four in b, four in extra and two in a, each printed low byte
        // first.
        std::fprintf(f, "id=%02X %02X %02X %02X %02X %02X %02X %02X %02X %02X", b & 0xFF, (b >> 8) & 0xFF,
                     (b >> 16) & 0xFF, b >> 24, x & 0xFF, (x >> 8) & 0xFF, (x >> 16) & 0xFF, x >> 24, a & 0xFF, a >> 8);
        break;
    case 26:
        std::fprintf(f, "first=%u frames=%u load_frames=%u%s", b, x, a & 0x7FFF, (a & 0x8000) ? " fast" : "");
        break;
    case 27:
        switch (a) {
        case 1: std::fprintf(f, "config auto_swap=%u fast_load=%u id_check=%04X", b & 1, (b >> 1) & 1, x); break;
        case 2: std::fprintf(f, "keep side=%u matches=%X", b, x); break;
        case 3: std::fprintf(f, "swap side=%u matches=%X", b, x); break;
        case 4: std::fprintf(f, "ambiguous matches=%X drive=%u", b, x); break;
        case 5: std::fprintf(f, "nomatch drive=%u", x); break;
        case 6: std::fprintf(f, "wait put_back=%u poll_frames=%u", b, x); break;
        case 7: std::fprintf(f, "eject side=%u hold=%u", b, x); break;
        case 8: std::fprintf(f, "insert side=%u round=%u", b, x); break;
        case 9: std::fprintf(f, "cancel side=%u step=%u", b, x); break;
        default: std::fprintf(f, "code=%u value=%u length=%u", a, b, x); break;
        }
        break;
    case 28: std::fprintf(f, "site=%u pc=%04X fired=%u handled=%u", b & 0xFFFF, a, x, b >> 16); break;
    case 29: std::fprintf(f, "routine=%04X calls=%u instructions=%u", a, b, x); break;
    case 30: {
        const char *why = b == 1 ? "budget" : b == 2 ? "stack" : b == 3 ? "jam" : "?";
        std::fprintf(f, "routine=%04X %s instructions=%u", a, why, x);
        break;
    }
    case 31: {
        const char *what = a == 0 ? "save" : a == 1 ? "load" : a == 2 ? "refused" : "?";
        std::fprintf(f, "%s frame=%u bytes=%u", what, b, x);
        break;
    }
    case 32: std::fprintf(f, "width=%u mode=%u drawable=%u", a, b, x); break;
    default: std::fprintf(f, "addr=%04X value=%08X", a, b); break;
    }
}

// The header and totals are printed even when nothing is stored. Events are then filtered by
// frame, inclusive at both ends.
void rur_ring_dump(FILE *f, uint32_t first_frame, uint32_t last_frame)
{
    uint64_t oldest = rur_ring_oldest();
    std::fprintf(f, "# rur event ring: %llu events recorded, %llu held (oldest index %llu), capacity %u\n",
                 (unsigned long long)ring_total, (unsigned long long)(ring_total - oldest), (unsigned long long)oldest,
                 RUR_RING_CAPACITY);
    std::fprintf(f, "# totals since power-on (repeats included):");
    for (uint32_t k = 1; k < RUR_RING_KINDS; k++)
        if (ring_kind_totals[k])
            std::fprintf(f, " %s=%llu", ring_kind_names[k], (unsigned long long)ring_kind_totals[k]);
    std::fprintf(f, "\n# index frame cycle kind detail [xN folded repeats]\n");
    if (!ring_events) return;
    for (uint64_t i = oldest; i < ring_total; i++) {
        const rur_ring_event *e = &ring_events[i & (RUR_RING_CAPACITY - 1)];
        if (e->frame < first_frame || e->frame > last_frame) continue;
        std::fprintf(f, "%llu %u %llu %s ", (unsigned long long)i, e->frame, (unsigned long long)e->cycle,
                     rur_ring_kind_name(e->kind));
        ring_dump_detail(f, e);
        // Only repeat counts are printed, as extra + 1; value kinds already showed extra in their
        // detail.
        if (e->extra != 0 && !ring_extra_is_value(e->kind)) std::fprintf(f, " x%u", e->extra + 1);
        std::fputc('\n', f);
    }
}

// The path is taken and cleared before writing, so a later call, such as the atexit handler after
// an explicit call, returns 1 and writes nothing.
int rur_ring_dump_exit(void)
{
    if (!exit_path) return 1;
    std::string path = *exit_path;
    delete exit_path;
    exit_path = nullptr;
    char *text = nullptr;
    size_t size = 0;
    // Builds the whole text in memory so the writer receives it in one piece.
    FILE *f = open_memstream(&text, &size);
    if (!f) return 0;
    rur_ring_dump(f, 0, 0xFFFFFFFFu);
    // text and size are valid only after fclose, so the writer is called only if fclose succeeds.
    int ok = std::fclose(f) == 0 ? exit_writer(path.c_str(), text, size, exit_user) : 0;
    // The memstream buffer belongs to the caller and is freed whether or not the write succeeded.
    std::free(text);
    return ok;
}

const char *rur_ring_dump_exit_path(void) { return exit_path ? exit_path->c_str() : nullptr; }

void rur_ring_dump_exit_drop(void)
{
    delete exit_path;
    exit_path = nullptr;
}

// Adapts rur_ring_dump_exit to atexit, discarding its result.
static void dump_at_exit(void) { rur_ring_dump_exit(); }

void rur_ring_dump_at_exit_from_env(rur_ring_writer write, void *user)
{
    const char *path = std::getenv(RUR_RING_DUMP_VARIABLE);
    // Does nothing when the variable is unset or empty, when a dump is already pending, or when
    // there is no writer.
    if (!path || !*path || exit_path || !write) return;
    exit_path = new std::string(path);
    exit_writer = write;
    exit_user = user;
    // Each successful registration adds another handler. A handler that finds no pending path
    // returns without writing.
    std::atexit(dump_at_exit);
}
