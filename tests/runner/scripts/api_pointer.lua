-- Checks the pointer through the plug-in, headless; any failed check is a script error.

local check = dofile((arg[0]:match("^(.*)/") or ".") .. "/checks.lua")
local raises, same = check.raises, check.same

local d = tarnwick.open_display{width = 64, height = 48}

-- Pointer images from a bitmap, whole or a part of it.
local sheet = tarnwick.new_bitmap(32, 16, function(x, y)
  return x < 16 and 0xFFFF0000 or 0x80000000 + y
end)
local arrow = tarnwick.new_pointer(sheet, 0, 0)
local cross = tarnwick.new_pointer(sheet, 7, 7, {src_x = 16, width = 16, height = 16})

-- The pointer a display shows: an image, the busy pointer, the default one.
tarnwick.set_pointer(d, cross)
tarnwick.set_pointer(d, "busy")
tarnwick.set_pointer(d, "busy")
tarnwick.set_pointer(d, arrow)
tarnwick.set_pointer(d, "default")

-- Show and hide give SDL's answer, whether the pointer showed before (1) or not (0); without a
-- value the state is only asked.
same(tarnwick.show_pointer(d), 1, "pointer shown at first")
same(tarnwick.show_pointer(d, false), 1, "hiding a shown pointer")
same(tarnwick.show_pointer(d), 0, "hidden")
same(tarnwick.show_pointer(d, false), 0, "hiding a hidden pointer")
same(tarnwick.show_pointer(d, true), 0, "showing a hidden pointer")
same(tarnwick.show_pointer(d), 1, "shown again")

-- Moving the pointer: the plug-in reports where it went.
tarnwick.move_pointer(d, 10, 20)
local x, y = tarnwick.pointer_position(d)
same(x * 1000 + y, 10020, "pointer position")

-- No key was pressed: the qualifier word of the display is still empty.
same(tarnwick.qualifiers(d), 0, "qualifiers")

-- A shown pointer the script dropped stays alive while it shows.
tarnwick.set_pointer(d, tarnwick.new_pointer(sheet, 1, 1))
collectgarbage()
collectgarbage()

-- Freed pointers are refused; freeing the shown one brings the default back.
tarnwick.free_pointer(cross)
raises("bad argument #2 to 'tarnwick.set_pointer' (the pointer was freed)", tarnwick.set_pointer,
       d, cross)
raises("bad argument #1 to 'tarnwick.free_pointer' (the pointer was freed)", tarnwick.free_pointer,
       cross)
tarnwick.set_pointer(d, arrow)
tarnwick.free_pointer(arrow)

-- Wrong images and hot spots.
raises("bad argument #1 to 'tarnwick.new_pointer' (bitmap expected, got display)",
       tarnwick.new_pointer, d, 0, 0)
raises("(option 'width': the pointer image would be 0 x 16 pixels)", tarnwick.new_pointer, sheet,
       0, 0, {width = 0})
raises("(option 'height': the pointer image would be 4 x -3 pixels)", tarnwick.new_pointer, sheet,
       0, 0, {width = 4, height = -3})
raises("(option 'src_x': 32 lies outside the bitmap's 32 columns)", tarnwick.new_pointer, sheet,
       0, 0, {src_x = 32})
raises("(the part 20 x 16 at (16, 0) reaches outside the 32 x 16 bitmap)", tarnwick.new_pointer,
       sheet, 0, 0, {src_x = 16, width = 20})
raises("bad argument #2 to 'tarnwick.new_pointer' (the hot spot's x 16 lies outside", 
       tarnwick.new_pointer, sheet, 16, 0, {width = 16})
raises("bad argument #3 to 'tarnwick.new_pointer' (the hot spot's y -1 lies outside",
       tarnwick.new_pointer, sheet, 0, -1)
raises("bad argument #2 to 'tarnwick.set_pointer' (unknown pointer 'wait'; known: default, busy)",
       tarnwick.set_pointer, d, "wait")
raises("bad argument #2 to 'tarnwick.set_pointer' (pointer, 'default' or 'busy' expected, got "
       .. "bitmap)", tarnwick.set_pointer, d, sheet)

-- A closed display is refused.
local closed = tarnwick.open_display{width = 8, height = 8}
tarnwick.close_display(closed)
for _, call in ipairs{
  {"set_pointer", "busy"}, {"show_pointer", true}, {"move_pointer", 1, 1},
  {"pointer_position"}, {"qualifiers"},
} do
  raises("bad argument #1 to 'tarnwick." .. call[1] .. "' (the display is closed)",
         tarnwick[call[1]], closed, table.unpack(call, 2))
end

-- Left for the end of the run: a pointer the script still holds.
local kept = tarnwick.new_pointer(sheet, 2, 2)
tarnwick.set_pointer(d, kept)
print("api: ok")
