// save_atomic: replaces a file with new contents so that a reader sees the
// old file or the whole new one, never a part. Battery saves, disk saves and
// save-state files are written through it.
#include "machine/save_atomic.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int save_atomic(const char *path, const void *data, size_t length)
{
    if (!path) return 0;
    size_t cap = strlen(path) + 64;
    char *tmp = (char *)malloc(cap);
    if (!tmp) return 0;
    int fd = -1;
    for (unsigned n = 0; n < 100; n++) {
        snprintf(tmp, cap, "%s.tmp-%lu-%u", path, (unsigned long)getpid(), n);
        fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) {
        free(tmp);
        return 0;
    }
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(tmp);
        free(tmp);
        return 0;
    }
    bool ok = length == 0 || fwrite(data, 1, length, f) == length;
    ok = fflush(f) == 0 && ok;
    ok = ok && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    if (ok && rename(tmp, path) != 0) ok = false;
    if (!ok) unlink(tmp);
    free(tmp);
    return ok;
}
