#!/usr/bin/env bash
# Runs one fuzz target for a bounded time from its seeds and the corpus it grew before, then prints one line:
#   <name> <seconds> <edges> <corpus inputs> <exec/s>
# and fails when the target found a fault or covered fewer than MIN_EDGES edges.
#   tools/fuzz-run.sh TARGET SECONDS MIN_EDGES [libFuzzer options...]
# The target's folders sit beside it: TARGET.seeds (made by the build, read only) and TARGET.corpus (grows); a
# finding (or an input that ran slow) is written beside it as TARGET-crash-..., not into the current folder.
set -uo pipefail
target=$1 seconds=$2 min_edges=$3
shift 3
name=$(basename "$target")
log=$target.log
mkdir -p "$target.corpus"
"$target" -max_total_time="$seconds" -rss_limit_mb=2048 -seed=1 -print_final_stats=1 -artifact_prefix="$target-" "$@" \
    "$target.corpus" "$target.seeds" >"$log" 2>&1
status=$?
# libFuzzer's last status line: "#<runs> DONE cov: <edges> ft: <features> corp: <inputs>/<bytes> ... exec/s: <n>"
done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
field() { sed -nE "s/.* $1: ([0-9]+).*/\\1/p" <<<"$done_line"; }
edges=$(field cov)
inputs=$(field corp)
rate=$(sed -nE 's/^stat::average_exec_per_sec:[[:space:]]*([0-9]+).*/\1/p' "$log" | tail -n 1)
if [ "$status" -ne 0 ] || [ -z "$edges" ]; then
    tail -n 60 "$log"
    echo "$name: the fuzz target failed (exit $status); the whole output is in $log" >&2
    exit 1
fi
echo "$name $seconds ${edges} ${inputs:-0} ${rate:-0}"
if [ "$edges" -lt "$min_edges" ]; then
    echo "$name: covered $edges edges, fewer than the $min_edges its seeds reach" >&2
    exit 1
fi
