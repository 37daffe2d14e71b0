#!/usr/bin/env python3
"""Helpers for platform_window_test.sh: where a pixel of the demo's test card lands on the X
screen, checks of a screenshot against the card, and the window manager's close request.

  where X Y W H HEIGHT PX PY        screen position of the demo's pixel (PX, PY)
  card SHOT X Y W H HEIGHT          the test card's colours, and black bars around the picture
  arrow SHOT X Y W H HEIGHT PX PY C the pointer's arrow with its tip at (PX, PY), over colour C
  close WINDOW                      send WM_DELETE_WINDOW, as a window's close button does
  hiccup                            a display that refuses its first connection and passes the
                                    others on to $DISPLAY; prints its number, runs until killed

X Y W H is the window's place and size on the screen, HEIGHT the graphics mode's lines.
"""
import ctypes
import ctypes.util
import os
import signal
import socket
import subprocess
import sys
import threading

from harness import X11DIR, ppm, reservedisplay
from quorformats import PALETTE


def picture(x, y, w, h):
    """The 4:3 area inside the window that shows the picture: left, top, width, height."""
    scale = min(w / 640, h / 480)
    pw, ph = 640 * scale, 480 * scale
    return x + (w - pw) / 2, y + (h - ph) / 2, pw, ph


def where(geometry, height, px, py):
    left, top, pw, ph = picture(*geometry)
    return int(left + (px + 0.5) * pw / 640), int(top + (py + 0.5) * ph / height)


def logical(geometry, lx, ly):
    """Screen position of a point of the 640x480 picture (the pointer is drawn in those)."""
    left, top, pw, ph = picture(*geometry)
    return int(left + (lx + 0.5) * pw / 640), int(top + (ly + 0.5) * ph / 480)


class Shot:
    def __init__(self, path):
        data = subprocess.run(["convert", path, "ppm:-"], check=True, capture_output=True).stdout
        self.width, self.height, self.pixels = ppm(data)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        r, g, b = self.pixels[i:i + 3]
        return r << 16 | g << 8 | b


def close_enough(a, b):
    return all(abs((a >> s & 255) - (b >> s & 255)) <= 8 for s in (16, 8, 0))


def expect(shot, failures, what, sx, sy, colour):
    got = shot.at(sx, sy)
    if not close_enough(got, colour):
        failures.append(f"{what} at screen ({sx}, {sy}): {got:06X}, expected {colour:06X}")


def card(shot, geometry, height):
    failures = []
    for colour in range(16):
        expect(shot, failures, f"stripe {colour}", *where(geometry, height, colour * 40 + 20,
                                                          height // 8), PALETTE[colour])
    # Either side of a stripe's edge: the picture is where it should be to a pixel or two.
    for px, colour in ((37, 0), (43, 1), (597, 14), (603, 15)):
        expect(shot, failures, f"column {px}", *where(geometry, height, px, height // 8),
               PALETTE[colour])
    expect(shot, failures, "left block", *where(geometry, height, 120, height * 5 // 8),
           PALETTE[12])
    expect(shot, failures, "right block", *where(geometry, height, 520, height * 5 // 8),
           PALETTE[9])
    expect(shot, failures, "background", *where(geometry, height, 20, height * 5 // 8),
           PALETTE[0])
    x, y, w, h = geometry
    left, top, pw, ph = picture(*geometry)
    if w / h == 640 / 480 and pw % 640 == 0 and height == 480:
        # At a whole-number scale, the one-pixel frame is sharp and exactly at the edge.
        expect(shot, failures, "frame's left edge", x, y + h // 2, PALETTE[14])
        expect(shot, failures, "frame's bottom edge", x + w // 3, y + h - 1, PALETTE[14])
    if left - x >= 4:
        expect(shot, failures, "left bar", x + 1, y + h // 2, 0)
        expect(shot, failures, "right bar", x + w - 2, y + h // 2, 0)
    if top - y >= 4:
        expect(shot, failures, "top bar", x + w // 2, y + 1, 0)
        expect(shot, failures, "bottom bar", x + w // 2, y + h - 2, 0)
    return failures


ARROW_WHITE = [(1, 2), (2, 5), (4, 9), (1, 12), (7, 16)]
ARROW_BLACK = [(0, 0), (0, 16), (7, 11), (4, 12)]
ARROW_CLEAR = [(10, 16), (6, 2), (1, 18)]  # the picture shows through


def arrow(shot, geometry, height, px, py, background):
    failures = []
    lx, ly = px, py * 480 // height
    for dx, dy in ARROW_WHITE:
        expect(shot, failures, f"arrow's fill (+{dx}, +{dy})", *logical(geometry, lx + dx, ly + dy),
               0xFFFFFF)
    for dx, dy in ARROW_BLACK:
        expect(shot, failures, f"arrow's outline (+{dx}, +{dy})",
               *logical(geometry, lx + dx, ly + dy), 0)
    for dx, dy in ARROW_CLEAR:
        expect(shot, failures, f"picture beside the arrow (+{dx}, +{dy})",
               *logical(geometry, lx + dx, ly + dy), background)
    return failures


def close(window):
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the X display")
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def pump(source, sink):
    try:
        while data := source.recv(65536):
            sink.sendall(data)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def hiccup():
    """A local X server's hiccup, made certain: the first connection is closed at once, as a
    server that is still busy with the previous one may do; the others reach the real one. It
    listens on a display number of its own, on the abstract address X clients try first, held
    from the number's reservation on, so that no X server starting meanwhile takes it."""
    real = f"{X11DIR}/X" + os.environ["DISPLAY"].lstrip(":").split(".")[0]
    number, listener = reservedisplay(150)
    listener.listen(8)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(number, flush=True)
    refused = False
    while True:
        client, _ = listener.accept()
        if not refused:
            refused = True
            client.close()
            continue
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.connect(real)
        for a, b in ((client, server), (server, client)):
            threading.Thread(target=pump, args=(a, b), daemon=True).start()


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "where":
        numbers = [int(a) for a in args]
        print(*where(numbers[0:4], numbers[4], numbers[5], numbers[6]))
        return 0
    if command == "close":
        close(int(args[0], 0))
        return 0
    if command == "hiccup":
        hiccup()
        return 0
    shot = Shot(args[0])
    numbers = [int(a) for a in args[1:]]
    geometry, height = numbers[0:4], numbers[4]
    if command == "card":
        failures = card(shot, geometry, height)
    elif command == "arrow":
        failures = arrow(shot, geometry, height, numbers[5], numbers[6], PALETTE[numbers[7]])
    else:
        sys.exit(f"unknown command {command}")
    for failure in failures:
        print(f"  {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
