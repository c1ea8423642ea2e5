#!/usr/bin/env bash
# Builds the loader fuzz target with clang and runs it for a bounded time.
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
rm -rf "$out/corpus" && mkdir -p "$out/corpus" || exit 1
"$out/build/make_seeds" "$out/corpus" || exit 1
cd "$out" || exit 1
exec "$out/build/fuzz_load_ines" -max_total_time="$seconds" -max_len=70000 -timeout=10 \
     -rss_limit_mb=4096 -dict="$src/tests/fuzz/ines.dict" -print_final_stats=1 "$out/corpus"
