// The data folder beside config.ini, where the game keeps its other files:
// the path of an entry in it, and the "Not saved:" text that says why a
// file could not be written there (or anywhere).
#include "frontend/data_folder.h"
#include "frontend/config_ini.h"
#include "base/user_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

void rur_sdl_write_problem(const char *path, int error, char *out, size_t size)
{
    char folder[1100];
    snprintf(folder, sizeof folder, "%s", path ? path : "");
    char *slash = strrchr(folder, '/');
    if (slash) *(slash == folder ? slash + 1 : slash) = 0;
    else snprintf(folder, sizeof folder, ".");
    struct stat st;
    // A folder on a file system mounted read-only is said as such.
    bool folder_locked =
        stat(folder, &st) == 0 && ((st.st_mode & 0222) == 0 || (access(folder, W_OK) != 0 && errno != EROFS));
    if (user_file_read_only(path)) snprintf(out, size, "Not saved: %s is read-only", path);
    else if ((error == EACCES || error == EROFS || error == EPERM) && folder_locked)
        snprintf(out, size, "Not saved: the folder %s is read-only", folder);
    else snprintf(out, size, "Not saved: cannot write %s: %s", path ? path : "", user_file_reason(error));
}
