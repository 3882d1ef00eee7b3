-- Several sounds at once (examples/audio.lua): four formats and rates mixed to 48000 frames a
-- second, checked sample for sample.
return {
  script = "../audio.lua",
  sound = {"mix", tolerance = 2},  -- a unit or two for another processor's maths library
  output = {"chime: s16_stereo, 16000 Hz, 0.50 s, streamed", "audio: done"},
}
