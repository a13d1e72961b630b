#!/usr/bin/env bash
# Builds the disassembler library Capstone for both Windows targets from Debian's source package and installs it
# into a fixed prefix per target, where the cross build finds it (cmake/Capstone.cmake):
#   /usr/local/lib/sigilbox-capstone/i686-w64-mingw32     include/capstone/*.h, lib/libcapstone.a
#   /usr/local/lib/sigilbox-capstone/x86_64-w64-mingw32
# Static, x86 only, Intel syntax only (the AT&T printer left out), and the memory functions left to the caller
# (the crash reporter hands it its own). The source is the version of Debian's native libcapstone-dev, which the
# native tests use, so both builds disassemble alike. Does nothing when both prefixes hold that version built with
# these options. Runs as root or through sudo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

prefix_root=/usr/local/lib/sigilbox-capstone
triplets=(i686-w64-mingw32 x86_64-w64-mingw32)
options=(
    # Small like the program it goes into; one section per function, so the program's link drops what it never
    # calls.
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-Os -DNDEBUG -ffunction-sections -fdata-sections"
    -DCAPSTONE_BUILD_STATIC=ON -DCAPSTONE_BUILD_SHARED=OFF
    -DCAPSTONE_BUILD_TESTS=OFF -DCAPSTONE_BUILD_CSTOOL=OFF
    -DCAPSTONE_ARCHITECTURE_DEFAULT=OFF -DCAPSTONE_X86_SUPPORT=ON
    -DCAPSTONE_X86_ATT_DISABLE=ON -DCAPSTONE_X86_REDUCE=OFF -DCAPSTONE_BUILD_DIET=OFF
    -DCAPSTONE_USE_DEFAULT_ALLOC=OFF
)

version=$(dpkg-query -W -f='${source:Version}' libcapstone-dev)
stamp="capstone $version ${options[*]}"

built() {
    local t
    for t in "${triplets[@]}"; do
        [ -f "$prefix_root/$t/lib/libcapstone.a" ] && [ "$(cat "$prefix_root/$t/stamp" 2>/dev/null)" = "$stamp" ] ||
            return 1
    done
}
if built; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# `apt-get source` needs source entries: when none knows capstone, the system's Debian entries again as deb-src, in
# a file of our own (deb822 form beside debian.sources, else the one-line form of sources.list).
add_deb_src() {
    local list=/etc/apt/sources.list.d/sigilbox-deb-src
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${sudo_cmd[@]}" tee "$list.sources" >/dev/null
    else
        sed -nE 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list | "${sudo_cmd[@]}" tee "$list.list" >/dev/null
    fi
    "${sudo_cmd[@]}" apt-get update -qq
}
if ! apt-cache showsrc capstone 2>/dev/null | grep -q '^Package: capstone'; then
    add_deb_src
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
started=$(date +%s)
(cd "$work" && apt-get source -qq "capstone=$version" >/dev/null 2>&1) ||
    { echo "install-capstone: apt-get source capstone=$version failed" >&2; exit 1; }
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'capstone-*' | head -n 1)

# Runs a step quietly; its output shows only when it fails.
quiet() {
    "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; echo "install-capstone: failed: $*" >&2; exit 1; }
}
for t in "${triplets[@]}"; do
    quiet cmake -Wno-dev -S "$source_dir" -B "$work/build-$t" -G "Unix Makefiles" "${options[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-${t%%-*}.cmake" -DCMAKE_INSTALL_PREFIX="$prefix_root/$t"
    quiet cmake --build "$work/build-$t" -j 2
    "${sudo_cmd[@]}" rm -rf "$prefix_root/$t"
    quiet "${sudo_cmd[@]}" cmake --install "$work/build-$t"
    echo "$stamp" | "${sudo_cmd[@]}" tee "$prefix_root/$t/stamp" >/dev/null
done
echo "install-capstone: Capstone $version for ${triplets[*]} built in $(($(date +%s) - started)) s"
