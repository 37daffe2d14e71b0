#!/usr/bin/env python3
"""A session with the viewer in its real window under Xvfb, driven as a user would: clicks with
and without Ctrl, Shift and Alt, a Ctrl+right click, Tab, a right click, F5, F7, F2, F10 and Esc.

After every command a screenshot is checked against the in-memory platform's drawing of the
same thing: the frame over the old picture during the pause, the new picture, the status
strip. The views each command should give are worked out on their own (tests/lib/session.py),
and the file F2 saves is checked byte for byte.

  quor_session.py BUILD_DIR
"""
import os
import sys
import time

import session as vs
from quorformats import viewname
from session import (DASHED, DEFAULT, DOTTED, SOLID, Session, begin, cleanup, fail, needtools,
                     overlay, prepare, reference)


def main():
    needtools("Xvfb", "xdotool", "xwd", "convert")

    # What each command should give, worked out before the viewer starts.
    v1, frame1 = DEFAULT.zoomin(350, 180, 2)
    v2, frame2 = v1.zoomin(300, 240, 8)
    v3, frame3 = v2.zoomin(330, 250, 16)
    v4 = v3.zoomout()
    v5, frame5 = v4.zoomin(300, 200, 2)
    v6, frame6 = v5.recentre(250, 330)
    assert (v1.zoom, v2.zoom, v3.zoom, v4.zoom, v5.zoom) == (2.5, 4.0, 6.0, 5.5, 6.0)
    assert frame1 == (190, 60, 510, 300) and frame6 == (-70, 90, 570, 570)
    pictures = {name: reference(name, view) for name, view in
                (("v0", DEFAULT), ("v1", v1), ("v2", v2), ("v3", v3), ("v4", v4), ("v5", v5),
                 ("v6", v6))}
    v6low = reference("v6", v6, 0)
    status = v6.statusline()
    readout = v6.readout(123, 321)

    program = prepare()
    s = Session(program)
    s.expect("start", pictures["v0"], wait=20)

    def viewcommand(name, before, after, frame, act):
        """A view command: its frame over the old picture during the pause, with the pointer
        hidden, then the new picture. The frame is looked for from a second after the command
        on, for as long again as the 3-second pause lasts: a busy machine may take the command
        late, but the frame then shows for the whole pause."""
        act()
        time.sleep(1.0)
        s.expect(f"{name}-frame", overlay(before, f"{name}-frame", "frame", *frame), pointer=False,
                 wait=3.0)
        s.expect(name, after, wait=30)

    viewcommand("zoom2", pictures["v0"], pictures["v1"], (SOLID, 1) + frame1,
                lambda: s.click(350, 180, 1))
    viewcommand("zoom8", pictures["v1"], pictures["v2"], (SOLID, 1) + frame2,
                lambda: s.click(300, 240, 1, ["ctrl"]))
    viewcommand("zoom16", pictures["v2"], pictures["v3"], (SOLID, 1) + frame3,
                lambda: s.click(330, 250, 1, ["ctrl", "shift"]))
    viewcommand("zoomout", pictures["v3"], pictures["v4"], (DASHED, 1, 0, 0, 639, 479),
                lambda: s.click(100, 100, 1, ["alt"]))
    viewcommand("shiftzoom", pictures["v4"], pictures["v5"], (SOLID, 1) + frame5,
                lambda: s.click(300, 200, 1, ["shift"]))
    viewcommand("recentre", pictures["v5"], pictures["v6"], (DOTTED, 3) + frame6,
                lambda: s.click(250, 330, 3, ["ctrl"]))

    # The strips stay until the next command: waited for, as a busy machine may show them late.
    s.key("Tab")
    time.sleep(0.5)
    s.expect("status", overlay(pictures["v6"], "status", "strip", status), wait=10)

    s.click(123, 321, 3)
    time.sleep(0.5)
    s.expect("readout", overlay(pictures["v6"], "readout", "strip", readout), wait=10)

    s.key("F5")
    s.expect("F5", v6low, height=200, wait=30)
    s.key("F7")
    s.expect("F7", pictures["v6"], wait=30)

    s.key("F2")
    saved = os.path.join(os.path.dirname(program), viewname(1))
    deadline = time.monotonic() + 5
    while not os.path.exists(saved) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.2)
    if not os.path.exists(saved):
        fail(f"F2 saved no {viewname(1)} in the program's directory")
    with open(saved, "rb") as f:
        got = f.read()
    if got != v6.filebytes():
        fail(f"{viewname(1)} holds {got.hex()}, expected {v6.filebytes().hex()}")
    s.expect("after-F2", pictures["v6"])

    viewcommand("F10", pictures["v6"], pictures["v0"], (DOTTED, 3, 0, 0, 639, 479),
                lambda: s.key("F10"))

    status = s.end()
    if status != 0:
        fail(f"the viewer ended with status {status} after Esc")
    s.err.close()
    with open(os.path.join(vs.WORK, "quor.err")) as f:
        errors = f.read()
    if errors:
        fail(f"the viewer wrote on stderr: {errors}")
    print("viewer session test passed")


if __name__ == "__main__":
    begin("quor_session_test", sys.argv[1])
    try:
        main()
    finally:
        cleanup()
