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
that no longer matches a call fails too. A call after a keyword (return
::poll(...), else, case, throw, co_return...) is a call. What cannot
block passes: poll, epoll_wait and epoll_pwait with a literal 0 timeout,
waitpid, waitid, wait3 and wait4 with WNOHANG in literal flags. A plain
call of a name the file has a function of its own by (defined there,
static or a member) calls that function, and passes; the system's is
then called as ::name. Before the tree it checks itself against SELF_TEST
forms and SELF_TEST_TREE.

Usage: check_waits.py --root DIR | --self-test
"""
import sys

from check_writers import arguments, calls_held, is_declaration, qualifier, run_counted, tokens, tree_self_test

# The system's blocking waits: on descriptors, on children, on signals.
WAITS = {"poll", "ppoll", "select", "pselect", "epoll_wait", "epoll_pwait", "waitpid", "waitid", "wait", "wait3",
         "wait4", "sigsuspend", "sigwait", "sigwaitinfo", "sigtimedwait"}

# The forms that cannot block: the waits on descriptors whose timeout (in
# milliseconds, the argument at that index) is a literal 0, and the waits
# on children whose flags (at that index) are literal and hold WNOHANG.
# ppoll's and pselect's timeouts point to a time, and a literal 0 there is
# a null pointer, which waits for ever: they are never passed.
TIMEOUT_ARG = {"poll": 2, "epoll_wait": 3, "epoll_pwait": 3}
NO_HANG_ARG = {"waitpid": 2, "waitid": 3, "wait3": 1, "wait4": 2}
NO_HANG, WAIT_FLAGS = "WNOHANG", {"WNOHANG", "WUNTRACED", "WCONTINUED", "WEXITED", "WSTOPPED", "WNOWAIT", "__WALL",
                                  "__WCLONE", "__WNOTHREAD"}

# The one place they are called.
HOME = "base/stop_wait.cpp"

# (file, call): (count, why) of the waits that need not hear a stop.
ALLOWED = {}


def own_functions(toks):
    """The names of WAITS the file has functions of its own by: defined
    there (a body after the parameters), declared static, or declared as a
    member (inside a class's body, or qualified by a class or namespace).
    A prototype alone at namespace scope is the system's function declared
    again, and makes none."""
    own, classes = set(), []   # classes: per open brace, whether it opens a class's body
    for i, t in enumerate(toks):
        if t.text == "{":
            head, k = [], i - 1
            while k >= 0 and toks[k].text not in (";", "{", "}"):
                head.append(toks[k].text)
                k -= 1
            classes.append(bool({"class", "struct", "union"} & set(head)) and not {"(", "=", "enum"} & set(head))
        elif t.text == "}" and classes:
            classes.pop()
        if t.kind != "name" or t.text not in WAITS or i + 1 >= len(toks) or toks[i + 1].text != "(":
            continue
        q, k = qualifier(toks, i)
        if not is_declaration(toks, k) or k >= 0 and toks[k].text == "define":
            continue
        specifiers, at = set(), k
        while at >= 0 and toks[at].text not in (";", "{", "}", ")", ":"):
            specifiers.add(toks[at].text)
            at -= 1
        depth, after = 0, i + 1   # past the parameters, to what ends the declaration
        while after < len(toks) and (depth or toks[after].text not in (";", "{", "=", ",", "}")):
            depth += {"(": 1, ")": -1}.get(toks[after].text, 0)
            after += 1
        body = after < len(toks) and toks[after].text == "{"
        if body or "static" in specifiers or q not in ("", "::", "std") or classes and classes[-1]:
            own.add(t.text)
    return own


def waits(text):
    """(line, call) of each call of a blocking wait in C++ text, read as the
    writers check's tokens (comments and literals are no calls; a member
    call, a declaration or another namespace's name is none of these; a
    call after a keyword, return ::poll(...), is one). A form that cannot
    block (TIMEOUT_ARG, NO_HANG_ARG) is none, and neither is a plain call
    of a name the file has a function of its own by (own_functions):
    that function is called, not the system's."""
    toks = tokens(text)
    own = own_functions(toks)
    found = []
    for i, t in enumerate(toks):
        if t.kind != "name" or t.text not in WAITS or i + 1 >= len(toks) or toks[i + 1].text != "(":
            continue
        q, k = qualifier(toks, i)
        if q not in ("", "::") or (k >= 0 and toks[k].text in (".", "->")) or is_declaration(toks, k):
            continue
        if q == "" and t.text in own:
            continue
        args = [[a.text for a in arg if a.text not in ("(", ")")] for arg in arguments(toks, i + 1)]
        if t.text in TIMEOUT_ARG and len(args) > TIMEOUT_ARG[t.text] and args[TIMEOUT_ARG[t.text]] == ["0"]:
            continue
        flags = args[NO_HANG_ARG[t.text]] if t.text in NO_HANG_ARG and len(args) > NO_HANG_ARG[t.text] else []
        if NO_HANG in flags and all(f in WAIT_FLAGS or f == "|" for f in flags):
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
    # A keyword names no namespace: "::" after one starts the system's name.
    ("return ::poll(p, 2, -1);\n", ["poll"]),
    ("co_return ::waitpid(pid, &status, 0);\n", ["waitpid"]),
    ("throw ::wait(&status);\n", ["wait"]),
    ("switch (k) {\ncase ::sigwait(&set, &sig): break;\n}\n", ["sigwait"]),
    ("if (done) return; else ::select(n, &r, nullptr, nullptr, nullptr);\n", ["select"]),
    ("do ::poll(p, 1, -1); while (again);\n", ["poll"]),
    ("ok = ok and ::waitpid(pid, &status, 0) == pid;\n", ["waitpid"]),
    # What cannot block: a literal 0 timeout, WNOHANG in literal flags.
    ("int n = poll(p, 2, 0);\nepoll_wait(ep, events, 8, 0);\nepoll_pwait(ep, events, 8, (0), &mask);\n", []),
    ("while (waitpid(pid, &status, WNOHANG) > 0) {}\nwaitid(P_PID, id, &info, WEXITED | WNOHANG | WNOWAIT);\n", []),
    ("wait3(&status, WNOHANG, nullptr);\nreturn ::wait4(pid, &status, WNOHANG | WUNTRACED, &usage);\n", []),
    # ... and what may: a timeout or flags held elsewhere or chosen, and
    # ppoll's or select's null timeout (a literal 0), which waits for ever.
    ("poll(p, 1, timeout_ms);\npoll(p, 1, 10);\nwaitpid(pid, &status, flags);\n", ["poll", "poll", "waitpid"]),
    ("waitpid(pid, &status, hang ? 0 : WNOHANG);\nwaitpid(pid, &status, WUNTRACED);\n", ["waitpid", "waitpid"]),
    ("ppoll(p, 1, 0, nullptr);\nselect(n, &r, nullptr, nullptr, 0);\n", ["ppoll", "select"]),
    # A function of the file's own by that name (a helper, a member) is
    # what a plain call calls; the system's is still called as ::name, and
    # a prototype alone is the system's function declared again.
    ("static bool select(Menu *m, int row)\n{\n    return m->pick(row);\n}\nvoid go(Menu *m) { select(m, 2); }\n", []),
    ("namespace {\nint wait(Job &job) { return job.join(); }\n}\nint run(Job &job) { return wait(job); }\n", []),
    ("static int wait(Job *job);\nint run(Job *job) { return wait(job); }\n", []),
    ("struct Picker {\n    bool select(int row) const;\n    void click(int row) { select(row); }\n};\n", []),
    ("bool Picker::select(int row) { return row > 0; }\nvoid Picker::click(int row) { select(row); }\n", []),
    ("static int select(Row *r) { return r->n; }\nint n = ::select(fd + 1, &r, nullptr, nullptr, nullptr);\n",
     ["select"]),
    ("int poll(struct pollfd *fds, nfds_t n, int timeout);\nint k = poll(p, 1, -1);\n", ["poll"]),
]

# A tree (file: text) and the beginnings of the problems check() finds in
# it: the tests, the wait's home and a build tree (CMake's cache in it)
# are left out; a folder with a build.ninja alone is read.
SELF_TEST_TREE = ({"host/a.cpp": "int f(pollfd *p) { return poll(p, 1, -1); }",
                   "host/out/build.ninja": "", "host/out/b.cpp": "int f(pollfd *p) { return poll(p, 1, -1); }",
                   "build/CMakeCache.txt": "", "build/deps/c.cpp": "int f(pollfd *p) { return poll(p, 1, -1); }",
                   "tests/d.cpp": "int f(pollfd *p) { return poll(p, 1, -1); }",
                   HOME: "int f(pollfd *p) { return poll(p, 1, -1); }"},
                  ["host/a.cpp:1: poll()", "host/out/b.cpp:1: poll()"])


def self_test():
    problems = []
    for text, want in SELF_TEST:
        got = [call for _, call in waits(text)]
        if got != want:
            problems.append("self-test: %r gives %r, not %r" % (text, got, want))
    return problems + tree_self_test(check, SELF_TEST_TREE)


def check(root, allowed=None):
    """The problems of the tree at root against the calls allowed (ALLOWED
    when None), one line each."""
    allowed = ALLOWED if allowed is None else allowed
    return calls_held(root, HOME, waits, allowed, lambda path, line, call: (
        "%s:%d: %s() waits around base/stop_wait.h, which hears a stop signal; wait "
        "through it, or list the call in tools/check_waits.py with why" % (path, line, call)))


def main():
    return run_counted(self_test, check)


if __name__ == "__main__":
    sys.exit(main())
