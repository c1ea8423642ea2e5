// Program entry: host_main parses the command line, runs the start-up
// sequence and then the window or the headless loop, and returns the
// process exit code (0 success, 1 window set-up or AccuracyCoin failure,
// 2 argument, start-up or final-save failure, 128 + the signal's number for
// a headless run a stop signal ended; a window or launcher a stop signal
// closed returns what its close button makes it return).
#pragma once

int host_main(int argc, char **argv);
// Whether the run host_main ran was headless (its command line asked for
// one): a stop signal that ended it ends the program by the signal
// (stop_signal_end).
int host_main_headless(void);
// The writes of the run's end that host_main makes after its loop (the
// battery and disk saves once the machine was powered on, the exit dump),
// for an end that never returns to it (the window's display went away):
// made once; 1 when every file was written.
int host_main_end_saves(void);
