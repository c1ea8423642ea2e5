// save_atomic: replaces a file with new contents so that a reader sees the
// old file or the whole new one, never a part. Battery saves, disk saves and
// save-state files are written through it; outputs written piece by piece
// (pictures, hash lines, sound, dumps) through its stream form, which may
// also publish under a name that must be new (numbered screenshots). A
// symbolic link is followed and the file it names is replaced (the link
// stays a link); a target that is not a regular file is refused unless an
// output may be a FIFO or a device; a new file gets the mode the umask
// allows, a replaced one keeps its own. Temporaries that killed processes
// left beside a file are removed when it is written (or asked for at start).
#include "base/save_atomic.h"
#include "base/user_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The file a path finally names through its symbolic links (the last one
// may dangle: its target is then created). False on a loop or a read error.
static bool follow_links(const char *path, std::string *out)
{
    std::string p = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = p;
            return true;
        }
        char buf[PATH_MAX];
        ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n < 0) return false;
        buf[n] = 0;
        if (buf[0] == '/') {
            p = buf;
        } else {
            size_t slash = p.rfind('/');
            p = slash == std::string::npos ? std::string(buf) : p.substr(0, slash + 1) + buf;
        }
    }
    errno = ELOOP;
    return false;
}

// Whether name is "PREFIX.tmp-PID-N" of a process that no longer runs.
static bool stale_name(const char *name, const char *prefix)
{
    size_t n = strlen(prefix);
    if (strncmp(name, prefix, n) != 0 || strncmp(name + n, ".tmp-", 5) != 0) return false;
    const char *p = name + n + 5;
    // "PID-N" and nothing else after the prefix.
    char *end = nullptr;
    if (!isdigit((unsigned char)*p)) return false;
    unsigned long pid = strtoul(p, &end, 10);
    if (*end != '-' || !isdigit((unsigned char)end[1])) return false;
    for (p = end + 1; isdigit((unsigned char)*p);) p++;
    if (*p || pid == 0 || pid > INT_MAX || pid == (unsigned long)getpid()) return false;
    return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

// Removes the stale temporaries of one file name (prefix) in dir. Regular
// files only.
static int remove_stale(const std::string &dir, const char *prefix)
{
    DIR *d = opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (struct dirent *e = readdir(d)) {
        if (!stale_name(e->d_name, prefix)) continue;
        std::string name = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(name.c_str()) == 0) removed++;
    }
    closedir(d);
    return removed;
}

// The stale temporaries beside target, a path with its links resolved.
static int remove_stale_beside(const std::string &target)
{
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return remove_stale(dir, base.c_str());
}

int save_atomic_remove_stale(const char *path)
{
    std::string target;
    if (!path || !follow_links(path, &target)) return 0;
    return remove_stale_beside(target);
}

// Creates the temporary "TARGET.tmp-PID-N" exclusively; its descriptor, or
// -1 with errno set. *name receives its malloc'd name.
static int create_temp(const std::string &target, char **name)
{
    *name = nullptr;
    size_t cap = target.size() + 64;
    char *tmp = (char *)malloc(cap);
    if (!tmp) {
        errno = ENOMEM;
        return -1;
    }
    int fd = -1;
    for (unsigned n = 0; n < 100; n++) {
        snprintf(tmp, cap, "%s.tmp-%lu-%u", target.c_str(), (unsigned long)getpid(), n);
        fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) break;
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

int save_atomic(const char *path, const void *data, size_t length)
{
    if (!path) return 0;
    std::string target;
    if (!follow_links(path, &target)) return 0;
    struct stat st;
    bool replacing = stat(target.c_str(), &st) == 0;
    if (replacing && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return 0;
    }
    if (!replacing && errno != ENOENT) return 0;
    remove_stale_beside(target);
    char *tmp = nullptr;
    int fd = create_temp(target, &tmp);
    if (fd < 0) return 0;
    // The replaced file's permissions carry over to its successor.
    if (replacing) (void)fchmod(fd, st.st_mode & 07777);
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        int error = errno;
        close(fd);
        unlink(tmp);
        free(tmp);
        errno = error;
        return 0;
    }
    bool ok = length == 0 || fwrite(data, 1, length, f) == length;
    ok = fflush(f) == 0 && ok;
    ok = ok && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    if (ok && rename(tmp, target.c_str()) != 0) ok = false;
    if (!ok) {
        int error = errno;
        unlink(tmp);
        errno = error;
    }
    free(tmp);
    return ok;
}

static void free_names(SaveAtomicFile *f)
{
    free(f->temp);
    free(f->target);
    f->temp = f->target = nullptr;
}

FILE *save_atomic_begin(SaveAtomicFile *out, const char *path, int flags)
{
    out->file = nullptr;
    out->temp = out->target = nullptr;
    if (!path || !*path) {
        errno = ENOENT;
        return nullptr;
    }
    std::string target;
    if (!follow_links(path, &target)) return nullptr;
    struct stat st;
    bool replacing = !(flags & SAVE_ATOMIC_NEW) && stat(target.c_str(), &st) == 0;
    if (!replacing && !(flags & SAVE_ATOMIC_NEW) && errno != ENOENT) return nullptr;
    if (replacing && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    if (replacing && !S_ISREG(st.st_mode)) {
        if (!(flags & SAVE_ATOMIC_SPECIAL)) {
            errno = EINVAL;
            return nullptr;
        }
        // A FIFO or a device takes the bytes as they come.
        out->target = strdup(target.c_str());
        out->file = out->target ? user_file_open_output(target.c_str(), "wb", nullptr, 0) : nullptr;
        if (!out->file) {
            int error = out->target ? errno : ENOMEM;
            free_names(out);
            errno = error;
        }
        return out->file;
    }
    if (replacing && ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)) {
        errno = EACCES;
        return nullptr;
    }
    remove_stale_beside(target);
    char *tmp = nullptr;
    int fd = create_temp(target, &tmp);
    if (fd < 0) return nullptr;
    if (replacing) (void)fchmod(fd, st.st_mode & 07777);
    out->temp = tmp;
    out->target = strdup(target.c_str());
    out->file = out->target ? fdopen(fd, "wb") : nullptr;
    if (!out->file) {
        int error = out->target ? errno : ENOMEM;
        close(fd);
        unlink(tmp);
        free_names(out);
        errno = error;
    }
    return out->file;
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
        if (f->temp) unlink(f->temp);
        free_names(f);
        errno = error;
    }
    return ok;
}

int save_atomic_commit(SaveAtomicFile *f)
{
    if (!save_atomic_close(f)) return 0;
    bool ok = !f->temp || rename(f->temp, f->target) == 0;
    if (!ok) {
        int error = errno;
        unlink(f->temp);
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
    if (link(f->temp, name) != 0) {
        if (errno == EEXIST) return 0;
        struct stat st;
        if (lstat(name, &st) == 0) {
            errno = EEXIST;
            return 0;
        }
        if (rename(f->temp, name) != 0) return 0;
    } else {
        unlink(f->temp);
    }
    free_names(f);
    return 1;
}

void save_atomic_cancel(SaveAtomicFile *f)
{
    if (f->file) fclose(f->file);
    f->file = nullptr;
    if (f->temp) unlink(f->temp);
    free_names(f);
}
