#!/usr/bin/env python3
"""Where the installed viewer keeps its views, in its real window under Xvfb with a fresh HOME
(run by tools/check-package once the package is installed):

- F2 writes $HOME/.local/share/quor/QUOR0001.QRG holding the built-in view's 44 bytes, in a
  directory of mode 0700; after a zoom the next F2 writes QUOR0002.QRG.
- `quor 2`, started from another directory, loads it: its own F2 saves the same view again.
- A copy of the built viewer (in a directory of its own), with the same HOME, still saves next
  to itself.

  quor_package_views.py BUILD_DIR [INSTALLED_PROGRAM]
"""
import os
import stat
import sys
import time

import session as vs
from quorformats import VIEWSUFFIX, viewname
from session import DEFAULT, Session, fail

INSTALLED = sys.argv[2] if len(sys.argv) > 2 else "/usr/bin/quor"


def waitforfile(path, seconds=30):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.3)  # written whole under its name, but give the viewer its moment
    if not os.path.exists(path):
        fail(f"no {path} after F2")
    with open(path, "rb") as f:
        return f.read()


def qrgfiles(directory):
    return sorted(n for n in os.listdir(directory) if n.endswith(VIEWSUFFIX))


def finish(s, what):
    status = s.end(what, 30)
    if status != 0:
        fail(f"{what} ended with status {status} after Esc")


def main():
    vs.needtools("Xvfb", "xdotool", "xwd", "convert")
    home = os.path.join(vs.WORK, "home")
    os.makedirs(home)
    os.environ["HOME"] = home
    os.environ.pop("XDG_DATA_HOME", None)
    os.environ["SDL_AUDIODRIVER"] = "dummy"
    views = os.path.join(home, ".local", "share", "quor")
    zoomed, _ = DEFAULT.zoomin(320, 240, 2)
    vs.startxvfb()

    s = Session(INSTALLED, name="installed")
    # The views directory is made by the first save, not at start-up.
    if os.path.exists(views):
        fail(f"the installed viewer made {views} before anything was saved")
    s.key("F2")
    got = waitforfile(os.path.join(views, viewname(1)))
    if got != DEFAULT.filebytes():
        fail(f"{viewname(1)} holds {got.hex()}, not the built-in view")
    if stat.S_IMODE(os.stat(views).st_mode) != 0o700:
        fail(f"{views} has mode {oct(stat.S_IMODE(os.stat(views).st_mode))}, not 0700")
    s.click(320, 240, 1)
    s.key("F2")  # kept through the zoom's pause
    got = waitforfile(os.path.join(views, viewname(2)))
    if got != zoomed.filebytes():
        fail(f"{viewname(2)} holds {got.hex()}, not the zoomed view {zoomed.filebytes().hex()}")
    finish(s, "the installed viewer")

    s = Session(INSTALLED, "2", name="installed-2")  # started in the scratch directory
    s.key("F2")
    got = waitforfile(os.path.join(views, viewname(3)))
    if got != zoomed.filebytes():
        fail(f"`quor 2` did not load {viewname(2)}: its F2 saved {got.hex()}")
    finish(s, "`quor 2`")

    program = vs.copyviewer(vs.BUILD, os.path.join(vs.WORK, "bin"))
    bindir = os.path.dirname(program)
    s = Session(program, name="copy")
    s.key("F2")
    deadline = time.monotonic() + 30
    while not qrgfiles(bindir) and time.monotonic() < deadline:
        time.sleep(0.1)
    new = qrgfiles(bindir)
    for name in new:
        time.sleep(0.3)
        with open(os.path.join(bindir, name), "rb") as f:
            got = f.read()
    if len(new) != 1:
        fail(f"the built viewer's copy saved {new} next to itself, not one new view")
    if got != DEFAULT.filebytes():
        fail(f"the built viewer's copy saved {got.hex()}, not the built-in view")
    finish(s, "the built viewer's copy")
    if qrgfiles(views) != [viewname(1), viewname(2), viewname(3)]:
        fail(f"{views} holds {qrgfiles(views)}")

    for name in ("installed", "installed-2", "copy"):
        with open(os.path.join(vs.WORK, f"{name}.err")) as f:
            errors = f.read()
        if errors:
            fail(f"{name} wrote on stderr: {errors}")
    print("installed viewer's views: passed")


if __name__ == "__main__":
    vs.begin("quor_package_views_test", sys.argv[1])
    try:
        main()
    finally:
        vs.cleanup()
