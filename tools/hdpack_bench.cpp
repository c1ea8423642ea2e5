// The HD pack presenter's cost per frame, for make bench:
//   nesostrel-hdpack-bench CARTRIDGE PACK_FOLDER [FRAMES]
// runs the cartridge 60 frames with the pack loaded, then draws the last
// frame's picture FRAMES times (each as a new rendered frame) on one band
// and on as many bands as the presenter takes by default, and prints the
// milliseconds per picture of each, fastest of three rounds.
#include "base/std_streams.h"
#include "machine/rur.h"
#include "machine/run.h"
#include "machine/ppu/video.h"
#include "mods/hdpack.h"
#include "tools/bench_cart.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

static double now(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static double ms_per_picture(int bands, int frames)
{
    hd_presenter.bands = bands;
    double best = 1e30;
    for (int round = 0; round < 3; round++) {
        int w, h;
        double start = now();
        for (int i = 0; i < frames; i++) {
            rur_render_frame_done();
            if (!rur_hdpack_mod_present(&w, &h)) return -1;
        }
        double ms = (now() - start) * 1000.0 / frames;
        if (ms < best) best = ms;
    }
    return best;
}

int main(int argc, char **argv)
{
    if (!std_streams_open()) return 2;
    if (argc < 3) {
        fprintf(stderr, "usage: %s CARTRIDGE PACK_FOLDER [FRAMES]\n", argv[0]);
        return 2;
    }
    int frames = argc > 3 ? atoi(argv[3]) : 100;
    if (frames < 1) frames = 1;
    if (bench_load_cartridge(argv[1])) return 2;
    rur_hdpack_set_folder(argv[2]);
    if (!rur_hdpack_mod_prepare() || !hdpack_active()) return 2;
    rur_power_on(0);
    rur_run_power_on();
    for (int i = 0; i < 60; i++) rur_run_frame();
    int all = hdpack_threads_from(getenv("NESOSTREL_HDPACK_THREADS"));
    double one = ms_per_picture(1, frames), many = ms_per_picture(all, frames);
    printf("hdpack scale %d: %7.2f ms per picture on 1 thread, %7.2f ms on %d threads\n", hdpack_scale(), one, many,
           all);
    return 0;
}
