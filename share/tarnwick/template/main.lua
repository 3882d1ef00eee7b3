-- A first Tarnwick script: a square on a double-buffered display, steered with the arrow keys or
-- a game controller's left stick and D-pad; Space (or the pad's A button) plays a beep, Escape
-- ends the run.
--   tarnwick-host main.lua          in a window
--   tarnwick-host test              the cases in tests/, headless on a fixed clock

local W, H = 320, 240
local SIZE = 24
local SPEED = 120  -- pixels a second

local d = tarnwick.open_display{title = "Tarnwick project", width = W, height = H}
tarnwick.begin_double_buffer(d)
tarnwick.open_audio()
local beep = tarnwick.tone{frequency = 660, seconds = 0.15, wave = "square", amplitude = 0.25}

local x, y = (W - SIZE) / 2, (H - SIZE) / 2
local padWasPressed = false

-- The first game controller's left stick and D-pad as -1, 0 or 1 on each axis, and its A button.
local function pad()
  for port = 0, sdl.GetJoysticks() - 1 do
    if sdl.IsGameController(port) == 1 then
      local dx, dy = sdl.GetAxis(port, sdl.SDL_AXIS_LEFTX) / 32768,
                     sdl.GetAxis(port, sdl.SDL_AXIS_LEFTY) / 32768
      dx = dx + sdl.GetButton(port, sdl.SDL_BUTTON_DPAD_RIGHT)
              - sdl.GetButton(port, sdl.SDL_BUTTON_DPAD_LEFT)
      dy = dy + sdl.GetButton(port, sdl.SDL_BUTTON_DPAD_DOWN)
              - sdl.GetButton(port, sdl.SDL_BUTTON_DPAD_UP)
      return math.max(-1, math.min(1, dx)), math.max(-1, math.min(1, dy)),
             sdl.GetButton(port, sdl.SDL_BUTTON_A) == 1
    end
  end
  return 0, 0, false
end

local function play_beep()
  tarnwick.play(beep)
  print("main: beep")
end

tarnwick.run{
  event = function(e)
    if e.type == "key" and e.pressed and not e["repeat"] then
      if e.key == "escape" then tarnwick.quit() end
      if e.key == "space" then play_beep() end
    end
  end,
  update = function(step)
    local dx, dy, pressed = pad()
    if tarnwick.key_down("left") then dx = dx - 1 end
    if tarnwick.key_down("right") then dx = dx + 1 end
    if tarnwick.key_down("up") then dy = dy - 1 end
    if tarnwick.key_down("down") then dy = dy + 1 end
    x = math.max(0, math.min(W - SIZE, x + dx * SPEED * step))
    y = math.max(0, math.min(H - SIZE, y + dy * SPEED * step))
    if pressed and not padWasPressed then play_beep() end
    padWasPressed = pressed
  end,
  frame = function()
    tarnwick.cls(d, 0xFF102030)
    tarnwick.rect(d, 0, H - 4, W, 4, 0xFF405060)
    tarnwick.rect(d, math.floor(x), math.floor(y), SIZE, SIZE, 0xFFFFB000)
    tarnwick.text(d, 8, 8, "arrows or a pad: move; space: beep", 0xFFC0D0E0, {size = 12})
    tarnwick.flip(d)
  end,
}
print(string.format("main: done, the square at %d, %d", math.floor(x), math.floor(y)))
