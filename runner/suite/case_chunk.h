// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// A case file's Lua chunk run where it can do no harm: in a process of its own, with Lua's basic
// functions and its string, math and table libraries only, under a limit of real time and of
// memory that hold inside C functions too (a string.rep in a loop, a pattern that backtracks, a
// gsub that doubles its string). The value it returns comes back as plain data: nil, booleans,
// numbers, strings, and tables of them nested up to a depth; any other value comes back as an
// empty one of its kind (a function stays a function, to be refused by the field's reader).
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <string>

namespace runner {

// Seconds of real time a case file may take to run.
constexpr double kCaseFileSeconds = 5;
// Bytes of memory its Lua state may hold.
constexpr size_t kCaseFileMemory = size_t{64} << 20;
// Bytes its returned value may take as data, and tables it may nest.
constexpr size_t kCaseValueBytes = size_t{16} << 20;
constexpr int kCaseValueDepth = 16;

// Runs `text`, the chunk of the case file `path`, and pushes a copy of what it returned onto L
// (a state with no functions of the file's own). False with "FILE[:LINE]: why", nothing pushed,
// when it does not load, raises an error, takes too long or too much memory, or returns a value
// deeper or larger than the limits.
bool RunCaseChunk(lua_State* L, const std::string& path, const std::string& text,
                  std::string* error);

}  // namespace runner
