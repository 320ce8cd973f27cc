#!/usr/bin/env bash
# The Windows build, made here: cross-builds the three programs and the
# tests of the core libraries with MinGW-w64 against the Qt for Windows in
# ../shared/toolchains, runs those tests as Windows programs under Wine, runs
# the whole road (the Linux stand-ins, yazarkasa.exe and
# Zelta_POS_Paycell.exe under Wine), and packages the application folder as an
# installer and a zip. Everything lands in build-windows/.
#   scripts/windows.sh            build, test, package, check the installer
#   scripts/windows.sh build      build only
# The installer check also starts the installed console under Xvfb.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
what="${1:-all}"
"$here/scripts/setup.sh" --windows

# The toolchain: Qt 6.4.2 for Windows with SQLite, libzip and libsodium,
# unpacked once.
archive="${ZELTA_QT_WINDOWS_ARCHIVE:-$here/../shared/toolchains/qt6-mingw-w64.tar.xz}"
qt="$here/build-windows-qt/qt6-mingw-w64"
if [ ! -f "$qt/toolchain-mingw.cmake" ]; then
    echo "Unpacking $archive"
    mkdir -p "$here/build-windows-qt"
    tar -C "$here/build-windows-qt" -xJf "$archive"
fi

build="$here/build-windows"
# --define-prefix: libzip's pkg-config file names the folder it was built in.
cmake -S "$here" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$qt/toolchain-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DPKG_CONFIG_ARGN=--define-prefix \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$here/scripts/wine-run.sh;$qt" >/dev/null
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
