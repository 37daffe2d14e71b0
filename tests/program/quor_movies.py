#!/usr/bin/env python3
"""Zoom movies from quor-render, as users make them:

- 12 frames at 320x240 from the built-in view into a deep view: the last frame is the picture of
  the view itself, frame 0 has the built-in view's width, the sides shrink by one factor (read
  from the frames' view chunks, exactly), every frame is centred on the view;
- a progress bar over frames on a terminal only;
- bad input: status 2, a message, nothing written;
- the y4m stream: every pixel the palette's Y'CbCr of the PNG frame's colour, and ffmpeg makes an
  MP4 of 12 frames at 320x240 from it;
- SIGINT during 200 frames leaves only whole frames, and --resume completes the set, keeping
  the frames there;
- two frame ranges run by GNU parallel with 2 jobs give the single run's bytes;
- VIEW found as the viewer finds it (a saved view's number, a name without .QRG, the directory
  of saved views before the working directory), and --fit at 1920x1080: the chunk's view has
  the picture's shape, about the same centre, and the picture without --fit is as before;
- (slurm) a 3-task Slurm array of tools/slurm-frames.sh on a one-node cluster started here,
  with its own munge key and ports found free, gives the single run's bytes; every daemon
  started is stopped.

  quor_movies.py BUILD_DIR SOURCE_DIR [slurm]
"""
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from fractions import Fraction

from harness import Scratch
from quorformats import fromview, viewname

BUILD = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
SLURM = len(sys.argv) > 3 and sys.argv[3] == "slurm"
RENDER = os.path.join(BUILD, "quor-render")
scratch = Scratch("quor_movies_slurm_test" if SLURM else "quor_movies_test")
WORK = scratch.dir
failures = scratch.failures

# The palette's Y'CbCr (BT.601, studio range), as the manual page states them.
YCBCR = [(16, 128, 128), (33, 203, 116), (102, 79, 65), (118, 153, 53),
         (60, 103, 203), (76, 177, 191), (103, 78, 171), (162, 128, 128),
         (89, 128, 128), (106, 203, 116), (175, 79, 65), (191, 153, 53),
         (133, 103, 203), (149, 177, 191), (218, 53, 140), (235, 128, 128)]


fail = scratch.fail


def check(condition, message):
    if not condition:
        fail(message)
    return condition


def render(*args, **kwargs):
    return subprocess.run([RENDER, *args], capture_output=True, **kwargs)


def readbytes(path):
    with open(path, "rb") as f:
        return f.read()


def png(path):
    """A 4-bit PNG's width, height, rows of palette indices and the view its chunk carries:
    (xmin, ymax, xmax, ymin) as fractions and the zoom level."""
    data = readbytes(path)
    at, idat, view = 8, b"", None
    while at < len(data):
        (n,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        elif kind == b"tEXt" and body.startswith(b"quor-view\0"):
            view = fromview(bytes.fromhex(body[10:].decode()))
        at += 12 + n
    raw, stride, rows = zlib.decompress(idat), (width + 1) // 2, []
    previous = bytes(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            a = line[x - 1] if x else 0
            b, c = previous[x], previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = bytes(line)
        rows.append([(line[x // 2] >> (4 if x % 2 == 0 else 0)) & 15 for x in range(width)])
    return width, height, rows, view


def frameset(directory):
    return {name: readbytes(os.path.join(directory, name))
            for name in sorted(os.listdir(directory))}


def sameframes(directory, reference, what):
    got = frameset(directory)
    if not check(sorted(got) == sorted(reference), f"{what}: frames {sorted(got)}"):
        return
    differ = [name for name in reference if got[name] != reference[name]]
    check(not differ, f"{what}: frames differ from the single run: {differ}")


DEEP = os.path.join(WORK, "deep.QRG")
FULL = os.path.join(WORK, "full")
REFERENCE = {}  # the frames of FULL by name, which the other runs must give


def reference():
    """The deep view, and the 12 frames the other runs are compared with."""
    # 2^30 times the built-in view's magnification, in the seahorse valley.
    subprocess.run([os.path.join(SOURCE, "tools/make-view"), "0.743643887037151",
                    "0.131825904205330", "3.2e-9", "17.0", DEEP], check=True)
    os.mkdir(FULL)
    run = render("--frames", "12", "--size", "320x240", "-o", os.path.join(FULL, "f%02d.png"),
                 DEEP)
    check(run.returncode == 0 and run.stderr == b"", f"12 frames: {run.returncode} {run.stderr}")
    REFERENCE.update(frameset(FULL))


def twelveframes():
    names = [f"f{i:02d}.png" for i in range(12)]
    if not check(sorted(REFERENCE) == names, f"12 frames named {sorted(REFERENCE)}"):
        return
    single = os.path.join(WORK, "single.png")
    render("--size", "320x240", "-o", single, DEEP)
    check(REFERENCE["f11.png"] == readbytes(single), "the last frame is not the view's picture")
    views = [png(os.path.join(FULL, n))[3] for n in names]
    (xmin, ymax, xmax, ymin), _ = views[-1]
    centre = ((xmin + xmax) / 2, (ymin + ymax) / 2)
    # The edges are rounded to 64 bits: a frame's width is within a few units of its edges'
    # last bit of the exact one.
    widths = [(v[0][2] - v[0][0], v[0][1] - v[0][3]) for v in views]
    unit = Fraction(2) ** -63
    # The built-in view: from -1.0 to 2.2 as a double.
    builtin = Fraction(2.2) + 1
    check(abs(widths[0][0] - builtin) < builtin * Fraction(2) ** -60,
          f"frame 0 is {float(widths[0][0])} wide, not the built-in view's {float(builtin)}")
    for side in (0, 1):
        ratio = (widths[-1][side] / widths[0][side]) ** (1 / 11)
        for i in range(11):
            step = float(widths[i + 1][side] / widths[i][side])
            tolerance = 1e-15 + float(8 * unit / widths[i + 1][side])
            check(abs(step / ratio - 1) < tolerance,
                  f"side {side} frame {i}: factor {step}, not {ratio}")
    for i, ((x0, y1, x1, y0), zoom) in enumerate(views):
        check(abs((x0 + x1) / 2 - centre[0]) <= 4 * unit
              and abs((y0 + y1) / 2 - centre[1]) <= 4 * unit,
              f"frame {i} is off the view's centre")
        check(abs(zoom - (2.0 + 15.0 * i / 11)) < 1e-5, f"frame {i} zoom level {zoom}")


def progress():
    # On a terminal (script's pseudo-terminal) a bar over frames, ending on one line end; none
    # through a pipe.
    out = os.path.join(WORK, "progress")
    os.mkdir(out)
    command = f"{RENDER} --frames 5 --size 16x12 -o {out}/f%d.png {DEEP}"
    shown = subprocess.run(["script", "-qec", command, "/dev/null"],
                           capture_output=True).stdout.decode()
    check("\r[" in shown and "5/5 frames 100%" in shown and "done in" in shown and
          shown.count("\n") == 1,
          f"the bar over frames: {shown!r}")
    piped = render("--frames", "5", "--size", "16x12", "-o", f"{out}/f%d.png", DEEP)
    check(piped.stderr == b"", f"a bar through a pipe: {piped.stderr!r}")


def badinput():
    cases = [
        (["--frames", "0", "-o", "f%d.png"], "bad frame count '0'"),
        (["--frames", "12", "--frame-range", "6-12", "-o", "f%d.png"], "bad frame range '6-12'"),
        (["--frames", "12", "--frame-range", "7-6", "-o", "f%d.png"], "bad frame range '7-6'"),
        (["--frames", "2", "-o", "movie.png"], "-o 'movie.png' has no frame number for 2 frames"),
        (["--frames", "2", "-o", "f%s.png"], "bad PATTERN 'f%s.png'"),
        (["--frames", "2", "--format", "gif", "-o", "f%d.png"], "unknown format 'gif'"),
        (["--frames", "2", "--format", "y4m", "--resume", "-o", "m.y4m"], "--resume is for PNG"),
    ]
    for args, message in cases:
        place = tempfile.mkdtemp(dir=WORK)
        run = render(*args, DEEP, cwd=place)
        check(run.returncode == 2 and message in run.stderr.decode(),
              f"{args}: status {run.returncode}, {run.stderr!r}")
        check(os.listdir(place) == [], f"{args} wrote {os.listdir(place)}")


def y4m():
    stream = render("--frames", "12", "--size", "320x240", "--format", "y4m", "-o", "-", DEEP)
    data = stream.stdout
    header = b"YUV4MPEG2 W320 H240 F25:1 Ip A1:1 C444\n"
    if not check(stream.returncode == 0 and data.startswith(header), f"y4m header {data[:60]!r}"):
        return
    at, plane = len(header), 320 * 240
    for i in range(12):
        if not check(data[at:at + 6] == b"FRAME\n", f"y4m frame {i} header"):
            return
        at += 6
        _, _, rows, _ = png(os.path.join(FULL, f"f{i:02d}.png"))
        expected = [bytes(YCBCR[c][p] for row in rows for c in row) for p in range(3)]
        got = [data[at + p * plane:at + (p + 1) * plane] for p in range(3)]
        check(got == expected, f"y4m frame {i}: not the PNG frame's colours")
        at += 3 * plane
    check(at == len(data), f"y4m: {len(data) - at} bytes after 12 frames")
    mp4 = os.path.join(WORK, "zoom.mp4")
    ffmpeg = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "yuv4mpegpipe", "-i", "-",
                             "-pix_fmt", "yuv420p", mp4], input=data, capture_output=True)
    if not check(ffmpeg.returncode == 0, f"ffmpeg: {ffmpeg.stderr.decode()}"):
        return
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames,width,height", "-of", "csv=p=0",
                            mp4], capture_output=True, text=True)
    print(f"ffprobe: {probe.stdout.strip()}")
    check(probe.stdout.strip() == "320,240,12", f"ffprobe: {probe.stdout!r} {probe.stderr!r}")


def interrupted():
    args = ["--frames", "200", "--size", "32x24", "--threads", "1"]
    whole = os.path.join(WORK, "whole200")
    cut = os.path.join(WORK, "cut200")
    os.mkdir(whole)
    os.mkdir(cut)
    render(*args, "-o", os.path.join(whole, "f%03d.png"), DEEP)
    reference = frameset(whole)
    process = subprocess.Popen([RENDER, *args, "-o", os.path.join(cut, "f%03d.png"), DEEP],
                               stderr=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while len(os.listdir(cut)) < 20 and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.005)
    process.send_signal(signal.SIGINT)
    status = process.wait()
    done = frameset(cut)
    print(f"interrupted after {len(done)} of 200 frames")
    check(status == -signal.SIGINT, f"interrupted run ended with {status}")
    check(0 < len(done) < 200, f"{len(done)} frames before the interruption")
    check(all(reference.get(n) == b for n, b in done.items()),
          f"partial or stray files: {[n for n in done if reference.get(n) != done[n]]}")
    inodes = {n: os.stat(os.path.join(cut, n)).st_ino for n in done}
    again = render(*args, "--resume", "-o", os.path.join(cut, "f%03d.png"), DEEP)
    check(again.returncode == 0, f"--resume: {again.returncode} {again.stderr}")
    sameframes(cut, reference, "--resume")
    kept = [n for n in done if os.stat(os.path.join(cut, n)).st_ino == inodes[n]]
    check(len(kept) == len(done),
          f"--resume rendered {len(done) - len(kept)} finished frames again")


def gnuparallel():
    out = os.path.join(WORK, "parallel")
    os.mkdir(out)
    # The manual's recipe, with the frames of each range as one job.
    job = subprocess.run(["parallel", "--will-cite", "-j", "2", RENDER, "--frames", "12", "--size",
                          "320x240", "--frame-range", "{}", "-o", os.path.join(out, "f%02d.png"),
                          DEEP, ":::", "0-5", "6-11"], capture_output=True, text=True)
    check(job.returncode == 0, f"parallel: {job.returncode} {job.stderr}")
    sameframes(out, REFERENCE, "GNU parallel")


def chunkview(path):
    return png(path)[3]


def findandfit():
    # A copy of the program whose own directory keeps the saved views, as a development copy's
    # does (an installed copy's are per user), run from another directory.
    bindir, place = os.path.join(WORK, "bin"), os.path.join(WORK, "place")
    os.mkdir(bindir)
    os.mkdir(place)
    program = os.path.join(bindir, "quor-render")
    shutil.copy(RENDER, program)
    shutil.copy(DEEP, os.path.join(bindir, viewname(3)))
    shutil.copy(os.path.join(SOURCE, "tests/fixtures/seahorse.qrg"),
                os.path.join(place, "seahorse valley.QRG"))
    # The same name in both: the saved views' directory is looked in first.
    shutil.copy(os.path.join(SOURCE, "tests/fixtures/seahorse.qrg"),
                os.path.join(bindir, "both.QRG"))
    shutil.copy(DEEP, os.path.join(place, "both.QRG"))
    deep = readbytes(DEEP).hex()
    seahorse = readbytes(os.path.join(SOURCE, "tests/fixtures/seahorse.qrg")).hex()
    for name, view in [("3", deep), ("QUOR0003", deep), ("seahorse valley.QRG", seahorse),
                       ("both", seahorse)]:
        out = os.path.join(place, "out.png")
        run = subprocess.run([program, "--size", "8x6", "-o", out, name], cwd=place,
                             capture_output=True, text=True)
        if check(run.returncode == 0, f"VIEW {name!r}: {run.returncode} {run.stderr}"):
            got = readbytes(out)
            check(view.encode() in got, f"VIEW {name!r} is not the file expected")
    missing = subprocess.run([program, "-o", os.path.join(place, "x.png"), "nothing"], cwd=place,
                             capture_output=True, text=True)
    check(missing.returncode == 1 and missing.stderr ==
          "quor-render: cannot use 'nothing' as a view: No such file or directory\n",
          f"a missing VIEW: {missing.returncode} {missing.stderr!r}")

    # --fit at 1920x1080: the built-in view 2.4 high (its bytes kept) and 16/9 of that wide,
    # about its centre; and a deep view likewise (at a smaller 16:9 size, to be quick). Without
    # --fit the view is stretched as before.
    builtin = [Fraction(-1), Fraction(1.2), Fraction(2.2), Fraction(-1.2)]
    for view, source, size in [(builtin, [], "1920x1080"),
                               (chunkview(os.path.join(FULL, "f11.png"))[0], [DEEP], "192x108")]:
        fitted, plain = os.path.join(place, "fit.png"), os.path.join(place, "plain.png")
        render("--size", size, "--fit", "-o", fitted, *source)
        render("--size", size, "-o", plain, *source)
        (x0, y1, x1, y0), _ = chunkview(fitted)
        check(chunkview(plain)[0] == view, "without --fit the PNG does not carry the view")
        check((y1, y0) == (view[1], view[3]), "--fit changed the height")
        shape = (x1 - x0) / (y1 - y0)
        unit = Fraction(2) ** -62 * (abs(x0) + abs(x1)) / (x1 - x0)
        check(abs(shape / Fraction(16, 9) - 1) < unit,
              f"--fit: the view is {float(shape)} wide to 1 high")
        check(abs((x0 + x1) - (view[0] + view[2])) < 4 * unit * (x1 - x0),
              "--fit moved the centre")
    # The deep view widened to 16:9 gives the frames the same shape.
    fitframes = os.path.join(WORK, "fitframes")
    os.mkdir(fitframes)
    render("--frames", "3", "--size", "64x36", "--fit", "-o", os.path.join(fitframes, "f%d.png"),
           DEEP)
    for i in range(3):
        (x0, y1, x1, y0), _ = chunkview(os.path.join(fitframes, f"f{i}.png"))
        check(abs(float((x1 - x0) / (y1 - y0)) - 16 / 9) < 1e-6, f"--fit frame {i} shape")


def freeports(count):
    """Numbers of TCP ports free on this machine a moment ago, for daemons that take a number
    and not a socket: found by the system, not fixed, so that another run of this test (in
    another build) and other programs do not meet them."""
    sockets = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("", 0))
        sockets.append(s)
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


class Cluster:
    """A one-node Slurm cluster on this machine: munged, slurmctld and slurmd, with a
    configuration of its own in a private directory, its own munge key and ports found free."""

    def __init__(self):
        self.dir = os.path.join(WORK, "slurm")
        self.started = []  # (name, pid file or pid)
        os.makedirs(os.path.join(self.dir, "state"))
        os.makedirs(os.path.join(self.dir, "spool"))
        self.conf = os.path.join(self.dir, "slurm.conf")
        host = subprocess.run(["hostname", "-s"], capture_output=True, text=True).stdout.strip()
        d = self.dir
        controller, node = freeports(2)
        with open(self.conf, "w") as f:
            f.write(f"""ClusterName=quormovies
SlurmctldHost={host}
NodeName={host} CPUs={os.cpu_count()} State=UNKNOWN
PartitionName=frames Nodes={host} Default=YES MaxTime=INFINITE State=UP
SlurmUser=root
AuthType=auth/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
JobAcctGatherType=jobacct_gather/none
SlurmctldPort={controller}
SlurmdPort={node}
StateSaveLocation={d}/state
SlurmdSpoolDir={d}/spool
SlurmctldPidFile={d}/slurmctld.pid
SlurmdPidFile={d}/slurmd.pid
SlurmctldLogFile={d}/slurmctld.log
SlurmdLogFile={d}/slurmd.log
ReturnToService=2
""")
        self.env = dict(os.environ, SLURM_CONF=self.conf)

    def start(self):
        if os.geteuid() != 0:
            return "the one-node cluster needs root"
        for tool in ("mungekey", "munged", "slurmctld", "slurmd", "sbatch"):
            if shutil.which(tool) is None and not os.path.exists(f"/usr/sbin/{tool}"):
                return f"{tool} is not installed (tools/install-deps)"
        # munged runs as root with a key of its own: as the munge user it could not reach a
        # socket in this scratch directory, whose place in $TMPDIR need not be open to others.
        # --force lets it start with a socket that only root reaches, which is every client of
        # this cluster (the daemons, and the commands run here as root).
        mungedir = os.path.join(self.dir, "munge")
        os.mkdir(mungedir)
        key = os.path.join(mungedir, "munge.key")
        made = subprocess.run(["/usr/sbin/mungekey", "--create", "--keyfile", key],
                              capture_output=True, text=True)
        if made.returncode != 0:
            return f"mungekey cannot make a key: {made.stderr.strip()}"
        mungesocket = os.path.join(mungedir, "munge.socket")
        munge = subprocess.run(["/usr/sbin/munged", "--force", "--key-file", key, "--socket",
                                mungesocket, "--pid-file", os.path.join(mungedir, "munged.pid"),
                                "--log-file", os.path.join(mungedir, "munged.log"),
                                "--seed-file", os.path.join(mungedir, "munged.seed")],
                               capture_output=True, text=True)
        if munge.returncode != 0:
            return f"munged cannot start: {munge.stderr.strip()}"
        self.started.append(("munged", os.path.join(mungedir, "munged.pid")))
        # Both daemons and the commands find this munged by its socket.
        with open(self.conf, "a") as f:
            f.write(f"AuthInfo=socket={mungesocket}\n")
        for daemon in ("slurmctld", "slurmd"):
            run = subprocess.run([f"/usr/sbin/{daemon}", "-f", self.conf], capture_output=True,
                                 text=True, env=self.env)
            if run.returncode != 0:
                return f"{daemon} cannot start: {run.stderr.strip()} {self.log(daemon)}"
            self.started.append((daemon, os.path.join(self.dir, f"{daemon}.pid")))
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            state = subprocess.run(["sinfo", "-h", "-o", "%t"], capture_output=True, text=True,
                                   env=self.env).stdout.strip()
            if state in ("idle", "mix", "alloc"):
                return None
            time.sleep(0.2)
        return f"the node is not up after 30 s (sinfo says {state!r}) {self.log('slurmd')}"

    def log(self, daemon):
        try:
            return "; log: " + " | ".join(readbytes(os.path.join(self.dir, f"{daemon}.log"))
                                          .decode(errors="replace").splitlines()[-5:])
        except OSError:
            return ""

    def stop(self):
        for name, pidfile in reversed(self.started):
            try:
                pid = int(readbytes(pidfile).split()[0])
            except (OSError, ValueError, IndexError):
                fail(f"no pid for {name} in {pidfile}")
                continue
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                continue
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.1)
            else:
                fail(f"{name} ({pid}) still runs after SIGTERM")
        self.started = []


def slurmarray():
    out = os.path.join(WORK, "slurm-frames")
    os.mkdir(out)
    cluster = Cluster()
    try:
        why = cluster.start()
        if why is not None:
            fail(f"Slurm: {why}")
            return
        env = dict(cluster.env, QUOR_RENDER=RENDER, FRAMES="12", TASKS="3",
                   OUTPUT=os.path.join(out, "f%02d.png"), VIEW=DEEP, OPTIONS="--size 320x240")
        submit = subprocess.run(["sbatch", "--parsable", "--array=0-2", "--chdir", WORK,
                                 "--output", os.path.join(WORK, "slurm-%A_%a.out"),
                                 os.path.join(SOURCE, "tools/slurm-frames.sh")],
                                capture_output=True, text=True, env=env)
        if not check(submit.returncode == 0, f"sbatch: {submit.stderr}"):
            return
        job = submit.stdout.strip().split(";")[0]
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            queue = subprocess.run(["squeue", "-h", "-j", job], capture_output=True, text=True,
                                   env=cluster.env)
            if queue.returncode == 0 and queue.stdout.strip() == "":
                break
            time.sleep(0.3)
        else:
            fail(f"the array {job} did not finish in 120 s")
        states = subprocess.run(["scontrol", "show", "job", job], capture_output=True, text=True,
                                env=cluster.env).stdout
        for name in sorted(os.listdir(WORK)):
            if name.startswith("slurm-") and name.endswith(".out"):
                text = readbytes(os.path.join(WORK, name)).decode(errors="replace").strip()
                if text:
                    print(f"{name}: {text}")
        sameframes(out, REFERENCE, "Slurm array")
        if failures:
            print(states)
    finally:
        cluster.stop()


def main():
    reference()
    if SLURM:
        slurmarray()
    else:
        for part in (twelveframes, progress, badinput, y4m, interrupted, gnuparallel, findandfit):
            part()
    if failures:
        print(f"{len(failures)} failures; files kept in {scratch.keep(BUILD)}", file=sys.stderr)
        sys.exit(1)
    print("ok")


try:
    main()
finally:
    scratch.close()
