#!/usr/bin/env python3
"""The goodbye banner after Esc in the viewer's real window under Xvfb, byte for byte.

On a terminal (a pseudo-terminal with the usual modes, which turn each line feed into a
carriage return and a line feed): the screen cleared and the cursor home, the cursor to
column 1 of row 1, the banner in white on blue with QUOR in yellow on blue, two line ends
that leave the cursor at the start of row 3, and at exit the terminal's own colours and a
visible cursor; the terminal's modes as they were, also after the program read a key from
it in raw mode. On a pipe: the plain text.

  quor_goodbye.py BUILD_DIR
"""
import os
import pty
import select
import subprocess
import sys
import termios
import time

import session as vs
from session import fail, run
from harness import findwindow, waitforkeyread


WHITEONBLUE, YELLOWONBLUE = b"\x1b[0;97;44m", b"\x1b[0;93;44m"
PLAIN = (b" " * 20 + b"Thanks for using QUOR by Elmar Quisto!" + b" " * 21 + b"\r\n\r\n")
ONTERMINAL = (b"\x1b[2J\x1b[H"  # text mode: the screen cleared in the normal colours
              b"\x1b[1G"  # ^m0101, with the cursor already on row 1
              + WHITEONBLUE + b" " * 20 + b"Thanks for using "
              + YELLOWONBLUE + b"QUOR"
              + WHITEONBLUE + b" by Elmar Quisto!" + b" " * 21
              + b"\r\n\r\n"
              + b"\x1b[0m\x1b[?25h")  # at exit
assert len(PLAIN) == 79 + 4


def readall(fd, until):
    """What can be read from fd until `until(what was read)` holds and nothing more comes
    for a moment."""
    data = b""
    quiet = None
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
            quiet = None
        elif until(data):
            quiet = quiet or time.monotonic()
            if time.monotonic() - quiet > 0.3:
                break
    return data


def esc(process, what):
    """Esc in the viewer's window once it is there."""
    window = findwindow(process)
    if window is None:
        fail(f"{what}: the viewer's window did not appear")
    run("xdotool", "windowfocus", "--sync", window)
    run("xdotool", "key", "Escape")


def onterminal(program, *args, key=None):
    """Runs the viewer with a pseudo-terminal as its standard input and output, types `key`
    into the terminal once it waits for one, ends it with Esc; its output and status."""
    master, slave = pty.openpty()
    modes = termios.tcgetattr(slave)
    what = f"on a terminal, quor {' '.join(args)}".rstrip()
    err = open(os.path.join(vs.WORK, "terminal.err"), "w+")
    process = subprocess.Popen([program, *args], stdin=slave, stdout=slave, stderr=err,
                               cwd=vs.WORK)
    vs.processes.append(process)
    out = b""
    if key is not None:
        out += readall(master, lambda data: data.endswith(b"Zoom  = 1X\r\r\n"))
        if not waitforkeyread(process.pid):
            fail(f"{what}: the viewer never waited for a key")
        os.write(master, key)
    esc(process, what)
    out += readall(master, lambda data: process.poll() is not None)
    try:
        status = process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        fail(f"{what}: the viewer did not end after Esc")
    if termios.tcgetattr(slave) != modes:
        fail(f"{what}: the terminal's modes were not restored:\n  before {modes}\n"
             f"  after  {termios.tcgetattr(slave)}")
    os.close(slave)
    os.close(master)
    err.seek(0)
    errors = err.read()
    if status != 0 or errors:
        fail(f"{what}: status {status}, standard error {errors!r}")
    return out


def main():
    vs.needtools("Xvfb", "xdotool")
    program = vs.prepare()

    # The terminal's output processing puts a carriage return before every line feed.
    want = ONTERMINAL.replace(b"\n", b"\r\n")
    got = onterminal(program)
    if got != want:
        fail(f"on a terminal the bytes after graphics are\n  {got!r}\nnot\n  {want!r}")

    # A file that is not there: the message and a key read from the terminal in raw mode
    # before graphics start; the banner's bytes after the message are the same.
    got = onterminal(program, "NOSUCH", key=b"x")
    message, cleared, banner = got.partition(b"\x1b[2J")
    if b"Could not find 'NOSUCH'" not in message or cleared + banner != want:
        fail(f"on a terminal, after a key for the not-found message, the bytes are\n"
             f"  {got!r}\nnot the message, then\n  {want!r}")

    process = subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd=vs.WORK)
    vs.processes.append(process)
    esc(process, "on a pipe")
    try:
        out, errors = process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        fail("on a pipe: the viewer did not end after Esc")
    if process.returncode != 0 or errors:
        fail(f"on a pipe: status {process.returncode}, standard error {errors!r}")
    if out != PLAIN:
        fail(f"on a pipe the bytes after graphics are\n  {out!r}\nnot\n  {PLAIN!r}")
    print("viewer goodbye test passed")


if __name__ == "__main__":
    vs.begin("quor_goodbye_test", sys.argv[1])
    try:
        main()
    finally:
        vs.cleanup()
