#!/usr/bin/env python3
"""Full screen as crisp as the window, under Xvfb at 1600x1200 and 1920x1080: after Alt+Enter
every pixel of a screenshot is one of the 16 palette colours (the largest whole factor that
fits, black around), in 640x480 and in 640x200. Prints the colours counted.

  quor_fullscreen.py BUILD_DIR
"""
import os
import subprocess
import sys
import time

from harness import Scratch, copyviewer, findwindow, focus, key, ppm, startxvfb, stopall, title
from quorformats import PALETTE

BUILD = os.path.abspath(sys.argv[1])
scratch = Scratch("quor_fullscreen_test")
WORK = scratch.dir
fail = scratch.fail


def colours():
    """Pixel counts of each colour of a screenshot of the whole screen."""
    xwd = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout
    data = subprocess.run(["convert", "xwd:-", "ppm:-"], input=xwd, check=True,
                          capture_output=True).stdout
    _, _, rgb = ppm(data)
    counts = {}
    for i in range(0, len(rgb), 3):
        c = (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]
        counts[c] = counts.get(c, 0) + 1
    return counts


def waitpicture(window, want, before=None):
    """Until the title shows the picture begun, then until two screenshots agree on a screen
    that is no longer `before` (the colours counted before a switch) and shows some of the
    picture: a busy machine can leave the old screen, or a black one, for a while."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and title(window) != want:
        time.sleep(0.1)
    last = None
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = colours()
        drawn = sum(1 for c in now if c in PALETTE) >= 8
        if now == last and now != before and drawn:
            return now
        last = now
    return last


def check(size, what, counts):
    foreign = {c: n for c, n in counts.items() if c not in PALETTE}
    shown = sorted(c for c in counts if c in PALETTE)
    print(f"  {size}, {what}: {len(counts)} colours, {len(shown)} of the palette, "
          f"{sum(foreign.values())} pixels of {len(foreign)} others")
    if foreign or len(shown) < 8:
        fail(f"{size}, {what}: {len(foreign)} colours outside the palette, {len(shown)} in it")


def main():
    quor = copyviewer(BUILD, WORK)
    print("full screen:")
    for size in ("1600x1200", "1920x1080"):
        server = startxvfb(os.path.join(WORK, "xvfb.err"), size)
        scratch.started(server)
        process = subprocess.Popen([quor, "--pause", "0"], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   cwd=WORK)
        scratch.started(process)
        window = findwindow(process)
        if window is None:
            fail(f"{size}: no window")
            continue
        focus(window)
        windowed = waitpicture(window, "built-in view | 1X - QUOR")
        key("alt+Return")
        full = waitpicture(window, "built-in view | 1X - QUOR", windowed)
        if full == windowed:
            fail(f"{size}: Alt+Enter left the screen as it was")
        check(size, "640x480", full)
        key("F5")
        check(size, "640x200", waitpicture(window, "built-in view | 1X - QUOR", full))
        key("Escape")
        process.wait(timeout=30)
        stopall([server])
    if scratch.failures:
        sys.exit(1)
    print("full-screen test passed")


try:
    main()
finally:
    scratch.close()
