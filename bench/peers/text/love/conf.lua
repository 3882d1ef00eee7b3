-- The peer benchmark's text scene for LÖVE: a 1280x720 window without vsync, and only the modules
-- the scene uses.
function love.conf(t)
  t.version = "11.4"
  t.window.title = "LÖVE text"
  t.window.width = 1280
  t.window.height = 720
  t.window.vsync = 0
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
  t.modules.touch = false
  t.modules.video = false
end
