-- Checks the script API against the plug-in, headless; any failed check is a script error.
-- arg[1] is the examples' folder (for their assets).

local checks = dofile(arg[0]:match("^(.*)/") .. "/checks.lua")
local raises, same = checks.raises, checks.same

local assets = arg[1] .. "/assets"

local function hex(n) return string.format("0x%08X", n) end

-- Colours.
same(tarnwick.rgb(1, 2, 3), 0xFF010203, "rgb")
same(tarnwick.rgb(1, 2, 3, 0), 0x00010203, "rgb with alpha")
same(tarnwick.rgb(300, -5, 3), 0xFFFF0003, "rgb clamps")

-- Options go to the plug-in; the sdl library is there from the start.
assert(type(sdl.GetVersion) == "function")
tarnwick.require{usebitmapadapter = true, enablevsync = 0}
raises("already required", tarnwick.require, {})

-- Displays: sizes, a scaled buffer, bad sizes.
local d = tarnwick.open_display{title = "api", width = 64, height = 48, x = 0, y = 0}
local w, h = tarnwick.size(d)
same(w * 1000 + h, 64048, "display size")
local scaled = tarnwick.open_display{width = 64, height = 48, buffer_width = 32, buffer_height = 24}
w, h = tarnwick.size(scaled)
same(w * 1000 + h, 32024, "buffer size")
raises("out of range", tarnwick.open_display, {width = 0})
raises("option 'width': number expected, got string", tarnwick.open_display, {width = "wide"})
assert(type(sdl.GetCurrentRenderDriver(d)) == "string")

-- Brushes: pixels round trip exactly, with their alpha flag.
tarnwick.begin_double_buffer(d)
local words = {0xFF112233, 0x80445566, 0x00000000, 0xFFFFFFFF, 0x12345678, 0xFF000001}
local b = tarnwick.new_brush(d, 3, 2, words)
local pixels, alpha = tarnwick.brush_pixels(b)
same(#pixels, 6, "pixel count")
for i = 1, 6 do same(hex(pixels[i]), hex(words[i]), "pixel " .. i) end
same(alpha, true, "alpha flag")
tarnwick.set_brush_alpha(b, false)
same(select(2, tarnwick.brush_pixels(b)), false, "alpha flag cleared")
raises("holds 2 colours", tarnwick.new_brush, d, 2, 2, {1, 2})

-- A pixel function gives (x, y) from 0.
local f = tarnwick.new_brush(d, 4, 3, function(x, y) return 0xFF000000 + x * 16 + y end)
pixels = tarnwick.brush_pixels(f)
same(hex(pixels[2 * 4 + 3 + 1]), hex(0xFF000032), "pixel function")

-- Copies: stretched to a size; turned 90 degrees clockwise, left becomes top.
local half = tarnwick.new_brush(d, 8, 4, function(x) return x < 4 and 0xFFFF0000 or 0xFF0000FF end)
local stretched = tarnwick.copy_brush(half, {width = 16, height = 2})
w, h = tarnwick.size(stretched)
same(w * 1000 + h, 16002, "stretched size")
pixels = tarnwick.brush_pixels(stretched)
same(hex(pixels[1]), hex(0xFFFF0000), "stretched left")
same(hex(pixels[16]), hex(0xFF0000FF), "stretched right")
local turned = tarnwick.copy_brush(half, {angle = 90})
w, h = tarnwick.size(turned)
same(w * 1000 + h, 4008, "turned size")
pixels = tarnwick.brush_pixels(turned)
same(hex(pixels[1 * 4 + 1 + 1]), hex(0xFFFF0000), "turned top")
same(hex(pixels[6 * 4 + 1 + 1]), hex(0xFF0000FF), "turned bottom")

-- Brushes from image files keep the file's alpha.
local orb = tarnwick.load_brush(d, assets .. "/orb.png")
pixels, alpha = tarnwick.brush_pixels(orb)
same(alpha, true, "orb alpha")
same(hex(pixels[16 * 32 + 16 + 1]), hex(0xFFFFCC00), "orb centre")
same(hex(pixels[1]), hex(0x00000000), "orb corner")
raises("orb.nope", tarnwick.load_brush, d, assets .. "/orb.nope")

-- The sdl library takes display and brush objects.
sdl.SetTextureAlphaMod(orb, 77)
same(sdl.GetTextureAlphaMod(orb), 77, "texture alpha modulation")

-- Blits: a brush draws on a double-buffered display or into a brush, never single-buffered.
tarnwick.blit(d, orb, 0, 0, {opacity = 128, angle = 30, scale = 1.5, anchor_x = 0.5})
local into = tarnwick.new_brush(d, 3, 2, nil, {target = true})
tarnwick.blit(into, orb, 0, 0)
raises("no drawing target", tarnwick.blit, b, orb, 0, 0)
raises("double-buffered", tarnwick.blit, scaled, tarnwick.new_brush(scaled, 2, 2), 0, 0)
raises("another display", tarnwick.blit, scaled, orb, 0, 0)
tarnwick.flip(d)

-- Host bitmaps.
local bitmap = tarnwick.new_bitmap(2, 3, {1, 2, 3, 4, 5, 6})
w, h = tarnwick.size(bitmap)
same(w * 1000 + h, 2003, "bitmap size")
local tile = tarnwick.load_bitmap(assets .. "/tile.png")
w, h = tarnwick.size(tile)
same(w * 1000 + h, 24024, "tile size")
tarnwick.blit(scaled, tile, 4, 4, {width = 12, height = 12})
tarnwick.blit(into, tile, 0, 0)
raises("no drawing target", tarnwick.blit, orb, tile, 0, 0)

-- Freed brushes and closed displays are refused, by the runner and by the sdl library.
tarnwick.free_brush(b)
raises("freed", tarnwick.size, b)
tarnwick.close_display(scaled)
raises("closed", tarnwick.rect, scaled, 0, 0, 1, 1, 0)
raises("bad argument #1 to 'sdl.RenderClear' (the display is closed)", sdl.RenderClear, scaled)

-- Sounds: the six formats, WAV files in their own format or converted.
for _, format in ipairs{"u8_mono", "u8_stereo", "s8_mono", "s8_stereo", "s16_mono", "s16_stereo"} do
  local info = tarnwick.sound_info(tarnwick.tone{format = format, rate = 8000, seconds = 0.5})
  same(info.format, format, "tone format")
  same(info.frames, 4000, "tone frames")
end
raises("unknown sample format", tarnwick.tone, {format = "f32"})
local chime = tarnwick.sound_info(tarnwick.load_sound(assets .. "/chime.wav"))
same(chime.format .. " " .. chime.rate .. " " .. chime.frames, "u8_stereo 16000 8000", "chime")
same(tarnwick.sound_info(tarnwick.load_sound(assets .. "/chime.wav", {format = "s8_mono"})).format,
     "s8_mono", "converted chime")

-- Input: named keys are the host's codes; no key is down before any event.
same(tarnwick.keys.left, 0x103, "left key")
same(tarnwick.keys.escape, 0x113, "escape key")
same(tarnwick.keys.f12, 0x117, "F12 key")
same(tarnwick.keys.a, 0x61, "a key")
same(tarnwick.keys["7"], 0x37, "7 key")
same(tarnwick.key_down(tarnwick.keys.a), false, "a not down")
same(tarnwick.key_down(0x41), false, "A not down")
same(tarnwick.key_down(-1) or tarnwick.key_down(1e9), false, "codes beyond the keys")
raises("bad argument #1 to 'tarnwick.key_down' (number expected, got nil)", tarnwick.key_down, nil)

-- The frame callback's third argument is the time since the previous call; they add up to the
-- second one.
local total, last = 0, 0
tarnwick.run{fps = 0, frame = function(n, t, dt)
  assert(dt >= 0, "negative time step")
  total, last = total + dt, t
  return n < 20
end}
assert(math.abs(total - last) < 1e-9, string.format("steps add up to %.6f, not %.6f", total, last))

-- Left open on purpose: the runner closes the brushes and displays.
print("api: ok")
