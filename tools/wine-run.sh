#!/usr/bin/env bash
# Runs a Windows program under Wine inside the session of tools/wine-session.sh (SIGILBOX_WINE_DIR, or the
# default below). Without a running session it starts one for this program alone and ends it afterwards; its
# architecture is SIGILBOX_WINE_ARCH, else that of the program (its PE header), else win32.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine-arch.sh
. "$here/wine-arch.sh"
arch=${SIGILBOX_WINE_ARCH:-$(pe_wine_arch "${1:-}")}
arch=${arch:-win32}
dir=${SIGILBOX_WINE_DIR:-$here/../build/$arch/wine}
own_session=0
if [ ! -f "$dir/session.env" ]; then
    "$here/wine-session.sh" start "$dir" --arch "$arch" >/dev/null || exit 1
    own_session=1
fi
# shellcheck disable=SC1091
. "$dir/session.env"
# The Windows locale follows LC_ALL: German buttons and the German short date format, as on the target systems.
# Set through env so this shell does not try (and warn about) a glibc locale that need not exist.
env LC_ALL="${SIGILBOX_LC_ALL:-de_DE.UTF-8}" "$WINELOADER" "$@"
rc=$?
if [ $own_session = 1 ]; then "$here/wine-session.sh" stop "$dir"; fi
exit $rc
