// The message and choice windows frame by frame, over a system database written by the
// fixture writer and window images that ImageMagick makes: the windows read their images'
// sizes through graph functions that take them from the PNG header.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/data/graph_functions.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/system_values.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/text_expansion.h"
#include "engine/text_sound/text_windows.h"
#include "engine/data/engine_services.h"
#include "tests/engine/text_sound/text_test_helpers.h"
#include "tests/engine/text_sound/window_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/media_fakes.h"
#include "tests/support/recording_graphics.h"

namespace text_windows_test {

// Graphs made from PNG files know their size from the header; derived graphs their rectangle.
class PngGraphs final : public engine::GraphFunctions {
 public:
  PngGraphs() : saved_(engine::Services().graph_functions) { engine::Services().graph_functions = this; }
  ~PngGraphs() override { engine::Services().graph_functions = saved_; }

  int32_t MakeGraphFromMemory(const void* bytes, int32_t size, const std::string&) override {
    const auto* b = static_cast<const uint8_t*>(bytes);
    if (size < 24 || b[1] != 'P') return -1;
    const auto be = [&](int i) { return int32_t{b[i]} << 24 | int32_t{b[i + 1]} << 16 | b[i + 2] << 8 | b[i + 3]; };
    return Add(be(16), be(20));
  }
  void ReloadGraphFromMemory(const void*, int32_t, int32_t) override {}
  int32_t MakeDerivedGraph(int32_t x, int32_t y, int32_t w, int32_t h, int32_t source) override {
    derived.push_back({x, y, w, h, source});
    return Add(w, h);
  }
  int32_t GetGraphSize(int32_t graph, int32_t& w, int32_t& h) override {
    const auto found = sizes.find(graph);
    if (found == sizes.end()) return -1;
    w = found->second.first;
    h = found->second.second;
    return 0;
  }
  void ReleaseGraph(int32_t graph) override { sizes.erase(graph); }
  int32_t LoadMovieGraph(const std::string&) override { return -1; }
  int32_t PlayGraphMovie(int32_t, int32_t) override { return 0; }
  int32_t PauseGraphMovie(int32_t) override { return 0; }
  int32_t SeekGraphMovie(int32_t, int32_t) override { return 0; }
  int32_t SetGraphMovieVolume(int32_t, int32_t) override { return 0; }
  int32_t SetGraphMovieRate(int32_t, double) override { return 0; }
  int32_t TellGraphMovie(int32_t) override { return 0; }
  int32_t GetGraphMovieState(int32_t) override { return 0; }
  int64_t GetGraphMovieFrameTime(int32_t) override { return 0; }
  int32_t GetGraphMovieFrameCount(int32_t) override { return 0; }

  std::map<int32_t, std::pair<int32_t, int32_t>> sizes;
  std::vector<std::array<int32_t, 5>> derived;  // x, y, width, height and source of each

 private:
  int32_t Add(int32_t w, int32_t h) {
    sizes[next_] = {w, h};
    return next_++;
  }
  engine::GraphFunctions* saved_;
  int32_t next_ = 500;
};

class TextWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HasTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    game_.Open();
    WriteSystemDatabase("cursor.png", 4, "choice.png", 1);
    engine::GetSystemValueSources().text_shadow = 0;
    windows_.LoadSkins();
  }
  void TearDown() override { game_.Close(); }
  void WriteSystemDatabase(const std::string& cursor, int cursor_divisions, const std::string& choice,
                           int choice_divisions) {
    game_.WriteSystemDatabase(cursor, cursor_divisions, choice, choice_divisions);
  }

  // One frame with the given keys newly pressed.
  void Frame(bool confirm = false, bool cancel = false, int vertical = 0) {
    engine::InputState& input = engine::GetInputState();
    input.buttons_pressed[engine::kButtonConfirm] = confirm ? 1 : 0;
    input.buttons_pressed[engine::kButtonCancel] = cancel ? 1 : 0;
    input.vertical_pressed_or_repeat = vertical;
    windows_.Update();
    input = engine::InputState();
  }
  // The windows' sounds are system sound effects, never plays of their own that could stop or
  // reload the effects.
  std::vector<int32_t> SoundIds() const {
    EXPECT_TRUE(sound_.plays.empty());
    return sound_.system_effects;
  }
  // Shows choices with a waiting interpreter; the lines are the strings.
  void ShowChoices(const std::vector<std::string>& lines, int cancel, int options = 0, bool with_message = false) {
    engine::ChoiceSetup setup;
    setup.count = static_cast<int32_t>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      setup.strings[i] = lines[i];
      setup.text += lines[i] + "\n";
    }
    setup.cancel_value = cancel;
    setup.options = options;
    setup.indent = 2;
    setup.with_message = with_message;
    setup.waiter = waiter_->Ref();
    waiter_->waitMessage = true;
    waiter_->branchResults[2] = -1;
    windows_.ShowChoices(setup);
  }

  text_sound_test::WindowGameFolder game_;
  testsupport::RecordingSound& sound_ = game_.sound;
  PngGraphs graphs_;
  shell_test_support::RecordingGraphics graphics_;
  engine::TextWindows windows_;
  engine::InterpreterHandle waiter_ = engine::EventInterpreter::Make(false);
};

TEST_F(TextWindowsTest, SkinsComeFromTheSystemDatabase) {
  engine::MessageWindow& message = windows_.message();
  // The palette: a negative item counts as 0.
  message.text = "a";
  int32_t width = 0;
  int32_t height = 0;
  message.Measure(width, height);
  ASSERT_EQ(message.palette.size(), 14u);
  EXPECT_EQ(message.palette[0], 0xFFFFFFu);
  EXPECT_EQ(message.palette[1], 0xFF0000u);
  EXPECT_EQ(message.palette[13], 0xFFFF00u);
  EXPECT_EQ(message.cursorImageLoaded, 1);
  EXPECT_EQ(message.cursorDivisions, 4);
  EXPECT_EQ(message.cursorImageHeight, 64);
  const engine::ChoiceWindow& choice = windows_.choice();
  EXPECT_EQ(choice.windowLoaded, 1);
  EXPECT_EQ(choice.windowCellWidth, 16);
  EXPECT_EQ(choice.cursorCellHeight, 10);
  EXPECT_EQ(choice.windowCells.size(), 10u);
  // A cursor of more divisions than a third of its height has cells of no pixels: reported,
  // and the cursor counts as not loaded.
  WriteSystemDatabase("cursor.png", 4, "choice.png", 11);
  windows_.LoadSkins();
  EXPECT_EQ(windows_.choice().cursorImageLoaded, 0);
  EXPECT_EQ(windows_.choice().windowLoaded, 1);
}

TEST_F(TextWindowsTest, MessageWaitsItsDelayRevealsAndClosesOnConfirm) {
  engine::GetSystemState().message_value_b = 5;
  engine::SceneState& scene = engine::GetSceneState();
  waiter_->waitMessage = true;
  windows_.ShowMessage(std::string(20, 'a'), "expanded", waiter_->Ref());
  EXPECT_TRUE(windows_.Busy());
  EXPECT_EQ(engine::GetSystemValueSources().last_message, "expanded");
  Frame();
  engine::MessageWindow& message = windows_.message();
  EXPECT_EQ(message.showing, 1);
  EXPECT_EQ(message.showDelay, 5);
  EXPECT_EQ(scene.message_open, 1);
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(message.placed, 1);  // the first placing, as the message opened
  Frame();
  EXPECT_EQ(message.showDelay, 0);
  EXPECT_EQ(message.shownChars, 0.0);
  // 240 / 30 = 8 bytes a frame: 20 bytes take three frames.
  Frame(true);
  EXPECT_EQ(message.shownChars, 8.0);
  EXPECT_EQ(message.showing, 1);
  Frame();
  Frame();
  EXPECT_EQ(scene.message_waiting_for_key, 1);
  EXPECT_EQ(message.cursorVisible, 1);
  EXPECT_TRUE(waiter_->waitMessage);
  // A click with mouse operation off does nothing.
  engine::GetInputState().mouse_pressed[engine::kMouseIndexLeft] = 1;
  windows_.Update();
  EXPECT_EQ(message.showing, 1);
  Frame(true);
  EXPECT_EQ(message.showing, 0);
  EXPECT_FALSE(waiter_->waitMessage);
  EXPECT_FALSE(windows_.Busy());
  EXPECT_EQ(scene.message_wait_kind, -1);
  EXPECT_EQ(scene.message_open, 0);
  // The update after the close, with nothing pending, forgets the placing and marks the
  // window closed again.
  EXPECT_EQ(message.placed, 1);
  scene.message_open = 1;
  Frame();
  EXPECT_EQ(message.placed, 0);
  EXPECT_EQ(scene.message_open, 0);
}

// The box is placed as the message opens and placed again when its show delay ends, so a
// place changed while the message waits (a parallel event setting system values 1 and 2) is
// the one the message shows at.
TEST_F(TextWindowsTest, TheBoxIsPlacedAgainWithTheCurrentValuesWhenTheDelayEnds) {
  struct Case {
    const char* name;
    int x0, y0;              // system values 1 and 2 as the message opens
    int x1, y1;              // and as set during the delay
    float origin_x, origin_y;  // the place after the delay, on a 640 x 480 screen
  };
  const Case cases[] = {
      {"given place moved", 40, 100, 41, 77, 41.0f, 77.0f},
      {"given place back to the default", 40, 100, -1, -1, 16.0f, 304.0f},
      {"default to an odd given place", -1, -1, 3, 333, 3.0f, 333.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const text_sound_test::ScreenScope screen(640, 480, 32, 300, 1);
    engine::SystemState& system = engine::GetSystemState();
    system.message_value_b = 5;
    system.window_settings[0] = c.x0;
    system.window_settings[1] = c.y0;
    windows_.ShowMessage("ab", "", waiter_->Ref());
    Frame();
    engine::MessageWindow& message = windows_.message();
    ASSERT_EQ(message.showDelay, 5);
    const float first_x = message.originX;
    const float first_y = message.originY;
    system.window_settings[0] = c.x1;
    system.window_settings[1] = c.y1;
    for (int i = 0; i < 4; ++i) Frame();
    // Still waiting: the box stays where it was first placed.
    EXPECT_EQ(message.showDelay, 1);
    EXPECT_EQ(message.originX, first_x);
    EXPECT_EQ(message.originY, first_y);
    Frame();
    ASSERT_EQ(message.showDelay, 0);
    EXPECT_EQ(message.originX, c.origin_x);
    EXPECT_EQ(message.originY, c.origin_y);
    EXPECT_EQ(message.boxTop, static_cast<int32_t>(c.origin_y));
    EXPECT_EQ(message.placed, 1);
    for (int i = 0; i < 3; ++i) Frame();
    Frame(true);
    ASSERT_EQ(message.showing, 0);
    Frame();
  }
}

TEST_F(TextWindowsTest, CloseCodeAndCloseRequestEndTheMessageWithoutAKey) {
  engine::MessageWindow& message = windows_.message();
  windows_.ShowMessage("ab" + std::string("\x01\x02\x10", 3), "", waiter_->Ref());
  waiter_->waitMessage = true;
  Frame();
  Frame();
  windows_.Draw();  // the drawing pass meets the close code
  Frame();
  EXPECT_EQ(message.showing, 0);
  EXPECT_FALSE(waiter_->waitMessage);

  windows_.ShowMessage("long text", "", waiter_->Ref());
  waiter_->waitMessage = true;
  Frame();
  windows_.RequestCloseMessage();
  Frame();
  EXPECT_EQ(message.showing, 0);
  EXPECT_FALSE(waiter_->waitMessage);

  // With a choice following, a close request leaves the message up; the choice's close ends it.
  engine::SceneState& scene = engine::GetSceneState();
  windows_.ShowMessage("long text", "", waiter_->Ref());
  scene.message_auto_advance = 1;
  Frame();
  windows_.RequestCloseMessage();
  Frame();
  EXPECT_EQ(message.showing, 1);
  scene.message_auto_close = 1;
  for (int i = 0; i < 60 && message.showing != 0; ++i) Frame();
  EXPECT_EQ(message.showing, 0);
}

TEST_F(TextWindowsTest, ChoiceResultsKeysAndSounds) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int cancel, options;
    std::vector<std::array<int, 3>> frames;  // confirm, cancel, vertical
    int result;                               // branch result, -1 none
    std::vector<int32_t> sounds;
  };
  const Case cases[] = {
      {"up from the first wraps to the third", {"a", "b", "c"}, -1, 0, {{0, 0, 8}, {1, 0, 0}}, 4, {8, 7}},
      {"a hidden line is skipped", {"a", "", "c"}, -1, 0, {{0, 0, 2}, {1, 0, 0}}, 4, {8, 7}},
      {"cancel not allowed does nothing", {"a", "b"}, -1, 0, {{0, 1, 0}}, -1, {}},
      {"cancel result 3 gives 5", {"a", "b"}, 3, 0, {{0, 1, 0}}, 5, {9}},
      {"confirm and cancel in one frame both act", {"a", "b"}, 1, 0, {{1, 1, 0}}, 2, {7, 9}},
  };
  for (const Case& c : cases) {
    sound_.plays.clear();
    sound_.system_effects.clear();
    ShowChoices(c.lines, c.cancel, c.options);
    for (int i = 0; i < 7; ++i) Frame();  // open, the four-update delay, reveal
    ASSERT_EQ(windows_.choice().showing, 1) << c.name;
    EXPECT_EQ(windows_.ChoiceCursor(), 0) << c.name;
    for (const auto& keys : c.frames) Frame(keys[0] != 0, keys[1] != 0, keys[2]);
    EXPECT_EQ(waiter_->branchResults[2], c.result) << c.name;
    EXPECT_EQ(waiter_->waitMessage, c.result == -1) << c.name;
    EXPECT_EQ(SoundIds(), c.sounds) << c.name;
    if (windows_.choice().showing != 0) windows_.choice().Close();
  }
}

TEST_F(TextWindowsTest, LeftRightAndForcedCloseGiveTheSpecialResults) {
  struct Case {
    int options;
    int left, right;
    bool force;
    int result;
  };
  const Case cases[] = {{1, 1, 0, false, 100}, {2, 0, 1, false, 101}, {4, 0, 0, true, 102}, {0, 0, 0, true, 2}};
  for (const Case& c : cases) {
    ShowChoices({"a", "b"}, -1, c.options);
    for (int i = 0; i < 7; ++i) Frame();
    engine::InputState& input = engine::GetInputState();
    input.direction_pressed[engine::kInputLeft] = static_cast<uint8_t>(c.left);
    input.direction_pressed[engine::kInputRight] = static_cast<uint8_t>(c.right);
    if (c.force) windows_.RequestCloseChoices();
    windows_.Update();
    input = engine::InputState();
    EXPECT_EQ(waiter_->branchResults[2], c.result) << c.options;
    EXPECT_FALSE(waiter_->waitMessage);
  }
}

TEST_F(TextWindowsTest, ChoicesWithAMessageWaitForItAndCloseItToo) {
  engine::SceneState& scene = engine::GetSceneState();
  engine::InterpreterHandle message_waiter = engine::EventInterpreter::Make(false);
  message_waiter->waitMessage = true;
  windows_.ShowMessage("question", "", message_waiter->Ref());
  ShowChoices({"yes", "no"}, -1, 0, true);
  Frame();
  EXPECT_EQ(windows_.choice().showing, 0);  // the message is still being revealed
  Frame();
  Frame();
  EXPECT_EQ(scene.message_waiting_for_key, 1);
  EXPECT_EQ(windows_.message().cursorVisible, 0);  // no key-wait cursor with choices
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(windows_.choice().showing, 1);
  Frame(false, false, 2);
  Frame(true);
  EXPECT_EQ(waiter_->branchResults[2], 3);
  // The message, updated after the choices, closes in the same frame.
  EXPECT_EQ(windows_.message().showing, 0);
  EXPECT_FALSE(message_waiter->waitMessage);
  EXPECT_FALSE(windows_.Busy());
}

// Choices that follow a message wait system value 10 updates before their lines show and the
// keys act; choices alone wait 4.
TEST_F(TextWindowsTest, ChoicesAfterAMessageWaitSystemValue10AndAloneFour) {
  engine::GetSystemState().message_value_b = 9;
  for (const bool with_message : {false, true}) {
    SCOPED_TRACE(with_message ? "after a message" : "alone");
    engine::InterpreterHandle message_waiter = engine::EventInterpreter::Make(false);
    if (with_message) {
      message_waiter->waitMessage = true;
      windows_.ShowMessage("question", "", message_waiter->Ref());
    }
    ShowChoices({"yes", "no"}, -1, 0, with_message);
    for (int i = 0; i < 50 && windows_.choice().showing == 0; ++i) Frame();
    ASSERT_EQ(windows_.choice().showing, 1);
    const int delay = with_message ? 9 : 4;
    EXPECT_EQ(windows_.choice().showDelay, delay);
    // The frame stays unfaded through the delay, so each update takes one off it; a confirm
    // before it has run out is not taken.
    for (int i = 0; i < delay; ++i) Frame(true);
    EXPECT_EQ(waiter_->branchResults[2], -1);
    for (int i = 0; i < 50 && windows_.Busy(); ++i) Frame(true);
    EXPECT_EQ(waiter_->branchResults[2], 2);
    EXPECT_FALSE(windows_.Busy());
  }
}

// The choice cursor steps through its animation frames, five updates each: cursorFrame counts
// up modulo 5 x the cursor's divisions from the first update on.
TEST_F(TextWindowsTest, TheChoiceCursorFrameCountsModuloFiveTimesItsDivisions) {
  game_.MakeImage("window.png", 48, 36, "red");
  WriteSystemDatabase("cursor.png", 4, "choice.png", 2);
  windows_.LoadSkins();
  engine::ChoiceWindow& choice = windows_.choice();
  ASSERT_EQ(choice.cursorDivisions, 2);
  ShowChoices({"a", "b"}, -1);
  for (int i = 0; i < 25; ++i) {
    Frame();
    EXPECT_EQ(choice.cursorFrame, (i + 1) % 10) << "update " << i + 1;
  }
}

// Choices whose texts are all empty show no window, and the choice texts read back (system
// strings 40 to 49) are theirs, empty, not those of the choices shown before.
TEST_F(TextWindowsTest, ChoicesWithoutTextsLeaveTheChoiceTextsEmpty) {
  ShowChoices({"yes", "no", "maybe"}, -1);
  EXPECT_EQ(engine::GetSystemValueSources().last_choices[0], "yes");
  EXPECT_EQ(engine::GetSystemValueSources().last_choices[2], "maybe");
  windows_.choice().Close();
  engine::ChoiceSetup empty;
  empty.count = 2;
  windows_.NoChoices(empty);
  for (const std::string& text : engine::GetSystemValueSources().last_choices) EXPECT_EQ(text, "");
  EXPECT_FALSE(windows_.Busy());
}

TEST_F(TextWindowsTest, ChoiceCountBelowOneAnswersTheCancelResultAndKeepsTheFrameMode) {
  ShowChoices({"a"}, 3);
  engine::GetSceneState().choice_count = 0;
  Frame();
  EXPECT_EQ(waiter_->branchResults[2], 5);
  EXPECT_FALSE(waiter_->waitMessage);
  EXPECT_EQ(windows_.choice().showing, 0);
  // A choice answered at once still takes its frame mode (0 turns the fade off, 1 on), and
  // its opening delay of four updates holds back the next choice.
  for (const int mode : {0, 1}) {
    engine::GetSystemState().choice_byte = static_cast<int8_t>(mode);
    for (int i = 0; i < 4; ++i) Frame();
    ShowChoices({"a"}, 3);
    engine::GetSceneState().choice_count = 0;
    Frame();
    EXPECT_EQ(windows_.choice().showing, 0) << mode;
    EXPECT_EQ(windows_.choice().frameFades, mode);
    EXPECT_EQ(windows_.choice().showDelay, 4) << mode;
  }
}

TEST_F(TextWindowsTest, CursorBlinksAndTheFrameFadesIn) {
  ShowChoices({"a", "b"}, -1);
  engine::ChoiceWindow& choice = windows_.choice();
  std::vector<int> alphas;
  std::vector<int> opacities;
  // The phase meets 70 (alpha 185) after 70 updates.
  for (int i = 0; i < 80; ++i) {
    Frame();
    alphas.push_back(choice.cursorAlpha);
    opacities.push_back(choice.frameOpacity);
  }
  EXPECT_EQ(alphas[0], 252);
  EXPECT_EQ(*std::min_element(alphas.begin(), alphas.end()), 185);
  const std::vector<int> fade(opacities.begin() + 5, opacities.begin() + 10);
  EXPECT_EQ(fade, (std::vector<int>{64, 128, 192, 255, 255}));
  graphics_.calls.clear();
  windows_.Draw();
  int cells = 0;
  for (const std::string& call : graphics_.calls) cells += call.rfind("stretch", 0) == 0 ? 1 : 0;
  EXPECT_EQ(cells, 18);  // nine frame cells and nine cursor cells
}

}  // namespace text_windows_test

namespace text_windows_test {

// The key-wait cursor animates through its four cells, five updates each, and is drawn with
// blend 254 in software mode (no blending otherwise).
TEST_F(TextWindowsTest, KeyWaitCursorAnimatesAndBlendsBySoftMode) {
  windows_.ShowMessage("ab", "", waiter_->Ref());
  Frame();
  Frame();
  engine::MessageWindow& message = windows_.message();
  ASSERT_EQ(message.cursorVisible, 1);
  for (int soft : {0, 1}) {
    engine::GetGameIniSettings().soft_mode = soft;
    graphics_.calls.clear();
    windows_.Draw();
    ASSERT_FALSE(graphics_.calls.empty());
    EXPECT_EQ(graphics_.calls.front(), soft == 1 ? "blend 1,254" : "blend 0,255");
  }
  engine::GetGameIniSettings().soft_mode = 0;
  std::vector<int> frames;
  for (int i = 0; i < 20; ++i) {
    frames.push_back(message.cursorFrame / 5);
    windows_.Update();
  }
  for (int cell = 0; cell < 4; ++cell) EXPECT_EQ(std::count(frames.begin(), frames.end(), cell), 5) << cell;
}

// Division counts of the cursor images beyond any picture's height (the cell rows of the
// choice cursor, three times the count, and the animation's five times it past 32 bits): both
// cursors have cells of no pixels, the choice cursor's cells are more than the loader makes
// (reported, not loaded), the animation counter stays within its cycle, and both windows go on
// to their answers.
TEST_F(TextWindowsTest, DivisionCountsBeyondAnyPictureLeaveBothWindowsAtWork) {
  for (const int32_t count : {int32_t{1} << 28, (int32_t{1} << 28) + 1, int32_t{715827883}, int32_t{858993460},
                              std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(count);
    game_.services.reports.clear();
    WriteSystemDatabase("cursor.png", count, "choice.png", count);
    windows_.LoadSkins();
    engine::MessageWindow& message = windows_.message();
    const engine::ChoiceWindow& choice = windows_.choice();
    EXPECT_EQ(message.cursorImageLoaded, 1);
    EXPECT_EQ(choice.cursorImageLoaded, 0);
    EXPECT_EQ(choice.windowLoaded, 1);
    ASSERT_EQ(game_.services.reports.size(), 1u);
    EXPECT_NE(game_.services.reports[0].find("分割数が画像サイズより大きすぎます"), std::string::npos);
    // The message: shown, revealed with its cursor, drawn, closed by confirm.
    windows_.ShowMessage("ab", "", waiter_->Ref());
    for (int i = 0; i < 3; ++i) Frame();
    ASSERT_EQ(message.cursorVisible, 1);
    graphics_.calls.clear();
    windows_.Draw();
    EXPECT_GE(message.cursorFrame, 0);
    EXPECT_LT(int64_t{message.cursorFrame}, int64_t{5} * message.cursorDivisions);
    Frame(true);
    EXPECT_EQ(message.showing, 0);
    EXPECT_FALSE(waiter_->waitMessage);
    // The choices: shown without a cursor, drawn, answered.
    ShowChoices({"a", "b"}, -1);
    for (int i = 0; i < 7; ++i) Frame();
    ASSERT_EQ(choice.showing, 1);
    windows_.Draw();
    Frame(false, false, 2);
    Frame(true);
    EXPECT_EQ(waiter_->branchResults[2], 3);
  }
}

// Places of the windows at the ends of the range of the system values (a message at x or y of
// 2^31 - 1 or -2^31 on a doubled screen, choices there with insets as far out, the mouse on):
// the windows stand there, wholly off the screen, nothing of them drawn onto it, and they still
// answer.
TEST_F(TextWindowsTest, PlacesAtTheEndsOfTheSystemValuesStayOffTheScreen) {
  constexpr int32_t kLeast = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
  const text_sound_test::ScreenScope screen(320, 240, 16, 230, 2);
  engine::SystemState& system = engine::GetSystemState();
  const auto settings = system.window_settings;
  const auto offsets = system.choice_offsets;
  const auto sizes = system.message_window_size;
  const auto mouse = system.window_value;
  system.window_value = 1;  // mouse operation on
  for (const int32_t place : {kMost, kLeast}) {
    SCOPED_TRACE(place);
    system.window_settings = {place, place, place, place, 7, 8, 9};
    system.choice_offsets = {place, place};
    system.message_window_size = {-32768, 32767};
    // Whether a drawing of the last frame reached the 640 x 480 screen.
    const auto onScreen = [&]() {
      for (const std::string& call : graphics_.calls) {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (std::sscanf(call.c_str(), "stretch %d,%d,%d,%d", &x1, &y1, &x2, &y2) == 4) {
          if (std::max(x1, x2) > 0 && std::min(x1, x2) < 640 && std::max(y1, y2) > 0 && std::min(y1, y2) < 480) {
            return call;
          }
        } else if (call.rfind("text ", 0) == 0) {
          return call;
        }
      }
      return std::string();
    };
    windows_.ShowMessage("ab", "", waiter_->Ref());
    for (int i = 0; i < 3; ++i) Frame();
    graphics_.calls.clear();
    windows_.Draw();
    EXPECT_EQ(onScreen(), "");
    Frame(true);
    EXPECT_FALSE(waiter_->waitMessage);
    ShowChoices({"a", "b"}, -1);
    for (int i = 0; i < 7; ++i) Frame();
    ASSERT_EQ(windows_.choice().showing, 1);
    for (int i = 0; i < 4; ++i) {
      graphics_.calls.clear();
      windows_.Draw();
      EXPECT_EQ(onScreen(), "");
      Frame();
    }
    Frame(false, false, 2);
    Frame(true);
    EXPECT_EQ(waiter_->branchResults[2], 3);
  }
  system.window_settings = settings;
  system.choice_offsets = offsets;
  system.message_window_size = sizes;
  system.window_value = mouse;
}

// System value 12 tells whether a message showed as of the message window's last update: it
// reads 0 while the command's text waits for the window, 1 from the update after the window
// opened it, and 0 again only in the update after the one that closed it.
TEST_F(TextWindowsTest, SystemValue12FollowsTheWindowOneUpdateLate) {
  windows_.ShowMessage("ab", "", waiter_->Ref());
  EXPECT_EQ(engine::GetSystemValue(12), 0);
  const struct {
    bool confirm;
    uint8_t showing;
    int32_t value;
  } kUpdates[] = {{false, 1, 0}, {false, 1, 1}, {true, 0, 1}, {false, 0, 0}, {false, 0, 0}};
  int update = 0;
  for (const auto& u : kUpdates) {
    SCOPED_TRACE(++update);
    Frame(u.confirm);
    EXPECT_EQ(windows_.message().showing, u.showing);
    EXPECT_EQ(engine::GetSystemValue(12), u.value);
  }
}

// A message fully revealed and waiting for its key, with choices below it, when the images are
// loaded again: a graphics reload keeps both windows as they were (the message as far revealed,
// its cursor at its cell) and their waiting interpreter; the restore after a load (or after a
// reload of the game's data) closes both, answering and releasing it. Then confirm closes what
// stayed.
TEST_F(TextWindowsTest, ReloadedImagesKeepTheWindowsAndOnlyALoadClosesThem) {
  enum Kind { kGraphicsReload, kLoad };
  const struct {
    Kind kind;
    bool kept, answered;
  } kCases[] = {{kGraphicsReload, true, true}, {kLoad, false, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    engine::SceneState& scene = engine::GetSceneState();
    engine::MessageWindow& message = windows_.message();
    engine::ChoiceWindow& choice = windows_.choice();
    windows_.ShowMessage("abcdefghij", "", waiter_->Ref());
    ShowChoices({"yes", "no"}, -1, 0, true);
    waiter_->waitMessage = true;
    for (int i = 0; i < 12 || message.cursorFrame == 0; ++i) Frame();  // revealed, the cursor past its start
    ASSERT_EQ(message.showing, 1);
    ASSERT_EQ(choice.visible, 1);
    const double shown = message.shownChars;
    const int32_t cursor_frame = message.cursorFrame;
    if (c.kind == kGraphicsReload) {
      windows_.ReloadSkins();
    } else {
      windows_.RestoreAfterLoad();
    }
    EXPECT_EQ(message.cursorImageLoaded, 1);
    EXPECT_EQ(choice.windowLoaded, 1);
    EXPECT_EQ(message.showing, c.kept ? 1 : 0);
    EXPECT_EQ(choice.visible, c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_EQ(message.shownChars, shown);
      EXPECT_EQ(message.cursorFrame, cursor_frame);
      EXPECT_EQ(message.placed, 1);
      EXPECT_EQ(message.showDelay, 0);
      EXPECT_TRUE(windows_.Busy());
      Frame(true);  // the choice closes, and the message with it in its next update
      Frame();
      EXPECT_EQ(message.showing, 0);
      EXPECT_EQ(choice.visible, 0);
    } else {
      EXPECT_FALSE(windows_.Busy());
    }
    EXPECT_EQ(waiter_->waitMessage, !c.answered);
    EXPECT_EQ(waiter_->branchResults[2], c.answered ? 2 : -1);
    EXPECT_EQ(scene.message_wait_kind, -1);
    EXPECT_FALSE(windows_.Busy());
  }
}

}  // namespace text_windows_test

namespace text_windows_test {

// An inline image is loaded by its name with the backslash the expansion had escaped, sized by
// the icon size, and stands on the line's bottom; a missing file draws nothing.
TEST_F(TextWindowsTest, InlineImagesLoadByTheirUnescapedName) {
  game_.MakeImage("Pic/Hero.png", 20, 10, "green");
  engine::GetSystemState().base_font_size = 20;
  struct Case {
    const char* typed;
    int pen_x;
    std::vector<std::string> stretches;
    std::vector<std::string> filters;  // the sharp image draws with nearest-point sampling, then the default
  };
  const Case cases[] = {
      {"\\img[Pic\\Hero.png]", 20, {"stretch 0,30,20,40,_,1"}, {}},
      {"\\isize[50]\\imgS[Pic/Hero.png]", 10, {"stretch 0,35,10,40,_,1"}, {"filtermode 0", "filtermode 1"}},
      {"\\img[Pic/None.png]\\img[]", 0, {}, {}},
  };
  engine::GetTextDrawSettings().defaultFilterMode = 1;
  for (const Case& c : cases) {
    engine::TextBox box;
    box.text = engine::ExpandTextCodes(std::string("a\n") + c.typed, engine::TextExpansionSettings{});
    box.showAll = 1;
    graphics_.calls.clear();
    box.Render(1, 0.0, 1.0, 1.0);
    std::vector<std::string> stretches;
    for (std::string call : graphics_.calls) {
      if (call.rfind("stretch", 0) != 0) continue;
      // The graph handle varies with the load order.
      const size_t fourth = call.find(',', call.find(',', call.find(',', call.find(',') + 1) + 1) + 1);
      call.replace(fourth + 1, call.find(',', fourth + 1) - fourth - 1, "_");
      stretches.push_back(call);
    }
    EXPECT_EQ(stretches, c.stretches) << c.typed;
    EXPECT_EQ(box.penX, c.pen_x) << c.typed;
    std::vector<std::string> filters;
    for (const std::string& call : graphics_.calls) {
      if (call.rfind("filtermode", 0) == 0) filters.push_back(call);
    }
    EXPECT_EQ(filters, c.filters) << c.typed;
  }
  engine::GetTextDrawSettings().defaultFilterMode = 0;
  const engine::GraphicCellCache& cache = engine::GetGraphicCellCache();
  EXPECT_EQ(cache.name_index.count("Pic\\Hero.png"), 1u);
  engine::ReleaseGraphicCells();
}

// Every drawing pass loads its inline images: a frame after the pictures were released (as a
// load or a restart releases them) loads the image again and draws it, though the frame before
// drew the same text and reveal.
TEST_F(TextWindowsTest, AnInlineImageReleasedBetweenFramesIsLoadedAgainAndDrawn) {
  game_.MakeImage("Pic/Hero.png", 20, 10, "green");
  engine::TextBox box;
  box.text = engine::ExpandTextCodes("a\n\\img[Pic/Hero.png]b", engine::TextExpansionSettings{});
  box.showAll = 1;
  const engine::GraphicCellCache& cache = engine::GetGraphicCellCache();
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    engine::ReleaseGraphicCells();
    graphics_.calls.clear();
    box.Render(1, 0.0, 1.0, 1.0);
    EXPECT_EQ(cache.name_index.count("Pic/Hero.png"), 1u);
    EXPECT_EQ(std::count_if(graphics_.calls.begin(), graphics_.calls.end(),
                            [](const std::string& call) { return call.rfind("stretch", 0) == 0; }),
              1);
  }
  engine::ReleaseGraphicCells();
}

}  // namespace text_windows_test

namespace text_windows_test {

// Above 60 frames a second the frame step is 0: the message is still revealed, a step at a time.
TEST_F(TextWindowsTest, FastGamesStillRevealTheMessage) {
  engine::GetBasicData().options[4] = 120;
  windows_.ShowMessage(std::string(20, 'a'), "", waiter_->Ref());
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(engine::GetSceneState().message_waiting_for_key, 1);
  engine::GetBasicData().options[4] = 60;
}

}  // namespace text_windows_test

namespace text_windows_test {

// Confirm pressed on every frame while a message with ruby types itself out neither freezes nor
// skips the reveal: the revealed count grows every frame by at least the speed (8 bytes a frame
// here; a reading passed over counts at once), the message stays up until all of it shows, at
// the latest when the whole coded text would have shown at that speed. The press on the frame
// that shows the last byte closes it; with a choice following, it stays up with the choice.
TEST_F(TextWindowsTest, ConfirmWhileTypingNeitherFreezesNorSkipsTheReveal) {
  const std::string coded = engine::ExpandTextCodes(
      "\\r[Welcome,ようこそ], traveller!\nThe \\r[door,とびら] to the east leads on.", engine::TextExpansionSettings{});
  for (const bool choice_follows : {false, true}) {
    SCOPED_TRACE(choice_follows ? "choice follows" : "alone");
    engine::SceneState& scene = engine::GetSceneState();
    waiter_->waitMessage = true;
    windows_.ShowMessage(coded, "", waiter_->Ref());
    scene.message_auto_advance = choice_follows ? 1 : 0;
    Frame(true);
    engine::MessageWindow& message = windows_.message();
    ASSERT_EQ(message.showing, 1);
    windows_.Draw();
    int frames = 0;
    while (message.showing != 0 && scene.message_waiting_for_key == 0) {
      const double before = message.shownChars;
      Frame(true);
      windows_.Draw();
      ++frames;
      EXPECT_GE(message.shownChars, before + 8.0) << "frame " << frames;
      ASSERT_LT(frames, 200) << "the reveal froze at " << message.shownChars;
    }
    // Not cut short: more than one frame; not slowed: no more frames than the coded bytes need.
    EXPECT_GT(frames, 1);
    EXPECT_LE(frames, static_cast<int>((coded.size() + 7) / 8));
    EXPECT_EQ(message.showing, choice_follows ? 1 : 0);
    EXPECT_EQ(waiter_->waitMessage, choice_follows);
    if (choice_follows) {
      scene.message_auto_close = 1;
      Frame();
      EXPECT_EQ(message.showing, 0);
    }
  }
}

}  // namespace text_windows_test

namespace text_windows_test {

// A hidden choice at the end has no line of its own: the box ends below the last line shown,
// as it does without that choice, and not at the top of the screen's first line.
TEST_F(TextWindowsTest, AHiddenLastChoiceLeavesTheBoxAroundTheLinesShown) {
  const auto opened_height = [&](const std::vector<std::string>& lines) {
    ShowChoices(lines, -1);
    for (int i = 0; i < 7; ++i) Frame();
    EXPECT_EQ(windows_.choice().showing, 1);
    const int32_t height = windows_.choice().boxHeight;
    windows_.choice().Close();
    Frame();
    return height;
  };
  const int32_t two = opened_height({"a", "b"});
  const int32_t hidden_last = opened_height({"a", "b", ""});
  const engine::ChoiceWindow& choice = windows_.choice();
  ASSERT_GE(choice.lineTops.size(), 2u);
  const int32_t inset = engine::EditorVersion() < 230 ? 26 : 0;
  EXPECT_GT(choice.lineHeights[1], 0);
  EXPECT_EQ(hidden_last, choice.lineTops[1] + choice.lineHeights[1] + inset);
  EXPECT_EQ(hidden_last, two);
}

}  // namespace text_windows_test

namespace text_windows_test {

using text_sound_test::ScreenScope;

// The draws and stretches among `calls`, each with its graph handle written "_" (the handle
// follows the second comma of a draw, the fourth of a stretch: a stretch at scale 2).
std::vector<std::string> DrawsOfAnyGraph(const std::vector<std::string>& calls, int scale) {
  std::vector<std::string> draws;
  for (std::string call : calls) {
    if (call.rfind("draw ", 0) != 0 && call.rfind("stretch ", 0) != 0) continue;
    size_t graph = call.find(',');
    for (int comma = 1; comma < (scale == 1 ? 2 : 4); ++comma) graph = call.find(',', graph + 1);
    call.replace(graph + 1, call.find(',', graph + 1) - graph - 1, "_");
    draws.push_back(call);
  }
  return draws;
}

// The message window's place and its key-wait cursor's, by their rules: the default place
// (x = screen width / 2 / 20, y = trunc(screen height x 9.5 / 15)) or system values 1 and 2
// times the scale; the cursor cell (image height / divisions, at (frame / 5) x that height) at
// x = system value 5 - width / 2 and y = trunc(screen height x 14.2 / 15) by default, else
// system value 6 + system value 2 held between 0 and trunc(screen height x 14.5 / 15); at scale 2
// stretched to twice its size from those places (the default bottom from the tile size).
TEST_F(TextWindowsTest, MessageAndKeyWaitCursorStandWhereTheirRulesPutThem) {
  struct Case {
    const char* name;
    int width, height, tile, scale;
    int x, y, centre, offset;        // system values 1, 2, 5, 6
    int origin_x, origin_y;          // the text box's place
    std::string cursor;              // the cursor's draw call
  };
  // The cursor image is 16 x 64 in four cells of 16 x 16.
  const Case cases[] = {
      {"default places", 640, 480, 32, 1, -1, -1, 320, 10, 16, 304, "draw 312,454,_,1"},
      {"given places", 640, 480, 32, 1, 40, 100, 300, 30, 40, 100, "draw 292,130,_,1"},
      {"cursor held above the screen's bottom", 640, 480, 32, 1, 0, 400, 8, 100, 0, 400, "draw 0,464,_,1"},
      {"cursor held at the top", 640, 480, 32, 1, 0, 0, 8, -50, 0, 0, "draw 0,0,_,1"},
      {"odd sizes", 642, 483, 32, 1, -1, -1, 9, 0, 16, 305, "draw 1,457,_,1"},
      {"scale 2, default places", 320, 240, 16, 2, -1, -1, 100, 0, 16, 304, "stretch 184,454,216,486,_,1"},
      {"scale 2, given places", 320, 240, 16, 2, 20, 50, 100, 20, 40, 100, "stretch 184,140,216,172,_,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenScope screen(c.width, c.height, c.tile, 300, c.scale);
    engine::SystemState& system = engine::GetSystemState();
    system.window_settings[0] = c.x;
    system.window_settings[1] = c.y;
    system.message_window_size = {static_cast<int16_t>(c.centre), static_cast<int16_t>(c.offset)};
    windows_.ShowMessage("ab", "", waiter_->Ref());
    Frame();
    Frame();
    engine::MessageWindow& message = windows_.message();
    ASSERT_EQ(message.cursorVisible, 1);
    EXPECT_EQ(message.originX, static_cast<float>(c.origin_x));
    EXPECT_EQ(message.originY, static_cast<float>(c.origin_y));
    for (int frame = 0; frame < 20; frame += 7) {
      message.cursorFrame = frame;
      graphics_.calls.clear();
      graphs_.derived.clear();
      windows_.Draw();
      EXPECT_EQ(DrawsOfAnyGraph(graphics_.calls, c.scale), std::vector<std::string>{c.cursor}) << "frame " << frame;
      ASSERT_EQ(graphs_.derived.size(), 1u);
      EXPECT_EQ(graphs_.derived[0][1], frame / 5 * 16) << "frame " << frame;
      EXPECT_EQ(graphs_.derived[0][3], 16);
    }
    Frame(true);
    ASSERT_EQ(message.showing, 0);
  }
}

// A cursor image whose height the divisions do not divide: each cell is height / divisions high
// (integer division), taken at (frame / 5) x that; at scale 2 with a given message place the
// stretched cell ends at (height x 2) / divisions below its top, and with the default place at
// (cell + trunc(tile x 14.2)) x 2. Every cell made for a draw is released after it. Worked by
// hand for a 17 x 66 image in 4 cells (16 high; 66 x 2 / 4 = 33), centre 100, tile 16, a
// 640 x 480 screen.
TEST_F(TextWindowsTest, AnOddCursorImageIsCutIntoWholeCellsAndEachDrawnCellIsReleased) {
  game_.MakeImage("tall.png", 17, 66, "red");
  WriteSystemDatabase("tall.png", 4, "choice.png", 1);
  windows_.LoadSkins();
  struct Case {
    const char* name;
    int scale;
    int y, offset;       // system values 2 and 6
    std::string cursor;  // the cursor's draw call
  };
  const Case cases[] = {
      // x 100 - 17 / 2 = 92; y trunc(480 x 14.2 / 15) = 454.
      {"scale 1, default place", 1, -1, 0, "draw 92,454,_,1"},
      // x (100 - 8) x 2 to (17 - 8 + 100) x 2; y 454 to (16 + 227) x 2.
      {"scale 2, default place", 2, -1, 0, "stretch 184,454,218,486,_,1"},
      // y 50 + 15 = 65: 130 to 33 + 130.
      {"scale 2, given place", 2, 50, 15, "stretch 184,130,218,163,_,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const text_sound_test::ScreenScope screen(640 / c.scale, 480 / c.scale, 16, 300, c.scale);
    engine::SystemState& system = engine::GetSystemState();
    system.window_settings[1] = c.y;
    system.message_window_size = {100, static_cast<int16_t>(c.offset)};
    windows_.ShowMessage("ab", "", waiter_->Ref());
    Frame();
    Frame();
    engine::MessageWindow& message = windows_.message();
    ASSERT_EQ(message.cursorVisible, 1);
    ASSERT_EQ(message.cursorImageHeight, 66);
    for (const int frame : {0, 7, 19}) {
      message.cursorFrame = frame;
      graphics_.calls.clear();
      graphs_.derived.clear();
      const size_t graphs_before = graphs_.sizes.size();
      windows_.Draw();
      EXPECT_EQ(DrawsOfAnyGraph(graphics_.calls, c.scale), std::vector<std::string>{c.cursor}) << "frame " << frame;
      ASSERT_EQ(graphs_.derived.size(), 1u);
      EXPECT_EQ(graphs_.derived[0][1], frame / 5 * 16) << "frame " << frame;
      EXPECT_EQ(graphs_.derived[0][2], 17);
      EXPECT_EQ(graphs_.derived[0][3], 16);
      EXPECT_EQ(graphs_.sizes.size(), graphs_before) << "frame " << frame;
    }
    Frame(true);
    ASSERT_EQ(message.showing, 0);
  }
}

// The key-wait cursor's image is the window's own: loading the skin again releases the one
// before, and so does the window's end; without its image file the window counts the cursor as
// not loaded, draws none and still shows and closes its message.
TEST_F(TextWindowsTest, TheCursorImageIsReleasedOnReloadAndAtTheEndAndMayBeMissing) {
  const size_t graphs_before = graphs_.sizes.size();
  {
    engine::MessageWindow window;
    window.LoadSkin();
    ASSERT_EQ(window.cursorImageLoaded, 1);
    EXPECT_EQ(graphs_.sizes.size(), graphs_before + 1);
    window.LoadSkin();
    EXPECT_EQ(graphs_.sizes.size(), graphs_before + 1);
  }
  EXPECT_EQ(graphs_.sizes.size(), graphs_before);
  WriteSystemDatabase("missing.png", 4, "choice.png", 1);
  windows_.LoadSkins();
  engine::MessageWindow& message = windows_.message();
  EXPECT_EQ(message.cursorImage, -1);
  EXPECT_EQ(message.cursorImageLoaded, 0);
  waiter_->waitMessage = true;
  windows_.ShowMessage("ab", "", waiter_->Ref());
  Frame();
  Frame();
  ASSERT_EQ(message.cursorVisible, 1);
  graphics_.calls.clear();
  graphs_.derived.clear();
  windows_.Draw();
  EXPECT_TRUE(graphs_.derived.empty());
  Frame(true);
  EXPECT_EQ(message.showing, 0);
  EXPECT_FALSE(waiter_->waitMessage);
}

// Each update reveals frame step x system value 9 / 30 character bytes (the frame step is 60 /
// the frame rate of "Game.dat"), worked by hand: speed 90 at 60 frames a second 3 a frame, 240
// at 30 16, 45 at 20 4.5.
TEST_F(TextWindowsTest, EachUpdateRevealsTheFrameStepTimesSystemValue9Over30) {
  struct Case {
    int speed, rate;
    double per_update;
  };
  const Case cases[] = {{90, 60, 3.0}, {240, 30, 16.0}, {45, 20, 4.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    engine::GetSystemState().message_value_a = c.speed;
    engine::GetBasicData().options[4] = static_cast<uint8_t>(c.rate);
    windows_.ShowMessage(std::string(99, 'a'), "", waiter_->Ref());
    Frame();
    engine::MessageWindow& message = windows_.message();
    ASSERT_EQ(message.showing, 1);
    EXPECT_EQ(message.textSpeed, c.speed);
    Frame();
    EXPECT_EQ(message.shownChars, c.per_update);
    Frame();
    EXPECT_EQ(message.shownChars, 2 * c.per_update);
    engine::GetBasicData().options[4] = 60;
    while (message.showing != 0) Frame(true);
  }
}

// A key-wait code inside the text stops the reveal behind it and shows the cursor until a key
// clears the wait; the rest of the text then types on, the cursor staying up.
TEST_F(TextWindowsTest, AKeyWaitInTheTextShowsTheCursorAndHoldsTheRevealUntilAKey) {
  // "ab", the key-wait code (01 02 0f), "cdefghijklmn".
  windows_.ShowMessage(std::string("ab\x01\x02\x0f") + "cdefghijklmn", "", waiter_->Ref());
  engine::MessageWindow& message = windows_.message();
  Frame();
  Frame();
  windows_.Draw();  // the drawing pass meets the code
  ASSERT_EQ(message.waitingForKey, 1);
  EXPECT_EQ(message.cursorVisible, 0);
  const double held = message.shownChars;
  Frame();
  Frame();
  EXPECT_EQ(message.cursorVisible, 1);
  EXPECT_EQ(message.shownChars, held);
  EXPECT_EQ(message.showing, 1);
  Frame(true);
  EXPECT_EQ(message.waitingForKey, 0);
  EXPECT_EQ(message.showing, 1);
  Frame();
  EXPECT_EQ(message.shownChars, held + 8);
  EXPECT_EQ(message.cursorVisible, 1);
}

// A left click acts as the confirm key on the message only when mouse operation (system value 73)
// is exactly 1: it ends a key-wait inside the text and closes a fully revealed message, releasing
// its interpreter. Any other value leaves both as they are.
TEST_F(TextWindowsTest, ALeftClickAdvancesAndClosesTheMessageOnlyWithMouseOperationOne) {
  engine::SystemState& system = engine::GetSystemState();
  const auto mouse = system.window_value;
  struct Case {
    const char* row;
    int32_t mouse_operation;
    bool click_acts;
  };
  const Case cases[] = {{"mouse operation off (0)", 0, false},
                        {"mouse operation 2 (not 1)", 2, false},
                        {"mouse operation on (1)", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    system.window_value = c.mouse_operation;
    waiter_->waitMessage = true;
    // "ab", the key-wait code (01 02 0f), "cde".
    windows_.ShowMessage(std::string("ab\x01\x02\x0f") + "cde", "", waiter_->Ref());
    engine::MessageWindow& message = windows_.message();
    Frame();
    Frame();
    windows_.Draw();  // the drawing pass meets the key-wait code
    ASSERT_EQ(message.waitingForKey, 1);
    const auto click = [this] {
      engine::GetInputState().mouse_pressed[engine::kMouseIndexLeft] = 1;
      Frame();
    };
    click();
    EXPECT_EQ(message.waitingForKey, c.click_acts ? 0 : 1);
    if (!c.click_acts) Frame(true);
    Frame();
    windows_.Draw();
    Frame();
    ASSERT_EQ(message.cursorVisible, 1);
    ASSERT_EQ(engine::GetSceneState().message_waiting_for_key, 1);
    click();
    EXPECT_EQ(message.showing, c.click_acts ? 0 : 1);
    EXPECT_EQ(waiter_->waitMessage, !c.click_acts);
    if (!c.click_acts) Frame(true);
    ASSERT_EQ(message.showing, 0);
    Frame();
  }
  system.window_value = mouse;
}

// The choice window's box, frame and cursor by their rules, for each tile size and the editor
// versions before 228, 228 and 229, and from 230 on, at scales 1 and 2: the box's place from
// system values 3 and 4 (or tile size x 10 and 170 / scale, less half the box); the text inset
// by system values 26 and 27 from 230 on, else by tile size x 4 / 10 + 2; the nine frame cells
// and the nine cursor cells of its frame, each rectangle as its row gives it and in the row's
// order, every coordinate times the scale.
TEST_F(TextWindowsTest, ChoiceBoxFrameAndCursorStandWhereTheirRulesPutThem) {
  struct Case {
    int width, height, tile, version, scale;
    int x, y;  // system values 3 and 4
  };
  std::vector<Case> cases;
  for (int tile : {16, 32, 40, 48}) {
    for (int version : {227, 228, 229, 230}) cases.push_back({640, 480, tile, version, 1, -1, -1});
  }
  cases.push_back({640, 480, 40, 229, 1, 100, 60});
  cases.push_back({640, 480, 32, 231, 1, 101, 61});
  cases.push_back({320, 240, 16, 227, 2, -1, -1});
  cases.push_back({320, 240, 16, 230, 2, 51, -1});
  // Cells that are not square (16 x 12 for the frame), a cursor of two frames (10 x 5 cells).
  game_.MakeImage("window.png", 48, 36, "red");
  WriteSystemDatabase("cursor.png", 4, "choice.png", 2);
  windows_.LoadSkins();
  for (const Case& c : cases) {
    SCOPED_TRACE("tile " + std::to_string(c.tile) + ", version " + std::to_string(c.version) + ", scale " +
                 std::to_string(c.scale) + ", at " + std::to_string(c.x) + "," + std::to_string(c.y));
    const ScreenScope screen(c.width, c.height, c.tile, c.version, c.scale);
    engine::SystemState& system = engine::GetSystemState();
    system.window_settings[2] = c.x;
    system.window_settings[3] = c.y;
    system.choice_offsets = {12, 7};
    engine::GetSystemValueSources().choice_cursor_mode = 2;
    engine::GetSystemState().base_font_size = 20;
    ShowChoices({"ab", "abcdefg", "abcd"}, -1);
    engine::ChoiceWindow& choice = windows_.choice();
    for (int i = 0; i < 12; ++i) Frame(false, false, i == 10 ? 2 : 0);  // open, fade in, cursor to line 1
    ASSERT_EQ(choice.frameOpacity, 255);
    ASSERT_EQ(choice.cursor, 1);
    const int s = c.scale, t = c.tile, v = c.version;
    const int tc = t == 48 ? 3 : t == 40 ? 2 : t == 32 ? 1 : 0;
    const auto yes = [](bool condition) { return condition ? 1 : 0; };
    // The box: the widest line and the last line's bottom, 26 more each before 230.
    ASSERT_EQ(choice.lineWidths.size(), 3u);
    const int inset = v < 230 ? 26 : 0;
    const int box_w = std::max({choice.lineWidths[0], choice.lineWidths[1], choice.lineWidths[2]}) + inset;
    const int box_h = choice.lineTops[2] + choice.lineHeights[2] + inset;
    EXPECT_EQ(choice.lineWidths[1] * 2, 7 * 20);  // seven characters of 10 pixels at scale 1 units
    EXPECT_EQ(choice.boxWidth, box_w);
    EXPECT_EQ(choice.boxHeight, box_h);
    const int box_x = (c.x == -1 ? t * 10 : c.x) - box_w / 2;
    const int box_y = c.y == -1 ? 170 / s - box_h / 2 : c.y;
    EXPECT_EQ(choice.boxX, box_x);
    EXPECT_EQ(choice.boxY, box_y);
    const int p = t * 4 / 10;
    EXPECT_EQ(choice.originX, static_cast<float>((v >= 230 ? 12 + box_x : p + 2 + box_x) * s));
    EXPECT_EQ(choice.originY, static_cast<float>((v >= 230 ? 7 + box_y : p + 2 + box_y) * s));
    // The frame's rectangle.
    int l = box_x, top = box_y, r = 0, b = 0;
    if (v >= 230) {
      r = box_x + box_w + 2 * 12;
      b = box_y + box_h + 2 * 7;
    } else {
      l = box_x - yes(tc == 0);
      r = box_x + box_w + 16 - 11 * yes(tc == 0) - 10 * yes(tc < 2) - 3 * yes(tc < 3);
      b = box_y + box_h + 12 - 10 * yes(tc < 3) - 12 * yes(tc == 0) + ((v == 228 || v == 229) && tc == 2 ? 6 : 0);
    }
    // The cursor's rectangle around line 1.
    const int line_top = choice.lineTops[1], line_height = choice.lineHeights[1];
    int cl = 0, cr = 0, ct = 0, cb = 0;
    if (v >= 230) {
      const int m = std::min(12, 4);
      cl = box_x - m / s + 12;
      cr = box_x + box_w + m / s + 12;
      ct = box_y - 3 / s + line_top + 7;
      cb = box_y + line_top + line_height + 3 / s + 7;
    } else {
      cl = box_x - 13 + 5 * yes(tc < 3) + 5 * yes(tc == 0) + t * 2 / 10 + p;
      cr = box_x + box_w + 21 - 12 * yes(tc == 0) - 10 * yes(tc < 2) - 8 * yes(tc < 3) - p;
      ct = box_y + line_top + yes(tc == 0) + p;
      cb = box_y + line_top + line_height + 3 + p;
    }
    // Nine cells in the order top-left, top-right, top, left, right, centre, bottom-left,
    // bottom-right, bottom, from the cell handles of the image's rows.
    const auto nine = [s](const std::vector<int32_t>& cells, size_t first, int cw, int ch, int L, int T, int R, int B) {
      const struct {
        size_t cell;
        int x1, y1, x2, y2;
      } parts[] = {{0, L, T, L + cw, T + ch},           {2, R - cw, T, R, T + ch},          {1, L + cw, T, R - cw, T + ch},
                   {3, L, T + ch, L + cw, B - ch},      {5, R - cw, T + ch, R, B - ch},     {4, L + cw, T + ch, R - cw, B - ch},
                   {6, L, B - ch, L + cw, B},           {8, R - cw, B - ch, R, B},          {7, L + cw, B - ch, R - cw, B}};
      std::vector<std::string> out;
      for (const auto& part : parts) {
        out.push_back("stretch " + std::to_string(part.x1 * s) + "," + std::to_string(part.y1 * s) + "," +
                      std::to_string(part.x2 * s) + "," + std::to_string(part.y2 * s) + "," +
                      std::to_string(cells[first + part.cell]) + ",1");
      }
      return out;
    };
    std::vector<std::string> expected = nine(choice.windowCells, 1, 16, 12, l, top, r, b);
    // The cursor's second frame: cells 10 to 18.
    choice.cursorFrame = 7;
    ASSERT_EQ(choice.cursorDivisions, 2);
    for (const std::string& cell : nine(choice.cursorCells, 10, 10, 5, cl, ct, cr, cb)) {
      expected.push_back(cell);
    }
    graphics_.calls.clear();
    windows_.Draw();
    std::vector<std::string> stretches;
    std::vector<std::string> blends;
    for (const std::string& call : graphics_.calls) {
      if (call.rfind("stretch ", 0) == 0) stretches.push_back(call);
      if (call.rfind("blend ", 0) == 0) blends.push_back(call);
    }
    EXPECT_EQ(stretches, expected);
    // The frame without blending at full opacity, the cursor in mode 22 + 1 at its alpha.
    ASSERT_GE(blends.size(), 2u);
    EXPECT_EQ(blends[0], "blend 0,255");
    EXPECT_EQ(blends[1], "blend 3," + std::to_string(choice.cursorAlpha));
    choice.Close();
    Frame();
  }
  engine::GetSystemValueSources().choice_cursor_mode = 0;
}

// With mouse operation on, the mouse picks the line whose box holds it: p = tile size x 4 / 10
// and k = -9 for tile size 16, else 14; line i holds the mouse when boxX - 3 + p < x <
// k - p + boxX + boxWidth and p + top(i) + boxY + 1 < y < height(i) + 1 + p + top(i) + boxY, each
// bound excluded. A left click then confirms the line under the mouse.
TEST_F(TextWindowsTest, TheMousePicksTheLineWhoseBoxHoldsItAndARightClickCancels) {
  engine::GetSystemState().window_value = 1;
  for (int tile : {16, 32}) {
    SCOPED_TRACE(tile);
    const ScreenScope screen(640, 480, tile, 300, 1);
    ShowChoices({"ab", "abcd", "abc"}, -1);
    engine::ChoiceWindow& choice = windows_.choice();
    for (int i = 0; i < 12; ++i) Frame();
    ASSERT_EQ(choice.showing, 1);
    const int p = tile * 4 / 10, k = tile == 16 ? -9 : 14;
    const int left = choice.boxX - 3 + p, right = k - p + choice.boxX + choice.boxWidth;
    const int top = p + choice.lineTops[1] + choice.boxY + 1;
    const int bottom = choice.lineHeights[1] + 1 + p + choice.lineTops[1] + choice.boxY;
    const int mid_x = (left + right) / 2, mid_y = (top + bottom) / 2;
    const struct {
      int x, y;
      bool on_line;
    } points[] = {{mid_x, mid_y, true},     {left + 1, mid_y, true}, {right - 1, mid_y, true}, {mid_x, top + 1, true},
                  {mid_x, bottom - 1, true}, {left, mid_y, false},    {right, mid_y, false},    {mid_x, top, false},
                  {mid_x, bottom, false}};
    for (const auto& point : points) {
      SCOPED_TRACE(std::to_string(point.x) + "," + std::to_string(point.y));
      choice.cursor = 0;
      engine::InputState& input = engine::GetInputState();
      input.mouse_x = point.x;
      input.mouse_y = point.y;
      windows_.Update();
      input = engine::InputState();
      // Outside line 1 the point may lie in line 0's or 2's box: it never makes line 1.
      EXPECT_EQ(choice.cursor == 1, point.on_line);
    }
    engine::InputState& input = engine::GetInputState();
    input.mouse_x = mid_x;
    input.mouse_y = mid_y;
    input.mouse_pressed[engine::kMouseIndexLeft] = 1;
    windows_.Update();
    input = engine::InputState();
    EXPECT_EQ(waiter_->branchResults[2], 3);
  }
  // A right click answers the cancel result with the cancel sound; without a cancel result it
  // does nothing.
  for (const int cancel : {-1, 4}) {
    SCOPED_TRACE(cancel);
    sound_.system_effects.clear();
    ShowChoices({"ab", "abcd"}, cancel);
    for (int i = 0; i < 12; ++i) Frame();
    ASSERT_EQ(windows_.choice().showing, 1);
    engine::InputState& input = engine::GetInputState();
    input.mouse_pressed[engine::kMouseIndexRight] = 1;
    windows_.Update();
    input = engine::InputState();
    EXPECT_EQ(waiter_->branchResults[2], cancel == -1 ? -1 : cancel + 2);
    EXPECT_EQ(SoundIds(), cancel == -1 ? std::vector<int32_t>{} : std::vector<int32_t>{9});
    if (windows_.choice().showing != 0) windows_.choice().Close();
  }
  engine::GetSystemState().window_value = 0;
}

// Both clicks of one frame act, as confirm and cancel do: the left click answers the line under
// the mouse (the answer is given once, so the cancel result reaches no one), and both sounds play.
TEST_F(TextWindowsTest, LeftAndRightClickInOneFrameBothActAsConfirmAndCancelDo) {
  engine::GetSystemState().window_value = 1;
  sound_.system_effects.clear();
  ShowChoices({"ab", "abcd"}, 4);
  for (int i = 0; i < 12; ++i) Frame();
  ASSERT_EQ(windows_.choice().showing, 1);
  engine::InputState& input = engine::GetInputState();
  input.mouse_x = -1000;
  input.mouse_y = -1000;
  input.mouse_pressed[engine::kMouseIndexLeft] = 1;
  input.mouse_pressed[engine::kMouseIndexRight] = 1;
  windows_.Update();
  input = engine::InputState();
  EXPECT_EQ(waiter_->branchResults[2], 2);
  EXPECT_EQ(SoundIds(), (std::vector<int32_t>{7, 9}));
  EXPECT_EQ(windows_.ChoiceCursor(), 4);
  engine::GetSystemState().window_value = 0;
}

// System value 7 places the cursor of the next choice only: the window sets it back to 0 when it
// reads it, so the choice after starts on its first line again.
TEST_F(TextWindowsTest, TheInitialCursorValueServesOneChoiceAndIsThenZero) {
  engine::SetSystemValue(7, 2);
  for (const int expected : {2, 0}) {
    SCOPED_TRACE(expected);
    ShowChoices({"a", "b", "c"}, -1);
    for (int i = 0; i < 7; ++i) Frame();
    ASSERT_EQ(windows_.choice().showing, 1);
    EXPECT_EQ(windows_.ChoiceCursor(), expected);
    EXPECT_EQ(engine::GetSystemValue(7), 0);
    Frame(true);
    EXPECT_EQ(waiter_->branchResults[2], expected + 2);
  }
}

// Loading the window images again (a graphics reload, or the data reloaded by test play) reads
// the text colours again: a colour edited in the system database shows in the next message.
TEST_F(TextWindowsTest, ReloadedSkinsTakeTheEditedTextColours) {
  const auto colour_of_a = [this] {
    windows_.ShowMessage("a", "", waiter_->Ref());
    for (int i = 0; i < 3; ++i) Frame();
    graphics_.calls.clear();
    windows_.Draw();
    std::string colour;
    for (const std::string& call : graphics_.calls) {
      // "text x,y a colour,edge font"
      if (call.rfind("text ", 0) == 0 && call.find(" a ") != std::string::npos) colour = call.substr(call.find(" a ") + 3);
    }
    windows_.message().Close();
    Frame();
    return colour.substr(0, colour.find(','));
  };
  EXPECT_EQ(colour_of_a(), std::to_string(0xFFFFFFu));
  *engine::SystemDatabase().NumberCellAddress(12, 0, 1) = 0;
  EXPECT_EQ(colour_of_a(), std::to_string(0xFFFFFFu));
  windows_.ReloadSkins();
  EXPECT_EQ(colour_of_a(), std::to_string(0xFF00FFu));
}

// The opening delay runs three times as fast while the frame is fully shown.
TEST_F(TextWindowsTest, TheChoiceDelayDropsByThreeUnderAFullFrame) {
  engine::ChoiceWindow& choice = windows_.choice();
  for (const int opacity : {255, 254}) {
    choice.frameOpacity = opacity;
    choice.showDelay = 9;
    Frame();
    EXPECT_EQ(choice.showDelay, opacity == 255 ? 6 : 8) << opacity;
  }
}

// A choice asked for in the frame after another was answered opens with its frame hidden: the
// answer takes the frame away at once, so the new frame fades in again from nothing (0 through
// the four-update delay, then 64, 128, 192, 255) and nothing is drawn while it waits.
TEST_F(TextWindowsTest, AChoiceRightAfterAnAnsweredOneFadesInFromNothing) {
  engine::ChoiceWindow& choice = windows_.choice();
  ShowChoices({"a", "b"}, -1);
  for (int i = 0; i < 9; ++i) Frame();
  ASSERT_EQ(choice.frameOpacity, 255);
  Frame(true);
  ASSERT_EQ(waiter_->branchResults[2], 2);
  EXPECT_EQ(choice.frameOpacity, 0);
  ShowChoices({"c", "d", "e"}, -1);
  std::vector<int> opacities;
  for (int i = 0; i < 9; ++i) {
    Frame();
    opacities.push_back(choice.frameOpacity);
    if (i == 0) {
      ASSERT_EQ(choice.showing, 1);
      graphics_.calls.clear();
      windows_.Draw();
      for (const std::string& call : graphics_.calls) EXPECT_NE(call.rfind("stretch", 0), 0u) << call;
    }
  }
  EXPECT_EQ(opacities, (std::vector<int>{0, 0, 0, 0, 0, 64, 128, 192, 255}));
}

// The cursor a game reads while a choice is up is -1 once the choice has been answered and no
// other is waiting, not the line last chosen.
TEST_F(TextWindowsTest, TheChoiceCursorReadsMinusOneOnceTheChoiceIsAnswered) {
  ShowChoices({"a", "b", "c"}, -1);
  for (int i = 0; i < 7; ++i) Frame();
  Frame(false, false, 2);
  EXPECT_EQ(windows_.ChoiceCursor(), 1);
  Frame(true);
  ASSERT_EQ(waiter_->branchResults[2], 3);
  Frame();
  EXPECT_EQ(windows_.ChoiceCursor(), -1);
  Frame();
  EXPECT_EQ(windows_.ChoiceCursor(), -1);
}

// The initial cursor (system value 7) is held to the lines there are, then moved forwards past
// hidden (empty) lines, wrapping round.
TEST_F(TextWindowsTest, TheInitialCursorIsHeldToTheLinesAndMovedPastHiddenOnes) {
  const struct {
    const char* what;
    int32_t initial;
    std::vector<std::string> lines;
    int32_t cursor;
  } rows[] = {
      {"past the last line", 5, {"a", "b", "c"}, 2},
      {"below the first line", -4, {"a", "b", "c"}, 0},
      {"on a hidden line", 1, {"a", "", "c", "d", "e"}, 2},
      {"past the last, which is hidden", 9, {"a", "b", ""}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    engine::SetSystemValue(7, row.initial);
    ShowChoices(row.lines, -1);
    for (int i = 0; i < 7; ++i) Frame();
    ASSERT_EQ(windows_.choice().showing, 1);
    EXPECT_EQ(windows_.ChoiceCursor(), row.cursor);
    Frame(true);
    EXPECT_EQ(waiter_->branchResults[2], row.cursor + 2);
    Frame();
  }
}

// The frame mode (system value 14) is taken at each opening: 0 hides the frame, 1 fades it in,
// and any other value keeps what the choice before had.
TEST_F(TextWindowsTest, AFrameModeOtherThanZeroOrOneKeepsTheFrameOfTheChoiceBefore) {
  engine::ChoiceWindow& choice = windows_.choice();
  const struct {
    int8_t mode;
    int32_t fades, opacity;
  } rows[] = {{0, 0, 0}, {2, 0, 0}, {1, 1, 255}, {-1, 1, 255}, {7, 1, 255}, {0, 0, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    engine::GetSystemState().choice_byte = row.mode;
    ShowChoices({"a", "b", "c"}, -1);
    for (int i = 0; i < 9; ++i) Frame();
    ASSERT_EQ(choice.showing, 1);
    EXPECT_EQ(choice.frameFades, row.fades);
    EXPECT_EQ(choice.frameOpacity, row.opacity);
    Frame(true);
    Frame();
  }
  engine::GetSystemState().choice_byte = 1;
}

// While the message that comes with the choices is still being revealed, the cursor a game reads
// is -1, even in the frame right after an earlier choice was answered.
TEST_F(TextWindowsTest, TheChoiceCursorReadsMinusOneWhileItsMessageIsRevealed) {
  ShowChoices({"a", "b", "c"}, -1);
  for (int i = 0; i < 7; ++i) Frame();
  Frame(false, false, 2);
  Frame(true);
  ASSERT_EQ(windows_.ChoiceCursor(), 1);
  engine::InterpreterHandle message_waiter = engine::EventInterpreter::Make(false);
  message_waiter->waitMessage = true;
  windows_.ShowMessage("a longer question", "", message_waiter->Ref());
  ShowChoices({"yes", "no"}, -1, 0, true);
  Frame();
  EXPECT_EQ(windows_.choice().showing, 0);
  EXPECT_EQ(windows_.ChoiceCursor(), -1);
}

}  // namespace text_windows_test


