// State files (state_file.h): the one writer every save-state file goes
// through, and the machine's state saved into a file and read back from one.
#include "host/state_file.h"
#include "base/save_atomic.h"
#include "base/user_file.h"
#include "machine/state/state.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

static void set_error(char *error, size_t size, const char *fmt, ...)
{
    if (!error || size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(error, size, fmt, ap);
    va_end(ap);
}

int state_file_write(const char *path, const void *bytes, size_t size)
{
    if (!path || !*path) return errno = ENOENT, 0;
    return save_atomic(path, bytes, size);
}

int rur_state_save_file(const char *path, char *error, size_t error_size)
{
    uint8_t *blob = nullptr;
    size_t size = 0;
    if (!rur_state_save(&blob, &size, error, error_size)) return 0;
    int ok = state_file_write(path, blob, size);
    std::free(blob);
    if (!ok) set_error(error, error_size, "cannot write the save state file");
    return ok;
}

int rur_state_read_file(const char *path, uint8_t **data, size_t *size, char *error, size_t error_size)
{
    *data = nullptr;
    *size = 0;
    // Only a regular file is read: a FIFO would block, a device never ends,
    // and a folder has no contents to take. A file that is there but cannot
    // be read says why.
    char *buf = nullptr;
    size_t n = 0;
    if (!user_file_read(path, USER_FILE_SAVE_STATE, &buf, &n, error, error_size)) {
        if (errno == ENOENT) set_error(error, error_size, "no save state there");
        else if (errno == EINVAL) set_error(error, error_size, "not a regular file");
        else if (errno == EFBIG) set_error(error, error_size, "larger than any save state");
        return 0;
    }
    if (n == 0) {
        std::free(buf);
        set_error(error, error_size, "the save state file is empty");
        return 0;
    }
    *data = (uint8_t *)buf;
    *size = n;
    return 1;
}

int rur_state_load_file(const char *path, char *error, size_t error_size)
{
    uint8_t *data;
    size_t size;
    if (!rur_state_read_file(path, &data, &size, error, error_size)) return 0;
    int result = rur_state_load(data, size, error, error_size);
    std::free(data);
    return result;
}
