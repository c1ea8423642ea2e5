// The stop signals' handler: it notes the first signal in a flag and gives
// the three back to the default, nothing a signal handler may not do.
// SA_RESTART lets a read or a write the signal cut in on go on instead of
// failing; the loops that wait (frame pacing, the launcher's events) wait a
// frame or a moment at most and look at the flag after.
#include "base/stop_signal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

static const struct {
    int number;
    const char *name;
} STOP_SIGNALS[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
enum { STOP_SIGNAL_COUNT = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0] };

static volatile sig_atomic_t s_taken;
static bool s_installed[STOP_SIGNAL_COUNT];
static int s_pipe[2] = {-1, -1};   // the handler writes a byte into [1]; waits poll [0]

static void on_stop_signal(int number)
{
    int saved = errno;
    if (!s_taken) {
        s_taken = number;
        if (s_pipe[1] >= 0) (void)!write(s_pipe[1], "", 1);
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int k = 0; k < STOP_SIGNAL_COUNT; k++)
        if (s_installed[k]) sigaction(STOP_SIGNALS[k].number, &fallback, nullptr);
    errno = saved;
}

void stop_signal_install(void)
{
    if (s_pipe[0] < 0 && pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) s_pipe[0] = s_pipe[1] = -1;
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const auto &s : STOP_SIGNALS) sigaddset(&action.sa_mask, s.number);   // one handler at a time
    for (int k = 0; k < STOP_SIGNAL_COUNT; k++) {
        struct sigaction before;
        if (sigaction(STOP_SIGNALS[k].number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        s_installed[k] = sigaction(STOP_SIGNALS[k].number, &action, nullptr) == 0;
    }
}

int stop_signal_taken(void) { return s_taken; }

int stop_signal_fd(void) { return s_pipe[0]; }

const char *stop_signal_name(int signal_number)
{
    for (const auto &s : STOP_SIGNALS)
        if (s.number == signal_number) return s.name;
    return "a stop signal";
}
