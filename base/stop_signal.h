// The signals that ask the program to stop: SIGINT (Ctrl-C), SIGTERM and
// SIGHUP. Their handler only notes which came; the loops that run the game
// (the headless run, the window, the launcher) look at the note and end as
// their own end does, saves written. A headless run then dies of the
// signal (stop_signal_end), as a program without a handler would, so that
// a shell's loop or a parent's wait sees the signal; the window and the
// launcher exit as their close buttons make them exit. A second stop
// signal removes the temporaries being written (noted here by
// base/save_atomic.cpp) and ends the program at once, by that signal. A
// signal the program was started with ignored (nohup) stays ignored; one
// it was started with blocked is unblocked. Children start with the
// signals at their default actions and end when the program ends
// (stop_signal_child_start), each started by stop_signal_child_fork.
#pragma once

#include <csignal>
#include <sys/types.h>

// Installs the handler for the three signals and unblocks them, and the
// children's policy for every fork (stop_signal_child_start, run in the
// child); called once by each program's entry, before anything else runs.
void stop_signal_install(void);
// The number of the first stop signal that came, 0 while none has.
int stop_signal_taken(void);
// A descriptor that becomes readable once the first stop signal has come
// (the handler writes a byte to it), for a wait to poll beside what it
// waits on: every wait hears the signal. -1 before the install.
int stop_signal_fd(void);
// The signal's name ("SIGINT") for a stop signal's number.
const char *stop_signal_name(int signal_number);

// Ends the program by the stop signal that came, when one did and `dies`
// (a headless run): standard streams flushed, the signal's default action
// put back and the signal raised, so that the program dies of it. Returns
// when no stop signal came or when not `dies`.
void stop_signal_end(int dies);

// The temporaries being written, for a second stop signal to remove: a
// temporary's name in the folder `folder` holds open is noted before the
// file is made and forgotten once it is renamed or removed (before the
// folder is closed). A name longer than a file name may be, or one beyond
// the table's room, goes unnoted (its writing goes on; a second signal
// then leaves it, for the next writing of that file to remove).
void stop_signal_temp_note(int folder, const char *name);
void stop_signal_temp_forget(int folder, const char *name);

// The signals a child process must start at their default actions (put
// back by stop_signal_child_start): SIGPIPE, which the program ignores,
// and the stop signals it handles. One it was started with ignored is left
// out.
void stop_signal_child_defaults(sigset_t *set);

// The policy every child of the program starts with, run in the child
// right after the fork (before any exec): the signals of
// stop_signal_child_defaults at their defaults, none blocked, and the
// kernel asked to kill the child (SIGKILL) when the thread that forked it
// ends (the program forks from its main thread, which ends with it; a
// thread that forks and ends first takes its child along); a child whose parent (the pid `parent`, taken
// before the fork) is already gone ends at once. The request holds across
// an exec, not into the child's own children: each fork of the program
// and of its forked children applies it again (the fork handlers the
// install adds, for the forks a library makes). A child a library starts
// through posix_spawn or system(), which run no fork handler, starts
// without it: the programs' own sources start none that way (the
// `children` check). Only calls a signal handler may make.
void stop_signal_child_start(pid_t parent);

// The one start of the programs' children (tools/check_children.py fails
// a fork, exec, posix_spawn, system or popen anywhere else): a fork whose
// child runs stop_signal_child_start and leads a process group of its own
// (numbered by its pid), so that stop_wait_end_child ends whatever it
// starts in turn. Returns as fork does: 0 in the child, which then makes
// only calls a signal handler may make before an exec or _exit (or runs
// on its own, as the error box's child does), the child's pid in the
// program, -1 (errno) when none started. The exec a child makes is listed
// in the check with why.
pid_t stop_signal_child_fork(void);
