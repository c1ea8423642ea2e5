// Diagnostics log: file naming, notes, heartbeat, exit notes, the SIGABRT
// line and stream redirection.  Each case runs in a child process, since the
// log takes over the process's streams and installs exit and signal handlers.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/diagnostics.h"
#include "tests/text_shape.h"

namespace {

// Scratch directory for one case, made under TMPDIR, or under /tmp when TMPDIR is unset or empty.
// path stays empty when mkdtemp fails, so callers can check it before use.
struct TempDir {
    std::string path;
    TempDir()
    {
        const char *base = getenv("TMPDIR");
        char tmpl[512];
        snprintf(tmpl, sizeof tmpl, "%s/nesostrel_diag_XXXXXX", base && *base ? base : "/tmp");
        // mkdtemp fills in the XXXXXX of tmpl itself, so on success tmpl already holds the name of
        // the created directory.
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    // Removes only the log files that files() lists, plus out.txt. If anything else is left in the
    // directory, rmdir fails and the directory stays.
    ~TempDir()
    {
        for (const std::string &f : files()) remove((path + "/" + f).c_str());
        remove((path + "/out.txt").c_str());
        rmdir(path.c_str());
    }
    // Names in the directory that begin with the 10-character prefix "nesostrel-", sorted so that
    // two calls list them in the same order.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (DIR *d = opendir(path.c_str())) {
            while (dirent *e = readdir(d))
                if (strncmp(e->d_name, "nesostrel-", 10) == 0) names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Reads the whole file as bytes. A file that cannot be opened reads as the empty string.
    std::string read(const std::string &name) const
    {
        std::string s;
        if (FILE *f = fopen((path + "/" + name).c_str(), "rb")) {
            int c;
            while ((c = fgetc(f)) != EOF) s += (char)c;
            fclose(f);
        }
        return s;
    }
};

// Runs body in a child whose standard output and error go to out.txt in the
// directory (a regular file, so the log leaves them alone) unless body changes
// them; returns the wait status.
int run_child(const TempDir &dir, const std::function<void()> &body)
{
    // Flushed before fork so that output still buffered in the parent is not written a second time
    // by the child.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        // Set in the child only, so each case points the log at its own directory and leaves the
        // test runner's environment alone.
        setenv("NESOSTREL_DIAGNOSTICS_DIR", dir.path.c_str(), 1);
        int fd = open((dir.path + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        // body may end the child itself with _exit, which skips exit handlers, or it may return
        // and reach exit(0), which runs them.
        body();
        exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Splits on '\n' and adds no empty entry after a final newline: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> lines(const std::string &s)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('\n', start);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}   // namespace

TEST(Diagnostics, FileNameCounterAndHeartbeat)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    int status = run_child(dir, [] {
        // Written while the log is off, so it must appear in neither file.
        rur_diagnostics_note("lost while off");
        // Enabling a log that is already enabled must succeed too. Each failed check ends the
        // child with its own code, so a nonzero status tells which check failed.
        if (!rur_diagnostics_enable() || !rur_diagnostics_enable() || !rur_diagnostics_active()) _exit(10);
        // Cycles are f * 29781 and pc is 0xC000 + f, so there are heartbeats at frames 1, 300 and
        // 600. At frame 300 they read cycles=8934300 and pc=C12C.
        for (uint64_t f = 1; f <= 601; f++) rur_diagnostics_frame(f, f * 29781, 0xC000 + (uint32_t)f);
        // Stopping writes the last frame seen, 601: cycles 601 * 29781 = 17898381 and pc C259. The
        // enable after it opens the second file.
        rur_diagnostics_disable();
        if (rur_diagnostics_active()) _exit(11);
        if (!rur_diagnostics_enable()) _exit(12);
        rur_diagnostics_exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> files = dir.files();
    ASSERT_EQ(files.size(), 2u);
    // Both names must share the first matched number and differ in the second: one file per enable
    // in the same process.
    const char *name = "nesostrel-%d%d%d%d%d%d%d%d-%d%d%d%d%d%d-%n-%n.log";
    std::vector<long long> m1, m2;
    ASSERT_TRUE(text_shape(files[0], name, &m1)) << files[0];
    ASSERT_TRUE(text_shape(files[1], name, &m2)) << files[1];
    EXPECT_EQ(m1[0], m2[0]);
    EXPECT_NE(m1[1], m2[1]);

    // The file with the smaller second number is the first session, the one that holds the
    // heartbeats.
    std::string first = dir.read(m1[1] < m2[1] ? files[0] : files[1]);
    std::vector<std::string> l = lines(first);
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[0],
              "[diagnostics] session version=development revision=unknown pointer_bits=64 time=UTC backend=cycle");
    // The pid varies, so only the prefix is checked. rfind at position 0 is a starts-with test.
    EXPECT_EQ(l[1].rfind("[diagnostics] POSIX pid=", 0), 0u);
    EXPECT_EQ(l[2], "[diagnostics] heartbeat frame=1 cycles=29781 pc=C001");
    EXPECT_EQ(l[3], "[diagnostics] heartbeat frame=300 cycles=8934300 pc=C12C");
    EXPECT_EQ(l[4], "[diagnostics] heartbeat frame=600 cycles=17868600 pc=C258");
    EXPECT_EQ(l[5], "[diagnostics] diagnostics stopped frame=601 cycles=17898381 pc=C259");
    EXPECT_EQ(first.find("lost while off"), std::string::npos);
}

TEST(Diagnostics, ExitNotes)
{
    // Whether the code is recorded before exit(3), and the two lines the log must end with.
    struct Case {
        bool recorded;
        std::vector<std::string> tail;
    } cases[] = {
        {true,
         {"[diagnostics] exit code=3 frame=1 cycles=5 pc=8000",
          "[diagnostics] diagnostics stopped frame=1 cycles=5 pc=8000"}},
        {false,
         {"[diagnostics] process exit without recorded return code",
          "[diagnostics] diagnostics stopped frame=1 cycles=5 pc=8000"}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        int status = run_child(dir, [&] {
            rur_diagnostics_enable();
            rur_diagnostics_frame(1, 5, 0x8000);
            if (c.recorded) rur_diagnostics_exit(3);
            // exit(3) runs the log's exit handler. It writes either the recorded code or the note
            // that none was recorded, then the stopped line.
            exit(3);
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3);
        ASSERT_EQ(dir.files().size(), 1u);
        std::vector<std::string> l = lines(dir.read(dir.files()[0]));
        ASSERT_GE(l.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(l.end() - 2, l.end()), c.tail);
    }
}

TEST(Diagnostics, AbortLeavesCrashLine)
{
    TempDir dir;
    int status = run_child(dir, [] {
        rur_diagnostics_enable();
        rur_diagnostics_note("before");
        // As the checks below require, the log's SIGABRT handler writes the crash line and ends
        // the process with exit status 134 (128 plus 6, the number of SIGABRT) rather than dying
        // by the signal.
        abort();
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 134);
    ASSERT_EQ(dir.files().size(), 1u);
    std::vector<std::string> l = lines(dir.read(dir.files()[0]));
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), "[diagnostics] CRASH signal=SIGABRT");
}

TEST(Diagnostics, TerminalStderrIsTakenOverFileStdoutIsNot)
{
    TempDir dir;
    int status = run_child(dir, [] {
        // Standard error on a terminal (a pseudo-terminal here).
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) || unlockpt(master)) _exit(20);
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) _exit(21);
        // Only standard error becomes a terminal. Standard output stays on out.txt, a regular
        // file.
        dup2(slave, 2);
        if (!rur_diagnostics_enable()) _exit(22);
        // Goes to out.txt and never into the log, since standard output was not taken over.
        printf("to stdout\n");
        fflush(stdout);
        fprintf(stderr, "to stderr\n");
        // Must land in the log exactly once, so the second search, starting at first + 1, has to
        // fail.
        rur_diagnostics_error("error text %d\n", 42);
        rur_diagnostics_disable();
        // Written after disable, so it must not reach the log.
        fprintf(stderr, "after\n");
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(dir.files().size(), 1u);
    std::string log = dir.read(dir.files()[0]);
    std::string out = dir.read("out.txt");
    EXPECT_NE(out.find("to stdout\n"), std::string::npos);
    EXPECT_EQ(log.find("to stdout"), std::string::npos);
    EXPECT_NE(log.find("to stderr\n"), std::string::npos);
    size_t first = log.find("error text 42\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("error text 42\n", first + 1), std::string::npos);
    EXPECT_EQ(log.find("after"), std::string::npos);
}

TEST(Diagnostics, UncreatableDirectoryLeavesTheLogOff)
{
    TempDir dir;
    int status = run_child(dir, [&] {
        // A path beneath out.txt, which is a regular file, so the log's directory cannot be
        // created.
        setenv("NESOSTREL_DIAGNOSTICS_DIR", (dir.path + "/out.txt/sub").c_str(), 1);
        if (rur_diagnostics_enable() || rur_diagnostics_active()) _exit(30);
        // With the log off, error text still reaches standard error, which is out.txt.
        rur_diagnostics_error("still printed\n");
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string out = dir.read("out.txt");
    EXPECT_NE(out.find("[diagnostics] Cannot create a session log (errno="), std::string::npos);
    EXPECT_NE(out.find("still printed\n"), std::string::npos);
}
