#!/usr/bin/env bash
# Runs a Windows program in this build tree's own Wine prefix, never ~/.wine.
# Usage: wine_exec.sh PREFIX PROGRAM [ARGS...]
set -eu
export WINEPREFIX="$1"
shift
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
exec wine "$@"
