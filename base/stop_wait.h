// The one form of a wait that must hear a stop signal: a wait on
// descriptors, or on a child's end, beside the stop signals' descriptor
// (base/stop_signal.h), which answers ready, stopped, timed out or failed.
// A blocked poll or read is never looked at again by the loops that
// check stop_signal_taken(), so every wait of the programs that may last
// goes through here (the FIFO inputs and outputs, the error box, the file
// dialogs); tools/check_waits.py fails a poll() or waitpid() elsewhere.
// Children start with the policy of stop_signal_child_start: the signals
// at their defaults, none blocked, and ended by the kernel when the
// program dies.
#pragma once

#include <poll.h>
#include <sys/types.h>

enum {
    STOP_WAIT_FAILED = -1,   // errno says why
    STOP_WAIT_READY = 0,     // a descriptor has an event, or the child has ended
    STOP_WAIT_STOPPED = 1,   // a stop signal came (before or during the wait)
    STOP_WAIT_TIMED_OUT = 2,
};

// Waits until one of the count descriptors has an event it asks for (its
// revents then set), a stop signal has come, or timeout_ms milliseconds
// have passed (-1: no limit). A stop signal that came before the call
// answers at once. Interrupted calls go on for the time left.
int stop_wait_fds(struct pollfd *fds, int count, int timeout_ms);
// stop_wait_fds on one descriptor and its events (POLLIN, POLLOUT).
int stop_wait_fd(int fd, short events, int timeout_ms);
// As stop_wait_fd, but a stop signal does not end it: for a wait the
// program's end still needs (its own standard output being written).
int stop_wait_fd_through_stops(int fd, short events);

// Waits until the child has ended (by itself or by a signal), a stop
// signal has come or timeout_ms has passed; the child is not reaped, so
// that its process group can still be ended by its number. Where the
// kernel has no descriptor for a child's end (pidfd, Linux 5.3), the
// child is looked at every 50 ms: no other wake-up is to be had without
// a SIGCHLD handler, which would change what every other wait sees.
int stop_wait_child(pid_t child, int timeout_ms);
// Reaps a child that has ended or been killed: its wait status in
// *status. STOP_WAIT_READY, or STOP_WAIT_FAILED (no such child).
int stop_wait_reap(pid_t child, int *status);
