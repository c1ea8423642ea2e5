// Save states' and rewind's cost for make bench:
//   nesostrel-state-bench CARTRIDGE [FRAMES [PACK_FOLDER]]
// runs the cartridge 120 frames (with the HD pack in PACK_FOLDER loaded
// when one is given), then prints two lines. "states": the size of a save
// state and the microseconds of one save and of one load (each the mean of
// 200, fastest of three rounds). "rewind": FRAMES frames with rewind's
// captures as the window keeps them by default (a save every fourth frame
// into a snapshot ring 100 deep, the oldest dropped while the held images
// pass 128 MiB), the pad scrolling the fixture's picture part of the time:
// the bytes a moment takes as held, the moments kept and the seconds they
// reach back (and what whole images would keep), the captures' time against
// the frames' time (fastest of three rounds), and the microseconds of
// resuming from the oldest moment (rebuilding its image and loading it).
#include "base/std_streams.h"
#include "machine/state/snapshot_ring.h"
#include "machine/ports.h"
#include "machine/rur.h"
#include "machine/run.h"
#include "machine/state/state.h"
#include "mods/hdpack.h"
#include "tools/bench_cart.h"

#include <malloc.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

enum { DEPTH = 100, INTERVAL = 4 };
static const uint64_t HISTORY_MAX = 128ull << 20;
static const double FRAME_RATE = 60.0988;

// The process's CPU time: other work on the machine disturbs it less than
// the wall clock.
static double now(void)
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Seconds of the fastest of three rounds of fn.
template <class F>
static double fastest(F fn)
{
    double best = 1e30;
    for (int round = 0; round < 3; round++) {
        double start = now();
        fn();
        double s = now() - start;
        if (s < best) best = s;
    }
    return best;
}

// Still for 40 frames, then Right, then Down, then still (the fixture
// scrolls its picture while Right or Down is held).
static uint8_t buttons_at(int frame)
{
    int phase = frame / 40 % 4;
    return phase == 1 ? 0x01 : phase == 2 ? 0x04 : 0;
}

int main(int argc, char **argv)
{
    if (!std_streams_open()) return 2;
    if (argc < 2) {
        fprintf(stderr, "usage: %s CARTRIDGE [FRAMES [PACK_FOLDER]]\n", argv[0]);
        return 2;
    }
    int frames = argc > 2 ? atoi(argv[2]) : 1200;
    if (frames < 4) frames = 4;
    const char *pack = argc > 3 ? argv[3] : nullptr;
    if (bench_load_cartridge(argv[1])) return 2;
    if (pack) {
        rur_hdpack_set_folder(pack);
        if (!rur_hdpack_mod_prepare() || !hdpack_active()) {
            fprintf(stderr, "%s: the HD pack did not load\n", pack);
            return 2;
        }
    }
    const char *what = pack ? "with HD pack" : "without pack";
    rur_power_on(0);
    rur_run_power_on();
    for (int i = 0; i < 120; i++) rur_run_frame();

    // As rur_state_ui_rewind_start sets the heap up for its captures.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    char error[256];
    uint8_t *blob = nullptr;
    size_t size = 0;
    if (!rur_state_save(&blob, &size, error, sizeof error)) {
        fprintf(stderr, "save: %s\n", error);
        return 1;
    }
    const int n = 200;
    int failed = 0;
    double save = fastest([&] {
        for (int i = 0; i < n; i++) {
            uint8_t *b = nullptr;
            size_t s = 0;
            failed |= !rur_state_save(&b, &s, error, sizeof error);
            free(b);
        }
    });
    double load = fastest([&] {
        for (int i = 0; i < n; i++) failed |= rur_state_load(blob, size, error, sizeof error) != 1;
    });
    // The same frames each time (from the saved state); the captures timed
    // apart from the frames, so that the frames' own spread does not hide
    // their cost.
    obe_snap_ring *ring = obe_snap_ring_create(DEPTH);
    double plain = 1e30, rewound = 1e30;
    uint64_t whole_bytes = 0;
    int captures = 0;
    for (int round = 0; round < 3; round++) {
        obe_snap_ring_clear(ring);
        failed |= rur_state_load(blob, size, error, sizeof error) != 1;
        double frames_time = 0, captures_time = 0;
        for (int i = 0; i < frames; i++) {
            rur_set_controller(0, buttons_at(i));
            double start = now();
            rur_run_frame();
            double mid = now();
            frames_time += mid - start;
            if (i % INTERVAL) continue;
            uint8_t *b = nullptr;
            size_t s = 0;
            if (rur_state_save(&b, &s, error, sizeof error)) {
                while (obe_snap_ring_count(ring) > 0 &&
                       (obe_snap_ring_bytes(ring) + s > HISTORY_MAX || obe_snap_ring_count(ring) >= DEPTH))
                    obe_snap_ring_drop_tick(ring, obe_snap_ring_oldest_tick(ring));
                failed |= !obe_snap_ring_store(ring, (uint32_t)i, b, s);
                if (round == 0) whole_bytes += s, captures++;
            } else {
                failed = 1;
            }
            captures_time += now() - mid;
        }
        if (frames_time < plain) plain = frames_time;
        if (captures_time < rewound) rewound = captures_time;
    }
    uint32_t kept = obe_snap_ring_count(ring);
    uint64_t held = obe_snap_ring_bytes(ring);
    uint32_t oldest = obe_snap_ring_oldest_tick(ring);
    // Resuming from the oldest moment: rebuilt and loaded (the ring is left
    // as it is, so every round rebuilds the same chain).
    const int resumes = 10;
    double resume = fastest([&] {
        for (int i = 0; i < resumes; i++) {
            uint64_t s = 0;
            const uint8_t *image = obe_snap_ring_peek(ring, oldest, &s);
            failed |= !image || rur_state_load(image, (size_t)s, error, sizeof error) != 1;
        }
    });
    obe_snap_ring_destroy(ring);
    free(blob);
    if (failed || !kept || !captures) {
        fprintf(stderr, "a save, load or capture failed: %s\n", error);
        return 1;
    }
    uint64_t whole = whole_bytes / (uint64_t)captures;
    uint64_t whole_kept = HISTORY_MAX / whole < (uint64_t)DEPTH ? HISTORY_MAX / whole : (uint64_t)DEPTH;
    printf("states %s: %zu bytes, save %8.1f us  load %8.1f us\n", what, size, save * 1e6 / n, load * 1e6 / n);
    printf("rewind %s: %llu bytes a moment held, %u of %d moments kept, %.1f s back (whole images: %llu, %.1f s); "
           "captures add %5.1f %% to a frame (%.1f us); resuming from the oldest %.1f us\n",
           what, (unsigned long long)(held / kept), kept, DEPTH, kept * INTERVAL / FRAME_RATE,
           (unsigned long long)whole_kept, whole_kept * INTERVAL / FRAME_RATE, rewound * 100.0 / plain,
           rewound * 1e6 / frames, resume * 1e6 / resumes);
    return 0;
}
