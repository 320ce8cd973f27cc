#!/usr/bin/env bash
# The update road with the Windows programs under Wine, as a till meets it:
#   1. two releases, 1.0.0 and 1.0.1, made with scripts/release.sh and a key
#      pair made for this run (deleted at its end);
#   2. 1.0.0 installed silently with its installer into C:\Zelta\Paycell of a
#      fresh Wine prefix (build-windows/wine-update), the installer's
#      settings written (the Linux stand-in payment service and restaurant,
#      the update server: python3's HTTP/1.0 file server on loopback; no
#      settings key for updates, the built-in release key checks them), and a
#      sale sent: yazarkasa.exe starts the console, the receipt is marked "1";
#   3. 1.0.1's archive and signature served: the installed updater (under
#      Xvfb, with nothing but what the installer put in the folder) installs
#      it: every file of the archive is in the folder byte for byte,
#      surum.txt reads 1.0.1, Mfd.dll and Paycell.mdb are untouched, and the
#      next sale is sent by the 1.0.1 console;
#   4. 1.0.0's archive and signature served again: the updater refuses the
#      older version (the reason names both) and no file of the folder
#      changes or is added (the logs aside);
#   5. the silent uninstall removes the programs and what the updates left,
#      and keeps Mfd.dll, Paycell.mdb and the logs.
# Prints the time of each phase. The release builds are kept in
# build-windows/update-road-build (tools/ and windows/), the road's files in
# build-windows/update-road (made anew). ZELTA_ROAD_TIMEOUT (seconds, 120)
# bounds each sale, ZELTA_UPDATE_TIMEOUT (seconds, 180) each updater run.
#   scripts/windows-update-road.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
saleTimeout="${ZELTA_ROAD_TIMEOUT:-120}"
updateTimeout="${ZELTA_UPDATE_TIMEOUT:-180}"
source "$here/scripts/build-common.sh"
source "$here/scripts/road-common.sh"

road="$here/build-windows/update-road"
releaseBuild="$here/build-windows/update-road-build"
export WINEPREFIX="$here/build-windows/wine-update"
export WINEDEBUG=-all
# No Mono or Gecko installer asks anything in the fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The installed programs find their own Qt and plugins, nothing else.
unset QT_QPA_PLATFORM QT_PLUGIN_PATH WINEPATH
folder="$WINEPREFIX/drive_c/Zelta/Paycell"
log="$folder/zelta.log"
store="$folder/Paycell.mdb"
first=1.0.0
second=1.0.1

keys="" paymentService="" httpServer="" xvfb=""
cleanup() {
    # No Windows program, server or key of this road outlives it.
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
    fi
    for process in "$httpServer" "$paymentService" "$xvfb"; do
        if [ -n "$process" ]; then kill "$process" 2>/dev/null || true; fi
    done
    [ -n "$keys" ] && rm -rf "$keys"
    return 0
}
trap cleanup EXIT

timings=()
phaseStarted=$(date +%s)
roadStarted=$phaseStarted
endPhase() {
    local now
    now=$(date +%s)
    timings+=("$(printf '  %-46s %5d s' "$1" $((now - phaseStarted)))")
    phaseStarted=$now
}
fail() {
    echo "update road: FAILED: $*" >&2
    if [ -f "$log" ]; then
        echo "== the end of zelta.log" >&2
        tail -n 30 "$log" >&2
    fi
    if [ ${#timings[@]} -gt 0 ]; then
        echo "== phases done" >&2
        printf '%s\n' "${timings[@]}" >&2
    fi
    echo "(the road's files: $road)" >&2
    exit 1
}

logLines() { if [ -f "$log" ]; then wc -l <"$log"; else echo 0; fi; }
logAfter() { tail -n +"$(($1 + 1))" "$log" 2>/dev/null || true; }
sha() { sha256sum "$1" | cut -d ' ' -f 1; }
# Every file of the application folder with its SHA-256, but the logs, the
# updater's lock file (left behind by an updater this road ends by force) and
# the archive an update downloaded (left after a successful one; every start
# of the updater deletes it, as it does a failed update's).
folderSums() {
    (cd "$folder" && find . -type f ! -name 'zelta.log*' ! -name 'guncelle-zelta.lock' \
        ! -name guncel.zip ! -name guncel.zip.sig -printf '%P\0' |
        LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

# Whatever an earlier run left running in the prefix ends before it goes.
if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
fi
rm -rf "$road" "$WINEPREFIX"
mkdir -p "$road"

# == 1. The releases
echo "== update road: the releases $first and $second"
buildLinuxTools "$releaseBuild/tools" zelta-sign paycell-sandbox restaurant-sandbox \
    || fail "the Linux tools and stand-ins did not build"
tools="$releaseBuild/tools/app"
endPhase "Linux tools (zelta-sign, stand-ins)"
keys=$(mktemp -d)
"$tools/zelta-sign" keygen --key "$keys/release.key" >/dev/null || fail "no key pair could be made"
# A throw-away code-signing certificate (self-signed, two days), as a vendor's
# PFX file: the release is built without a secret, signed, then verified.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/code.key" -out "$keys/code.crt" -days 2 \
    -subj "/CN=Zelta POS Paycell test code signing" -addext extendedKeyUsage=codeSigning >/dev/null 2>&1 \
    || fail "no code-signing certificate could be made"
printf 'yol-testi\n' >"$keys/pfx-password"
openssl pkcs12 -export -inkey "$keys/code.key" -in "$keys/code.crt" -out "$keys/code.pfx" \
    -passout "file:$keys/pfx-password" || fail "no PFX file could be made"
export ZELTA_RELEASE_BUILD="$releaseBuild"
for version in "$first" "$second"; do
    "$here/scripts/release.sh" build "$version" "$keys/release.key.pub" "$road/$version" \
        || fail "scripts/release.sh build $version failed"
    endPhase "release.sh build $version"
    "$here/scripts/release.sh" sign "$road/$version" "$keys/release.key" --pfx "$keys/code.pfx" \
        --pfx-password-file "$keys/pfx-password" || fail "scripts/release.sh sign $version failed"
    "$here/scripts/release.sh" verify "$road/$version" "$keys/release.key.pub" --ca "$keys/code.crt" \
        || fail "scripts/release.sh verify $version failed"
    endPhase "release.sh sign and verify $version"
done
rm -rf "$keys"
keys=""
installer="$road/$first/Zelta-POS-Paycell-$first-win64.exe"

# == 2. 1.0.0 installed, a sale sent
echo "== update road: $first installed into C:\\Zelta\\Paycell"
env -u DISPLAY wineboot --init >/dev/null 2>&1 || true
timeout 300 wineserver -w || fail "the new Wine prefix did not settle"
(unset DISPLAY; windows10Prefix)
wine "$installer" /S >"$road/install.log" 2>&1 || fail "the silent install ended with an error"
timeout 300 wineserver -w || fail "the installer still ran after 300 s"
for f in Zelta_POS_Paycell.exe zelta-pencere.dll yazarkasa.exe guncelle-zelta.exe Uninstall.exe; do
    [ -f "$folder/$f" ] || fail "$f is missing in C:\\Zelta\\Paycell"
done
[ "$(cat "$folder/surum.txt")" = "$first" ] || fail "surum.txt reads '$(cat "$folder/surum.txt")', not $first"

# A display for the installed programs (the Windows platform plugin).
startXvfb "$road" || fail "Xvfb did not start: $(cat "$road/xvfb.log")"

# The stand-ins and the update server.
startPaymentService "$tools" "$road" || fail "the stand-in payment service did not start: $(cat "$road/device.log")"
published="$road/www/bayi/zelta-pos-paycell"
mkdir -p "$published"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$road/www" >"$road/http.log" 2>&1 &
httpServer=$!
updateAddress=""
for _ in $(seq 100); do
    updateAddress=$(grep -o 'http://127.0.0.1:[0-9]*' "$road/http.log" 2>/dev/null | head -n 1 || true)
    [ -n "$updateAddress" ] && break
    kill -0 "$httpServer" 2>/dev/null || break
    sleep 0.1
done
[ -n "$updateAddress" ] || fail "the update server did not start: $(cat "$road/http.log")"
echo "Stand-in payment service $paymentAddress, update server $updateAddress"
closeTicket "$tools" "$road/restaurant" || fail "the ticket could not be closed"
writeSettings "$folder/Mfd.dll" "$paymentAddress" "guncellemeadresi=$updateAddress"
endPhase "install $first"

sales=0
# The ticket just closed at the stand-in till, sent by the installed
# programs; the console that sends it is of VERSION.
#   sendSale VERSION
sendSale() {
    local from status=0 state count
    from=$(logLines)
    runExporter - "$folder" "$road/restaurant" "$road/yazarkasa-$1" "$saleTimeout" || status=$?
    [ "$status" -ne 1 ] || fail "yazarkasa.exe ended with $exporterStatus: $(cat "$road/yazarkasa-$1.err")"
    [ "$status" -ne 2 ] || fail "the console of $1 still ran after $saleTimeout s"
    sales=$((sales + 1))
    count=$(sqlite3 "$store" "SELECT COUNT(*) FROM fis" 2>/dev/null || true)
    [ "$count" = "$sales" ] || fail "the store holds '$count' receipts after $sales sales"
    state=$(newestReceipt "$store" gonderildimi)
    [ "$state" = "1" ] || fail "the sale of ticket $restaurantTicket is marked '$state', not 1"
    logAfter "$from" | grep -a -q -F "Zelta_POS_Paycell sürüm $1 başladı" \
        || fail "no console of version $1 started for ticket $restaurantTicket"
    echo "ticket $restaurantTicket sent by the console of $1, receipt marked 1"
}

# Serves VERSION's archive and signature, runs the installed updater until it
# logs its outcome (at most updateTimeout seconds) and ends it; the outcome
# line is in `outcome`.
#   runUpdater VERSION
runUpdater() {
    local from
    cp -f "$road/$1/guncel.zip" "$road/$1/guncel.zip.sig" "$published/"
    from=$(logLines)
    # Ended by force below: the shell's "Killed" notice is dropped.
    (cd "$folder" && "$here/scripts/wine-run.sh" - "$folder/guncelle-zelta.exe" \
        >"$road/guncelle-zelta-$1.out" 2>"$road/guncelle-zelta-$1.err" || true) 2>/dev/null &
    local updater=$! deadline=$((SECONDS + updateTimeout)) running=1
    outcome=""
    while :; do
        outcome=$(logAfter "$from" | grep -a -F ' guncelle-zelta ' |
            grep -a -m 1 -e 'güncelleme kuruldu' -e 'güncelleme yapılamadı' || true)
        [ -n "$outcome" ] || [ "$running" = 0 ] || [ $SECONDS -ge $deadline ] && break
        kill -0 "$updater" 2>/dev/null || running=0
        sleep 1
    done
    wineserver -k 2>/dev/null || true
    wait "$updater" 2>/dev/null || true
    timeout 60 wineserver -w || true
    if [ -z "$outcome" ]; then
        [ "$running" = 1 ] || fail "the updater ended without installing or refusing $1"
        fail "the updater neither installed nor refused $1 within $updateTimeout s"
    fi
}

echo "== update road: a sale sent by $first"
sendSale "$first"
endPhase "sale sent by $first"

# == 3. The update to 1.0.1
echo "== update road: the update to $second"
mfd=$(sha "$folder/Mfd.dll")
stores=$(cd "$folder" && sha256sum Paycell.mdb*)
runUpdater "$second"
case "$outcome" in
*"güncelleme kuruldu"*) ;;
*) fail "the updater did not install $second: $outcome" ;;
esac
echo "$outcome"
entries=$(unzip -Z1 "$road/$second/guncel.zip")
for entry in $entries; do
    [ -f "$folder/$entry" ] || fail "$entry of the archive is not in C:\\Zelta\\Paycell"
    [ "$(unzip -p "$road/$second/guncel.zip" "$entry" | sha256sum | cut -d ' ' -f 1)" = "$(sha "$folder/$entry")" ] \
        || fail "$entry in C:\\Zelta\\Paycell is not the archive's"
done
[ "$(cat "$folder/surum.txt")" = "$second" ] || fail "surum.txt reads '$(cat "$folder/surum.txt")', not $second"
[ "$(sha "$folder/Mfd.dll")" = "$mfd" ] || fail "the update changed Mfd.dll"
[ "$(cd "$folder" && sha256sum Paycell.mdb*)" = "$stores" ] || fail "the update changed the store Paycell.mdb"
echo "every file of $second's archive ($(echo "$entries" | wc -l)) installed; surum.txt $second; Mfd.dll and Paycell.mdb untouched"
endPhase "update to $second"

echo "== update road: a sale sent by $second"
closeTicket "$tools" "$road/restaurant" || fail "the ticket could not be closed"
sendSale "$second"
endPhase "sale sent by $second"

# == 4. 1.0.0 refused
echo "== update road: $first offered again"
before=$(folderSums)
runUpdater "$first"
case "$outcome" in
*"güncelleme yapılamadı"*) ;;
*) fail "the updater did not refuse $first over $second: $outcome" ;;
esac
reason="${outcome#*güncelleme yapılamadı: }"
echo "refused: $reason"
[[ "$reason" == *"$first"* && "$reason" == *"$second"* ]] \
    || fail "the updater's reason does not name the versions $first and $second: $reason"
after=$(folderSums)
if [ "$after" != "$before" ]; then
    echo "== the folder before and after the refused update" >&2
    diff <(echo "$before") <(echo "$after") >&2 || true
    fail "the refused update changed or added files in C:\\Zelta\\Paycell"
fi
left=$(presentIn "$folder" guncel.zip guncel.zip.sig)
[ -z "$left" ] || fail "the refused update left $(echo "$left" | tr '\n' ' ')in C:\\Zelta\\Paycell"
echo "the folder is unchanged: $(echo "$before" | wc -l) files"
endPhase "refusal of $first"

# == 5. The uninstall of the updated folder
echo "== update road: uninstall"
echo "left by the updates: $(presentIn "$folder" "${uninstallRemoves[@]}" | tr '\n' ' ')"
wine "$folder/Uninstall.exe" /S >"$road/uninstall.log" 2>&1 || fail "the silent uninstall ended with an error"
timeout 120 wineserver -w || fail "the uninstaller still ran after 120 s"
sleep 2 # the uninstaller runs a copy of itself and returns at once
timeout 120 wineserver -w || fail "the uninstaller still ran after 120 s"
left=$(presentIn "$folder" "${uninstallRemoves[@]}")
[ -z "$left" ] || fail "the uninstaller left what the updates made: $(echo "$left" | tr '\n' ' ')"
for entry in $entries; do
    [ ! -e "$folder/$entry" ] || fail "the uninstaller left $entry"
done
[ ! -e "$folder/platforms/qwindows.dll" ] || fail "the uninstaller left platforms/qwindows.dll"
for kept in Mfd.dll Paycell.mdb zelta.log; do
    [ -f "$folder/$kept" ] || fail "the uninstaller removed $kept"
done
echo "uninstalled; left in C:\\Zelta\\Paycell: $(cd "$folder" && find . -mindepth 1 -printf '%P ')"
endPhase "uninstall"

echo
echo "Update road passed in $(($(date +%s) - roadStarted)) s:"
printf '%s\n' "${timings[@]}"
