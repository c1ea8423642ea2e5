#!/bin/sh
# make run: build the port and run it. With GAME_ROM=path/to/image the port
# is translated from that image with game.toml; without it, from the
# project's fixture cartridge. Usage: tools/run-port.sh BUILD_DIR
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${GAME_ROM:-}" ]; then
    [ -f "$GAME_ROM" ] || { echo "GAME_ROM: no such file: $GAME_ROM" >&2; exit 2; }
    rom=$(cd "$(dirname "$GAME_ROM")" && pwd)/$(basename "$GAME_ROM")
    # An image the loader refuses fails here, named, before the build folder changes.
    /usr/bin/python3 "$here/tools/translate.py" --check --rom "$rom" || exit 2
else
    rom=""
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNES_TESTS=OFF "-DGAME_ROM=$rom" >/dev/null
cmake --build "$build" --target nesostrel
[ -n "$rom" ] || rom="$build/generated/fixture.nes"
# With a display the port opens its window; without one it runs ten seconds
# of play headless and leaves the last picture beside the build.
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$build/bin/nesostrel" "$rom"
fi
echo "no display (DISPLAY and WAYLAND_DISPLAY unset): running headless"
"$build/bin/nesostrel" "$rom" --frames 600 --screenshot "$build/port.png" --no-save
echo "picture after 600 frames: $build/port.png"
