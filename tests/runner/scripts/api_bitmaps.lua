-- Checks memory bitmaps through the script API, headless; any failed check is a script error.

local checks = dofile(arg[0]:match("^(.*)/") .. "/checks.lua")
local raises, same = checks.raises, checks.same

-- Without the bitmap adapter the host keeps its memory bitmaps.
raises("usebitmapadapter", tarnwick.new_memory_bitmap, "argb", 4, 4)
print("api_bitmaps: ok")
