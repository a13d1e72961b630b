#!/usr/bin/env bash
# Builds the release of the checked-out commit into build/release/: per architecture a zip with Sigilbox.exe and
# LIESMICH.txt, and SHA256SUMS over the zips and the exes in them.
#
# The commit is built twice, from two copies in folders of different names and depths, and the zips must come out
# byte for byte the same: the build date is the commit's time (SOURCE_DATE_EPOCH), paths are mapped to the source
# tree, and the zips have fixed times, order and permissions. The second copy is compiled without ccache, so a
# difference cannot hide in a cached object, and with another job count, umask, time zone, locale, user and host
# name, so none of them can reach the zips unnoticed. build/release/ also holds each zip unpacked into x86/ and x64/,
# the names SHA256SUMS gives the exes, so `sha256sum -c SHA256SUMS` checks everything there. Then the end-to-end
# smoke runs on the released exe of each architecture where this machine can run it (the x86 smoke needs a kernel
# that runs 32-bit programs; where it cannot, the release says so and counts that smoke as not run). Only committed files are released; uncommitted changes are left out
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
# The same zips whatever the caller's environment: file modes, time zone, locale and zip's own option variables.
umask 022
export TZ=UTC LC_ALL=C
unset ZIPOPT ZIP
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
# The second copy is unpacked under another umask, so file modes of the tree cannot reach the zips unnoticed.
mkdir -p "${trees[0]}" "${trees[1]}"
git archive --format=tar HEAD | tar -x --no-same-permissions -C "${trees[0]}"
(umask 077 && git archive --format=tar HEAD | tar -x --no-same-permissions -C "${trees[1]}")

# The TimeDateStamp of a PE file's header.
link_stamp() {
    local pe
    pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    od -An -tu4 -j$((pe + 8)) -N4 "$1" | tr -d ' '
}

# build TREE PRESET JOBS UMASK HOST [env...]: configures and builds the released exe in the copy TREE, with JOBS
# jobs, under UMASK, and with the environment given. HOST, when not empty, is the host name the build sees, where
# this machine lets the build have a host name of its own (unshare, as root).
build() {
    local tree=$1 preset=$2 jobs=$3 mask=$4 host=$5
    shift 5
    local run=(env "$@")
    if [ -n "$host" ] && unshare --uts true 2>/dev/null; then
        run=(unshare --uts bash -c 'hostname "$1" && shift && exec "$@"' bash "$host" env "$@")
    fi
    (cd "$tree" && umask "$mask" && "${run[@]}" cmake --preset "$preset" >/dev/null &&
        "${run[@]}" cmake --build --preset "$preset" --target SigilboxRelease --parallel "$jobs" >/dev/null)
}
# The second build differs from the first in what must not reach the exe: folder, ccache, job count, umask, time
# zone (12:45 ahead, no tz data needed), locale, user and host name. The locale is a German one made for the build
# where localedef can (its collation differs from C's, as tools' sort orders would show), else C.UTF-8.
second_locale=(LC_ALL=C.UTF-8 LANG=C.UTF-8)
if mkdir -p "$work/locale" && localedef -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8" >/dev/null 2>&1; then
    second_locale=(LOCPATH="$work/locale" LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8)
fi
second_build_env=(CCACHE_DISABLE=1 TZ=CHAST-12:45 "${second_locale[@]}" USER=sigilbox-second
                  LOGNAME=sigilbox-second HOSTNAME=second-host)

# pack EXE ZIP ARCH SYSTEM signed|unsigned: the zip of one architecture, the same bytes for the same inputs.
pack() {
    local exe=$1 zip=$2 arch=$3 system=$4 signed=$5 stage
    stage=$(mktemp -d)
    cp "$exe" "$stage/Sigilbox.exe"
    bash tools/make-liesmich.sh "$version" "$arch" "$name" "$system" "$signed" >"$stage/LIESMICH.txt"
    chmod 0644 "$stage"/*
    touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
    rm -f "$zip"
    # -X: no owner ids or extra time fields; TZ: the DOS time in the zip is local time; the names in a fixed order.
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
shipped_zips=()
for entry in "${releases[@]}"; do
    IFS='|' read -r preset name arch system <<<"$entry"
    echo "release: building $preset ($arch) of $commit twice"
    build "${trees[0]}" "$preset" 2 022 ""
    build "${trees[1]}" "$preset" "$(nproc)" 077 second-host "${second_build_env[@]}"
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
    shipped_zips+=("$(basename "$shipped")")
    # The zip unpacked into a folder of the architecture's name, as the README tells a user to: SHA256SUMS names
    # the exe in it too, so the unpacked program can be checked (certutil -hashfile, Get-FileHash, sha256sum -c).
    unzip -q "$out/$(basename "$shipped")" -d "$out/$name"
    exe_sums+=("$(sha256sum "$out/$name/Sigilbox.exe" | cut -d' ' -f1)  $name/Sigilbox.exe")
done
{
    (cd "$out" && sha256sum -- "${shipped_zips[@]}")
    printf '%s\n' "${exe_sums[@]}"
} >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" "$out/SHA256SUMS"

# The README's checks, where it says to run them: in build/release/, and in a folder holding only what a user
# downloads (the zips and SHA256SUMS), before and after unpacking the zips as the README says.
(cd "$out" && sha256sum --quiet -c SHA256SUMS) || { echo "release: sha256sum -c SHA256SUMS fails in $out" >&2; exit 1; }
download=$work/download
mkdir -p "$download"
cp "$out/SHA256SUMS" "${shipped_zips[@]/#/$out/}" "$download/"
if ! (cd "$download" && sha256sum --quiet -c --ignore-missing SHA256SUMS &&
    for entry in "${releases[@]}"; do
        IFS='|' read -r _ name _ _ <<<"$entry"
        unzip -q "Sigilbox-$version-$name.zip" -d "$name"
    done && sha256sum --quiet -c SHA256SUMS); then
    echo "release: the README's sha256sum checks fail on the downloaded files" >&2
    exit 1
fi
echo "release: sha256sum -c SHA256SUMS passes in build/release/ and on the zips unpacked as the README says"
if [ -n "$verify_ca" ]; then
    for entry in "${releases[@]}"; do
        IFS='|' read -r _ name _ _ <<<"$entry"
        (cd "$out" && osslsigncode verify -CAfile "$verify_ca" -in "$name/Sigilbox.exe" >/dev/null) ||
            { echo "release: the signature of $name/Sigilbox.exe does not verify against $verify_ca" >&2; exit 1; }
    done
fi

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
