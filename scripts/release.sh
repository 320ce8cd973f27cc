#!/usr/bin/env bash
# A release of the Windows programs, in three steps, so that no secret key
# ever reaches the machine that builds:
#
#   scripts/release.sh build VERSION PUBLICKEY [OUTDIR]
#       Any build machine, no secret. Builds the Windows programs with VERSION
#       and the release's public key (its base64 text, or the .pub file
#       zelta-sign keygen wrote) inside, and writes into OUTDIR/unsigned/
#       (OUTDIR: build-release/VERSION) the application folder app/, the
#       installer's script installer.nsi with its icon, the installer and the
#       update archive guncel.zip made from them, and SHA256SUMS. Two builds of
#       one commit in fresh folders write the same bytes (the linker writes no
#       time stamp; every file and archive entry has the commit's time,
#       SOURCE_DATE_EPOCH when set; the archive's entries are sorted).
#
#   scripts/release.sh sign OUTDIR KEYFILE [CODE-SIGNING] [--timestamp URL]
#       The signing machine, which may stay offline: needs zelta-sign (built
#       here when missing), zip, and for a code-signing certificate
#       osslsigncode and makensis; reads OUTDIR/unsigned/ only. CODE-SIGNING is
#         --pfx FILE [--pfx-password-file FILE]      a PKCS#12 file, or
#         --pkcs11-module LIBRARY --pkcs11-key URI --certs FILE
#             [--pkcs11-engine ENGINE]                 a token (PKCS#11).
#       With a certificate the three programs and the window library are
#       signed (Authenticode, SHA-256; time-stamped by the RFC 3161 server URL
#       when given), the installer is made again from them and signed too;
#       without one the unsigned artefacts are taken as they are. Then
#       guncel.zip is made from the programs and signed with the release key
#       (Ed25519, guncel.zip.sig). Writes into OUTDIR the installer
#       Zelta-POS-Paycell-VERSION-win64.exe, guncel.zip, guncel.zip.sig and
#       SHA256SUMS. KEYFILE is read by zelta-sign alone.
#
#   scripts/release.sh verify OUTDIR PUBLICKEY [--ca FILE]
#       Anyone: guncel.zip.sig against the public key, the archive's version,
#       and with --ca (the certificate chain to trust) the Authenticode
#       signature of the installer and of every program in guncel.zip.
#
#   scripts/release.sh VERSION KEYFILE [OUTDIR]
#       The three in one, on a machine that holds the key, without a
#       code-signing certificate.
#
# The Windows programs are built in build-release/windows (kept: the next
# release rebuilds what changed), zelta-sign in build-release/tools;
# ZELTA_RELEASE_BUILD names another folder for both.
#
# The archive leaves out the plugin folders (platforms/, styles/,
# sqldrivers/, tls/, licenses/): the updater puts every entry straight into
# the application folder, whatever folder the archive names. A release that
# changes the Qt plugins reaches the tills through the installer.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
started=$(date +%s)
base="${ZELTA_RELEASE_BUILD:-$here/build-release}"
# The programs signed with the code-signing certificate and checked by verify.
ownPrograms=(Zelta_POS_Paycell.exe zelta-pencere.dll yazarkasa.exe guncelle-zelta.exe)

usage() {
    sed -n '2,/^$/p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
fail() {
    echo "release: FAILED: $*" >&2
    exit 1
}
sha256() { sha256sum "$1" | cut -d ' ' -f 1; }
# Writes SHA256SUMS of the files named into FOLDER.
#   writeSums FOLDER FILE...
writeSums() {
    local folder="$1"
    shift
    (cd "$folder" && sha256sum -- "$@" >SHA256SUMS)
}
# The release key's public key: its base64 text or a file holding it.
publicKeyOf() {
    if [ -f "$1" ]; then
        tr -d ' \r\n' <"$1"
    else
        printf '%s' "$1"
    fi
}
signingTool() {
    source "$here/scripts/build-common.sh"
    buildLinuxTools "$base/tools" zelta-sign >/dev/null || fail "zelta-sign did not build"
    sign="$base/tools/app/zelta-sign"
}
# guncel.zip in FOLDER/.. from the top of the application folder APP: every
# file with the time EPOCH, the entries sorted, no extra fields.
#   makeArchive APP OUTFILE EPOCH
makeArchive() {
    local app="$1" out="$2" epoch="$3" files
    mapfile -t files < <(cd "$app" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort)
    for program in "${ownPrograms[@]}"; do
        [ -f "$app/$program" ] || fail "$program is not in the application folder $app"
    done
    rm -f "$out"
    (cd "$app" && touch -h -d "@$epoch" -- "${files[@]}" &&
        TZ=UTC zip -X -D -q "$out" -- "${files[@]}") || fail "$(basename "$out") could not be made"
    archived=("${files[@]}")
}

# == build
releaseBuild() {
    [ $# -ge 2 ] && [ $# -le 3 ] || usage
    local version="$1" public out number build built staging
    public="$(publicKeyOf "$2")"
    number='(0|[1-9][0-9]*)'
    [[ "$version" =~ ^$number\.$number\.$number$ ]] \
        || fail "VERSION must be MAJOR.MINOR.PATCH (numbers without leading zeros), not '$version'"
    [[ "$public" =~ ^[A-Za-z0-9+/]{43}=$ ]] || fail "PUBLICKEY is no public key (the base64 text of 32 bytes): '$2'"
    out="${3:-$base/$version}"
    mkdir -p "$out"
    out="$(cd "$out" && pwd)"
    local commit=""
    if [ -d "$here/.git" ] || [ -f "$here/.git" ]; then
        commit=$(git -C "$here" rev-parse --short HEAD)
        if [ -n "$(git -C "$here" status --porcelain --untracked-files=no)" ]; then
            echo "release: warning: the tree has changes not committed on $commit" >&2
            commit="$commit with changes"
        fi
    fi
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)
    fi
    export SOURCE_DATE_EPOCH
    echo "Release $version: build (public key $public, time $SOURCE_DATE_EPOCH)"

    source "$here/scripts/build-common.sh"
    windowsToolchain
    build="$base/windows"
    configureWindows "$build" -DZELTA_VERSION="$version" -DZELTA_UPDATE_PUBLIC_KEY="$public" \
        -DZELTA_BUILD_TESTS=OFF || fail "the Windows build could not be configured"
    ninja -C "$build" || fail "the Windows programs did not build"
    built=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    [ "$built" = "$version" ] || fail "the build made version $built, not $version"

    staging="$out/unsigned"
    rm -rf "$staging"
    mkdir -p "$staging"
    cmake --install "$build" --prefix "$staging/app" >/dev/null || fail "the programs could not be installed"
    [ "$(cat "$staging/app/surum.txt")" = "$version" ] || fail "surum.txt does not read $version"
    find "$staging/app" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

    # The installer, and its script for the signing machine (the folder to
    # pack, the output and the icon are given to makensis there).
    local installer="Zelta-POS-Paycell-$version-win64.exe"
    rm -f "$build/$installer"
    (cd "$build" && cpack -G NSIS >/dev/null) || fail "the installer could not be made"
    mv -f "$build/$installer" "$staging/$installer"
    cp "$build/_CPack_Packages/win64/NSIS/project.nsi" "$staging/installer.nsi"
    cp "$here/cmake/windows/konsol.ico" "$staging/installer.ico"
    printf '%s\n' "$SOURCE_DATE_EPOCH" >"$staging/SOURCE_DATE_EPOCH"
    printf '%s\n' "$public" >"$staging/public-key.txt"

    makeArchive "$staging/app" "$staging/guncel.zip" "$SOURCE_DATE_EPOCH"
    writeSums "$staging" "$installer" guncel.zip
    echo "Release $version${commit:+ (commit $commit)}: unsigned in $staging, made in $(($(date +%s) - started)) s:"
    sed 's/^/  /' "$staging/SHA256SUMS"
    echo "guncel.zip holds ${#archived[@]} files: ${archived[*]}"
}

# == sign
codeSign() {
    local file="$1" signed="$1.imzali"
    local -a how=(-h sha256 -n "Zelta POS Paycell")
    if [ -n "$pfx" ]; then
        how+=(-pkcs12 "$pfx")
        [ -z "$pfxPasswordFile" ] || how+=(-readpass "$pfxPasswordFile")
    else
        how+=(-pkcs11module "$pkcs11Module" -key "$pkcs11Key" -certs "$certs")
        [ -z "$pkcs11Engine" ] || how+=(-pkcs11engine "$pkcs11Engine")
    fi
    [ -z "$timestamp" ] || how+=(-ts "$timestamp")
    rm -f "$signed"
    osslsigncode sign "${how[@]}" -in "$file" -out "$signed" >/dev/null || fail "$(basename "$file") could not be signed"
    mv -f "$signed" "$file"
}

releaseSign() {
    [ $# -ge 2 ] || usage
    local out="$1" key="$2" unsigned version installer
    shift 2
    pfx="" pfxPasswordFile="" pkcs11Module="" pkcs11Key="" pkcs11Engine="" certs="" timestamp=""
    while [ $# -gt 0 ]; do
        [ $# -ge 2 ] || usage
        case "$1" in
        --pfx) pfx="$2" ;;
        --pfx-password-file) pfxPasswordFile="$2" ;;
        --pkcs11-module) pkcs11Module="$2" ;;
        --pkcs11-key) pkcs11Key="$2" ;;
        --pkcs11-engine) pkcs11Engine="$2" ;;
        --certs) certs="$2" ;;
        --timestamp) timestamp="$2" ;;
        *) usage ;;
        esac
        shift 2
    done
    [ -z "$pfx" ] || [ -z "$pkcs11Module" ] || fail "--pfx or --pkcs11-module, not both"
    if [ -n "$pkcs11Module" ] && { [ -z "$pkcs11Key" ] || [ -z "$certs" ]; }; then
        fail "a token needs --pkcs11-key and --certs"
    fi
    out="$(cd "$out" && pwd)"
    unsigned="$out/unsigned"
    [ -d "$unsigned/app" ] || fail "$unsigned/app is missing: run scripts/release.sh build first"
    [ -f "$key" ] && [ -r "$key" ] || fail "KEYFILE $key is not a readable file"
    if [ $(($(stat -c %#a "$key") & 077)) -ne 0 ]; then
        echo "release: warning: $key can be read by others than its owner (chmod 600 it)" >&2
    fi
    (cd "$unsigned" && sha256sum --quiet -c SHA256SUMS) || fail "the unsigned artefacts do not match their SHA256SUMS"
    version=$(cat "$unsigned/app/surum.txt")
    installer="Zelta-POS-Paycell-$version-win64.exe"
    signingTool
    local public
    public=$("$sign" public --key "$key") || fail "$key holds no release key"
    [ "$public" = "$(cat "$unsigned/public-key.txt")" ] \
        || fail "$key is not the key the programs were built for ($(cat "$unsigned/public-key.txt"))"

    local work="$out/.imzalama"
    rm -rf "$work"
    mkdir -p "$work"
    cp -a "$unsigned/app" "$work/app"
    if [ -n "$pfx$pkcs11Module" ]; then
        command -v osslsigncode >/dev/null || fail "osslsigncode is missing (apt-get install osslsigncode)"
        command -v makensis >/dev/null || fail "makensis is missing (apt-get install nsis)"
        for program in "${ownPrograms[@]}"; do
            codeSign "$work/app/$program"
        done
        # The installer again, from the signed programs, and signed.
        makensis -V1 "-DINST_DIR=$work/app" "-DOUT_FILE=$work/$installer" "-DINSTALLER_ICON=$unsigned/installer.ico" \
            "$unsigned/installer.nsi" >"$work/makensis.log" 2>&1 || fail "makensis: $(tail -n 5 "$work/makensis.log")"
        codeSign "$work/$installer"
        echo "Authenticode: ${ownPrograms[*]} and the installer signed${timestamp:+, time-stamped by $timestamp}"
    else
        cp "$unsigned/$installer" "$work/$installer"
        echo "no code-signing certificate given: the programs and the installer stay unsigned"
    fi
    makeArchive "$work/app" "$work/guncel.zip" "$(cat "$unsigned/SOURCE_DATE_EPOCH")"
    "$sign" sign "$work/guncel.zip" --key "$key" >/dev/null || fail "guncel.zip could not be signed"
    mv -f "$work/$installer" "$work/guncel.zip" "$work/guncel.zip.sig" "$out/"
    rm -rf "$work"
    writeSums "$out" "$installer" guncel.zip guncel.zip.sig
    echo "Release $version signed in $out:"
    sed 's/^/  /' "$out/SHA256SUMS"
    echo "Publish side by side on the update server:"
    echo "  $out/guncel.zip      -> /bayi/zelta-pos-paycell/guncel.zip"
    echo "  $out/guncel.zip.sig  -> /bayi/zelta-pos-paycell/guncel.zip.sig"
    echo "Hand $installer to the installers for new tills."
}

# == verify
releaseVerify() {
    [ $# -eq 2 ] || [ $# -eq 4 ] || usage
    local out="$1" public ca="" version installer check
    public="$(publicKeyOf "$2")"
    if [ $# -eq 4 ]; then
        [ "$3" = "--ca" ] || usage
        ca="$4"
    fi
    out="$(cd "$out" && pwd)"
    (cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "the files do not match their SHA256SUMS"
    signingTool
    "$sign" verify "$out/guncel.zip" "$public" >/dev/null || fail "guncel.zip.sig does not verify with $public"
    check=$(mktemp -d)
    trap 'rm -rf "$check"' RETURN
    (cd "$check" && unzip -q "$out/guncel.zip") || fail "guncel.zip does not unpack"
    version=$(tr -d '\r\n' <"$check/surum.txt")
    installer="Zelta-POS-Paycell-$version-win64.exe"
    [ -f "$out/$installer" ] || fail "$installer (the version guncel.zip holds) is missing"
    echo "guncel.zip: version $version, signature good for $public"
    if [ -n "$ca" ]; then
        command -v osslsigncode >/dev/null || fail "osslsigncode is missing (apt-get install osslsigncode)"
        for file in "$check/"{Zelta_POS_Paycell.exe,zelta-pencere.dll,yazarkasa.exe,guncelle-zelta.exe} "$out/$installer"; do
            osslsigncode verify -CAfile "$ca" -in "$file" >"$check/verify.log" 2>&1 \
                || fail "$(basename "$file"): no valid Authenticode signature: $(grep -v '^$' "$check/verify.log" | tail -n 3)"
        done
        echo "Authenticode: the installer and ${ownPrograms[*]} signed by a certificate of $(basename "$ca")"
    fi
}

[ $# -ge 1 ] || usage
case "$1" in
build)
    shift
    releaseBuild "$@"
    ;;
sign)
    shift
    releaseSign "$@"
    ;;
verify)
    shift
    releaseVerify "$@"
    ;;
-h | --help) usage ;;
*)
    # VERSION KEYFILE [OUTDIR]: the three steps on the machine with the key.
    [ $# -ge 2 ] && [ $# -le 3 ] || usage
    [ -f "$2" ] && [ -r "$2" ] || fail "KEYFILE $2 is not a readable file"
    signingTool
    key="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
    public=$("$sign" public --key "$key") || fail "$key holds no release key"
    out="${3:-$base/$1}"
    releaseBuild "$1" "$public" "$out"
    releaseSign "$out" "$key"
    releaseVerify "$out" "$public"
    ;;
esac
