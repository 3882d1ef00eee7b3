// Texture modulation and blend mode of video bitmaps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "library/script_args.h"
#include "tests/library/library_fixture.h"

namespace {

using test::LibraryTest;

// The names given to MakeDisplay and MakeBrush, "d" and "tex", are the ones the script snippets
// use, and the members of the same names give the C++ side the same records.
class Texture : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    d = MakeDisplay("d", 16, 16);
    // The brush is opaque white, so whatever colour modulation is set becomes the colour that is
    // drawn.
    tex = MakeBrush("tex", d, 2, 2, 0xFFFFFFFF, SDL_TEXTUREACCESS_STATIC, kVideoFlagAlpha);
  }
  DisplayRecord* d = nullptr;
  VideoBitmap* tex = nullptr;
};

struct AlphaCase {
  // Script source pasted into the call, so the script itself parses signs and fractions.
  const char* argument;
  Uint8 stored;
};

class AlphaMod : public Texture, public ::testing::WithParamInterface<AlphaCase> {};

// The stored value is read twice, directly from SDL and through the script's getter, so a setter
// and getter that are wrong in the same way cannot hide each other.
TEST_P(AlphaMod, IsCutToItsLowEightBits) {
  EXPECT_EQ(Eval(std::string("return sdl.SetTextureAlphaMod(tex, ") + GetParam().argument + ")"),
            "0");
  Uint8 alpha = 0;
  SDL_GetTextureAlphaMod(tex->texture, &alpha);
  EXPECT_EQ(alpha, GetParam().stored);
  EXPECT_EQ(Eval("return sdl.GetTextureAlphaMod(tex)"), std::to_string(GetParam().stored));
}

// Fractions are dropped towards zero first, then the low eight bits are kept: -255.5 becomes -255,
// and -255 + 256 = 1. Likewise 256 gives 0 and -1 gives 255.
INSTANTIATE_TEST_SUITE_P(Values, AlphaMod,
                         ::testing::Values(AlphaCase{"256", 0}, AlphaCase{"-1", 255},
                                           AlphaCase{"127.9", 127}, AlphaCase{"200", 200},
                                           AlphaCase{"-255.5", 1}));

TEST_F(Texture, ColourModulationRoundTripAndCutting) {
  EXPECT_EQ(Eval("return sdl.SetTextureColorMod(tex, 255, 128, 0)"), "0");
  EXPECT_EQ(Eval("return sdl.GetTextureColorMod(tex)"), "255,128,0");
  // Each channel is cut on its own: 266 - 256 = 10, -1 becomes 255, and 300.7 becomes 300, then
  // 300 - 256 = 44.
  EXPECT_EQ(Eval("return sdl.SetTextureColorMod(tex, 266, -1, 300.7)"), "0");
  EXPECT_EQ(Eval("return sdl.GetTextureColorMod(tex)"), "10,255,44");
}

TEST_F(Texture, ModulationShowsInACopy) {
  SDL_SetRenderDrawColor(d->renderer, 0, 0, 0, 255);
  SDL_RenderClear(d->renderer);
  EXPECT_EQ(Eval("sdl.SetTextureColorMod(tex, 255, 0, 0) sdl.RenderCopy(d, tex)"), "");
  // The brush is only 2 by 2, so (3,3) is red only if the copy without rectangles is stretched
  // over the display. Otherwise the black of the clear would remain.
  EXPECT_EQ(Pixel(d, 3, 3), 0xFFFF0000u);
}

TEST_F(Texture, BlendModeRoundTripLeavesTheRecordAlone) {
  EXPECT_EQ(Eval("return sdl.SetTextureBlendMode(tex, sdl.SDL_BLENDMODE_ADD)"), "0");
  EXPECT_EQ(Eval("return sdl.GetTextureBlendMode(tex)"), "2");
  EXPECT_EQ(Eval("return sdl.SetTextureBlendMode(tex, sdl.SDL_BLENDMODE_NONE)"), "0");
  EXPECT_EQ(Eval("return sdl.GetTextureBlendMode(tex)"), "0");
  // The record's own flag stays set although SDL's blend mode is now none.
  EXPECT_EQ(tex->hasAlpha, 1u);
  // A mode SDL does not know: its negative result reaches the script, the mode stays.
  EXPECT_EQ(Eval("return sdl.SetTextureBlendMode(tex, 99) < 0"), "true");
  EXPECT_EQ(Eval("return sdl.GetTextureBlendMode(tex)"), "0");
}

TEST_F(Texture, SdlFailuresReachTheScriptAsValues) {
  MakeBrokenBrush("broken");
  // The blend mode comes back as an unsigned 32-bit number, so -1 reads as 4294967295, while the
  // alpha and colour getters give -1 itself.
  EXPECT_EQ(Eval("return sdl.GetTextureBlendMode(broken)"), "4294967295");
  EXPECT_EQ(Eval("return sdl.GetTextureAlphaMod(broken)"), "-1");
  EXPECT_EQ(Eval("return sdl.GetTextureColorMod(broken)"), "-1,-1,-1");
  EXPECT_EQ(Eval("return sdl.SetTextureAlphaMod(broken, 1) < 0, "
                 "sdl.SetTextureColorMod(broken, 1, 2, 3) < 0, "
                 "sdl.SetTextureBlendMode(broken, 1) < 0"),
            "true,true,true");
}

TEST_F(Texture, UnresolvedTextureGives1041AndChangesNothing) {
  // 99 differs from the 1 that the setters below pass, so a stray write to this texture would show
  // in the last check.
  SDL_SetTextureAlphaMod(tex->texture, 99);
  // A plain number, nil, a display in place of a brush, and a table that is no record at all.
  for (const char* texture : {"42", "nil", "d", "{}"}) {
    for (const char* format : {"sdl.SetTextureAlphaMod(%s, 1)", "sdl.SetTextureBlendMode(%s, 1)",
                               "sdl.SetTextureColorMod(%s, 1, 2, 3)", "sdl.GetTextureAlphaMod(%s)",
                               "sdl.GetTextureBlendMode(%s)", "sdl.GetTextureColorMod(%s)"}) {
      char code[96];
      std::snprintf(code, sizeof code, format, texture);
      EXPECT_EQ(ErrorCode(code), 1041) << code;
    }
  }
  EXPECT_EQ(Eval("return sdl.GetTextureAlphaMod(tex)"), "99");
}

TEST_F(Texture, SettersReadTheirNumbersBeforeTheHandle) {
  // A missing number is the script language's argument error, even with a bad handle.
  EXPECT_EQ(ErrorCode("sdl.SetTextureColorMod(42, 1, 2)"), 0);
  // Code 1041 here would mean that the handle was looked up first, as the test above shows for 42
  // with complete arguments.
  EXPECT_EQ(ErrorCode("sdl.SetTextureAlphaMod(42)"), 0);
}

}  // namespace
