#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and sanitizers and runs one of them.
#   scripts/fuzz.sh [target] [seconds]      e.g. scripts/fuzz.sh fuzz_jsonreader 300
# Findings (crash-*, timeout-*) are written to build-fuzz/findings/<target>/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:-fuzz_jsonreader}"
seconds="${2:-60}"

"$here/scripts/setup.sh" --fuzz

build="$here/build-fuzz"
cmake -S "$here" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    -DZELTA_BUILD_TESTS=OFF -DZELTA_BUILD_PROGRAMS=OFF -DZELTA_BUILD_FUZZERS=ON >/dev/null
ninja -C "$build" "$target"

corpus="$build/corpus/$target"
findings="$build/findings/$target"
mkdir -p "$corpus" "$findings"
seeds="$here/fuzz/seeds/$target"
[ -d "$seeds" ] || seeds=""
cd "$findings"
"$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" "$corpus" $seeds
