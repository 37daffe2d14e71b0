#!/usr/bin/env bash
# The range-file messages of the real program, without a display (it stops with the VGA
# message and status 2 once the range is dealt with): the exact bytes on a pipe, the layout
# on a terminal, the wait for a key, standard input at its end, closed or never ending, FIFOs
# where a file is looked for, and names shown as typed.
set -euo pipefail
build=$1
source=$2

work=$(mktemp -d)
# One tmux server per terminal, each with its socket in the scratch directory: a new session on
# a server just killed can meet it dying.
sock="$work/tmux-layout"
cleanup() {
    tmux -S "$work/tmux-layout" kill-server 2>/dev/null || true
    tmux -S "$work/tmux-names" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# A copy of the program in a directory of its own: that directory is where it looks.
cp "$build/quor" "$work/quor"
unset DISPLAY WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy
cd /

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs the program with a time limit; sets out (a file) and status.
run() {
    status=0
    timeout 10 "$work/quor" "$@" >"$work/out" 2>"$work/err" || status=$?
    out="$work/out"
}

defaults=$'Using default ranges and magnification:\r\n  X-Min = -1.00         Y-Min = -1.20i\r\n  X-Max = 2.20          Y-Max = 1.20i\r\n  Zoom  = 1X\r\n'
vga=$'\a\nGraphics error: Graphics hardware not detected\nQUOR requires a VGA adapter that supports\n640x480 resolution in 16 colors. Sorry.\n'

# Not found, on a pipe, with standard input at its end: the message, no wait, then the VGA
# message. On a pipe the cursor move to column 25 is written as spaces.
run FOO </dev/null
printf '%s' $'\a\r\nFile error: Could not find \'FOO\'\r\n'"$defaults$vga" >"$work/want"
[[ $status -eq 2 ]] || fail "not found: status $status, not 2"
cmp -s "$out" "$work/want" || fail "not found: bytes differ: $(od -c "$out" | head -20)"

# Standard input closed altogether: the wait ends too.
run FOO <&-
[[ $status -eq 2 ]] || fail "closed input: status $status, not 2"
grep -q "Could not find 'FOO'" "$out" || fail "closed input: no message"

# A file that is there but cannot be used: its name, the defaults, the VGA message.
head -c 30 /dev/zero >"$work/QUOR0001.QRG"
run 1 </dev/null
printf '%s' $'\a\r\nFile error: \'QUOR0001.QRG\' is not a valid range file\r\n'"$defaults$vga" \
    >"$work/want"
[[ $status -eq 2 ]] || fail "unusable file: status $status, not 2"
cmp -s "$out" "$work/want" || fail "unusable file: bytes differ: $(od -c "$out" | head -20)"

# Not a regular file: a FIFO typed as the name is refused, one under a name tried is passed
# over; neither is waited on.
mkfifo "$work/pipe" "$work/QUOR0002.QRG"
run "$work/pipe" </dev/null
printf '%s' $'\a\r\nFile error: \''"$work/pipe"$'\' is not a valid range file\r\n'"$defaults$vga" \
    >"$work/want"
[[ $status -eq 2 ]] || fail "FIFO typed: status $status, not 2"
cmp -s "$out" "$work/want" || fail "FIFO typed: bytes differ: $(od -c "$out" | head -20)"
run 2 </dev/null
[[ $status -eq 2 ]] || fail "FIFO tried: status $status, not 2"
grep -q "Could not find '2'" "$out" || fail "FIFO tried: $(od -c "$out" | head)"
rm "$work/pipe" "$work/QUOR0002.QRG"

# Standard input that never ends: the keys waiting are thrown away up to a bound, then one
# is read, and the program goes on (here to the VGA message).
for input in yes zero; do
    status=0
    if [[ $input == yes ]]; then
        yes | timeout 10 "$work/quor" MISSING >"$work/out" 2>"$work/err" || status=$?
    else
        timeout 10 "$work/quor" MISSING </dev/zero >"$work/out" 2>"$work/err" || status=$?
    fi
    [[ $status -eq 2 ]] || fail "endless input ($input): status $status, not 2 (124: it hung)"
    grep -q "Graphics error" "$work/out" || fail "endless input ($input): no VGA message"
done

# A usable file loads without a word, whatever directory the user is in.
printf '\0\0\0\0\0\0\0\x80\xff\xbf\0\x98\x99\x99\x99\x99\x99\x99\xff\x3f' >"$work/QUOR0023.QRG"
printf '\0\xd0\xcc\xcc\xcc\xcc\xcc\x8c\x00\x40\0\x98\x99\x99\x99\x99\x99\x99\xff\xbf' \
    >>"$work/QUOR0023.QRG"
printf '\0\0\0\x40' >>"$work/QUOR0023.QRG"
run 23 </dev/null
[[ $status -eq 2 ]] || fail "found: status $status, not 2"
printf '%s' "$vga" >"$work/want"
cmp -s "$out" "$work/want" || fail "found: more than the VGA message: $(od -c "$out" | head)"

# Help switches end with status 1 and the help text, before any file is looked for.
for help in /? -? /h /H -h -H '?'; do
    run "$help" </dev/null
    [[ $status -eq 1 ]] || fail "help $help: status $status, not 1"
    grep -q "Key/Mouse Operation" "$out" || fail "help $help: no help text"
done

# On a terminal: Y-Min and Y-Max begin in column 25, and the program waits for a key.
tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "cd /; '$work/quor' FOO; echo EXIT=\$?; sleep 60"
screen() { tmux -S "$sock" capture-pane -p -t 0; }
waitfor() {
    for _ in $(seq 100); do
        screen | grep -q -- "$1" && return 0
        sleep 0.1
    done
    return 1
}
# Until the program is blocked reading a key: one typed earlier could be thrown away with the
# keys it discards before its wait.
waitsforkey() {
    local d
    for d in /proc/[0-9]*; do
        if [[ "$(tr '\0' ' ' 2>/dev/null <"$d/cmdline")" == "$work/quor FOO " ]]; then
            python3 "$source/tests/lib/harness.py" keyread "${d#/proc/}"
            return
        fi
    done
    return 1
}
if waitfor "Zoom  = 1X"; then
    waitsforkey || fail "terminal: the program never waited for a key"
    screen | grep -q "Graphics error" && fail "terminal: did not wait for a key"
    xmin=$(screen | grep -- "X-Min")
    xmax=$(screen | grep -- "X-Max")
    [[ "$xmin" == "  X-Min = -1.00         Y-Min = -1.20i" ]] || fail "terminal: '$xmin'"
    [[ "$xmax" == "  X-Max = 2.20          Y-Max = 1.20i" ]] || fail "terminal: '$xmax'"
    prefix=${xmin%%Y-Min*}
    [[ ${#prefix} -eq 24 ]] || fail "terminal: Y-Min in column $((${#prefix} + 1))"
    screen | grep -q "File error: Could not find 'FOO'" || fail "terminal: no file error line"
    tmux -S "$sock" send-keys -t 0 x
    waitfor "EXIT=2" || fail "terminal: a key did not end the wait"
    screen | grep -q "Graphics error" || fail "terminal: no VGA message after the key"
else
    fail "terminal: no message: $(screen)"
fi

# A terminal on which keys never stop coming (a key held down, a paste that never ends): the
# keys are typed on a pseudo-terminal of our own for as long as the program runs.
flooded=0
python3 - "$work/quor" >"$work/flood" <<'EOF' || flooded=$?
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "MISSING"])
os.set_blocking(fd, False)
shown, deadline = b"", time.monotonic() + 10
while time.monotonic() < deadline:
    try:
        os.write(fd, b"y\n" * 2048)
    except (BlockingIOError, OSError):
        pass
    if select.select([fd], [], [], 0)[0]:
        try:
            shown += os.read(fd, 65536)
        except OSError:
            pass
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        try:
            while chunk := os.read(fd, 65536):
                shown += chunk
        except OSError:
            pass
        sys.stdout.write(shown.decode("latin-1").replace("y\r\n", ""))
        sys.exit(os.waitstatus_to_exitcode(status))
os.kill(pid, 9)
sys.exit(124)
EOF
[[ $flooded -eq 2 ]] || fail "flooded terminal: status $flooded, not 2 (124: it hung)"
grep -q "Graphics error" "$work/flood" || fail "flooded terminal: no VGA message"

# A name with markup and control characters in it is shown as typed on the terminal: no
# colour, no cursor move, no title change from it.
tmux -S "$sock" kill-server 2>/dev/null || true
sock="$work/tmux-names"
tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "cd /; '$work/quor' \"\$(printf 'a^m0000b^cf1\\033[31mred\\033]2;title\\007')\" </dev/null; echo EXIT=\$?; sleep 60"
if waitfor "EXIT="; then
    shown=$(screen | grep "File error")
    [[ "$shown" == "File error: Could not find 'a^m0000b^cf1^[[31mred^[]2;title^G'" ]] ||
        fail "name on the terminal: '$shown'"
    tmux -S "$sock" capture-pane -p -e -t 0 | grep "File error" | grep -q $'\e\[' &&
        fail "name on the terminal: it coloured the line"
    [[ "$(tmux -S "$sock" display -p -t 0 '#{pane_title}')" != title ]] ||
        fail "name on the terminal: it set the title"
else
    fail "name on the terminal: the program never ended: $(screen)"
fi

if [[ $failures -gt 0 ]]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all range-file child-process checks passed"
