// SIGINT, SIGTERM and SIGHUP end a headless run of the real programs (the
// port and the interpreter) as the run's end does: the battery save is the
// one a run that ends by itself writes (the interpreter's cartridge has a
// battery), the WAV is finished, the exit dump
// is written, no temporary is left beside an output, the signal is named
// on standard error and the exit code is 128 + the signal's number. A
// signal while the start-up waits for its input script ends the run
// before its first frame in the same way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/machine_fixture.h"
#include "tests/scratch_files.h"

namespace {

std::string program_path(const char *name) { return std::string(NES_BIN_DIR) + "/" + name; }

// How long any wait of these tests may last: a program that hangs fails
// the test instead of holding it. A guard, never a pace.
const int GUARD_MS = 120000;

struct Child {
    pid_t pid = -1;
    int err = -1;   // the read end of the program's standard error
};

// Starts program in dir with args, its standard error into a pipe and the
// stop signals at their defaults, as a shell's foreground command has them
// (a test run in the background may have been started with SIGINT
// ignored).
Child start(const char *program, const std::string &dir, const std::vector<std::string> &args)
{
    Child c;
    int ends[2];
    if (pipe(ends) != 0) return c;
    std::string path = program_path(program);
    c.pid = fork();
    if (c.pid == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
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
        std::vector<char *> argv = {const_cast<char *>(path.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ends[1]);
    c.err = ends[0];
    return c;
}

// Reads the program's standard error into text until it holds `until`
// (null: to its end); false when the end or the guard came first.
bool read_err(Child &c, std::string *text, const char *until)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(GUARD_MS);
    while (!until || text->find(until) == std::string::npos) {
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now())
                       .count();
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
int finish(Child &c, std::string *err)
{
    if (!read_err(c, err, nullptr)) kill(c.pid, SIGKILL);
    close(c.err);
    int status = 0;
    if (waitpid(c.pid, &status, 0) != c.pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;
}

// Opens the FIFO for writing once the program has opened it for reading:
// the descriptor, or -1 when the program ended or the guard passed first.
int fifo_writer(const std::string &fifo, pid_t pid)
{
    for (int t = 0; t < GUARD_MS / 10; t++) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) return fd;
        siginfo_t info = {};
        if (errno != ENXIO || waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
            return -1;
        poll(nullptr, 0, 10);
    }
    return -1;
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
        int code;
    } rows[] = {
        {SIGINT, "SIGINT", false, 130},
        {SIGTERM, "SIGTERM", false, 143},
        {SIGHUP, "SIGHUP", false, 129},
        {SIGINT, "SIGINT", true, 130},
    };
    // The port runs the cartridge it was made from, which has no battery;
    // the interpreter a cartridge with one.
    const std::vector<uint8_t> battery = fixture_battery_image();
    const struct {
        const char *name;
        std::string image;
    } programs[] = {
        {"nesostrel", scratch_read(std::string(NES_BIN_DIR) + "/../generated/fixture.nes")},
        {"nesostrel-interp", std::string(battery.begin(), battery.end())},
    };
    for (const auto &p : programs) {
        SCOPED_TRACE(p.name);
        if (access(program_path(p.name).c_str(), X_OK) != 0) GTEST_SKIP() << p.name << " is not built";
        bool saves = p.image.size() > 6 && (p.image[6] & 2);
        std::string dir = scratch_dir(std::string("stop_") + p.name);
        mkdir((dir + "/data").c_str(), 0755);
        scratch_write(dir + "/game.nes", p.image);
        // The battery saves of runs that end by themselves: after frames,
        // and before the first.
        std::string whole[2];
        for (int k = 0; k < 2 && saves; k++) {
            Child c = start(p.name, dir, {"game.nes", "--frames", k ? "0" : "30", "--save-file", "b.sav"});
            std::string err;
            ASSERT_EQ(finish(c, &err), 0) << err;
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
            Child c = start(p.name, dir, args);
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
                EXPECT_TRUE(read_err(c, &err, "0 trace=")) << err;
                kill(c.pid, r.signal);
            }
            int code = finish(c, &err);
            EXPECT_EQ(code, r.code) << err;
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
