#!/usr/bin/env python3
"""Holds every program of the tree to its standard streams.

A descriptor 0, 1 or 2 closed when a program starts is taken by the first
file it opens, and the lines it prints for its output and error streams
land in that file. Each main() of the tree therefore opens them on
/dev/null first, through base/std_streams.h: its first statement is
std_streams_open() (called plain, or as "if (!std_streams_open()) ...").
The check reads every C++ source of the tree, tests included, as the
writers check finds them (tools/check_writers.py's sources: build trees
and what git ignores aside), with comments and literals blanked, and fails,
naming file and line, on a main() whose first statement is another; the
mains listed in EXEMPT, with why, are passed, and a row of EXEMPT whose
file has no main() any more, or one that calls it, fails too. Before the
tree it checks itself against SELF_TEST forms.

Usage: check_std_streams.py --root DIR | --self-test
"""
import argparse
import os
import re
import sys

from check_writers import sources

# Files whose main() may start otherwise, and why.
EXEMPT = {
    "tests/test_main.cpp": "GoogleTest's entry: the test programs ctest runs, with the streams it gives them",
    "tests/imgui_alone.cpp": "Dear ImGui linked alone, without the layers; it writes no file",
}

BLANK = re.compile(r"""//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])+'""", re.S)
MAIN = re.compile(r"\bint\s+main\s*\(")
FIRST = re.compile(r"\{\s*(?:if\s*\(\s*!\s*)?std_streams_open\s*\(\s*\)")


def blanked(text):
    """text with comments and literals replaced by blanks, lines kept."""
    return BLANK.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def mains(text):
    """(line, starts right) of each main() definition in C++ text."""
    text = blanked(text)
    found = []
    for m in MAIN.finditer(text):
        depth, at = 0, m.end() - 1
        while at < len(text):
            depth += text[at] == "("
            depth -= text[at] == ")"
            at += 1
            if depth == 0:
                break
        rest = text[at:].lstrip()
        if not rest.startswith("{"):
            continue   # a declaration
        found.append((text.count("\n", 0, m.start()) + 1, bool(FIRST.match(rest))))
    return found


SELF_TEST = [
    ("int main(int argc, char **argv)\n{\n    if (!std_streams_open()) return 2;\n}\n", [True]),
    ("int main()\n{\n    std_streams_open();\n    return 0;\n}\n", [True]),
    ("int main(int argc, char **argv)\n{\n    signal(SIGPIPE, SIG_IGN);\n    std_streams_open();\n}\n", [False]),
    ("// int main() { std_streams_open(); }\nint main(void)\n{\n    return 0;\n}\n", [False]),
    ("int main(int, char **);\n", []),
    ('const char *s = "int main() {";\nstatic int main_loop(void) { return 0; }\n', []),
]


def self_test():
    problems = []
    for text, want in SELF_TEST:
        got = [ok for _, ok in mains(text)]
        if got != want:
            problems.append("self-test: %r gives %r, not %r" % (text, got, want))
    return problems


def check(root):
    problems, seen = [], set()
    for path in sources(root, skipped={".git"}):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            found = mains(f.read())
        if path in EXEMPT:
            seen.add(path)
            if not found or all(ok for _, ok in found):
                problems.append("%s: listed in EXEMPT (%s) but has no main() that goes without "
                                "std_streams_open()" % (path, EXEMPT[path]))
            continue
        for line, ok in found:
            if not ok:
                problems.append("%s:%d: main() does not call std_streams_open() first "
                                "(base/std_streams.h)" % (path, line))
    for path in sorted(set(EXEMPT) - seen):
        problems.append("%s: listed in EXEMPT but not found" % path)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if not args.root and not args.self_test:
        parser.error("--root or --self-test")
    problems = self_test()
    if args.root and not problems:
        problems = check(args.root)
    for p in problems:
        print(p)
    print("%d passed, %d failed" % (0 if problems else 1, 1 if problems else 0))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
