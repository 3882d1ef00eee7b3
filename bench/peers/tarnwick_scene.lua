-- The peer benchmark's sprite scene for tarnwick-host: N soft-alpha sprites, each turned, scaled
-- and faded, moved by motion.lua, on a 1280x720 double-buffered display without vsync.
--   tarnwick-host [--headless] [--screenshot last.png] bench/peers/tarnwick_scene.lua \
--       N WARM FRAMES on|off|none
-- Prints "first-frame" after the first flip, "warm" after WARM frames, "done" after WARM + FRAMES
-- more, then the checksum of the sprites' final state, the render driver and the call used.

local here = arg[0]:match("^(.*)/") or "."
local M = dofile(here .. "/motion.lua")
local opt = M.parse_args(arg)

tarnwick.require{enablevsync = false}
local d = tarnwick.open_display{title = "Tarnwick sprites", width = M.WIDTH, height = M.HEIGHT}
tarnwick.begin_double_buffer(d)

local size = M.SPRITE
local brush = tarnwick.new_brush(d, size, size, function(x, y)
  return tarnwick.rgb(M.sprite_pixel(x, y))
end)
local background = tarnwick.rgb(table.unpack(M.BACKGROUND))

-- Draws the sprite centred on (x, y), turned by angle degrees (clockwise), scaled and faded.
local draw_sprite
if tarnwick.draw then
  -- The positional call: its pivot (in brush pixels) stays on (x, y) whatever the turn and scale.
  local draw, half = tarnwick.draw, size / 2
  draw_sprite = function(x, y, angle, scale, opacity)
    draw(d, brush, x, y, angle, scale, scale, half, half, opacity)
  end
else
  -- The table form places a turned brush by the box its turned corners need, the anchor counting
  -- in unturned units: the box is worked out here to put the brush's centre on (x, y).
  local blit, rad, cos, sin, abs = tarnwick.blit, math.rad, math.cos, math.sin, math.abs
  local half = size / 2
  draw_sprite = function(x, y, angle, scale, opacity)
    local a = rad(angle)
    local box = size * (abs(cos(a)) + abs(sin(a))) * scale
    blit(d, brush, x - box / 2 + half, y - box / 2 + half,
         {angle = angle, scale = scale, opacity = opacity, anchor_x = 0.5, anchor_y = 0.5})
  end
end

local sprites = M.new(opt.n)
local step, n, sub, dx = M.step, opt.n, M.SUB, opt.dx
local xs, ys, as, ss, os = sprites.x, sprites.y, sprites.a, sprites.s, sprites.o
local drawn = opt.place ~= "none"
local last = opt.warm + opt.frames
local cls, flip = tarnwick.cls, tarnwick.flip

tarnwick.run{
  fps = 0,
  frame = function(pass)
    cls(d, background)
    for i = 1, n do
      step(sprites, i)
      if drawn then draw_sprite(xs[i] / sub + dx, ys[i] / sub, as[i] / 16, ss[i] / sub, os[i]) end
    end
    flip(d)
    local frame = pass + 1
    if frame == 1 then M.mark("first-frame") end
    if frame == opt.warm then M.mark("warm") end
    if frame == last then
      M.mark("done")
      return false
    end
  end,
}

M.say("checksum " .. M.checksum(sprites))
M.say("renderer " .. sdl.GetCurrentRenderDriver(d))
M.say("call " .. (tarnwick.draw and "tarnwick.draw" or "tarnwick.blit"))
