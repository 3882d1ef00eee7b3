// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// The names a session file gives key modifiers and window events, for its writer and its reader.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace runner {

// Two constant tables pair SDL's numbers with the words that stand for them in a session file, so
// both directions share one spelling. The same pair type serves both, though they are searched
// differently: modifiers are bits that can be set together and are tested with a mask, while a
// window event is one number compared for equality.
struct Named {
  uint32_t value;
  const char* name;
};

// Each entry is a single bit. A combined mask such as KMOD_SHIFT would match when either of its
// keys is held and add a second name. Modifiers joins the names in this order.
inline constexpr Named kModifiers[] = {
    {KMOD_LSHIFT, "lshift"}, {KMOD_RSHIFT, "rshift"}, {KMOD_LCTRL, "lctrl"},
    {KMOD_RCTRL, "rctrl"},   {KMOD_LALT, "lalt"},     {KMOD_RALT, "ralt"},
    {KMOD_LGUI, "lgui"},     {KMOD_RGUI, "rgui"},     {KMOD_NUM, "num"},
    {KMOD_CAPS, "caps"},     {KMOD_MODE, "mode"},     {KMOD_SCROLL, "scroll"}};

// EventLine writes these names unquoted, so they must stay free of spaces; it gives no line to an
// event that has no entry here.
inline constexpr Named kWindowEvents[] = {{SDL_WINDOWEVENT_SHOWN, "shown"},
                                          {SDL_WINDOWEVENT_HIDDEN, "hidden"},
                                          {SDL_WINDOWEVENT_EXPOSED, "exposed"},
                                          {SDL_WINDOWEVENT_MOVED, "moved"},
                                          {SDL_WINDOWEVENT_RESIZED, "resized"},
                                          {SDL_WINDOWEVENT_SIZE_CHANGED, "size_changed"},
                                          {SDL_WINDOWEVENT_MINIMIZED, "minimized"},
                                          {SDL_WINDOWEVENT_MAXIMIZED, "maximized"},
                                          {SDL_WINDOWEVENT_RESTORED, "restored"},
                                          {SDL_WINDOWEVENT_ENTER, "enter"},
                                          {SDL_WINDOWEVENT_LEAVE, "leave"},
                                          {SDL_WINDOWEVENT_FOCUS_GAINED, "focus_gained"},
                                          {SDL_WINDOWEVENT_FOCUS_LOST, "focus_lost"},
                                          {SDL_WINDOWEVENT_CLOSE, "close"},
                                          {SDL_WINDOWEVENT_TAKE_FOCUS, "take_focus"},
                                          {SDL_WINDOWEVENT_HIT_TEST, "hit_test"},
                                          {SDL_WINDOWEVENT_ICCPROF_CHANGED, "icc_changed"},
                                          {SDL_WINDOWEVENT_DISPLAY_CHANGED, "display_changed"}};

}  // namespace runner
