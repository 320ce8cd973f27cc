#!/usr/bin/env bash
# Runs the tests of build/ (built by scripts/test.sh) twice more with the
# clock set by libfaketime: to 23:59:59 of today, and to 00:00:01 of the next
# day. The clock runs on from there, so a test that reads "today" twice, or
# waits a few seconds, crosses midnight in the first run.
#   scripts/clock-test.sh [CTEST_ARGUMENTS...]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v faketime >/dev/null; then
    apt-get install -y --no-install-recommends faketime >/dev/null
fi
if [ ! -f "$here/build/CTestTestfile.cmake" ]; then
    echo "no build/: run scripts/test.sh first" >&2
    exit 2
fi
cd "$here/build"
today="$(date +%F)"
tomorrow="$(date -d tomorrow +%F)"
for moment in "$today 23:59:59" "$tomorrow 00:00:01"; do
    echo "Tests with the clock at $moment"
    faketime "$moment" ctest --output-on-failure -j "$(nproc)" --label-exclude soak "$@"
done
