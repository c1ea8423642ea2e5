// The user's files of a run, checked before anything is written. Inputs are
// read only when they are regular files within a size cap, opened without
// blocking so a FIFO is recognised before anything waits on it; outputs ask
// the output rule, are compared with each other by device and inode (by the
// file a writing would make when they do not exist yet) and are probed
// without truncating what they hold.
#include "host/run_files.h"
#include "host/cmdline.h"
#include "host/output_rule.h"
#include "host/outputs.h"
#include "base/file_identity.h"
#include "base/save_atomic.h"
#include "base/user_file.h"
#include "machine/ring.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char *host_runfile_reason(int error) { return user_file_reason(error); }

int host_runfile_probe_output(const char *path, int read_back)
{
    struct stat st;
    int stream = -1;
    FileIdentityKind kind = file_identity_kind(path, &stream);
    if (stat(path, &st) == 0) {
        // A folder, a socket, a deleted file.
        if (int error = file_identity_unwritable(kind)) {
            errno = error;
            return 0;
        }
        // A log read back and merged is a file of its own.
        if (read_back && kind != FILE_IDENTITY_FILE) {
            errno = EINVAL;
            return 0;
        }
        // The program's own stream is written through its descriptor; a
        // device or FIFO is only asked for write permission: opening and
        // closing a FIFO would end its reader's input.
        if (kind == FILE_IDENTITY_STREAM) return 1;
        if (kind != FILE_IDENTITY_FILE) return access(path, W_OK) == 0;
        // A regular file is opened for writing without truncation.
        int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        close(fd);
        return 1;
    }
    // Nothing there yet, or a link to a file not made yet: the file the
    // writing would create is made and removed again.
    char target[PATH_MAX * 2];
    if (errno != ENOENT || !user_file_resolved(path, target, sizeof target)) return 0;
    int fd = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    close(fd);
    unlink(target);
    return 1;
}

int host_runfile_probe_replace(const char *path)
{
    char target[PATH_MAX * 2];
    struct stat st;
    int stream = -1;
    FileIdentityKind kind = file_identity_kind(path, &stream);
    if (stat(path, &st) == 0) {
        // Only a file is replaced: never the program's own stream.
        if (kind != FILE_IDENTITY_FILE) {
            int error = file_identity_unwritable(kind);
            errno = error ? error : EINVAL;
            return 0;
        }
    } else if (errno != ENOENT) {
        return 0;
    }
    if (!user_file_resolved(path, target, sizeof target)) return 0;
    // A file of our own beside the target proves the folder takes new files;
    // its name cut to what the folder takes, as the writer's temporary is.
    char probe[PATH_MAX * 2 + 64], suffix[32];
    const char *slash = strrchr(target, '/');
    size_t at = slash ? (size_t)(slash + 1 - target) : 0;
    snprintf(suffix, sizeof suffix, ".probe-%lu", (unsigned long)getpid());
    memcpy(probe, target, at);
    if (!save_atomic_side_name(probe + at, sizeof probe - at, target + at, suffix, save_atomic_folder_name_max(target)))
        return 0;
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
    HostOutputKind kind;   // the kind of output that may replace it
};

struct OwnFile {
    const char *what;
    char *path;
    HostOutputKind kind;
};

}   // namespace

static OwnFile *s_own;
static int s_own_count;

void host_runfiles_own_add_kind(const char *what, const char *path, HostOutputKind kind)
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
    s_own[s_own_count++] = {what, copy, kind};
}

void host_runfiles_own_add(const char *what, const char *path)
{
    host_runfiles_own_add_kind(what, path, HOST_OUTPUT_PLAIN);
}

const char *host_runfiles_own_file(const char *path, HostOutputKind kind, const char **given)
{
    for (int i = 0; i < s_own_count; i++)
        if ((s_own[i].kind == HOST_OUTPUT_PLAIN || s_own[i].kind != kind) && file_identity_same(path, s_own[i].path)) {
            if (given) *given = s_own[i].path;
            return s_own[i].what;
        }
    return nullptr;
}

static void runfiles_own_clear(void)
{
    for (int i = 0; i < s_own_count; i++) free(s_own[i].path);
    free(s_own);
    s_own = nullptr;
    s_own_count = 0;
}

// The outputs of a run named on the command line that are asked at the
// start (the saves are asked by the start-up once their paths are known),
// with the kind each is, as their rows of the option table say, and the
// exit dump its variable names.
static std::vector<NamedPath> run_outputs(const HostRunOptions *o)
{
    std::vector<NamedPath> outputs;
    for (const HostCmdOutput &out : host_cmdline_outputs(o)) outputs.push_back({out.option, out.path, out.kind});
    if (const char *dump = rur_ring_dump_exit_path())
        outputs.push_back({RUR_RING_DUMP_VARIABLE, dump, HOST_OUTPUT_PLAIN});
    return outputs;
}

int host_runfiles_refused(int code)
{
    if (code) {
        host_output_run_refused();
        rur_ring_dump_exit_drop();
    }
    return code;
}

namespace {

// A picture numbered by the frame it shows, made every `period` frames
// beside the file its option names.
struct NumberedPicture {
    const char *option, *path, *every;
    int64_t period;
};

}   // namespace

// The numbered pictures o names, as their rows say (a period of 0: none
// are made).
static std::vector<NumberedPicture> numbered_pictures(const HostRunOptions *o)
{
    std::vector<NumberedPicture> pictures;
    for (const HostCmdOutput &out : host_cmdline_outputs(o))
        if (out.every) pictures.push_back({out.option, out.path, out.every, out.period});
    return pictures;
}

// Asks the rule of every output but the disk's export when export_later
// (the start-up asks it once its own checks passed): 2 after the first
// refusal.
static int outputs_refused(const HostRunOptions *o, bool export_later)
{
    for (const NamedPath &out : run_outputs(o)) {
        char error[600];
        if (export_later && out.kind == HOST_OUTPUT_EXPORT) continue;
        if (host_output_option_refused(out.option, out.path, out.kind, error, sizeof error)) {
            fprintf(stderr, "%s\n", error);
            return 2;
        }
    }
    return 0;
}

int host_runfiles_outputs_refused(const HostRunOptions *o) { return outputs_refused(o, false); }

// Outputs that are made only as files: numbered pictures beside their
// option's file name, never beside the program's own stream's, a FIFO's or
// a device's (they would be new files in /dev, or in the folder of a
// pipe's path); an output whose bytes are no lines (a picture, a frame
// log, a WAV, as its row of the option table says) never in the program's
// own stream, which holds the run's lines before it, and one that seeks
// (a WAV) never in a FIFO or a device but /dev/null. 2 after the refusal;
// else 0.
static int made_only_as_files(const HostRunOptions *o)
{
    for (const NumberedPicture &p : numbered_pictures(o)) {
        int stream = -1;
        FileIdentityKind kind = p.period > 0 ? file_identity_kind(p.path, &stream) : FILE_IDENTITY_FILE;
        if (kind == FILE_IDENTITY_FILE || kind == FILE_IDENTITY_FOLDER) continue;
        fprintf(stderr, "%s %s is %s; the numbered pictures of %s are made only beside a file\n", p.option, p.path,
                file_identity_kind_what(kind), p.every);
        return 2;
    }
    for (const HostCmdOutput &out : host_cmdline_outputs(o)) {
        int stream = -1;
        FileIdentityKind kind = out.only_file ? file_identity_kind(out.path, &stream) : FILE_IDENTITY_FILE;
        // One that goes back to its start (a WAV's header) is refused in a
        // FIFO or a device too: neither goes back (/dev/null takes it all).
        bool special = kind == FILE_IDENTITY_FIFO || (kind == FILE_IDENTITY_DEVICE && !file_identity_null(out.path));
        if (kind != FILE_IDENTITY_STREAM && !(out.seeks && special)) continue;
        fprintf(stderr, "%s %s is %s; %s\n", out.option, out.path, file_identity_kind_what(kind), out.only_file);
        return 2;
    }
    return 0;
}

void host_runfiles_own_inputs(const HostRunOptions *o)
{
    const NamedPath inputs[] = {
        {"the image", o->image, HOST_OUTPUT_PLAIN},
        {"--input", o->input_file, HOST_OUTPUT_PLAIN},
        {"--zapper-input", o->zapper_input, HOST_OUTPUT_PLAIN},
        {"--load-state", o->load_state, HOST_OUTPUT_STATE},
        {"--cheats", o->cheats, HOST_OUTPUT_PLAIN},
        {"--fds-bios", o->fds_bios, HOST_OUTPUT_PLAIN},
        {"--fds-import-ips", o->fds_import_ips, HOST_OUTPUT_EXPORT},
        {"--save-file", o->no_save ? nullptr : (const char *)o->save_file, HOST_OUTPUT_SAVE},
        {"--datach-save-file", o->no_save ? nullptr : (const char *)o->datach_save_file, HOST_OUTPUT_SAVE},
    };
    runfiles_own_clear();
    for (const NamedPath &in : inputs) host_runfiles_own_add_kind(in.option, in.path, in.kind);
}

static int runfiles_check(const HostRunOptions *o)
{
    host_runfiles_own_inputs(o);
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
    // The disk's export is said apart from the image by the start-up first,
    // as the saves are.
    if (made_only_as_files(o) || outputs_refused(o, true)) return 2;
    // Two outputs in one file: the one written last would replace the
    // other, which would be lost while the run says it succeeded. The
    // saves have their own checks at start-up.
    std::vector<NamedPath> outputs = run_outputs(o);
    for (size_t k = 0; k < outputs.size(); k++)
        for (size_t j = 0; j < k; j++) {
            if (file_identity_same(outputs[k].path, outputs[j].path))
                return host_output_clash(HOST_OUTPUT_OUTPUTS_SHARE, outputs[k].option, outputs[k].path,
                                         outputs[j].option, outputs[j].path);
        }
    return 0;
}

int host_runfiles_check(const HostRunOptions *o) { return runfiles_check(o); }

static int probe_outputs(const HostRunOptions *o)
{
    // Asked again now that the run has read its files.
    if (host_runfiles_outputs_refused(o)) return 2;
    // A log merged across runs is read back, so it must be a regular
    // file; a save state and the disk's IPS export are replaced whole, as
    // a save is.
    for (const NamedPath &out : run_outputs(o)) {
        bool replaced = out.kind == HOST_OUTPUT_STATE || out.kind == HOST_OUTPUT_SAVE || out.kind == HOST_OUTPUT_EXPORT;
        if (replaced ? host_runfile_probe_replace(out.path)
                     : host_runfile_probe_output(out.path, out.kind == HOST_OUTPUT_LOG))
            continue;
        // The probe's reason, kept from the stat of the kind asked below
        // (a file not there yet says ENOENT, not the folder's EROFS).
        int why = errno;
        // Said as what it is: the program's own stream may be a file, but
        // it is none of this output's own.
        int stream = -1;
        if ((replaced || out.kind == HOST_OUTPUT_LOG) &&
            file_identity_kind(out.path, &stream) == FILE_IDENTITY_STREAM) {
            fprintf(stderr, "%s %s is %s; %s is written only to a file\n", out.option, out.path,
                    file_identity_kind_what(FILE_IDENTITY_STREAM), out.option);
            return 2;
        }
        if (out.kind == HOST_OUTPUT_STATE)
            fprintf(stderr, "%s %s: %s\n", out.option, out.path, host_runfile_reason(why));
        else fprintf(stderr, "cannot write %s: %s\n", out.path, host_runfile_reason(why));
        return 2;
    }
    return 0;
}

// The frames a run of first..end - 1 runs, said in a refusal; loaded: from
// the frame of the state it loaded.
static std::string frames_run(int64_t first, int64_t end, bool loaded)
{
    std::string from = loaded ? " from the loaded state's frame " + std::to_string(first) : "";
    if (first >= end)
        return "it runs no frame" + (loaded ? ", the loaded state being at frame " + std::to_string(first) : "");
    if (end == INT64_MAX) return "it runs frames " + std::to_string(first) + " on" + from;
    return "it runs frames " + std::to_string(first) + ".." + std::to_string(end - 1) + from;
}

// The numbered names of path up to frame `last` fit: their buffer, and the
// name its folder takes (a name that fits there as the user gave it may
// not once numbered); else the message naming the limit, and false.
static bool numbered_names_fit(const char *option, const char *path, long last)
{
    char name[HOST_NUMBERED_PATH_MAX];
    if (!numbered_path(name, path, last)) {
        fprintf(stderr, "%s %s: its numbered file names would be longer than the %d bytes a file name may be here\n",
                option, path, HOST_NUMBERED_PATH_MAX - 1);
        return false;
    }
    const char *slash = strrchr(name, '/');
    const char *base = slash ? slash + 1 : name;
    long limit = save_atomic_folder_name_max(name);
    if (!limit || (long)strlen(base) <= limit) return true;
    fprintf(stderr,
            "%s %s: its numbered file names (%s) would be longer than the %ld bytes a file name may be in its folder\n",
            option, path, base, limit);
    return false;
}

// The largest frame number a numbered picture of a run that ends before
// `end` takes: the machine's frame counter is 32 bits.
static long numbered_last(int64_t end)
{
    const int64_t most = 4294967295LL;
    return (long)(end > 0 && end <= most ? end - 1 : most);
}

static int frames_refused(const HostRunOptions *o, int64_t first, int64_t end)
{
    for (const HostCmdFrameOutput &out : host_cmdline_frame_outputs(o)) {
        const char *option = out.frame_option;
        if (!out.range && option && out.frame < 0) {
            fprintf(stderr, "%s %s needs %s; nothing would be written without it\n", out.option, out.path, option);
            return 2;
        }
        // The event ring's dump writes its header and the totals since
        // power-on whatever its range holds: a range no event falls in is
        // written so, never refused.
        if (out.range && out.events) continue;
        // The frames its bytes may come from: those the run runs.
        if (out.frame <= (end == INT64_MAX ? INT64_MAX : end - 1) && out.last >= first) continue;
        std::string run = frames_run(first, end, o->load_state != nullptr);
        if (!out.range)
            fprintf(stderr, "%s %s: %s %lld is a frame the run does not run (%s); nothing would be written\n",
                    out.option, out.path, option ? option : "frame", (long long)out.frame, run.c_str());
        else
            fprintf(stderr, "%s %s: %s %lld:%lld holds no frame the run runs (%s); nothing would be written\n",
                    out.option, out.path, option, (long long)out.frame, (long long)out.last, run.c_str());
        return 2;
    }
    for (const NumberedPicture &p : numbered_pictures(o))
        if (p.period > 0 && !numbered_names_fit(p.option, p.path, numbered_last(end))) return 2;
    return 0;
}

int host_runfiles_start_refused(const HostRunOptions *o, int64_t first, int64_t end)
{
    return frames_refused(o, first, end) || probe_outputs(o) ? 2 : 0;
}
