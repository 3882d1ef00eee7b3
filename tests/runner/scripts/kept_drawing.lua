-- Text and bitmaps drawn onto a double-buffered display over three passes, each twice a pass (the
-- second time from what the host kept of the first): sizes, styles, wrapping and alignment,
-- faded ink, lines that overlap, a host bitmap with alpha, an opaque one, and memory bitmaps, one
-- of them changed between passes. The last frame is compared with the one the program drew before
-- it kept anything (kept_drawing-gl.png and kept_drawing-software.png, one a renderer).
tarnwick.require{usebitmapadapter = true}
local d = tarnwick.open_display{width = 320, height = 240}
tarnwick.begin_double_buffer(d)
local soft = tarnwick.new_bitmap(24, 16, function(x, y) return ((x * 10) << 24) | 0xFF4020 + y end)
local opaque = tarnwick.new_bitmap(12, 12, function(x, y) return 0xFF000000 | (x * 20) << 8 | y * 20 end)
local memory = tarnwick.new_memory_bitmap("argb", 16, 8)
local counter = tarnwick.new_memory_bitmap("argb", 16, 8)
tarnwick.fill_bitmap(memory, 0x802060A0)
local function scene(n)
  tarnwick.cls(d, 0xFF102030)
  tarnwick.rect(d, 0, 120, 320, 40, 0xFFC0C0C0)
  tarnwick.text(d, 4, 4, "Score " .. 42, 0xFFFFE070, {size = 16, bold = true})
  tarnwick.text(d, 316, 4, "\u{2665}\u{2665}\u{2665}", 0xFFFF5060, {size = 18, align = "right"})
  tarnwick.text(d, 160, 30, "AVATAR Wavy fjord", 0xFFFFFFFF, {size = 24, italic = true, align = "center"})
  tarnwick.text(d, 4, 60, "faded ink over the grey band and two lines\nsecond line", 0x80FFFFFF, {size = 13})
  tarnwick.text(d, 4, 110, "wrapped text that goes on for a while to break", 0xFF80FF80,
                {size = 12, wrap = 120, align = "center"})
  tarnwick.text(d, 200, 100, "ÄÖü ✓ 42", 0xFF000000, {size = 20, bold = true, italic = true})
  tarnwick.text(d, 200, 200, "x", 0xFFFFFFFF, {size = 1})
  tarnwick.text(d, -10, 225, "cut at the edges of the display", 0xFFFFFFFF, {size = 16})
  tarnwick.text(d, 10, 10, "", 0xFFFFFFFF)
  tarnwick.blit(d, soft, 250, 130)
  tarnwick.blit(d, opaque, 280, 130)
  tarnwick.blit(d, soft, 300, 230)
  tarnwick.blit(d, soft, 250, 150, {src_x = 4, src_y = 2, width = 10, height = 10})
  tarnwick.blit(d, memory, 200, 140)
  tarnwick.fill_bitmap(counter, 0xFF000000 | n * 60)
  tarnwick.blit(d, counter, 220, 140)
end
tarnwick.run{frame = function(n)
  scene(n)
  scene(n)
  tarnwick.flip(d)
  if n == 3 then tarnwick.quit() end
end}
