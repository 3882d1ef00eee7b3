"""The sprite scene's motion in Python, step for step the same as motion.lua.

The same seed gives the same sprites and every frame moves them the same way, so after the same
number of frames every program ends with the same checksum. All state is whole numbers: positions
in 1/256 pixel, angles in 1/16 degree, scale in 1/256. The harness uses this module too, to know
the checksum and the final picture every run should end with.
"""

import math
import sys

WIDTH, HEIGHT = 1280, 720
SPRITE = 64
SUB = 256
BACKGROUND = (16, 40, 64)
# Added to every drawn x in the off-screen variant: no sprite reaches the window from there.
OFFSCREEN_DX = 3 * WIDTH

TWO32 = 4294967296
ANGLE_STEPS = 360 * 16
XMAX, YMAX = WIDTH * SUB, HEIGHT * SUB
SMIN, SMAX = 128, 384  # scale 0.5 to 1.5
OMIN, OMAX = 96, 255  # opacity


def generator(seed):
    """A 32-bit linear congruential generator; random(n) is 0 <= r < n from its high bits."""
    state = seed

    def random(n):
        nonlocal state
        state = (1664525 * state + 1013904223) % TWO32
        return state * n // TWO32

    return random


class Sprites:
    """n sprites as columns: x, y, angle, scale, opacity and their steps per frame."""

    def __init__(self, n, seed=12345):
        random = generator(seed)

        def sign():
            return -1 if random(2) == 0 else 1

        self.n = n
        self.x, self.y, self.vx, self.vy = [], [], [], []
        self.a, self.va, self.s, self.vs, self.o, self.vo = [], [], [], [], [], []
        for _ in range(n):
            self.x.append(random(XMAX))
            self.y.append(random(YMAX))
            self.vx.append((64 + random(640)) * sign())
            self.vy.append((64 + random(640)) * sign())
            self.a.append(random(ANGLE_STEPS))
            self.va.append((8 + random(88)) * sign())
            self.s.append(SMIN + random(SMAX - SMIN + 1))
            self.vs.append((1 + random(4)) * sign())
            self.o.append(OMIN + random(OMAX - OMIN + 1))
            self.vo.append((1 + random(3)) * sign())

    def step(self, i):
        """One frame of motion for sprite i (from 0)."""
        self.x[i], self.vx[i] = bounce(self.x[i], self.vx[i], 0, XMAX)
        self.y[i], self.vy[i] = bounce(self.y[i], self.vy[i], 0, YMAX)
        self.a[i] = (self.a[i] + self.va[i]) % ANGLE_STEPS
        self.s[i], self.vs[i] = bounce(self.s[i], self.vs[i], SMIN, SMAX)
        self.o[i], self.vo[i] = bounce(self.o[i], self.vo[i], OMIN, OMAX)

    def checksum(self):
        """The checksum of every sprite's position, angle, scale and opacity, in order."""
        total = 0
        for i in range(self.n):
            for v in (self.x[i], self.y[i], self.a[i], self.s[i], self.o[i]):
                total = (total * 31 + v) % TWO32
        return str(total)


def bounce(v, dv, lo, hi):
    """Moves v by dv inside [lo, hi], bouncing off the ends; returns the new v and dv."""
    v += dv
    if v < lo:
        return 2 * lo - v, -dv
    if v > hi:
        return 2 * hi - v, -dv
    return v, dv


def sprite_pixel(x, y):
    """The sprite's pixel (x, y from 0) as r, g, b, a from 0 to 255: a soft disc, opaque out to
    half its radius and fading to nothing at the edge, shaded across so that its turn shows."""
    dx, dy = x - 31.5, y - 31.5
    t = 2 * (1 - math.sqrt(dx * dx + dy * dy) / 32)
    t = min(max(t, 0.0), 1.0)
    return 255, 120 + math.floor(120 * x / 63), 60 + math.floor(160 * y / 63), math.floor(255 * t)


def parse_args(argv):
    """The scene's arguments, the same for every program: sprites, warm-up frames, measured
    frames, where the sprites go ("on" the screen, "off" it, or "none": moved but not drawn) and
    the screenshot's path ("-" for none)."""
    place = argv[3] if len(argv) > 3 else "on"
    if place not in ("on", "off", "none"):
        raise SystemExit("place: on, off or none")
    return {
        "n": int(argv[0]) if argv else 1000,
        "warm": int(argv[1]) if len(argv) > 1 else 10,
        "frames": int(argv[2]) if len(argv) > 2 else 100,
        "place": place,
        "dx": OFFSCREEN_DX if place == "off" else 0,
        "screenshot": argv[4] if len(argv) > 4 and argv[4] != "-" else None,
    }


def say(line):
    """The lines the harness reads: "first-frame", "warm", "done", then the results."""
    print(line, flush=True)


def mark(line):
    """"first-frame", "warm" and "done" wait for a line on standard input (nothing to wait for when it is
    closed): the harness reads the program's clocks in between, while it stands."""
    say(line)
    sys.stdin.readline()
