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
    # Every benchmark program, to the end: the folders beside them (a
    # program's bench_*_autogen) are no benchmarks, and one that fails does
    # not stop the others; the run fails at the end, naming it.
    failed=()
    for b in "$build"/bench/bench_*; do
        [ -f "$b" ] && [ -x "$b" ] || continue
        name="$(basename "$b")"
        echo "== $name"
        # (bench_gonder takes its rounds from BENCH_PAIRS and ignores these.)
        "$b" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true || failed+=("$name")
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "failed: ${failed[*]}" >&2
        exit 1
    fi
fi
