#!/usr/bin/env bash
# Installs everything the build and the tests need from Debian's packages. Safe to run again.
set -euo pipefail

packages=(
    cmake make ninja-build g++ git
    googletest libgtest-dev libbenchmark-dev zlib1g-dev
    libcapstone-dev dpkg-dev
    clang libclang-rt-14-dev
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
    binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    wine wine32:i386 wine64 xvfb xauth fonts-wine fonts-liberation fonts-dejavu-core
    imagemagick x11-utils zip osslsigncode openssl pwgen
)

missing() {
    local p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}

install_packages() {
    local sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo_cmd[@]}" dpkg --add-architecture i386
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
}

if [ -n "$(missing)" ]; then
    install_packages
fi
# The disassembler of the crash report, built for the Windows targets from Debian's source package.
bash "$(dirname "$0")/install-capstone.sh"
