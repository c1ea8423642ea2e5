// Small disks for tests of writes that fail as they do on a real machine:
// a file system that is full, or one mounted read-only. Each is a tmpfs
// mounted in a mount namespace of a child process's own (a plain one as
// root, else one inside a user namespace where the system allows it), so
// the mounts of the test program and of the machine stay as they are.
// Header only.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

enum ScratchDisk { SCRATCH_DISK_FULL, SCRATCH_DISK_READ_ONLY };

// In a child process: a mount namespace of its own, its mounts private.
// False when the system allows none.
inline bool scratch_own_mounts()
{
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        auto put = [](const char *path, const std::string &text) {
            int fd = open(path, O_WRONLY | O_CLOEXEC);
            bool ok = fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size();
            if (fd >= 0) close(fd);
            return ok;
        };
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return false;
    }
    return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In a child with its own mounts: a 64 KiB tmpfs over the folder, holding
// the files given ({name, bytes}), then filled to its last byte (a file
// "filler" takes the room) or mounted read-only. False when a step fails.
inline bool scratch_small_disk(const std::string &folder, const std::vector<std::pair<std::string, std::string>> &files,
                               ScratchDisk how)
{
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) return false;
    for (const auto &f : files) {
        int fd = open((folder + "/" + f.first).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0 && write(fd, f.second.data(), f.second.size()) == (ssize_t)f.second.size();
        if (fd >= 0) close(fd);
        if (!ok) return false;
    }
    if (how == SCRATCH_DISK_READ_ONLY)
        return mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    static const char block[4096] = {};
    ssize_t n = fd >= 0 ? 1 : -1;
    while (n > 0) n = write(fd, block, sizeof block);
    bool full = n < 0 && errno == ENOSPC;
    for (n = 1; full && n > 0;) n = write(fd, block, 1);   // the last bytes of a page
    if (fd >= 0) close(fd);
    return full;
}

// Runs fn in a child process with its own mounts; *text receives what fn
// returned. 1 when fn ran, 0 when the system allows no mount namespace,
// -1 when the child failed otherwise.
inline int scratch_with_own_mounts(const std::function<std::string()> &fn, std::string *text)
{
    text->clear();
    int out[2];
    if (pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        if (!scratch_own_mounts()) _exit(3);
        std::string said = fn();
        for (size_t at = 0; at < said.size();) {
            ssize_t n = write(out[1], said.data() + at, said.size() - at);
            if (n <= 0) _exit(1);
            at += (size_t)n;
        }
        _exit(0);
    }
    close(out[1]);
    char buf[4096];
    ssize_t n;
    while (pid > 0 && (n = read(out[0], buf, sizeof buf)) > 0) text->append(buf, (size_t)n);
    close(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 0 ? 1 : WEXITSTATUS(status) == 3 ? 0 : -1;
}
