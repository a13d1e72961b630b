#!/usr/bin/env bash
# Builds the release of the checked-out commit into build/release/: per architecture a zip with Sigilbox.exe and
# LIESMICH.txt, and SHA256SUMS over the zips.
#
# The commit is built twice, from two copies in folders of different names and depths, and the zips must come out
# byte for byte the same: the build date is the commit's time (SOURCE_DATE_EPOCH), paths are mapped to the source
# tree, and the zips have fixed times, order and permissions. The second copy is compiled without ccache, so a
# difference cannot hide in a cached object. Then the end-to-end smoke runs on the released exe of each architecture.
# Only committed files are released; uncommitted changes are left out (and named).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# One entry per architecture: configure preset, name in the zip's file name, then the lines of LIESMICH.txt that
# differ.
releases=(
    "win32|x86|32 Bit (x86)|Windows 7 oder neuer, 32 oder 64 Bit."
    "win64|x64|64 Bit (x64)|Windows 7 oder neuer, 64 Bit."
)

bash scripts/install-deps.sh

commit=$(git rev-parse --short=12 HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release: uncommitted changes are not released; building commit $commit as committed"
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^project(Sigilbox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }

work=$root/build/release-work
out=$root/build/release
trees=("$work/one" "$work/second/tree-two")
rm -rf "$work" "$out"
mkdir -p "$out"
for tree in "${trees[@]}"; do
    mkdir -p "$tree"
    git archive --format=tar HEAD | tar -x -C "$tree"
done

# The TimeDateStamp of a PE file's header.
link_stamp() {
    local pe
    pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    od -An -tu4 -j$((pe + 8)) -N4 "$1" | tr -d ' '
}

# build TREE PRESET [env...]: configures and builds the released exe in the copy TREE.
build() {
    local tree=$1 preset=$2
    shift 2
    (cd "$tree" && env "$@" cmake --preset "$preset" >/dev/null &&
        env "$@" cmake --build --preset "$preset" --target SigilboxRelease >/dev/null)
}

# pack EXE ZIP ARCH SYSTEM: the zip of one architecture, the same bytes for the same inputs.
pack() {
    local exe=$1 zip=$2 arch=$3 system=$4 stage
    stage=$(mktemp -d)
    cp "$exe" "$stage/Sigilbox.exe"
    # UTF-8 with a byte-order mark and CRLF line ends, so every Windows editor shows the umlauts.
    {
        printf '\xef\xbb\xbf'
        sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SYSTEM@/$system/" -e 's/$/\r/' \
            res/release/LIESMICH.txt
    } >"$stage/LIESMICH.txt"
    chmod 0644 "$stage"/*
    touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
    rm -f "$zip"
    # -X: no owner ids or extra time fields; TZ: the DOS time in the zip is local time.
    (cd "$stage" && TZ=UTC zip -X -9 -q "$zip" Sigilbox.exe LIESMICH.txt)
    rm -rf "$stage"
}

for entry in "${releases[@]}"; do
    IFS='|' read -r preset name arch system <<<"$entry"
    echo "release: building $preset ($arch) of $commit twice"
    build "${trees[0]}" "$preset"
    build "${trees[1]}" "$preset" CCACHE_DISABLE=1
    zips=()
    for tree in "${trees[@]}"; do
        exe=$tree/build/$preset/release/Sigilbox.exe
        stamp=$(link_stamp "$exe")
        if [ "$stamp" != "$SOURCE_DATE_EPOCH" ]; then
            echo "release: $exe carries link stamp $stamp, not the commit time $SOURCE_DATE_EPOCH" >&2
            exit 1
        fi
        zip=$tree/build/$preset/release/Sigilbox-$version-$name.zip
        pack "$exe" "$zip" "$arch" "$system"
        zips+=("$zip")
    done
    hash_one=$(sha256sum "${zips[0]}" | cut -d' ' -f1)
    hash_two=$(sha256sum "${zips[1]}" | cut -d' ' -f1)
    if [ "$hash_one" != "$hash_two" ]; then
        echo "release: $preset is not reproducible: $hash_one in ${trees[0]}, $hash_two in ${trees[1]}" >&2
        cmp -l "${trees[0]}/build/$preset/release/Sigilbox.exe" "${trees[1]}/build/$preset/release/Sigilbox.exe" |
            head -5 >&2 || true
        exit 1
    fi
    echo "release: $preset reproducible: both builds give zip sha256 $hash_one"
    cp "${zips[0]}" "$out/"
    echo "release: $preset Sigilbox.exe is $(stat -c %s "${trees[0]}/build/$preset/release/Sigilbox.exe") bytes"

    echo "release: end-to-end smoke on the released $preset exe"
    (cd "${trees[0]}" && cmake --build --preset "$preset" --target e2e_version e2e_crash >/dev/null &&
        ctest --preset "$preset" -L release)
done

(cd "$out" && sha256sum -- *.zip >SHA256SUMS)
echo "release: build/release/ holds"
ls -l "$out"
