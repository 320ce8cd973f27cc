#!/usr/bin/env bash
# The whole road with the Windows programs, in a fresh Windows application
# folder (build-windows/road/app):
#   a ticket closed in the Linux stand-in restaurant program (90.00: 40.00 in
#   cash, 50.00 by card) kept in a folder named "Restoran Şube Ödeme", its
#   SQLite file named by a Windows path (Z:\...)
#   → yazarkasa.exe under Wine, started as the restaurant program starts it
#     (no arguments), writes the receipt into Paycell.mdb and starts
#     Zelta_POS_Paycell.exe gonder
#   → the console sends the order and both payment parts to the Linux stand-in
#     payment service on loopback, writes the outcome into the receipt, ends.
# Three times, with Mfd.dll in the Windows code page, as UTF-8 and as UTF-8
# with a byte-order mark. Passes when each receipt is marked "1" and the
# service's record holds its order (lines summing to 90) and exactly two
# payment starts for its order code, CASH 40 and CC 50, all answered 200.
#   scripts/windows-road.sh [QT_PREFIX [WINDOWS_BUILD]]
# QT_PREFIX is the unpacked Qt for Windows (build-windows-qt/qt6-mingw-w64),
# WINDOWS_BUILD the Windows build tree (build-windows). The Linux stand-ins are
# built (brought up to date) in build/, or the Linux build ZELTA_LINUX_BUILD
# names. ZELTA_ROAD_TIMEOUT (seconds, 120) bounds yazarkasa.exe and then the
# console.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
qt="${1:-$here/build-windows-qt/qt6-mingw-w64}"
windows="${2:-$here/build-windows}"
timeout_seconds="${ZELTA_ROAD_TIMEOUT:-120}"
started=$(date +%s)
source "$here/scripts/road-common.sh"

fail() {
    echo "windows road: FAILED: $*" >&2
    # No Windows program of this road outlives a failed run.
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
    fi
    exit 1
}

# The Linux stand-ins: the payment service and the restaurant program.
linux="${ZELTA_LINUX_BUILD:-$here/build}"
if [ ! -f "$linux/build.ninja" ]; then
    "$here/scripts/setup.sh"
    cmake -S "$here" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja --quiet -C "$linux" paycell-sandbox restaurant-sandbox || fail "the Linux stand-ins did not build"

export WINEPREFIX="${WINEPREFIX:-$windows/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

road="$windows/road"
app="$road/app"
rm -rf "$road"
mkdir -p "$app"
for file in Zelta_POS_Paycell.exe zelta-pencere.dll yazarkasa.exe guncelle-zelta.exe; do
    [ -f "$windows/app/$file" ] || fail "$windows/app/$file is missing: run scripts/windows.sh build"
    cp "$windows/app/$file" "$app/"
done
# The DLLs (Qt, libzip, the MinGW runtime) are found through WINEPATH, which
# scripts/wine-run.sh sets and the console started by yazarkasa inherits; the
# programs load Qt's plug-ins only from their own folder's subfolders, so
# those are copied beside them as the installer puts them.
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll sqldrivers/qsqlite.dll \
    sqldrivers/qsqlodbc.dll tls/qschannelbackend.dll tls/qcertonlybackend.dll; do
    mkdir -p "$app/$(dirname "$plugin")"
    cp "$qt/plugins/$plugin" "$app/$plugin"
done

# The stand-in payment service, on a free port of the loopback.
paymentService=""
cleanup() {
    if [ -n "$paymentService" ]; then
        kill "$paymentService" 2>/dev/null || true
    fi
}
trap cleanup EXIT
startPaymentService "$linux/app" "$road" \
    || fail "the stand-in payment service did not start: $(cat "$road/device.log")"
echo "Stand-in payment service: $paymentAddress"

# Mfd.dll as a technician's editor may have saved it, each time with the
# restaurant program in a folder named with Turkish letters: in the Windows
# code page (1254), as UTF-8 without a mark (Notepad), as UTF-8 with one, and
# as Notepad's "Unicode" (UTF-16 little-endian with its mark) and "Unicode big
# endian".
restaurant="$road/Restoran Şube Ödeme"
store="$app/Paycell.mdb"
receipt() { newestReceipt "$store" "$1"; }

# A ticket closed at the stand-in till and handed over with Mfd.dll in
# ENCODING (cp1254, utf8, utf8-bom, utf16le or utf16be); fails the road unless the receipt is
# marked "1" and the service's record holds its order and exactly its two
# payment starts.
#   roadWith ENCODING
roadWith() {
    local encoding="$1" status=0 ended=1 started finished state amounts code orders starts messages
    started=$(date +%s)
    closeTicket "$linux/app" "$restaurant" || fail "the ticket could not be closed"
    writeSettings "$road/Mfd.utf8" "$paymentAddress"
    case "$encoding" in
    cp1254) iconv -f UTF-8 -t CP1254 "$road/Mfd.utf8" >"$app/Mfd.dll" ;;
    utf8) cp "$road/Mfd.utf8" "$app/Mfd.dll" ;;
    utf8-bom) { printf '\xEF\xBB\xBF'; cat "$road/Mfd.utf8"; } >"$app/Mfd.dll" ;;
    utf16le) { printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE "$road/Mfd.utf8"; } >"$app/Mfd.dll" ;;
    utf16be) { printf '\xFE\xFF'; iconv -f UTF-8 -t UTF-16BE "$road/Mfd.utf8"; } >"$app/Mfd.dll" ;;
    esac
    echo
    echo "== Ticket $restaurantTicket, Mfd.dll in $encoding: yazarkasa.exe under Wine"
    runExporter "$qt" "$app" "$restaurant" "$road/yazarkasa-$encoding" "$timeout_seconds" || status=$?
    [ "$status" -ne 1 ] || fail "yazarkasa.exe ended with $exporterStatus: $(cat "$road/yazarkasa-$encoding.err")"
    [ "$status" -ne 2 ] || ended=0
    finished=$(date +%s)
    [ -f "$store" ] || fail "yazarkasa.exe wrote no local store ($store): $(cat "$road/yazarkasa-$encoding.err")"
    state=$(receipt gonderildimi)
    messages=$(grep -v "setlocale" "$road/yazarkasa-$encoding.err" || true)
    if [ -n "$messages" ]; then
        echo "What yazarkasa.exe reported:"
        echo "$messages"
    fi
    grep "PAYMENT START" "$road/device.log" | tail -n 2 || echo "(no payment started)"
    sqlite3 -line "$store" \
        "SELECT id, order_code, toplam, nakit, POS, gonderildimi, gelencevap FROM fis ORDER BY id DESC LIMIT 1"

    [ "$ended" = 1 ] || fail "the console was still running after ${timeout_seconds} s (receipt marked '$state'; files: $road)"
    [ "$state" = "1" ] || fail "the console ended with the receipt marked '$state', not 1 (files: $road)"
    amounts=$(receipt "toplam || ' ' || nakit || ' ' || POS")
    [ "$amounts" = "90.0 40.0 50.0" ] \
        || fail "the receipt holds total, cash and card '$amounts', not 90.0 40.0 50.0"

    # The service's record: the order, and exactly two payment starts for its
    # code, cash 40 and card 50.
    code=$(receipt order_code)
    [ -n "$code" ] || fail "the receipt has no order code"
    [ -f "$road/requests.jsonl" ] || fail "the service recorded no request"
    orders=$(jq -s -c --arg code "$code" \
        '[.[] | select(.method == "POST" and .path == "/v1/orders" and .status == 200) | .body | fromjson?
              | select(.order_code == $code) | [.products[] | (.price | tonumber) * (.quantity | tonumber)] | add // 0]' \
        "$road/requests.jsonl")
    [ "$orders" != "[]" ] || fail "the service received no order $code"
    [ "$orders" = "[90]" ] || fail "the order $code was sent as $orders (sums of its lines), not once with 90"
    # (The console marks a receipt "1" once the order is taken, whatever the
    # payment starts were answered; the record tells.)
    starts=$(jq -s -c --arg path "/v1/payment/$code/start" \
        '[.[] | select(.method == "POST" and .path == $path)
              | (.body | fromjson? | [.payment_method, ((.total_amount | tonumber) + 0)]) + [.status]] | sort' \
        "$road/requests.jsonl")
    [ "$starts" = '[["CASH",40,200],["CC",50,200]]' ] \
        || fail "the payment starts for $code are $starts ([method, amount, answer]), not cash 40 and card 50, answered 200"
    echo "Mfd.dll in $encoding: order $code sent, payment started in cash 40 and by card 50, receipt marked 1" \
        "($((finished - started)) s)"
}

for encoding in cp1254 utf8 utf8-bom utf16le utf16be; do
    roadWith "$encoding"
done
echo
echo "Windows road passed in $(($(date +%s) - started)) s: five tickets from $(basename "$restaurant"), Mfd.dll" \
    "in Windows-1254, UTF-8, UTF-8 with a byte-order mark and UTF-16 in both byte orders."
