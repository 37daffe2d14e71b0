"""The viewer in its real window under Xvfb, for the window tests that check its pictures: the
views its commands should give, worked out on their own in exact rational arithmetic rounded to
64-bit significands as the x87 unit rounds; the reference pictures the snapshot and overlay
programs draw of them on the in-memory platform; and a Session with the viewer, whose
screenshots are compared with those references.

A script calls begin(TEST, BUILD_DIR) first, with its test's name and the build directory its
programs come from: that makes the scratch directory the rest of this module works in.
"""
import os
import subprocess
import sys
import time
from decimal import ROUND_HALF_EVEN, Decimal, localcontext
from fractions import Fraction

from harness import Scratch, copyviewer, findwindow, missingtools, ppm
from harness import startxvfb as startserver
from quorformats import VIEWSIZE, VIEWSUFFIX, rounded, viewbytes

SOLID, DOTTED, DASHED = 0, 1, 3

# The script's run, from begin(): the build directory, the scratch directory (WORK) and the
# processes started, which cleanup() ends.
BUILD = WORK = scratch = None
processes = []


def begin(test, build):
    """Starts the run of the script of test `test` on the programs of the build directory."""
    global BUILD, WORK, scratch, processes
    BUILD = os.path.abspath(build)
    scratch = Scratch(test)
    WORK = scratch.dir
    processes = scratch.processes


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    kept = scratch.keep(BUILD, (".png", ".err", ".out"))
    print(f"screenshots, references and the viewer's output kept in {kept}", file=sys.stderr)
    sys.exit(1)


def run(*args, **kwargs):
    return subprocess.run([str(a) for a in args], check=True, capture_output=True, **kwargs)


# ---- x87 extended arithmetic: exact, then rounded to 64 significant bits, ties to even ----

TWO = Fraction(2)


def add(a, b): return rounded(Fraction(a) + Fraction(b))
def sub(a, b): return rounded(Fraction(a) - Fraction(b))
def mul(a, b): return rounded(Fraction(a) * Fraction(b))
def div(a, b): return rounded(Fraction(a) / Fraction(b))


def formatg(x, precision):
    """printf's %.Pg of an exact value, rounded to nearest with ties to even as glibc does."""
    x = Fraction(x)
    if x == 0:
        return "0"
    with localcontext() as context:
        context.prec = 400
        d = Decimal(abs(x.numerator)) / Decimal(x.denominator)
        e = d.adjusted()
        q = d.quantize(Decimal(1).scaleb(e - precision + 1), rounding=ROUND_HALF_EVEN)
        if q.adjusted() > e:
            e = q.adjusted()
            q = d.quantize(Decimal(1).scaleb(e - precision + 1), rounding=ROUND_HALF_EVEN)
        if -4 <= e < precision:
            text = f"{q:f}"
            if "." in text:
                text = text.rstrip("0").rstrip(".")
        else:
            digits = f"{q.scaleb(-e):f}"
            if "." in digits:
                digits = digits.rstrip("0").rstrip(".")
            text = f"{digits}e{'-' if e < 0 else '+'}{abs(e):02d}"
    return ("-" if x < 0 else "") + text


def formatf(x, decimals):
    with localcontext() as context:
        context.prec = 400
        d = Decimal(x.numerator) / Decimal(x.denominator)
        return f"{d.quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_EVEN):f}"


# ---- The views the commands should give ----

class View:
    def __init__(self, xmin, ymax, xmax, ymin, zoom):
        self.xmin, self.ymax, self.xmax, self.ymin, self.zoom = xmin, ymax, xmax, ymin, zoom

    def steps(self, height):
        return div(sub(self.xmax, self.xmin), 640), div(sub(self.ymax, self.ymin), height)

    def zoomin(self, x, y, k, height=480):
        xstep, ystep = self.steps(height)
        w, h, d = Fraction(640), Fraction(height), Fraction(2 * k)
        xmin = add(mul(sub(x, div(w, d)), xstep), self.xmin)
        xmax = add(div(mul(w, mul(2, xstep)), d), xmin)
        ymax = sub(self.ymax, mul(sub(y, div(h, d)), ystep))
        ymin = sub(ymax, div(mul(h, mul(2, ystep)), d))
        step = {2: 0.5, 8: 1.5, 16: 2.0}[k]
        corners = (int(x - w / d), int(y - h / d), int(x + w / d), int(y + h / d))
        return View(xmin, ymax, xmax, ymin, self.zoom + step), corners

    def recentre(self, x, y, height=480):
        xstep, ystep = self.steps(height)
        w, h = sub(self.xmax, self.xmin), sub(self.ymax, self.ymin)
        xmin = add(sub(mul(x, xstep), div(w, 2)), self.xmin)
        ymax = sub(self.ymax, sub(mul(y, ystep), div(h, 2)))
        corners = (int(x - Fraction(320)), int(y - Fraction(height, 2)), int(x + Fraction(320)),
                   int(y + Fraction(height, 2)))
        return View(xmin, ymax, add(xmin, w), sub(ymax, h), self.zoom), corners

    def zoomout(self):
        dw = mul(sub(self.xmax, self.xmin), Fraction(1, 2))
        dh = mul(sub(self.ymax, self.ymin), Fraction(1, 2))
        return View(sub(self.xmin, dw), add(dh, self.ymax), add(dw, self.xmax),
                    sub(self.ymin, dh), self.zoom - 0.5)

    def filebytes(self):
        return viewbytes(self.xmin, self.ymax, self.xmax, self.ymin, self.zoom)

    def statusline(self):
        decimals = 1 if self.zoom < 2.0 else 0
        magnification = TWO ** round(2 * (self.zoom - 2.0))  # zoom is a multiple of 0.5 here
        return (f"X-Min: {formatg(self.xmin, 8)}   Y-Min: {formatg(self.ymin, 8)}i   \x7f"
                f"X: {formatg(sub(self.xmax, self.xmin), 8)}   \x7f"
                f"Y: {formatg(sub(self.ymax, self.ymin), 8)}i   "
                f"Zoom: {formatf(magnification, decimals)}X")

    def readout(self, x, y, height=480):
        xstep, ystep = self.steps(height)
        cr = add(mul(x, xstep), self.xmin)
        ci = sub(self.ymax, mul(y, ystep))
        return f"({formatg(cr, 6)} {'-' if ci < 0 else '+'} {formatg(abs(ci), 6)}i)"


DEFAULT = View(Fraction(-1.0), Fraction(1.2), Fraction(2.2), Fraction(-1.2), 2.0)
assert DEFAULT.filebytes().hex() == ("0000000000000080ffbf" "0098999999999999ff3f"
                                     "00d0cccccccccc8c0040" "0098999999999999ffbf" "00000040")


# ---- Reference pictures from the in-memory platform ----

def reference(name, view, mode=2):
    path = os.path.join(WORK, f"{name}.qrg")
    with open(path, "wb") as f:
        f.write(view.filebytes())
    png = os.path.join(WORK, f"ref-{name}-{mode}.png")
    run(os.path.join(BUILD, "viewer_snapshot"), png, mode, path)
    return png


def overlay(picture, name, *operation):
    png = os.path.join(WORK, f"ref-{name}.png")
    args = [os.path.join(BUILD, "viewer_overlay"), picture, png] + [str(a) for a in operation]
    subprocess.run([a.encode("latin-1") for a in args], check=True, capture_output=True)
    return png


class Image:
    """RGB pixels of a PNG or of the X screen, through ImageMagick's PPM."""

    def __init__(self, data):
        self.width, self.height, self.pixels = ppm(data)

    @staticmethod
    def load(path):
        return Image(run("convert", path, "ppm:-").stdout)

    def row(self, y, x=0, n=None):
        n = self.width - x if n is None else n
        start = (y * self.width + x) * 3
        return self.pixels[start:start + n * 3]


def close(a, b):
    return all(abs(p - q) <= 8 for p, q in zip(a, b))


# ---- The X server and the viewer ----

def needtools(*tools):
    for tool in missingtools(*tools):
        fail(f"{tool} is not installed (see tools/debian-packages.txt)")


def startxvfb():
    try:
        processes.append(startserver(os.path.join(WORK, "xvfb.err")))
    except RuntimeError as e:
        fail(str(e))


def prepare():
    """A private X server and a copy of the viewer in a fresh directory: the program's
    directory is where it lives. Returns the copy's path."""
    program = copyviewer(BUILD, os.path.join(WORK, "bin"))
    startxvfb()
    return program


class Session:
    def __init__(self, program, *args, name="quor"):
        self.program = program
        self.out = open(os.path.join(WORK, f"{name}.out"), "w")
        self.err = open(os.path.join(WORK, f"{name}.err"), "w")
        self.process = subprocess.Popen([program, *args], stdin=subprocess.DEVNULL,
                                        stdout=self.out, stderr=self.err, cwd=WORK)
        processes.append(self.process)
        self.window = findwindow(self.process)
        if self.window is None:
            fail("the viewer's window did not appear")
        geometry = run("xdotool", "getwindowgeometry", "--shell", self.window, text=True).stdout
        values = dict(line.split("=") for line in geometry.split())
        self.left, self.top = int(values["X"]), int(values["Y"])
        if (int(values["WIDTH"]), int(values["HEIGHT"])) != (640, 480):
            fail(f"the window is {values['WIDTH']}x{values['HEIGHT']}, not 640x480")
        run("xdotool", "windowfocus", "--sync", self.window)
        self.shotnumber = 0

    def screenshot(self, name):
        self.shotnumber += 1
        path = os.path.join(WORK, f"shot{self.shotnumber:02d}-{name}.png")
        xwd = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True)
        run("convert", "xwd:-", path, input=xwd.stdout)
        return path

    def differences(self, shotpath, refpath, height):
        """Pixels (x, y) of the picture that differ from the reference. At 200 and 350 lines
        the window smooths rows into each other: only pixels whose rows above and below are
        the same colour in the reference are compared there."""
        shot, ref = Image.load(shotpath), Image.load(refpath)
        if (ref.width, ref.height) != (640, height):
            fail(f"{refpath} is {ref.width}x{ref.height}")
        found = []
        for y in range(height):
            screeny = self.top + (y if height == 480 else int((y + 0.5) * 480 / height))
            got, want = shot.row(screeny, self.left, 640), ref.row(y)
            if got == want:
                continue
            above, below = ref.row(max(y - 1, 0)), ref.row(min(y + 1, height - 1))
            for x in range(640):
                i = 3 * x
                if close(got[i:i + 3], want[i:i + 3]):
                    continue
                if height != 480 and (above[i:i + 3] != want[i:i + 3] or
                                      below[i:i + 3] != want[i:i + 3]):
                    continue
                found.append((x, y))
        return found

    def matches(self, shotpath, refpath, height, pointer):
        """The screenshot shows the reference; with the pointer shown, its arrow may cover
        an area of 12x19 pixels of the 640x480 picture."""
        found = self.differences(shotpath, refpath, height)
        if not found:
            return True, ""
        xs, ys = [p[0] for p in found], [p[1] for p in found]
        arrowheight = 20 * height // 480 + 2
        if pointer and max(xs) - min(xs) < 14 and max(ys) - min(ys) < arrowheight:
            return True, ""
        return False, (f"{len(found)} pixels differ, within ({min(xs)}, {min(ys)})-"
                       f"({max(xs)}, {max(ys)}); the first: {found[:5]}")

    def expect(self, name, refpath, height=480, pointer=True, wait=0.0):
        """Waits up to `wait` seconds for the window to show the reference."""
        deadline = time.monotonic() + wait
        while True:
            self.alive(name)
            shot = self.screenshot(name)
            ok, why = self.matches(shot, refpath, height, pointer)
            if ok:
                return
            if time.monotonic() >= deadline:
                fail(f"{name}: the window does not show {os.path.basename(refpath)}: {why}")
            time.sleep(0.4)

    def alive(self, what):
        if self.process.poll() is not None:
            fail(f"the viewer ended with status {self.process.returncode} at: {what}")

    def moveto(self, x, y, height=480):
        run("xdotool", "mousemove", "--sync", self.left + x,
            self.top + (y if height == 480 else int((y + 0.5) * 480 / height)))
        time.sleep(0.15)

    def pointat(self, x, y):
        """moveto without xdotool's --sync, which waits some fifteen seconds for a move when the
        pointer is already there (the viewer puts it in the middle for every picture)."""
        run("xdotool", "mousemove", self.left + x, self.top + y)
        time.sleep(0.2)

    def click(self, x, y, button, modifiers=()):
        """Held for a moment: a click shorter than the program's polling would not be seen."""
        self.moveto(x, y)
        args = ["xdotool"]
        for m in modifiers:
            args += ["keydown", m]
        args += ["mousedown", button, "sleep", "0.15", "mouseup", button]
        for m in reversed(modifiers):
            args += ["keyup", m]
        run(*args)

    def key(self, name):
        run("xdotool", "key", name)

    def saved(self):
        """Presses F2 and returns the bytes of the view it saves in the program's directory,
        once the file is whole."""
        bindir = os.path.dirname(self.program)
        before = set(os.listdir(bindir))
        self.key("F2")
        deadline = time.monotonic() + 30
        while True:
            new = [n for n in set(os.listdir(bindir)) - before if n.endswith(VIEWSUFFIX)]
            if new and os.path.getsize(os.path.join(bindir, new[0])) == VIEWSIZE:
                with open(os.path.join(bindir, new[0]), "rb") as f:
                    return f.read()
            self.alive("F2")
            if time.monotonic() > deadline:
                fail("F2 saved no view")
            time.sleep(0.1)

    def end(self, what="the viewer", seconds=10):
        """Esc; the viewer's status once it has ended (`what` did not end: a failure)."""
        self.key("Escape")
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            fail(f"{what} did not end after Esc")


def cleanup():
    """Ends what a script started and removes its scratch directory."""
    scratch.close()
