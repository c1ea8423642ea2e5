#!/usr/bin/env python3
"""Holds every folder to its place in the layers the build declares.

Each layer is one folder of the source tree, the layers it may use (its own
dependencies and theirs, down to the bottom) and the object files the build
made from it. The check fails, naming file and line or object and symbol, when

  - a file includes "<folder>/..." of a layer that is not its own or below it
    (a layer may name one header of a layer above as its contract: the
    machine reads each program's translated unit through translated/views.h);
  - an object uses a symbol that only a layer above or beside it defines
    (a contract header's names excepted);
  - an object defines a weak symbol of its own or refers to one weakly (the
    weak copies of inline functions and templates are not counted);
  - a test in tests/<folder>/ includes a layer its test program does not link;
  - a folder of tests/ holds test programs (test_*.cpp) but is given to the
    check as no layer's test folder.

Usage:
  check_layers.py --root DIR
      --layer NAME:DEPS:OBJECTS     (DEPS, OBJECTS: comma-separated, may be empty)
      [--contract NAME=HEADER] [--test-folder FOLDER=LAYER]
"""
import argparse
import os
import re
import subprocess
import sys

from check_writers import sources

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/([^"]+)"')


def closure(layers, name):
    seen, todo = [], [name]
    while todo:
        layer = todo.pop()
        if layer not in seen:
            seen.append(layer)
            todo.extend(layers[layer]["deps"])
    return set(seen)


def source_files(root, tree, folder):
    """The paths of the C++ sources in folder (relative to root), of the
    tree's sources (tools/check_writers.py's: build trees and what git
    ignores aside)."""
    return [os.path.join(root, p) for p in tree if p.startswith(folder + "/")]


def check_includes(path, root, allowed, contract, layer_names, problems, what):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m or m.group(1) not in layer_names:
                continue
            header = m.group(1) + "/" + m.group(2)
            if m.group(1) in allowed or header in contract:
                continue
            rel = os.path.relpath(path, root)
            problems.append(f"{rel}:{number}: {what} includes \"{header}\" from a layer above or beside it")


def read_symbols(objects):
    """(defined, undefined, weak) per object: sets of symbol names; weak holds
    (name, 'defined'|'referenced') for explicit weak symbols."""
    result = {}
    if not objects:
        return result
    out = subprocess.run(["readelf", "-gsW"] + objects, capture_output=True, text=True, check=True).stdout
    current = objects[0] if len(objects) == 1 else None
    grouped = set()
    in_group = False
    for line in out.splitlines():
        if line.startswith("File: "):
            current = line[6:].strip()
            grouped = set()
            continue
        if current is None:
            continue
        entry = result.setdefault(current, (set(), set(), set()))
        if line.startswith("COMDAT group section"):
            in_group = True
            continue
        if in_group:
            m = re.match(r"^\s+\[\s*(\d+)\]", line)
            if m:
                grouped.add(m.group(1))
                continue
            if not line.strip() or "[Index]" in line:
                continue
            in_group = False
        parts = line.split()
        if len(parts) < 8 or not parts[0].endswith(":") or not parts[0][:-1].isdigit():
            continue
        _, _, _, kind, bind, _, ndx, name = parts[:8]
        if bind not in ("GLOBAL", "WEAK") or kind == "FILE" or not name:
            continue
        name = name.split("@")[0]
        if ndx == "UND":
            entry[1].add(name)
            if bind == "WEAK" and not name.startswith(("__", "_ITM_", "pthread_")):
                entry[2].add((name, "referenced"))
        else:
            entry[0].add(name)
            if bind == "WEAK" and ndx not in grouped and ndx != "COM":
                entry[2].add((name, "defined"))
    return result


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout.split("\n")
    return dict(zip(names, out))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--layer", action="append", default=[], metavar="NAME:DEPS:OBJECTS")
    ap.add_argument("--contract", action="append", default=[])
    ap.add_argument("--test-folder", action="append", default=[])
    args = ap.parse_args()

    layers = {}
    for item in args.layer:
        name, deps, objects = item.split(":", 2)
        split = lambda text: [x for x in re.split(r"[,;]", text) if x]
        layers[name] = {"deps": split(deps), "objects": split(objects)}
    for name in layers:
        for dep in layers[name]["deps"]:
            if dep not in layers:
                sys.exit(f"check_layers: layer {name} depends on unknown layer {dep}")
    contracts = {}
    for item in args.contract:
        name, header = item.split("=", 1)
        contracts.setdefault(name, set()).add(header)
    names = set(layers)
    problems = []

    # Includes, in each layer's folder and in the tests of each folder.
    tree = list(sources(args.root, skipped={".git"}))
    for name in layers:
        allowed = closure(layers, name)
        for path in source_files(args.root, tree, name):
            check_includes(path, args.root, allowed, contracts.get(name, set()), names, problems, name)
    test_folders = set()
    for item in args.test_folder:
        folder, layer = item.split("=", 1)
        test_folders.add(folder)
        allowed = closure(layers, layer) | {"tests"}
        for path in source_files(args.root, tree, "tests/" + folder):
            check_includes(path, args.root, allowed, set(), names, problems, f"a test of {layer}")
    tests_root = os.path.join(args.root, "tests")
    for folder in sorted(os.listdir(tests_root)) if os.path.isdir(tests_root) else []:
        path = os.path.join(tests_root, folder)
        if folder in test_folders or not os.path.isdir(path):
            continue
        if any(f.startswith("test_") and f.endswith(".cpp") for f in os.listdir(path)):
            problems.append(f"tests/{folder}: holds test programs but is no layer's test folder")

    # Symbols: who defines what, then every use and every weak symbol.
    symbols = {name: read_symbols(layers[name]["objects"]) for name in layers}
    defined_by = {}
    for name, objects in symbols.items():
        for defined, _, _ in objects.values():
            for s in defined:
                defined_by.setdefault(s, set()).add(name)
    contract_words = {}
    for name, headers in contracts.items():
        words = set()
        for header in headers:
            with open(os.path.join(args.root, header), encoding="utf-8") as f:
                words |= set(re.findall(r"[A-Za-z_]\w*", f.read()))
        contract_words[name] = words
    found = []
    for name, objects in symbols.items():
        allowed = closure(layers, name)
        own = set()
        for defined, _, _ in objects.values():
            own |= defined
        for obj, (defined, undefined, weak) in sorted(objects.items()):
            for s in sorted(undefined - own):
                owners = defined_by.get(s)
                if not owners or owners & allowed:
                    continue
                found.append((name, obj, s, "uses", sorted(owners)))
            for s, how in sorted(weak):
                found.append((name, obj, s, "weak " + how, []))
    pretty = demangle(sorted({f[2] for f in found}))
    for name, obj, s, how, owners in found:
        plain = pretty.get(s, s)
        base = re.sub(r"\(.*", "", plain).split("::")[-1]
        obj_name = os.path.basename(obj)
        if how == "uses":
            headers = contracts.get(name, set())
            if base in contract_words.get(name, set()) and all(
                    any(h.startswith(layer + "/") for h in headers) for layer in owners):
                continue
            text = f"{name}: {obj_name} uses {plain}, defined only in {', '.join(owners)} (above or beside it)"
        else:
            text = f"{name}: {obj_name}: {how} symbol {plain}"
        problems.append(text)

    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} problem(s)")
        return 1
    print(f"check_layers: {len(layers)} layers in order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
