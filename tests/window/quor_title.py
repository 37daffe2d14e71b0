#!/usr/bin/env python3
"""The window's title in a real window under Xvfb, read as task bars read it
(`xdotool getwindowname`), with standard input and output no terminal, as from a menu:

- the built-in view and its magnification, then "saved" with the file F2 wrote (with its
  directory: a copy saves next to itself, not in the views directory);
- a key that is no command while a slow picture is drawn: the title says Space goes on, and
  after Space it no longer does;
- a VIEW that is not found and one that holds no view: the fact and the name.

  quor_title.py BUILD_DIR
"""
import os
import subprocess
import sys
import time

from harness import Scratch, copyviewer, findwindow, focus, key, startxvfb, title
from quorformats import viewbytes, viewname

BUILD = os.path.abspath(sys.argv[1])
scratch = Scratch("quor_title_test")
WORK = scratch.dir
QUOR = os.path.join(WORK, "quor")
DOT, DASH = "|", "-"
fail = scratch.fail


def waittitle(window, want, seconds=60):
    """The title once it is `want`; what it last was after `seconds`."""
    deadline = time.monotonic() + seconds
    got = None
    while time.monotonic() < deadline:
        got = title(window)
        if got == want:
            break
        time.sleep(0.1)
    print(f"  {got!r}")
    if got != want:
        fail(f"title {got!r}, expected {want!r}")
    return got


def start(*args, name):
    out = open(os.path.join(WORK, f"{name}.out"), "w")
    process = subprocess.Popen([QUOR, *args], stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.STDOUT, cwd=WORK)
    scratch.started(process)
    window = findwindow(process)
    if window is None:
        fail(f"{name}: the window did not appear")
    else:
        focus(window)
    return process, window


def end(process, window):
    key("Escape")
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def main():
    copyviewer(BUILD, WORK)
    scratch.started(startxvfb(os.path.join(WORK, "xvfb.err")))

    print("the built-in view, then F2:")
    process, window = start("--pause", "0", name="builtin")
    if window:
        waittitle(window, f"built-in view {DOT} 1X {DASH} QUOR")
        key("F2")
        waittitle(window, f"built-in view {DOT} 1X {DOT} saved {WORK}/{viewname(1)} {DASH} QUOR")
        end(process, window)

    print("a stray key while a slow picture is drawn:")
    # A thin strip across the cusp at zoom level 40: orbits that neither escape soon nor settle
    # into a cycle, thousands of iterations a point, many seconds a picture.
    half, thin = 2.0 ** -21, 2.0 ** -40
    with open(os.path.join(WORK, "slow.QRG"), "wb") as f:
        f.write(viewbytes(-0.25 - half, thin, -0.25 + half, -thin, 40.0))
    process, window = start("slow.QRG", name="slow")
    if window:
        base = f"slow.QRG {DOT} 75557863725914323419136X"  # 4^38
        waittitle(window, f"{base} {DASH} QUOR")
        key("x")
        waittitle(window, f"{base} {DOT} held: Space goes on {DASH} QUOR")
        key("space")
        waittitle(window, f"{base} {DASH} QUOR")
        end(process, window)

    print("a VIEW that cannot be used, started with no terminal:")
    with open(os.path.join(WORK, "broken.QRG"), "wb") as f:
        f.write(b"not a view")
    for arg, note in (("FOO", "could not find FOO"),
                      ("broken.QRG", "broken.QRG is not a valid range file")):
        process, window = start(arg, name=arg)
        if window:
            waittitle(window, f"{note} {DOT} built-in view {DOT} 1X {DASH} QUOR")
            end(process, window)

    if scratch.failures:
        sys.exit(1)
    print("title test passed")


try:
    main()
finally:
    scratch.close()
