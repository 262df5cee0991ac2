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
# The desktop stays up for the whole run; the session's end stops the keeper.
ready="$build/desktop_keeper.ready"
rm -f "$ready"
wine "$build/bin/desktop_keeper.exe" "$(winepath -w "$ready")" </dev/null >/dev/null 2>&1 &
for _ in $(seq 300); do
    [ -e "$ready" ] && break
    sleep 0.1
done
[ -e "$ready" ] || { echo "the desktop keeper did not start" >&2; exit 1; }
ctest --test-dir "$build" --output-on-failure --timeout 180 -j "$(nproc)" "$@"
