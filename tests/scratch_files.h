// Shared test helpers for files and the program: scratch paths in the test
// temporary folder, whole-file reads and writes, and running the built
// program as a child process. Header only, and free of host code, so any
// test file may include it.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
