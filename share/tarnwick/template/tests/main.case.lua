-- main.lua played from a recorded session (main-session.txt: Right held, Space, Down held,
-- Escape): the frame after the square moved right and the lines the script printed. Record a
-- session of your own with `tarnwick-host --record tests/NAME-session.txt main.lua`.
return {
  script = "../main.lua",
  replay = "main-session.txt",
  frames = {[60] = "moved-right"},
  output = {"main: beep", "main: done, the square at 228, 168"},
}
