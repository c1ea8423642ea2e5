// What the programs' outputs may be beside a file, through the real
// programs (the port and the interpreter): standard streams closed at the
// start are opened on /dev/null before anything else, so the run's lines
// land in no output; a descriptor's link (/proc/self/fd/N, /dev/fd/N,
// /proc/PID/fd/N) names the file open there, a deleted file and a socket
// refused with their reasons and nothing made from the link's text; a WAV,
// whose header is finished last, is refused at the start in a FIFO and a
// device, /dev/null aside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/scratch_files.h"

extern char **environ;

namespace {

const char *const PROGRAMS[] = {"nesostrel", "nesostrel-interp"};

std::string program_path(const char *name) { return std::string(NES_BIN_DIR) + "/" + name; }

// A folder holding the fixture cartridge and the program's data folder.
std::string prepare(const char *name)
{
    std::string dir = scratch_dir(std::string("std_streams_") + name);
    scratch_write(dir + "/game.nes", scratch_read(std::string(NES_BIN_DIR) + "/../generated/fixture.nes"));
    mkdir((dir + "/data").c_str(), 0755);
    return dir;
}

// How a run starts: its arguments after the image ("PID" in one is the
// program's own process id), the descriptors closed before it starts, a
// descriptor it gets as 4. Its error stream goes to err.txt, its output
// to /dev/null, unless closed.
struct Launch {
    std::vector<std::string> args;
    std::vector<int> closed;
    int fd4 = -1;
};

// The decimal text of n, in a buffer of 24, as a child after fork may
// make it.
void decimal(long n, char *out)
{
    char digits[24];
    int k = 0;
    do digits[k++] = (char)('0' + n % 10);
    while ((n /= 10) > 0);
    while (k > 0) *out++ = digits[--k];
    *out = 0;
}

// Starts program in dir as l says; its process id.
pid_t spawn(const char *program, const std::string &dir, const Launch &l)
{
    std::string path = program_path(program), err = dir + "/err.txt";
    std::vector<std::string> args = {path, "game.nes"};
    args.insert(args.end(), l.args.begin(), l.args.end());
    // Room for "PID" to be replaced by a process id.
    std::vector<std::vector<char>> argv_text;
    size_t pid_arg = args.size();
    for (size_t k = 0; k < args.size(); k++) {
        if (args[k].find("PID") != std::string::npos) pid_arg = k;
        argv_text.emplace_back(args[k].begin(), args[k].end());
        argv_text.back().resize(args[k].size() + 32, 0);
    }
    std::vector<std::string> env_text;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "NESOSTREL_", 10)) env_text.push_back(*e);
    env_text.push_back("NESOSTREL_DATA_DIR=" + dir + "/data");
    env_text.push_back("NESOSTREL_ALLOW_PRG_MISMATCH=1");
    std::vector<char *> argv, envp;
    for (auto &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string before = pid_arg < args.size() ? args[pid_arg].substr(0, args[pid_arg].find("PID")) : "";
    std::string after = pid_arg < args.size() ? args[pid_arg].substr(args[pid_arg].find("PID") + 3) : "";
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (pid_arg < args.size()) {
            char id[24];
            decimal((long)getpid(), id);
            char *at = argv[pid_arg];
            memcpy(at, before.data(), before.size());
            at += before.size();
            size_t n = strlen(id);
            memcpy(at, id, n);
            memcpy(at + n, after.c_str(), after.size() + 1);
        }
        int null = open("/dev/null", O_WRONLY);
        int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || errors < 0 || dup2(null, 1) < 0 || dup2(errors, 2) < 0) _exit(126);
        close(null);
        close(errors);
        // Inherited (dup2 onto itself keeps close-on-exec).
        if (l.fd4 >= 0 && (l.fd4 == 4 ? fcntl(4, F_SETFD, 0) : dup2(l.fd4, 4)) < 0) _exit(126);
        // No other descriptor is handed on: those the program opens get
        // the numbers from 3 up (its stop pipe 3 and 4, or 3 and 5).
        for (int fd = 3; fd < 1024; fd++)
            if (fd != 4 || l.fd4 < 0) close(fd);
        for (int fd : l.closed) close(fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

// Waits for the run, killed after two minutes (a loaded sanitized run
// takes seconds): its exit code, -1 when it did not exit.
int finish(pid_t child)
{
    int status = 0;
    for (int waited = 0; waited < 12000; waited++) {
        pid_t got = waitpid(child, &status, WNOHANG);
        if (got == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

// What a run gave: its exit code and error lines.
struct Outcome {
    int code;
    std::string err;
};

Outcome run(const char *program, const std::string &dir, const Launch &l)
{
    unlink((dir + "/err.txt").c_str());
    int code = finish(spawn(program, dir, l));
    return {code, scratch_read(dir + "/err.txt")};
}

// The run's words that a text line of its own holds (the lines it prints
// at its start and its end).
const char *const RUN_LINES[] = {"ppu: implementation", "mode="};

}   // namespace

// With its standard streams closed, a run's descriptors 0, 1 and 2 are
// /dev/null while it waits for its input script (looked at from outside),
// and the WAV, the hash lines and the frame log it writes are byte for
// byte those of a run with its streams open: no line of its own in them.
TEST(StdStreams, ClosedStreamsAreNullAndNoOutputHoldsTheRunsLines)
{
    const struct Row {
        std::vector<int> closed;
    } rows[] = {{{}}, {{0, 1}}, {{0, 1, 2}}, {{1, 2}}, {{0}}};
    const char *const outputs[] = {"w.wav", "h.txt", "f.log"};
    for (const char *program : PROGRAMS) {
        SCOPED_TRACE(program);
        if (access(program_path(program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
        std::string dir = prepare(program);
        std::vector<std::string> control;
        for (const Row &r : rows) {
            std::string closed;
            for (int fd : r.closed) closed += std::to_string(fd) + " ";
            SCOPED_TRACE("closed: " + closed);
            for (const char *out : outputs) unlink((dir + "/" + out).c_str());
            unlink((dir + "/in.fifo").c_str());
            ASSERT_EQ(mkfifo((dir + "/in.fifo").c_str(), 0600), 0);
            Launch l;
            l.args = {"--frames", "30",         "--no-save", "--input",     "in.fifo", "--wav-out",
                      "w.wav",    "--hash-out", "h.txt",     "--frame-log", "f.log"};
            l.closed = r.closed;
            pid_t child = spawn(program, dir, l);
            // Its input opened: the program runs, its streams as they stay.
            int fifo = -1;
            for (int tries = 0; tries < 12000 && fifo < 0; tries++) {
                fifo = open((dir + "/in.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fifo < 0 && waitpid(child, nullptr, WNOHANG) == child) break;
                if (fifo < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_GE(fifo, 0) << "the program never opened its input";
            for (int fd : r.closed) {
                char link[64], target[256] = "";
                snprintf(link, sizeof link, "/proc/%d/fd/%d", (int)child, fd);
                ssize_t n = readlink(link, target, sizeof target - 1);
                if (n > 0) target[n] = 0;
                EXPECT_STREQ(target, "/dev/null") << "descriptor " << fd;
            }
            const char script[] = "0 A\n1 -\n";
            EXPECT_EQ(write(fifo, script, sizeof script - 1), (ssize_t)(sizeof script - 1));
            close(fifo);
            EXPECT_EQ(finish(child), 0);
            std::vector<std::string> got;
            for (const char *out : outputs) {
                got.push_back(scratch_read(dir + "/" + out, "(missing)"));
                for (const char *line : RUN_LINES)
                    EXPECT_EQ(got.back().find(line), std::string::npos) << out << " holds \"" << line << "\"";
            }
            if (r.closed.empty()) {
                control = got;
                EXPECT_GT(control[0].size(), 44u);
                EXPECT_EQ(control[1].rfind("0 trace=", 0), 0u) << control[1];
            } else {
                for (size_t k = 0; k < got.size(); k++)
                    EXPECT_TRUE(got[k] == control[k]) << outputs[k] << " differs from the run with its streams open";
            }
        }
    }
}

// A descriptor's link names the file open at that descriptor: a deleted
// file is refused (nothing made from its link's text "PATH (deleted)",
// nothing written into it), and so is a socket, named one; a file that is
// there and a pipe are written as before. A descriptor the program opens
// itself (its stop pipe, at 3 and 4 when it is handed nothing more), or
// one not open at the start (which it may open later), is refused at the
// start with one line saying which, its output never begun.
TEST(StdStreams, ADescriptorsLinkNamesTheFileOpenThere)
{
    enum Held { DELETED, SOCKET, FILE_KEPT, PIPE, NOTHING };
    const std::string deleted = "the file open at that descriptor was deleted\n",
                      socket = "a socket; outputs are written to files, FIFOs and devices\n",
                      started = "; an output is written only to a descriptor the program was started with\n",
                      opened = ", which the program opened itself" + started, closed = ", which is not open" + started;
    const struct Row {
        Held held;
        std::vector<std::string> args;
        int code;
        std::string err;   // "PID": the program's process id
    } rows[] = {
        {DELETED, {"--hash-out", "/proc/self/fd/4"}, 2, "cannot write /proc/self/fd/4: " + deleted},
        {DELETED, {"--wav-out", "/proc/PID/fd/4"}, 2, "cannot write /proc/PID/fd/4: " + deleted},
        {DELETED, {"--save-state", "1:/dev/fd/4"}, 2, "--save-state /dev/fd/4: " + deleted},
        {SOCKET, {"--hash-out", "/proc/self/fd/4"}, 2, "cannot write /proc/self/fd/4: " + socket},
        {SOCKET, {"--frame-log", "/dev/fd/4"}, 2, "cannot write /dev/fd/4: " + socket},
        {FILE_KEPT, {"--hash-out", "/proc/self/fd/4"}, 0, ""},
        {PIPE, {"--hash-out", "/dev/fd/4"}, 0, ""},
        {NOTHING, {"--hash-out", "/proc/self/fd/3"}, 2, "--hash-out /proc/self/fd/3 is descriptor 3" + opened},
        {NOTHING, {"--screenshot", "/proc/self/fd/4"}, 2, "--screenshot /proc/self/fd/4 is descriptor 4" + opened},
        {NOTHING, {"--frame-log", "/dev/fd/4"}, 2, "--frame-log /dev/fd/4 is descriptor 4" + opened},
        {FILE_KEPT, {"--hash-out", "/proc/PID/fd/5"}, 2, "--hash-out /proc/PID/fd/5 is descriptor 5" + opened},
        {NOTHING, {"--wav-out", "/proc/self/fd/7"}, 2, "--wav-out /proc/self/fd/7 is descriptor 7" + closed},
        {NOTHING, {"--hash-out", "/dev/fd/9"}, 2, "--hash-out /dev/fd/9 is descriptor 9" + closed},
        {FILE_KEPT, {"--hash-out", "/proc/self/fd/9"}, 2, "--hash-out /proc/self/fd/9 is descriptor 9" + closed},
        {NOTHING, {"--frame-log", "/proc/PID/fd/9"}, 2, "--frame-log /proc/PID/fd/9 is descriptor 9" + closed},
    };
    for (const char *program : PROGRAMS) {
        SCOPED_TRACE(program);
        if (access(program_path(program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
        std::string dir = prepare(program);
        for (const Row &r : rows) {
            SCOPED_TRACE(r.args[0] + " " + r.args[1] + " of held " + std::to_string(r.held));
            int held = -1, other = -1;
            std::string name = dir + "/held.txt";
            unlink(name.c_str());
            if (r.held == DELETED || r.held == FILE_KEPT) {
                held = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (r.held == DELETED) unlink(name.c_str());
            } else if (r.held == SOCKET) {
                int pair[2];
                ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
                held = pair[0], other = pair[1];
            } else if (r.held == PIPE) {
                int pipe_ends[2];
                ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
                other = pipe_ends[0], held = pipe_ends[1];
            }
            ASSERT_TRUE(held >= 0 || r.held == NOTHING);
            Launch l;
            l.args = {"--frames", "3", "--no-save"};
            l.args.insert(l.args.end(), r.args.begin(), r.args.end());
            l.fd4 = held;
            unlink((dir + "/err.txt").c_str());
            pid_t child = spawn(program, dir, l);
            if (held >= 0) close(held);
            // The pipe's reader takes the lines while the run writes them.
            std::string piped;
            if (r.held == PIPE) {
                char buf[4096];
                ssize_t n;
                while ((n = read(other, buf, sizeof buf)) > 0) piped.append(buf, (size_t)n);
            }
            Outcome o = {finish(child), scratch_read(dir + "/err.txt")};
            std::string err = r.err;
            if (err.find("PID") != std::string::npos) err.replace(err.find("PID"), 3, std::to_string(child));
            EXPECT_EQ(o.code, r.code);
            EXPECT_EQ(o.err, err);
            for (const std::string &n : scratch_names(dir)) {
                EXPECT_EQ(n.find("(deleted)"), std::string::npos) << "made from a link's text: " << n;
                if (n.find("(deleted)") != std::string::npos) unlink((dir + "/" + n).c_str());
            }
            if (r.held == FILE_KEPT && r.code == 0) {
                EXPECT_EQ(scratch_read(name).rfind("0 trace=", 0), 0u) << scratch_read(name);
            }
            if (r.held == PIPE) { EXPECT_EQ(piped.rfind("0 trace=", 0), 0u) << piped; }
            if (other >= 0) close(other);
        }
    }
}

// A WAV's header is finished last: in a FIFO or a device it is refused at
// the start with the words its row gives in the program's own stream, the
// FIFO's reader getting nothing; /dev/null, which takes it all, stays
// accepted.
TEST(StdStreams, AWavIsRefusedInAFifoOrADeviceButDevNull)
{
    const std::string only = "; a WAV is written only to a file (its header is finished last)\n";
    const struct Row {
        std::string path;
        int code;
        std::string err;
    } rows[] = {
        {"q.fifo", 2, "--wav-out q.fifo is a FIFO" + only},
        {"/dev/zero", 2, "--wav-out /dev/zero is a device" + only},
        {"/dev/full", 2, "--wav-out /dev/full is a device" + only},
        {"/dev/null", 0, ""},
    };
    for (const char *program : PROGRAMS) {
        SCOPED_TRACE(program);
        if (access(program_path(program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
        std::string dir = prepare(program);
        ASSERT_EQ(mkfifo((dir + "/q.fifo").c_str(), 0600), 0);
        for (const Row &r : rows) {
            SCOPED_TRACE(r.path);
            // A reader waits on the FIFO.
            int reader = open((dir + "/q.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            Launch l;
            l.args = {"--frames", "30", "--no-save", "--wav-out", r.path};
            Outcome o = run(program, dir, l);
            EXPECT_EQ(o.code, r.code);
            EXPECT_EQ(o.err, r.err);
            char buf[64];
            EXPECT_LE(read(reader, buf, sizeof buf), 0) << "the FIFO's reader got bytes";
            close(reader);
        }
    }
}
