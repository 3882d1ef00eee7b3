// A folder of its own for a test's files, removed with what is in it when the object goes; files
// in it are written in place or replaced by a rename, as editors save them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/capture_helpers.h"

namespace test {

class Folder {
 public:
  Folder() {
    std::string pattern = TempPath("edit-XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) path_ = name.data();
  }
  ~Folder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes the file in place: truncated and written, as an editor that saves in place does.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::trunc) << text;
  }
  // Writes a new file beside it and renames it over the file, as most editors save.
  void Replace(const std::string& name, const std::string& text) const {
    std::string temporary = File("." + name + ".new");
    std::ofstream(temporary, std::ios::trunc) << text;
    ASSERT_EQ(std::rename(temporary.c_str(), File(name).c_str()), 0);
  }

 private:
  std::string path_;
};

}  // namespace test
