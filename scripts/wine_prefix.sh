#!/usr/bin/env bash
# Creates (once) and secures the throwaway Wine prefix of a build tree.
# Usage: wine_prefix.sh BUILD_DIR
#
# A fresh prefix links the user's Desktop, Documents, Downloads, ... to the
# Unix home folder and drive Z: to the Unix root: one recursive delete that
# reaches them wipes the machine. Before every run the links are replaced by
# real folders and Z: is narrowed to the build tree.
set -eu

build_dir=$(cd "$1" && pwd)
prefix="$build_dir/wineprefix"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/session.sh"
use_build_prefix "$build_dir"

secure_prefix() {
    local link target
    # Every link inside drive C: that leads out of the prefix becomes a real folder.
    while IFS= read -r -d '' link; do
        target=$(readlink -f "$link" || true)
        case "$target" in
            "$prefix"/*) continue ;;
        esac
        rm -f "$link"
        mkdir -p "$link"
    done < <(find "$prefix/drive_c" -type l -print0)
    # Drive Z: shows only the build tree, where the test programs live.
    ln -sfn "$build_dir" "$prefix/dosdevices/z:"
    # An uninstaller waits there for its last command; a run cut short may
    # have left one waiting.
    rm -f "$prefix/drive_c/windows/temp/"*.removing
}

if [ ! -f "$prefix/system.reg" ]; then
    echo "Creating Wine prefix $prefix"
    rm -rf "$prefix"
    mkdir -p "$prefix"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    secure_prefix

    # UTF-16, so the Chinese font name survives any locale.
    settings="$prefix/settings.reg"
    {
        printf '\xff\xfe'
        iconv -f UTF-8 -t UTF-16LE "$here/wine_settings.reg"
    } > "$settings"
    wine reg import "$settings" >/dev/null 2>&1
    wine reg import "$settings" /reg:32 >/dev/null 2>&1
    wineserver -w
fi
secure_prefix
