#include "engine/game/test_play_overlays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/common_event.h"
#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/game/hot_keys.h"
#include "engine/map/map_state.h"
#include "engine/messages/message_catalog.h"
#include "engine/messages/system_language.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_images.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/sound_manager.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/engine/game/game_fakes.h"
#include "tests/support/game_folder_scope.h"
#include "tests/support/language_scope.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/scripted_input.h"
#include "tests/support/service_fakes.h"
#include "tests/support/temp_folder.h"

namespace test_play_overlays_test {

using engine::DebugInfoInputs;
using engine::TitleStatus;
using engine::WatchedPicture;

std::string Warning(int seconds) {
  std::string text = MessageCatalog::TextUtf8(
      "画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで %d 秒]");
  text.replace(text.find("%d"), 2, std::to_string(seconds));
  return text;
}

class TitleStatusTest : public testing::Test {
 protected:
  TitleStatusTest() {
    SetSystemLanguage(kSystemLanguageJapanese);
    in.game_title = "Quest";
    in.title_suffix = "+";
  }
  // One drawn frame at time t; the title set, or "-" for none.
  std::string At(uint32_t t, double rate = 1.0) {
    in.now_ms = t;
    in.scale_rate = rate;
    const auto out = status.Step(in, toggle);
    return out.title ? *out.title : "-";
  }
  TitleStatus status;
  DebugInfoInputs in;
  int32_t toggle = 0;
  const std::string help = "Quest+ 　　　　 F4:画面変更 / F8:情報変更";
};

TEST_F(TitleStatusTest, TheScaleWarningCountsDownThenGivesTheTitleBack) {
  EXPECT_EQ(At(0), help);
  const std::vector<std::pair<uint32_t, std::string>> steps = {
      {1000, Warning(3)}, {1400, "-"}, {2000, Warning(2)}, {3000, Warning(1)}, {4000, help}, {4600, "-"}};
  for (const auto& [t, title] : steps) EXPECT_EQ(At(t, 2.0), title) << t;
}

TEST_F(TitleStatusTest, ScaleOneEndsTheWarningAtOnceAndAToggleChangeCancelsIt) {
  EXPECT_EQ(At(0), help);
  EXPECT_EQ(At(100, 2.0), Warning(3));
  EXPECT_EQ(At(200, 1.0), help);
  EXPECT_EQ(At(300, 2.0), Warning(3));
  toggle = 1;  // F8 during the warning
  in.test_play = false;
  EXPECT_NE(At(400, 2.0).find("[描画FPS"), std::string::npos);
}

TEST_F(TitleStatusTest, TheHelpTitleNamesTheCursorLockOnlyWhenItIsActive) {
  in.mouse_clip_active = 1;
  in.mouse_clip_mode = 1;
  EXPECT_EQ(At(0), help + " / F9:カーソルロック[ON]");
  toggle = -10;
  in.mouse_clip_mode = 0;
  EXPECT_EQ(At(10), help + " / F9:カーソルロック[OFF]");
  EXPECT_EQ(toggle, 0);
  EXPECT_EQ(At(20), "-");
}

TEST_F(TitleStatusTest, OutsideTestPlayTheFrameRateTitleFollowsItsFigures) {
  toggle = 1;
  const std::string first = At(0);
  EXPECT_EQ(first, "[描画FPS0/内部FPS60] [高スペック用/なめらか(F5で変更)]　 F8:情報変更");
  EXPECT_EQ(At(10), "-");
  in.measured_fps = 59;
  EXPECT_NE(At(20), "-");
  in.frame_skip = 2;
  EXPECT_NE(At(30).find("低スペック用/ガクガク"), std::string::npos);
  EXPECT_EQ(At(40), "-");
  // The second that has passed gives the drawn frames (six calls so far).
  EXPECT_EQ(At(1000), "[描画FPS6/内部FPS59] [低スペック用/ガクガク(F5で変更)]　 F8:情報変更");
}

// Outside test play, turning the toggle back to 1 writes the frame-rate title again although
// none of its figures changed: the toggle itself differs from the last one.
TEST_F(TitleStatusTest, TheFrameRateTitleReturnsWithTheToggleThoughItsFiguresAreUnchanged) {
  toggle = 1;
  const std::string rates = At(0);
  EXPECT_NE(rates, "-");
  EXPECT_EQ(At(10), "-");
  toggle = 0;
  EXPECT_EQ(At(20), help);
  toggle = 1;
  EXPECT_EQ(At(30), rates);
  EXPECT_EQ(At(40), "-");
}

TEST_F(TitleStatusTest, InTestPlayTheDetailedTitleIsWrittenEveryFifthFrame) {
  toggle = 1;
  in.test_play = true;
  in.update_times_us = {7300, 100, 200, 300, 400};
  in.draw_time_us = 2560;
  in.command_count = 12345;
  in.mouse_x = 101;
  in.mouse_y = 51;
  in.screen_scale = 2;
  in.graph_handles = 7;
  std::vector<std::string> titles;
  for (uint32_t t = 0; t < 10; ++t) titles.push_back(At(t));
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "-"), 8);
  EXPECT_EQ(titles[4], "FPS[描画0=2.5ms<NoSkip>/内部60]ﾏｳｽX50 Y25/ｽﾌﾟﾗｲﾄ7枚 [(12.3k)Ev処理]=7.3ms|||||||");
}

// The event figure of the detailed title is the largest of the last five samples, one taken at
// each title: a count of 2,500 at the first title shows as 2.5k through the fifth, and the sixth
// sample, which takes its place in the ring, brings the figure down to 0.1k.
TEST_F(TitleStatusTest, TheEventFigureIsTheLargestOfTheLastFiveSamples) {
  toggle = 1;
  in.test_play = true;
  std::vector<std::string> figures;
  for (uint32_t call = 1; call <= 30; ++call) {
    in.command_count = call <= 5 ? 2500 : 100;
    const std::string title = At(call);
    if (title == "-") continue;
    const size_t open = title.find("[(");
    figures.push_back(title.substr(open, title.find(')', open) - open + 1));
  }
  EXPECT_EQ(figures, (std::vector<std::string>{"[(2.5k)", "[(2.5k)", "[(2.5k)", "[(2.5k)", "[(2.5k)", "[(0.1k)"}));
}

// The system state's debug frame value (system value 32) takes the drawn frames of the last whole
// second at every call that runs to its end; a call the scale warning holds gives none.
TEST_F(TitleStatusTest, TheDebugFrameValueIsTheDrawnFramesOfTheLastSecond) {
  toggle = 0;
  const auto value_at = [this](uint32_t t, double rate) {
    in.now_ms = t;
    in.scale_rate = rate;
    return status.Step(in, toggle).debug_frame_value;
  };
  EXPECT_EQ(value_at(0, 1.0), 0);
  for (uint32_t t = 100; t < 1000; t += 100) EXPECT_EQ(value_at(t, 1.0), 0) << t;
  EXPECT_EQ(value_at(1000, 1.0), 11);  // the eleventh call within the second ends it
  EXPECT_EQ(value_at(1100, 1.0), 11);
  EXPECT_FALSE(value_at(1200, 2.0).has_value());  // the warning holds the call
}

TEST(UpdateTimeBar, SymbolsGrowWithTheLongestUpdateAndStopAtTwentyOne) {
  const std::string bar10(10, '|');
  const struct {
    int64_t us;
    std::string text;
  } cases[] = {
      {0, "0.0ms"},
      {-50, "0.0ms"},
      {7300, "7.3ms|||||||"},
      {30000, "30.0ms" + bar10 + "■■■■■"},
      {31000, "31.0ms" + bar10 + "■■■■■★"},
  };
  SetSystemLanguage(kSystemLanguageJapanese);
  for (const auto& c : cases) EXPECT_EQ(engine::UpdateTimeBar(c.us), c.text) << c.us;
  const std::string longest = engine::UpdateTimeBar(10'000'000);
  // 10 bars, 6 squares (12 to 24... and 10 is not a multiple of 3 but 12, 15, 18, 21, 24 are), then stars.
  size_t symbols = 0;
  for (size_t i = longest.find("ms") + 2; i < longest.size();) {
    const unsigned char c = static_cast<unsigned char>(longest[i]);
    i += c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    ++symbols;
  }
  EXPECT_EQ(symbols, 21u);
}

TEST_F(TitleStatusTest, AReplayClockShowsHoursMinutesAndSeconds) {
  in.replay_playing = true;
  in.replay_frames = 216000;
  in.now_ms = 0;
  EXPECT_EQ(status.Step(in, toggle).replay_clock.value_or(""), "01:00:00");
  in.replay_frames = 216000 + 3600 * 2 + 60 * 5 + 59;
  EXPECT_EQ(status.Step(in, toggle).replay_clock.value_or(""), "01:02:05");
}

// ---- the two watches ----

// Pictures handed out as listed; the fake stands in for the picture list until it exists.
class ListedPictures final : public engine::PictureWatchSource {
 public:
  std::vector<WatchedPicture> Pictures(int32_t, int32_t) override { return pictures; }
  std::vector<WatchedPicture> pictures;
};

class WatchTest : public testing::Test {
 protected:
  WatchTest() {
    SetSystemLanguage(kSystemLanguageJapanese);
    engine::BasicData& data = engine::GetBasicData();
    data.options.assign(40, 0);
    data.options[0] = 32;
    data.numbers.assign(20, 0);
    data.numbers[16] = 640;
    data.numbers[17] = 480;
    engine::GetShellGlobals().window_scale = 1;
    engine::GetShellGlobals().test_play = 1;
    engine::GetSystemState().base_font_size = 12;
    engine::GetOverlayState() = engine::OverlayState();
    game_test_support::ScriptedOverlayNeighbours& s = overlays;
    s.pump = [this] {
      graphics.calls.push_back("pump");
      return ++pumps < 2000;
    };
    s.poll = [this] {
      engine::InputState& input = engine::GetInputState();
      input = engine::InputState();
      if (!script.empty()) {
        script.front()(input);
        script.pop_front();
      } else if (idle) {
        idle(input);
      }
    };
    s.wait = [](int) {};
    s.pictures = &source;
  }
  ~WatchTest() override { engine::GetShellGlobals().test_play = 0; }

  // Texts drawn, in order, as "x,y text".
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const std::string& call : graphics.calls) {
      if (call.rfind("text ", 0) != 0) continue;
      const std::string rest = call.substr(5);
      texts.push_back(rest.substr(0, rest.rfind(' ')));
    }
    return texts;
  }
  std::vector<std::string> Footers() const {
    std::vector<std::string> footers;
    for (const std::string& t : Texts()) {
      const size_t at = t.find("■■■■  ");
      if (at != std::string::npos) footers.push_back(t.substr(at));
    }
    return footers;
  }
  size_t Count(const std::string& prefix) const {
    return static_cast<size_t>(std::count_if(graphics.calls.begin(), graphics.calls.end(),
                                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  static WatchedPicture Picture(int32_t number, bool under_mouse = false) {
    WatchedPicture p;
    p.number = number;
    p.source = "pic" + std::to_string(number) + ".png";
    p.under_mouse = under_mouse;
    return p;
  }
  static void Press(engine::InputState& in) { in.buttons_pressed[engine::kButtonConfirm] = 1; }
 public:
  void PressConfirmOnce() { script = {Press}; }

 protected:
  static void Down(engine::InputState& in) { in.direction4_pressed = 2; }
  static void Ctrl(engine::InputState& in) { in.ctrl_pressed = 1; }

  shell_test_support::RecordingGraphics graphics;
  game_test_support::ScriptedOverlayNeighbours overlays;
  ListedPictures source;
  std::deque<std::function<void(engine::InputState&)>> script;
  std::function<void(engine::InputState&)> idle = Ctrl;
  int pumps = 0;
};

TEST_F(WatchTest, OutsideTestPlayNeitherWatchDraws) {
  engine::GetShellGlobals().test_play = 0;
  source.pictures = {Picture(1)};
  engine::DrawPictureWatch();
  engine::DrawWatchOverlay(1);
  EXPECT_TRUE(graphics.calls.empty());
  EXPECT_EQ(pumps, 0);
}

TEST_F(WatchTest, PicturePagesHoldElevenEntriesAtHeight480AndTheFooterCountsTen) {
  for (int i = 0; i < 25; ++i) source.pictures.push_back(Picture(100 + i));
  script = {Press, Press, Down, Press};  // pages 2 and 3; down on the last does nothing; confirm leaves
  idle = nullptr;
  engine::DrawPictureWatch();
  EXPECT_EQ(Footers(), (std::vector<std::string>{"■■■■  10 / 25 ■■■■", "■■■■  20 / 25 ■■■■", "■■■■  25 / 25 ■■■■"}));
  std::vector<std::string> headers;
  for (const std::string& t : Texts()) {
    if (t.find("■ID: ") != std::string::npos) headers.push_back(t.substr(0, t.find(" / X")));
  }
  ASSERT_EQ(headers.size(), 11u + 11u + 5u);
  EXPECT_EQ(headers[0], "0,20 ■ID: 100");
  EXPECT_EQ(headers[10], "0,420 ■ID: 110");
  EXPECT_EQ(headers[11], "0,20 ■ID: 110");  // the next page begins with the eleventh again
  EXPECT_EQ(engine::GetOverlayState().picture_page, 0);
  EXPECT_EQ(Count("present"), 3u);
  EXPECT_EQ(graphics.calls.back(), "fontsize 12");
}

// The picture watch's first line is its heading in the language of the player.
TEST_F(WatchTest, ThePictureWatchHeadingIsInThePlayersLanguage) {
  struct Case {
    int32_t language;
    const char* heading;
  };
  const Case cases[] = {
      {kSystemLanguageJapanese, "0,0 ■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"},
      {kSystemLanguageEnglish, "0,0 *Picture [Up down key, wheel: switch pages / Cancel,Ctrl: Exit]"},
  };
  for (const Case& c : cases) {
    SetSystemLanguage(c.language);
    source.pictures = {Picture(1)};
    script = {Press};
    idle = nullptr;
    graphics.calls.clear();
    engine::DrawPictureWatch();
    const std::vector<std::string> texts = Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), c.heading);
  }
  SetSystemLanguage(kSystemLanguageJapanese);
}

// Each entry line names its picture's anchor; an anchor outside the seven names nothing.
TEST_F(WatchTest, EachEntryNamesItsAnchor) {
  for (int32_t anchor = 0; anchor < 8; ++anchor) {
    WatchedPicture p = Picture(anchor);
    p.anchor = anchor;
    source.pictures.push_back(p);
  }
  script = {Press};
  idle = nullptr;
  engine::DrawPictureWatch();
  std::vector<std::string> anchors;
  for (const std::string& t : Texts()) {
    if (t.find("■ID: ") == std::string::npos) continue;
    const size_t open = t.find(" [");
    anchors.push_back(t.substr(open + 2, t.find("] ", open) - open - 2));
  }
  EXPECT_EQ(anchors, (std::vector<std::string>{"左上", "中心", "左下", "右上", "右下", "中央上", "中央下", ""}));
}

TEST_F(WatchTest, CtrlLeavesKeepingThePageAndTheNextOpeningShowsIt) {
  for (int i = 0; i < 25; ++i) source.pictures.push_back(Picture(i));
  script = {Press};
  engine::DrawPictureWatch();
  EXPECT_EQ(engine::GetOverlayState().picture_page, 1);
  graphics.calls.clear();
  engine::DrawPictureWatch();
  EXPECT_EQ(Footers(), std::vector<std::string>{"■■■■  20 / 25 ■■■■"});
}

// On the last page, down (pressed once, or held past the twelve polls that repeat it) does
// nothing: the watch stays open on that page, draws nothing more, and Ctrl then leaves it there.
TEST_F(WatchTest, DownOnTheLastPageNeitherLeavesNorTurnsThePage) {
  struct Case {
    const char* name;
    int held_polls;  // 0: pressed once
  };
  for (const Case& c : {Case{"pressed", 0}, Case{"held", 14}}) {
    SCOPED_TRACE(c.name);
    graphics.calls.clear();
    source.pictures.clear();
    for (int i = 0; i < 25; ++i) source.pictures.push_back(Picture(i));
    engine::GetOverlayState().picture_page = 2;
    script.clear();
    if (c.held_polls == 0) {
      script.push_back(Down);
    } else {
      for (int i = 0; i < c.held_polls; ++i) script.push_back([](engine::InputState& in) { in.direction4 = 2; });
    }
    script.push_back(Ctrl);
    idle = nullptr;
    pumps = 0;
    engine::DrawPictureWatch();
    EXPECT_TRUE(script.empty());
    EXPECT_EQ(engine::GetOverlayState().picture_page, 2);
    EXPECT_EQ(Footers(), std::vector<std::string>{"■■■■  25 / 25 ■■■■"});
    EXPECT_EQ(Count("present"), 1u);
  }
}

// Holding down, confirm or the left button turns to the next page at the thirteenth poll held,
// and holding up to the previous one; on the last page a held confirm leaves with page 0. Ctrl
// then leaves keeping the page reached.
TEST_F(WatchTest, AHeldKeyTurnsThePageAtTheThirteenthPoll) {
  using Set = void (*)(engine::InputState&);
  const Set down = [](engine::InputState& in) { in.direction4 = 2; };
  const Set up = [](engine::InputState& in) { in.direction4 = 8; };
  const Set confirm = [](engine::InputState& in) { in.buttons_held[engine::kButtonConfirm] = 1; };
  const Set left = [](engine::InputState& in) { in.mouse_held[engine::kMouseIndexLeft] = 1; };
  const struct {
    const char* name;
    Set held;
    int32_t start_page, polls, page;
    size_t presents;
  } cases[] = {
      {"down 12", down, 0, 12, 0, 1},   {"down 13", down, 0, 13, 1, 2},       {"confirm 13", confirm, 0, 13, 1, 2},
      {"left 26", left, 0, 26, 2, 3},   {"up 12", up, 2, 12, 2, 1},           {"up 13", up, 2, 13, 1, 2},
      {"up 27", up, 2, 27, 0, 3},       {"confirm on the last 13", confirm, 2, 13, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graphics.calls.clear();
    source.pictures.clear();
    for (int i = 0; i < 25; ++i) source.pictures.push_back(Picture(i));
    engine::GetOverlayState().picture_page = c.start_page;
    script.clear();
    for (int i = 0; i < c.polls; ++i) script.push_back(c.held);
    script.push_back(Ctrl);
    idle = nullptr;
    engine::DrawPictureWatch();
    EXPECT_EQ(engine::GetOverlayState().picture_page, c.page);
    EXPECT_EQ(Count("present"), c.presents);
  }
}

TEST_F(WatchTest, ShiftListsOnlyThePicturesUnderTheMouse) {
  source.pictures = {Picture(1), Picture(2, true), Picture(3), Picture(4, true)};
  engine::GetInputState().shift_held = 1;
  engine::DrawPictureWatch();
  EXPECT_EQ(Footers(), std::vector<std::string>{"■■■■  2 / 2 ■■■■"});
}

// The filter is on when the watch opens with Shift or the middle button held, and only then.
TEST_F(WatchTest, ShiftOrTheMiddleButtonHeldAtOpeningFiltersByTheMouse) {
  const struct {
    const char* name;
    uint8_t shift, middle;
    const char* footer;
  } cases[] = {
      {"shift", 1, 0, "■■■■  2 / 2 ■■■■"},
      {"middle button", 0, 1, "■■■■  2 / 2 ■■■■"},
      {"neither", 0, 0, "■■■■  4 / 4 ■■■■"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source.pictures = {Picture(1), Picture(2, true), Picture(3), Picture(4, true)};
    engine::InputState& input = engine::GetInputState();
    input = engine::InputState();
    input.shift_held = c.shift;
    input.mouse_held[engine::kMouseIndexMiddle] = c.middle;
    graphics.calls.clear();
    engine::DrawPictureWatch();
    EXPECT_EQ(Footers(), std::vector<std::string>{c.footer});
  }
}

// The line unit is 9 only for 16-pixel tiles at screen scale 1, else 10: entries start at 2
// units and are 4 units tall, so the second entry's header is at 6 units. The thumbnail's scale
// is (H / 30) / s: a drawn rectangle of 160 x 64 game pixels becomes 10 x 4 at H = 480 (or 481)
// and s = 1 (k = 16), 20 x 8 for a 320 x 240 game drawn at 640 x 480 (k = 16 / 2 = 8), placed at
// (500, y) and filled to its far corner plus one.
TEST_F(WatchTest, TheLineUnitAndTheThumbnailScaleFollowTheTileSizeAndTheScreenScale) {
  const struct {
    int tile, scale;
    int16_t height;
    const char* second_header;
    const char* thumbnail;  // the filled rectangle
  } cases[] = {
      {16, 1, 480, "0,54 ■ID: 2", "box 500,18,511,23,205,105,105,1"},
      {16, 2, 240, "0,60 ■ID: 2", "box 500,20,521,29,205,105,105,1"},
      {32, 1, 480, "0,60 ■ID: 2", "box 500,20,511,25,205,105,105,1"},
      {48, 1, 481, "0,60 ■ID: 2", "box 500,20,511,25,205,105,105,1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tile) + " " + std::to_string(c.scale));
    engine::GetBasicData().options[0] = static_cast<uint8_t>(c.tile);
    engine::GetBasicData().numbers[17] = c.height;
    engine::GetBasicData().numbers[16] = static_cast<int16_t>(c.scale == 2 ? 320 : 640);
    engine::GetShellGlobals().window_scale = c.scale;
    WatchedPicture first = Picture(1);
    first.drawn = {0, 0, 160, 64};
    source.pictures = {first, Picture(2)};
    graphics.calls.clear();
    engine::DrawPictureWatch();
    const std::vector<std::string> texts = Texts();
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.rfind(std::string(c.second_header) + " ", 0) == 0; }),
              texts.end());
    EXPECT_NE(std::find(graphics.calls.begin(), graphics.calls.end(), c.thumbnail), graphics.calls.end());
  }
  engine::GetShellGlobals().window_scale = 1;
  engine::GetBasicData().options[0] = 32;
  engine::GetBasicData().numbers[16] = 640;
  engine::GetBasicData().numbers[17] = 480;
}

TEST_F(WatchTest, WithoutPicturesTheFooterReadsNoneOfNone) {
  engine::DrawPictureWatch();
  EXPECT_EQ(Footers(), std::vector<std::string>{"■■■■  0 / 0 ■■■■"});
  EXPECT_TRUE(std::any_of(graphics.calls.begin(), graphics.calls.end(),
                          [](const std::string& c) { return c == "box 620,5,636,475,225,225,255,0"; }));
}

TEST_F(WatchTest, ThumbnailsAndTheScrollBarFollowTheScreenWidth) {
  WatchedPicture p = Picture(1);
  p.drawn = {0, 0, 160, 64};
  source.pictures = {p};
  // At H = 480 the outline ends at x0 + W * 30 / 480 + 1 (W / 16, truncated); the separator
  // below the entry (y 20 + 3 * 10 + 4) ends at min(W - 30, 770).
  const struct {
    int16_t width;
    const char* outline;  // the thumbnail's grey outline
    bool bar;
    const char* track;
    const char* separator;
  } cases[] = {
      {1280, "box 629,19,711,51,155,155,155,0", true, "box 780,5,796,475,225,225,255,0", "line 0,54,770,54,127,127,255,1"},
      {801, "box 629,19,681,51,155,155,155,0", true, "box 780,5,796,475,225,225,255,0", "line 0,54,770,54,127,127,255,1"},
      {800, "box 499,19,551,51,155,155,155,0", true, "box 780,5,796,475,225,225,255,0", "line 0,54,770,54,127,127,255,1"},
      {799, "box 499,19,550,51,155,155,155,0", false, "", "line 0,54,769,54,127,127,255,1"},
      {720, "box 499,19,546,51,155,155,155,0", false, "", "line 0,54,690,54,127,127,255,1"},
      {641, "box 499,19,541,51,155,155,155,0", false, "", "line 0,54,611,54,127,127,255,1"},
      {640, "box 499,19,541,51,155,155,155,0", true, "box 620,5,636,475,225,225,255,0", "line 0,54,610,54,127,127,255,1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    engine::GetBasicData().numbers[16] = c.width;
    graphics.calls.clear();
    engine::DrawPictureWatch();
    const auto has = [this](const std::string& call) {
      return std::find(graphics.calls.begin(), graphics.calls.end(), call) != graphics.calls.end();
    };
    EXPECT_TRUE(has(c.outline));
    EXPECT_TRUE(has(c.separator));
    if (c.bar) {
      EXPECT_TRUE(has(c.track));
    } else {
      EXPECT_EQ(std::count_if(graphics.calls.begin(), graphics.calls.end(),
                              [](const std::string& call) { return call.find(",225,225,255,0") != std::string::npos; }),
                0);
    }
  }
}

// Each event reference names only its known parts: the map and map event together, the common
// event, the line; the last mover's map event is labelled " MapEv". A move whose frames have run
// out (negative) shows its end values and 0 frames left.
TEST_F(WatchTest, EventReferencesNameTheirKnownPartsAndAnEndedMoveShowsItsEnd) {
  const struct {
    engine::PictureEventRef ref;
    const char* shown, *moved;
  } cases[] = {
      {{4, 9, 2, 3}, " Map4 Ev9 コモン2 / 3行 ", " Map4 MapEv9 コモン2 / 3行 "},
      {{4, 9, -1, -1}, " Map4 Ev9", " Map4 MapEv9"},
      {{4, -1, 2, -1}, " コモン2", " コモン2"},
      {{-1, -1, -1, 7}, " / 7行 ", " / 7行 "},
      {{-1, -1, -1, -1}, "", ""},
  };
  for (const auto& c : cases) {
    WatchedPicture p = Picture(1);
    p.start = {0, 0, 100, 100};
    p.end = {200, 900, 50, 150};
    p.remaining = -3;
    p.duration = 7;
    p.shown_by = c.ref;
    p.moved_by = c.ref;
    source.pictures = {p};
    graphics.calls.clear();
    script = {Press};
    idle = nullptr;
    engine::DrawPictureWatch();
    const std::vector<std::string> texts = Texts();
    const std::string events = std::string("0,40 　最後に[表示]したEv 【") + c.shown + "】 /  最後に[移動]したEv 【" + c.moved + "】";
    EXPECT_NE(std::find(texts.begin(), texts.end(), events), texts.end()) << c.shown;
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "0,30 　不透明度:200 / 角度:900 / 拡大率 横50％ 縦150％ /動作フレーム:残0(ディレイ:0)"),
              texts.end());
  }
}

// A kept page beyond the pictures there now are shows the last page: with three pictures, page 0.
TEST_F(WatchTest, AKeptPageBeyondTheListShowsTheLastPage) {
  source.pictures = {Picture(1), Picture(2), Picture(3)};
  engine::GetOverlayState().picture_page = 4;
  engine::DrawPictureWatch();
  EXPECT_EQ(Footers(), std::vector<std::string>{"■■■■  3 / 3 ■■■■"});
  size_t headers = 0;
  for (const std::string& t : Texts()) headers += t.find("■ID: ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(headers, 3u);
  EXPECT_EQ(engine::GetOverlayState().picture_page, 0);
}

// The thumbnail beside an entry's header at y 20 on 640 x 480 (k = 16; blend 1 is alpha, 0
// none). An ordinary picture drawn over (33, 17)-(190, 81) in game pixels: its grey frame from
// (499, 19) to (500 + 640 x 30 / 480 + 1, 51), the rectangle divided by 16 at (500, 20), (502,
// 21)-(511, 25), filled at alpha 120 and outlined to its far corner plus one. A free-transform
// picture with corners (100, 40), (300, 45), (-20, 200), (310, 210): its frame at 549 to 591,
// the corners at (c / 16 + 550, c / 16 + 20) truncated toward zero: (556, 22), (568, 22),
// (549, 32), (569, 33); the triangles 0-1-2 and 3-1-2, then the edges 0-1, 1-3, 3-2, 2-0.
TEST_F(WatchTest, TheThumbnailShowsWhereThePictureIsDrawnOnAScaleOfTheScreen) {
  WatchedPicture ordinary = Picture(1);
  ordinary.drawn = {33, 17, 190, 81};
  WatchedPicture corners = Picture(2);
  corners.free_transform = true;
  corners.corners = {{{100, 40}, {300, 45}, {-20, 200}, {310, 210}}};
  const struct {
    const char* name;
    WatchedPicture picture;
    std::vector<std::string> calls;
  } cases[] = {
      {"ordinary", ordinary,
       {"box 499,19,541,51,155,155,155,0", "blend 1,120", "box 502,21,512,26,205,105,105,1", "blend 0,255",
        "box 502,21,512,26,255,105,105,0"}},
      {"free transform", corners,
       {"box 549,19,591,51,155,155,155,0", "blend 1,255", "triangle 556,22,568,22,549,32,105,55,55,1",
        "triangle 569,33,568,22,549,32,105,55,55,1", "blend 0,255", "line 556,22,568,22,255,105,105,1",
        "line 568,22,569,33,255,105,105,1", "line 569,33,549,32,255,105,105,1", "line 549,32,556,22,255,105,105,1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source.pictures = {c.picture};
    graphics.calls.clear();
    script = {Press};
    idle = nullptr;
    engine::DrawPictureWatch();
    const auto header = std::find_if(graphics.calls.begin(), graphics.calls.end(),
                                     [](const std::string& call) { return call.rfind("text 0,20 ■ID: ", 0) == 0; });
    const auto detail = std::find_if(graphics.calls.begin(), graphics.calls.end(),
                                     [](const std::string& call) { return call.rfind("text 0,30 ", 0) == 0; });
    ASSERT_LT(header, detail);
    EXPECT_EQ(std::vector<std::string>(header + 1, detail), c.calls);
  }
}

TEST_F(WatchTest, DetailValuesComeFromTheRunningMove) {
  WatchedPicture p = Picture(3);
  p.start = {255, 0, 100, 100};
  p.end = {0, 3600, 201, 50};
  p.remaining = 1;
  p.duration = 3;
  p.shown_by = {2, 5, -1, 12};
  p.moved_by = {-1, -1, 7, -1};
  source.pictures = {p};
  engine::DrawPictureWatch();
  const std::vector<std::string> texts = Texts();
  // 0 + 255 / 3 = 85; 3600 - 1200 = 2400; 201 - 101 / 3 = 167.33 -> 167; 50 + 50 / 3 = 66.67 -> 66.
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "0,30 　不透明度:85 / 角度:2400 / 拡大率 横167％ 縦66％ /動作フレーム:残1(ディレイ:0)"),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "0,40 　最後に[表示]したEv 【 Map2 Ev5 / 12行 】 /  最後に[移動]したEv 【 コモン7】"),
            texts.end());
}

// The system database's name types 0 to types - 1: set 0 (type 14), string variables (4),
// system strings (5) and system values (6) with the entries given; the other types are empty.
void NameTypes(int32_t types, int32_t set0, int32_t strings, int32_t system_strings, int32_t system_values) {
  engine::Database& system = engine::SystemDatabase();
  system.type_data.clear();
  system.types.clear();
  for (int32_t t = 0; t < types; ++t) {
    const int32_t entries = t == 14 ? set0 : t == 4 ? strings : t == 5 ? system_strings : t == 6 ? system_values : 0;
    engine::DatabaseTypeData block;
    block.item_kinds = {1000};
    system.type_data.push_back(block);
    system.types.emplace_back();
    system.SetDataCount(t, entries);
    system.types.back().data_names.clear();
    for (int32_t i = 0; i < entries; ++i) system.types.back().data_names.push_back("n" + std::to_string(t) + "_" + std::to_string(i));
  }
}

// The variable watch over a database naming two normal variables, one string, one system value
// and no system string, the second normal variable holding 42.
void ShowTheVariableWatch(WatchTest& test) {
  NameTypes(15, 2, 1, 0, 1);
  engine::GetVariableStore().ResizeSets();
  auto& sets = engine::GetVariableStore().variableSets;
  if (sets.empty()) sets.resize(1);
  if (sets[0].size() < 2) sets[0].resize(2);
  sets[0][1] = 42;
  test.PressConfirmOnce();
  engine::DrawWatchOverlay(1);
}

TEST_F(WatchTest, VariableWatchListsEverySectionAndAMissingTypeOnlyItsHeader) {
  ShowTheVariableWatch(*this);
  std::vector<std::string> texts = Texts();
  const std::vector<std::string> expected = {
      "0,0 Ev-1 CommonEv-1 0行",
      "0,10 ■通常変数-----",
      "0,20 ■V0-00:    0(n14_0)",
      "0,30 ■V0-01:   42(n14_1)",
      "0,40 ■文字列変数---",
      "0,50 ●S00:(n4_0)",
      "0,60 ■ｼｽﾃﾑ変数-----",
      "0,70 ★Sys00:    0(n6_0)",
      "0,80 ■ｼｽﾃﾑ文字列(読み取り専用)---",
  };
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(graphics.calls.back(), "fontsize 12");

  // A database that ends before type 5: the headers stay, the missing types list nothing.
  NameTypes(5, 0, 1, 0, 0);
  graphics.calls.clear();
  script = {Press};
  engine::DrawWatchOverlay(1);
  texts = Texts();
  EXPECT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts.back(), "0,50 ■ｼｽﾃﾑ文字列(読み取り専用)---");
}

TEST_F(WatchTest, AStringVariableIsCutToWholeCharactersWithinItsFirst32Bytes) {
  const struct {
    std::string value, shown;
  } cases[] = {
      {std::string(40, 'x'), std::string(32, 'x')},
      // 37 bytes: byte 32 falls inside the eleventh character, which is left out whole.
      {"aああああああああああああ", "aああああああああああ"},
      {"あいう", "あいう"},
  };
  NameTypes(15, 0, 1, 0, 0);
  for (const auto& c : cases) {
    engine::GetVariableStore().SetString(3000000, nullptr, c.value);
    graphics.calls.clear();
    script = {Press};
    engine::DrawWatchOverlay(1);
    const std::vector<std::string> texts = Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "0,30 ●S00:" + c.shown + "(n4_0)"), texts.end()) << c.value;
  }
}

// At height 480 a header stays in its column while its row is above 480 - 8 and an entry while
// its row is above 480 - 28; otherwise either starts the next column at its top (x + 320, 0).
TEST_F(WatchTest, HeadersAndEntriesMoveToTheNextColumnAtTheirOwnLimits) {
  const struct {
    int32_t numbers;
    std::vector<std::string> tail;  // the last texts drawn, position and start of the text
  } cases[] = {
      // The 44th entry fills row 450; the next two headers fit in rows 460 and 470, the third not.
      {44, {"0,450 ■V0-43:", "0,460 ■文字列変数---", "0,470 ■ｼｽﾃﾑ変数-----", "320,0 ■ｼｽﾃﾑ文字列(読み取り専用)---"}},
      // The 45th entry does not fit in row 460 and opens the second column.
      {45, {"0,450 ■V0-43:", "320,0 ■V0-44:", "320,10 ■文字列変数---", "320,20 ■ｼｽﾃﾑ変数-----",
            "320,30 ■ｼｽﾃﾑ文字列(読み取り専用)---"}},
  };
  for (const auto& c : cases) {
    NameTypes(15, c.numbers, 0, 0, 0);
    engine::GetVariableStore().ResizeSets();
    graphics.calls.clear();
    script = {Press};
    engine::DrawWatchOverlay(1);
    const std::vector<std::string> texts = Texts();
    ASSERT_GE(texts.size(), c.tail.size()) << c.numbers;
    for (size_t i = 0; i < c.tail.size(); ++i) {
      const std::string& drawn = texts[texts.size() - c.tail.size() + i];
      EXPECT_EQ(drawn.substr(0, c.tail[i].size()), c.tail[i]) << c.numbers << " entries, text " << i;
    }
  }
}

// On a 1280 x 480 screen (page width 1280) the watch is drawn a second time, shifted left, when
// its last column starts at x 480 or more: 91 normal variables put the 91st entry and the three
// headers after it in the third column (x 640; 44 entries fit the first column below the title
// and its header, 46 the second), so the offset becomes min(640 + 6 x 32, 1280) = 832 and every
// text is drawn again 832 to the left; with 89 the three headers fill rows 450 to 470 of the
// second column (x 320), the last column, and there is no second pass.
TEST_F(WatchTest, ALastColumnBeyondTheScreenHeightDrawsTheWatchAgainShiftedLeft) {
  // At height 640 a first column holds the header and 60 entries (rows 20 to 610), the second 62:
  // the 123rd entry opens a third column at x 640, which is the height itself, so the offset 0
  // is at most x - H and the watch is drawn again at offset min(640 + 6 * 32, 1280) = 832.
  const struct {
    int32_t height, numbers;
    size_t presents;
    std::string last;
  } cases[] = {
      {480, 91, 2, "-192,30 ■ｼｽﾃﾑ文字列(読み取り専用)---"},
      {480, 89, 1, "320,470 ■ｼｽﾃﾑ文字列(読み取り専用)---"},
      {640, 123, 2, "-192,30 ■ｼｽﾃﾑ文字列(読み取り専用)---"},
      {640, 121, 1, "320,630 ■ｼｽﾃﾑ文字列(読み取り専用)---"},
  };
  engine::GetBasicData().numbers[16] = 1280;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.numbers);
    engine::GetBasicData().numbers[17] = c.height;
    NameTypes(15, c.numbers, 0, 0, 0);
    engine::GetVariableStore().ResizeSets();
    graphics.calls.clear();
    script = {Press, Press};
    idle = nullptr;
    engine::DrawWatchOverlay(1);
    const std::vector<std::string> texts = Texts();
    EXPECT_EQ(Count("present"), c.presents);
    // Each pass starts on a screen darkened anew.
    EXPECT_EQ(Count("box 0,0,1280," + std::to_string(c.height) + ",0,0,0,1"), c.presents);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), c.last);
    if (c.presents == 2) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), "-832,0 Ev-1 CommonEv-1 0行"), texts.end());
      EXPECT_EQ(engine::GetOverlayState().watch_offset, 832);
    }
    EXPECT_EQ(graphics.calls.back(), "fontsize 12");
  }
}

// On 640 x 480 (page width 640) a page holds two columns: 44 entries below the title and the
// header, 46 in the second. With 100 normal variables the 91st entry opens the second page, which
// starts on a screen darkened anew, at x 0 of the row it reached (0). The thumb over the track
// (x 5 to 635) spans (630 x before / 100 + 5) to (630 x shown / 100 + 5): 5 to 572 on the first
// page (90 shown), 572 to 635 on the second (90 before, 100 shown).
TEST_F(WatchTest, ASecondPageIsDarkenedAgainAndItsThumbCoversOnlyItsOwnEntries) {
  NameTypes(15, 100, 0, 0, 0);
  engine::GetVariableStore().ResizeSets();
  script = {Press, Press};
  idle = nullptr;
  engine::DrawWatchOverlay(1);
  EXPECT_EQ(Count("present"), 2u);
  EXPECT_EQ(Count("box 0,0,640,480,0,0,0,1"), 2u);
  EXPECT_EQ(Count("box 5,470,572,480,125,125,255,1"), 1u);
  EXPECT_EQ(Count("box 572,470,635,480,125,125,255,1"), 1u);
  // The darkening comes after the first page is shown and before the 91st entry.
  const auto at = [this](const std::string& prefix) {
    return std::find_if(graphics.calls.begin(), graphics.calls.end(),
                        [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }) -
           graphics.calls.begin();
  };
  const auto second_box = std::find(std::find(graphics.calls.begin(), graphics.calls.end(), "present"),
                                    graphics.calls.end(), "box 0,0,640,480,0,0,0,1") -
                          graphics.calls.begin();
  EXPECT_LT(second_box, at("text 0,0 ■V0-90:"));
  EXPECT_LT(at("present"), second_box);
}

// The title names the main interpreter's map event, common event and line; the page width is at
// least one column, so on a screen 299 wide the second column already opens a new page.
TEST_F(WatchTest, TheTitleNamesTheRunningPlaceAndANarrowScreenPagesEachColumn) {
  engine::InterpreterHandle& main = engine::GetSystemState().main_interpreter;
  const engine::InterpreterHandle before = main;
  main = engine::EventInterpreter::Make(true);
  main->mapEventId = 5;
  main->commonEventId = -1;
  main->line = 12;
  engine::GetBasicData().numbers[16] = 299;
  engine::GetBasicData().numbers[17] = 100;
  // Rows 20 to 70 hold six entries below the title and the header; the seventh opens page two.
  NameTypes(15, 10, 0, 0, 0);
  engine::GetVariableStore().ResizeSets();
  script = {Press, Press};
  idle = nullptr;
  engine::DrawWatchOverlay(1);
  main = before;
  engine::GetBasicData().numbers[16] = 640;
  engine::GetBasicData().numbers[17] = 480;
  const std::vector<std::string> texts = Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "0,0 Ev5 CommonEv-1 12行");
  EXPECT_EQ(Count("present"), 2u);
  EXPECT_NE(std::find_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("0,0 ■V0-06:", 0) == 0; }),
            texts.end());
}

TEST_F(WatchTest, AVariableWatchWithoutNamesDrawsNoBar) {
  NameTypes(15, 0, 0, 0, 0);
  script = {Press};
  engine::DrawWatchOverlay(1);
  EXPECT_EQ(Count("box 5,470"), 0u);
  EXPECT_EQ(Count("present"), 1u);
}

TEST_F(WatchTest, HoldingConfirmWaitsThirtyPollsThenAdvancesAPagePerPoll) {
  NameTypes(15, 400, 0, 0, 0);
  engine::GetVariableStore().ResizeSets();
  idle = [](engine::InputState& in) { in.buttons_held[engine::kButtonConfirm] = 1; };
  engine::DrawWatchOverlay(1);
  std::vector<int> polls_per_page;
  int since = 0;
  for (const std::string& call : graphics.calls) {
    if (call == "pump") ++since;
    if (call == "present") {
      polls_per_page.push_back(since);
      since = 0;
    }
  }
  // 400 entries in columns of 45 rows (the first below the title), two columns a page.
  ASSERT_GE(polls_per_page.size(), 4u);
  EXPECT_EQ(polls_per_page[0], 0);
  std::vector<int> waits;
  for (size_t i = 1; i < polls_per_page.size(); ++i) waits.push_back(polls_per_page[i]);
  EXPECT_EQ(waits[0], 31);
  for (size_t i = 1; i < waits.size(); ++i) EXPECT_EQ(waits[i], 1) << i;
  // Thumb of the first page: before 0, shown so far over the total.
  EXPECT_GE(Count("box 5,470,635,480,225,225,255,0"), 4u);
}

// ---- the picture watch over the live picture list ----

class LiveWatchTest : public WatchTest {
 protected:
  LiveWatchTest() { overlays.pictures = &live; }
  engine::Picture& Add(int32_t number) {
    engine::Picture& p = engine::LivePictures().pictures.emplace_back();
    p.number = number;
    p.fileName = "pic" + std::to_string(number) + ".png";
    return p;
  }
  // The header line of each entry drawn, without its position.
  std::vector<std::string> Headers() const {
    std::vector<std::string> headers;
    for (const std::string& t : Texts()) {
      if (t.find("■ID: ") != std::string::npos) headers.push_back(t.substr(t.find(' ') + 1));
    }
    return headers;
  }
  std::vector<std::string> Details() const {
    std::vector<std::string> details;
    for (const std::string& t : Texts()) {
      if (t.find("不透明度:") != std::string::npos) details.push_back(t.substr(t.find(' ') + 1));
    }
    return details;
  }
  engine::LivePictureWatch live;
};

TEST_F(LiveWatchTest, EachKindOfPictureShowsItsSizeAndSource) {
  engine::Picture& file = Add(1);
  file.cellWidth = 32;
  file.cellHeight = 16;
  file.anchor = 1;
  file.targetX = file.startX = 40;
  file.targetY = file.startY = 50;
  engine::Picture& window = Add(2);
  window.sizeGiven = 1;
  window.divisionsX = 200;
  window.divisionsY = 100;
  window.targetZoomX = 150;  // the zoom the running move ends at
  window.targetZoomY = 50;
  window.fileName = "skin.png";
  engine::Picture& text = Add(3);
  text.isTextPicture = 1;
  std::string long_text = "a";
  for (int i = 0; i < 60; ++i) long_text += "あ";  // 181 bytes; byte 150 is inside a character
  text.textBox.text = long_text;
  engine::Picture& corners = Add(4);
  corners.cornerMode = 1;
  corners.startCornerX = {0, 100, 0, 100};
  corners.targetCornerX = {10, 110, 10, 110};
  corners.startCornerY = {0, 0, 80, 80};
  corners.targetCornerY = {20, 20, 100, 100};
  corners.moveFramesLeft = 1;
  corners.moveFrames = 2;
  engine::DrawPictureWatch();
  std::string cut = "a";
  for (int i = 0; i < 49; ++i) cut += "あ";
  const std::vector<std::string> expected = {
      "■ID: 1 / X:40 Y:50 [中心] サイズ=X:32 Y:16 / ファイル:pic1.png",
      "■ID: 2 / X:0 Y:0 [左上] サイズ=X:300 Y:50 / ウィンドウ:skin.png",
      "■ID: 3 / X:0 Y:0 [左上] サイズ=X:0 Y:0 / 文字列:" + cut,
      "■ID: 4 / 左上[5,10] 右上[105,10] 左下[5,90] 右下[105,90] / 自由変形:pic4.png",
  };
  EXPECT_EQ(Headers(), expected);
}

TEST_F(LiveWatchTest, TheDelayIsTheFirstQueuedValueOnlyWhenTwoOrMoreAreQueued) {
  const struct {
    std::vector<std::vector<int32_t>> queue;
    int32_t delay;
  } cases[] = {
      {{}, 0},
      {{{7, 2}}, 0},
      {{{7, 2}, {3, 2}}, 7},
      {{{}, {3, 2}}, 0},  // an entry without values has no delay to read
  };
  for (const auto& c : cases) {
    engine::LivePictures().pictures.clear();
    Add(1).delayedOps = c.queue;
    graphics.calls.clear();
    engine::DrawPictureWatch();
    ASSERT_EQ(Details().size(), 1u);
    EXPECT_NE(Details()[0].find("(ディレイ:" + std::to_string(c.delay) + ")"), std::string::npos) << Details()[0];
  }
}

// A move cut short leaves a zoom with a fraction as the next move's start; the current zoom is
// worked from it before truncating. Zoom X: 100 + 1.9 * 3 / 4 = 101.425 -> 101 (100.75 -> 100
// from a whole start); zoom Y: 100 + 2.9 * 3 / 4 = 102.175 -> 102 (101.5 -> 101).
TEST_F(LiveWatchTest, TheZoomOfAMoveStartingFromAFractionKeepsTheFraction) {
  engine::Picture& p = Add(1);
  p.startZoomX = 101.9;
  p.startZoomY = 102.9;
  p.targetZoomX = p.targetZoomY = 100;
  p.moveFramesLeft = 3;
  p.moveFrames = 4;
  engine::DrawPictureWatch();
  ASSERT_EQ(Details().size(), 1u);
  EXPECT_NE(Details()[0].find("拡大率 横101％ 縦102％"), std::string::npos) << Details()[0];
}

TEST_F(LiveWatchTest, ShiftListsOnlyTheLivePicturesUnderTheMouse) {
  const struct {
    int32_t number;
    double left, top, right, bottom;
    uint8_t hidden;
  } pictures[] = {
      {1, 0, 0, 100, 100, 0},    // under the mouse
      {2, 60, 60, 100, 100, 0},  // beside it
      {3, 0, 0, 100, 100, 1},    // hidden
      {4, 50, 50, 51, 51, 0},    // its corner is the mouse position
  };
  for (const auto& p : pictures) {
    engine::Picture& picture = Add(p.number);
    picture.drawnLeft = p.left;
    picture.drawnTop = p.top;
    picture.drawnRight = p.right;
    picture.drawnBottom = p.bottom;
    picture.hidden = p.hidden;
  }
  engine::InputState& input = engine::GetInputState();
  input.mouse_x = input.mouse_y = 50;
  input.shift_held = 1;
  engine::DrawPictureWatch();
  EXPECT_EQ(Footers(), std::vector<std::string>{"■■■■  2 / 2 ■■■■"});
  const std::vector<std::string> headers = Headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].rfind("■ID: 1 ", 0), 0u);
  EXPECT_EQ(headers[1].rfind("■ID: 4 ", 0), 0u);
}

// ---- the debug data screen ----

// Hands out handles from 100; plays nothing.
class SilentSoundLayer final : public engine::SoundLayer {
 public:
  int32_t LoadFromMemory(const void*, int64_t, int, int) override { return next++; }
  int32_t Frequency(int32_t) override { return 44100; }
  void SetFrequency(int32_t, int32_t) override {}
  void SetVolume(int32_t, int32_t) override {}
  void Play(int32_t, int, int) override {}
  void Stop(int32_t) override {}
  bool IsPlaying(int32_t) override { return false; }
  void Delete(int32_t) override {}
  int32_t Duplicate(int32_t) override { return next++; }
  void SetPositionMs(int64_t, int32_t) override {}
  void SetLoopPositionMs(int64_t, int32_t) override {}
  void SetLoopPositionSamples(int64_t, int32_t) override {}
  void SetLoopStartSamples(int64_t, int32_t) override {}
  void DeleteAll() override {}
  int64_t PositionMs(int32_t) override { return 0; }
  int64_t LengthMs(int32_t) override { return 0; }
  int32_t next = 100;
};

class DebugDataTest : public LiveWatchTest {
 protected:
  DebugDataTest() { overlays.sounds = &sounds; }
  ~DebugDataTest() override {
    engine::GetPictureImageCache().entries.clear();
    engine::GetGraphicCellCache() = engine::GraphicCellCache();
    overlays.sounds = nullptr;
    if (engine::InterpreterHandle main = engine::GetSystemState().main_interpreter) {
      main->child.reset();
      main->owner = engine::ListOwner::kNone;
    }
  }
  // The main interpreter running a chain of `links` interpreters, each calling the next: link k
  // runs map event k at line 10 + k.
  void RunChain(int links) {
    engine::InterpreterHandle& main = engine::GetSystemState().main_interpreter;
    if (main == nullptr) main = engine::EventInterpreter::Make(true);
    engine::EventInterpreter* at = main.get();
    for (int k = 0; k < links; ++k) {
      if (k != 0) {
        at->child = std::make_unique<engine::EventInterpreter>();
        at->child->parent = at;
        at = at->child.get();
      }
      at->owner = engine::ListOwner::kOwnCopy;
      at->mapEventId = k;
      at->commonEventId = -1;
      at->line = 10 + k;
    }
  }
  std::vector<std::string> TextsFrom(const std::string& first) const {
    const std::vector<std::string> texts = Texts();
    auto from = std::find_if(texts.begin(), texts.end(),
                             [&](const std::string& t) { return t.find(first) != std::string::npos; });
    return std::vector<std::string>(from, texts.end());
  }

  SilentSoundLayer layer;
  engine::SoundManager sounds{layer};
};

TEST_F(DebugDataTest, TheScreenShowsOnlyInTestPlayWhileF8IsHeldAndNotDuringTheScaleWarning) {
  const struct {
    int test_play;
    uint8_t f8;
    double scale;
    bool shown;
  } cases[] = {
      {1, 1, 1.0, true},
      {0, 1, 1.0, false},
      {1, 0, 1.0, false},
      {1, 1, 2.0, false},  // the warning holds the call
      {1, 1, 1.0, true},   // back at scale 1 the warning ends at once
  };
  game_test_support::ScriptedHotKeyNeighbours hot_keys;
  hot_keys.set_window_title = [](const std::string&) {};
  for (const auto& c : cases) {
    engine::GetShellGlobals().test_play = c.test_play;
    engine::GetInputState() = engine::InputState();
    engine::GetInputState().function_held[engine::kF8] = c.f8;
    const double scale = c.scale;
    hot_keys.window_scale_rate = [scale] { return scale; };
    graphics.calls.clear();
    engine::DrawDebugInfo({}, 0);
    EXPECT_EQ(TextsFrom("[デバッグデータ]").size() > 0, c.shown) << c.test_play << c.f8 << c.scale;
  }
}

// Each drawn frame's call writes the title it chose into the window's title bar, and the system
// state's debug frame value (the game's system value 32) takes the frames drawn in the last
// whole second: here seven calls from the start of a second to the call a second later.
TEST_F(DebugDataTest, TheTitleBarAndTheDebugFrameValueAreWrittenByEachCall) {
  testsupport::FixedClock clock;
  game_test_support::ScriptedHotKeyNeighbours hot_keys;
  std::vector<std::string> titles;
  hot_keys.set_window_title = [&](const std::string& title) { titles.push_back(title); };
  hot_keys.window_scale_rate = [] { return 1.0; };
  engine::GetShellGlobals().test_play = 0;
  std::vector<std::string>& texts = engine::GetBasicData().texts;
  texts.assign(13, std::string());
  texts[0] = "Quest";
  texts[8] = " II";
  engine::SceneState& scene = engine::GetSceneState();
  scene.mouse_clip_active = 0;
  engine::SystemState& system = engine::GetSystemState();
  system.debug_frame_value = -5;

  // A second begins here (the kept start is no later than this call, or a second and more before).
  clock.tick = 7000000;
  scene.overlay_toggle = 5;  // no title for this toggle value
  engine::DrawDebugInfo({}, 0);
  clock.tick += 1000;
  engine::DrawDebugInfo({}, 0);
  // The help title once when the toggle asks for it, which then becomes 0.
  titles.clear();
  scene.overlay_toggle = -10;
  clock.tick += 500;
  for (int k = 0; k < 6; ++k) engine::DrawDebugInfo({}, 0);
  EXPECT_EQ(scene.overlay_toggle, 0);
  EXPECT_EQ(titles, std::vector<std::string>{"Quest II 　　　　 F4:画面変更 / F8:情報変更"});
  clock.tick += 500;
  engine::DrawDebugInfo({}, 0);
  EXPECT_EQ(system.debug_frame_value, 7);
  EXPECT_EQ(titles.size(), 1u);
}

// The detailed title shows the cursor where the mouse is now, in game pixels (divided by the
// screen scale of 2), not the position of the last poll, which a game may have simulated.
TEST_F(DebugDataTest, TheDetailedTitleShowsTheCursorWhereTheMouseIs) {
  game_test_support::ScriptedHotKeyNeighbours hot_keys;
  std::vector<std::string> titles;
  hot_keys.set_window_title = [&](const std::string& title) { titles.push_back(title); };
  hot_keys.window_scale_rate = [] { return 1.0; };
  testsupport::ScriptedInputDevices devices;
  devices.now.mouse_x = 301;
  devices.now.mouse_y = 151;
  engine::GetShellGlobals().window_scale = 2;
  engine::InputState& input = engine::GetInputState();
  input.raw_mouse_x = input.raw_mouse_y = 7;
  input.simulated_mouse_x = input.simulated_mouse_y = 7;
  engine::GetSceneState().overlay_toggle = 1;
  for (int k = 0; k < 5; ++k) engine::DrawDebugInfo({}, 0);
  engine::GetShellGlobals().window_scale = 1;
  input = engine::InputState();
  ASSERT_FALSE(titles.empty());
  EXPECT_NE(titles.back().find("ﾏｳｽX150 Y75/"), std::string::npos) << titles.back();
}

TEST_F(DebugDataTest, TheScreenCountsAndListsWhatIsLoadedAndRunning) {
  testsupport::TempFolder folder;
  testsupport::GameFolderScope game_folder{folder.path(), "/"};
  data_test_support::RecordedServices services;
  engine::GetGameIniSettings().sound = 3;
  for (const char* name : {"m0.ogg", "m1.ogg", "s0.wav", "se/x.wav"}) folder.Write(std::string("Data/") + name, "sound");
  engine::Database& system = engine::SystemDatabase();
  system = engine::Database();
  data_test_support::AddType(system, "maps", {2000}, 1);
  for (int32_t real : {2, 0, 1}) data_test_support::AddType(system, "sounds", {2000, 1000, 1001, 1002}, real + 10);
  system.SetText(1, 0, 0, "m0.ogg");
  system.SetText(1, 1, 0, "m1.ogg");
  system.SetText(3, 0, 0, "s0.wav");
  sounds.InitTables();
  ASSERT_TRUE(sounds.LoadSystemDbSoundEntry(0, 0));
  ASSERT_TRUE(sounds.LoadSystemDbSoundEntry(2, 0));
  // An effect played by its file takes the first spare entry of the effects: counted, listed
  // only by its file.
  sounds.PlayFile(2, 0, 0, 100, 100, 0, "se/x.wav");
  ASSERT_NE(sounds.LoadedHandle(2, 1), 0);

  Add(5);
  Add(7);
  engine::GetPictureImageCache().entries.resize(2);
  engine::GetPictureImageCache().entries[0].name = "pic/a.png";
  engine::GetPictureImageCache().entries[1].name = "pic/b.png";
  engine::GetGraphicCellCache().name_index = {{"chara/b.png", 0}, {"chara/a.png", 1}};
  graphics.graph_handle_count = 42;

  auto& parallel = engine::CurrentMapState().parallelCommonEvents;
  parallel.resize(3);
  parallel[0].number = 3;
  parallel[0].interpreter = {engine::EventInterpreter::Make(false)};
  parallel[0].interpreter[0]->line = 4;
  parallel[1].number = 8;  // waiting for its condition: no interpreter
  parallel[2].number = 9;
  parallel[2].interpreter = {engine::EventInterpreter::Make(false)};
  RunChain(2);
  engine::GetSystemState().main_interpreter->child->mapEventId = -1;
  engine::GetSystemState().main_interpreter->child->commonEventId = 7;

  engine::DrawDebugDataScreen();
  const std::vector<std::string> expected = {
      "0,0 [デバッグデータ]　　[ピクチャ 2(画像数2)] ｽﾌﾟﾗｲﾄ数 42 / [音声数 3]",
      "0,22 [実行中並列コモン]",
      "120,22 3(4),",
      "180,22 9(0),",
      "0,37 [実行中イベント]",
      "120,37 <Ev0 9行> -> < ｺﾓﾝ7 11行>",  // the caller shows its call's line
      "0,59 [読込ピクチャ]",
      "0,71 pic/a.png",
      "0,83 pic/b.png",
      "0,95 [読込サウンド]",
      "0,107 m0.ogg",
      "0,119 s0.wav",
      "0,131 " + engine::DataRoot() + "se/x.wav",
      "320,62 [読込スプライト]",
      "320,76 chara/a.png",
      "320,88 chara/b.png",
      "0,322 5,",
      "60,322 7,",
  };
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(std::count(graphics.calls.begin(), graphics.calls.end(), "text 0,22 [実行中並列コモン] 16742520,0"), 1);
  EXPECT_EQ(std::count(graphics.calls.begin(), graphics.calls.end(), "text 120,22 3(4), 16777215,0"), 1);
  const std::vector<std::string> boxes = {"box 0,0,640,480,0,0,0,1", "box 0,300,640,480,0,0,0,1"};
  std::vector<std::string> drawn_boxes;
  std::copy_if(graphics.calls.begin(), graphics.calls.end(), std::back_inserter(drawn_boxes),
               [](const std::string& c) { return c.rfind("box ", 0) == 0; });
  EXPECT_EQ(drawn_boxes, boxes);
  const auto bright = std::find(graphics.calls.begin(), graphics.calls.end(), "bright 255,255,255");
  ASSERT_LE(bright + 8, graphics.calls.end());
  EXPECT_EQ(std::vector<std::string>(bright + 1, bright + 8),
            (std::vector<std::string>{"blend 1,180", "box 0,0,640,480,0,0,0,1", "blend 0,255", "face Meiryo,-1",
                                      "fontsize 11", "fonttype 2", "thickness 5"}));
  parallel.clear();
}

TEST_F(DebugDataTest, WithoutAnythingLoadedOrRunningOnlyTheHeadingsShow) {
  overlays.sounds = nullptr;  // the engine's own sound manager, which has loaded nothing
  engine::DrawDebugDataScreen();
  const std::vector<std::string> expected = {
      "0,0 [デバッグデータ]　　[ピクチャ 0(画像数0)] ｽﾌﾟﾗｲﾄ数 0 / [音声数 0]",
      "0,22 [実行中並列コモン]",
      "0,37 [実行中イベント]",
      "120,37 ",  // the chain's row is drawn even when nothing runs
      "0,59 [読込ピクチャ]",
      "0,71 [読込サウンド]",
      "320,62 [読込スプライト]",
  };
  EXPECT_EQ(Texts(), expected);
}

TEST_F(DebugDataTest, RowsWrapAtTheirLimits) {
  // Parallel common events wrap once x passes W - 50; the first row starts at 120.
  const struct {
    int16_t width;
    size_t first_row;
  } widths[] = {{640, 8}, {649, 8}, {651, 9}, {800, 11}, {1280, 19}};  // 651: x 600 is not past 601
  auto& parallel = engine::CurrentMapState().parallelCommonEvents;
  parallel.resize(25);
  for (size_t i = 0; i < parallel.size(); ++i) {
    parallel[i].number = static_cast<int32_t>(i);
    parallel[i].interpreter = {engine::EventInterpreter::Make(false)};
  }
  for (const auto& c : widths) {
    engine::GetBasicData().numbers[16] = c.width;
    graphics.calls.clear();
    engine::DrawDebugDataScreen();
    size_t on_first_row = 0;
    for (const std::string& t : Texts()) {
      const size_t comma = t.find(','), space = t.find(' ');
      if (t.substr(comma + 1, space - comma - 1) == "22" && t.find("(0),") != std::string::npos) ++on_first_row;
    }
    EXPECT_EQ(on_first_row, c.first_row) << c.width;
    const std::string wrapped = "0,34 " + std::to_string(c.first_row) + "(0),";
    EXPECT_EQ(std::count(graphics.calls.begin(), graphics.calls.end(), "text " + wrapped + " 16777215,0"), 1)
        << c.width;
  }
  parallel.clear();
  engine::GetBasicData().numbers[16] = 640;

  // The event chain: a row after every fourth arrow, later rows from x 10.
  RunChain(10);
  for (int k = 0; k < 32; ++k) Add(k);
  graphics.calls.clear();
  engine::DrawDebugDataScreen();
  const std::vector<std::string> chain = TextsFrom("[実行中イベント]");
  ASSERT_GE(chain.size(), 4u);
  EXPECT_EQ(chain[1], "120,37 <Ev0 9行> -> <Ev1 10行> -> <Ev2 11行> -> <Ev3 12行> -> ");
  EXPECT_EQ(chain[2], "10,49 <Ev4 13行> -> <Ev5 14行> -> <Ev6 15行> -> <Ev7 16行> -> ");
  EXPECT_EQ(chain[3], "10,61 <Ev8 17行> -> <Ev9 19行>");  // the innermost runs no call

  // Picture numbers: eleven in the first row, ten in each after.
  const std::vector<std::string> numbers = TextsFrom("0,322 0,");
  ASSERT_EQ(numbers.size(), 32u);
  const struct {
    size_t index;
    const char* text;
  } placed[] = {{10, "600,322 10,"}, {11, "0,334 11,"}, {20, "540,334 20,"}, {21, "0,346 21,"}, {31, "0,358 31,"}};
  for (const auto& p : placed) EXPECT_EQ(numbers[p.index], p.text);
}

TEST_F(WatchTest, AnEndingProgramLeavesAtOnceWithTheSceneEnded) {
  overlays.pump = [] { return false; };
  engine::GetSceneState().scene_index = 1;
  engine::DrawPictureWatch();
  EXPECT_EQ(engine::GetSceneState().scene_index, -1);
  EXPECT_NE(graphics.calls.back(), "fontsize 12");
}

// The test-play titles and watch rows in English: each line is the catalogue's English text, so a
// line written with its Japanese form past the catalogue shows here.
TEST_F(TitleStatusTest, TheTitlesAreInThePlayersLanguage) {
  SetSystemLanguage(kSystemLanguageEnglish);
  in.mouse_clip_active = 1;
  in.mouse_clip_mode = 1;
  EXPECT_EQ(At(0), "Quest+       F4:Change Display / F8:Change Info / F9:Mouse Lock[ON]");
  in.mouse_clip_active = 0;
  toggle = 1;
  in.frame_skip = 1;
  // The middle drawing-quality choice as the English catalogue names it.
  const std::string quality = MessageCatalog::TextUtf8("中スペック用/ノーマル");
  ASSERT_EQ(quality.find("ノーマル"), std::string::npos) << quality;
  EXPECT_EQ(At(10), "[ScreenFPS0/InnerFPS60] [" + quality + "(Change w/ F5)]   F8:Change Info");
  in.mouse_clip_active = 1;
  in.mouse_clip_mode = 0;
  in.measured_fps = 59;
  EXPECT_EQ(At(15), "[ScreenFPS0/InnerFPS59] [" + quality + "(Change w/ F5)]   F8:Change Info / F9:Mouse Lock[OFF]");
  in.mouse_clip_active = 0;
  toggle = -10;
  EXPECT_EQ(At(20), "Quest+          F4:Change Display / F8:Change Info");
  SetSystemLanguage(kSystemLanguageJapanese);
}

TEST(UpdateTimeBar, TheSymbolsAreInThePlayersLanguage) {
  SetSystemLanguage(kSystemLanguageEnglish);
  EXPECT_EQ(engine::UpdateTimeBar(31000), "31.0ms" + std::string(10, '|') + "@@@@@*");
  SetSystemLanguage(kSystemLanguageJapanese);
}

TEST_F(WatchTest, TheVariableWatchRowsAreInThePlayersLanguage) {
  SetSystemLanguage(kSystemLanguageEnglish);
  ShowTheVariableWatch(*this);
  const std::vector<std::string> expected = {
      "0,0 Ev-1 CommonEv-1 index0",
      "0,10 * Normal Value-----",
      "0,20 * V0-00:    0(n14_0)",
      "0,30 * V0-01:   42(n14_1)",
      "0,40 * String Value---",
      "0,50 * S00:(n4_0)",
      "0,60 * Sys Value-----",
      "0,70 * Sys00:    0(n6_0)",
      "0,80 * Sys String(Read only)---",
  };
  EXPECT_EQ(Texts(), expected);
  SetSystemLanguage(kSystemLanguageJapanese);
}

// The running-event chain in English: each link is the catalogue's English form.
TEST_F(DebugDataTest, TheEventChainIsInThePlayersLanguage) {
  RunChain(2);
  SetSystemLanguage(kSystemLanguageEnglish);
  graphics.calls.clear();
  engine::DrawDebugDataScreen();
  SetSystemLanguage(kSystemLanguageJapanese);
  const std::vector<std::string> chain = TextsFrom("[Running Events]");
  ASSERT_GE(chain.size(), 2u);
  EXPECT_NE(chain[1].find("<Ev0 9Line> -> <Ev1 11Line>"), std::string::npos) << chain[1];
}

// A common event's link in English: the common mark reads "Common" without the blank that leads
// the Japanese mark.
TEST_F(DebugDataTest, TheCommonEventLinkIsInThePlayersLanguage) {
  RunChain(2);
  engine::GetSystemState().main_interpreter->child->mapEventId = -1;
  engine::GetSystemState().main_interpreter->child->commonEventId = 7;
  {
    const testsupport::LanguageScope english(kSystemLanguageEnglish);
    graphics.calls.clear();
    engine::DrawDebugDataScreen();
  }
  const std::vector<std::string> chain = TextsFrom("[Running Events]");
  ASSERT_GE(chain.size(), 2u);
  EXPECT_NE(chain[1].find("<Ev0 9Line> -> <Common7 11Line>"), std::string::npos) << chain[1];
}

// The live list names a text picture by its text with the control codes typed back ("<C>")
// and the parameterised ones (an icon) left out, and an image picture by its file name.
TEST(LivePictureWatchList, ATextPictureIsNamedByItsTypedTextAndAnImageByItsFile) {
  shell_test_support::RecordingGraphics graphics;
  engine::PictureList& live = engine::LivePictures();
  ASSERT_TRUE(live.pictures.empty());
  live.pictures.resize(2);
  live.pictures[0].number = 4;
  live.pictures[0].isTextPicture = 1;
  live.pictures[0].textBox.text = std::string("\x01\x02\x14") + "Title" + "\x01\x05\x16\x0e\x0e\x11" + "!";
  live.pictures[1].number = 5;
  live.pictures[1].fileName = "Pic/a.png";
  live.RebuildIndex();
  engine::LivePictureWatch watch;
  const std::vector<engine::WatchedPicture> listed = watch.Pictures(0, 0);
  live.Clear(false);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].source, "<C>Title!");
  EXPECT_EQ(listed[1].source, "Pic/a.png");
}

}  // namespace test_play_overlays_test
