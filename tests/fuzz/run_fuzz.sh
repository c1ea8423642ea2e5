#!/usr/bin/env bash
# Builds the loader fuzz targets with clang and runs each for a bounded time:
# the cartridge loader from a few written images, the HD pack loader and the
# save-state loader from seeds the targets write themselves.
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

rm -rf "$out/corpus-state" && mkdir -p "$out/corpus-state" || exit 1
NES_STATE_SEEDS="$out/corpus-state" "$out/build/fuzz_state_load" -runs=0 "$out/corpus-state" >/dev/null 2>&1 || exit 1
ls "$out/corpus-state"/* >/dev/null 2>&1 || { echo "no save-state seeds were written"; exit 1; }
exec "$out/build/fuzz_state_load" "${common[@]}" -max_len=400000 "$out/corpus-state"
