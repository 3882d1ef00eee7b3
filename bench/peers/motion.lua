-- The sprite scene's motion, shared by the Tarnwick and LÖVE programs (Lua 5.4 and LuaJIT) and
-- written again in motion.py: the same seed gives the same sprites, and every frame moves them the
-- same way, so after the same number of frames every program ends with the same checksum.
--
-- All state is whole numbers kept well below 2^53: LuaJIT's numbers are doubles and Lua 5.4's
-- are 64-bit integers here, and +, -, * and floor on such values give the same results in both
-- and in Python. Positions are in 1/256 pixel, angles in 1/16 degree, scale in 1/256.

local M = {}

M.WIDTH, M.HEIGHT = 1280, 720
M.SPRITE = 64
M.SUB = 256
M.BACKGROUND = {16, 40, 64}
-- Added to every drawn x in the off-screen variant: no sprite reaches the window from there.
M.OFFSCREEN_DX = 3 * M.WIDTH

local TWO32 = 4294967296
local ANGLE_STEPS = 360 * 16
local XMAX, YMAX = M.WIDTH * M.SUB, M.HEIGHT * M.SUB
local SMIN, SMAX = 128, 384 -- scale 0.5 to 1.5
local OMIN, OMAX = 96, 255 -- opacity

-- A 32-bit linear congruential generator; a number 0 <= r < n from its high bits.
local function generator(seed)
  local state = seed
  return function(n)
    state = (1664525 * state + 1013904223) % TWO32
    return math.floor(state * n / TWO32)
  end
end

local function sign(random)
  return random(2) == 0 and -1 or 1
end

-- n sprites as columns: x, y, angle, scale, opacity and their steps per frame.
function M.new(n, seed)
  local random = generator(seed or 12345)
  local s = {n = n, x = {}, y = {}, vx = {}, vy = {}, a = {}, va = {}, s = {}, vs = {}, o = {},
             vo = {}}
  for i = 1, n do
    s.x[i] = random(XMAX)
    s.y[i] = random(YMAX)
    s.vx[i] = (64 + random(640)) * sign(random)
    s.vy[i] = (64 + random(640)) * sign(random)
    s.a[i] = random(ANGLE_STEPS)
    s.va[i] = (8 + random(88)) * sign(random)
    s.s[i] = SMIN + random(SMAX - SMIN + 1)
    s.vs[i] = (1 + random(4)) * sign(random)
    s.o[i] = OMIN + random(OMAX - OMIN + 1)
    s.vo[i] = (1 + random(3)) * sign(random)
  end
  return s
end

-- Moves v by dv inside [lo, hi], bouncing off the ends; returns the new v and dv.
local function bounce(v, dv, lo, hi)
  v = v + dv
  if v < lo then return 2 * lo - v, -dv end
  if v > hi then return 2 * hi - v, -dv end
  return v, dv
end
M.bounce = bounce

-- One frame of motion for sprite i.
function M.step(s, i)
  s.x[i], s.vx[i] = bounce(s.x[i], s.vx[i], 0, XMAX)
  s.y[i], s.vy[i] = bounce(s.y[i], s.vy[i], 0, YMAX)
  s.a[i] = (s.a[i] + s.va[i]) % ANGLE_STEPS
  s.s[i], s.vs[i] = bounce(s.s[i], s.vs[i], SMIN, SMAX)
  s.o[i], s.vo[i] = bounce(s.o[i], s.vo[i], OMIN, OMAX)
end

-- The checksum of every sprite's position, angle, scale and opacity, in order.
function M.checksum(s)
  local sum = 0
  for i = 1, s.n do
    sum = (sum * 31 + s.x[i]) % TWO32
    sum = (sum * 31 + s.y[i]) % TWO32
    sum = (sum * 31 + s.a[i]) % TWO32
    sum = (sum * 31 + s.s[i]) % TWO32
    sum = (sum * 31 + s.o[i]) % TWO32
  end
  return string.format("%d", sum)
end

-- The sprite's pixel (x, y from 0) as r, g, b, a from 0 to 255: a soft disc, opaque out to half
-- its radius and fading to nothing at the edge, shaded across so that its turn shows.
function M.sprite_pixel(x, y)
  local dx, dy = x - 31.5, y - 31.5
  local t = 2 * (1 - math.sqrt(dx * dx + dy * dy) / 32)
  if t < 0 then t = 0 elseif t > 1 then t = 1 end
  return 255, 120 + math.floor(120 * x / 63), 60 + math.floor(160 * y / 63), math.floor(255 * t)
end

-- The scene's arguments, the same for every program: sprites, warm-up frames, measured frames,
-- where the sprites go ("on" the screen, "off" it, or "none": moved but not drawn) and the
-- screenshot's path ("-" for none).
function M.parse_args(args)
  local place = args[4] or "on"
  assert(place == "on" or place == "off" or place == "none", "place: on, off or none")
  return {
    n = tonumber(args[1]) or 1000,
    warm = tonumber(args[2]) or 10,
    frames = tonumber(args[3]) or 100,
    place = place,
    dx = place == "off" and M.OFFSCREEN_DX or 0,
    screenshot = args[5] ~= "-" and args[5] or nil,
  }
end

-- The lines the harness reads: "first-frame", "warm", "done", then the results.
function M.say(line)
  io.stdout:write(line, "\n")
  io.stdout:flush()
end

-- "first-frame", "warm" and "done" wait for a line on standard input (nothing to wait for when it is closed or
-- a terminal's end of file): the harness reads the program's clocks in between, while it stands.
function M.mark(line)
  M.say(line)
  io.read("l")
end

return M
