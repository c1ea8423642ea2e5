// The one form of a wait that must hear a stop signal: a wait on
// descriptors, or on a child's end, beside the stop signals' descriptor
// (base/stop_signal.h), which answers ready, stopped, timed out or failed.
// A blocked poll or read is never looked at again by the loops that
// check stop_signal_taken(), so every wait of the programs that may last
// goes through here (the FIFO inputs and outputs, the error box, the file
// dialogs); tools/check_waits.py fails a poll() or waitpid() elsewhere.
// Children start with the policy of stop_signal_child_start: the signals
// at their defaults, none blocked, and ended by the kernel when the
// program dies; a child the program ends has a short grace after SIGTERM
// before its whole process group is killed (stop_wait_end_child).
#pragma once

#include <poll.h>
#include <sys/types.h>

enum {
    STOP_WAIT_FAILED = -1,   // errno says why
    STOP_WAIT_READY = 0,     // a descriptor has an event, or the child has ended
    STOP_WAIT_STOPPED = 1,   // a stop signal came (before or during the wait)
    STOP_WAIT_TIMED_OUT = 2,
    STOP_WAIT_ENDED = 3,   // the child waited on has ended (stop_wait_child_fds)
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
// As stop_wait_child, beside count descriptors as stop_wait_fds waits on
// them: STOP_WAIT_ENDED once the child has ended, STOP_WAIT_READY when a
// descriptor has an event first (its revents set).
int stop_wait_child_fds(pid_t child, struct pollfd *fds, int count, int timeout_ms);
// Reaps a child that has ended or been killed: its wait status in
// *status. STOP_WAIT_READY, or STOP_WAIT_FAILED (no such child).
int stop_wait_reap(pid_t child, int *status);

// The grace a child the program asks to end has before it is killed.
enum { STOP_WAIT_GRACE_MS = 2000 };

// What a wait keeps serving while it ends a child: `call` is run with
// `user` whenever `fd` (-1: none) has input, and every `every_ms`
// milliseconds (0: never) when there is no fd. The launcher's window
// keeps answering its window manager through it.
struct StopWaitBeside {
    int fd;
    int every_ms;
    void (*call)(void *user);
    void *user;
};

// Ends a child of stop_signal_child_fork and its process group: SIGTERM,
// and SIGCONT for one that is stopped, to the group, STOP_WAIT_GRACE_MS
// for the child to end, then SIGKILL to the group; a child that outlasts
// even that (held in the kernel) is left unreaped. The waits are deaf to
// stop signals (one that came is why the child is ended; a second ends
// the program anyway) and serve `beside` (null: nothing). The child's wait
// status in *status (null: not wanted); STOP_WAIT_READY once reaped, else
// STOP_WAIT_FAILED.
int stop_wait_end_child(pid_t child, const struct StopWaitBeside *beside, int *status);
// After the child's own end (stop_wait_child answered ready): what is
// left of its process group killed, and the child reaped, as
// stop_wait_reap answers.
int stop_wait_finish_child(pid_t child, int *status);
