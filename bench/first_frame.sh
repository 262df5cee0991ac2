#!/usr/bin/env bash
# Time to the first painted frame of the uninstaller (A) against an empty
# 650 x 300 window program built with the same flags (B), and the cost of one
# full repaint of the uninstaller's window. Both under this build tree's Wine
# prefix, in one session.
# Usage: bench/first_frame.sh [RUNS]    BUILD_DIR picks another build tree, TODAY_BUILD
# adds an earlier build's repaint.
#
# How the first frame is measured: first_frame_launcher.exe, itself running in
# the same Wine session, starts A and B in turn (alternating which goes first,
# RUNS times each, default 15). Its clock starts just before CreateProcessW; the
# frame counts as painted when the program's visible 650 x 300 window has no
# update region left (its WM_PAINT has run) and its thread has answered a sent
# WM_NULL (it is back in its message loop, so that paint has ended). Polling
# runs every millisecond. Each program is then ended at once: the uninstaller
# never gets past its confirmation box, and it runs from a copy in an empty
# folder. Prints every run, the medians and the ratio A/B.
#
# The repaint cost comes from paint_cost.exe: RedrawWindow with RDW_UPDATENOW
# on the real window painting (status text and a half-full bar) against a
# window whose paint only copies a finished picture, rounds alternating. With
# TODAY_BUILD=<the build tree of an earlier version> that build's paint_cost.exe
# (only run, never built) takes turns with this one, three times each: the
# copy-only window is the same in both, so their ratios compare the painting.
#
# Only ratios measured side by side mean anything: the machines are shared.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build/release}"
runs="${1:-15}"
today="${TODAY_BUILD:-}"
if [ -n "$today" ] && [ ! -f "$today/bin/paint_cost.exe" ]; then
    echo "no $today/bin/paint_cost.exe" >&2
    exit 2
fi

cd "$root"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target uninstall empty_window first_frame_launcher paint_cost
build=$(cd "$build" && pwd -P)
cd "$build" # drive Z: shows the build tree only: Wine finds its current folder there
"$root/scripts/wine_prefix.sh" "$build"

# Fresh copies in a folder of their own, nothing else beside them.
work="$build/first_frame_run"
rm -rf "$work"
mkdir -p "$work/a" "$work/b"
cp "$build/bin/uninstall.exe" "$work/a/"
cp "$build/bin/empty_window.exe" "$work/b/"

. "$root/scripts/session.sh"
start_session "$build"
trap 'stop_session; rm -rf "$work"' EXIT

to_windows() { printf 'Z:%s' "${1#"$build"}" | tr / '\\'; }
echo "A = uninstall.exe, B = empty_window.exe"
wine "$build/bin/first_frame_launcher.exe" "$runs" "$(to_windows "$work/a/uninstall.exe")" \
    "$(to_windows "$work/b/empty_window.exe")"
if [ -z "$today" ]; then
    wine "$build/bin/paint_cost.exe" 500
    exit 0
fi
cp "$today/bin/paint_cost.exe" "$work/today_paint_cost.exe"
for _ in 1 2 3; do
    printf 'this build: '
    wine "$build/bin/paint_cost.exe" 500
    printf 'today:      '
    wine "$work/today_paint_cost.exe" 500
done
