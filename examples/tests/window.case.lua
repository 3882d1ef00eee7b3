-- Display control (examples/window.lua): its five-second tour headless, the window moved,
-- enlarged, minimised and restored, and at last a smaller buffer shown stretched.
return {
  script = "../window.lua",
  passes = 300,
  frames = {[60] = "moved", [200] = "enlarged", [300] = "stretched"},
  output = "window: done",
}
