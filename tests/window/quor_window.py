#!/usr/bin/env python3
"""The viewer in a real window under Xvfb: it opens its window from the program's directory
(a copy's in the scratch directory: a viewer whose directory cannot be written, as the build
tree need not be, stays where it started), draws the built-in view with exactly the pixels
the test double gives (a screenshot against the snapshot tool's PNG), and Esc closes it with
status 0 and the goodbye banner.

  quor_window.py BUILD_DIR
"""
import os
import subprocess
import sys
import time

from harness import Scratch, copyviewer, findwindow, missingtools, ppm, startxvfb, xdotool

BUILD = os.path.abspath(sys.argv[1])
scratch = Scratch("quor_window_test")
OUT, ERR = scratch.path("out"), scratch.path("err")
# The pointer's arrow, which the window draws at the middle of a new picture (its tip at 320,
# 240): left out of the comparison.
ARROW = (312, 232, 340, 268)


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    if os.path.exists(OUT):
        with open(ERR, errors="replace") as f:
            print(f"--- quor's standard error:\n{f.read()}", end="", file=sys.stderr)
    print(f"screenshots kept in {scratch.keep(BUILD, ('.png',))}", file=sys.stderr)
    sys.exit(1)


def pixels(path):
    """Width and RGB bytes of a picture."""
    width, _, rgb = ppm(subprocess.run(["convert", path, "ppm:-"], check=True,
                                       capture_output=True).stdout)
    return width, rgb


def differences(shot, reference, left, top):
    """What differs between the window's pixels on the screenshot and the reference, but for
    the arrow; None when nothing does."""
    shotwidth, got = pixels(shot)
    refwidth, want = pixels(reference)
    wrong = []
    for y in range(480):
        for x in range(640):
            if ARROW[0] <= x < ARROW[2] and ARROW[1] <= y < ARROW[3]:
                continue
            i = ((top + y) * shotwidth + left + x) * 3
            j = (y * refwidth + x) * 3
            if got[i:i + 3] != want[j:j + 3]:
                wrong.append((x, y))
    return f"{len(wrong)} pixels differ, the first at {wrong[0]}" if wrong else None


def main():
    for tool in missingtools("Xvfb", "xdotool", "xwd", "convert"):
        fail(f"{tool} is not installed (see tools/debian-packages.txt)")
    for program in ("quor", "viewer_snapshot"):
        if not os.access(os.path.join(BUILD, program), os.X_OK):
            fail(f"{os.path.join(BUILD, program)} is not built")
    quor = copyviewer(BUILD, scratch.path("bin"))
    bindir = os.path.realpath(scratch.path("bin"))
    reference = scratch.path("reference.png")
    if subprocess.run([os.path.join(BUILD, "viewer_snapshot"), reference, "2"],
                      capture_output=True).returncode != 0:
        fail("the snapshot tool failed")

    try:
        scratch.started(startxvfb(scratch.path("xvfb.log"), "1024x768"))
    except RuntimeError as e:
        fail(str(e))
    # Under the sanitizers, blocks the X, GL and sanitizer runtimes leave behind at exit come
    # from libraries already unloaded and cannot be suppressed by name; the in-process tests
    # check the program's own blocks.
    asan = os.environ.get("ASAN_OPTIONS")
    env = dict(os.environ, ASAN_OPTIONS=f"{asan}:detect_leaks=0" if asan else "detect_leaks=0")
    start = scratch.path("start")
    os.mkdir(start)
    with open(OUT, "w") as out, open(ERR, "w") as err:
        process = scratch.started(subprocess.Popen([quor], stdout=out, stderr=err, cwd=start,
                                                   env=env))
    window = findwindow(process)
    if window is None:
        fail("quor's window did not appear")
    try:
        geometry = dict(line.split("=") for line in
                        xdotool("getwindowgeometry", "--shell", window).split())
    except subprocess.CalledProcessError:
        fail("quor's window has no geometry")
    cwd = os.readlink(f"/proc/{process.pid}/cwd")
    if cwd != bindir:
        fail(f"quor should run in its own directory, runs in {cwd}")
    if (geometry["WIDTH"], geometry["HEIGHT"]) != ("640", "480"):
        fail(f"on 1024x768 the window should be 640x480, is {geometry['WIDTH']} x "
             f"{geometry['HEIGHT']}")

    # The picture takes a moment; wait until it is complete, or give up after a minute.
    deadline = time.monotonic() + 60
    shot = scratch.path("window.png")
    while True:
        time.sleep(0.5)
        xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True)
        if xwd.returncode != 0 or subprocess.run(["convert", "xwd:-", shot], input=xwd.stdout,
                                                 capture_output=True).returncode != 0:
            fail("no screenshot")
        why = differences(shot, reference, int(geometry["X"]), int(geometry["Y"]))
        if why is None:
            break
        if time.monotonic() >= deadline:
            fail(f"the window's picture is not the test double's:\n{why}")

    xdotool("windowfocus", "--sync", window)
    xdotool("key", "Escape")
    try:
        status = process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        fail("quor did not end within 30 s of Esc")
    if status != 0:
        fail(f"quor ended with status {status} after Esc")
    with open(OUT, errors="replace") as f:
        printed = f.read()
    if "Thanks for using QUOR by Elmar Quisto!" not in printed:
        fail(f"no goodbye banner after Esc: {printed}")
    print("viewer window test passed")


try:
    main()
finally:
    scratch.close()
