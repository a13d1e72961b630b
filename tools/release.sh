#!/usr/bin/env bash
# Builds the release of the checked-out commit into build/release/: per architecture a zip with Sigilbox.exe and
# LIESMICH.txt, and SHA256SUMS over the zips and the exes in them.
#
# The commit is built twice, from two copies in folders of different names and depths, and the zips must come out
# byte for byte the same: the build date is the commit's time (SOURCE_DATE_EPOCH), paths are mapped to the source
# tree, and the zips have fixed times, order and permissions. The second copy is compiled without ccache, so a
# difference cannot hide in a cached object. Then the end-to-end smoke runs on the released exe of each architecture
# where this machine can run it (the x86 smoke needs a kernel that runs 32-bit programs; where it cannot, the release
# says so and counts that smoke as not run). Only committed files are released; uncommitted changes are left out
# (and named).
#
# Signing: with the maker's certificate given, each released Sigilbox.exe is signed with Authenticode (SHA-256) by
# tools/sign-exe.sh after the reproducibility check, which compares the unsigned builds; removing the signature must
# give back the unsigned exe byte for byte. Without a certificate the release is unsigned and says so.
#   --cert FILE.p12            (or SIGILBOX_SIGN_CERT)           PKCS#12 file with the certificate and its key
#   --password-file FILE       (or SIGILBOX_SIGN_PASSWORD_FILE)  file whose first line is the PKCS#12 password
# Relative paths are taken from the caller's folder; the files are checked before anything is built.
#   --timestamp URL            (or SIGILBOX_SIGN_TIMESTAMP)      RFC 3161 time-stamping address, passed on
#   --verify-ca CA.pem         (or SIGILBOX_SIGN_VERIFY_CA)      authority to verify the signatures against
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

cert=${SIGILBOX_SIGN_CERT:-}
password_file=${SIGILBOX_SIGN_PASSWORD_FILE:-}
timestamp=${SIGILBOX_SIGN_TIMESTAMP:-}
verify_ca=${SIGILBOX_SIGN_VERIFY_CA:-}
while [ $# -gt 0 ]; do
    case "$1" in
        --cert) cert=${2:?--cert needs a file} ;;
        --password-file) password_file=${2:?--password-file needs a file} ;;
        --timestamp) timestamp=${2:?--timestamp needs an address} ;;
        --verify-ca) verify_ca=${2:?--verify-ca needs a file} ;;
        *)
            echo "usage: tools/release.sh [--cert FILE.p12 --password-file FILE [--timestamp URL] [--verify-ca CA.pem]]" >&2
            exit 2
            ;;
    esac
    shift 2
done
if [ -n "$cert" ] && [ -z "$password_file" ]; then
    echo "release: --cert needs --password-file (a file holding the PKCS#12 password)" >&2
    exit 2
fi
if [ -z "$cert" ] && { [ -n "$password_file" ] || [ -n "$timestamp" ] || [ -n "$verify_ca" ]; }; then
    echo "release: signing options without --cert" >&2
    exit 2
fi
# The signing files as the caller named them (relative to the caller's folder), checked before anything is built.
absolute() {
    case "$1" in
        /*) printf '%s\n' "$1" ;;
        *) printf '%s\n' "$PWD/$1" ;;
    esac
}
for option in cert password_file verify_ca; do
    file=${!option}
    [ -n "$file" ] || continue
    if [ ! -f "$file" ] || [ ! -r "$file" ]; then
        echo "release: cannot read the ${option//_/-} file $file (from $PWD)" >&2
        exit 2
    fi
    printf -v "$option" '%s' "$(absolute "$file")"
done

cd "$root"
# shellcheck source=wine-arch.sh
. tools/wine-arch.sh

# One entry per architecture: configure preset, name in the zip's file name, then the lines of LIESMICH.txt that
# differ.
releases=(
    "win32|x86|32 Bit (x86)|Windows 7 oder neuer, 32 oder 64 Bit."
    "win64|x64|64 Bit (x64)|Windows 7 oder neuer, 64 Bit."
)

bash scripts/install-deps.sh

if [ -n "$cert" ]; then
    echo "release: signing each Sigilbox.exe with $cert"
else
    echo "release: no certificate given (--cert): the release is built UNSIGNED"
fi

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

# pack EXE ZIP ARCH SYSTEM signed|unsigned: the zip of one architecture, the same bytes for the same inputs.
pack() {
    local exe=$1 zip=$2 arch=$3 system=$4 signed=$5 stage
    stage=$(mktemp -d)
    cp "$exe" "$stage/Sigilbox.exe"
    bash tools/make-liesmich.sh "$version" "$arch" "$name" "$system" "$signed" >"$stage/LIESMICH.txt"
    chmod 0644 "$stage"/*
    touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
    rm -f "$zip"
    # -X: no owner ids or extra time fields; TZ: the DOS time in the zip is local time.
    (cd "$stage" && TZ=UTC zip -X -9 -q "$zip" Sigilbox.exe LIESMICH.txt)
    rm -rf "$stage"
}

smokes_run=()
smokes_not_run=()
# smoke TREE PRESET ARCH: the end-to-end smoke on the exe that ships (signed when signing), where this machine runs
# programs of that architecture.
smoke() {
    local tree=$1 preset=$2 arch=$3 exe=$1/build/$2/release/Sigilbox.exe
    if [ "$preset" = win32 ] && ! can_run_win32; then
        echo "release: the $arch smoke was NOT run on this machine: $win32_unavailable_reason"
        smokes_not_run+=("$arch ($win32_unavailable_reason)")
        return
    fi
    echo "release: end-to-end smoke on the released $preset exe"
    (cd "$tree" && cmake --build --preset "$preset" --target e2e_version e2e_crash >/dev/null)
    # The smoke's tests name the build's release/Sigilbox.exe: the signed file takes its place (built first, so the
    # build does not remake it).
    if [ -f "$exe.signed" ]; then cp "$exe.signed" "$exe"; fi
    if (cd "$tree" && ctest --preset "$preset" -L release -E '^release_sign'); then
        smokes_run+=("$arch")
    else
        smokes_failed+=("$arch")
    fi
}

exe_sums=()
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
        pack "$exe" "$zip" "$arch" "$system" unsigned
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
    exe=${trees[0]}/build/$preset/release/Sigilbox.exe
    echo "release: $preset Sigilbox.exe is $(stat -c %s "$exe") bytes"
    shipped=${zips[0]}
    if [ -n "$cert" ]; then
        sign_args=(--cert "$cert" --password-file "$password_file")
        if [ -n "$timestamp" ]; then sign_args+=(--timestamp "$timestamp"); fi
        if [ -n "$verify_ca" ]; then sign_args+=(--verify-ca "$verify_ca"); fi
        bash tools/sign-exe.sh "${sign_args[@]}" "$exe" "$exe.signed"
        shipped=$work/Sigilbox-$version-$name.zip
        pack "$exe.signed" "$shipped" "$arch" "$system" signed
        exe=$exe.signed
    fi
    cp "$shipped" "$out/"
    # The exe inside the zip too, so a user can check the unpacked program (certutil -hashfile, Get-FileHash).
    exe_sums+=("$(sha256sum "$exe" | cut -d' ' -f1)  $name/Sigilbox.exe")
done
{
    (cd "$out" && sha256sum -- *.zip)
    printf '%s\n' "${exe_sums[@]}"
} >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" "$out/SHA256SUMS"

# The smokes run after both zips are made, so a failing or impossible smoke of one architecture never keeps the
# other's zip from being built.
smokes_failed=()
for entry in "${releases[@]}"; do
    IFS='|' read -r preset name arch system <<<"$entry"
    smoke "${trees[0]}" "$preset" "$arch"
done
echo "release: build/release/ holds"
ls -l "$out"
if [ -n "$cert" ]; then
    echo "release: both Sigilbox.exe are signed; without their signatures they are the reproducible builds"
else
    echo "release: UNSIGNED (no certificate given)"
fi
echo "release: smoke passed on: ${smokes_run[*]:-none}"
if [ ${#smokes_not_run[@]} -gt 0 ]; then
    echo "release: smoke NOT run on: ${smokes_not_run[*]}"
fi
if [ ${#smokes_failed[@]} -gt 0 ]; then
    echo "release: smoke FAILED on: ${smokes_failed[*]}" >&2
    exit 1
fi
