#include "host/events.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace host {
namespace {

// The queue is read by tests and the runner on the host's thread; the mutex only keeps a stray
// reader on another thread from seeing it half-changed.
std::mutex queueMutex;
std::vector<PostedEvent> queue;
size_t postCalls = 0;
size_t refuseFrom = 0;  // absolute call number from which posts are refused; 0: never
int32_t refuseResult = 0;

std::vector<RefreshCall> refreshCalls;

std::map<void*, DisplayScaling> scalingAnswers;
size_t scalingCalls = 0;

std::set<char*> liveStrings;
size_t conversions = 0;
size_t badStringFrees = 0;
bool failConversions = false;

constexpr uint32_t kReplacement = 0xFFFD;

constexpr uint32_t kScalingTagFlags = 5;
constexpr uint32_t kScalingTagWidth = 6;
constexpr uint32_t kScalingTagHeight = 7;
constexpr uint32_t kScalingTagSmooth = 8;

constexpr int32_t kTextLatin1 = 0;
constexpr int32_t kTextUtf8 = 1;

// Decodes the character at text[*offset] and advances the offset past it. The NUL ends the text:
// it decodes as 0 and the offset stays. A malformed sequence decodes as U+FFFD and the offset moves
// past its longest valid beginning (at least one byte); since a continuation byte is never 0, the
// NUL is never passed.
uint32_t DecodeAt(const unsigned char* text, int32_t* offset) {
  const unsigned char* s = text + *offset;
  unsigned char b0 = s[0];
  if (b0 == 0) return 0;
  if (b0 < 0x80) {
    *offset += 1;
    return b0;
  }
  int length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  uint32_t code;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    code = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    code = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;   // no overlong forms
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    *offset += 1;
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    unsigned char b = s[i];
    unsigned char lo = i == 1 ? low : 0x80;
    unsigned char hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) {
      *offset += i;
      return kReplacement;
    }
    code = (code << 6) | (b & 0x3F);
  }
  *offset += length;
  return code;
}

}  // namespace

int32_t PostEvent(void* hostDisplay, int32_t type, const HostEventRecord* record, uintptr_t) {
  std::lock_guard<std::mutex> lock(queueMutex);
  ++postCalls;
  if (refuseFrom != 0 && postCalls >= refuseFrom) return refuseResult;
  PostedEvent event = {hostDisplay, type, {}};
  if (record != nullptr) event.record = *record;
  queue.push_back(event);
  return 0;
}

const std::vector<PostedEvent>& PostedEvents() {
  return queue;
}

std::vector<PostedEvent> TakePostedEvents() {
  std::lock_guard<std::mutex> lock(queueMutex);
  std::vector<PostedEvent> taken;
  taken.swap(queue);
  return taken;
}

size_t PostCalls() {
  std::lock_guard<std::mutex> lock(queueMutex);
  return postCalls;
}

void RefusePostsFrom(size_t n, int32_t result) {
  std::lock_guard<std::mutex> lock(queueMutex);
  refuseFrom = n == 0 ? 0 : postCalls + n;
  refuseResult = result;
}

int32_t RefreshDisplay(void* display, int32_t a, int32_t b) {
  refreshCalls.push_back({display, a, b});
  return 0;
}

const std::vector<RefreshCall>& RefreshCalls() {
  return refreshCalls;
}

void ForgetRefreshCalls() {
  refreshCalls.clear();
}

int32_t GetDisplayScaling(void* display, const TagItem* tags) {
  ++scalingCalls;
  auto it = scalingAnswers.find(display);
  if (it == scalingAnswers.end()) it = scalingAnswers.find(nullptr);
  if (it == scalingAnswers.end() || tags == nullptr) return 0;
  const DisplayScaling& answer = it->second;
  for (const TagItem* item = tags; item->tag != 0; ++item) {
    auto* word = reinterpret_cast<uint32_t*>(item->value);
    if (word == nullptr) continue;
    switch (item->tag) {
      case kScalingTagFlags:
        *word = answer.displayFlags;
        break;
      case kScalingTagWidth:
        *word = answer.scaledWidth;
        break;
      case kScalingTagHeight:
        *word = answer.scaledHeight;
        break;
      case kScalingTagSmooth:
        *word = answer.smoothScaling;
        break;
      default:
        break;
    }
  }
  return 0;
}

void SetDisplayScaling(void* display, const DisplayScaling& answer) {
  scalingAnswers[display] = answer;
}

void ClearDisplayScaling(void* display) {
  scalingAnswers.erase(display);
}

size_t ScalingCalls() {
  return scalingCalls;
}

// Converts Latin-1 (0) to UTF-8 (1); every byte of 0x80 or more becomes two bytes. Other
// conversions are not offered.
char* ConvertString(const char* text, int32_t from, int32_t to, uintptr_t) {
  if (text == nullptr || failConversions) return nullptr;
  if (from != kTextLatin1 || to != kTextUtf8) return nullptr;
  size_t length = std::strlen(text);
  char* copy = new char[length * 2 + 1];
  char* out = copy;
  for (const unsigned char* in = reinterpret_cast<const unsigned char*>(text); *in != 0; ++in) {
    if (*in < 0x80) {
      *out++ = static_cast<char>(*in);
    } else {
      *out++ = static_cast<char>(0xC0 | (*in >> 6));
      *out++ = static_cast<char>(0x80 | (*in & 0x3F));
    }
  }
  *out = '\0';
  liveStrings.insert(copy);
  ++conversions;
  return copy;
}

void FreeString(char* text) {
  if (text == nullptr) return;
  auto it = liveStrings.find(text);
  if (it == liveStrings.end()) {
    ++badStringFrees;
    std::fprintf(stderr, "host: FreeString of a string ConvertString did not hand out (%p)\n",
                 static_cast<void*>(text));
    return;
  }
  liveStrings.erase(it);
  delete[] text;
}

TextStats Texts() {
  return {conversions, liveStrings.size(), badStringFrees};
}

void FailConversions(bool fail) {
  failConversions = fail;
}

int32_t CountChars(const char* text) {
  if (text == nullptr) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  int32_t offset = 0;
  int32_t count = 0;
  while (DecodeAt(bytes, &offset) != 0) ++count;
  return count;
}

uint32_t DecodeNextChar(const char* text, int32_t* offset) {
  if (text == nullptr || offset == nullptr || *offset < 0) return 0;
  return DecodeAt(reinterpret_cast<const unsigned char*>(text), offset);
}

}  // namespace host
