// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
#include "runner/run/error_screen.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "host/events.h"
#include "os/os_library.h"
#include "plugin/interface.h"
#include "runner/media/text.h"
#include "runner/model/displays.h"
#include "runner/model/frames.h"
#include "runner/model/playback.h"
#include "runner/model/plugin.h"
#include "runner/model/run.h"
#include "runner/run/stopping.h"
#include "runner/run/watch.h"
#include "runner/session/frame_reader.h"

namespace runner {
namespace {

constexpr uint32_t kEscapeKey = 0x113;
constexpr uint32_t kControlQualifiers = 0x400000 | 0x800000;
constexpr int kTracebackIndent = 2;  // spaces for the traceback's tab, which fonts do not show

// The message, and the traceback with the tab of its lines made spaces, apart.
void SplitText(const std::string& text, std::string* message, std::string* traceback) {
  size_t at = text.find("\nstack traceback:");
  *message = text.substr(0, at);
  traceback->clear();
  if (at == std::string::npos) return;
  for (char c : text.substr(at + 1)) {
    if (c == '\t')
      traceback->append(kTracebackIndent, ' ');
    else
      traceback->push_back(c);
  }
}

// The first display when it is still open; else a display of the error screen's own (the
// plug-in required first when the script failed before it was).
DisplayEntry* ScreenDisplay(Run& run) {
  for (const auto& entry : run.displays.open)
    if (entry->first && entry->renderer != nullptr) return entry.get();
  DisplayEntry* entry = nullptr;
  try {
    DisplaySpec spec;
    spec.title = "Tarnwick: script error";
    spec.width = spec.bufferWidth = kErrorScreenWidth;
    spec.height = spec.bufferHeight = kErrorScreenHeight;
    AskFirstWindowPlace(run, &spec);
    entry = OpenDisplay(run, spec);
  } catch (const std::exception&) {
    return nullptr;
  }
  entry->first = true;
  return entry->renderer != nullptr ? entry : nullptr;
}

// Sets the text in the error screen's font, its lines broken to fit `wrap` pixels; an empty
// image when it cannot be set.
Image SetText(FontCache& fonts, const std::string& text, uint32_t colour, int wrap,
              int size = kErrorScreenTextSize) {
  Image image;
  if (text.empty()) return image;
  TextStyle style;
  style.size = size;
  style.wrap = wrap;
  std::string error;
  if (!RenderText(fonts, text, colour, style, &image, &error)) image = Image{};
  return image;
}

// Draws the image with its alpha at (x, y) of the renderer's target.
void DrawTexture(SDL_Renderer* renderer, const Image& image, int x, int y) {
  if (image.width == 0 || image.height == 0) return;
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, image.width, image.height);
  if (texture == nullptr) return;
  SDL_UpdateTexture(texture, nullptr, image.pixels.data(), image.width * 4);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  SDL_Rect place = {x, y, image.width, image.height};
  SDL_RenderCopy(renderer, texture, nullptr, &place);
  SDL_DestroyTexture(texture);
}

void SetColour(SDL_Renderer* renderer, uint32_t colour) {
  SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(colour >> 16),
                         static_cast<Uint8>(colour >> 8), static_cast<Uint8>(colour), 0xFF);
}

// Draws the screen straight into the window with the display's renderer, whatever target,
// scaling and clipping the plug-in left on it, and keeps it as the run's last frame when a
// screenshot is wanted.
void Draw(Run& run, DisplayEntry* entry, const std::string& text, const std::string& hint) {
  SDL_Renderer* renderer = entry->renderer;
  SDL_SetRenderTarget(renderer, nullptr);
  SDL_RenderSetLogicalSize(renderer, 0, 0);
  SDL_RenderSetScale(renderer, 1.0f, 1.0f);
  SDL_RenderSetViewport(renderer, nullptr);
  SDL_RenderSetClipRect(renderer, nullptr);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) return;
  SetColour(renderer, kErrorScreenBackground);
  SDL_RenderClear(renderer);

  std::string message, traceback;
  SplitText(text, &message, &traceback);
  int wrap = std::max(1, width - 2 * kErrorScreenMargin);
  // The message comes first, wrapped to the window; in a window too small for it, smaller, down
  // to a size still read; what does not fit even then is cut at the window's bottom.
  int size = kErrorScreenTextSize;
  Image shown = SetText(run.text.fonts, message, kErrorScreenInk, wrap, size);
  while (shown.height + 2 * kErrorScreenMargin > height && size > kErrorScreenSmallestTextSize) {
    size = std::max(kErrorScreenSmallestTextSize, size * 3 / 4);
    shown = SetText(run.text.fonts, message, kErrorScreenInk, wrap, size);
  }
  DrawTexture(renderer, shown, kErrorScreenMargin, kErrorScreenMargin);
  int below = kErrorScreenMargin + shown.height;

  // The hint on a strip of its own along the bottom, over a traceback too long for the window,
  // where it leaves the message whole; the traceback between the two.
  Image hintText = SetText(run.text.fonts, hint, kErrorScreenDim, wrap, size);
  int strip = height - hintText.height - 2 * kErrorScreenMargin;
  if (strip < below) strip = height;
  int y = below + size;
  if (y < strip) {
    SDL_Rect room = {0, 0, width, strip};
    SDL_RenderSetClipRect(renderer, &room);
    DrawTexture(renderer, SetText(run.text.fonts, traceback, kErrorScreenDim, wrap, size),
                kErrorScreenMargin, y);
    SDL_RenderSetClipRect(renderer, nullptr);
  }
  if (strip < height)
    DrawTexture(renderer, hintText, kErrorScreenMargin, strip + kErrorScreenMargin);

  if (!run.options.screenshotPath.empty()) {
    if (ReadFrame(renderer, &run.captures.lastFrame)) run.captures.firstDisplayDone = true;
  }
  SDL_RenderPresent(renderer);
}

}  // namespace

bool WantsErrorScreen(const Run& run) {
  return !run.headless && run.options.frames < 0 && run.options.seconds < 0 &&
         !run.replay.replay.Active() && !StopRequested();
}

ScriptEnd ShowErrorScreen(Run& run, const std::string& text) {
  const host::EntryPoints& entries = run.plugin.entries;
  if (entries.HandleEvents == nullptr || entries.WaitEvents == nullptr) return ScriptEnd::kError;
  // The sound stops: the script that made it has ended.
  CloseAudioDevice(run);
  DisplayEntry* entry = ScreenDisplay(run);
  if (entry == nullptr) {
    if (Watching()) return WaitForChange() ? ScriptEnd::kReload : ScriptEnd::kError;
    return ScriptEnd::kError;
  }
  if (entries.ShowHideDisplay != nullptr) entries.ShowHideDisplay(entry->handle, kShowHideShow);
  if (entry->window != nullptr) SDL_RaiseWindow(entry->window);

  std::string quit = Watching() ? "Save a file to run the script again; Esc or close the window "
                                  "to quit"
                                : "Esc or close the window to quit";
  std::string hint = quit + "; Ctrl+C copies the message";
  std::string copiedHint = "The message is on the clipboard. " + quit;
  bool copied = false;
  host::TakePostedEvents();
  host::ForgetRefreshCalls();
  uint32_t watched = kSignalBreak;
  const TagItem waitTags[] = {{kWaitTagSignals, reinterpret_cast<uintptr_t>(&watched)}, {0, 0}};
  bool redraw = true;
  while (true) {
    if (redraw) Draw(run, entry, text, copied ? copiedHint : hint);
    redraw = false;
    if (StopRequested()) return ScriptEnd::kError;
    if (Watching() && ChangePending()) return ScriptEnd::kReload;
    // A close of any window makes HandleEvents answer "quit" from then on; the screen ends on a
    // close of its own window only, which comes as a close event.
    entries.HandleEvents(&run);
    if (!host::RefreshCalls().empty()) redraw = true;
    host::ForgetRefreshCalls();
    for (const host::PostedEvent& event : host::TakePostedEvents()) {
      if (event.hostDisplay != entry) continue;
      const int32_t* w = event.record.words;
      if (event.type == kEventClose) return ScriptEnd::kError;
      if (event.type == kEventSize || event.type == kEventShow) redraw = true;
      if (event.type != kEventKey || w[1] == 0) continue;
      uint32_t code = static_cast<uint32_t>(w[0]);
      if (code == kEscapeKey) return ScriptEnd::kError;
      if ((code == 'c' || code == 'C') && (static_cast<uint32_t>(w[2]) & kControlQualifiers)) {
        SDL_SetClipboardText(text.c_str());
        copied = true;
        redraw = true;
      }
    }
    if (!redraw && !StopRequested() && !(Watching() && ChangePending()))
      entries.WaitEvents(nullptr, nullptr, waitTags);
  }
}

}  // namespace runner
