// SIGINT, SIGTERM and SIGHUP end a headless run of the real programs (the
// port and the interpreter) as the run's end does: the battery save is the
// one a run that ends by itself writes (the interpreter's cartridge has a
// battery), the WAV is finished, the exit dump
// is written, no temporary is left beside an output, the signal is named
// on standard error, and then the program dies of the signal (a parent's
// wait sees the signal, not an exit). A signal while the start-up waits
// for its input script ends the run before its first frame in the same
// way. So a shell loop of runs ends at the first run a Ctrl-C stops, as
// it does for `sleep`. A second signal ends the program at once, by that
// signal, and leaves no temporary beside its outputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/machine_fixture.h"
#include "tests/scratch_files.h"
#include "tests/stop_run.h"

namespace {

// Opens the FIFO for writing once the program has opened it for reading:
// the descriptor, or -1 when the program ended or the guard passed first.
int fifo_writer(const std::string &fifo, pid_t pid)
{
    for (int t = 0; t < STOP_GUARD_MS / 10; t++) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) return fd;
        siginfo_t info = {};
        if (errno != ENXIO || waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
            return -1;
        poll(nullptr, 0, 10);
    }
    return -1;
}

// How many names in dir are temporaries of an output that the process pid
// writes ("NAME.tmp-PID-N").
int temporaries(const std::string &dir, pid_t pid)
{
    std::string mark = ".tmp-" + std::to_string(pid) + "-";
    int n = 0;
    for (const std::string &name : scratch_names(dir)) n += name.find(mark) != std::string::npos;
    return n;
}

// Whether a child of the process shell runs the program named comm.
bool runs_child(pid_t shell, const char *comm)
{
    std::string p = "/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children";
    std::string children = scratch_read(p);
    size_t at = 0;
    while (at < children.size()) {
        size_t end = children.find(' ', at);
        if (end == std::string::npos) end = children.size();
        std::string name = scratch_read("/proc/" + children.substr(at, end - at) + "/comm");
        if (name == std::string(comm) + "\n") return true;
        at = end + 1;
    }
    return false;
}

uint32_t le32(const std::string &s, size_t at)
{
    return s.size() < at + 4 ? 0
                             : (uint32_t)(uint8_t)s[at] | (uint32_t)(uint8_t)s[at + 1] << 8 |
                                   (uint32_t)(uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

}   // namespace

TEST(StopSignals, AHeadlessRunEndsAsItsEndDoes)
{
    const struct {
        int signal;
        const char *name;
        bool starting;   // sent while the start-up waits for its input script
    } rows[] = {
        {SIGINT, "SIGINT", false},
        {SIGTERM, "SIGTERM", false},
        {SIGHUP, "SIGHUP", false},
        {SIGINT, "SIGINT", true},
    };
    // The port runs the cartridge it was made from, which has no battery;
    // the interpreter a cartridge with one.
    const std::vector<StopProgram> programs = stop_programs();
    for (const auto &p : programs) {
        SCOPED_TRACE(p.name);
        if (access(stop_program_path(p.name).c_str(), X_OK) != 0) GTEST_SKIP() << p.name << " is not built";
        bool saves = p.image.size() > 6 && (p.image[6] & 2);
        std::string dir = scratch_dir(std::string("stop_") + p.name);
        mkdir((dir + "/data").c_str(), 0755);
        scratch_write(dir + "/game.nes", p.image);
        // The battery saves of runs that end by themselves: after frames,
        // and before the first.
        std::string whole[2];
        for (int k = 0; k < 2 && saves; k++) {
            StopChild c = stop_start(p.name, dir, {"game.nes", "--frames", k ? "0" : "30", "--save-file", "b.sav"});
            std::string err;
            ASSERT_EQ(stop_finish(c, &err), 0) << err;
            whole[k] = scratch_read(dir + "/b.sav");
            ASSERT_EQ(whole[k].size(), 8192u);
            unlink((dir + "/b.sav").c_str());
        }
        if (saves) { ASSERT_NE(whole[0], whole[1]); }
        for (const auto &r : rows) {
            SCOPED_TRACE(std::string(r.name) + (r.starting ? " during the start-up" : " while the frames run"));
            for (const char *name : {"b.sav", "w.wav", "ring.txt", "input.fifo"}) unlink((dir + "/" + name).c_str());
            std::vector<std::string> args = {"game.nes",  "--frames", "36000",      "--realtime",
                                             "--wav-out", "w.wav",    "--hash-out", "/dev/stderr"};
            if (saves) args.insert(args.end(), {"--save-file", "b.sav"});
            if (r.starting) {
                ASSERT_EQ(mkfifo((dir + "/input.fifo").c_str(), 0600), 0);
                args.insert(args.end(), {"--input", "input.fifo"});
            }
            StopChild c = stop_start(p.name, dir, args);
            ASSERT_GT(c.pid, 0);
            std::string err;
            if (r.starting) {
                int fd = fifo_writer(dir + "/input.fifo", c.pid);
                EXPECT_GE(fd, 0) << "the program never opened its input script";
                kill(c.pid, r.signal);
                if (fd >= 0) {
                    EXPECT_EQ(write(fd, "0 A\n", 4), 4);
                    close(fd);
                }
            } else {
                // The first frame's hash line: the frames run.
                EXPECT_TRUE(stop_read_err(c, &err, "0 trace=")) << err;
                kill(c.pid, r.signal);
            }
            int code = stop_finish(c, &err);
            EXPECT_EQ(code, 1000 + r.signal) << err;
            EXPECT_NE(err.find(std::string("stopped by ") + r.name + "\n"), std::string::npos) << err;
            if (saves) { EXPECT_TRUE(scratch_read(dir + "/b.sav") == whole[r.starting]) << "the battery save differs"; }
            EXPECT_EQ(scratch_read(dir + "/ring.txt").rfind("# rur event ring: ", 0), 0u) << "no exit dump";
            std::string wav = scratch_read(dir + "/w.wav");
            EXPECT_EQ(wav.substr(0, 4), "RIFF");
            EXPECT_EQ(le32(wav, 4), wav.size() - 8) << "the WAV's header was not finished";
            EXPECT_EQ(le32(wav, 40), wav.size() - 44) << "the WAV's header was not finished";
            for (const std::string &name : scratch_names(dir))
                EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name << " left behind";
        }
    }
}

// A shell loop of three runs, in a process group of its own as a shell's
// foreground job, ends at the first run when Ctrl-C's SIGINT reaches the
// group during it: the program dies of the signal, so the shell takes it
// as not handled and dies of it too. `sleep`, which has no handler, is the
// control: the loop ends after its first run the same way.
TEST(StopSignals, AShellLoopOfRunsEndsAtTheFirstSignal)
{
    std::string dir = scratch_dir("stop_loop");
    mkdir((dir + "/data").c_str(), 0755);
    scratch_write(dir + "/game.nes", scratch_read(std::string(NES_BIN_DIR) + "/../generated/fixture.nes"));
    const std::vector<std::string> run = {"game.nes",  "--frames",   "36000",      "--realtime",
                                          "--no-save", "--hash-out", "/dev/stderr"};
    const struct {
        const char *what;
        std::vector<std::string> command;
        const char *running;   // on standard error once the program runs its frames; null: a child named so runs
    } rows[] = {
        {"sleep", {"sleep", "600"}, nullptr},
        {"nesostrel", {stop_program_path("nesostrel")}, "0 trace="},
        {"nesostrel-interp", {stop_program_path("nesostrel-interp")}, "0 trace="},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> argv = {"bash", "-c", "for i in 1 2 3; do echo \"run $i\" >&2; \"$0\" \"$@\"; done"};
        argv.insert(argv.end(), r.command.begin(), r.command.end());
        if (r.running) argv.insert(argv.end(), run.begin(), run.end());
        StopChild c = stop_spawn(dir, argv, true);
        ASSERT_GT(c.pid, 0);
        std::string err;
        if (r.running) {
            EXPECT_TRUE(stop_read_err(c, &err, r.running)) << err;
        } else {
            EXPECT_TRUE(stop_wait_for(c.pid, [&] { return runs_child(c.pid, r.what); })) << "the loop never ran it";
        }
        kill(-c.pid, SIGINT);
        // A loop that goes on is ended at its second run.
        bool went_on = stop_read_err(c, &err, "run 2\n");
        if (went_on) kill(-c.pid, SIGKILL);
        int code = stop_finish(c, &err);
        EXPECT_FALSE(went_on) << "the loop went on after the first run:\n" << err;
        EXPECT_EQ(code, 1000 + SIGINT) << err;
        EXPECT_EQ(err.rfind("run 1\n", 0), 0u) << err;
    }
}

// A second stop signal that comes while the run's outputs are still being
// written into their temporaries ends the program at once, by that signal,
// and removes them: nothing is left beside the WAV or the hash file. The
// program is stopped (SIGSTOP) once both temporaries are there and sent
// the two signals; when it goes on, the system hands it the first, which
// its handler notes, then the second (the lower number comes first).
TEST(StopSignals, ASecondSignalEndsTheRunAndLeavesNoTemporary)
{
    const struct {
        int first, second;
    } rows[] = {{SIGHUP, SIGINT}, {SIGINT, SIGTERM}};
    const std::vector<StopProgram> programs = stop_programs();
    for (const auto &p : programs) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(access(stop_program_path(p.name).c_str(), X_OK), 0) << p.name << " is not built";
        std::string dir = scratch_dir(std::string("stop_twice_") + p.name);
        mkdir((dir + "/data").c_str(), 0755);
        scratch_write(dir + "/game.nes", p.image);
        for (const auto &r : rows) {
            SCOPED_TRACE(std::string(strsignal(r.first)) + ", then " + strsignal(r.second));
            for (const char *name : {"w.wav", "h.txt", "b.sav"}) unlink((dir + "/" + name).c_str());
            std::vector<std::string> args = {"game.nes",  "--frames", "36000",      "--realtime",
                                             "--wav-out", "w.wav",    "--hash-out", "h.txt"};
            if (p.image.size() > 6 && (p.image[6] & 2)) args.insert(args.end(), {"--save-file", "b.sav"});
            StopChild c = stop_start(p.name, dir, args);
            ASSERT_GT(c.pid, 0);
            EXPECT_TRUE(stop_wait_for(c.pid, [&] { return temporaries(dir, c.pid) == 2; }))
                << "no temporaries while it ran";
            kill(c.pid, SIGSTOP);
            int status = 0;
            EXPECT_EQ(waitpid(c.pid, &status, WUNTRACED), c.pid);
            EXPECT_TRUE(WIFSTOPPED(status));
            kill(c.pid, r.first);
            kill(c.pid, r.second);
            kill(c.pid, SIGCONT);
            std::string err;
            EXPECT_EQ(stop_finish(c, &err), 1000 + r.second) << err;
            for (const std::string &name : scratch_names(dir))
                EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name << " left behind";
        }
    }
}
