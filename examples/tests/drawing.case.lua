-- Single-buffered drawing (examples/drawing.lua): rectangles, pixels, lines and host bitmaps.
return {
  script = "../drawing.lua",
  passes = 1,
  frames = {[1] = "drawing"},
  output = "drawing: done",
}
