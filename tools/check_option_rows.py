#!/usr/bin/env python3
"""Holds the command line's option table to the kinds of its outputs.

A row of OPTIONS (host/cmdline.cpp) that writes a file says which kind of
output it is, a HostOutputKind, and only such a row can store a path the
run writes (a HostOutputPath). The check compiles host/cmdline.cpp with
one more row for each form of ROWS (and, where the form has one, one more
field of HostRunOptions in host/cmdline.h): an accepted form must compile,
and a refused one must fail to, with an error at the row or naming it.

Usage: check_option_rows.py --compiler CXX --root DIR
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# The line the rows are added after, and the option they name (the
# compiler names it where the table's build refuses a row); the line of
# host/cmdline.h a form's field is added after.
TABLE = "static constexpr CmdOption OPTIONS[] = {"
NAME = "--probe-out"
FIELDS = "struct HostRunOptions {"

# (row, compiles[, field]): a row added to the table, whether the build
# takes it, and a field of HostRunOptions added with it.
ROWS = [
    ('{"--probe-out", 1, 0, output(HOST_OUTPUT_PLAIN), into<&Opts::hash_out>, nullptr, nullptr},', True),
    ('{"--probe-out", 1, 0, own(take_save_state, "%s\\n", 0, HOST_OUTPUT_STATE), nullptr, nullptr, nullptr},', True),
    # A path the run writes, stored by a row without its kind.
    ('{"--probe-out", 1, 0, TEXT, into<&Opts::hash_out>, nullptr, nullptr},', False),
    ('{"--probe-out", 1, 0, TEXT, [](Opts *o, const CmdArg &a) { o->hash_out = {a.text}; }, nullptr, nullptr},',
     False),
    ('{"--probe-out", 1, 0, TEXT, [](Opts *o, const CmdArg &a) { o->hash_out = HostOutputPath(); }, nullptr, '
     'nullptr},', True),
    ('{"--probe-out", 1, 0, NONE, [](Opts *o, const CmdArg &) { o->screenshot = {"shot.png"}; }, nullptr, nullptr},',
     False),
    # A kind that is no HostOutputKind.
    ('{"--probe-out", 1, 0, output(1), into<&Opts::hash_out>, nullptr, nullptr},', False),
    ('{"--probe-out", 1, 0, output(-1), into<&Opts::hash_out>, nullptr, nullptr},', False),
    ('{"--probe-out", 1, 0, own(take_save_state, "%s\\n", 0, 1), nullptr, nullptr, nullptr},', False),
    # A kind in the place of the longest value, which would leave the row without one.
    ('{"--probe-out", 1, 0, own(take_save_state, "%s\\n", HOST_OUTPUT_STATE), nullptr, nullptr, nullptr},', False),
    # A kind whose path is stored nowhere the run's outputs are read from.
    ('{"--probe-out", 1, 0, output(HOST_OUTPUT_PLAIN), into<&Opts::input_file>, nullptr, nullptr},', False),
    ('{"--probe-out", 1, 0, output(HOST_OUTPUT_PLAIN), nullptr, nullptr, nullptr},', False),
    # A path the run writes kept as plain text, as --input keeps the file it
    # reads: no kind goes with it to the writer.
    ('{"--probe-out", 1, HEADLESS, TEXT, into<&Opts::probe_out>, nullptr, nullptr},', False,
     "const char *probe_out;"),
    # The same field as a path the run writes.
    ('{"--probe-out", 1, HEADLESS, output(HOST_OUTPUT_PLAIN), into<&Opts::probe_out>, nullptr, nullptr},', True,
     "HostOutputPath probe_out;"),
]


def compiles(compiler, root, source, header, row, field):
    """(whether source with row, and header with field unless it is None,
    compiles, the row's line, the compiler's messages)."""
    lines = source.split("\n")
    at = lines.index(TABLE) + 1
    lines.insert(at, "    " + row)
    with tempfile.TemporaryDirectory() as folder:
        probe = os.path.join(folder, "cmdline.cpp")
        with open(probe, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        if field is not None:
            # Found before the tree's header by every file that includes it.
            fields = header.split("\n")
            fields.insert(fields.index(FIELDS) + 1, "    " + field)
            os.mkdir(os.path.join(folder, "host"))
            with open(os.path.join(folder, "host", "cmdline.h"), "w", encoding="utf-8") as f:
                f.write("\n".join(fields))
        run = subprocess.run([compiler, "-std=c++20", "-fsyntax-only", "-I", folder, "-I", root, probe],
                             capture_output=True, text=True)
        messages = run.stderr.replace(probe, "cmdline.cpp")
    return run.returncode == 0, at + 1, messages


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    with open(os.path.join(args.root, "host", "cmdline.cpp"), encoding="utf-8") as f:
        source = f.read()
    with open(os.path.join(args.root, "host", "cmdline.h"), encoding="utf-8") as f:
        header = f.read()
    if TABLE not in source.split("\n"):
        print(f"host/cmdline.cpp: no line {TABLE!r} to add rows after")
        return 1
    if FIELDS not in header.split("\n"):
        print(f"host/cmdline.h: no line {FIELDS!r} to add fields after")
        return 1
    problems = []
    for row, accepted, *field in ROWS:
        ok, line, messages = compiles(args.compiler, args.root, source, header, row, field[0] if field else None)
        if accepted and not ok:
            problems.append(f"{row}\n  should compile, but:\n{messages}")
        elif not accepted and ok:
            problems.append(f"{row}\n  compiles: a row that writes a file without its HostOutputKind")
        elif not accepted and not re.search(rf"cmdline\.cpp:{line}:\d+: error|{NAME}", messages):
            problems.append(f"{row}\n  is refused, but not for the row (line {line}):\n{messages}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
