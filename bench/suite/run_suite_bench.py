#!/usr/bin/python3
"""Measures `tarnwick-host test` and writes bench/suite.md.

1. Cases a minute: the examples' suite (examples/tests, goldens as committed, --update none) run
   whole with -j 1 and with -j 2; the wall time of each run, median of the repetitions.
2. The harness's cost for one case: the game's recorded round checked by a case that asks what the
   plain command line asks (the session replayed at its dt, the last frame against a golden with
   tolerance 4) against that plain command line,
     tarnwick-host --headless --replay S --expect-screenshot G --tolerance 4 examples/game.lua
   run in turns, median of the repetitions. The case runs in its own process, as every case does,
   so the figure holds the test command's start, its reading of the case and its results.

Every run must pass (status 0), or the benchmark stops: a figure of a run that failed is no figure.
"""

import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def timed(command, cwd):
    started = time.perf_counter()
    run = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         stdin=subprocess.DEVNULL, text=True)
    seconds = time.perf_counter() - started
    if run.returncode != 0:
        sys.exit("suite bench: %s ended with %d:\n%s" % (" ".join(command), run.returncode,
                                                        run.stdout))
    return seconds, run.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default=os.path.join(ROOT, "build/release/tarnwick-host"))
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--out", default=os.path.join(ROOT, "bench/suite.md"))
    args = parser.parse_args()
    host = os.path.abspath(args.host)
    if not os.access(host, os.X_OK):
        sys.exit("suite bench: no program at %s (build the release preset first)" % host)

    work = tempfile.mkdtemp(prefix="suite-bench-")
    try:
        cases = sorted(f for f in os.listdir(os.path.join(ROOT, "examples/tests"))
                       if f.endswith(".case.lua"))
        suite = {1: [], 2: []}
        for rep in range(args.reps):
            for jobs in (1, 2) if rep % 2 == 0 else (2, 1):
                seconds, _ = timed([host, "test", "--update", "none", "-j", str(jobs),
                                    "--artefacts", os.path.join(work, "results"),
                                    "examples/tests"], ROOT)
                suite[jobs].append(seconds)

        # One case asking what the plain command line asks, its golden the plain line's.
        case_dir = os.path.join(work, "cases")
        os.makedirs(os.path.join(case_dir, "round.case-goldens"))
        shutil.copy(os.path.join(ROOT, "examples/ci/game-golden.png"),
                    os.path.join(case_dir, "round.case-goldens/end.png"))
        with open(os.path.join(case_dir, "round.case.lua"), "w") as case:
            case.write('return {\n  script = "%s",\n  replay = "%s",\n'
                       '  frames = {[399] = {"end", tolerance = 4}},\n}\n'
                       % (os.path.join(ROOT, "examples/game.lua"),
                          os.path.join(ROOT, "examples/ci/game-session.txt")))
        plain_line = [host, "--headless", "--replay", "examples/ci/game-session.txt",
                      "--expect-screenshot", "examples/ci/game-golden.png", "--tolerance", "4",
                      "examples/game.lua"]
        case_line = [host, "test", "--update", "none", "-j", "1", "--artefacts",
                     os.path.join(work, "one"), case_dir]
        plain, harness = [], []
        for rep in range(args.reps * 2):
            order = [(plain, plain_line), (harness, case_line)]
            if rep % 2:
                order.reverse()
            for into, line in order:
                into.append(timed(line, ROOT)[0])
    finally:
        shutil.rmtree(work, ignore_errors=True)

    one, two = statistics.median(suite[1]), statistics.median(suite[2])
    p, h = statistics.median(plain), statistics.median(harness)
    version = subprocess.run([host, "--version"], stdout=subprocess.PIPE, text=True).stdout
    lines = [
        "# The test command",
        "",
        "Written by `bench/suite/run_suite_bench.py` on %s; %s, %d cores; medians of %d runs."
        % (datetime.date.today().isoformat(), platform.platform(), os.cpu_count(), args.reps),
        "",
        "```", version.strip(), "```",
        "",
        "## Cases a minute: examples/tests (%d cases), `--update none`" % len(cases),
        "",
        "| jobs | suite wall time | cases a minute |",
        "|---|---|---|",
        "| -j 1 | %.2f s | %.0f |" % (one, len(cases) * 60 / one),
        "| -j 2 | %.2f s | %.0f |" % (two, len(cases) * 60 / two),
        "",
        "## One case against the plain command line",
        "",
        "The game's recorded round (399 passes), its last frame against `examples/ci/game-golden.png`"
        " with tolerance 4; medians of %d runs taken in turns." % (args.reps * 2),
        "",
        "| run | wall time |",
        "|---|---|",
        "| `tarnwick-host --headless --replay ... --expect-screenshot ... --tolerance 4` | %.3f s |"
        % p,
        "| `tarnwick-host test` with one case asking the same | %.3f s |" % h,
        "| the harness's share | %+.1f %% |" % ((h / p - 1) * 100),
        "",
    ]
    with open(args.out, "w") as out:
        out.write("\n".join(lines))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
