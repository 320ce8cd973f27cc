#!/usr/bin/env bash
# Builds the product and runs it on the embedded defaults in a fresh
# application folder (build/demo/app), against the stand-in payment service
# (paycell-sandbox) on loopback.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/build.sh"

demo="$here/build/demo"
app="$demo/app"
rm -rf "$demo"
mkdir -p "$app"
cp -a "$here/build/app/." "$app/"
rm -f "$app/Mfd.dll" "$app/Paycell.mdb"*

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi

# The stand-in payment service, on a free port.
"$app/paycell-sandbox" --port 0 > "$demo/sandbox.log" 2>&1 &
sandbox=$!
trap 'kill $sandbox 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    grep -q "listening on" "$demo/sandbox.log" 2>/dev/null && break
    sleep 0.1
done
address=$(grep -o 'http://127.0.0.1:[0-9]*' "$demo/sandbox.log" | head -n 1)
echo "Stand-in payment service: $address"

# The installer's settings: the service, the merchant's credentials and the
# POS device. The stored token has expired, so the console authenticates
# at start.
cat > "$app/Mfd.dll" <<INI
[ayar]
Paycell_apiadresi=$address
Paycell_api_key=demo-api-key
Paycell_secret_key=demo-secret-key
Paycell_merchant_id=demo-merchant
Paycell_serinosu=PC2024A000001
Paycell_cihazno=001.01.A000001
Paycell_tokenkulanmatarihi=2000-01-01
INI

echo "Starting the console (it closes after 5 seconds)"
status=0
timeout 5 "$app/Zelta_POS_Paycell" || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 124 ]; then
    echo "The console failed (exit status $status)" >&2
    exit "$status"
fi
token=$(sed -n 's/^Paycell_token=//p' "$app/Mfd.dll" | tr -d '\r')
if [ -z "$token" ]; then
    echo "The console did not authenticate:" >&2
    grep '^Paycell_so' "$app/Mfd.dll" >&2 || true
    exit 1
fi
echo "The console authenticated: token ${token:0:8}…, valid until $(sed -n 's/^Paycell_tokenkulanmatarihi=//p' "$app/Mfd.dll")"
