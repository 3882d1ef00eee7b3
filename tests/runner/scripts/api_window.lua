-- Checks display control through the plug-in, headless (SDL's dummy video driver: one monitor of
-- 1024 x 768 with one 24-bit mode, windows that take any size and position at once); any failed
-- check is a script error.

local check = dofile((arg[0]:match("^(.*)/") or ".") .. "/checks.lua")
local raises, same = check.raises, check.same

-- Monitors and their modes, freed again (the host's memory check at exit would warn otherwise).
tarnwick.require{}
local monitors = tarnwick.monitors()
same(#monitors, 1, "monitor count")
local m = monitors[1]
same(string.format("%d %d %d %d", m.x, m.y, m.width, m.height), "0 0 1024 768", "monitor 1")
local modes = tarnwick.screen_modes(1)
same(#modes, 1, "mode count")
same(string.format("%d %d %d", modes[1].width, modes[1].height, modes[1].depth), "1024 768 24",
     "mode 1")
for _, bad in ipairs{0, 2, -1, 2147483647, -2147483648} do
  local ok, e = pcall(tarnwick.screen_modes, bad)
  assert(not ok, "monitor " .. bad .. " accepted")
  same(e.code, 1558, "code for monitor " .. bad)
  same(e.argument, "monitor " .. bad, "argument for monitor " .. bad)
  assert(tostring(e):find("No monitors or screen modes found! (monitor " .. bad .. ")", 1, true),
         tostring(e))
end

-- The plug-in offers no screen grab.
local grabbed, why = tarnwick.grab_screen()
same(grabbed, nil, "grab")
same(why, "the plug-in offers no screen capture", "grab's reason")

-- Window control on an open display; none of these touches the buffer.
local d = tarnwick.open_display{title = "window", width = 64, height = 48, sizeable = true}
tarnwick.hide_display(d)
tarnwick.show_display(d)
tarnwick.activate_display(d)
tarnwick.set_handle_close(d, true)
tarnwick.set_handle_close(d, false)
tarnwick.vwait(d)
tarnwick.sleep(0)
tarnwick.move_display(d, 10, 20)
tarnwick.move_display(d, 30, 40, 128, 96)
local w, h = tarnwick.size(d)
same(w * 1000 + h, 64048, "buffer after move_display")

-- The buffer: a new size shows black at once; drawing lands in the new buffer.
tarnwick.rect(d, 0, 0, 64, 48, 0xFFFF0000)
tarnwick.set_buffer_size(d, 20, 10)
w, h = tarnwick.size(d)
same(w * 1000 + h, 20010, "buffer after set_buffer_size")
tarnwick.pixel(d, 19, 9, 0xFF00FF00)

-- With resize_buffer the buffer follows the window's size, also a size the script sets.
local follows = tarnwick.open_display{width = 40, height = 30, resize_buffer = true}
tarnwick.move_display(follows, 0, 0, 50, 35)
w, h = tarnwick.size(follows)
same(w * 1000 + h, 50035, "buffer following the window")

-- A double-buffered display's buffer changes too; the next frame has the new size.
local double = tarnwick.open_display{width = 32, height = 32}
tarnwick.begin_double_buffer(double)
tarnwick.set_buffer_size(double, 16, 8)
tarnwick.cls(double, 0x0000FF)
tarnwick.flip(double)
w, h = tarnwick.size(double)
same(w * 1000 + h, 16008, "double-buffered buffer")

-- A closed display is refused by every function.
local closed = tarnwick.open_display{width = 8, height = 8}
tarnwick.close_display(closed)
for _, call in ipairs{
  {"show_display"}, {"hide_display"}, {"move_display", 0, 0}, {"activate_display"},
  {"set_handle_close", true}, {"vwait"}, {"set_buffer_size", 4, 4},
} do
  raises("bad argument #1 to 'tarnwick." .. call[1] .. "' (the display is closed)",
         tarnwick[call[1]], closed, table.unpack(call, 2))
end

print("api: ok")
