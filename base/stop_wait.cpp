// Waits beside the stop signals' descriptor: one poll on what the caller
// waits on and on the stop pipe, resumed after an interruption for the
// time left on the monotonic clock; a child's end through its pidfd.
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

int stop_wait_child(pid_t child, int timeout_ms)
{
    int done = (int)syscall(SYS_pidfd_open, child, 0);   // readable once the child ends
    long long limit = timeout_ms >= 0 ? now_ms() + timeout_ms : 0;
    int result;
    for (;;) {
        int ended = child_ended(child);
        if (ended != 0) {
            result = ended > 0 ? STOP_WAIT_READY : STOP_WAIT_FAILED;
            break;
        }
        int left = -1;
        if (timeout_ms >= 0) {
            long long rest = limit - now_ms();
            left = rest > 0 ? (int)rest : 0;
        }
        if (done < 0) left = left < 0 || left > 50 ? 50 : left;   // no pidfd: looked at every 50 ms
        struct pollfd p = {done, POLLIN, 0};
        result = wait_on(&p, done >= 0 ? 1 : 0, left, false);
        if (result == STOP_WAIT_TIMED_OUT && (done < 0 && (timeout_ms < 0 || limit > now_ms()))) continue;
        if (result != STOP_WAIT_READY) break;
    }
    if (done >= 0) close(done);
    return result;
}

int stop_wait_reap(pid_t child, int *status)
{
    int ignored;
    for (;;) {
        if (waitpid(child, status ? status : &ignored, 0) == child) return STOP_WAIT_READY;
        if (errno != EINTR) return STOP_WAIT_FAILED;
    }
}
