#!/usr/bin/env bash
# The two things a developer does: run the program, and run every test. Each installs what it needs first.
#   tools/dev.sh run    build Sigilbox.exe and start it (under Wine on Linux); without a display, on a virtual one,
#                       saving a screenshot of the window
#   tools/dev.sh test   build everything and run every test: native unit tests with sanitizers, then the Windows
#                       tests, end-to-end tests included, under Wine
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

what=${1:-}
case "$what" in
    run | test) ;;
    *) echo "usage: tools/dev.sh run|test" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

build_win32() {
    cmake --preset win32 >/dev/null
    cmake --build --preset win32
}

if [ "$what" = test ]; then
    start=$(date +%s)
    cmake --preset native >/dev/null
    cmake --build --preset native
    ctest --preset native
    build_win32
    ctest --preset win32
    echo "all tests passed in $(( $(date +%s) - start )) s"
    exit 0
fi

build_win32
exe=$root/build/win32/src/app/Sigilbox.exe
if [ -n "${DISPLAY:-}" ]; then
    exec tools/wine-run.sh "$exe"
fi
exec tools/screenshot.sh "$exe" "$root/build/screenshot.png"
