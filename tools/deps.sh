#!/usr/bin/env bash
# Installs what ZEFT needs to build and test, from Debian's packages. Run as root (or with sudo).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config ccache
    juce-modules-source libpng-dev libjpeg-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libfreetype-dev libfontconfig1-dev libasound2-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # FFTW's archive (libfftw3.a) and binutils' ld, objcopy and readelf: HOLD's private copy of
    # FFTW is linked from them (cmake/PrivateFftw.cmake), and the bundles are checked with readelf.
    libfftw3-dev binutils
    lilv-utils xvfb xauth libxtst6 fonts-inter trash-cli
    # lilv and the LV2 headers for the LV2 guard host (tools/host/Lv2GuardHost.cpp).
    liblilv-dev
    clang libclang-rt-14-dev llvm
    # The style check of the test command (tools/check-format.sh).
    clang-format
    # Another LV2 plug-in on the machine, as on any music machine: the test host must still load
    # only ZEFT from its bundle.
    calf-plugins
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
