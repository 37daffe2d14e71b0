#!/usr/bin/env python3
"""Held buttons and quick clicks, with the viewer in its real window under Xvfb, told by the
views F2 saves after them:

- at --pause 1, a left button held on with Ctrl, or with Alt, pressed after the press: the
  press zooms in by 2, the repeat after the pause by 8, or out; a right button held on with
  Ctrl pressed after the press: the readout, then a recentre;
- at --pause 0: a button held 0.1 s is one zoom and one held 1 s two to four (a repeat no
  sooner than 0.3 s after the last), and 20, then 40, quick clicks (`xdotool click`, which
  lets go 12 ms after the press) give 20 and 40 zooms.

Each case prints what it gave.

  quor_heldbuttons.py BUILD_DIR
"""
import os
import sys
import time
from fractions import Fraction

import session as vs
from quorformats import fromview
from session import Session, View, fail, run

CENTRE = (320, 240)
# Far outside the set, so that every picture is drawn at once, however deep.
OUTSIDE = View(Fraction(8), Fraction(10), Fraction(11), Fraction(7), 6.0)


class Viewer:
    """A session on the view outside the set, with the views F2 saves read back."""

    def __init__(self, program, name, pause):
        path = os.path.join(vs.WORK, f"{name}.qrg")
        with open(path, "wb") as f:
            f.write(OUTSIDE.filebytes())
        self.program, self.view = program, OUTSIDE
        self.session = Session(program, "--pause", pause, path, name=name)
        time.sleep(1.5)  # the first picture

    def pointat(self, x, y):
        self.session.pointat(x, y)

    def outcome(self, candidates, settle):
        """Which of the candidate views (name: View) F2 saves once `settle` seconds have let
        whatever the hands started end; the session's view becomes it."""
        time.sleep(settle)
        got = self.session.saved()
        for name, view in candidates.items():
            if view.filebytes() == got:
                self.view = view
                time.sleep(0.5)  # the new picture drawn
                return name
        return "a view no candidate gives"

    def end(self):
        self.session.end()


def fromfile(data):
    """The view a range file holds, its edges exact."""
    edges, zoom = fromview(data)
    return View(*edges, zoom)


def zoomsat(view, n):
    """The view after n zooms by 2 at the centre, where each picture puts the pointer."""
    for _ in range(n):
        view = view.zoomin(*CENTRE, 2)[0]
    return view


def heldon(program):
    """Modifiers pressed while a button is held on; the number of cases that went wrong."""
    wrong = 0
    v = Viewer(program, "held", "1")
    # Pressed at (200, 150), Ctrl or Alt 0.2 s later, let go 1.5 s after the press: the
    # repeat comes after the 1 s pause, at the middle where each picture puts the pointer, and
    # the next would come a second later still.
    for key, expected in (("ctrl", "x2, then x8"), ("alt", "x2, then zoom out")):
        view = v.view
        twice = view.zoomin(200, 150, 2)[0]
        candidates = {"nothing": view, "x2": twice, "x2, then x2": twice.zoomin(*CENTRE, 2)[0],
                      "x2, then x8": twice.zoomin(*CENTRE, 8)[0],
                      "x2, then zoom out": twice.zoomout()}
        v.pointat(200, 150)
        run("xdotool", "mousedown", "1", "sleep", "0.2", "keydown", key, "sleep", "1.3",
            "mouseup", "1", "keyup", key)
        got = v.outcome(candidates, 1.2)
        mark = "" if got == expected else f"   WRONG, expected {expected}"
        print(f"left button held 1.5 s, {key} pressed 0.2 s after it: {got}{mark}", flush=True)
        wrong += got != expected

    # A right button at (400, 300), Ctrl 0.1 s later, let go 0.8 s after the press: the readout
    # of the press, then the recentre once 0.3 s have passed.
    view = v.view
    candidates = {"the readout alone": view, "a recentre": view.recentre(400, 300)[0]}
    v.pointat(400, 300)
    run("xdotool", "mousedown", "3", "sleep", "0.1", "keydown", "ctrl", "sleep", "0.7",
        "mouseup", "3", "keyup", "ctrl")
    got = v.outcome(candidates, 1.2)
    mark = "" if got == "a recentre" else "   WRONG, expected a recentre"
    print(f"right button held 0.8 s, Ctrl pressed 0.1 s after it: {got}{mark}", flush=True)
    wrong += got != "a recentre"
    v.end()
    return wrong


def nopause(program):
    """Holds and quick clicks at --pause 0; the number of cases that went wrong."""
    wrong = 0
    v = Viewer(program, "nopause", "0")
    cases = (("20 quick clicks", ["click", "--repeat", "20", "--delay", "100", "1"], 20, 20),
             ("40 quick clicks", ["click", "--repeat", "40", "--delay", "100", "1"], 40, 40),
             ("a button held 0.1 s", ["mousedown", "1", "sleep", "0.1", "mouseup", "1"], 1, 1),
             ("a button held 1 s", ["mousedown", "1", "sleep", "1", "mouseup", "1"], 2, 4))
    for what, hands, fewest, most in cases:
        before = v.view
        v.pointat(*CENTRE)
        run("xdotool", *hands)
        time.sleep(0.7)
        # Counted by the zoom level, which each zoom raises by 0.5; the edges must be those
        # of as many zooms at the centre.
        v.view = fromfile(v.session.saved())
        n = round((v.view.zoom - before.zoom) * 2)
        got = f"{n} zoom(s)"
        if n <= 100 and v.view.filebytes() != zoomsat(before, n).filebytes():
            got += ", not all at the centre"
        expected = f"{fewest}" if fewest == most else f"{fewest} to {most}"
        ok = fewest <= n <= most and got.endswith(")")
        print(f"--pause 0, {what}: {got}{'' if ok else f'   WRONG, expected {expected}'}",
              flush=True)
        wrong += not ok
        time.sleep(0.5)  # the picture after F2's title
    v.end()
    return wrong


def main():
    vs.needtools("Xvfb", "xdotool")
    program = vs.prepare()
    wrong = heldon(program) + nopause(program)
    if wrong:
        fail(f"{wrong} case(s) gave other commands than the hands ask for")
    print("viewer held buttons test passed")


if __name__ == "__main__":
    vs.begin("quor_heldbuttons_test", sys.argv[1])
    try:
        main()
    finally:
        vs.cleanup()
