#!/usr/bin/env bash
# A release of the Windows programs, signed with the release key:
#   scripts/release.sh VERSION KEYFILE [OUTDIR]
# VERSION is MAJOR.MINOR.PATCH; KEYFILE the release's secret key (made once
# with `zelta-sign keygen`), which only zelta-sign reads: this script passes
# its path on and nothing else. OUTDIR (build-release/VERSION unless given)
# receives
#   Zelta-POS-Paycell-VERSION-win64.exe  the installer, for new tills
#   guncel.zip                           the update archive: the files at the
#                                        top of the application folder
#   guncel.zip.sig                       its signature
# and the script ends with the files' sizes and SHA-256 and the paths to
# publish the last two at.
#
# zelta-sign is built for Linux in build-release/tools; the Windows programs
# with the release's version and public key built in, without the tests, in
# build-release/windows. Both trees are kept: the next release rebuilds what
# changed. ZELTA_RELEASE_BUILD names another folder for them (the update
# road keeps its own).
#
# The archive leaves out the plugin folders (platforms/, styles/,
# sqldrivers/, tls/, licenses/): the updater puts every entry straight into
# the application folder, whatever folder the archive names. A release that
# changes the Qt plugins reaches the tills through the installer.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
    echo "usage: scripts/release.sh VERSION KEYFILE [OUTDIR]" >&2
    exit 2
}
fail() {
    echo "release: FAILED: $*" >&2
    exit 1
}
if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage; fi
version="$1"
number='(0|[1-9][0-9]*)'
[[ "$version" =~ ^$number\.$number\.$number$ ]] \
    || fail "VERSION must be MAJOR.MINOR.PATCH (numbers without leading zeros), not '$version'"
if [ ! -f "$2" ] || [ ! -r "$2" ]; then fail "KEYFILE $2 is not a readable file"; fi
key="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
if [ $(($(stat -c %#a "$key") & 077)) -ne 0 ]; then
    echo "release: warning: $key can be read by others than its owner (chmod 600 it)" >&2
fi
base="${ZELTA_RELEASE_BUILD:-$here/build-release}"
out="${3:-$base/$version}"
started=$(date +%s)

source "$here/scripts/build-common.sh"

# The signing tool, and the public key of the release key.
buildLinuxTools "$base/tools" zelta-sign || fail "zelta-sign did not build"
sign="$base/tools/app/zelta-sign"
public=$("$sign" public --key "$key") || fail "$key holds no release key"
echo "Release $version, public key $public"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
commit=""
if [ -d "$here/.git" ]; then
    commit=$(git -C "$here" rev-parse --short HEAD)
    if [ -n "$(git -C "$here" status --porcelain --untracked-files=no)" ]; then
        echo "release: warning: the tree has changes not committed on $commit" >&2
        commit="$commit with changes"
    fi
fi

# The Windows programs.
windowsToolchain
build="$base/windows"
configureWindows "$build" -DZELTA_VERSION="$version" -DZELTA_UPDATE_PUBLIC_KEY="$public" \
    -DZELTA_BUILD_TESTS=OFF || fail "the Windows build could not be configured"
ninja -C "$build" || fail "the Windows programs did not build"
built=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$built" = "$version" ] || fail "the build made version $built, not $version"

# The same tree makes the same archive: the programs' and libraries' time
# stamps, which stripping them at the installation sets, and the archive's
# times are those of the commit (SOURCE_DATE_EPOCH when set).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

# The installer.
installer="Zelta-POS-Paycell-$version-win64.exe"
rm -f "$build/$installer"
(cd "$build" && cpack -G NSIS >/dev/null) || fail "the installer could not be made"
mv -f "$build/$installer" "$out/$installer"

# The update archive: the top of the installed application folder.
staging="$build/release-staging"
rm -rf "$staging"
cmake --install "$build" --prefix "$staging" >/dev/null || fail "the programs could not be installed into $staging"
[ "$(cat "$staging/surum.txt")" = "$version" ] || fail "$staging/surum.txt does not read $version"
mapfile -t files < <(cd "$staging" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort)
for program in Zelta_POS_Paycell.exe zelta-pencere.dll yazarkasa.exe guncelle-zelta.exe; do
    [ -f "$staging/$program" ] || fail "$program is not in the installed application folder"
done
rm -f "$out/guncel.zip" "$out/guncel.zip.sig"
(cd "$staging" && touch -d "@$SOURCE_DATE_EPOCH" -- "${files[@]}" &&
    TZ=UTC zip -X -D -q "$out/guncel.zip" -- "${files[@]}") || fail "guncel.zip could not be made"

# Its signature, checked the way the updater checks it.
"$sign" sign "$out/guncel.zip" --key "$key" >/dev/null || fail "guncel.zip could not be signed"
"$sign" verify "$out/guncel.zip" "$public" >/dev/null \
    || fail "guncel.zip.sig does not verify with the public key $public"

echo
echo "Release $version${commit:+ (commit $commit)} in $out, made in $(($(date +%s) - started)) s:"
for f in "$installer" guncel.zip guncel.zip.sig; do
    printf '  %-36s %11s bytes  sha256 %s\n' "$f" "$(stat -c %s "$out/$f")" \
        "$(sha256sum "$out/$f" | cut -d ' ' -f 1)"
done
echo "guncel.zip holds ${#files[@]} files: ${files[*]}"
echo "Publish side by side on the update server:"
echo "  $out/guncel.zip      -> /bayi/zelta-pos-paycell/guncel.zip"
echo "  $out/guncel.zip.sig  -> /bayi/zelta-pos-paycell/guncel.zip.sig"
echo "Hand $installer to the installers for new tills."
