#!/usr/bin/env bash
# The two things a developer does: run the program, and run every test. Each installs what it needs first.
#   tools/dev.sh run    build Sigilbox.exe and start it (under Wine on Linux): the x86 program where this machine
#                       runs 32-bit programs, the x64 program otherwise; without a display, on a virtual one,
#                       saving a screenshot of the window
#   tools/dev.sh test   build everything and run every test: native unit tests with sanitizers, then the Windows
#                       tests, end-to-end tests included, under Wine: the x64 suite (win64), then the x86 suite
#                       (win32) where this machine runs 32-bit programs
# SIGILBOX_NO_WIN32=1 treats this machine as one that cannot run 32-bit programs (the x64-only path).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=wine-arch.sh
. tools/wine-arch.sh

what=${1:-}
case "$what" in
    run | test) ;;
    *) echo "usage: tools/dev.sh run|test" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

build() {
    cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}

win32=yes
if ! can_run_win32; then win32=no; fi

if [ "$what" = test ]; then
    start=$(date +%s)
    passed=()
    failed=()
    # Runs one suite to its end, whatever the others did, and notes how it went.
    suite() {
        local name=$1
        shift
        if "$@"; then passed+=("$name"); else failed+=("$name"); fi
    }
    native_suite() { build native && ctest --preset native; }
    windows_suite() { build "$1" && ctest --preset "$1"; }
    suite native native_suite
    suite "win64 (x64)" windows_suite win64
    not_run=""
    if [ $win32 = yes ]; then
        suite "win32 (x86)" windows_suite win32
    else
        not_run="win32 (x86): not run on this machine, because $win32_unavailable_reason"
        echo "== The 32-bit suite (win32) was NOT run on this machine: $win32_unavailable_reason."
    fi
    seconds=$(( $(date +%s) - start ))
    echo "== Suites run in $seconds s:"
    for s in "${passed[@]+"${passed[@]}"}"; do echo "   $s: passed"; done
    for s in "${failed[@]+"${failed[@]}"}"; do echo "   $s: FAILED"; done
    if [ -n "$not_run" ]; then echo "   $not_run"; fi
    if [ ${#failed[@]} -gt 0 ]; then
        exit 1
    fi
    if [ -n "$not_run" ]; then
        echo "== Every suite that ran passed; the 32-bit suite was not run."
    else
        echo "== All tests passed."
    fi
    exit 0
fi

if [ $win32 = yes ]; then
    preset=win32
    echo "== Starting the x86 program (build/win32)."
else
    preset=win64
    echo "== Starting the x64 program (build/win64): $win32_unavailable_reason."
fi
build $preset
exe=$root/build/$preset/src/app/Sigilbox.exe
if [ -n "${DISPLAY:-}" ]; then
    exec tools/wine-run.sh "$exe"
fi
exec tools/screenshot.sh "$exe" "$root/build/screenshot.png"
