#!/usr/bin/env bash
# Builds the product and runs it on the embedded defaults in a fresh
# application folder (build/demo/app), with an empty settings file.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/build.sh"

demo="$here/build/demo"
rm -rf "$demo"
mkdir -p "$demo/app"
cp -a "$here/build/app/." "$demo/app/"
: > "$demo/app/Mfd.dll"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
echo "Starting the console in $demo/app (it closes after 5 seconds)"
status=0
timeout 5 "$demo/app/Zelta_POS_Paycell" || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 124 ]; then
    echo "The console failed (exit status $status)" >&2
    exit "$status"
fi
echo "The console started and ran."
