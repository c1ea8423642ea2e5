#!/bin/sh
# The source tree's layout check: every C++ file as .clang-format lays it
# out. Usage: tools/check_format.sh [SOURCE_DIR]; exits 1 naming the files
# that differ, 77 (skipped) without clang-format.
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
fmt=$(command -v clang-format || command -v clang-format-14) || { echo "clang-format not found"; exit 77; }
files=$(find app base machine translated host mods frontend launcher launcher_ui tests tools \
             -name '*.cpp' -o -name '*.h' | sort)
if ! out=$("$fmt" --dry-run --Werror $files 2>&1); then
    echo "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/not formatted: \1/p' | sort -u
    echo "lay them out with: clang-format -i FILE"
    exit 1
fi
