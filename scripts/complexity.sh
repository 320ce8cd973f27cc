#!/usr/bin/env bash
# Fails when a function of the product is over cognitive complexity 25
# (clang-tidy's readability-function-cognitive-complexity) and lists each.
# Reads the compile commands of BUILD (default build/, configured by test.sh).
#   scripts/complexity.sh [BUILD]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
limit=25
if ! command -v clang-tidy >/dev/null; then
    apt-get install -y --no-install-recommends clang-tidy >/dev/null
fi
if [ ! -f "$build/compile_commands.json" ]; then
    echo "no $build/compile_commands.json: configure the build first (scripts/test.sh)" >&2
    exit 2
fi
# The forms' generated headers must exist before the sources that include them
# can be read.
ninja -C "$build" -t targets all | sed -n 's/^\([^:]*_autogen\/timestamp\):.*/\1/p' |
    xargs -r ninja --quiet -C "$build" >/dev/null
cd "$here"
mapfile -t sources < <(find common console exporter updater -name '*.cpp' | sort)
report="$(mktemp)"
trap 'rm -f "$report"' EXIT
printf '%s\n' "${sources[@]}" |
    xargs -P "$(nproc)" -n 4 clang-tidy --quiet -p "$build" \
        --config="{Checks: '-*,readability-function-cognitive-complexity', CheckOptions: [{key: readability-function-cognitive-complexity.Threshold, value: $limit}, {key: readability-function-cognitive-complexity.DescribeBasicIncrements, value: false}]}" \
        2>/dev/null | grep 'warning: function' | sort -u >"$report" || true
if [ -s "$report" ]; then
    sed -e "s|^$here/||" "$report"
    echo "$(wc -l <"$report") function(s) over cognitive complexity $limit" >&2
    exit 1
fi
echo "no function over cognitive complexity $limit"
