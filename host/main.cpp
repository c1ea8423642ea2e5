// The headless program's entry (no window: the ports the translator feedback
// builds): runs the host and records its exit code in the diagnostics log
// before returning it to the system. A standard stream closed at the start
// is opened on /dev/null first (base/std_streams.h). A peer that goes away
// (a control client, a reader of a pipe the program writes) never ends the
// program: SIGPIPE is ignored from the start and writes report EPIPE.
// SIGINT, SIGTERM and SIGHUP end the run as its end does, and a headless
// run then dies of the signal, once its exit code is recorded
// (base/stop_signal.h).
#include "base/std_streams.h"
#include "base/stop_signal.h"
#include "host/diagnostics.h"
#include "host/host_main.h"

#include <csignal>

int main(int argc, char **argv)
{
    if (!std_streams_open()) return 2;
    signal(SIGPIPE, SIG_IGN);
    stop_signal_install();
    int code = host_main(argc, argv);
    rur_diagnostics_exit(code);
    stop_signal_end(host_main_headless());
    return code;
}
