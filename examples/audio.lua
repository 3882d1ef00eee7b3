-- Several sounds at once, each in its own sample format and at its own rate: the mixer converts
-- them all to 48000 frames per second and adds them up. Run it with
--   tarnwick-host examples/audio.lua
-- or record what it plays with
--   tarnwick-host --headless --wav audio.wav examples/audio.lua
--
-- What plays for two seconds (amplitudes as fractions of full scale):
--   440 Hz sine   s16_mono   48000 Hz  0.2
--   660 Hz sine   u8_stereo  22050 Hz  0.2
--   990 Hz sine   s8_mono    11025 Hz  0.4 at half volume: 0.2
--   chime.wav     u8 stereo  16000 Hz, streamed from its file as s16_stereo, looping: 524 Hz on
--                 the left and 784 Hz on the right, 0.3 at three-quarter volume: 0.225
--   1250 Hz sine  s8_stereo   8000 Hz  0.15

local here = arg[0]:match("^(.*)/") or "."

tarnwick.require{}
local d = tarnwick.open_display{title = "Tarnwick audio", width = 320, height = 120}
tarnwick.open_audio()

local sounds = {
  {tarnwick.tone{frequency = 440, seconds = 2, rate = 48000, format = "s16_mono", amplitude = 0.2},
   64, 0xFFE04040},
  {tarnwick.tone{frequency = 660, seconds = 2, rate = 22050, format = "u8_stereo", amplitude = 0.2},
   64, 0xFF40C040},
  {tarnwick.tone{frequency = 990, seconds = 2, rate = 11025, format = "s8_mono", amplitude = 0.4},
   32, 0xFF4060E0},
  {tarnwick.tone{frequency = 1250, seconds = 2, rate = 8000, format = "s8_stereo",
                 amplitude = 0.15}, 64, 0xFFE0E040},
}
-- Read while it plays, as a long piece of music would be (WAV, FLAC, Ogg Vorbis, Opus or MP3).
local chime = tarnwick.load_sound(here .. "/assets/chime.wav",
                                  {format = "s16_stereo", stream = true})
local info = tarnwick.sound_info(chime)
print(string.format("chime: %s, %d Hz, %.2f s%s", info.format, info.rate, info.seconds,
                    info.stream and ", streamed" or ""))

-- One bar per sound, drawn while it plays.
tarnwick.begin_double_buffer(d)
local function draw(channels)
  tarnwick.cls(d, 0x181818)
  for i, s in ipairs(sounds) do
    local x = 20 + (i - 1) * 60
    tarnwick.rect(d, x, 20, 40, 80, 0xFF303030)
    if tarnwick.playing(channels[i]) then tarnwick.rect(d, x, 20, 40, 80, s[3]) end
  end
  tarnwick.flip(d)
end

local channels = {}
for i, s in ipairs(sounds) do
  channels[i] = tarnwick.play(s[1], {volume = s[2]})
end
local loop = tarnwick.play(chime, {volume = 48, loop = true})

tarnwick.run{
  frame = function()
    draw(channels)
    for _, c in ipairs(channels) do
      if tarnwick.playing(c) then return true end
    end
    return false
  end,
}
tarnwick.stop(loop)
-- A moment for the last block to reach the device.
tarnwick.sleep(0.2)
tarnwick.close_audio()
draw(channels)
print("audio: done")
