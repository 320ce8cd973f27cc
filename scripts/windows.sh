#!/usr/bin/env bash
# The Windows build, made here: cross-builds the three programs and the
# tests of the core libraries with MinGW-w64 against the Qt for Windows in
# ../shared/toolchains, runs those tests as Windows programs under Wine, runs
# the whole road (the Linux stand-ins, yazarkasa.exe and
# Zelta_POS_Paycell.exe under Wine), packages the application folder as an
# installer and a zip and checks the installer, then runs the update road
# (two releases made with scripts/release.sh, one installed and updated to the
# other under Wine). Everything lands in build-windows/.
#   scripts/windows.sh            build, test, package, check the installer,
#                                 the update road
#   scripts/windows.sh build      build only
# The installer check also starts the installed console under Xvfb.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
what="${1:-all}"
source "$here/scripts/build-common.sh"
windowsToolchain

build="$here/build-windows"
configureWindows "$build" -DCMAKE_CROSSCOMPILING_EMULATOR="$here/scripts/wine-run.sh;$qt"
ninja -C "$build"
[ "$what" = "build" ] && exit 0

export WINEPREFIX="$build/wine"
export WINEDEBUG=-all
if [ ! -d "$WINEPREFIX" ]; then
    echo "Making the Wine prefix $WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
fi

echo "== tests under Wine"
# One program at a time, each bounded to two minutes and tried at most twice:
# Wine has been seen to stall a test program now and then (a whole run of
# them passes in under a minute), and a stall must neither hang nor fail the
# run on its own; a test that fails twice fails the run.
(cd "$build" && ctest --output-on-failure --timeout 120 --repeat until-pass:2)
# A test stopped at its time-out can leave Windows programs of its own
# running in the prefix, and the road below waits until every Windows program
# of the prefix has ended: whatever the tests left is ended first.
wineserver -k || true
wineserver -w || true

echo "== the whole road under Wine"
"$here/scripts/windows-road.sh" "$qt" "$build"

echo "== installer and zip"
(cd "$build" && cpack >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
installer="$build/Zelta-POS-Paycell-$version-win64.exe"
ls -l "$installer" "$build/Zelta-POS-Paycell-$version-win64.zip"
"$here/scripts/windows-install-check.sh" "$installer"

echo "== the update road under Wine"
"$here/scripts/windows-update-road.sh"
