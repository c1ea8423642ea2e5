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
# build's and each line also gives the old figures and the speed-up. Then
# a blank-frame cartridge (rendering never on) the same way; where valgrind
# is installed, the instructions a frame of the port and of the blank
# cartridge (callgrind, the runs of 60 and 300 frames told apart), and the
# instructions and system calls (strace, where installed) of a picture's
# writing and landing; a save
# state's size, a save, a load and rewind's history (moments kept, their
# reach, the captures' cost, a resume) without and with an HD pack; the
# CPU share of an idle launcher window (under Xvfb, from /proc, where Xvfb
# is installed); and
# last the HD pack presenter's milliseconds per picture at scale 2 and 4, on
# one thread and on all. With BENCH_OLD, each new figure beside the old
# one where the old build has the program that measures it.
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
targets="nesostrel nesostrel-interp nesostrel-hdpack-bench nesostrel-state-bench"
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

# A blank-frame cartridge: NROM whose program turns rendering and NMI off
# and loops; every frame of it is a blank one.
blank=$(mktemp -d)
python3 - "$blank/blank.nes" <<'PY'
import sys
prg = bytearray([0xEA]) * 16384
code = [0x78, 0xA9, 0x00, 0x8D, 0x00, 0x20, 0x8D, 0x01, 0x20, 0x4C, 0x09, 0xC0]   # SEI; $2000 = $2001 = 0; JMP *
prg[0:len(code)] = bytes(code)
prg[0x3FFA:0x4000] = bytes([0x00, 0xC0, 0x00, 0xC0, 0x00, 0xC0])
open(sys.argv[1], "wb").write(b"NES\x1a\x01\x01\x00\x00" + bytes(8) + prg + bytes(8192))
PY
bench blank "$build/bin/nesostrel-interp" "$blank/blank.nes"

# Instructions a frame: callgrind's counts of runs of 60 and 300 frames, the
# difference over the 240 frames between them (start-up left out).
instructions() {
    exe=$1
    shift
    a=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$exe" "$@" --frames 60 2>&1 >/dev/null |
        awk '/Collected :/ { print $NF }')
    b=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$exe" "$@" --frames 300 2>&1 >/dev/null |
        awk '/Collected :/ { print $NF }')
    echo "$a $b" | awk '{ if (NF == 2) printf "%.2fM", ($2 - $1) / 240 / 1e6; else printf "?" }'
}
instructions_line() {
    name=$1
    exe=$2
    shift 2
    new=$(instructions "$exe" "$@")
    line=$(printf "%-12s %s instructions a frame" "$name" "$new")
    if [ -n "$old" ] && [ -x "$old/$(basename "$exe")" ]; then
        line="$line   | old: $(instructions "$old/$(basename "$exe")" "$@")"
    fi
    echo "$line"
}
# What a picture costs beside its frame, its landing asked of the output
# rule included: runs of 20 and 60 frames of the blank cartridge with
# --screenshot --shot-every 1, less the same runs without pictures, over the
# 40 frames between them; in a folder and with a data folder of their own.
# shot_count EXE TOOL FRAMES [OPTIONS...]: callgrind's instructions or
# strace's system calls of one run.
shot_count() {
    exe=$1
    tool=$2
    n=$3
    shift 3
    rm -rf "$shots/run"
    mkdir -p "$shots/run" "$shots/data"
    if [ "$tool" = callgrind ]; then
        (cd "$shots/run" && NESOSTREL_DATA_DIR="$shots/data" valgrind --tool=callgrind --callgrind-out-file=/dev/null \
            "$exe" "$blank/blank.nes" --frames "$n" --no-save "$@" 2>&1 >/dev/null) | awk '/Collected :/ { print $NF }'
    else
        (cd "$shots/run" && NESOSTREL_DATA_DIR="$shots/data" strace -f -c -o "$shots/calls" \
            "$exe" "$blank/blank.nes" --frames "$n" --no-save "$@" >/dev/null 2>&1) || true
        awk '$NF == "total" { print $4 }' "$shots/calls"
    fi
}
# picture_cost EXE TOOL: the figure a picture.
picture_cost() {
    exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    a=$(shot_count "$exe" "$2" 20 --screenshot s.png --shot-every 1)
    b=$(shot_count "$exe" "$2" 60 --screenshot s.png --shot-every 1)
    c=$(shot_count "$exe" "$2" 20)
    d=$(shot_count "$exe" "$2" 60)
    echo "$a $b $c $d" | awk -v tool="$2" '{
        if (NF != 4) { printf "?"; exit }
        x = (($2 - $1) - ($4 - $3)) / 40;
        if (tool == "callgrind") printf "%.3fM instructions", x / 1e6; else printf "%.0f system calls", x }'
}
picture_line() {
    exe=$1
    line="picture      $(picture_cost "$exe" callgrind)"
    if command -v strace >/dev/null 2>&1; then line="$line, $(picture_cost "$exe" strace)"; fi
    line="$line a picture (--screenshot --shot-every 1)"
    if [ -n "$old" ] && [ -x "$old/$(basename "$exe")" ]; then
        line="$line   | old: $(picture_cost "$old/$(basename "$exe")" callgrind)"
        if command -v strace >/dev/null 2>&1; then line="$line, $(picture_cost "$old/$(basename "$exe")" strace)"; fi
    fi
    echo "$line"
}
if command -v valgrind >/dev/null 2>&1; then
    instructions_line port "$build/bin/nesostrel" "$rom"
    instructions_line port-interp "$build/bin/nesostrel" "$rom" --interp-only
    instructions_line blank "$build/bin/nesostrel-interp" "$blank/blank.nes"
    shots=$(mktemp -d)
    picture_line "$build/bin/nesostrel-interp"
    rm -rf "$shots"
fi
rm -rf "$blank"

# Save states and rewind: a state's size, a save, a load, and rewind's
# history at the defaults (the bytes a moment takes, the moments kept and
# their reach, what the captures add to a frame, a resume from the oldest),
# for the port's cartridge, then for the fixture cartridge without and with
# its HD pack, whose capture records make a state ten times larger.
"$build/bin/nesostrel-state-bench" "$rom" | sed 's/^/new /'
if [ -n "$old" ] && [ -x "$old/nesostrel-state-bench" ]; then
    "$old/nesostrel-state-bench" "$rom" | sed 's/^/old /'
fi
packs=$(mktemp -d)
python3 "$here/tests/fixture/hdpack/make_pack.py" 2 "$packs/state"
"$build/bin/nesostrel-state-bench" "$build/generated/fixture.nes" 1200 | sed 's/^/fixture /'
"$build/bin/nesostrel-state-bench" "$build/generated/fixture.nes" 1200 "$packs/state" | grep -v '^\[HDPack\]' |
    sed 's/^/fixture /'
rm -rf "$packs"

# The launcher window left idle: its share of a core over five seconds,
# from the process's CPU time in /proc, after seven seconds to start and
# settle.
idle_share() {
    exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    image=$(cd "$(dirname "$rom")" && pwd)/$(basename "$rom")
    home=$(mktemp -d)
    (cd "$home" && HOME="$home" XDG_CONFIG_HOME="$home" NESOSTREL_DATA_DIR="$home" SDL_AUDIODRIVER=dummy \
        LIBGL_ALWAYS_SOFTWARE=1 exec "$exe" "$image" >/dev/null 2>&1) &
    pid=$!
    sleep 7
    ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0; }
    t0=$(ticks)
    sleep 5
    t1=$(ticks)
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$home"
    echo "$t0 $t1 $(getconf CLK_TCK)" | awk '{ printf "%.1f %%", ($2 - $1) * 100 / $3 / 5 }'
}
if command -v Xvfb >/dev/null 2>&1; then
    display=""
    for n in $(seq 150 250); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
    done
    if [ -n "$display" ]; then
        Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb=$!
        waited=0
        while [ ! -e "/tmp/.X11-unix/X${display#:}" ] && [ "$waited" -lt 20 ]; do
            sleep 0.5
            waited=$((waited + 1))
        done
        sleep 1
        line="launcher idle: $(DISPLAY=$display idle_share "$build/bin/nesostrel") of a core"
        if [ -n "$old" ] && [ -x "$old/nesostrel" ]; then
            line="$line   | old: $(DISPLAY=$display idle_share "$old/nesostrel")"
        fi
        echo "$line"
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
fi

# The HD pack presenter: milliseconds per picture of the fixture cartridge's
# own pack made at scale 2 and 4, on one thread and on all (the default).
packs=$(mktemp -d)
for scale in 2 4; do
    python3 "$here/tests/fixture/hdpack/make_pack.py" "$scale" "$packs/$scale"
    "$build/bin/nesostrel-hdpack-bench" "$build/generated/fixture.nes" "$packs/$scale" 200 | grep '^hdpack '
done
rm -rf "$packs"
