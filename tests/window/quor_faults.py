#!/usr/bin/env python3
"""Faults from outside the viewer, with the real program in a window under Xvfb and its text
side on a pseudo-terminal, in groups that ctest runs as tests of their own
(quor_faults_GROUP_test):

- endings: the window closed, SIGTERM and SIGHUP, each while a picture is drawn, during the
  3-second pause after a view command and while a finished picture waits (just after an F2):
  closing ends the program with 0 and the goodbye banner, a signal ends it by that signal;
  either way at once, the terminal's modes as they were before (`stty -g`), nothing on
  standard error, and no half-written range file; and the window closed with the keyboard
  buffer full;
- filesize: a file-size limit while saving: the save is refused, the program goes on, Esc ends
  it with 0;
- afterprompt: after the not-found prompt, the terminal in its own modes while the window is
  up: stopped or killed with SIGKILL then, the viewer leaves it as it was;
- sound: no sound device, or one that cannot be opened, or a home the sound library cannot
  write to: the bell is silent, nothing is printed;
- deaddisplay: a display that does not answer: the VGA message, status 2 and one line naming
  the display;
- lostdisplay: the X connection lost (the server killed, the window killed): status 2 at once,
  one line naming the display, the terminal's modes as before;
- hugewindow: the window made 16000 and 32000 pixels square and back: memory bounded and given
  back;
- closeddescriptors: standard input, output or error closed, started without HOME by a user
  who cannot write the program's directory (so that it looks for a per-user directory for its
  views): the closed descriptor holds /dev/null, the window shows, Esc ends it with 0.

  quor_faults.py BUILD_DIR [GROUP...]     (every group when none is named)
"""
import contextlib
import ctypes
import os
import resource
import shutil
import signal
import subprocess
import sys
import threading
import time

import harness
from harness import mainsyscall, waitforkeyread
from quorformats import VIEWSIZE, VIEWSUFFIX, viewbytes

BUILD = os.path.abspath(sys.argv[1])
NAMED = sys.argv[2:]
scratch = harness.Scratch(f"quor_faults_{NAMED[0]}_test" if len(NAMED) == 1 else "quor_faults_test")
WORK = scratch.dir
PROGDIR = os.path.join(WORK, "prog")
TICKS = os.sysconf("SC_CLK_TCK")

processes, failures, fail = scratch.processes, scratch.failures, scratch.fail


def startxvfb():
    try:
        processes.append(harness.startxvfb(os.path.join(WORK, "xvfb.err")))
    except RuntimeError as e:
        sys.exit(f"FAIL: {e}")


def stty(fd):
    return subprocess.run(["stty", "-g"], stdin=fd, capture_output=True, text=True).stdout.strip()


class Viewer:
    """quor with its standard input and output on a pseudo-terminal in its usual cooked modes."""

    def __init__(self, name, *args, env=None, limit=None):
        self.name = name
        self.master, self.slave = os.openpty()
        subprocess.run(["stty", "sane"], stdin=self.slave, check=True)
        self.before = stty(self.slave)
        self.output = b""
        self.errpath = os.path.join(WORK, f"{name}.err")
        environment = dict(os.environ, **(env or {}))
        environment = {k: v for k, v in environment.items() if v is not None}

        def limits():
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        self.process = subprocess.Popen([os.path.join(PROGDIR, "quor"), *args], stdin=self.slave,
                                        stdout=self.slave, stderr=open(self.errpath, "w"),
                                        cwd=WORK, env=environment, preexec_fn=limits)
        processes.append(self.process)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.window = None
        self.during = self.before  # the terminal's modes when the fault comes

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.output += data

    def type(self, data):
        os.write(self.master, data)

    def findwindow(self):
        self.window = harness.findwindow(self.process)
        if self.window is None:
            status = self.process.poll()
            call = " ".join(mainsyscall(self.process.pid) or ["unknown"])
            state = (f"still running, in system call {call}" if status is None
                     else f"ended with status {status}")
            raise RuntimeError(f"{self.name}: the window did not appear ({state}; standard error:"
                               f" {self.stderr()[-2000:]!r}; terminal output: "
                               f"{self.output[-300:]!r})")

    def rss(self):
        """The resident memory in MB."""
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        raise RuntimeError(f"{self.name}: no VmRSS")

    def stat(self):
        """The fields of /proc/PID/stat after the command name (state first); None once gone."""
        try:
            with open(f"/proc/{self.process.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()
        except OSError:
            return None

    def cpu(self):
        fields = self.stat()
        if fields is None:
            raise RuntimeError(f"{self.name}: the viewer ended: {self.stderr()[-2000:]!r}")
        return (int(fields[11]) + int(fields[12])) / TICKS

    def share(self, seconds=0.5):
        """The processor time the viewer used in the next moment, as a share of one core."""
        start = self.cpu()
        time.sleep(seconds)
        return (self.cpu() - start) / seconds

    def waitdrawing(self):
        # A resting viewer uses under 0.15 of a core; a drawing one all it is given, which on a
        # machine busy with builds can be well under one core.
        for _ in range(60):
            if self.share(0.5) > 0.3:
                return
        raise RuntimeError(f"{self.name}: the viewer does not seem to draw")

    def waitidle(self):
        """Until the picture is complete: the waiting viewer rests between its passes."""
        deadline = time.time() + 90
        while time.time() < deadline:
            if self.share(0.5) < 0.15:
                return
        raise RuntimeError(f"{self.name}: the picture never completed")

    def key(self, name):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], check=True)
        subprocess.run(["xdotool", "key", name], check=True)

    def close(self):
        harness.closewindow(self.window)

    def mainthreadended(self):
        fields = self.stat()
        return fields is None or fields[0] in ("Z", "X")

    def end(self, timeout, since=None):
        """Waits for the end; the status and the seconds until the program's main thread had
        ended, counted from `since` (a time.monotonic() reading; by default now) (None for both
        when it did not end within `timeout`). The process itself may be
        reaped well after that: the last of its threads to exit frees its memory, and when that
        is a library's lowest-priority thread (the graphics driver's shader cache) a busy
        machine can starve it for a second or more."""
        start = time.monotonic() if since is None else since
        took = None
        while took is None and time.monotonic() - start < timeout:
            if self.mainthreadended():
                took = time.monotonic() - start
            else:
                time.sleep(0.01)
        try:
            status = self.process.wait(timeout=60) if took is not None else None
        except subprocess.TimeoutExpired:
            status = None
        if status is None:
            self.process.kill()
            self.process.wait()
        self.after = stty(self.slave)
        os.close(self.slave)
        self.reader.join(timeout=2)
        os.close(self.master)
        return status, took

    def stderr(self):
        with open(self.errpath, errors="replace") as f:
            return f.read()


def savedfiles():
    names = sorted(n for n in os.listdir(PROGDIR) if n.upper().startswith("QUOR") and
                   n.upper().endswith(VIEWSUFFIX))
    return {n: os.path.getsize(os.path.join(PROGDIR, n)) for n in names}


def check(viewer, what, status, took, want, within):
    if status is None:
        fail(f"{what}: the viewer did not end")
        return
    if status != want:
        fail(f"{what}: status {status}, expected {want}")
    if took > within:
        fail(f"{what}: took {took:.1f} s to end")
    if viewer.after != viewer.before:
        fail(f"{what}: the terminal's modes changed:\n  before {viewer.before}\n  after  "
             f"{viewer.after}")
    errors = viewer.stderr()
    if errors:
        fail(f"{what}: standard error got:\n{errors}")
    half = {n: s for n, s in savedfiles().items() if s != VIEWSIZE}
    if half:
        fail(f"{what}: half-written range files remain: {half}")
    if want == 0 and b"Thanks for using" not in viewer.output:
        fail(f"{what}: no goodbye banner on the terminal: {viewer.output[-300:]!r}")
    modes = "raw, then as before" if viewer.during != viewer.before else "as before"
    print(f"  {what}: status {status} after {took:.1f} s, terminal {modes}, "
          f"{len(savedfiles())} complete range file(s)")


def clearsaved():
    for name in savedfiles():
        os.remove(os.path.join(PROGDIR, name))


# The three moments. Drawing: a view about the cusp at the deepest limit, many seconds of work;
# the pause and the wait: after a start without the named file, which has put the terminal into
# raw mode for its wait for a key.
def drawing(name):
    v = Viewer(name, "SLOW")
    v.findwindow()
    v.waitdrawing()
    v.key("F2")
    time.sleep(0.3)
    return v


def startwithoutfile(name):
    """Started with a name that finds no file: the message, and a wait for a key in raw mode."""
    v = Viewer(name, "NOSUCH")
    deadline = time.time() + 20
    while b"Could not find 'NOSUCH'" not in v.output or stty(v.slave) == v.before:
        if time.time() > deadline:
            raise RuntimeError(f"{name}: no message and no raw mode: {v.output!r}")
        time.sleep(0.05)
    if not waitforkeyread(v.process.pid):
        raise RuntimeError(f"{name}: the viewer never waited for a key")
    v.type(b"k")
    v.findwindow()
    return v


def pause(name):
    v = startwithoutfile(name)
    v.waitidle()
    v.key("F2")
    v.key("F10")
    time.sleep(1.0)
    return v


def waiting(name):
    v = startwithoutfile(name)
    v.waitidle()
    v.key("F2")
    time.sleep(0.3)
    return v


def endings():
    moments = (("drawing", drawing, 2.0), ("the pause", pause, 4.0), ("waiting", waiting, 2.0))
    print("window closed, SIGTERM, SIGHUP:")
    for moment, start, within in moments:
        for how in ("close", "SIGTERM", "SIGHUP"):
            what = f"{how} while {moment}" if moment != "the pause" else f"{how} during the pause"
            clearsaved()
            try:
                v = start(f"{how}-{moment.replace(' ', '')}")
                v.during = stty(v.slave)
                if how == "close":
                    v.close()
                    status, took = v.end(10)
                    check(v, what, status, took, 0, within)
                else:
                    signal = 15 if how == "SIGTERM" else 1
                    v.process.send_signal(signal)
                    status, took = v.end(10)
                    check(v, what, status, took, -signal, 1.0)
            except (RuntimeError, subprocess.CalledProcessError) as e:
                fail(f"{what}: {e}")

    print("the window closed with the keyboard buffer full:")
    clearsaved()
    try:
        v = pause("close-fullbuffer")
        v.during = stty(v.slave)
        subprocess.run(["xdotool", "type", "--delay", "20", "x" * 20], check=True)
        v.close()
        status, took = v.end(10)
        check(v, "close after 20 keys during the pause", status, took, 0, 5.0)
    except (RuntimeError, subprocess.CalledProcessError) as e:
        fail(f"close with a full buffer: {e}")


def filesize():
    print("a file-size limit while saving:")
    clearsaved()
    try:
        v = Viewer("filesize", limit=20, env={"MESA_SHADER_CACHE_DISABLE": "true"})
        v.findwindow()
        v.waitidle()
        v.key("F2")
        time.sleep(1.0)
        if v.process.poll() is not None:
            fail(f"the viewer ended on a failed save: status {v.process.returncode}")
        else:
            v.key("Escape")
            status, took = v.end(10)
            check(v, "F2 past the file-size limit, then Esc", status, took, 0, 2.0)
            if savedfiles():
                fail(f"a refused save left {savedfiles()}")
    except (RuntimeError, subprocess.CalledProcessError) as e:
        fail(f"file-size limit: {e}")


def sound():
    print("no sound device:")
    # A home the sound library cannot write its settings to (/proc, even for root) makes it
    # complain as it starts.
    for driver, home in ((None, None), ("dummy", None), ("nosuchdriver", None), ("alsa", None),
                         ("pulseaudio", None), (None, "/proc"), ("pulseaudio", "/proc")):
        what = f"SDL_AUDIODRIVER={driver}" if driver else "the default sound driver"
        if home:
            what += f", HOME={home}"
        try:
            env = {"SDL_AUDIODRIVER": driver, **({"HOME": home} if home else {})}
            v = Viewer(f"audio-{driver}-{bool(home)}", env=env)
            v.findwindow()
            v.waitidle()  # the bell has rung
            v.key("Escape")
            status, took = v.end(10)
            check(v, f"{what}, a picture with its bell, Esc", status, took, 0, 2.0)
        except (RuntimeError, subprocess.CalledProcessError) as e:
            fail(f"{what}: {e}")


def deaddisplay():
    print("a display that does not answer:")
    number, holder = harness.reservedisplay()
    try:
        v = Viewer("deaddisplay", env={"DISPLAY": f":{number}"})
        status, took = v.end(20)
    finally:
        holder.close()
    want = f"QUOR: cannot open the display :{number}\n"
    if status != 2 or b"Graphics error: Graphics hardware not detected" not in v.output:
        fail(f"DISPLAY=:{number} with no server: status {status}, output {v.output!r}")
    elif v.stderr() != want:
        fail(f"DISPLAY=:{number} with no server: standard error got {v.stderr()!r}, "
             f"expected {want!r}")
    else:
        print(f"  DISPLAY=:{number} with no server: the VGA message, status 2 after "
              f"{took:.1f} s of asking, and one line naming the display")


def afterprompt():
    """After the key that ends the not-found prompt the terminal has its own modes back for the
    whole graphics session: stopped (as by Ctrl+Z, which the program leaves to its default) or
    killed with SIGKILL while the window is up, the viewer leaves a terminal as it was."""
    print("the terminal after the prompt, while the window is up:")
    for how in ("SIGSTOP", "SIGKILL"):
        clearsaved()
        try:
            v = startwithoutfile(f"prompt-{how}")
            v.waitidle()
            v.during = stty(v.slave)
            if v.during != v.before:
                fail(f"{how}: the terminal is not in its own modes during graphics:\n  before "
                     f"{v.before}\n  during {v.during}")
            if how == "SIGSTOP":
                v.process.send_signal(signal.SIGSTOP)
                deadline = time.time() + 10
                while (v.stat() or ["?"])[0] != "T" and time.time() < deadline:
                    time.sleep(0.05)
                stopped = stty(v.slave)
                v.process.send_signal(signal.SIGCONT)
                if stopped != v.before:
                    fail(f"stopped: the terminal's modes are {stopped}, not {v.before}")
                v.key("Escape")
                status, took = v.end(10)
                check(v, "stopped and continued after the prompt, then Esc", status, took, 0, 2.0)
            else:
                v.process.kill()
                status, took = v.end(10)
                check(v, "SIGKILL after the prompt", status, took, -9, 1.0)
        except (RuntimeError, subprocess.CalledProcessError) as e:
            fail(f"{how} after the prompt: {e}")


@contextlib.contextmanager
def privatex(name, size="1024x768"):
    """A private X server, this process's DISPLAY while it lasts (a test may kill it)."""
    shared = os.environ["DISPLAY"]
    server = harness.startxvfb(os.path.join(WORK, f"{name}-xvfb.err"), size)
    processes.append(server)
    try:
        yield server
    finally:
        harness.stopall([server])
        os.environ["DISPLAY"] = shared


def lostdisplay():
    """The X connection lost while drawing, in the pause and while waiting: the X server killed
    (a private one), and the window killed by another client. The program ends at once with
    status 2, one line naming the display, and the terminal as it was."""
    print("the X connection lost:")
    moments = (("drawing", drawing), ("the pause", pause), ("waiting", waiting))
    for how in ("server killed", "window killed"):
        for moment, start in moments:
            what = f"{how} while {moment}" if moment != "the pause" else f"{how} in the pause"
            clearsaved()
            own = how == "server killed"
            try:
                with privatex("lost") if own else contextlib.nullcontext() as server:
                    display = os.environ["DISPLAY"]
                    v = start(f"lost-{how.split()[0]}-{moment.replace(' ', '')}")
                    v.during = stty(v.slave)
                    killed = time.monotonic()
                    if own:
                        server.terminate()
                    else:
                        subprocess.run(["xdotool", "windowkill", v.window], check=True)
                    status, took = v.end(10, since=killed)
            except (RuntimeError, subprocess.CalledProcessError) as e:
                fail(f"{what}: {e}")
                continue
            if status is None:
                fail(f"{what}: the viewer did not end")
                continue
            problems = []
            if status != 2:
                problems.append(f"status {status}, expected 2")
            if took > 1.0:
                problems.append(f"took {took:.2f} s to end")
            if v.after != v.before:
                problems.append(f"the terminal's modes changed: {v.before} -> {v.after}")
            want = f"QUOR: lost the connection to the display {display}\n"
            if v.stderr() != want:
                problems.append(f"standard error got {v.stderr()!r}, expected {want!r}")
            for problem in problems:
                fail(f"{what}: {problem}")
            if not problems:
                print(f"  {what}: status 2 after {took:.2f} s, one line naming {display},"
                      f" terminal as before")


def hugewindow():
    """The window made far larger than the screen and back, on a 3840x2160 screen: the memory
    stays within a fixed bound above what the viewer used before, and is given back."""
    print("a huge window:")
    try:
        with privatex("huge", "3840x2160"):
            # AddressSanitizer would hold freed memory back for a while to catch late uses.
            asan = os.environ.get("ASAN_OPTIONS", "")
            v = Viewer("huge", env={"ASAN_OPTIONS": f"{asan}:quarantine_size_mb=0".lstrip(":")})
            v.findwindow()
            v.waitidle()
            before = v.rss()
            figures = [f"before {before:.0f} MB"]
            for size in (16000, 32000):
                for w, h, bound, what in ((size, size, 200, f"at {size}x{size}"),
                                          (640, 480, 40, "back at 640x480")):
                    subprocess.run(["xdotool", "windowsize", v.window, str(w), str(h)],
                                   check=True)
                    # Measured once the viewer has drawn at the new size and rests again: on a
                    # busy machine, or under a sanitizer, that can take far longer than usual.
                    time.sleep(0.5)
                    v.waitidle()
                    now = v.rss()
                    # On a busy machine a starved drawing can look like rest: measure again
                    # until the bound holds or the viewer has surely finished.
                    deadline = time.time() + 60
                    while now > before + bound and time.time() < deadline:
                        time.sleep(2)
                        v.waitidle()
                        now = v.rss()
                    figures.append(f"{what} {now:.0f} MB")
                    if now > before + bound:
                        fail(f"the window {what}: {now:.0f} MB resident, more than {bound} MB "
                             f"above the {before:.0f} MB before")
            print(f"  resident memory: {', '.join(figures)}")
            if v.process.poll() is not None:
                fail(f"the viewer ended with status {v.process.returncode} after the resizes")
                return
            v.key("Escape")
            status, took = v.end(10)
            check(v, "Esc after the resizes", status, took, 0, 2.0)
    except (RuntimeError, subprocess.CalledProcessError) as e:
        fail(f"a huge window: {e}")


# Capabilities by which root passes over a file's permissions (linux/capability.h), and the
# prctl that takes one from those the programs a process starts can have; the C library is
# loaded here, not in a child just forked.
CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, PR_CAPBSET_DROP = 1, 2, 24
LIBC = ctypes.CDLL(None, use_errno=True)


def unprivileged():
    """In a child about to start a program: as root, takes away the capabilities that pass over
    permissions, so that a directory of mode 0555 is as unwritable to the program as to any
    user. (A switch to another user, nobody, would need every directory above the program to be
    open to all, which the scratch directory's place in $TMPDIR need not be.)"""
    if os.geteuid() != 0:
        return
    for capability in (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH):
        if LIBC.prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_CAPBSET_DROP)")


def closeddescriptors():
    """The viewer with descriptor 0, 1 or 2 closed. Run without HOME from a directory it cannot
    write (root without the capabilities that would let it), it looks for a per-user directory
    and may warn on standard error that it has nowhere to save views: with descriptor 2 closed
    such a warning once went into the X connection, which had taken its number, and the window
    never showed."""
    print("a standard descriptor closed:")
    home = os.path.join(WORK, "closed")
    os.mkdir(home)
    try:
        shutil.copy(os.path.join(BUILD, "quor"), home)
        os.chmod(home, 0o555)
        environment = {k: v for k, v in os.environ.items() if k != "HOME"}
        for fd in (0, 1, 2):
            what = ("standard input", "standard output", "standard error")[fd] + " closed"

            def start(fd=fd):
                os.close(fd)
                unprivileged()

            output = os.path.join(WORK, f"closed-{fd}.out")
            with open(output, "wb") as out:
                process = subprocess.Popen([os.path.join(home, "quor")], stdin=subprocess.DEVNULL,
                                           stdout=out, stderr=out, cwd="/", env=environment,
                                           preexec_fn=start)
            processes.append(process)
            window = harness.findwindow(process, seconds=60)
            if window is None:
                process.kill()
                held = os.readlink(f"/proc/{process.pid}/fd/{fd}") if process.poll() is None \
                    else "nothing: the viewer ended"
                fail(f"{what}: no window; descriptor {fd} holds {held}")
                process.wait()
                continue
            held = os.readlink(f"/proc/{process.pid}/fd/{fd}")
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
            subprocess.run(["xdotool", "key", "Escape"], check=True)
            try:
                status = process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                status = process.wait()
            with open(output, "rb") as f:
                printed = f.read()
            problems = []
            if held != "/dev/null":
                problems.append(f"descriptor {fd} holds {held}")
            if status != 0:
                problems.append(f"status {status} after Esc")
            if fd != 1 and b"Thanks for using" not in printed:
                problems.append(f"no goodbye banner: {printed[-300:]!r}")
            for problem in problems:
                fail(f"{what}: {problem}")
            if not problems:
                print(f"  {what}: /dev/null in its place, the window shown, status 0 after Esc")
    finally:
        os.chmod(home, 0o755)


GROUPS = {"endings": endings, "filesize": filesize, "afterprompt": afterprompt, "sound": sound,
          "deaddisplay": deaddisplay, "lostdisplay": lostdisplay, "hugewindow": hugewindow,
          "closeddescriptors": closeddescriptors}


def main():
    unknown = [name for name in NAMED if name not in GROUPS]
    if unknown:
        sys.exit(f"FAIL: no group {' '.join(unknown)}; the groups: {' '.join(GROUPS)}")
    for tool in harness.missingtools("Xvfb", "xdotool", "stty"):
        sys.exit(f"FAIL: {tool} is not installed (see tools/debian-packages.txt)")
    os.makedirs(PROGDIR)
    shutil.copy(os.path.join(BUILD, "quor"), PROGDIR)
    # About the cusp at the deepest limit, where no orbit escapes or repeats within the limit:
    # some ten seconds of drawing on two cores.
    with open(os.path.join(PROGDIR, "SLOW.QRG"), "wb") as f:
        f.write(viewbytes(-0.25 - 1e-12, 0.75e-12, -0.25 + 1e-12, -0.75e-12, 45.0))
    os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
    startxvfb()
    for name in NAMED or GROUPS:
        GROUPS[name]()
    if failures:
        sys.exit(1)
    print(f"viewer faults test passed: {' '.join(NAMED or GROUPS)}")


try:
    main()
finally:
    scratch.close()
