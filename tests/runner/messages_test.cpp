// What a script is told when it calls wrongly, and what the command line says about captures it
// cannot write: every message names the function and the argument or option as written.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "tests/support/capture_helpers.h"
#include "tests/support/text_files.h"

namespace {

// Makes the host refuse things on purpose and compares its words exactly, so rewording a message
// in the host means changing the tables here. The wrong calls are joined into one Lua script that
// catches each error and prints it under the case's name; the test then looks for those lines. The
// bad capture options need one run of the host each, since a refusal ends the run. The last two
// tests go the other way and check files at the edge of what is accepted: a JPEG screenshot and a
// WAV file without frames.
struct WrongCall {
  // Also printed in front of the message to tell the cases apart, so it must be unique and must
  // not contain a single quote, which would end the Lua string it is put into.
  const char* name;
  // Pasted unchanged as the body of a Lua function, so several statements are possible, as in the
  // case with a local alias.
  const char* call;     // a Lua expression called in the script's set-up (below)
  const char* message;  // the error without the script's position
};

// The set-up every call runs in: `d` an open double-buffered display, `b` a brush of it, `freed`
// a freed brush, `closed` a closed display, `tone` a sound.
constexpr char kSetUp[] =
    "local d = tarnwick.open_display{width = 32, height = 24}\n"
    "tarnwick.begin_double_buffer(d)\n"
    "local b = tarnwick.new_brush(d, 4, 4)\n"
    "local freed = tarnwick.new_brush(d, 4, 4)\n"
    "tarnwick.free_brush(freed)\n"
    "local closed = tarnwick.open_display{width = 8, height = 8}\n"
    "tarnwick.close_display(closed)\n"
    "local tone = tarnwick.tone{seconds = 0.01}\n";

// The calls use the local names of the set-up above, and arguments are counted from 1. A fault
// inside an options table is reported against the table's own position, with the option named in
// brackets. The list of known options is compared word for word, so adding or reordering an option
// of open_display changes that row. In the alias case five arguments are passed, so the sixth is
// the missing one, and the message names tarnwick.rect, not the local r.
const WrongCall kWrongCalls[] = {
    {"RunOptionOfTheWrongType", "tarnwick.run{frame = 5}",
     "bad argument #1 to 'tarnwick.run' (option 'frame': function expected, got number)"},
    {"RunWithoutATable", "tarnwick.run(5)",
     "bad argument #1 to 'tarnwick.run' (table of options expected, got number)"},
    {"UnknownOptionListsTheKnownOnes", "tarnwick.open_display{widht = 300}",
     "bad argument #1 to 'tarnwick.open_display' (unknown option 'widht'; known: title, x, y, "
     "width, height, buffer_width, buffer_height, borderless, sizeable, fullscreen, "
     "keep_screen_on, smooth, handle_close, resize_buffer)"},
    {"NotANumberAngle", "tarnwick.copy_brush(b, {angle = 0/0})",
     "bad argument #2 to 'tarnwick.copy_brush' (option 'angle': finite number expected, got "
     "nan)"},
    {"SizeOutOfRange", "tarnwick.new_brush(d, 0, 4)",
     "bad argument #2 to 'tarnwick.new_brush' (0 is out of range (1 to 16384))"},
    {"StringAsTarget", "tarnwick.rect('d', 0, 0, 1, 1, 0)",
     "bad argument #1 to 'tarnwick.rect' (display or brush expected, got string)"},
    {"ClosedDisplayAsTarget", "tarnwick.rect(closed, 0, 0, 1, 1, 0)",
     "bad argument #1 to 'tarnwick.rect' (the display is closed)"},
    {"FreedBrushAsSource", "tarnwick.blit(d, freed, 0, 0)",
     "bad argument #2 to 'tarnwick.blit' (the brush was freed)"},
    {"NumberAsSource", "tarnwick.blit(d, 5, 0, 0)",
     "bad argument #2 to 'tarnwick.blit' (bitmap, memory bitmap or brush expected, got number)"},
    {"SoundHasNoSize", "tarnwick.size(tone)",
     "bad argument #1 to 'tarnwick.size' (display, brush, bitmap or memory bitmap expected, got "
     "sound)"},
    {"VolumeOutOfRange", "tarnwick.play(tone, {volume = 100})",
     "bad argument #2 to 'tarnwick.play' (option 'volume': volume must be 0 to 64)"},
    {"SleepWithText", "tarnwick.sleep('x')",
     "bad argument #1 to 'tarnwick.sleep' (number expected, got string)"},
    {"AliasedFunctionKeepsItsName", "local r = tarnwick.rect; r(d, 0, 0, 1, 1)",
     "bad argument #6 to 'tarnwick.rect' (number expected, got no value)"},
    {"DrawMirrored", "tarnwick.draw(d, b, 0, 0, 0, -1)",
     "bad argument #6 to 'tarnwick.draw' (the scale must be above 0 (brushes are not mirrored))"},
    {"DrawTurnedIntoABrush",
     "tarnwick.draw(tarnwick.new_brush(d, 4, 4, nil, {target = true}), b, 0, 0, 45)",
     "bad argument #1 to 'tarnwick.draw' (into a brush a brush is drawn as it is: turns, scales "
     "and opacity apply on displays)"},
    {"DrawABitmap", "tarnwick.draw(d, tarnwick.new_bitmap(1, 1, {0}), 0, 0)",
     "bad argument #2 to 'tarnwick.draw' (brush expected, got bitmap)"},
    {"SdlCommandWithoutArguments", "sdl.RenderDrawLine()",
     "bad argument #1 to 'sdl.RenderDrawLine' (display expected, got no value)"},
    {"SdlCommandWithAString", "sdl.RenderClear('d')",
     "bad argument #1 to 'sdl.RenderClear' (display expected, got string)"},
    {"SdlCommandWithAFreedBrush", "sdl.SetTextureAlphaMod(freed, 5)",
     "bad argument #1 to 'sdl.SetTextureAlphaMod' (the brush was freed)"},
    {"SdlCommandWithABrushForADisplay", "sdl.RenderClear(b)",
     "bad argument #1 to 'sdl.RenderClear' (display expected, got brush)"},
    {"SdlCommandWithAClosedDisplay", "sdl.RenderClear(closed)",
     "bad argument #1 to 'sdl.RenderClear' (the display is closed)"},
    {"SdlCommandNamesTheParameter", "sdl.RenderDrawLine(d, 1, 2, 'x')",
     "bad argument #4 to 'sdl.RenderDrawLine' (x2: number expected, got string)"},
};

// All calls run in one script, each through pcall; the script prints each message without its
// position, one line a call. Refusals of the plug-in are error objects whose text is their
// message.
TEST(WrongCalls, SayWhichFunctionAndArgumentInWords) {
  // The set-up runs once and its locals are shared by all the calls, so a call that changed d or b
  // would affect the rows after it.
  std::string script = kSetUp;
  for (const WrongCall& c : kWrongCalls)
    script += "print('" + std::string(c.name) + ": ' .. tostring(select(2, pcall(function() " +
              c.call + " end))):gsub('^[^:]*:%d+: ', ''))\n";
  std::string path = test::WriteTempFile("wrong.lua", script);
  test::ProgramResult run = test::RunHost("--headless " + path);
  std::remove(path.c_str());
  // Caught errors leave the status at 0. A call that wrongly succeeds and returns nothing leaves
  // tostring without an argument, which stops the script and shows up here.
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::string> lines = test::SplitLines(run.output);
  for (const WrongCall& c : kWrongCalls) {
    std::string expected = std::string(c.name) + ": " + c.message;
    // The line is searched for anywhere in the output, so order and extra lines do not matter, but
    // a message has to fit on one line.
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
        << "expected: " << expected << "\n"
        << run.output;
  }
}

struct BadCapture {
  const char* name;
  // The option as typed, dashes included, because the message repeats it.
  const char* option;
  std::string path;
  // The text after the path and its colon, without the final newline.
  const char* reason;
};

// Lets GoogleTest name the failing case instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const BadCapture& c) {
  return out << c.name;
}

class BadCaptures : public ::testing::TestWithParam<BadCapture> {};

// A capture that cannot be written is refused before the script runs, in one line, with status 2.
TEST_P(BadCaptures, AreRefusedBeforeTheScriptRuns) {
  const BadCapture& c = GetParam();
  // The script prints a line only so that its running would show in the output.
  std::string path = test::WriteTempFile("ran.lua", "print('the script ran')\n");
  test::ProgramResult run =
      test::RunHost("--headless " + std::string(c.option) + " " + c.path + " " + path);
  std::remove(path.c_str());
  EXPECT_EQ(run.status, 2) << run.output;
  // Comparing the whole output proves two things at once: the wording is right, and "the script
  // ran" was not printed.
  EXPECT_EQ(run.output,
            "tarnwick-host: " + std::string(c.option) + " " + c.path + ": " + c.reason + "\n");
}

// The rows fix which reason is given when several could apply. The file name's ending comes first:
// /tmp/ and /tmp are existing folders, yet the message is about the ending. With a good ending the
// parent is looked at, and a parent that is missing gets different words from one that exists but
// is a file, such as /etc/passwd.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCaptures,
    ::testing::Values(
        BadCapture{"ScreenshotInAMissingFolder", "--screenshot", "/nonexistent/x.png",
                   "the folder /nonexistent does not exist"},
        BadCapture{"WavInAMissingFolder", "--wav", "/nonexistent/x.wav",
                   "the folder /nonexistent does not exist"},
        BadCapture{"ScreenshotOfAnUnknownKind", "--screenshot", "/tmp/x.bmp",
                   "the file name must end in .png, .jpg or .jpeg"},
        BadCapture{"ScreenshotWhereAFolderIs", "--screenshot", "/tmp/",
                   "the file name must end in .png, .jpg or .jpeg"},
        BadCapture{"WavOfAnotherKind", "--wav", "/tmp", "the file name must end in .wav"},
        BadCapture{"WavInAFile", "--wav", "/etc/passwd/x.wav", "/etc/passwd is not a folder"}));

// The screenshot's format follows the file name: JPEG for .jpg.
TEST(Captures, JpegScreenshot) {
  std::string jpg = test::TempPath("frame.jpg");
  std::string path =
      test::WriteTempFile("shot.lua",
                          "local d = tarnwick.open_display{width = 40, height = 30}\n"
                          "tarnwick.rect(d, 0, 0, 40, 30, 0xFF3060C0)\n");
  test::ProgramResult run = test::RunHost("--headless --screenshot " + jpg + " " + path);
  std::remove(path.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  std::ifstream file(jpg, std::ios::binary);
  // Starts as zeros, so a missing or too short file fails the comparisons instead of reading
  // undefined bytes.
  unsigned char magic[3] = {};
  file.read(reinterpret_cast<char*>(magic), 3);
  // A JPEG file starts with the bytes FF D8 FF. Checking them shows that the content, and not just
  // the name, is JPEG.
  EXPECT_EQ(magic[0], 0xFF);
  EXPECT_EQ(magic[1], 0xD8);
  EXPECT_EQ(magic[2], 0xFF);
  test::Picture picture;
  ASSERT_TRUE(test::LoadPicture(jpg, &picture));
  std::remove(jpg.c_str());
  EXPECT_EQ(picture.width, 40);
  // JPEG is lossy, so the colour may be slightly off; the pixel is taken from the middle of an
  // evenly filled picture.
  EXPECT_LE(test::ColourDistance(picture.At(20, 15), 0xFF3060C0), 8);
}

// A WAV file with no frames is a sound of no frames: it loads, plays and ends.
TEST(EmptyInput, SoundOfNoFramesLoadsAndPlays) {
  std::string wav = test::TempPath("empty.wav");
  // libsndfile needs the rate, channels and format filled in before it can open a file for
  // writing; the other fields stay zero.
  SF_INFO info = {};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(wav.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  // Nothing is written between opening and closing, which gives a valid header with no samples.
  // Closing comes before the run so that the host finds the finished file.
  sf_close(file);
  // The loop ends only when the channel stops playing, so a sound of no frames that never finished
  // would keep the script waiting and "played" would not be printed.
  std::string path =
      test::WriteTempFile("empty.lua",
                          "local sound = tarnwick.load_sound(arg[1])\n"
                          "print('frames', tarnwick.sound_info(sound).frames)\n"
                          "tarnwick.open_audio()\n"
                          "local channel = tarnwick.play(sound)\n"
                          "while tarnwick.playing(channel) do tarnwick.sleep(0.01) end\n"
                          "print('played')\n");
  test::ProgramResult run = test::RunHost("--headless " + path + " " + wav);
  std::remove(path.c_str());
  std::remove(wav.c_str());
  EXPECT_EQ(run.status, 0) << run.output;
  // Both lines must follow each other directly: the sound reports 0 frames and the script then
  // gets past the wait.
  EXPECT_NE(run.output.find("frames\t0\nplayed\n"), std::string::npos) << run.output;
}

}  // namespace
