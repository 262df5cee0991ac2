#!/usr/bin/env bash
# Installs what is missing, builds the uninstaller, makes a sample game
# installation inside the build tree's own Wine prefix and uninstalls it,
# showing what is there before and what is left after.
# With a DISPLAY you answer the boxes yourself; without one the demo runs on
# its own Xvfb screen and a small driver answers them.
# BUILD_DIR picks another build tree.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build/release}"
user_display="${DISPLAY:-}"

"$root/scripts/install_deps.sh"
cd "$root"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target uninstall drive_uninstaller
"$root/scripts/wine_prefix.sh" "$build"

# Wine turns command-line arguments into UTF-16 by the locale: Chinese paths
# need a UTF-8 one.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
    export LC_ALL=C.UTF-8
fi
. "$root/scripts/session.sh"
start_session "$build"
trap stop_session EXIT
. "$root/scripts/sample_installation.sh"
# Drive Z: is the build tree: Wine programs start there, far from the sample.
cd "$build"
sample_paths
sample_create "$build/bin/uninstall.exe"

echo
echo "=== Before ==="
sample_show
echo
status=0
if [ -n "$user_display" ]; then
    echo "=== Uninstalling: answer the boxes on $DISPLAY ==="
    wine "$sample_exe_win" || status=$?
else
    echo "=== Uninstalling on the demo's own screen $DISPLAY: the driver answers ==="
    wine "$build/bin/drive_uninstaller.exe" "$sample_exe_win" || status=$?
fi

# The folder itself goes a moment after the uninstaller has ended.
for _ in $(seq 100); do
    [ -e "$sample_unix" ] || break
    sleep 0.1
done
echo
echo "=== After ==="
sample_show
exit "$status"
