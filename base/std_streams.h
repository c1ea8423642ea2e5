// The program's standard streams (descriptors 0, 1 and 2) as every program
// of the tree finds them at its start: one that was closed (a shell's
// `<&-`, `>&-`, a service started without them) is opened on /dev/null
// before anything else is opened. Otherwise the first files the program
// opens, a pipe of its own or an output, would take those numbers, and the
// lines it prints for its output and error streams would land in them.
// Each main() calls std_streams_open() as its first statement
// (tools/check_std_streams.py sees that every one does).
#pragma once

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (0 for
// reading, 1 and 2 for writing); those open are left as they are. 1 when
// all three are open; 0 after one line on the error stream (its descriptor
// written as it is: nothing else is open yet) when /dev/null could not be
// opened for one of them: the program then ends before it opens a file.
int std_streams_open(void);
