/*
 * Small helpers that write and read whole files and search or quote strings for the tests.
 */
#include "tests/support/text_files.h"

#include <fstream>
#include <iterator>

#include "tests/support/capture_helpers.h"

namespace test {

std::string WriteTempFile(const std::string& name, const std::string& text) {
  std::string path = TempPath(name);
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the path is returned.
  std::ofstream(path) << text;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Stepping by one finds overlaps: "aa" in "aaa" counts 2.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace test
