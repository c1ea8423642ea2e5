// User files (settings, key bindings, cheats, scripts, pack definitions,
// outputs): read only when they are regular files within a size cap, opened
// without blocking so a FIFO or a device is refused before anything waits on
// it; written whole through save_atomic, never over a read-only file, and
// never while a file that should have been read first could not be. Every
// failure has a one-line message naming the file and the reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Size caps of the files read through this module.
enum : uint64_t {
    USER_FILE_SETTINGS_MAX = 16ull << 20,   // INI files: settings, key bindings, pad profiles
    USER_FILE_TEXT_MAX = 16ull << 20,       // pad scripts, pack definitions, mod state
    USER_FILE_CHEATS_MAX = 1ull << 20,      // Game Genie cheat lists
    USER_FILE_IMAGE_MAX = 256ull << 20,     // pictures of an HD pack
};

// Opens a user file as a stream for reading: only a regular file of at most
// `cap` bytes. Null with errno set otherwise (ENOENT missing, EINVAL not a
// regular file, EFBIG too large, or the open's own error) and, when `error`
// is given, "cannot read PATH: REASON" in it.
FILE *user_file_open(const char *path, uint64_t cap, char *error, size_t error_size);

// Reads a whole user file (as user_file_open admits it) into a malloc'd
// buffer with a NUL after its last byte. 1 on success; 0 with *data null,
// errno set and the message as above.
int user_file_read(const char *path, uint64_t cap, char **data, size_t *size, char *error, size_t error_size);

// Replaces a user file with new contents through save_atomic (which first
// removes the temporaries that killed runs left beside it). A file without
// write permission is kept (errno EACCES, "PATH is read-only"). 1 on
// success; 0 with errno set and "cannot write PATH: REASON" in error.
int user_file_write(const char *path, const void *data, size_t size, char *error, size_t error_size);

// 1 when path names an existing file whose permissions forbid writing it.
int user_file_read_only(const char *path);

// Opens a plain output (a log, a picture, a sound file) for writing with
// fopen's mode ("w", "wb", "a"...): a regular file, a device, or a FIFO
// that has a reader; a FIFO without one is refused at once (ENXIO) instead
// of waiting for ever, and a folder is refused. Null with errno set and
// "cannot write PATH: REASON" in error otherwise.
FILE *user_file_open_output(const char *path, const char *mode, char *error, size_t error_size);

// The reason of a failure of this module for messages ("not a regular
// file", "too large", "no reader on the FIFO", or strerror).
const char *user_file_reason(int error);
