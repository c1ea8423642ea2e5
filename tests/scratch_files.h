// Shared test helpers for files and the program: scratch paths and fresh
// folders in the test temporary folder, whole-file reads and writes, a
// folder's names, a write made in a child whose files cannot grow past a
// limit, running the built program as a child process, the id of a process
// that has ended, and what happens to the files of a folder (inotify).
// Header only, and free of host code, so any test file may include it.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A path in the test temporary folder, unique to this process.
inline std::string scratch_path(const std::string &prefix, const std::string &name)
{
    return testing::TempDir() + prefix + std::to_string(getpid()) + "_" + name;
}

// A fresh folder in the test temporary folder: one left by an earlier run
// under the same process id is emptied first, so a test sees only this
// run's files.
inline std::string scratch_dir(const std::string &name)
{
    std::string dir = scratch_path("dir_", name);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    mkdir(dir.c_str(), 0755);
    return dir;
}

// The whole file as text; `missing` when it cannot be opened.
inline std::string scratch_read(const std::string &path, const std::string &missing = "")
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return missing;
    int c;
    while ((c = fgetc(f)) != EOF) s += (char)c;
    fclose(f);
    return s;
}

inline void scratch_write(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The names in a folder but "." and "..", sorted.
inline std::vector<std::string> scratch_names(const std::string &dir)
{
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    while (d) {
        struct dirent *e = readdir(d);
        if (!e) break;
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
    }
    if (d) closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// Runs write in a child process whose files cannot grow past `limit` bytes
// (a write past it fails instead of ending the child): 1 when write
// reported success, 0 when it reported failure, -1 when the child did not
// exit.
inline int scratch_write_size_limited(rlim_t limit, const std::function<bool()> &write)
{
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(write() ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Runs args[0] with args, its output to /dev/null; the exit status, or -1
// when it could not run or did not exit.
inline int scratch_run_program(const std::vector<std::string> &args)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char *> argv;
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The id of a process that ran and has ended (and was waited for).
inline pid_t scratch_dead_pid()
{
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// Records what happens to the names of one folder from its creation on:
// every event with its name, in order.
struct ScratchWatch {
    int fd = -1;
    explicit ScratchWatch(const std::string &dir)
    {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0 &&
            inotify_add_watch(fd, dir.c_str(),
                              IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE) < 0) {
            close(fd);
            fd = -1;
        }
    }
    ~ScratchWatch()
    {
        if (fd >= 0) close(fd);
    }
    // The events since the last call, as "NAME MODIFY", "NAME MOVED_TO"...
    std::vector<std::string> events()
    {
        std::vector<std::string> out;
        alignas(struct inotify_event) char buf[65536];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) {
            for (char *p = buf; p < buf + n;) {
                const struct inotify_event *e = (const struct inotify_event *)p;
                static const struct {
                    uint32_t bit;
                    const char *name;
                } kinds[] = {{IN_CREATE, "CREATE"},         {IN_MODIFY, "MODIFY"},     {IN_CLOSE_WRITE, "CLOSE_WRITE"},
                             {IN_MOVED_FROM, "MOVED_FROM"}, {IN_MOVED_TO, "MOVED_TO"}, {IN_DELETE, "DELETE"}};
                for (const auto &k : kinds)
                    if (e->mask & k.bit) out.push_back(std::string(e->len ? e->name : "") + " " + k.name);
                p += sizeof *e + e->len;
            }
        }
        return out;
    }
};

// How the file `name` of a folder changed in `events` (ScratchWatch): "" when
// it was only ever replaced whole by a rename, or made by a link of a
// temporary "....tmp-..." of the same folder written before; else the
// first event that shows it written in place (or "not replaced" when
// nothing arrived under its name).
inline std::string scratch_replaced_whole(const std::vector<std::string> &events, const std::string &name)
{
    bool arrived = false, temp_written = false;
    for (const std::string &e : events) {
        size_t space = e.rfind(' ');
        std::string who = e.substr(0, space), what = e.substr(space + 1);
        if (who.find(".tmp-") != std::string::npos) temp_written |= what == "CLOSE_WRITE";
        if (who != name) continue;
        if (what == "MODIFY") return e;
        // Created by a link of the whole temporary, or renamed over.
        if (what == "MOVED_TO" || (what == "CREATE" && temp_written)) arrived = true;
        else if (what == "CREATE") return e;
    }
    return arrived ? "" : "not replaced";
}
