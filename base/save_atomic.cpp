// save_atomic: replaces a file with new contents so that a reader sees the
// old file or the whole new one, never a part. Battery saves, disk saves and
// save-state files are written through it. A symbolic link is followed and
// the file it names is replaced (the link stays a link); a target that is
// not a regular file is refused; a new file gets the mode the umask allows,
// a replaced one keeps its own.
#include "base/save_atomic.h"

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

// The stale temporaries beside target, a path with its links resolved.
static int remove_stale_beside(const std::string &target)
{
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-";
    DIR *d = opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (struct dirent *e = readdir(d)) {
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        // "PID-N" and nothing else after the prefix.
        const char *p = e->d_name + prefix.size();
        char *end = nullptr;
        unsigned long pid = strtoul(p, &end, 10);
        if (end == p || *end != '-' || !isdigit((unsigned char)end[1])) continue;
        for (p = end + 1; isdigit((unsigned char)*p);) p++;
        if (*p || pid == 0 || pid > INT_MAX || pid == (unsigned long)getpid()) continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
        std::string name = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(name.c_str()) == 0) removed++;
    }
    closedir(d);
    return removed;
}

int save_atomic_remove_stale(const char *path)
{
    std::string target;
    if (!path || !follow_links(path, &target)) return 0;
    return remove_stale_beside(target);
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
    size_t cap = target.size() + 64;
    char *tmp = (char *)malloc(cap);
    if (!tmp) return 0;
    int fd = -1;
    for (unsigned n = 0; n < 100; n++) {
        snprintf(tmp, cap, "%s.tmp-%lu-%u", target.c_str(), (unsigned long)getpid(), n);
        fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) {
        free(tmp);
        return 0;
    }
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
