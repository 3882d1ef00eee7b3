-- Star catcher: a small complete game. Steer the ship with the arrow keys, catch the stars and
-- keep clear of the spinning mines. Music streams from a file while effects play beside it; the
-- pointer is a crosshair; the window can be resized and the playfield follows it. Run it with
--   tarnwick-host examples/game.lua
-- Escape ends it, Return starts again after the game is over. With no key pressed for a while the
-- ship flies itself, and a game it lost starts again after a second, so a headless run
-- (--headless --frames N) plays real games; with --fixed-dt every run of N frames ends the same,
-- headless or in a window.

local here = arg[0]:match("^(.*)/") or "."
local W, H = 640, 400
local HUD = 28          -- the score bar at the top
local STEP = 1 / 60     -- the game advances in steps of this many seconds
local SHIP_SPEED = 220  -- pixels per second
local LIVES = 3

tarnwick.require{}
local d = tarnwick.open_display{title = "Tarnwick star catcher", width = W, height = H,
                                sizeable = true, resize_buffer = true}
tarnwick.begin_double_buffer(d)

-- A pseudo-random sequence of our own, so that every run with the same input plays the same.
local seed = 12345
local function random(a, b)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return a + (b - a) * (seed / 2147483648)
end

-- Brushes, drawn once from pixel functions.
local function shape(size, pixel)
  return tarnwick.new_brush(d, size, size, function(x, y)
    return pixel(x - (size - 1) / 2, y - (size - 1) / 2, size / 2)
  end)
end

-- The ship points up: a triangle with a lighter cockpit.
local ship = shape(32, function(x, y, r)
  local t = (y + r) / (2 * r)  -- 0 at the nose, 1 at the tail
  if t < 0.05 or t > 0.95 or math.abs(x) > r * t * 0.9 then return 0 end
  if x * x + (y + 2) ^ 2 < 20 then return 0xFFB0E8FF end
  return t > 0.8 and 0xFFFF8040 or 0xFF4090F0
end)

-- A mine: a red core with eight spikes, so that its turning shows.
local mine = shape(40, function(x, y, r)
  local dist = math.sqrt(x * x + y * y)
  local spike = math.abs(math.sin(4 * math.atan(y, x)))
  if dist < r * 0.45 then return dist < r * 0.2 and 0xFFFFE0A0 or 0xFFD02828 end
  if dist < r * (0.45 + 0.5 * spike ^ 8) then return 0xFF902020 end
  return 0
end)

-- A star: five soft points.
local star = shape(24, function(x, y, r)
  local dist = math.sqrt(x * x + y * y)
  local edge = r * (0.55 + 0.45 * (1 + math.cos(5 * math.atan(y, x))) / 2)
  if dist > edge then return 0 end
  local a = math.floor(255 * math.min(1, (edge - dist) / 2))
  return (a << 24) | 0xFFE040
end)

-- The pointer: a crosshair whose hot spot is its centre.
local crosshair = tarnwick.new_bitmap(15, 15, function(x, y)
  if (x == 7 or y == 7) and not (x >= 6 and x <= 8 and y >= 6 and y <= 8) then
    return 0xFFFFFFFF
  end
  return 0x00000000
end)
tarnwick.set_pointer(d, tarnwick.new_pointer(crosshair, 7, 7))

-- Sound: music streamed from its file while it plays, short effects made in memory. A machine
-- without sound output still runs the game.
local sound = pcall(tarnwick.open_audio)
local pickup, crash, over
if sound then
  local music = tarnwick.load_sound(here .. "/assets/music.ogg", {stream = true})
  tarnwick.play(music, {volume = 28, loop = true})
  pickup = tarnwick.tone{frequency = 1318.5, seconds = 0.12, amplitude = 0.3, fade = 0.02}
  crash = tarnwick.tone{frequency = 110, seconds = 0.4, amplitude = 0.4, wave = "saw", fade = 0.05}
  over = tarnwick.load_sound(here .. "/assets/chime.wav")
end
local function effect(s, volume)
  if s then pcall(tarnwick.play, s, {volume = volume or 48}) end
end

-- The game's state.
local player, mines, stars, score, lives, invulnerable, idle, game_over, over_for, best

local function new_star()
  return {x = random(20, W - 20), y = random(HUD + 20, H - 20), phase = random(0, 6.28)}
end

local function new_mine(i)
  local angle = random(0, 2 * math.pi)
  local speed = 50 + 12 * i
  return {x = random(40, W - 40), y = random(HUD + 40, H / 3), vx = speed * math.cos(angle),
          vy = speed * math.sin(angle), turn = 0, spin = random(-240, 240)}
end

local function start()
  player = {x = W / 2, y = H - 60, heading = 0}
  mines, stars = {}, {}
  for i = 1, 3 do mines[i] = new_mine(i) end
  for i = 1, 3 do stars[i] = new_star() end
  score, lives, invulnerable, idle, game_over, over_for = 0, LIVES, 2, 0, false, 0
end
start()

-- The autopilot: towards the nearest star, away from any mine that comes close.
local function autopilot()
  local target, nearest = nil, math.huge
  for _, s in ipairs(stars) do
    local dist = (s.x - player.x) ^ 2 + (s.y - player.y) ^ 2
    if dist < nearest then target, nearest = s, dist end
  end
  local dx, dy = target.x - player.x, target.y - player.y
  for _, m in ipairs(mines) do
    local mx, my = player.x - m.x, player.y - m.y
    local dist2 = mx * mx + my * my
    if dist2 < 90 * 90 then
      dx, dy = dx + mx * 6000 / dist2, dy + my * 6000 / dist2
    end
  end
  local length = math.sqrt(dx * dx + dy * dy)
  if length < 1 then return 0, 0 end
  return dx / length, dy / length
end

local function clamp(v, low, high) return math.max(low, math.min(high, v)) end

local function step(dt)
  if game_over then
    over_for = over_for + dt
    return
  end
  -- The ship: the arrow keys, or the autopilot after two seconds without them.
  local dx = (tarnwick.key_down("right") and 1 or 0) - (tarnwick.key_down("left") and 1 or 0)
  local dy = (tarnwick.key_down("down") and 1 or 0) - (tarnwick.key_down("up") and 1 or 0)
  if dx ~= 0 or dy ~= 0 then idle = 0 else idle = idle + dt end
  if idle > 2 then dx, dy = autopilot() end
  if dx ~= 0 or dy ~= 0 then
    local length = math.sqrt(dx * dx + dy * dy)
    player.x = clamp(player.x + SHIP_SPEED * dt * dx / length, 16, W - 16)
    player.y = clamp(player.y + SHIP_SPEED * dt * dy / length, HUD + 16, H - 16)
    player.heading = math.deg(math.atan(dx, -dy))
  end
  invulnerable = math.max(0, invulnerable - dt)

  -- Mines bounce off the edges and turn as they go.
  for _, m in ipairs(mines) do
    m.x, m.y = m.x + m.vx * dt, m.y + m.vy * dt
    if m.x < 20 or m.x > W - 20 then m.vx = -m.vx ; m.x = clamp(m.x, 20, W - 20) end
    if m.y < HUD + 20 or m.y > H - 20 then m.vy = -m.vy ; m.y = clamp(m.y, HUD + 20, H - 20) end
    m.turn = (m.turn + m.spin * dt) % 360
    if invulnerable == 0 and (m.x - player.x) ^ 2 + (m.y - player.y) ^ 2 < 26 * 26 then
      lives = lives - 1
      invulnerable = 2
      if lives == 0 then
        game_over = true
        best = math.max(best or 0, score)
        effect(over, 64)
      else
        effect(crash)
      end
    end
  end

  -- Stars are caught by flying through them; every fifth one brings another mine.
  for i, s in ipairs(stars) do
    s.phase = s.phase + dt * 3
    if (s.x - player.x) ^ 2 + (s.y - player.y) ^ 2 < 24 * 24 then
      score = score + 1
      stars[i] = new_star()
      effect(pickup)
      if score % 5 == 0 then mines[#mines + 1] = new_mine(#mines + 1) end
    end
  end
end

local function draw()
  tarnwick.cls(d, 0x0B1020)
  -- A few fixed background stars, spread over whatever size the window has.
  for i = 1, 40 do
    tarnwick.pixel(d, (i * 97) % W, HUD + (i * 61) % (H - HUD), 0xFF505878)
  end
  for _, s in ipairs(stars) do
    local scale = 1 + 0.15 * math.sin(s.phase)
    tarnwick.draw(d, star, s.x, s.y, s.phase * 20, scale, scale, 12, 12)
  end
  for _, m in ipairs(mines) do tarnwick.draw(d, mine, m.x, m.y, m.turn, 1, 1, 20, 20) end
  -- The ship blinks while it cannot be hit.
  if invulnerable == 0 or math.floor(invulnerable * 8) % 2 == 0 then
    tarnwick.draw(d, ship, player.x, player.y, player.heading, 1, 1, 16, 16)
  end

  tarnwick.rect(d, 0, 0, W, HUD, 0xFF182038)
  tarnwick.text(d, 10, 5, "Score " .. score, 0xFFFFE070, {size = 16, bold = true})
  tarnwick.text(d, W - 10, 5, string.rep("\u{2665}", lives), 0xFFFF5060,
                {size = 16, align = "right"})
  if idle > 2 and not game_over then
    tarnwick.text(d, W / 2, 6, "autopilot: use the arrow keys", 0xFF8090B0,
                  {size = 13, align = "center"})
  end
  if game_over then
    tarnwick.text(d, W / 2, H / 2 - 30, "Game over", 0xFFFFFFFF,
                  {size = 40, bold = true, align = "center"})
    tarnwick.text(d, W / 2, H / 2 + 20, string.format("%d stars (best %d): Return plays again",
                  score, best), 0xFFB0C0E0, {size = 16, align = "center"})
  end
  tarnwick.flip(d)
end

tarnwick.run{
  fps = 60,
  -- Fixed steps whatever the frame rate.
  step = STEP,
  update = function(dt)
    step(dt)
    -- Nobody playing: after a game the autopilot lost, the next one starts.
    if game_over and idle > 2 and over_for >= 1 then start() end
  end,
  event = function(e)
    if e.type == "key" and e.pressed then
      if e.key == "escape" then tarnwick.quit() end
      if e.key == "return" and game_over then start() end
    elseif e.type == "size" and e.buffer_width then
      -- The buffer took the window's size: the playfield is the new size, everything kept inside.
      W, H = e.buffer_width, e.buffer_height
      player.x, player.y = clamp(player.x, 16, W - 16), clamp(player.y, HUD + 16, H - 16)
    end
  end,
  frame = function() draw() end,
}
print(string.format("game: done, score %d, %d lives left%s", score, lives,
                    best and string.format(", best %d", best) or ""))
