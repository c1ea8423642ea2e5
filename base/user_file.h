// User files (settings, key bindings, cheats, scripts, pack definitions,
// outputs): read only within the size cap of their kind, declared once in
// the table of kinds below; a file the program opens on its own must be a
// regular file, opened without blocking so a FIFO or a device is refused
// before anything waits on it, while a stream the user names to be read
// (an input script, a cheat list) may also be a pipe or a FIFO, read to
// its end. Text is handed over without a UTF-8 byte order mark. A FIFO or
// a device an output names is opened for the atomic writer, never a file
// (files are written by the doors, host/output_rule.h and base/own_write.h).
// Every failure has a one-line message naming the file and the reason. The
// module remembers every file the run has read, so that no output of the
// run replaces one of its inputs.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The kinds of user file, each with its cap (see user_file.cpp's table).
enum UserFileKind : int {
    USER_FILE_SETTINGS,        // INI files: settings, key bindings, pad profiles, network-play lists
    USER_FILE_SCRIPT,          // input scripts, Zapper schedules, virtual pad layouts
    USER_FILE_LOG,             // logs a run reads back to merge (capture, misses)
    USER_FILE_CHEATS,          // Game Genie cheat lists
    USER_FILE_HIRES,           // an HD pack's hires.txt
    USER_FILE_MANIFEST,        // a mod's manifest.toml
    USER_FILE_MOD_STATE,       // the mods' state.toml
    USER_FILE_LAUNCH_RECORD,   // the launcher's hand-off records
    USER_FILE_PICTURE,         // pictures: HD pack images, flags, screenshots shown again
    USER_FILE_FONT,            // fonts
    USER_FILE_ROM,             // NES ROM and disk images
    USER_FILE_ARCHIVE,         // mod archives, external ROMs, the launcher's ROM images
    USER_FILE_SAVE_STATE,      // save states
    USER_FILE_SAVE,            // battery and disk saves, IPS patches
    USER_FILE_BIOS,            // the disk system's BIOS
    USER_FILE_CHR,             // CHR tiles converted from a picture and kept
    USER_FILE_KINDS
};

// The cap in bytes of a kind (0 for no kind).
uint64_t user_file_cap(UserFileKind kind);

// What a file of the kind is called ("a mod manifest"), as
// user_file_read_by_run says it; "" for no kind.
const char *user_file_kind_what(UserFileKind kind);

// Opens a user file of the given kind as a stream for reading: only a
// regular file within the kind's cap, and for text kinds placed after a
// UTF-8 byte order mark. Null with errno set otherwise (ENOENT missing,
// EINVAL not a regular file, EFBIG too large, or the open's own error) and,
// when `error` is given, "cannot read PATH: REASON" in it.
FILE *user_file_open(const char *path, UserFileKind kind, char *error, size_t error_size);

// Reads a whole user file (as user_file_open admits it) into a malloc'd
// buffer with a NUL after its last byte, a text kind's byte order mark left
// out. 1 on success; 0 with *data null, errno set and the message as above.
int user_file_read(const char *path, UserFileKind kind, char **data, size_t *size, char *error, size_t error_size);

// As user_file_read, telling in *marked whether a byte order mark was left
// out, for an editor that writes the file back as it found it.
int user_file_read_marked(const char *path, UserFileKind kind, char **data, size_t *size, int *marked, char *error,
                          size_t error_size);

// As user_file_open and user_file_read for a stream the user names to be
// read once (--input, --cheats...): a pipe or a FIFO is read to its end too
// (a FIFO after its writer opens it), within the same cap; anything else
// that is not a regular file is refused with ENODEV ("not a regular file or
// a pipe"). A stop signal (base/stop_signal.h) ends the wait for a pipe's
// bytes or writer: EINTR ("stopped by SIGINT"), nothing handed over.
FILE *user_file_open_stream(const char *path, UserFileKind kind, char *error, size_t error_size);
int user_file_read_stream(const char *path, UserFileKind kind, char **data, size_t *size, char *error,
                          size_t error_size);

// Checks, without opening it, that path may be read as the stream of a kind:
// a regular file within the cap, a pipe or a FIFO. 1 when it may; 0 with
// errno and the message as above (a missing file included).
int user_file_check_stream(const char *path, UserFileKind kind, char *error, size_t error_size);

// 1 when path names an existing file whose permissions forbid writing it.
int user_file_read_only(const char *path);

// The canonical form of a path whose last part may not exist yet: its folder
// resolved and its name joined, the name itself never followed (a link stays
// the link); a name of "", "." or ".." resolves with the whole path. 1 when
// it fits in size; 0 when the folder (or such a path) does not resolve or
// does not fit, errno the reason (ENAMETOOLONG for one that does not fit).
int user_file_canonical(const char *path, char *out, size_t size);

// The file path finally names, in that form: each symbolic link the name
// is followed (at most 40), so that a link to a file not made yet leads to
// the name a writing through it creates. 1 when it fits; 0 when a folder
// does not resolve or the links do not end, errno the reason.
int user_file_resolved(const char *path, char *out, size_t size);

// Opens the FIFO or device path names, to write into it ("wb"), never
// creating or truncating anything: a FIFO only when it has a reader (else
// ENXIO at once instead of waiting for ever), /dev/tty not in a program
// without a controlling terminal (ENOTTY), a folder refused. What was
// opened is told by its descriptor. A regular file found there,
// or nothing (a link turned since path was looked at), is closed
// unwritten: null with *file 1 and errno EEXIST, the file to be written
// the way files are (base/save_atomic.h). Null with *file 0, errno set and
// "cannot write PATH: REASON" in error otherwise.
FILE *user_file_open_special(const char *path, int *file, char *error, size_t error_size);

// A file this module opened for reading, as it was then: its identity and
// the path it was opened by, resolved through the open file ("" when that
// fails), for noting it as read once it has served.
struct UserFileOrigin {
    uint64_t dev, ino;
    char path[PATH_MAX];
};

// Where the regular file open as f (opened by path) comes from, in origin.
// 1 when its identity is known; 0 with origin empty.
int user_file_origin(FILE *f, const char *path, UserFileOrigin *origin);

// Notes the save state origin tells of as one the run has read (nothing
// for an empty origin). Opening a state notes nothing: a file counts as a
// state the run read once it loaded, and one that did not (no state of
// this program, or one the machine refused) is none.
void user_file_note_state(const UserFileOrigin *origin);

// What the run has read as the file at canonical path (its folder and name
// resolved) or as the file (dev, ino) when ino is not 0 and a path it was
// read at still names that file (one replaced or removed since is no
// longer it, whatever file gets its number): the description of
// the kind it was read as ("a mod manifest"), or null when the run has read
// no such file. Every regular file that this module opened for reading
// counts, save states aside: a state file is the program's own output, read
// back (the program's own states lie in folders it protects as such), and
// counts apart once it loaded (user_file_note_state).
const char *user_file_read_by_run(const char *path, uint64_t dev, uint64_t ino);
// The same question for the save states the run has read (noted once they
// loaded): "a save state", or null. Such a file may be
// saved over as a state again, but it is no output of another kind.
const char *user_file_state_read_by_run(const char *path, uint64_t dev, uint64_t ino);

// The reason of a failure of this module for messages ("not a regular
// file", "not a regular file or a pipe", "no reader on the FIFO", "the
// program has no controlling terminal", a socket's, a deleted file's and
// an unreachable file's behind a descriptor's link, or strerror). For EFBIG it names the cap
// and the kind of the last file this thread found too large ("larger than
// the 256 MiB a pack's hires.txt may be").
const char *user_file_reason(int error);
