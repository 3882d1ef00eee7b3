---@meta sdl
-- Definitions of the plug-in's script library `sdl` for the Lua language server (LuaCATS
-- annotations). They describe; they run nothing. `tarnwick-host --help-sdl` prints the usage lines.

---The plug-in's own script library: joysticks and game controllers, text input, a display's renderer.
---@class sdl
sdl = {}

---Enable hardware brush offscreen rendering.
function sdl.EnableOffscreenRender() end

---Get number of available joysticks.
---@return integer n
function sdl.GetJoysticks() end

---Query state of specified button.
---@param port integer
---@param button integer
---@return integer state
function sdl.GetButton(port, button) end

---Query state of specified axis.
---@param port integer
---@param axis integer
---@return integer state
function sdl.GetAxis(port, axis) end

---Query state of specified ball.
---@param port integer
---@param ball integer
---@return integer dx
---@return integer dy
function sdl.GetBall(port, ball) end

---Query state of specified hat.
---@param port integer
---@param hat integer
---@return integer state
function sdl.GetHat(port, hat) end

---Get number of joystick buttons.
---@param port integer
---@return integer num
function sdl.GetNumButtons(port) end

---Get number of joystick axes.
---@param port integer
---@return integer num
function sdl.GetNumAxes(port) end

---Get number of joystick balls.
---@param port integer
---@return integer num
function sdl.GetNumBalls(port) end

---Get number of joystick hats.
---@param port integer
---@return integer num
function sdl.GetNumHats(port) end

---Force game controller into joystick mode.
---@param port integer
function sdl.ForceJoystickMode(port) end

---Check if input device is a game controller.
---@param port integer
---@return integer res
function sdl.IsGameController(port) end

---Start accepting Unicode text events.
function sdl.StartTextInput() end

---Stop receiving Unicode text events.
function sdl.StopTextInput() end

---Set the rectangle used to type Unicode text inputs.
---@param x integer
---@param y integer
---@param width integer
---@param height integer
function sdl.SetTextInputRect(x, y, width, height) end

---Draw texture.
---@param display tarnwick.Display
---@param tex tarnwick.Brush
---@param src? integer[]
---@param dst? integer[]
---@param angle? number
---@param center? integer[]
---@param flip? integer
function sdl.RenderCopy(display, tex, src, dst, angle, center, flip) end

---Set texture alpha modulation.
---@param tex tarnwick.Brush
---@param alpha integer
---@return integer r
function sdl.SetTextureAlphaMod(tex, alpha) end

---Set texture blend mode.
---@param tex tarnwick.Brush
---@param mode integer
---@return integer r
function sdl.SetTextureBlendMode(tex, mode) end

---Set texture color modulation.
---@param tex tarnwick.Brush
---@param r integer
---@param g integer
---@param b integer
---@return integer r
function sdl.SetTextureColorMod(tex, r, g, b) end

---Get texture alpha modulation.
---@param tex tarnwick.Brush
---@return integer alpha
function sdl.GetTextureAlphaMod(tex) end

---Get texture blend mode.
---@param tex tarnwick.Brush
---@return integer mode
function sdl.GetTextureBlendMode(tex) end

---Get texture color modulation.
---@param tex tarnwick.Brush
---@return integer r
---@return integer g
---@return integer b
function sdl.GetTextureColorMod(tex) end

---Draw line.
---@param display tarnwick.Display
---@param x1 integer
---@param y1 integer
---@param x2 integer
---@param y2 integer
function sdl.RenderDrawLine(display, x1, y1, x2, y2) end

---Draw point.
---@param display tarnwick.Display
---@param x integer
---@param y integer
function sdl.RenderDrawPoint(display, x, y) end

---Draw rectangle outline.
---@param display tarnwick.Display
---@param x integer
---@param y integer
---@param w integer
---@param h integer
function sdl.RenderDrawRect(display, x, y, w, h) end

---Draw filled rectangle.
---@param display tarnwick.Display
---@param x integer
---@param y integer
---@param w integer
---@param h integer
function sdl.RenderFillRect(display, x, y, w, h) end

---Clear target.
---@param display tarnwick.Display
function sdl.RenderClear(display) end

---Flip buffers.
---@param display tarnwick.Display
function sdl.RenderPresent(display) end

---Set clip rectangle.
---@param display tarnwick.Display
---@param x? integer
---@param y? integer
---@param w? integer
---@param h? integer
function sdl.RenderSetClipRect(display, x, y, w, h) end

---Set logical size.
---@param display tarnwick.Display
---@param w integer
---@param h integer
function sdl.RenderSetLogicalSize(display, w, h) end

---Set scaling factors.
---@param display tarnwick.Display
---@param sx number
---@param sy number
function sdl.RenderSetScale(display, sx, sy) end

---Set viewport.
---@param display tarnwick.Display
---@param x? integer
---@param y? integer
---@param w? integer
---@param h? integer
function sdl.RenderSetViewport(display, x, y, w, h) end

---Set draw blend mode.
---@param display tarnwick.Display
---@param blendmode integer
function sdl.SetRenderDrawBlendMode(display, blendmode) end

---Set draw color.
---@param display tarnwick.Display
---@param r integer
---@param g integer
---@param b integer
---@param a? integer
function sdl.SetRenderDrawColor(display, r, g, b, a) end

---Get draw blend mode.
---@param display tarnwick.Display
---@return integer mode
function sdl.GetRenderDrawBlendMode(display) end

---Get draw color.
---@param display tarnwick.Display
---@return integer r
---@return integer g
---@return integer b
---@return integer a
function sdl.GetRenderDrawColor(display) end

---Get renderer output size.
---@param display tarnwick.Display
---@return integer w
---@return integer h
function sdl.GetRendererOutputSize(display) end

---Get clip rectangle.
---@param display tarnwick.Display
---@return integer x
---@return integer y
---@return integer w
---@return integer h
function sdl.RenderGetClipRect(display) end

---Get viewport.
---@param display tarnwick.Display
---@return integer x
---@return integer y
---@return integer w
---@return integer h
function sdl.RenderGetViewport(display) end

---Get logical size.
---@param display tarnwick.Display
---@return integer w
---@return integer h
function sdl.RenderGetLogicalSize(display) end

---Get scaling factors.
---@param display tarnwick.Display
---@return number sx
---@return number sy
function sdl.RenderGetScale(display) end

---Set render target.
---@param display tarnwick.Display
---@param tex? tarnwick.Brush
function sdl.SetRenderTarget(display, tex) end

---Switch display mode.
---@param display tarnwick.Display
---@param mode integer
function sdl.SetWindowFullscreen(display, mode) end

---Return name of current video driver.
---@return string d
function sdl.GetCurrentVideoDriver() end

---Return name of current render driver.
---@param display tarnwick.Display
---@return string d
function sdl.GetCurrentRenderDriver(display) end

---Get last error.
---@return string e
function sdl.GetError() end

---Clear last error.
function sdl.ClearError() end

---Get version information.
---@return integer ver
---@return integer rev
---@return integer patch
function sdl.GetVersion() end

---Set scale quality for textures.
---@param q string
function sdl.SetScaleQuality(q) end

-- Constants
---@type integer
sdl.SDL_ALPHA_OPAQUE = 255
---@type integer
sdl.SDL_AXIS_LEFTX = 0
---@type integer
sdl.SDL_AXIS_LEFTY = 1
---@type integer
sdl.SDL_AXIS_RIGHTX = 2
---@type integer
sdl.SDL_AXIS_RIGHTY = 3
---@type integer
sdl.SDL_AXIS_TRIGGERLEFT = 4
---@type integer
sdl.SDL_AXIS_TRIGGERRIGHT = 5
---@type integer
sdl.SDL_BLENDMODE_ADD = 2
---@type integer
sdl.SDL_BLENDMODE_BLEND = 1
---@type integer
sdl.SDL_BLENDMODE_MOD = 4
---@type integer
sdl.SDL_BLENDMODE_NONE = 0
---@type integer
sdl.SDL_BUTTON_A = 0
---@type integer
sdl.SDL_BUTTON_B = 1
---@type integer
sdl.SDL_BUTTON_BACK = 4
---@type integer
sdl.SDL_BUTTON_DPAD_DOWN = 12
---@type integer
sdl.SDL_BUTTON_DPAD_LEFT = 13
---@type integer
sdl.SDL_BUTTON_DPAD_RIGHT = 14
---@type integer
sdl.SDL_BUTTON_DPAD_UP = 11
---@type integer
sdl.SDL_BUTTON_GUIDE = 5
---@type integer
sdl.SDL_BUTTON_LEFTSHOULDER = 9
---@type integer
sdl.SDL_BUTTON_LEFTSTICK = 7
---@type integer
sdl.SDL_BUTTON_RIGHTSHOULDER = 10
---@type integer
sdl.SDL_BUTTON_RIGHTSTICK = 8
---@type integer
sdl.SDL_BUTTON_START = 6
---@type integer
sdl.SDL_BUTTON_X = 2
---@type integer
sdl.SDL_BUTTON_Y = 3
---@type integer
sdl.SDL_FLIP_HORIZONTAL = 1
---@type integer
sdl.SDL_FLIP_NONE = 0
---@type integer
sdl.SDL_FLIP_VERTICAL = 2
---@type integer
sdl.SDL_HAT_CENTERED = 0
---@type integer
sdl.SDL_HAT_DOWN = 4
---@type integer
sdl.SDL_HAT_LEFT = 8
---@type integer
sdl.SDL_HAT_LEFTDOWN = 12
---@type integer
sdl.SDL_HAT_LEFTUP = 9
---@type integer
sdl.SDL_HAT_RIGHT = 2
---@type integer
sdl.SDL_HAT_RIGHTDOWN = 6
---@type integer
sdl.SDL_HAT_RIGHTUP = 3
---@type integer
sdl.SDL_HAT_UP = 1
---@type integer
sdl.SDL_WINDOW_FULLSCREEN = 1
---@type integer
sdl.SDL_WINDOW_FULLSCREEN_DESKTOP = 4097
---@type integer
sdl.SDL_WINDOW_WINDOW = 0

return sdl
