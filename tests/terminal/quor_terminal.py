#!/usr/bin/env python3
"""The viewer's text side on a pseudo-terminal, with no window to open:

- a signal while the message of a missing range file waits for a key (the terminal raw): every
  signal that ends a process ends the viewer by that signal, and the terminal has its modes back;
- a name in that message is shown as its bytes as typed (UTF-8), with what a terminal would act
  on made visible: control characters, C1 controls, characters that turn text around, and bytes
  that are no UTF-8;
- the help switches with DISPLAY naming a server that is not there: the help, status 1, and
  nothing on standard error (no display is asked for);
- a video driver asked for that cannot start: its own error, not the display's name;
- a VIEW not among the views directory's names, tried as typed from the working directory (a
  name with a space, a relative path, shell completion's "./"), on a terminal.

  quor_terminal.py BUILD_DIR
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import termios
import time

from harness import Scratch, reservedisplay, waitforkeyread

BUILD = os.path.abspath(sys.argv[1])
scratch = Scratch("quor_terminal_test")
WORK = scratch.dir
QUOR = os.path.join(WORK, "quor")
failures, fail = scratch.failures, scratch.fail


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["SDL_AUDIODRIVER"] = "dummy"
    env.update(extra)
    return env


class OnTerminal:
    """quor with its standard input and output on a pseudo-terminal in its usual modes."""

    def __init__(self, *args, stdin=None):
        self.master, self.slave = os.openpty()
        subprocess.run(["stty", "sane"], stdin=self.slave, check=True)
        self.before = termios.tcgetattr(self.slave)
        self.output = b""
        self.process = subprocess.Popen([QUOR, *args], stdin=stdin or self.slave,
                                        stdout=self.slave, stderr=subprocess.PIPE, cwd=WORK,
                                        env=environment(), start_new_session=True)

    def pump(self, seconds):
        """Takes in what the program wrote, until nothing more comes for `seconds`."""
        while select.select([self.master], [], [], seconds)[0]:
            data = os.read(self.master, 4096)
            if not data:
                return
            self.output += data

    def waitfor(self, text, seconds=20):
        deadline = time.monotonic() + seconds
        while text not in self.output and time.monotonic() < deadline:
            if self.process.poll() is not None:
                self.pump(0.2)
                break
            self.pump(0.05)
        return text in self.output

    def end(self, seconds=20):
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        self.pump(0.1)
        return self.process.returncode

    def close(self):
        for fd in (self.master, self.slave):
            os.close(fd)


# Every signal whose default action ends a process and that a program may catch, but those the
# viewer was already seen to handle (INT, TERM, HUP, QUIT, PIPE, ABRT, SEGV, BUS, ILL).
SIGNALS = [signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF,
           signal.SIGXCPU, signal.SIGXFSZ, signal.SIGTRAP, signal.SIGSYS, signal.SIGSTKFLT,
           signal.SIGIO, signal.SIGPWR, signal.SIGRTMIN, signal.SIGRTMIN + 7, signal.SIGRTMAX]


def signals():
    print("a signal at the prompt of a missing range file:")
    for number in SIGNALS:
        name = signal.Signals(number).name if number in signal.Signals._value2member_map_ \
            else f"SIGRTMIN+{number - signal.SIGRTMIN}"
        t = OnTerminal("/nonexistent")
        try:
            if not t.waitfor(b"Zoom  = 1X") or not waitforkeyread(t.process.pid):
                fail(f"{name}: the prompt did not come: {t.output!r}")
                continue
            raw = not termios.tcgetattr(t.slave)[3] & termios.ICANON
            t.process.send_signal(number)
            status = t.end()
            back = termios.tcgetattr(t.slave) == t.before
            print(f"  {name}: terminal {'raw' if raw else 'NOT RAW'} at the prompt, ended by "
                  f"{'the signal' if status == -number else f'status {status}'}, modes "
                  f"{'back' if back else 'LEFT CHANGED'}")
            if not raw or status != -number or not back:
                fail(f"{name} at the prompt")
        finally:
            if t.process.poll() is None:
                t.process.kill()
                t.process.wait()
            t.close()


# A name as typed, and the text the message shows for it between its quotes.
NAMES = [
    (b"caf\xc3\xa9", b"caf\xc3\xa9"),
    (b"\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8c\x80", b"\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8c\x80"),
    (b"esc\x1b[31m del\x7f", b"esc^[[31m del^?"),
    (b"csi\xc2\x9b31m nel\xc2\x85", b"csi\\u009B31m nel\\u0085"),
    (b"\xe2\x80\xaetxt.exe", b"\\u202Etxt.exe"),
    (b"latin-1 caf\xe9, lone \x9b", b"latin-1 caf\\xE9, lone \\x9B"),
]


def names():
    print("names in the message of a missing range file, on a terminal:")
    for typed, shown in NAMES:
        t = OnTerminal(typed, stdin=subprocess.DEVNULL)
        status = t.end()
        lines = t.output.replace(b"\r", b"").split(b"\n")
        line = next((n for n in lines if n.startswith(b"File error")), t.output)
        want = b"File error: Could not find '" + shown + b"'"
        print(f"  {typed!r}: {line.decode('utf-8', 'backslashreplace')}")
        if status != 2 or line != want:
            fail(f"name {typed!r}: status {status}, line {line!r}, expected {want!r}")
        t.close()


def helpwithoutdisplay(display):
    print("help switches with DISPLAY naming a server that is not there:")
    for switch in ("/?", "-?", "/h", "-H", "?"):
        start = time.monotonic()
        run = subprocess.run([QUOR, switch], capture_output=True, cwd=WORK, timeout=20,
                             env=environment(DISPLAY=display))
        took = time.monotonic() - start
        print(f"  {switch}: status {run.returncode} after {took:.2f} s, "
              f"standard error {run.stderr!r}")
        # A display asked for would have said it cannot be opened, after a second of asking.
        if run.returncode != 1 or b"Key/Mouse Operation" not in run.stdout or run.stderr:
            fail(f"help {switch} with DISPLAY={display}")


def drivers(display):
    print("a video driver that cannot start:")
    cases = [({"SDL_VIDEODRIVER": "wayland", "DISPLAY": display},
              "QUOR: cannot start the video driver wayland: wayland not available\n"),
             ({"SDL_VIDEODRIVER": "nosuchdriver"},
              "QUOR: cannot start the video driver nosuchdriver: nosuchdriver not available\n"),
             ({"DISPLAY": display}, f"QUOR: cannot open the display {display}\n")]
    for extra, want in cases:
        run = subprocess.run([QUOR], capture_output=True, text=True, cwd=WORK, timeout=20,
                             stdin=subprocess.DEVNULL, env=environment(**extra))
        print(f"  {extra}: status {run.returncode}, {run.stderr!r}")
        if run.returncode != 2 or run.stderr != want:
            fail(f"{extra}: status {run.returncode}, standard error {run.stderr!r}, "
                 f"expected {want!r}")


# The name typed, and whether the view is found from the working directory (WORK/start).
TYPED = [
    ("seahorse valley.QRG", True),
    ("./views/deep.QRG", True),
    ("views/deep.QRG", True),
    ("../start/views/deep.QRG", True),
    ("seahorse valley", False),  # .QRG is added only in the views directory
    ("views/missing.QRG", False),
]


def typednames():
    print("a VIEW tried as typed from the working directory, on a terminal:")
    start = os.path.join(WORK, "start")
    os.makedirs(os.path.join(start, "views"), exist_ok=True)
    view = (b"\0" * 7 + b"\x80\xff\xbf" + b"\0\x98" + b"\x99" * 6 + b"\xff\x3f"
            + b"\0\xd0" + b"\xcc" * 5 + b"\x8c\x00\x40" + b"\0\x98" + b"\x99" * 6
            + b"\xff\xbf" + b"\0\0\0\x40")
    for name in ("seahorse valley.QRG", "views/deep.QRG"):
        with open(os.path.join(start, name), "wb") as f:
            f.write(view)
    for typed, found in TYPED:
        master, slave = os.openpty()
        process = subprocess.Popen([QUOR, typed], stdin=subprocess.DEVNULL, stdout=slave,
                                   stderr=subprocess.PIPE, cwd=start, env=environment(),
                                   start_new_session=True)
        output = b""
        try:
            status = process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            status = process.wait()
        while select.select([master], [], [], 0.2)[0]:
            data = os.read(master, 4096)
            if not data:
                break
            output += data
        os.close(master)
        os.close(slave)
        missing = b"Could not find '" + typed.encode() + b"'" in output
        print(f"  {typed!r}: status {status}, {'not found' if missing else 'found'}")
        # Without a display the view is loaded and then the VGA message ends the program.
        if status != 2 or missing == found or b"Graphics error" not in output:
            fail(f"{typed!r}: status {status}, output {output!r}")


def main():
    shutil.copy(os.path.join(BUILD, "quor"), QUOR)
    signals()
    names()
    number, holder = reservedisplay()  # a display with no server, none starting there meanwhile
    try:
        helpwithoutdisplay(f":{number}")
        drivers(f":{number}")
    finally:
        holder.close()
    typednames()
    if failures:
        sys.exit(1)
    print("viewer terminal test passed")


try:
    main()
finally:
    scratch.close()
