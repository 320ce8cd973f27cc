# shellcheck shell=bash
# Sourced by the build scripts (windows.sh, release.sh,
# windows-update-road.sh): the Windows toolchain and the Linux development
# tools. `here` is the source tree.

# Installs what the Windows build needs when it is missing and unpacks the Qt
# 6.4.2 for Windows (MinGW-w64, with SQLite, libzip and libsodium) from
# ../shared/toolchains into build-windows-qt/ once; sets `qt` to its prefix.
windowsToolchain() {
    "$here/scripts/setup.sh" --windows
    local archive="${ZELTA_QT_WINDOWS_ARCHIVE:-$here/../shared/toolchains/qt6-mingw-w64.tar.xz}"
    qt="$here/build-windows-qt/qt6-mingw-w64"
    if [ ! -f "$qt/toolchain-mingw.cmake" ]; then
        echo "Unpacking $archive"
        mkdir -p "$here/build-windows-qt"
        tar -C "$here/build-windows-qt" -xJf "$archive"
    fi
}

# Configures the Windows build tree BUILD (Release, MinGW-w64, after
# windowsToolchain); further arguments go to cmake.
#   configureWindows BUILD [CMAKE_ARGUMENTS...]
configureWindows() {
    local build="$1"
    shift
    # --define-prefix: libzip's pkg-config file names the folder it was built in.
    cmake -S "$here" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$qt/toolchain-mingw.cmake" \
        -DCMAKE_BUILD_TYPE=Release \
        -DPKG_CONFIG_ARGN=--define-prefix "$@" >/dev/null
}

# Builds Linux development tools (zelta-sign, the stand-ins) in a build tree
# of their own, without the tests; they land in BUILD/app/.
#   buildLinuxTools BUILD TARGET...
buildLinuxTools() {
    local build="$1"
    shift
    "$here/scripts/setup.sh"
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DZELTA_BUILD_TESTS=OFF >/dev/null
    fi
    ninja --quiet -C "$build" "$@"
}
