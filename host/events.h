// Host services of the display side: the event queue behind PostEvent, display refresh and
// scaling answers, and text conversion and decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/host_api.h"

namespace host {

int32_t PostEvent(void* hostDisplay, int32_t type, const HostEventRecord* record,
                  uintptr_t reserved);
char* ConvertString(const char* text, int32_t from, int32_t to, uintptr_t reserved);
void FreeString(char* text);
int32_t RefreshDisplay(void* display, int32_t a, int32_t b);
int32_t GetDisplayScaling(void* display, const TagItem* tags);
int32_t CountChars(const char* text);
uint32_t DecodeNextChar(const char* text, int32_t* offset);

// ---- The event queue --------------------------------------------------------------------------

// One event as PostEvent received it: the host display it was posted for, its type and a copy of
// the record (the display word and all five words, whatever the type uses).
struct PostedEvent {
  void* hostDisplay;
  int32_t type;
  HostEventRecord record;
};

// The events posted and not yet taken, oldest first.
const std::vector<PostedEvent>& PostedEvents();
// Hands out the queued events, oldest first, and empties the queue.
std::vector<PostedEvent> TakePostedEvents();
// How often PostEvent was called, refused calls included.
size_t PostCalls();
// From the n-th PostEvent call from now on (1 = the next one) PostEvent returns `result` and
// queues nothing; n = 0 accepts every event again.
void RefusePostsFrom(size_t n, int32_t result);

// ---- Display refresh and scaling --------------------------------------------------------------

struct RefreshCall {
  void* display;
  int32_t a;
  int32_t b;
};
// Every RefreshDisplay call so far, oldest first.
const std::vector<RefreshCall>& RefreshCalls();
// Empties the record of RefreshCalls.
void ForgetRefreshCalls();

// How the host shows a display: the words GetDisplayScaling writes for tags 6, 7, 8 and 5.
struct DisplayScaling {
  uint32_t scaledWidth;
  uint32_t scaledHeight;
  uint32_t smoothScaling;
  uint32_t displayFlags;
};
// The answer GetDisplayScaling gives for `display`; a null display sets the answer for every
// display that has none of its own. Without any answer the words are left as the caller set them.
void SetDisplayScaling(void* display, const DisplayScaling& answer);
void ClearDisplayScaling(void* display);
// How often GetDisplayScaling was called.
size_t ScalingCalls();

// ---- Text -------------------------------------------------------------------------------------

struct TextStats {
  size_t conversions;  // strings ConvertString handed out
  size_t liveStrings;  // of those, not yet given back to FreeString
  size_t badFrees;     // FreeString of a string ConvertString did not hand out (or freed twice)
};
TextStats Texts();
// While on, ConvertString returns null (counting nothing).
void FailConversions(bool fail);

}  // namespace host
