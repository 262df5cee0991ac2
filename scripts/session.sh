# Sourced by the scripts: the build tree's own Wine prefix, and a display and
# a running wineserver for one run in it, both stopped again at the end.

# Points Wine at the build tree's own prefix, never ~/.wine, quietly and
# without the Mono and Gecko installers or menu entries for the desktop.
use_build_prefix() {
    export WINEPREFIX="$1/wineprefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

start_session() {
    local build_dir=$1
    use_build_prefix "$build_dir"
    session_xvfb_pid=""
    if [ -z "${DISPLAY:-}" ]; then
        local display_file
        display_file=$(mktemp)
        Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
        session_xvfb_pid=$!
        for _ in $(seq 100); do
            [ -s "$display_file" ] && break
            sleep 0.1
        done
        export DISPLAY=":$(cat "$display_file")"
        rm -f "$display_file"
    fi
    # One persistent server spares every Wine process its start-up.
    wineserver -p
    # Wine's background services start with the first program and keep its
    # output open; started here, they hold /dev/null instead of a test's pipe.
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

stop_session() {
    wineserver -k 2>/dev/null || true
    if [ -n "${session_xvfb_pid:-}" ]; then
        kill "$session_xvfb_pid" 2>/dev/null || true
        wait "$session_xvfb_pid" 2>/dev/null || true
    fi
}
