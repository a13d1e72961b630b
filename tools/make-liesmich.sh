#!/usr/bin/env bash
# Writes the LIESMICH.txt of one release zip to stdout: res/release/LIESMICH.txt filled in, as UTF-8 with a
# byte-order mark and CRLF line ends, so every Windows editor shows the umlauts.
#   tools/make-liesmich.sh VERSION ARCH NAME SYSTEM signed|unsigned
# ARCH is the title's architecture ("32 Bit (x86)"), NAME the folder name in SHA256SUMS ("x86"), SYSTEM the
# requirement line. The registry key and the per-user report folder are read from the crash reporter's sources, so
# the text names what the program really uses. The same bytes for the same arguments, whatever the locale.
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: tools/make-liesmich.sh VERSION ARCH NAME SYSTEM signed|unsigned" >&2; exit 2; }
version=$1 arch=$2 name=$3 system=$4 signed=$5
root=$(cd "$(dirname "$0")/.." && pwd)
export LC_ALL=C

# A C++ string literal's text with \\ turned into \.
literal() {
    sed -n "s/.*$1 = u\{0,1\}L\{0,1\}\"\(.*\)\";.*/\1/p" "$2" | sed 's/\\\\/\\/g'
}
contact_key=$(literal 'kContactKey\[\]' "$root/src/crash/send/assistant/ContactStore_win.h")
report_folder=$(literal 'kPerUserFolder' "$root/src/crash/files/CrashFiles.h")
[ -n "$contact_key" ] && [ -n "$report_folder" ] || { echo "make-liesmich: registry key or report folder not found" >&2; exit 1; }

case "$signed" in
    signed) signature=$root/res/release/LIESMICH-signiert.txt ;;
    unsigned) signature=$root/res/release/LIESMICH-unsigniert.txt ;;
    *) echo "make-liesmich: signed or unsigned, not $signed" >&2; exit 2 ;;
esac

title="Tarnwick Sigilbox $version für Windows, $arch"
# Characters, not bytes: UTF-8 continuation bytes do not count.
title_length=$(printf '%s' "$title" | tr -d '\200-\277' | wc -c)
underline=$(printf '%*s' "$title_length" '' | tr ' ' '=')

# sed replacement text with its special characters (\, &, the delimiter |) escaped.
escape() {
    printf '%s' "$1" | sed -e 's/[\\&|]/\\&/g'
}
printf '\xef\xbb\xbf'
sed -e "s|@VERSION@|$(escape "$version")|" -e "s|@ARCH@|$(escape "$arch")|" -e "s|@NAME@|$(escape "$name")|" \
    -e "s|@SYSTEM@|$(escape "$system")|" -e "s|@UNDERLINE@|$underline|" \
    -e "s|@CONTACT_KEY@|$(escape "$contact_key")|" -e "s|@REPORT_FOLDER@|$(escape "$report_folder")|" \
    -e "/@SIGNATURE@/{r $signature" -e "d}" "$root/res/release/LIESMICH.txt" | sed -e 's/$/\r/'
