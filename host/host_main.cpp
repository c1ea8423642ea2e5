// Program entry: parses the command line, runs the start-up sequence, then
// the headless loop or the window, and makes sure that once the machine was
// powered on the disk and battery saves are written on every way out. A stop
// signal (base/stop_signal.h) ends the run as its end does: one taken
// during the start-up starts neither loop, and standard error names it. A
// headless run's code is then 128 + the signal's number unless the end
// failed (2), and the program's entry makes it die of the signal
// (host_main_headless); the window and the launcher return what their
// close buttons do.
#include "host/host_main.h"
#include "host/cmdline.h"
#include "host/headless.h"
#include "host/output_rule.h"
#include "host/run_files.h"
#include "host/saves.h"
#include "host/startup.h"
#include "base/stop_signal.h"
#include "base/own_write.h"
#include "machine/ring.h"
#include "translated/views.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The exit dump of the event ring (RUR_RING_DUMP_VARIABLE), written
// through the output rule's door as an output the user named: checked
// with the run's outputs at its start, refused on a way out before the
// places are told.
static int ring_dump_written(const char *path, const void *data, size_t size, void *)
{
    HostOutput out = {RUR_RING_DUMP_VARIABLE, path, HOST_OUTPUT_PLAIN};
    FILE *f = host_output_open(&out, SAVE_ATOMIC_SPECIAL);
    if (!f) return 0;
    if (size && fwrite(data, 1, size, f) != size) return host_output_fail(&out);
    return host_output_finish(&out);
}

// Whether the command line asked for a headless run.
static bool s_headless;
// The start-up record of the run in progress, for an end that does not
// come back here (host_main_end_saves).
static HostStartup *s_running;

int host_main_headless(void) { return s_headless; }

int host_main_end_saves(void)
{
    HostStartup *s = s_running;
    bool saved = !s || !s->powered_on || s->saves_written || host_startup_final_saves(s);
    return rur_ring_dump_exit() && saved;
}

int host_main(int argc, char **argv)
{
    // The program's own files ask the rule from the first write on.
    own_write_install(host_output_own_refused);
    // Nor does a removal of stale temporaries take one of the run's files.
    save_atomic_sweep_install(host_output_run_file);
    static HostRunOptions o;
    static HostStartup s;
    s_headless = false;
    host_cmdline_defaults(&o);
    memset(&s, 0, sizeof s);
    s_running = &s;
    // Nothing told and nothing refused yet.
    host_output_places_known(0);
    s.argv0 = argc > 0 ? argv[0] : "nesostrel";
    rur_ring_dump_at_exit_from_env(ring_dump_written, nullptr);

    int code = host_cmdline_parse(argc, argv, &o);
    if (code) return code < 0 ? 0 : host_runfiles_refused(code);   // -1: the usage was asked for
    s_headless = o.headless;

    // The settings and saves live in the data folder; one too long for
    // their paths is refused, never cut into another folder.
    char data_dir[RUR_DATA_DIR_MAX + 1];
    if (!rur_data_dir(data_dir, sizeof data_dir)) {
        const char *env = getenv("NESOSTREL_DATA_DIR");
        fprintf(stderr, "%s is longer than the %d bytes a data folder may be\n",
                env && *env ? "NESOSTREL_DATA_DIR" : "the program's folder", (int)RUR_DATA_DIR_MAX);
        return host_runfiles_refused(2);
    }

    // The window keeps its paths in fields of RUR_WINDOW_PATH_MAX bytes; a
    // longer one is refused, never cut into another file's name. (A
    // headless run takes them whole.)
    if (!o.headless) {
        const struct {
            const char *name, *path;
        } paths[] = {{"the image path", o.image}, {"--present-out", o.present_out}, {"--mods-root", o.mods_root}};
        for (const auto &p : paths)
            if (p.path && strlen(p.path) > RUR_WINDOW_PATH_MAX) {
                fprintf(stderr, "%s is longer than the %d bytes a path may be in a window run\n", p.name,
                        (int)RUR_WINDOW_PATH_MAX);
                return host_runfiles_refused(2);
            }
    }

    code = host_startup_run(&o, &s);
    if (code < 0 && stop_signal_taken()) code = 0;
    if (code < 0 && o.headless) {
        code = host_headless_run(&o, &s);
    } else if (code < 0) {
        if (o.input_file && !load_input(o.input_file)) {
            // A wait a stop signal ended: a stopped run; else refused before
            // the window's first frame, which writes no output and no save.
            code = stop_signal_taken() ? 0 : host_runfiles_refused(2);
        } else {
            if (o.input_file) rur_host_window_replay_active(1);
            rur_host_window.present_out(o.present_out, o.present_every);
            rur_host_window.image_path(o.image);
            const char *title = rur_native_display_name   ? rur_native_display_name
                                : rur_native_program_name ? rur_native_program_name
                                                          : o.image;
            code = rur_host_window.main(title, o.scale);
        }
    }
    if (s.powered_on && !s.saves_written && !host_startup_final_saves(&s)) code = 2;
    host_input_free();
    // Written while the places the rule asks about are still known.
    if (!rur_ring_dump_exit() && code == 0) code = 2;
    host_startup_release(&s);
    s_running = nullptr;
    if (int stop = stop_signal_taken()) {
        fprintf(stderr, "stopped by %s\n", stop_signal_name(stop));
        if (o.headless && code != 2) code = 128 + stop;
    }
    return code;
}
