#!/usr/bin/env python3
"""The pointer in the viewer's real window under Xvfb.

- Every new picture puts the pointer in the middle of the screen: after start, after a zoom
  and after F5 the system pointer is there and the window shows the arrow there.
- Pixels drawn under the pointer come out as the test double draws them: a picture drawn with
  the pointer resting in the middle, and one drawn with the pointer parked where the user put
  it, match the test double's picture exactly once the pointer has moved to a corner.
- A click while a slow picture is being drawn is taken at once: the zoom frame is on the
  screen well within a second, over a picture that is still unfinished.

  quor_pointer.py BUILD_DIR
"""
import os
import struct
import subprocess
import sys
import time
from fractions import Fraction

import session as vs
from session import Image, Session, View, fail, run


# The window's arrow: X black, . white, space the picture. Its tip is the pointer's position.
ARROW = ["X           ", "XX          ", "X.X         ", "X..X        ", "X...X       ",
         "X....X      ", "X.....X     ", "X......X    ", "X.......X   ", "X........X  ",
         "X.........X ", "X......XXXXX", "X...X..X    ", "X..XX..X    ", "X.X  X..X   ",
         "XX   X..X   ", "X     X..X  ", "      X..X  ", "       XX   "]
BLACK, WHITE, BLUE = b"\x00\x00\x00", b"\xff\xff\xff", b"\x00\x00\xaa"
CENTRE = (320, 240)
CORNER = (628, 461)  # the arrow there covers x >= 628, y >= 461 of the 640x480 picture
# The first picture has the edge of the set in its middle, under the arrow; the zoom's picture
# has it under the place where the pointer is parked.
START = View(Fraction(-15, 8), Fraction(9, 8), Fraction(9, 8), Fraction(-9, 8), 2.0)
CLICKED = (320, 100)
PARKED = (480, 200)
# The slow picture: a thin strip across the cusp at the largest iteration limit, where orbits
# neither escape nor repeat for thousands of iterations, with a column of the soonest escaping
# (blue) points on the left that shows how far it has got.
SLOW = View(Fraction(-1, 4) - Fraction(1, 2**21), Fraction(1, 2**40),
            Fraction(-1, 4) + Fraction(1, 2**21), Fraction(-1, 2**40), 41.0)


def arrowbox(x, y):
    return (x, y, x + len(ARROW[0]), y + len(ARROW))


def shot(s, name):
    path = s.screenshot(name)
    return path, Image.load(path)


def pixel(s, image, x, y):
    return image.row(s.top + y, s.left + x, 1)


def pointerat(s):
    """The system pointer's position in the window."""
    values = dict(line.split("=") for line in
                  run("xdotool", "getmouselocation", "--shell", text=True).stdout.split())
    return int(values["X"]) - s.left, int(values["Y"]) - s.top


def expectpointer(s, where, what, height=480, wait=6.0):
    """Waits for the system pointer to be at `where` in the mode's pixels. The window puts a
    pointer moved by the program on the middle of the window pixels that show its pixel."""
    x, y = where[0], int((where[1] + 0.5) * 480 / height)
    deadline = time.monotonic() + wait
    while True:
        s.alive(what)
        got = pointerat(s)
        if abs(got[0] - x) <= 1 and abs(got[1] - y) <= 1:
            return
        if time.monotonic() >= deadline:
            fail(f"{what}: the pointer is at {got} in the window, not in the middle ({x}, {y})")
        time.sleep(0.1)


def expectarrow(s, image, where, what):
    """The arrow with its tip at `where` of the 640x480 window."""
    wrong = []
    for dy, line in enumerate(ARROW):
        for dx, c in enumerate(line):
            if c != " " and pixel(s, image, where[0] + dx, where[1] + dy) != \
                    (BLACK if c == "X" else WHITE):
                wrong.append((where[0] + dx, where[1] + dy))
    if wrong:
        fail(f"{what}: no arrow at {where}: {len(wrong)} of its pixels are wrong, "
             f"the first at {wrong[0]}")


def inside(box, x, y):
    return box[0] <= x < box[2] and box[1] <= y < box[3]


def differences(s, image, refpath, exclude):
    """Pixels of the 640x480 picture that differ from the reference, outside the boxes."""
    ref = Image.load(refpath)
    found = []
    for y in range(480):
        got, want = image.row(s.top + y, s.left, 640), ref.row(y)
        if got == want:
            continue
        for x in range(640):
            if got[3 * x:3 * x + 3] != want[3 * x:3 * x + 3] and \
                    not any(inside(b, x, y) for b in exclude):
                found.append((x, y))
    return found


def expectpicture(s, name, refpath, exclude, wait):
    """Waits for the window to show the reference outside the boxes; its screenshot."""
    deadline = time.monotonic() + wait
    while True:
        s.alive(name)
        path, image = shot(s, name)
        found = differences(s, image, refpath, exclude)
        if not found:
            return path, image
        if time.monotonic() >= deadline:
            fail(f"{name}: the window does not show {os.path.basename(refpath)}: "
                 f"{len(found)} pixels differ, the first {found[:5]}")
        time.sleep(0.3)


def expectclean(s, name, refpath):
    """With the pointer moved to the corner, every other pixel is the test double's."""
    s.moveto(*CORNER)
    path, image = shot(s, name)
    found = differences(s, image, refpath, [arrowbox(*CORNER)])
    if found:
        xs, ys = [p[0] for p in found], [p[1] for p in found]
        fail(f"{name}: {len(found)} pixels differ from the test double's picture once the "
             f"pointer has left, within ({min(xs)}, {min(ys)})-({max(xs)}, {max(ys)}); the "
             f"first {found[:5]} (see {os.path.basename(path)})")


def finish(s, what):
    status = s.end(f"{what}: the viewer")
    if status != 0:
        fail(f"{what}: the viewer ended with status {status} after Esc")
    s.err.close()
    with open(s.err.name) as f:
        errors = f.read()
    if errors:
        fail(f"{what}: the viewer wrote on stderr: {errors}")


def pointerinthemiddle(program):
    start = vs.reference("start", START)
    zoomed, _ = START.zoomin(*CLICKED, 2)
    zoomedref = vs.reference("v1", zoomed)
    zoomedlow = vs.reference("v1", zoomed, 0)

    # The pointer rests over the place of the window-to-be, away from its middle. SDL centres
    # the window on the 1024x768 screen.
    run("xdotool", "mousemove", "--sync", 192 + 100, 144 + 100)
    s = Session(program, os.path.join(vs.WORK, "start.qrg"), name="middle")
    if (s.left, s.top) != (192, 144):
        fail(f"the window is at ({s.left}, {s.top}), not centred: the pointer placed for it "
             f"may be outside")

    # Start: the picture is drawn under the arrow in the middle.
    expectpointer(s, CENTRE, "after start")
    _, image = expectpicture(s, "start", start, [arrowbox(*CENTRE)], wait=20)
    expectarrow(s, image, CENTRE, "after start")
    expectclean(s, "start-clean", start)

    # A zoom. A key that is no command, typed during the pause, holds the new picture at its
    # first row: the pointer is in the middle of an empty screen.
    s.click(*CLICKED, 1)
    time.sleep(1.0)
    s.key("a")
    expectpointer(s, CENTRE, "after a zoom")
    deadline = time.monotonic() + 3
    while True:
        _, image = shot(s, "zoom-held")
        blank = [(x, y) for y in range(0, 480, 4) for x in range(0, 640, 4)
                 if not inside(arrowbox(*CENTRE), x, y) and pixel(s, image, x, y) != BLACK]
        if not blank:
            break
        if time.monotonic() >= deadline:
            fail(f"after a zoom the new picture was not held at its first row by a key: "
                 f"pixels drawn at {blank[:5]}")
        time.sleep(0.2)
    expectarrow(s, image, CENTRE, "after a zoom")

    # The user parks the pointer on the picture and lets it go on: it is drawn around and
    # under the pointer, which stays where it is.
    s.moveto(*PARKED)
    s.key("space")
    _, image = expectpicture(s, "zoom", zoomedref, [arrowbox(*PARKED)], wait=20)
    expectarrow(s, image, PARKED, "after drawing with the pointer parked")
    if pointerat(s) != PARKED:
        fail(f"drawing moved the parked pointer from {PARKED} to {pointerat(s)}")
    expectclean(s, "zoom-clean", zoomedref)

    # A new mode: 640x200, each line shown 2.4 window pixels high.
    s.key("F5")
    expectpointer(s, (320, 100), "after F5", height=200)
    deadline = time.monotonic() + 20
    while True:
        s.alive("F5")
        path, image = shot(s, "F5")
        ok, why = s.matches(path, zoomedlow, 200, pointer=True)
        if ok:
            break
        if time.monotonic() >= deadline:
            fail(f"after F5 the window does not show the 640x200 picture: {why}")
        time.sleep(0.3)
    expectarrow(s, image, CENTRE, "after F5")
    s.moveto(*CORNER)
    path = s.screenshot("F5-clean")
    found = [(x, y) for x, y in s.differences(path, zoomedlow, 200)
             if not (x >= CORNER[0] and y >= CORNER[1] * 200 // 480 - 1)]
    if found:
        fail(f"after F5, {len(found)} pixels differ from the test double's picture once the "
             f"pointer has left; the first {found[:5]}")
    finish(s, "the pointer test")


class Grab:
    """The X screen straight from xwd: quick enough to watch for something that should come
    within a fraction of a second."""

    def __init__(self):
        self.data = subprocess.run(["xwd", "-root", "-silent"], check=True,
                                   capture_output=True).stdout
        fields = struct.unpack(">25I", self.data[:100])
        self.order = "little" if fields[7] == 0 else "big"
        self.bytes = fields[11] // 8
        self.line = fields[12]
        self.masks = fields[14:17]
        self.start = fields[0] + fields[19] * 12

    def pixel(self, x, y):
        i = self.start + y * self.line + x * self.bytes
        value = int.from_bytes(self.data[i:i + self.bytes], self.order)
        return bytes((value & m) // (m & -m) for m in self.masks)

    def keep(self, name):
        run("convert", "xwd:-", os.path.join(vs.WORK, f"{name}.png"), input=self.data)


def rowsdrawn(s, grab):
    """Rows from the top whose first pixel is drawn (blue: the slow picture's left column)."""
    for y in range(480):
        if grab.pixel(s.left, s.top + y) != BLUE:
            return y
    return 480


def clickwhiledrawing(program):
    path = os.path.join(vs.WORK, "slow.qrg")
    with open(path, "wb") as f:
        f.write(SLOW.filebytes())
    s = Session(program, path, name="slow")

    deadline = time.monotonic() + 15
    while True:
        s.alive("the slow picture")
        grab = Grab()
        before = rowsdrawn(s, grab)
        if before >= 8:
            break
        if time.monotonic() >= deadline:
            grab.keep("slow-drawing")
            fail(f"the slow picture did not start: {before} rows drawn")
        time.sleep(0.05)
    if before == 480:
        grab.keep("slow-drawing")
        fail("the slow picture was finished before the click could be made")

    clicked = (400, 240)
    left, top, right, bottom = 240, 120, 560, 360  # the frame of a zoom by 2
    border = [(x, y) for x in range(left, right + 1) for y in (top, bottom)] + \
             [(x, y) for y in range(top, bottom + 1) for x in (left, right)]
    s.moveto(*clicked)
    pressed = time.monotonic()
    button = subprocess.Popen(["xdotool", "mousedown", "1", "sleep", "0.15", "mouseup", "1"])
    while True:
        s.alive("the click while drawing")
        grab = Grab()
        seen = time.monotonic() - pressed  # the frame was there by then
        missing = [p for p in border if grab.pixel(s.left + p[0], s.top + p[1]) != WHITE]
        if not missing:
            break
        if seen > 1.0:
            grab.keep("slow-frame")
            fail(f"no zoom frame {seen:.2f} s after a click while drawing: {len(missing)} of "
                 f"its pixels are not white, the first {missing[:3]}")
    button.wait()
    after = rowsdrawn(s, grab)
    if after == 480:
        grab.keep("slow-frame")
        fail("the slow picture was finished when the frame came: the click was not taken "
             "while drawing")
    print(f"click while drawing: the frame {seen:.2f} s after the button went down, with "
          f"{after} of 480 rows drawn ({before} before the click)")
    finish(s, "the click while drawing")


def main():
    vs.needtools("Xvfb", "xdotool", "xwd", "convert")
    program = vs.prepare()
    pointerinthemiddle(program)
    clickwhiledrawing(program)
    print("viewer pointer test passed")


if __name__ == "__main__":
    vs.begin("quor_pointer_test", sys.argv[1])
    try:
        main()
    finally:
        vs.cleanup()
