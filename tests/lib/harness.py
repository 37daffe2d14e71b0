"""What the window, terminal and program test scripts share: a private Xvfb server, a display
number kept free of servers, the wait for a program's window, xdotool's commands on it and the
close button's request, the pixels of a screenshot converted to PPM, the wait until a program
reads a key, and a script's scratch directory with the processes it started and the place where
a failed test keeps its files. (QUOR's own formats, the palette among them, are in
quorformats.py.)

Tests run in parallel, each with its own scratch directory and its own X server: nothing here
uses a fixed name, display number or port.

A shell script (program/quor_rangefile_messages_test.sh) waits for a key read with
  harness.py keyread PID         status 0 once the process is blocked reading a key, 1 after 20 s
"""
import ctypes
import ctypes.util
import errno
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time


# ---- The X server and the program's window ----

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


# Where X servers and their clients meet: display N's socket is X11DIR/XN, and on Linux first
# the abstract address of that name.
X11DIR = "/tmp/.X11-unix"


def reservedisplay(first=90):
    """A display number no X server listens on, and a socket that keeps it so while it is open:
    the socket holds the number's abstract address, which X clients on Linux try first and which
    Xvfb's own search for a free number (-displayfd) and another test's reservedisplay pass over
    when it is taken. Returns (number, socket). A client asking for the number is refused at
    once; listen() on the socket to answer it instead. Numbers with a socket file are passed
    over too: a server listening there alone, or one that died without removing it."""
    number = first
    while True:
        holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            holder.bind(f"\0{X11DIR}/X{number}".encode())
        except OSError as e:
            holder.close()
            if e.errno != errno.EADDRINUSE:
                raise
        else:
            if not os.path.exists(f"{X11DIR}/X{number}"):
                return number, holder
            holder.close()
        number += 1


SEARCH_SECONDS = 5


def findwindow(process, seconds=90):
    """The id of the process's visible window once there is one; None when the process ends
    first or after `seconds`. `process` is a Popen or a process id. xdotool's waiting search,
    restarted every few seconds: while one search went on, a sanitized viewer under load was
    seen to sit for twenty seconds and more before its window appeared, and to show it at once
    when the search ended; a new search (a new X connection) every quarter second instead made
    Xvfb drop the viewer's own connection now and then, under load."""
    if isinstance(process, int):
        pid, alive = process, lambda: running(process)
    else:
        pid, alive = process.pid, lambda: process.poll() is None
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and alive():
        found = subprocess.run(["timeout", str(SEARCH_SECONDS), "xdotool", "search", "--sync",
                                "--onlyvisible", "--pid", str(pid)],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
    return None


def running(pid):
    """Whether the process (not a child of this one) is still there and no zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def xdotool(*args):
    """xdotool with these arguments (numbers as they are), its output as text; raises
    CalledProcessError when it fails."""
    return subprocess.run(["xdotool", *(str(a) for a in args)], check=True, capture_output=True,
                          text=True).stdout


def focus(window):
    xdotool("windowfocus", "--sync", window)


def key(*names):
    xdotool("key", *names)


def title(window):
    """The window's title as task bars read it (UTF-8)."""
    found = subprocess.run(["xdotool", "getwindowname", window], capture_output=True)
    return found.stdout.decode("utf-8", "replace").rstrip("\n")


def closewindow(window):
    """Asks the window to close as its close button does: the window manager's WM_DELETE_WINDOW
    message, sent with Xlib (xdotool has no way to send it). Raises RuntimeError when the
    display cannot be opened."""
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
        raise RuntimeError("cannot open the X display to close the window")
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def missingtools(*tools):
    """The programs of `tools` that are not installed."""
    return [tool for tool in tools if shutil.which(tool) is None]


# ---- Pixels ----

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


# ---- A program on a pseudo-terminal ----
# A program that throws away the keys already typed before it waits for one can lose a key
# typed a moment too early; tests type only once the program sits in its read of standard input.

READ = "0"  # the read system call's number on x86-64


def mainsyscall(pid):
    """The system call the process's main thread is in and its first argument ("0", "0x0":
    reading standard input), ["running"] when it is in none, None when the kernel does not say."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            return f.read().split()[:2]
    except OSError:
        return None


def waitforkeyread(pid, seconds=20):
    """True once the process's main thread is blocked in read() on file descriptor 0; False
    after `seconds`. Where the kernel does not say, a pause stands in for the check."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        call = mainsyscall(pid)
        if call is None:
            time.sleep(0.5)
            return True
        if call == [READ, "0x0"]:
            return True
        time.sleep(0.02)
    return False


# ---- A script's scratch directory and processes ----

class Scratch:
    """A test script's scratch directory (in $TMPDIR, named after the test), the processes it
    started and the failures of the checks after which it goes on; close() ends the processes
    and removes the directory. The programs the script starts keep their caches (the graphics
    driver's compiled shaders) in it too, not in the home directory."""

    def __init__(self, test):
        self.test = test
        self.dir = tempfile.mkdtemp(prefix=f"{test}-")
        self.processes = []
        self.failures = []
        os.environ["XDG_CACHE_HOME"] = self.path("cache")

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def started(self, process):
        """The process, ended at close() if it is still running."""
        self.processes.append(process)
        return process

    def fail(self, message):
        print(f"FAIL: {message}", file=sys.stderr)
        self.failures.append(message)

    def keep(self, build, suffixes=None):
        """Copies the scratch directory's files (those ending in one of `suffixes`, at its top;
        all of them, with their directories, by default) to the test's kept files in the build
        and returns that directory."""
        kept = keptdir(build, self.test)
        for folder, _, names in os.walk(self.dir):
            for name in names:
                path = os.path.join(folder, name)
                if suffixes is not None and (folder != self.dir or not name.endswith(suffixes)):
                    continue
                if not os.path.isfile(path) or os.path.islink(path):
                    continue  # sockets and FIFOs of the programs run
                target = os.path.join(kept, os.path.relpath(path, self.dir))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy(path, target)
        return kept

    def close(self):
        stopall(self.processes)
        shutil.rmtree(self.dir, ignore_errors=True)


def keptdir(build, test):
    """Where a failed test keeps its screenshots and files, emptied first: a directory of the
    test's own under the build's Testing/, ctest's output directory and the one part of the
    build tree that is the tests' to write."""
    kept = os.path.join(build, "Testing", "shots", test)
    shutil.rmtree(kept, ignore_errors=True)
    os.makedirs(kept)
    return kept


def stopall(processes):
    """Ends, last first, those of the processes still running: SIGTERM, so that an X server
    removes its socket and lock files from the shared X directories, then SIGKILL if it
    lingers."""
    for p in reversed(processes):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def copyviewer(build, directory):
    """A copy of the built viewer in `directory` (the program's directory is where it lives,
    and where it saves), with SDL's sound on its silent driver; returns the copy's path."""
    os.makedirs(directory, exist_ok=True)
    program = os.path.join(directory, "quor")
    shutil.copy(os.path.join(build, "quor"), program)
    os.environ["SDL_AUDIODRIVER"] = "dummy"
    return program


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "keyread":
        sys.exit("usage: harness.py keyread PID")
    sys.exit(0 if waitforkeyread(int(sys.argv[2])) else 1)
