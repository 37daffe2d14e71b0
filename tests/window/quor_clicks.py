#!/usr/bin/env python3
"""Clicks as the window's users make them, with the viewer in its real window under Xvfb:

- the wheel: a step away from the user zooms in at the pointer as a left click does (the saved
  view after it has zoom 2.5), a step toward zooms out, and a fast spin of five steps gives
  one command;
- quick clicks, whose press and release reach the window together (`xdotool click 1`, as
  remote desktops, tapping touchpads and accessibility tools click): each on a finished
  picture must zoom in, and the count of those registered is printed;
- a second click during the pause after a view command is not seen.

Each command's result is checked against the in-memory platform's picture of the view worked
out in exact arithmetic, and the saved views byte for byte (the tools of tests/lib/session.py).

  quor_clicks.py BUILD_DIR
"""
import os
import sys
import time

import session as vs
from quorformats import viewname
from session import DEFAULT, SOLID, DASHED, Session, fail, reference, overlay, run

QUICKCLICKS = 10


def saved(program, number, view):
    """Waits for the numbered range file and compares it with the view."""
    path = os.path.join(os.path.dirname(program), viewname(number))
    deadline = time.monotonic() + 5
    while not (os.path.exists(path) and os.path.getsize(path) == 44):
        if time.monotonic() > deadline:
            fail(f"F2 saved no complete {os.path.basename(path)}")
        time.sleep(0.1)
    with open(path, "rb") as f:
        got = f.read()
    if got != view.filebytes():
        fail(f"{os.path.basename(path)} holds {got.hex()}, expected {view.filebytes().hex()}")


def shows(s, shot, ref, pointer):
    """Whether the screenshot shows the 640x480 reference: Session.matches, but giving up at
    once on a picture that is plainly another, which a wait looks at many times."""
    got, want = vs.Image.load(shot), vs.Image.load(ref)
    rows = []
    for y in range(480):
        a, b = got.row(s.top + y, s.left, 640), want.row(y)
        if a != b and not vs.close(a, b):
            rows.append(y)
            if not pointer or rows[-1] - rows[0] > 21:
                return False
    return not rows or s.matches(shot, ref, 480, pointer)[0]


def waitfor(s, name, ref, wait, pointer=True):
    """Waits up to `wait` seconds for the window to show the reference."""
    deadline = time.monotonic() + wait
    while not shows(s, s.screenshot(name), ref, pointer):
        s.alive(name)
        if time.monotonic() > deadline:
            s.expect(name, ref, pointer=pointer)  # fails, saying what differs
        time.sleep(0.2)


def registered(s, name, before, after, frame):
    """After a click: True once the window shows the zoom's frame over the old picture or the
    new picture; False when it still shows the old picture four seconds after the click, with
    neither seen (a command shows its frame for three seconds)."""
    start = time.monotonic()
    while True:
        s.alive(name)
        shot = s.screenshot(name)
        if shows(s, shot, frame, False) or shows(s, shot, after, True):
            return True
        waited = time.monotonic() - start
        if waited > 4 and shows(s, shot, before, True):
            return False
        if waited > 60:
            fail(f"{name}: the window shows neither the old picture nor the new one")
        time.sleep(0.2)


def main():
    vs.needtools("Xvfb", "xdotool", "xwd", "convert")

    # The views, worked out before the viewer starts. The wheel: a step away at (350, 180), one
    # toward, a spin of five at (300, 200). Then F10, and the quick clicks: the first at the
    # cusp of the set's cardioid, the others at the middle, which stays there.
    wheelin, wheelframe = DEFAULT.zoomin(350, 180, 2)
    wheelout = wheelin.zoomout()
    spun, spunframe = wheelout.zoomin(300, 200, 2)
    assert (wheelin.zoom, wheelout.zoom, spun.zoom) == (2.5, 2.0, 2.5)
    clicked = [DEFAULT]
    frames = []
    for n in range(QUICKCLICKS + 1):
        view, frame = clicked[-1].zoomin(150 if n == 0 else 320, 240, 2)
        clicked.append(view)
        frames.append(frame)
    pictures = {"default": reference("default", DEFAULT), "wheelin": reference("wheelin", wheelin),
                "wheelout": reference("wheelout", wheelout), "spun": reference("spun", spun)}
    for n, view in enumerate(clicked[1:], 1):
        pictures[f"click{n}"] = reference(f"click{n}", view)
    pictures["click0"] = pictures["default"]

    program = vs.prepare()
    s = Session(program)
    waitfor(s, "start", pictures["default"], 30)

    # A step away from the user: the zoom-in's frame at the pointer, the new picture, zoom 2.5.
    s.pointat(350, 180)
    run("xdotool", "click", "4")
    waitfor(s, "wheel-in-frame", overlay(pictures["default"], "wheel-in-frame", "frame", SOLID, 1,
                                         *wheelframe), 2.5, pointer=False)
    waitfor(s, "wheel-in", pictures["wheelin"], 30)
    s.key("F2")
    saved(program, 1, wheelin)

    # A step toward: the zoom-out's frame and the view twice as wide.
    s.pointat(100, 100)
    run("xdotool", "click", "5")
    waitfor(s, "wheel-out-frame", overlay(pictures["wheelin"], "wheel-out-frame", "frame",
                                          DASHED, 1, 0, 0, 639, 479), 2.5, pointer=False)
    waitfor(s, "wheel-out", pictures["wheelout"], 30)

    # A fast spin of five steps away: one command, not five.
    s.pointat(300, 200)
    run("xdotool", "click", "--repeat", "5", "--delay", "30", "4")
    waitfor(s, "spin", pictures["spun"], 30)
    time.sleep(4.0)  # a second command would have shown its frame by now
    s.expect("spin-after", pictures["spun"])
    s.key("F2")
    saved(program, 2, spun)

    s.key("F10")
    waitfor(s, "default-again", pictures["default"], 30)

    # Quick clicks on finished pictures.
    seen = 0
    for n in range(QUICKCLICKS):
        before, after = pictures[f"click{seen}"], pictures[f"click{seen + 1}"]
        s.pointat(150 if seen == 0 else 320, 240)
        run("xdotool", "click", "1")
        name = f"quick{n + 1}"
        frame = overlay(before, f"{name}-frame", "frame", SOLID, 1, *frames[seen])
        if registered(s, name, before, after, frame):
            seen += 1
            waitfor(s, f"{name}-picture", after, 30)
    print(f"quick clicks registered: {seen} of {QUICKCLICKS}")
    if seen != QUICKCLICKS:
        fail(f"only {seen} of {QUICKCLICKS} quick clicks were registered")

    # Two quick clicks a second apart: the first zooms, the second comes in the pause (or,
    # on a slow machine, before the first was read: the same click then) and is not seen.
    last = clicked[QUICKCLICKS + 1]
    s.pointat(320, 240)
    run("xdotool", "click", "1", "sleep", "1", "click", "1")
    waitfor(s, "double-picture", pictures[f"click{QUICKCLICKS + 1}"], 30)
    time.sleep(4.0)
    s.expect("double-after", pictures[f"click{QUICKCLICKS + 1}"])
    s.key("F2")
    saved(program, 3, last)
    print(f"a click in the pause: not seen (zoom {last.zoom} after the pair)")

    status = s.end()
    if status != 0:
        fail(f"the viewer ended with status {status} after Esc")
    print("viewer clicks test passed")


if __name__ == "__main__":
    vs.begin("quor_clicks_test", sys.argv[1])
    try:
        main()
    finally:
        vs.cleanup()
