// user_file: the one reader and writer of the user's files. Reading opens
// without blocking and asks fstat what was opened, so a FIFO, a device or a
// folder is refused at once (a named stream's pipe or FIFO excepted) and a
// file is read only within the cap of its kind; an output's FIFO is opened
// only when a reader waits on it. Every regular file read is noted (its identity
// and resolved path) for the question whether the run has read a file; a
// save state once it loaded, as its reader says.
#include "base/user_file.h"
#include "base/file_identity.h"
#include "base/stop_signal.h"
#include "base/stop_wait.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

struct KindInfo {
    UserFileKind kind;
    uint64_t cap;
    bool text;          // read without a leading UTF-8 byte order mark
    const char *what;   // "larger than the 16 MiB <what> may be"
};

// Each cap is well above the largest real file of its kind: it guards against
// a device or a runaway file, not against a big but genuine one.
const KindInfo KINDS[] = {
    {USER_FILE_SETTINGS, 16ull << 20, true, "a settings file"},
    {USER_FILE_SCRIPT, 256ull << 20, true, "an input script"},
    {USER_FILE_LOG, 256ull << 20, true, "a log"},
    {USER_FILE_CHEATS, 1ull << 20, true, "a cheat list"},
    {USER_FILE_HIRES, 256ull << 20, true, "a pack's hires.txt"},
    {USER_FILE_MANIFEST, 16ull << 20, true, "a mod manifest"},
    {USER_FILE_MOD_STATE, 16ull << 20, true, "a mod state file"},
    {USER_FILE_LAUNCH_RECORD, 4ull << 20, true, "a launch record"},
    {USER_FILE_PICTURE, 256ull << 20, false, "a picture"},
    {USER_FILE_FONT, 64ull << 20, false, "a font"},
    {USER_FILE_ROM, 64ull << 20, false, "an NES ROM or disk image"},
    {USER_FILE_ARCHIVE, 256ull << 20, false, "an archive or ROM image"},
    {USER_FILE_SAVE_STATE, 64ull << 20, false, "a save state"},
    {USER_FILE_SAVE, 64ull << 20, false, "a save or patch"},
    {USER_FILE_BIOS, 1ull << 20, false, "a disk-system BIOS"},
    {USER_FILE_CHR, 64ull << 20, false, "a CHR tile file"},
};
static_assert(sizeof KINDS / sizeof KINDS[0] == USER_FILE_KINDS, "one row per kind");

const KindInfo *kind_info(UserFileKind kind)
{
    for (const KindInfo &k : KINDS)
        if (k.kind == kind) return &k;
    return nullptr;
}

// The reason given for EFBIG: the cap of the last kind found too large.
thread_local char t_too_large[128] = "too large";

int too_large(UserFileKind kind)
{
    const KindInfo *k = kind_info(kind);
    if (!k) {
        snprintf(t_too_large, sizeof t_too_large, "too large");
    } else if (k->cap >= (1ull << 20)) {
        snprintf(t_too_large, sizeof t_too_large, "larger than the %llu MiB %s may be",
                 (unsigned long long)(k->cap >> 20), k->what);
    } else {
        snprintf(t_too_large, sizeof t_too_large, "larger than the %llu KiB %s may be",
                 (unsigned long long)(k->cap >> 10), k->what);
    }
    return EFBIG;
}

const unsigned char BOM[3] = {0xEF, 0xBB, 0xBF};

// A file the run read, by identity: the kind read first and the paths it
// was read at (resolved). The identity is the file's only while one of
// those paths still names it: a file replaced or removed since gives its
// inode number back, and the file that gets it next is another.
struct ReadId {
    UserFileKind kind;
    std::vector<std::string> paths;
};
using ReadIds = std::map<std::pair<uint64_t, uint64_t>, ReadId>;

// The files the run has read: by identity and by resolved path (a file
// replaced by a rename since keeps its path), with the kind read first;
// the save states apart.
struct ReadFiles {
    std::mutex lock;
    ReadIds by_id;
    std::map<std::string, UserFileKind> by_path;
    ReadIds states_by_id;
    std::map<std::string, UserFileKind> states_by_path;
};

ReadFiles &read_files()
{
    static ReadFiles *files = new ReadFiles;   // kept to the end: other threads may still read files
    return *files;
}

// The path of the file open at fd (opened by path), resolved: the one the
// open file has, else path's; "" when neither resolves.
void resolve_open(int fd, const char *path, char (&resolved)[PATH_MAX])
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, resolved, sizeof resolved - 1);
    if (n > 0 && resolved[0] == '/') resolved[n] = 0;
    else if (!realpath(path, resolved)) resolved[0] = 0;
}

// Notes the file (dev, ino), read at the resolved path ("" when not
// known), as read by the run.
void note_read(const char *resolved, uint64_t dev, uint64_t ino, UserFileKind kind)
{
    ReadFiles &files = read_files();
    std::lock_guard<std::mutex> hold(files.lock);
    bool state = kind == USER_FILE_SAVE_STATE;
    ReadId &id =
        (state ? files.states_by_id : files.by_id).emplace(std::make_pair(dev, ino), ReadId{kind, {}}).first->second;
    if (resolved[0]) {
        (state ? files.states_by_path : files.by_path).emplace(resolved, kind);
        // A path that names another file now is dropped: this one is read.
        auto &paths = id.paths;
        for (size_t k = paths.size(); k-- > 0;)
            if (paths[k] == resolved || !file_identity_is(paths[k].c_str(), dev, ino))
                paths.erase(paths.begin() + (long)k);
        if (paths.empty()) id.kind = kind;   // the number was another file's
        paths.push_back(resolved);
    }
}

// The kind of the file (dev, ino) or at path among files read, or null.
const char *find_read(const ReadIds &by_id, const std::map<std::string, UserFileKind> &by_path, const char *path,
                      uint64_t dev, uint64_t ino)
{
    auto id = ino ? by_id.find({dev, ino}) : by_id.end();
    if (id != by_id.end()) {
        bool now = id->second.paths.empty();   // read by no known path: kept as it was read
        for (const std::string &p : id->second.paths) now = now || file_identity_is(p.c_str(), dev, ino);
        if (now) return kind_info(id->second.kind)->what;
    }
    auto named = path ? by_path.find(path) : by_path.end();
    return named != by_path.end() ? kind_info(named->second)->what : nullptr;
}

}   // namespace

const char *user_file_read_by_run(const char *path, uint64_t dev, uint64_t ino)
{
    ReadFiles &files = read_files();
    std::lock_guard<std::mutex> hold(files.lock);
    return find_read(files.by_id, files.by_path, path, dev, ino);
}

const char *user_file_state_read_by_run(const char *path, uint64_t dev, uint64_t ino)
{
    ReadFiles &files = read_files();
    std::lock_guard<std::mutex> hold(files.lock);
    return find_read(files.states_by_id, files.states_by_path, path, dev, ino);
}

int user_file_origin(FILE *f, const char *path, UserFileOrigin *origin)
{
    struct stat st;
    origin->dev = origin->ino = 0;
    origin->path[0] = 0;
    if (!f || fstat(fileno(f), &st) != 0) return 0;
    origin->dev = (uint64_t)st.st_dev;
    origin->ino = (uint64_t)st.st_ino;
    resolve_open(fileno(f), path, origin->path);
    return 1;
}

void user_file_note_state(const UserFileOrigin *origin)
{
    if (origin && origin->ino) note_read(origin->path, origin->dev, origin->ino, USER_FILE_SAVE_STATE);
}

const char *user_file_kind_what(UserFileKind kind)
{
    const KindInfo *k = kind_info(kind);
    return k ? k->what : "";
}

uint64_t user_file_cap(UserFileKind kind)
{
    const KindInfo *k = kind_info(kind);
    return k ? k->cap : 0;
}

// The reason given for a read that a stop signal ended ("stopped by SIGINT").
static const char *stopped_reason(void)
{
    thread_local char reason[64];
    snprintf(reason, sizeof reason, "stopped by %s", stop_signal_name(stop_signal_taken()));
    return reason;
}

static void say(char *error, size_t error_size, const char *verb, const char *path, int why)
{
    if (error && error_size)
        snprintf(error, error_size, "cannot %s %s: %s", verb, path ? path : "", user_file_reason(why));
}

const char *user_file_reason(int error)
{
    if (error == EINVAL) return "not a regular file";
    if (error == ENODEV) return "not a regular file or a pipe";
    if (error == EFBIG) return t_too_large;
    if (error == ENXIO) return "no reader on the FIFO";
    if (error == ENOTTY) return "the program has no controlling terminal";
    // The files a descriptor's link names but no path reaches
    // (file_identity_unwritable, file_identity_link_next).
    if (error == ESOCKTNOSUPPORT) return "a socket; outputs are written to files, FIFOs and devices";
    if (error == EIDRM) return "the file open at that descriptor was deleted";
    if (error == ESTALE) return "no path here leads to the file open at that descriptor";
    if (error == EINTR && stop_signal_taken()) return stopped_reason();
    return strerror(error);
}

// A descriptor of the file at path in blocking mode, within the kind's cap:
// a regular file (its size in *length), or when `stream` allows it a pipe or
// a FIFO (*piped set, read to its end later). -1 with errno set.
static int open_checked(const char *path, UserFileKind kind, bool stream, bool *piped, uint64_t *length)
{
    *piped = false;
    *length = 0;
    const KindInfo *k = kind_info(kind);
    if (!path || !*path || !k) {
        errno = k ? ENOENT : EINVAL;
        return -1;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0) error = errno;
    else if (stream && S_ISFIFO(st.st_mode)) {
        // Kept without blocking: read_all waits for a FIFO's writer.
        *piped = true;
    } else if (!S_ISREG(st.st_mode)) error = stream ? ENODEV : EINVAL;
    else if ((uint64_t)st.st_size > k->cap) error = too_large(kind);
    int flags = error || *piped ? 0 : fcntl(fd, F_GETFL);
    if (!error && !*piped && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) error = errno;
    if (error) {
        close(fd);
        errno = error;
        return -1;
    }
    if (!*piped) {
        *length = (uint64_t)st.st_size;
        // A save state counts once it loaded (user_file_note_state).
        if (kind != USER_FILE_SAVE_STATE) {
            char resolved[PATH_MAX];
            resolve_open(fd, path, resolved);
            note_read(resolved, (uint64_t)st.st_dev, (uint64_t)st.st_ino, kind);
        }
    }
    return fd;
}

// 1 when fd is an anonymous pipe (the shell's <(...), /dev/stdin in a
// pipeline) rather than a FIFO with a name.
static bool anonymous_pipe(int fd)
{
    char link[64], target[16];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target);
    return n >= 5 && !memcmp(target, "pipe:", 5);
}

// Waits for bytes, or the writer's going, on a pipe or a FIFO opened without
// blocking, beside the stop signals' descriptor (base/stop_signal.h): a
// signal ends the wait, since a blocked poll or read is never looked at
// again. 1 when fd is ready; 0 with errno EINTR once a stop signal came.
static int wait_readable(int fd)
{
    if (stop_wait_fd(fd, POLLIN, -1) != STOP_WAIT_STOPPED) return 1;   // a failed wait: the read says why
    errno = EINTR;
    return 0;
}

// Reads a pipe or a FIFO (fd opened without blocking) to its end into buf,
// growing it up to the kind's cap. A FIFO that no writer has opened yet is
// waited for, as any reader of it waits; an anonymous pipe ends when its
// writers have closed it. Neither is ever waited on in a blocking read: a
// stop signal ends the wait (EINTR), for a run that then stops before its
// first frame. 0 or the errno of the failure.
static int read_pipe(int fd, UserFileKind kind, char **buf, size_t *got)
{
    uint64_t cap = user_file_cap(kind);
    bool anonymous = anonymous_pipe(fd);
    size_t capacity = 4096;
    *buf = (char *)malloc(capacity + 1);
    *got = 0;
    if (!*buf) return ENOMEM;
    bool writer_seen = anonymous;
    for (;;) {
        if (*got == capacity) {
            if (capacity > cap) return too_large(kind);
            size_t grown = capacity * 2 > cap + 1 ? (size_t)cap + 1 : capacity * 2;
            char *more = (char *)realloc(*buf, grown + 1);
            if (!more) return ENOMEM;
            *buf = more;
            capacity = grown;
        }
        ssize_t r = read(fd, *buf + *got, capacity - *got);
        if (r > 0) {
            *got += (size_t)r;
            writer_seen = true;
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) return errno;
        // No bytes now. Nothing more comes once a writer has been there and
        // none is left; otherwise wait for bytes or for the writer's going.
        if (r == 0 && writer_seen) break;
        writer_seen = true;
        if (!wait_readable(fd)) return errno;
    }
    return *got > cap ? too_large(kind) : 0;
}

// Reads the rest of fd into a malloc'd buffer with a NUL after it: `length`
// bytes of a regular file, or a pipe to its end within the kind's cap. A
// text kind's byte order mark is left out. 0 or the errno of the failure.
static int read_all(int fd, bool piped, uint64_t length, UserFileKind kind, char **data, size_t *size,
                    int *marked = nullptr)
{
    *data = nullptr;
    *size = 0;
    char *buf = nullptr;
    size_t got = 0;
    int why = 0;
    if (piped) {
        why = read_pipe(fd, kind, &buf, &got);
    } else {
        buf = (char *)malloc((size_t)length + 1);
        why = buf ? 0 : ENOMEM;
        while (buf && got < length) {
            ssize_t r = read(fd, buf + got, (size_t)length - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                // A file that shrank while it was read is not read whole.
                why = r < 0 ? errno : EIO;
                break;
            }
            got += (size_t)r;
        }
    }
    if (why) {
        free(buf);
        return why;
    }
    const KindInfo *k = kind_info(kind);
    bool bom = k && k->text && got >= 3 && !memcmp(buf, BOM, 3);
    if (bom) {
        memmove(buf, buf + 3, got - 3);
        got -= 3;
    }
    if (marked) *marked = bom;
    buf[got] = 0;
    *data = buf;
    *size = got;
    return 0;
}

static int read_file(const char *path, UserFileKind kind, bool stream, char **data, size_t *size, char *error,
                     size_t error_size, int *marked = nullptr)
{
    *data = nullptr;
    if (marked) *marked = 0;
    size_t got = 0;
    bool piped;
    uint64_t length;
    int fd = open_checked(path, kind, stream, &piped, &length);
    int why = fd < 0 ? errno : read_all(fd, piped, length, kind, data, &got, marked);
    if (fd >= 0) close(fd);
    if (size) *size = got;
    if (why) {
        say(error, error_size, "read", path, why);
        errno = why;
        return 0;
    }
    return 1;
}

int user_file_read(const char *path, UserFileKind kind, char **data, size_t *size, char *error, size_t error_size)
{
    return read_file(path, kind, false, data, size, error, error_size);
}

int user_file_read_marked(const char *path, UserFileKind kind, char **data, size_t *size, int *marked, char *error,
                          size_t error_size)
{
    return read_file(path, kind, false, data, size, error, error_size, marked);
}

int user_file_read_stream(const char *path, UserFileKind kind, char **data, size_t *size, char *error,
                          size_t error_size)
{
    return read_file(path, kind, true, data, size, error, error_size);
}

namespace {

// A stream over a buffer read whole, freed when the stream is closed.
struct Held {
    char *data;
    size_t size, at;
};

ssize_t held_read(void *cookie, char *out, size_t n)
{
    Held *h = (Held *)cookie;
    size_t left = h->size - h->at;
    if (n > left) n = left;
    memcpy(out, h->data + h->at, n);
    h->at += n;
    return (ssize_t)n;
}

int held_close(void *cookie)
{
    Held *h = (Held *)cookie;
    free(h->data);
    free(h);
    return 0;
}

}   // namespace

static FILE *open_file(const char *path, UserFileKind kind, bool stream, char *error, size_t error_size)
{
    bool piped;
    uint64_t length;
    int fd = open_checked(path, kind, stream, &piped, &length);
    int why = fd < 0 ? errno : 0;
    FILE *f = nullptr;
    if (fd >= 0 && piped) {
        // A pipe cannot go back: it is read whole (within the cap) first.
        Held *h = (Held *)calloc(1, sizeof *h);
        why = h ? read_all(fd, true, 0, kind, &h->data, &h->size) : ENOMEM;
        close(fd);
        fd = -1;
        cookie_io_functions_t io = {held_read, nullptr, nullptr, held_close};
        f = why ? nullptr : fopencookie(h, "r", io);
        if (!f) {
            if (!why) why = errno ? errno : ENOMEM;
            if (h) free(h->data);
            free(h);
        }
    } else if (fd >= 0) {
        const KindInfo *k = kind_info(kind);
        unsigned char head[3];
        bool bom = k->text && pread(fd, head, 3, 0) == 3 && !memcmp(head, BOM, 3);
        if (bom && lseek(fd, 3, SEEK_SET) != 3) why = errno;
        f = why ? nullptr : fdopen(fd, "r");
        if (!f) {
            if (!why) why = errno;
            close(fd);
        }
    }
    if (!f) {
        say(error, error_size, "read", path, why);
        errno = why;
    }
    return f;
}

FILE *user_file_open(const char *path, UserFileKind kind, char *error, size_t error_size)
{
    return open_file(path, kind, false, error, error_size);
}

FILE *user_file_open_stream(const char *path, UserFileKind kind, char *error, size_t error_size)
{
    return open_file(path, kind, true, error, error_size);
}

int user_file_check_stream(const char *path, UserFileKind kind, char *error, size_t error_size)
{
    struct stat st;
    int why = 0;
    if (!path || !*path) why = ENOENT;
    else if (stat(path, &st) != 0) why = errno;
    else if (S_ISFIFO(st.st_mode)) why = 0;
    else if (!S_ISREG(st.st_mode)) why = ENODEV;
    else if ((uint64_t)st.st_size > user_file_cap(kind)) why = too_large(kind);
    if (why) {
        say(error, error_size, "read", path, why);
        errno = why;
        return 0;
    }
    return 1;
}
int user_file_read_only(const char *path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // The permission bits count even for a user whom the system would let
    // write anyway: the owner marked the file as not to be changed. A file
    // system mounted read-only is not the file's permission: its write
    // fails with its own reason.
    return (st.st_mode & 0222) == 0 || (access(path, W_OK) != 0 && errno != EROFS);
}

// A path that does not fit: 0, errno ENAMETOOLONG, so that a caller says
// why it did not resolve.
static int too_long(void)
{
    errno = ENAMETOOLONG;
    return 0;
}

// 1 when snprintf's count n fitted in size; else too_long().
static int fits(int n, size_t size) { return n >= 0 && (size_t)n < size ? 1 : too_long(); }

int user_file_canonical(const char *path, char *out, size_t size)
{
    char buf[PATH_MAX];
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    if (!*name || !strcmp(name, ".") || !strcmp(name, "..")) {
        if (!realpath(path, buf)) return 0;
        return fits(snprintf(out, size, "%s", buf), size);
    }
    char dir[PATH_MAX];
    if (!slash) snprintf(dir, sizeof dir, ".");
    else if (slash == path) snprintf(dir, sizeof dir, "/");
    else if ((size_t)(slash - path) < sizeof dir) snprintf(dir, sizeof dir, "%.*s", (int)(slash - path), path);
    else return too_long();
    if (!realpath(dir, buf)) return 0;
    return fits(snprintf(out, size, "%s%s%s", buf, strcmp(buf, "/") ? "/" : "", name), size);
}

int user_file_resolved(const char *path, char *out, size_t size)
{
    char hop[PATH_MAX * 2], link[PATH_MAX], next[PATH_MAX * 3];
    if (!user_file_canonical(path, hop, sizeof hop)) return 0;
    for (int links = 0; links <= 40; links++) {
        ssize_t n = readlink(hop, link, sizeof link - 1);
        if (n <= 0) return fits(snprintf(out, size, "%s", hop), size);
        link[n] = 0;
        if (link[0] == '/') snprintf(next, sizeof next, "%s", link);
        else snprintf(next, sizeof next, "%.*s/%s", (int)(strrchr(hop, '/') - hop), hop, link);
        if (!user_file_canonical(next, hop, sizeof hop)) return 0;
    }
    errno = ELOOP;
    return 0;
}

// Opens path for writing as an output, with flags (O_CREAT, O_APPEND)
// besides: without waiting on a FIFO that has no reader, never making a
// terminal the program's own. The descriptor, blocking again, with *st
// what it opened; -1 with errno set (ENOTTY for /dev/tty in a program
// without a controlling terminal).
static int open_for_output(const char *path, int flags, struct stat *st)
{
    int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | flags, 0666);
    int why = fd < 0 ? errno : 0;
    // The controlling terminal (/dev/tty) of a program that has none.
    struct stat tty;
    if (why == ENXIO && stat(path, &tty) == 0 && S_ISCHR(tty.st_mode) && tty.st_rdev == makedev(5, 0)) why = ENOTTY;
    if (!why && fstat(fd, st) != 0) why = errno;
    int fl = why ? 0 : fcntl(fd, F_GETFL);
    if (!why && (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)) why = errno;
    if (why) {
        if (fd >= 0) close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

// The stream of the output open at fd, or null after the message (the
// descriptor closed).
static FILE *output_stream(int fd, const char *mode, const char *path, char *error, size_t error_size)
{
    FILE *f = fdopen(fd, mode);
    if (!f) {
        int why = errno;
        close(fd);
        say(error, error_size, "write", path, why);
        errno = why;
    }
    return f;
}

FILE *user_file_open_special(const char *path, int *file, char *error, size_t error_size)
{
    *file = 0;
    if (!path || !*path) {
        say(error, error_size, "write", path, ENOENT);
        errno = ENOENT;
        return nullptr;
    }
    struct stat st;
    int fd = open_for_output(path, 0, &st);
    int why = fd < 0 ? errno : 0;
    // A regular file, or nothing, where a FIFO or a device was: left as it
    // is, for the writing that replaces files.
    if (fd >= 0 ? S_ISREG(st.st_mode) : why == ENOENT || (stat(path, &st) == 0 && S_ISREG(st.st_mode))) {
        if (fd >= 0) close(fd);
        *file = 1;
        errno = EEXIST;
        return nullptr;
    }
    if (fd < 0) {
        say(error, error_size, "write", path, why);
        errno = why;
        return nullptr;
    }
    return output_stream(fd, "wb", path, error, error_size);
}
