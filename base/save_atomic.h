// Atomic replacement of a file: an exclusively created temporary beside it,
// fsync, rename. A symbolic link is followed (the file it names is replaced,
// the link stays), once: the folder of the file it leads to is held open,
// the temporary is made in it and renamed over the name there, which is
// never followed again (a link put in its place meanwhile is replaced, the
// file it names is not). A descriptor's link (/proc/self/fd/N, /dev/fd/N)
// is followed only to a path that leads to the file it holds: a deleted
// file, whose link text is no path of it, is refused (EIDRM), and so is a
// socket, which no path opens (ESOCKTNOSUPPORT). A target that is not a
// regular file is refused,
// and so is the program's own standard stream, whatever file it is. On
// failure the previous file is untouched and no temporary remains. A
// temporary is named "TARGET.tmp-PID-N", or, where that name would be
// longer than its folder lets a name be, a prefix of TARGET's name cut to
// fit, then ".tmp-PID-N" (save_atomic_side_name); those whose process has
// ended were left by killed runs and are removed first, the run's own
// files aside (save_atomic_remove_stale).
//
// The same as a stream, for outputs written piece by piece (pictures, hash
// lines, sound, dumps): the bytes go into the temporary and the target
// changes only at the rename, so a reader, or a run killed half-way, never
// leaves it empty or partly written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The name of a file made beside the file called name (a last part of a
// path, no folder): name and then suffix (".tmp-PID-N"), or, where that is
// longer than name_max bytes (the folder's _PC_NAME_MAX; 0 or less: no
// limit), the longest prefix of name that leaves it within them, never
// cut inside a UTF-8 character (up to three continuation bytes go with
// the cut), and then suffix. 1 with the name in out; 0 with out empty and
// errno ENAMETOOLONG when not a byte of name fits beside suffix or out
// cannot hold it.
int save_atomic_side_name(char *out, size_t size, const char *name, const char *suffix, long name_max);
// The longest name, in bytes, that the folder holding path (its part
// before the last '/', else the working folder) takes; 0 when it says none.
long save_atomic_folder_name_max(const char *path);

// Removes the temporaries of the atomic writer's pattern beside the file path
// names whose writing process no longer runs. The number removed.
// Only a regular file whose name is one the writer builds is removed
// (the process number and the count as it prints them, no leading 0),
// never the file path names itself, and never a file the program's rule
// (save_atomic_sweep_install) says the run reads or writes under its own
// name: a ROM, an input or a save named like a temporary stays.
int save_atomic_remove_stale(const char *path);

// Whether the file at path (canonical: its folder resolved), which is
// (dev, ino) now, is one the run reads or writes under its own name:
// nonzero keeps it from the removal of stale temporaries.
typedef int (*SaveAtomicRunFile)(const char *path, uint64_t dev, uint64_t ino);

// Installs the rule the removal asks of each stale temporary it finds;
// null removes it. Without a rule nothing is removed: a file cannot be
// said to be no file of the run before the program has said which are.
void save_atomic_sweep_install(SaveAtomicRunFile rule);

// An output being written: `file` is where the bytes go.
struct SaveAtomicFile {
    FILE *file;
    char *temp;        // the temporary beside the target; null when written directly
    char *target;      // the file finally replaced (symbolic links resolved)
    int folder;        // target's folder, held open while temp is set; else -1
    int stream = -1;   // the program's own descriptor written directly; else -1
    int direct = -1;   // the descriptor written directly (that one, a FIFO's, a device's); else -1
};

enum {
    // A target that is the program's own standard stream, a FIFO or a
    // device (file_identity_kind) is written directly, never replaced: a
    // stream through the descriptor the program holds (after its own
    // buffered lines; the output cannot seek), a FIFO or a device opened
    // by its path without being created or truncated, a FIFO only when a
    // reader waits on it (else ENXIO at once); once a stop signal has come
    // (base/stop_signal.h), a FIFO that is full is not waited for: the rest
    // of the output is dropped, said on standard error. What the open finds
    // decides: a regular file there (a link turned meanwhile) is replaced
    // through a temporary as any file is, never written into; a path that
    // keeps turning is given up (EAGAIN). Without this flag such a target
    // is refused (EINVAL).
    SAVE_ATOMIC_SPECIAL = 1,
    // A writing to be published only under names that are new
    // (save_atomic_publish_new): the file at path is not looked at, the
    // temporary is only made beside it.
    SAVE_ATOMIC_NEW = 2,
};

// Starts writing path: a new temporary beside the file path names (its
// stale temporaries removed first), or the special file itself. A folder
// is refused (EISDIR), a socket (ESOCKTNOSUPPORT) and a deleted file
// (EIDRM) too, and so is a regular file without write permission
// (EACCES: the owner marked it as not to be changed), or one the system
// will not let be written, with its reason (EROFS on a file system mounted
// read-only). The stream on success; null with errno set and *out cleared.
FILE *save_atomic_begin(SaveAtomicFile *out, const char *path, int flags);

// The file that the commit of a writing will replace, as it stands now:
// the present path of the folder held open with the name joined, and the
// identity (dev, ino) of what the name holds there now, a link not followed
// (ino 0 for nothing); for a writing straight into a special file, the
// file open at its descriptor while it is open (a regular file, such as
// the program's own stream sent to one, by the path it has now), else the
// special file's path. 1, or 0 when the path does not fit or the folder
// has none any more.
// For a check that must see the very file written.
int save_atomic_where(const SaveAtomicFile *f, char *path, size_t size, uint64_t *dev, uint64_t *ino);

// Closes the stream of a writing that is still to be published under a
// name of the caller's choice (save_atomic_publish_new). 1 when every byte
// was written; 0 with errno set (the temporary is then removed).
int save_atomic_close(SaveAtomicFile *f);

// Publishes a closed temporary under name, in the same folder, only when
// no file of that name exists: 1 on success; 0 with errno EEXIST when the
// name is taken (the temporary stays for the next name), or another errno.
int save_atomic_publish_new(SaveAtomicFile *f, const char *name);

// A look at the file a writing is about to replace, just before its
// rename (as save_atomic_where tells it): nonzero refuses the writing.
typedef int (*SaveAtomicCheck)(const SaveAtomicFile *f, void *user);

// Ends the writing: flushes and closes the stream, asks check about the
// file the rename will replace, and renames the temporary over the target.
// 1 when every byte reached the target; 0 with errno set, the target
// untouched and the temporary removed (EPERM: check refused the writing).
// Without fsync: outputs are safe from a killed run, not from a lost power
// supply. The callers are the doors (host/output_rule.h, base/own_write.h),
// whose checks ask where the file lands; check null asks nothing.
int save_atomic_commit_checked(SaveAtomicFile *f, SaveAtomicCheck check, void *user);

// Replaces the file path names with length bytes of data, check asked the
// same way after the fsync. 1 on success, 0 on failure with errno saying
// why (EPERM: check refused the writing).
int save_atomic_checked(const char *path, const void *data, size_t length, SaveAtomicCheck check, void *user);

// Drops a writing: closes the stream, removes the temporary, frees the
// record. Safe on a record that was committed, cancelled or never begun.
void save_atomic_cancel(SaveAtomicFile *f);
