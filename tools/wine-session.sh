#!/usr/bin/env bash
# Keeps one Wine session for a test run or a program run: a prepared prefix, a virtual X display and a persistent
# wineserver, so each Windows program starts in a fraction of a second.
#
#   wine-session.sh start DIR [--arch win32|win64] [--dpi N]
#                                         prepare DIR/prefix (once), start Xvfb and wineserver, write DIR/session.env
#   wine-session.sh stop DIR              end the wineserver and Xvfb that `start` left, by their process ids
#
# --arch picks the Wine of the programs to run: win32 (x86, the default) or win64 (x64). DIR/session.env is what
# tools/wine-run.sh reads.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine-arch.sh
. "$here/wine-arch.sh"

usage="usage: wine-session.sh start|stop DIR [--arch win32|win64] [--dpi N]"
cmd=${1:?$usage}
dir=${2:?$usage}
shift 2
dpi=96
arch=${SIGILBOX_WINE_ARCH:-win32}
while [ $# -gt 0 ]; do
    case "$1" in
        --dpi) dpi=${2:?--dpi needs a number}; shift 2 ;;
        --arch) arch=${2:?--arch needs win32 or win64}; shift 2 ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
case "$arch" in
    win32 | win64) ;;
    *) echo "wine-session: unknown architecture $arch (win32 or win64)" >&2; exit 2 ;;
esac
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
prefix=$dir/prefix
envfile=$dir/session.env

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=$arch
export WINESERVER
WINESERVER=$(wine_server_of "$arch")
export WINELOADER
WINELOADER=$(wine_loader_of "$arch")

# The loader folder and the name shims belong to a started session; `stop` takes its values from session.env.
write_loader_and_shims() {
    if [ "$arch" = win64 ]; then
        # Wine starts a 32-bit program (also during prefix set-up) through the loader beside WINELOADER without
        # its "64". A folder that holds only wine64 makes those starts fail at once instead of hanging or failing
        # late on a machine that cannot run 32-bit programs.
        mkdir -p "$dir/loader64"
        ln -sfn "$WINELOADER" "$dir/loader64/wine64"
        WINELOADER=$dir/loader64/wine64
    fi
    # Programs started by name (through env or sh -c) reach this session's loader and server, not Debian's
    # wrappers.
    mkdir -p "$dir/bin"
    printf '#!/bin/sh\nexec "%s" "$@"\n' "$WINELOADER" >"$dir/bin/wine"
    printf '#!/bin/sh\nexec "%s" winepath.exe "$@"\n' "$WINELOADER" >"$dir/bin/winepath"
    printf '#!/bin/sh\nexec "%s" "$@"\n' "$WINESERVER" >"$dir/bin/wineserver"
    chmod +x "$dir/bin/wine" "$dir/bin/winepath" "$dir/bin/wineserver"
    export PATH=$dir/bin:$PATH
}

# In a subshell: the session's values must not replace the ones this run chose.
stop_session() (
    if [ -f "$envfile" ]; then
        # shellcheck disable=SC1090
        . "$envfile"
        WINEPREFIX=$prefix "$WINESERVER" -k 2>/dev/null || true
        if [ -n "${SIGILBOX_XVFB_PID:-}" ]; then kill "$SIGILBOX_XVFB_PID" 2>/dev/null || true; fi
        rm -f "$envfile"
    fi
)

prepare_prefix() {
    local stamp=$prefix/.sigilbox-prepared-$arch-de-$dpi
    [ -f "$stamp" ] && return 0
    rm -rf "$prefix"
    # Created under the German locale, so the user's regional settings in the registry are German from the start
    # (a prefix made under the C locale keeps en-US values there, and some processes read them: "M/d/yyyy").
    DISPLAY= LC_ALL="${SIGILBOX_LC_ALL:-de_DE.UTF-8}" "$WINELOADER" wineboot -i >/dev/null 2>&1
    # Debian's Wine does not look in /usr/share/wine/fonts; without Tahoma the title bar and dialogs fall back.
    cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/"
    cp /usr/share/fonts/truetype/liberation/LiberationMono-*.ttf "$prefix/drive_c/windows/Fonts/"
    cp /usr/share/fonts/truetype/liberation/LiberationSans-*.ttf "$prefix/drive_c/windows/Fonts/"
    local reg=$dir/session.reg
    cat >"$reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
"Managed"="N"
"Decorated"="Y"

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"Courier New"="Liberation Mono"
"Arial"="Liberation Sans"

[HKEY_CURRENT_USER\\Control Panel\\International]
"sShortDate"="dd.MM.yyyy"

[HKEY_CURRENT_USER\\Control Panel\\Desktop]
"LogPixels"=dword:$(printf '%08x' "$dpi")

[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug]
"Auto"="0"
"Debugger"=""
REG
    # sShortDate above: Windows' German short date; Wine 8 takes d.M.yyyy from CLDR.
    DISPLAY= LC_ALL="${SIGILBOX_LC_ALL:-de_DE.UTF-8}" "$WINELOADER" regedit /S "$reg" >/dev/null 2>&1
    "$WINESERVER" -w
    touch "$stamp"
}

start_session() {
    stop_session
    write_loader_and_shims
    prepare_prefix
    local fdfile=$dir/xvfb.displayfd
    rm -f "$fdfile"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
    local xpid=$!
    local n=""
    for _ in $(seq 1 100); do
        n=$(tr -d '\n' <"$fdfile" 2>/dev/null || true)
        [ -n "$n" ] && break
        sleep 0.1
    done
    if [ -z "$n" ]; then
        kill "$xpid" 2>/dev/null || true
        echo "wine-session: Xvfb did not start" >&2
        exit 1
    fi
    # The persistent server would keep the caller's stderr open (ctest waits for it to close).
    "$WINESERVER" -p >/dev/null 2>&1
    # The first Wine program starts services.exe, winedevice.exe, rpcss.exe, ... which live as long as the server
    # and inherit that program's stdout and stderr. Start them here with /dev/null, or they keep the pipe of the
    # first test open and ctest waits for it until the timeout.
    # They run under the locale the tests use (as wine-run.sh sets it): a process under another locale rewrites the
    # user's regional settings in the registry, and programs started meanwhile read those (en-US dates).
    DISPLAY=:$n LC_ALL="${SIGILBOX_LC_ALL:-de_DE.UTF-8}" "$WINELOADER" cmd /c exit </dev/null >/dev/null 2>&1
    cat >"$envfile" <<ENV
export DISPLAY=:$n
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=$WINEARCH
export WINELOADER=$WINELOADER
export WINESERVER=$WINESERVER
export PATH=$dir/bin:\$PATH
export SIGILBOX_XVFB_PID=$xpid
ENV
    echo "wine-session: $arch, display :$n, prefix $prefix"
}

case "$cmd" in
    start) start_session ;;
    stop) stop_session ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
