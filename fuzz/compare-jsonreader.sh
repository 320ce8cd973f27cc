#!/usr/bin/env bash
# Compares the JSON reader of the working tree with the one of a commit, file
# by file, over a corpus: the fuzz seeds and JSONTestSuite by default.
# Differences in the tree or the error text of any file (or of any of its
# beginnings up to 4 KB) are printed and fail the run. A check for changes
# made for speed; not part of the default CI run.
#   fuzz/compare-jsonreader.sh                 against HEAD
#   fuzz/compare-jsonreader.sh REF [FOLDER...] against REF, over the folders
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
ref="${1:-HEAD}"
[ $# -gt 0 ] && shift
folders=("$@")
if [ ${#folders[@]} -eq 0 ]; then
    folders=("$here/fuzz/seeds/fuzz_jsonreader")
    suite="$here/../shared/testdata/JSONTestSuite"
    [ -d "$suite" ] && folders+=("$suite")
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/json"
for f in jsonreader.h jsonreader.cpp decimal.h decimal.cpp; do
    git -C "$here" show "$ref:console/core/json/$f" >"$work/src/json/$f"
done
flags=(-std=c++20 -O2 -fPIC $(pkg-config --cflags Qt6Core))
libs=($(pkg-config --libs Qt6Core))
build() { # NAME SOURCE_FOLDER
    c++ "${flags[@]}" -I"$2" -o "$work/$1" "$here/fuzz/jsonreader-dump.cpp" "$2/json/jsonreader.cpp" \
        "$2/json/decimal.cpp" "${libs[@]}"
}
build old "$work/src" &
old=$!
build new "$here/console/core"
wait "$old"

mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.json' -o -path '*/fuzz_jsonreader/*' \) | sort)
echo "${#files[@]} files, the reader of $ref against the working tree"
failed=0
for file in "${files[@]}"; do
    if ! cmp -s <("$work/old" "$file") <("$work/new" "$file"); then
        echo "DIFFERS: $file"
        diff <("$work/old" "$file") <("$work/new" "$file") | head -6
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "same trees and errors for every file"
exit "$failed"
