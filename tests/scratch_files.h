// Shared test helpers for files and the program: scratch paths in the test
// temporary folder, whole-file reads and writes, a folder's names, a write
// made in a child whose files cannot grow past a limit, and running the
// built program as a child process. Header only, and free of host code, so any
// test file may include it.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// A path in the test temporary folder, unique to this process.
inline std::string scratch_path(const std::string &prefix, const std::string &name)
{
    return testing::TempDir() + prefix + std::to_string(getpid()) + "_" + name;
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
