// The desktop programs the launcher starts (the zenity dialog and the
// xdg-open link opener, here stand-ins on PATH that write down how they
// were started; SDL's opener forks and execs it) start with the signals
// at their defaults, as a shell's command does, whatever the program set
// for itself: SIGPIPE, which the program ignores, is not ignored in it, and no
// signal the program blocks is blocked in it. A stop signal the program
// was started with ignored (nohup) stays ignored in it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/stop_signal.h"
#include "launcher/launcher_pickers.h"
#include "tests/scratch_files.h"

namespace {

// The mask of a "SigIgn:" or "SigBlk:" line of a /proc status text.
unsigned long long status_mask(const std::string &status, const char *field)
{
    size_t at = status.find(field);
    return at == std::string::npos ? ~0ull : strtoull(status.c_str() + at + strlen(field), nullptr, 16);
}

unsigned long long bit(int signal_number) { return 1ull << (signal_number - 1); }

// The state letter of process pid ('T' stopped, 'Z' ended), 0 when it is gone.
char process_state(pid_t pid)
{
    std::string stat = scratch_read("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

}   // namespace

TEST(DialogSignals, TheDialogStartsWithTheSignalsAtTheirDefaults)
{
    std::string dir = scratch_dir("dialog_signals");
    mkdir((dir + "/bin").c_str(), 0755);
    const std::string status = dir + "/status.txt";
    // Written whole, then renamed: the opener runs on after the call.
    for (const char *name : {"zenity", "xdg-open"}) {
        scratch_write(dir + "/bin/" + name,
                      "#!/bin/sh\nwhile IFS= read -r l; do echo \"$l\"; done < /proc/$$/status > '" + status +
                          ".part'\n/bin/mv '" + status + ".part' '" + status + "'\nexit 1\n");
        chmod((dir + "/bin/" + name).c_str(), 0755);
    }
    const std::string path = dir + "/bin";
    const struct {
        bool opener;   // the link opener, else the file dialog
        int ignored;   // a stop signal the program was started with ignored; 0: none
    } rows[] = {{false, 0}, {false, SIGHUP}, {true, 0}, {true, SIGHUP}};
    for (const auto &r : rows) {
        unlink(status.c_str());
        pid_t pid = fork();
        if (pid == 0) {
            for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, s == r.ignored ? SIG_IGN : SIG_DFL);
            signal(SIGPIPE, SIG_IGN);
            stop_signal_install();
            sigset_t blocked;
            sigemptyset(&blocked);
            for (int s : {SIGINT, SIGTERM, SIGUSR1}) sigaddset(&blocked, s);
            sigprocmask(SIG_BLOCK, &blocked, nullptr);
            setenv("PATH", path.c_str(), 1);
            if (r.opener) {
                SDL_OpenURL("https://example.org/");   // as the launcher opens links
            } else {
                const char *any[] = {"*"};
                char chosen[256];
                launcher_try_pick_file("Open", any, 1, "Any", chosen, sizeof chosen);
            }
            _exit(0);
        }
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        // The opener may still run: waited for two minutes at most (a
        // guard, not a pace).
        std::string text = scratch_read(status);
        for (int t = 0; t < 6000 && text.empty(); t++) {
            usleep(20000);
            text = scratch_read(status);
        }
        ASSERT_FALSE(text.empty()) << (r.opener ? "the opener" : "the dialog") << " never ran";
        unsigned long long ignored = status_mask(text, "SigIgn:"), blocked = status_mask(text, "SigBlk:");
        SCOPED_TRACE(std::string(r.opener ? "opener" : "dialog") + ", started with " + std::to_string(r.ignored) +
                     " ignored");
        EXPECT_EQ(ignored & bit(SIGPIPE), 0u) << text;
        EXPECT_EQ(blocked, 0u) << text;
        EXPECT_EQ(ignored & (bit(SIGINT) | bit(SIGTERM) | bit(SIGHUP)), r.ignored ? bit(r.ignored) : 0) << text;
    }
}

// The launcher's wait for the dialog's answer hears the first stop signal:
// the dialog (a stand-in that never answers) is ended with it and nothing
// is chosen, as a stop signal sent to the program alone (not to its
// process group, as Ctrl-C would) leaves the dialog running. A dialog
// that does not end when asked (it ignores SIGTERM, it is stopped, it
// closed its output and lingers) is killed after a short grace, and what
// it started in turn goes with it: the wait ends either way. Judged by
// the wait's end and the processes left; the guard of a minute only ends
// a wait that hangs.
TEST(DialogSignals, AStopSignalEndsTheWaitForTheDialog)
{
    std::string dir = scratch_dir("dialog_stop");
    mkdir((dir + "/bin").c_str(), 0755);
    const std::string started = dir + "/started", pid_file = dir + "/dialog.pid", own_file = dir + "/own.pid";
    const struct {
        const char *what;
        std::string before, after;   // the stand-in's lines around its cue
        char state;                  // the dialog's state to wait for, 0: any
    } rows[] = {
        {"never answers", "", "exec /bin/sleep 600\n", 0},
        {"ignores SIGTERM", "trap '' TERM\n", "exec /bin/sleep 600\n", 0},
        {"is stopped", "", "kill -STOP $$\nexec /bin/sleep 600\n", 'T'},
        {"closed its output and lingers", "exec >&-\n", "exec /bin/sleep 600\n", 0},
        {"started a process of its own", "/bin/sleep 600 &\necho $! > '" + own_file + "'\n", "exec /bin/sleep 600\n",
         0},
    };
    const std::string path = dir + "/bin";
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string("a dialog that ") + r.what);
        for (const std::string &f : {started, pid_file, own_file}) unlink(f.c_str());
        scratch_write(dir + "/bin/zenity",
                      "#!/bin/sh\necho $$ > '" + pid_file + "'\n" + r.before + ": > '" + started + "'\n" + r.after);
        chmod((dir + "/bin/zenity").c_str(), 0755);
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);   // the test signals the program alone
            for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
            stop_signal_install();
            setenv("PATH", path.c_str(), 1);
            const char *any[] = {"*"};
            char chosen[256] = "";
            int picked = launcher_try_pick_file("Open", any, 1, "Any", chosen, sizeof chosen);
            _exit(picked ? 3 : stop_signal_taken() == SIGTERM ? 0 : 4);
        }
        ASSERT_GT(pid, 0);
        // Waited for a minute at most each: guards, not a pace.
        bool up = false;
        for (int t = 0; t < 3000 && !up; t++) {
            up = access(started.c_str(), F_OK) == 0;
            if (!up) usleep(20000);
        }
        pid_t dialog = (pid_t)atoi(scratch_read(pid_file).c_str());
        for (int t = 0; t < 3000 && up && r.state && process_state(dialog) != r.state; t++) usleep(20000);
        if (!up) kill(pid, SIGKILL);
        ASSERT_TRUE(up) << "the dialog never started";
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        int wstatus = -1;
        pid_t ended = 0;
        for (int t = 0; t < 3000 && ended == 0; t++) {
            ended = waitpid(pid, &wstatus, WNOHANG);
            if (ended == 0) usleep(20000);
        }
        if (ended == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
        }
        std::string left;
        for (pid_t p : {dialog, (pid_t)atoi(scratch_read(own_file).c_str())}) {
            if (p <= 0 || process_state(p) == 0 || process_state(p) == 'Z') continue;
            left += " " + std::to_string(p);
            kill(p, SIGKILL);   // the test's own cleaning
        }
        EXPECT_EQ(ended, pid) << "the wait for the dialog did not end";
        EXPECT_EQ(left, "") << "processes of the dialog left running";
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
    }
}
