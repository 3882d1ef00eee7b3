-- The peer benchmark's text scene for LÖVE: 200 labels "label N: COUNTER" drawn with
-- love.graphics.print in 16-pixel DejaVu Sans, the counter changing every frame or staying 0.
--   love bench/peers/text/love changing|unchanging WARM FRAMES
-- Prints "first-frame", "warm" and "done" as the other programs do, then the renderer.
local WIDTH, LABELS, COLUMNS, ROW = 1280, 200, 5, 18
local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

local function mark(word)
  io.stdout:write(word .. "\n")
  io.stdout:flush()
end

function love.run()
  local args = love.arg.parseGameArguments(arg)
  local changing, warm, frames = args[1] == "changing", tonumber(args[2]), tonumber(args[3])
  local g = love.graphics
  local file = assert(io.open(FONT, "rb"))
  local data = love.filesystem.newFileData(file:read("*a"), "DejaVuSans.ttf")
  file:close()
  g.setFont(g.newFont(data, 16))
  local xs, ys, prefixes = {}, {}, {}
  for i = 1, LABELS do
    xs[i] = ((i - 1) % COLUMNS) * math.floor(WIDTH / COLUMNS) + 8
    ys[i] = math.floor((i - 1) / COLUMNS) * ROW
    prefixes[i] = "label " .. i .. ": "
  end
  local print, last, frame = g.print, warm + frames, 0
  return function()
    love.event.pump()
    for name in love.event.poll() do
      if name == "quit" then return 0 end
    end
    frame = frame + 1
    local counter = changing and frame or 0
    g.origin()
    g.clear(16 / 255, 24 / 255, 32 / 255)
    for i = 1, LABELS do print(prefixes[i] .. counter, xs[i], ys[i]) end
    g.present()
    if frame == 1 then mark("first-frame") end
    if frame == warm then mark("warm") end
    if frame == last then
      mark("done")
      local name, version, _, device = g.getRendererInfo()
      mark("renderer " .. name .. " " .. version .. " " .. device)
      return 0
    end
  end
end
