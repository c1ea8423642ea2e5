// Waits beside the stop signals' descriptor: one poll on what the caller
// waits on and on the stop pipe, resumed after an interruption for the
// time left on the monotonic clock; a child's end through its pidfd; a
// child's end asked for, its grace and its group's kill.
#include "base/stop_wait.h"
#include "base/stop_signal.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

enum { STOP_WAIT_MAX_FDS = 8 };

static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The poll shared by the waits: the caller's descriptors, and the stop
// pipe unless `deaf`.
static int wait_on(struct pollfd *fds, int count, int timeout_ms, bool deaf)
{
    if (count < 0 || count > STOP_WAIT_MAX_FDS) {
        errno = EINVAL;
        return STOP_WAIT_FAILED;
    }
    long long limit = timeout_ms >= 0 ? now_ms() + timeout_ms : 0;
    struct pollfd all[STOP_WAIT_MAX_FDS + 1];
    for (;;) {
        if (!deaf && stop_signal_taken()) return STOP_WAIT_STOPPED;
        int n = 0;
        for (; n < count; n++) all[n] = {fds[n].fd, fds[n].events, 0};
        int stop_fd = deaf ? -1 : stop_signal_fd();
        if (stop_fd >= 0) all[n++] = {stop_fd, POLLIN, 0};
        int left = -1;
        if (timeout_ms >= 0) {
            long long rest = limit - now_ms();
            left = rest > 0 ? (int)rest : 0;
        }
        int got = poll(all, (nfds_t)n, left);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return STOP_WAIT_FAILED;
        bool ready = false;
        for (int k = 0; k < count; k++) {
            fds[k].revents = all[k].revents;
            ready = ready || all[k].revents;
        }
        if (ready) return STOP_WAIT_READY;
        if (got == 0) return STOP_WAIT_TIMED_OUT;
        // Only the stop pipe: the flag is set before its byte is written.
    }
}

int stop_wait_fds(struct pollfd *fds, int count, int timeout_ms) { return wait_on(fds, count, timeout_ms, false); }

int stop_wait_fd(int fd, short events, int timeout_ms)
{
    struct pollfd p = {fd, events, 0};
    return wait_on(&p, 1, timeout_ms, false);
}

int stop_wait_fd_through_stops(int fd, short events)
{
    struct pollfd p = {fd, events, 0};
    return wait_on(&p, 1, -1, true);
}

// Whether the child has ended, without reaping it: 1 ended, 0 running, -1 no such child.
static int child_ended(pid_t child)
{
    for (;;) {
        siginfo_t info = {};
        if (waitid(P_PID, (id_t)child, &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == child;
        if (errno != EINTR) return -1;
    }
}

// The wait on the child's end beside the caller's descriptors (and the
// stop pipe unless `deaf`): STOP_WAIT_ENDED once it has ended.
static int child_wait(pid_t child, struct pollfd *fds, int count, int timeout_ms, bool deaf)
{
    if (count < 0 || count >= STOP_WAIT_MAX_FDS) {
        errno = EINVAL;
        return STOP_WAIT_FAILED;
    }
    int done = (int)syscall(SYS_pidfd_open, child, 0);   // readable once the child ends
    long long limit = timeout_ms >= 0 ? now_ms() + timeout_ms : 0;
    int result;
    for (;;) {
        int ended = child_ended(child);
        if (ended != 0) {
            result = ended > 0 ? STOP_WAIT_ENDED : STOP_WAIT_FAILED;
            break;
        }
        int left = -1;
        if (timeout_ms >= 0) {
            long long rest = limit - now_ms();
            left = rest > 0 ? (int)rest : 0;
        }
        if (done < 0) left = left < 0 || left > 50 ? 50 : left;   // no pidfd: looked at every 50 ms
        struct pollfd all[STOP_WAIT_MAX_FDS];
        for (int k = 0; k < count; k++) all[k] = fds[k];
        int n = count;
        if (done >= 0) all[n++] = {done, POLLIN, 0};
        result = wait_on(all, n, left, deaf);
        bool theirs = false;
        for (int k = 0; k < count; k++) {
            fds[k].revents = all[k].revents;
            theirs = theirs || all[k].revents;
        }
        if (result == STOP_WAIT_READY && theirs) break;
        if (result == STOP_WAIT_READY) continue;   // the child's end, looked at above
        if (result == STOP_WAIT_TIMED_OUT && (timeout_ms < 0 || limit > now_ms())) continue;
        break;
    }
    if (done >= 0) close(done);
    return result;
}

int stop_wait_child(pid_t child, int timeout_ms)
{
    int result = child_wait(child, nullptr, 0, timeout_ms, false);
    return result == STOP_WAIT_ENDED ? STOP_WAIT_READY : result;
}

int stop_wait_child_fds(pid_t child, struct pollfd *fds, int count, int timeout_ms)
{
    return child_wait(child, fds, count, timeout_ms, false);
}

int stop_wait_reap(pid_t child, int *status)
{
    int ignored;
    for (;;) {
        if (waitpid(child, status ? status : &ignored, 0) == child) return STOP_WAIT_READY;
        if (errno != EINTR) return STOP_WAIT_FAILED;
    }
}

// A signal to the child's process group, or to the child alone should it
// lead none.
static void signal_group(pid_t child, int number)
{
    if (kill(-child, number) != 0) kill(child, number);
}

// Whether the child ends within ms, waited for deaf to stop signals, with
// beside served meanwhile.
static bool ended_within(pid_t child, const struct StopWaitBeside *beside, int ms)
{
    long long limit = now_ms() + ms;
    int fd = beside && beside->call ? beside->fd : -1;
    int every = beside && beside->call && fd < 0 ? beside->every_ms : 0;
    for (;;) {
        long long rest = limit - now_ms();
        int left = rest > 0 ? (int)rest : 0;
        if (every > 0 && left > every) left = every;
        struct pollfd p = {fd, POLLIN, 0};
        int result = child_wait(child, &p, fd >= 0 ? 1 : 0, left, true);
        if (result == STOP_WAIT_ENDED) return true;
        if (result == STOP_WAIT_FAILED) return false;
        if (result == STOP_WAIT_READY || every > 0) beside->call(beside->user);
        if (result == STOP_WAIT_TIMED_OUT && now_ms() >= limit) return false;
    }
}

int stop_wait_end_child(pid_t child, const struct StopWaitBeside *beside, int *status)
{
    signal_group(child, SIGTERM);
    signal_group(child, SIGCONT);   // a stopped child hears the SIGTERM
    bool ended = ended_within(child, beside, STOP_WAIT_GRACE_MS);
    signal_group(child, SIGKILL);   // the child, or what it left in its group
    if (!ended && !ended_within(child, beside, STOP_WAIT_GRACE_MS)) return STOP_WAIT_FAILED;
    return stop_wait_reap(child, status);
}

int stop_wait_finish_child(pid_t child, int *status)
{
    signal_group(child, SIGKILL);
    return stop_wait_reap(child, status);
}
