#!/bin/sh
# make bench: emulated frames per second of the port on the native path and
# with --interp-only on this machine (the fastest of three interleaved runs
# of each), and their ratio.
# Usage: tools/bench.sh BUILD_DIR [FRAMES]. The cartridge is GAME_ROM when
# the build was translated from one, else the fixture cartridge.
set -eu
build=${1:-build}
frames=${2:-3000}
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${GAME_ROM:-}" ]; then
    rom=$(cd "$(dirname "$GAME_ROM")" && pwd)/$(basename "$GAME_ROM")
else
    rom=""
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNES_TESTS=OFF "-DGAME_ROM=$rom" >/dev/null
cmake --build "$build" --target nesostrel >/dev/null
[ -n "$rom" ] || rom="$build/generated/fixture.nes"
seconds() {
    start=$(date +%s.%N)
    "$build/bin/nesostrel" "$rom" --frames "$frames" "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}
# Three runs of each, interleaved; the fastest of each counts, so that other
# work on the machine disturbs the figures less.
native=999999
interp=999999
for round in 1 2 3; do
    t=$(seconds)
    native=$(echo "$native $t" | awk '{ print ($2 < $1) ? $2 : $1 }')
    t=$(seconds --interp-only)
    interp=$(echo "$interp $t" | awk '{ print ($2 < $1) ? $2 : $1 }')
done
echo "$frames $native $interp" | awk '{
    n = $1 / $2; i = $1 / $3;
    printf "native:      %8.1f frames/s (%d frames in %.2f s)\n", n, $1, $2;
    printf "interp-only: %8.1f frames/s (%d frames in %.2f s)\n", i, $1, $3;
    printf "ratio:       %8.2f x\n", n / i }'
