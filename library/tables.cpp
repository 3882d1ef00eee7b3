// The `sdl` library's tables: its commands, constants and help strings, handed to the host by the
// entry points GetCommands, GetConstants and GetHelpStrings.
#include "library/script_args.h"

namespace {

// The stringized name and the function's address come from the same token, so X(GetHat) becomes
// {"GetHat", &GetHat}, and the text in the table cannot differ from the C++ name. The comma
// belongs to the row itself, which is why the null row can follow the macro call directly.
#define TARNWICK_COMMAND_ROW(name) {#name, &name},
// One slot more than kCommandCount holds the null row that marks the end for a reader who gets
// only the pointer. The explicit size also guards the list: a 50th command with kCommandCount
// still at 49 gives 51 initializers for 50 slots and does not compile.
constexpr CommandEntry kCommands[kCommandCount + 1] = {
    TARNWICK_SDL_COMMANDS(TARNWICK_COMMAND_ROW){nullptr, nullptr}};
#undef TARNWICK_COMMAND_ROW

// Catches the opposite slip, a count larger than the list. With 48 commands and kCommandCount at
// 49, the null row lands in slot 48 and slot 49 is zero-filled, so the first condition fails.
static_assert(kCommands[kCommandCount - 1].name != nullptr &&
                  kCommands[kCommandCount].name == nullptr,
              "the command list holds exactly kCommandCount commands");

// The string pointer is null in every row, so the value is in the number field. The numbers are
// literals that the compiler does not check against SDL's headers. The diagonal hat values are the
// OR of two directions: right 2 and up 1 give 3, left 8 and down 4 give 12. Desktop fullscreen
// likewise contains the plain fullscreen bit, 4096 + 1 = 4097. The button and axis rows end at 14
// and 5, matching kHighestControllerButton and kHighestControllerAxis, so these change together.
constexpr ConstantEntry kConstants[kConstantCount + 1] = {
    {"SDL_BUTTON_A", nullptr, 0},
    {"SDL_BUTTON_B", nullptr, 1},
    {"SDL_BUTTON_X", nullptr, 2},
    {"SDL_BUTTON_Y", nullptr, 3},
    {"SDL_BUTTON_BACK", nullptr, 4},
    {"SDL_BUTTON_GUIDE", nullptr, 5},
    {"SDL_BUTTON_START", nullptr, 6},
    {"SDL_BUTTON_LEFTSTICK", nullptr, 7},
    {"SDL_BUTTON_RIGHTSTICK", nullptr, 8},
    {"SDL_BUTTON_LEFTSHOULDER", nullptr, 9},
    {"SDL_BUTTON_RIGHTSHOULDER", nullptr, 10},
    {"SDL_BUTTON_DPAD_UP", nullptr, 11},
    {"SDL_BUTTON_DPAD_DOWN", nullptr, 12},
    {"SDL_BUTTON_DPAD_LEFT", nullptr, 13},
    {"SDL_BUTTON_DPAD_RIGHT", nullptr, 14},
    {"SDL_AXIS_LEFTX", nullptr, 0},
    {"SDL_AXIS_LEFTY", nullptr, 1},
    {"SDL_AXIS_RIGHTX", nullptr, 2},
    {"SDL_AXIS_RIGHTY", nullptr, 3},
    {"SDL_AXIS_TRIGGERLEFT", nullptr, 4},
    {"SDL_AXIS_TRIGGERRIGHT", nullptr, 5},
    {"SDL_HAT_CENTERED", nullptr, 0},
    {"SDL_HAT_UP", nullptr, 1},
    {"SDL_HAT_RIGHT", nullptr, 2},
    {"SDL_HAT_DOWN", nullptr, 4},
    {"SDL_HAT_LEFT", nullptr, 8},
    {"SDL_HAT_RIGHTUP", nullptr, 3},
    {"SDL_HAT_RIGHTDOWN", nullptr, 6},
    {"SDL_HAT_LEFTUP", nullptr, 9},
    {"SDL_HAT_LEFTDOWN", nullptr, 12},
    {"SDL_FLIP_NONE", nullptr, 0},
    {"SDL_FLIP_HORIZONTAL", nullptr, 1},
    {"SDL_FLIP_VERTICAL", nullptr, 2},
    {"SDL_BLENDMODE_NONE", nullptr, 0},
    {"SDL_BLENDMODE_BLEND", nullptr, 1},
    {"SDL_BLENDMODE_ADD", nullptr, 2},
    {"SDL_BLENDMODE_MOD", nullptr, 4},
    {"SDL_ALPHA_OPAQUE", nullptr, 255},
    {"SDL_WINDOW_FULLSCREEN", nullptr, 1},
    {"SDL_WINDOW_FULLSCREEN_DESKTOP", nullptr, 4097},
    {"SDL_WINDOW_WINDOW", nullptr, 0},
    {nullptr, nullptr, 0},
};
// A dropped row would pull the null row forward into slot 40 and leave slot 41 zero-filled, which
// still compiles; this check turns that into an error. Adding a constant means raising
// kConstantCount too.
static_assert(kConstants[kConstantCount - 1].name != nullptr, "every constant row is filled");

// One usage line per command, paired with the command of the same position; no terminator.
constexpr HelpStringEntry kHelpStrings[kCommandCount] = {
    {"sdl.EnableOffscreenRender() -- enable hardware brush offscreen rendering", 0},
    {"n=sdl.GetJoysticks() -- get number of available joysticks", 0},
    {"state=sdl.GetButton(port,button) -- query state of specified button", 0},
    {"state=sdl.GetAxis(port,axis) -- query state of specified axis", 0},
    {"dx,dy=sdl.GetBall(port,ball) -- query state of specified ball", 0},
    {"state=sdl.GetHat(port,hat) -- query state of specified hat", 0},
    {"num=sdl.GetNumButtons(port) - get number of joystick buttons", 0},
    {"num=sdl.GetNumAxes(port) -- get number of joystick axes", 0},
    {"num=sdl.GetNumBalls(port) -- get number of joystick balls", 0},
    {"num=sdl.GetNumHats(port) -- get number of joystick hats", 0},
    {"sdl.ForceJoystickMode(port) -- force game controller into joystick mode", 0},
    {"res=sdl.IsGameController(port) -- check if input device is a game controller", 0},
    {"sdl.StartTextInput() -- start accepting Unicode text events", 0},
    {"sdl.StopTextInput() -- stop receiving Unicode text events", 0},
    {"sdl.SetTextInputRect(x,y,width,height) -- set the rectangle used to type Unicode text inputs",
     0},
    {"sdl.RenderCopy(display,tex[,src,dst,angle,center,flip]) -- draw texture", 0},
    {"r=sdl.SetTextureAlphaMod(tex,alpha) -- set texture alpha modulation", 0},
    {"r=sdl.SetTextureBlendMode(tex,mode) -- set texture blend mode", 0},
    {"r=sdl.SetTextureColorMod(tex,r,g,b) -- set texture color modulation", 0},
    {"alpha=sdl.GetTextureAlphaMod(tex) -- get texture alpha modulation", 0},
    {"mode=sdl.GetTextureBlendMode(tex) -- get texture blend mode", 0},
    {"r,g,b=sdl.GetTextureColorMod(tex) -- get texture color modulation", 0},
    {"sdl.RenderDrawLine(display,x1,y1,x2,y2) -- draw line", 0},
    {"sdl.RenderDrawPoint(display,x,y) -- draw point", 0},
    {"sdl.RenderDrawRect(display,x,y,w,h) -- draw rectangle outline", 0},
    {"sdl.RenderFillRect(display,x,y,w,h) -- draw filled rectangle", 0},
    {"sdl.RenderClear(display) -- clear target", 0},
    {"sdl.RenderPresent(display) -- flip buffers", 0},
    {"sdl.RenderSetClipRect(display[,x,y,w,h]) -- set clip rectangle", 0},
    {"sdl.RenderSetLogicalSize(display,w,h) -- set logical size", 0},
    {"sdl.RenderSetScale(display,sx,sy) -- set scaling factors", 0},
    {"sdl.RenderSetViewport(display[,x,y,w,h]) -- set viewport", 0},
    {"sdl.SetRenderDrawBlendMode(display,blendmode) -- set draw blend mode", 0},
    {"sdl.SetRenderDrawColor(display,r,g,b[,a]) -- set draw color", 0},
    {"mode=sdl.GetRenderDrawBlendMode(display) -- get draw blend mode", 0},
    {"r,g,b,a=sdl.GetRenderDrawColor(display) -- get draw color", 0},
    {"w,h=sdl.GetRendererOutputSize(display) -- get renderer output size", 0},
    {"x,y,w,h=sdl.RenderGetClipRect(display) -- get clip rectangle", 0},
    {"x,y,w,h=sdl.RenderGetViewport(display) -- get viewport", 0},
    {"w,h=sdl.RenderGetLogicalSize(display) -- get logical size", 0},
    {"sx,sy=sdl.RenderGetScale(display) -- get scaling factors", 0},
    {"sdl.SetRenderTarget(display[,tex]) -- set render target", 0},
    {"sdl.SetWindowFullscreen(display,mode) -- switch display mode", 0},
    {"d$=sdl.GetCurrentVideoDriver() -- return name of current video driver", 0},
    {"d$=sdl.GetCurrentRenderDriver(display) -- return name of current render driver", 0},
    {"e$=sdl.GetError() -- get last error", 0},
    {"sdl.ClearError() -- clear last error", 0},
    {"ver,rev,patch=sdl.GetVersion() -- get version information", 0},
    {"sdl.SetScaleQuality(q$) -- set scale quality for textures", 0},
};
// A missing line leaves the last slot null and fails here, while a surplus line exceeds the array
// size. Neither check sees the order: a command inserted in the middle of TARNWICK_SDL_COMMANDS
// needs its usage line at the same position, or every later command gets its neighbour's text.
static_assert(kHelpStrings[kCommandCount - 1].text != nullptr, "every help row is filled");

}  // namespace

// Points at constant static data, so the caller must neither free nor modify it, and the call
// needs no earlier setup. The end is found by the null name.
const CommandEntry* GetCommands() {
  return kCommands;
}

// Same contract as GetCommands: static rows closed by a null name. That name is the only end mark,
// because a null string or a zero number also occurs in ordinary rows.
const ConstantEntry* GetConstants() {
  return kConstants;
}

// No end row exists here, so a reader must stop after kCommandCount entries, the number of named
// rows in GetCommands.
const HelpStringEntry* GetHelpStrings() {
  return kHelpStrings;
}
