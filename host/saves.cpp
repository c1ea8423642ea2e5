// Battery saves and save paths. Save regions (0 the cartridge's battery
// storage, 1 the Datach shared EEPROM) are loaded from raw files at start-up
// and written back once at the end of the run through save_atomic, which
// never leaves a half-written file in place of the previous one.
#include "host/saves.h"
#include "host/output_rule.h"
#include "host/run_files.h"
#include "base/file_identity.h"
#include "machine/rur.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int rur_data_dir(char *out, size_t size)
{
    auto put = [&](const char *dir, size_t length) {
        if (length > RUR_DATA_DIR_MAX || length >= size) {
            if (size) out[0] = 0;
            errno = ENAMETOOLONG;
            return 0;
        }
        memcpy(out, dir, length);
        out[length] = 0;
        return 1;
    };
    const char *env = getenv("NESOSTREL_DATA_DIR");
    if (env && *env) return put(env, strlen(env));
    char exe[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    if (n > 0 && (size_t)n < sizeof exe) {
        exe[n] = 0;
        char *slash = strrchr(exe, '/');
        char *back = strrchr(exe, '\\');
        if (back && (!slash || back > slash)) slash = back;
        if (slash) return put(exe, (size_t)(slash - exe));
    }
    return put(".", 1);
}

// Makes the folder path with the folders above it that are missing (0755).
// 1; 0 with the folder that could not be made in out (1,024 bytes) and
// errno saying why.
static int make_folders(const char *path, char *out)
{
    // The folder itself, always made (its own error tells what is in the
    // way), and the folders above it that are missing, the deepest first.
    std::vector<std::string> missing = {path};
    std::string folder = path;
    struct stat st;
    for (;;) {
        size_t end = folder.find_last_not_of('/');
        size_t slash = end == std::string::npos ? std::string::npos : folder.rfind('/', end);
        if (slash == std::string::npos) break;
        folder.resize(folder.find_last_not_of('/', slash) == std::string::npos ? 1 : slash);
        if (stat(folder.c_str(), &st) == 0 || errno != ENOENT) break;
        missing.push_back(folder);
    }
    for (size_t k = missing.size(); k-- > 0;)
        if (mkdir(missing[k].c_str(), 0755) != 0 && errno != EEXIST) {
            int error = errno;
            snprintf(out, 1024, "%s", missing[k].c_str());   // names what could not be made
            errno = error;
            return 0;
        }
    return 1;
}

int rur_data_dir_make(char *out)
{
    char dir[RUR_DATA_DIR_MAX + 1];
    if (!rur_data_dir(dir, sizeof dir)) {
        snprintf(out, 1024, "the data folder");
        return 0;
    }
    return make_folders(dir, out);
}

int rur_data_entry(const char *name, char *out, size_t size)
{
    char dir[RUR_DATA_DIR_MAX + 1];
    int n = rur_data_dir(dir, sizeof dir) ? snprintf(out, size, "%s/%s", dir, name) : -1;
    if (n >= 0 && (size_t)n < size) return 1;
    if (size) out[0] = 0;
    return 0;
}

const char *host_save_name(void)
{
    const char *env = getenv("NESOSTREL_SAVE_NAME");
    return env && *env ? env : nullptr;
}

int default_save_path(const char *image_path, const char *extension, char *out)
{
    char dir[RUR_DATA_DIR_MAX + 1], saves[RUR_DATA_DIR_MAX + 16];
    if (!rur_data_dir(dir, sizeof dir)) {
        snprintf(out, 1024, "the data folder");
        return 0;
    }
    snprintf(saves, sizeof saves, "%s/" RUR_DATA_SAVES, dir);

    const char *stem = host_save_name();
    int stem_len;
    if (stem) {
        stem_len = (int)strlen(stem);
    } else {
        stem = image_path ? image_path : "";
        const char *slash = strrchr(stem, '/');
        const char *back = strrchr(stem, '\\');
        if (back && (!slash || back > slash)) slash = back;
        if (slash) stem = slash + 1;
        const char *dot = strrchr(stem, '.');
        stem_len = dot ? (int)(dot - stem) : (int)strlen(stem);
    }
    if (!make_folders(saves, out)) return 0;
    int n = snprintf(out, 1024, "%s/%.*s.%s", saves, stem_len, stem, extension);
    if (n < 0 || n >= 1024) {
        errno = ENAMETOOLONG;
        return 0;
    }
    return 1;
}

int save_paths_distinct(const char *a, const char *b)
{
    if (!a || !b) return 1;
    char ca[PATH_MAX * 2], cb[PATH_MAX * 2];
    if (!user_file_resolved(a, ca, sizeof ca) || !user_file_resolved(b, cb, sizeof cb)) return 0;
    return !file_identity_same(a, b);
}

int save_path_resolves(const char *path)
{
    char resolved[PATH_MAX * 2];
    return !path || user_file_resolved(path, resolved, sizeof resolved);
}

int save_load(const char *path, unsigned region)
{
    if (!path) return 1;
    uint64_t size = rur_nvram_size(region);
    if (size == 0) {
        fprintf(stderr, "save region %u has no nonvolatile storage\n", region);
        return 0;
    }
    // Temporaries that killed runs left beside the save go at the start.
    save_atomic_remove_stale(path);
    // Only a regular file is read; a wrong size is reported below.
    FILE *f = user_file_open(path, USER_FILE_SAVE, nullptr, 0);
    if (!f) {
        if (errno == ENOENT) return 1;
        fprintf(stderr, "cannot read save %s: %s\n", path, user_file_reason(errno));
        return 0;
    }
    uint8_t *buf = (uint8_t *)malloc(size);
    bool ok = buf && fread(buf, 1, size, f) == size;
    ok = ok && fgetc(f) == EOF && !ferror(f);
    ok = ok && rur_nvram_import(region, buf, size);
    fclose(f);
    free(buf);
    if (!ok) {
        fprintf(stderr, "invalid save %s: expected exactly %zu bytes\n", path, (size_t)size);
        return 0;
    }
    return 1;
}

int save_write(const char *path, unsigned region, const char *what)
{
    if (!path) return 1;
    uint64_t size = rur_nvram_size(region);
    if (size == 0) return 0;
    uint8_t *buf = (uint8_t *)malloc(size);
    if (!buf) return 0;
    struct stat st;
    bool existed = stat(path, &st) == 0 && S_ISREG(st.st_mode);
    HostOutput out = {what, path, HOST_OUTPUT_SAVE};
    out.failure = existed ? "cannot write save %s: %s; previous file retained" : "cannot write save %s: %s";
    errno = EIO;
    int ok = rur_nvram_export(region, buf, size) ? host_output_whole(&out, buf, size) : host_output_fail(&out);
    free(buf);
    return ok;
}
