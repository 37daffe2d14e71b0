#!/usr/bin/env bash
# The viewer in a real window under Xvfb: it opens its window from the program's directory
# (a copy's in the scratch directory: a viewer whose directory cannot be written, as the build
# tree need not be, stays where it started), draws the built-in view with exactly the pixels
# the test double gives (a screenshot against the snapshot tool's PNG), and Esc closes it with
# status 0 and the goodbye banner.
# Usage: quor_window_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build=$(cd "${1:?build directory}" && pwd -P)
source=${2:?source directory}
quor="$build/quor"
snapshot="$build/viewer_snapshot"
work=$(mktemp -d)
testname=quor_window_test
export SDL_AUDIODRIVER=dummy

# shellcheck source=tests/window/xvfb.sh
source "$source/tests/window/xvfb.sh"
quorpid=""
cleanup() {
    [ -n "$quorpid" ] && kill "$quorpid" 2>/dev/null
    [ -n "$xvfbpid" ] && kill "$xvfbpid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -f "$work/out" ]; then
        echo "--- quor's standard error:" >&2
        cat "$work/err" >&2
    fi
    keepshots
    exit 1
}

needtools
[ -x "$quor" ] || fail "$quor is not built"
[ -x "$snapshot" ] || fail "$snapshot is not built"
mkdir "$work/bin"
cp "$quor" "$work/bin/quor"
quor="$work/bin/quor"
bindir=$(cd "$work/bin" && pwd -P)

"$snapshot" "$work/reference.png" 2 >/dev/null || fail "the snapshot tool failed"

startxvfb 1024x768

# Under the sanitizers, blocks the X, GL and sanitizer runtimes leave behind at exit come
# from libraries already unloaded and cannot be suppressed by name; the in-process tests
# check the program's own blocks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$work/start"
(cd "$work/start" && exec "$quor") >"$work/out" 2>"$work/err" &
quorpid=$!
window=$(findwindow "$quorpid")
[ -n "$window" ] || fail "quor's window did not appear"
geometry=$(xdotool getwindowgeometry --shell "$window") || fail "quor's window has no geometry"
eval "$geometry"
[ "$(readlink "/proc/$quorpid/cwd")" = "$bindir" ] ||
    fail "quor should run in its own directory, runs in $(readlink "/proc/$quorpid/cwd")"

[ "$WIDTH x $HEIGHT" = "640 x 480" ] || fail "on 1024x768 the window should be 640x480, is $WIDTH x $HEIGHT"

# Compares the window's pixels with the reference, leaving out the pointer's arrow, which the
# window draws at the middle of a new picture (its tip at 320, 240).
compare() {  # SHOT
    python3 - "$1" "$work/reference.png" "$X" "$Y" <<'EOF'
import subprocess, sys

def load(path):
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                          capture_output=True).stdout
    size = subprocess.run(["identify", "-format", "%w", path], check=True,
                          capture_output=True).stdout
    return data, int(size)

shot, shotwidth = load(sys.argv[1])
ref, refwidth = load(sys.argv[2])
left, top = int(sys.argv[3]), int(sys.argv[4])
wrong = []
for y in range(480):
    for x in range(640):
        if 312 <= x < 340 and 232 <= y < 268:
            continue
        i = ((top + y) * shotwidth + left + x) * 3
        j = (y * refwidth + x) * 3
        if shot[i:i + 3] != ref[j:j + 3]:
            wrong.append((x, y))
if wrong:
    print(f"{len(wrong)} pixels differ, the first at {wrong[0]}")
    sys.exit(1)
EOF
}

# The picture takes a moment; wait until it is complete, or give up after a minute.
deadline=$((SECONDS + 60))
while :; do
    sleep 0.5
    xwd -root -silent | convert xwd:- "$work/window.png" || fail "no screenshot"
    compare "$work/window.png" >"$work/check" && break
    [ "$SECONDS" -ge "$deadline" ] && fail "the window's picture is not the test double's:
$(cat "$work/check")"
done

xdotool windowfocus --sync "$window"
xdotool key Escape
for _ in $(seq 100); do
    kill -0 "$quorpid" 2>/dev/null || break
    sleep 0.1
done
wait "$quorpid"
status=$?
quorpid=""
[ "$status" -eq 0 ] || fail "quor ended with status $status after Esc"
grep -q "Thanks for using QUOR by Elmar Quisto!" "$work/out" ||
    fail "no goodbye banner after Esc: $(cat "$work/out")"

echo "viewer window test passed"
