-- Run by tarnwick-host: compares the editor definitions (tarnwick.lua, sdl.lua) and the luacheck
-- configuration with the live `tarnwick` and `sdl` tables: every function and field, every sdl
-- constant and its value, and every option name each function with an options table accepts,
-- as the function itself lists them when given one it does not know. Prints each difference
-- and ends with status 1 when there is one.
-- arg: tarnwick.lua sdl.lua luacheckrc
local problems = {}
local function problem(...) problems[#problems + 1] = string.format(...) end

local function read(path)
  local file = assert(io.open(path, "r"))
  local text = file:read("a")
  file:close()
  return text
end

local function sorted(set)
  local list = {}
  for name in pairs(set) do list[#list + 1] = name end
  table.sort(list)
  return list
end

-- Names in `want` missing from `have` and the other way round, as problems about `what`.
local function compare(what, want, have)
  for _, name in ipairs(sorted(want)) do
    if not have[name] then problem("%s: %s is missing", what, name) end
  end
  for _, name in ipairs(sorted(have)) do
    if not want[name] then problem("%s: %s is not in the live table", what, name) end
  end
end

local function live(table_)
  local names = {}
  for name in pairs(table_) do names[name] = true end
  return names
end

-- The definitions: functions, fields with values, and option classes with their fields.
local function definitions(path, prefix)
  local functions, fields, classes, optionsOf = {}, {}, {}, {}
  local class, params = nil, {}
  for line in (read(path) .. "\n"):gmatch("(.-)\n") do
    local name = line:match("^---@class ([%w_.]+)")
    if name then class = name; classes[name] = classes[name] or {} end
    local field = line:match("^---@field ([%w_]+)")
    if field and class then classes[class][field] = true end
    local param, type_ = line:match("^---@param ([%w_]+)%??%s+([%w_.]+)")
    if param then params[param] = type_ end
    local fn = line:match("^function " .. prefix .. "%.([%w_]+)%(")
    if fn then
      functions[fn] = true
      for _, t in pairs(params) do
        if t:match("Options$") then optionsOf[fn] = t end
      end
    end
    local key, value = line:match("^" .. prefix .. "%.([%w_]+)%s*=%s*(.-)%s*$")
    if key then fields[key] = value end
    if not line:match("^%-%-%-") then class, params = nil, {} end
  end
  return functions, fields, classes, optionsOf
end

-- tarnwick: functions and fields.
local tf, tfields, classes, optionsOf = definitions(arg[1], "tarnwick")
local described = {}
for name in pairs(tf) do described[name] = true end
for name in pairs(tfields) do described[name] = true end
compare("tarnwick.lua", live(tarnwick), described)
for name in pairs(tf) do
  if tarnwick[name] ~= nil and type(tarnwick[name]) ~= "function" then
    problem("tarnwick.lua: tarnwick.%s is a %s, not a function", name, type(tarnwick[name]))
  end
end

-- sdl: functions, constants and their values.
local sf, sfields = definitions(arg[2], "sdl")
local sdlDescribed = {}
for name in pairs(sf) do sdlDescribed[name] = true end
for name in pairs(sfields) do sdlDescribed[name] = true end
compare("sdl.lua", live(sdl), sdlDescribed)
for name, value in pairs(sfields) do
  if sdl[name] ~= nil and tostring(sdl[name]) ~= value then
    problem("sdl.lua: sdl.%s is %s, the live table has %s", name, value, tostring(sdl[name]))
  end
end

-- require's options are the plug-in's, which names no list: it must take every one the
-- definitions give (an unknown one is its error "Unknown option! (name)").
local requireOptions = {}
for name in pairs(classes["tarnwick.RequireOptions"] or {}) do
  requireOptions[name] = name == "renderdriver" and "software" or true
end
local required, why = pcall(tarnwick.require, requireOptions)
if not required then problem("tarnwick.lua tarnwick.RequireOptions: %s", tostring(why)) end

-- Options: each function that takes an options table is given one with an unknown key, and
-- the names its error lists must be the fields of the class the definitions give it.
local d = tarnwick.open_display{width = 8, height = 8}
local bitmap = tarnwick.new_bitmap(2, 2, {0, 0, 0, 0})
local brush = tarnwick.new_brush(d, 2, 2)
local sound = tarnwick.tone{seconds = 0.01}
local probes = {
  open_display = function(o) tarnwick.open_display(o) end,
  new_pointer = function(o) tarnwick.new_pointer(bitmap, 0, 0, o) end,
  blit = function(o) tarnwick.blit(d, bitmap, 0, 0, o) end,
  text = function(o) tarnwick.text(d, 0, 0, "a", 0xFFFFFFFF, o) end,
  measure_text = function(o) tarnwick.measure_text("a", o) end,
  load_brush = function(o) tarnwick.load_brush(d, "unread.png", o) end,
  new_brush = function(o) tarnwick.new_brush(d, 2, 2, nil, o) end,
  copy_brush = function(o) tarnwick.copy_brush(brush, o) end,
  new_memory_bitmap = function(o) tarnwick.new_memory_bitmap("argb", 2, 2, o) end,
  load_sound = function(o) tarnwick.load_sound("unread.wav", o) end,
  tone = function(o) tarnwick.tone(o) end,
  play = function(o) tarnwick.play(sound, o) end,
  run = function(o) tarnwick.run(o) end,
  expect_frame = function(o) tarnwick.expect_frame("unread", o) end,
}
-- The plug-in judges require's options itself and lists none.
optionsOf.require = nil
local checked = 0
for _, fn in ipairs(sorted(optionsOf)) do
  if not probes[fn] then problem("check_definitions.lua: no probe for tarnwick.%s's options", fn) end
end
for _, fn in ipairs(sorted(probes)) do
  local class = optionsOf[fn]
  if not class then
    problem("tarnwick.lua: tarnwick.%s takes options, but its definition names no options class", fn)
  else
    local ok, message = pcall(probes[fn], {zz_not_an_option = true})
    local known = not ok and tostring(message):match("unknown option 'zz_not_an_option'; known: (.-)%)$")
    if not known then
      problem("tarnwick.%s: no list of known options in %s", fn, tostring(message))
    else
      local names = {}
      for name in known:gmatch("[%w_]+") do names[name] = true end
      compare("tarnwick.lua " .. class .. " (tarnwick." .. fn .. ")", names, classes[class] or {})
      checked = checked + 1
    end
  end
end

-- The luacheck configuration: every field of both tables, and of tarnwick.keys.
local config = {}
assert(loadfile(arg[3], "t", config))()
local function configured(fields)
  local names = {}
  for key, value in pairs(fields or {}) do
    if type(key) == "number" then names[value] = true else names[key] = true end
  end
  return names
end
local globals = config.read_globals or {}
compare("luacheckrc tarnwick", live(tarnwick), configured(globals.tarnwick and globals.tarnwick.fields))
compare("luacheckrc sdl", live(sdl), configured(globals.sdl and globals.sdl.fields))
local keys = globals.tarnwick and globals.tarnwick.fields and globals.tarnwick.fields.keys
compare("luacheckrc tarnwick.keys", live(tarnwick.keys), configured(keys and keys.fields))

for _, line in ipairs(problems) do print(line) end
if #problems > 0 then os.exit(1) end
local constants = 0
for _ in pairs(sfields) do constants = constants + 1 end
print(string.format("definitions: %d tarnwick names, %d sdl names (%d constants), %d options tables: as the live tables",
                    #sorted(described), #sorted(sdlDescribed), constants, checked))
