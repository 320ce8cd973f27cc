#!/usr/bin/env bash
# Installs what building and running the product needs on Debian 12, when it
# is missing. Run as root (or with sudo available). Options:
#   --fuzz     also the clang toolchain for the libFuzzer targets
#   --bench    also Google Benchmark and the libraries it compares with
#   --windows  also MinGW-w64, Wine and NSIS for the Windows build
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-odbc qt6-qpa-plugins libgl-dev
    qt6-httpserver-dev qt6-websockets-dev qt6-translations-l10n openssl
    libzip-dev zip libsodium-dev unixodbc-dev tdsodbc sqlite3
    fonts-liberation fonts-dejavu-core
    python3-markdown
)
for arg in "$@"; do
    case "$arg" in
        --fuzz) packages+=(clang libclang-rt-14-dev) ;;
        --bench) packages+=(libbenchmark-dev nlohmann-json3-dev rapidjson-dev curl libx11-dev xvfb) ;;
        --windows) packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev jq unzip python3
                              wine wine64 nsis xvfb locales) ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
