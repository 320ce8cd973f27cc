#!/usr/bin/env bash
# Runs a Windows program of the Windows build under Wine, with the Qt for
# Windows, libzip and the MinGW runtime on its DLL search path.
#   scripts/wine-run.sh QT_PREFIX PROGRAM.exe [ARGUMENTS...]
# CTest uses it as the emulator of the Windows build tree. WINEPREFIX is the
# Wine prefix to use (build-windows/wine by default, made on first use).
set -euo pipefail
qt="$1"
shift
here="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build-windows/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
path="Z:$qt/bin;Z:/usr/lib/gcc/x86_64-w64-mingw32/12-posix;Z:/usr/x86_64-w64-mingw32/lib"
export WINEPATH="$path${WINEPATH:+;$WINEPATH}"
export QT_PLUGIN_PATH="Z:$qt/plugins"
# The tills run a Turkish Windows: its 8-bit code page (1254) holds the
# Turkish letters that the settings file keeps. (Wine takes the code page from
# the name alone; the Linux locale need not be installed.)
locale="${ZELTA_WINE_LOCALE:-tr_TR.UTF-8}"
case "$(basename "$1")" in
tst_*)
    # A QtTest program under Wine writes nothing to a standard output that is
    # not a terminal: its report goes to a file, shown afterwards.
    report="$(mktemp)"
    status=0
    LC_ALL="$locale" wine "$@" -o "Z:$report,txt" || status=$?
    cat "$report"
    rm -f "$report"
    exit "$status"
    ;;
esac
LC_ALL="$locale" exec wine "$@"
