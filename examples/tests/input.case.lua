-- Input echo (examples/input.lua): a session recorded in a window with real mouse clicks, typed
-- text, arrow keys, the wheel and the window closed by the window manager, replayed. Every event
-- prints a line; the frames show the square where the mouse was last pressed and the key bar.
return {
  script = "../input.lua",
  replay = "input-round.txt",
  frames = {[70] = "first-click", [140] = "typed", [200] = "last-key"},
  output = {"ready", "mouse x=60 y=50 button=1 pressed=true", "wheel steps=1", "wheel steps=-1",
            "input: done"},
  trace = true,
}
