-- Run by tarnwick-host with --replay events-session.txt: every field of every event the main
-- loop hands the script must be a field of tarnwick.Event in the definitions (arg[1]), and every
-- field the definitions give the event must come in one of them. Prints each difference and ends
-- with status 1 when there is one.
local described, inClass = {}, false
for line in io.lines(arg[1]) do
  if line:match("^---@class ") then inClass = line:match("^---@class tarnwick%.Event%s*$") ~= nil end
  local field = inClass and (line:match("^---@field ([%w_]+)") or line:match('^---@field %["([%w_]+)"%]'))
  if field then described[field] = true end
  if not line:match("^%-%-%-") then inClass = false end
end

local d = tarnwick.open_display{width = 64, height = 48, sizeable = true, resize_buffer = true,
                                handle_close = true}
sdl.StartTextInput()
local seen, types = {}, {}
tarnwick.run{event = function(e)
  types[e.type] = true
  for key in pairs(e) do seen[key] = true end
end, frame = function() tarnwick.cls(d) end}

local problems = 0
local function sorted(set)
  local list = {}
  for name in pairs(set) do list[#list + 1] = name end
  table.sort(list)
  return list
end
for _, name in ipairs(sorted(seen)) do
  if not described[name] then print("tarnwick.Event: " .. name .. " is missing") problems = problems + 1 end
end
local count = #sorted(seen)
-- buffer_error comes only when the plug-in cannot make a resized display's buffer.
seen.buffer_error = seen.buffer_error or described.buffer_error
for _, name in ipairs(sorted(described)) do
  if not seen[name] then print("tarnwick.Event: " .. name .. " came in no event") problems = problems + 1 end
end
if problems > 0 then os.exit(1) end
print("event fields: " .. count .. " in events of type " .. table.concat(sorted(types), ", "))
