// Runs within the process's limits: memory running out inside a function is a script error, and a
// script that sets text in hundreds of sizes with few files allowed keeps few fonts open.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/capture_helpers.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

// Limits of the address space do not mix with the sanitizers' shadow memory.
bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

// A tone too large for the memory the process may have (460 MB of samples, 300 MB of address
// space) is a script error that pcall catches, not an abort.
TEST(OutOfMemory, IsAScriptErrorThatPcallCatches) {
  if (UnderAddressSanitizer()) GTEST_SKIP() << "a limit of the address space stops the sanitizer";
  std::string script = test::WriteTempFile("big_tone.lua",
                                           "local ok, why = pcall(tarnwick.tone, {seconds = 600, "
                                           "rate = 192000, format = 's16_stereo'})\n"
                                           "print(ok, why)\n"
                                           "print(pcall(tarnwick.tone, {seconds = 0.1}))\n");
  test::ProgramResult run =
      test::RunProgram("ulimit -v 300000; exec " + std::string(TARNWICK_HOST_PATH) +
                       " --headless " + script + " 2>&1");
  std::remove(script.c_str());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(test::Contains(run.output, "false\ttarnwick.tone: not enough memory\n"))
      << run.output;
  EXPECT_TRUE(test::Contains(run.output, "true\ttarnwick.sound")) << run.output;
}

// The fonts of many sizes are not all kept open: with 256 files allowed, 400 sizes are set, and
// the script can open a file afterwards.
TEST(FontCache, ManySizesKeepFewFilesOpen) {
  std::string data = test::WriteTempFile("fonts_then_file.txt", "still opens\n");
  std::string script =
      test::WriteTempFile("many_sizes.lua",
                          "for size = 1, 400 do\n"
                          "  local w, h = tarnwick.measure_text('Ag', {size = size})\n"
                          "  assert(h > 0)\n"
                          "end\n"
                          "print(io.open(arg[1]):read('l'))\n");
  test::ProgramResult run =
      test::RunProgram("ulimit -n 256; exec " + std::string(TARNWICK_HOST_PATH) + " --headless " +
                       script + " " + data + " 2>&1");
  std::remove(script.c_str());
  std::remove(data.c_str());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "still opens\n");
}

}  // namespace
