"""What the window tests share on the X side: a private Xvfb server, the VGA palette the
window shows, the wait for a program's window, and the pixels of a screenshot converted to
PPM."""
import math
import os
import struct
import subprocess
import time

PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]


def startxvfb(log, size="1024x768"):
    """Starts Xvfb on a free display number and makes it this process's DISPLAY; returns the
    server's process. Raises RuntimeError when the server does not start."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{size}x24",
                               "-nolisten", "tcp"], pass_fds=(write,), stderr=open(log, "w"))
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb did not start")
    os.environ["DISPLAY"] = f":{number}"
    return server


SEARCH_SECONDS = 5


def findwindow(process, seconds=90):
    """The id of the process's visible window once there is one; None when the process ends
    first or after `seconds`. xdotool's waiting search, restarted every few seconds: while one
    search went on, a sanitized viewer under load was seen to sit for twenty seconds and more
    before its window appeared, and to show it at once when the search ended; a new search
    (a new X connection) every quarter second instead made Xvfb drop the viewer's own
    connection now and then, under load."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        found = subprocess.run(["timeout", str(SEARCH_SECONDS), "xdotool", "search", "--sync",
                                "--onlyvisible", "--pid", str(process.pid)],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
    return None


def ppm(data):
    """Width, height and RGB bytes of a binary PPM with a maximum of 255."""
    fields, pos = [], 0
    while len(fields) < 4:  # P6, width, height, maximum; comments may come between them
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", "unexpected image format"
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def extended(value):
    """The ten bytes of an x87 extended real for a Python float (doubles widen exactly)."""
    if value == 0:
        return bytes(10)
    m, e = math.frexp(abs(value))
    return struct.pack("<QH", int(m * 2 ** 64), (0x8000 if value < 0 else 0) | (e - 1 + 16383))
