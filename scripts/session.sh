# Sourced by the README's commands: a display and a running wineserver for
# one run in the build tree's own prefix, both stopped again at the end.

start_session() {
    local build_dir=$1
    export WINEPREFIX="$build_dir/wineprefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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
