#include "runner/run/error_screen.h"

#include <SDL.h>

#include <sstream>
#include <vector>

#include "host/events.h"
#include "host/options.h"
#include "os/os_library.h"
#include "plugin/interface.h"
#include "runner/session/capture.h"
#include "runner/model/state.h"
#include "runner/run/stopping.h"
#include "runner/media/text.h"
#include "runner/run/watch.h"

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

// The plug-in is required when the script failed before it was.
bool Require(Runner& runner) {
  if (runner.required) return true;
  host::OptionList none;
  std::vector<TagItem> tags = host::RequireTags({&none});
  if (runner.plugin.entries.RequirePlugin(nullptr, nullptr, nullptr, nullptr, tags.data()) != 0)
    return false;
  runner.required = true;
  return true;
}

// The first display when it is still open; else a display of the error screen's own.
DisplayEntry* ScreenDisplay(Runner& runner) {
  for (const auto& entry : runner.displays)
    if (entry->first && entry->renderer != nullptr) return entry.get();
  const host::EntryPoints& entries = runner.plugin.entries;
  if (entries.OpenDisplay == nullptr || !Require(runner)) return nullptr;
  runner.displays.push_back(std::make_unique<DisplayEntry>());
  DisplayEntry* entry = runner.displays.back().get();
  const TagItem tags[] = {{kDisplayTagBufferWidth, kErrorScreenWidth},
                          {kDisplayTagBufferHeight, kErrorScreenHeight},
                          {kDisplayTagHostDisplay, reinterpret_cast<uintptr_t>(entry)},
                          {0, 0}};
  int32_t x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  PlaceFirstWindow(kErrorScreenWidth, kErrorScreenHeight, &x, &y);
  entry->handle = entries.OpenDisplay("Tarnwick: script error", x, y, kErrorScreenWidth,
                                      kErrorScreenHeight, 0, tags);
  if (entry->handle == nullptr) {
    runner.displays.pop_back();
    return nullptr;
  }
  ++runner.objectsGeneration;
  FindDisplayWindow(runner, entry);
  entry->first = true;
  runner.openedDisplay = true;
  entry->windowWidth = entry->bufferWidth = kErrorScreenWidth;
  entry->windowHeight = entry->bufferHeight = kErrorScreenHeight;
  AnswerScaling(entry);
  return entry->renderer != nullptr ? entry : nullptr;
}

// Sets the text in the error screen's font, its lines broken to fit `wrap` pixels; an empty
// image when it cannot be set.
Image SetText(const std::string& text, uint32_t colour, int wrap) {
  Image image;
  if (text.empty()) return image;
  TextStyle style;
  style.size = kErrorScreenTextSize;
  style.wrap = wrap;
  std::string error;
  if (!RenderText(text, colour, style, &image, &error)) image = Image{};
  return image;
}

// Draws the image with its alpha at (x, y) of the renderer's target.
void DrawImage(SDL_Renderer* renderer, const Image& image, int x, int y) {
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
void Draw(Runner& runner, DisplayEntry* entry, const std::string& text, const std::string& hint) {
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
  Image shown = SetText(message, kErrorScreenInk, wrap);
  DrawImage(renderer, shown, kErrorScreenMargin, kErrorScreenMargin);
  int y = kErrorScreenMargin + shown.height + kErrorScreenTextSize;
  DrawImage(renderer, SetText(traceback, kErrorScreenDim, wrap), kErrorScreenMargin, y);

  // The hint on a strip of its own along the bottom, over a traceback too long for the window.
  Image hintText = SetText(hint, kErrorScreenDim, wrap);
  SDL_Rect strip = {0, height - hintText.height - 2 * kErrorScreenMargin, width,
                    hintText.height + 2 * kErrorScreenMargin};
  SetColour(renderer, kErrorScreenBackground);
  SDL_RenderFillRect(renderer, &strip);
  DrawImage(renderer, hintText, kErrorScreenMargin, strip.y + kErrorScreenMargin);

  if (!runner.options.screenshotPath.empty()) {
    Image& shot = runner.screenshot;
    shot.width = width;
    shot.height = height;
    shot.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot.pixels.data(),
                             width * 4) == 0) {
      for (uint32_t& pixel : shot.pixels) pixel |= 0xFF000000u;
      runner.firstDisplayDone = true;
    } else {
      shot = Image{};
    }
  }
  SDL_RenderPresent(renderer);
}

}  // namespace

std::string ScriptErrorText(const char* raw) {
  std::string text;
  std::istringstream lines(raw != nullptr ? raw : "(no message)");
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    if (line.rfind("\t[C]:", 0) == 0) continue;
    if (!first) text += '\n';
    text += line;
    first = false;
  }
  return text;
}

bool WantsErrorScreen(const Runner& runner) {
  return !runner.headless && runner.options.frames < 0 && runner.options.seconds < 0 &&
         !StopRequested();
}

ScriptEnd ShowErrorScreen(Runner& runner, const std::string& text) {
  const host::EntryPoints& entries = runner.plugin.entries;
  if (entries.HandleEvents == nullptr || entries.WaitEvents == nullptr) return ScriptEnd::kError;
  // The sound stops: the script that made it has ended.
  CloseAudioDevice(runner);
  DisplayEntry* entry = ScreenDisplay(runner);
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
    if (redraw) Draw(runner, entry, text, copied ? copiedHint : hint);
    redraw = false;
    if (StopRequested()) return ScriptEnd::kError;
    if (Watching() && ChangePending()) return ScriptEnd::kReload;
    // A close of any window makes HandleEvents answer "quit" from then on; the screen ends on a
    // close of its own window only, which comes as a close event.
    entries.HandleEvents(&runner);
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
