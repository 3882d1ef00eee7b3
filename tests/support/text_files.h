// Files and texts the tests write, read and look into: a script or other file written into the
// test's temporary directory, a file read whole, a text quoted for the shell, counts of a part.
#pragma once

#include <cstddef>
#include <string>

namespace test {

// Writes `text` to a fresh file `name` in the test's temporary directory and returns its path.
std::string WriteTempFile(const std::string& name, const std::string& text);
// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// `text` in single quotes, for a command line given to the shell (the tests' paths hold none).
std::string Quoted(const std::string& text);
bool Contains(const std::string& text, const std::string& part);
// How many times `part` stands in `text`, overlapping ones included.
size_t CountOf(const std::string& text, const std::string& part);

}  // namespace test
