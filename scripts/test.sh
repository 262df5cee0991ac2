#!/usr/bin/env bash
# Installs what is missing, builds the uninstaller and its tests for Windows,
# and runs every test under Wine in the build tree's own prefix.
# BUILD_DIR picks another build tree; arguments go to ctest (e.g. -R Walk).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build/release}"

"$root/scripts/install_deps.sh"
cd "$root"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)"
"$root/scripts/wine_prefix.sh" "$build"

. "$root/scripts/session.sh"
start_session "$build"
trap stop_session EXIT
ctest --test-dir "$build" --output-on-failure --timeout 180 -j "$(nproc)" "$@"
