#!/bin/sh
# The source tree's layout check: every C++ source of the tree, as the
# other checks find them (tools/check_writers.py --sources: build trees and
# what git ignores aside), as .clang-format lays it out.
# Usage: tools/check_format.sh [SOURCE_DIR [PYTHON]]; exits 1 naming the
# files that differ, 77 (skipped) without clang-format.
tools=$(cd "$(dirname "$0")" && pwd) || exit 2
root=${1:-$tools/..}
python=${2:-python3}
cd "$root" || exit 2
fmt=$(command -v clang-format || command -v clang-format-14) || { echo "clang-format not found"; exit 77; }
files=$("$python" "$tools/check_writers.py" --sources .) || exit 2
[ -n "$files" ] || { echo "no C++ sources under $root"; exit 2; }
set -f
IFS='
'
if ! out=$("$fmt" --dry-run --Werror $files 2>&1); then
    echo "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/not formatted: \1/p' | sort -u
    echo "lay them out with: clang-format -i FILE"
    exit 1
fi
