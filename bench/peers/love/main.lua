-- The peer benchmark's sprite scene for LÖVE: N soft-alpha sprites, each turned, scaled and
-- faded, moved by motion.lua.
--   love bench/peers/love N WARM FRAMES on|off|none SHOT.png
-- Prints "first-frame" after the first frame is shown, "warm" after WARM frames, "done" after
-- WARM + FRAMES more, then the checksum of the sprites' final state and the renderer.

local M = dofile(love.filesystem.getSource() .. "/../motion.lua")

local function sprite_image()
  local pixels = love.image.newImageData(M.SPRITE, M.SPRITE)
  for y = 0, M.SPRITE - 1 do
    for x = 0, M.SPRITE - 1 do
      local r, g, b, a = M.sprite_pixel(x, y)
      pixels:setPixel(x, y, r / 255, g / 255, b / 255, a / 255)
    end
  end
  local image = love.graphics.newImage(pixels)
  -- Unfiltered scaling, as the SDL renderers of the other programs do by default.
  image:setFilter("nearest", "nearest")
  return image
end

local function write_png(path)
  return function(pixels)
    local file = assert(io.open(path, "wb"))
    file:write(pixels:encode("png"):getString())
    file:close()
  end
end

-- The frame loop of its own: no love.update or love.draw, the frames counted rather than timed.
function love.run()
  local opt = M.parse_args(love.arg.parseGameArguments(arg))
  local g = love.graphics
  local image = sprite_image()
  local half = M.SPRITE / 2
  local bg = {M.BACKGROUND[1] / 255, M.BACKGROUND[2] / 255, M.BACKGROUND[3] / 255}
  local sprites = M.new(opt.n)
  local step, n, sub, dx = M.step, opt.n, M.SUB, opt.dx
  local xs, ys, as, ss, os = sprites.x, sprites.y, sprites.a, sprites.s, sprites.o
  local drawn = opt.place ~= "none"
  local rad, setColor, draw = math.rad, g.setColor, g.draw
  local last = opt.warm + opt.frames
  local frame = 0

  return function()
    love.event.pump()
    for name in love.event.poll() do
      if name == "quit" then return 0 end
    end
    frame = frame + 1
    g.origin()
    g.clear(bg[1], bg[2], bg[3])
    for i = 1, n do
      step(sprites, i)
      if drawn then
        -- Centred on its position: the origin (half, half) stays there through turn and scale.
        local scale = ss[i] / sub
        setColor(1, 1, 1, os[i] / 255)
        draw(image, xs[i] / sub + dx, ys[i] / sub, rad(as[i] / 16), scale, scale, half, half)
      end
    end
    if frame == last and opt.screenshot then g.captureScreenshot(write_png(opt.screenshot)) end
    g.present()
    if frame == 1 then M.mark("first-frame") end
    if frame == opt.warm then M.mark("warm") end
    if frame == last then
      M.mark("done")
      M.say("checksum " .. M.checksum(sprites))
      local name, version, _, device = g.getRendererInfo()
      M.say("renderer " .. name .. " " .. version .. " " .. device)
      return 0
    end
  end
end
