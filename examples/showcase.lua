-- Sprite showcase: alpha brushes rotating, scaling and fading over a double-buffered display,
-- with a little tune. Run it with
--   tarnwick-host examples/showcase.lua
-- and close the window (or press Escape) to end it. Headless, end it with --frames or --seconds.
-- The picture depends only on the frame number, so a run of N frames always ends the same.

local here = arg[0]:match("^(.*)/") or "."
local W, H = 480, 320

tarnwick.require{}
local d = tarnwick.open_display{title = "Tarnwick showcase", width = W, height = H}
tarnwick.begin_double_buffer(d)

-- Brushes made from pixel functions: a soft glowing ball and a two-coloured compass needle.
local function ball(r, g, b)
  return tarnwick.new_brush(d, 64, 64, function(x, y)
    local dx, dy = x - 31.5, y - 31.5
    local t = math.max(0, 1 - math.sqrt(dx * dx + dy * dy) / 32)
    local core = t > 0.55 and 1 or t / 0.55
    local white = t > 0.7 and (t - 0.7) / 0.3 or 0
    return tarnwick.rgb(r + (255 - r) * white, g + (255 - g) * white, b + (255 - b) * white,
                        math.floor(255 * core ^ 1.5))
  end)
end
local balls = {ball(255, 90, 60), ball(80, 200, 255), ball(140, 255, 120), ball(255, 220, 80)}

-- The needle: a diamond, its left half red and its right half white, transparent around it.
local needle = tarnwick.new_brush(d, 64, 64, function(x, y)
  if math.abs(y - 31.5) > 12 * (1 - math.abs(x - 31.5) / 32) then return 0 end
  if x < 32 then return 0xFFE03030 end
  return 0xFFF0F0F0
end)

-- A brush loaded from an image file with its alpha, and copies of it made once: one stretched,
-- one rotated by 45 degrees.
local orb = tarnwick.load_brush(d, here .. "/assets/orb.png")
local wide = tarnwick.copy_brush(orb, {width = 96, height = 32, smooth = true})
local tilted = tarnwick.copy_brush(wide, {angle = 45})

-- Draws a brush turned and scaled about its centre, which lands on (cx, cy).
local function draw_centred(brush, cx, cy, angle, scale, opacity)
  local w, h = tarnwick.size(brush)
  tarnwick.draw(d, brush, cx, cy, angle, scale, scale, w / 2, h / 2, opacity)
end

-- A tune: a note every 15 frames from a short melody, over a low drone.
local sound = pcall(tarnwick.open_audio)
local notes = {}
if sound then
  for i, f in ipairs{523.25, 659.25, 783.99, 1046.5, 783.99, 659.25} do
    notes[i] = tarnwick.tone{frequency = f, seconds = 0.22, amplitude = 0.25, fade = 0.02}
  end
  local drone = tarnwick.tone{frequency = 130.81, seconds = 2, rate = 22050, format = "u8_mono",
                              amplitude = 0.2, wave = "triangle"}
  tarnwick.play(drone, {volume = 40, loop = true})
end

local function frame(i)
  tarnwick.cls(d, 0x101828)
  -- A floor of stripes.
  for y = 0, H - 1, 16 do
    tarnwick.rect(d, 0, y, W, 8, 0xFF141E32)
  end
  tarnwick.rect(d, 0, H - 24, W, 24, 0xFF283C64)

  -- Eight balls circling the centre, growing and shrinking, fading in and out.
  for k = 1, 8 do
    local a = i * 0.04 + k * math.pi / 4
    local x = W / 2 + math.cos(a) * 170
    local y = H / 2 - 10 + math.sin(a) * 100
    local scale = 0.8 + 0.4 * math.sin(i * 0.07 + k)
    local opacity = math.floor(165 + 90 * math.sin(i * 0.05 + k * 1.3))
    draw_centred(balls[(k - 1) % #balls + 1], x, y, 0, scale, opacity)
  end

  -- The needle turns three degrees a frame: after 30 frames it points down, red side on top.
  draw_centred(needle, W / 2, H / 2, i * 3, 1, 255)

  -- The orb copies: the stretched one pulsing, the tilted one fading.
  draw_centred(wide, 90, 60, 0, 1 + 0.25 * math.sin(i * 0.1), 255)
  draw_centred(tilted, W - 90, 60, 0, 1, math.floor(128 + 127 * math.cos(i * 0.08)))
  tarnwick.blit(d, orb, 20, H - 56)

  tarnwick.flip(d)

  if sound and i % 15 == 0 then
    tarnwick.play(notes[(i // 15) % #notes + 1], {volume = 48})
  end
end

tarnwick.run{
  frame = frame,
  event = function(e)
    if e.type == "key" and e.key == "escape" then tarnwick.quit() end
  end,
}
print("showcase: done")
