// The signals that ask the program to stop: SIGINT (Ctrl-C), SIGTERM and
// SIGHUP. Their handler only notes which came; the loops that run the game
// (the headless run, the window, the launcher) look at the note and end as
// their own end does, saves written, and the program exits 128 + the
// signal's number. The first stop signal gives all three back to the
// system's default, so a second one ends the program at once. A signal the
// program was started with ignored (nohup) stays ignored.
#pragma once

// Installs the handler for the three signals; called once by each
// program's entry, before anything else runs.
void stop_signal_install(void);
// The number of the first stop signal that came, 0 while none has.
int stop_signal_taken(void);
// A descriptor that becomes readable once the first stop signal has come
// (the handler writes a byte to it), for a wait to poll beside what it
// waits on: every wait hears the signal. -1 before the install.
int stop_signal_fd(void);
// The signal's name ("SIGINT") for a stop signal's number.
const char *stop_signal_name(int signal_number);
