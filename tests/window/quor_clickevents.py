#!/usr/bin/env python3
"""One click, one command, with the viewer in its real window under Xvfb: a click acts once,
with the place and the modifiers of its press, however the hands go on after it.

- A table of Alt (and Ctrl) clicks: the modifier let go after or before the button, with 0, 50,
  80 or 200 ms between the steps, in three states: a view where Alt and a left click zooms out,
  0.5X (where it is refused) and a view at the edge of what a range file may hold (refused
  too). After each click F2 saves the view, which tells the commands the click gave.
- A right click with the pointer moved away within 30 ms: the readout of the press point.
- Ctrl pressed 100 ms after a plain right click: the readout alone, no recentre.
- Tab 50 ms after a right click: the readout, then the status line, which stays.
- Ctrl with both buttons at the edge: the right button's refused recentre, not a zoom-in.

Each case prints what it gave: "N command(s)" with their names.

  quor_clickevents.py BUILD_DIR
"""
import os
import sys
import time
from fractions import Fraction

import session as vs
from session import DEFAULT, Session, View, fail, overlay, reference, run

DELAYS = (0, 50, 80, 200)
CENTRE = (320, 240)

# Far outside the set, so that every picture is quick to draw; Alt and a left click zooms out.
OUTSIDE = View(Fraction(8), Fraction(10), Fraction(11), Fraction(7), 6.0)
# Doubling this view would take its edges past the limit of a range file: a zoom-out there is
# refused, as at 0.5X.
EDGE = View(Fraction(-6e299), Fraction(6e299), Fraction(6e299), Fraction(-6e299), 7.5)


class Viewer:
    """A session started on a view, with the views F2 saves read back."""

    def __init__(self, program, name, view):
        path = os.path.join(vs.WORK, f"{name}.qrg")
        with open(path, "wb") as f:
            f.write(view.filebytes())
        self.program, self.view = program, view
        self.session = Session(program, path, name=name)
        time.sleep(1.5)  # the first picture: these views draw at once

    def pointat(self, x, y):
        self.session.pointat(x, y)

    def outcome(self, candidates):
        """Which of the candidate views (name: View) F2 saved, once whatever a click started is
        over; the session's view becomes it."""
        time.sleep(0.7)  # a second command from the click would have begun by now
        got = self.session.saved()
        for name, view in candidates.items():
            if view.filebytes() == got:
                self.view = view
                time.sleep(1.0)  # the new picture drawn
                return name
        fail(f"F2 saved a view no command gives: {got.hex()}")

    def end(self):
        self.session.end()


def candidates(view, x, y):
    return {"no command": view, "zoom out": view.zoomout(),
            "zoom in x2": view.zoomin(x, y, 2)[0], "zoom in x8": view.zoomin(x, y, 8)[0],
            "recentre": view.recentre(x, y)[0]}


def commands(name):
    return 0 if name == "no command" else 1


def hands(modifier, button, order, delay):
    """xdotool's steps: the modifier down, the button down, then both let go in the order."""
    pause = ["sleep", f"{delay / 1000:.3f}"] if delay else []
    steps = ["keydown", modifier] + pause + ["mousedown", button] + pause
    if order == "after":
        steps += ["mouseup", button] + pause + ["keyup", modifier]
    else:
        steps += ["keyup", modifier] + pause + ["mouseup", button]
    return steps


def table(v, state, cases):
    """Runs (modifier, expected) cases for every order and delay; the number that went wrong."""
    wrong = 0
    x, y = CENTRE
    for modifier, expected in cases:
        for order in ("after", "before"):
            for delay in DELAYS:
                v.pointat(x, y)
                run("xdotool", *hands(modifier, "1", order, delay))
                got = v.outcome(candidates(v.view, x, y))
                mark = "" if got == expected else f"   WRONG, expected {expected}"
                print(f"{state:7} {modifier}+left, {modifier} let go {order:6} the button, "
                      f"{delay:3} ms: {commands(got)} command(s): {got}{mark}", flush=True)
                wrong += got != expected
    return wrong


def strip(s, name):
    """The bottom rows of the window, where the status strip is, from a screenshot."""
    shot = vs.Image.load(s.screenshot(name))
    return [shot.row(s.top + y, s.left, 640) for y in range(466, 480)]


def stripof(picture, name, text):
    image = vs.Image.load(overlay(picture, name, "strip", text))
    return [image.row(y) for y in range(466, 480)]


def showing(s, name, strips):
    """Which of the named strips the window shows, waited for a moment."""
    for _ in range(10):
        rows = strip(s, name)
        for label, want in strips.items():
            if all(a == b or vs.close(a, b) for a, b in zip(rows, want)):
                return label
        time.sleep(0.2)
    return "something else"


def reproductions(program):
    """The three hands of the report, on the view outside the set; the number that went wrong."""
    wrong = 0
    v = Viewer(program, "reproductions", OUTSIDE)
    s, view = v.session, v.view
    picture = reference("outside", view)
    left, top = s.left, s.top

    # A right click, then the pointer away within 30 ms.
    strips = {"the readout of the press point":
              stripof(picture, "r1-press", view.readout(100, 100)),
              "the readout of where the pointer went":
              stripof(picture, "r1-moved", view.readout(500, 400))}
    v.pointat(100, 100)
    run("xdotool", "click", "3", "sleep", "0.03", "mousemove", left + 500, top + 400)
    got = showing(s, "r1", strips)
    print(f"right click, pointer moved away within 30 ms: the strip shows {got}", flush=True)
    wrong += got != "the readout of the press point"

    # Ctrl pressed 100 ms after a plain right click.
    v.pointat(200, 150)
    run("xdotool", "click", "3", "sleep", "0.1", "keydown", "ctrl", "sleep", "0.3", "keyup", "ctrl")
    got = v.outcome(candidates(view, 200, 150))
    readout = showing(s, "r2", {"readout": stripof(picture, "r2", view.readout(200, 150))})
    print(f"Ctrl 100 ms after a plain right click: the strip shows the {readout}, then "
          f"{commands(got)} view command(s): {got}", flush=True)
    wrong += got != "no command" or readout != "readout"

    # Tab 50 ms after a right click.
    strips = {"the status line": stripof(picture, "r3-status", view.statusline()),
              "the readout": stripof(picture, "r3-readout", view.readout(300, 300))}
    v.pointat(300, 300)
    run("xdotool", "click", "3", "sleep", "0.05", "key", "Tab")
    time.sleep(0.7)
    got = showing(s, "r3", strips)
    print(f"Tab 50 ms after a right click: the strip ends with {got}", flush=True)
    wrong += got != "the status line"
    v.end()
    return wrong


def main():
    vs.needtools("Xvfb", "xdotool", "xwd", "convert")
    program = vs.prepare()
    wrong = 0

    v = Viewer(program, "outside", OUTSIDE)
    wrong += table(v, "outside", [("alt", "zoom out"), ("ctrl", "zoom in x8")])
    v.end()

    v = Viewer(program, "half", DEFAULT.zoomout())
    wrong += table(v, "0.5X", [("alt", "no command")])
    v.end()

    v = Viewer(program, "edge", EDGE)
    wrong += table(v, "edge", [("alt", "no command")])
    # Ctrl with both buttons, off the centre: a recentre would leave the range, and is refused.
    v.pointat(600, 240)
    run("xdotool", "keydown", "ctrl", "mousedown", "3", "mousedown", "1", "sleep", "0.1",
        "mouseup", "1", "mouseup", "3", "keyup", "ctrl")
    got = v.outcome(candidates(v.view, 600, 240))
    print(f"edge    Ctrl with both buttons: {commands(got)} command(s): {got}", flush=True)
    wrong += got != "no command"
    v.end()

    wrong += reproductions(program)
    if wrong:
        fail(f"{wrong} click(s) gave other commands than their press")
    print("viewer click events test passed")


if __name__ == "__main__":
    vs.begin("quor_clickevents_test", sys.argv[1])
    try:
        main()
    finally:
        vs.cleanup()
