#!/usr/bin/env bash
# Checks the Windows installer under Wine: a silent install (/S) into the
# default folder C:\Zelta\Paycell, the installed console starts and keeps
# running with the Windows platform plugin (under Xvfb), and the silent
# uninstall removes the programs and what updates leave beside them (console
# backups, the archive and its signature, surum.txt as an update rewrote it,
# the set-aside updater, an update's staging and aside folders and journal)
# but keeps Mfd.dll, Paycell.mdb and the log files. Uses a Wine prefix of its
# own, made anew each run.
#   scripts/windows-install-check.sh build-windows/Zelta-POS-Paycell-<v>-win64.exe
set -euo pipefail
installer="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/road-common.sh"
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

# What the programs make is the till's own: the uninstaller keeps it. What
# updates leave is removed with the programs.
kept=(Mfd.dll Paycell.mdb Paycell.mdb-wal Paycell.mdb.eski-20250305-101500 zelta.log zelta.log.1)
for f in "${kept[@]}"; do
    [ -f "$folder/$f" ] || printf 'made by the programs\r\n' >"$folder/$f"
done
mkdir -p "$folder/guncelleme-yeni/platforms" "$folder/guncelleme-eski"
for f in Zelta_POS_Paycell-05-03-2025.exe Zelta_POS_Paycell-13-12-2026.exe guncel.zip guncel.zip.sig \
         guncelle-zelta.exe.eski guncelleme-gunlugu.txt guncelle-zelta.lock guncelleme-yeni/Zelta_POS_Paycell.exe \
         guncelleme-yeni/platforms/qwindows.dll guncelleme-eski/Zelta_POS_Paycell.exe; do
    printf 'left by an update\r\n' >"$folder/$f"
done
printf '9.9.9\n' >"$folder/surum.txt" # as an update rewrote it
wine "$folder/Uninstall.exe" /S >/dev/null 2>&1 || fail "the silent uninstall ended with an error"
wineserver -w
sleep 2 # the uninstaller runs a copy of itself and returns at once
wineserver -w
[ ! -f "$folder/Zelta_POS_Paycell.exe" ] || fail "the uninstaller left the console"
[ ! -f "$folder/Qt6Core.dll" ] || fail "the uninstaller left Qt6Core.dll"
left=$(presentIn "$folder" "${uninstallRemoves[@]}")
[ -z "$left" ] || fail "the uninstaller left what updates made: $(echo "$left" | tr '\n' ' ')"
for f in "${kept[@]}"; do
    [ -f "$folder/$f" ] || fail "the uninstaller removed $f"
done
echo "uninstalled: programs and what updates left removed; ${kept[*]} kept"
