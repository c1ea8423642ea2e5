#!/usr/bin/env bash
# Builds the loader fuzz targets with clang and runs each for a bounded time:
# the cartridge loader from a few written images, the HD pack loader and the
# save-state loader and the launcher's patch appliers from seeds the targets
# write themselves, the package archive reader from archives made by Python's zipfile and the zip program.
# Usage: run_fuzz.sh CLANGXX SOURCE_DIR BUILD_DIR SECONDS
# Exit 77 (skipped) when clang cannot build a libFuzzer program here.
set -u
clangxx="$1"; src="$2"; out="$3"; seconds="$4"
mkdir -p "$out" || exit 1
probe="$out/probe.cpp"
printf '#include <cstdint>\n#include <cstddef>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n' > "$probe"
if ! "$clangxx" -fsanitize=fuzzer,address "$probe" -o "$out/probe" >/dev/null 2>&1; then
    echo "clang cannot build libFuzzer programs here: fuzz test skipped"
    exit 77
fi
cmake -S "$src/tests/fuzz" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_COMPILER="$clangxx" >/dev/null || exit 1
cmake --build "$out/build" -j 2 >/dev/null || { cmake --build "$out/build" -j 1; exit 1; }
cd "$out" || exit 1
common=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1)

rm -rf "$out/corpus-ines" && mkdir -p "$out/corpus-ines" || exit 1
"$out/build/make_seeds" "$out/corpus-ines" || exit 1
"$out/build/fuzz_load_ines" "${common[@]}" -max_len=70000 -dict="$src/tests/fuzz/ines.dict" \
    "$out/corpus-ines" || exit 1

rm -rf "$out/corpus-hdpack" && mkdir -p "$out/corpus-hdpack" || exit 1
NES_HDPACK_SEEDS="$out/corpus-hdpack" "$out/build/fuzz_hdpack_load" -runs=0 "$out/corpus-hdpack" >/dev/null 2>&1 || exit 1
ls "$out/corpus-hdpack"/* >/dev/null 2>&1 || { echo "no HD pack seeds were written"; exit 1; }
"$out/build/fuzz_hdpack_load" "${common[@]}" -max_len=20000 -close_fd_mask=3 -dict="$src/tests/fuzz/hdpack.dict" \
    "$out/corpus-hdpack" || exit 1

# Package archives: real archives written by Python's zipfile (stored and
# deflated) and by the zip program when it is there.
rm -rf "$out/corpus-zip" && mkdir -p "$out/corpus-zip" || exit 1
/usr/bin/python3 - "$out/corpus-zip" <<'PY' || exit 1
import sys, zipfile, zlib
d = sys.argv[1]
manifest = b'format_version = 1\nid = "pkg"\nversion = "1"\nname = "P"\n'
for n, method in enumerate((zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile('%s/archive-%d.zazire' % (d, n), 'w', method) as z:
        z.writestr('manifest.toml', manifest)
        z.writestr('pack/', b'')
        z.writestr('pack/hires.txt', b'<ver>100\n' * 40)
        z.writestr('pack/tiles.bin', bytes(range(256)) * 8)
for level in (1, 9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    data = manifest * 20
    open('%s/raw-%d' % (d, level), 'wb').write(len(data).to_bytes(2, 'little') + c.compress(data) + c.flush())
PY
if command -v zip >/dev/null; then
    (cd "$src/tests/fuzz" && zip -q -X "$out/corpus-zip/zip-program.zazire" CMakeLists.txt ines.dict) || exit 1
fi
"$out/build/fuzz_zip" "${common[@]}" -max_len=20000 "$out/corpus-zip" || exit 1

# The launcher's patch appliers (IPS, IPS32, BPS) from seeds the target writes.
rm -rf "$out/corpus-patch" && mkdir -p "$out/corpus-patch" || exit 1
NES_PATCH_SEEDS="$out/corpus-patch" "$out/build/fuzz_patch_apply" -runs=0 "$out/corpus-patch" >/dev/null 2>&1 || exit 1
ls "$out/corpus-patch"/* >/dev/null 2>&1 || { echo "no patch seeds were written"; exit 1; }
"$out/build/fuzz_patch_apply" "${common[@]}" -max_len=4096 "$out/corpus-patch" || exit 1

rm -rf "$out/corpus-state" && mkdir -p "$out/corpus-state" || exit 1
NES_STATE_SEEDS="$out/corpus-state" "$out/build/fuzz_state_load" -runs=0 "$out/corpus-state" >/dev/null 2>&1 || exit 1
ls "$out/corpus-state"/* >/dev/null 2>&1 || { echo "no save-state seeds were written"; exit 1; }
exec "$out/build/fuzz_state_load" "${common[@]}" -max_len=400000 "$out/corpus-state"
