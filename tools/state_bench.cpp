// Save states' cost for make bench:
//   nesostrel-state-bench CARTRIDGE [FRAMES]
// runs the cartridge 120 frames, then prints the microseconds of one save
// and of one load (each the mean of 200, fastest of three rounds), and the
// time rewind adds to a frame: FRAMES frames with rewind's captures (a
// save every fourth frame into a snapshot ring 100 deep, as the window
// keeps them by default): the captures' time against the frames' time,
// fastest of three rounds.
#include "machine/state/snapshot_ring.h"
#include "machine/rur.h"
#include "machine/run.h"
#include "machine/state/state.h"
#include "tools/bench_cart.h"

#include <malloc.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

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

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s CARTRIDGE [FRAMES]\n", argv[0]);
        return 2;
    }
    int frames = argc > 2 ? atoi(argv[2]) : 1200;
    if (frames < 4) frames = 4;
    if (bench_load_cartridge(argv[1])) return 2;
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
    obe_snap_ring *ring = obe_snap_ring_create(100);
    uint32_t tick = 0;
    double plain = 1e30, rewound = 1e30;
    for (int round = 0; round < 3; round++) {
        failed |= rur_state_load(blob, size, error, sizeof error) != 1;
        double frames_time = 0, captures_time = 0;
        for (int i = 0; i < frames; i++) {
            double start = now();
            rur_run_frame();
            double mid = now();
            frames_time += mid - start;
            if (i % 4) continue;
            uint8_t *b = nullptr;
            size_t s = 0;
            if (rur_state_save(&b, &s, error, sizeof error)) obe_snap_ring_store(ring, ++tick, b, s);
            else failed = 1;
            captures_time += now() - mid;
        }
        if (frames_time < plain) plain = frames_time;
        if (captures_time < rewound) rewound = captures_time;
    }
    obe_snap_ring_destroy(ring);
    free(blob);
    if (failed) {
        fprintf(stderr, "a save or load failed: %s\n", error);
        return 1;
    }
    printf("states %zu bytes: save %8.1f us  load %8.1f us  rewind adds %5.1f %% to a frame (%.1f us)\n", size,
           save * 1e6 / n, load * 1e6 / n, rewound * 100.0 / plain, rewound * 1e6 / frames);
    return 0;
}
