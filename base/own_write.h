// The door of the program's own files for the layers beneath the host (the
// launcher's settings and records, the catalogue's state.toml, caches): a
// file is replaced whole (base/save_atomic.h), and the rule the program
// installs at start (the host's, host/output_rule.h) is asked where it
// lands just before the rename. With no rule installed every write is
// refused: nothing is written before the program has said where it may.
// The look at where a writing lands is one for every door of the program
// (own_write_landing_refused), the host's outputs' too.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include "base/save_atomic.h"

// What is written, as the rule tells it apart.
enum OwnWriteKind : int {
    // A file the program keeps: it lands where its name leads (a link
    // followed, the link kept), never on another file the rule protects.
    OWN_WRITE_FILE,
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

// Where a writing lands just before its rename, as save_atomic_where tells
// it: the file the rename replaces by its present path, what is there now
// (dev, ino; ino 0 for nothing) and its folder held open (-1 for a file
// written straight into).
struct OwnLanding {
    char path[PATH_MAX * 2];
    uint64_t dev, ino;
    int folder;
};

// A door's rule asked of a landing: nonzero refuses it, with the one-line
// refusal in error.
typedef int (*OwnLandingRule)(const OwnLanding *at, void *user, char *error, size_t size);

// The one look of every door before the rename of f, which writes path:
// where it lands, then rule asked of that. Nonzero when refused, with the
// rule's line in error, or "cannot write PATH: REASON" when the landing
// cannot be told; 0 when it may land.
int own_write_landing_refused(const SaveAtomicFile *f, const char *path, OwnLandingRule rule, void *user, char *error,
                              size_t size);
