# shellcheck shell=bash disable=SC2154  # work, build, testname, fail, source: the caller's
# Sourced by the window test scripts, which define work (their scratch directory, made with
# mktemp -d in $TMPDIR), build and source (the build and source directories), testname (the
# test's name, which names the directory of a failed run's screenshots) and fail.

# The programs the script starts keep their caches (the graphics driver's compiled shaders) in
# its scratch directory, not in the home directory.
export XDG_CACHE_HOME="$work/cache"

# needtools fails unless the programs the window scripts run are installed.
needtools() {
    local tool
    for tool in Xvfb xdotool xwd convert python3; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (see tools/debian-packages.txt)"
    done
}

# keepshots copies a failed run's screenshots to the test's own directory of kept files in
# the build (tests/lib/harness.py), and says so.
keepshots() {
    local shots
    shots=$(python3 "$source/tests/lib/harness.py" keptdir "$build" "$testname") || return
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
