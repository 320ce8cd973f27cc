#!/usr/bin/env bash
# Builds and runs the soak test: sales through the whole road with the
# stand-in payment service answering a random share of requests badly.
#   scripts/soak.sh                          1,000 sales, seed 20261212, 10 % faults
#   SOAK_SALES=200 SOAK_SEED=7 SOAK_CHAOS=0.3 scripts/soak.sh
#   SOAK_PARALLEL=1 scripts/soak.sh          one console at a time: the seed
#                                            replays the faults exactly
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/build.sh"
cd "$here/build"
ctest --output-on-failure --verbose --label-regex soak "$@"
