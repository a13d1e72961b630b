#!/usr/bin/env bash
# Sourced by the other scripts: which Wine runs which build, and whether this machine runs 32-bit programs at all.
#   win32 (x86): the i386 loader and server with a 32-bit prefix
#   win64 (x64): the x86_64 loader and server with a 64-bit prefix
# Both are called by path: Debian's /usr/bin/wine prefers the i386 loader whenever wine32 is installed, and
# /usr/bin/wineserver picks a server of its own choice.

wine_lib=/usr/lib/wine

wine_loader_of() {
    case "$1" in
        win64) echo "$wine_lib/wine64" ;;
        *) echo "$wine_lib/wine" ;;
    esac
}

wine_server_of() {
    case "$1" in
        win64) echo "$wine_lib/wineserver64" ;;
        *) echo "$wine_lib/wineserver32" ;;
    esac
}

# win32 or win64 from the Machine field of a PE file's header; nothing when the file is not a PE image.
pe_wine_arch() {
    local file=$1 pe machine
    [ -f "$file" ] || return 0
    pe=$(od -An -tu4 -j60 -N4 "$file" 2>/dev/null | tr -d ' ')
    [ -n "$pe" ] || return 0
    machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$file" 2>/dev/null | tr -d ' ')
    case "$machine" in
        014c) echo win32 ;;
        8664) echo win64 ;;
    esac
}

# Whether this machine can run 32-bit programs: the i386 loader is started once and must answer within a second.
# On kernels without 32-bit execution it fails at once with "Exec format error". SIGILBOX_NO_WIN32=1 makes the
# answer "no", to run the 64-bit-only path on a machine that could do both. Sets win32_unavailable_reason.
win32_unavailable_reason=""
can_run_win32() {
    local loader out
    loader=$(wine_loader_of win32)
    if [ "${SIGILBOX_NO_WIN32:-0}" = 1 ]; then
        win32_unavailable_reason="SIGILBOX_NO_WIN32=1 is set"
        return 1
    fi
    if [ ! -x "$loader" ]; then
        win32_unavailable_reason="the 32-bit Wine loader $loader is not installed"
        return 1
    fi
    # Through bash: its exec reports "Exec format error" where timeout's own exec would hand the file to sh.
    # shellcheck disable=SC2016
    local rc=0
    out=$(timeout 1 bash -c 'exec "$0" --version' "$loader" 2>&1) || rc=$?
    if [ $rc = 124 ]; then
        win32_unavailable_reason="the 32-bit Wine loader $loader did not answer within a second"
        return 1
    fi
    if [ $rc != 0 ]; then
        out=$(echo "$out" | head -n1)
        win32_unavailable_reason="the 32-bit Wine loader does not start here (${out##*line 1: })"
        return 1
    fi
    return 0
}
