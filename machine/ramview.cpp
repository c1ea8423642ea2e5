// RAM-code views at run time: power-on indexes the build's view records by
// entry address and by fixed byte, rur_ramview_find validates a view when
// execution arrives at one of its entries, on_code_write (the bus's
// hw_code_write hook) sends views whose bytes change back to checking, and
// rur_ramview_run runs valid views for the dispatcher.  Snapshots and save
// states read and reset the per-view states.
#include "machine/ramview.h"
#include "machine/capture_log.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/hooks.h"
#include "machine/hw.h"
#include "machine/ring.h"
#include "translated/views.h"

#include <cstdlib>
#include <cstring>

// Ring event kinds: validation, rejection on mismatched bytes, a valid view dirtied by a write, a
// run that ended dirty, and a per-frame summary.
enum {
    RING_VIEW_VALID = 16,
    RING_VIEW_REJECT = 17,
    RING_VIEW_INVALID = 18,
    RING_VIEW_EXIT = 19,
    RING_VIEW_FRAME = 21,
};

rur_ramview_stats_t rur_ramview_stats;
// Set by on_code_write when a valid view's byte is written; rur_ramview_run clears it before each
// view and checks it afterwards.
uint8_t rur_ram_code_dirty;
const rur_ram_view *const *rur_ramview_views = rur_native_ram_views;
uint32_t rur_ramview_view_count = rur_native_ram_view_count;

// The runtime table, built at power-on.
static struct {
    uint8_t built;     // power-on has built the table
    uint8_t fds;       // disk-system mode
    uint32_t usable;   // views that passed the power-on checks
    uint32_t frame_validations;
    uint32_t frame_runs;
    uint32_t view_count;      // build views
    uint8_t *state;           // one per build view
    // entry_index[k] to entry_index[k + 1] is the slice of entry_list holding the views entered at
    // index k; range_index slices byte_view and byte_expected the same way for views that fix the
    // byte at index k.
    uint32_t *entry_index;    // RUR_RAMVIEW_INDEXES + 1 prefix sums
    uint32_t *entry_list;     // view numbers
    uint32_t *range_index;    // RUR_RAMVIEW_INDEXES + 1 prefix sums
    uint32_t *byte_view;      // view number per fixed byte
    uint8_t *byte_expected;   // expected value per fixed byte
} T;

// Indexed by a view's state value; rur_ramview_list checks the bound before indexing.
static const char *const state_names[] = {"unknown", "valid", "invalid", "unusable"};

// Internal RAM maps to indexes 0-0x7FF; in disk-system mode 0x6000-0xDFFF maps on from 0x800, e.g.
// 0x6000 to 0x800 and 0xDFFF to 0x87FF. Anything else, including RAM mirrors, gives -1.
int32_t rur_ramview_index(uint16_t address)
{
    if (address < 0x0800) return address;
    if (T.fds && address >= 0x6000 && address < 0xE000) return (int32_t)address - 0x5800;
    return -1;
}

// Inverse of rur_ramview_index for valid indexes only.
uint16_t rur_ramview_address(uint32_t index) { return (uint16_t)(index < 0x0800 ? index : index + 0x5800); }

// Memory byte at an address index, read without bus cycles.
static uint8_t memory_at(uint32_t index)
{
    if (index < 0x0800) return hw.ram[index];
    // Indexes from 0x800 go back to their address and then into PRG RAM, so 0x800 reads
    // prg_ram[0].
    return hw_cart.prg_ram[index + 0x5800 - 0x6000];
}

static void free_table(void)
{
    free(T.state);
    free(T.entry_index);
    free(T.entry_list);
    free(T.range_index);
    free(T.byte_view);
    free(T.byte_expected);
    T.state = nullptr;
    T.entry_index = T.entry_list = T.range_index = T.byte_view = nullptr;
    T.byte_expected = nullptr;
    // With built cleared, rur_ramview_find and on_code_write return at once.
    T.built = 0;
    T.usable = 0;
}

// The power-on checks of one view; 1 when it is usable.
static int view_usable(const rur_ram_view *v)
{
    // A view needs a run function and indexable entries; each run must be non-empty, within 16
    // bits, map to consecutive indexes, and stay off the stack page 0x0100-0x01FF.
    if (!v || !v->run) return 0;
    for (uint32_t i = 0; i < v->entry_count; i++)
        if (rur_ramview_index(v->entries[i]) < 0) return 0;
    for (uint32_t r = 0; r < v->run_count; r++) {
        uint32_t start = v->runs[2 * r], length = v->runs[2 * r + 1];
        if (length == 0) return 0;
        uint32_t last = start + length - 1;
        if (last > 0xFFFF) return 0;
        int32_t first_index = rur_ramview_index((uint16_t)start);
        int32_t last_index = rur_ramview_index((uint16_t)last);
        if (first_index < 0 || last_index < 0) return 0;
        // Catches runs whose two ends are indexable but not contiguous, such as one spanning from
        // internal RAM into 0x6000.
        if ((uint32_t)(last_index - first_index) != length - 1) return 0;
        if (start <= 0x01FF && last > 0x00FF) return 0;
    }
    return 1;
}

void rur_ramview_power_on(void)
{
    memset(&rur_ramview_stats, 0, sizeof rur_ramview_stats);
    T.frame_validations = T.frame_runs = 0;
    rur_ram_code_dirty = 0;
    free_table();
    T.fds = hw_cart.board == BOARD_FDS;
    T.view_count = rur_ramview_views ? rur_ramview_view_count : 0;
    memset(hw_code_watch, 0, sizeof hw_code_watch);
    // From here the write hook is installed even if building fails, but it returns early while
    // built is 0.
    hw_code_write = on_code_write;

    const uint32_t n = T.view_count;
    T.entry_index = (uint32_t *)calloc(RUR_RAMVIEW_INDEXES + 1, sizeof(uint32_t));
    T.range_index = (uint32_t *)calloc(RUR_RAMVIEW_INDEXES + 1, sizeof(uint32_t));
    // At least one byte is allocated, so an empty build is not mistaken for an allocation failure.
    T.state = (uint8_t *)calloc(n ? n : 1, 1);
    if (!T.entry_index || !T.range_index || !T.state) goto fail;
    // With no views the table is empty but built; rur_ramview_find returns -1 because view_count
    // is 0.
    if (n == 0) {
        T.built = 1;
        return;
    }

    // Checks, then per-index counts of entries and fixed bytes.
    {
        uint32_t entries = 0, bytes = 0;
        for (uint32_t v = 0; v < n; v++) {
            const rur_ram_view *rv = rur_ramview_views[v];
            if (!view_usable(rv)) {
                T.state[v] = RUR_VIEW_UNUSABLE;
                continue;
            }
            T.state[v] = RUR_VIEW_UNKNOWN;
            T.usable++;
            for (uint32_t i = 0; i < rv->entry_count; i++) {
                // Counts go in slot k + 1, so after the prefix sums slot k holds the start of
                // index k's slice.
                T.entry_index[rur_ramview_index(rv->entries[i]) + 1]++;
                entries++;
            }
            for (uint32_t r = 0; r < rv->run_count; r++) {
                int32_t k = rur_ramview_index(rv->runs[2 * r]);
                for (uint32_t j = 0; j < rv->runs[2 * r + 1]; j++) T.range_index[k + j + 1]++;
                bytes += rv->runs[2 * r + 1];
            }
        }
        // Example: entries at index 5 from views 2 and 7 and at index 6 from view 3 give
        // entry_index[5] = 0, [6] = 2, [7] = 3.
        for (uint32_t k = 1; k <= RUR_RAMVIEW_INDEXES; k++) {
            T.entry_index[k] += T.entry_index[k - 1];
            T.range_index[k] += T.range_index[k - 1];
        }
        T.entry_list = (uint32_t *)calloc(entries ? entries : 1, sizeof(uint32_t));
        T.byte_view = (uint32_t *)calloc(bytes ? bytes : 1, sizeof(uint32_t));
        T.byte_expected = (uint8_t *)calloc(bytes ? bytes : 1, 1);
        // Per-index cursors count how many views have been placed in each slice.
        uint32_t *fill_entry = (uint32_t *)calloc(RUR_RAMVIEW_INDEXES, sizeof(uint32_t));
        uint32_t *fill_byte = (uint32_t *)calloc(RUR_RAMVIEW_INDEXES, sizeof(uint32_t));
        if (!T.entry_list || !T.byte_view || !T.byte_expected || !fill_entry || !fill_byte) {
            free(fill_entry);
            free(fill_byte);
            goto fail;
        }
        for (uint32_t v = 0; v < n; v++) {
            if (T.state[v] == RUR_VIEW_UNUSABLE) continue;
            const rur_ram_view *rv = rur_ramview_views[v];
            for (uint32_t i = 0; i < rv->entry_count; i++) {
                int32_t k = rur_ramview_index(rv->entries[i]);
                // Views are placed in number order, so within a slice rur_ramview_find checks the
                // lowest-numbered views first.
                T.entry_list[T.entry_index[k] + fill_entry[k]++] = v;
            }
            uint32_t b = 0;
            for (uint32_t r = 0; r < rv->run_count; r++) {
                int32_t k0 = rur_ramview_index(rv->runs[2 * r]);
                for (uint32_t j = 0; j < rv->runs[2 * r + 1]; j++, b++) {
                    uint32_t k = (uint32_t)k0 + j;
                    uint32_t at = T.range_index[k] + fill_byte[k]++;
                    T.byte_view[at] = v;
                    // b walks the view's bytes across all runs in order, so bytes holds the run
                    // contents back to back.
                    T.byte_expected[at] = rv->bytes[b];
                    hw_code_watch[k] = 1;
                }
            }
        }
        free(fill_entry);
        free(fill_byte);
    }
    T.built = 1;
    return;

// On failure everything is freed and no index stays watched, so RAM code is not matched to views.
fail:
    fprintf(stderr, "[rur ramview] cannot allocate the RAM-view index; RAM code runs on the interpreter\n");
    free_table();
    memset(hw_code_watch, 0, sizeof hw_code_watch);
}

uint32_t rur_ramview_count(void) { return T.usable; }

static int view_matches(const rur_ram_view *rv)
{
    uint32_t b = 0;
    for (uint32_t r = 0; r < rv->run_count; r++) {
        uint32_t k0 = (uint32_t)rur_ramview_index(rv->runs[2 * r]);
        for (uint32_t j = 0; j < rv->runs[2 * r + 1]; j++, b++)
            if (memory_at(k0 + j) != rv->bytes[b]) return 0;
    }
    return 1;
}

// An already valid view is returned without rechecking memory. Otherwise unknown views are checked
// in slice order and the first match becomes valid. Mismatches become invalid and are skipped
// until a write to one of their bytes or rur_ramview_revalidate returns them to unknown.
int rur_ramview_find(uint16_t pc)
{
    int32_t k = rur_ramview_index(pc);
    if (k < 0 || !T.built || T.view_count == 0) return -1;
    uint32_t first = T.entry_index[k], end = T.entry_index[k + 1];
    for (uint32_t i = first; i < end; i++)
        if (T.state[T.entry_list[i]] == RUR_VIEW_VALID) return (int)T.entry_list[i];
    for (uint32_t i = first; i < end; i++) {
        uint32_t v = T.entry_list[i];
        if (T.state[v] != RUR_VIEW_UNKNOWN) continue;
        if (view_matches(rur_ramview_views[v])) {
            T.state[v] = RUR_VIEW_VALID;
            rur_ramview_stats.validated++;
            T.frame_validations++;
            rur_ring_push(RING_VIEW_VALID, pc, v);
            return (int)v;
        }
        T.state[v] = RUR_VIEW_INVALID;
        rur_ramview_stats.rejected++;
        rur_ring_push(RING_VIEW_REJECT, pc, v);
    }
    return -1;
}

void rur_ramview_run(int view)
{
    int v = view;
    for (;;) {
        // Cleared before each run, so block_exits counts only runs during which a valid view was
        // written.
        rur_ram_code_dirty = 0;
        rur_ramview_stats.entries++;
        T.frame_runs++;
        rur_ramview_views[v]->run();
        if (rur_ram_code_dirty) {
            rur_ramview_stats.block_exits++;
            rur_ring_push(RING_VIEW_EXIT, cpu.pc, (uint32_t)v);
        }
        // Stops at the end of a frame, a hook hit or a jammed CPU; otherwise it chains into any
        // view entered at the new pc.
        if (hw_frame_done || rur_hook_hit || cpu.jammed) return;
        v = rur_ramview_find(cpu.pc);
        if (v < 0) return;
    }
}

void on_code_write(uint16_t index, uint8_t value)
{
    if (!T.built || index >= RUR_RAMVIEW_INDEXES) return;
    uint32_t first = T.range_index[index], end = T.range_index[index + 1];
    if (first == end) return;
    uint16_t address = rur_ramview_address(index);
    int expected = 0;
    // A valid view becomes unknown and marks the running code dirty; an invalid one becomes
    // unknown so it is rechecked at its next entry. expected records whether any view fixes this
    // byte at the written value.
    for (uint32_t i = first; i < end; i++) {
        uint32_t v = T.byte_view[i];
        if (T.byte_expected[i] == value) expected = 1;
        if (T.state[v] == RUR_VIEW_VALID) {
            T.state[v] = RUR_VIEW_UNKNOWN;
            rur_ram_code_dirty = 1;
            rur_ramview_stats.invalidated++;
            rur_ring_push(RING_VIEW_INVALID, address, v);
        } else if (T.state[v] == RUR_VIEW_INVALID) {
            T.state[v] = RUR_VIEW_UNKNOWN;
        }
    }
    // While capturing, a value that no view expects is logged under the key of the first view in
    // the slice.
    if (rur_ramview_capturing() && !expected)
        add_volatile(address, value, rur_ramview_views[T.byte_view[first]]->key, 1);
}

void rur_ramview_frame_end(void)
{
    // The ring's first field is 16 bits, so the validation count is clamped to 0xFFFF; the run
    // count is passed in full.
    if (T.frame_validations || T.frame_runs)
        rur_ring_push(RING_VIEW_FRAME, (uint16_t)(T.frame_validations > 0xFFFF ? 0xFFFF : T.frame_validations),
                      T.frame_runs);
    T.frame_validations = T.frame_runs = 0;
}

// Zero until built; a buffer given to get or set must hold this many bytes, one state per build
// view.
uint64_t rur_ramview_validity_size(void) { return T.built ? T.view_count : 0; }

void rur_ramview_validity_get(uint8_t *dst)
{
    if (T.built && T.view_count) memcpy(dst, T.state, T.view_count);
}

void rur_ramview_validity_set(const uint8_t *src)
{
    if (T.built && T.view_count) memcpy(T.state, src, T.view_count);
}

// Every usable view goes back to unknown, so its bytes are checked again at its next entry.
void rur_ramview_revalidate(void)
{
    for (uint32_t v = 0; T.built && v < T.view_count; v++)
        if (T.state[v] != RUR_VIEW_UNUSABLE) T.state[v] = RUR_VIEW_UNKNOWN;
    rur_ram_code_dirty = 0;
}

void rur_ramview_list(FILE *file)
{
    fprintf(file, "# RAM views: index hash first-last entries folded-bytes runs state\n");
    uint32_t n = rur_ramview_views ? rur_ramview_view_count : 0;
    for (uint32_t v = 0; v < n; v++) {
        const rur_ram_view *rv = rur_ramview_views[v];
        if (!rv) continue;
        uint16_t first = 0, last = 0;
        if (rv->entry_count) {
            first = last = rv->entries[0];
            for (uint32_t i = 1; i < rv->entry_count; i++) {
                if (rv->entries[i] < first) first = rv->entries[i];
                if (rv->entries[i] > last) last = rv->entries[i];
            }
        }
        uint32_t folded = 0;
        for (uint32_t r = 0; r < rv->run_count; r++) folded += rv->runs[2 * r + 1];
        const char *name = "-";
        // Before the table is built, or for an out-of-range state, the state column shows "-".
        if (T.built && v < T.view_count && T.state[v] <= RUR_VIEW_UNUSABLE) name = state_names[T.state[v]];
        fprintf(file, "view %u %08X %04X-%04X %u %u %u %s\n", v, rv->hash, first, last, rv->entry_count, folded,
                rv->run_count, name);
    }
}
