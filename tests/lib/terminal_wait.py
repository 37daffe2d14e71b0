"""Waiting until a program started on a pseudo-terminal is blocked reading a key from it
(`terminal_wait.py PID` from a shell: status 0 once it is, 1 after 20 seconds).

A program that throws away the keys already typed before it waits for one can lose a key typed
a moment too early; tests type only once the program sits in its read of standard input.
"""
import time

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


if __name__ == "__main__":
    import sys
    sys.exit(0 if waitforkeyread(int(sys.argv[1])) else 1)
