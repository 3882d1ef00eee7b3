// Input files whose numbers promise more than a run could use are refused when they are read:
// a PNG or a JPEG whose header claims a picture larger than the runner's largest side, or larger
// than its few bytes can hold, before it is decoded (such a file of 68 bytes once took gigabytes);
// a session whose mouse button has no bit in a button state.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/folder.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

uint32_t Crc(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string Word(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string Chunk(const std::string& type, const std::string& data) {
  return Word(static_cast<uint32_t>(data.size())) + type + data + Word(Crc(type + data));
}

// A well-formed PNG header of `width` x `height` RGBA pixels, with an IDAT that holds a few.
std::string ClaimingPng(uint32_t width, uint32_t height) {
  const std::string deflated("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10);
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         Chunk("IHDR", Word(width) + Word(height) + std::string("\x08\x06\x00\x00\x00", 5)) +
         Chunk("IDAT", deflated) + Chunk("IEND", "");
}

constexpr char kScene[] = R"lua(
local d = tarnwick.open_display{width = 32, height = 24}
tarnwick.begin_double_buffer(d)
tarnwick.run{frame = function(n) tarnwick.cls(d, 0xFF0000FF) tarnwick.flip(d) end}
)lua";

class BoundedInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.File("").empty());
    folder.Write("scene.lua", kScene);
  }
  void WriteBytes(const std::string& name, const std::string& bytes) {
    fs::create_directories(fs::path(folder.File(name)).parent_path());
    std::ofstream(folder.File(name), std::ios::binary) << bytes;
  }
  test::ProgramResult Host(const std::string& arguments) {
    return test::RunProgram("cd '" + folder.File("") + "' && " + TARNWICK_HOST_PATH + " " +
                            arguments);
  }
  test::Folder folder;
};

TEST_F(BoundedInputs, APngThatPromisesTooMuchIsRefusedBeforeItIsDecoded) {
  struct Row {
    uint32_t width, height;
    const char* message;
  };
  for (const Row& row :
       {Row{30000, 30000, "huge.png: the header says 30000x30000 pixels; a picture is 1 to 16384"},
        Row{16384, 16384, "huge.png: the header says 16384x16384 pixels, more than its 67 bytes"},
        Row{1, 20000, "huge.png: the header says 1x20000 pixels; a picture is 1 to 16384"}}) {
    WriteBytes("huge.png", ClaimingPng(row.width, row.height));
    test::ProgramResult run = Host("--headless --frames 2 --expect-screenshot huge.png scene.lua");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
  }
}

// A JPEG the runner wrote, its frame header then made to claim 30000 x 30000 pixels: a script
// that loads it hears why, and the picture is never decoded (once it took 7 GB and was taken).
TEST_F(BoundedInputs, AJpegThatPromisesTooMuchIsRefusedBeforeItIsDecoded) {
  ASSERT_EQ(Host("--headless --frames 2 --screenshot small.jpg scene.lua").status, 0);
  std::ifstream in(folder.File("small.jpg"), std::ios::binary);
  std::string jpeg(std::istreambuf_iterator<char>(in), {});
  bool patched = false;
  for (size_t at = 2; at + 9 < jpeg.size() && !patched;) {
    ASSERT_EQ(static_cast<unsigned char>(jpeg[at]), 0xFF);
    const int kind = static_cast<unsigned char>(jpeg[at + 1]);
    const size_t length =
        static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
    if (kind >= 0xC0 && kind <= 0xC2) {
      for (size_t k : {at + 5, at + 7}) {
        jpeg[k] = static_cast<char>(30000 >> 8);
        jpeg[k + 1] = static_cast<char>(30000 & 0xFF);
      }
      patched = true;
    }
    at += 2 + length;
  }
  ASSERT_TRUE(patched) << "no frame header in the runner's JPEG";
  WriteBytes("huge.jpg", jpeg);
  folder.Write("load.lua", "print(pcall(tarnwick.load_bitmap, \"huge.jpg\"))\n");
  test::ProgramResult run = Host("--headless --frames 1 load.lua");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("false\ttarnwick.load_bitmap: huge.jpg: the header says 30000x30000 "
                            "pixels; a picture is 1 to 16384 pixels a side"),
            std::string::npos)
      << run.output;
}

// As a test case's golden the same file fails the check, names the golden, and is kept.
TEST_F(BoundedInputs, AGoldenThatPromisesTooMuchFailsItsCheckAndIsKept) {
  fs::create_directories(folder.File("tests"));
  folder.Write("tests/c.case.lua",
               "return {script = \"../scene.lua\", passes = 3, frames = {[2] = \"huge\"}}\n");
  const std::string png = ClaimingPng(30000, 30000);
  WriteBytes("tests/c.case-goldens/huge.png", png);
  test::ProgramResult run = Host("test --update changed tests");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("huge.png: the header says 30000x30000 pixels"), std::string::npos)
      << run.output;
  std::ifstream kept(folder.File("tests/c.case-goldens/huge.png"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), png);
}

TEST_F(BoundedInputs, ASessionButtonOutOfRangeIsRefusedWithItsLine) {
  folder.Write("round.txt", "tarnwick input 1\n1 button 1 down 40 5 5\n2 end\n");
  test::ProgramResult run = Host("--headless --replay round.txt scene.lua");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("round.txt:2: button line: the button '40' is not a whole number in "
                            "1 to 32"),
            std::string::npos)
      << run.output;
}

}  // namespace
