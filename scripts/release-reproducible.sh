#!/usr/bin/env bash
# Two release builds of this commit in fresh folders must write the same
# bytes: the application folder, guncel.zip and the installer
# (scripts/release.sh build, no secret; a key pair made for the run).
#   scripts/release-reproducible.sh [VERSION]
# Builds in build-windows/reproducible/a and .../b (made anew, removed when
# they match). The compiler cache may serve both builds (the objects are the
# same either way); ZELTA_REPRODUCIBLE_NO_CACHE=1 compiles the second one
# without it, which takes a whole build's time.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
version="${1:-1.0.1}"
work="$here/build-windows/reproducible"
started=$(date +%s)
fail() {
    echo "reproducible release: FAILED: $*" >&2
    exit 1
}
source "$here/scripts/build-common.sh"
rm -rf "$work"
mkdir -p "$work"
buildLinuxTools "$work/tools" zelta-sign || fail "zelta-sign did not build"
"$work/tools/app/zelta-sign" keygen --key "$work/release.key" >/dev/null || fail "no key pair could be made"
public=$(tr -d '\r\n' <"$work/release.key.pub")
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct)}"
for side in a b; do
    if [ "$side" = b ] && [ "${ZELTA_REPRODUCIBLE_NO_CACHE:-0}" = 1 ]; then
        export CCACHE_DISABLE=1
    fi
    ZELTA_RELEASE_BUILD="$work/$side" "$here/scripts/release.sh" build "$version" "$public" "$work/$side/out" \
        >"$work/$side.log" 2>&1 || fail "the build $side failed: $(tail -n 5 "$work/$side.log")"
    echo "build $side: $(($(date +%s) - started)) s"
done
a="$work/a/out/unsigned"
b="$work/b/out/unsigned"
# installer.nsi names its build folder (a or b); everything else must match.
differ=$(diff -rq -x installer.nsi "$a" "$b" || true)
[ -z "$differ" ] || fail "the two builds differ:
$differ"
echo "two builds of $(git -C "$here" rev-parse --short HEAD) are the same bytes ($(find "$a" -type f | wc -l) files," \
    "guncel.zip $(sha256sum "$a/guncel.zip" | cut -c1-16)…, installer" \
    "$(sha256sum "$a/Zelta-POS-Paycell-$version-win64.exe" | cut -c1-16)…) in $(($(date +%s) - started)) s"
rm -rf "$work"
