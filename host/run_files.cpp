// The user's files of a run, checked before anything is written. Inputs are
// read only when they are regular files within a size cap, opened without
// blocking so a FIFO is recognised before anything waits on it; outputs are
// compared with every input by device and inode (by resolved path when they
// do not exist yet) and probed without truncating what they hold.
#include "host/run_files.h"
#include "host/cmdline.h"
#include "host/output_rule.h"
#include "base/file_identity.h"
#include "base/user_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char *host_runfile_reason(int error) { return user_file_reason(error); }

// The canonical form of a path that may not exist yet: the path resolved
// when it exists, else its resolved folder and its file name. False when the
// folder does not resolve either.
static bool resolved(const char *path, char *out, size_t size)
{
    char buf[PATH_MAX];
    if (realpath(path, buf)) return snprintf(out, size, "%s", buf) < (int)size;
    return user_file_canonical(path, out, size);
}

// 1 when a and b name the same file (file_identity_same).
static int runfile_same(const char *a, const char *b) { return file_identity_same(a, b); }

int host_runfile_probe_output(const char *path, int read_back)
{
    struct stat st;
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return 0;
        }
        if (read_back && !S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return 0;
        }
        // A device or FIFO is only asked for write permission: opening and
        // closing a FIFO would end its reader's input.
        if (!S_ISREG(st.st_mode)) return access(path, W_OK) == 0;
        // A regular file is opened for writing without truncation.
        int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        close(fd);
        return 1;
    }
    if (errno != ENOENT) return 0;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    close(fd);
    unlink(path);
    return 1;
}

int host_runfile_probe_replace(const char *path)
{
    char target[PATH_MAX];
    struct stat st;
    if (stat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return 0;
        }
        if (!realpath(path, target)) return 0;
    } else if (errno != ENOENT || !resolved(path, target, sizeof target)) {
        return 0;
    }
    // A file of our own beside the target proves the folder takes new files.
    char probe[PATH_MAX + 64];
    snprintf(probe, sizeof probe, "%s.probe-%lu", target, (unsigned long)getpid());
    int fd = open(probe, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    close(fd);
    unlink(probe);
    return 1;
}

namespace {

struct NamedPath {
    const char *option;   // "--input", or "the image"
    const char *path;
};

struct OwnFile {
    const char *what;
    char *path;
};

}   // namespace

static OwnFile *s_own;
static int s_own_count;

void host_runfiles_own_add(const char *what, const char *path)
{
    if (!what || !path || !*path) return;
    for (int i = 0; i < s_own_count; i++)
        if (!strcmp(s_own[i].path, path)) return;
    char *copy = strdup(path);
    OwnFile *grown = copy ? (OwnFile *)realloc(s_own, sizeof *grown * (size_t)(s_own_count + 1)) : nullptr;
    if (!grown) {
        free(copy);
        return;
    }
    s_own = grown;
    s_own[s_own_count++] = {what, copy};
}

const char *host_runfiles_own_file(const char *path)
{
    for (int i = 0; i < s_own_count; i++)
        if (runfile_same(path, s_own[i].path)) return s_own[i].what;
    return nullptr;
}

static void runfiles_own_clear(void)
{
    for (int i = 0; i < s_own_count; i++) free(s_own[i].path);
    free(s_own);
    s_own = nullptr;
    s_own_count = 0;
}

int host_runfiles_check(const HostRunOptions *o)
{
    const NamedPath inputs[] = {
        {"the image", o->image},
        {"--input", o->input_file},
        {"--zapper-input", o->zapper_input},
        {"--load-state", o->load_state},
        {"--cheats", o->cheats},
        {"--fds-bios", o->fds_bios},
        {"--fds-import-ips", o->fds_import_ips},
        {"--save-file", o->no_save ? nullptr : o->save_file},
        {"--datach-save-file", o->no_save ? nullptr : o->datach_save_file},
    };
    runfiles_own_clear();
    for (const NamedPath &in : inputs) host_runfiles_own_add(in.option, in.path);
    // The streams the user names to be read: one rule for all, before the
    // first frame. A pipe or FIFO is only looked at, since reading it takes
    // what it holds.
    const struct {
        const char *option, *path;
        UserFileKind kind;
    } streams[] = {
        {"--input", o->input_file, USER_FILE_SCRIPT},
        {"--zapper-input", o->zapper_input, USER_FILE_SCRIPT},
        {"--cheats", o->cheats, USER_FILE_CHEATS},
        {"--fds-import-ips", o->fds_import_ips, USER_FILE_SAVE},
    };
    for (const auto &r : streams) {
        char error[1200];
        if (r.path && !user_file_check_stream(r.path, r.kind, error, sizeof error)) {
            fprintf(stderr, "%s: %s\n", r.option, error);
            return 2;
        }
    }

    std::vector<NamedPath> outputs;
    auto add = [&](const char *option, const char *path) {
        if (path) outputs.push_back({option, path});
    };
    add("--hash-out", o->hash_out);
    if (o->trace_frame >= 0) add("--trace-out", o->trace_out);
    add("--screenshot", o->screenshot);
    add("--present-out", o->present_out);
    if (o->state_frame >= 0) add("--state-out", o->state_out);
    if (o->mem_frame >= 0) add("--mem-out", o->mem_out);
    add("--wav-out", o->wav_out);
    add("--ring-out", o->ring_out);
    add("--frame-log", o->frame_log);
    add("--miss-log", o->miss_log);
    add("--capture-log", o->capture_log);
    add("--ram-view-list", o->ram_view_list);
    add("--fds-export-ips", o->fds_export_ips);
    if (!o->no_save) {
        add("--save-file", o->save_file);
        add("--datach-save-file", o->datach_save_file);
    }
    for (size_t k = 0; k < outputs.size(); k++) {
        for (const NamedPath &in : inputs) {
            if (!in.path) continue;
            // Pairs the start-up refuses with messages of their own, and the
            // disk's IPS patch, which may be imported at the start and
            // exported to the same file at the end.
            bool save_output = !strcmp(outputs[k].option, "--save-file") ||
                               !strcmp(outputs[k].option, "--datach-save-file") ||
                               !strcmp(outputs[k].option, "--fds-export-ips");
            bool own = save_output &&
                       (!strcmp(in.option, "the image") || !strcmp(in.option, "--save-file") ||
                        !strcmp(in.option, "--datach-save-file") ||
                        (!strcmp(outputs[k].option, "--fds-export-ips") && !strcmp(in.option, "--fds-import-ips")));
            if (own || !runfile_same(outputs[k].path, in.path)) continue;
            fprintf(stderr, "%s %s is the same file as %s %s" HOST_OUTPUT_NEVER_REPLACES "\n", outputs[k].option,
                    outputs[k].path, in.option, in.path);
            return 2;
        }
    }
    for (int k = 0; k < host_state_save_count; k++)
        for (const NamedPath &in : inputs)
            if (in.path && runfile_same(host_state_saves[k].file, in.path)) {
                fprintf(stderr, "--save-state %s is the same file as %s %s" HOST_OUTPUT_NEVER_REPLACES "\n",
                        host_state_saves[k].file, in.option, in.path);
                return 2;
            }
    // Two outputs in one file: the one written last would replace the
    // other, which would be lost while the run says it succeeded. The
    // saves have their own checks at start-up.
    for (int k = 0; k < host_state_save_count; k++) add("--save-state", host_state_saves[k].file);
    for (size_t k = 0; k < outputs.size(); k++)
        for (size_t j = 0; j < k; j++) {
            if (!strcmp(outputs[k].option, "--save-file") || !strcmp(outputs[k].option, "--datach-save-file") ||
                !strcmp(outputs[j].option, "--save-file") || !strcmp(outputs[j].option, "--datach-save-file"))
                continue;
            if (!runfile_same(outputs[k].path, outputs[j].path)) continue;
            fprintf(stderr, "%s %s is the same file as %s %s; two outputs never share a file\n", outputs[k].option,
                    outputs[k].path, outputs[j].option, outputs[j].path);
            return 2;
        }
    return 0;
}

int host_runfiles_probe_outputs(const HostRunOptions *o)
{
    const struct {
        const char *path;
        int read_back;
    } plain[] = {
        {o->hash_out, 0},
        {o->trace_frame >= 0 ? o->trace_out : nullptr, 0},
        {o->frame_log, 0},
        {o->wav_out, 0},
        {o->state_frame >= 0 ? o->state_out : nullptr, 0},
        {o->mem_frame >= 0 ? o->mem_out : nullptr, 0},
        {o->ring_out, 0},
        {o->ram_view_list, 0},
        {o->screenshot, 0},
        {o->present_out, 0},
        {o->miss_log, 1},
        {o->capture_log, 1},
    };
    for (const auto &p : plain)
        if (p.path && !host_runfile_probe_output(p.path, p.read_back)) {
            fprintf(stderr, "cannot write %s: %s\n", p.path, host_runfile_reason(errno));
            return 2;
        }
    for (int k = 0; k < host_state_save_count; k++)
        if (!host_runfile_probe_replace(host_state_saves[k].file)) {
            fprintf(stderr, "--save-state %s: %s\n", host_state_saves[k].file, host_runfile_reason(errno));
            return 2;
        }
    // The disk's IPS export is replaced at the end like a save.
    if (o->fds_export_ips && !host_runfile_probe_replace(o->fds_export_ips)) {
        fprintf(stderr, "cannot write %s: %s\n", o->fds_export_ips, host_runfile_reason(errno));
        return 2;
    }
    return 0;
}
