// Program entry: host_main parses the command line, runs the start-up
// sequence and then the window or the headless loop, and returns the
// process exit code (0 success, 1 window set-up or AccuracyCoin failure,
// 2 argument, start-up or final-save failure, 128 + the signal's number for
// a run a stop signal ended).
#pragma once

int host_main(int argc, char **argv);
