-- The checks the API scripts share: a failed check is a script error.
local checks = {}

-- Calls f with the arguments and requires an error whose text holds `pattern` (plainly); returns
-- the error's text.
function checks.raises(pattern, f, ...)
  local ok, message = pcall(f, ...)
  assert(not ok, "no error raised, expected " .. pattern)
  message = tostring(message)
  assert(message:find(pattern, 1, true), "error '" .. message .. "' lacks '" .. pattern .. "'")
  return message
end

function checks.same(a, b, what)
  assert(a == b, string.format("%s: %s instead of %s", what, tostring(a), tostring(b)))
end

return checks
