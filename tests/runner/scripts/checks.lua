-- Checks the test scripts share: `local check = dofile(<this file>)`.
local check = {}

-- Calls f(...) and expects an error whose text holds `pattern` (plain text); returns the text.
function check.raises(pattern, f, ...)
  local ok, message = pcall(f, ...)
  assert(not ok, "no error raised, expected " .. pattern)
  message = tostring(message)
  assert(message:find(pattern, 1, true), "error '" .. message .. "' lacks '" .. pattern .. "'")
  return message
end

function check.same(a, b, what)
  assert(a == b, string.format("%s: %s instead of %s", what, tostring(a), tostring(b)))
end

return check
