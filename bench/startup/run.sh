#!/usr/bin/env bash
# Start-up benchmark: the released Sigilbox.exe against the smallest window with a tab control, 20 starts each,
# interleaved, in one Wine session of their own (virtual display, persistent server).
#   bench/startup/run.sh [PRESET] [RUNS]      PRESET: win32 (default) or another Windows preset
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
preset=${1:-win32}
runs=${2:-20}
cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target SigilboxRelease startup_minimal startup_bench >/dev/null
build=$root/build/$preset
session=$build/wine-bench
arch=win32
if [ "$preset" = win64 ]; then arch=win64; fi
tools/wine-session.sh start "$session" --arch "$arch" >/dev/null
trap 'tools/wine-session.sh stop "$session"' EXIT
SIGILBOX_WINE_DIR=$session tools/wine-run.sh "$build/bench/startup/startup_bench.exe" \
    "$build/release/Sigilbox.exe" "$build/bench/startup/startup_minimal.exe" "$runs"
