// The stop signals' handler and the end it leads to. The first stop signal
// is noted in a flag and a byte on the pipe that waits poll; a second one
// removes the temporaries noted in the table below and ends the program
// by that signal; nothing a signal handler may not do (the table's slots
// are marked by lock-free atomics, the removal is unlinkat). SA_RESTART
// lets a read or a write the signal cut in on go on instead of failing;
// the loops that wait (frame pacing, the launcher's events) wait a frame
// or a moment at most and look at the flag after; the waits that block
// poll the pipe (base/stop_wait.h). The children's policy runs in every
// child through the fork handlers installed with the signals, and again in
// the one start of the programs' own children.
#include "base/stop_signal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

static const struct {
    int number;
    const char *name;
} STOP_SIGNALS[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
enum { STOP_SIGNAL_COUNT = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0] };

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads atomics");

static std::atomic<int> s_taken;
static bool s_installed[STOP_SIGNAL_COUNT];
static int s_pipe[2] = {-1, -1};   // the handler writes a byte into [1]; waits poll [0]

// The temporaries being written: a slot is free, taken by a writer filling
// it, noted (its folder and name complete, for the handler to read), or
// being removed by the handler, which takes it from noted first so that no
// writer frees and fills it again while it reads.
enum { TEMP_SLOTS = 64, TEMP_NAME_MAX = 256 };   // a file name's bytes with its NUL
enum { TEMP_FREE, TEMP_FILLING, TEMP_NOTED, TEMP_REMOVING };
static struct {
    std::atomic<int> state;
    int folder;
    char name[TEMP_NAME_MAX];
} s_temps[TEMP_SLOTS];

// Puts number's default action back and raises it, unblocked: the process
// dies of it. Returns only should the raise not end the process.
static void die_of(int number)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, number);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(number);
}

static void on_stop_signal(int number)
{
    int saved = errno;
    int none = 0;
    if (s_taken.compare_exchange_strong(none, number)) {
        if (s_pipe[1] >= 0) (void)!write(s_pipe[1], "", 1);
        errno = saved;
        return;
    }
    for (auto &t : s_temps) {
        int noted = TEMP_NOTED;
        if (t.state.compare_exchange_strong(noted, TEMP_REMOVING, std::memory_order_acquire))
            unlinkat(t.folder, t.name, 0);
    }
    die_of(number);
    _exit(128 + number);
}

// The program's pid at a fork, for the child to know whether its parent
// is still the process that forked it.
static std::atomic<pid_t> s_fork_parent;

static void before_fork(void) { s_fork_parent.store(getpid()); }

// In a child forked without an exec (a dialog SDL shows in a process of
// its own, and the processes it starts in turn): the children's policy.
static void after_fork_in_child(void) { stop_signal_child_start(s_fork_parent.load()); }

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
    // A stop signal the program was started with blocked (by a parent that
    // blocked it before starting the program) would never reach the
    // handler: the ones handled are unblocked.
    sigset_t handled;
    sigemptyset(&handled);
    for (int k = 0; k < STOP_SIGNAL_COUNT; k++)
        if (s_installed[k]) sigaddset(&handled, STOP_SIGNALS[k].number);
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
    static bool forks_told;
    if (!forks_told) forks_told = pthread_atfork(before_fork, nullptr, after_fork_in_child) == 0;
}

int stop_signal_taken(void) { return s_taken.load(); }

int stop_signal_fd(void) { return s_pipe[0]; }

const char *stop_signal_name(int signal_number)
{
    for (const auto &s : STOP_SIGNALS)
        if (s.number == signal_number) return s.name;
    return "a stop signal";
}

void stop_signal_end(int dies)
{
    int number = s_taken.load();
    if (!number || !dies) return;
    fflush(nullptr);
    die_of(number);
}

void stop_signal_temp_note(int folder, const char *name)
{
    size_t length = strlen(name);
    if (folder < 0 || length >= TEMP_NAME_MAX) return;
    for (auto &t : s_temps) {
        int free_slot = TEMP_FREE;
        if (!t.state.compare_exchange_strong(free_slot, TEMP_FILLING)) continue;
        t.folder = folder;
        memcpy(t.name, name, length + 1);
        t.state.store(TEMP_NOTED, std::memory_order_release);
        return;
    }
}

void stop_signal_temp_forget(int folder, const char *name)
{
    for (auto &t : s_temps) {
        if (t.state.load(std::memory_order_acquire) != TEMP_NOTED || t.folder != folder || strcmp(t.name, name))
            continue;
        int noted = TEMP_NOTED;
        // Being removed: the process is dying of a second signal.
        while (!t.state.compare_exchange_strong(noted, TEMP_FREE, std::memory_order_release)) {
            noted = TEMP_NOTED;
            pause();
        }
        return;
    }
}

void stop_signal_child_defaults(sigset_t *set)
{
    sigemptyset(set);
    sigaddset(set, SIGPIPE);
    for (int k = 0; k < STOP_SIGNAL_COUNT; k++)
        if (s_installed[k]) sigaddset(set, STOP_SIGNALS[k].number);
}

void stop_signal_child_start(pid_t parent)
{
    sigset_t set;
    stop_signal_child_defaults(&set);
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int number = 1; number < NSIG; number++)
        if (sigismember(&set, number) == 1) sigaction(number, &fallback, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ended with the program, however it ends (SIGKILL included); a parent
    // gone before the request was made is not seen by it, so looked at.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (parent > 0 && getppid() != parent) raise(SIGKILL);
}

pid_t stop_signal_child_fork(void)
{
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        stop_signal_child_start(parent);
        setpgid(0, 0);
    } else if (child > 0) {
        setpgid(child, child);   // as the child does, whichever runs first
    }
    return child;
}
