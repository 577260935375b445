// The message and choice windows frame by frame, over a system database written by the
// fixture writer and window images that ImageMagick makes: the windows read their images'
// sizes through graph functions that take them from the PNG header.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/data/graph_functions.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/system_values.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/text_windows.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/database_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/media_fakes.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/temp_folder.h"

namespace text_windows_test {

using data_test_support::Block;
using data_test_support::Definition;
using testsupport::DbDatContent;
using testsupport::DbEntryContent;

// Graphs made from PNG files know their size from the header; derived graphs their rectangle.
class PngGraphs {
 public:
  PngGraphs() : saved_(engine::GetGraphFunctions()) {
    engine::GraphFunctions& f = engine::GetGraphFunctions();
    f.make_graph_from_memory = [this](const void* bytes, int32_t size) {
      const auto* b = static_cast<const uint8_t*>(bytes);
      if (size < 24 || b[1] != 'P') return int32_t{-1};
      const auto be = [&](int i) { return int32_t{b[i]} << 24 | int32_t{b[i + 1]} << 16 | b[i + 2] << 8 | b[i + 3]; };
      return Add(be(16), be(20));
    };
    f.make_derived_graph = [this](int32_t, int32_t, int32_t w, int32_t h, int32_t) { return Add(w, h); };
    f.get_graph_size = [this](int32_t graph, int32_t& w, int32_t& h) {
      const auto found = sizes.find(graph);
      if (found == sizes.end()) return int32_t{-1};
      w = found->second.first;
      h = found->second.second;
      return int32_t{0};
    };
    f.release_graph = [this](int32_t graph) { sizes.erase(graph); };
  }
  ~PngGraphs() { engine::GetGraphFunctions() = saved_; }

  std::map<int32_t, std::pair<int32_t, int32_t>> sizes;

 private:
  int32_t Add(int32_t w, int32_t h) {
    sizes[next_] = {w, h};
    return next_++;
  }
  engine::GraphFunctions saved_;
  int32_t next_ = 500;
};

// A game folder with window images that ImageMagick makes and a system database written by
// the fixture writer: type 10 the window images (key-wait cursor, frame, choice cursor; item 1
// the divisions), type 12 fourteen text colours (0 white, 1 red with a negative item, 13
// yellow). The folder is the current folder while the fixture lives.
class GameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HasTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    char* here = getcwd(nullptr, 0);
    previous_folder_ = here;
    free(here);
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    engine::SetExecutableFolder(folder_.path().string());
    engine::SetDataRoot("Data/");
    MakeImage("cursor.png", 16, 64, "red");
    MakeImage("window.png", 48, 48, "red");
    MakeImage("choice.png", 30, 30, "blue");
    saved_sound_ = engine::GetEventNeighbours().sound;
    engine::GetEventNeighbours().sound = &sound_;
    engine::SystemState& system = engine::GetSystemState();
    system.message_value_a = 240;                        // 9: text speed
    system.message_value_b = 0;                          // 10: delay
    system.window_settings = {-1, -1, -1, -1, 7, 8, 9};  // 1-4 places, 17-19 sound effects
    system.window_value = 0;                             // 73: mouse off
    system.choice_byte = 1;
    engine::GetFontCache() = engine::FontCache();
  }
  void TearDown() override {
    if (previous_folder_.empty()) return;
    engine::GetEventNeighbours().sound = saved_sound_;
    engine::SetExecutableFolder("");
    engine::SystemDatabase() = engine::Database();
    engine::GetInputState() = engine::InputState();
    engine::GetFontCache() = engine::FontCache();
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
  void WriteSystemDatabase(const std::string& cursor, int cursor_divisions, const std::string& choice,
                           int choice_divisions) {
    DbDatContent system;
    std::vector<testsupport::DbTypeDefinition> definitions;
    for (int t = 0; t <= 12; ++t) {
      if (t == 10) {
        system.types.push_back(Block({2000, 1000}, {DbEntryContent{{cursor_divisions}, {cursor}},
                                                    DbEntryContent{{1}, {"window.png"}},
                                                    DbEntryContent{{choice_divisions}, {choice}}}));
        definitions.push_back(Definition("windows", {"file", "divisions"}, {"cursor", "frame", "choice"}));
      } else if (t == 12) {
        std::vector<DbEntryContent> colours(14, DbEntryContent{{255, 255, 255}, {}});
        colours[1] = DbEntryContent{{255, -5, 0}, {}};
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

  std::string previous_folder_;
  testsupport::TempFolder folder_;
  data_test_support::RecordedServices services_;
  testsupport::RecordingSound sound_;
  engine::SoundOperations* saved_sound_ = nullptr;
};

class TextWindowsTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    if (IsSkipped()) return;
    WriteSystemDatabase("cursor.png", 4, "choice.png", 1);
    engine::GetSystemValueSources().text_shadow = 0;
    windows_.LoadSkins();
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
  std::vector<int32_t> SoundIds() const {
    std::vector<int32_t> ids;
    for (const auto& play : sound_.plays) ids.push_back(play.id);
    return ids;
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

TEST_F(TextWindowsTest, ChoiceCountBelowOneAnswersTheCancelResult) {
  ShowChoices({"a"}, 3);
  engine::GetSceneState().choice_count = 0;
  Frame();
  EXPECT_EQ(waiter_->branchResults[2], 5);
  EXPECT_FALSE(waiter_->waitMessage);
  EXPECT_EQ(windows_.choice().showing, 0);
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
