-- The peer benchmark's text scene for tarnwick-host: 200 labels "label N: COUNTER" in 16-pixel
-- DejaVu Sans on a 1280x720 double-buffered display without vsync; with "changing" the counter
-- goes up every frame, with "unchanging" it stays 0.
--   tarnwick-host [--headless] bench/peers/text/tarnwick_text.lua changing|unchanging WARM FRAMES
-- Prints "first-frame", "warm" after WARM frames and "done" after WARM + FRAMES, each with the
-- time, then the render driver.
local scene, warm, frames = arg[1], tonumber(arg[2]), tonumber(arg[3])
local changing = scene == "changing"
local WIDTH, HEIGHT, LABELS, COLUMNS, ROW = 1280, 720, 200, 5, 18
local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

tarnwick.require{enablevsync = false}
local d = tarnwick.open_display{title = "Tarnwick text", width = WIDTH, height = HEIGHT}
tarnwick.begin_double_buffer(d)

local xs, ys, prefixes = {}, {}, {}
for i = 1, LABELS do
  xs[i] = ((i - 1) % COLUMNS) * (WIDTH // COLUMNS) + 8
  ys[i] = ((i - 1) // COLUMNS) * ROW
  prefixes[i] = "label " .. i .. ": "
end
local style = {font = FONT, size = 16}
local text, cls, flip = tarnwick.text, tarnwick.cls, tarnwick.flip
local last = warm + frames

local function mark(word)
  io.stdout:write(string.format("%s %.6f\n", word, tarnwick.time and tarnwick.time() or os.clock()))
  io.stdout:flush()
end

tarnwick.run{
  fps = 0,
  frame = function(pass)
    local counter = changing and pass or 0
    cls(d, 0xFF101820)
    for i = 1, LABELS do text(d, xs[i], ys[i], prefixes[i] .. counter, 0xFFFFFFFF, style) end
    flip(d)
    local frame = pass + 1
    if frame == 1 then mark("first-frame") end
    if frame == warm then mark("warm") end
    if frame == last then
      mark("done")
      return false
    end
  end,
}
print("renderer " .. sdl.GetCurrentRenderDriver(d))
