#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/database.h"
#include "engine/messages/message_catalog.h"
#include "engine/events/system_values.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/text_box.h"
#include "engine/text_sound/text_codes.h"
#include "engine/text_sound/text_expansion.h"
#include "tests/engine/text_sound/text_test_helpers.h"
#include "tests/support/recording_graphics.h"

namespace text_box_test {

using text_sound_test::ScreenScope;

std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// A text box on the recording graphics: fonts advance by half their size for one-byte
// characters and by their size for longer ones; no shadow unless a test turns it on.
class TextBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::GetFontCache() = engine::FontCache();
    engine::GetFontCache().defaultQuality = 1;
    engine::GetSystemValueSources().text_shadow = 0;
    engine::GetSystemState().base_font_size = 20;
  }
  void TearDown() override {
    engine::GetShellGlobals().window_scale = 1;
    engine::GetFontCache() = engine::FontCache();
  }
  static std::string Coded(std::string_view typed) {
    return engine::ExpandTextCodes(typed, engine::TextExpansionSettings{});
  }
  static void SetVersion(int version) { engine::GetBasicData().numbers[15] = static_cast<int16_t>(version); }
  // The text lines drawn, without colours and fonts: "x,y text".
  std::vector<std::string> Drawn() const {
    std::vector<std::string> out;
    for (const std::string& call : graphics.calls) {
      if (call.rfind("text ", 0) != 0) continue;
      const size_t space = call.find(' ', 5);
      const size_t end = call.find(' ', space + 1);
      out.push_back(call.substr(5, end - 5));
    }
    return out;
  }
  std::vector<std::string> Calls(const char* prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : graphics.calls) {
      if (call.rfind(prefix, 0) == 0) out.push_back(call);
    }
    return out;
  }
  void Draw(engine::TextBox& box) {
    graphics.calls.clear();
    box.Render(1, 0.0, 1.0, 1.0);
  }

  shell_test_support::RecordingGraphics graphics;
};

TEST_F(TextBoxTest, FontSizeForByScaleAndVersion) {
  struct Case {
    int scale, version, requested, expected;
  };
  const Case cases[] = {
      {2, 300, 100, 64}, {2, 219, 100, 64}, {2, 300, 1, 2},    {1, 219, 100, 100}, {1, 219, 3, 7},
      {1, 220, 3, 4},    {1, 219, 200, 128}, {1, 300, 500, 128}, {1, 300, -50, 4},
  };
  for (const Case& c : cases) {
    engine::GetShellGlobals().window_scale = c.scale;
    SetVersion(c.version);
    EXPECT_EQ(engine::TextBox::FontSizeFor(c.requested), c.expected)
        << "scale " << c.scale << " version " << c.version << " size " << c.requested;
  }
  SetVersion(10000);
}

// On the oldest systems some sizes are swapped for a neighbour, by a different table at double
// scale; sizes outside the table, and every size on a newer system, stay as they are.
TEST_F(TextBoxTest, OldPlatformSwapsTheSizesOfItsTableByScale) {
  struct Case {
    int scale, requested, expected;
  };
  const Case cases[] = {
      {2, 4, 3},  {2, 5, 6},  {2, 9, 8},  {2, 11, 10}, {2, 13, 12}, {2, 6, 6},   {2, 8, 8},   {2, 12, 12},
      {2, 1, 2},  {3, 13, 12}, {3, 100, 42}, {1, 8, 7},  {1, 10, 9},  {1, 11, 9},  {1, 13, 12}, {1, 18, 17},
      {1, 22, 21}, {1, 26, 25}, {1, 9, 9},  {1, 12, 12}, {1, 25, 25}, {1, 4, 7},   {1, 5, 7},
  };
  SetVersion(219);
  for (bool old : {true, false}) {
    engine::GetTextDrawSettings().oldPlatform = old;
    for (const Case& c : cases) {
      engine::GetShellGlobals().window_scale = c.scale;
      // Without the old platform the size is only clamped: floors 2 and 7, ceilings 128 / scale.
      const int plain = c.scale >= 2 ? std::min(std::max(c.requested, 2), 128 / c.scale)
                                     : std::max(c.requested, 7);
      EXPECT_EQ(engine::TextBox::FontSizeFor(c.requested), old ? c.expected : plain)
          << "old " << old << " scale " << c.scale << " size " << c.requested;
    }
  }
  engine::GetTextDrawSettings().oldPlatform = false;
  SetVersion(10000);
}

TEST_F(TextBoxTest, EmptyTextMeasuresZeroAndDrawsNothing) {
  engine::TextBox box;
  int32_t width = -1;
  int32_t height = -1;
  box.Measure(width, height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  Draw(box);
  EXPECT_TRUE(Drawn().empty());
  box.AddLineMetrics(7);
  engine::TextBox grown;
  grown.lineIndex = 3;
  grown.AddLineMetrics(9);
  for (const auto* list : {&grown.lineWidths, &grown.lineTops, &grown.lineHeights, &grown.lineRawWidths}) {
    EXPECT_EQ(list->size(), 4u);
  }
  EXPECT_EQ(grown.lineHeights[3], 9);
  EXPECT_EQ(box.PaletteColor(-1), 0u);
  EXPECT_EQ(box.PaletteColor(static_cast<int32_t>(box.palette.size())), 0u);
}

// A line's width and top are kept in game units (pen x 2 / divisor, truncated toward zero) and
// its widest pen x in pixels beside them, taken only when the width in game units grows; the
// pixels are what the drawing pass aligns centred and right lines by. Values worked by hand.
TEST_F(TextBoxTest, LineMetricsKeepGameUnitsAndPixelsApart) {
  struct Step {
    int32_t penX, penY, height;
    int32_t width, raw, top, maxWidth, maxRaw;
  };
  struct Case {
    const char* name;
    int32_t divisor;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"scale 2", 4,
       {{13, 7, 20, 6, 13, 3, 6, 13},      // 26 / 4 = 6.5 -> 6
        {11, -3, 22, 6, 13, -1, 6, 13},    // 5 is no wider; -6 / 4 = -1.5 -> -1
        {15, 9, 24, 7, 15, 4, 7, 15}}},    // 30 / 4 = 7.5 -> 7
      {"double text scale at scale 1", 1, {{13, 5, 20, 26, 13, 10, 26, 13}}},
      {"scale 3", 6,
       {{17, -7, 20, 5, 17, -2, 5, 17},    // 34 / 6 -> 5; -14 / 6 = -2.33 -> -2
        {16, 0, 21, 5, 17, 0, 5, 17}}},    // 32 / 6 -> 5: not wider, the pixels stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::TextBox box;
    box.metricDivisor = c.divisor;
    box.lineIndex = 1;
    for (const Step& step : c.steps) {
      box.penX = step.penX;
      box.penY = step.penY;
      box.AddLineMetrics(step.height);
      EXPECT_EQ(box.lineWidths[1], step.width);
      EXPECT_EQ(box.lineRawWidths[1], step.raw);
      EXPECT_EQ(box.lineTops[1], step.top);
      EXPECT_EQ(box.lineHeights[1], step.height);
      EXPECT_EQ(box.maxLineWidth, step.maxWidth);
      EXPECT_EQ(box.maxRawLineWidth, step.maxRaw);
    }
    EXPECT_EQ(box.lineWidths[0], 0);
    EXPECT_EQ(box.lineRawWidths[0], 0);
  }
}

TEST_F(TextBoxTest, RevealCountsBytesAndLongCharactersAsTwo) {
  struct Case {
    std::string text;
    int frames;
    std::vector<std::string> drawn;
  };
  // Speed 240 at step 1: 8 bytes a frame. Size 20: one-byte characters 10 wide, others 20.
  const Case cases[] = {
      {"abcdefghijkl", 1, {"0,0 a", "10,0 b", "20,0 c", "30,0 d", "40,0 e", "50,0 f", "60,0 g", "70,0 h"}},
      {"あいうえおか", 1, {"0,0 あ", "20,0 い", "40,0 う", "60,0 え"}},
      {"ab\ncd", 1, {"0,0 a", "10,0 b", "0,26 c", "10,26 d"}},
      {"abc", 0, {}},
  };
  for (const Case& c : cases) {
    engine::TextBox box;
    box.text = c.text;
    box.Render(0, 0.0, 1.0, 1.0);
    for (int i = 0; i < c.frames; ++i) box.AdvanceReveal(1);
    Draw(box);
    EXPECT_EQ(Drawn(), c.drawn) << c.text;
  }
}

TEST_F(TextBoxTest, SameTextKeepsRevealAndNewTextRestarts) {
  engine::TextBox box;
  box.text = "abcdefghijklmnop";
  box.Render(1, 0.0, 1.0, 1.0);
  box.AdvanceReveal(1);
  box.text = std::string("abcdefghijklmnop");
  Draw(box);
  EXPECT_EQ(box.shownChars, 8.0);
  box.text = "zyx";
  Draw(box);
  EXPECT_EQ(box.shownChars, 0.0);
  EXPECT_TRUE(Drawn().empty());
  box.showAll = 1;
  box.text = "another";
  Draw(box);
  EXPECT_EQ(Drawn().size(), 7u);
}

// A new text with showAll set starts revealed to a million character bytes, whatever its length
// below that; without it the reveal starts again at 0.
TEST_F(TextBoxTest, ShowAllStartsANewTextRevealedToAMillionBytes) {
  engine::TextBox box;
  box.showAll = 1;
  box.text = std::string(1500, 'a');
  box.Render(0, 0.0, 1.0, 1.0);
  EXPECT_EQ(box.shownChars, 1000000.0);
  EXPECT_TRUE(box.AllRevealed());
  box.showAll = 0;
  box.text = std::string(1501, 'a');
  box.Render(0, 0.0, 1.0, 1.0);
  EXPECT_EQ(box.shownChars, 0.0);
  EXPECT_EQ(box.previousShownChars, 0.0);
  EXPECT_FALSE(box.AllRevealed());
}

// The reveal count stops at fifty million however fast the text runs or how large the frame step.
TEST_F(TextBoxTest, RevealStopsAtFiftyMillionCharacters) {
  struct Case {
    double speed;
    int32_t step, frames;
    double expected;
  };
  const Case cases[] = {
      {1.0e9, 1, 1, 1.0e9 / 30.0},  // one frame below the cap
      {1.0e9, 1, 2, 50000000.0},
      {1.0e9, 3, 7, 50000000.0},
      {240.0, 7, 3, 240.0 * 7 * 3 / 30.0},
  };
  for (const Case& c : cases) {
    engine::TextBox box;
    box.textSpeed = c.speed;
    for (int i = 0; i < c.frames; ++i) box.AdvanceReveal(c.step);
    EXPECT_DOUBLE_EQ(box.shownChars, c.expected) << c.speed << " x" << c.step << " for " << c.frames;
  }
}

TEST_F(TextBoxTest, FirstSpeedCodeLimitsTheStartingSpeed) {
  engine::TextBox box;
  box.text = "abc" + Coded("\\sp[5]") + "def";
  box.Render(0, 0.0, 1.0, 1.0);
  EXPECT_EQ(box.textSpeed, 120.0);
  // A starting speed below 1 is raised to 1.
  engine::TextBox slow;
  slow.textSpeed = 0.25;
  slow.text = box.text;
  slow.Render(0, 0.0, 1.0, 1.0);
  EXPECT_EQ(slow.textSpeed, 1.0);
  // The drawing pass takes the code's speed once it reaches it.
  box.shownChars = 100;
  box.Render(1, 0.0, 1.0, 1.0);
  EXPECT_EQ(box.textSpeed, 5.0);
}

TEST_F(TextBoxTest, PausesKeyWaitsAndInstantRuns) {
  engine::TextBox box;
  box.text = Coded("ab\\.cd");
  box.Render(0, 0.0, 1.0, 1.0);
  box.shownChars = 100;
  Draw(box);
  EXPECT_EQ(Drawn().size(), 2u);
  EXPECT_EQ(box.pauseFrames, 16);
  for (int i = 0; i < 16; ++i) box.AdvanceReveal(1);
  EXPECT_EQ(box.shownChars, 100.0);
  Draw(box);
  EXPECT_EQ(Drawn().size(), 4u);

  engine::TextBox wait;
  wait.text = Coded("ab\\!cd");
  wait.shownChars = 0;
  wait.Render(0, 0.0, 1.0, 1.0);
  wait.shownChars = 100;
  Draw(wait);
  EXPECT_EQ(wait.waitingForKey, 1);
  EXPECT_EQ(Drawn().size(), 2u);
  wait.waitingForKey = 0;
  Draw(wait);
  EXPECT_EQ(Drawn().size(), 4u);

  engine::TextBox choice;
  choice.choiceLayout = 1;
  choice.choiceCount = 1;
  choice.text = Coded("ab\\!cd");
  choice.showAll = 1;
  Draw(choice);
  EXPECT_EQ(choice.waitingForKey, 0);
  EXPECT_EQ(Drawn().size(), 4u);

  // Everything between "\>" and "\<" is revealed with the character before it; the end code
  // counts as revealed with the run, so one more character follows.
  engine::TextBox instant;
  instant.text = Coded("a\\>bcdefghijk\\<lm");
  instant.Render(0, 0.0, 1.0, 1.0);
  instant.shownChars = 2;
  Draw(instant);
  EXPECT_EQ(Drawn().size(), 12u);
  EXPECT_EQ(Drawn().back(), "110,0 l");
}

TEST_F(TextBoxTest, CentredAndRightLinesAlignAgainstTheLastMeasure) {
  engine::TextBox box;
  box.text = Coded("<C>ab\nabcd\n<R>a");
  box.showAll = 1;
  Draw(box);
  // Before any measuring pass there is no offset.
  EXPECT_EQ(Drawn().front(), "0,0 a");
  box.Render(0, 0.0, 1.0, 1.0);
  EXPECT_EQ(box.maxRawLineWidth, 40);
  Draw(box);
  // Line spacing 6 of "Game.dat" at tile size 32 follows each line of 20.
  const std::vector<std::string> expected = {"10,0 a", "20,0 b", "0,26 a", "10,26 b", "20,26 c", "30,26 d",
                                             "30,52 a"};
  EXPECT_EQ(Drawn(), expected);
}

TEST_F(TextBoxTest, SizeCodeRaisesTheLineAndKeepsEarlierCharacters) {
  engine::TextBox box;
  box.text = Coded("ab\\f[40]cd\nx");
  box.showAll = 1;
  int32_t width = 0;
  int32_t height = 0;
  box.Measure(width, height);
  EXPECT_EQ(box.lineHeights[0], 40);
  EXPECT_EQ(width, 10 + 10 + 20 + 20);
  Draw(box);
  // The characters before the code keep their place; the next line starts below the tall ones.
  const std::vector<std::string> expected = {"0,0 a", "10,0 b", "20,0 c", "40,0 d", "0,46 x"};
  EXPECT_EQ(Drawn(), expected);
  EXPECT_EQ(height, 46 + 40);
}

TEST_F(TextBoxTest, EmptyLineAddsFontSizeAndSpacing) {
  engine::TextBox box;
  box.text = "a\n\nb";
  box.showAll = 1;
  box.Render(0, 0.0, 1.0, 1.0);
  Draw(box);
  // Line spacing 6 of "Game.dat" at tile size 32: 20 + 6 per line.
  const std::vector<std::string> expected = {"0,0 a", "0,52 b"};
  EXPECT_EQ(Drawn(), expected);
}

// Line feeds by layout: in a message an empty line is as high as the font and is followed by the
// line spacing; in a choice layout a line without characters (a hidden choice) takes no room and
// no spacing, so the next choice stands right below the last one shown; a carriage return before
// a line feed is neither drawn nor advanced over. Size 20, "Game.dat" tile size 32.
TEST_F(TextBoxTest, LineFeedsByLayoutAndCarriageReturnsThatTakeNoRoom) {
  engine::BasicData& data = engine::GetBasicData();
  const ScreenScope screen(data.numbers[16], data.numbers[17], 32, data.numbers[15], 1);
  data.options[12] = static_cast<uint8_t>(data.options[11] + 3);  // the choices spaced apart from the message
  const int32_t message_spacing = data.options[11];
  const int32_t choice_spacing = data.options[12];
  struct Case {
    const char* name;
    uint8_t choiceLayout;
    std::string text;
    std::vector<std::string> drawn;
  };
  const auto at = [](int32_t y, const char* c) { return "0," + std::to_string(y) + " " + c; };
  const Case cases[] = {
      {"message, empty line", 0, "a\n\nb", {at(0, "a"), at(2 * (20 + message_spacing), "b")}},
      {"choice, hidden line", 1, "a\n\nc", {at(0, "a"), at(20 + choice_spacing, "c")}},
      {"message, carriage return", 0, "a\r\nb", {at(0, "a"), at(20 + message_spacing, "b")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::TextBox box;
    box.choiceLayout = c.choiceLayout;
    box.choiceCount = 3;
    box.text = c.text;
    box.showAll = 1;
    box.Render(0, 0.0, 1.0, 1.0);
    Draw(box);
    EXPECT_EQ(Drawn(), c.drawn);
    EXPECT_EQ(box.penX, 10);
  }
}

// The spacing between lines scales with the tile size up to 32 and no further: "Game.dat"
// spacing 6 or "\space[9]" gives g x t / 32 (default) or 9 x t / 32 (coded), truncated, with t
// the tile size held at 32.
TEST_F(TextBoxTest, LineSpacingScalesWithTheTileSizeUpToThirtyTwo) {
  const struct {
    int tile;
    int game_spacing_y, coded_spacing_y;  // y of the second line: 20 + spacing
  } cases[] = {{16, 23, 24}, {17, 23, 24}, {32, 26, 29}, {40, 26, 29}, {48, 26, 29},
               // A tile byte above 127 reads as negative (136 as -120): 6 x -120 / 32 = -22 and
               // 9 x -120 / 32 = -33, truncated toward zero.
               {136, -2, -13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tile);
    engine::BasicData& data = engine::GetBasicData();
    const engine::BasicData saved = data;
    data.options[0] = static_cast<uint8_t>(c.tile);
    for (const bool coded : {false, true}) {
      engine::TextBox box;
      box.text = coded ? Coded("\\space[9]a\nb") : std::string("a\nb");
      box.showAll = 1;
      box.Render(0, 0.0, 1.0, 1.0);
      Draw(box);
      const std::vector<std::string> expected = {"0,0 a", "0," + std::to_string(coded ? c.coded_spacing_y : c.game_spacing_y) + " b"};
      EXPECT_EQ(Drawn(), expected) << coded;
    }
    data = saved;
  }
}

TEST_F(TextBoxTest, LetterSpacingAtScaleOneAndTwo) {
  for (int scale : {1, 2}) {
    engine::GetShellGlobals().window_scale = scale;
    engine::TextBox box;
    box.text = Coded("ab\\-[4]cd");
    box.showAll = 1;
    Draw(box);
    // Pixel size = scale x 20; "b" advances by half of it; "c" is narrowed by 4 x scale.
    const int step = 10 * scale;
    const std::vector<std::string> expected = {"0,0 a", std::to_string(step) + ",0 b",
                                               std::to_string(2 * step) + ",0 c",
                                               std::to_string(3 * step - 4 * scale) + ",0 d"};
    EXPECT_EQ(Drawn(), expected) << "scale " << scale;
  }
}

TEST_F(TextBoxTest, FontSlotBytesAndCharacterSpacingByte) {
  engine::GetFontCache().faces = {"F0", "F1", "F2", "F3"};
  struct Case {
    std::string text;
    const char* face;
  };
  const Case cases[] = {
      {B({1, 4, 17, 23, 1}) + "a", "F3"},   // slot 9 as stored: 3
      {B({1, 4, 17, 200, 1}) + "a", "F0"},  // above 127: 0
      // The byte is read as signed before the digit base comes off: 127 is slot 113, so 3;
      // 128 and 141 (typed slots 114 and 127) are below zero, so 0.
      {B({1, 4, 17, 127, 1}) + "a", "F3"},
      {B({1, 4, 17, 128, 1}) + "a", "F0"},
      {B({1, 4, 17, 141, 1}) + "a", "F0"},
      {Coded("\\font[127]") + "a", "F0"},
      {Coded("\\font[-13]") + "a", "F0"},
      {Coded("\\font[2]") + "a", "F2"},
  };
  for (const Case& c : cases) {
    engine::GetFontCache().Clear();
    engine::TextBox box;
    box.text = c.text;
    box.showAll = 1;
    Draw(box);
    const std::vector<std::string> fonts = Calls("font ");
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(fonts.back().substr(fonts.back().rfind(' ') + 1), c.face);
  }
  // A spacing byte of 2 narrows two-byte characters by 2 and one-byte ones by 1.
  engine::GetBasicData().options[10] = 2;
  engine::TextBox box;
  box.text = "aあb";
  box.showAll = 1;
  Draw(box);
  const std::vector<std::string> expected = {"0,0 a", "9,0 あ", "27,0 b"};
  EXPECT_EQ(Drawn(), expected);
  engine::GetBasicData().options[10] = 0;
}

TEST_F(TextBoxTest, RubyIsCentredWhenWideAndSpreadWhenNarrow) {
  engine::GetSystemValueSources().ruby_font_size = 10;
  struct Case {
    std::string typed;
    std::vector<std::string> drawn;
  };
  const Case cases[] = {
      // Base 40 wide, ruby "かんじ" 30 wide: one character in each third of the base.
      {"\\r[漢字,かんじ]x", {"0,0 漢", "20,0 字", "1,-10 か", "14,-10 ん", "27,-10 じ", "40,0 x"}},
      // Base 10 wide, ruby 40 wide: one string centred over the base.
      {"\\r[a,abcdefgh]", {"0,0 a", "-15,-10 abcdefgh"}},
  };
  for (const Case& c : cases) {
    engine::TextBox box;
    box.text = Coded("\\f[20]") + Coded(c.typed);
    box.showAll = 1;
    box.Render(0, 0.0, 1.0, 1.0);
    Draw(box);
    EXPECT_EQ(Drawn(), c.drawn) << c.typed;
  }
  // The ruby is drawn in colour 13; the text after it keeps its own colour.
  engine::TextBox box;
  box.palette.assign(14, 0);
  box.palette[13] = 0xABCDEF;
  box.palette[0] = 0x111111;
  box.paletteStale = 0;
  box.text = Coded("\\r[a,b]c");
  box.showAll = 1;
  Draw(box);
  const std::vector<std::string> texts = Calls("text ");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[1].find(std::to_string(0xABCDEF) + ","), std::string::npos);
  EXPECT_NE(texts[2].find(std::to_string(0x111111) + ","), std::string::npos);
}

// A ruby's reading counts as revealed together with its base: once the reveal reaches the ","
// the reading is drawn and the revealed count jumps over it (to the "]" less the base bytes),
// while the text behind it still waits for the reveal (editor version 230).
TEST_F(TextBoxTest, ARubysReadingIsRevealedWithItsBase) {
  const int16_t version = engine::GetBasicData().numbers[15];
  SetVersion(230);
  engine::GetSystemValueSources().ruby_font_size = 10;
  const struct {
    double shown;
    double shown_after;
    std::vector<std::string> drawn;
  } cases[] = {
      // The sequence is 3 code bytes; "ab," are bytes 3 to 5, "xy]" 6 to 8, "c" byte 9. The
      // reading's characters (5 wide) stand centred in the two halves of the 20-wide base.
      {2.0, 2.0, {"0,0 a", "10,0 b"}},                   // the "," not reached: no reading
      {3.0, 6.0, {"0,0 a", "10,0 b", "2,-10 x", "12,-10 y"}},  // reading drawn, count jumps
      {7.0, 7.0, {"0,0 a", "10,0 b", "2,-10 x", "12,-10 y", "20,0 c"}},
  };
  for (const auto& c : cases) {
    engine::TextBox box;
    box.text = Coded("\\r[ab,xy]c");
    box.Render(0, 0.0, 1.0, 1.0);
    box.shownChars = c.shown;
    Draw(box);
    EXPECT_EQ(Drawn(), c.drawn) << c.shown;
    EXPECT_EQ(box.shownChars, c.shown_after) << c.shown;
  }
  SetVersion(version);
}

TEST_F(TextBoxTest, IconsAdvanceRaiseTheLineAndSkipMissingNumbers) {
  engine::FontCache& fonts = engine::GetFontCache();
  fonts.iconHandles = {0, 0, 0, 0, 0, 77};
  fonts.iconWidths[5] = 24;
  fonts.iconHeights[5] = 24;
  struct Case {
    std::string typed;
    int penX;
    std::vector<std::string> stretches;
    int scale = 1, offsetY = 0;
  };
  // At screen scale 2 the icon is drawn twice as large (4 x 24 / 2 wide, and (4 - 2) x 24 / 2
  // below the line's bottom); the box's icon offset moves it down; the letter spacing narrows
  // its advance by 2 x 4 / 2.
  const Case cases[] = {
      {"\\isize[50]\\i[5]a", 16, {"stretch 0,0,12,12,77,1"}},
      {"a\\i[5]", 28, {"stretch 4,0,28,24,77,1"}},
      {"\\i[4]\\i[6]\\i[12000]", 0, {}},
      {"\\i[5]", 48, {"stretch 0,0,48,48,77,1"}, 2},
      {"\\i[5]", 24, {"stretch 0,3,24,27,77,1"}, 1, 3},
      {"\\-[4]\\i[5]", 20, {"stretch 0,0,24,24,77,1"}},
  };
  engine::GetSystemState().base_font_size = 8;  // characters 4 wide
  for (const Case& c : cases) {
    engine::GetShellGlobals().window_scale = c.scale;
    engine::TextBox box;
    box.iconOffsetY = c.offsetY;
    box.text = Coded(c.typed);
    box.showAll = 1;
    Draw(box);
    EXPECT_EQ(Calls("stretch"), c.stretches) << c.typed;
    EXPECT_EQ(box.penX, c.penX) << c.typed;
  }
  engine::GetShellGlobals().window_scale = 1;
  // The nearest-point icon sets the filter and puts the default back (or keeps it).
  engine::GetTextDrawSettings().defaultFilterMode = 1;
  for (int keep : {0, 1}) {
    engine::TextBox box;
    box.keepPointFilter = keep;
    box.text = Coded("\\iS[5]");
    box.showAll = 1;
    Draw(box);
    const std::vector<std::string> expected = {"filtermode 0", keep == 1 ? "filtermode 0" : "filtermode 1"};
    EXPECT_EQ(Calls("filtermode"), expected);
  }
  engine::GetTextDrawSettings().defaultFilterMode = 0;
}

// A turned box turns its icons about the box's origin: the centre of the rectangle the icon
// would fill unturned is carried round by the angle, and the icon is drawn about its own centre,
// zoomed by the screen scale times the box's scale times the icon size. Worked by hand for a
// quarter turn (cos 0, sin 1: X = originX - v, Y = originY + u for the unturned centre u, v).
TEST_F(TextBoxTest, TurnedIconsStandAtTheirTurnedCentreZoomedByScaleAndIconSize) {
  engine::FontCache& fonts = engine::GetFontCache();
  fonts.iconHandles = {0, 0, 0, 0, 0, 77};
  fonts.iconWidths[5] = 25;
  fonts.iconHeights[5] = 15;
  struct Case {
    const char* name;
    int scale;
    double boxScale;
    int offsetY;
    const char* typed;
    const char* call;  // x, y, the graph's own centre, zoom, angle, graph, transparency
  };
  // Characters are half their font size wide (font size 8). Icon 25 x 15:
  // - scale 1, size 60: w 15, h 9, the line 9 high; centre (4 + 2 x 15 / 4, 0 + 2 x 9 / 4) =
  //   (11.5, 4.5): X 95.5, Y 61.5; zoom 0.6.
  // - scale 2, box scale 1.5, size 60: pen 8, centre (8 x 1.5 + 4 x 15 / 4 x 1.5, 4 x 9 / 4 x 1.5)
  //   = (34.5, 13.5): X 86.5, Y 84.5; zoom 2 x 1.5 x 0.6 = 1.8.
  // - scale 1, size 100, icon offset 3: the line 15 high; centre (4 + 12.5, 3 + 7.5) = (16.5,
  //   10.5): X 89.5, Y 66.5; zoom 1.
  const Case cases[] = {
      {"scale 1, icon size 60", 1, 1.0, 0, "a\\isize[60]\\i[5]", "rotgraph 95,61,_,_,0.6,1.571,77,1"},
      {"scale 2, box scale 1.5", 2, 1.5, 0, "a\\isize[60]\\i[5]", "rotgraph 86,84,_,_,1.8,1.571,77,1"},
      {"icon offset 3", 1, 1.0, 3, "a\\i[5]", "rotgraph 89,66,_,_,1,1.571,77,1"},
  };
  engine::GetSystemState().base_font_size = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenScope screen(640, 480, 32, 230, c.scale);
    engine::TextBox box;
    box.iconOffsetY = c.offsetY;
    box.originX = 100;
    box.originY = 50;
    box.text = Coded(c.typed);
    box.showAll = 1;
    graphics.calls.clear();
    box.Render(1, 3.14159265358979 / 2, c.boxScale, c.boxScale);
    std::vector<std::string> turned = Calls("rotgraph");
    ASSERT_EQ(turned.size(), 1u);
    // The graph's own centre comes from its size, which the graph functions of this fixture give.
    std::string& call = turned[0];
    const size_t y = call.find(',');
    const size_t cx = call.find(',', y + 1);
    const size_t cy = call.find(',', cx + 1);
    call.replace(cx + 1, call.find(',', cy + 1) - cx - 1, "_,_");
    EXPECT_EQ(call, c.call);
  }
}

// A character is as long as the media layer's character length for the font cache's format
// says from its first byte: a lead byte of a five-byte form takes the four bytes behind it into
// one character (drawn as one, advanced by its width, counted as two revealed
// bytes), as the expansion steps over it.
TEST_F(TextBoxTest, CharactersAreAsLongAsTheMediaLayerCountsThem) {
  engine::TextBox box;
  box.text = "a" + B({0xF8}) + "bcdef";
  box.Render(0, 0.0, 1.0, 1.0);
  box.shownChars = 4;
  Draw(box);
  // The recording font measures the one character byte by byte: 20 for its lead, 10 a letter.
  const std::vector<std::string> expected = {"0,0 a", "10,0 " + B({0xF8}) + "bcde", "70,0 f"};
  EXPECT_EQ(Drawn(), expected);
  EXPECT_EQ(box.codeBytes, 3);
}

// The layout's effect of every code, row by row: a typed text laid out as a window does
// (measured, then drawn whole unless the row reveals less) on a palette of five colours, with
// what the row's code changes in the drawn characters, their fonts and colours, the icons, or the
// text box's reveal state. Editor version 230, screen scale 1, size 20 (one-byte characters 10
// wide), no shadow unless a code turns it on.
TEST_F(TextBoxTest, EveryCodeHasTheLayoutEffectOfItsRow) {
  SetVersion(230);
  engine::FontCache& fonts = engine::GetFontCache();
  fonts.faces = {"F0", "F1", "F2", "F3"};
  fonts.slotCharSet = {7, 7, 7, 7};
  fonts.iconHandles = {0, 0, 0, 0, 0, 77};
  fonts.iconWidths[5] = 24;
  fonts.iconHeights[5] = 24;
  engine::GetSystemValueSources().ruby_font_size = 10;
  engine::GetSystemState().message_value_a = 90;
  const std::vector<uint32_t> palette = {0x100000, 0x200000, 0x300000, 0x400000, 0x500000};
  const engine::BasicData& data = engine::GetBasicData();
  const int32_t tile = std::min<int32_t>(static_cast<int8_t>(data.options[0]), 32);
  const int32_t spacing = data.options[11] * tile / 32;  // "Game.dat"'s message line spacing
  // A text line of the recording graphics: "text x,y c colour,edge font".
  const auto colour_of = [](const std::string& call) {
    const size_t colours = call.find(' ', call.find(' ', 5) + 1) + 1;
    return call.substr(colours, call.find(' ', colours) - colours);
  };
  const auto pair = [](uint32_t text, uint32_t edge) { return std::to_string(text) + "," + std::to_string(edge); };
  // The last font made in either pass: "font size,thickness,type,character set,edge,italic face".
  std::vector<std::string> fonts_made;
  const auto last_font = [&fonts_made] { return fonts_made.empty() ? std::string() : fonts_made.back(); };
  struct Row {
    const char* name;
    std::string typed;
    double shown;  // the reveal after measuring; negative: the whole text
    std::vector<std::string> drawn;
    std::function<void(const engine::TextBox&)> check;
  };
  const Row rows[] = {
      {"1 backslash", "a\\\\b", -1, {"0,0 a", "10,0 \\", "20,0 b"}, nullptr},
      {"2 colour, and the last entry past the palette", "\\c[2]a\\c[99]b", -1, {"0,0 a", "10,0 b"},
       [&](const engine::TextBox&) {
         const std::vector<std::string> texts = Calls("text ");
         ASSERT_EQ(texts.size(), 2u);
         EXPECT_EQ(colour_of(texts[0]), pair(palette[2], 0));
         EXPECT_EQ(colour_of(texts[1]), pair(palette[4], 0));
       }},
      {"3 font size", "a\\f[40]bc", -1, {"0,0 a", "10,0 b", "30,0 c"},
       [&](const engine::TextBox& box) {
         EXPECT_EQ(box.lineHeights[0], 40);
         EXPECT_EQ(last_font().rfind("font 40,", 0), 0u) << last_font();
       }},
      {"4 line height", "\\m[50]a\nb", -1, {"0,30 a", "0," + std::to_string(50 + spacing) + " b"}, nullptr},
      {"5 outline on: width 1, and a blank 2 wider", "\\Ea b", -1, {"0,0 a", "10,0 ", "22,0 b"},
       [&](const engine::TextBox&) { EXPECT_EQ(last_font(), "font 20,5,35,7,1,0 F0"); }},
      {"6 outline off", "\\E\\Na b", -1, {"0,0 a", "10,0 ", "20,0 b"},
       [&](const engine::TextBox&) { EXPECT_EQ(last_font(), "font 20,5,34,7,0,0 F0"); }},
      {"7 character spacing", "\\-[4]ab", -1, {"0,0 a", "6,0 b"}, nullptr},
      {"9 ruby", "\\r[a,b]c", -1, {"0,0 a", "2,-10 b", "10,0 c"}, nullptr},
      // The reading "c" (5 wide) centred over the base "ab": 10 + (20 - 5) / 2.
      {"9 ruby ending its line: the line measured to the base's end", "x\\r[ab,c]", -1,
       {"0,0 x", "10,0 a", "20,0 b", "17,-10 c"},
       [](const engine::TextBox& box) {
         ASSERT_EQ(box.lineWidths.size(), 1u);
         EXPECT_EQ(box.lineWidths[0], 30);
         EXPECT_EQ(box.maxRawLineWidth, 30);
       }},
      // Shown 1 and the ruby's 3 code bytes reach byte 4, where "b" starts: "b" waits.
      {"9 ruby held at the first base character not yet revealed", "\\r[ab,c]", 1, {"0,0 a"}, nullptr},
      {"9 ruby cut by the end of the text: its line recorded before the base", "\\r[ab", -1,
       {"0,0 a", "10,0 b"},
       [](const engine::TextBox& box) { EXPECT_EQ(box.lineHeights, std::vector<int32_t>{20}); }},
      {"32 and 11 instant run", "a\\>bc\\<de", 2, {"0,0 a", "10,0 b", "20,0 c", "30,0 d"}, nullptr},
      {"12 text speed", "\\sp[7]a", -1, {"0,0 a"}, [](const engine::TextBox& box) { EXPECT_EQ(box.textSpeed, 7.0); }},
      {"12 text speed 0: the default", "\\sp[0]a", -1, {"0,0 a"},
       [](const engine::TextBox& box) { EXPECT_EQ(box.textSpeed, 90.0); }},
      {"14 pause", "ab\\.cd", -1, {"0,0 a", "10,0 b"},
       [](const engine::TextBox& box) {
         EXPECT_EQ(box.pauseFrames, 16);
         EXPECT_EQ(box.pauseAt, 6);
       }},
      {"15 key wait", "ab\\!cd", -1, {"0,0 a", "10,0 b"},
       [](const engine::TextBox& box) { EXPECT_EQ(box.waitingForKey, 1); }},
      {"16 close request", "a\\^", -1, {"0,0 a"}, [](const engine::TextBox& box) { EXPECT_EQ(box.closeRequested, 1); }},
      {"17 font slot", "\\font[2]a", -1, {"0,0 a"},
       [&](const engine::TextBox&) { EXPECT_EQ(last_font(), "font 20,5,34,7,0,0 F2"); }},
      {"18 line spacing", "a\\space[10]\nb", -1, {"0,0 a", "0,30 b"}, nullptr},
      {"19 align left", "<C><L>a\nabc", -1, {"0,0 a", "0,26 a", "10,26 b", "20,26 c"}, nullptr},
      {"20 align centre", "<C>a\nabc", -1, {"10,0 a", "0,26 a", "10,26 b", "20,26 c"}, nullptr},
      {"21 align right", "<R>a\nabc", -1, {"20,0 a", "0,26 a", "10,26 b", "20,26 c"}, nullptr},
      {"22 icon on the line's bottom, the line raised", "a\\i[5]b", -1, {"0,0 a", "34,4 b"},
       [&](const engine::TextBox&) { EXPECT_EQ(Calls("stretch"), std::vector<std::string>{"stretch 10,0,34,24,77,1"}); }},
      // The icon's line is 24 wide, the widest 30: the icon starts (30 - 24) / 2 to the right.
      {"22 icon on a centred line", "<C>\\i[5]\nabc", -1,
       {"0," + std::to_string(24 + spacing) + " a", "10," + std::to_string(24 + spacing) + " b",
        "20," + std::to_string(24 + spacing) + " c"},
       [&](const engine::TextBox&) { EXPECT_EQ(Calls("stretch"), std::vector<std::string>{"stretch 3,0,27,24,77,1"}); }},
      {"31 sharp icon", "\\iS[5]", -1, {},
       [&](const engine::TextBox&) {
         EXPECT_EQ(Calls("stretch"), std::vector<std::string>{"stretch 0,0,24,24,77,1"});
         EXPECT_EQ(Calls("filtermode").size(), 2u);
       }},
      // No file "xy": nothing drawn. Its name and "]" count as revealed bytes, not code bytes: 4
      // shown and the 3 code bytes reach byte 7, the "]", so "b" (byte 8) waits.
      {"23 inline image: its name counts as revealed", "a\\img[xy]bc", 4, {"0,0 a"},
       [](const engine::TextBox& box) { EXPECT_EQ(box.codeBytes, 3); }},
      {"24 move right", "a\\mx[7]b", -1, {"0,0 a", "17,0 b"}, nullptr},
      {"25 move down", "a\\my[7]b", -1, {"0,0 a", "10,7 b"}, nullptr},
      {"27 anti-aliasing off", "\\A-a", -1, {"0,0 a"},
       [&](const engine::TextBox&) { EXPECT_EQ(last_font(), "font 20,5,0,7,0,0 F0"); }},
      {"26 anti-aliasing on", "\\A-\\A+a", -1, {"0,0 a"},
       [&](const engine::TextBox&) { EXPECT_EQ(last_font(), "font 20,5,34,7,0,0 F0"); }},
      {"29 pen x", "ab\\ax[3]c", -1, {"0,0 a", "10,0 b", "3,0 c"}, nullptr},
      {"30 pen y, the line's height starting again", "a\\ay[9]b", -1, {"0,0 a", "10,9 b"}, nullptr},
      {"33 outline colour", "\\cE[2]\\Ea", -1, {"0,0 a"},
       [&](const engine::TextBox&) { EXPECT_EQ(colour_of(Calls("text ")[0]), pair(palette[0], palette[2])); }},
      {"35 outline width", "\\wE[3]a", -1, {"0,0 a"},
       [&](const engine::TextBox&) { EXPECT_EQ(last_font(), "font 20,5,35,7,3,0 F0"); }},
      {"36 shadow colour, fill and outline", "\\sh+\\cS[3]a", -1, {"1,1 a", "0,0 a"},
       [&](const engine::TextBox&) {
         const std::vector<std::string> texts = Calls("text ");
         ASSERT_EQ(texts.size(), 2u);
         EXPECT_EQ(colour_of(texts[0]), pair(palette[3], palette[3]));
         EXPECT_EQ(colour_of(texts[1]), pair(palette[0], 0));
       }},
      {"37 icon size", "\\isize[50]\\i[5]a", -1, {"12,0 a"},
       [&](const engine::TextBox&) { EXPECT_EQ(Calls("stretch"), std::vector<std::string>{"stretch 0,0,12,12,77,1"}); }},
      {"38 line start x", "\\bx[12]a\nb", -1, {"0,0 a", "12,26 b"}, nullptr},
      {"39 font size step", "\\f+[4]ab", -1, {"0,0 a", "12,0 b"}, nullptr},
      {"40 shadow on", "\\sh+a", -1, {"1,1 a", "0,0 a"}, nullptr},
      {"41 shadow off", "\\sh+\\sh-a", -1, {"0,0 a"}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine::GetFontCache().Clear();
    engine::TextBox box;
    box.palette = palette;
    box.paletteStale = 0;
    box.text = Coded(row.typed);
    box.showAll = row.shown < 0 ? 1 : 0;
    graphics.calls.clear();
    box.Render(0, 0.0, 1.0, 1.0);
    fonts_made = Calls("font ");
    if (row.shown >= 0) box.shownChars = row.shown;
    Draw(box);
    for (const std::string& made : Calls("font ")) fonts_made.push_back(made);
    EXPECT_EQ(Drawn(), row.drawn);
    if (row.check) row.check(box);
  }
  SetVersion(10000);
}

// Typed outline codes are limited earlier, but a coded text made some other way may carry any
// width: the layout keeps it within the ten outline lists of the font cache.
TEST_F(TextBoxTest, CodedOutlineWidthsAboveNineUseTheWidestList) {
  const int32_t cases[][2] = {{0, 0}, {3, 3}, {9, 9}, {10, 9}, {13, 9}, {999, 9}};
  for (const auto& c : cases) {
    std::string text;
    engine::AppendNumberCode(text, engine::kCodeOutlineWidth, c[0], 2, true);
    text += "a";
    engine::GetFontCache().Clear();
    engine::TextBox box;
    box.text = text;
    box.showAll = 1;
    graphics.calls.clear();
    box.Render(0, 0.0, 1.0, 1.0);
    EXPECT_EQ(box.edgeWidth, c[1]) << c[0];
    const std::vector<std::string> made = Calls("font ");
    ASSERT_FALSE(made.empty()) << c[0];
    // "font size,thickness,type,character set,edge,italic face"
    const std::string& font = made.back();
    const size_t edge = font.rfind(',');
    EXPECT_EQ(font.substr(font.rfind(',', edge - 1) + 1, edge - font.rfind(',', edge - 1) - 1), std::to_string(c[1]))
        << font;
  }
}

// A new text box makes anti-aliased text (type 0x22) of thickness 5 the media layer's default;
// its first pass builds the palette and cuts or grows the first four font lists (slot 0, outline
// widths 0 and 1, both qualities) to 80 entries, leaving the others alone.
TEST_F(TextBoxTest, ANewTextBoxSetsTheDefaultFontAndItsPaletteTrimsTheFirstFontLists) {
  graphics.calls.clear();
  engine::TextBox box;
  EXPECT_EQ(Calls("fonttype"), std::vector<std::string>{"fonttype 34"});
  EXPECT_EQ(Calls("thickness"), std::vector<std::string>{"thickness 5"});
  engine::FontCache& fonts = engine::GetFontCache();
  fonts.List(0, 0, 0)[100] = 7;
  fonts.List(0, 1, 1).resize(20);
  box.text = "a";
  box.Render(0, 0.0, 1.0, 1.0);
  for (int edge : {0, 1}) {
    for (int quality : {0, 1}) EXPECT_EQ(fonts.List(0, edge, quality).size(), 80u) << edge << "," << quality;
  }
  EXPECT_EQ(fonts.List(0, 2, 0).size(), 500u);
  EXPECT_EQ(fonts.List(1, 0, 0).size(), 500u);
  EXPECT_EQ(box.paletteStale, 0);
  // Only while the owner asks for it again.
  fonts.List(0, 0, 0).resize(300);
  box.Render(0, 0.0, 1.0, 1.0);
  EXPECT_EQ(fonts.List(0, 0, 0).size(), 300u);
}

// A character is laid out wherever it lies, but drawn only when its place is on the screen:
// y above -(size x yScale + 2 x tile size) x scale and below the screen's height, x likewise
// against the width, each bound excluded (size 20, tile 32).
TEST_F(TextBoxTest, CharactersOffTheScreenAreLaidOutButNotDrawn) {
  const struct {
    int scale;
    float x, y;
    bool drawn;
  } cases[] = {{1, 0, 0, true},      {1, 0, -83, true},  {1, 0, -84, false}, {1, 0, 479, true},
               {1, 0, 480, false},   {1, -83, 0, true},  {1, -84, 0, false}, {1, 639, 0, true},
               {1, 640, 0, false},   {2, 0, -167, true}, {2, 0, -168, false}, {2, 0, 959, true},
               {2, 0, 960, false},   {2, 1279, 0, true}, {2, 1280, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale) + ": " + std::to_string(c.x) + "," + std::to_string(c.y));
    const ScreenScope screen(640, 480, 32, 300, c.scale);
    engine::TextBox box;
    box.text = "a";
    box.showAll = 1;
    box.originX = c.x;
    box.originY = c.y;
    Draw(box);
    EXPECT_EQ(Drawn().size(), c.drawn ? 1u : 0u);
    EXPECT_EQ(box.penX, 10 * c.scale);
  }
}

// A scaled draw that fails is reported ("Can't Draw Message." with the text and the character),
// and so is a character whose font cannot be drawn from its glyph cache in hardware drawing (with
// the character and the size); the pass goes on with the next character. A rotation turns the
// places about the box's origin from editor version 230 on, and is ignored before it.
TEST_F(TextBoxTest, DrawingFailuresAreReportedAndRotationsNeedVersion230) {
  // Before the game scene runs, a report goes to the standard error stream as its three lines.
  ASSERT_LE(engine::GetSceneState().scene_index, 0);
  engine::TextBox box;
  box.text = "ab";
  box.showAll = 1;
  graphics.scaled_text_result = -1;
  graphics.calls.clear();
  testing::internal::CaptureStderr();
  box.Render(1, 0.0, 2.0, 1.0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't Draw Message.\nab\na\nCan't Draw Message.\nab\nb\n");
  EXPECT_EQ(Calls("scaled").size(), 2u);
  graphics.scaled_text_result = 0;
  // A font handle that is no longer valid, in hardware drawing: reported, not drawn.
  graphics.font_sizes.clear();
  testing::internal::CaptureStderr();
  Draw(box);
  const std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Drawn().empty());
  const std::string format = MessageCatalog::TextUtf8(
      "次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d");
  // The catalogue's text of the current language, filled as printf fills it.
  const auto filled = [&format](const char* character, int size = 20) {
    char text[256];
    std::snprintf(text, sizeof text, format.c_str(), character, size);
    return std::string(text) + "\n\n\n";
  };
  EXPECT_EQ(reported, filled("a") + filled("b"));
  // At double scale the font has twice the pixels; the report still names the text's font size.
  engine::GetShellGlobals().window_scale = 2;
  engine::GetFontCache().Clear();
  graphics.calls.clear();
  box.Render(0, 0.0, 1.0, 1.0);
  EXPECT_EQ(box.metricDivisor, 4);
  const std::string pixels = "font " + std::to_string(2 * box.fontSize) + ",";
  EXPECT_EQ(Calls("font ").empty() ? std::string() : Calls("font ").back().substr(0, pixels.size()), pixels);
  graphics.font_sizes.clear();
  testing::internal::CaptureStderr();
  Draw(box);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), filled("a", box.fontSize) + filled("b", box.fontSize));
  engine::GetShellGlobals().window_scale = 1;
  // In software drawing the glyph cache is not asked.
  engine::GetTextDrawSettings().softwareDrawing = true;
  testing::internal::CaptureStderr();
  Draw(box);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  engine::GetTextDrawSettings().softwareDrawing = false;
  // A valid font whose glyph cache is not a texture: in hardware drawing reported and not
  // drawn; in software drawing drawn.
  engine::GetFontCache().Clear();
  box.Render(0, 0.0, 1.0, 1.0);
  graphics.fonts_cached_in_memory = true;
  testing::internal::CaptureStderr();
  Draw(box);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), filled("a") + filled("b"));
  EXPECT_TRUE(Drawn().empty());
  engine::GetTextDrawSettings().softwareDrawing = true;
  testing::internal::CaptureStderr();
  Draw(box);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"0,0 a", "10,0 b"}));
  engine::GetTextDrawSettings().softwareDrawing = false;
  graphics.fonts_cached_in_memory = false;
  engine::GetFontCache().Clear();
  // A quarter turn: the second character, 10 to the right of the origin, stands 10 below it.
  for (const int version : {229, 230}) {
    SCOPED_TRACE(version);
    const ScreenScope screen(640, 480, 32, version, 1);
    engine::TextBox turned;
    turned.text = "ab";
    turned.showAll = 1;
    turned.originX = 100;
    turned.originY = 50;
    graphics.calls.clear();
    turned.Render(1, version >= 230 ? 3.14159265358979 / 2 : 3.14159265358979 / 2, 1.0, 1.0);
    if (version >= 230) {
      const std::vector<std::string> rotated = Calls("rotated");
      ASSERT_EQ(rotated.size(), 2u);
      EXPECT_EQ(rotated[0].substr(0, rotated[0].find(' ', 8)), "rotated 100,50");
      EXPECT_EQ(rotated[1].substr(0, rotated[1].find(' ', 8)), "rotated 100,60");
    } else {
      EXPECT_TRUE(Calls("rotated").empty());
      EXPECT_EQ(Drawn(), (std::vector<std::string>{"100,50 a", "110,50 b"}));
    }
  }
}

// The branches of older editor versions, row by row: before 203 a line break moves down only
// once an item was laid out (position codes count as items) and a line without characters
// keeps a height of 0; before 220 "\ay" keeps the line's height; before 203 a smaller font sits
// on its line by a factor of 2 at any scale; before 230 the ruby's base is read whole whatever
// the reveal, and its bytes leave the count of code bytes; and an advance below 0 inside a
// ruby's base leaves the pen where it was.
TEST_F(TextBoxTest, OlderEditorVersionsLayOutByTheirRules) {
  engine::GetSystemValueSources().ruby_font_size = 10;
  struct Row {
    const char* name;
    int version, scale;
    const char* typed;
    double shown;  // negative: the whole text
    std::vector<std::string> drawn;
  };
  const Row rows[] = {
      {"202: a break before any item stays put", 202, 1, "\nA", -1, {"0,0 A"}},
      {"203: a break moves down by the size", 203, 1, "\nA", -1, {"0,20 A"}},
      {"202: a position code counts as an item", 202, 1, "\\m[30]\\mx[0]\nA", -1, {"0,36 A"}},
      {"202: a line height alone is no item", 202, 1, "\\m[30]\nA", -1, {"0,0 A"}},
      {"219: \\ay keeps the line's height", 219, 1, "\\f[40]a\\ay[50]\\f[20]b", -1, {"0,0 a", "20,70 b"}},
      {"220: \\ay starts the line's height again", 220, 1, "\\f[40]a\\ay[50]\\f[20]b", -1, {"0,0 a", "20,50 b"}},
      {"202 at scale 2: a factor of 2", 202, 2, "\\f[40]a\\f[20]b", -1, {"0,0 a", "40,20 b"}},
      {"203 at scale 2: twice the scale", 203, 2, "\\f[40]a\\f[20]b", -1, {"0,0 a", "40,40 b"}},
      {"229: the base read whole", 229, 1, "\\r[ab,c]de", 1, {"0,0 a", "10,0 b", "7,-10 c"}},
      {"230: the base stops at the reveal", 230, 1, "\\r[ab,c]de", 1, {"0,0 a"}},
      {"229: the base's bytes leave the code bytes", 229, 1, "\\r[ab,c]de", 6, {"0,0 a", "10,0 b", "7,-10 c"}},
      {"230: the base's bytes stay code bytes", 230, 1, "\\r[ab,c]de", 6, {"0,0 a", "10,0 b", "7,-10 c", "20,0 d"}},
      {"an advance below 0 in a base", 230, 1, "\\-[100]\\r[ab,c]", -1, {"0,0 a", "0,0 b", "-2,-10 c"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ScreenScope screen(640, 480, 32, row.version, row.scale);
    engine::TextBox box;
    box.text = Coded(row.typed);
    box.showAll = row.shown < 0 ? 1 : 0;
    box.Render(0, 0.0, 1.0, 1.0);
    if (row.shown >= 0) box.shownChars = row.shown;
    Draw(box);
    EXPECT_EQ(Drawn(), row.drawn);
  }
}

// At double text scale ("Game.dat" font option 2) fonts are made at half the pixel size and
// drawn scaled twice as large: the pen moves in those half-size pixels, the scales of the pass
// double, lines measure in game units as before, and an icon is advanced by twice its width and
// drawn twice its size on the line's bottom.
TEST_F(TextBoxTest, DoubleTextScaleDrawsHalfSizeFontsTwiceAsLarge) {
  engine::FontCache& fonts = engine::GetFontCache();
  fonts.textScale = 200;
  fonts.iconHandles = {0, 0, 0, 0, 0, 77};
  fonts.iconWidths[5] = 24;
  fonts.iconHeights[5] = 24;
  const ScreenScope screen(640, 480, 32, 300, 1);
  engine::TextBox box;
  box.text = Coded("ab\\i[5]c");
  box.showAll = 1;
  int32_t width = 0;
  int32_t height = 0;
  box.Measure(width, height);
  EXPECT_EQ(box.metricDivisor, 1);
  EXPECT_EQ(width, (5 + 5 + 24 + 5) * 2);
  graphics.calls.clear();
  box.Render(1, 0.0, 1.0, 1.0);
  std::vector<std::string> scaled;
  for (const std::string& call : Calls("scaled")) scaled.push_back(call.substr(0, call.find(' ', call.find(' ', 7) + 1) + 2));
  EXPECT_EQ(scaled, (std::vector<std::string>{"scaled 0,0 2.000000,2.000000 a", "scaled 10,0 2.000000,2.000000 b",
                                              "scaled 68,4 2.000000,2.000000 c"}));
  EXPECT_EQ(Calls("stretch"), std::vector<std::string>{"stretch 20,-24,68,24,77,1"});
  const std::vector<std::string> made = Calls("font ");
  for (const std::string& font : made) EXPECT_EQ(font.rfind("font 10,", 0), 0u) << font;
  fonts.textScale = 100;
}

TEST_F(TextBoxTest, HostileTextsEndAtTheCut) {
  const std::string cases[] = {
      "ab" + B({1}),
      "ab" + B({1, 5}),
      "ab" + B({1, 6, 2, 14}),
      "ab" + B({1, 0, 3}),
      "ab" + B({1, 1, 3, 14}),
      "ab" + B({0xE3, 0x81}),
      "ab" + B({1, 2, 9}) + "x",
      "ab" + B({1, 2, 9}) + "x,",
      "ab" + B({1, 2, 0x17}) + "no_end",
      "ab" + B({1, 3, 3, 20}) + "c",
      "ab" + B({1, 2, 9}) + "x,]",  // a ruby without reading: nothing to spread
  };
  for (const std::string& text : cases) {
    engine::TextBox box;
    box.text = text;
    box.showAll = 1;
    int32_t width = 0;
    int32_t height = 0;
    box.Measure(width, height);
    Draw(box);
    const std::vector<std::string> drawn = Drawn();
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], "0,0 a");
    EXPECT_EQ(drawn[1], "10,0 b");
  }
}

// Sizes no typed text gives, from a game's system values or a text kept in a save: a ruby size
// of 2^31 - 1 asks the font cache for its largest font (1,024) and stands the reading 2^31 - 1
// pixels above its line, where a text of that size would still reach the screen (drawn there,
// the place held at the least int: "b" is 512 wide, centred over the 10 of "a"); an icon size of the largest three digits on icons of 10,000 pixels moves the pen
// some 10^8 pixels an icon. The layout keeps every measure within its range: a longer line
// measures no narrower and more lines measure no lower, the pens run to the end of the range
// and stay there, and nothing off the range is drawn.
TEST_F(TextBoxTest, HostileSizesKeepTheMeasuresWithinTheirRange) {
  engine::GetSystemValueSources().ruby_font_size = std::numeric_limits<int32_t>::max();
  {
    engine::TextBox box;
    box.text = Coded("\\r[a,b]");
    box.showAll = 1;
    Draw(box);
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"0,0 a", "-251,-2147483648 b"}));
    const std::vector<std::string> fonts = Calls("font ");
    EXPECT_TRUE(std::any_of(fonts.begin(), fonts.end(), [](const std::string& call) {
      return call.rfind("font 1024,", 0) == 0;
    })) << "the reading's font is the largest the cache makes";
  }
  engine::GetSystemValueSources().ruby_font_size = 10;
  engine::FontCache& fonts = engine::GetFontCache();
  fonts.iconHandles = {0, 0, 0, 0, 0, 77};
  fonts.iconWidths[5] = 10000;
  fonts.iconHeights[5] = 10000;
  const std::string icon_size = B({1, 5, engine::kCodeIconSize, 0xFF, 0xFF, 0xFF});
  const std::string icon = B({1, 5, engine::kCodeIcon, 14, 14, 19});
  for (const bool lines : {false, true}) {
    int32_t last_width = 0;
    int32_t last_height = 0;
    std::string text = icon_size;
    for (int k = 1; k <= 41; ++k) {
      text += icon + (lines ? "\n" : "");
      engine::TextBox box;
      box.text = text + "a";
      box.showAll = 1;
      int32_t width = 0;
      int32_t height = 0;
      box.Measure(width, height);
      EXPECT_GE(width, last_width) << k << (lines ? " lines" : " icons");
      EXPECT_GE(height, last_height) << k << (lines ? " lines" : " icons");
      EXPECT_GE(box.penX, 0) << k;
      EXPECT_GE(box.penY, 0) << k;
      last_width = width;
      last_height = height;
      Draw(box);
      for (const std::string& call : Calls("stretch ")) EXPECT_EQ(call.find('-'), std::string::npos) << call;
    }
    EXPECT_EQ(lines ? last_height : last_width, std::numeric_limits<int32_t>::max());
  }
}

TEST_F(TextBoxTest, ChoiceLayoutFitsLineHeightsToTheCount) {
  engine::TextBox box;
  box.choiceLayout = 1;
  box.choiceCount = 3;
  box.text = "a\n\nc\nd\n";
  box.Render(0, 0.0, 1.0, 1.0);
  const std::vector<int32_t> expected = {20, 0, 20};
  EXPECT_EQ(box.lineHeights, expected);
}

}  // namespace text_box_test
