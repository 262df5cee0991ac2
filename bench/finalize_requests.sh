#!/usr/bin/env bash
# Where the wineserver requests of one uninstall go once the deletion is done:
# the real exe uninstalls a fresh tree of 50 files, answered as a user would
# (deletion_bench E), under a wineserver of its own that traces every request
# (wineserver -d1), and the trace is cut into the steps of the finalisation.
# Prints, for each step, the requests the uninstaller made, those every
# process made meanwhile, and the uninstaller's most frequent ones.
# Usage: bench/finalize_requests.sh    BUILD_DIR picks another build tree.
#
# The steps are told apart by requests the uninstaller is known to make: the
# uninstall key opened (the entry's removal begins), the completion box made,
# the first window destroyed (the box answered), the main window destroyed,
# the first known folder's description and the profile list read (the folder
# check before the final command), the executable renamed, cmd.exe started,
# and the process's end. A count is a figure of this Wine version, not a ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build/release}"
case "$build" in
    /*) ;;
    *) build="$PWD/$build" ;;
esac
if [ $# -gt 0 ]; then
    sed -n '2,15s/^# \{0,1\}//p' "$0"
    exit 2
fi

cd "$root"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target uninstall deletion_bench >/dev/null
build=$(cd "$build" && pwd -P)
cd "$build" # drive Z: shows the build tree only: Wine finds its current folder there
"$root/scripts/wine_prefix.sh" "$build"

. "$root/scripts/session.sh"
use_build_prefix "$build"
trace="$build/finalize_requests_trace.txt"
xvfb_pid=""
server_pid=""
bench_unix=""
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    # Only the folder made below, which lies inside the prefix's temp folder.
    if [ -n "$bench_unix" ] && [ -d "$bench_unix" ]; then
        case "$bench_unix" in
            "$WINEPREFIX"/drive_c/users/*/deletion-bench-*) rm -rf -- "$bench_unix" ;;
        esac
    fi
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$display_file" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(cat "$display_file")"
    rm -f "$display_file"
fi
# A server of this run's own, tracing every request to its standard error.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p -f -d1 2>"$trace" &
server_pid=$!
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

bench_exe="$build/bin/deletion_bench.exe"
temp_windows=$(wine "$bench_exe" temp | tr -d '\r')
temp_unix=$(wine winepath -u "$temp_windows" | tr -d '\r')
temp_unix=$(cd "$temp_unix" && pwd -P)
case "$temp_unix" in
    "$WINEPREFIX"/drive_c/users/*) ;;
    *) echo "temp folder $temp_unix lies outside the prefix; stopping" >&2; exit 1 ;;
esac
bench_unix=$(mktemp -d "$temp_unix/deletion-bench-XXXXXX")
"$root/bench/make_tree.sh" "$bench_unix/tree" 50
sync
mark=$(wc -l <"$trace")
wine "$bench_exe" E "${temp_windows%\\}\\$(basename "$bench_unix")\\tree" | tr -d '\r'
[ ! -e "$bench_unix/tree" ] || { echo "the uninstaller left the tree behind" >&2; exit 1; }
wineserver -k 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=""

tail -n +"$((mark + 1))" "$trace" | awk '
# The value after "key=" in a request line, up to the next separator.
function field(text, key,    at, rest) {
    at = index(text, key "=")
    if (!at) return ""
    rest = substr(text, at + length(key) + 1)
    match(rest, /^[^,} )]*/)
    return substr(rest, 1, RLENGTH)
}
function enter(next_step) { step = next_step }
BEGIN {
    label[1] = "entry and side files removed, status painted, until the completion box is made"
    label[2] = "the completion box shown, until it is answered"
    label[3] = "the box and the window torn down"
    label[4] = "final folder check: COM and the known-folder manager"
    label[5] = "final folder check: each known folder asked of the manager"
    label[6] = "final folder check: profile list, each folder'"'"'s identity, holds only the executable"
    label[7] = "executable set aside, ShellExecuteExW, until cmd.exe is made"
    label[8] = "cmd.exe made, until the process ends"
    steps = 8
}
!match($0, /^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]: [a-z_0-9]+\(/) { next }
{
    tid = substr($0, 1, 4)
    name = substr($0, 7, RLENGTH - 7)
    rest = substr($0, RLENGTH + 1)
    reply = substr(rest, 1, 1) == ")"
}
# Which process is the uninstaller, and which threads are its own.
!pid && !reply && name == "new_process" && match(rest, /imagepath=L"[^"]*uninstall\.exe"/) { creator = tid; next }
!pid && reply && name == "new_process" && tid == creator { pid = field(rest, "pid"); next }
pid && !main && reply && name == "init_first_thread" && field(rest, "pid") == pid { main = tid; own[tid] = 1; next }
own[tid] && !reply && name == "new_thread" && index(rest, " process=ffffffff") { making[tid] = 1 }
own[tid] && reply && name == "new_thread" && making[tid] { own[field(rest, "tid")] = 1; making[tid] = 0 }
own[tid] && reply && name == "create_window" && window_asked { window = field(rest, "handle"); window_asked = 0 }
ended || reply { next }
tid == main {
    if (after_window) { enter(4); after_window = 0 }
    if (step == 0 && name == "open_key" && index(rest, "CurrentVersion\\\\Uninstall\"")) enter(1)
    else if (step == 1 && name == "create_window" && index(rest, "atom=8002")) enter(2)
    else if (step == 2 && name == "destroy_window") enter(3)
    else if (step == 3 && name == "destroy_window" && field(rest, "handle") == window) after_window = 1
    else if (step == 4 && name == "open_key" && index(rest, "FolderDescriptions")) enter(5)
    else if (step == 5 && name == "open_key" && index(rest, "ProfileList")) enter(6)
    else if (step == 6 && name == "set_fd_name_info") enter(7)
    else if (step == 7 && name == "new_process") enter(8)
    if (name == "create_window" && index(rest, "class=L\"UNINSTALL\"")) window_asked = 1
    if (name == "terminate_process" && index(rest, "handle=ffffffff")) ended = 1
}
step > 0 {
    everyone[step]++
    if (own[tid]) { ours[step]++; count[step, name]++; names[step, name] = 1 }
}
END {
    if (!main) { print "the uninstaller was not found in the trace" > "/dev/stderr"; exit 1 }
    if (step != 8) print "the trace ended in step " step ", not after the last" > "/dev/stderr"
    printf "%8s %8s  %s\n", "ours", "everyone", "step (our most frequent requests)"
    for (s = 1; s <= steps; s++) {
        printf "%8d %8d  %s\n", ours[s], everyone[s], label[s]
        total += ours[s]; all += everyone[s]
        # The five most frequent, by repeated search: the lists are short.
        line = ""
        for (k = 1; k <= 5; k++) {
            best = ""; most = 0
            for (key in names) {
                split(key, part, SUBSEP)
                if (part[1] == s && !(key in shown) && count[key] > most) { most = count[key]; best = key }
            }
            if (best == "") break
            shown[best] = 1
            split(best, part, SUBSEP)
            line = line sprintf("%s %d  ", part[2], most)
        }
        sub(/ +$/, "", line)
        printf "%18s  %s\n", "", line
    }
    printf "%8d %8d  in all, from the uninstall key to the end\n", total, all
}'
