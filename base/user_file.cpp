// user_file: the one reader and writer of the user's files. Reading opens
// without blocking and asks fstat what was opened, so a FIFO, a device or a
// folder is refused at once and a regular file is read only within its cap;
// writing goes through save_atomic and keeps a read-only file; an output
// stream opens a FIFO only when a reader waits on it.
#include "base/user_file.h"
#include "base/save_atomic.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static void say(char *error, size_t error_size, const char *verb, const char *path, int why)
{
    if (error && error_size)
        snprintf(error, error_size, "cannot %s %s: %s", verb, path ? path : "", user_file_reason(why));
}

const char *user_file_reason(int error)
{
    if (error == EINVAL) return "not a regular file";
    if (error == EFBIG) return "too large";
    if (error == ENXIO) return "no reader on the FIFO";
    return strerror(error);
}

// A descriptor of the regular file at path, within cap, in blocking mode;
// -1 with errno set.
static int open_regular(const char *path, uint64_t cap, uint64_t *length)
{
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0) error = errno;
    else if (!S_ISREG(st.st_mode)) error = EINVAL;
    else if ((uint64_t)st.st_size > cap) error = EFBIG;
    int flags = error ? 0 : fcntl(fd, F_GETFL);
    if (!error && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) error = errno;
    if (error) {
        close(fd);
        errno = error;
        return -1;
    }
    if (length) *length = (uint64_t)st.st_size;
    return fd;
}

FILE *user_file_open(const char *path, uint64_t cap, char *error, size_t error_size)
{
    int fd = open_regular(path, cap, nullptr);
    FILE *f = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!f) {
        int why = errno;
        if (fd >= 0) close(fd);
        say(error, error_size, "read", path, why);
        errno = why;
    }
    return f;
}

int user_file_read(const char *path, uint64_t cap, char **data, size_t *size, char *error, size_t error_size)
{
    *data = nullptr;
    if (size) *size = 0;
    uint64_t length = 0;
    int fd = open_regular(path, cap, &length);
    if (fd < 0) {
        int why = errno;
        say(error, error_size, "read", path, why);
        errno = why;
        return 0;
    }
    char *buf = (char *)malloc((size_t)length + 1);
    size_t got = 0;
    int why = buf ? 0 : ENOMEM;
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
    close(fd);
    if (why) {
        free(buf);
        say(error, error_size, "read", path, why);
        errno = why;
        return 0;
    }
    buf[got] = 0;
    *data = buf;
    if (size) *size = got;
    return 1;
}

int user_file_read_only(const char *path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // The permission bits count even for a user whom the system would let
    // write anyway: the owner marked the file as not to be changed.
    return (st.st_mode & 0222) == 0 || access(path, W_OK) != 0;
}

int user_file_write(const char *path, const void *data, size_t size, char *error, size_t error_size)
{
    if (!path || !*path) {
        say(error, error_size, "write", path, ENOENT);
        errno = ENOENT;
        return 0;
    }
    if (user_file_read_only(path)) {
        if (error && error_size) snprintf(error, error_size, "cannot write %s: the file is read-only", path);
        errno = EACCES;
        return 0;
    }
    if (!save_atomic(path, data, size)) {
        int why = errno;
        say(error, error_size, "write", path, why);
        errno = why;
        return 0;
    }
    return 1;
}

FILE *user_file_open_output(const char *path, const char *mode, char *error, size_t error_size)
{
    if (!path || !*path || !mode) {
        say(error, error_size, "write", path, ENOENT);
        errno = ENOENT;
        return nullptr;
    }
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    if (mode[0] == 'a') flags |= O_APPEND;
    else flags |= O_TRUNC;
    int fd = open(path, flags, 0666);
    int why = fd < 0 ? errno : 0;
    int fl = fd >= 0 ? fcntl(fd, F_GETFL) : 0;
    if (fd >= 0 && (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)) why = errno;
    FILE *f = why ? nullptr : fdopen(fd, mode);
    if (!f) {
        if (!why) why = errno;
        if (fd >= 0) close(fd);
        say(error, error_size, "write", path, why);
        errno = why;
    }
    return f;
}
