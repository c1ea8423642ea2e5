// The window program's error box ("Cannot start game") hears the first
// stop signal: while it is open, one SIGTERM ends the program, and every
// process that shows the box goes with it, the box gone from the display.
// Those processes start with the signals at their defaults, so that none
// lives through a signal the program would have noted.
#include "tests/window_run.h"

#include <dirent.h>

namespace {

// The processes below pid, children first.
std::vector<pid_t> descendants(pid_t pid)
{
    std::vector<pid_t> found;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const std::string &task : scratch_names(tasks)) {
        std::string children = scratch_read(tasks + "/" + task + "/children");
        for (size_t at = 0; at < children.size();) {
            size_t end = children.find(' ', at);
            if (end == std::string::npos) end = children.size();
            pid_t child = (pid_t)atoi(children.substr(at, end - at).c_str());
            if (child > 0) {
                found.push_back(child);
                for (pid_t below : descendants(child)) found.push_back(below);
            }
            at = end + 1;
        }
    }
    return found;
}

// Whether process pid has ended (gone, or a zombie not yet reaped).
bool process_gone(pid_t pid)
{
    std::string stat = scratch_read("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren + 1, 3, " Z ") == 0;
}

// The path of a file with its links resolved ("" when it has none).
std::string realpath_of(const std::string &path)
{
    char *resolved = realpath(path.c_str(), nullptr);
    std::string out = resolved ? resolved : "";
    free(resolved);
    return out;
}

// The mask of a line ("SigCgt:") of /proc/PID/status.
unsigned long long signal_mask(pid_t pid, const char *line)
{
    std::string status = scratch_read("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find(std::string("\n") + line);
    return at == std::string::npos ? 0 : strtoull(status.c_str() + at + 1 + strlen(line), nullptr, 16);
}

// Whether the error box is on the display.
bool error_box_shown(const std::string &display)
{
    const std::string find =
        "DISPLAY=" + display + " xwininfo -root -tree 2>/dev/null | grep -c '\"Cannot start game\"'";
    FILE *p = popen(find.c_str(), "r");
    char count[32] = "";
    if (p && !fgets(count, sizeof count, p)) count[0] = 0;
    if (p) pclose(p);
    return atoi(count) > 0;
}

// The program's signals as a shell's child has them: SIGTERM at its
// default, none blocked (run in the program's process before it starts).
void signals_as_a_shell_starts_them(void)
{
    signal(SIGTERM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Every process of the box has ended and the box is gone from the display
// (a guard of three minutes each, never a pace); a process left is killed.
void expect_box_over(const std::vector<pid_t> &box, const std::function<bool()> &box_shown)
{
    for (pid_t p : box) {
        bool gone = false;
        for (int t = 0; t < 1800 && !(gone = process_gone(p)); t++) usleep(100000);
        EXPECT_TRUE(gone) << "process " << p << " of the box is left";
        if (!gone) kill(p, SIGKILL);
    }
    bool closed = false;
    for (int t = 0; t < 1800 && !(closed = !box_shown()); t++) usleep(100000);
    EXPECT_TRUE(closed) << "the box stays on the display";
}

}   // namespace

TEST_F(WindowRun, AStopSignalEndsTheErrorBoxAndItsProcesses)
{
    auto box_shown = [&] { return error_box_shown(display); };
    image = dir + "/missing.nes";
    in_child = signals_as_a_shell_starts_them;
    pid_t pid = start({});
    ASSERT_GT(pid, 0);
    // The cue: the box on the display (a guard of three minutes, never a pace).
    bool shown = false;
    for (int t = 0; t < 1800 && !(shown = box_shown()) && !ended(pid); t++) usleep(100000);
    std::vector<pid_t> box = descendants(pid);
    EXPECT_TRUE(shown) << "no error box\n" << scratch_read(dir + "/stderr.txt");
    EXPECT_FALSE(box.empty()) << "the box has no process of its own";
    for (pid_t p : box) {
        // None catches or ignores a stop signal or SIGPIPE as the program
        // does. Asked of the processes that run the program's own image (forked
        // without an exec): what a program the box runs in turn (SDL may show
        // it through zenity) sets up after its start is its own (GLib ignores
        // SIGPIPE), and the children's policy is shown at exec by the dialog
        // tests' stand-ins.
        char exe[4096] = "";
        ssize_t length = readlink(("/proc/" + std::to_string(p) + "/exe").c_str(), exe, sizeof exe - 1);
        if (length <= 0 || std::string(exe, (size_t)length) != realpath_of(program)) continue;
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            unsigned long long bit = 1ull << (s - 1);
            EXPECT_EQ(signal_mask(p, "SigCgt:") & bit, 0u) << "process " << p << " catches " << strsignal(s);
            EXPECT_EQ(signal_mask(p, "SigIgn:") & bit, 0u) << "process " << p << " ignores " << strsignal(s);
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    bool over = wait_exit(pid, 300, &status);   // a guard, never a pace
    EXPECT_TRUE(over) << "still running five minutes after one SIGTERM";
    if (!over) {
        for (pid_t p : box) kill(p, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // The run was refused (no ROM) and stopped: the refusal's code, which
    // the signal does not change, or the signal's.
    bool signal_end = (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) ||
                      (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(signal_end || (WIFEXITED(status) && WEXITSTATUS(status) == 2)) << "status " << status;
    std::string err = scratch_read(dir + "/stderr.txt");
    EXPECT_NE(err.find("missing.nes does not exist.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("stopped by SIGTERM\n"), std::string::npos) << err;
    expect_box_over(box, box_shown);
}

// No process of the box outlives it or the program: the box's own process
// (the program's child, which a user sees waiting) ended alone, by SIGTERM
// or SIGKILL, takes the rest of its group with it,
// the program going on to its refusal; the program killed by SIGKILL, no
// handler of its own running, takes its box along through the kernel.
TEST_F(WindowRun, TheErrorBoxsProcessesEndWithItsChildOrTheProgram)
{
    auto box_shown = [&] { return error_box_shown(display); };
    image = dir + "/missing.nes";
    in_child = signals_as_a_shell_starts_them;
    const struct {
        const char *what;
        bool program;   // the program killed, else the box's own process
        int signal_number;
    } rows[] = {{"the box's process ended by SIGTERM", false, SIGTERM},
                {"the box's process killed alone", false, SIGKILL},
                {"the program killed by SIGKILL", true, SIGKILL}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        pid_t pid = start({});
        ASSERT_GT(pid, 0);
        // The cue: the box on the display (a guard of three minutes, never a pace).
        bool shown = false;
        for (int t = 0; t < 1800 && !(shown = box_shown()) && !ended(pid); t++) usleep(100000);
        std::vector<pid_t> box = descendants(pid);
        ASSERT_TRUE(shown) << "no error box\n" << scratch_read(dir + "/stderr.txt");
        ASSERT_GE(box.size(), 2u) << "the box has no process of its own below its child";
        kill(row.program ? pid : box[0], row.signal_number);
        int status = 0;
        bool over = wait_exit(pid, 300, &status);   // a guard, never a pace
        EXPECT_TRUE(over) << "still running five minutes later";
        if (!over) kill(pid, SIGKILL), waitpid(pid, &status, 0);
        if (row.program) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "the refusal's code; status " << status;
        expect_box_over(box, box_shown);
    }
}
