#!/usr/bin/env bash
# Times the uninstaller's deletion (A) against the command interpreter's
# "rmdir /s /q" (B) and a bare walk (C) under Wine, on identical fresh trees of
# 2,000 and 20,000 small files, the methods alternating within each round;
# prints medians, their ratios and method A's peak memory.
# Usage: bench/deletion_bench.sh [--quick]    BUILD_DIR picks another build tree.
#
# Only ratios measured side by side mean anything: the machines are shared.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build/release}"
case "$build" in
    /*) ;;
    *) build="$PWD/$build" ;;
esac

# Rounds per tree size. B takes about eight times as long as A, so at 20,000
# files it joins only the first rounds; A and C alternate in every round.
rounds_small=7
rounds_large=5
rounds_large_b=3
if [ "${1:-}" = "--quick" ]; then
    rounds_small=3
    rounds_large=3
    rounds_large_b=1
elif [ $# -gt 0 ]; then
    sed -n '2,8s/^# \{0,1\}//p' "$0"
    exit 2
fi
sizes=(2000 20000)

cd "$root"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target deletion_bench
build=$(cd "$build" && pwd -P)
cd "$build" # drive Z: shows the build tree only: Wine finds its current folder there
"$root/scripts/wine_prefix.sh" "$build"

wine_exec="$build/wine_exec.sh"
bench_exe="$build/bin/deletion_bench.exe"
prefix="$build/wineprefix"
results="$build/deletion_bench_results.txt"

. "$root/scripts/session.sh"
start_session "$build"

bench_unix=""
cleanup() {
    # Only the folder made below, which lies inside the prefix's temp folder.
    if [ -n "$bench_unix" ] && [ -d "$bench_unix" ]; then
        case "$bench_unix" in
            "$prefix"/drive_c/users/*/deletion-bench-*) rm -rf -- "$bench_unix" ;;
        esac
    fi
    stop_session
}
trap cleanup EXIT

# A fresh folder of our own inside the prefix's temp folder.
temp_windows=$("$wine_exec" "$bench_exe" temp | tr -d '\r')
temp_unix=$("$wine_exec" winepath -u "$temp_windows" | tr -d '\r')
temp_unix=$(cd "$temp_unix" && pwd -P)
case "$temp_unix" in
    "$prefix"/drive_c/users/*) ;;
    *) echo "temp folder $temp_unix lies outside the prefix; stopping" >&2; exit 1 ;;
esac
bench_unix=$(mktemp -d "$temp_unix/deletion-bench-XXXXXX")
bench_windows="${temp_windows%\\}\\$(basename "$bench_unix")"
tree_unix="$bench_unix/tree"
tree_windows="$bench_windows\\tree"

echo "Making template trees in $bench_windows"
for files in "${sizes[@]}"; do
    "$root/bench/make_tree.sh" "$bench_unix/template-$files" "$files"
done

: > "$results"
# run_one METHOD FILES ROUND: copies a fresh tree, deletes it by METHOD, logs the line.
# METHOD "count" only times A's first walk, which C does not make, and deletes nothing.
run_one() {
    local method=$1 files=$2 round=$3 line
    rm -rf -- "$tree_unix"
    cp -r "$bench_unix/template-$files" "$tree_unix"
    if ! line=$("$wine_exec" "$bench_exe" "$method" "$tree_windows" | tr -d '\r'); then
        echo "method $method failed on $files files: $line" >&2
        exit 1
    fi
    if [ "$method" = count ]; then
        rm -rf -- "$tree_unix"
    elif [ -e "$tree_unix" ]; then
        echo "method $method left the tree behind" >&2
        exit 1
    fi
    echo "files=$files round=$round $line" >> "$results"
    printf '  %-6s %5d files  round %d  %8.3f s\n' "$method" "$files" "$round" \
        "$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")"
}

# One untimed pass of each method, so that no method pays the first start-up of the DLLs or cmd.exe.
echo "Warming up"
for method in A B C; do
    rm -rf -- "$tree_unix"
    cp -r "$bench_unix/template-2000" "$tree_unix"
    "$wine_exec" "$bench_exe" "$method" "$tree_windows" >/dev/null
done

echo "Measuring (results in $results)"
orders=("A B C" "B C A" "C A B")
for files in "${sizes[@]}"; do
    rounds=$rounds_small
    rounds_b=$rounds_small
    if [ "$files" -eq 20000 ]; then
        rounds=$rounds_large
        rounds_b=$rounds_large_b
    fi
    for ((round = 1; round <= rounds; round++)); do
        for method in ${orders[$(((round - 1) % 3))]}; do
            if [ "$method" = B ] && [ "$round" -gt "$rounds_b" ]; then
                continue
            fi
            run_one "$method" "$files" "$round"
        done
        run_one count "$files" "$round"
    done
done

# Medians of each method and size, ratios of the medians, and the median of
# the ratios within a round (both runs side by side).
echo
awk '
function value(key,    i, pair) {
    for (i = 1; i <= NF; i++) {
        split($i, pair, "=")
        if (pair[1] == key) return pair[2]
    }
    return ""
}
function median(list,    n, values, i, j, t) {
    n = split(list, values, " ")
    for (i = 1; i <= n; i++) values[i] += 0
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && values[j - 1] > values[j]; j--) {
            t = values[j]; values[j] = values[j - 1]; values[j - 1] = t
        }
    if (n == 0) return 0
    return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
}
function add(table, key, x) { table[key] = (key in table) ? table[key] " " x : x }
{
    f = value("files"); m = value("method"); r = value("round") + 0
    if (!(f in seen)) { seen[f] = 1; order[++sizes] = f }
    add(secs, f SUBSEP m, value("seconds"))
    run[f, m, r] = value("seconds")
    if (m == "A") {
        add(ws, f, value("peak_working_set"))
        add(pf, f, value("peak_pagefile"))
        add(spf, f, value("sampled_peak_pagefile"))
        add(grow, f, value("peak_working_set") - value("start_peak_working_set"))
        add(msgs, f, value("progress_messages"))
    }
    if (m == "C") add(cws, f, value("peak_working_set"))
    if (r > rounds[f]) rounds[f] = r
}
END {
    printf "Deletion time under Wine (median seconds; A = uninstaller, B = cmd rmdir /s /q, C = bare walk)\n"
    printf "%8s %9s %9s %9s %7s %7s %9s %9s %9s %8s\n", "files", "A", "B", "C", "A/C", "B/A", "A/C pair",
        "B/A pair", "runs", "count"
    for (k = 1; k <= sizes; k++) {
        f = order[k]
        a = median(secs[f, "A"]); b = median(secs[f, "B"]); c = median(secs[f, "C"])
        pac = ""; pba = ""
        for (r = 1; r <= rounds[f]; r++) {
            if (((f, "A", r) in run) && ((f, "C", r) in run)) pac = pac " " run[f, "A", r] / run[f, "C", r]
            if (((f, "A", r) in run) && ((f, "B", r) in run)) pba = pba " " run[f, "B", r] / run[f, "A", r]
        }
        na = split(secs[f, "A"], t1, " "); nb = split(secs[f, "B"], t2, " "); nc = split(secs[f, "C"], t3, " ")
        printf "%8d %9.3f %9.3f %9.3f %7.3f %7.2f %9.3f %9.2f %9s %8.3f\n", f, a, b, c, a / c, b / a,
            median(pac), median(pba), na "/" nb "/" nc, median(secs[f, "count"])
    }
    printf "Targets: A/C <= 1.10, B/A >= 3\n"
    printf "pair: median of the ratios within one round; runs: A/B/C; count: A\047s first walk alone (seconds)\n\n"
    printf "Peak memory of method A (median over its runs, one fresh process each; MB = 2^20 bytes)\n"
    printf "%8s %16s %16s %16s %18s %14s\n", "files", "PeakWorkingSet", "PeakPagefile", "sampled pagefile",
        "WS growth in run", "C PeakWS (ref)"
    for (k = 1; k <= sizes; k++) {
        f = order[k]
        w[k] = median(ws[f]); p[k] = median(pf[f]); s[k] = median(spf[f]); g[k] = median(grow[f])
        printf "%8d %13.2f MB %13.2f MB %13.2f MB %15.2f MB %11.2f MB\n", f, w[k] / 1048576, p[k] / 1048576,
            s[k] / 1048576, g[k] / 1048576, median(cws[f]) / 1048576
    }
    if (sizes >= 2) {
        growth = "-"
        if (g[1] > 0) growth = sprintf("%.3f", g[2] / g[1])
        printf "%8s %16.3f %16.3f %16.3f %18s\n", "ratio", w[2] / w[1], p[2] / p[1], s[2] / s[1], growth
    }
    printf "Target: ratio 20,000 / 2,000 flat (about 1.0)\n"
    for (k = 1; k <= sizes; k++)
        printf "Progress messages posted by A at %d files (median): %d\n", order[k], median(msgs[order[k]])
}' "$results"
