#!/usr/bin/env python3
"""The real window under Xvfb, driven like a user would: the demo program's picture in each
mode (colours, 4:3 placement, black bars when resized, the pointer's arrow), the key codes
typed, the shift byte, the buttons, the program moving the pointer, Alt+Enter kept from the
program, the close button arriving as Esc, a display that refuses the first connection, the
window's size on a larger desktop, and the program's floating-point traps surviving SDL. Also:
with no display, status 2 and no noise. The first check that fails ends the test, with the
demo's output and the screenshots kept.

  platform_window.py BUILD_DIR
"""
import os
import socket
import subprocess
import sys
import threading
import time

from harness import (X11DIR, Scratch, closewindow, findwindow, missingtools, ppm, reservedisplay,
                     startxvfb, stopall, xdotool)
from quorformats import PALETTE

BUILD = os.path.abspath(sys.argv[1])
DEMO = os.path.join(BUILD, "platform_demo")
scratch = Scratch("platform_window_test")
OUT, ERR = scratch.path("out"), scratch.path("err")
# The waits below are for what the window shows after a change, which a machine busy with other
# tests may take a while to present: each checks until it holds, for up to this many seconds.
PATIENCE = 15


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    if os.path.exists(OUT):
        for what, path in (("output", OUT), ("standard error", ERR)):
            with open(path, errors="replace") as f:
                print(f"--- demo's {what}:\n{f.read()}", end="", file=sys.stderr)
    print(f"screenshots kept in {scratch.keep(BUILD, ('.png',))}", file=sys.stderr)
    sys.exit(1)


def readfile(path):
    with open(path, errors="replace") as f:
        return f.read()


# ---- The demo's picture on the screen ----

def picture(x, y, w, h):
    """The 4:3 area inside the window that shows the picture: left, top, width, height."""
    scale = min(w / 640, h / 480)
    pw, ph = 640 * scale, 480 * scale
    return x + (w - pw) / 2, y + (h - ph) / 2, pw, ph


def where(geometry, height, px, py):
    """Screen position of the demo's pixel (px, py) in a mode of `height` lines."""
    left, top, pw, ph = picture(*geometry)
    return int(left + (px + 0.5) * pw / 640), int(top + (py + 0.5) * ph / height)


def logical(geometry, lx, ly):
    """Screen position of a point of the 640x480 picture (the pointer is drawn in those)."""
    left, top, pw, ph = picture(*geometry)
    return int(left + (lx + 0.5) * pw / 640), int(top + (ly + 0.5) * ph / 480)


class Shot:
    def __init__(self, path):
        data = subprocess.run(["convert", path, "ppm:-"], check=True, capture_output=True).stdout
        self.width, self.height, self.pixels = ppm(data)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        r, g, b = self.pixels[i:i + 3]
        return r << 16 | g << 8 | b


def close_enough(a, b):
    return all(abs((a >> s & 255) - (b >> s & 255)) <= 8 for s in (16, 8, 0))


def expect(shot, failures, what, sx, sy, colour):
    got = shot.at(sx, sy)
    if not close_enough(got, colour):
        failures.append(f"{what} at screen ({sx}, {sy}): {got:06X}, expected {colour:06X}")


def card(shot, geometry, height):
    """The test card's colours, and black bars around the picture; the failures."""
    failures = []
    for colour in range(16):
        expect(shot, failures, f"stripe {colour}", *where(geometry, height, colour * 40 + 20,
                                                          height // 8), PALETTE[colour])
    # Either side of a stripe's edge: the picture is where it should be to a pixel or two.
    for px, colour in ((37, 0), (43, 1), (597, 14), (603, 15)):
        expect(shot, failures, f"column {px}", *where(geometry, height, px, height // 8),
               PALETTE[colour])
    expect(shot, failures, "left block", *where(geometry, height, 120, height * 5 // 8),
           PALETTE[12])
    expect(shot, failures, "right block", *where(geometry, height, 520, height * 5 // 8),
           PALETTE[9])
    expect(shot, failures, "background", *where(geometry, height, 20, height * 5 // 8),
           PALETTE[0])
    x, y, w, h = geometry
    left, top, pw, ph = picture(*geometry)
    if w / h == 640 / 480 and pw % 640 == 0 and height == 480:
        # At a whole-number scale, the one-pixel frame is sharp and exactly at the edge.
        expect(shot, failures, "frame's left edge", x, y + h // 2, PALETTE[14])
        expect(shot, failures, "frame's bottom edge", x + w // 3, y + h - 1, PALETTE[14])
    if left - x >= 4:
        expect(shot, failures, "left bar", x + 1, y + h // 2, 0)
        expect(shot, failures, "right bar", x + w - 2, y + h // 2, 0)
    if top - y >= 4:
        expect(shot, failures, "top bar", x + w // 2, y + 1, 0)
        expect(shot, failures, "bottom bar", x + w // 2, y + h - 2, 0)
    return failures


ARROW_WHITE = [(1, 2), (2, 5), (4, 9), (1, 12), (7, 16)]
ARROW_BLACK = [(0, 0), (0, 16), (7, 11), (4, 12)]
ARROW_CLEAR = [(10, 16), (6, 2), (1, 18)]  # the picture shows through


def arrow(shot, geometry, height, px, py, background):
    """The pointer's arrow with its tip at the demo's pixel (px, py), over the colour
    `background`; the failures."""
    failures = []
    lx, ly = px, py * 480 // height
    for dx, dy in ARROW_WHITE:
        expect(shot, failures, f"arrow's fill (+{dx}, +{dy})", *logical(geometry, lx + dx, ly + dy),
               0xFFFFFF)
    for dx, dy in ARROW_BLACK:
        expect(shot, failures, f"arrow's outline (+{dx}, +{dy})",
               *logical(geometry, lx + dx, ly + dy), 0)
    for dx, dy in ARROW_CLEAR:
        expect(shot, failures, f"picture beside the arrow (+{dx}, +{dy})",
               *logical(geometry, lx + dx, ly + dy), background)
    return failures


def screenshot(name):
    """The whole screen, after the window had a moment to present."""
    time.sleep(0.3)
    path = scratch.path(f"{name}.png")
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True)
    if xwd.returncode != 0 or subprocess.run(["convert", "xwd:-", path], input=xwd.stdout,
                                             capture_output=True).returncode != 0:
        fail("no screenshot")
    return path


def itemized(failures):
    return "\n".join(f"  {failure}" for failure in failures)


# ---- The demo, and what it prints ----

class Demo:
    """The platform demo with its output in OUT, on DISPLAY or on `display`. It prints a line
    for each key, pointer move, button and shift state, and for each mode it is ready in."""

    def __init__(self, display=None):
        env = dict(os.environ, **({"DISPLAY": display} if display else {}))
        with open(OUT, "w") as out, open(ERR, "w") as err:
            self.process = scratch.started(subprocess.Popen([DEMO], stdout=out, stderr=err,
                                                            env=env))
        self.mark = 0  # the lines before it are the ones already waited for
        self.window = findwindow(self.process)
        if self.window is None:
            fail("the demo's window did not appear" if display is None else
                 "no window on a display that refused its first connection")

    def lines(self):
        """The lines the demo has printed whole."""
        return readfile(OUT).split("\n")[:-1]

    def waitline(self, want, why=None):
        """Waits for the demo to print the line `want` after the last line waited for."""
        deadline = time.monotonic() + 5
        while True:
            lines = self.lines()
            if want in lines[self.mark:]:
                self.mark = lines.index(want, self.mark) + 1
                return
            if time.monotonic() >= deadline:
                fail(f'the demo did not print "{want}"' + (f" ({why})" if why else ""))
            time.sleep(0.05)

    def keylines(self):
        """(number, line) of the key lines after the mark."""
        return [(n, line) for n, line in enumerate(self.lines()) if n >= self.mark and
                line.startswith("key ")]

    def expectkeys(self, typed, *expected):
        """Types with xdotool and checks that exactly these key lines come out, in this order."""
        xdotool("key", "--delay", 30, *typed.split())
        deadline = time.monotonic() + 5
        while len(self.keylines()) < len(expected) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)  # anything extra would have arrived by now
        got = self.keylines()
        if [line for _, line in got] != list(expected):
            fail(f'typing "{typed}" gave:\n' + "\n".join(line for _, line in got) +
                 "\nexpected:\n" + "\n".join(expected))
        self.mark = got[-1][0] + 1

    def ended(self, what):
        """Waits for the demo's end, which must be status 0 with nothing on stderr."""
        status = self.process.wait()
        if status != 0:
            fail(f"the demo ended with status {status} after {what}")
        if readfile(ERR):
            fail(f"the demo wrote on stderr: {readfile(ERR)}")

    def esc(self):
        """Esc ends the demo with 0 and nothing on stderr."""
        xdotool("windowfocus", "--sync", self.window)
        self.expectkeys("Escape", "key 27")
        self.ended("Esc")

    # ---- The window as it shows ----

    def geometry(self):
        """The window's place and size on the screen: (x, y, width, height)."""
        values = dict(line.split("=") for line in
                      xdotool("getwindowgeometry", "--shell", self.window).split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def waitgeometry(self, want, when):
        deadline = time.monotonic() + PATIENCE
        while (got := self.geometry()) != want:
            if time.monotonic() >= deadline:
                fail(f"{when} the window is at {got}, expected {want}")
            time.sleep(0.05)

    def waitsize(self, want, when):
        deadline = time.monotonic() + PATIENCE
        while (got := self.geometry()[2:]) != want:
            if time.monotonic() >= deadline:
                fail(f"{when} the window is {got[0]} x {got[1]}, expected {want[0]} x {want[1]}")
            time.sleep(0.05)

    def checkcard(self, name, lines):
        """Until the window shows the test card of a mode of `lines` lines."""
        deadline = time.monotonic() + PATIENCE
        while True:
            box = self.geometry()
            failures = card(Shot(screenshot(name)), box, lines)
            if not failures:
                return
            if time.monotonic() >= deadline:
                fail(f"the picture in {name} is wrong (window at {box}):\n{itemized(failures)}")

    def pointat(self, lines, x, y):
        """Moves the mouse over the demo's pixel and waits for the driver to see it there."""
        xdotool("mousemove", *where(self.geometry(), lines, x, y))
        self.waitline(f"pointer {x} {y}", f"mouse moved over pixel ({x}, {y}) of {lines} lines")

    def checkarrow(self, name, lines, x, y, under):
        """Until the window shows the arrow with its tip at (x, y), over colour `under`."""
        box = self.geometry()
        deadline = time.monotonic() + PATIENCE
        while True:
            failures = arrow(Shot(screenshot(name)), box, lines, x, y, PALETTE[under])
            if not failures:
                return
            if time.monotonic() >= deadline:
                fail(f"the pointer's arrow in {name} is wrong:\n{itemized(failures)}")


# ---- A display that refuses the first connection ----

class Hiccup:
    """A local X server's hiccup, made certain: the first connection is closed at once, as a
    server that is still busy with the previous one may do; the others reach the real one
    (DISPLAY). It listens on a display number of its own, on the abstract address X clients try
    first, held from the number's reservation on, so that no X server starting meanwhile takes
    it."""

    def __init__(self):
        self.real = f"{X11DIR}/X" + os.environ["DISPLAY"].lstrip(":").split(".")[0]
        self.number, self.listener = reservedisplay(150)
        self.listener.listen(8)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        refused = False
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return  # stopped
            if not refused:
                refused = True
                client.close()
                continue
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.connect(self.real)
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=pump, args=(a, b), daemon=True).start()

    def stop(self):
        self.listener.shutdown(socket.SHUT_RDWR)  # wakes the accept()
        self.thread.join()
        self.listener.close()


def pump(source, sink):
    try:
        while data := source.recv(65536):
            sink.sendall(data)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


# ---- The test ----

def server(size):
    """A private X server of that screen size, this process's DISPLAY."""
    try:
        return scratch.started(startxvfb(scratch.path("xvfb.log"), size))
    except RuntimeError as e:
        fail(f"{e}: {readfile(scratch.path('xvfb.log'))}")


def nodisplay():
    """With no display the demo says so and exits with 2, and nothing is printed on stderr."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    run = subprocess.run([DEMO], capture_output=True, text=True, env=env)
    if run.returncode != 2:
        fail(f"with no display the demo should exit with 2, not {run.returncode}")
    if run.stdout.rstrip("\n") != "no display":
        fail(f'with no display the demo printed "{run.stdout.rstrip()}"')
    if run.stderr:
        fail(f"with no display, stderr got: {run.stderr}")


def movespointer(demo):
    """The program moves the visible pointer: the system's pointer follows, and its echo is no
    move."""
    xdotool("windowfocus", "--sync", demo.window)
    demo.expectkeys("m", "key 109")
    demo.waitline("pointer 320 240")
    wantx, wanty = where(demo.geometry(), 480, 320, 240)
    deadline = time.monotonic() + PATIENCE
    while True:
        values = dict(line.split("=") for line in xdotool("getmouselocation", "--shell").split())
        x, y = int(values["X"]), int(values["Y"])
        if abs(x - wantx) <= 2 and abs(y - wanty) <= 2:
            break
        if time.monotonic() >= deadline:
            fail(f"the system pointer is at {x},{y}, expected {wantx},{wanty}")
        time.sleep(0.05)
    last = [line for line in demo.lines() if line.startswith("pointer ")][-1]
    if last != "pointer 320 240":
        fail(f"after the program moved the pointer, the driver says {last}")


def keys(demo):
    demo.expectkeys("a shift+a Return Tab BackSpace space F1 F10 ctrl+c Up",
                    "key 97", "key 65", "key 13", "key 9", "key 8", "key 32", "key 0 59",
                    "key 0 68", "key 3", "key 0 72")
    demo.expectkeys("shift+F1 ctrl+F2 alt+F10 alt+x F11 F12 Home End Prior Next Insert Delete "
                    "Left Right Down alt+Down",
                    "key 0 84", "key 0 95", "key 0 113", "key 0 45", "key 0 133", "key 0 134",
                    "key 0 71", "key 0 79", "key 0 73", "key 0 81", "key 0 82", "key 0 83",
                    "key 0 75", "key 0 77", "key 0 80", "key 0 160")
    demo.expectkeys("Caps_Lock a Caps_Lock a", "key 65", "key 97")
    # Alt+Enter switches full screen on and off, and the program never sees it. (Xvfb has no
    # window manager to make the window cover the screen; back from full screen, the window must
    # still show the whole picture in its old place.)
    demo.expectkeys("alt+Return z", "key 122")
    time.sleep(0.3)
    xdotool("key", "alt+Return")
    demo.waitgeometry((192, 144, 640, 480), "after Alt+Enter twice")
    demo.checkcard("mode2-after-fullscreen", 480)
    demo.expectkeys("b", "key 98")  # the bell, on the dummy audio driver

    # A held key repeats.
    xdotool("keydown", "F1")
    time.sleep(1.2)
    xdotool("keyup", "F1")
    deadline = time.monotonic() + PATIENCE
    while (repeats := demo.lines()[demo.mark:].count("key 0 59")) < 3:
        if time.monotonic() >= deadline:
            fail(f"F1 held for a second gave {repeats} key codes")
        time.sleep(0.05)
    time.sleep(0.2)  # the last repeats come out before the lines after them are counted
    demo.mark = len(demo.lines())


def shiftandbuttons(demo):
    # The shift byte: bit 0 right Shift, bit 1 left Shift, bit 2 Ctrl, bit 3 Alt.
    # (xdotool presses both Shifts for the Shift_R name: keycode 62 is Shift_R alone.)
    xdotool("keydown", 62)
    demo.waitline("shift 1", "right Shift held")
    xdotool("keyup", 62)
    demo.waitline("shift 0")
    xdotool("keydown", "Shift_L")
    demo.waitline("shift 2", "left Shift held")
    xdotool("keydown", "Control_L")
    demo.waitline("shift 6", "left Shift and Ctrl held")
    xdotool("keydown", "Alt_L")
    demo.waitline("shift 14", "left Shift, Ctrl and Alt held")
    xdotool("keyup", "Alt_L", "keyup", "Control_L", "keyup", "Shift_L")
    demo.waitline("shift 0", "all released")

    # Buttons: bit 0 left, bit 1 right, bit 2 middle, as they are held.
    xdotool("mousedown", 1)
    demo.waitline("buttons 1", "left button down")
    xdotool("mousedown", 3)
    demo.waitline("buttons 3", "left and right buttons down")
    xdotool("mouseup", 1)
    demo.waitline("buttons 2", "right button still down")
    xdotool("mouseup", 3)
    demo.waitline("buttons 0")
    xdotool("mousedown", 2)
    demo.waitline("buttons 4", "middle button down")
    xdotool("mouseup", 2)
    demo.waitline("buttons 0")


def modesandsizes(demo):
    # The other two modes fill the same 4:3 picture; the pointer's lines follow the mode.
    demo.expectkeys("1", "key 49")
    demo.waitline("ready 1 350")
    demo.checkcard("mode1", 350)
    demo.pointat(350, 60, 200)
    demo.checkarrow("mode1-pointer", 350, 60, 200, 12)
    demo.expectkeys("0", "key 48")
    demo.waitline("ready 0 200")
    demo.checkcard("mode0", 200)
    demo.pointat(200, 500, 120)
    demo.checkarrow("mode0-pointer", 200, 500, 120, 9)
    demo.pointat(200, 639, 199)

    # Resized, the picture stays 4:3 and centred, with black bars beside or above and below it.
    xdotool("windowsize", demo.window, 960, 480)
    demo.waitsize((960, 480), "resized to 960x480,")
    demo.checkcard("mode0-wide", 200)
    xdotool("windowmove", demo.window, 100, 20, "windowsize", demo.window, 700, 700)
    demo.waitsize((700, 700), "resized to 700x700,")
    demo.checkcard("mode0-tall", 200)
    demo.pointat(200, 320, 100)


def main():
    for tool in missingtools("Xvfb", "xdotool", "xwd", "convert"):
        fail(f"{tool} is not installed (see tools/debian-packages.txt)")
    if not os.access(DEMO, os.X_OK):
        fail(f"{DEMO} is not built")
    os.environ["SDL_AUDIODRIVER"] = "dummy"
    nodisplay()

    # A 1024x768 desktop: the window opens at 640x480.
    first = server("1024x768")
    demo = Demo()
    demo.waitline("mouse 1", "the driver's reset answers with a window")
    demo.waitline("ready 2 480")
    size = demo.geometry()[2:]
    if size != (640, 480):
        fail(f"on 1024x768 the window should be 640x480, is {size[0]} x {size[1]}")
    if xdotool("getwindowname", demo.window).rstrip("\n") != "QUOR":
        fail("the window's title is not QUOR")
    demo.checkcard("mode2", 480)
    demo.pointat(480, 100, 300)
    demo.checkarrow("mode2-pointer", 480, 100, 300, 12)
    movespointer(demo)
    keys(demo)
    shiftandbuttons(demo)
    modesandsizes(demo)

    # The close button is Esc for the program.
    try:
        closewindow(demo.window)
    except RuntimeError as e:
        fail(f"could not send the close request: {e}")
    demo.waitline("key 27", "the close button should arrive as Esc")
    demo.waitline("bye")
    demo.ended("Esc")

    # The window thread with the program's traps on, under a real X server this time.
    with open(scratch.path("traps.out"), "w+") as out:
        status = subprocess.run([os.path.join(BUILD, "tests", "platform_sdlwindow_test")],
                                stdout=out, stderr=subprocess.STDOUT).returncode
        out.seek(0)
        if status != 0:
            fail("platform_sdlwindow_test under Xvfb: " + "".join(out.readlines()[-20:]))

    # A display that refuses the first connection, as a local server may right after another
    # one closed: the program asks again and opens its window, with nothing on stderr. The demo
    # is alone on that display: its connection must be the first.
    hiccup = Hiccup()
    demo = Demo(f":{hiccup.number}")
    demo.waitline("ready 2 480")
    demo.esc()
    hiccup.stop()

    # A 1600x1200 desktop: the largest whole multiple that fits is 2x.
    stopall([first])
    server("1600x1200")
    demo = Demo()
    demo.waitline("ready 2 480")
    size = demo.geometry()[2:]
    if size != (1280, 960):
        fail(f"on 1600x1200 the window should be 1280x960, is {size[0]} x {size[1]}")
    demo.checkcard("mode2-double", 480)
    demo.pointat(480, 100, 300)
    demo.checkarrow("mode2-double-pointer", 480, 100, 300, 12)
    demo.esc()
    print("platform window test passed")


try:
    main()
except subprocess.CalledProcessError as e:
    fail(f"{' '.join(map(str, e.cmd))} failed: {e.stderr}")
finally:
    scratch.close()
