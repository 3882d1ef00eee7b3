// What the real-window tests ask of the X server and of SDL on behalf of a user.
#pragma once

namespace test {

// Asks the window to close, as a window manager's close button does.
void RequestClose(void* display, unsigned long window);

// Under the thread sanitizer the runner draws with SDL's software renderer and shows its window's
// picture without GL: the X server's GL driver runs threads the sanitizer does not see into, and
// it reports their locks as races. Elsewhere this does nothing.
void AvoidGlUnderThreadSanitizer();

}  // namespace test
