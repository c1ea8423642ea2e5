// The disk high-level loader: a watcher beside the disk system that spares
// the player the disk juggling of a multi-side game.  It snoops the BIOS's
// disk-ID check to find the side asked for and swaps it in, re-inserts or
// advances the side when the BIOS sits waiting for a disk change, and keeps
// a per-frame "loading" flag from drive activity for the host's fast
// loading.  It acts only through the drive's insert and eject
// (fds_media.cpp); its whole state is the record H ("FDSH" in save states).
#include "machine/fds/fds.h"

#include <cstring>

#include "machine/hw.h"
#include "machine/ring.h"
#include "machine/rur.h"

// fds_hle_snoop is given CPU accesses. When an access to check_addr is followed at the expected
// cycle by one to the next address, disk_id_request reads the ID the game wants and compares it
// with each side's header block, then either keeps the side or schedules a swap. The drive hooks
// only set activity bits and count status reads during a frame; fds_hle_frame_end consumes them
// once per frame to set the loading flag, track loading spans and run swap_machine. swap_machine
// ejects on one frame and inserts after a countdown; when an idle drive is polled long enough, it
// takes the BIOS as stuck and re-inserts or advances the side. A host insert or eject cancels any
// swap in flight.
enum {
    EV_IDREQ = 24,
    EV_IDBYTES = 25,
    EV_SPAN = 26,
    EV_HLE = 27,
    HLE_CONFIG = 1,
    HLE_KEEP = 2,
    HLE_SWAP = 3,
    HLE_AMBIGUOUS = 4,
    HLE_NOMATCH = 5,
    HLE_STUCK = 6,
    HLE_EJECT = 7,
    HLE_INSERT = 8,
    HLE_CANCEL = 9,
    REASON_HLE = 2,
    QUIET_FRAMES = 60,
    SPAN_CLOSE_IDLE = 31,
    STUCK_POLL_FRAMES = 20,
    STUCK_RESET = 30,
    SWAP_HOLD = 3,
    STUCK_HOLD = 10,
};

// All loader state; fds_hle_state_ptr hands it out whole, and power-on clears everything but
// setup.
fds_hle_state H;

// 255 stands for no side in event records and in ejected_side.
static inline uint32_t drive_side_or_none(void) { return media.side >= 0 ? (uint32_t)media.side : 255u; }

static void push_config(void)
{
    // Bit 1 is fast load and bit 0 auto swap, with the anchor address as the second value.
    rur_ring_push_len(EV_HLE, HLE_CONFIG, (uint32_t)((H.setup.fast_load & 1) << 1 | (H.setup.auto_swap & 1)),
                      H.setup.check_addr);
}

void rur_fds_hle_configure(const rur_fds_hle_setup *setup)
{
    if (!setup) return;
    uint8_t old_auto = H.setup.auto_swap, old_fast = H.setup.fast_load;
    H.setup = *setup;
    // Without an anchor the ID check can never be seen, so auto swap is forced off.
    if (H.setup.check_addr == 0) H.setup.auto_swap = 0;
    // Switching auto swap off mid-swap drops the swap; if the side was already ejected, the chosen
    // side goes back in so the drive is not left empty.
    if (old_auto && !H.setup.auto_swap && H.pending) {
        if (H.pending == 2 && media.side < 0) fds_drive_insert(H.insert_side, REASON_HLE);
        H.pending = 0;
    }
    if (old_auto != H.setup.auto_swap || old_fast != H.setup.fast_load) push_config();
}

void fds_hle_power_on(void)
{
    rur_fds_hle_setup keep = H.setup;
    memset(&H, 0, sizeof H);
    H.setup = keep;
    if (H.setup.auto_swap || H.setup.fast_load) push_config();
}

void *fds_hle_state_ptr(uint64_t *size)
{
    if (size) *size = sizeof H;
    return &H;
}

// ---------------------------------------------------------------- snoop

static uint8_t peek(uint16_t addr)
{
    uint8_t v = 0;
    return rur_debug_peek(addr, &v) ? v : 0;
}

static void disk_id_request(void)
{
    uint8_t zp = (uint8_t)H.setup.id_pointer;
    // Both pointer bytes come from zero page, the high byte wrapping there: an id_pointer of 0xFF
    // reads 0xFF and then 0x00.
    uint16_t pointer = (uint16_t)(peek(zp) | peek((uint8_t)(zp + 1)) << 8);
    uint8_t expected[10];
    for (int k = 0; k < 10; k++) expected[k] = peek((uint16_t)(pointer + k));

    uint32_t mask = 0;
    uint32_t count = media.side_count < 32 ? media.side_count : 32;
    for (uint32_t s = 0; s < count; s++) {
        uint32_t len = 0;
        const uint8_t *st = rur_fds_side_stream(s, &len);
        if (!st) continue;
        uint32_t j = 0;
        while (j < len && st[j] == 0) j++;
        // A side qualifies when its first nonzero byte is the 0x80 mark, followed by block type 1
        // with the whole 56-byte block present; only the first 32 sides fit the mask.
        if ((uint64_t)j + 57 > len || st[j] != 0x80 || st[j + 1] != 0x01) continue;
        int match = 1;
        // The ten expected bytes are compared with block bytes 15-24, and 0xFF in an expected byte
        // matches anything.
        for (int k = 0; k < 10 && match; k++)
            if (expected[k] != 0xFF && st[j + 16 + k] != expected[k]) match = 0;
        if (match) mask |= 1u << s;
    }

    H.id_requests++;
    // Activity bit 0 opens a 60-frame quiet window in fds_hle_frame_end.
    H.activity |= 1;
    uint32_t drive = drive_side_or_none();
    rur_ring_push_len(EV_IDREQ, pointer, mask, drive);
    uint32_t lo = (uint32_t)expected[0] | expected[1] << 8 | expected[2] << 16 | (uint32_t)expected[3] << 24;
    uint32_t hi = (uint32_t)expected[4] | expected[5] << 8 | expected[6] << 16 | (uint32_t)expected[7] << 24;
    rur_ring_push_len(EV_IDBYTES, (uint16_t)(expected[8] | expected[9] << 8), lo, hi);

    if (!(H.setup.auto_swap & 1)) return;
    // A new request restarts the stuck count and lets a host-changed side be watched again.
    H.attempts = 0;
    H.host_changed = 0;
    int matches = __builtin_popcount(mask);
    // A matching side already in the drive wins and cancels any pending swap; otherwise only a
    // single match is acted on, so mask 0b100 with side 0 inside swaps to side 2.
    if (media.side >= 0 && media.side < 32 && (mask >> media.side & 1)) {
        rur_ring_push_len(EV_HLE, HLE_KEEP, (uint32_t)media.side, mask);
        H.pending = 0;
    } else if (matches != 1) {
        rur_ring_push_len(EV_HLE, matches ? HLE_AMBIGUOUS : HLE_NOMATCH, mask, drive);
    } else {
        uint32_t m = (uint32_t)__builtin_ctz(mask);
        rur_ring_push_len(EV_HLE, HLE_SWAP, m, mask);
        H.insert_side = (uint8_t)m;
        H.pending = 1;
        H.countdown = SWAP_HOLD;
    }
}

void fds_hle_snoop(uint16_t addr, uint8_t value)
{
    if (H.setup.check_addr == 0) return;
    if (addr == H.setup.check_addr) {
        H.armed = 1;
        H.armed_cycle = hw.cycles;
        return;
    }
    if (addr == (uint16_t)(H.setup.check_addr + 1) && H.armed) {
        H.armed = 0;
        // The arm fires only if the second access lands at armed_cycle + hw_dma_stalls + 1; any
        // other timing just disarms.
        if (hw.cycles == H.armed_cycle + hw_dma_stalls + 1) disk_id_request();
    }
}

// ---------------------------------------------------------------- drive hooks

void fds_hle_status_read(uint16_t addr, uint8_t *value) { H.status_reads++; }
// Activity bit 1 marks data traffic, and bit 2 (set in fds_hle_rewind) marks a rewind.
void fds_hle_data(uint16_t addr, uint8_t value) { H.activity |= 2; }
void fds_hle_transfer(void) { H.activity |= 2; }

void fds_hle_rewind(void)
{
    H.activity |= 4;
    // rewinding lasts until fds_hle_ready at the first byte after the rewind, and meanwhile keeps
    // frames counted as loading.
    H.rewinding = 1;
    H.quiet = 0;
}

void fds_hle_ready(void) { H.rewinding = 0; }

void fds_hle_host_disk_change(void)
{
    if (H.pending) rur_ring_push_len(EV_HLE, HLE_CANCEL, H.insert_side, H.pending);
    H.pending = 0;
    H.watch = 0;
    H.poll_frames = 0;
    H.quiet_frames = 0;
    // host_changed keeps swap_machine from watching for a stuck BIOS until the next ID request.
    H.host_changed = 1;
}

// ---------------------------------------------------------------- frame end

static void eject_step(void)
{
    H.ejected_side = (uint8_t)drive_side_or_none();
    if (media.side >= 0) {
        fds_drive_eject(REASON_HLE);
        rur_ring_push_len(EV_HLE, HLE_EJECT, H.ejected_side, H.countdown);
    }
    // pending moves to 2 even with an empty drive, so the insert still follows.
    H.pending = 2;
}

static void swap_machine(uint8_t activity, uint32_t status_reads)
{
    switch (H.pending) {
    case 1: eject_step(); return;
    // Pending 2 counts frames down and inserts only into an empty drive; with SWAP_HOLD 3 the side
    // goes in on the third frame after the eject.
    case 2:
        if (--H.countdown != 0) return;
        H.pending = 0;
        if (media.side < 0 && fds_drive_insert(H.insert_side, REASON_HLE)) {
            // Re-inserting the side just taken out counts as a bump.
            if (H.insert_side == H.ejected_side) H.bumps++;
            else H.auto_swaps++;
            rur_ring_push_len(EV_HLE, HLE_INSERT, H.insert_side, H.attempts);
        }
        return;
    default: break;
    }
    // Any drive activity arms the watch and restarts both counters.
    if (activity || H.rewinding || H.quiet > 0) {
        if (!H.host_changed) H.watch = 1;
        H.poll_frames = 0;
        H.quiet_frames = 0;
        return;
    }
    if (!H.watch || media.side < 0) return;
    // Frames with status reads count as polling; more than 30 frames in a row without them reset
    // the count.
    if (status_reads) {
        H.poll_frames++;
        H.quiet_frames = 0;
    } else if (++H.quiet_frames > STUCK_RESET) {
        H.poll_frames = 0;
        H.quiet_frames = 0;
        return;
    }
    // After 20 polling frames the BIOS is taken as stuck: the first attempt re-inserts the same
    // side, and later ones advance to the next, wrapping, so side 1 of 2 goes to side 0.
    if (H.poll_frames < STUCK_POLL_FRAMES) return;
    uint32_t target = (uint32_t)media.side;
    if (H.attempts != 0 && media.side_count) target = (target + 1) % media.side_count;
    rur_ring_push_len(EV_HLE, HLE_STUCK, target, H.poll_frames);
    H.insert_side = (uint8_t)target;
    H.pending = 1;
    H.countdown = STUCK_HOLD;
    H.watch = 0;
    H.poll_frames = 0;
    H.quiet_frames = 0;
    if (H.attempts < 255) H.attempts++;
    eject_step();
}

void fds_hle_frame_end(void)
{
    uint8_t activity = H.activity;
    uint32_t status_reads = H.status_reads;
    H.activity = 0;
    H.status_reads = 0;

    // Without drive activity, a pending swap still counts as loading when auto swap is on.
    if (activity || H.rewinding || H.quiet > 0) H.loading = 1;
    else H.loading = H.pending ? (H.setup.auto_swap != 0) : 0;
    if (activity & 1) H.quiet = QUIET_FRAMES;
    else if (H.quiet > 0) H.quiet--;

    if (H.loading) {
        // Loading frames separated by fewer than 31 idle frames merge into one span. span_count
        // counts only loading frames, while the record's length covers the gaps too, so loading at
        // frames 100-110 and 120-125 gives count 17 and length 26.
        if (!H.span_open) {
            H.span_open = 1;
            H.span_first = rur_ring_frame;
            H.span_count = 1;
        } else {
            H.span_count++;
        }
        H.span_last = rur_ring_frame;
        H.span_idle = 0;
    } else if (H.span_open && ++H.span_idle >= SPAN_CLOSE_IDLE) {
        H.spans++;
        // The count is capped to 15 bits, with fast load in bit 15.
        uint32_t n = H.span_count < 32767 ? H.span_count : 32767;
        rur_ring_push_len(EV_SPAN, (uint16_t)((H.setup.fast_load & 1) << 15 | n), H.span_first,
                          H.span_last - H.span_first + 1);
        H.span_open = 0;
        H.span_first = H.span_last = H.span_count = H.span_idle = 0;
    }

    // Only an auto_swap value of exactly 1 runs the swap machine.
    if (H.setup.auto_swap == 1) swap_machine(activity, status_reads);
}

// ---------------------------------------------------------------- queries

int rur_fds_hle_loading(void) { return H.loading != 0; }

rur_fds_hle_report *rur_fds_hle_status(rur_fds_hle_report *out)
{
    if (!out) return out;
    out->auto_swap = H.setup.auto_swap;
    out->fast_load = H.setup.fast_load;
    out->anchor_known = H.setup.check_addr != 0;
    out->loading = H.loading;
    // -1 when no swap is pending; an open span counts among load_spans.
    out->pending_swap_side = H.pending ? H.insert_side : -1;
    out->auto_swaps = H.auto_swaps;
    out->disk_bumps = H.bumps;
    out->load_spans = H.spans + (H.span_open ? 1 : 0);
    out->id_requests = H.id_requests;
    return out;
}

uint64_t fds_hle_state_hash(uint64_t x)
{
    // Swap fields enter the hash only when the swap machine can run, so other settings leave it
    // unchanged.
    if (H.setup.auto_swap != 1) return x;
    const uint8_t bytes[] = {
        H.pending,
        H.countdown,
        H.insert_side,
        H.watch,
        H.attempts,
        H.host_changed,
        H.ejected_side,
        (uint8_t)H.poll_frames,
        (uint8_t)(H.poll_frames >> 8),
        (uint8_t)H.quiet_frames,
        (uint8_t)(H.quiet_frames >> 8),
        (uint8_t)H.quiet,
        H.rewinding,
    };
    uint64_t c = x;
    for (uint8_t b : bytes) c = c * 131 + b;
    return c * 131 + 165;
}
