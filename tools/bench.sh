#!/bin/sh
# make bench: emulated frames per second of each measured cartridge on the
# native path and with --interp-only on this machine, and their ratio,
# printed as each cartridge finishes. Every figure is the fastest of ROUNDS
# interleaved runs, so that other work on the machine disturbs it less.
# Usage: tools/bench.sh BUILD_DIR [FRAMES].
# The cartridges: the port's own (GAME_ROM when the build was translated
# from one, else the fixture cartridge); with NES_TESTROMS set, also
# AccuracyCoin and nestest, each run by its own translated port as the test
# build makes them. With BENCH_OLD set to the bin folder of another build
# (an older binary kept aside), its binaries run interleaved with this
# build's and each line also gives the old figures and the speed-up. Last,
# the HD pack presenter's milliseconds per picture at scale 2 and 4, on one
# thread and on all.
set -eu
build=${1:-build}
frames=${2:-3000}
rounds=${ROUNDS:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${GAME_ROM:-}" ]; then
    rom=$(cd "$(dirname "$GAME_ROM")" && pwd)/$(basename "$GAME_ROM")
else
    rom=""
fi
roms_dir=""
if [ -n "${NES_TESTROMS:-}" ]; then
    roms_dir=$(cd "$NES_TESTROMS" && pwd)
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNES_TESTS=OFF "-DGAME_ROM=$rom" \
    "-DNES_TESTROMS_DIR=$roms_dir" >/dev/null
targets="nesostrel nesostrel-hdpack-bench"
if [ -n "$roms_dir" ]; then
    targets="$targets nesostrel-rom-accuracycoin nesostrel-rom-nestest"
fi
cmake --build "$build" --target $targets >/dev/null
[ -n "$rom" ] || rom="$build/generated/fixture.nes"
old=${BENCH_OLD:-}

# Seconds of one run: seconds BINARY IMAGE [OPTIONS...]
seconds() {
    exe=$1
    image=$2
    shift 2
    start=$(date +%s.%N)
    "$exe" "$image" --frames "$frames" "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}
least() {
    echo "$1 $2" | awk '{ print ($2 < $1) ? $2 : $1 }'
}

# One cartridge: bench NAME BINARY IMAGE
bench() {
    name=$1
    exe=$2
    image=$3
    n=999999; i=999999; on=999999; oi=999999
    have_old=0
    if [ -n "$old" ] && [ -x "$old/$(basename "$exe")" ]; then have_old=1; fi
    round=0
    while [ "$round" -lt "$rounds" ]; do
        n=$(least "$n" "$(seconds "$exe" "$image")")
        i=$(least "$i" "$(seconds "$exe" "$image" --interp-only)")
        if [ "$have_old" = 1 ]; then
            on=$(least "$on" "$(seconds "$old/$(basename "$exe")" "$image")")
            oi=$(least "$oi" "$(seconds "$old/$(basename "$exe")" "$image" --interp-only)")
        fi
        round=$((round + 1))
    done
    echo "$name $frames $i $n $have_old $oi $on" | awk '{
        i = $2 / $3; n = $2 / $4;
        printf "%-12s interp %7.1f fps  native %7.1f fps  ratio %5.2f x", $1, i, n, n / i;
        if ($5 == 1) {
            oi = $2 / $6; on = $2 / $7;
            printf "   | old: interp %7.1f  native %7.1f  ratio %5.2f | speed-up interp %4.2f x  native %4.2f x",
                   oi, on, on / oi, i / oi, n / on;
        }
        printf "\n" }'
}

echo "frames per second, fastest of $rounds interleaved runs of $frames frames"
bench port "$build/bin/nesostrel" "$rom"
if [ -n "$roms_dir" ]; then
    bench accuracycoin "$build/bin/nesostrel-rom-accuracycoin" "$roms_dir/accuracycoin/AccuracyCoin.nes"
    bench nestest "$build/bin/nesostrel-rom-nestest" "$roms_dir/nestest/nestest.nes"
fi

# The HD pack presenter: milliseconds per picture of the fixture cartridge's
# own pack made at scale 2 and 4, on one thread and on all (the default).
packs=$(mktemp -d)
for scale in 2 4; do
    python3 "$here/tests/fixture/hdpack/make_pack.py" "$scale" "$packs/$scale"
    "$build/bin/nesostrel-hdpack-bench" "$build/generated/fixture.nes" "$packs/$scale" 200 | grep '^hdpack '
done
rm -rf "$packs"
