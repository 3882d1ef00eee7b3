// Asks the X server for the picture of the cursor it shows now.
#pragma once

#include <cstdint>
#include <vector>

namespace test {

class ShownCursor {
 public:
  ShownCursor();
  ~ShownCursor();
  ShownCursor(const ShownCursor&) = delete;
  ShownCursor& operator=(const ShownCursor&) = delete;

  // The shown cursor's pixels as 0xAARRGGBB words, or empty when its size is not the one given.
  std::vector<uint32_t> Pixels(int width, int height);

 private:
  void* display_;
};

}  // namespace test
