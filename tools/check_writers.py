#!/usr/bin/env python3
"""Names the only code that writes files.

A file a user names (on the command line, in an environment variable, a
setting or a control-server command) is written through the output rule's
door (host/output_rule.h: host_output_open, host_output_finish,
host_output_whole), which asks where the file lands before it replaces
anything; the program's own files in the layers beneath the host go
through base/own_write.h, which asks the rule the host installs. Every other call that writes a file is listed in WRITERS below,
once, with why it may: the program's own files, the writers beneath the
door, and what a layer below the rule keeps. The check fails, naming file
and line, on a call that writes a file and is not listed there, and on a
row of WRITERS that no longer matches a call, so that a new writer going
around the door stops the build's tests.

Usage: check_writers.py --root DIR
"""
import argparse
import os
import re
import sys

# The calls that write a file: what is matched, by a name said in messages.
CALLS = {
    "save_atomic": re.compile(r"\bsave_atomic\s*\("),
    "save_atomic_checked": re.compile(r"\bsave_atomic_checked\s*\("),
    "save_atomic_begin": re.compile(r"\bsave_atomic_begin\s*\("),
    "user_file_write": re.compile(r"\buser_file_write\s*\("),
    "user_file_open_output": re.compile(r"\buser_file_open_output\s*\("),
    "rur_write_png": re.compile(r"\b(rur_write_png|rur_write_png_file|png_write_rgb)\s*\("),
    "fopen for writing": re.compile(r"\b(fopen|freopen|fdopen)\s*\(.*\"[wa+]|\"r\+"),
    "open for writing": re.compile(r"\bO_(WRONLY|RDWR|CREAT)\b"),
    "creat": re.compile(r"\bcreat\s*\("),
    "ofstream": re.compile(r"\b(std::)?(o|)fstream\b"),
}

# (file, call): how many such calls the file makes, and why it may write
# there. Each row names one file's calls of one kind; the door itself is
# the first.
WRITERS = {
    ("host/output_rule.cpp", "save_atomic_begin"): (1, "the door: opens every output a user names"),
    ("host/output_rule.cpp", "save_atomic_checked"): (1, "the door: writes an output a user names whole"),
    ("base/save_atomic.cpp", "save_atomic"): (1, "the atomic writer itself, beneath the door"),
    ("base/save_atomic.cpp", "save_atomic_checked"): (2, "the atomic writer itself, beneath the door"),
    ("base/save_atomic.cpp", "save_atomic_begin"): (1, "the atomic writer itself, beneath the door"),
    ("base/save_atomic.cpp", "open for writing"): (1, "the atomic writer's temporary, beneath the door"),
    ("base/save_atomic.cpp", "fopen for writing"): (2, "the atomic writer's stream on its temporary"),
    ("base/save_atomic.cpp", "user_file_open_output"): (1, "the atomic writer: a FIFO or device written directly"),
    ("base/own_write.cpp", "save_atomic_checked"): (1, "the door of the program's own files: asks the installed rule"),
    ("base/user_file.cpp", "save_atomic"): (1, "user_file_write: the program's own files, replaced whole"),
    ("base/user_file.cpp", "user_file_write"): (1, "its definition"),
    ("base/user_file.cpp", "user_file_open_output"): (1, "its definition"),
    ("base/user_file.cpp", "open for writing"): (1, "user_file_open_output: a FIFO or device, beneath the door"),
    ("base/png.cpp", "save_atomic_begin"): (1, "rur_write_png: pictures of the program's own"),
    ("base/png.cpp", "rur_write_png"): (3, "its definition"),
    ("host/run_files.cpp", "open for writing"): (3, "the probe: opens without truncating, or makes and removes a file"),
    ("host/diagnostics.cpp", "open for writing"): (1, "the program's own log, a new name in its log folder"),
    ("host/diagnostics.cpp", "fopen for writing"): (1, "the stream of that log"),
    ("host/state_file.cpp", "save_atomic"): (1, "the window's save-state slots in the state folder"),
    ("machine/capture_log.cpp", "save_atomic"): (1, "the capture log's writer when the host installs none (tests)"),
    ("frontend/config_ini.cpp", "user_file_write"): (1, "config.ini, the program's own settings file"),
    ("frontend/window_picture.cpp", "save_atomic_begin"): (1, "F12 pictures: new names in the data folder's screenshots"),
    ("mods/chr_png.cpp", "user_file_write"): (1, "a mod's picture cache in the catalogue"),
    ("mods/chr_png.cpp", "rur_write_png"): (1, "a mod's tile sheet written by the mod tools into its package"),
    ("mods/mod_install.cpp", "fopen for writing"): (1, "a package's files unpacked into the catalogue"),
}

LAYERS = ["app", "base", "frontend", "host", "launcher", "launcher_ui", "machine", "mods", "translated", "ui_base"]


def code_lines(path):
    """(number, line) of path with comments blanked."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    for number, line in enumerate(text.split("\n"), 1):
        yield number, re.sub(r"//.*", "", line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    found, problems = {}, []
    for layer in LAYERS:
        for base, _, files in os.walk(os.path.join(args.root, layer)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(base, name)
                rel = os.path.relpath(path, args.root)
                for number, line in code_lines(path):
                    for call, pattern in CALLS.items():
                        if not pattern.search(line) or (name.endswith(".h") and re.search(r"^\s*\w.*\);\s*$", line)):
                            continue
                        found[(rel, call)] = found.get((rel, call), 0) + 1
                        if (rel, call) not in WRITERS or found[(rel, call)] > WRITERS[(rel, call)][0]:
                            problems.append(f"{rel}:{number}: {call} writes a file around the output rule's door "
                                            "(host/output_rule.h); use the door, or list the writer in "
                                            "tools/check_writers.py with why")
    for (rel, call), (count, why) in WRITERS.items():
        if found.get((rel, call), 0) < count:
            problems.append(f"{rel}: listed as {count} writer(s) ({call}: {why}) but makes "
                            f"{found.get((rel, call), 0)} such call(s)")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
