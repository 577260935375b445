// A message box drawn frame after frame as its owner draws it: a drawing pass goes on from the
// pass the last frame kept, and must draw and leave exactly what a pass laying the text out from
// its first byte does, while laying out only the newly revealed characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/engine_services.h"
#include "engine/events/system_values.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/text_box.h"
#include "engine/text_sound/text_codes.h"
#include "engine/text_sound/text_expansion.h"
#include "tests/engine/text_sound/text_test_helpers.h"
#include "tests/support/recording_graphics.h"

namespace text_box_frames_test {

using text_sound_test::ScreenScope;

// Every field a pass sets or reads back, exactly (counts in hexadecimal floating point).
std::string StateOf(const engine::TextBox& box) {
  std::ostringstream out;
  out << std::hexfloat << "read " << box.readPos << " pen " << box.penX << ',' << box.penY << " line "
      << box.lineIndex << " code " << box.codeBytes << " colour " << box.colorIndex << " size " << box.fontSize
      << " slot " << box.fontSlot << " edge " << box.edgeWidth << ',' << box.edgeColorIndex << " shadow "
      << box.shadowColorIndex << " divisor " << box.metricDivisor << " shown " << box.shownChars << " speed "
      << box.textSpeed << " pause " << box.pauseAt << ',' << box.pauseFrames << " key " << box.keyWaitAt << ','
      << int{box.waitingForKey} << " close " << int{box.closeRequested} << " raw";
  for (int32_t w : box.lineRawWidths) out << ' ' << w;
  out << " heights";
  for (int32_t h : box.lineHeights) out << ' ' << h;
  return out.str();
}

// Text boxes on the recording graphics at 640 x 480, editor version 230: fonts advance by half
// their size for one-byte characters and by their size for longer ones; icon 5 is 24 x 24.
class TextBoxFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::GetFontCache() = engine::FontCache();
    engine::FontCache& fonts = engine::GetFontCache();
    fonts.defaultQuality = 1;
    fonts.iconHandles = {0, 0, 0, 0, 0, 77};
    fonts.iconWidths[5] = 24;
    fonts.iconHeights[5] = 24;
    engine::GetSystemValueSources().text_shadow = 0;
    engine::GetSystemValueSources().ruby_font_size = 10;
    engine::GetSystemState().base_font_size = 20;
  }
  void TearDown() override { engine::GetFontCache() = engine::FontCache(); }

  static std::string Coded(std::string_view typed) {
    return engine::ExpandTextCodes(typed, engine::TextExpansionSettings{});
  }
  // A measured box of the text, shown from its first character at `speed` characters a second.
  static engine::TextBox Box(const std::string& coded, double speed) {
    engine::TextBox box;
    box.text = coded;
    box.palette = {0xFFFFFF, 0x00FF00, 0xFF0000};
    box.paletteStale = 0;
    box.originX = 16;
    box.originY = 32;
    box.Render(0, 0.0, 1.0, 1.0);
    box.textSpeed = speed;
    return box;
  }
  // The calls one drawing pass makes.
  std::vector<std::string> Drawing(engine::TextBox& box, double angle = 0.0, double xScale = 1.0,
                                   double yScale = 1.0) {
    graphics.calls.clear();
    box.Render(1, angle, xScale, yScale);
    return graphics.calls;
  }
  // A drawing pass of `mended` against one of `full` laid out from its first byte: the same
  // calls and the same state left.
  void FrameAsAFullPass(engine::TextBox& mended, engine::TextBox& full, double angle = 0.0) {
    const std::vector<std::string> drawn = Drawing(mended, angle);
    full.ForgetKeptPass();
    ASSERT_EQ(drawn, Drawing(full, angle));
    ASSERT_EQ(StateOf(mended), StateOf(full));
  }
  // The calls of a drawing pass of `box` and of one of `full`, each from the font table and
  // the graphics' fonts as they are now.
  std::pair<std::vector<std::string>, std::vector<std::string>> FromTheSameFonts(engine::TextBox& box,
                                                                                 engine::TextBox& full,
                                                                                 double angle = 0.0,
                                                                                 double xScale = 1.0,
                                                                                 double yScale = 1.0) {
    const engine::FontCache fonts = engine::GetFontCache();
    const std::map<int, int> sizes = graphics.font_sizes;
    const int next = graphics.next_handle;
    std::vector<std::string> drawn = Drawing(box, angle, xScale, yScale);
    engine::GetFontCache() = fonts;
    graphics.font_sizes = sizes;
    graphics.next_handle = next;
    return {std::move(drawn), Drawing(full, angle, xScale, yScale)};
  }
  size_t TextCalls() const {
    size_t n = 0;
    for (const std::string& call : graphics.calls) n += call.rfind("text ", 0) == 0 ? 1 : 0;
    return n;
  }

  const ScreenScope screen{640, 480, 32, 230, 1};
  // A second graphics front end, which has made no fonts; `graphics` is installed over it.
  shell_test_support::RecordingGraphics otherGraphics;
  shell_test_support::RecordingGraphics graphics;
};

// Each frame of the reveal, from the first character to some frames after the last, draws and
// leaves what a box laying the text out from its first byte every frame draws and leaves, with
// pauses held, key waits answered four frames after they start and speed codes obeyed. The
// box lays out fewer characters over the run than the other (it went on from its kept passes),
// and a plain text draws as many characters each frame as its reveal counts (a 3-byte
// character counting two).
TEST_F(TextBoxFramesTest, EveryFrameDrawsAndLeavesWhatALayoutFromTheFirstByteDoes) {
  const struct {
    const char* name;
    std::string typed;
  } rows[] = {
      {"plain, odd, 3-byte characters", "abcdefg\nあい"},
      {"speed codes", "ab\\sp[45]cdefg\\sp[0]hi\\sp[200]jk"},
      {"pauses", "ab\\.cd\\.\\.efg"},
      {"key waits", "ab\\!cde\\!f\\!"},
      {"instant runs", "a\\>bcdef\\<gh\\>i\\<j"},
      {"ruby held at its base", "x\\r[漢字,かんじ]yz\\r[ab,c]d"},
      {"icons", "a\\i[5]b\\iS[5]c\\isize[50]\\i[5]d"},
      {"position codes, one jumping back up", "abc\ndef\\ay[0]gh\\ax[3]i\\mx[7]j\\my[-4]k"},
      {"colours, sizes, outline, shadow", "a\\c[1]b\\f[30]c\\E\\cE[2]d\\sh+\\cS[3]e\\sh-f\\f+[4]g"},
      {"close", "ab\\^cd"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string coded = Coded(row.typed);
    engine::TextBox mended = Box(coded, 45.0);
    engine::TextBox full = Box(coded, 45.0);
    int64_t mendedCharacters = 0;
    int64_t fullCharacters = 0;
    int held = 0;
    int after = 0;
    for (int frame = 0; frame < 2000 && after < 20; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      ASSERT_NO_FATAL_FAILURE(FrameAsAFullPass(mended, full));
      const size_t texts = TextCalls();
      mendedCharacters += mended.passCharacters;
      fullCharacters += full.passCharacters;
      if (row.typed == rows[0].typed) {
        // Seven characters counting 1 each, a line feed counting 1, two characters counting 2:
        // a character is drawn once the reveal reaches its running count (1..7, 10, 12).
        const int64_t shown = static_cast<int64_t>(std::trunc(mended.shownChars));
        const int64_t visible = std::min<int64_t>(shown, 7) + (shown >= 10 ? 1 : 0) + (shown >= 12 ? 1 : 0);
        EXPECT_EQ(texts, static_cast<size_t>(visible));
      }
      for (engine::TextBox* box : {&mended, &full}) box->AdvanceReveal(1);
      if (mended.waitingForKey != 0 && ++held == 4) {
        held = 0;
        mended.waitingForKey = 0;
        full.waitingForKey = 0;
      }
      if (mended.AllRevealed()) ++after;
    }
    EXPECT_EQ(after, 20) << "the text was not all revealed";
    EXPECT_LT(mendedCharacters, fullCharacters);
  }
}

// Sizes no typed text gives (an icon size of the largest three digits on icons of 10,000
// pixels, stored in a save; a ruby size of 2^31 - 1) run the pens to the end of their range: each
// frame still draws and leaves what a layout from the first byte does.
TEST_F(TextBoxFramesTest, HostileSizesDrawEachFrameAsALayoutFromTheFirstByte) {
  engine::FontCache& fonts = engine::GetFontCache();
  fonts.iconWidths[5] = 10000;
  fonts.iconHeights[5] = 10000;
  engine::GetSystemValueSources().ruby_font_size = std::numeric_limits<int32_t>::max();
  std::string coded = Coded("a\\r[b,c]");
  coded += std::string{'\x01', '\x05', static_cast<char>(engine::kCodeIconSize), '\xFF', '\xFF', '\xFF'};
  for (int k = 0; k < 90; ++k) coded += Coded(k % 3 == 2 ? "\\i[5]d\n" : "\\i[5]e");
  coded += Coded("\\r[f,g]h");
  engine::TextBox mended = Box(coded, 240.0);
  engine::TextBox full = Box(coded, 240.0);
  int after = 0;
  for (int frame = 0; frame < 400 && after < 5; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_NO_FATAL_FAILURE(FrameAsAFullPass(mended, full));
    for (engine::TextBox* box : {&mended, &full}) box->AdvanceReveal(1);
    if (mended.AllRevealed()) ++after;
  }
  EXPECT_EQ(after, 5) << "the text was not all revealed";
  EXPECT_EQ(mended.penY, std::numeric_limits<int32_t>::max());
  engine::GetSystemValueSources().ruby_font_size = 10;
}

// Over a long message revealed frame by frame (far into it first, 8 characters a frame), a
// drawing pass lays out only the characters its frame revealed, and those a pause or key wait
// held back (at most one frame's 8): none while a pause or a key wait (answered four frames
// after it starts) holds the reveal.
TEST_F(TextBoxFramesTest, AFrameLaysOutOnlyTheCharactersItRevealed) {
  std::string plain;
  for (int i = 0; i < 3001; ++i) plain += "abcdefghijk\n";
  std::string held;
  for (int i = 0; i < 3001; ++i) held += i == 200 ? "ab\\.cd\n" : i == 230 ? "ab\\!cd\n" : "abcdefghijk\n";
  std::string speeds;
  for (int i = 0; i < 401; ++i) speeds += "\\sp[240]a";
  const struct {
    const char* name;
    std::string coded;
    double shown;
  } rows[] = {{"3,001 lines of 11 characters", plain, 2001.0},
              {"a pause and a key wait", Coded(held), 2001.0},
              {"401 speed codes", Coded(speeds), 101.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    engine::TextBox box = Box(row.coded, 240.0);
    box.shownChars = row.shown;
    Drawing(box);
    int frames = 0;
    int waited = 0;
    int paused = 0;
    for (; frames < 300 && !box.AllRevealed(); ++frames) {
      const double before = box.shownChars;
      box.AdvanceReveal(1);
      if (box.waitingForKey != 0 && ++waited == 4) box.waitingForKey = 0;
      const bool held = box.pauseFrames >= 1 || box.waitingForKey != 0;
      paused += box.pauseFrames >= 1 ? 1 : 0;
      Drawing(box);
      const int64_t revealed =
          static_cast<int64_t>(std::trunc(box.shownChars)) - static_cast<int64_t>(std::trunc(before));
      ASSERT_LE(box.passCharacters, held ? 0 : revealed + 8) << "frame " << frames;
    }
    EXPECT_GE(frames, 30);
    EXPECT_EQ(waited, row.coded == rows[1].coded ? 4 : 0);
    EXPECT_EQ(paused, row.coded == rows[1].coded ? 15 : 0);
  }
}

// A turned text draws every character (none counts as off the screen): a kept pass holds the
// calls of its first 65,536 only and goes on from there, and still draws and leaves what a
// layout from the first byte does, frame after frame.
TEST_F(TextBoxFramesTest, AKeptPassHoldsAtMostItsCapOfCallsAndDrawsWhatAFullPassDoes) {
  std::string text;
  for (int i = 0; i < 6101; ++i) text += "abcdefghijk\n";  // 67,111 characters
  // Characters within a reveal of s bytes: 11 of every 12, the line feed being the twelfth.
  const auto characters = [](int64_t s) { return s / 12 * 11 + std::min<int64_t>(s % 12, 11); };
  engine::TextBox mended = Box(text, 240.0);
  engine::TextBox full = Box(text, 240.0);
  for (engine::TextBox* box : {&mended, &full}) box->shownChars = 72001.0;
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_NO_FATAL_FAILURE(FrameAsAFullPass(mended, full, 0.25));
    // The first frame lays out every character shown; the kept calls end at the 65,536th, and
    // a later frame lays out only those after it.
    const int64_t shown = characters(static_cast<int64_t>(std::trunc(mended.shownChars)));
    EXPECT_EQ(mended.passCharacters, frame == 0 ? shown : shown - 65536);
    for (engine::TextBox* box : {&mended, &full}) box->AdvanceReveal(1);
  }
}

// Whatever a pass reads changing between two frames gives the frame a layout from the first
// byte gives: the scales, the origin, the angle, the screen scale, the font table emptied (as
// a font reload or a lost device does), the font quality, the shadow, the palette, a palette
// rebuild that cut a large font off the table, the text, the base font size, the text scale,
// an icon's size, the measured line widths and heights; and an owner setting back what a pass sets (the reveal, the speed, the close
// request, a pause or key wait started or held, the line widths cut short). Also the character
// format, the ruby size, the default speed, the tile size, the line spacing, the old platform's
// sizes, the screen size, the icon offset, an icon reloaded as another graph, an icon's
// height, the editor version, the character spacing, another graphics front end, a choice
// layout, the filter set back after a sharp icon, and another text of the same length shown whole. With nothing changed the frame
// makes the kept calls again and lays nothing out.
TEST_F(TextBoxFramesTest, AChangeOfWhatThePassReadsGivesTheFullPasssFrame) {
  const char* const common = "ab\\c[1]c\\i[5]d\n\\f[90]e\\c[0]fg";
  struct Row {
    const char* name;
    const char* typed;  // the text typed, and the reveal of the kept frame
    double shown;
    bool newPicture;  // the change shows in the picture (else only in the box's state)
    std::function<void(engine::TextBox&)> change;
    double angle = 0.0;
    double xScale = 1.0;
    double yScale = 1.0;
  };
  using Box_ = engine::TextBox;
  const Row rows[] = {
      {"nothing", common, 1000, false, [](Box_&) {}},
      {"x scale", common, 1000, true, [](Box_&) {}, 0.0, 1.5, 1.0},
      {"y scale", common, 1000, true, [](Box_&) {}, 0.0, 1.0, 0.75},
      {"angle", common, 1000, true, [](Box_&) {}, 0.5, 1.0, 1.0},
      {"origin", common, 1000, true, [](Box_& box) { box.originY += 7; }},
      {"origin x", common, 1000, true, [](Box_& box) { box.originX += 5; }},
      {"screen scale", common, 1000, true, [](Box_&) { engine::GetShellGlobals().window_scale = 2; }},
      {"font table emptied", common, 1000, true, [](Box_&) { engine::GetFontCache().Clear(); }},
      {"font quality", common, 1000, true, [](Box_&) { engine::GetFontCache().defaultQuality = 0; }},
      {"shadow", common, 1000, true, [](Box_&) { engine::GetSystemValueSources().text_shadow = 2; }},
      {"palette", common, 1000, true, [](Box_& box) { box.palette = {0x123456, 0x654321}; }},
      {"palette rebuilt, cutting the large font off", common, 1000, true, [](Box_& box) { box.paletteStale = 1; }},
      {"text", common, 1000, true, [](Box_& box) { box.text += "z"; }},
      {"base font size", common, 1000, true, [](Box_&) { engine::GetSystemState().base_font_size = 30; }},
      {"text scale", common, 1000, true, [](Box_&) { engine::GetFontCache().textScale = 200; }},
      {"icon size", common, 1000, true, [](Box_&) { engine::GetFontCache().iconWidths[5] = 40; }},
      {"reveal set back", common, 1000, true, [](Box_& box) { box.shownChars = 3; }},
      {"reveal set back to where an instant run raised it from", "a\\>bcdefg\\<hi", 2, false,
       [](Box_& box) { box.shownChars = 2; }},
      {"speed set by the owner", "ab\\sp[45]cd", 1000, false, [](Box_& box) { box.textSpeed = 7; }},
      {"close request cleared", "ab\\^cd", 1000, false, [](Box_& box) { box.closeRequested = 0; }},
      {"pause held", common, 1000, true,
       [](Box_& box) {
         box.pauseFrames = 5;
         box.pauseAt = 1;
       }},
      {"pause started again", "ab\\.cd", 1000, false,
       [](Box_& box) {
         box.pauseFrames = 0;
         box.pauseAt = 0;
       }},
      {"key wait held", common, 1000, true,
       [](Box_& box) {
         box.waitingForKey = 1;
         box.keyWaitAt = 0;
       }},
      {"key wait started again", "ab\\!cd", 1000, false,
       [](Box_& box) {
         box.waitingForKey = 0;
         box.keyWaitAt = 0;
       }},
      {"line widths cut short at a zero", "a\n\\i[6]", 1000, false, [](Box_& box) { box.lineRawWidths.resize(1); }},
      {"a line's width", "<C>ab\nabcd", 1000, true, [](Box_& box) { box.lineRawWidths[0] = 0; }},
      {"the widest line's width", "<C>ab\nabcd", 1000, true, [](Box_& box) { box.maxRawLineWidth = 60; }},
      {"a line's height", common, 1000, true, [](Box_& box) { box.lineHeights[0] = 0; }},
      {"character format", "aあいb", 1000, true, [](Box_&) { engine::GetFontCache().textCharFormat = 932; }},
      {"ruby size", "x\\r[漢字,かんじ]y", 1000, true,
       [](Box_&) { engine::GetSystemValueSources().ruby_font_size = 16; }},
      {"default speed", "ab\\sp[0]cd", 1000, false, [](Box_&) { engine::GetSystemState().message_value_a = 77; }},
      {"tile size", "a\\space[10]\nb", 1000, true, [](Box_&) { engine::GetBasicData().options[0] = 16; }},
      {"message line spacing", "a\nb", 1000, true, [](Box_&) { engine::GetBasicData().options[11] = 20; }},
      {"old platform's sizes", "a\\f[26]b", 1000, true, [](Box_&) { engine::GetTextDrawSettings().oldPlatform = true; }},
      {"screen width", common, 1000, true, [](Box_&) { engine::GetBasicData().numbers[16] = 21; }},
      {"screen height", common, 1000, true, [](Box_&) { engine::GetBasicData().numbers[17] = 45; }},
      {"icon offset", common, 1000, true, [](Box_& box) { box.iconOffsetY = 5; }},
      {"icon reloaded as another graph", common, 1000, true, [](Box_&) { engine::GetFontCache().iconHandles[5] = 78; }},
      {"icon height", common, 1000, true, [](Box_&) { engine::GetFontCache().iconHeights[5] = 40; }},
      {"editor version", "x\\r[漢字,かんじ]y", 1000, false, [](Box_&) { engine::GetBasicData().numbers[15] = 229; }},
      {"character spacing", common, 1000, true, [](Box_&) { engine::GetBasicData().options[10] = 2; }},
      {"another graphics front end", common, 1000, false,
       [this](Box_&) { engine::Services().graphics = &otherGraphics; }},
      {"choice layout", common, 1000, false,
       [](Box_& box) {
         box.choiceLayout = 1;
         box.choiceCount = 3;
       }},
      {"default filter after a sharp icon", "a\\iS[5]b", 1000, true,
       [](Box_&) { engine::GetTextDrawSettings().defaultFilterMode = 1; }},
      {"another text of the same length shown whole", common, 1000, true,
       [](Box_& box) {
         box.showAll = 1;
         box.text[0] = 'z';
       }},
  };
  const engine::BasicData savedData = engine::GetBasicData();
  const int32_t savedSpeed = engine::GetSystemState().message_value_a;
  const engine::SystemValueSources savedValues = engine::GetSystemValueSources();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine::GetFontCache() = engine::FontCache();
    engine::GetFontCache().defaultQuality = 1;
    engine::GetFontCache().iconHandles = {0, 0, 0, 0, 0, 77};
    engine::GetFontCache().iconWidths[5] = 24;
    engine::GetFontCache().iconHeights[5] = 24;
    engine::TextBox box = Box(Coded(row.typed), 60.0);
    // The palette of the system data, and the fonts of the text made by a measure after it.
    box.paletteStale = 1;
    box.Render(0, 0.0, 1.0, 1.0);
    box.shownChars = row.shown;
    const std::vector<std::string> before = Drawing(box);
    row.change(box);
    engine::TextBox full = box;
    full.ForgetKeptPass();
    // Both passes start from the same font table and fonts of the graphics.
    const auto [drawn, drawnFull] = FromTheSameFonts(box, full, row.angle, row.xScale, row.yScale);
    EXPECT_EQ(drawn, drawnFull);
    EXPECT_EQ(StateOf(box), StateOf(full));
    if (std::string(row.name) == "nothing") {
      EXPECT_EQ(drawn, before);
      EXPECT_EQ(box.passCharacters, 0);
    }
    if (row.newPicture) {
      EXPECT_NE(drawn, before);
    }
    engine::GetShellGlobals().window_scale = 1;
    engine::GetSystemState().base_font_size = 20;
    engine::GetSystemValueSources().text_shadow = 0;
    engine::GetBasicData() = savedData;
    engine::GetSystemState().message_value_a = savedSpeed;
    engine::GetSystemValueSources() = savedValues;
    engine::GetTextDrawSettings().oldPlatform = false;
    engine::GetTextDrawSettings().defaultFilterMode = 0;
    engine::Services().graphics = &graphics;
  }
}

// A box drawn without a measure (no line metrics to compare) given another text of the same
// length, shown whole at once, draws the new text: the text of a kept pass is never taken for
// another.
TEST_F(TextBoxFramesTest, AnUnmeasuredBoxGivenAnotherTextOfTheSameLengthDrawsTheNewText) {
  engine::TextBox box;
  box.palette = {0xFFFFFF};
  box.paletteStale = 0;
  box.showAll = 1;
  box.text = Coded("ab\\c[0]c");
  Drawing(box);
  box.text = Coded("xy\\c[0]z");
  const std::vector<std::string> drawn = Drawing(box);
  EXPECT_EQ(box.passCharacters, 3);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_NE(drawn[0].find(" x "), std::string::npos) << drawn[0];
  EXPECT_NE(drawn[2].find(" z "), std::string::npos) << drawn[2];
}

// A ruby whose base makes more drawing calls than a kept pass holds (a turned text draws every
// character) is not kept: the kept pass never holds more than its cap of 65,536 calls and two
// of a last step, and the next frame lays the ruby out again, drawing and leaving what a layout
// from the first byte does.
TEST_F(TextBoxFramesTest, ARubyPastTheCapOfKeptCallsIsLaidOutAgainAndNotKept) {
  const std::string coded = Coded("xy\\r[" + std::string(70001, 'a') + ",bc]z");
  engine::TextBox mended = Box(coded, 240.0);
  engine::TextBox full = Box(coded, 240.0);
  for (engine::TextBox* box : {&mended, &full}) box->shownChars = 80000.0;
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_NO_FATAL_FAILURE(FrameAsAFullPass(mended, full, 0.25));
    EXPECT_LE(mended.KeptCalls(), 65538u);
    // x, y, the ruby's 70,001 base characters and z; a later frame goes on before the ruby.
    EXPECT_EQ(mended.passCharacters, frame == 0 ? 70004 : 70002);
  }
}

// A pass that emptied the font table after making calls (its look-ups passed the creation
// limit) is not kept: the next frame draws with the fonts made anew, as a layout from the first
// byte does, not with the handles deleted.
TEST_F(TextBoxFramesTest, APassThatEmptiedTheFontTableIsNotKept) {
  engine::TextBox box = Box(Coded("ab\\f[30]cd"), 240.0);
  box.shownChars = 1000.0;
  // A table that makes the default font (reaching the limit), finds it for a and b, makes the
  // size 30 font for c (passing the limit) and is emptied by d's look-up.
  engine::GetFontCache() = engine::FontCache();
  engine::GetFontCache().defaultQuality = 1;
  engine::GetFontCache().createdCount = engine::FontCache::kCreationLimit - 1;
  Drawing(box);
  engine::TextBox full = box;
  full.ForgetKeptPass();
  const auto [drawn, drawnFull] = FromTheSameFonts(box, full);
  EXPECT_EQ(drawn, drawnFull);
  EXPECT_EQ(TextCalls(), 4u);
}

}  // namespace text_box_frames_test
