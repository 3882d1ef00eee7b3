-- One thing drawn every pass on a 320×200 double-buffered display: "text" (a line whose number
-- changes every pass), "bitmap" (a 32×16 host bitmap with alpha) or "memory" (a 32×16 memory
-- bitmap of ARGB words).
local what = arg[1] or "text"
tarnwick.require{usebitmapadapter = true}
local d = tarnwick.open_display{width = 320, height = 200}
tarnwick.begin_double_buffer(d)
local bitmap = tarnwick.new_bitmap(32, 16, function(x, y) return 0x80FF8000 + x * 4 + y end)
local memory = tarnwick.new_memory_bitmap("argb", 32, 16)
tarnwick.fill_bitmap(memory, 0xFF2060A0)
tarnwick.run{frame = function(n)
  tarnwick.cls(d, 0xFF000000)
  if what == "text" then
    tarnwick.text(d, 4, 4, "score " .. n, 0xFFFFFFFF)
  elseif what == "bitmap" then
    tarnwick.blit(d, bitmap, 10, 10)
  else
    tarnwick.blit(d, memory, 10, 10)
  end
  tarnwick.flip(d)
end}
