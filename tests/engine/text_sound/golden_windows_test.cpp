// A message with ruby and an icon, then a choice, drawn headless by the windows through the real
// fonts (IPA Gothic) and the software screen, against images composed in the same run by drawing
// each character, the ruby and the icon straight with the media layer at the places a line of
// text has them. The interpreter gets the choice's result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/system_values.h"
#include "engine/game/engine.h"
#include "engine/shell/input_state.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/message_icons.h"
#include "engine/text_sound/text_expansion.h"
#include "engine/text_sound/text_windows.h"
#include "media/font/text_draw.h"
#include "media/graphics/graph_draw.h"
#include "media/image/color_pack.h"
#include "tests/engine/text_sound/package_font_faces.h"
#include "tests/engine/text_sound/window_fixture.h"
#include "tests/support/media_fakes.h"
#include "tests/media/font/system_font_fixture.h"
#include "tests/support/engine_test_environment.h"
#include "tests/support/font_packages.h"
#include "tests/support/image_fixtures.h"

namespace golden_windows_test {

// The software screen of 320 x 240 with the package fonts; the game folder of the window tests
// without a key-wait cursor, with icon 1 (16 x 16, lime) in "BasicData". The message stands at
// (8, 100).
class GoldenWindowsTest : public font_test::SystemFontTest {
 protected:
  void SetUp() override {
    if (!testsupport::HasTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    if (testsupport::PackageFontFile("ipag.ttf").empty()) GTEST_SKIP() << "IPA Gothic is not installed";
    SystemFontTest::SetUp();
    game_.Open();
    game_.MakeImage("BasicData/icon001.png", 16, 16, "lime");
    game_.WriteSystemDatabase("", 1, "choice.png", 1);
    testsupport::EngineEnvironment::Current().UseGraphicsFrontEnd(true);
    engine::GetTextDrawSettings().softwareDrawing = true;
    // The choice's sounds are recorded, not played.
    sound_before_ = engine::GetEventNeighbours().sound;
    engine::GetEventNeighbours().sound = &sound_;
    engine::GetSystemState().window_settings = {8, 100, 160, 150, 7, 8, 9};
    engine::GetSystemValueSources().text_shadow = 1;
    engine::GetSystemValueSources().ruby_font_size = 10;
    text_sound_test::UseIpaGothicFaces();
    engine::LoadIconList();
    windows_.LoadSkins();
    started_ = true;
  }
  void TearDown() override {
    if (!started_) return;
    engine::GetEventNeighbours().sound = sound_before_;
    engine::GetFontCache() = engine::FontCache();
    testsupport::EngineEnvironment::Current().UseGraphicsFrontEnd(false);
    engine::GetTextDrawSettings() = engine::TextDrawSettings();
    game_.Close();
    SystemFontTest::TearDown();
  }

  // A character as the windows draw it: its black shadow one pixel down and right, then the
  // character in its colour.
  static void Put(int x, int y, const std::string& text, uint32_t color, int font) {
    const uint32_t black = ZiDiv::PackScreenColor(0, 0, 0);
    ZiDiv::DrawTextWithFontHandle(x + 1, y + 1, text.c_str(), black, font, black, 0);
    ZiDiv::DrawTextWithFontHandle(x, y, text.c_str(), color, font, black, 0);
  }
  static int Width(const std::string& text, int font) {
    return ZiDiv::GetNarrowTextWidthWithFont(text.c_str(), -1, font, 0);
  }
  static int Count(const std::vector<uint32_t>& pixels, uint32_t colour) {
    int n = 0;
    for (uint32_t p : pixels) n += p == colour ? 1 : 0;
    return n;
  }

  text_sound_test::WindowGameFolder game_;
  bool started_ = false;
  testsupport::RecordingSound sound_;
  engine::SoundOperations* sound_before_ = nullptr;
  engine::TextWindows windows_;
};

TEST_F(GoldenWindowsTest, MessageWithRubyAndIconThenAChoice) {
  engine::InterpreterHandle waiter = engine::EventInterpreter::Make(false);
  waiter->waitMessage = true;
  const std::string typed = "\\r[漢字,かんじ]の文\\i[1]です";
  windows_.ShowMessage(engine::ExpandTextCodes(typed, engine::TextExpansionSettings{}), "", waiter->Ref());
  for (int i = 0; i < 10; ++i) windows_.Update();
  ASSERT_EQ(engine::GetSceneState().message_waiting_for_key, 1);
  ClearScreen();
  windows_.Draw();
  const std::vector<uint32_t> message = ScreenPixels();

  // The same line drawn straight: 22-pixel text from (8, 100), the 10-pixel ruby 10 pixels
  // above it, the 16-pixel icon standing on the line's bottom.
  ClearScreen();
  engine::FontCache& fonts = engine::GetFontCache();
  const int thickness = engine::GetSystemState().text_value_c;
  const int text_font = fonts.Get(0, 22, thickness, 0, 1);
  const int ruby_font = fonts.Get(0, 10, thickness, 0, 1);
  const uint32_t white = ZiDiv::PackScreenColor(255, 255, 255);
  const uint32_t yellow = ZiDiv::PackScreenColor(255, 255, 0);
  int pen = 0;
  for (const char* c : {"漢", "字"}) {
    Put(8 + pen, 100, c, white, text_font);
    pen += Width(c, text_font);
  }
  const int base = pen;
  const int ruby = Width("かんじ", ruby_font);
  if (ruby > base) {
    Put(8 + base / 2 - ruby / 2, 90, "かんじ", yellow, ruby_font);
  } else {
    const char* readings[] = {"か", "ん", "じ"};
    for (int i = 0; i < 3; ++i) {
      Put(8 + base * i / 3 + (base / 3 - Width(readings[i], ruby_font)) / 2, 90, readings[i], yellow, ruby_font);
    }
  }
  for (const char* c : {"の", "文"}) {
    Put(8 + pen, 100, c, white, text_font);
    pen += Width(c, text_font);
  }
  ASSERT_GE(fonts.iconHandles.size(), 2u);
  ZiDiv::DrawGraphStretched(8 + pen, 106, 24 + pen, 122, fonts.iconHandles[1], 1);
  pen += 16;
  for (const char* c : {"で", "す"}) {
    Put(8 + pen, 100, c, white, text_font);
    pen += Width(c, text_font);
  }
  const std::vector<uint32_t> expected_message = ScreenPixels();
  int ruby_ink = 0;  // yellow, anti-aliased
  for (uint32_t p : message) ruby_ink += (p >> 16) != 0 && (p >> 16) == (p >> 8 & 255) && (p & 255) == 0 ? 1 : 0;
  EXPECT_GT(ruby_ink, 20);  // the ruby is there
  EXPECT_EQ(Count(message, 0x00FF00), 16 * 16);  // and the whole icon
  EXPECT_TRUE(message == expected_message);

  engine::InputState& input = engine::GetInputState();
  input.buttons_pressed[engine::kButtonConfirm] = 1;
  windows_.Update();
  input = engine::InputState();
  EXPECT_FALSE(waiter->waitMessage);

  // The choices follow: the frame and cursor as the window draws them, the lines straight.
  engine::ChoiceSetup setup;
  setup.count = 2;
  setup.strings[0] = "はい";
  setup.strings[1] = "いいえ";
  setup.text = "はい\nいいえ\n";
  setup.cancel_value = -1;
  setup.indent = 1;
  setup.waiter = waiter->Ref();
  waiter->waitMessage = true;
  windows_.ShowChoices(setup);
  for (int i = 0; i < 12; ++i) windows_.Update();
  engine::ChoiceWindow& choice = windows_.choice();
  ASSERT_EQ(choice.frameOpacity, 255);
  ClearScreen();
  windows_.Draw();
  const std::vector<uint32_t> drawn = ScreenPixels();
  const std::string lines = choice.text;
  choice.text.clear();
  ClearScreen();
  windows_.Draw();
  choice.text = lines;
  const int x = static_cast<int>(choice.originX);
  const int y = static_cast<int>(choice.originY);
  Put(x, y, "はい", white, text_font);
  Put(x, y + choice.lineTops[1], "いいえ", white, text_font);
  EXPECT_GT(Count(drawn, 0xFF0000), 500);  // the frame
  EXPECT_TRUE(drawn == ScreenPixels());

  input.vertical_pressed_or_repeat = 2;
  windows_.Update();
  input.vertical_pressed_or_repeat = 0;
  input.buttons_pressed[engine::kButtonConfirm] = 1;
  windows_.Update();
  input = engine::InputState();
  EXPECT_FALSE(waiter->waitMessage);
  EXPECT_EQ(waiter->branchResults[1], 3);
}

}  // namespace golden_windows_test
