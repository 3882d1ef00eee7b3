-- Checks memory bitmaps through the script API with the bitmap adapter claimed, headless; any
-- failed check is a script error.

local checks = dofile(arg[0]:match("^(.*)/") .. "/checks.lua")
local raises, same = checks.raises, checks.same

local function layout(kind, width, options)
  local info = tarnwick.bitmap_info(tarnwick.new_memory_bitmap(kind, width, 3, options))
  return table.concat({info.kind, info.width, info.height, info.bytes_per_row, info.modulo,
                       info.format, info.bytes_per_pixel}, " ")
end

tarnwick.require{usebitmapadapter = true}

-- The layouts the plug-in reports: kind, width, height, bytes per row, modulo, format, bytes
-- per pixel.
same(layout("argb", 10), "argb 10 3 40 10 10 4", "32-bit")
same(layout("pens", 10), "pens 10 3 10 10 14 1", "8-bit")
same(layout("pens", 10, {bytes_per_row = 64}), "pens 10 3 64 64 14 1", "8-bit, longer rows")
for width, bytes in pairs{[1] = 2, [16] = 2, [17] = 4, [33] = 6} do
  same(layout("bits", width), "bits " .. width .. " 3 " .. bytes .. " " .. bytes .. " 15 1",
       "1-bit, width " .. width)
end

-- Pixels round trip; new bitmaps are clear unless asked otherwise.
local a = tarnwick.new_memory_bitmap("argb", 5, 4)
same(tarnwick.bitmap_pixel(a, 4, 3), 0, "cleared")
same(tarnwick.bitmap_pixel(a, 4, 3, 0x80112233), 0x80112233, "set")
tarnwick.fill_bitmap(a, 0xFF0000FF)
same(tarnwick.bitmap_pixel(a, 2, 1), 0xFF0000FF, "filled")
same(#tarnwick.bitmap_bytes(a), 5 * 4 * 4, "byte count")

-- First bytes of 8-bit and 1-bit bitmaps come from the script, row after row.
local p = tarnwick.new_memory_bitmap("pens", 3, 2, {data = "\1\2\3\4\5\6"})
same(tarnwick.bitmap_pixel(p, 2, 1), 6, "pen data")
same(tarnwick.bitmap_bytes(p), "\1\2\3\4\5\6", "pen bytes")
local b = tarnwick.new_memory_bitmap("bits", 9, 1, {data = "\160\128"})
local bits = {}
for x = 0, 8 do bits[#bits + 1] = tarnwick.bitmap_pixel(b, x, 0) end
same(table.concat(bits), "101000001", "bit order: the first pixel in the top bit")
tarnwick.bitmap_pixel(b, 1, 0, 1)
same(tarnwick.bitmap_bytes(b), "\224\128", "a bit set")

-- Wrong uses.
raises("unknown kind 'rgb'", tarnwick.new_memory_bitmap, "rgb", 4, 4)
raises("option 'data': 5 bytes; 2 rows of 3 bytes need 6", tarnwick.new_memory_bitmap, "pens",
       3, 2, {data = "\1\2\3\4\5"})
raises("option 'bytes_per_row': 2 is out of range (3", tarnwick.new_memory_bitmap, "pens", 3, 2,
       {bytes_per_row = 2})
raises("argb bitmaps have rows of width x 4 bytes", tarnwick.new_memory_bitmap, "argb", 3, 2,
       {bytes_per_row = 64})
raises("256 is no pen (0 to 255)", tarnwick.bitmap_pixel, p, 0, 0, 256)
raises("2 is no bit (0 to 1)", tarnwick.fill_bitmap, b, 2)
raises("5 is outside the bitmap (0 to 4)", tarnwick.bitmap_pixel, a, 5, 0)
raises("the palette has 3 colours; 2 at most", tarnwick.set_palette, b, {1, 2, 3})
tarnwick.free_memory_bitmap(a)
raises("the bitmap was freed", tarnwick.bitmap_pixel, a, 0, 0)

print("api_bitmaps: ok")
