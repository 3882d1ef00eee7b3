-- Single-buffered drawing: every rectangle, pixel, line and bitmap shows at once, straight from
-- the display's pixel buffer. Run it with
--   tarnwick-host examples/drawing.lua
-- and close the window to end it. Headless no event comes to end it: give it a limit,
--   tarnwick-host --headless --frames 1 --screenshot drawing.png examples/drawing.lua

local here = arg[0]:match("^(.*)/") or "."

-- Every single-buffered drawing call presents the frame; without vsync they do not wait for the
-- screen one by one.
tarnwick.require{enablevsync = false}
local d = tarnwick.open_display{title = "Tarnwick drawing", width = 320, height = 240}

-- Background and three filled rectangles.
tarnwick.rect(d, 0, 0, 320, 240, 0xFF202040)
tarnwick.rect(d, 20, 20, 60, 40, 0xFFE04040)
tarnwick.rect(d, 100, 20, 60, 40, 0xFF40C040)
tarnwick.rect(d, 180, 20, 60, 40, 0xFF4060E0)

-- A dotted row of single pixels.
for x = 20, 238, 2 do
  tarnwick.pixel(d, x, 70, 0xFFFFFFFF)
end

-- Lines: a fan from the lower left corner, and a frame around everything.
for i = 0, 8 do
  tarnwick.line(d, 20, 220, 20 + i * 15, 90, tarnwick.rgb(255, 200 - i * 20, 40))
end
tarnwick.line(d, 0, 0, 319, 0, 0xFFFFFFFF)
tarnwick.line(d, 319, 0, 319, 239, 0xFFFFFFFF)
tarnwick.line(d, 319, 239, 0, 239, 0xFFFFFFFF)
tarnwick.line(d, 0, 239, 0, 0, 0xFFFFFFFF)

-- A host bitmap made from a pixel function: a 32 x 32 colour gradient.
local gradient = tarnwick.new_bitmap(32, 32, function(x, y)
  return tarnwick.rgb(x * 8, y * 8, 128)
end)
tarnwick.blit(d, gradient, 200, 100)

-- A host bitmap made from a pixel table: a 4 x 4 chequer, drawn in part (its upper half).
local W, K = 0xFFFFFFFF, 0xFF000000
local chequer = tarnwick.new_bitmap(4, 4, {W, K, W, K, K, W, K, W, W, K, W, K, K, W, K, W})
tarnwick.blit(d, chequer, 250, 100, {height = 2})

-- A host bitmap loaded from an image file, drawn three times.
local tile = tarnwick.load_bitmap(here .. "/assets/tile.png")
for i = 0, 2 do
  tarnwick.blit(d, tile, 200 + i * 30, 180)
end

print("drawing: done")
tarnwick.run{wait = true}
