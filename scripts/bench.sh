#!/usr/bin/env bash
# Builds and runs the benchmarks (release build in build-bench/).
#   scripts/bench.sh                 every benchmark
#   scripts/bench.sh bench_mirror    one of them (extra arguments go to it)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh" --bench
build="$here/build-bench"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELTA_BUILD_BENCHMARKS=ON >/dev/null
ninja -C "$build"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
if [ $# -gt 0 ]; then
    name="$1"; shift
    "$build/bench/$name" "$@"
else
    for b in "$build"/bench/bench_*; do
        echo "== $(basename "$b")"
        "$b" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
    done
fi
