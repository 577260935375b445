// A message with ruby and an icon, then a choice, drawn headless by the windows through the real
// fonts (IPA Gothic) and the software screen, against images composed in the same run by drawing
// each character, the ruby and the icon straight with the media layer at the places a line of
// text has them. The interpreter gets the choice's result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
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
#include "media/core/char_code.h"
#include "media/core/neighbour_hooks.h"
#include "media/font/text_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graphics_system.h"
#include "media/image/color_pack.h"
#include "media/soft/mem_img.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/media/font/software_font_setup.h"
#include "tests/support/database_writer.h"
#include "tests/support/engine_test_environment.h"
#include "tests/support/font_packages.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace golden_windows_test {

using data_test_support::Block;
using data_test_support::Definition;
using testsupport::DbDatContent;
using testsupport::DbEntryContent;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

class GoldenWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HasTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    if (testsupport::PackageFontFile("ipag.ttf").empty()) GTEST_SKIP() << "IPA Gothic is not installed";
    char* here = getcwd(nullptr, 0);
    previous_folder_ = here;
    free(here);
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    engine::SetExecutableFolder(folder_.path().string());
    engine::SetDataRoot("Data/");
    MakeImage("window.png", 48, 48, "red");
    MakeImage("choice.png", 30, 30, "blue");
    MakeImage("BasicData/icon001.png", 16, 16, "lime");
    WriteSystemDatabase();

    font_test::ResetSoftwareFontState();
    testsupport::UsePackageFonts();
    ZiDiv::SetCharCodeFormat(ZiDiv::kCharCodeUtf8);
    ASSERT_TRUE(font_test::StartSoftwareFontGraphics(kWidth, kHeight));
    testsupport::EngineEnvironment::Current().UseGraphicsFrontEnd(true);
    engine::GetTextDrawSettings().softwareDrawing = true;
    saved_sound_ = engine::GetEventNeighbours().sound;
    engine::GetEventNeighbours().sound = nullptr;

    engine::SystemState& system = engine::GetSystemState();
    system.message_value_a = 240;
    system.message_value_b = 0;
    system.window_settings = {-1, -1, -1, -1, 7, 8, 9};
    system.window_value = 0;
    system.choice_byte = 1;
    engine::GetSystemValueSources().text_shadow = 1;
    engine::GetSystemValueSources().ruby_font_size = 10;
    engine::FontCache& fonts = engine::GetFontCache();
    fonts = engine::FontCache();
    fonts.faces = {"IPAGothic", "IPAGothic", "IPAGothic", "IPAGothic"};
    fonts.defaultFace = "IPAGothic";
    fonts.defaultQuality = 1;
    fonts.plainFontType = 34;
    fonts.edgeFontType = 35;
    engine::LoadIconList();
    windows_.LoadSkins();
    started_ = true;
  }
  void TearDown() override {
    if (previous_folder_.empty()) return;
    if (started_) {
      engine::GetEventNeighbours().sound = saved_sound_;
      engine::GetFontCache() = engine::FontCache();
      testsupport::EngineEnvironment::Current().UseGraphicsFrontEnd(false);
      engine::GetTextDrawSettings() = engine::TextDrawSettings();
      font_test::ResetSoftwareFontState();
      ZiDiv::SetGraphicsFontHooks(nullptr, nullptr, nullptr);
      ZiDiv::GetNeighbourHooks().delete_font_handle = nullptr;
      testsupport::UsePackageFonts();
    }
    engine::SetExecutableFolder("");
    engine::SystemDatabase() = engine::Database();
    engine::GetInputState() = engine::InputState();
    EXPECT_EQ(chdir(previous_folder_.c_str()), 0);
  }

  void MakeImage(const std::string& name, int w, int h, const char* colour) {
    folder_.Write("Data/" + name, "");
    bool ok = false;
    testsupport::RunTool("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:" + colour +
                             " PNG32:'" + (folder_.path() / "Data" / name).string() + "'",
                         &ok);
    ASSERT_TRUE(ok);
  }
  // Type 10: no key-wait cursor, the frame and the choice cursor; type 12: white text, yellow
  // ruby (colour 13).
  void WriteSystemDatabase() {
    DbDatContent system;
    std::vector<testsupport::DbTypeDefinition> definitions;
    for (int t = 0; t <= 12; ++t) {
      if (t == 10) {
        system.types.push_back(Block({2000, 1000}, {DbEntryContent{{1}, {""}}, DbEntryContent{{1}, {"window.png"}},
                                                    DbEntryContent{{1}, {"choice.png"}}}));
        definitions.push_back(Definition("windows", {"file", "divisions"}, {"cursor", "frame", "choice"}));
      } else if (t == 12) {
        std::vector<DbEntryContent> colours(14, DbEntryContent{{255, 255, 255}, {}});
        colours[13] = DbEntryContent{{255, 255, 0}, {}};
        system.types.push_back(Block({1000, 1001, 1002}, colours));
        definitions.push_back(Definition("colours", {"r", "g", "b"}, std::vector<std::string>(14, "c")));
      } else {
        system.types.push_back(Block({1000}, {DbEntryContent{{0}, {}}}));
        definitions.push_back(Definition("type" + std::to_string(t), {"item"}, {"0"}));
      }
    }
    folder_.Write("Data/BasicData/SysDataBase.dat", testsupport::WriteDatabaseDat(system));
    folder_.Write("Data/BasicData/SysDataBase.project", testsupport::WriteDatabaseProject(definitions));
    engine::SystemDatabase() = engine::Database();
    ASSERT_EQ(engine::SystemDatabase().Load("BasicData/SysDataBase"), 1);
  }

  static std::vector<uint32_t> ScreenPixels() {
    std::vector<uint32_t> pixels;
    const ZiDiv::MEMIMG* screen = ZiDiv::GetSoftwareScreenImage();
    if (screen == nullptr) return pixels;
    pixels.resize(static_cast<size_t>(screen->width) * screen->height);
    for (int y = 0; y < screen->height; ++y) {
      std::memcpy(&pixels[static_cast<size_t>(y) * screen->width],
                  screen->pixels + static_cast<ptrdiff_t>(y) * screen->base->pitch, static_cast<size_t>(screen->width) * 4);
    }
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  static void ClearScreen() {
    ZiDiv::MEMIMG* screen = ZiDiv::GetSoftwareScreenImage();
    if (screen != nullptr) ZiDiv::FillMemImgRect(screen, nullptr, 0);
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

  std::string previous_folder_;
  testsupport::TempFolder folder_;
  data_test_support::RecordedServices services_;
  engine::SoundOperations* saved_sound_ = nullptr;
  bool started_ = false;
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

  // The same line drawn straight: 22-pixel text from (16, 304) (a 640 x 480 screen), the
  // 10-pixel ruby 10 pixels above it, the 16-pixel icon standing on the line's bottom.
  ClearScreen();
  engine::FontCache& fonts = engine::GetFontCache();
  const int thickness = engine::GetSystemState().text_value_c;
  const int text_font = fonts.Get(0, 22, thickness, 0, 1);
  const int ruby_font = fonts.Get(0, 10, thickness, 0, 1);
  const uint32_t white = ZiDiv::PackScreenColor(255, 255, 255);
  const uint32_t yellow = ZiDiv::PackScreenColor(255, 255, 0);
  int pen = 0;
  for (const char* c : {"漢", "字"}) {
    Put(16 + pen, 304, c, white, text_font);
    pen += Width(c, text_font);
  }
  const int base = pen;
  const int ruby = Width("かんじ", ruby_font);
  if (ruby > base) {
    Put(16 + base / 2 - ruby / 2, 294, "かんじ", yellow, ruby_font);
  } else {
    const char* readings[] = {"か", "ん", "じ"};
    for (int i = 0; i < 3; ++i) {
      Put(16 + base * i / 3 + (base / 3 - Width(readings[i], ruby_font)) / 2, 294, readings[i], yellow, ruby_font);
    }
  }
  for (const char* c : {"の", "文"}) {
    Put(16 + pen, 304, c, white, text_font);
    pen += Width(c, text_font);
  }
  ASSERT_GE(fonts.iconHandles.size(), 2u);
  ZiDiv::DrawGraphStretched(16 + pen, 310, 32 + pen, 326, fonts.iconHandles[1], 1);
  pen += 16;
  for (const char* c : {"で", "す"}) {
    Put(16 + pen, 304, c, white, text_font);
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
