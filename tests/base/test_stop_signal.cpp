// The stop signals' handler, each case in a child process of its own: the
// first SIGINT, SIGTERM or SIGHUP is noted and ends nothing; a second stop
// signal, of any of the three, ends the process by that signal, the
// temporaries noted as being written removed first (those forgotten, and
// any other file, kept); a signal the process was started with ignored
// stays ignored, before and after the first stop. The end a headless run
// comes to dies of the signal noted; a process forked after the install
// starts with the signals at their defaults; a child of the one start
// leads a group of its own, asks to die with the program, and once asked to
// end has a short grace, then its whole group is killed.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/stop_signal.h"
#include "base/stop_wait.h"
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

// Whether process pid has ended (gone, or a zombie not yet reaped).
bool process_gone(pid_t pid)
{
    std::string stat = scratch_read("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren + 1, 3, " Z ") == 0;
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

// A child of the one start, from a program that ignores SIGPIPE and blocks
// every signal: it leads a process group of its own, asks the kernel for
// SIGKILL when the program ends, blocks nothing and has SIGPIPE at its
// default. The child's findings as bits of its exit code (0: all hold).
TEST(StopSignal, TheOneStartGivesAChildThePolicyAndAGroup)
{
    EXPECT_EQ(in_child(
                  [](const std::string &) {
                      signal(SIGPIPE, SIG_IGN);
                      stop_signal_install();
                      sigset_t all;
                      sigfillset(&all);
                      sigprocmask(SIG_BLOCK, &all, nullptr);
                      pid_t child = stop_signal_child_fork();
                      if (child == 0) {
                          int death = 0;
                          prctl(PR_GET_PDEATHSIG, &death);
                          sigset_t blocked;
                          sigprocmask(SIG_BLOCK, nullptr, &blocked);
                          struct sigaction pipe_action;
                          sigaction(SIGPIPE, nullptr, &pipe_action);
                          _exit((getpgid(0) == getpid() ? 0 : 1) | (death == SIGKILL ? 0 : 2) |
                                (sigisemptyset(&blocked) ? 0 : 4) | (pipe_action.sa_handler == SIG_DFL ? 0 : 8));
                      }
                      int group = child > 0 && getpgid(child) == child ? 0 : 16;
                      int end = outcome(child);
                      return end < 0 || end >= 1000 ? 32 : end | group;
                  },
                  ""),
              0);
}

// A child asked to end (after a stop signal came: the ending does not
// hear it) dies of SIGTERM; one that ignores SIGTERM is killed after the
// grace, while the wait keeps serving what it is given; a stopped one is
// let go on to SIGTERM; what a child started in its group goes with it,
// SIGTERM ignored or not.
TEST(StopSignal, AChildAskedToEndHasAGraceThenItsGroupIsKilled)
{
    enum How { PLAIN, IGNORES, STOPPED, STARTED_ONE };
    static How how;
    const struct {
        How how;
        int outcome;   // the signal the child died of; + 100 when the wait was served meanwhile
    } rows[] = {
        {PLAIN, SIGTERM},
        {IGNORES, 100 + SIGKILL},
        {STOPPED, SIGTERM},
        {STARTED_ONE, SIGTERM},
    };
    for (const auto &r : rows) {
        how = r.how;
        EXPECT_EQ(in_child(
                      [](const std::string &) {
                          stop_signal_install();
                          raise(SIGTERM);
                          int ready[2];
                          if (pipe(ready) != 0) return 1;
                          pid_t child = stop_signal_child_fork();
                          if (child == 0) {
                              if (how == IGNORES) signal(SIGTERM, SIG_IGN);
                              pid_t started = 0;
                              if (how == STARTED_ONE && (started = fork()) == 0) {
                                  signal(SIGTERM, SIG_IGN);   // left to the group's kill
                                  for (;;) pause();
                              }
                              (void)!write(ready[1], &started, sizeof started);
                              if (how == STOPPED) raise(SIGSTOP);
                              for (;;) pause();
                          }
                          pid_t started = 0;
                          if (child < 0 || read(ready[0], &started, sizeof started) != sizeof started) return 2;
                          siginfo_t info = {};
                          if (how == STOPPED && waitid(P_PID, (id_t)child, &info, WSTOPPED | WNOWAIT) != 0) return 3;
                          static int served;
                          served = 0;
                          StopWaitBeside beside = {-1, 50, [](void *) { served++; }, nullptr};
                          int status = 0;
                          if (stop_wait_end_child(child, &beside, &status) != STOP_WAIT_READY) return 4;
                          // What it started is gone (a guard of a minute, never a pace).
                          bool gone = started <= 0;
                          for (int t = 0; t < 3000 && !(gone = gone || process_gone(started)); t++) usleep(20000);
                          if (!gone) return kill(started, SIGKILL), 5;
                          if (!WIFSIGNALED(status)) return 6;
                          return WTERMSIG(status) + (how == IGNORES && served > 0 ? 100 : 0);
                      },
                      ""),
                  r.outcome)
            << "case " << r.how;
    }
}
