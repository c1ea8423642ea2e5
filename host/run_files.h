// The user's files of a run, checked before anything is written: every
// input must be a regular file of a sensible size (a FIFO would block, a
// device such as /dev/zero never ends), the run's own files are remembered
// for the output rule (host/output_rule.h), which every output asks, no two
// outputs share a file, and every output path is probed without truncating
// what is there. The headless loop and the start-up call these before they
// create a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "base/user_file.h"

struct HostRunOptions;
enum HostOutputKind : int;   // host/output_rule.h

// The reason of the last probe failure, for messages.
const char *host_runfile_reason(int error);

// Checks that path can be written as a plain output without changing it: an
// existing regular file is opened for writing without truncation, a device
// or FIFO must grant write permission, a folder, a socket or a deleted file
// (a descriptor's link, file_identity_unwritable) fails, and a missing file
// is created and removed again.
// `read_back` outputs (merged logs) must be regular files when they exist.
// 1 when writable; 0 with errno set.
int host_runfile_probe_output(const char *path, int read_back);

// Checks that path can be replaced through save_atomic: the file it names
// (through symbolic links) is absent or a regular file, and its folder
// accepts a new file. 1 when it can; 0 with errno set.
int host_runfile_probe_replace(const char *path);

// The checks of a whole run, before anything is written: the streams named
// on the command line (--input, --zapper-input, --cheats, --fds-import-ips)
// are there and are regular files within their caps, pipes or FIFOs (checked
// without reading them), every output may be written where it is named
// (host_runfiles_outputs_refused) and no two outputs share a file, the
// exit dump its variable names (machine/ring.h) among them. Prints one
// line and returns 2 on the first fault; 0 when all is well.
int host_runfiles_check(const HostRunOptions *o);

// Remembers the run's inputs the command line names (the image, --input,
// --cheats ...) as its own files, anew: what host_runfiles_check does
// first, and what the window's start does before it reads its settings.
void host_runfiles_own_inputs(const HostRunOptions *o);

// Asks the output rule (host/output_rule.h) of every output the command
// line names but the saves, which the start-up asks once their paths are
// known. Prints the refusal and returns 2 on the first refused; else 0.
int host_runfiles_outputs_refused(const HostRunOptions *o);

// The run's own files: the inputs that host_runfiles_check saw, remembered
// there, and the files added while the run starts (its saves, the window's
// settings files). No output names one of them (host/output_rule.h): an
// output never replaces an input. Paths are copied.
void host_runfiles_own_add(const char *what, const char *path);
// The same for an own file that an output of its kind may replace: a save
// its own file, a save state the state loaded.
void host_runfiles_own_add_kind(const char *what, const char *path, HostOutputKind kind);
// What the own file that path names is called ("the image", "--save-file",
// "the settings file"), with in *given its path as it was named; null when
// path names none of them but those an output of kind may replace.
const char *host_runfiles_own_file(const char *path, HostOutputKind kind, const char **given);

// The start check of a run of the frames first..end - 1 (end INT64_MAX:
// no last frame), headless or in the window, before anything is written:
// an output made at one frame (a trace, a dump, a --save-state) without
// its frame option or whose frame the run does not run, a frame log whose
// --frame-log-frames range holds none of them (the event ring's dump is
// written whatever its --ring-frames range holds: its header and the
// totals since power-on, the range's events if any), numbered pictures
// whose names, numbered to the last frame, do not fit, then the rule asked
// again now that the run has read its files and every output probed
// (plain outputs, --save-state files, the disk's IPS export, the exit
// dump) without creating or truncating anything that stays. Prints one
// line naming the first and returns 2; else 0.
int host_runfiles_start_refused(const HostRunOptions *o, int64_t first, int64_t end);

// The one act of a refusal at the start, wherever it is made (the
// start-up, the headless run's start, the window's start): when code is
// not 0, records that the run was refused (host_output_run_refused), so
// that no output, exit dump or save is written after it, and drops the
// exit dump unwritten. The checks above only say a refusal; the one who
// refuses the run makes this call. Gives code.
int host_runfiles_refused(int code);
