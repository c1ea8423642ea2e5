/* diagnostics.cpp - the optional per-process diagnostics log.
 *
 * One module-level DiagState.  Opening the log creates a new file under
 * NESOSTREL_DIAGNOSTICS_DIR or a "diagnostics" directory beside the
 * executable, redirects standard output and standard error into it (unless
 * they already go to a file, a pipe or a socket), installs a SIGABRT handler
 * that leaves a crash line, and a process-exit handler that closes it.  The
 * mod runtime switches it on through the developer-diagnostics feature or the
 * "nesostrel.diagnostics" activation plugin. */
#include "host/diagnostics.h"
#include "mods/mod_provider.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* The mod runtime's entry points used here. */
int nes_mod_feature_selected(const char *package, const char *feature);
// Called at static initialization by the registration at the end of the file, so the
// "nesostrel.diagnostics" plugin is known before main runs.
int nes_mod_register_activation_plugin(const char *id, void (*activate)(void));

typedef void (*DiagSignalHandler)(int);

// All of the log's state lives in the one static instance below. log being non-null is what
// "active" means everywhere. session_counter goes into each file name. forced (set by startup)
// keeps sync from closing the log. saved_stdout and saved_stderr hold the dup'd original
// descriptors, or -1. frame, cycles and pc are the last values passed to rur_diagnostics_frame.
struct DiagState {
    FILE *log;
    uint32_t session_counter;
    bool forced;
    bool exit_recorded;
    bool at_exit_registered;
    bool stderr_redirected;
    int saved_stdout;
    int saved_stderr;
    int crash_fd;
    DiagSignalHandler previous_abort_handler;
    uint64_t frame;
    uint64_t cycles;
    uint32_t pc;
};

// The three descriptors start at -1, meaning none is saved or usable. SIG_DFL stands as the
// previous abort handler until enable replaces it.
static DiagState diag = {NULL, 0, false, false, false, false, -1, -1, -1, SIG_DFL, 0, 0, 0};

static void diag_vnote(const char *format, va_list args)
{
    // With no log open every note is dropped. Each line is flushed, and the stream is unbuffered
    // anyway, so a crash loses no finished note.
    if (!diag.log) return;
    fputs("[diagnostics] ", diag.log);
    vfprintf(diag.log, format, args);
    fputc('\n', diag.log);
    fflush(diag.log);
}

void rur_diagnostics_note(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    diag_vnote(format, args);
    va_end(args);
}

void rur_diagnostics_error(const char *format, ...)
{
    va_list args;
    // The log copy is skipped when stderr already points into the log; otherwise the text would
    // appear there twice.
    if (diag.log && !diag.stderr_redirected) {
        va_start(args, format);
        vfprintf(diag.log, format, args);
        va_end(args);
        fflush(diag.log);
    }
    // The va_list is restarted because the first vfprintf consumed it.
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fflush(stderr);
}

int rur_diagnostics_active(void) { return diag.log != NULL; }

static void on_abort(int signal_number)
{
    // Only write and _exit are used here, both callable from a signal handler. sizeof - 1 leaves
    // out the terminating NUL.
    static const char line[] = "[diagnostics] CRASH signal=SIGABRT\n";
    if (diag.crash_fd >= 0) {
        ssize_t written = write(diag.crash_fd, line, sizeof line - 1);
        (void)written;
    }
    // The exit status follows the shell convention of 128 plus the signal, e.g. 134 for SIGABRT
    // (6) on Linux. _exit also skips the atexit handler.
    _exit(128 + signal_number);
}

static void on_process_exit(void)
{
    if (!diag.log) return;
    // Reached at normal exit; rur_diagnostics_exit sets exit_recorded, so this note marks an exit
    // that bypassed it.
    if (!diag.exit_recorded) rur_diagnostics_note("process exit without recorded return code");
    rur_diagnostics_disable();
}

/* Points stream (descriptor fd) at the log unless it already goes to a
 * regular file, a pipe or a socket; returns 1 when redirected. */
static int redirect(FILE *stream, int fd, int log_fd, int *saved)
{
    struct stat st;
    // If fstat fails, the stream is treated like a terminal and redirected. Output the caller
    // already captures in a file, pipe or socket stays where it was sent.
    if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return 0;
    // Pending buffered output goes to the original destination before the descriptor is swapped.
    fflush(stream);
    *saved = dup(fd);
    // If dup or dup2 fails, the stream is left untouched and 0 is returned, so restore later has
    // nothing to undo.
    if (*saved < 0) return 0;
    if (dup2(log_fd, fd) < 0) {
        close(*saved);
        *saved = -1;
        return 0;
    }
    // Unbuffered, so these lines interleave in order with the log's own direct writes.
    setvbuf(stream, NULL, _IONBF, 0);
    return 1;
}

static int executable_dir(char *out, size_t size)
{
    char path[4096];
    // readlink does not NUL-terminate, so one byte is kept free for the terminator added below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    char *slash = strrchr(path, '/');
    if (!slash) {
        errno = ENOENT;
        return 0;
    }
    *slash = 0;
    if (strlen(path) >= size) {
        errno = ENAMETOOLONG;
        return 0;
    }
    memcpy(out, path, strlen(path) + 1);
    return 1;
}

static int open_log_file(void)
{
    char dir[4096];
    const char *env = getenv("NESOSTREL_DIAGNOSTICS_DIR");
    if (env && *env) {
        // 4095 bytes plus the NUL fill dir exactly.
        if (strlen(env) > 4095) {
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(dir, env, strlen(env) + 1);
    } else {
        char exe[4096];
        if (!executable_dir(exe, sizeof exe)) return -1;
        // An snprintf result at or above the buffer size means the path was truncated.
        if (snprintf(dir, sizeof dir, "%s/diagnostics", exe) >= (int)sizeof dir) {
            errno = ENAMETOOLONG;
            return -1;
        }
    }
    // An existing directory is accepted. Only the last path component is created, so its parent
    // must exist.
    if (mkdir(dir, 0755) != 0 && errno != EEXIST) return -1;
    time_t now = time(NULL);
    struct tm utc;
    gmtime_r(&now, &utc);
    char path[4096];
    // The name combines the UTC time to the second, the pid and the session counter, so a second
    // session in the same second still gets a new name.
    int n = snprintf(path, sizeof path, "%s/nesostrel-%04d%02d%02d-%02d%02d%02d-%ld-%u.log", dir, utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, (long)getpid(),
                     diag.session_counter);
    if (n < 0 || n >= (int)sizeof path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // O_EXCL fails rather than overwrite an existing log. O_CLOEXEC keeps the descriptor out of
    // launched programs.
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

int rur_diagnostics_enable(void)
{
    // Enabling again while open keeps the current session and reports success.
    if (diag.log) return 1;
    // The counter rises before the open, so a retry after a failure also uses a fresh name.
    diag.session_counter++;
    int fd = open_log_file();
    if (fd < 0) {
        fprintf(stderr, "[diagnostics] Cannot create a session log (errno=%d)\n", errno);
        return 0;
    }
    FILE *log = fdopen(fd, "w");
    if (!log) {
        close(fd);
        return 0;
    }
    setvbuf(log, NULL, _IONBF, 0);
    diag.log = log;
    diag.frame = diag.cycles = 0;
    diag.pc = 0;
    diag.exit_recorded = false;
    // The exit handler is registered once, however many enable/disable cycles happen.
    if (!diag.at_exit_registered) {
        atexit(on_process_exit);
        diag.at_exit_registered = true;
    }
    // The stdout result is not needed: saved_stdout stays -1 when nothing was redirected, and
    // restore skips it.
    redirect(stdout, STDOUT_FILENO, fd, &diag.saved_stdout);
    // rur_diagnostics_error reads this flag to avoid writing its text twice.
    diag.stderr_redirected = redirect(stderr, STDERR_FILENO, fd, &diag.saved_stderr) != 0;
    rur_diagnostics_note("session version=%s revision=%s pointer_bits=%u time=UTC backend=cycle", "development",
                         "unknown", (unsigned)(sizeof(void *) * 8));
    // crash_fd is set before the handler is installed, so an abort right after installation can
    // already write its line.
    diag.crash_fd = fd;
    // signal may return SIG_ERR here; disable maps that to SIG_DFL.
    diag.previous_abort_handler = signal(SIGABRT, on_abort);
    rur_diagnostics_note("POSIX pid=%ld (Windows minidumps unavailable)", (long)getpid());
    return 1;
}

static void restore(FILE *stream, int fd, int *saved)
{
    // A negative saved descriptor means the stream was never redirected.
    if (*saved < 0) return;
    fflush(stream);
    dup2(*saved, fd);
    close(*saved);
    *saved = -1;
}

void rur_diagnostics_disable(void)
{
    if (!diag.log) return;
    // The final note goes out while the log and the redirections are still in place.
    rur_diagnostics_note("diagnostics stopped frame=%llu cycles=%llu pc=%04X", (unsigned long long)diag.frame,
                         (unsigned long long)diag.cycles, diag.pc);
    signal(SIGABRT, diag.previous_abort_handler == SIG_ERR ? SIG_DFL : diag.previous_abort_handler);
    // Cleared before fclose so that the descriptor number is not left in crash_fd once closed.
    diag.crash_fd = -1;
    restore(stdout, STDOUT_FILENO, &diag.saved_stdout);
    restore(stderr, STDERR_FILENO, &diag.saved_stderr);
    diag.stderr_redirected = false;
    fclose(diag.log);
    diag.log = NULL;
}

void rur_diagnostics_sync(void)
{
    // Both calls are idempotent, so sync can run after every feature change. The forced flag from
    // startup overrides the feature.
    if (diag.forced || nes_mod_feature_selected("nesostrel.developer.diagnostics", "diagnostics"))
        rur_diagnostics_enable();
    else rur_diagnostics_disable();
}

void rur_diagnostics_startup(void)
{
    diag.forced = true;
    rur_diagnostics_enable();
    rur_diagnostics_note("startup: entered main; initializing host");
}

void rur_diagnostics_frame(uint64_t frame, uint64_t cycles, uint32_t pc)
{
    if (!diag.log) return;
    diag.frame = frame;
    diag.cycles = cycles;
    diag.pc = pc;
    // Heartbeats fall at frames 1, 300, 600 and so on. Frame 0 is excluded even though 0 % 300 is
    // 0.
    if (frame == 1 || (frame != 0 && frame % 300 == 0))
        rur_diagnostics_note("heartbeat frame=%llu cycles=%llu pc=%04X", (unsigned long long)frame,
                             (unsigned long long)cycles, pc);
}

void rur_diagnostics_exit(int code)
{
    // Set even when no log is open, so a log opened later does not claim an unrecorded exit.
    diag.exit_recorded = true;
    rur_diagnostics_note("exit code=%d frame=%llu cycles=%llu pc=%04X", code, (unsigned long long)diag.frame,
                         (unsigned long long)diag.cycles, diag.pc);
}

static void activate(void) { rur_diagnostics_enable(); }

/* The launcher's provider, wrapped. */
static const OstrelLauncherCModProvider *provider_wrapped;
// One static copy: each call to rur_diagnostics_provider overwrites it, and provider_wrapped keeps
// pointing at the caller's table for the wrappers to call through.
static OstrelLauncherCModProvider provider_copy;

static const char *text_or_empty(const char *s) { return s ? s : ""; }

static void note_enabled_features(const OstrelLauncherCModProvider *p)
{
    // Listing needs both the count and the get function.
    if (!diag.log || !p->feature_count || !p->feature_get) return;
    int n = p->feature_count(p->user);
    for (int i = 0; i < n; i++) {
        OstrelLauncherCModFeature f;
        // Zeroed so any field that feature_get leaves unset reads as null or 0.
        memset(&f, 0, sizeof f);
        if (p->feature_get(p->user, i, &f) && f.enabled)
            rur_diagnostics_note("enabled mod package=%s version=%s feature=%s", f.package_id, f.version, f.id);
    }
}

static int wrapped_feature_enable(void *user, const char *package, const char *feature, int enabled)
{
    // The original runs first, then sync, so a change to the diagnostics feature itself opens or
    // closes the log before the note is written.
    int result = provider_wrapped->feature_enable(user, package, feature, enabled);
    rur_diagnostics_sync();
    rur_diagnostics_note("launcher feature package=%s feature=%s enabled=%d result=%d", text_or_empty(package),
                         text_or_empty(feature), enabled, result);
    return result;
}

static int wrapped_commit(void *user, const char *rom_path)
{
    rur_diagnostics_sync();
    rur_diagnostics_note("PLAY: committing selected mods and verifying ROM");
    note_enabled_features(provider_wrapped);
    int result = provider_wrapped->commit(user, rom_path);
    // Error text is fetched only on failure, and only when the provider offers an error function.
    const char *why = result ? "" : provider_wrapped->error ? text_or_empty(provider_wrapped->error(user)) : "";
    rur_diagnostics_note("PLAY commit result=%d%s%s", result, result ? "" : " error=", why);
    return result;
}

const OstrelLauncherCModProvider *rur_diagnostics_provider(const OstrelLauncherCModProvider *table)
{
    if (!table) return NULL;
    provider_wrapped = table;
    provider_copy = *table;
    note_enabled_features(table);
    // Only members the original has are wrapped, so a null entry stays null in the copy.
    if (table->feature_enable) provider_copy.feature_enable = wrapped_feature_enable;
    if (table->commit) provider_copy.commit = wrapped_commit;
    return &provider_copy;
}

/* Registers the activation plugin before main. */
[[maybe_unused]] static const int register_cycle_diagnostics =
    nes_mod_register_activation_plugin("nesostrel.diagnostics", activate);
