#!/usr/bin/env python3
"""The window's title in a real window under Xvfb, read byte for byte from its two X
properties with xprop: _NET_WM_NAME in UTF-8, WM_NAME in Latin-1 as its type STRING says (a
character past U+00FF as '?'). Started with no terminal on a VIEW that cannot be found whose
name has an accented letter, a CJK one and 250 more: the name loses its middle, and the
magnification and " - QUOR" stay.

  quor_titlebytes.py BUILD_DIR
"""
import os
import subprocess
import sys
import time

from harness import (Scratch, copyviewer, findwindow, key, missingtools,
                     startxvfb)

BUILD = os.path.abspath(sys.argv[1])
scratch = Scratch("quor_titlebytes_test")
fail = scratch.fail

NAME = "caf\u00e9 \u65e5 " + "a" * 250
# "could not find " and the name, 272 characters: the first 31, "...", the last 30.
NOTE = "could not find caf\u00e9 \u65e5 " + "a" * 9 + "..." + "a" * 30
TITLE = f"{NOTE} | built-in view | 1X - QUOR"


def properties(window):
    """The bytes of WM_NAME and _NET_WM_NAME as the X server holds them."""
    out = subprocess.run(["xprop", "-id", window, "-f", "WM_NAME", "8x", "-f", "_NET_WM_NAME",
                          "8x", "WM_NAME", "_NET_WM_NAME"], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        name, _, values = line.partition(" = ")
        if values:
            found[name.split("(")[0]] = bytes(int(v, 16) for v in values.split(", "))
    return found.get("WM_NAME"), found.get("_NET_WM_NAME")


def main():
    for tool in missingtools("Xvfb", "xdotool", "xprop"):
        sys.exit(f"FAIL: {tool} is not installed (see tools/debian-packages.txt)")
    program = copyviewer(BUILD, scratch.path("bin"))
    scratch.started(startxvfb(scratch.path("xvfb.err")))
    out = open(scratch.path("quor.out"), "w")
    process = scratch.started(subprocess.Popen(
        [program, NAME], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
        cwd=scratch.dir))
    window = findwindow(process)
    if window is None:
        sys.exit("FAIL: the window did not appear")
    want = (TITLE.encode("latin-1", "replace"), TITLE.encode("utf-8"))
    deadline = time.monotonic() + 30
    got = properties(window)
    while got != want and time.monotonic() < deadline:
        time.sleep(0.2)
        got = properties(window)
    for what, have, expected in zip(("WM_NAME", "_NET_WM_NAME"), got, want):
        print(f"{what}: {have!r}")
        if have != expected:
            fail(f"{what} holds {have!r}, expected {expected!r}")
    key("Escape")
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        fail("the viewer did not end after Esc")
    if scratch.failures:
        sys.exit(1)
    print("viewer title bytes test passed")


try:
    main()
finally:
    scratch.close()
