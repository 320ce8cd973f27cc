#!/usr/bin/env bash
# Runs a Windows program of the Windows build under Wine, with the Qt for
# Windows, libzip and the MinGW runtime on its DLL search path.
#   scripts/wine-run.sh QT_PREFIX PROGRAM.exe [ARGUMENTS...]
# CTest uses it as the emulator of the Windows build tree. WINEPREFIX is the
# Wine prefix to use (build-windows/wine by default, made on first use).
# QT_PREFIX "-" runs an installed program with nothing but what its folder
# holds: no DLL search path and no plugin path of the build.
set -euo pipefail
qt="$1"
shift
here="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build-windows/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ "$qt" = "-" ]; then
    export WINEPATH='' QT_PLUGIN_PATH=''
else
    path="Z:$qt/bin;Z:/usr/lib/gcc/x86_64-w64-mingw32/12-posix;Z:/usr/x86_64-w64-mingw32/lib"
    export WINEPATH="$path${WINEPATH:+;$WINEPATH}"
    export QT_PLUGIN_PATH="Z:$qt/plugins"
fi
# The tills run a Turkish Windows: its 8-bit code page (1254) holds the
# Turkish letters that the settings file keeps. Wine takes the Windows code
# page from the locale's name alone, but spells file names on the Linux side in
# the locale's character set, which it gets from the C library: without the
# locale there, that is ASCII, and a file name with "Ö" cannot be made. So the
# locale is compiled once beside the Wine prefix (localedef, from the locales
# package) and found through LOCPATH.
locale="${ZELTA_WINE_LOCALE:-tr_TR.UTF-8}"
if [ -n "$(LC_ALL="$locale" locale 2>&1 >/dev/null)" ]; then # not on the system
    locales="$(dirname "$WINEPREFIX")/locale"
    if [ ! -d "$locales/$locale" ]; then
        # Tests run in parallel: compiled into a folder of its own, then moved.
        mkdir -p "$locales"
        staging="$(mktemp -d "$locales/.making.XXXXXX")"
        if localedef -i "${locale%%.*}" -f UTF-8 "$staging/$locale" >/dev/null 2>&1; then
            mv -T "$staging/$locale" "$locales/$locale" 2>/dev/null || true
        else
            echo "wine-run.sh: cannot compile the locale $locale (package locales):" \
                 "file names with Turkish letters will fail" >&2
        fi
        rm -rf "$staging"
    fi
    if [ -d "$locales/$locale" ]; then
        export LOCPATH="$locales"
    fi
fi
case "$(basename "$1")" in
tst_*)
    # A QtTest program under Wine writes nothing to a standard output that is
    # not a terminal: its report goes to a file, shown afterwards. What Wine
    # itself prints goes to a file too: the Wine processes a program starts
    # in the prefix (its services, a console host) inherit its output and may
    # outlive it, and while they hold the test runner's pipe the runner waits
    # for them, up to the test's time-out, after a test that has ended.
    report="$(mktemp)"
    output="$(mktemp)"
    status=0
    LC_ALL="$locale" wine "$@" -o "Z:$report,txt" >"$output" 2>&1 || status=$?
    cat "$output" "$report"
    rm -f "$output" "$report"
    exit "$status"
    ;;
esac
LC_ALL="$locale" exec wine "$@"
