#!/usr/bin/env bash
# Builds every fuzz target of the native build and runs each for SECONDS (default 60) from its seeds and the corpus
# it grew in earlier runs, one after the other, then prints a table: edges covered (libFuzzer's "cov:"), inputs in
# the corpus, executions per second. Naming targets runs only those; --fresh first empties their grown corpus, so
# the run starts from the seeds alone.
#   tools/fuzz.sh [--fresh] [SECONDS] [TARGET...]
# Every target that sigilbox_fuzz_test() declares takes part (build/native/fuzz/targets.txt lists them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fresh=no
if [ "${1:-}" = --fresh ]; then
    fresh=yes
    shift
fi
seconds=${1:-60}
shift || true
case "$seconds" in
    '' | *[!0-9]*) echo "usage: tools/fuzz.sh [--fresh] [SECONDS] [TARGET...]" >&2; exit 2 ;;
esac

cmake --preset native >/dev/null
list=build/native/fuzz/targets.txt
if [ ! -f "$list" ]; then
    echo "no fuzz targets: the native build found no clang++ (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
# Lines: name, bounded seconds, least edges, libFuzzer options (the dictionary).
mapfile -t lines <"$list"
wanted=("$@")
selected=()
for line in "${lines[@]}"; do
    read -r name _ <<<"$line"
    if [ ${#wanted[@]} -eq 0 ] || printf '%s\n' "${wanted[@]}" | grep -qx "$name"; then
        selected+=("$line")
    fi
done
if [ ${#selected[@]} -eq 0 ]; then
    echo "no fuzz target named ${wanted[*]}; there are: $(cut -d' ' -f1 "$list" | tr '\n' ' ')" >&2
    exit 2
fi
build_targets=()
for line in "${selected[@]}"; do
    read -r name _ <<<"$line"
    build_targets+=("fuzz_$name")
done
cmake --build --preset native --target "${build_targets[@]}"

results=()
failed=0
for line in "${selected[@]}"; do
    read -r name _ _ options <<<"$line"
    if [ $fresh = yes ]; then
        rm -rf "build/native/fuzz/$name.corpus"
    fi
    echo "== fuzzing $name for $seconds s"
    # shellcheck disable=SC2086 # the options are separate words
    if result=$(bash tools/fuzz-run.sh "build/native/fuzz/$name" "$seconds" 0 $options); then
        results+=("$result")
    else
        results+=("$name $seconds FAILED - -")
        failed=1
    fi
done

echo
printf '%-16s %8s %8s %14s %8s\n' target seconds edges "corpus inputs" exec/s
for result in "${results[@]}"; do
    read -r name secs edges inputs rate <<<"$result"
    printf '%-16s %8s %8s %14s %8s\n' "$name" "$secs" "$edges" "$inputs" "$rate"
done
exit $failed
