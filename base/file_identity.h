// How a file is identified: by its device and inode as it stands now,
// whatever path reaches it (a hard link, a symbolic link, "..", a bind
// mount). A folder is found to hold another by walking ".." up from it and
// by the paths of both within their file system, read from
// /proc/self/mountinfo whole (fields of any length, \ooo escapes decoded);
// a mount whose line cannot be read may hold any folder of its device.
// The rule of which files and folders an output may not replace is kept
// above (host/output_rule.h); this module only tells what is what.
#pragma once
#include <cstddef>
#include <cstdint>

// 1 when a and b name the same file: the same device and inode when both
// exist, else the same canonical path (a file not created yet, in the same
// folder).
int file_identity_same(const char *a, const char *b);

// 1 when the file at path exists now and is (dev, ino), links followed.
int file_identity_is(const char *path, uint64_t dev, uint64_t ino);

// 1 when the folder open at dir is, by identity, the folder at path.
int file_identity_same_folder(int dir, const char *path);

// One line of /proc/self/mountinfo read whole: its mount id, the mount's
// root within its file system and its mount point, escapes decoded, each
// malloc'd (to be freed by the caller). 1 when the line has them; 0 (both
// null) when it cannot be read.
int file_identity_mount_fields(const char *line, unsigned long long *id, char **root, char **point);

// The path of the folder open at fd within its file system, malloc'd in
// *out: its mount's root joined with its path below the mount point.
// 1 when known; -1 when not (the mount may show any folder of its
// device): its mount's line cannot be read or is not there, the table
// cannot be read as one (missing, or not a regular file: /dev/null or a
// FIFO bound in its place), or the system gives no mount id.
int file_identity_mount_path(int fd, char **out);

// A folder to look for: its identity and the path it was found at.
struct FileIdentityFolder {
    uint64_t dev, ino;
    const char *path;
};

// Which of folders the folder open at dir is or lies in: dir and every
// folder above it, reached through ".." from the open folder, by identity;
// then, for a mount of a folder below one (".." above a mount's root leads
// where it is mounted), by the paths of both within their file system. The
// index; -1 when none; FILE_IDENTITY_NOT_KNOWN when dir shares a device
// with one of folders and the mount table does not tell the path of its
// mount or of that folder's (a line that cannot be read, a table without
// it): it may lie in any of them.
enum { FILE_IDENTITY_NOT_KNOWN = -2 };
int file_identity_folder_holding(int dir, const FileIdentityFolder *folders, size_t count);

// What a path names for a writing, decided once for every output: the
// program's own standard stream (the file, pipe or socket open at its
// descriptor 0, 1 or 2 for writing, by identity, whatever path reaches
// it: /dev/stdout, /dev/fd/1, /proc/self/fd/1, /proc/PID/fd/1, or the
// file's own name), a FIFO (a pipe that is no such stream), a device (even
// one such a descriptor holds: /dev/null, a terminal), a folder, a socket
// that is no such stream (no path opens one: /proc/self/fd/N of a socket,
// a socket's name), a deleted file (reached only through the link of a
// descriptor that holds it, /proc/self/fd/N or /dev/fd/N, whose text is
// no path of it), or else a regular file or nothing yet.
enum FileIdentityKind : int {
    FILE_IDENTITY_FILE,
    FILE_IDENTITY_STREAM,
    FILE_IDENTITY_FIFO,
    FILE_IDENTITY_DEVICE,
    FILE_IDENTITY_FOLDER,
    FILE_IDENTITY_SOCKET,
    FILE_IDENTITY_DELETED,
};

// The kind of what path names now, links followed; for a stream, its
// descriptor in *fd (stdout before stderr before stdin), else -1.
FileIdentityKind file_identity_kind(const char *path, int *fd);

// What a kind is called in messages ("the program's own stream", "a
// FIFO", "a device", "a folder", "a socket", "a deleted file", "a file").
const char *file_identity_kind_what(FileIdentityKind kind);

// The errno of a kind no output is ever written to, for its one-line
// reason (base/user_file.h's user_file_reason): EISDIR for a folder,
// ESOCKTNOSUPPORT for a socket, EIDRM for a deleted file; 0 for the
// others.
int file_identity_unwritable(FileIdentityKind kind);

// 1 when path names, links followed, the null device (/dev/null, or
// another name of it), which takes any bytes and any seek.
int file_identity_null(const char *path);

// Follows the symbolic link at path one hop as opening it would: the path
// its text gives, in out, when that path leads to the very file following
// the link reaches (or, both missing, to nothing yet: a link to a file not
// made yet). 1 then; 0 with errno set otherwise: ENOENT when it cannot be
// read, EIDRM when it is a descriptor's link (/proc/PID/fd/N) to a deleted
// file (its text "PATH (deleted)" is no path of it), ESTALE when its text
// leads to another file than the one it holds (a descriptor's link to a
// file no path here reaches), EINVAL for a pipe's or a socket's, whose
// text ("pipe:[N]") is no path at all.
int file_identity_link_next(const char *path, char *out, size_t size);

// Follows path as opening it would, hop by hop (its folder resolved, then
// each symbolic link it names, at most 40), and asks ask() of every hop:
// its canonical path and, when it exists, its device and inode (else ino
// 0). The first non-null answer, or null when no hop has one.
const char *file_identity_walk(const char *path,
                               const char *(*ask)(const char *hop, uint64_t dev, uint64_t ino, void *user), void *user);

// The descriptor of the program's own that path names, its links followed
// hop by hop (/proc/self/fd/N, /dev/fd/N, /proc/PID/fd/N of the program's
// own process, a thread's /proc/.../task/T/fd/N, or a link to one of
// them): N when the program was not started with it, whether it opened
// it itself (its stop pipe, a file it writes) or it is not open now (one
// the program may open later), -1 when path names none, or names a
// standard stream (0 to 2) or a descriptor the program was started with
// (a shell's "5>file"), which are the user's to name. The descriptors it
// was started with are noted before any of its own code runs; beyond
// FILE_IDENTITY_HANDED_MAX none is told to be one.
enum { FILE_IDENTITY_HANDED_MAX = 65536 };
int file_identity_own_descriptor(const char *path);
