#!/usr/bin/env bash
# The whole road with the Windows programs, in a fresh Windows application
# folder (build-windows/road/app):
#   a ticket closed in the Linux stand-in restaurant program (90.00: 40.00 in
#   cash, 50.00 by card), its SQLite file named by a Windows path (Z:\...)
#   → yazarkasa.exe under Wine, started as the restaurant program starts it
#     (no arguments), writes the receipt into Paycell.mdb and starts
#     Zelta_POS_Paycell.exe gonder
#   → the console sends the order and both payment parts to the Linux stand-in
#     payment service on loopback, writes the outcome into the receipt, ends.
# Passes when the receipt is marked "1" and the service's record holds the
# order (lines summing to 90) and exactly two payment starts for its order
# code, CASH 40 and CC 50, all answered 200.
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
for program in Zelta_POS_Paycell yazarkasa guncelle-zelta; do
    [ -f "$windows/app/$program.exe" ] || fail "$windows/app/$program.exe is missing: run scripts/windows.sh build"
    cp "$windows/app/$program.exe" "$app/"
done
# The DLLs (Qt, libzip, the MinGW runtime) are found through WINEPATH, which
# scripts/wine-run.sh sets and the console started by yazarkasa inherits.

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

# The ticket, closed in the stand-in restaurant program, and the installer's
# settings, as on a till.
closeTicket "$linux/app" "$road/restaurant" || fail "the ticket could not be closed"
echo "Restaurant connection: $(sed -n 's:.*<ConnectionString>\(.*\)</ConnectionString>.*:\1:p' "$restaurantSettings")"
writeSettings "$app/Mfd.dll" "$paymentAddress"

# yazarkasa.exe as the restaurant program starts it; it starts the console
# and ends; the console marks the receipt and ends, and with no Windows
# program left the Wine server ends too.
echo "Closing the ticket: yazarkasa.exe under Wine"
status=0
runExporter "$qt" "$app" "$road/restaurant" "$road/yazarkasa" "$timeout_seconds" || status=$?
[ "$status" -ne 1 ] || fail "yazarkasa.exe ended with $exporterStatus: $(cat "$road/yazarkasa.err")"
ended=1
[ "$status" -ne 2 ] || ended=0
finished=$(date +%s)
store="$app/Paycell.mdb"
[ -f "$store" ] || fail "yazarkasa.exe wrote no local store ($store): $(cat "$road/yazarkasa.err")"
receipt() { newestReceipt "$store" "$1"; }
state=$(receipt gonderildimi)

echo
echo "== The service's record"
if [ -f "$road/requests.jsonl" ]; then
    jq -r '"\(.method) \(.path) \(.status)\(if .dropped then " dropped" else "" end) "
           + (.body | gsub("\n"; "") | if length > 160 then .[:160] + "..." else . end)' \
        "$road/requests.jsonl"
fi
messages=$(grep -v "setlocale" "$road/yazarkasa.err" || true)
if [ -n "$messages" ]; then
    echo
    echo "== What yazarkasa.exe reported"
    echo "$messages"
fi
echo
echo "== What the device received"
grep "PAYMENT START" "$road/device.log" || echo "(no payment started)"
echo
echo "== The receipt"
sqlite3 -line "$store" \
    "SELECT id, order_code, toplam, nakit, POS, gonderildimi, gelencevap, odemegelen, odemegelen2
     FROM fis ORDER BY id DESC LIMIT 1"
echo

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

echo "Windows road passed in $((finished - started)) s: order $code sent, payment started" \
    "in cash 40 and by card 50, receipt marked 1."
