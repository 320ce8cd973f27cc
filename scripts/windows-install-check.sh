#!/usr/bin/env bash
# Checks the Windows installer under Wine: a silent install (/S) into the
# default folder C:\Zelta\Paycell, the installed console starts and keeps
# running with the Windows platform plugin (under Xvfb), and the silent
# uninstall removes the programs but keeps Mfd.dll, Paycell.mdb and the log
# files. Uses a Wine prefix of its own, made anew each run.
#   scripts/windows-install-check.sh build-windows/Zelta-POS-Paycell-<v>-win64.exe
set -euo pipefail
installer="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="$here/build-windows/wine-install"
export WINEDEBUG=-all
rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1 || true
folder="$WINEPREFIX/drive_c/Zelta/Paycell"
fail() { echo "installer check: $*" >&2; wineserver -k >/dev/null 2>&1 || true; exit 1; }

wine "$installer" /S >/dev/null 2>&1 || fail "the silent install ended with an error"
wineserver -w
for f in Zelta_POS_Paycell.exe yazarkasa.exe guncelle-zelta.exe Qt6Core.dll platforms/qwindows.dll \
         sqldrivers/qsqlite.dll sqldrivers/qsqlodbc.dll tls/qschannelbackend.dll Uninstall.exe; do
    [ -f "$folder/$f" ] || fail "$f is missing in C:\\Zelta\\Paycell"
done
menu=$(find "$WINEPREFIX/drive_c" -iname 'Zelta POS Paycell.lnk' | head -n 1)
[ -n "$menu" ] || fail "no Start-menu entry for the console"
echo "installed: $(find "$folder" -type f | wc -l) files in C:\\Zelta\\Paycell, Start-menu entry $(basename "$menu")"

# The installed console, with nothing but what the installer put beside it.
display=:93
Xvfb "$display" -screen 0 1366x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
(cd "$folder" && DISPLAY=$display WINEPATH= QT_PLUGIN_PATH= wine Zelta_POS_Paycell.exe >/dev/null 2>&1) &
console=$!
sleep 15
kill -0 "$console" 2>/dev/null || fail "the installed console did not keep running"
echo "the installed console started and runs"
wineserver -k >/dev/null 2>&1 || true
wait "$console" 2>/dev/null || true

# What the programs make is the till's own: the uninstaller keeps it.
for f in Mfd.dll Paycell.mdb zelta.log; do
    [ -f "$folder/$f" ] || printf 'made by the programs\r\n' >"$folder/$f"
done
wine "$folder/Uninstall.exe" /S >/dev/null 2>&1 || fail "the silent uninstall ended with an error"
wineserver -w
sleep 2 # the uninstaller runs a copy of itself and returns at once
wineserver -w
[ ! -f "$folder/Zelta_POS_Paycell.exe" ] || fail "the uninstaller left the console"
[ ! -f "$folder/Qt6Core.dll" ] || fail "the uninstaller left Qt6Core.dll"
for f in Mfd.dll Paycell.mdb zelta.log; do
    [ -f "$folder/$f" ] || fail "the uninstaller removed $f"
done
echo "uninstalled: programs removed, Mfd.dll, Paycell.mdb and zelta.log kept"
