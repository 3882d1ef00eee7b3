-- Sprite showcase (examples/showcase.lua): no input; its picture and tune depend only on the
-- pass, so four seconds of it check the brushes' turning, scaling and fading and the mixer.
return {
  script = "../showcase.lua",
  passes = 240,
  frames = {[1] = {"first", tolerance = 4}, [120] = {"two-seconds", tolerance = 4},
            [240] = {"four-seconds", tolerance = 4}},
  sound = {"tune", tolerance = 2},
  output = "showcase: done",
}
