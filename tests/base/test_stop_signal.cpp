// The stop signals' handler, each case in a child process of its own: the
// first SIGINT, SIGTERM or SIGHUP is noted and ends nothing; a second stop
// signal, of any of the three, ends the process as the system's default
// does; a signal the process was started with ignored stays ignored, and
// is not given back to the default by the first stop.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/stop_signal.h"

namespace {

// Installs the handler in a child started with `ignored` ignored (0: none)
// and raises the signals in turn: the child's exit code, which is the
// signal it noted (0: none), or 1000 + the signal that ended it.
int raised(int ignored, const std::vector<int> &signals)
{
    pid_t pid = fork();
    if (pid == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, s == ignored ? SIG_IGN : SIG_DFL);
        stop_signal_install();
        for (int s : signals) raise(s);
        _exit(stop_signal_taken());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;
}

}   // namespace

TEST(StopSignal, TheFirstIsNotedAndASecondEnds)
{
    const struct {
        int ignored;
        std::vector<int> signals;
        int outcome;
    } rows[] = {
        {0, {SIGINT}, SIGINT},
        {0, {SIGTERM}, SIGTERM},
        {0, {SIGHUP}, SIGHUP},
        {0, {SIGINT, SIGINT}, 1000 + SIGINT},
        {0, {SIGTERM, SIGINT}, 1000 + SIGINT},
        {0, {SIGHUP, SIGTERM}, 1000 + SIGTERM},
        {SIGHUP, {SIGHUP}, 0},
        {SIGHUP, {SIGHUP, SIGTERM}, SIGTERM},
        {SIGHUP, {SIGTERM, SIGHUP}, SIGTERM},
    };
    for (const auto &r : rows) {
        std::string what = "ignored " + std::to_string(r.ignored) + ", raised";
        for (int s : r.signals) what += " " + std::to_string(s);
        EXPECT_EQ(raised(r.ignored, r.signals), r.outcome) << what;
    }
}
