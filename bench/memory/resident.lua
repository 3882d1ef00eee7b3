-- Runs another script, printing the resident size of the process at the passes named:
--   tarnwick-host ... bench/memory/resident.lua 10000,100000 SCRIPT [ARGS...]
-- The frame function of the script's tarnwick.run is wrapped; the script runs as it would alone
-- (arg[0] is its own path).
local marks, last = {}, 0
for pass in arg[1]:gmatch("%d+") do
  marks[tonumber(pass)] = true
  last = math.max(last, tonumber(pass))
end
local script = arg[2]

local function resident_kib()
  for line in io.lines("/proc/self/status") do
    local kib = line:match("^VmRSS:%s+(%d+)")
    if kib then return tonumber(kib) end
  end
end

local run = tarnwick.run
tarnwick.run = function(loop)
  local frame, passes = loop.frame, 0
  loop.frame = function(...)
    if frame then frame(...) end
    passes = passes + 1
    if marks[passes] then
      io.stderr:write(string.format("resident: pass %d: %d KiB\n", passes, resident_kib()))
    end
    if passes >= last then tarnwick.quit() end
  end
  return run(loop)
end

arg = {[0] = script, table.unpack(arg, 3)}
dofile(script)
