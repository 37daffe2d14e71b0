#!/usr/bin/env python3
"""Saving in the viewer's real window under Xvfb, told by the files and the window's title:

- a per-user directory for views that the first F2 cannot make (a file is in its way): that F2
  saves nothing; once the file is gone, the next F2 makes the directory and saves
  QUOR0001.QRG in it. The viewer runs from a directory it cannot write (for root, a read-only
  mount of it in a mount namespace of the viewer's own), so that its views go to
  $XDG_DATA_HOME/quor;
- Shift+F2 beside old pictures (a file, a directory and a FIFO named QUORnnnn.png): the view and
  its picture take the lowest number free for both names, F2 alone the lowest free .QRG
  number, and the old pictures stay as they were.

Each step prints what it gave.

  quor_saves.py BUILD_DIR
"""
import os
import subprocess
import sys
import time

from harness import (Scratch, copyviewer, findwindow, focus, key, missingtools,
                     startxvfb, title, xdotool)
from quorformats import VIEWSUFFIX, viewname

BUILD = os.path.abspath(sys.argv[1])
scratch = Scratch("quor_saves_test")
fail = scratch.fail


def unwritable(directory, program):
    """The command that runs the program with its directory unwritable to it: the mode for a
    user, a read-only mount in a mount namespace of its own for root, whom no mode stops (the
    namespace goes with the program)."""
    if os.geteuid() != 0:
        os.chmod(directory, 0o555)
        return [program]
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"',
            directory, program]


def start(command, name, cwd, env=None):
    """The viewer at --pause 0 with no terminal; its process and window (None if none)."""
    out = open(scratch.path(f"{name}.out"), "w")
    process = scratch.started(subprocess.Popen(
        [*command, "--pause", "0"], stdin=subprocess.DEVNULL, stdout=out,
        stderr=subprocess.STDOUT, cwd=cwd, env=env))
    window = findwindow(process)
    if window is None:
        fail(f"{name}: the window did not appear")
    else:
        focus(window)
    return process, window


def waittitle(window, part, seconds=30):
    """The title once it holds `part`; what it last was otherwise."""
    deadline = time.monotonic() + seconds
    while True:
        got = title(window)
        if part in got or time.monotonic() > deadline:
            return got
        time.sleep(0.1)


def end(process):
    key("Escape")
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        fail("the viewer did not end after Esc")


def qrgfiles(top):
    return sorted(os.path.relpath(os.path.join(d, n), top) for d, _, names in os.walk(top)
                  for n in names if n.endswith(VIEWSUFFIX))


def retried():
    """A views directory the first F2 cannot make is made by a later one."""
    print("a views directory in the way of a file, then free:")
    bindir, data = scratch.path("bin"), scratch.path("open")
    program = copyviewer(BUILD, bindir)
    os.makedirs(data)
    blocker = os.path.join(data, "blocker")
    views = os.path.join(blocker, "data", "quor")
    env = dict(os.environ, HOME=data, XDG_DATA_HOME=os.path.join(blocker, "data"))
    try:
        process, window = start(unwritable(bindir, program), "retried", data, env)
        if window is None:
            return
        with open(blocker, "w") as f:
            f.write("in the way")
        # F2, then a click: keys are taken first, so the zoom's title says F2 is done.
        key("F2")
        geometry = dict(line.split("=") for line in
                        xdotool("getwindowgeometry", "--shell", window).split())
        xdotool("mousemove", "--sync", int(geometry["X"]) + 320, int(geometry["Y"]) + 240)
        time.sleep(0.2)
        xdotool("click", "1")
        got = waittitle(window, "2X")
        print(f"  F2 with the file in the way: {qrgfiles(data) or 'nothing saved'}; "
              f"then the title: {got!r}")
        if "2X" not in got or qrgfiles(data):
            fail("the first F2 should save nothing, and the zoom after it be seen")
        os.remove(blocker)
        key("F2")
        got = waittitle(window, f"saved {viewname(1)}")
        print(f"  F2 with the way clear: {qrgfiles(data) or 'nothing saved'}; "
              f"the title: {got!r}")
        if qrgfiles(data) != [f"blocker/data/quor/{viewname(1)}"]:
            fail(f"the second F2 should save {views}/{viewname(1)}")
        end(process)
    finally:
        os.chmod(bindir, 0o755)


def pairs():
    """Shift+F2 takes a number free for the view and the picture."""
    print("Shift+F2 beside old pictures:")
    progdir = scratch.path("prog")
    program = copyviewer(BUILD, progdir)
    with open(os.path.join(progdir, viewname(1)), "wb") as f:
        f.write(bytes(44))
    with open(os.path.join(progdir, viewname(2, ".png")), "w") as f:
        f.write("a picture of another view")
    os.mkdir(os.path.join(progdir, viewname(3, ".png")))
    os.mkfifo(os.path.join(progdir, viewname(4, ".png")))
    process, window = start([program], "pairs", scratch.dir)
    if window is None:
        return
    for keys, number, picture in (("shift+F2", 5, True), ("F2", 2, False),
                                  ("shift+F2", 6, True)):
        saved = viewname(number) + (" and .png" if picture else "")
        key(keys)
        got = waittitle(window, saved)
        names = sorted(n for n in os.listdir(progdir) if n.startswith("QUOR"))
        print(f"  {keys}: the title {got!r}; the directory holds {' '.join(names)}")
        if saved not in got:
            fail(f"{keys} should save {saved}")
    with open(os.path.join(progdir, viewname(2, ".png"))) as f:
        kept = f.read() == "a picture of another view"
    pictures = []
    for number in (5, 6):
        path = os.path.join(progdir, viewname(number, ".png"))
        with open(path, "rb") if os.path.exists(path) else open(os.devnull, "rb") as f:
            pictures.append(f.read(8) == b"\x89PNG\r\n\x1a\n")
    if not kept or not all(pictures):
        fail("the old picture should stay as it was and the new ones be PNG files")
    end(process)


def main():
    for tool in missingtools("Xvfb", "xdotool"):
        sys.exit(f"FAIL: {tool} is not installed (see tools/debian-packages.txt)")
    scratch.started(startxvfb(scratch.path("xvfb.err")))
    retried()
    pairs()
    if scratch.failures:
        sys.exit(1)
    print("viewer saves test passed")


try:
    main()
finally:
    scratch.close()
