# shellcheck shell=bash
# Sourced by the roads through the Windows programs under Wine
# (windows-road.sh, windows-update-road.sh) and the installer check: the
# Linux stand-ins, a sale closed at the stand-in till, the installer's
# settings, and what the uninstaller removes and keeps. `here` is the source
# tree; WINEPREFIX the Wine prefix in use.

# Makes the Wine prefix WINEPREFIX say Windows 10, as the tills run it: the
# installer refuses anything older, and a new prefix of this Wine says
# Windows 7.
windows10Prefix() {
    wine winecfg -v win10 >/dev/null 2>&1 || true
    wineserver -w || true
}

# Starts Xvfb on a free display for the installed programs (the Windows
# platform plugin), its number written to FOLDER/display and its output to
# FOLDER/xvfb.log; exports DISPLAY and sets xvfb (its process). Returns 1
# when it does not start.
#   startXvfb FOLDER
startXvfb() {
    exec 3>"$1/display"
    Xvfb -displayfd 3 -screen 0 1366x768x24 >"$1/xvfb.log" 2>&1 &
    xvfb=$!
    exec 3>&-
    for _ in $(seq 100); do
        [ -s "$1/display" ] && break
        sleep 0.1
    done
    [ -s "$1/display" ] || return 1
    DISPLAY=":$(cat "$1/display")"
    export DISPLAY
}

# A Linux path as Wine's Windows programs see it.
windowsPath() {
    local path="Z:$1"
    printf '%s' "${path//\//\\}"
}

# Starts the Linux stand-in payment service (paycell-sandbox of the Linux
# application folder STANDINS) on a free port of the loopback, its record of
# every request in FOLDER/requests.jsonl and what its device shows in
# FOLDER/device.log. Sets paymentService (its process) and paymentAddress;
# returns 1 when it does not listen.
#   startPaymentService STANDINS FOLDER
startPaymentService() {
    local standins="$1" folder="$2"
    "$standins/paycell-sandbox" --port 0 --record "$folder/requests.jsonl" >"$folder/device.log" 2>&1 &
    paymentService=$!
    for _ in $(seq 100); do
        grep -q "listening on" "$folder/device.log" 2>/dev/null && break
        kill -0 "$paymentService" 2>/dev/null || break
        sleep 0.1
    done
    paymentAddress=$(grep -o 'http://127.0.0.1:[0-9]*' "$folder/device.log" | head -n 1 || true)
    [ -n "$paymentAddress" ]
}

# Closes a ticket of 90.00 (Lahmacun 2 × 30, Ayran 2 × 15), paid 40.00 in cash
# and 50.00 by card, in the Linux stand-in restaurant program (the
# restaurant-sandbox of STANDINS) kept in FOLDER. The restaurant's settings
# file names its SQLite file by the Windows path, as on a till. Sets
# restaurantSettings, restaurantTicketFile and restaurantTicket (the ticket's
# id); says what went wrong and returns 1 otherwise.
#   closeTicket STANDINS FOLDER
closeTicket() {
    local standins="$1" folder="$2" printed database xml
    printed=$("$standins/restaurant-sandbox" --folder "$folder" close-ticket \
        --cash 40 --card 50 --line "Lahmacun:30:2" --line "Ayran:15:2") || {
        echo "the stand-in restaurant program could not close the ticket" >&2
        return 1
    }
    restaurantSettings=$(echo "$printed" | sed -n 's/^restoranayardosyasi=//p')
    restaurantTicketFile=$(echo "$printed" | sed -n 's/^adisyondosyasi=//p')
    # shellcheck disable=SC2034 # for the caller
    restaurantTicket=$(echo "$printed" | sed -n 's/^ticket=//p')
    database=$(echo "$printed" | sed -n 's/^database=//p')
    if [ -z "$restaurantSettings" ] || [ -z "$restaurantTicketFile" ] || [ -z "$database" ]; then
        echo "the stand-in restaurant program printed no paths: $printed" >&2
        return 1
    fi
    xml=$(cat "$restaurantSettings")
    if [[ "$xml" == *"Data Source=$database<"* ]]; then
        printf '%s\n' "${xml//"Data Source=$database<"/"Data Source=$(windowsPath "$database")<"}" \
            >"$restaurantSettings"
    elif [[ "$xml" != *"Data Source=$(windowsPath "$database")<"* ]]; then
        echo "no SQLite connection text in $restaurantSettings" >&2
        return 1
    fi
}

# Writes the settings file Mfd.dll as the installer of a till does (Windows
# line ends): the payment service at ADDRESS, the merchant's credentials, the
# POS device and the restaurant program's files (after closeTicket), then
# EXTRA lines of section [ayar]. The stored token has expired, so the console
# authenticates first.
#   writeSettings FILE ADDRESS [EXTRA...]
writeSettings() {
    local file="$1" address="$2"
    shift 2
    printf '%s\r\n' \
        "[ayar]" \
        "Paycell_apiadresi=$address" \
        "Paycell_api_key=demo-api-key" \
        "Paycell_secret_key=demo-secret-key" \
        "Paycell_merchant_id=demo-merchant" \
        "Paycell_serinosu=PC2024A000001" \
        "Paycell_cihazno=001.01.A000001" \
        "Paycell_tokenkulanmatarihi=2000-01-01" \
        "restoranayardosyasi=$(windowsPath "$restaurantSettings")" \
        "adisyondosyasi=$(windowsPath "$restaurantTicketFile")" \
        "$@" >"$file"
}

# The ticket closed, as the restaurant program goes on: yazarkasa.exe of the
# application folder APP started without arguments from the restaurant's
# FOLDER, under Wine through wine-run.sh with the Qt prefix QT ("-" for an
# installed folder, which holds its own libraries); its output goes to
# OUT.out and OUT.err (files, never a pipe). Then waits, at most SECONDS, for
# the console it started to end, and with it every Windows program of the
# prefix. Returns 1 when yazarkasa.exe failed (its exit code in
# exporterStatus), 2 when programs still ran after SECONDS.
#   runExporter QT APP FOLDER OUT SECONDS
runExporter() {
    local qtPrefix="$1" app="$2" folder="$3" out="$4" seconds="$5"
    exporterStatus=0
    (cd "$folder" &&
        timeout "$seconds" "$here/scripts/wine-run.sh" "$qtPrefix" "$app/yazarkasa.exe" \
            >"$out.out" 2>"$out.err") || exporterStatus=$?
    [ "$exporterStatus" -eq 0 ] || return 1
    # Waiting for that also keeps the store untouched by Linux while Wine
    # writes it.
    timeout "$seconds" wineserver -w || return 2
}

# A column (or expression) of the newest receipt of the local store STORE.
#   newestReceipt STORE COLUMN
newestReceipt() {
    sqlite3 "$1" "SELECT $2 FROM fis ORDER BY id DESC LIMIT 1" 2>/dev/null || true
}

# What the uninstaller removes from the application folder besides the files
# it installed: what updates leave there (backups of the console, the
# archive and its signature, the version file as an update rewrote it, the
# set-aside updater, the staging and aside folders and the journal of an
# update). It keeps Mfd.dll, Paycell.mdb* and zelta.log*.
# shellcheck disable=SC2034 # used by the scripts that source this one
uninstallRemoves=(
    "Zelta_POS_Paycell-*.exe" guncel.zip guncel.zip.sig surum.txt guncelle-zelta.exe.eski
    guncelleme-yeni guncelleme-eski guncelleme-gunlugu.txt guncelle-zelta.lock
)

# The files and folders of FOLDER that match one of PATTERNS, one per line.
#   presentIn FOLDER PATTERN...
presentIn() {
    local folder="$1" pattern match
    shift
    for pattern in "$@"; do
        for match in "$folder"/$pattern; do
            [ -e "$match" ] && echo "${match#"$folder/"}"
        done
    done
    return 0
}
