#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and sanitizers and runs them.
#   scripts/fuzz.sh [target|all] [seconds]
#     scripts/fuzz.sh fuzz_jsonreader 300     one target for five minutes
#     scripts/fuzz.sh all 60                  every target for a minute each
# Targets: fuzz_jsonreader, fuzz_answerreader, fuzz_settingsfile, fuzz_responsehead, fuzz_unzip,
# fuzz_update.
# Findings (crash-*, timeout-*, leak-*) are written to
# build-fuzz/findings/<target>/; a finding fails the run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
which="${1:-all}"
seconds="${2:-60}"
targets=(fuzz_jsonreader fuzz_answerreader fuzz_settingsfile fuzz_responsehead fuzz_unzip fuzz_update)
[ "$which" = "all" ] || targets=("$which")

"$here/scripts/setup.sh" --fuzz

build="$here/build-fuzz"
cmake -S "$here" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    -DZELTA_BUILD_TESTS=OFF -DZELTA_BUILD_PROGRAMS=OFF -DZELTA_BUILD_FUZZERS=ON >/dev/null
ninja -C "$build" "${targets[@]}"

for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    seeds="$here/fuzz/seeds/$target"
    [ -d "$seeds" ] || seeds=""
    log="$build/logs/$target.log"
    mkdir -p "$build/logs"
    echo "== $target for $seconds s (whole output in $log)"
    if ! (cd "$findings" && "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" $seeds >"$log" 2>&1); then
        tail -n 80 "$log"
        exit 1
    fi
    tail -n 6 "$log"
done
