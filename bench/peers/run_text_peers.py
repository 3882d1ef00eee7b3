"""The text scenes side by side: tarnwick-host, LÖVE and pygame.

200 labels "label N: COUNTER" in 16-pixel DejaVu Sans on 1280x720: "changing" (the counter goes up
every frame) and "unchanging" (it stays 0), each program in its own idiom (bench/peers/text/). In a
window on a private Xvfb (every GL renderer rasterising through Mesa's llvmpipe) and headless
(tarnwick-host --headless on its GL path and on SDL's software renderer; pygame on SDL's dummy
driver). The programs take turns, run after run; the figure of a cell is the median of its runs,
frames per second between the "warm" and the "done" line each program prints (the harness stamps
each line as it reads it). With --memory, tarnwick-host's resident size at pass 10,000 and 100,000
of each scene, headless on both renderers (about half an hour, the four runs at once).

Writes a section of its own into bench/peers.md (between two markers, replaced on every run).
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TEXT = os.path.join(HERE, "text")
BEGIN = "<!-- text scenes: begin -->"
END = "<!-- text scenes: end -->"
SCENES = ("changing", "unchanging")


def tarnwick(host, headless, software=False):
    def command(scene, warm, frames):
        argv = [host] + (["--headless"] if headless else [])
        argv += [os.path.join(TEXT, "tarnwick_text.lua"), scene, str(warm), str(frames)]
        env = {"SDL_RENDER_DRIVER": "software"} if software else {}
        return argv, env
    return command


def love(scene, warm, frames):
    return ["love", os.path.join(TEXT, "love"), scene, str(warm), str(frames)], {}


def pygame(variant, headless):
    def command(scene, warm, frames):
        argv = ["/usr/bin/python3", os.path.join(TEXT, "pygame_text.py"), variant, scene,
                str(warm), str(frames)]
        return argv, ({"SDL_VIDEODRIVER": "dummy"} if headless else {})
    return command


def programs(host, before):
    """(column, mode, command) for every cell measured."""
    cells = []
    for mode, headless in (("window", False), ("headless", True)):
        if before:
            cells.append(("Tarnwick before", mode, tarnwick(before, headless)))
        cells.append(("Tarnwick", mode, tarnwick(host, headless)))
        if headless:
            if before:
                cells.append(("Tarnwick before", "headless, software",
                              tarnwick(before, True, True)))
            cells.append(("Tarnwick", "headless, software", tarnwick(host, True, True)))
        else:
            cells.append(("LÖVE", mode, love))
        cells.append(("pygame (surfaces)", mode, pygame("surfaces", headless)))
        cells.append(("pygame (SDL renderer)", mode, pygame("renderer", headless)))
    return cells


class Xvfb:
    def __init__(self):
        for number in range(91, 140):
            if not os.path.exists("/tmp/.X11-unix/X%d" % number):
                break
        self.display = ":%d" % number
        self.process = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1920x1080x24",
                                         "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not os.path.exists("/tmp/.X11-unix/X%d" % number):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise SystemExit("run_text_peers: Xvfb did not start")
            time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait()


def run_one(command, scene, warm, frames, display, timeout):
    """Frames per second between "warm" and "done", and the renderer line; None when it failed."""
    argv, extra = command(scene, warm, frames)
    env = dict(os.environ)
    env.pop("SDL_VIDEODRIVER", None)
    env.pop("SDL_RENDER_DRIVER", None)
    if display:
        env["DISPLAY"] = display
    env.update(extra)
    # A program that hangs (an error screen waiting for a key) is ended by timeout(1).
    argv = ["timeout", "-s", "KILL", str(int(timeout))] + argv
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                               text=True, bufsize=1)
    stamps, renderer = {}, ""
    for line in process.stdout:
        word = line.split(" ", 1)[0].strip()
        stamps.setdefault(word, time.monotonic())
        if line.startswith("renderer "):
            renderer = line[len("renderer "):].strip()
    status = process.wait()
    if status != 0 or "warm" not in stamps or "done" not in stamps:
        return None, renderer
    return frames / (stamps["done"] - stamps["warm"]), renderer


def resident(host, scene, software, passes):
    argv = [host, "--headless", os.path.join(ROOT, "bench/memory/resident.lua"),
            ",".join(str(p) for p in passes), os.path.join(TEXT, "tarnwick_text.lua"), scene, "1",
            str(2 * passes[-1])]
    env = dict(os.environ)
    env.pop("SDL_VIDEODRIVER", None)
    env.pop("SDL_RENDER_DRIVER", None)
    if software:
        env["SDL_RENDER_DRIVER"] = "software"
    return subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                            text=True)


def memory_lines(host, passes):
    runs = {}
    for scene in SCENES:
        for software in (False, True):
            runs[(scene, software)] = resident(host, scene, software, passes)
    lines = ["| scene | renderer | " + " | ".join("pass %d" % p for p in passes) +
             " | growth |", "|---|---|" + "---|" * (len(passes) + 1)]
    for (scene, software), process in runs.items():
        _, errors = process.communicate()
        kib = {int(p): int(k) for p, k in re.findall(r"resident: pass (\d+): (\d+) KiB", errors)}
        figures = ["%.1f MB" % (kib[p] / 1024) if p in kib else "failed" for p in passes]
        growth = ("%+.2f MB" % ((kib[passes[-1]] - kib[passes[0]]) / 1024)
                  if passes[0] in kib and passes[-1] in kib else "–")
        lines.append("| %s | %s | %s | %s |" % (scene, "software" if software else "GL",
                                                " | ".join(figures), growth))
    return lines


def table(results, cells):
    columns = []
    for column, _, _ in cells:
        if column not in columns:
            columns.append(column)
    peers = [c for c in columns if not c.startswith("Tarnwick")]
    modes = []
    for _, mode, _ in cells:
        if mode not in modes:
            modes.append(mode)
    lines = ["| scene | mode | " + " | ".join(columns) +
             " | best peer | Tarnwick ÷ best | Tarnwick ÷ LÖVE |",
             "|---|---|" + "---|" * (len(columns) + 3)]
    for scene in SCENES:
        for mode in modes:
            # The software row of tarnwick-host is held against the peers headless.
            peer_mode = mode.split(",")[0]

            def median(column):
                at = peer_mode if column in peers else mode
                runs = [f for f in results.get((column, at, scene), []) if f is not None]
                return statistics.median(runs) if runs else None
            figures = {c: median(c) for c in columns}
            if figures.get("Tarnwick") is None and figures.get("Tarnwick before") is None:
                continue
            best = max((c for c in peers if figures[c] is not None), key=lambda c: figures[c],
                       default=None)
            ours = figures.get("Tarnwick")

            def ratio(peer):
                if ours is None or peer is None or figures.get(peer) in (None, 0):
                    return "–"
                return "%.2f" % (ours / figures[peer])
            cell = ["%.1f" % figures[c] if figures[c] is not None else "–" for c in columns]
            lines.append("| %s | %s | %s | %s | %s | %s |" % (
                scene, mode, " | ".join(cell), best or "–", ratio(best),
                ratio("LÖVE") if figures.get("LÖVE") is not None else "–"))
    return lines


def write_section(path, section):
    text = open(path).read() if os.path.exists(path) else ""
    block = BEGIN + "\n" + section.rstrip() + "\n" + END + "\n"
    if BEGIN in text and END in text:
        text = text[:text.index(BEGIN)] + block + text[text.index(END) + len(END) + 1:]
    else:
        text = text.rstrip() + "\n\n" + block
    with open(path, "w") as out:
        out.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default=os.path.join(ROOT, "build/release/tarnwick-host"))
    parser.add_argument("--before", help="another tarnwick-host to measure beside it, "
                        "for instance a build of the main branch")
    parser.add_argument("--out", default=os.path.join(ROOT, "bench/peers.md"))
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--warm", type=int, default=30)
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--memory", action="store_true",
                        help="also the resident size over 100,000 passes of each scene")
    parser.add_argument("--memory-passes", default="10000,100000")
    args = parser.parse_args()
    for program in ("love", "Xvfb", "/usr/bin/python3"):
        if shutil.which(program) is None:
            raise SystemExit("run_text_peers: %s is missing (bash scripts/deps.sh love "
                             "python3-pygame)" % program)

    cells = programs(args.host, args.before)
    xvfb = Xvfb()
    results, renderers = {}, {}
    try:
        for rep in range(args.reps):
            for scene in SCENES:
                for column, mode, command in cells:
                    display = xvfb.display if mode == "window" else None
                    fps, renderer = run_one(command, scene, args.warm, args.frames, display,
                                            args.timeout)
                    results.setdefault((column, mode, scene), []).append(fps)
                    renderers[(column, mode)] = renderer
                    print("%s, %s, %s, run %d: %s (%s)" % (
                        column, mode, scene, rep + 1, "%.1f fps" % fps if fps else "failed",
                        renderer), file=sys.stderr)
    finally:
        xvfb.stop()

    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    load = open("/proc/loadavg").read().split()[:3]
    section = ["## Text: 200 labels, changing and unchanging", "",
               "Written by `python3 bench/peers/run_text_peers.py` on %s at commit %s (load "
               "average %s). %d runs a cell, the programs taking turns; %d warm-up frames, then "
               "%d measured; frames per second, medians (higher is better)." % (
                   time.strftime("%Y-%m-%d"), commit, " ".join(load), args.reps, args.warm,
                   args.frames), "",
               "The scene: 200 labels \"label N: COUNTER\" in white 16-pixel DejaVu Sans, five "
               "columns of 40 rows on a 1280×720 window without vsync; changing: the counter is "
               "the frame's number; unchanging: it stays 0. Tarnwick: `tarnwick.text` (each text "
               "set once is kept as a brush of the display from its second drawing on); LÖVE: "
               "`love.graphics.print`; pygame (surfaces): `font.render` and a blit, a label that "
               "does not change rendered once and kept; pygame (SDL renderer): the same made a "
               "`Texture`. Window: a private Xvfb, GL through Mesa's llvmpipe. Headless: "
               "tarnwick-host `--headless` (GL through EGL and llvmpipe, each frame finished); "
               "headless, software: the same on SDL's software renderer; pygame on SDL's dummy "
               "driver. Tarnwick before: " + (args.before or "not measured") + ".", ""]
    section += table(results, cells)
    section += ["", "Renderers: " + "; ".join(
        "%s %s: %s" % (c, m, r) for (c, m), r in sorted(renderers.items()) if r) + "."]
    if args.memory:
        passes = [int(p) for p in args.memory_passes.split(",")]
        section += ["", "Resident size of tarnwick-host, headless, over %d passes of each scene "
                    "(`bench/memory/resident.lua`):" % passes[-1], ""]
        section += memory_lines(args.host, passes)
    write_section(args.out, "\n".join(section) + "\n")
    print("run_text_peers: wrote %s" % args.out, file=sys.stderr)


if __name__ == "__main__":
    main()
