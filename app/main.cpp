// The window program's entry (nesostrel, nesostrel-interp and the
// per-cartridge ports): registers the front end's window with the host, the
// launcher hand-off with the front end and the launcher window with the
// hand-off, runs the host and records its exit code in the diagnostics log
// before returning it to the system. A standard stream closed at the start
// is opened on /dev/null first (base/std_streams.h). A peer that
// goes away (a control client, a reader of a pipe the program writes) never
// ends the program: SIGPIPE is ignored from the start and writes report EPIPE.
// SIGINT, SIGTERM and SIGHUP end the run, the window or the launcher as
// closing them does (base/stop_signal.h); a headless run then dies of the
// signal, once its exit code is recorded. SDL is told to leave the signals
// alone, so that it never takes one back from the handler. A display that
// goes away ends the window or the launcher as their close does, with 1
// (frontend/display_loss.h); its handlers act in this process only, never
// in a child forked from it, and an X error on another client's window
// ends nothing.
#include "app/launcher_handoff.h"
#include "base/std_streams.h"
#include "base/stop_signal.h"
#include "frontend/display_loss.h"
#include "frontend/window.h"
#include "host/diagnostics.h"
#include "host/host_main.h"
#include "host/window_link.h"
#include "launcher_ui/launcher_run_window.h"

#include <SDL.h>

#include <csignal>

int main(int argc, char **argv)
{
    if (!std_streams_open()) return 2;
    signal(SIGPIPE, SIG_IGN);
    stop_signal_install();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    display_loss_install();
    rur_host_set_window(&rur_sdl_host_window);
    static const RurLauncherWindow launcher = {ostrel_launcher_set_preserve_sdl, ostrel_launcher_run_window,
                                               ostrel_launcher_end_now};
    rur_ui_set_launcher_window(&launcher);
    rur_ui_set_launcher_handoff(&rur_ui_launcher_handoff);
    int code = host_main(argc, argv);
    rur_diagnostics_exit(code);
    stop_signal_end(host_main_headless());
    return code;
}
