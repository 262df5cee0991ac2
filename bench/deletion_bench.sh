#!/usr/bin/env bash
# Times the uninstaller's deletion under Wine on identical fresh trees of small
# files, the methods alternating within each round, every tree flushed to disk
# (sync) before it is timed; prints medians, microseconds per file, their
# ratios and the worker's peak memory.
#   A  the uninstaller's deletion worker, in process
#   E  the real uninstaller exe, copied into the tree and answered as a user would
#   B  the command interpreter's "rmdir /s /q"
#   C  the fastest correct walk (Wine check, attributes cleared only where needed)
#   N  C without the Wine check (what the check costs: C/N)
#   P, T  today's worker and today's exe, when TODAY_BUILD names the build tree
#         of an earlier version (its exes are only run, never built)
# Usage: bench/deletion_bench.sh [--quick] [--large]    BUILD_DIR picks another build tree.
#   --large adds one round at 200,000 files (several minutes).
#
# Only ratios measured side by side mean anything: the machines are shared.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build/release}"
case "$build" in
    /*) ;;
    *) build="$PWD/$build" ;;
esac
today="${TODAY_BUILD:-}"

rounds_small=5
rounds_large=3
sizes=(2000 20000)
for argument in "$@"; do
    case "$argument" in
        --quick) rounds_small=3; rounds_large=1 ;;
        --large) sizes+=(200000) ;;
        *) sed -n '2,17s/^# \{0,1\}//p' "$0"; exit 2 ;;
    esac
done

cd "$root"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j 4 --target deletion_bench
build=$(cd "$build" && pwd -P)
cd "$build" # drive Z: shows the build tree only: Wine finds its current folder there
"$root/scripts/wine_prefix.sh" "$build"

wine_exec="$build/wine_exec.sh"
bench_exe="$build/bin/deletion_bench.exe"
prefix="$build/wineprefix"
results="$build/deletion_bench_results.txt"
methods="A E B C N"
if [ -n "$today" ]; then
    for exe in uninstall.exe deletion_bench.exe; do
        [ -f "$today/bin/$exe" ] || { echo "no $today/bin/$exe" >&2; exit 2; }
    done
    methods="$methods P T"
fi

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

# Copies of the earlier build's exes, where Wine reaches them.
if [ -n "$today" ]; then
    mkdir "$bench_unix/today"
    cp "$today/bin/uninstall.exe" "$today/bin/deletion_bench.exe" "$bench_unix/today/"
    today_exe="$bench_windows\\today\\uninstall.exe"
    today_bench="$bench_unix/today/deletion_bench.exe"
fi

echo "Making template trees in $bench_windows"
for files in "${sizes[@]}"; do
    "$root/bench/make_tree.sh" "$bench_unix/template-$files" "$files"
done

# The command that deletes by METHOD.
method_command() {
    case "$1" in
        P) echo "$wine_exec $today_bench A" ;;
        T) echo "$wine_exec $bench_exe E" ;;
        *) echo "$wine_exec $bench_exe $1" ;;
    esac
}

: > "$results"
# run_one METHOD FILES ROUND: copies a fresh tree, flushes it, deletes it by METHOD, logs the line.
# METHOD "count" only times A's first walk, which C does not make, and deletes nothing.
run_one() {
    local method=$1 files=$2 round=$3 line
    local -a command
    read -r -a command <<<"$(method_command "$method")"
    rm -rf -- "$tree_unix"
    cp -r "$bench_unix/template-$files" "$tree_unix"
    sync
    if [ "$method" = T ]; then
        command+=("$tree_windows" "$today_exe")
    else
        command+=("$tree_windows")
    fi
    if ! line=$("${command[@]}" | tr -d '\r'); then
        echo "method $method failed on $files files: $line" >&2
        exit 1
    fi
    if [ "$method" = count ]; then
        rm -rf -- "$tree_unix"
    elif [ -e "$tree_unix" ]; then
        echo "method $method left the tree behind" >&2
        exit 1
    fi
    line=${line/method=E/method=$method}
    line=${line/method=A/method=$method}
    echo "files=$files round=$round $line" >> "$results"
    printf '  %-6s %6d files  round %d  %8.3f s\n' "$method" "$files" "$round" \
        "$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")"
}

# One untimed pass of each method, so that no method pays the first start-up of the DLLs or cmd.exe.
echo "Warming up"
for method in $methods; do
    run_one "$method" 2000 0 >/dev/null
done
: > "$results"

echo "Measuring (results in $results)"
for files in "${sizes[@]}"; do
    rounds=$rounds_small
    [ "$files" -ge 20000 ] && rounds=$rounds_large
    [ "$files" -ge 200000 ] && rounds=1
    for ((round = 1; round <= rounds; round++)); do
        # Each round starts with another method. B, about eight times as slow, joins only the
        # first round above 2,000 files and none above 20,000.
        list=($methods)
        shift_by=$(((round - 1) % ${#list[@]}))
        ordered=("${list[@]:$shift_by}" "${list[@]:0:$shift_by}")
        for method in "${ordered[@]}"; do
            if [ "$method" = B ] && [ "$files" -gt 2000 ] && { [ "$round" -gt 1 ] || [ "$files" -gt 20000 ]; }; then
                continue
            fi
            run_one "$method" "$files" "$round"
        done
        run_one count "$files" "$round"
    done
done

echo
awk -v methods="$methods" '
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
# The median of the ratios x/y within the rounds that ran both.
function paired(f, x, y,    r, list) {
    list = ""
    for (r = 1; r <= rounds[f]; r++)
        if (((f, x, r) in run) && ((f, y, r) in run) && run[f, y, r] > 0) list = list " " run[f, x, r] / run[f, y, r]
    return list == "" ? "-" : sprintf("%.3f", median(list))
}
{
    f = value("files"); m = value("method"); r = value("round") + 0
    if (!(f in seen)) { seen[f] = 1; order[++sizes] = f }
    add(secs, f SUBSEP m, value("seconds"))
    run[f, m, r] = value("seconds")
    if (m == "A") {
        add(ws, f, value("peak_working_set"))
        add(grow, f, value("peak_working_set") - value("start_peak_working_set"))
        add(msgs, f, value("progress_messages"))
    }
    if (r > rounds[f]) rounds[f] = r
}
END {
    n = split(methods, ms, " ")
    printf "Deletion under Wine: microseconds per file (median over the runs; seconds in brackets)\n"
    printf "%8s", "files"
    for (i = 1; i <= n; i++) printf " %17s", ms[i]
    printf "\n"
    for (k = 1; k <= sizes; k++) {
        f = order[k]
        printf "%8d", f
        for (i = 1; i <= n; i++) {
            s = median(secs[f, ms[i]])
            printf " %7.1f (%7.3f)", s / f * 1e6, s
        }
        printf "\n"
    }
    printf "\nRatios within a round (median): E/C and A/C goal <= 1.10; E/T and A/P goal <= 0.6; C/N is the Wine check\n"
    printf "%8s %7s %7s %7s %7s %7s %7s\n", "files", "E/C", "A/C", "C/N", "E/T", "A/P", "B/A"
    for (k = 1; k <= sizes; k++) {
        f = order[k]
        printf "%8d %7s %7s %7s %7s %7s %7s\n", f, paired(f, "E", "C"), paired(f, "A", "C"), paired(f, "C", "N"),
            paired(f, "E", "T"), paired(f, "A", "P"), paired(f, "B", "A")
    }
    printf "count: A\047s first walk alone (median seconds):"
    for (k = 1; k <= sizes; k++) printf " %d files %.3f;", order[k], median(secs[order[k], "count"])
    printf "\n\nPeak memory of method A (median, one fresh process each; MB = 2^20 bytes)\n"
    printf "%8s %16s %18s %12s\n", "files", "PeakWorkingSet", "WS growth in run", "progress"
    for (k = 1; k <= sizes; k++) {
        f = order[k]
        printf "%8d %13.2f MB %15.2f MB %12d\n", f, median(ws[f]) / 1048576, median(grow[f]) / 1048576, median(msgs[f])
    }
}' "$results"
