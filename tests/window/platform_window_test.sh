#!/usr/bin/env bash
# The real window under Xvfb, driven like a user would: the demo program's picture in each
# mode (colours, 4:3 placement, black bars when resized, the pointer's arrow), the key codes
# typed, the shift byte, the buttons, the program moving the pointer, Alt+Enter kept from the
# program, the close button arriving as Esc, the window's size on a larger desktop, and the
# program's floating-point traps surviving SDL. Also: with no display, status 2 and no noise.
# Usage: platform_window_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build=${1:?build directory}
source=${2:?source directory}
demo="$build/platform_demo"
helper="$source/tests/window/platform_window_check.py"
work=$(mktemp -d)
testname=platform_window_test
export SDL_AUDIODRIVER=dummy

# shellcheck source=tests/window/xvfb.sh
source "$source/tests/window/xvfb.sh"
demopid=""
hiccuppid=""
cleanup() {
    [ -n "$demopid" ] && kill "$demopid" 2>/dev/null
    [ -n "$hiccuppid" ] && kill "$hiccuppid" 2>/dev/null
    [ -n "$xvfbpid" ] && kill "$xvfbpid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -f "$work/out" ]; then
        echo "--- demo's output:" >&2
        cat "$work/out" >&2
        echo "--- demo's standard error:" >&2
        cat "$work/err" >&2
    fi
    keepshots
    exit 1
}

needtools
[ -x "$demo" ] || fail "$demo is not built"

# --- No display: the demo says so and exits with 2, and nothing is printed on stderr.
output=$(env -u DISPLAY -u WAYLAND_DISPLAY "$demo" 2>"$work/nodisplay.err")
status=$?
[ "$status" -eq 2 ] || fail "with no display the demo should exit with 2, not $status"
[ "$output" = "no display" ] || fail "with no display the demo printed \"$output\""
[ -s "$work/nodisplay.err" ] && fail "with no display, stderr got: $(cat "$work/nodisplay.err")"

mark=0
startdemo() {
    mark=0
    "$demo" >"$work/out" 2>"$work/err" &
    demopid=$!
    window=$(findwindow "$demopid")
    [ -n "$window" ] || fail "the demo's window did not appear"
}

# Waits for the demo to print the line $1 after the last line waited for.
waitline() {
    local deadline=$((SECONDS + 5)) found
    while :; do
        found=$(awk -v m="$mark" -v want="$1" 'NR > m && $0 == want { print NR; exit }' "$work/out")
        if [ -n "$found" ]; then
            mark=$found
            return 0
        fi
        [ "$SECONDS" -ge "$deadline" ] && fail "the demo did not print \"$1\"${2:+ ($2)}"
        sleep 0.05
    done
}

# Types with xdotool and checks that exactly these key lines come out, in this order.
expectkeys() {  # "XDOTOOL KEYS" EXPECTED...
    local typed=$1 keys deadline=$((SECONDS + 5)) got want
    read -ra keys <<<"$typed"
    shift
    want=$(printf '%s\n' "$@")
    xdotool key --delay 30 "${keys[@]}"
    while :; do
        got=$(awk -v m="$mark" 'NR > m && /^key /' "$work/out")
        [ "$(printf '%s\n' "$got" | grep -c .)" -ge "$#" ] && break
        [ "$SECONDS" -ge "$deadline" ] && break
        sleep 0.05
    done
    sleep 0.2  # anything extra would have arrived by now
    got=$(awk -v m="$mark" 'NR > m && /^key /' "$work/out")
    [ "$got" = "$want" ] || fail "typing \"$typed\" gave:
$got
expected:
$want"
    mark=$(awk -v m="$mark" 'NR > m && /^key / { n = NR } END { print n + 0 }' "$work/out")
}

escdemo() {  # Esc ends the demo with 0 and nothing on stderr
    xdotool windowfocus --sync "$window"
    expectkeys "Escape" "key 27"
    wait "$demopid"
    local status=$?
    demopid=""
    [ "$status" -eq 0 ] || fail "the demo ended with status $status after Esc"
    [ -s "$work/err" ] && fail "the demo wrote on stderr: $(cat "$work/err")"
}

geometry() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    geom="$X $Y $WIDTH $HEIGHT"
    box=("$X" "$Y" "$WIDTH" "$HEIGHT")
}

# The waits below are for what the window shows after a change, which a machine busy with other
# tests may take a while to present: each checks until it holds, for up to this many seconds.
patience=15

waitgeometry() {  # "X Y W H" WHEN
    local deadline=$((SECONDS + patience))
    while :; do
        geometry
        [ "$geom" = "$1" ] && return 0
        [ "$SECONDS" -ge "$deadline" ] && fail "$2 the window is at $geom, expected $1"
        sleep 0.05
    done
}

waitsize() {  # "W H" WHEN
    local deadline=$((SECONDS + patience))
    while :; do
        geometry
        [ "$WIDTH $HEIGHT" = "$1" ] && return 0
        [ "$SECONDS" -ge "$deadline" ] && fail "$2 the window is $WIDTH x $HEIGHT, expected $1"
        sleep 0.05
    done
}

screenshot() {  # NAME: the whole screen, after the window had a moment to present
    sleep 0.3
    xwd -root -silent | convert xwd:- "$work/$1.png" || fail "no screenshot"
}

checkcard() {  # NAME LINES: until the window shows the test card
    local deadline=$((SECONDS + patience))
    while :; do
        geometry
        screenshot "$1"
        python3 "$helper" card "$work/$1.png" "${box[@]}" "$2" >"$work/check" && return 0
        [ "$SECONDS" -ge "$deadline" ] && fail "the picture in $1 is wrong (window at $geom):
$(cat "$work/check")"
    done
}

pointat() {  # LINES X Y: moves the mouse over the demo's pixel and waits for the driver to see it
    geometry
    read -r pointx pointy <<<"$(python3 "$helper" where "${box[@]}" "$1" "$2" "$3")"
    xdotool mousemove "$pointx" "$pointy"
    waitline "pointer $2 $3" "mouse moved over pixel ($2, $3) of $1 lines"
}

checkarrow() {  # NAME LINES X Y COLOUR-UNDER: until the window shows the arrow there
    local deadline=$((SECONDS + patience))
    while :; do
        screenshot "$1"
        python3 "$helper" arrow "$work/$1.png" "${box[@]}" "$2" "$3" "$4" "$5" >"$work/check" &&
            return 0
        [ "$SECONDS" -ge "$deadline" ] && fail "the pointer's arrow in $1 is wrong:
$(cat "$work/check")"
    done
}

# --- A 1024x768 desktop: the window opens at 640x480.
startxvfb 1024x768
startdemo
waitline "mouse 1" "the driver's reset answers with a window"
waitline "ready 2 480"
geometry
[ "$WIDTH x $HEIGHT" = "640 x 480" ] || fail "on 1024x768 the window should be 640x480, is $WIDTH x $HEIGHT"
[ "$(xdotool getwindowname "$window")" = "QUOR" ] || fail "the window's title is not QUOR"
checkcard mode2 480
pointat 480 100 300
checkarrow mode2-pointer 480 100 300 12

# The program moves the visible pointer: the system's pointer follows, and its echo is no move.
xdotool windowfocus --sync "$window"
expectkeys "m" "key 109"
waitline "pointer 320 240"
read -r wantx wanty <<<"$(python3 "$helper" where "${box[@]}" 480 320 240)"
deadline=$((SECONDS + patience))
while :; do
    eval "$(xdotool getmouselocation --shell)"
    [ $((X - wantx)) -ge -2 ] && [ $((X - wantx)) -le 2 ] && [ $((Y - wanty)) -ge -2 ] &&
        [ $((Y - wanty)) -le 2 ] && break
    [ "$SECONDS" -ge "$deadline" ] && fail "the system pointer is at $X,$Y, expected $wantx,$wanty"
    sleep 0.05
done
last=$(grep '^pointer ' "$work/out" | tail -1)
[ "$last" = "pointer 320 240" ] || fail "after the program moved the pointer, the driver says $last"

# Key codes.
expectkeys "a shift+a Return Tab BackSpace space F1 F10 ctrl+c Up" \
    "key 97" "key 65" "key 13" "key 9" "key 8" "key 32" "key 0 59" "key 0 68" "key 3" "key 0 72"
expectkeys "shift+F1 ctrl+F2 alt+F10 alt+x F11 F12 Home End Prior Next Insert Delete Left Right Down alt+Down" \
    "key 0 84" "key 0 95" "key 0 113" "key 0 45" "key 0 133" "key 0 134" "key 0 71" \
    "key 0 79" "key 0 73" "key 0 81" "key 0 82" "key 0 83" "key 0 75" "key 0 77" "key 0 80" \
    "key 0 160"
expectkeys "Caps_Lock a Caps_Lock a" "key 65" "key 97"
# Alt+Enter switches full screen on and off, and the program never sees it. (Xvfb has no
# window manager to make the window cover the screen; back from full screen, the window must
# still show the whole picture in its old place.)
expectkeys "alt+Return z" "key 122"
sleep 0.3
xdotool key alt+Return
waitgeometry "192 144 640 480" "after Alt+Enter twice"
checkcard mode2-after-fullscreen 480
expectkeys "b" "key 98"  # the bell, on the dummy audio driver

# A held key repeats.
xdotool keydown F1
sleep 1.2
xdotool keyup F1
deadline=$((SECONDS + patience))
while :; do
    repeats=$(awk -v m="$mark" 'NR > m && $0 == "key 0 59"' "$work/out" | wc -l)
    [ "$repeats" -ge 3 ] && break
    [ "$SECONDS" -ge "$deadline" ] && fail "F1 held for a second gave $repeats key codes"
    sleep 0.05
done
sleep 0.2  # the last repeats come out before the lines after them are counted
mark=$(wc -l <"$work/out")

# The shift byte: bit 0 right Shift, bit 1 left Shift, bit 2 Ctrl, bit 3 Alt.
# (xdotool presses both Shifts for the Shift_R name: keycode 62 is Shift_R alone.)
xdotool keydown 62
waitline "shift 1" "right Shift held"
xdotool keyup 62
waitline "shift 0"
xdotool keydown Shift_L
waitline "shift 2" "left Shift held"
xdotool keydown Control_L
waitline "shift 6" "left Shift and Ctrl held"
xdotool keydown Alt_L
waitline "shift 14" "left Shift, Ctrl and Alt held"
xdotool keyup Alt_L keyup Control_L keyup Shift_L
waitline "shift 0" "all released"

# Buttons: bit 0 left, bit 1 right, bit 2 middle, as they are held.
xdotool mousedown 1
waitline "buttons 1" "left button down"
xdotool mousedown 3
waitline "buttons 3" "left and right buttons down"
xdotool mouseup 1
waitline "buttons 2" "right button still down"
xdotool mouseup 3
waitline "buttons 0"
xdotool mousedown 2
waitline "buttons 4" "middle button down"
xdotool mouseup 2
waitline "buttons 0"

# The other two modes fill the same 4:3 picture; the pointer's lines follow the mode.
expectkeys "1" "key 49"
waitline "ready 1 350"
checkcard mode1 350
pointat 350 60 200
checkarrow mode1-pointer 350 60 200 12
expectkeys "0" "key 48"
waitline "ready 0 200"
checkcard mode0 200
pointat 200 500 120
checkarrow mode0-pointer 200 500 120 9
pointat 200 639 199

# Resized, the picture stays 4:3 and centred, with black bars beside or above and below it.
xdotool windowsize "$window" 960 480
waitsize "960 480" "resized to 960x480,"
checkcard mode0-wide 200
xdotool windowmove "$window" 100 20 windowsize "$window" 700 700
waitsize "700 700" "resized to 700x700,"
checkcard mode0-tall 200
pointat 200 320 100

# The close button is Esc for the program.
python3 "$helper" close "$window" || fail "could not send the close request"
waitline "key 27" "the close button should arrive as Esc"
waitline "bye"
wait "$demopid"
status=$?
demopid=""
[ "$status" -eq 0 ] || fail "the demo ended with status $status after Esc"
[ -s "$work/err" ] && fail "the demo wrote on stderr: $(cat "$work/err")"

# The window thread with the program's traps on, under a real X server this time.
"$build/tests/platform_sdlwindow_test" >"$work/traps.out" 2>&1 ||
    fail "platform_sdlwindow_test under Xvfb: $(tail -20 "$work/traps.out")"

# --- A display that refuses the first connection, as a local server may right after another
# one closed: the program asks again and opens its window, with nothing on stderr.
python3 "$helper" hiccup >"$work/hiccup" 2>"$work/hiccup.err" &
hiccuppid=$!
waitwritten "$work/hiccup" || fail "the refusing display did not start: $(cat "$work/hiccup.err")"
mark=0
# The demo alone on that display: its connection must be the first.
DISPLAY=":$(cat "$work/hiccup")" "$demo" >"$work/out" 2>"$work/err" &
demopid=$!
window=$(findwindow "$demopid")
[ -n "$window" ] || fail "no window on a display that refused its first connection"
waitline "ready 2 480"
escdemo
kill "$hiccuppid"
wait "$hiccuppid" 2>/dev/null
hiccuppid=""

# --- A 1600x1200 desktop: the largest whole multiple that fits is 2x.
startxvfb 1600x1200
startdemo
waitline "ready 2 480"
geometry
[ "$WIDTH x $HEIGHT" = "1280 x 960" ] || fail "on 1600x1200 the window should be 1280x960, is $WIDTH x $HEIGHT"
checkcard mode2-double 480
pointat 480 100 300
checkarrow mode2-double-pointer 480 100 300 12
escdemo

echo "platform window test passed"
