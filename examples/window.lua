-- Display control and the pointer: lists the monitors and their screen modes, then takes a window
-- whose buffer follows its size through a short tour: moved, enlarged, the busy pointer, a
-- crosshair pointer moved to the middle, minimised and restored, the pointer hidden and shown,
-- and at last a buffer smaller than the window, shown stretched. Run it with
--   tarnwick-host examples/window.lua
-- The tour takes five seconds; resize the window meanwhile and the picture follows. Closing the
-- window ends it earlier. Headless it runs the same tour (--frames N ends it after N passes).

tarnwick.require{}

for i, m in ipairs(tarnwick.monitors()) do
  local modes = tarnwick.screen_modes(i)
  print(string.format("monitor %d: %dx%d at (%d, %d), %d screen modes", i, m.width, m.height, m.x,
                      m.y, #modes))
  for j = 1, math.min(#modes, 3) do
    print(string.format("  %dx%d, %d bits", modes[j].width, modes[j].height, modes[j].depth))
  end
end
local _, why = tarnwick.grab_screen()
print("screen grab: " .. why)

local d = tarnwick.open_display{title = "Tarnwick window", x = 100, y = 100, width = 320,
                                height = 240, sizeable = true, resize_buffer = true}
-- The close button only tells the script, which says goodbye and then ends the loop.
tarnwick.set_handle_close(d, true)
tarnwick.begin_double_buffer(d)

-- A 15 x 15 crosshair, white with a black edge, transparent around; it points with its middle.
local cross = tarnwick.new_bitmap(15, 15, function(x, y)
  if x == 7 or y == 7 then return 0xFFFFFFFF end
  if x == 6 or x == 8 or y == 6 or y == 8 then return 0xFF000000 end
  return 0x00000000
end)
local crosshair = tarnwick.new_pointer(cross, 7, 7)
tarnwick.set_pointer(d, crosshair)

-- A grid over the whole buffer, a frame around it and a mark where the pointer is.
local function draw()
  local w, h = tarnwick.size(d)
  tarnwick.cls(d, 0x183048)
  for x = 0, w - 1, 20 do tarnwick.line(d, x, 0, x, h - 1, 0xFF30506C) end
  for y = 0, h - 1, 20 do tarnwick.line(d, 0, y, w - 1, y, 0xFF30506C) end
  tarnwick.rect(d, 0, 0, w, 3, 0xFFE0A030)
  tarnwick.rect(d, 0, h - 3, w, 3, 0xFFE0A030)
  tarnwick.rect(d, 0, 0, 3, h, 0xFFE0A030)
  tarnwick.rect(d, w - 3, 0, 3, h, 0xFFE0A030)
  local px, py = tarnwick.pointer_position(d)
  tarnwick.rect(d, px - 2, py - 2, 5, 5, 0xFFFF4040)
  tarnwick.flip(d)
end

local function say(text)
  local w, h = tarnwick.size(d)
  print(string.format("%s (buffer %dx%d)", text, w, h))
end

-- The tour, by pass of the main loop (60 a second).
local tour = {
  [30] = function() tarnwick.move_display(d, 200, 150) ; say("moved") end,
  [60] = function() tarnwick.move_display(d, 200, 150, 400, 300) ; say("enlarged") end,
  [90] = function() tarnwick.set_pointer(d, "busy") ; say("busy pointer") end,
  [120] = function()
    tarnwick.set_pointer(d, crosshair)
    local w, h = tarnwick.size(d)
    tarnwick.move_pointer(d, w // 2, h // 2)
    say("crosshair in the middle")
  end,
  [150] = function() tarnwick.hide_display(d) ; say("minimised") end,
  [180] = function()
    tarnwick.show_display(d)
    tarnwick.activate_display(d)
    say("restored")
  end,
  [210] = function() tarnwick.show_pointer(d, false) ; say("pointer hidden") end,
  [240] = function() tarnwick.show_pointer(d, true) ; say("pointer shown") end,
  [270] = function() tarnwick.set_buffer_size(d, 200, 150) ; say("small buffer, stretched") end,
}

local events = {
  size = function(e)
    return string.format("window %dx%d, buffer %dx%d", e.width, e.height, e.buffer_width,
                         e.buffer_height)
  end,
  move = function(e) return string.format("at (%d, %d)", e.x, e.y) end,
  show = function(e) return e.shown and "shown" or "minimised" end,
  activate = function(e) return e.active and "active" or "inactive" end,
  key = function() return string.format("qualifiers 0x%X", tarnwick.qualifiers(d)) end,
}

local closed = false
tarnwick.run{
  event = function(e)
    if events[e.type] then print(e.type .. ": " .. events[e.type](e)) end
    if e.type == "close" then
      print("closed by the user; goodbye")
      closed = true
    end
  end,
  frame = function(n)
    if tour[n] then tour[n]() end
    draw()
    return not closed and n < 300
  end,
}
tarnwick.free_pointer(crosshair)
print("window: done")
