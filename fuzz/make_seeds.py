#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into fuzz/corpus/<target>/seed-*.

Each seed follows the byte layout its target reads (see the target's source): a default start
for every command, views at the edges of what a range file may hold, and texts with every kind
of markup. Crash inputs found by the fuzzers sit beside them as crash-* files, and inputs that
once ran for seconds as slow-* files; both are kept.

  PYTHONPATH=tests/lib fuzz/make_seeds.py    (the formats come from tests/lib/quorformats.py)
"""
import os
import struct
import zlib

from quorformats import extended, viewbytes as view

HERE = os.path.dirname(os.path.abspath(__file__))
FLT_MAX = 3.4028234663852886e38
DEFAULT = view(-1.0, 1.2, 2.2, -1.2, 2.0)
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures")


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


# ---- rangefile: where byte (candidate 0-5, 6-7 none), argument, NUL, file content ----

def rangefile(name, where, argument, content):
    write("rangefile", name, bytes([where]) + argument + b"\0" + content)


rangefile("plain-name", 0, b"VIEW", DEFAULT)
rangefile("name-with-extension", 1, b"VIEW", fixture("rangefile_handmade.qrg"))
rangefile("in-program-dir", 3, b"deep", fixture("seahorse.qrg"))
rangefile("number", 4, b"23", DEFAULT + b"tail beyond 44 bytes")
rangefile("negative-number", 4, b"-5", DEFAULT)
rangefile("short-file", 0, b"SHORT", DEFAULT[:43])
rangefile("nan-edge", 0, b"NAN", b"\0" * 8 + b"\xff\x7f" + DEFAULT[10:])
rangefile("huge-edge", 0, b"HUGE", view(-1e301, 1.2, 2.2, -1.2, 2.0))
rangefile("inf-zoom", 0, b"INF", DEFAULT[:40] + struct.pack("<I", 0x7F800000))
rangefile("not-found", 7, b"FOO", b"")
rangefile("help", 7, b"/?", b"")
rangefile("long-name", 1, b"N" * 140, DEFAULT)
rangefile("markup-name", 7, b"^cf1^m0101^", b"")

# ---- viewcommands: 44-byte view, mode word, then (what, x word, y word) per command ----
TAB, F10, RIGHT, CTRLRIGHT, ALTLEFT, LEFT = 0, 1, 2, 3, 4, 5
CTRL, LSHIFT = 0x40, 0x20


def command(what, x, y):
    return struct.pack("<BHH", what, x, y)


def viewcommands(name, start, mode, commands):
    write("viewcommands", name, start + struct.pack("<H", mode) + b"".join(commands))


everything = [command(TAB, 0, 0), command(RIGHT, 320, 240), command(LEFT, 320, 240),
              command(LEFT | CTRL, 10, 10), command(LEFT | CTRL | LSHIFT, 600, 400),
              command(ALTLEFT, 0, 0), command(CTRLRIGHT, 639, 479), command(TAB, 0, 0),
              command(F10, 0, 0), command(ALTLEFT, 0, 0), command(ALTLEFT, 0, 0)]
viewcommands("default", DEFAULT, 2, everything)
viewcommands("default-640x200", DEFAULT, 0, everything)
viewcommands("seahorse", fixture("seahorse.qrg"), 1, everything)
viewcommands("near-limit", view(-6e299, 6e299, 6e299, -6e299, 7.5), 2,
             [command(ALTLEFT, 0, 0)] * 4 + [command(CTRLRIGHT, 639, 0), command(TAB, 0, 0)])
viewcommands("zoom-2-24", view(-1e280, 1e280, 1e280, -1e280, 2.0 ** 24), 2,
             [command(ALTLEFT, 0, 0)] * 40 + [command(TAB, 0, 0)])
viewcommands("zoom-flt-max", view(-1.0, 1.2, 2.2, -1.2, FLT_MAX), 2,
             [command(TAB, 0, 0), command(LEFT | CTRL | LSHIFT, 1, 1), command(TAB, 0, 0),
              command(ALTLEFT, 0, 0), command(TAB, 0, 0)])
viewcommands("zoom-minus-flt-max", view(-1.0, 1.2, 2.2, -1.2, -FLT_MAX), 2,
             [command(TAB, 0, 0), command(ALTLEFT, 0, 0), command(LEFT, 5, 5)])
viewcommands("zoom-514", view(-1.0, 1.2, 2.2, -1.2, 514.0), 2, [command(TAB, 0, 0)])
viewcommands("tiny-view", view(-1e-300, 1e-300, 1e-300, -1e-300, 300.0), 2,
             [command(RIGHT, 639, 479), command(LEFT, 1, 1), command(CTRLRIGHT, 3, 3),
              command(TAB, 0, 0)])
viewcommands("reversed", view(2.2, -1.2, -1.0, 1.2, 2.0), 2, everything)

# ---- session: flags (1 range file, 2 missing file, 4 text key, 8 F5 first, 16 and 32 the
# screen: each mode's size divided by 8, 16, 4 or 2), [44 bytes],
# then events (kind, a, b): kind & 7 = key/key/key/move/buttons/buttons/shift/shift,
# kind & 8 = at a clock time rather than a poll, kind >> 4 = the gap before it ----
ESC, SPACE, F2, F5, F6, F7, F10K, TABK, OTHER = 0, 1, 2, 3, 4, 5, 6, 7, 8
KEY, MOVE, BUTTONS, SHIFT, TIMED = 0, 3, 4, 6, 8


def event(kind, gap, a=0, b=0):
    return bytes([kind | gap << 4, a, b])


def session(name, flags, events, start=b""):
    write("session", name, bytes([flags]) + start + b"".join(events))


# Every command on a finished 80x25 picture (gap 13 = 200 polls: the picture ends).
session("every-command", 8, [
    event(KEY, 13, TABK), event(MOVE, 2, 100, 100), event(BUTTONS, 1, 2), event(BUTTONS, 1, 0),
    event(SHIFT, 1, 4), event(BUTTONS, 1, 2), event(BUTTONS, 0, 0), event(SHIFT, 0, 0),
    event(BUTTONS, 12, 1), event(BUTTONS, 0, 0), event(SHIFT, 12, 8), event(BUTTONS, 0, 1),
    event(BUTTONS, 0, 0), event(SHIFT, 0, 0), event(KEY, 12, F2), event(KEY, 1, F10),
    event(KEY, 12, F6), event(KEY, 9, F7), event(KEY, 9, ESC)])
# Keys and clicks while drawing, and during the pause after a view command.
session("interrupted", 8, [
    event(KEY, 3, OTHER), event(KEY, 2, SPACE), event(BUTTONS, 5, 1), event(BUTTONS, 1, 0),
    event(KEY | TIMED, 9, TABK), event(KEY | TIMED, 1, F2), event(KEY, 6, F5),
    event(SHIFT, 3, 12), event(BUTTONS, 1, 1), event(BUTTONS | TIMED, 5, 0),
    event(KEY | TIMED, 10, ESC)])
session("from-seahorse", 9, [event(KEY, 13, TABK), event(BUTTONS, 2, 2), event(KEY, 12, ESC)],
        fixture("seahorse.qrg"))
session("bad-file", 1 | 4 | 8, [event(KEY, 13, F10), event(KEY, 5, ESC)],
        b"\0" * 9 + b"\xff" + DEFAULT[10:])
session("missing-file", 2 | 8, [event(KEY, 6, ESC)])
session("deep-zoom", 8, [event(SHIFT, 0, 6)] +
        [event(BUTTONS, 1, 1), event(BUTTONS | TIMED, 9, 0)] * 12 + [event(KEY, 2, TABK)])
session("zoom-out-wide", 8 | 1, [event(SHIFT, 0, 8)] +
        [event(BUTTONS, 1, 1), event(BUTTONS | TIMED, 9, 0)] * 8 + [event(KEY, 2, TABK)],
        view(-1e295, 1e295, 1e295, -1e295, 1e30))

# ---- textout: flags, mode, size, justify x2 (words), colour, x, y (words), two extended
# reals, a double, decimals, sign, digit, then the text ----


def textout(name, text, flags=0, a=1.0, b=-1.2, magnification=1.0, decimals=0, x=320, y=479):
    head = struct.pack("<BHHHHBhh", flags, 2, 3, 1, 0, 63, x, y)
    write("textout", name, head + extended(a) + extended(b) + struct.pack("<d", magnification)
          + bytes([decimals, ord("-"), 9]) + text)


textout("goodbye", b"^m0101^cf1                    Thanks for using ^ce1QUOR^cf1 by Elmar "
        b"Quisto!                     \n\n", flags=1)
textout("codes", b"^c.. ^c.0 ^c4. ^c1z ^x ^^cf1 ^m25.. ^m0000 ^m9999 a\nb ^")
textout("cut-short", b"^m25", flags=1)
textout("long", b"0123456789^cf1" * 300)
textout("status", b"\x7fX: 3.2", a=-1e300, b=1e-300, magnification=1.3e308, decimals=1)
textout("bytes", bytes(range(1, 256)), flags=4, x=-32768, y=32767)

# ---- viewfile: a file's whole content, given as VIEW ----


def pngchunk(kind, data, length=None):
    length = len(data) if length is None else length
    return struct.pack(">I", length) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


PNGHEAD = (b"\x89PNG\r\n\x1a\n" + pngchunk(b"IHDR", struct.pack(">IIBBBBB", 2, 1, 4, 3, 0, 0, 0))
           + pngchunk(b"PLTE", bytes(48)))
PNGTAIL = pngchunk(b"IDAT", zlib.compress(b"\0\0")) + pngchunk(b"IEND", b"")
KEY = b"quor-view\0"
HEX = fixture("seahorse.qrg").hex().encode()


def picture(*chunks):
    return PNGHEAD + b"".join(chunks) + PNGTAIL


write("viewfile", "default", DEFAULT)
write("viewfile", "seahorse", fixture("seahorse.qrg"))
write("viewfile", "longer", fixture("rangefile_handmade.qrg") + b"and more")
write("viewfile", "short", DEFAULT[:43])
write("viewfile", "nan-edge", b"\0" * 8 + b"\xff\x7f" + DEFAULT[10:])
write("viewfile", "png-text", picture(pngchunk(b"tEXt", KEY + HEX)))
write("viewfile", "png-ztxt", picture(pngchunk(b"zTXt", KEY + b"\0" + zlib.compress(HEX))))
write("viewfile", "png-itxt", picture(pngchunk(b"iTXt", KEY + b"\0\0en\0\0" + HEX)))
write("viewfile", "png-itxt-compressed",
      picture(pngchunk(b"iTXt", KEY + b"\1\0\0\0" + zlib.compress(HEX))))
write("viewfile", "png-after-other-text",
      picture(*[pngchunk(b"tEXt", b"Comment\0x")] * 100, pngchunk(b"tEXt", KEY + HEX)))
write("viewfile", "png-no-view", picture(pngchunk(b"tEXt", b"Comment\0hello")))
write("viewfile", "png-bad-crc", picture(pngchunk(b"tEXt", KEY + HEX)[:-1] + b"?"))
write("viewfile", "png-view-bomb",
      picture(pngchunk(b"zTXt", KEY + b"\0" + zlib.compress(b"A" * 3000000, 9))))
# A chunk that says 2^31 - 1 bytes, with a hundred behind it.
for kind in (b"tEXt", b"zTXt", b"iTXt", b"sPLT"):
    write("viewfile", "png-huge-" + kind.decode().lower(),
          PNGHEAD + pngchunk(kind, KEY + b"A" * 90, 0x7FFFFFFF)[:-4])
