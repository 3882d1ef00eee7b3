-- Input echo: prints every event the host receives from the plug-in (keys, typed text, mouse
-- buttons and motion, the wheel, window changes) and the state of every joystick or game
-- controller, read through the plug-in's `sdl` library. Run it with
--   tarnwick-host examples/input.lua
-- and close the window to end it.
--
-- The window shows a grey frame, a square where the mouse was last pressed and a bar for the
-- last key. Each event prints as one line of name=value fields, for instance
--   key code=0x41 pressed=true qualifiers=0x80010000 key=a

local W, H = 320, 240

tarnwick.require{}
local d = tarnwick.open_display{title = "Tarnwick input", x = tonumber(arg[1]) or 100,
                                y = tonumber(arg[2]) or 100, width = W, height = H}
tarnwick.begin_double_buffer(d)
sdl.StartTextInput()

local function hex(n) return string.format("0x%X", n) end

local formats = {
  key = function(e)
    return string.format("code=%s pressed=%s qualifiers=%s key=%s", hex(e.code), e.pressed,
                         hex(e.qualifiers), e.key)
  end,
  char = function(e) return string.format("code=%s text=%s", hex(e.code), e.text) end,
  mouse = function(e)
    return string.format("x=%d y=%d button=%d pressed=%s", e.x, e.y, e.button, e.pressed)
  end,
  wheel = function(e) return string.format("steps=%d", e.steps) end,
  move = function(e) return string.format("x=%d y=%d", e.x, e.y) end,
  size = function(e) return string.format("width=%d height=%d", e.width, e.height) end,
  show = function(e) return string.format("shown=%s", e.shown) end,
  activate = function(e) return string.format("active=%s", e.active) end,
  quit = function(e) return string.format("code=%d", e.code) end,
}

local click = nil
local lastKey = 0

local function on_event(e)
  local format = formats[e.type]
  print(e.type .. (format and (" " .. format(e)) or ""))
  if e.type == "mouse" and e.pressed then click = {e.x, e.y} end
  if e.type == "key" and e.pressed then lastKey = e.code end
end

-- Joysticks and game controllers: their count is taken once; buttons and axes are read every
-- frame and printed when they change.
local ports = sdl.GetJoysticks()
print(string.format("joysticks %d", ports))
local seen = {}
local function poll_controllers()
  for port = 0, ports - 1 do
    local state = {}
    if sdl.IsGameController(port) == 1 then
      for b = sdl.SDL_BUTTON_A, sdl.SDL_BUTTON_DPAD_RIGHT do
        state[#state + 1] = sdl.GetButton(port, b)
      end
      for a = sdl.SDL_AXIS_LEFTX, sdl.SDL_AXIS_TRIGGERRIGHT do
        state[#state + 1] = sdl.GetAxis(port, a)
      end
    else
      for b = 0, sdl.GetNumButtons(port) - 1 do state[#state + 1] = sdl.GetButton(port, b) end
      for a = 0, sdl.GetNumAxes(port) - 1 do state[#state + 1] = sdl.GetAxis(port, a) end
    end
    local text = table.concat(state, " ")
    if seen[port] ~= text then
      seen[port] = text
      print(string.format("controller port=%d state=%s", port, text))
    end
  end
end

local function draw()
  tarnwick.cls(d, 0x202020)
  tarnwick.rect(d, 10, 10, W - 20, H - 20, 0xFF606060)
  tarnwick.rect(d, 20, 20, W - 40, H - 40, 0xFF303048)
  if click then tarnwick.rect(d, click[1] - 4, click[2] - 4, 9, 9, 0xFFFFD040) end
  tarnwick.rect(d, 20, H - 30, (lastKey % 256) + 1, 6, 0xFF40A0FF)
  tarnwick.flip(d)
end

draw()
print("ready")
tarnwick.run{
  event = on_event,
  frame = function()
    poll_controllers()
    draw()
  end,
}
sdl.StopTextInput()
print("input: done")
