-- Checks the sound functions that need the plug-in's audio device, headless; any failed check is
-- a script error.

local checks = dofile(arg[0]:match("^(.*)/") .. "/checks.lua")
local raises, same = checks.raises, checks.same

-- Channels: eight at most; a stopped channel is no longer playing.
local long = tarnwick.tone{seconds = 30}
raises("open the audio device first", tarnwick.play, long)
tarnwick.open_audio()
local channels = {}
for i = 1, 8 do channels[i] = tarnwick.play(long, {volume = 1}) end
raises("no free channel", tarnwick.play, long)
assert(tarnwick.playing(channels[1]))
tarnwick.set_volume(channels[1], 0)
raises("volume must be 0 to 64", tarnwick.set_volume, channels[1], 65)
tarnwick.stop(channels[1])
assert(not tarnwick.playing(channels[1]))
for i = 2, 8 do tarnwick.stop(channels[i]) end

-- Channels whose sound has ended are given back: once eight short sounds have played out, eight
-- more find channels. The script polls until the mixer has got through them, for at most a
-- minute however busy the machine is.
local short = tarnwick.tone{seconds = 0.02}
for i = 1, 8 do channels[i] = tarnwick.play(short, {volume = 0}) end
local deadline = tarnwick.time() + 60
local function busy()
  assert(tarnwick.time() < deadline, "the short sounds never ended")
  tarnwick.sleep(0.005)
end
for i = 1, 8 do
  while tarnwick.playing(channels[i]) do busy() end
end
for i = 1, 8 do
  while not pcall(tarnwick.play, short, {volume = 0}) do busy() end
end

local ok, looping
repeat
  ok, looping = pcall(tarnwick.play, long, {loop = true, volume = 0})
  if not ok then busy() end
until ok
assert(tarnwick.playing(looping))

-- Left open on purpose: the runner closes the channels and the device.
print("api: ok")
