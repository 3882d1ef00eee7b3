-- A sprite scene for unattended runs: copies of one soft brush, turned, scaled and faded, drawn
-- with linear filtering at places and speeds from math.random; tones started and stopped at set
-- passes and, when a folder of assets is given, music streamed from a file.
--   tarnwick-host [--fixed-dt S --seed N] tests/runner/scripts/sprites.lua [N [assets]]
-- Prints the times the run saw, so that two runs can be compared line by line.
local N = tonumber(arg[1]) or 150
local assets = arg[2]
local W, H = 480, 320

tarnwick.require{}
sdl.SetScaleQuality("linear")
local d = tarnwick.open_display{title = "Tarnwick sprites", width = W, height = H}
tarnwick.begin_double_buffer(d)
local brush = tarnwick.new_brush(d, 32, 32, function(x, y)
  local dx, dy = x - 15.5, y - 15.5
  local r = math.sqrt(dx * dx + dy * dy) / 16
  if r >= 1 then return 0 end
  local a = math.floor(255 * (1 - r))
  return (a << 24) | (math.floor(255 * x / 31) << 16) | (math.floor(255 * y / 31) << 8) | 0x60
end)

local sprites = {}
for i = 1, N do
  sprites[i] = {x = math.random() * W, y = math.random() * H, vx = math.random(-90, 90),
                vy = math.random(-90, 90), angle = math.random(0, 359), spin = math.random(-200, 200),
                scale = 0.5 + math.random() * 1.5, opacity = math.random(80, 255)}
end

tarnwick.open_audio()
local beep = tarnwick.tone{frequency = 880, seconds = 0.2, wave = "square", fade = 0}
local hum = tarnwick.tone{frequency = 110, seconds = 1, wave = "saw", amplitude = 0.3}
local music = assets and tarnwick.load_sound(assets .. "/music.ogg", {stream = true})
local humming

tarnwick.run{
  update = function(step)
    for _, s in ipairs(sprites) do
      s.x, s.y = (s.x + s.vx * step) % W, (s.y + s.vy * step) % H
      s.angle = (s.angle + s.spin * step) % 360
    end
  end,
  frame = function(n, t, dt)
    if n == 5 then tarnwick.play(beep) end
    if n == 10 then humming = tarnwick.play(hum, {loop = true, volume = 40}) end
    if n == 12 and music then tarnwick.play(music, {volume = 32}) end
    if n == 40 then tarnwick.stop(humming) end
    if n % 10 == 0 then print(string.format("pass %d t=%.6f dt=%.6f", n, t, dt)) end
    tarnwick.cls(d, 0xFF102030)
    for _, s in ipairs(sprites) do
      tarnwick.draw(d, brush, s.x, s.y, s.angle, s.scale, s.scale, 16, 16, s.opacity)
    end
    tarnwick.flip(d)
  end,
}
print(string.format("sprites: done at %.6f", tarnwick.time()))
