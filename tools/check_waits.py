#!/usr/bin/env python3
"""Holds every wait of the programs to the one form that hears a stop.

A wait blocked in the system (poll, select, waitpid...) is never looked at
again by the loops that check for a stop signal: a program stopped while
it waits there hangs until the wait ends by itself. Every such wait of the
programs therefore goes through base/stop_wait.h, which waits beside the
stop signals' descriptor. The check reads the programs' C++ sources as the
writers check finds them (tools/check_writers.py's sources: tests, build
trees and what git ignores aside), read as its tokens, and fails, naming
file and line, on a call of a blocking wait outside base/stop_wait.cpp;
the calls listed in ALLOWED, with why, are passed, and a row of ALLOWED
that no longer matches a call fails too. Before the tree it checks itself
against SELF_TEST forms.

Usage: check_waits.py --root DIR | --self-test
"""
import sys

from check_writers import is_declaration, qualifier, run, sources, tokens

# The system's blocking waits: on descriptors, on children, on signals.
WAITS = {"poll", "ppoll", "select", "pselect", "epoll_wait", "epoll_pwait", "waitpid", "waitid", "wait", "wait3",
         "wait4", "sigsuspend", "sigwait", "sigwaitinfo", "sigtimedwait"}

# The one place they are called.
HOME = "base/stop_wait.cpp"

# (file, call): (count, why) of the waits that need not hear a stop.
ALLOWED = {}


def waits(text):
    """(line, call) of each call of a blocking wait in C++ text, read as the
    writers check's tokens (comments and literals are no calls; a member
    call, a declaration or another namespace's name is none of these)."""
    toks = tokens(text)
    found = []
    for i, t in enumerate(toks):
        if t.kind != "name" or t.text not in WAITS or i + 1 >= len(toks) or toks[i + 1].text != "(":
            continue
        q, k = qualifier(toks, i)
        if q not in ("", "::") or (k >= 0 and toks[k].text in (".", "->")) or is_declaration(toks, k):
            continue
        found.append((t.line, t.text))
    return found


SELF_TEST = [
    ("int n = poll(p, 2, -1);\n", ["poll"]),
    ("while (waitpid(pid, &status, 0) < 0) {}\n", ["waitpid"]),
    ("if (::select(n, &r, nullptr, nullptr, nullptr) > 0) go();\n", ["select"]),
    ("// poll(p, 1, -1)\nconst char *s = \"waitpid(\";\n", []),
    ("void rur_tcp_poll(void);\nrur_tcp_poll();\ncpu_poll(flags);\n", []),
    ("cb->poll(cb->user);\nstate.wait(lock);\n", []),
    ("int poll(struct pollfd *fds, nfds_t n, int timeout);\n", []),
    ("std::this_thread::sleep_for(ms);\nsome::wait(x);\n", []),
]


def self_test():
    problems = []
    for text, want in SELF_TEST:
        got = [call for _, call in waits(text)]
        if got != want:
            problems.append("self-test: %r gives %r, not %r" % (text, got, want))
    return problems


def check(root):
    problems, counts = [], {}
    for path in sources(root):
        if path == HOME:
            continue
        with open("%s/%s" % (root, path), encoding="utf-8", errors="replace") as f:
            found = waits(f.read())
        for line, call in found:
            key = (path, call)
            counts[key] = counts.get(key, 0) + 1
            if key not in ALLOWED or counts[key] > ALLOWED[key][0]:
                problems.append("%s:%d: %s() waits around base/stop_wait.h, which hears a stop signal; wait "
                                "through it, or list the call in tools/check_waits.py with why" % (path, line, call))
    for key, (count, why) in sorted(ALLOWED.items()):
        if counts.get(key, 0) < count:
            problems.append("%s: %s listed in ALLOWED (%s) %d times but called %d" %
                            (key[0], key[1], why, count, counts.get(key, 0)))
    return problems


def main():
    status = run(self_test, check)
    print("%d passed, %d failed" % (1 - status, status))
    return status


if __name__ == "__main__":
    sys.exit(main())
