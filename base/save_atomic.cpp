// save_atomic: replaces a file with new contents so that a reader sees the
// old file or the whole new one, never a part. Battery saves, disk saves and
// save-state files are written through it; outputs written piece by piece
// (pictures, hash lines, sound, dumps) through its stream form, which may
// also publish under a name that must be new (numbered screenshots). A
// symbolic link is followed and the file it names is replaced (the link
// stays a link); the links are resolved once, at the start, and the folder
// of the file found is held open: the temporary is made and renamed in it,
// the name never followed, so a link changed meanwhile is replaced as a
// name and never leads the writing elsewhere. A target that is not a
// regular file is refused unless an output may be the program's own
// stream (written through its descriptor), a FIFO or a device; a new file
// gets the mode the umask allows, a replaced one keeps its own.
// Temporaries that killed processes left beside a file are removed when
// it is written (or asked for at start), never a file the run uses under
// its own name that merely looks like one.
#include "base/save_atomic.h"
#include "base/file_identity.h"
#include "base/stop_signal.h"
#include "base/stop_wait.h"
#include "base/user_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The file a path finally names through its symbolic links (the last one
// may dangle: its target is then created). False on a loop, a read error
// or a descriptor's link whose text is no path of the file it holds
// (file_identity_link_next's errno).
static bool follow_links(const char *path, std::string *out)
{
    std::string p = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = p;
            return true;
        }
        // Never to a path made of a descriptor's link text (a deleted
        // file's "PATH (deleted)"): refused with its reason.
        char buf[PATH_MAX * 2];
        if (!file_identity_link_next(p.c_str(), buf, sizeof buf)) return false;
        p = buf;
    }
    errno = ELOOP;
    return false;
}

int save_atomic_side_name(char *out, size_t size, const char *name, const char *suffix, long name_max)
{
    size_t length = strlen(name), tail = strlen(suffix), keep = length;
    if (name_max > 0 && length + tail > (size_t)name_max) {
        keep = tail < (size_t)name_max ? (size_t)name_max - tail : 0;
        // Not inside a character: its continuation bytes go with the cut.
        for (int back = 0; back < 3 && keep > 0 && ((unsigned char)name[keep] & 0xC0) == 0x80; back++) keep--;
    }
    if (keep == 0 || keep + tail >= size) {
        if (size) out[0] = 0;
        errno = ENAMETOOLONG;
        return 0;
    }
    memcpy(out, name, keep);
    memcpy(out + keep, suffix, tail + 1);
    return 1;
}

// The names a writing tries for its temporary: counts 0 to TEMP_TRIES - 1.
static const unsigned TEMP_TRIES = 100;

// The rule that tells the run's own files (save_atomic_sweep_install).
static SaveAtomicRunFile s_run_file;

void save_atomic_sweep_install(SaveAtomicRunFile rule) { s_run_file = rule; }

// The number the digits from..to give, printed as "%lu" prints it: no
// leading 0 (but "0" itself), at most ten digits; -1 when they are not.
static long printed_number(const char *from, const char *to)
{
    if (to == from || to - from > 10 || (*from == '0' && to - from > 1)) return -1;
    long n = 0;
    for (const char *c = from; c < to; c++) n = n * 10 + (*c - '0');
    return n;
}

// Whether name is the temporary the writer names for the file called
// prefix, "PREFIX.tmp-PID-N" or its form cut to the folder's name_max
// (save_atomic_side_name), of a process that no longer runs. Only the name
// the writer would give it matches: its process number and count as the
// writer prints them (never with a leading 0, a count below TEMP_TRIES),
// never a temporary of a file whose name merely begins the same, nor one
// of a longer name, nor the file prefix itself.
static bool stale_name(const char *name, const char *prefix, long name_max)
{
    if (!strcmp(name, prefix)) return false;
    // ".tmp-PID-N" at the end: N, then "-", then PID, then ".tmp-".
    const char *end = name + strlen(name), *p = end;
    while (p > name && isdigit((unsigned char)p[-1])) p--;
    long count = printed_number(p, end);
    if (count < 0 || count >= (long)TEMP_TRIES || p == name || *--p != '-') return false;
    const char *dash = p;
    while (p > name && isdigit((unsigned char)p[-1])) p--;
    long pid = printed_number(p, dash);
    if (pid <= 0 || pid > INT_MAX || pid == (long)getpid()) return false;
    if (p - name < 5 || strncmp(p - 5, ".tmp-", 5) != 0) return false;
    const char *suffix = p - 5;
    std::string want(strlen(prefix) + (size_t)(end - suffix) + 1, '\0');
    if (!save_atomic_side_name(want.data(), want.size(), prefix, suffix, name_max) || strcmp(want.c_str(), name))
        return false;
    return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

// Whether the rule says the file name in the open folder, which is st, is
// one of the run's own; so is any when there is no rule or the folder's
// path cannot be told.
static bool run_file(int folder, const char *name, const struct stat &st)
{
    if (!s_run_file) return true;
    char link[64], at[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    ssize_t n = readlink(link, at, sizeof at - 1);
    if (n <= 0 || at[0] != '/') return true;
    at[n] = 0;
    std::string path = std::string(at) + (strcmp(at, "/") ? "/" : "") + name;
    return s_run_file(path.c_str(), (uint64_t)st.st_dev, (uint64_t)st.st_ino) != 0;
}

// The longest name the open folder takes, in bytes; 0 when it says none.
static long name_max(int folder)
{
    long most = fpathconf(folder, _PC_NAME_MAX);
    return most > 0 ? most : 0;
}

long save_atomic_folder_name_max(const char *path)
{
    const char *slash = strrchr(path, '/');
    std::string folder = slash ? std::string(path, (size_t)(slash + 1 - path)) : std::string(".");
    long most = pathconf(folder.c_str(), _PC_NAME_MAX);
    return most > 0 ? most : 0;
}

// The last part of a path (after its last '/').
static const char *last_part(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Opens the folder of target, a path with its links resolved: the
// descriptor every later step works relative to, or -1 with errno set. A
// target whose name is a folder's ("", "." or "..") is refused (EISDIR).
static int open_folder(const std::string &target)
{
    const char *name = last_part(target.c_str());
    if (!*name || !strcmp(name, ".") || !strcmp(name, "..")) {
        errno = EISDIR;
        return -1;
    }
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Removes the stale temporaries of one file name (prefix) in the open
// folder. Regular files only.
static int remove_stale(int folder, const char *prefix)
{
    int copy = dup(folder);
    DIR *d = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!d) {
        if (copy >= 0) close(copy);
        return 0;
    }
    int removed = 0;
    long most = name_max(folder);
    while (struct dirent *e = readdir(d)) {
        if (!stale_name(e->d_name, prefix, most)) continue;
        struct stat st;
        if (fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            !run_file(folder, e->d_name, st) && unlinkat(folder, e->d_name, 0) == 0)
            removed++;
    }
    closedir(d);
    return removed;
}

int save_atomic_remove_stale(const char *path)
{
    std::string target;
    if (!path || !follow_links(path, &target)) return 0;
    int folder = open_folder(target);
    if (folder < 0) return 0;
    int removed = remove_stale(folder, last_part(target.c_str()));
    close(folder);
    return removed;
}

// Creates the temporary "TARGET.tmp-PID-N" exclusively in the open folder
// of target, its name cut to what the folder takes (save_atomic_side_name);
// its descriptor, or -1 with errno set. *name receives its malloc'd path
// (target's folder and the temporary's name). The name is noted for a
// second stop signal to remove (base/stop_signal.h) before the file is
// made, and stays noted until it is renamed or removed (forget_temp).
static int create_temp(int folder, const std::string &target, char **name)
{
    *name = nullptr;
    size_t cap = target.size() + 64, at = (size_t)(last_part(target.c_str()) - target.c_str());
    char *tmp = (char *)malloc(cap);
    if (!tmp) {
        errno = ENOMEM;
        return -1;
    }
    memcpy(tmp, target.c_str(), at);
    long most = name_max(folder);
    int fd = -1;
    for (unsigned n = 0; n < TEMP_TRIES; n++) {
        char suffix[64];
        snprintf(suffix, sizeof suffix, ".tmp-%lu-%u", (unsigned long)getpid(), n);
        if (!save_atomic_side_name(tmp + at, cap - at, target.c_str() + at, suffix, most)) break;
        stop_signal_temp_note(folder, last_part(tmp));
        fd = openat(folder, last_part(tmp), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) break;
        int error = errno;
        stop_signal_temp_forget(folder, last_part(tmp));
        errno = error;
        if (errno != EEXIST) break;
    }
    if (fd < 0) {
        int error = errno;
        free(tmp);
        errno = error;
        return -1;
    }
    *name = tmp;
    return fd;
}

// Forgets the temporary tmp of the open folder, renamed or removed; before
// the folder is closed.
static void forget_temp(int folder, const char *tmp)
{
    if (tmp && folder >= 0) stop_signal_temp_forget(folder, last_part(tmp));
}

// What the name target holds in the open folder, its links followed: 1 with
// *st filled, 0 when nothing is there, -1 with errno set on another error.
static int look_at(int folder, const std::string &target, struct stat *st)
{
    if (fstatat(folder, last_part(target.c_str()), st, 0) == 0) return 1;
    return errno == ENOENT ? 0 : -1;
}

// The temporary beside target in the open folder, once the stale ones of
// killed runs are gone; unless error is already set. On failure the folder
// is closed and errno says why.
static int temp_beside(int folder, const std::string &target, int error, char **tmp)
{
    int fd = -1;
    if (!error) {
        remove_stale(folder, last_part(target.c_str()));
        fd = create_temp(folder, target, tmp);
        if (fd < 0) error = errno;
    }
    if (error) {
        close(folder);
        errno = error;
    }
    return error ? -1 : fd;
}

// Whether check refuses the writing of temporary tmp over target in the
// open folder; errno EPERM when it does.
static bool refused(SaveAtomicCheck check, void *user, int folder, char *tmp, const std::string &target)
{
    if (!check) return false;
    SaveAtomicFile f = {nullptr, tmp, (char *)target.c_str(), folder};
    if (!check(&f, user)) return false;
    errno = EPERM;
    return true;
}

// The refusal of what path names when only a regular file may be
// replaced: a folder's, a socket's or a deleted file's own
// (file_identity_unwritable), EINVAL for a stream, a FIFO or a device (the
// program's own stream among them, whatever file it is). 0 for a file.
static int not_replaceable(const char *path)
{
    int fd = -1;
    FileIdentityKind kind = file_identity_kind(path, &fd);
    int error = file_identity_unwritable(kind);
    return kind == FILE_IDENTITY_FILE ? 0 : error ? error : EINVAL;
}

int save_atomic_checked(const char *path, const void *data, size_t length, SaveAtomicCheck check, void *user)
{
    if (!path) return 0;
    if (int error = not_replaceable(path)) {
        errno = error;
        return 0;
    }
    std::string target;
    if (!follow_links(path, &target)) return 0;
    int folder = open_folder(target);
    if (folder < 0) return 0;
    struct stat st;
    int there = look_at(folder, target, &st);
    int error = there < 0 ? errno : there && S_ISDIR(st.st_mode) ? EISDIR : there && !S_ISREG(st.st_mode) ? EINVAL : 0;
    char *tmp = nullptr;
    int fd = temp_beside(folder, target, error, &tmp);
    if (fd < 0) return 0;
    // The replaced file's permissions carry over to its successor.
    if (there) (void)fchmod(fd, st.st_mode & 07777);
    FILE *f = fdopen(fd, "wb");
    bool ok = f != nullptr;
    if (!f) close(fd);
    ok = ok && (length == 0 || fwrite(data, 1, length, f) == length);
    ok = f && fflush(f) == 0 && ok;
    ok = ok && fsync(fileno(f)) == 0;
    ok = (!f || fclose(f) == 0) && ok;
    // The name is replaced in the folder looked at: a link put there since
    // is replaced itself, never followed.
    if (ok && refused(check, user, folder, tmp, target)) ok = false;
    if (ok && renameat(folder, last_part(tmp), folder, last_part(target.c_str())) != 0) ok = false;
    if (!ok) {
        error = errno;
        unlinkat(folder, last_part(tmp), 0);
    }
    forget_temp(folder, tmp);
    free(tmp);
    close(folder);
    if (!ok) errno = error;
    return ok;
}

static void free_names(SaveAtomicFile *f)
{
    forget_temp(f->folder, f->temp);
    if (f->target && f->folder >= 0) close(f->folder);
    free(f->temp);
    free(f->target);
    f->temp = f->target = nullptr;
    f->folder = f->stream = f->direct = -1;
}

// Writes to the descriptor of one of the program's own streams, whole,
// after the program's own buffered lines, so that the bytes of both reach
// it in the order they were made.
static ssize_t stream_write(void *cookie, const char *data, size_t size)
{
    int fd = (int)(intptr_t)cookie;
    fflush(stdout);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n > 0) {
            done += (size_t)n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            stop_wait_fd_through_stops(fd, POLLOUT);   // the program's own stream: its end writes it too
        } else if (n == 0 || errno != EINTR) {
            return -1;
        }
    }
    return (ssize_t)done;
}

// Ends the writing, the descriptor kept: it is the program's.
static int stream_close(void *) { return 0; }

// A stream of the program's own descriptor fd: written line by line
// through it, never closed; it cannot seek (it is no file of the output's
// own).
static FILE *stream_open(int fd)
{
    cookie_io_functions_t io = {nullptr, stream_write, nullptr, stream_close};
    FILE *f = fopencookie((void *)(intptr_t)fd, "wb", io);
    if (f) setvbuf(f, nullptr, _IOLBF, BUFSIZ);
    return f;
}

// A FIFO written straight into: the stream user_file opened, written
// through its descriptor without blocking, so that a wait on a reader that
// stalls hears a stop signal (base/stop_signal.h). Once one has come, a
// write that would wait drops the rest of the output instead, said once on
// standard error, and the writing ends as if it was whole: the run goes on
// to its end. A reader that keeps reading gets every byte.
struct FifoOut {
    FILE *held;   // the FIFO's own stream, closed with this one
    char *path;
    bool dropped;
};

// 1 when fd takes bytes again; 0 once a stop signal has come while it is full.
static int fifo_wait(int fd)
{
    // A failed wait: the write that follows says why.
    return stop_wait_fd(fd, POLLOUT, -1) != STOP_WAIT_STOPPED;
}

static ssize_t fifo_write(void *cookie, const char *data, size_t size)
{
    FifoOut *o = (FifoOut *)cookie;
    int fd = fileno(o->held);
    size_t done = 0;
    while (!o->dropped && done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n > 0) {
            done += (size_t)n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (fifo_wait(fd)) continue;
            o->dropped = true;
            int stop = stop_signal_taken();
            fprintf(stderr, "%s: stopped by %s while the FIFO was full; the rest of the output is dropped\n", o->path,
                    stop_signal_name(stop));
        } else if (n == 0 || errno != EINTR) {
            return -1;
        }
    }
    return (ssize_t)size;
}

static int fifo_close(void *cookie)
{
    FifoOut *o = (FifoOut *)cookie;
    int closed = fclose(o->held);
    free(o->path);
    free(o);
    return closed;
}

// The stream that writes f, the FIFO opened at path, as FifoOut tells; null
// with f closed and errno set when it cannot be made.
static FILE *fifo_open(FILE *f, const char *path)
{
    int fd = fileno(f), flags = fcntl(fd, F_GETFL);
    FifoOut *o = (FifoOut *)calloc(1, sizeof *o);
    FILE *out = nullptr;
    if (o && flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && (o->path = strdup(path))) {
        o->held = f;
        cookie_io_functions_t io = {nullptr, fifo_write, nullptr, fifo_close};
        out = fopencookie(o, "wb", io);
    }
    if (!out) {
        int error = errno ? errno : ENOMEM;
        if (o) free(o->path);
        free(o);
        fclose(f);
        errno = error;
    }
    return out;
}

// Starts writing straight into what path names: the program's own stream
// fd (when not -1), else a FIFO or a device opened by path and told by its
// descriptor, never created or truncated. Where a regular file or nothing
// is found instead (a link turned since path was looked at), nothing is
// written: null with *file set, the file to be replaced as files are.
static FILE *begin_special(SaveAtomicFile *out, const char *path, int fd, int *file)
{
    *file = 0;
    out->target = strdup(path);
    if (!out->target) {
        errno = ENOMEM;
        return nullptr;
    }
    out->file = fd >= 0 ? stream_open(fd) : user_file_open_special(path, file, nullptr, 0);
    // The descriptor the rule asks about (save_atomic_where): the FIFO's
    // own, which its writing stream holds open until it closes.
    int direct = fd >= 0 ? fd : out->file ? fileno(out->file) : -1;
    struct stat st;
    if (out->file && fd < 0 && fstat(fileno(out->file), &st) == 0 && S_ISFIFO(st.st_mode))
        out->file = fifo_open(out->file, path);
    if (!out->file) {
        int error = errno ? errno : ENOMEM;
        free_names(out);
        errno = error;
        return nullptr;
    }
    out->stream = fd;
    out->direct = direct;
    // A terminal shows each line as it comes, as the program's own do.
    if (fd < 0 && isatty(fileno(out->file))) setvbuf(out->file, nullptr, _IOLBF, BUFSIZ);
    return out->file;
}

// Starts writing the file path names (or a new one) into a temporary
// beside it. Where it has become a FIFO or a device since path was looked
// at, nothing is begun: null with *special set.
static FILE *begin_file(SaveAtomicFile *out, const char *path, int flags, int *special)
{
    *special = 0;
    std::string target;
    if (!follow_links(path, &target)) return nullptr;
    int folder = open_folder(target);
    if (folder < 0) return nullptr;
    struct stat st;
    int there = flags & SAVE_ATOMIC_NEW ? 0 : look_at(folder, target, &st);
    int error = there < 0 ? errno : there && S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (!error && there && !S_ISREG(st.st_mode)) {
        // Made special since it was looked at.
        close(folder);
        *special = flags & SAVE_ATOMIC_SPECIAL;
        errno = EINVAL;
        return nullptr;
    }
    // The reason is the one the check got (a read-only file system is
    // not a file without permission).
    if (!error && there && (st.st_mode & 0222) == 0) error = EACCES;
    else if (!error && there && faccessat(folder, last_part(target.c_str()), W_OK, 0) != 0) error = errno;
    char *tmp = nullptr;
    int fd = temp_beside(folder, target, error, &tmp);
    if (fd < 0) return nullptr;
    if (there) (void)fchmod(fd, st.st_mode & 07777);
    out->temp = tmp;
    out->target = strdup(target.c_str());
    out->folder = folder;
    out->file = out->target ? fdopen(fd, "wb") : nullptr;
    if (!out->file) {
        error = out->target ? errno : ENOMEM;
        close(fd);
        unlinkat(folder, last_part(tmp), 0);
        bool closes = out->target != nullptr;   // free_names closes the folder of a named target
        free_names(out);
        if (!closes) close(folder);
        errno = error;
    }
    return out->file;
}

// How many times a path that turns between a file and a FIFO or a device
// while it is looked at is looked at again before the writing gives up.
static const int SPECIAL_LOOKS = 3;

FILE *save_atomic_begin(SaveAtomicFile *out, const char *path, int flags)
{
    out->file = nullptr;
    out->temp = out->target = nullptr;
    out->folder = out->stream = out->direct = -1;
    if (!path || !*path) {
        errno = ENOENT;
        return nullptr;
    }
    // The program's own stream, a FIFO or a device takes the bytes as
    // they come, through the path itself (never through where its links
    // seem to lead: a pipe's is no path) or the descriptor the program
    // holds; none is replaced. What was opened decides: a regular file
    // found where a FIFO or a device was looked at is replaced as files
    // are, never written into.
    for (int look = 0; look < SPECIAL_LOOKS; look++) {
        int stream = -1, turned = 0;
        FileIdentityKind kind = flags & SAVE_ATOMIC_NEW ? FILE_IDENTITY_FILE : file_identity_kind(path, &stream);
        // No path opens a socket, and a deleted file has none.
        if (kind == FILE_IDENTITY_SOCKET || kind == FILE_IDENTITY_DELETED) {
            errno = file_identity_unwritable(kind);
            return nullptr;
        }
        if (kind != FILE_IDENTITY_FILE && kind != FILE_IDENTITY_FOLDER) {
            if (!(flags & SAVE_ATOMIC_SPECIAL)) {
                errno = EINVAL;
                return nullptr;
            }
            FILE *f = begin_special(out, path, stream, &turned);
            if (f || !turned) return f;
        } else {
            FILE *f = begin_file(out, path, flags, &turned);
            if (f || !turned) return f;
        }
    }
    errno = EAGAIN;
    return nullptr;
}

int save_atomic_where(const SaveAtomicFile *f, char *path, size_t size, uint64_t *dev, uint64_t *ino)
{
    *dev = *ino = 0;
    if (!f->target) {
        errno = EBADF;
        return 0;
    }
    struct stat st;
    if (f->folder < 0) {
        // Written directly: the file open at its descriptor while it is
        // (a regular file by the path it has now), else the special file.
        int fd = f->file ? f->direct : -1;
        if (fd < 0 || fstat(fd, &st) != 0) {
            if (stat(f->target, &st) == 0) *dev = (uint64_t)st.st_dev, *ino = (uint64_t)st.st_ino;
            return snprintf(path, size, "%s", f->target) < (int)size;
        }
        *dev = (uint64_t)st.st_dev, *ino = (uint64_t)st.st_ino;
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = S_ISREG(st.st_mode) && size > 1 ? readlink(link, path, size - 1) : -1;
        if (n > 0 && path[0] == '/' && (size_t)n < size - 1) {
            path[n] = 0;
            return 1;
        }
        return snprintf(path, size, "%s", f->target) < (int)size;
    }
    char link[64], folder[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", f->folder);
    ssize_t n = readlink(link, folder, sizeof folder - 1);
    if (n <= 0 || folder[0] != '/') return 0;
    folder[n] = 0;
    const char *name = last_part(f->target);
    if (fstatat(f->folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0) *dev = (uint64_t)st.st_dev, *ino = (uint64_t)st.st_ino;
    return snprintf(path, size, "%s%s%s", folder, strcmp(folder, "/") ? "/" : "", name) < (int)size;
}

int save_atomic_close(SaveAtomicFile *f)
{
    if (!f->file) {
        errno = EBADF;
        return 0;
    }
    bool ok = fflush(f->file) == 0 && !ferror(f->file);
    int error = ok ? 0 : errno ? errno : EIO;
    if (fclose(f->file) != 0 && ok) ok = false, error = errno;
    f->file = nullptr;
    if (!ok) {
        if (f->temp) unlinkat(f->folder, last_part(f->temp), 0);
        free_names(f);
        errno = error;
    }
    return ok;
}

int save_atomic_commit_checked(SaveAtomicFile *f, SaveAtomicCheck check, void *user)
{
    if (!save_atomic_close(f)) return 0;
    if (check && check(f, user)) {
        if (f->temp) unlinkat(f->folder, last_part(f->temp), 0);
        free_names(f);
        errno = EPERM;
        return 0;
    }
    bool ok = !f->temp || renameat(f->folder, last_part(f->temp), f->folder, last_part(f->target)) == 0;
    if (!ok) {
        int error = errno;
        unlinkat(f->folder, last_part(f->temp), 0);
        errno = error;
    }
    free_names(f);
    return ok;
}

int save_atomic_publish_new(SaveAtomicFile *f, const char *name)
{
    if (f->file || !f->temp || !name) {
        errno = EINVAL;
        return 0;
    }
    // A hard link never replaces a name that exists; a file system without
    // links gets a look and a rename.
    const char *temp = last_part(f->temp);
    if (linkat(f->folder, temp, AT_FDCWD, name, 0) != 0) {
        if (errno == EEXIST) return 0;
        struct stat st;
        if (lstat(name, &st) == 0) {
            errno = EEXIST;
            return 0;
        }
        if (renameat(f->folder, temp, AT_FDCWD, name) != 0) return 0;
    } else {
        unlinkat(f->folder, temp, 0);
    }
    free_names(f);
    return 1;
}

void save_atomic_cancel(SaveAtomicFile *f)
{
    if (f->file) fclose(f->file);
    f->file = nullptr;
    if (f->temp) unlinkat(f->folder, last_part(f->temp), 0);
    free_names(f);
}
