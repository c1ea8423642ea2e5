/* launcher_pickers.cpp - the launcher's native dialogs through zenity or
 * kdialog (started with an argument vector as every child of the program
 * is, output read from a pipe in a wait that hears a stop signal and the
 * dialog's end and pumps the launcher's window; a dialog ended has a short
 * grace before its process group is killed),
 * the open dialog's own pattern check and the picker self-test. */
#include "launcher/launcher_pickers.h"
#include "base/stop_signal.h"
#include "base/stop_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum DialogKind { kOpen, kSave, kFolder, kWarning };

/* The first dialog program on PATH: 1 zenity, 2 kdialog, 0 none. */
int picker_tool(std::string &path)
{
    const char *env = getenv("PATH");
    std::string dirs = env ? env : "";
    for (const char *name : {"zenity", "kdialog"}) {
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string dir = dirs.substr(start, end - start);
            std::string cand = dir + "/" + name;
            // Only absolute folders: an empty or relative entry would run a
            // program from whatever folder the game was started in.
            if (dir[0] == '/' && access(cand.c_str(), X_OK) == 0) {
                path = cand;
                return name[0] == 'z' ? 1 : 2;
            }
            start = end + 1;
        }
    }
    return 0;
}

/* A text from a mod manifest or the interface, without control characters. */
std::string clean_text(const char *text, bool keep_newlines)
{
    std::string out;
    for (const char *p = text ? text : ""; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c == '\n' && keep_newlines) out += '\n';
        else if (c >= 32 && c != 127) out += (char)c;
    }
    return out;
}

LauncherPickerPump g_pump;

/* The window served while a dialog being ended has its grace. */
void pump_while_ending(void *)
{
    if (g_pump.pump) g_pump.pump(g_pump.user, 0);
}

/* Takes what the dialog has written so far, without waiting; out becomes
 * -1 once its output has closed. */
void take_output(int fd, int &out, std::string &result)
{
    char chunk[1024];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) result.append(chunk, (size_t)n);
        else if (n < 0 && errno == EINTR) continue;
        else {
            if (n == 0 || errno != EAGAIN) out = -1;
            return;
        }
    }
}

/* Runs the program with the argument vector; its first output line goes to
 * result. 1 when it exited with 0 and printed a non-empty line. While it
 * runs, the wait hears a stop signal, the dialog's end and, through the
 * pump, the window's own events; a stop signal or the window's close ends
 * the dialog (SIGTERM, at its default there, then SIGKILL to its process
 * group after a short grace, the window served meanwhile) and nothing is
 * chosen. A dialog that closes its output goes on being waited for as it
 * lingers: its exit status is its answer. */
int run_dialog(const std::string &program, const std::vector<std::string> &args, std::string &result)
{
    result.clear();
    bool closing = g_pump.pump && g_pump.pump(g_pump.user, 1);
    if (closing || stop_signal_taken()) return 0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    // Read without waiting (the dialog's own end of the pipe blocks as usual).
    if (fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Started as every child of the program is (base/stop_signal.h: the
    // signals at their defaults, none blocked, ended when the program ends,
    // a process group of its own), which posix_spawn cannot ask for.
    // Between the start and the exec, only calls a signal handler may make.
    pid_t pid = stop_signal_child_fork();
    if (pid == 0) {
        if (dup2(fds[1], 1) >= 0) execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return 0;
    }
    bool ended = false;   // by a stop signal or the launcher's close
    int out = fds[0];     // -1 once the dialog's output has closed
    for (;;) {
        bool window = g_pump.pump && g_pump.fd >= 0;
        struct pollfd p[2] = {{out, POLLIN, 0}, {window ? g_pump.fd : -1, POLLIN, 0}};
        int timeout = g_pump.pump && g_pump.fd < 0 ? g_pump.fallback_ms : -1;
        int waited = stop_wait_child_fds(pid, p, 2, timeout);
        if (waited == STOP_WAIT_FAILED || waited == STOP_WAIT_STOPPED || (g_pump.pump && g_pump.pump(g_pump.user, 0))) {
            ended = true;
            break;
        }
        if (p[0].revents || waited == STOP_WAIT_ENDED) take_output(fds[0], out, result);
        if (waited == STOP_WAIT_ENDED) break;
    }
    close(fds[0]);
    int status = 0;
    StopWaitBeside beside = {g_pump.pump ? g_pump.fd : -1, g_pump.pump ? g_pump.fallback_ms : 0,
                             g_pump.pump ? pump_while_ending : nullptr, nullptr};
    int reaped = ended ? stop_wait_end_child(pid, &beside, &status) : stop_wait_finish_child(pid, &status);
    if (reaped != STOP_WAIT_READY) return 0;
    size_t eol = result.find('\n');
    if (eol != std::string::npos) result.resize(eol);
    return !ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !result.empty();
}

int dialog(DialogKind kind, const char *title, const char *const *patterns, int count, const char *desc,
           const char *text, std::string &result)
{
    std::string program;
    int tool = picker_tool(program);
    if (!tool) return 0;
    std::string t = clean_text(title, false);
    std::string filter;
    for (int i = 0; i < count; ++i) {
        if (!patterns || !patterns[i] || !patterns[i][0]) continue;
        if (!filter.empty()) filter += ' ';
        filter += clean_text(patterns[i], false);
    }
    std::string d = clean_text(desc, false);
    std::vector<std::string> args;
    if (tool == 1) {
        if (kind == kWarning) {
            args = {"--warning", "--no-markup", "--title=" + t, "--text=" + clean_text(text, true), "--ok-label=ok"};
        } else {
            args = {"--file-selection", "--title=" + t};
            if (kind == kSave) {
                // Built in place: GCC 12 misreads a copy of the longer
                // literal's temporary string as an over-read.
                args.emplace_back("--save");
                args.emplace_back("--confirm-overwrite");
            }
            if (kind == kFolder) args.push_back("--directory");
            if (kind != kFolder && !filter.empty())
                args.push_back("--file-filter=" + (d.empty() ? filter : d) + " | " + filter);
        }
    } else {
        if (kind == kWarning) args = {"--sorry", clean_text(text, true), "--title", t};
        else if (kind == kFolder) args = {"--getexistingdirectory", ".", "--title", t};
        else {
            args = {kind == kSave ? "--getsavefilename" : "--getopenfilename", "."};
            if (!filter.empty()) args.push_back(d.empty() ? filter : filter + "|" + d);
            args.push_back("--title");
            args.push_back(t);
        }
    }
    std::string out;
    int ok = run_dialog(program, args, out);
    if (kind == kWarning) return 1;
    if (ok) result = out;
    return ok;
}

void put(char *buffer, size_t size, const std::string &text) { snprintf(buffer, size, "%s", text.c_str()); }

const char *title_or(const char *title, const char *fallback) { return title && title[0] ? title : fallback; }

}   // namespace

void launcher_picker_set_pump(LauncherPickerPump pump) { g_pump = pump; }

int launcher_native_file_picker_available(void)
{
    std::string program;
    return picker_tool(program) ? 1 : 0;
}

/* A warning box with an "ok" button; 1 when it was shown. */
static int launcher_message_box(const char *title, const char *text)
{
    std::string unused;
    return dialog(kWarning, title, nullptr, 0, nullptr, text, unused);
}

int launcher_pick_rom(char *buffer, size_t size)
{
    if (!buffer || size == 0) return 0;
    buffer[0] = 0;
    std::string path;
    if (!dialog(kOpen, "Select game file", nullptr, 0, nullptr, nullptr, path)) return 0;
    put(buffer, size, path);
    return 1;
}

int launcher_picker_pattern_accepts(const char *path, const char *const *patterns, int count)
{
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    const char *dot = strrchr(base, '.');
    for (int i = 0; i < count; ++i) {
        const char *p = patterns ? patterns[i] : nullptr;
        if (!p || p[0] != '*') continue;
        if (!strcmp(p, "*") || !strcmp(p, "*.*")) return 1;
        if (dot && p[1] == '.' && !strcasecmp(p + 2, dot + 1)) return 1;
    }
    return 0;
}

void launcher_picker_refusal(const char *const *patterns, int count, char *out, size_t size)
{
    if (!out || size == 0) return;
    // The refusal names the picker's own extensions; the disc hint belongs
    // to a filter that takes cue sheets only.
    std::string names, cue;
    for (int i = 0; patterns && i < count; ++i) {
        const char *p = patterns[i];
        if (!p || p[0] != '*' || p[1] != '.') continue;
        if (!names.empty()) names += ", ";
        names += p + 1;
        if (!strcasecmp(p + 2, "cue")) cue = " (for PlayStation discs, select the .cue sheet)";
    }
    if (names.empty()) snprintf(out, size, "That file type is not allowed for this picker.");
    else
        snprintf(out, size, "That file type is not allowed for this picker.\nPlease choose a %s file%s.", names.c_str(),
                 cue.c_str());
}

int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *desc, char *buffer,
                           size_t size)
{
    if (!buffer || size == 0) return -1;
    buffer[0] = 0;
    if (count < 0) count = 0;
    std::string path;
    const char *t = title_or(title, "Select file");
    if (!dialog(kOpen, t, patterns, count, desc, nullptr, path)) return 0;
    if (count > 0 && !launcher_picker_pattern_accepts(path.c_str(), patterns, count)) {
        char text[512];
        launcher_picker_refusal(patterns, count, text, sizeof text);
        launcher_message_box(t, text);
        return 0;
    }
    put(buffer, size, path);
    return 1;
}

int launcher_pick_file(const char *title, const char *const *patterns, int count, const char *desc, char *buffer,
                       size_t size)
{
    return launcher_try_pick_file(title, patterns, count, desc, buffer, size) == 1;
}

int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count, const char *desc,
                                char *buffer, size_t size)
{
    if (!buffer || size == 0) return -1;
    buffer[0] = 0;
    std::string path;
    if (!dialog(kSave, title_or(title, "Save file"), patterns, count < 0 ? 0 : count, desc, nullptr, path)) return 0;
    put(buffer, size, path);
    return 1;
}

int launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *desc, char *buffer,
                            size_t size)
{
    return launcher_try_pick_save_file(title, patterns, count, desc, buffer, size) == 1;
}

int launcher_try_pick_folder(const char *title, char *buffer, size_t size)
{
    if (!buffer || size == 0) return -1;
    buffer[0] = 0;
    std::string path;
    if (!dialog(kFolder, title_or(title, "Select folder"), nullptr, 0, nullptr, nullptr, path)) return 0;
    put(buffer, size, path);
    return 1;
}

int launcher_pick_folder(const char *title, char *buffer, size_t size)
{
    return launcher_try_pick_folder(title, buffer, size) == 1;
}

int launcher_file_picker_selftest(void)
{
    const char *v = getenv("OSTREL_UI_PICKER_SELFTEST");
    if (!v || !v[0] || !strcmp(v, "0") || !strcmp(v, "false")) return 0;
    int available = launcher_native_file_picker_available();
    printf("[picker-selftest] native_available=%d\n", available);
    fflush(stdout);
    static char path[4096];
    int got = launcher_pick_rom(path, sizeof path);
    printf("[picker-selftest] result=%d path=[%s]\n", got, got ? path : "");
    printf("[picker-selftest] builtin_fallback=%s\n", available ? "no" : "yes");
    fflush(stdout);
    return 1;
}
