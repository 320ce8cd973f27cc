#!/usr/bin/env bash
# Two release builds of this commit in fresh folders must write the same
# bytes: the application folder, guncel.zip and the installer
# (`scripts/release.sh build`, no secret).
#   scripts/release-reproducible.sh [VERSION [REFERENCE]]
# REFERENCE is the unsigned/ folder of a build of VERSION made before (CI
# passes the update road's, build-windows/update-road/VERSION/unsigned): one
# more build, with its public key and time, is compared with it. Without it
# two builds are made, with a key pair made for the run. The builds go to
# build-windows/reproducible/ (made anew, removed when they match).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
version="${1:-1.0.1}"
reference="${2:-}"
work="$here/build-windows/reproducible"
started=$(date +%s)
fail() {
    echo "reproducible release: FAILED: $*" >&2
    exit 1
}
source "$here/scripts/build-common.sh"
rm -rf "$work"
mkdir -p "$work"
# One build of VERSION in the fresh folder work/SIDE; its unsigned/ folder.
#   freshBuild SIDE PUBLICKEY
freshBuild() {
    ZELTA_RELEASE_BUILD="$work/$1" "$here/scripts/release.sh" build "$version" "$2" "$work/$1/out" \
        >"$work/$1.log" 2>&1 || fail "the build $1 failed: $(tail -n 5 "$work/$1.log")"
    echo "build $1: $(($(date +%s) - started)) s"
}
if [ -n "$reference" ]; then
    reference="$(cd "$reference" && pwd)"
    [ -f "$reference/public-key.txt" ] || fail "$reference is no unsigned release (no public-key.txt)"
    export SOURCE_DATE_EPOCH="$(cat "$reference/SOURCE_DATE_EPOCH")"
    freshBuild b "$(cat "$reference/public-key.txt")"
    a="$reference"
else
    buildLinuxTools "$work/tools" zelta-sign || fail "zelta-sign did not build"
    "$work/tools/app/zelta-sign" keygen --key "$work/release.key" >/dev/null || fail "no key pair could be made"
    export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct)}"
    freshBuild a "$(cat "$work/release.key.pub")"
    freshBuild b "$(cat "$work/release.key.pub")"
    a="$work/a/out/unsigned"
fi
b="$work/b/out/unsigned"
# installer.nsi names the folder it was made in; everything else must match.
differ=$(diff -rq -x installer.nsi "$a" "$b" || true)
[ -z "$differ" ] || fail "the two builds differ:
$differ"
echo "two builds of $(git -C "$here" rev-parse --short HEAD) are the same bytes ($(find "$a" -type f | wc -l) files;" \
    "guncel.zip $(sha256sum "$a/guncel.zip" | cut -c1-16)…, installer" \
    "$(sha256sum "$a/Zelta-POS-Paycell-$version-win64.exe" | cut -c1-16)…) in $(($(date +%s) - started)) s"
rm -rf "$work"
