#!/usr/bin/env bash
# Checks the Windows installer under Wine, as a technician sets up a till:
#   0. a silent install naming a till account Windows does not know stops
#      before it touches anything;
#   1. a silent install (/S) into a folder of the technician's (/D=
#      C:\Kasa\ZeltaPaycell) with the restaurant program's files (in a
#      folder named with Turkish letters), ODBC driver and an update key given
#      as options: the programs are there, Mfd.dll holds the three keys as
#      given (in the Windows code page, as the programs write a new file),
#      written by the exporter's copy in the installer's temporary folder
#      (never by a program of the application folder), zelta.log names the
#      exporter to register, the update key is under HKLM, and the folder's
#      rights are set by icacls (a stand-in records the calls: Wine's own sets
#      no rights) for the account that started the installer;
#   2. the technician saves Mfd.dll in Notepad as UTF-8 without a mark, with
#      the payment service's settings and another ODBC driver, and starts the
#      console (under Xvfb, with nothing but the installed folder);
#   3. a second silent install over the running console, with other options
#      and no folder: it lands in the installed folder; the console is ended
#      and its program replaced, Mfd.dll keeps every value the technician set
#      and stays UTF-8, the update key an earlier version kept in Mfd.dll is
#      moved under HKLM, and the rights go to the till account named
#      (/KASAKULLANICISI=);
#   4. the road from the installed folder: a ticket closed at the stand-in
#      till, yazarkasa.exe started from the restaurant's folder, the sale
#      handed to the stand-in payment service (receipt marked "1");
#   5. the silent uninstall, over an updater left open, ends it and removes
#      the programs and what updates leave beside them (console backups, the archive and its signature, surum.txt as an
#      update rewrote it, the set-aside updater, an update's staging and aside
#      folders and journal) but keeps Mfd.dll, Paycell.mdb and the log files.
# Uses a Wine prefix of its own, made anew each run; the Linux stand-ins come
# from build/ (or the Linux build ZELTA_LINUX_BUILD names).
#   scripts/windows-install-check.sh build-windows/Zelta-POS-Paycell-<v>-win64.exe
set -euo pipefail
installer="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/road-common.sh"
export WINEPREFIX="$here/build-windows/wine-install"
export WINEDEBUG=-all
# icacls.exe=n: the stand-in below, not Wine's own (which sets no rights).
export WINEDLLOVERRIDES="mscoree,mshtml=;icacls.exe=n"
unset QT_QPA_PLATFORM QT_PLUGIN_PATH WINEPATH
work="$here/build-windows/install-check"
rm -rf "$WINEPREFIX" "$work"
mkdir -p "$work"
folder="$WINEPREFIX/drive_c/Kasa/ZeltaPaycell"
shownFolder='C:\Kasa\ZeltaPaycell'
icaclsCalls="$WINEPREFIX/drive_c/icacls-calls.txt"
paymentService=""
xvfb=""
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    [ -z "$paymentService" ] || kill "$paymentService" 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
fail() { echo "installer check: $*" >&2; exit 1; }
# A program under Wine with the Turkish code page, so that an argument or a
# file name with Turkish letters reaches it whole.
wineTr() { "$here/scripts/wine-run.sh" - "$@"; }
installSilently() { wineTr "$installer" /S "$@" >>"$work/install.log" 2>&1; }
# The value of KEY in the installed Mfd.dll, read as UTF-8 or as Windows-1254.
mfdValue() {
    local text
    if iconv -f UTF-8 -t UTF-8 "$folder/Mfd.dll" >/dev/null 2>&1; then
        text=$(cat "$folder/Mfd.dll")
    else
        text=$(iconv -f CP1254 -t UTF-8 "$folder/Mfd.dll")
    fi
    printf '%s\n' "$text" | tr -d '\r' | sed -n "s/^$1=//p"
}

linux="${ZELTA_LINUX_BUILD:-$here/build}"
if [ ! -f "$linux/build.ninja" ]; then
    "$here/scripts/setup.sh"
    cmake -S "$here" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja --quiet -C "$linux" paycell-sandbox restaurant-sandbox || fail "the Linux stand-ins did not build"

env -u DISPLAY wineboot --init >/dev/null 2>&1 || true
timeout 300 wineserver -w || fail "the new Wine prefix did not settle"
(unset DISPLAY; windows10Prefix)
# Wine's icacls sets no rights: a stand-in records the installer's calls.
x86_64-w64-mingw32-gcc -O2 -municode -static -o "$work/icacls.exe" "$here/tests/support/icaclsrecorder.c" \
    || fail "the icacls stand-in did not build"
cp "$work/icacls.exe" "$WINEPREFIX/drive_c/windows/system32/icacls.exe"
# The update keys the installer keeps under HKLM (one a line).
updateKeys() {
    wine reg query 'HKLM\Software\Zelta\Zelta POS Paycell' /v guncelleme-anahtarlari 2>/dev/null | tr -d '\r'
}
# The installer's icacls calls must be exactly these, for the till account $1.
checkRights() {
    local account="$1" expected
    expected=$(printf '%s\n' \
        "\"C:\\windows\\system32\\icacls.exe\" \"$shownFolder\" /reset /T /C /Q" \
        "\"C:\\windows\\system32\\icacls.exe\" \"$shownFolder\" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F \"$account:(OI)(CI)M\" /C /Q" \
        "\"C:\\windows\\system32\\icacls.exe\" \"$shownFolder\\Uninstall.exe\" /inheritance:r /grant:r *S-1-5-18:F *S-1-5-32-544:F \"$account:RX\" /C /Q")
    [ "$(tr -d '\r' <"$icaclsCalls" 2>/dev/null)" = "$expected" ] \
        || fail "the installer's icacls calls are not the folder's rights for $account:
$(cat "$icaclsCalls" 2>/dev/null)
expected:
$expected"
    rm -f "$icaclsCalls"
}
updateKey1=$(head -c 32 /dev/urandom | base64)
updateKey2=$(head -c 32 /dev/urandom | base64)

# The stand-in till, in a folder named as a restaurant's branch may be.
restaurant="$work/Restoran Şube Ödeme"
startPaymentService "$linux/app" "$work" || fail "the stand-in payment service did not start"
closeTicket "$linux/app" "$restaurant" || fail "the ticket could not be closed"
settingsPath=$(windowsPath "$restaurantSettings")
ticketPath=$(windowsPath "$restaurantTicketFile")

# == 0. a till account Windows does not know: nothing is installed
if installSilently /KASAKULLANICISI=YokBoyleBirKasa "/D=$shownFolder"; then
    fail "a silent install for an unknown till account ended without an error"
fi
wineserver -w
[ ! -e "$folder" ] && [ ! -e "$icaclsCalls" ] || fail "a silent install for an unknown till account touched $shownFolder"
echo "an unknown till account stops a silent install before anything is written"

# == 1. the silent install with the restaurant's files and driver
# (Each argument is passed quoted whole, as programs that start an installer
# pass them; /D= comes last, unquoted.)
installSilently "/restoranayardosyasi=$settingsPath" "/adisyondosyasi=$ticketPath" \
    "/restoran_odbcsurucusu=ODBC Driver 18 for SQL Server" "/guncelleme_anahtari=$updateKey1" "/D=$shownFolder" \
    || fail "the silent install ended with an error"
wineserver -w
for f in Zelta_POS_Paycell.exe zelta-pencere.dll yazarkasa.exe guncelle-zelta.exe Qt6Core.dll platforms/qwindows.dll \
         sqldrivers/qsqlite.dll sqldrivers/qsqlodbc.dll tls/qschannelbackend.dll translations/qtbase_tr.qm Uninstall.exe; do
    [ -f "$folder/$f" ] || fail "$f is missing in $shownFolder"
done
[ ! -e "$WINEPREFIX/drive_c/Zelta/Paycell" ] || fail "the install with /D= made C:\\Zelta\\Paycell too"
menu=$(find "$WINEPREFIX/drive_c" -iname 'Zelta POS Paycell.lnk' | head -n 1)
[ -n "$menu" ] || fail "no Start-menu entry for the console"
# The Turkish guides, as pages Windows opens, each with its Start-menu entry.
for guide in kurulum-ve-destek:'Kurulum ve Destek K*lavuzu.lnk' kasa-kilavuzu:'Kasa K*lavuzu.lnk'; do
    [ -f "$folder/${guide%%:*}.html" ] || fail "${guide%%:*}.html is missing in $shownFolder"
    [ -n "$(find "$WINEPREFIX/drive_c" -iname "${guide#*:}" | head -n 1)" ] \
        || fail "no Start-menu entry for ${guide%%:*}.html"
done
echo "installed: $(find "$folder" -type f | wc -l) files in $shownFolder, Start-menu entry $(basename "$menu")"
[ -f "$folder/Mfd.dll" ] || fail "the installer wrote no Mfd.dll"
! iconv -f UTF-8 -t UTF-8 "$folder/Mfd.dll" >/dev/null 2>&1 \
    || fail "the new Mfd.dll is not in the Windows code page: $(od -c "$folder/Mfd.dll" | head -n 5)"
[ "$(mfdValue restoranayardosyasi)" = "$settingsPath" ] || fail "restoranayardosyasi is '$(mfdValue restoranayardosyasi)'"
[ "$(mfdValue adisyondosyasi)" = "$ticketPath" ] || fail "adisyondosyasi is '$(mfdValue adisyondosyasi)', not $ticketPath"
[ "$(mfdValue restoran_odbcsurucusu)" = "ODBC Driver 18 for SQL Server" ] \
    || fail "restoran_odbcsurucusu is '$(mfdValue restoran_odbcsurucusu)'"
exporterLine=$(grep -a "yazarkasa BİLGİ Kurulum: restoran programına" "$folder/zelta.log" || true)
[[ "$exporterLine" == *": $shownFolder\\yazarkasa.exe" ]] \
    || fail "zelta.log does not name $shownFolder\\yazarkasa.exe: $(cat "$folder/zelta.log")"
# The exporter that wrote Mfd.dll ran as the administrator: from the
# installer's own copy, not from the application folder.
ranFrom=$(grep -a "yazarkasa BİLGİ Kurulum: ayarlar .* ile yazılıyor" "$folder/zelta.log" | tail -n 1)
[ -n "$ranFrom" ] && [[ "$ranFrom" != *"$shownFolder"* ]] && [[ "$ranFrom" == *'\kurulum\yazarkasa.exe ile'* ]] \
    || fail "the installer's exporter did not run from its own copy: '$ranFrom'"
# What the copy holds must be all that the exporter loads beyond Windows.
mapfile -t imports < <(x86_64-w64-mingw32-objdump -p "$folder/yazarkasa.exe" "$folder/Qt6Core.dll" "$folder/Qt6Sql.dll" \
    "$folder/Qt6Xml.dll" | sed -n 's/^\s*DLL Name: //p' | sort -u)
for dll in "${imports[@]}"; do
    if [ -f "$folder/$dll" ]; then
        grep -q -F "File \"\${INST_DIR}\\$dll\"" "$here/cmake/NSIS.template.in" \
            || fail "yazarkasa.exe loads $dll, which the installer's copy of it lacks (EXPORTER_COPY)"
    fi
done
echo "the installer wrote Mfd.dll with its own copy of the exporter: $ranFrom"
# The account that started the installer: Wine's user is the Linux one
# (DOMAIN\NAME or NAME, as the session names it).
desktopAccount=$(sed -n 's/.* \/grant:r .* "\(.*\):(OI)(CI)M".*/\1/p' "$icaclsCalls" 2>/dev/null | head -n 1)
[[ "$desktopAccount" == "$(id -un)" || "$desktopAccount" == *"\\$(id -un)" ]] \
    || fail "the folder's rights are not for the account that started the installer ($(id -un)): '$desktopAccount'"
checkRights "$desktopAccount"
updateKeys | grep -q -F "$updateKey1" || fail "the update key given is not under HKLM: $(updateKeys)"
echo "the folder's rights set for the account that started the installer; the update key kept under HKLM"
echo "Mfd.dll written in the code page: restoranayardosyasi, adisyondosyasi ($ticketPath), restoran_odbcsurucusu"

# == 2. Mfd.dll saved by Notepad (UTF-8, no mark) with the payment settings
# and another driver; the console started.
{
    iconv -f CP1254 -t UTF-8 "$folder/Mfd.dll" | tr -d '\r' |
        sed 's/^restoran_odbcsurucusu=.*/restoran_odbcsurucusu=SQL Server Native Client 11.0/'
    printf '%s\n' "Paycell_apiadresi=$paymentAddress" "Paycell_api_key=demo-api-key" \
        "Paycell_secret_key=demo-secret-key" "Paycell_merchant_id=demo-merchant" \
        "Paycell_serinosu=PC2024A000001" "Paycell_cihazno=001.01.A000001" "Paycell_tokenkulanmatarihi=2000-01-01" \
        "guncelleme_acikanahtar=$updateKey2"
} | sed 's/$/\r/' >"$work/Mfd.dll"
cp "$work/Mfd.dll" "$folder/Mfd.dll"
noMark() { [ "$(head -c 3 "$folder/Mfd.dll" | od -An -tx1 | tr -d ' \n')" != "efbbbf" ]; }
noMark || fail "the test's Mfd.dll has a byte-order mark"

startXvfb "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
# The installed console, with nothing but what the installer put beside it;
# a byte appended to its program (Windows ignores it) shows whether the next
# install replaced it.
cp "$folder/Zelta_POS_Paycell.exe" "$work/Zelta_POS_Paycell.exe"
printf 'x' >>"$folder/Zelta_POS_Paycell.exe"
(cd "$folder" && wineTr Zelta_POS_Paycell.exe >"$work/console.out" 2>&1) &
console=$!
sleep 15
kill -0 "$console" 2>/dev/null || fail "the installed console did not keep running: $(cat "$work/console.out")"
# A box saying why the window cannot open would also keep it running: the
# window library logs the console's start line in this run mode, and nothing
# names the library as missing or refused.
grep -a -q "Zelta_POS_Paycell sürüm [0-9.]* başladı" "$folder/zelta.log" \
    && ! grep -a -q "Pencere kitaplığı" "$folder/zelta.log" \
    || fail "the installed console did not open its window: $(grep -a Zelta_POS_Paycell "$folder/zelta.log" | tail -n 3)"
echo "the installed console started and runs with its window"

# == 3. the second install, over the running console, with other options
installSilently "/adisyondosyasi=C:\\baska\\yazarkasa.txt" "/restoran_odbcsurucusu=FreeTDS" /KASAKULLANICISI=Users \
    || fail "the second silent install ended with an error: $(tail -n 5 "$work/install.log")"
for _ in $(seq 100); do
    kill -0 "$console" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$console" 2>/dev/null && fail "the second install left the console running"
wait "$console" 2>/dev/null || true
wineserver -w
cmp -s "$work/Zelta_POS_Paycell.exe" "$folder/Zelta_POS_Paycell.exe" \
    || fail "the second install did not replace the console's program"
# (The console wrote its token meanwhile: into the UTF-8 file, as UTF-8.)
iconv -f UTF-8 -t UTF-8 "$folder/Mfd.dll" >/dev/null 2>&1 && noMark \
    || fail "Mfd.dll is no longer UTF-8 without a mark: $(od -c "$folder/Mfd.dll" | head -n 8)"
[ "$(mfdValue restoranayardosyasi)" = "$settingsPath" ] \
    || fail "restoranayardosyasi is '$(mfdValue restoranayardosyasi)' after the second install"
[ "$(mfdValue restoran_odbcsurucusu)" = "SQL Server Native Client 11.0" ] \
    || fail "restoran_odbcsurucusu is '$(mfdValue restoran_odbcsurucusu)' after the second install"
[ "$(mfdValue adisyondosyasi)" = "$ticketPath" ] || fail "adisyondosyasi is '$(mfdValue adisyondosyasi)' after the second install"
[ ! -e "$WINEPREFIX/drive_c/Zelta/Paycell" ] || fail "the upgrade did not land in $shownFolder"
checkRights Users
updateKeys | grep -q -F "$updateKey1" && updateKeys | grep -q -F "$updateKey2" \
    || fail "the update key of Mfd.dll was not moved under HKLM beside the first: $(updateKeys)"
echo "second install: in $shownFolder, the running console ended and replaced; Mfd.dll kept as the technician saved it (UTF-8); its update key moved under HKLM; rights for Users"

# == 4. the road from the installed folder
store="$folder/Paycell.mdb"
status=0
runExporter - "$folder" "$restaurant" "$work/yazarkasa" 120 || status=$?
[ "$status" -ne 1 ] || fail "yazarkasa.exe ended with $exporterStatus: $(cat "$work/yazarkasa.err")"
[ "$status" -ne 2 ] || fail "the console still ran after 120 s"
state=$(newestReceipt "$store" gonderildimi)
[ "$state" = "1" ] || fail "the sale of ticket $restaurantTicket is marked '$state', not 1: $(tail -n 5 "$folder/zelta.log")"
grep -a -q "HATA Qt\|HATA EnableNonClientDpiScaling\|HATA QPixmap" "$folder/zelta.log" \
    && fail "zelta.log has Qt's own messages as HATA: $(grep -a 'HATA' "$folder/zelta.log" | head -n 3)"
echo "ticket $restaurantTicket (ticket file in $(basename "$restaurant")) sent from the installed folder, receipt marked 1"

# == 5. the uninstall: what the programs make is the till's own and stays;
# what updates leave is removed with the programs.
# An updater left open (it failed to reach its server, nothing listens on
# port 9) before the files are planted: the uninstaller ends it, and
# removes its program and the lock file it holds.
printf 'guncellemeadresi=http://127.0.0.1:9\r\n' >>"$folder/Mfd.dll"
(cd "$folder" && wineTr guncelle-zelta.exe >"$work/updater.out" 2>&1) &
updater=$!
sleep 8
kill -0 "$updater" 2>/dev/null || fail "the updater did not keep running before the uninstall: $(cat "$work/updater.out")"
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
sleep 2 # the uninstaller runs a copy of itself and returns at once
timeout 120 wineserver -w || fail "programs still ran 120 s after the uninstall (the updater was not ended?)"
wait "$updater" 2>/dev/null || true
[ ! -f "$folder/Zelta_POS_Paycell.exe" ] || fail "the uninstaller left the console"
[ ! -f "$folder/Qt6Core.dll" ] || fail "the uninstaller left Qt6Core.dll"
[ ! -f "$folder/guncelle-zelta.exe" ] || fail "the uninstaller left the updater it ended"
left=$(presentIn "$folder" "${uninstallRemoves[@]}")
[ -z "$left" ] || fail "the uninstaller left what updates made: $(echo "$left" | tr '\n' ' ')"
for f in "${kept[@]}"; do
    [ -f "$folder/$f" ] || fail "the uninstaller removed $f"
done
echo "uninstalled over the running updater (ended): programs and what updates left removed; ${kept[*]} kept"
