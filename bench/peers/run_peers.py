#!/usr/bin/python3
"""Runs the sprite scene in tarnwick-host, LÖVE and pygame (surfaces and SDL renderer) side by
side and writes bench/peers.md.

Every program draws the same scene (motion.lua / motion.py: the same seeded sprites moved the
same way frame by frame) and prints "first-frame", "warm" and "done" lines that the harness
timestamps as they arrive; after each of them the program waits for a line on its standard input,
so that the harness reads its clocks while it stands. A run gives:
  - fps over the measured frames (from "warm" to "done"),
  - CPU ms per frame: the process's CPU time over the same frames (/proc, all its threads, so
    GL rasteriser threads count), and the X server's in a window,
  - peak resident memory (ru_maxrss of wait4, through a small launcher),
  - start-up: from spawning the program to its "first-frame" line, and the CPU time it took to
    get there (less troubled by other work on the machine than the wall time).
Runs take turns: every repetition runs every cell (N, mode) with every program in turn, the
program order rotating between repetitions. Each cell reports the median of its passing runs.

Checks: every run must end with the checksum of the sprites' final state that motion.py
computes. Every measured run is followed by a short picture run of the same program and cell
that writes its last frame as PNG; the picture must show every sprite's opaque core where
motion.py puts it and background far from every sprite. A run whose checks fail is reported as
failed and not counted.

Windows are shown on a private Xvfb, where the GL programs render through Mesa's llvmpipe;
headless runs use SDL's dummy video driver (LÖVE has none: "–"). Tarnwick also runs headless on
the GL path (SDL's offscreen driver with the GL renderer through EGL, as `--headless` chooses),
all with `--fixed-dt 1/60`: without any capture (the runner finishes every headless frame itself,
with glFinish), with `--screenshot` (the last frame read once, at the end) and with `--movie` in
each format (.webm, .mp4, .mkv, .gif and a folder of PNGs: every frame read back and encoded on
the writer's threads). A movie must hold exactly one frame for every frame drawn (ffprobe counts
them; the PNG files of a folder are counted), and the last frame of the picture run's movie must
pass the picture check as its screenshot does. The peer's way of recording: LÖVE in a window on
the private Xvfb, recorded by `ffmpeg -f x11grab` at 60 grabs a second, a grab the same as the
one before left out, so that the frames of the recording are the frames captured, counted against
the frames LÖVE drew.

The report ends with the hand-written notes of bench/peers/notes.md, whose placeholders ({name})
are filled with tables of the run; a placeholder that nothing fills stops the harness with an
error (the report then goes to a file beside --out, ending in .unfilled).
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402

import motion  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# (warm-up frames, measured frames) for each cell; the same for every program of a cell, so
# that their checksums agree.
FRAMES_ON = {100: (30, 600), 1000: (10, 150), 5000: (5, 40)}
FRAMES_OFF = (10, 150)
PICTURE_FRAMES = (1, 2)
OFF_N = 5000

# A pixel is drawn when a channel differs from the background by more than this.
PIXEL_TOLERANCE = 24
# Pixels drawn away from every sprite allowed, as a share of the drawn pixels (a correct frame has
# none; one drawn a frame or two early or late has a few per cent).
STRAY_SHARE = 0.002


# ---- The programs -------------------------------------------------------------------------------

# Tarnwick headless on the GL path, each with --fixed-dt 1/60: the capture it makes, by mode.
# A movie's name ends in its format's suffix; "/" makes a folder of PNG frames.
GL_CAPTURES = {
    "headless-gl": None,
    "gl-screenshot": "screenshot",
    "gl-webm": ".webm",
    "gl-mp4": ".mp4",
    "gl-mkv": ".mkv",
    "gl-gif": ".gif",
    "gl-folder": "/",
}
MOVIE_MODES = [m for m, c in GL_CAPTURES.items() if c not in (None, "screenshot")]
FIXED_DT = "1/60"
# LÖVE in a window recorded by ffmpeg's x11grab, the way a program without a movie writer is
# recorded.
GRAB_MODE = "window-x11grab"
GRAB_RATE = 60
MODES = ("window", "headless") + tuple(GL_CAPTURES) + (GRAB_MODE,)
# The sizes the capture targets are read at.
TARGET_SIZES = (100, 1000, 5000)
MODE_LABELS = {
    "headless-gl": "headless GL",
    "gl-screenshot": "headless GL, --screenshot",
    "gl-webm": "headless GL, --movie .webm",
    "gl-mp4": "headless GL, --movie .mp4",
    "gl-mkv": "headless GL, --movie .mkv",
    "gl-gif": "headless GL, --movie .gif",
    "gl-folder": "headless GL, --movie folder/",
    GRAB_MODE: "window + x11grab",
}
CAPTURE_HEADINGS = {
    "headless-gl": "none",
    "gl-screenshot": "--screenshot",
    "gl-webm": ".webm (VP8)",
    "gl-mp4": ".mp4 (H.264)",
    "gl-mkv": ".mkv (H.264)",
    "gl-gif": ".gif",
    "gl-folder": "folder/ (PNG)",
}


class Program:
    def __init__(self, key, label, modes, command):
        self.key = key
        self.label = label
        self.modes = modes  # the modes it runs in
        self.command = command  # (mode, scene arguments, screenshot or None, movie or None) -> argv

    def runs_in(self, mode):
        return mode in self.modes


def tarnwick_command(host):
    scene = os.path.join(HERE, "tarnwick_scene.lua")

    def command(mode, args, shot, movie):
        argv = [host]
        if mode != "window":
            argv.append("--headless")
        if mode in GL_CAPTURES:
            argv += ["--fixed-dt", FIXED_DT]
        if shot:
            argv += ["--screenshot", shot]
        if movie:
            argv += ["--movie", movie]
        return argv + [scene] + args + ["-"]

    return command


def love_command(mode, args, shot, movie):
    return ["love", os.path.join(HERE, "love")] + args + [shot or "-"]


def pygame_command(variant):
    def command(mode, args, shot, movie):
        return ["/usr/bin/python3", os.path.join(HERE, "pygame_scene.py"), variant] + args + [
            shot or "-"
        ]

    return command


def programs(host):
    return [
        Program("tarnwick", "Tarnwick", ("window", "headless") + tuple(GL_CAPTURES),
                tarnwick_command(host)),
        Program("love", "LÖVE", ("window", GRAB_MODE), love_command),
        Program("surfaces", "pygame (surfaces)", ("window", "headless"),
                pygame_command("surfaces")),
        Program("renderer", "pygame (SDL renderer)", ("window", "headless"),
                pygame_command("renderer")),
    ]


# ---- The private X server -----------------------------------------------------------------------


class Xvfb:
    """An Xvfb of our own on the first free display number."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten",
             "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    self.stop()
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def cpu_times(pid):
    """CPU time of each of a process's threads in seconds, by thread id, to the nanosecond
    from the scheduler's figures."""
    times = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                times[task] = int(stat.read().split()[0]) / 1e9
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread has just ended
    return times


def cpu_between(before, after):
    """CPU seconds the threads spent between two readings of cpu_times: threads that began in
    between count whole, threads that ended in between are missed (their time since the first
    reading cannot be known; the scenes' busy threads live as long as the program)."""
    return sum(seconds - before.get(task, 0.0) for task, seconds in after.items())


def process_cpu_seconds(pid):
    """User + system time of a process, the threads that have ended included, in clock ticks."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def child_of(pid):
    """The process that the launcher started (it has one child)."""
    with open(f"/proc/{pid}/task/{pid}/children") as children:
        return int(children.read().split()[0])


# ---- One run ------------------------------------------------------------------------------------


class Run:
    def __init__(self, program, cell, rep):
        self.program = program
        self.cell = cell
        self.rep = rep
        self.ok = False
        self.problems = []
        self.fps = self.cpu_ms = self.x_ms = self.rss_mib = self.startup_ms = None
        self.startup_cpu_ms = None
        self.coverage = None
        self.renderer = self.call = ""
        self.drawn = None  # frames the program drew in the measured run
        self.movie_frames = None  # frames in its movie (or distinct frames in the recording)
        self.finish_ms = None  # from the "done" line to the program's end (the movie complete)
        self.grab_cpu_ms = None  # x11grab: ffmpeg's CPU time over the measured frames


def environment(mode, xvfb):
    env = dict(os.environ)
    for name in ("DISPLAY", "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    if mode in ("window", GRAB_MODE):
        env["DISPLAY"] = xvfb.display
    elif mode == "headless":
        env["SDL_VIDEODRIVER"] = "dummy"
    return env


def execute(argv, env, frames, xvfb_pid, timeout, launcher, at_mark=None):
    """Runs one program under the launcher and reads its lines; returns the figures the lines
    give. The launcher (tarnwick-peak-rss, small) forks the program and reports ru_maxrss from
    wait4: the harness cannot wait for the program itself, as a child's ru_maxrss counts the
    memory of the process that forked it, here a Python with numpy. `at_mark(word)` is called at
    each of the program's marks while it stands (its clocks read already; at "warm" the measured
    frames begin after the call)."""
    result = {"lines": {}, "problems": []}
    with tempfile.TemporaryFile("w+") as errors:
        start = time.monotonic()
        process = subprocess.Popen([launcher] + argv, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=errors, env=env, text=True,
                                   cwd=ROOT)
        program = None

        def kill():
            if program:
                os.kill(program, 9)
            process.kill()

        watchdog = threading.Timer(timeout, kill)
        watchdog.daemon = True
        watchdog.start()
        marks = {}
        while True:
            line = process.stdout.readline()
            if not line:
                break
            now = time.monotonic()
            word, _, rest = line.strip().partition(" ")
            if word in ("first-frame", "warm", "done"):
                program = program or child_of(process.pid)
                clocks = (cpu_times(program), cpu_times(xvfb_pid) if xvfb_pid else {})
                # The measured frames begin when the program goes on after "warm".
                marks[word] = (time.monotonic() if word == "warm" else now,) + clocks
                if word == "first-frame":
                    startup_cpu = process_cpu_seconds(program)
                if at_mark:
                    at_mark(word)
                    if word == "warm":
                        marks[word] = (time.monotonic(),) + clocks
                try:
                    process.stdin.write("\n")  # the program waits for it
                    process.stdin.flush()
                except BrokenPipeError:
                    pass
            elif word:
                result["lines"][word] = rest
        end = time.monotonic()
        process.wait()
        watchdog.cancel()
        try:
            process.stdin.close()
        except BrokenPipeError:
            pass
        errors.seek(0)
        error_text = errors.read()

    status = result["lines"].get("exit_status", "?")
    if process.returncode != 0 or status != "0":
        tail = " | ".join(error_text.strip().splitlines()[-3:])
        result["problems"].append(f"exit status {status}: {tail}")
    if not all(mark in marks for mark in ("first-frame", "warm", "done")):
        result["problems"].append("missing frame lines")
        return result
    (t_first, _, _), (t_warm, c_warm, x_warm), (t_done, c_done, x_done) = (
        marks["first-frame"], marks["warm"], marks["done"])
    result["startup_ms"] = (t_first - start) * 1000
    result["startup_cpu_ms"] = startup_cpu * 1000
    result["fps"] = frames / (t_done - t_warm)
    result["finish_ms"] = (end - t_done) * 1000
    result["cpu_ms"] = cpu_between(c_warm, c_done) * 1000 / frames
    result["x_ms"] = cpu_between(x_warm, x_done) * 1000 / frames if xvfb_pid else None
    if "peak_rss_kib" in result["lines"]:
        result["rss_mib"] = int(result["lines"]["peak_rss_kib"]) / 1024
    return result


# ---- Checks -------------------------------------------------------------------------------------

_final_states = {}


def final_state(n, frames):
    """The sprites after that many frames, and their checksum."""
    key = (n, frames)
    if key not in _final_states:
        sprites = motion.Sprites(n)
        for _ in range(frames):
            for i in range(n):
                sprites.step(i)
        _final_states[key] = (sprites, sprites.checksum())
    return _final_states[key]


def expected_masks(sprites, place):
    """Where the picture must be drawn (every sprite's opaque core, shrunk by a pixel and a half
    for placement and filtering) and where it must be background (farther than the sprite's
    radius and two pixels from every sprite)."""
    core = numpy.zeros((motion.HEIGHT, motion.WIDTH), bool)
    near = numpy.zeros((motion.HEIGHT, motion.WIDTH), bool)
    if place == "on":
        py, px = numpy.mgrid[0:motion.HEIGHT, 0:motion.WIDTH] + 0.5
        for i in range(sprites.n):
            cx, cy = sprites.x[i] / motion.SUB, sprites.y[i] / motion.SUB
            radius = motion.SPRITE / 2 * sprites.s[i] / motion.SUB
            reach = radius + 2
            x0, x1 = max(0, int(cx - reach)), min(motion.WIDTH, int(cx + reach) + 1)
            y0, y1 = max(0, int(cy - reach)), min(motion.HEIGHT, int(cy + reach) + 1)
            if x0 >= x1 or y0 >= y1:
                continue
            d2 = (px[y0:y1, x0:x1] - cx) ** 2 + (py[y0:y1, x0:x1] - cy) ** 2
            inner = max(radius / 2 - 1.5, 0)
            core[y0:y1, x0:x1] |= d2 <= inner * inner
            near[y0:y1, x0:x1] |= d2 <= reach * reach
    return core, ~near


def check_picture(path, n, frames, place):
    """The share of drawn pixels, and what is wrong with the picture (empty when nothing)."""
    try:
        surface = pygame.image.load(path)
    except (pygame.error, FileNotFoundError) as error:
        return None, [f"no picture ({error})"]
    if surface.get_size() != (motion.WIDTH, motion.HEIGHT):
        return None, [f"picture of {surface.get_size()}"]
    pixels = numpy.frombuffer(pygame.image.tostring(surface, "RGB"), numpy.uint8)
    pixels = pixels.reshape(motion.HEIGHT, motion.WIDTH, 3).astype(numpy.int16)
    drawn = (numpy.abs(pixels - numpy.array(motion.BACKGROUND)) > PIXEL_TOLERANCE).any(axis=2)
    core, empty = expected_masks(final_state(n, frames)[0], place)
    problems = []
    if core.any():
        share = drawn[core].mean()
        if share < 0.98:
            problems.append(f"only {share:.1%} of the sprites' cores drawn")
    stray = int((drawn & empty).sum())
    if stray > STRAY_SHARE * max(int(drawn.sum()), 1000):
        problems.append(f"{stray} pixels drawn away from every sprite")
    return drawn.mean(), problems


def check_checksum(lines, n, frames):
    expected = final_state(n, frames)[1]
    got = lines.get("checksum")
    return [] if got == expected else [f"checksum {got}, expected {expected}"]


# ---- Movies and recordings ----------------------------------------------------------------------


def movie_frames(path):
    """The frames of a movie, every one decoded (ffprobe), or the PNG frames of a folder; None
    with the reason when they cannot be counted."""
    if path.endswith("/"):
        if not os.path.isdir(path):
            return None, "no movie folder"
        return len([f for f in os.listdir(path)
                    if f.startswith("frame-") and f.endswith(".png")]), None
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path],
                           capture_output=True, text=True, timeout=900)
    count = probe.stdout.strip()
    if probe.returncode != 0 or not count.isdigit():
        return None, f"ffprobe: {probe.stderr.strip().splitlines()[-1:] or count}"
    return int(count), None


def last_movie_frame(path, png, seek_end=None):
    """Writes a movie's last frame (or the folder's last PNG) to `png`; the reason when it
    cannot. `seek_end` starts decoding that many seconds before the end."""
    if path.endswith("/"):
        frames = sorted(f for f in os.listdir(path) if f.startswith("frame-"))
        if not frames:
            return "no frame in the folder"
        with open(os.path.join(path, frames[-1]), "rb") as src, open(png, "wb") as dst:
            dst.write(src.read())
        return None
    argv = ["ffmpeg", "-v", "error", "-nostdin", "-y"]
    if seek_end:
        argv += ["-sseof", f"-{seek_end}"]
    argv += ["-i", path, "-f", "image2", "-update", "1", "-pix_fmt", "rgb24", png]
    decoded = subprocess.run(argv, capture_output=True, text=True, timeout=900)
    if decoded.returncode != 0 or not os.path.exists(png):
        return f"ffmpeg: {' '.join(decoded.stderr.strip().splitlines()[-1:])}"
    return None


def window_geometry(display, title):
    """(x, y) of the top-level window whose name holds `title`, from xwininfo; None when there
    is none."""
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-children"],
                          capture_output=True, text=True, timeout=30).stdout
    for line in tree.splitlines():
        if title in line:
            # ... "LÖVE sprites": ("love" "love")  1280x720+320+180  +320+180
            x, y = line.split()[-1].lstrip("+").split("+")
            return int(x), int(y)
    return None


class Grab:
    """ffmpeg recording the window of a running program on the private X server with x11grab,
    GRAB_RATE grabs a second, into H.264 (ultrafast, 4:2:0, as the .mp4 movies), a grab that
    repeats the one before left out (mpdecimate with no tolerance: only a grab the same to the
    pixel as the last one kept), so that the recording holds each picture the window showed
    once, at the time it was first grabbed; started while the program stands at its first frame,
    stopped while it stands at its last."""

    def __init__(self, display, path):
        self.display, self.path = display, path
        self.process = None
        self.frames = 0  # frames ffmpeg has written, from its progress lines
        self.changed = threading.Condition()
        self.problems = []
        self.cpu = {}

    def _progress(self):
        for line in self.process.stdout:
            name, _, value = line.strip().partition("=")
            if name == "frame" and value.isdigit():
                with self.changed:
                    self.frames = int(value)
                    self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def wait_for(self, frames, seconds):
        """Waits until ffmpeg has written `frames` frames, up to a deadline; false if it has not."""
        deadline = time.monotonic() + seconds
        with self.changed:
            while self.frames < frames and self.process.poll() is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.changed.wait(left)
            return self.frames >= frames

    def start(self, title):
        where = window_geometry(self.display, title)
        if where is None:
            self.problems.append(f"no window named {title!r} to grab")
            return
        self.process = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", str(GRAB_RATE),
             "-video_size", f"{motion.WIDTH}x{motion.HEIGHT}", "-draw_mouse", "0",
             "-i", f"{self.display}+{where[0]},{where[1]}",
             "-vf", "mpdecimate=hi=0:lo=0:frac=0", "-fps_mode", "vfr", "-c:v", "libx264",
             "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-progress", "pipe:1",
             "-stats_period", "0.1", self.path],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._progress, daemon=True).start()
        if not self.wait_for(1, 60):
            self.problems.append("x11grab wrote no frame")

    def mark(self, word, drawn):
        """At the program's marks: the recording starts at its first frame; ffmpeg's CPU time is
        read at "warm" and "done"; at "done" it goes on until it holds as many frames as were
        drawn, or for half a second (30 grabs) when it missed some, then stops."""
        if word == "first-frame":
            self.start("sprites")
        elif self.process is not None and word in ("warm", "done"):
            self.cpu[word] = cpu_times(self.process.pid)
            if word == "done":
                self.wait_for(drawn, 0.5)
                self.stop()

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        try:
            self.process.stdin.write("q")
            self.process.stdin.close()
            self.process.wait(timeout=60)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
            self.problems.append("x11grab did not stop")

    def cpu_ms_per_frame(self, frames):
        if "warm" not in self.cpu or "done" not in self.cpu:
            return None
        return cpu_between(self.cpu["warm"], self.cpu["done"]) * 1000 / frames


# ---- The benchmark ------------------------------------------------------------------------------


def cells(sizes, frames_on, frames_off, modes=MODES):
    """(place, mode, N, warm, frames) in the order they are run within a repetition."""
    result = []
    for mode in modes:
        for n in sizes:
            result.append(("on", mode, n) + frames_on[n])
    if "window" in modes:
        for place in ("off", "none"):
            result.append((place, "window", OFF_N) + frames_off)
    return result


def movie_path(folder, name, mode):
    """Where a run of `mode` writes its movie; None for a mode without one."""
    suffix = GL_CAPTURES.get(mode)
    if mode not in MOVIE_MODES:
        return None
    return os.path.join(folder, name) + ("/" if suffix == "/" else suffix)


def remove(path):
    if path and os.path.isdir(path):
        shutil.rmtree(path)
    elif path and os.path.exists(path):
        os.remove(path)


def gif_frames(drawn):
    """The frames a GIF of `drawn` passes at FIXED_DT keeps: its times are whole hundredths of a
    second (rounded to the nearest), and a frame less than 2 hundredths after the last one kept
    is left out, as browsers would show it for 10 hundredths."""
    numerator, denominator = (int(part) for part in FIXED_DT.split("/"))
    kept, last = 0, None
    for k in range(drawn):
        microseconds = (k * numerator * 1000000 * 2 + denominator) // (2 * denominator)
        hundredths = (microseconds + 5000) // 10000
        if last is None or hundredths - last >= 2:
            kept, last = kept + 1, hundredths
    return kept


def check_movie(run, movie, drawn, label=""):
    """Counts the frames of a run's movie against the frames it must hold (every frame drawn; a
    GIF's at most 50 a second); returns the count."""
    count, why = movie_frames(movie)
    wanted = gif_frames(drawn) if movie.endswith(".gif") else drawn
    if count is None:
        run.problems.append(f"{label}movie not counted: {why}")
    elif count != wanted:
        run.problems.append(f"{label}{count} frames in the movie of {drawn} drawn "
                            f"({wanted} wanted)")
    return count


def check_last_frame(run, movie, png, state, label, seek_end=None):
    """The picture check of a movie's (or a recording's) last frame; `state` is (N, frames
    drawn, place) of the frame it must show."""
    why = last_movie_frame(movie, png, seek_end)
    if why:
        run.problems.append(label + why)
        return
    run.problems += [label + p for p in check_picture(png, *state)[1]]
    remove(png)


def run_one(program, cell, rep, xvfb, shots, launcher):
    place, mode, n, warm, frames = cell
    run = Run(program, cell, rep)
    env = environment(mode, xvfb)
    xvfb_pid = xvfb.process.pid if mode in ("window", GRAB_MODE) else None
    args = [str(n), str(warm), str(frames), place]
    timeout = 120 + frames * 2
    run.drawn = warm + frames

    # The measured run, with its capture: the screenshot, the movie, or ffmpeg's recording.
    name = f"{program.key}-{place}-{mode}-{n}"
    shot = os.path.join(shots, name + "-measured.png") if mode == "gl-screenshot" else None
    movie = movie_path(shots, name + "-measured", mode)
    grab = Grab(xvfb.display, os.path.join(shots, name + "-grab.mkv")) if mode == GRAB_MODE \
        else None
    try:
        measured = execute(program.command(mode, args, shot, movie), env, frames, xvfb_pid,
                           timeout, launcher,
                           (lambda word: grab.mark(word, run.drawn)) if grab else None)
    finally:
        if grab:
            grab.stop()
    run.problems += measured["problems"]
    run.problems += check_checksum(measured["lines"], n, warm + frames)
    for field in ("fps", "cpu_ms", "x_ms", "rss_mib", "startup_ms", "startup_cpu_ms",
                  "finish_ms"):
        setattr(run, field, measured.get(field))
    run.renderer = measured["lines"].get("renderer", "")
    run.call = measured["lines"].get("call", "")
    if shot:
        # The screenshot, read once at the end, is the last frame drawn.
        run.problems += [f"screenshot: {p}"
                         for p in check_picture(shot, n, warm + frames, place)[1]]
    if movie:
        run.movie_frames = check_movie(run, movie, run.drawn)
    if grab:
        run.problems += grab.problems
        run.grab_cpu_ms = grab.cpu_ms_per_frame(frames)
        if os.path.exists(grab.path):
            run.movie_frames, why = movie_frames(grab.path)
            if why:
                run.problems.append(f"recording not counted: {why}")
            # The recording's last frame is the program's last: the scene where it belongs.
            check_last_frame(run, grab.path, os.path.join(shots, name + "-grab-last.png"),
                             (n, warm + frames, place), "recording: ", seek_end=1)
        elif not grab.problems:
            run.problems.append("no recording written")
    for path in (shot, movie, grab.path if grab else None):
        remove(path)

    # The picture run: a few frames, the last one written out and compared with the expected;
    # in a movie mode the movie's last frame too.
    shot = os.path.join(shots, f"{name}.png")
    remove(shot)
    movie = movie_path(shots, name + "-picture", mode)
    pw, pf = PICTURE_FRAMES
    picture = execute(program.command(mode, [str(n), str(pw), str(pf), place], shot, movie), env,
                      pf, xvfb_pid, timeout, launcher)
    run.problems += [f"picture run: {p}" for p in picture["problems"]]
    run.problems += [f"picture run: {p}" for p in check_checksum(picture["lines"], n, pw + pf)]
    run.coverage, problems = check_picture(shot, n, pw + pf, place)
    run.problems += problems
    if movie:
        check_movie(run, movie, pw + pf, "picture run: ")
        check_last_frame(run, movie, os.path.join(shots, f"{name}-movie-last.png"),
                         (n, pw + pf, place), "picture run's movie: ")
        remove(movie)
    run.ok = not run.problems
    return run


def describe(run):
    place, mode, n, _, _ = run.cell
    head = f"  {run.program.label:22} {place:4} {mode:14} N={n:<5} rep {run.rep + 1}:"
    if run.fps is None:
        return f"{head} FAILED: {'; '.join(run.problems)}"
    figures = (f"{run.fps:8.1f} fps {run.cpu_ms:8.2f} CPU ms/frame {run.rss_mib:6.1f} MiB "
               f"start-up {run.startup_ms:6.0f} ms, {run.startup_cpu_ms:5.0f} CPU ms")
    if mode in GL_CAPTURES:
        figures += f", end {run.finish_ms:5.0f} ms after the last frame"
    if mode in MOVIE_MODES and run.movie_frames is not None:
        figures += f", {run.movie_frames}/{run.drawn} frames in the movie"
    if mode == GRAB_MODE:
        figures += (f", {run.movie_frames}/{run.drawn} frames recorded, ffmpeg "
                    + (f"{run.grab_cpu_ms:.2f}" if run.grab_cpu_ms is not None else "?")
                    + " CPU ms/frame")
    return f"{head} {figures}" + ("" if run.ok else f"  FAILED: {'; '.join(run.problems)}")


# ---- The report ---------------------------------------------------------------------------------


def package_version(name):
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True,
                             text=True, check=True).stdout
        return out.strip() or "?"
    except (OSError, subprocess.CalledProcessError):
        return "not installed"


def machine():
    model = "?"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return model, os.cpu_count()


def git_commit():
    try:
        return subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "?"


def median(runs, name):
    values = [getattr(r, name) for r in runs if r.ok and getattr(r, name) is not None]
    return statistics.median(values) if values else None


class Table:
    """One figure for every cell and program, with the ratio of Tarnwick to the best peer."""

    def __init__(self, runs, progs, name, digits, higher_is_better):
        self.runs, self.progs, self.name = runs, progs, name
        self.digits, self.higher = digits, higher_is_better

    def value(self, program, cell):
        runs = [r for r in self.runs if r.program is program and r.cell == cell]
        if not runs:
            return None, "–"
        figure = median(runs, self.name)
        passed = sum(r.ok for r in runs)
        if figure is None:
            return None, "failed"
        text = f"{figure:.{self.digits}f}"
        if passed < len(runs):
            text += f" ({passed}/{len(runs)} passed)"
        return figure, text

    def lines(self, cell_list, label):
        header = ["N", "mode"] + [p.label for p in self.progs] + ["best peer", "Tarnwick ÷ best"]
        out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        for cell in cell_list:
            place, mode, n, _, _ = cell
            values = [self.value(p, cell) for p in self.progs]
            ours = values[0][0]
            peers = [(v[0], p.label) for v, p in zip(values[1:], self.progs[1:])
                     if v[0] is not None]
            best = (max if self.higher else min)(peers, default=None, key=lambda v: v[0])
            ratio = f"{ours / best[0]:.2f}" if ours is not None and best and best[0] else "–"
            row = [str(n), label(cell)] + [v[1] for v in values]
            row += [best[1] if best else "–", ratio]
            out.append("| " + " | ".join(row) + " |")
        return out


def median_of(runs, field):
    """The median of a figure over the runs that have it, passed or not, and how many passed."""
    values = [getattr(r, field) for r in runs if getattr(r, field) is not None]
    return (statistics.median(values) if values else None), sum(r.ok for r in runs)


def runs_of(runs, program, mode, n):
    return [r for r in runs if r.program is program and r.cell[:3] == ("on", mode, n)]


def figure_text(value, passed, count, digits=1):
    """A median with how many of its runs passed, when not all did."""
    if not count:
        return "–"
    if value is None:
        return "failed"
    text = f"{value:.{digits}f}"
    return text if passed == count else text + f" ({passed}/{count} passed)"


def capture_blocks(runs, progs, sizes):
    """The tables of Tarnwick headless on the GL path without capture, with --screenshot and
    with --movie in each format, beside the best peer headless and LÖVE recorded by x11grab, and
    the targets evaluated; by placeholder name."""
    ours = next(p for p in progs if p.key == "tarnwick")
    love = next((p for p in progs if p.key == "love"), None)
    peers = [p for p in progs if p is not ours]

    def fps(program, mode, n):
        chosen = runs_of(runs, program, mode, n) if program else []
        value, passed = median_of(chosen, "fps")
        return value, figure_text(value, passed, len(chosen))

    def best_peer(n):
        """The best peer's median headless fps (no capture, passing runs) and its name."""
        best = None
        for p in peers:
            value = median(runs_of(runs, p, "headless", n), "fps")
            if value is not None and (best is None or value > best[0]):
                best = (value, p.label)
        return best

    modes = list(GL_CAPTURES)
    header = (["N"] + [CAPTURE_HEADINGS[m] for m in modes]
              + ["best peer headless, no capture", "LÖVE window", "LÖVE + x11grab"])
    table = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for n in sizes:
        best = best_peer(n)
        row = [str(n)] + [fps(ours, m, n)[1] for m in modes]
        row.append(f"{best[0]:.1f} ({best[1]})" if best else "–")
        row += [fps(love, "window", n)[1], fps(love, GRAB_MODE, n)[1]]
        table.append("| " + " | ".join(row) + " |")

    def counts(program, mode, n):
        chosen = sorted(runs_of(runs, program, mode, n), key=lambda r: r.rep) if program else []
        if not chosen:
            return "–"
        text = ", ".join("?" if r.movie_frames is None else str(r.movie_frames) for r in chosen)
        text += f" of {chosen[0].drawn}"
        if mode == GRAB_MODE:
            shares = [r.movie_frames / r.drawn for r in chosen if r.movie_frames is not None]
            if shares:
                text += f" ({statistics.median(shares):.0%})"
        return text

    header = ["N"] + [CAPTURE_HEADINGS[m] for m in MOVIE_MODES] + ["LÖVE + x11grab"]
    frames = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for n in sizes:
        row = [str(n)] + [counts(ours, m, n) for m in MOVIE_MODES] + [counts(love, GRAB_MODE, n)]
        frames.append("| " + " | ".join(row) + " |")

    header = ["N"] + [CAPTURE_HEADINGS[m] for m in modes]
    finish = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for n in sizes:
        row = [str(n)]
        for m in modes:
            chosen = runs_of(runs, ours, m, n)
            value, passed = median_of(chosen, "finish_ms")
            row.append(figure_text(value, passed, len(chosen), 0))
        finish.append("| " + " | ".join(row) + " |")

    def cost(field, per_frame):
        """Milliseconds a frame takes with each capture, medians of `field` turned by
        `per_frame`, and in brackets what the capture adds to a frame without one."""
        out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        for n in sizes:
            base, _ = median_of(runs_of(runs, ours, "headless-gl", n), field)
            row = [str(n)]
            for m in modes:
                chosen = runs_of(runs, ours, m, n)
                value, passed = median_of(chosen, field)
                if not value:
                    row.append(figure_text(None, passed, len(chosen)))
                    continue
                ms = per_frame(value)
                text = f"{ms:.1f}"
                if base and m != "headless-gl":
                    text += f" ({round(ms - per_frame(base), 1) + 0.0:+.1f})"  # no -0.0
                if passed < len(chosen):
                    text += f", {passed}/{len(chosen)} passed"
                row.append(text)
            out.append("| " + " | ".join(row) + " |")
        return out

    wall_ms = cost("fps", lambda fps: 1000 / fps)
    cpu_ms = cost("cpu_ms", lambda ms: ms)

    # The targets, at every N they name (an N not measured does not meet them).
    sizes = sorted(set(sizes) | set(TARGET_SIZES))
    targets = []
    shot_rows, shot_met = [], True
    for n in sizes:
        none, _ = fps(ours, "headless-gl", n)
        shot, _ = fps(ours, "gl-screenshot", n)
        chosen = runs_of(runs, ours, "headless-gl", n) + runs_of(runs, ours, "gl-screenshot", n)
        if none is None or shot is None or not chosen:
            shot_rows.append(f"N = {n}: not measured")
            shot_met = False
            continue
        ok = shot >= 0.9 * none and all(r.ok for r in chosen)
        shot_met &= ok
        shot_rows.append(f"N = {n}: {shot:.1f} against {none:.1f} fps ({shot / none:.2f}), "
                         + ("met" if ok else "not met"))
    targets.append("- `--screenshot` within 10 % of no capture at every N: "
                   + "; ".join(shot_rows) + f". **{'Met' if shot_met else 'Not met'}.**")
    met_by = []
    for mode in ("gl-webm", "gl-mp4", "gl-mkv"):
        rows, mode_met = [], True
        for n in sizes:
            value, _ = fps(ours, mode, n)
            chosen = runs_of(runs, ours, mode, n)
            best = best_peer(n)
            if value is None or best is None or not chosen:
                rows.append(f"N = {n}: not measured")
                mode_met = False
                continue
            share = 0.5 if n < 1000 else 1.0
            lost = sum(r.movie_frames != r.drawn for r in chosen)
            ok = value >= share * best[0] and all(r.ok for r in chosen)
            mode_met &= ok
            need = f"{best[0]:.1f}" if share == 1.0 else f"½ × {best[0]:.1f} = {best[0] / 2:.1f}"
            rows.append(f"N = {n}: {value:.1f} against {need} fps ({value / best[0]:.2f} of the "
                        "best peer)" + (f", frames lost in {lost} of {len(chosen)} runs"
                                        if lost else "") + (", met" if ok else ", not met"))
        if mode_met:
            met_by.append(CAPTURE_HEADINGS[mode])
        targets.append(f"- `--movie` {CAPTURE_HEADINGS[mode]}: " + "; ".join(rows) + ".")
    targets.append("- `--movie` (VP8 or H.264) at least the best peer's headless fps at N = 1000 "
                   "and 5000 and at least half of it at N = 100, every frame present: "
                   + (f"**met** by {', '.join(met_by)}." if met_by else "**not met** by any of "
                      "VP8 and H.264."))
    return {
        "capture_fps": "\n".join(table),
        "capture_frames": "\n".join(frames),
        "capture_finish": "\n".join(finish),
        "capture_wall_ms": "\n".join(wall_ms),
        "capture_cpu_ms": "\n".join(cpu_ms),
        "capture_targets": "\n".join(targets),
    }


def capture_lines(blocks):
    """The generated section on the GL path's captures."""
    return [
        "", "### Headless on the GL path: no capture, `--screenshot`, `--movie`", "",
        "Tarnwick's `--headless` on the GL renderer of SDL's offscreen driver, every run with "
        f"`--fixed-dt {FIXED_DT}` (one movie frame a pass at 60 fps): without a capture (the "
        "runner finishes every headless frame with glFinish), with `--screenshot` (the last frame "
        "read once at the end) and with `--movie` in each format (every frame read back and "
        "encoded on the writer's threads, with a queue of 4 frames). Beside them the best peer "
        "headless without capture, LÖVE in a window and LÖVE in a window recorded by `ffmpeg -f "
        f"x11grab -framerate {GRAB_RATE}` (H.264 ultrafast; `mpdecimate=hi=0:lo=0:frac=0` leaves "
        "out a grab the same to the pixel as the last one kept), the way a program without a "
        "movie writer is recorded. Frames per second, medians:", "",
        blocks["capture_fps"], "",
        "Frames in each run's movie, of the frames drawn (warm-up and measured, the first frame "
        "included), run by run; for LÖVE + x11grab the frames of the recording (each picture the "
        "window showed, once) of the frames LÖVE drew. The sound offset of the x11grab "
        "recording is not measured: the scene is silent.", "",
        blocks["capture_frames"], "",
        "Milliseconds from the last frame's line to the end of the program (the movie complete "
        "on the disk), medians:", "",
        blocks["capture_finish"], "",
        "Targets:", "",
        blocks["capture_targets"],
    ]


PLACEHOLDER = re.compile(r"\{[A-Za-z_][A-Za-z0-9_]*\}")


def fill_notes(text, blocks):
    """The notes with every placeholder ({name}) of `blocks` filled."""
    for name, block in blocks.items():
        text = text.replace("{" + name + "}", block)
    return text


def report(runs, progs, cell_list, info, path, notes_path):
    """Writes the report to `path`; false, with the report written beside it (.unfilled), when
    a placeholder is left in it."""
    on_cells = [c for c in cell_list if c[0] == "on"]
    off = next((c for c in cell_list if c[0] == "off"), None)
    none = next((c for c in cell_list if c[0] == "none"), None)
    sizes = sorted({c[2] for c in on_cells})

    def mode_label(cell):
        return MODE_LABELS.get(cell[1], cell[1])

    lines = [
        "# Sprites side by side: Tarnwick, LÖVE and pygame",
        "",
        f"Written by `bash scripts/bench-peers.sh` on {info['date']} at commit {info['commit']}.",
        "",
        "## Machine",
        "",
        f"- CPU: {info['cpu']}, {info['cores']} cores (shared with other work: absolute figures "
        "are noisy, the ratios of runs taken in turn are what count)",
        f"- Load average (1, 5, 15 min): {info['load_before']} before, {info['load_after']} after"
        + (" — the machine was busy: fps and start-up are wall times, depressed and scattered "
           "by the other work; the CPU times hold better (see every run at the end)"
           if info["busy"] else ""),
        f"- Kernel: {info['kernel']}",
        f"- SDL {info['sdl']}, LÖVE {info['love']} (LuaJIT {info['luajit']}), pygame "
        f"{info['pygame']} on Python {info['python']}, Lua {info['lua']} in tarnwick-host, "
        f"Mesa {info['mesa']}, FFmpeg {info.get('ffmpeg', '?')} (ffprobe, x11grab)",
        f"- GL in a window: {info['gl']}",
        f"- Tarnwick's sprite call: `{info['call']}`",
        "",
        "## The scene",
        "",
        "One 64×64 soft-alpha sprite (a disc, opaque to half its radius, fading out to its edge) "
        "drawn N times a frame on a 1280×720 double-buffered window without vsync, each copy "
        "centred on its own position and turned, scaled (0.5–1.5) and faded (opacity 96–255); "
        "the same seeded whole-number motion moves them in all programs (bench/peers/motion.lua "
        "and motion.py), so every run of a cell ends with the same checksum. Scaling is "
        "unfiltered everywhere except pygame's rotozoom, which always smooths.",
        "",
        "- Tarnwick: `tarnwick-host bench/peers/tarnwick_scene.lua` (Release build)",
        "- LÖVE: `love bench/peers/love` (a frame loop of its own; modules the scene does not use "
        "switched off in conf.lua)",
        "- pygame (surfaces): `pygame.transform.rotozoom` and a blit with the surface's alpha",
        "- pygame (SDL renderer): `pygame._sdl2.video`, one `Texture` drawn with angle and "
        "origin, `texture.alpha`",
        "",
        f"Window: a private Xvfb; the GL renderers (Tarnwick, LÖVE, pygame's renderer) rasterise "
        "through Mesa's llvmpipe, pygame's surfaces go to the window through X. Headless: SDL's "
        "dummy video driver with SDL's software renderer (LÖVE cannot run without a window: "
        "–); headless GL: Tarnwick's `--headless` on SDL's offscreen driver with the GL renderer "
        f"through EGL and llvmpipe, with `--fixed-dt {FIXED_DT}`, without capture (the runner "
        "finishes every headless frame), with `--screenshot` and with `--movie` in each format; "
        "LÖVE + x11grab: LÖVE in a window on the Xvfb recorded by ffmpeg's x11grab. Frames "
        "(warm-up + measured): "
        + ", ".join(f"N={n}: {w} + {f}" for n, (w, f) in sorted(info["frames_on"].items()))
        + f"; off-screen and motion only: {info['frames_off'][0]} + {info['frames_off'][1]}. "
        f"Median of {info['reps']} runs per cell, the programs taking turns.",
        "",
        "Checks: each run must end with the checksum of the final state, and a picture run of "
        "the same program and cell must show every sprite's opaque core where it belongs and "
        f"background away from every sprite (pixel tolerance {PIXEL_TOLERANCE}); so must the "
        "screenshot of a `--screenshot` run, the last frame of a picture run's movie and the last "
        "frame of an x11grab recording. A movie must hold one frame for every frame drawn.",
        "",
        "## Frames per second (higher is better)",
        "",
    ]
    lines += Table(runs, progs, "fps", 1, True).lines(on_cells, mode_label)
    blocks = {}
    if any(c[1] in GL_CAPTURES for c in on_cells):
        blocks = capture_blocks(runs, progs, sizes)
        lines += capture_lines(blocks)
    lines += ["", "## CPU ms per frame (lower is better)", "",
              "User + system time of the program's process (all its threads, llvmpipe's "
              "rasterisers included) over the measured frames.", ""]
    lines += Table(runs, progs, "cpu_ms", 2, False).lines(on_cells, mode_label)
    window_cells = [c for c in on_cells if c[1] == "window"]
    lines += ["", "X server's CPU ms per frame in the same window runs (not counted above):", ""]
    lines += Table(runs, progs, "x_ms", 2, False).lines(window_cells, mode_label)
    lines += ["", "## Peak resident memory, MiB (lower is better)", ""]
    lines += Table(runs, progs, "rss_mib", 1, False).lines(on_cells, mode_label)
    lines += ["", "## Start-up to the first frame, ms (lower is better)", "",
              "From spawning the program to its line after the first frame was presented.", ""]
    lines += Table(runs, progs, "startup_ms", 0, False).lines(on_cells, mode_label)
    lines += ["", "CPU time to the first frame, ms (user + system, all threads; lower is better):",
              ""]
    lines += Table(runs, progs, "startup_cpu_ms", 0, False).lines(on_cells, mode_label)

    if off and none:
        lines += ["", f"## Scripting cost: {OFF_N} sprites off-screen (window)", "",
                  "The same scene with every sprite drawn 3840 pixels right of the window (no "
                  "pixel drawn), and with the sprites moved but not drawn at all. Per sprite: "
                  "the off-screen frame's CPU time / N, and the draw call alone: (off-screen − "
                  "not drawn) / N. pygame's surfaces still turn and scale every sprite with "
                  "rotozoom before the blit finds it off the window.", "",
                  "| program | off-screen ms/frame (wall) | off-screen CPU ms/frame | not drawn "
                  "CPU ms/frame | µs per sprite | µs per draw call |",
                  "|---|---|---|---|---|---|"]
        costs = {}
        for p in progs:
            off_runs = [r for r in runs if r.program is p and r.cell == off]
            none_runs = [r for r in runs if r.program is p and r.cell == none]
            fps, cpu_off, cpu_none = (median(off_runs, "fps"), median(off_runs, "cpu_ms"),
                                      median(none_runs, "cpu_ms"))
            if fps is None or cpu_off is None:
                lines.append(f"| {p.label} | failed | | | | |")
                continue
            per_sprite = cpu_off * 1000 / OFF_N
            per_call = (cpu_off - cpu_none) * 1000 / OFF_N if cpu_none is not None else None
            costs[p.key] = (per_sprite, per_call)
            lines.append(f"| {p.label} | {1000 / fps:.2f} | {cpu_off:.2f} | "
                         f"{cpu_none:.2f} | {per_sprite:.2f} | "
                         + (f"{per_call:.2f} |" if per_call is not None else "– |"))
        ours = costs.get("tarnwick")
        peers = [v for k, v in costs.items() if k != "tarnwick"]
        if ours and peers:
            best_sprite = min(v[0] for v in peers)
            best_call = min((v[1] for v in peers if v[1] is not None), default=None)
            lines.append("")
            lines.append(f"Tarnwick ÷ best peer: {ours[0] / best_sprite:.2f} per sprite"
                         + (f", {ours[1] / best_call:.2f} per draw call"
                            if best_call and ours[1] is not None else "") + ".")

    lines += ["", "## Pictures", "",
              "Share of the picture run's last frame that is not background (the same state "
              "in every program of a cell).", ""]
    header = ["N", "place", "mode"] + [p.label for p in progs]
    lines += ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for cell in cell_list:
        row = [str(cell[2]), cell[0], cell[1]]
        for p in progs:
            values = [r.coverage for r in runs if r.program is p and r.cell == cell
                      and r.coverage is not None]
            row.append(f"{statistics.median(values):.1%}" if values else "–")
        lines.append("| " + " | ".join(row) + " |")

    failed = [r for r in runs if not r.ok]
    lines += ["", "## Failed runs", ""]
    lines += [describe(r).strip() for r in failed] if failed else ["None."]
    lines += ["", "## Every run", "", "```"] + [describe(r).strip() for r in runs] + ["```", ""]
    if notes_path and os.path.exists(notes_path):
        with open(notes_path) as notes:
            lines += [fill_notes(notes.read().rstrip("\n"), blocks), ""]
    text = "\n".join(lines)
    left = sorted(set(PLACEHOLDER.findall(text)))
    if left:
        path += ".unfilled"
    with open(path, "w") as out:
        out.write(text)
    if left:
        print(f"error: placeholders left unfilled in the report: {', '.join(left)} (the report "
              f"went to {os.path.relpath(path, ROOT)}; {os.path.relpath(notes_path, ROOT)} may "
              f"use {', '.join('{' + name + '}' for name in sorted(blocks)) or 'none'})",
              file=sys.stderr)
        return False
    return True


def save_runs(path, runs, cell_list, info):
    """Keeps what a measurement found, so that the report can be written again from it (with
    notes written after the run) without measuring again."""
    data = {"info": dict(info, frames_on={str(n): f for n, f in info["frames_on"].items()}),
            "cells": cell_list,
            "runs": [dict(vars(r), program=r.program.key) for r in runs]}
    with open(path, "w") as out:
        json.dump(data, out, indent=1)


def load_runs(path, progs):
    with open(path) as saved:
        data = json.load(saved)
    info = data["info"]
    info["frames_on"] = {int(n): tuple(f) for n, f in info["frames_on"].items()}
    info["frames_off"] = tuple(info["frames_off"])
    by_key = {p.key: p for p in progs}
    runs = []
    for fields in data["runs"]:
        run = Run(by_key[fields.pop("program")], tuple(fields.pop("cell")), fields.pop("rep"))
        vars(run).update(fields)
        runs.append(run)
    return runs, [tuple(c) for c in data["cells"]], info


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build/release"),
                        help="the build with tarnwick-host and tarnwick-peak-rss")
    parser.add_argument("--out", default=os.path.join(ROOT, "bench/peers.md"))
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--sizes", default="100,1000,5000")
    parser.add_argument("--modes", default=",".join(MODES),
                        help=f"which of {', '.join(MODES)} to run")
    parser.add_argument("--notes", default=os.path.join(HERE, "notes.md"),
                        help="hand-written notes put at the end of the report")
    parser.add_argument("--runs", help="where to keep the runs measured (default: peers-runs.json "
                        "in the build)")
    parser.add_argument("--report-only", action="store_true",
                        help="write the report from the runs kept by an earlier measurement")
    parser.add_argument("--quick", action="store_true",
                        help="a tenth of the measured frames, to try the harness out")
    args = parser.parse_args()

    progs = programs(os.path.join(args.build, "tarnwick-host"))
    saved = args.runs or os.path.join(args.build, "peers-runs.json")
    if args.report_only:
        runs, cell_list, info = load_runs(saved, progs)
    else:
        modes = [m for m in args.modes.split(",") if m]
        if any(m not in MODES for m in modes):
            parser.error(f"--modes takes {', '.join(MODES)}")
        runs, cell_list, info = measure(args, progs, modes)
        save_runs(saved, runs, cell_list, info)
    if not report(runs, progs, cell_list, info, args.out, args.notes):
        return 2
    print(f"Wrote {os.path.relpath(args.out, ROOT)}")
    return 0 if all(r.ok for r in runs) else 1


def measure(args, progs, modes):
    """Runs every cell with every program in turn, args.reps times; the runs, the cells and
    what the report says of the machine."""
    sizes = [int(s) for s in args.sizes.split(",")]
    frames_on = {n: FRAMES_ON.get(n, (10, 100)) for n in sizes}
    frames_off = FRAMES_OFF
    if args.quick:
        frames_on = {n: (w, max(5, f // 10)) for n, (w, f) in frames_on.items()}
        frames_off = (frames_off[0], max(5, frames_off[1] // 10))
    launcher = os.path.join(args.build, "tarnwick-peak-rss")
    cell_list = cells(sizes, frames_on, frames_off, modes)

    load_before = os.getloadavg()
    info = {
        "date": datetime.date.today().isoformat(),
        "commit": git_commit(),
        "kernel": platform.release(),
        "load_before": " ".join(f"{v:.2f}" for v in load_before),
        "sdl": ".".join(map(str, pygame.get_sdl_version())),
        "love": package_version("love"),
        "luajit": package_version("libluajit-5.1-2"),
        "pygame": pygame.version.ver,
        "python": platform.python_version(),
        "lua": package_version("liblua5.4-0"),
        "mesa": package_version("libgl1-mesa-dri"),
        "ffmpeg": package_version("ffmpeg"),
        "frames_on": frames_on,
        "frames_off": frames_off,
        "reps": args.reps,
    }
    info["cpu"], info["cores"] = machine()

    runs = []
    xvfb = Xvfb()
    print(f"Xvfb on {xvfb.display}", flush=True)
    try:
        with tempfile.TemporaryDirectory(prefix="peers-") as shots:
            # One short uncounted run of every program in every mode first, so that no
            # counted run pays for reading the programs' libraries from disk.
            for mode in modes:
                for program in progs:
                    if program.runs_in(mode):
                        movie = movie_path(shots, "first", mode)
                        execute(program.command(mode, ["100", "1", "2", "on"], None, movie),
                                environment(mode, xvfb), 2, None, 120, launcher)
                        remove(movie)
            for rep in range(args.reps):
                order = progs[rep % len(progs):] + progs[:rep % len(progs)]
                for cell in cell_list:
                    for program in order:
                        if not program.runs_in(cell[1]):
                            continue
                        run = run_one(program, cell, rep, xvfb, shots, launcher)
                        runs.append(run)
                        print(describe(run), flush=True)
    finally:
        xvfb.stop()

    load_after = os.getloadavg()
    info["load_after"] = " ".join(f"{v:.2f}" for v in load_after)
    info["busy"] = max(load_before + load_after) > info["cores"]
    gl = [r.renderer for r in runs if r.program.key == "love" and r.renderer]
    info["gl"] = gl[0] if gl else "?"
    calls = [r.call for r in runs if r.program.key == "tarnwick" and r.call]
    info["call"] = calls[0] if calls else "?"
    runs.sort(key=lambda r: (cell_list.index(r.cell), progs.index(r.program), r.rep))
    return runs, cell_list, info


if __name__ == "__main__":
    sys.exit(main())
