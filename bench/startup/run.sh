#!/usr/bin/env bash
# Start-up benchmark: the released Sigilbox.exe against two yardsticks, 20 starts each, interleaved, in one Wine
# session of their own (virtual display, persistent server): the smallest window with a tab control, and that window
# with the first page's child windows in plain Win32 (the limit for a window made of these child windows).
#   bench/startup/run.sh [PRESET] [RUNS]      PRESET: win32 (default) or another Windows preset
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
preset=${1:-win32}
runs=${2:-20}
cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target SigilboxRelease startup_minimal startup_minimal_page startup_bench >/dev/null
build=$root/build/$preset
session=$build/wine-bench
arch=win32
if [ "$preset" = win64 ]; then arch=win64; fi
tools/wine-session.sh start "$session" --arch "$arch" >/dev/null
trap 'tools/wine-session.sh stop "$session"' EXIT
for yardstick in startup_minimal startup_minimal_page; do
    echo "== against $yardstick"
    SIGILBOX_WINE_DIR=$session tools/wine-run.sh "$build/bench/startup/startup_bench.exe" \
        "$build/release/Sigilbox.exe" "$build/bench/startup/$yardstick.exe" "$runs"
done
