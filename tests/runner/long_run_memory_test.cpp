// Long runs of tarnwick-host keep their memory flat: drawing the same kind of thing over and over
// (a host bitmap, a memory bitmap, a line of text) leaves the resident size where it was after the
// first tenth of the calls. The host stand-in keeps no record of its calls in a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/capture_helpers.h"
#include "tests/support/run_program.h"
#include "tests/support/sanitized_heap.h"

namespace {

struct Case {
  const char* name;
  const char* renderer;  // SDL_RENDER_DRIVER
  const char* draw;      // one call drawing into `d`, with `i` the call's number
  int calls;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.name << " on " << c.renderer;
}

// Prints the resident size in KiB after a tenth of the calls and after all of them.
constexpr char kScript[] = R"lua(
tarnwick.require{usebitmapadapter = true}
local function resident()
  for line in io.lines("/proc/self/status") do
    local kib = line:match("^VmRSS:%s+(%d+)")
    if kib then return tonumber(kib) end
  end
end
local d = tarnwick.open_display{width = 200, height = 60}
tarnwick.begin_double_buffer(d)
local bitmap = tarnwick.new_bitmap(24, 12, function(x, y) return 0x80FF8000 + x end)
local memory = tarnwick.new_memory_bitmap("argb", 24, 12)
tarnwick.fill_bitmap(memory, 0xFF2060A0)
local calls = tonumber(arg[1])
local draw = load("local d, bitmap, memory, i = ...; " .. arg[2])
for i = 1, calls do
  draw(d, bitmap, memory, i)
  -- A frame of a thousand calls: the renderer keeps a frame's commands until it is shown.
  if i % 1000 == 0 then tarnwick.flip(d) end
  if i == calls // 10 then print("early", resident()) end
end
tarnwick.flip(d)
print("late", resident())
)lua";

class LongRunMemory : public ::testing::TestWithParam<Case> {};

TEST_P(LongRunMemory, StaysFlatOverManyCalls) {
  if (test::kSanitizedHeap)
    GTEST_SKIP() << "the sanitizer's heap holds freed memory back: resident sizes say nothing here";
  const Case& c = GetParam();
  std::string script = test::TempPath("long_run_memory.lua");
  std::ofstream(script) << kScript;
  // SDL's offscreen driver, on its GL renderer or its software one.
  test::ProgramResult run =
      test::RunProgram(std::string("env -u SDL_VIDEODRIVER SDL_RENDER_DRIVER=") + c.renderer + " " +
                       TARNWICK_HOST_PATH + " --headless " + script + " " +
                       std::to_string(c.calls) + " '" + c.draw + "' 2>&1");
  std::remove(script.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  // (No std::regex: GCC 12 warns falsely in it under the sanitizers.)
  long early = test::NumberAfter(run.output, "early"), late = test::NumberAfter(run.output, "late");
  ASSERT_GE(early, 0) << run.output;
  ASSERT_GE(late, 0) << run.output;
  long grown = late - early;
  // A record of 128 bytes a call, or a texture made and destroyed a call (which the GL driver
  // frees late), is tens of MB here.
  EXPECT_LT(grown, 4 * 1024) << "KiB grown over " << c.calls * 9 / 10 << " calls";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, LongRunMemory,
    ::testing::Values(Case{"bitmap", "software", "tarnwick.blit(d, bitmap, i % 50, 5)", 100000},
                      Case{"memory", "software", "tarnwick.blit(d, memory, i % 50, 5)", 100000},
                      Case{"text", "software", "tarnwick.text(d, 2, 2, \"x\", 0xFFFFFFFF)", 100000},
                      Case{"gl_bitmap", "opengl", "tarnwick.blit(d, bitmap, i % 50, 5)", 100000},
                      Case{"gl_memory", "opengl", "tarnwick.blit(d, memory, i % 50, 5)", 100000},
                      Case{"gl_text", "opengl", "tarnwick.text(d, 2, 2, \"x\", 0xFFFFFFFF)",
                           100000}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
