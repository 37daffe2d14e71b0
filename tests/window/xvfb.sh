# shellcheck shell=bash disable=SC2154  # work, shots, fail and source: the sourcing script's
# Sourced by the window test scripts, which define work (a scratch directory), shots (where a
# failed run's screenshots are kept), fail and source (the source directory).

# needtools fails unless the programs the window scripts run are installed.
needtools() {
    local tool
    for tool in Xvfb xdotool xwd convert python3; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (see tools/debian-packages.txt)"
    done
}

# keepshots copies a failed run's screenshots to $shots, and says so.
keepshots() {
    mkdir -p "$shots"
    cp "$work"/*.png "$shots"/ 2>/dev/null && echo "screenshots kept in $shots" >&2
}

# startxvfb SIZE starts a private X server on a free display number (a server this
# script started before is stopped first) and exports DISPLAY; xvfbpid is for the clean-up.
xvfbpid=""
startxvfb() {
    [ -n "$xvfbpid" ] && kill "$xvfbpid" 2>/dev/null && wait "$xvfbpid" 2>/dev/null
    : >"$work/displayno"
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$work/displayno" 2>"$work/xvfb.log" &
    xvfbpid=$!
    waitwritten "$work/displayno" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    DISPLAY=":$(head -1 "$work/displayno")"
    export DISPLAY
}

# waitwritten FILE waits up to five seconds for a helper's first line in FILE.
waitwritten() {
    for _ in $(seq 100); do
        [ -s "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

# findwindow PID prints the id of the process's visible window once there is one (nothing if
# the process ends first or after 90 seconds): the harness's search (tests/lib/harness.py).
findwindow() {
    python3 "$source/tests/lib/harness.py" findwindow "$1"
}
