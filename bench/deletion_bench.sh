#!/usr/bin/env bash
# Times the uninstaller's deletion under Wine on identical fresh trees of small
# files, the methods alternating within each round, every tree flushed to disk
# (sync) before it is timed; prints medians, microseconds per file, their
# ratios and the worker's peak memory.
#   A  the uninstaller's deletion worker, in process
#   E  the real uninstaller exe, copied into the tree and answered as a user would
#      (OK a second after the question shows; timed from the click to the last box)
#   S  the peer: an NSIS 3 uninstaller doing "RMDir /r" (bench/nsis_peer.nsi)
#   B  the command interpreter's "rmdir /s /q"
#   C  the fastest correct walk by handles (Wine check on every handle)
#   N  C without the Wine check (what the check costs: C/N)
#   P, T  today's worker and today's exe, when TODAY_BUILD names the build tree
#         of an earlier version (its exes are only run, never built)
# Then a depth row: a chain of 1,000 folders, one file in each, against 1,000
# files in one folder, for E, C and N (and T). B deletes nothing beyond about
# 120 levels; S, whose paths end at 1,024 characters, had deleted nothing after
# 17 minutes. Last, what each way of asking what a folder is and on which file
# system it lies costs under Wine, against its file id.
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
rounds_depth=2
sizes=(2000 20000)
depth=1000
for argument in "$@"; do
    case "$argument" in
        --quick) rounds_small=3; rounds_large=1; rounds_depth=1 ;;
        --large) sizes+=(200000) ;;
        *) sed -n '2,22s/^# \{0,1\}//p' "$0"; exit 2 ;;
    esac
done

# The peer is built here from its script; its compiler is needed by this bench alone.
command -v makensis >/dev/null || "$root/scripts/install_deps.sh" nsis

cd "$root"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j 4 --target deletion_bench
build=$(cd "$build" && pwd -P)
mkdir -p "$build/nsis_peer"
makensis -V2 -DOUTFILE="$build/nsis_peer/nsis_peer_writer.exe" "$root/bench/nsis_peer.nsi"
cd "$build" # drive Z: shows the build tree only: Wine finds its current folder there
"$root/scripts/wine_prefix.sh" "$build"

wine_exec="$build/wine_exec.sh"
bench_exe="$build/bin/deletion_bench.exe"
prefix="$build/wineprefix"
results="$build/deletion_bench_results.txt"
methods="A E S B C N"
depth_methods="E C N"
if [ -n "$today" ]; then
    for exe in uninstall.exe deletion_bench.exe; do
        [ -f "$today/bin/$exe" ] || { echo "no $today/bin/$exe" >&2; exit 2; }
    done
    methods="$methods P T"
    depth_methods="$depth_methods T"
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

# The NSIS uninstaller is written by its installer when that runs: here, beside it, outside every tree.
mkdir "$bench_unix/nsis"
cp "$build/nsis_peer/nsis_peer_writer.exe" "$bench_unix/nsis/"
"$wine_exec" "$bench_unix/nsis/nsis_peer_writer.exe" /S </dev/null >/dev/null 2>&1
[ -f "$bench_unix/nsis/nsis_peer_uninstall.exe" ] || { echo "the NSIS writer wrote no uninstaller" >&2; exit 1; }
peer_exe="$bench_windows\\nsis\\nsis_peer_uninstall.exe"

echo "Making template trees in $bench_windows"
for files in "${sizes[@]}"; do
    "$root/bench/make_tree.sh" "$bench_unix/template-$files" "$files"
done
"$root/bench/make_tree.sh" "$bench_unix/template-flat-$depth" "$depth" flat
"$root/bench/make_tree.sh" "$bench_unix/template-chain-$depth" "$depth" chain
mkdir "$bench_unix/template-empty"

# The command that deletes by METHOD, without its tree.
method_command() {
    case "$1" in
        P) echo "$wine_exec $today_bench A" ;;
        T) echo "$wine_exec $bench_exe E" ;;
        *) echo "$wine_exec $bench_exe $1" ;;
    esac
}

: > "$results"
# run_one METHOD ROW FILES ROUND: copies a fresh tree of template ROW (FILES files), flushes it,
# deletes it by METHOD, logs the line. METHOD "count" only times A's first walk, which C does not
# make, and deletes nothing. In the depth rows a method that fails is logged as failed; elsewhere
# the bench stops.
run_one() {
    local method=$1 row=$2 files=$3 round=$4 line failed=0
    local -a command
    read -r -a command <<<"$(method_command "$method")"
    rm -rf -- "$tree_unix"
    cp -r "$bench_unix/template-$row" "$tree_unix"
    sync
    command+=("$tree_windows")
    case "$method" in
        T) command+=("$today_exe") ;;
        S) command+=("$peer_exe") ;;
    esac
    if ! line=$("${command[@]}" | tr -d '\r') || { [ "$method" != count ] && [ -e "$tree_unix" ]; }; then
        case "$row" in
            flat-* | chain-*) failed=1 ;;
            *) echo "method $method failed on $row: $line" >&2; exit 1 ;;
        esac
    fi
    rm -rf -- "$tree_unix"
    line=${line/method=E/method=$method}
    line=${line/method=A/method=$method}
    if [ "$failed" = 1 ]; then
        line="method=$method seconds=0 failed=1"
    fi
    echo "row=$row files=$files round=$round $line" >> "$results"
    printf '  %-6s %-12s round %d  %8.3f s%s\n' "$method" "$row" "$round" \
        "$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")" "$([ "$failed" = 1 ] && echo '  FAILED')"
}

# One untimed pass of each method, so that no method pays the first start-up of the DLLs or cmd.exe.
echo "Warming up"
for method in $methods; do
    run_one "$method" 2000 2000 0 >/dev/null
done
: > "$results"

# Each round starts with another method.
rotated() {
    local round=$1
    local -a list
    read -r -a list <<<"$2"
    local shift_by=$(((round - 1) % ${#list[@]}))
    echo "${list[@]:$shift_by}" "${list[@]:0:$shift_by}"
}

echo "Measuring (results in $results)"
# The peer's own start-up and exit, on an empty folder: what S pays beyond deleting.
for ((round = 1; round <= 3; round++)); do
    run_one S empty 0 "$round"
done
for files in "${sizes[@]}"; do
    rounds=$rounds_small
    [ "$files" -ge 20000 ] && rounds=$rounds_large
    [ "$files" -ge 200000 ] && rounds=1
    for ((round = 1; round <= rounds; round++)); do
        # B, about eight times as slow, joins only the first round above 2,000 files and none above 20,000.
        for method in $(rotated "$round" "$methods"); do
            if [ "$method" = B ] && [ "$files" -gt 2000 ] && { [ "$round" -gt 1 ] || [ "$files" -gt 20000 ]; }; then
                continue
            fi
            run_one "$method" "$files" "$files" "$round"
        done
        run_one count "$files" "$files" "$round"
    done
done
# Flat and deep side by side for each method.
for ((round = 1; round <= rounds_depth; round++)); do
    for method in $(rotated "$round" "$depth_methods"); do
        run_one "$method" "flat-$depth" "$depth" "$round"
        run_one "$method" "chain-$depth" "$depth" "$round"
    done
done

echo
awk -v methods="$methods" -v depth_methods="$depth_methods" -v depth="$depth" '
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
# The median over the rounds that ran both of x in row f against y in row g, less taken off y first.
function paired2(f, x, g, y, less,    r, list) {
    list = ""
    for (r = 1; r <= rounds[f]; r++)
        if (((f, x, r) in run) && ((g, y, r) in run) && run[g, y, r] > less)
            list = list " " run[f, x, r] / (run[g, y, r] - less)
    return list == "" ? "-" : sprintf("%.3f", median(list))
}
function paired(f, x, y) { return paired2(f, x, f, y, 0) }
function cell(f, m,    s) {
    if ((f, m) in failed) return sprintf(" %17s", "failed")
    if (!((f, m) in secs)) return sprintf(" %17s", "-")
    s = median(secs[f, m])
    return sprintf(" %7.1f (%7.3f)", s / files[f] * 1e6, s)
}
{
    f = value("row"); m = value("method"); r = value("round") + 0
    if (value("failed") == 1) { failed[f, m] = 1; next }
    files[f] = value("files")
    if (!(f in seen)) { seen[f] = 1; if (f ~ /^[0-9]+$/) order[++sizes] = f }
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
        for (i = 1; i <= n; i++) printf "%s", cell(f, ms[i])
        printf "\n"
    }
    startup = median(secs["empty", "S"])
    printf "S on an empty folder (its start-up and exit): %.3f s\n", startup
    printf "\nRatios within a round (median). Goals: E/S <= 1.0 and E/N <= 1.15.\n"
    printf "E/S\047 counts S without its start-up; C/N is the Wine check; E/T and A/P goal <= 0.6\n"
    printf "%8s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n", "files", "E/S", "E/S\047", "E/N", "A/N", "E/C", "C/N", "E/T",
        "A/P", "B/A"
    for (k = 1; k <= sizes; k++) {
        f = order[k]
        printf "%8d %7s %7s %7s %7s %7s %7s %7s %7s %7s\n", f, paired(f, "E", "S"), paired2(f, "E", f, "S", startup),
            paired(f, "E", "N"),
            paired(f, "A", "N"), paired(f, "E", "C"), paired(f, "C", "N"), paired(f, "E", "T"), paired(f, "A", "P"),
            paired(f, "B", "A")
    }
    printf "count: A\047s first walk alone (median seconds):"
    for (k = 1; k <= sizes; k++) printf " %d files %.3f;", order[k], median(secs[order[k], "count"])
    printf "\n\nPeak memory of method A (median, one fresh process each; MB = 2^20 bytes)\n"
    printf "%8s %16s %18s %12s\n", "files", "PeakWorkingSet", "WS growth in run", "progress"
    for (k = 1; k <= sizes; k++) {
        f = order[k]
        printf "%8d %13.2f MB %15.2f MB %12d\n", f, median(ws[f]) / 1048576, median(grow[f]) / 1048576, median(msgs[f])
    }

    flat = "flat-" depth; chain = "chain-" depth
    n = split(depth_methods, ds, " ")
    printf "\nDepth: %d files in one folder against a chain of %d folders, one file in each\n", depth, depth
    printf "%-10s", "row"
    for (i = 1; i <= n; i++) printf " %17s", ds[i]
    printf "\n"
    split(flat " " chain, rows, " ")
    for (k = 1; k <= 2; k++) {
        printf "%-10s", rows[k]
        for (i = 1; i <= n; i++) printf "%s", cell(rows[k], ds[i])
        printf "\n"
    }
    printf "%-10s", "chain/flat"
    for (i = 1; i <= n; i++) printf " %17s", paired2(chain, ds[i], flat, ds[i], 0)
    printf "\n"
    printf "chain: E/C %s, E/N %s, C/N %s, E/T %s\n", paired(chain, "E", "C"), paired(chain, "E", "N"),
        paired(chain, "C", "N"), paired(chain, "E", "T")
}' "$results"

# A folder three levels down in a template tree, listed as the walk lists it.
echo
echo "What asking costs under Wine, for a folder three levels down (microseconds per call)"
"$wine_exec" "$bench_exe" identity "$bench_windows\\template-${sizes[0]}\\d0\\d0\\d0" | tr -d '\r' |
    awk -F '\t' '{ cost[NR] = $2; name[NR] = $1 } END {
        printf "%-28s %12s %10s\n", "way", "microseconds", "/file id"
        for (i = 1; i <= NR; i++) printf "%-28s %12.2f %10.1f\n", name[i], cost[i], cost[i] / cost[1]
    }'
