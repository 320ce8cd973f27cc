#!/usr/bin/env bash
# Builds and runs every test labelled soak (the burst, updater kill, soak and
# crash tests, about ten minutes); arguments go to ctest. The soak test sends
# sales through the whole road with the stand-in payment service answering a
# random share of requests badly:
#   scripts/soak.sh -R '^tst_soak$'          the soak test alone: 1,000 sales,
#                                            seed 20261212, 10 % faults
#   SOAK_SALES=200 SOAK_SEED=7 SOAK_CHAOS=0.3 scripts/soak.sh -R '^tst_soak$'
#   SOAK_PARALLEL=1 scripts/soak.sh -R '^tst_soak$'
#                                            one console at a time: the seed
#                                            replays the faults exactly
# At most 1 % of the sales may stay unsent when at most a tenth of the
# requests meet a fault (SOAK_CHAOS up to 0.1); a larger share is printed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/build.sh"
cd "$here/build"
ctest --output-on-failure --verbose --label-regex soak "$@"
