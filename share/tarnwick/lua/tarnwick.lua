---@meta tarnwick
-- Definitions of the `tarnwick` table for the Lua language server (LuaCATS annotations). They
-- describe; they run nothing. docs/scripting.md has the whole story of every function.

---The host's side: displays and their windows, the pointer, drawing, brushes, sound, the main loop.
---@class tarnwick
tarnwick = {}

---A display: a window and its picture.
---@class tarnwick.Display: userdata

---A picture held by a display's renderer.
---@class tarnwick.Brush: userdata

---A host bitmap, from an image file or a table of colours.
---@class tarnwick.Bitmap: userdata

---A picture in plain memory, left to the plug-in.
---@class tarnwick.MemoryBitmap: userdata

---A sound, loaded whole, streamed from its file or a tone.
---@class tarnwick.Sound: userdata

---A channel playing a sound.
---@class tarnwick.Channel: userdata

---A pointer image.
---@class tarnwick.Pointer: userdata


---@alias tarnwick.Target tarnwick.Display|tarnwick.Brush

---A colour 0xAARRGGBB, alpha first.
---@alias tarnwick.Colour integer

---@alias tarnwick.Pixels tarnwick.Colour[]|fun(x: integer, y: integer): tarnwick.Colour

---@alias tarnwick.SampleFormat "u8_mono"|"u8_stereo"|"s8_mono"|"s8_stereo"|"s16_mono"|"s16_stereo"

---The error a refused request raises (`tostring` gives the message).
---@class tarnwick.Error
---@field code integer The host's error code.
---@field argument string What was refused.
---@field message string The host's text for the code, with what was refused in brackets.

---An event of the main loop.
---@class tarnwick.Event
---@field type "key"|"char"|"mouse"|"wheel"|"move"|"size"|"show"|"activate"|"close"|"quit"|"event" The kind of event.
---@field display tarnwick.Display? The display it concerns.
---@field host_type integer The host's event number.
---@field key string? key: the key's name as `tarnwick.keys` has it.
---@field code integer? key: the host's key code; char: the character's code; quit: 1003.
---@field pressed boolean? key, mouse: pressed (true) or let go.
---@field ["repeat"] boolean? key: a press of a key that is already down.
---@field qualifiers integer? key: the qualifier word (shift, alt, control, system keys).
---@field text string? char: the typed character.
---@field x integer? mouse: the pointer's position in window pixels; move: the window's position.
---@field y integer? mouse: the pointer's position in window pixels; move: the window's position.
---@field button integer? mouse: 0 for a move, 1 left, 2 right, 3 middle.
---@field steps integer? wheel: steps, positive away from the user.
---@field width integer? size: the window's new width.
---@field height integer? size: the window's new height.
---@field buffer_width integer? size: the display's buffer width then.
---@field buffer_height integer? size: the display's buffer height then.
---@field buffer_error integer? size: the error code when the plug-in could not make the buffer.
---@field shown boolean? show: shown or restored (true), hidden or minimised (false).
---@field active boolean? activate: the window gained (true) or lost the focus.

---The plug-in's options (each field becomes one option record).
---@class tarnwick.RequireOptions
---@field useaudioadapter? boolean|number
---@field usebitmapadapter? boolean|number Leaves the host's memory bitmaps to the plug-in.
---@field usevideobitmapadapter? boolean|number
---@field usedoublebufferadapter? boolean|number
---@field forcefullrefresh? boolean|number Each single-buffered call presents a whole frame.
---@field usedesktopfullscreen? boolean|number
---@field enablevsync? boolean|number Presents wait for the screen's refresh (default on).
---@field usesoftwarerenderer? boolean|number
---@field renderdriver? string SDL's render driver by name.

---Requires the plug-in with the options of the table; once, before the first function that needs it.
---@param options? tarnwick.RequireOptions
function tarnwick.require(options) end

---A colour from components 0 to 255 (alpha 255 when left out); values outside are clamped.
---@param r number
---@param g number
---@param b number
---@param a? number
---@return tarnwick.Colour
function tarnwick.rgb(r, g, b, a) end

---`true` when the run has no real windows.
---@type boolean
tarnwick.headless = false

---@class tarnwick.OpenDisplayOptions
---@field title? string The window's title (default "Tarnwick").
---@field x? integer The window's left edge (default: centred).
---@field y? integer The window's top edge (default: centred).
---@field width? integer The window's width (default 640).
---@field height? integer The window's height (default 480).
---@field buffer_width? integer The picture's width (default: the window's).
---@field buffer_height? integer The picture's height (default: the window's).
---@field borderless? boolean A window without a frame (default false).
---@field sizeable? boolean A window the user can resize (default false).
---@field fullscreen? boolean A full-screen window (default false).
---@field keep_screen_on? boolean Keeps the screen saver away (default false).
---@field smooth? boolean Filters a buffer stretched over the window (default false).
---@field handle_close? boolean The close button only sends a `close` event (default false).
---@field resize_buffer? boolean The buffer follows the window's size (default false).

---Opens a display: a window and its single-buffered, black picture.
---@param options? tarnwick.OpenDisplayOptions
---@return tarnwick.Display
function tarnwick.open_display(options) end

---Closes the display and frees the brushes made for it.
---@param display tarnwick.Display
function tarnwick.close_display(display) end

---Sets the window's title.
---@param display tarnwick.Display
---@param title string
function tarnwick.set_title(display, title) end

---The size of a display's buffer, a brush or a bitmap.
---@param object tarnwick.Display|tarnwick.Brush|tarnwick.Bitmap
---@return integer width
---@return integer height
function tarnwick.size(object) end

---Minimises the window; a `show` event follows.
---@param display tarnwick.Display
function tarnwick.hide_display(display) end

---Restores a minimised window; a `show` event follows.
---@param display tarnwick.Display
function tarnwick.show_display(display) end

---Gives the window a size (default: the one it has), then moves its top left corner to (x, y).
---@param display tarnwick.Display
---@param x integer
---@param y integer
---@param width? integer
---@param height? integer
function tarnwick.move_display(display, x, y, width, height) end

---Raises the window and asks for the input focus for it.
---@param display tarnwick.Display
function tarnwick.activate_display(display) end

---Who handles the close button: with true a click only sends a `close` event.
---@param display tarnwick.Display
---@param on boolean
function tarnwick.set_handle_close(display, on) end

---Gives the display a new, black buffer of width x height pixels.
---@param display tarnwick.Display
---@param width integer
---@param height integer
function tarnwick.set_buffer_size(display, width, height) end

---The plug-in's wait for the vertical blank, which returns at once.
---@param display tarnwick.Display
function tarnwick.vwait(display) end

---The monitors as SDL numbers them, each its area on the desktop.
---@return {x: integer, y: integer, width: integer, height: integer}[]
function tarnwick.monitors() end

---The screen modes of a monitor (numbered from 1), depth in bits per pixel.
---@param monitor integer
---@return {width: integer, height: integer, depth: integer}[]
function tarnwick.screen_modes(monitor) end

---The plug-in offers no screen capture: nil and the reason.
---@return nil
---@return string reason
function tarnwick.grab_screen() end

---@class tarnwick.NewPointerOptions
---@field src_x? integer The part's left edge in the bitmap (default 0).
---@field src_y? integer The part's top edge in the bitmap (default 0).
---@field width? integer The part's width (default: to the bitmap's right edge).
---@field height? integer The part's height (default: to the bitmap's bottom edge).

---A pointer image from a bitmap or its part; (hot_x, hot_y) is the pixel that points.
---@param bitmap tarnwick.Bitmap
---@param hot_x integer
---@param hot_y integer
---@param options? tarnwick.NewPointerOptions
---@return tarnwick.Pointer
function tarnwick.new_pointer(bitmap, hot_x, hot_y, options) end

---Shows a pointer object, "busy" (the system's busy pointer) or "default".
---@param display tarnwick.Display
---@param pointer tarnwick.Pointer|"busy"|"default"
function tarnwick.set_pointer(display, pointer) end

---Gives the pointer back; when it shows, the default pointer shows again.
---@param pointer tarnwick.Pointer
function tarnwick.free_pointer(pointer) end

---Shows or hides the pointer, or only asks: 1 when it showed before, 0 when hidden, below 0 on failure.
---@param display tarnwick.Display
---@param show? boolean
---@return integer state
function tarnwick.show_pointer(display, show) end

---Moves the pointer to the pixel (x, y) of the display's window.
---@param display tarnwick.Display
---@param x integer
---@param y integer
function tarnwick.move_pointer(display, x, y) end

---Where the pointer is, in window pixels.
---@param display tarnwick.Display
---@return integer x
---@return integer y
function tarnwick.pointer_position(display) end

---The qualifier word of the display's last key event (0 before the first).
---@param display tarnwick.Display
---@return integer
function tarnwick.qualifiers(display) end

---A filled rectangle.
---@param target tarnwick.Target
---@param x integer
---@param y integer
---@param width integer
---@param height integer
---@param colour tarnwick.Colour
function tarnwick.rect(target, x, y, width, height, colour) end

---One pixel.
---@param target tarnwick.Target
---@param x integer
---@param y integer
---@param colour tarnwick.Colour
function tarnwick.pixel(target, x, y, colour) end

---A line including both ends.
---@param target tarnwick.Target
---@param x1 integer
---@param y1 integer
---@param x2 integer
---@param y2 integer
---@param colour tarnwick.Colour
function tarnwick.line(target, x1, y1, x2, y2, colour) end

---A host bitmap from an image file (PNG, JPEG, BMP, GIF...), its transparency as alpha.
---@param path string
---@return tarnwick.Bitmap
function tarnwick.load_bitmap(path) end

---A host bitmap from a table of width x height colours, row by row, or a function (x, y) -> colour.
---@param width integer
---@param height integer
---@param pixels tarnwick.Pixels
---@return tarnwick.Bitmap
function tarnwick.new_bitmap(width, height, pixels) end

---@class tarnwick.BlitOptions
---@field src_x? integer The part's left edge in the source (default 0).
---@field src_y? integer The part's top edge in the source (default 0).
---@field width? integer The part's width (default: all of the source).
---@field height? integer The part's height (default: all of the source).
---@field opacity? integer A brush's opacity, 0 (invisible) to 255 (as it is).
---@field anchor_x? number With a transformation, the brush is placed anchor_x x its width left of x (default 0).
---@field anchor_y? number With a transformation, the brush is placed anchor_y x its height above y (default 0).
---@field angle? number Degrees, clockwise on the screen (default 0).
---@field scale? number Both scale factors (default 1).
---@field scale_x? number The horizontal scale factor (default: scale).
---@field scale_y? number The vertical scale factor (default: scale).
---@field matrix? number[] {a, b, c, d}: (x, y) becomes (a*x + c*y, b*x + d*y).
---@field replace? boolean Between two brushes, copies the source's pixels, alpha included (default false).
---@field transparent_pen? integer A memory bitmap's pen that is not drawn (default: none).

---Draws a bitmap, memory bitmap or brush with its top left corner at (x, y).
---@param target tarnwick.Target
---@param source tarnwick.Bitmap|tarnwick.MemoryBitmap|tarnwick.Brush
---@param x integer
---@param y integer
---@param options? tarnwick.BlitOptions
function tarnwick.blit(target, source, x, y, options) end

---Draws a brush the way sprites are drawn: its point (ox, oy) on (x, y), turned, scaled, faded.
---@param target tarnwick.Target
---@param brush tarnwick.Brush
---@param x number
---@param y number
---@param angle? number Degrees clockwise about (ox, oy) (default 0).
---@param sx? number Horizontal scale, above 0 (default 1).
---@param sy? number Vertical scale, above 0 (default sx).
---@param ox? number The brush's point, in its own pixels (default 0).
---@param oy? number The brush's point, in its own pixels (default 0).
---@param opacity? integer 0 (invisible) to 255 (default: as it is).
function tarnwick.draw(target, brush, x, y, angle, sx, sy, ox, oy, opacity) end

---@class tarnwick.TextOptions
---@field font? string A font file (default DejaVu Sans).
---@field size? number Pixels (default 16).
---@field bold? boolean (default false)
---@field italic? boolean (default false)
---@field wrap? number A width in pixels at which lines break between words (default 0: no wrap).
---@field align? "left"|"center"|"right" What x is: the left edge, the middle or the right edge (default "left").

---Sets UTF-8 text and draws it at (x, y); the size of the text's box.
---@param target tarnwick.Target
---@param x integer
---@param y integer
---@param text string
---@param colour tarnwick.Colour
---@param options? tarnwick.TextOptions
---@return integer width
---@return integer height
function tarnwick.text(target, x, y, text, colour, options) end

---The size of the box `text` would draw, with the same options.
---@param text string
---@param options? tarnwick.TextOptions
---@return integer width
---@return integer height
function tarnwick.measure_text(text, options) end

---Between begin and end, drawing goes to the display's renderer and shows only with `flip`.
---@param display tarnwick.Display
function tarnwick.begin_double_buffer(display) end

---Back to single-buffered drawing, which shows at once.
---@param display tarnwick.Display
function tarnwick.end_double_buffer(display) end

---Clears the display to the colour (default black; its alpha is ignored).
---@param display tarnwick.Display
---@param colour? tarnwick.Colour
function tarnwick.cls(display, colour) end

---Shows what was drawn since the last flip.
---@param display tarnwick.Display
function tarnwick.flip(display) end

---@class tarnwick.LoadBrushOptions
---@field smooth? boolean Filters the brush when it is scaled (default false).
---@field alpha? boolean Blends with its alpha (default: when the image has transparency).
---@field target? boolean The brush is a drawing target (default false).

---A brush from an image file.
---@param display tarnwick.Display
---@param path string
---@param options? tarnwick.LoadBrushOptions
---@return tarnwick.Brush
function tarnwick.load_brush(display, path, options) end

---@class tarnwick.NewBrushOptions
---@field alpha? boolean Blends with its alpha (default true).
---@field smooth? boolean Filters the brush when it is scaled (default false).
---@field target? boolean The brush is a drawing target (default false).

---A brush from a pixel table or function, or transparent black without one.
---@param display tarnwick.Display
---@param width integer
---@param height integer
---@param pixels? tarnwick.Pixels
---@param options? tarnwick.NewBrushOptions
---@return tarnwick.Brush
function tarnwick.new_brush(display, width, height, pixels, options) end

---@class tarnwick.CopyBrushOptions
---@field width? integer Stretched to this width (default: the brush's).
---@field height? integer Stretched to this height (default: the brush's).
---@field smooth? boolean Filters (default false).
---@field angle? number Degrees, clockwise (default 0).
---@field scale? number Both scale factors (default 1).
---@field scale_x? number The horizontal scale factor (default: scale).
---@field scale_y? number The vertical scale factor (default: scale).
---@field matrix? number[] {a, b, c, d}, as in `blit`.

---A new brush, a render target, made from another one: stretched or transformed.
---@param brush tarnwick.Brush
---@param options tarnwick.CopyBrushOptions
---@return tarnwick.Brush
function tarnwick.copy_brush(brush, options) end

---The brush's colours as a table, row by row, and whether it blends with its alpha.
---@param brush tarnwick.Brush
---@return tarnwick.Colour[] pixels
---@return boolean alpha
function tarnwick.brush_pixels(brush) end

---Whether the brush blends with its alpha.
---@param brush tarnwick.Brush
---@param on boolean
function tarnwick.set_brush_alpha(brush, on) end

---Gives the brush back.
---@param brush tarnwick.Brush
function tarnwick.free_brush(brush) end

---@class tarnwick.NewMemoryBitmapOptions
---@field clear? boolean The pixels start at 0 (default true).
---@field bytes_per_row? integer Pens and bits: longer rows than the least they need.
---@field data? string The first bytes, row after row.
---@field palette? tarnwick.Colour[] Pens: up to 256 colours; bits: the colours of 0 and 1.

---A memory bitmap of kind "argb" (a colour a pixel), "pens" (a byte) or "bits" (a bit).
---@param kind "argb"|"pens"|"bits"
---@param width integer
---@param height integer
---@param options? tarnwick.NewMemoryBitmapOptions
---@return tarnwick.MemoryBitmap
function tarnwick.new_memory_bitmap(kind, width, height, options) end

---Gives the memory bitmap back.
---@param bitmap tarnwick.MemoryBitmap
function tarnwick.free_memory_bitmap(bitmap) end

---The layout as the plug-in reports it.
---@param bitmap tarnwick.MemoryBitmap
---@return {kind: string, width: integer, height: integer, bytes_per_row: integer, modulo: integer, format: integer, bytes_per_pixel: integer}
function tarnwick.bitmap_info(bitmap) end

---Reads (and with a value, first sets) one pixel: a colour, a pen 0 to 255 or a bit.
---@param bitmap tarnwick.MemoryBitmap
---@param x integer
---@param y integer
---@param value? integer
---@return integer value
function tarnwick.bitmap_pixel(bitmap, x, y, value) end

---Sets every pixel.
---@param bitmap tarnwick.MemoryBitmap
---@param value integer
function tarnwick.fill_bitmap(bitmap, value) end

---The rows as they lie in memory.
---@param bitmap tarnwick.MemoryBitmap
---@return string
function tarnwick.bitmap_bytes(bitmap) end

---Sets a pens or bits bitmap's palette.
---@param bitmap tarnwick.MemoryBitmap
---@param colours tarnwick.Colour[]
function tarnwick.set_palette(bitmap, colours) end

---Opens the audio device (once).
function tarnwick.open_audio() end

---Closes the audio device, stopping every channel.
function tarnwick.close_audio() end

---@class tarnwick.LoadSoundOptions
---@field format? tarnwick.SampleFormat The sample format (default: from the file).
---@field stream? boolean Stays in its file and is read while it plays (default false).

---A sound from a sound file (WAV, FLAC, Ogg Vorbis, Opus, MP3...), read through libsndfile.
---@param path string
---@param options? tarnwick.LoadSoundOptions
---@return tarnwick.Sound
function tarnwick.load_sound(path, options) end

---@class tarnwick.ToneOptions
---@field frequency? number Hz (default 440).
---@field seconds? number (default 1)
---@field rate? number Frames a second (default 48000).
---@field amplitude? number Of full scale (default 0.5).
---@field fade? number Seconds in and out, against clicks (default 0.005).
---@field wave? "sine"|"square"|"triangle"|"saw" (default "sine")
---@field format? tarnwick.SampleFormat (default "s16_mono")

---A tone for quick tests.
---@param options? tarnwick.ToneOptions
---@return tarnwick.Sound
function tarnwick.tone(options) end

---The sound's format, rate, frames, seconds and whether it is streamed.
---@param sound tarnwick.Sound
---@return {format: tarnwick.SampleFormat, rate: integer, frames: integer, seconds: number, stream: boolean}
function tarnwick.sound_info(sound) end

---@class tarnwick.PlayOptions
---@field volume? integer 0 to 64 (default 64).
---@field rate? number Frames a second (default: the sound's rate).
---@field loop? boolean From the start again at the end (default false).

---Plays the sound on a free channel.
---@param sound tarnwick.Sound
---@param options? tarnwick.PlayOptions
---@return tarnwick.Channel
function tarnwick.play(sound, options) end

---Sets a channel's volume, 0 to 64.
---@param channel tarnwick.Channel
---@param volume integer
function tarnwick.set_volume(channel, volume) end

---Stops a channel.
---@param channel tarnwick.Channel
function tarnwick.stop(channel) end

---Whether the channel still plays.
---@param channel tarnwick.Channel
---@return boolean
function tarnwick.playing(channel) end

---@class tarnwick.RunOptions
---@field frame? fun(n: integer, seconds: number, dt: number, alpha: number): boolean? Called each pass; false ends the loop.
---@field event? fun(e: tarnwick.Event) Called for every event.
---@field update? fun(step: number): boolean? Called at a fixed step; false ends the loop.
---@field step? number The update's step in seconds (default 1/60).
---@field fps? number Passes a second (default 60; 0 runs as fast as it can).
---@field wait? boolean Sleeps until there is input instead (default false).

---Runs the main loop; the number of passes.
---@param options? tarnwick.RunOptions
---@return integer passes
function tarnwick.run(options) end

---One pass of the loop for scripts with a loop of their own: false once the loop should end.
---@param callback? fun(e: tarnwick.Event)
---@return boolean
function tarnwick.handle_events(callback) end

---Sleeps until there is input (or the --seconds limit passes).
---@return true
function tarnwick.wait_events() end

---Ends the running loop (or the next one).
function tarnwick.quit() end

---Waits the seconds (on a virtual clock, moves it on).
---@param seconds number
function tarnwick.sleep(seconds) end

---Seconds since the script's start, with a fraction.
---@return number
function tarnwick.time() end

---The host's key codes by name: the names key events carry as `key`.
---@type table<string, integer>
tarnwick.keys = {}

---Whether the key (a name of `tarnwick.keys` or a key code) is held down.
---@param key string|integer
---@return boolean
function tarnwick.key_down(key) end

---The pointer's position and whether each of the three buttons is down.
---@param display tarnwick.Display
---@return integer x
---@return integer y
---@return boolean left
---@return boolean right
---@return boolean middle
function tarnwick.mouse(display) end

---@class tarnwick.ExpectFrameOptions
---@field tolerance? number Each channel of a pixel may differ by up to this (0 to 255, default 0).
---@field max_diff_pixels? number That many pixels may differ (default 0).
---@field max_diff_ratio? number That share of the pixels may differ (0 to 1, default 0).
---@field mask? integer[][] Rectangles {x, y, width, height} left out.

---Compares the first display's current frame with the golden `name`: true, or false and the message.
---@param name string
---@param options? tarnwick.ExpectFrameOptions
---@return boolean
---@return string? message
function tarnwick.expect_frame(name, options) end

return tarnwick
