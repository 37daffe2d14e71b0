"""What the test scripts, tools/make-view and fuzz/make_seeds.py write and read in QUOR's own
formats, each written once: the 80-bit extended real (exact values, rounding to its 64-bit
significand, its ten bytes), the 44-byte view a range file holds, the names F2 saves views
under, and the VGA palette the window shows.

Found through PYTHONPATH (tests/lib): ctest sets it for the tests, tools/compare-pictures for
tools/make-view; by hand, `PYTHONPATH=tests/lib tools/make-view ...`.
"""
import struct
from fractions import Fraction

# The 16 colours as 0xRRGGBB, in the order of their numbers.
PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]


# ---- The 80-bit extended real: a sign, a 15-bit exponent biased by 16383, and a 64-bit
# significand whose top bit is the integer bit, little-endian ----

TWO = Fraction(2)
BIAS = 16383
SIGN = 0x8000


def exponent(a):
    """e with 2^e <= a < 2^(e+1), for a > 0."""
    e = a.numerator.bit_length() - a.denominator.bit_length()
    return e - 1 if TWO ** e > a else e


def rounded(x):
    """x (an int, float, Fraction or decimal string) rounded to 64 significant bits, to
    nearest with ties to even, as the x87 unit rounds; exact, as a Fraction."""
    x = Fraction(x)
    if x == 0:
        return x
    a = abs(x)
    scale = TWO ** (exponent(a) - 63)
    m = a / scale
    q, r = divmod(m.numerator, m.denominator)
    if 2 * r > m.denominator or (2 * r == m.denominator and q % 2 == 1):
        q += 1
    return (q * scale) if x > 0 else -(q * scale)


def extended(x):
    """The ten bytes of x, which must be an extended value (a double always is; round others
    with rounded() first). Zero of either sign is written as +0."""
    x = Fraction(x)
    if x == 0:
        return bytes(10)
    a = abs(x)
    e = exponent(a)
    m = a / TWO ** (e - 63)
    if m.denominator != 1 or m.numerator >= 2 ** 64:
        raise ValueError(f"{x} is not an extended value")
    return struct.pack("<QH", m.numerator, (SIGN if x < 0 else 0) | (e + BIAS))


def fromextended(data):
    """The value of an extended real's ten bytes, exact (denormals too; not infinities or
    NaNs)."""
    significand, top = struct.unpack("<QH", data[:10])
    value = Fraction(significand) * TWO ** ((top & 0x7FFF or 1) - BIAS - 63)
    return -value if top & SIGN else value


# ---- A view: its edges xmin, ymax, xmax, ymin as extended reals, then the zoom level as a
# little-endian float; a range file holds these 44 bytes, a PNG's quor-view chunk their hex ----

VIEWSIZE = 44


def viewbytes(xmin, ymax, xmax, ymin, zoom):
    return b"".join(extended(edge) for edge in (xmin, ymax, xmax, ymin)) + struct.pack("<f", zoom)


def fromview(data):
    """(xmin, ymax, xmax, ymin) as exact values and the zoom level, from a view's 44 bytes."""
    edges = [fromextended(data[at:at + 10]) for at in range(0, 40, 10)]
    return edges, struct.unpack("<f", data[40:44])[0]


# ---- The names F2 saves under: QUOR0001.QRG and up, with the picture beside as QUOR0001.png ---

VIEWSUFFIX = ".QRG"


def viewname(number, suffix=VIEWSUFFIX):
    return f"QUOR{number:04d}{suffix}"
