// File identities: device and inode as a file stands now, the folders
// above a folder by "..", and the paths of folders within their file
// system from the mount table, each line read whole.
#include "base/file_identity.h"
#include "base/user_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

int file_identity_same(const char *a, const char *b)
{
    if (!a || !b) return 0;
    struct stat sa, sb;
    int ea = stat(a, &sa) == 0, eb = stat(b, &sb) == 0;
    if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (ea != eb) return 0;
    static thread_local char ra[PATH_MAX * 2], rb[PATH_MAX * 2];
    return user_file_resolved(a, ra, sizeof ra) && user_file_resolved(b, rb, sizeof rb) && strcmp(ra, rb) == 0;
}

int file_identity_is(const char *path, uint64_t dev, uint64_t ino)
{
    struct stat st;
    return path && ino && stat(path, &st) == 0 && (uint64_t)st.st_dev == dev && (uint64_t)st.st_ino == ino;
}

int file_identity_same_folder(int dir, const char *path)
{
    struct stat a, b;
    return fstat(dir, &a) == 0 && stat(path, &b) == 0 && S_ISDIR(b.st_mode) && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// A mountinfo field: the bytes up to the next blank, \ooo decoded. False
// when the line ends first.
static bool field(const char **at, std::string *out)
{
    const char *r = *at;
    if (!*r || *r == ' ' || *r == '\n') return false;
    out->clear();
    while (*r && *r != ' ' && *r != '\n') {
        if (r[0] == '\\' && r[1] >= '0' && r[1] <= '3' && r[2] >= '0' && r[2] <= '7' && r[3] >= '0' && r[3] <= '7') {
            *out += (char)((r[1] - '0') * 64 + (r[2] - '0') * 8 + (r[3] - '0'));
            r += 4;
        } else {
            *out += *r++;
        }
    }
    if (*r == ' ') r++;
    *at = r;
    return true;
}

int file_identity_mount_fields(const char *line, unsigned long long *id, char **root, char **point)
{
    *root = *point = nullptr;
    std::string f[5];
    const char *at = line;
    for (std::string &s : f)
        if (!field(&at, &s)) return 0;
    // The mount id and its parent's are whole numbers.
    for (int k = 0; k < 2; k++)
        if (f[k].empty() || f[k].find_first_not_of("0123456789") != std::string::npos) return 0;
    if (f[4][0] != '/') return 0;
    errno = 0;
    unsigned long long n = strtoull(f[0].c_str(), nullptr, 10);
    if (errno) return 0;
    *root = strdup(f[3].c_str());
    *point = strdup(f[4].c_str());
    if (!*root || !*point) {
        free(*root);
        free(*point);
        *root = *point = nullptr;
        return 0;
    }
    *id = n;
    return 1;
}

// The mount table, opened as user files are: without blocking and only
// when a regular file is there, so that anything else put in its place (a
// FIFO would hold the caller until someone writes to it) is refused at
// once. The kernel's own table, no user file: not through the user-file
// module, which would refuse its size (a proc file reads as 0 bytes long)
// and count it among the files the run read. Null when it cannot be read.
static FILE *open_mount_table(void)
{
    int fd = open("/proc/self/mountinfo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    int flags = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fcntl(fd, F_GETFL) : -1;
    FILE *f = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "r") : nullptr;
    if (!f) close(fd);
    return f;
}

// The mount id of the file open at fd: statx's, else the one the
// system's record of the open file gives (kernels before statx had it).
// 1 when known.
static int mount_id(int fd, unsigned long long *id)
{
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID)) {
        *id = sx.stx_mnt_id;
        return 1;
    }
    char name[64], text[512];
    snprintf(name, sizeof name, "/proc/self/fdinfo/%d", fd);
    int info = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    ssize_t n = info >= 0 && fstat(info, &st) == 0 && S_ISREG(st.st_mode) ? read(info, text, sizeof text - 1) : -1;
    if (info >= 0) close(info);
    if (n <= 0) return 0;
    text[n] = 0;
    const char *at = strstr(text, "\nmnt_id:");
    return at && sscanf(at + 8, "%llu", id) == 1;
}

int file_identity_mount_path(int fd, char **out)
{
    *out = nullptr;
    unsigned long long id = 0;
    // No mount id, or a table that cannot be read as one: the mount
    // cannot be told, as when the table has no line of it.
    if (!mount_id(fd, &id)) return -1;
    FILE *f = open_mount_table();
    if (!f) return -1;
    char link[64];
    static thread_local char at[PATH_MAX * 2];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, at, sizeof at - 1);
    if (n <= 0 || (size_t)n >= sizeof at - 1 || at[0] != '/') {
        fclose(f);
        return -1;
    }
    at[n] = 0;
    char *line = nullptr;
    size_t capacity = 0;
    int result = -1;   // not found: a mount that may hold anything
    while (getline(&line, &capacity, f) > 0) {
        unsigned long long line_id = 0;
        char *root = nullptr, *point = nullptr;
        if (!file_identity_mount_fields(line, &line_id, &root, &point)) {
            // Unreadable: it may be this folder's mount.
            continue;
        }
        if (line_id == id) {
            const char *r = strcmp(root, "/") ? root : "";
            size_t k = strcmp(point, "/") ? strlen(point) : 0;
            if (!strncmp(at, point, k) && (at[k] == '/' || at[k] == 0)) {
                std::string inside = std::string(r) + (at + k);
                *out = strdup(inside.empty() ? "/" : inside.c_str());
                result = *out ? 1 : -1;
            }
            free(root);
            free(point);
            break;
        }
        free(root);
        free(point);
    }
    free(line);
    fclose(f);
    return result;
}

int file_identity_folder_holding(int dir, const FileIdentityFolder *folders, size_t count)
{
    if (!count) return -1;
    int at = openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    int found = -1;
    // A path holds at most PATH_MAX / 2 folders.
    for (int depth = 0; at >= 0 && found < 0 && depth < PATH_MAX / 2; depth++) {
        struct stat here, up;
        if (fstat(at, &here) != 0) break;
        for (size_t i = 0; i < count && found < 0; i++)
            if (folders[i].dev == (uint64_t)here.st_dev && folders[i].ino == (uint64_t)here.st_ino) found = (int)i;
        int parent = openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(at);
        at = parent;
        if (at >= 0 && (fstat(at, &up) != 0 || (up.st_dev == here.st_dev && up.st_ino == here.st_ino)))
            break;   // the root
    }
    if (at >= 0) close(at);
    // Above a mount's root ".." leads to where it is mounted, not to the
    // folder it shows: the paths within the file system tell.
    struct stat st;
    if (found >= 0 || fstat(dir, &st) != 0) return found;
    bool same_device = false;
    for (size_t i = 0; i < count; i++) same_device |= folders[i].dev == (uint64_t)st.st_dev;
    if (!same_device) return -1;
    char *inside = nullptr;
    int known = file_identity_mount_path(dir, &inside);
    bool unknown = known < 0;
    for (size_t i = 0; i < count && found < 0 && known > 0; i++) {
        if (folders[i].dev != (uint64_t)st.st_dev) continue;
        int fd = open(folders[i].path, O_PATH | O_DIRECTORY | O_CLOEXEC);
        char *folder = nullptr;
        int k = fd >= 0 ? file_identity_mount_path(fd, &folder) : 0;
        if (fd >= 0) close(fd);
        if (k < 0) {
            unknown = true;
        } else if (k > 0) {
            size_t len = strlen(folder);
            if (!strcmp(folder, "/") || (!strncmp(inside, folder, len) && (inside[len] == '/' || inside[len] == 0)))
                found = (int)i;
        }
        free(folder);
    }
    free(inside);
    return found < 0 && unknown ? FILE_IDENTITY_NOT_KNOWN : found;
}

FileIdentityKind file_identity_kind(const char *path, int *fd)
{
    *fd = -1;
    struct stat st, own;
    if (!path || stat(path, &st) != 0) return FILE_IDENTITY_FILE;
    if (S_ISDIR(st.st_mode)) return FILE_IDENTITY_FOLDER;
    // A device stays a device whatever descriptor holds it (/dev/null as
    // the program's input and output is no stream of its own).
    bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
    for (int k : {1, 2, 0}) {
        int flags = device ? -1 : fcntl(k, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(k, &own) == 0 && own.st_dev == st.st_dev &&
            own.st_ino == st.st_ino) {
            *fd = k;
            return FILE_IDENTITY_STREAM;
        }
    }
    // A regular file no name is left to: the one a descriptor's link
    // holds after it was removed.
    if (S_ISREG(st.st_mode)) return st.st_nlink == 0 ? FILE_IDENTITY_DELETED : FILE_IDENTITY_FILE;
    if (S_ISSOCK(st.st_mode)) return FILE_IDENTITY_SOCKET;
    return device ? FILE_IDENTITY_DEVICE : FILE_IDENTITY_FIFO;
}

const char *file_identity_kind_what(FileIdentityKind kind)
{
    static const char *const WHAT[] = {
        "a file", "the program's own stream", "a FIFO", "a device", "a folder", "a socket", "a deleted file"};
    return kind >= 0 && kind < (int)(sizeof WHAT / sizeof WHAT[0]) ? WHAT[kind] : "";
}

int file_identity_unwritable(FileIdentityKind kind)
{
    if (kind == FILE_IDENTITY_FOLDER) return EISDIR;
    if (kind == FILE_IDENTITY_SOCKET) return ESOCKTNOSUPPORT;
    return kind == FILE_IDENTITY_DELETED ? EIDRM : 0;
}

int file_identity_null(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

int file_identity_link_next(const char *path, char *out, size_t size)
{
    char text[PATH_MAX];
    ssize_t n = readlink(path, text, sizeof text - 1);
    if (n <= 0) {
        if (n == 0) errno = ENOENT;
        return 0;
    }
    text[n] = 0;
    const char *slash = strrchr(path, '/');
    int fits = text[0] == '/' || !slash ? snprintf(out, size, "%s", text)
                                        : snprintf(out, size, "%.*s%s", (int)(slash + 1 - path), path, text);
    if (fits < 0 || (size_t)fits >= size) {
        errno = ENAMETOOLONG;
        return 0;
    }
    // A link leads where its text does, but a descriptor's link in /proc
    // holds the file open there whatever its text says. Any other link
    // is taken at its text: one that turns meanwhile is asked again where
    // it lands before the rename.
    char folder[PATH_MAX];
    snprintf(folder, sizeof folder, "%.*s", slash ? (int)(slash == path ? 1 : slash - path) : 1, slash ? path : ".");
    struct statfs fs;
    if (statfs(folder, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return 1;
    struct stat held, led;
    if (stat(path, &held) != 0 || (stat(out, &led) == 0 && led.st_dev == held.st_dev && led.st_ino == held.st_ino))
        return 1;
    errno = !S_ISREG(held.st_mode) ? EINVAL : held.st_nlink == 0 ? EIDRM : ESTALE;
    return 0;
}

const char *file_identity_walk(const char *path,
                               const char *(*ask)(const char *hop, uint64_t dev, uint64_t ino, void *user), void *user)
{
    static thread_local char hop[PATH_MAX * 2], link[PATH_MAX], next[PATH_MAX * 3];
    if (!user_file_canonical(path, hop, sizeof hop)) return nullptr;   // no folder: the write fails anyway
    for (int links = 0; links <= 40; links++) {
        struct stat st;
        bool exists = stat(hop, &st) == 0;
        const char *what = ask(hop, exists ? (uint64_t)st.st_dev : 0, exists ? (uint64_t)st.st_ino : 0, user);
        if (what) return what;
        ssize_t n = readlink(hop, link, sizeof link - 1);
        if (n <= 0) return nullptr;
        link[n] = 0;
        if (link[0] == '/') snprintf(next, sizeof next, "%s", link);
        else snprintf(next, sizeof next, "%.*s/%s", (int)(strrchr(hop, '/') - hop), hop, link);
        if (!user_file_canonical(next, hop, sizeof hop)) return nullptr;
    }
    return nullptr;
}

// The descriptors the program was started with: bit N for descriptor N.
static uint64_t s_handed[FILE_IDENTITY_HANDED_MAX / 64];

static void note_handed(int fd)
{
    if (fd >= 0 && fd < FILE_IDENTITY_HANDED_MAX) s_handed[fd / 64] |= 1ull << (fd % 64);
}

// Noted before the program's own initialisers and entry run, so that a
// descriptor it opens is never taken for one it was handed. Without
// /proc, the descriptors below 1024 are asked one by one.
__attribute__((constructor(101))) static void note_descriptors_handed(void)
{
    DIR *d = opendir("/proc/self/fd");
    if (!d) {
        for (int fd = 0; fd < 1024; fd++)
            if (fcntl(fd, F_GETFD) >= 0) note_handed(fd);
        return;
    }
    int own = dirfd(d);
    while (struct dirent *e = readdir(d)) {
        char *end;
        long fd = strtol(e->d_name, &end, 10);
        if (end != e->d_name && !*end && fd != own && fd <= INT_MAX) note_handed((int)fd);
    }
    closedir(d);
}

// The descriptor number a canonical path names in the program's own table
// ("/proc/PID/fd/N" or "/proc/PID/task/T/fd/N", PID its own), else -1.
static int descriptor_named(const char *path)
{
    char self[32];
    int n = snprintf(self, sizeof self, "/proc/%ld/", (long)getpid());
    if (strncmp(path, self, (size_t)n)) return -1;
    const char *p = path + n;
    if (!strncmp(p, "task/", 5)) {
        p += 5;
        while (*p >= '0' && *p <= '9') p++;
        if (*p++ != '/') return -1;
    }
    if (strncmp(p, "fd/", 3) || !p[3]) return -1;
    long fd = 0;
    for (p += 3; *p; p++) {
        if (*p < '0' || *p > '9' || fd > INT_MAX / 10) return -1;
        fd = fd * 10 + (*p - '0');
    }
    return (int)fd;
}

static const char *own_descriptor_hop(const char *hop, uint64_t, uint64_t, void *user)
{
    int fd = descriptor_named(hop);
    bool handed = fd < 0 || fd <= 2 || (fd < FILE_IDENTITY_HANDED_MAX && (s_handed[fd / 64] >> (fd % 64) & 1));
    if (handed) return nullptr;
    *(int *)user = fd;
    return hop;
}

int file_identity_own_descriptor(const char *path)
{
    int fd = -1;
    if (path) file_identity_walk(path, own_descriptor_hop, &fd);
    return fd;
}
