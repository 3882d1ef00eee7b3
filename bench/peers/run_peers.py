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
that writes its last frame as PNG (the measured runs take no screenshot, as tarnwick-host reads
the frame back before every flip when it has to keep one); the picture must show every sprite's
opaque core where motion.py puts it and background far from every sprite. A run whose checks
fail is reported as failed and not counted.

Windows are shown on a private Xvfb, where the GL programs render through Mesa's llvmpipe;
headless runs use SDL's dummy video driver (LÖVE has none: "–"). Tarnwick also runs headless on
the GL path ("headless GL": SDL's offscreen driver with the GL renderer through EGL, as
`--headless` chooses), where every frame is read back (`--screenshot`), since llvmpipe may never
rasterise a GL frame that nobody reads.
"""

import argparse
import datetime
import os
import platform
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


class Program:
    def __init__(self, key, label, headless, command, headless_gl=False):
        self.key = key
        self.label = label
        self.headless = headless  # whether it can run without a display server
        self.headless_gl = headless_gl  # whether it draws headless with a GL renderer
        self.command = command  # (mode, scene arguments, screenshot or None) -> argv

    def runs_in(self, mode):
        return {"window": True, "headless": self.headless, "headless-gl": self.headless_gl}[mode]


def tarnwick_command(host, scratch):
    scene = os.path.join(HERE, "tarnwick_scene.lua")

    def command(mode, args, shot):
        argv = [host]
        if mode in ("headless", "headless-gl"):
            argv.append("--headless")
        # Headless on the GL path every frame is read back, so that every frame is drawn.
        if mode == "headless-gl" and not shot:
            shot = os.path.join(scratch, "finished.png")
        if shot:
            argv += ["--screenshot", shot]
        return argv + [scene] + args + ["-"]

    return command


def love_command(mode, args, shot):
    return ["love", os.path.join(HERE, "love")] + args + [shot or "-"]


def pygame_command(variant):
    def command(mode, args, shot):
        return ["/usr/bin/python3", os.path.join(HERE, "pygame_scene.py"), variant] + args + [
            shot or "-"
        ]

    return command


def programs(host, scratch):
    return [
        Program("tarnwick", "Tarnwick", True, tarnwick_command(host, scratch), headless_gl=True),
        Program("love", "LÖVE", False, love_command),
        Program("surfaces", "pygame (surfaces)", True, pygame_command("surfaces")),
        Program("renderer", "pygame (SDL renderer)", True, pygame_command("renderer")),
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


def environment(mode, xvfb):
    env = dict(os.environ)
    for name in ("DISPLAY", "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    if mode == "window":
        env["DISPLAY"] = xvfb.display
    elif mode == "headless":
        env["SDL_VIDEODRIVER"] = "dummy"
    return env


def execute(argv, env, frames, xvfb_pid, timeout, launcher):
    """Runs one program under the launcher and reads its lines; returns the figures the lines
    give. The launcher (tarnwick-peak-rss, small) forks the program and reports ru_maxrss from
    wait4: the harness cannot wait for the program itself, as a child's ru_maxrss counts the
    memory of the process that forked it, here a Python with numpy."""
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
                try:
                    process.stdin.write("\n")  # the program waits for it
                    process.stdin.flush()
                except BrokenPipeError:
                    pass
            elif word:
                result["lines"][word] = rest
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


# ---- The benchmark ------------------------------------------------------------------------------


MODES = ("window", "headless", "headless-gl")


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


def run_one(program, cell, rep, xvfb, shots, launcher):
    place, mode, n, warm, frames = cell
    run = Run(program, cell, rep)
    env = environment(mode, xvfb)
    xvfb_pid = xvfb.process.pid if mode == "window" else None
    args = [str(n), str(warm), str(frames), place]
    timeout = 120 + frames * 2

    measured = execute(program.command(mode, args, None), env, frames, xvfb_pid, timeout,
                       launcher)
    run.problems += measured["problems"]
    run.problems += check_checksum(measured["lines"], n, warm + frames)
    for name in ("fps", "cpu_ms", "x_ms", "rss_mib", "startup_ms", "startup_cpu_ms"):
        setattr(run, name, measured.get(name))
    run.renderer = measured["lines"].get("renderer", "")
    run.call = measured["lines"].get("call", "")

    # The picture run: a few frames, the last one written out and compared with the expected.
    shot = os.path.join(shots, f"{program.key}-{place}-{mode}-{n}.png")
    if os.path.exists(shot):
        os.remove(shot)
    pw, pf = PICTURE_FRAMES
    picture = execute(program.command(mode, [str(n), str(pw), str(pf), place], shot), env, pf,
                      xvfb_pid, timeout, launcher)
    run.problems += [f"picture run: {p}" for p in picture["problems"]]
    run.problems += [f"picture run: {p}" for p in check_checksum(picture["lines"], n, pw + pf)]
    run.coverage, problems = check_picture(shot, n, pw + pf, place)
    run.problems += problems
    run.ok = not run.problems
    return run


def describe(run):
    place, mode, n, _, _ = run.cell
    head = f"  {run.program.label:22} {place:4} {mode:8} N={n:<5} rep {run.rep + 1}:"
    if run.fps is None:
        return f"{head} FAILED: {'; '.join(run.problems)}"
    figures = (f"{run.fps:8.1f} fps {run.cpu_ms:8.2f} CPU ms/frame {run.rss_mib:6.1f} MiB "
               f"start-up {run.startup_ms:6.0f} ms, {run.startup_cpu_ms:5.0f} CPU ms")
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


def headless_gl_lines(runs, progs, on_cells):
    """Tarnwick headless on the GL path (every frame read back) against its software path and
    the peers' best headless figure, at each N."""
    ours = progs[0]
    table = Table(runs, progs, "fps", 1, True)
    out = ["", "### Headless on the GL path", "",
           "Tarnwick's `--headless` draws with the GL renderer of SDL's offscreen driver; every "
           "frame is read back here (`--screenshot`), so every frame is finished. Beside it, "
           "Tarnwick on SDL's software renderer (the dummy driver, as `--headless` drew before) "
           "and the best peer headless.", "",
           "| N | Tarnwick headless GL | Tarnwick software | GL ÷ software | best peer headless | "
           "GL ÷ best peer |", "|---|---|---|---|---|---|"]
    for n in sorted({c[2] for c in on_cells}):
        gl = next((c for c in on_cells if c[1] == "headless-gl" and c[2] == n), None)
        soft = next((c for c in on_cells if c[1] == "headless" and c[2] == n), None)
        if gl is None or soft is None:
            continue
        gl_fps, gl_text = table.value(ours, gl)
        soft_fps, soft_text = table.value(ours, soft)
        peers = [(table.value(p, soft)[0], p.label) for p in progs[1:]]
        peers = [v for v in peers if v[0] is not None]
        best = max(peers, default=None, key=lambda v: v[0])
        out.append(f"| {n} | {gl_text} | {soft_text} | "
                   + (f"{gl_fps / soft_fps:.2f}" if gl_fps and soft_fps else "–") + " | "
                   + (f"{best[0]:.1f} ({best[1]})" if best else "–") + " | "
                   + (f"{gl_fps / best[0]:.2f}" if gl_fps and best else "–") + " |")
    return out


def report(runs, progs, cell_list, info, path):
    on_cells = [c for c in cell_list if c[0] == "on"]
    off = next((c for c in cell_list if c[0] == "off"), None)
    none = next((c for c in cell_list if c[0] == "none"), None)

    def mode_label(cell):
        return cell[1]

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
        f"Mesa {info['mesa']}",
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
        "through EGL and llvmpipe, every frame read back. Frames (warm-up + measured): "
        + ", ".join(f"N={n}: {w} + {f}" for n, (w, f) in sorted(info["frames_on"].items()))
        + f"; off-screen and motion only: {info['frames_off'][0]} + {info['frames_off'][1]}. "
        f"Median of {info['reps']} runs per cell, the programs taking turns.",
        "",
        "Checks: each run must end with the checksum of the final state, and a picture run of "
        "the same program and cell must show every sprite's opaque core where it belongs and "
        f"background away from every sprite (pixel tolerance {PIXEL_TOLERANCE}).",
        "",
        "## Frames per second (higher is better)",
        "",
    ]
    lines += Table(runs, progs, "fps", 1, True).lines(on_cells, mode_label)
    lines += headless_gl_lines(runs, progs, on_cells)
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
    with open(path, "w") as out:
        out.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build/release"),
                        help="the build with tarnwick-host and tarnwick-peak-rss")
    parser.add_argument("--out", default=os.path.join(ROOT, "bench/peers.md"))
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--sizes", default="100,1000,5000")
    parser.add_argument("--modes", default=",".join(MODES),
                        help="which of window, headless and headless-gl to run")
    parser.add_argument("--quick", action="store_true",
                        help="a tenth of the measured frames, to try the harness out")
    args = parser.parse_args()

    sizes = [int(s) for s in args.sizes.split(",")]
    frames_on = {n: FRAMES_ON.get(n, (10, 100)) for n in sizes}
    frames_off = FRAMES_OFF
    if args.quick:
        frames_on = {n: (w, max(5, f // 10)) for n, (w, f) in frames_on.items()}
        frames_off = (frames_off[0], max(5, frames_off[1] // 10))
    scratch = tempfile.mkdtemp(prefix="peers-finished-")
    progs = programs(os.path.join(args.build, "tarnwick-host"), scratch)
    launcher = os.path.join(args.build, "tarnwick-peak-rss")
    modes = [m for m in args.modes.split(",") if m]
    if any(m not in MODES for m in modes):
        parser.error(f"--modes takes {', '.join(MODES)}")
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
                        execute(program.command(mode, ["100", "1", "2", "on"], None),
                                environment(mode, xvfb), 2, None, 120, launcher)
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
    report(runs, progs, cell_list, info, args.out)
    print(f"Wrote {os.path.relpath(args.out, ROOT)}")
    return 0 if all(r.ok for r in runs) else 1


if __name__ == "__main__":
    sys.exit(main())
