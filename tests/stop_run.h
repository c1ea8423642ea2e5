// Headless runs of the real programs (the port and the interpreter) for the
// tests of how a stop signal ends them: a child started as a shell's
// foreground command starts it (the stop signals at their defaults, its
// standard error into a pipe the test reads), the run's end as the parent's
// wait sees it, and the cartridges each program runs. Every wait is held to
// a guard that only a program that hangs passes, never to a pace.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/machine_fixture.h"
#include "tests/scratch_files.h"

inline std::string stop_program_path(const char *name) { return std::string(NES_BIN_DIR) + "/" + name; }

// How long any wait of these tests may last: a program that hangs fails
// the test instead of holding it. A stopped run ends within seconds even
// on a loaded machine.
const int STOP_GUARD_MS = 120000;

struct StopChild {
    pid_t pid = -1;
    int err = -1;   // the read end of the program's standard error
};

// Starts argv[0] in dir with the rest of argv, its standard output into
// out.txt, its standard error into a pipe and the stop signals at their
// defaults, as a shell's foreground command has them (a test run in the
// background may have been started with SIGINT ignored); with `group`, in
// a process group of its own, as a shell's foreground job. With `blocked`,
// the program starts with those signals blocked instead of none, as a
// parent that blocked them before starting it leaves them. The data folder
// is dir/data and the exit dump ring.txt.
inline StopChild stop_spawn(const std::string &dir, const std::vector<std::string> &args, bool group,
                            const std::vector<int> &blocked = {})
{
    StopChild c;
    int ends[2];
    if (pipe(ends) != 0) return c;
    c.pid = fork();
    if (c.pid == 0) {
        if (group) setpgid(0, 0);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        sigset_t mask;
        sigemptyset(&mask);
        for (int s : blocked) sigaddset(&mask, s);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("NESOSTREL_DATA_DIR", (dir + "/data").c_str(), 1);
        setenv("NESOSTREL_ALLOW_PRG_MISMATCH", "1", 1);
        setenv("NESOSTREL_RUR_RING_DUMP", "ring.txt", 1);
        for (const char *name : {"NESOSTREL_STATE_DIR", "NESOSTREL_BUNDLED_MODS", "NESOSTREL_SAVE_NAME"})
            unsetenv(name);
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0 || dup2(ends[1], 2) < 0) _exit(126);
        close(out);
        close(ends[0]);
        close(ends[1]);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (group && c.pid > 0) setpgid(c.pid, c.pid);   // before the test signals the group
    close(ends[1]);
    c.err = ends[0];
    return c;
}

// Starts the program named in dir with args, as stop_spawn does.
inline StopChild stop_start(const char *program, const std::string &dir, const std::vector<std::string> &args,
                            const std::vector<int> &blocked = {})
{
    std::vector<std::string> argv = {stop_program_path(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    return stop_spawn(dir, argv, false, blocked);
}

// The milliseconds left until limit (0 or less once it has passed).
inline int stop_left_ms(std::chrono::steady_clock::time_point limit)
{
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
}

// Reads the program's standard error into text until it holds `until`
// (null: to its end); false when the end or the guard came first.
inline bool stop_read_err(StopChild &c, std::string *text, const char *until)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_GUARD_MS);
    while (!until || text->find(until) == std::string::npos) {
        int left = stop_left_ms(limit);
        pollfd p = {c.err, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) return false;
        char buf[4096];
        ssize_t n = read(c.err, buf, sizeof buf);
        if (n <= 0) return !until;
        text->append(buf, (size_t)n);
    }
    return true;
}

// Reads the rest of the program's standard error and waits for its end:
// the exit code, 1000 + the signal that ended it, or -1 when it ran past
// the guard (it is killed then).
inline int stop_finish(StopChild &c, std::string *err)
{
    bool ended = stop_read_err(c, err, nullptr);
    if (!ended) kill(c.pid, SIGKILL);
    close(c.err);
    int status = 0;
    if (waitpid(c.pid, &status, 0) != c.pid || !ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;
}

// Waits until ready() holds while the child pid runs, looking again every
// 10 ms: false when the child ended or the guard passed first.
inline bool stop_wait_for(pid_t pid, const std::function<bool()> &ready)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_GUARD_MS);
    while (stop_left_ms(limit) > 0) {
        if (ready()) return true;
        siginfo_t info = {};
        if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) return false;
        poll(nullptr, 0, 10);
    }
    return false;
}

struct StopProgram {
    const char *name;
    std::string image;
    bool battery;   // its cartridge keeps a battery save
};

// The port runs the cartridge it was made from, which has no battery; the
// interpreter a cartridge with one, so that its save tells the run's end.
inline std::vector<StopProgram> stop_programs()
{
    const std::vector<uint8_t> battery = fixture_battery_image();
    return {{"nesostrel", scratch_read(std::string(NES_BIN_DIR) + "/../generated/fixture.nes"), false},
            {"nesostrel-interp", std::string(battery.begin(), battery.end()), true}};
}
