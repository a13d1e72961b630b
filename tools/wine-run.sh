#!/usr/bin/env bash
# Runs a Windows program under Wine inside the session of tools/wine-session.sh (SIGILBOX_WINE_DIR, or the
# default below). Without a running session it starts one for this program alone and ends it afterwards.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
dir=${SIGILBOX_WINE_DIR:-$here/../build/win32/wine}
own_session=0
if [ ! -f "$dir/session.env" ]; then
    "$here/wine-session.sh" start "$dir" >/dev/null || exit 1
    own_session=1
fi
# shellcheck disable=SC1091
. "$dir/session.env"
# The Windows locale follows LC_ALL: German buttons and the German short date format, as on the target systems.
# Set through env so this shell does not try (and warn about) a glibc locale that need not exist.
env LC_ALL="${SIGILBOX_LC_ALL:-de_DE.UTF-8}" wine "$@"
rc=$?
if [ $own_session = 1 ]; then "$here/wine-session.sh" stop "$dir"; fi
exit $rc
