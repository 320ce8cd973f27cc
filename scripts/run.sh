#!/usr/bin/env bash
# Builds the product and runs the main job on the embedded defaults, end to
# end, in a fresh application folder (build/demo/app):
#   a ticket closed in a stand-in restaurant program (split: cash and card)
#   → yazarkasa writes the receipt into the local store and starts the console
#   → Zelta_POS_Paycell gonder sends the order and starts the payment on the
#     device of the stand-in payment service (paycell-sandbox), writes the
#     outcome into the receipt and ends.
# Prints what was sent, what the device received and the receipt's row; exits
# 0 when the receipt is marked "1" (sent).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/build.sh"

demo="$here/build/demo"
app="$demo/app"
rm -rf "$demo"
mkdir -p "$app"
cp -a "$here/build/app/." "$app/"
rm -f "$app/Mfd.dll" "$app"/Paycell.mdb*

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi

# The stand-in payment service, on a free port.
"$app/paycell-sandbox" --port 0 --record "$demo/requests.jsonl" > "$demo/device.log" 2>&1 &
sandbox=$!
trap 'kill $sandbox 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    grep -q "listening on" "$demo/device.log" 2>/dev/null && break
    sleep 0.1
done
address=$(grep -o 'http://127.0.0.1:[0-9]*' "$demo/device.log" | head -n 1)
echo "Stand-in payment service: $address"

# A ticket closed in the stand-in restaurant program: 90.00 paid 40.00 in
# cash and 50.00 by card.
restaurant=$("$app/restaurant-sandbox" --folder "$demo/restaurant" close-ticket \
    --cash 40 --card 50 --line "Lahmacun:30:2" --line "Ayran:15:2")

# The installer's settings: the service, the merchant's credentials, the POS
# device and where the restaurant program keeps its files. The stored token
# has expired, so the console authenticates first.
{
    echo "[ayar]"
    echo "Paycell_apiadresi=$address"
    echo "Paycell_api_key=demo-api-key"
    echo "Paycell_secret_key=demo-secret-key"
    echo "Paycell_merchant_id=demo-merchant"
    echo "Paycell_serinosu=PC2024A000001"
    echo "Paycell_cihazno=001.01.A000001"
    echo "Paycell_tokenkulanmatarihi=2000-01-01"
    echo "$restaurant" | grep -E '^(restoranayardosyasi|adisyondosyasi)='
} > "$app/Mfd.dll"

echo "Closing the ticket: yazarkasa"
"$app/yazarkasa"

# yazarkasa started the console and ended; wait for the console to finish.
for _ in $(seq 300); do
    pgrep -f "$app/Zelta_POS_Paycell" > /dev/null || break
    sleep 0.1
done
sleep 0.2

echo
echo "== The order document sent (POST /v1/orders)"
sqlite3 "$app/Paycell.mdb" "SELECT gidencevap FROM fis ORDER BY id DESC LIMIT 1"
echo
echo "== What the device received"
grep "PAYMENT START" "$demo/device.log" || echo "(no payment started)"
echo
echo "== The receipt"
sqlite3 -line "$app/Paycell.mdb" \
    "SELECT id, order_code, toplam, indirim, nakit, POS, gonderildimi, gelencevap, odemegiden, odemegelen,
            odemegiden2, odemegelen2 FROM fis ORDER BY id DESC LIMIT 1"
state=$(sqlite3 "$app/Paycell.mdb" "SELECT gonderildimi FROM fis ORDER BY id DESC LIMIT 1")
echo
if [ "$state" = "1" ]; then
    echo "The sale was handed over: receipt marked 1."
else
    echo "The sale was not handed over (receipt marked '$state')." >&2
    exit 1
fi
