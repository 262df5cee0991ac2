#!/usr/bin/env bash
# Times the checks that run after OK, before the worker starts, under Wine in
# the build tree's prefix, on a game folder made for the run, with 500
# uninstall entries of programs elsewhere that the bench adds and removes.
# Usage: bench/folder_check_bench.sh    BUILD_DIR picks another build tree.
#
# Only ratios measured side by side mean anything: the machines are shared.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build/release}"
. "$root/scripts/session.sh"
use_build_prefix "$build"
cd "$build" # drive Z: shows the build tree only: Wine finds its current folder there
game="$WINEPREFIX/drive_c/users/Public/Documents/folder check bench $$"
others="$WINEPREFIX/drive_c/users/Public/Documents/folder check bench others $$"
mkdir -p "$game" "$others"
trap 'rm -rf "$game" "$others"' EXIT
"$build/wine_exec.sh" "$build/bin/folder_check_bench.exe" "$(winepath -w "$game")" "$(winepath -w "$others")"
