// The editor definitions of `tarnwick` and `sdl` (share/tarnwick/lua/) and the luacheck
// configuration say what the live tables hold: every function and field, every sdl constant with
// its value, every option name each function accepts. check_definitions.lua makes the comparison
// inside a run; a definition changed on one point must be named.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/folder.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

const std::string kShare = std::string(TARNWICK_SOURCE_DIR) + "/share/tarnwick";
const std::string kChecker =
    std::string(TARNWICK_SOURCE_DIR) + "/tests/tools/check_definitions.lua";

// Runs the checker script inside the host, without a window and with SDL's dummy audio driver, so
// no sound device is needed. The three paths go by position: tarnwick definitions, sdl
// definitions, luacheck configuration. The tests here expect status 0 when all agree and 1 when a
// difference was found.
test::ProgramResult Check(const std::string& tarnwick, const std::string& sdl,
                          const std::string& luacheckrc) {
  return test::RunProgram("SDL_AUDIODRIVER=dummy " + std::string(TARNWICK_HOST_PATH) +
                          " --headless " + kChecker + " " + tarnwick + " " + sdl + " " +
                          luacheckrc);
}

TEST(EditorDefinitions, SayWhatTheLiveTablesHold) {
  test::ProgramResult result =
      Check(kShare + "/lua/tarnwick.lua", kShare + "/lua/sdl.lua", kShare + "/luacheckrc");
  EXPECT_EQ(result.status, 0) << result.output;
  // The counts show how much was compared; status 0 alone would also fit a check that looked at
  // nothing. They have to be updated here when the numbers the checker reports change.
  EXPECT_NE(result.output.find("69 tarnwick names"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("41 constants), 14 options tables: as the live tables"),
            std::string::npos)
      << result.output;
}

TEST(EditorDefinitions, AreLuaThatLuasOwnParserReads) {
  for (const char* file : {"lua/tarnwick.lua", "lua/sdl.lua", "luacheckrc"}) {
    // With -p luac parses the file and writes no bytecode. The luacheck configuration is included
    // because it is written in Lua as well.
    test::ProgramResult result = test::RunProgram("luac5.4 -p " + kShare + "/" + file);
    EXPECT_EQ(result.status, 0) << file << ": " << result.output;
  }
}

// One point of a file changed, and what the check must say about it.
struct Drift {
  const char* file;  // lua/tarnwick.lua, lua/sdl.lua or luacheckrc
  // Has to occur in the file word for word. The first occurrence is replaced by `to`, and an empty
  // `to` deletes it.
  const char* from;
  const char* to;
  // A part of the checker's output, not the whole of it.
  const char* message;
};

TEST(EditorDefinitions, NameEachPointWhereTheyDrift) {
  // The cases take a name away, add one, misspell an option, drop an options class and change a
  // constant's value. A misspelling can be reported by the name that is now absent: with
  // resize_bufer in the file, the message is that resize_buffer is missing.
  const Drift drifts[] = {
      {"lua/tarnwick.lua", "function tarnwick.flip(display) end", "",
       "tarnwick.lua: flip is missing"},
      {"lua/tarnwick.lua", "function tarnwick.flip(display) end",
       "function tarnwick.flip(display) end\nfunction tarnwick.flop() end",
       "tarnwick.lua: flop is not in the live table"},
      {"lua/tarnwick.lua", "---@field resize_buffer? boolean", "---@field resize_bufer? boolean",
       "tarnwick.OpenDisplayOptions (tarnwick.open_display): resize_buffer is missing"},
      {"lua/tarnwick.lua", "---@field enablevsync?", "---@field enablevsinc?",
       "tarnwick.RequireOptions: Unknown option! (enablevsinc)"},
      {"lua/tarnwick.lua", "---@param options? tarnwick.PlayOptions", "---@param options? table",
       "tarnwick.play takes options, but its definition names no options class"},
      {"lua/sdl.lua", "sdl.SDL_HAT_UP = 1", "sdl.SDL_HAT_UP = 2",
       "sdl.lua: sdl.SDL_HAT_UP is 2, the live table has 1"},
      {"lua/sdl.lua", "function sdl.GetHat(port, hat) end", "", "sdl.lua: GetHat is missing"},
      {"luacheckrc", "\"vwait\", ", "", "luacheckrc tarnwick: vwait is missing"},
      {"luacheckrc", "\"escape\", ", "", "luacheckrc tarnwick.keys: escape is missing"},
      {"luacheckrc", "\"SDL_FLIP_NONE\", ", "", "luacheckrc sdl: SDL_FLIP_NONE is missing"},
  };
  for (const Drift& drift : drifts) {
    SCOPED_TRACE(drift.message);
    // A new folder for each case, so every case starts from the shipped files with its own single
    // change.
    test::Folder folder;
    std::string files[3] = {"lua/tarnwick.lua", "lua/sdl.lua", "luacheckrc"};
    std::string copies[3];
    for (int i = 0; i < 3; ++i) {
      std::string text = test::ReadFile(kShare + "/" + files[i]);
      // Compares the text, not pointers, as the left side is a std::string. Drift::file must
      // therefore be spelt exactly like an entry of `files`.
      if (files[i] == drift.file) {
        size_t at = text.find(drift.from);
        // When a definition is reworded, its `from` text must follow. Without this stop, replace
        // would be given a position that does not exist and throw.
        ASSERT_NE(at, std::string::npos) << drift.from;
        // The length replaced is that of `from`: for "sdl.SDL_HAT_UP = 1" 18 characters go and the
        // 18 of "sdl.SDL_HAT_UP = 2" take their place.
        text.replace(at, std::string(drift.from).size(), drift.to);
      }
      // The copies are called 0.lua, 1.lua and 2.lua, yet the expected messages say tarnwick.lua,
      // sdl.lua or luacheckrc. The checker thus has to tell the files apart by their position in
      // the arguments.
      copies[i] = folder.File(std::to_string(i) + ".lua");
      folder.Write(std::to_string(i) + ".lua", text);
    }
    test::ProgramResult result = Check(copies[0], copies[1], copies[2]);
    // Status 1 is required, not just any failure, so a checker that ends with some other status
    // does not pass for one that found the drift.
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(drift.message), std::string::npos) << result.output;
  }
}

// Every field of every kind of event, replayed from a session, against tarnwick.Event.
test::ProgramResult CheckEvents(const std::string& tarnwick) {
  std::string folder = std::string(TARNWICK_SOURCE_DIR) + "/tests/tools/";
  // The recorded session supplies the events, so the run needs nobody at the mouse or keyboard.
  // The script receives the definitions file as its argument, which lets the test below pass a
  // changed copy.
  return test::RunProgram("SDL_AUDIODRIVER=dummy " + std::string(TARNWICK_HOST_PATH) +
                          " --headless --replay " + folder + "events-session.txt " + folder +
                          "check_event_fields.lua " + tarnwick);
}

TEST(EditorDefinitions, GiveTheEventTheFieldsEventsCarry) {
  test::ProgramResult result = CheckEvents(kShare + "/lua/tarnwick.lua");
  EXPECT_EQ(result.status, 0) << result.output;
  // Names the event types as well as the number of fields, so a session that no longer produces
  // one of these types fails here even if the fields it did produce agree.
  EXPECT_NE(result.output.find("event fields: 19 in events of type activate, char, close, key, "
                               "mouse, move, show, size, wheel"),
            std::string::npos)
      << result.output;

  // The counter-check: with one field's line taken out of a copy, the same run must fail and name
  // that field.
  test::Folder folder;
  std::string text = test::ReadFile(kShare + "/lua/tarnwick.lua");
  size_t steps = text.find("---@field steps integer?");
  ASSERT_NE(steps, std::string::npos);
  // Joins the text before the field to the text after the next newline, so the rest of the line,
  // with any description, goes too and the following lines stay as they were.
  folder.Write("tarnwick.lua", text.substr(0, steps) + text.substr(text.find('\n', steps) + 1));
  result = CheckEvents(folder.File("tarnwick.lua"));
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("tarnwick.Event: steps is missing"), std::string::npos)
      << result.output;
}

}  // namespace
