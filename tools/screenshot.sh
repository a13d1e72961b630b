#!/usr/bin/env bash
# Starts a Windows program on a virtual display of its own, saves a PNG of its main window, and closes it cleanly.
#   screenshot.sh EXE OUT.png [TITLE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine-arch.sh
. "$here/wine-arch.sh"
exe=${1:?usage: screenshot.sh EXE OUT.png [TITLE]}
out=${2:?usage: screenshot.sh EXE OUT.png [TITLE]}
title=${3:-Tarnwick Sigilbox}
arch=$(pe_wine_arch "$exe")
if [ -z "$arch" ]; then
    echo "screenshot: $exe is not a Windows program" >&2
    exit 1
fi
dir=$(dirname "$exe")/../../wine-screenshot
mkdir -p "$dir"

"$here/wine-session.sh" start "$dir" --arch "$arch" >/dev/null
trap '"$here/wine-session.sh" stop "$dir"' EXIT
# shellcheck disable=SC1091
. "$dir/session.env"
env LC_ALL="${SIGILBOX_LC_ALL:-de_DE.UTF-8}" "$WINELOADER" "$exe" &
app=$!
id=""
for _ in $(seq 1 100); do
    id=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | awk '{print $1}' | head -n1 || true)
    [ -n "$id" ] && break
    sleep 0.1
done
if [ -z "$id" ]; then
    echo "screenshot: no window titled \"$title\" appeared" >&2
    kill "$app" 2>/dev/null || true
    exit 1
fi
sleep 1 # let the first paint finish
import -window "$id" "$out"
"$WINELOADER" taskkill /im "$(basename "$exe")" >/dev/null 2>&1 || true
wait "$app" || true
echo "screenshot of the window saved to $out"
