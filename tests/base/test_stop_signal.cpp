// The stop signals' handler, each case in a child process of its own: the
// first SIGINT, SIGTERM or SIGHUP is noted and ends nothing; a second stop
// signal, of any of the three, ends the process by that signal, the
// temporaries noted as being written removed first (those forgotten, and
// any other file, kept); a signal the process was started with ignored
// stays ignored, before and after the first stop. The end a headless run
// comes to dies of the signal noted; a process forked after the install
// starts with the signals at their defaults.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/stop_signal.h"
#include "tests/scratch_files.h"

namespace {

// The end of the child pid: its exit code, or 1000 + the signal that ended
// it.
int outcome(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;
}

// Runs body in a child with the stop signals at their defaults; the end
// of the child (body's value as its exit code).
int in_child(int (*body)(const std::string &), const std::string &dir)
{
    pid_t pid = fork();
    if (pid == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        _exit(body(dir));
    }
    return outcome(pid);
}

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
    return outcome(pid);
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
        {SIGHUP, {SIGTERM, SIGHUP, SIGINT}, 1000 + SIGINT},
    };
    for (const auto &r : rows) {
        std::string what = "ignored " + std::to_string(r.ignored) + ", raised";
        for (int s : r.signals) what += " " + std::to_string(s);
        EXPECT_EQ(raised(r.ignored, r.signals), r.outcome) << what;
    }
}

// Three files in a folder: "a" noted, "b" noted then forgotten, "c" never
// noted. The first signal removes none; the second ends the process by
// itself and removes "a" alone.
TEST(StopSignal, ASecondRemovesTheNotedTemporaries)
{
    const struct {
        std::vector<int> signals;
        int outcome;
        bool a;   // "a" is still there after
    } rows[] = {
        {{SIGINT}, SIGINT, true},
        {{SIGINT, SIGTERM}, 1000 + SIGTERM, false},
        {{SIGHUP, SIGHUP}, 1000 + SIGHUP, false},
    };
    static std::vector<int> signals;
    std::string dir = scratch_dir("stop_temps");
    for (const auto &r : rows) {
        for (const char *name : {"a", "b", "c"}) scratch_write(dir + "/" + name, name);
        signals = r.signals;
        EXPECT_EQ(in_child(
                      [](const std::string &d) {
                          stop_signal_install();
                          int folder = open(d.c_str(), O_RDONLY | O_DIRECTORY);
                          stop_signal_temp_note(folder, "a");
                          stop_signal_temp_note(folder, "b");
                          stop_signal_temp_forget(folder, "b");
                          for (int s : signals) raise(s);
                          return stop_signal_taken();
                      },
                      dir),
                  r.outcome)
            << r.signals.size() << " signals";
        EXPECT_EQ(access((dir + "/a").c_str(), F_OK) == 0, r.a);
        EXPECT_EQ(access((dir + "/b").c_str(), F_OK), 0);
        EXPECT_EQ(access((dir + "/c").c_str(), F_OK), 0);
    }
}

// The end: a process that noted a stop signal dies of it when told to
// die, and returns when not (or when no signal came).
TEST(StopSignal, TheEndDiesOfTheSignalNoted)
{
    const struct {
        int signal;   // raised once; 0: none
        int dies;
        int outcome;
    } rows[] = {
        {SIGINT, 1, 1000 + SIGINT},
        {SIGTERM, 1, 1000 + SIGTERM},
        {SIGHUP, 1, 1000 + SIGHUP},
        {SIGINT, 0, 100 + SIGINT},
        {0, 1, 100},
    };
    static int raised_signal, dies;
    for (const auto &r : rows) {
        raised_signal = r.signal;
        dies = r.dies;
        EXPECT_EQ(in_child(
                      [](const std::string &) {
                          stop_signal_install();
                          if (raised_signal) raise(raised_signal);
                          stop_signal_end(dies);
                          return 100 + stop_signal_taken();
                      },
                      ""),
                  r.outcome)
            << "signal " << r.signal << ", dies " << r.dies;
    }
}

// A process forked after the install starts with SIGINT, SIGTERM, SIGHUP
// and SIGPIPE at their defaults and none blocked: each ends it. One the
// program was started with ignored stays ignored in the child.
TEST(StopSignal, AForkedChildStartsWithTheDefaults)
{
    static int sent, ignored;
    const struct {
        int sent, ignored;
        int died_of;   // the signal that ended the forked child; 0: it lived on
    } rows[] = {
        {SIGINT, 0, SIGINT}, {SIGTERM, 0, SIGTERM}, {SIGHUP, 0, SIGHUP}, {SIGPIPE, 0, SIGPIPE}, {SIGHUP, SIGHUP, 0},
    };
    for (const auto &r : rows) {
        sent = r.sent;
        ignored = r.ignored;
        EXPECT_EQ(in_child(
                      [](const std::string &) {
                          if (ignored) signal(ignored, SIG_IGN);
                          signal(SIGPIPE, SIG_IGN);
                          stop_signal_install();
                          sigset_t all;
                          sigfillset(&all);
                          sigprocmask(SIG_BLOCK, &all, nullptr);
                          pid_t pid = fork();
                          if (pid == 0) {
                              raise(sent);
                              _exit(0);
                          }
                          int end = outcome(pid);
                          return end >= 1000 ? end - 1000 : end == 0 ? 0 : 100;
                      },
                      ""),
                  r.died_of)
            << "signal " << r.sent;
    }
}
