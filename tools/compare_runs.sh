#!/bin/sh
# Whole runs of two builds side by side: every test cartridge under
# NES_TESTROMS that runs headless, and the register-change cartridge
# (tests/fixture/ppu_cart.s, assembled here with ca65 and ld65), at
# power-on alignments 0-3 and as PAL, on the interpreter (hash lines,
# sound and a picture every 30 frames), and
# the same without the hash (the quiet paths it turns off); then the port's
# own cartridge natively and on the interpreter, and the per-cartridge
# ports natively, with and without the hash. Prints one line per run that differs and a count at the end; exit
# status 1 when any differs.
# Usage: NES_TESTROMS=DIR tools/compare_runs.sh OLD_BIN NEW_BIN [FRAMES]
# (OLD_BIN and NEW_BIN: the bin folders of two Release builds.) The old
# build's outputs are kept in $CACHE (default /tmp/compare-runs-old) and
# reused while its binaries are older than them and the run list and
# frame count are the same. JOBS runs at once
# (default 3). ONLY_OLD=1: only make the old build's outputs. FIXTURE: the
# port's cartridge (default: the new build's generated one).
set -eu

# One run: --one BIN_DIR OUT_DIR NAME EXE IMAGE [OPTIONS...]; leaves the
# hash, sound and pictures in OUT_DIR/NAME.
if [ "${1:-}" = --one ]; then
    shift
    dir=$1 out=$2 name=$3 exe=$4 image=$5
    shift 5
    # Each run keeps its battery and disk saves in a folder of its own, so
    # that no run starts from another's save and the order of runs counts
    # for nothing.
    rm -rf "$out/$name"
    mkdir -p "$out/$name/data"
    hash="--hash-out $out/$name/hash"
    case "$name" in *nohash*) hash="" ;; esac
    # shellcheck disable=SC2086
    NESOSTREL_DATA_DIR="$out/$name/data" "$dir/$exe" "$image" --frames "$FRAMES" $hash --wav-out "$out/$name/wav" \
        --screenshot "$out/$name/shot.png" --shot-every 30 "$@" >"$out/$name/stdout" 2>&1 || true
    exit 0
fi
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
only_old=${ONLY_OLD:-0}
frames=${3:-300}
jobs=${JOBS:-3}
roms=$(cd "${NES_TESTROMS:?set NES_TESTROMS}" && pwd)
cache=${CACHE:-/tmp/compare-runs-old}
work=$(mktemp -d)
mkdir -p "$cache"
src=$(cd "$(dirname "$0")/.." && pwd)
ca65 -o "$work/ppu_cart.o" "$src/tests/fixture/ppu_cart.s"
ld65 -C "$src/tests/fixture/ppu_cart.cfg" -o "$work/ppu_cart.nes" "$work/ppu_cart.o"

# The run list: NAME EXE IMAGE OPTIONS, one a line. The register-change
# cartridge is named by its image's checksum, so a changed one is run anew.
list=$work/list
: >"$list"
cart=$cache/ppu_cart-$(cksum <"$work/ppu_cart.nes" | cut -d' ' -f1).nes
{ find "$roms" -name '*.nes' | sort; echo "$cart"; } | while read -r rom; do
    case "$rom" in
    "$cart") base=$(basename "$cart" .nes) ;;
    *) base=$(echo "${rom#"$roms"/}" | tr '/ ' '__') ;;
    esac
    for align in 0 1 2 3; do
        echo "$base-a$align nesostrel-interp $rom --align $align" >>"$list"
    done
    echo "$base-pal nesostrel-interp $rom --region pal" >>"$list"
    echo "$base-a0-nohash nesostrel-interp $rom --align 0" >>"$list"
done
fixture=${FIXTURE:-$new/../generated/fixture.nes}
for mode in "" "--interp-only"; do
    tag=${mode:+-interp}
    echo "port$tag nesostrel $fixture $mode" >>"$list"
    echo "port$tag-nohash nesostrel $fixture $mode" >>"$list"
done
for port in accuracycoin/AccuracyCoin.nes nestest/nestest.nes; do
    exe=nesostrel-rom-$(basename "$(dirname "$port")")
    [ -x "$new/$exe" ] && [ -x "$old/$exe" ] || continue
    echo "$exe $exe $roms/$port" >>"$list"
    echo "$exe-nohash $exe $roms/$port" >>"$list"
done

stamp=$cache/.stamp
fresh=1
[ -e "$stamp" ] && [ -z "$(find "$old" -newer "$stamp" -type f | head -1)" ] || fresh=0
if [ "$fresh" = 0 ] || [ "$(cat "$cache/.frames" 2>/dev/null)" != "$frames" ] ||
    ! cmp -s "$list" "$cache/.list"; then
    rm -rf "${cache:?}"/* "$stamp"
    echo "$frames" >"$cache/.frames"
    cp "$list" "$cache/.list"
    fresh=0
fi
cp "$work/ppu_cart.nes" "$cart"

export FRAMES=$frames
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
runs() {
    while read -r line; do echo "$1 $2 $line"; done <"$list" | xargs -P "$jobs" -L 1 sh "$self" --one
}
if [ "$fresh" = 0 ]; then
    runs "$old" "$cache"
    touch "$stamp"
fi
if [ "$only_old" = 1 ]; then rm -rf "$work"; exit 0; fi
runs "$new" "$work/new"

differ=0
total=0
while read -r name _; do
    total=$((total + 1))
    if ! diff -r -x stdout "$cache/$name" "$work/new/$name" >/dev/null 2>&1; then
        echo "DIFFERS: $name"
        differ=$((differ + 1))
    fi
done <"$list"
echo "$total runs compared, $differ differ"
rm -rf "$work"
[ "$differ" = 0 ]
