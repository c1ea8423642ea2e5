#!/usr/bin/env python3
"""Holds every program of the tree to its standard streams.

A descriptor 0, 1 or 2 closed when a program starts is taken by the first
file it opens, and the lines it prints for its output and error streams
land in that file. Each main() of the tree therefore opens them on
/dev/null first, through base/std_streams.h: its first statement is
std_streams_open() (called plain, or as "if (!std_streams_open()) ...").
The check reads every C++ source of the tree, tests included, as the
writers check finds them (tools/check_writers.py's sources: build trees
and what git ignores aside), read as its tokens, and fails,
naming file and line, on a main() whose first statement is another; the
mains listed in EXEMPT, with why, are passed, and a row of EXEMPT whose
file has no main() any more, or one that calls it, fails too. Before the
tree it checks itself against SELF_TEST forms and SELF_TEST_TREE.

Usage: check_std_streams.py --root DIR | --self-test
"""
import os
import sys

from check_writers import run_counted, sources, tokens, tree_self_test

# Files whose main() may start otherwise, and why.
EXEMPT = {
    "tests/test_main.cpp": "GoogleTest's entry: the test programs ctest runs, with the streams it gives them",
    "tests/imgui_alone.cpp": "Dear ImGui linked alone, without the layers; it writes no file",
}

def mains(text):
    """(line, starts right) of each main() definition in C++ text, read as
    the writers check's tokens (comments, literals and numbers are no
    names)."""
    toks = tokens(text)
    found = []
    for i, t in enumerate(toks):
        if not (t.text == "main" and t.kind == "name" and i > 0 and toks[i - 1].text == "int"
                and i + 1 < len(toks) and toks[i + 1].text == "("):
            continue
        depth, at = 0, i + 1
        while at < len(toks):
            depth += toks[at].text == "("
            depth -= toks[at].text == ")"
            at += 1
            if depth == 0:
                break
        if at >= len(toks) or toks[at].text != "{":
            continue   # a declaration
        body = [x.text for x in toks[at + 1:at + 7]]
        first = body[:3] == ["std_streams_open", "(", ")"] or body[:6] == ["if", "(", "!", "std_streams_open", "(", ")"]
        found.append((t.line, first))
    return found


SELF_TEST = [
    ("int main(int argc, char **argv)\n{\n    if (!std_streams_open()) return 2;\n}\n", [True]),
    ("int main()\n{\n    std_streams_open();\n    return 0;\n}\n", [True]),
    ("int main(int argc, char **argv)\n{\n    signal(SIGPIPE, SIG_IGN);\n    std_streams_open();\n}\n", [False]),
    ("// int main() { std_streams_open(); }\nint main(void)\n{\n    return 0;\n}\n", [False]),
    ("int main(int, char **);\n", []),
    ('const char *s = "int main() {";\nstatic int main_loop(void) { return 0; }\n', []),
    ("int k = 1'000;\nint main()\n{\n    return k;\n}\nchar q = 'x';\n", [False]),
    ("int main(int argc, char *argv[]) /* ( */\n{\n    std_streams_open();\n}\n", [True]),
]

# A tree (file: text) and the beginnings of the problems check() finds in
# it: the tests are read, a build tree (CMake's cache in it) is left out,
# and a folder with a build.ninja alone is read.
PROGRAM = "int main()\n{\n    return 0;\n}\n"
SELF_TEST_TREE = ({"tests/a.cpp": PROGRAM, "host/out/build.ninja": "", "host/out/b.cpp": PROGRAM,
                   "build/CMakeCache.txt": "", "build/deps/c.cpp": PROGRAM},
                  ["host/out/b.cpp:1: main()", "tests/a.cpp:1: main()"])


def self_test():
    problems = []
    for text, want in SELF_TEST:
        got = [ok for _, ok in mains(text)]
        if got != want:
            problems.append("self-test: %r gives %r, not %r" % (text, got, want))
    return problems + tree_self_test(check, SELF_TEST_TREE)


def check(root, exempt=None):
    """The problems of the tree at root, the files exempt (EXEMPT when None)
    aside, one line each."""
    exempt = EXEMPT if exempt is None else exempt
    problems, seen = [], set()
    for path in sources(root, skipped={".git"}):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            found = mains(f.read())
        if path in exempt:
            seen.add(path)
            if not found or all(ok for _, ok in found):
                problems.append("%s: listed in EXEMPT (%s) but has no main() that goes without "
                                "std_streams_open()" % (path, exempt[path]))
            continue
        for line, ok in found:
            if not ok:
                problems.append("%s:%d: main() does not call std_streams_open() first "
                                "(base/std_streams.h)" % (path, line))
    for path in sorted(set(exempt) - seen):
        problems.append("%s: listed in EXEMPT but not found" % path)
    return problems


def main():
    return run_counted(self_test, check)


if __name__ == "__main__":
    sys.exit(main())
