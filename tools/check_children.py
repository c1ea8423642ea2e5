#!/usr/bin/env python3
"""Holds every child process of the programs to the one start that gives it
the children's policy.

A child must start with the signals at their defaults, none blocked, and
the kernel asked to end it with the program (stop_signal_child_start), in
a process group of its own that the program can end after a short grace
(stop_wait_end_child). A fork() gets the policy from the fork handlers,
but posix_spawn() and system() run none, popen() starts a shell the
program cannot end, and a child forked by hand leads no group of its own:
every child of the programs therefore starts through
stop_signal_child_fork() (base/stop_signal.h), and the program a child
runs is listed below.
The check reads the programs' C++ sources as the writers check finds them
(tools/check_writers.py's sources: tests, build trees and what git
ignores aside), read as its tokens, and fails, naming file and line, on a
call that starts a process (fork, vfork, clone, the exec family,
posix_spawn, system, popen) outside base/stop_signal.cpp; the calls listed
in ALLOWED, with why, are passed, and a row of ALLOWED that no longer
matches a call fails too. Before the tree it checks itself against
SELF_TEST forms.

Usage: check_children.py --root DIR | --self-test
"""
import sys

from check_writers import EXPRESSION_WORDS, calls_held, is_declaration, qualifier, run_counted, tokens

# The system's calls that start a process, or replace the program's own
# image by another (what a child does right after its start).
STARTS = {"fork", "vfork", "clone", "clone3", "posix_spawn", "posix_spawnp", "pidfd_spawn", "pidfd_spawnp", "system",
          "popen", "execl", "execle", "execlp", "execv", "execve", "execvp", "execvpe", "execveat", "fexecve"}

# The one place they are called.
HOME = "base/stop_signal.cpp"

# (file, call): (count, why) of the calls that may start a child, or run a
# program in one, outside the home.
ALLOWED = {
    ("launcher/launcher_pickers.cpp", "execv"): (1, "the file dialog's program, run in the child that "
                                                   "stop_signal_child_fork started"),
}


def starts(text):
    """(line, call) of each call that starts a process in C++ text, read as
    the writers check's tokens (comments and literals are no calls; a
    member call, a declaration or another namespace's name than std is
    none of these)."""
    toks = tokens(text)
    found = []
    for i, t in enumerate(toks):
        if t.kind != "name" or t.text not in STARTS or i + 1 >= len(toks) or toks[i + 1].text != "(":
            continue
        q, k = qualifier(toks, i)
        if q in EXPRESSION_WORDS:
            q = "::"   # "return ::fork()": the global name after a keyword
        if q not in ("", "::", "std") or (k >= 0 and toks[k].text in (".", "->")) or is_declaration(toks, k):
            continue
        found.append((t.line, t.text))
    return found


SELF_TEST = [
    ("pid_t pid = fork();\n", ["fork"]),
    ("if (vfork() == 0) _exit(0);\nreturn ::fork();\n", ["vfork", "fork"]),
    ("posix_spawnp(&pid, \"zenity\", nullptr, nullptr, argv, environ);\n", ["posix_spawnp"]),
    ("int rc = std::system(cmd);\n::system(\"ls\");\n", ["system", "system"]),
    ("FILE *p = popen(cmd, \"r\");\n", ["popen"]),
    ("execvp(argv[0], argv);\nif (dup2(fd, 1) >= 0) execl(\"/bin/sh\", \"sh\", nullptr);\n", ["execvp", "execl"]),
    ("// fork()\nconst char *s = \"system(\";\n", []),
    ("job.system(x);\nproc->fork();\n", []),
    ("pid_t fork(void);\nint system(const char *command);\n", []),
    ("pid_t child = stop_signal_child_fork();\n", []),
    ("my_system(1);\nfs::system(x);\nlauncher::popen(y);\n", []),
]


def self_test():
    problems = []
    for text, want in SELF_TEST:
        got = [call for _, call in starts(text)]
        if got != want:
            problems.append("self-test: %r gives %r, not %r" % (text, got, want))
    return problems


def check(root):
    return calls_held(root, HOME, starts, ALLOWED, lambda path, line, call: (
        "%s:%d: %s() starts a child around base/stop_signal.h's stop_signal_child_fork, "
        "which gives it the children's policy and a process group the program can end; "
        "start it there, or list the call in tools/check_children.py with why" % (path, line, call)))


def main():
    return run_counted(self_test, check)


if __name__ == "__main__":
    sys.exit(main())
