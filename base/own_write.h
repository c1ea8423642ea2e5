// The door of the program's own files for the layers beneath the host (the
// launcher's settings and records, the catalogue's state.toml, caches): a
// file is replaced whole (base/save_atomic.h), and the rule the program
// installs at start (the host's, host/output_rule.h) is asked where it
// lands just before the rename. With no rule installed every write is
// refused: nothing is written before the program has said where it may.
#pragma once
#include <cstddef>
#include <cstdint>

// What is written, as the rule tells it apart.
enum OwnWriteKind : int {
    OWN_WRITE_FILE,      // a file the program keeps: it replaces the file it names, never one a link leads it to
    OWN_WRITE_PICTURE,   // a picture a script names: it lands where any output may
};

// Whether path, of kind, may be written at written: the file its rename
// would replace (its folder open at folder; dev and ino what is there now,
// ino 0 for nothing). 0 when it may; 1 with the one-line refusal in error
// ("cannot write PATH: ...").
typedef int (*OwnWriteRule)(int kind, const char *path, const char *written, uint64_t dev, uint64_t ino, int folder,
                            char *error, size_t size);

// Installs the rule every write asks; null removes it (every write refused).
void own_write_install(OwnWriteRule rule);

// Replaces path with data through the rule. A file without write
// permission is kept (EACCES, "the file is read-only"). 1 on success; 0
// with errno set and the line in error (with error null, said on standard
// error): the rule's on a refusal (EPERM), else "cannot write PATH:
// REASON". The file is as it was, no temporary left.
int own_write_file(const char *path, int kind, const void *data, size_t size, char *error, size_t error_size);
