// The save, load and slot-variable commands in a temporary game folder with the real save
// manager: file names, refused names, staged loads applied at the frame boundary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/data_location.h"
#include "engine/data/file_helpers.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/save_manager.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "tests/engine/events/interpreter_fixture.h"
#include "tests/support/database_writer.h"
#include "tests/support/media_fakes.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/temp_folder.h"

namespace {

using testsupport::CommandListBuilder;
namespace fs = std::filesystem;
constexpr int32_t kSaveVar = 2000000;
constexpr int32_t kSaveText = 3000000;

class SaveCommandTest : public events_test_support::InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    working_folder = fs::current_path();
    neighbours.sound = &sound;
    neighbours.pictures = &pictures;
    game_folder = fs::weakly_canonical(folder.path()).string() + "/";
    engine::SetExecutableFolder(game_folder);
    fs::create_directories(folder.path() / "Save");
    engine::GetSaveManager().Reset();
    WriteGameDatabases();
  }
  // The system and user databases that a load reads again, shaped as the fixture sized them:
  // 24 system types (type 14 the 100 normal variables, type 15 five string variables).
  void WriteGameDatabases() {
    engine::SetDataRoot(game_folder + "Data/");
    testsupport::DbDatContent system;
    std::vector<testsupport::DbTypeDefinition> definitions;
    for (int t = 0; t < 24; ++t) {
      const int entries = t == 14 ? 100 : t == 15 ? 5 : 1;
      system.types.push_back(
          data_test_support::Block({1000}, std::vector<testsupport::DbEntryContent>(entries, testsupport::DbEntryContent{{0}, {}})));
      definitions.push_back(data_test_support::Definition("S", {"item"}, std::vector<std::string>(entries)));
    }
    folder.Write("Data/BasicData/SysDataBase.dat", testsupport::WriteDatabaseDat(system));
    folder.Write("Data/BasicData/SysDataBase.project", testsupport::WriteDatabaseProject(definitions));
    testsupport::DbDatContent empty;
    folder.Write("Data/BasicData/DataBase.dat", testsupport::WriteDatabaseDat(empty));
    folder.Write("Data/BasicData/DataBase.project", testsupport::WriteDatabaseProject({}));
    folder.Write("Data/BasicData/CDataBase.dat", testsupport::WriteDatabaseDat(empty));
    folder.Write("Data/BasicData/CDataBase.project", testsupport::WriteDatabaseProject({}));
  }
  void TearDown() override {
    engine::GetSaveManager().DiscardPendingLoad();
    // A save makes the game folder current; the folder goes with the test, and so does the game
    // folder the program was given.
    fs::current_path(working_folder);
    engine::SetExecutableFolder("");
    engine::SetDataRoot("Data/");
    InterpreterTest::TearDown();
  }
  // Runs the list in a fresh main interpreter for one frame.
  engine::InterpreterHandle Run(const CommandListBuilder& list) {
    auto main = engine::EventInterpreter::Make(true);
    engine::GetSystemState().main_interpreter = main;
    main->StartOwnCopy(Read(list.Build()), -1, -1);
    Frames(*main, 1);
    return main;
  }
  bool Exists(const std::string& relative) const { return fs::exists(folder.path() / relative); }
  static void SetText(int32_t id, const std::string& text) { engine::GetVariableStore().SetString(id, nullptr, text); }

  fs::path working_folder;
  testsupport::TempFolder folder;
  std::string game_folder;
  testsupport::RecordingSound sound;
  testsupport::RecordingPictures pictures;
};

TEST_F(SaveCommandTest, SlotThreeWritesSaveData03) {
  engine::GetVariableStore().SetNumber(kSaveVar + 1, 42);
  CommandListBuilder list;
  list.Command(220, {0, 3});
  Run(list);
  EXPECT_TRUE(Exists("Save/SaveData03.sav"));
  EXPECT_TRUE(reports.empty());
}

// Every run of backslashes, however long (odd or even), ends as one; escaped backslashes join
// the runs first. On the file system a doubled separator reads like one, so the name itself is
// checked here.
TEST(SaveNameTest, EveryRunOfBackslashesEndsAsOne) {
  const std::string escaped("\x01\x02\x01", 3);
  const std::vector<std::pair<std::string, std::string>> names = {
      {"a\\b", "a\\b"},
      {"a\\\\b", "a\\b"},
      {"a\\\\\\b", "a\\b"},
      {"a\\\\\\\\b", "a\\b"},
      {"a\\\\\\\\\\b\\\\\\c\\\\", "a\\b\\c\\"},
      {"a" + escaped + "\\" + escaped + "b", "a\\b"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [text, collapsed] : names) EXPECT_EQ(engine::CollapseBackslashes(text), collapsed) << text;
}

TEST_F(SaveCommandTest, TextNamesCollapseBackslashRuns) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"MySave/a.sav", "MySave/a.sav"},
      {"Dir\\\\b.sav", "Dir/b.sav"},
      {"Dir\\\\\\\\c.sav", "Dir/c.sav"},
      {std::string("Dir\x01\x02\x01\x01\x02\x01" "d.sav"), "Dir/d.sav"},
  };
  fs::create_directories(folder.path() / "MySave");
  fs::create_directories(folder.path() / "Dir");
  for (const auto& [text, file] : names) {
    SCOPED_TRACE(file);
    SetText(kSaveText, text);
    CommandListBuilder list;
    list.Command(220, {0, kSaveText});
    Run(list);
    EXPECT_TRUE(Exists(file));
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(SaveCommandTest, NamesOutsideTheGameFolderAreRefusedAndWriteNothing) {
  testsupport::TempFolder outside;
  fs::create_directory_symlink(outside.path(), folder.path() / "link");
  const std::vector<std::string> names = {
      (outside.path() / "abs.sav").string(), "C:\\x.sav", "../up.sav", "Save/../../up2.sav", "link/out.sav",
      "\\\\server\\x.sav",
  };
  // The report names the refused file, as prepared, and where in the game the command ran.
  std::vector<std::pair<std::string, std::string>> where;
  data.error_location = [] { return std::string("Ev7 Line3"); };
  data.report_error = [&](const std::string& message, const std::string& detail, const std::string& location) {
    reports.push_back(message);
    where.emplace_back(detail, location);
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    reports.clear();
    where.clear();
    SetText(kSaveText, name);
    CommandListBuilder list;
    list.Command(220, {0, kSaveText});
    list.Command(222, {kSaveVar, kSaveText, kSaveVar + 1});
    list.Command(220, {1, kSaveText});
    Run(list);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0],
              MessageCatalog::TextUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"));
    EXPECT_FALSE(engine::GetEventRunState().load_pending);
    const std::string prepared = name == "\\\\server\\x.sav" ? "\\server\\x.sav" : name;
    for (const auto& [detail, location] : where) {
      EXPECT_EQ(detail, prepared);
      EXPECT_EQ(location, "Ev7 Line3");
    }
  }
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_FALSE(Exists("../up.sav"));
}

TEST_F(SaveCommandTest, LoadIsStagedUntilTheFrameBoundaryAndLeavesTheMainInterpreterIdle) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.SetNumber(kSaveVar + 1, 42);
  SetText(kSaveText + 1, "saved text");
  CommandListBuilder save;
  save.Command(220, {0, 1});
  Run(save);
  ASSERT_TRUE(Exists("Save/SaveData01.sav"));

  store.SetNumber(kSaveVar + 1, 7);
  SetText(kSaveText + 1, "changed");
  CommandListBuilder load;
  load.Command(220, {1, 1}).Set(kSaveVar + 2, 5);
  auto main = Run(load);
  // Nothing of the running game has changed yet, and nothing after the load ran.
  EXPECT_TRUE(engine::GetEventRunState().load_pending);
  EXPECT_TRUE(engine::GetSaveManager().LoadPending());
  EXPECT_FALSE(main->Running());
  EXPECT_EQ(V(1), 7);
  EXPECT_EQ(V(2), 0);
  EXPECT_EQ(engine::GetSceneState().transition_running, 1);
  // Every interpreter has returned: the frame step applies the load.
  ASSERT_TRUE(engine::GetSaveManager().CommitPendingLoad());
  engine::GetEventRunState().load_pending = false;
  EXPECT_EQ(engine::GetVariableStore().GetNumber(kSaveVar + 1), 42);
  EXPECT_EQ(engine::GetVariableStore().GetString(kSaveText + 1), "saved text");
  EXPECT_TRUE(reports.empty());
}

// Operation 2 hands the save to the restart (the scene index goes to 0): no transition, the
// running list stays.
TEST_F(SaveCommandTest, LoadThroughARestartLeavesTheListAndStartsNoTransition) {
  Run(CommandListBuilder().Command(220, {0, 6}));
  CommandListBuilder load;
  load.Command(220, {2, 6}).Set(kSaveVar + 2, 5);
  auto main = Run(load);
  EXPECT_TRUE(engine::GetEventRunState().load_pending);
  EXPECT_EQ(engine::GetSceneState().scene_index, 0);
  EXPECT_TRUE(main->Running());
  EXPECT_EQ(engine::GetSceneState().transition_running, 0);
  EXPECT_EQ(V(2), 0);
  // The restart that takes the state over is the shell's; leave no replay running.
  engine::ReplayMode = 0;
  engine::GetEventRunState().load_pending = false;
}

TEST_F(SaveCommandTest, FailedLoadChangesNothing) {
  engine::GetVariableStore().SetNumber(kSaveVar + 1, 7);
  fs::path damaged = folder.Write("Save/SaveData02.sav", std::string(64, '\x19'));
  (void)damaged;
  for (const int32_t slot : {9, 2}) {
    SCOPED_TRACE(slot);
    engine::GetVariableStore().SetNumber(kSaveVar + 2, 0);
    CommandListBuilder load;
    load.Command(220, {1, slot}).Set(kSaveVar + 2, 5);
    auto main = Run(load);
    EXPECT_FALSE(engine::GetEventRunState().load_pending);
    EXPECT_FALSE(engine::GetSaveManager().LoadPending());
    EXPECT_EQ(V(1), 7);
    EXPECT_EQ(V(2), 5);  // the next command ran as usual
  }
}

TEST_F(SaveCommandTest, LoadFromAParallelCommonEventAndAMapEventAppliesAtTheFrameBoundary) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.SetNumber(kSaveVar + 1, 42);
  Run(CommandListBuilder().Command(220, {0, 4}));
  store.SetNumber(kSaveVar + 1, 7);

  // A parallel interpreter loads; the main interpreter runs a map event's page in the same frame.
  auto parallel = engine::EventInterpreter::Make(false);
  parallel->StartOwnCopy(Read(CommandListBuilder().Command(220, {1, 4}).Set(kSaveVar + 3, 1).Build()), -1, 1);
  world.events[5].pages.push_back(Read(CommandListBuilder().Command(220, {1, 4}).Set(kSaveVar + 4, 1).Build()));
  auto main = engine::EventInterpreter::Make(true);
  engine::GetSystemState().main_interpreter = main;
  main->StartMapEventPage(5, 0);
  engine::GetEventRunState().step_counter = 0;
  parallel->RunFrame();
  EXPECT_TRUE(engine::GetEventRunState().load_pending);
  main->RunFrame();  // stopped: a load is pending
  EXPECT_EQ(V(3), 0);
  EXPECT_EQ(V(4), 0);
  EXPECT_FALSE(main->Running());
  EXPECT_EQ(V(1), 7);
  ASSERT_TRUE(engine::GetSaveManager().CommitPendingLoad());
  engine::GetEventRunState().load_pending = false;
  EXPECT_EQ(V(1), 42);

  // Now from the map event itself, run by the main interpreter of the loaded game.
  engine::GetSystemState().main_interpreter = main;
  engine::GetVariableStore().SetNumber(kSaveVar + 1, 8);
  main->StartMapEventPage(5, 0);
  Frames(*main, 1);
  EXPECT_TRUE(engine::GetEventRunState().load_pending);
  EXPECT_FALSE(main->Running());
  EXPECT_EQ(V(4), 0);
  ASSERT_TRUE(engine::GetSaveManager().CommitPendingLoad());
  engine::GetEventRunState().load_pending = false;
  EXPECT_EQ(V(1), 42);
}

TEST_F(SaveCommandTest, SlotVariablesAreWrittenAndReadWithoutLoading) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.SetNumber(kSaveVar + 1, 42);
  store.SetNumber(kSaveVar + 8, 2000009);  // names the id inside the save, and is saved too
  Run(CommandListBuilder().Command(220, {0, 5}));
  SetText(kSaveText + 2, "written");
  CommandListBuilder list;
  list.Set(kSaveVar + 6, 99);
  list.Command(222, {kSaveVar + 6, 5, kSaveVar + 1});             // number into variable 1
  list.Command(222, {kSaveText + 2, 5, kSaveText + 3});           // text into string 3
  list.Command(222, {kSaveVar + 6, 5, kSaveVar + 8, 1});          // by value: into variable 9
  list.Command(221, {kSaveVar + 10, 5, kSaveVar + 1});
  list.Command(221, {kSaveText + 4, 5, kSaveText + 3});
  list.Command(221, {kSaveVar + 11, 5, kSaveVar + 8, 1});
  list.Command(221, {kSaveVar + 12, 5, kSaveVar + 8});            // 4 integers: argument 3 as stored
  Run(list);
  EXPECT_EQ(V(1), 42);  // the live game is untouched
  EXPECT_EQ(V(10), 99);
  EXPECT_EQ(store.GetString(kSaveText + 4), "written");
  EXPECT_EQ(V(11), 99);
  EXPECT_EQ(V(12), 2000009);
  EXPECT_TRUE(reports.empty());
}

// The slot-variable commands take argument 2 as a slot when it names a number (a numeric
// variable gives its value) and as a file name when it names a text.
TEST_F(SaveCommandTest, SlotVariablesTakeANumericSlotVariableAsASlotAndATextAsAFileName) {
  engine::VariableStore& store = engine::GetVariableStore();
  fs::create_directories(folder.path() / "MySave");
  SetText(kSaveText + 1, "MySave/b.sav");
  store.SetNumber(kSaveVar + 20, 5);
  Run(CommandListBuilder().Command(220, {0, kSaveText + 1}).Command(220, {0, 5}));
  ASSERT_TRUE(Exists("MySave/b.sav"));
  ASSERT_TRUE(Exists("Save/SaveData05.sav"));
  CommandListBuilder list;
  list.Set(kSaveVar + 6, 7);
  list.Command(222, {kSaveVar + 6, kSaveVar + 20, kSaveVar + 1});  // slot 5, by the variable's value
  list.Set(kSaveVar + 6, 8);
  list.Command(222, {kSaveVar + 6, kSaveText + 1, kSaveVar + 1});  // the file MySave/b.sav
  list.Command(221, {kSaveVar + 10, 5, kSaveVar + 1});
  list.Command(221, {kSaveVar + 11, kSaveText + 1, kSaveVar + 1});
  list.Command(221, {kSaveVar + 12, kSaveVar + 20, kSaveVar + 1});
  Run(list);
  EXPECT_EQ(V(10), 7);
  EXPECT_EQ(V(11), 8);
  EXPECT_EQ(V(12), 7);
  EXPECT_FALSE(Exists("5"));
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

// System values and strings inside a save are the save's own: a read gives what the game held
// when it saved, a write changes the save and nothing of the running game, and the save keeps
// what was written when it is read again from its file.
TEST_F(SaveCommandTest, SlotVariablesReachTheSavesOwnSystemValuesAndStrings) {
  constexpr int32_t kSystemValue = 9000000, kSystemString = 9900000;
  engine::SystemState& live = engine::GetSystemState();
  live.play_time = 3600;                 // system value 29
  live.choice_cursor = 2;                // 7
  live.sound_volumes[0] = 80;            // 100, the music's volume correction
  live.system_text_1 = "saved head";     // system string 26
  live.fog_file = "Fog/saved.png";       // 31
  Run(CommandListBuilder().Command(220, {0, 5}));
  live.play_time = 7200;
  live.choice_cursor = 0;
  live.system_text_1 = "live head";
  live.fog_file = "Fog/live.png";
  engine::GetSceneState().map_image_flags = {0, 0};
  SetText(kSaveText + 1, "written head");
  CommandListBuilder list;
  list.Command(221, {kSaveVar + 1, 5, kSystemValue + 29});
  list.Command(221, {kSaveVar + 2, 5, kSystemValue + 7});
  list.Command(221, {kSaveText + 2, 5, kSystemString + 26});
  list.Set(kSaveVar + 9, 4);
  list.Command(222, {kSaveVar + 9, 5, kSystemValue + 7});
  list.Command(222, {kSaveVar + 9, 5, kSystemValue + 100});
  list.Command(222, {kSaveText + 1, 5, kSystemString + 31});
  Run(list);
  EXPECT_EQ(V(1), 3600);
  EXPECT_EQ(V(2), 2);
  EXPECT_EQ(engine::GetVariableStore().GetString(kSaveText + 2), "saved head");
  // The running game keeps its own values; its music and fog are not touched.
  EXPECT_EQ(live.choice_cursor, 0);
  EXPECT_EQ(live.play_time, 7200);
  EXPECT_EQ(live.fog_file, "Fog/live.png");
  EXPECT_EQ(engine::GetSceneState().map_image_flags[1], 0);
  EXPECT_EQ(live.sound_volumes[0], 80);
  EXPECT_TRUE(sound.master_applied.empty());
  // The save holds what was written, read back from its file.
  engine::GetSaveManager().Reset();
  CommandListBuilder again;
  again.Command(221, {kSaveVar + 3, 5, kSystemValue + 7});
  again.Command(221, {kSaveVar + 4, 5, kSystemValue + 100});
  again.Command(221, {kSaveText + 3, 5, kSystemString + 31});
  again.Command(221, {kSaveVar + 5, 5, kSystemValue + 29});
  Run(again);
  EXPECT_EQ(V(3), 4);
  EXPECT_EQ(V(4), 4);
  EXPECT_EQ(engine::GetVariableStore().GetString(kSaveText + 3), "written head");
  EXPECT_EQ(V(5), 3600);
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

TEST_F(SaveCommandTest, TransitionStartWaitsForARunningOne) {
  engine::SceneState& scene = engine::GetSceneState();
  scene.transition_running = 1;
  scene.transition_value = 30;
  auto main = Run(CommandListBuilder().Command(162).Set(kSaveVar + 1, 1));
  EXPECT_EQ(V(1), 0);  // waits
  scene.transition_running = 0;
  Frames(*main, 1);
  EXPECT_EQ(V(1), 1);
  EXPECT_EQ(scene.transition_running, 1);
  EXPECT_EQ(scene.transition_remaining, 30);
  EXPECT_EQ(scene.transition_total, 30);
  EXPECT_EQ(scene.transition_flag, 0);
}

// The capture ahead of a transition waits while a message window is shown or a transition runs, then
// marks the screen as captured for the start that follows.
TEST_F(SaveCommandTest, TheTransitionCaptureWaitsForMessagesAndRunningTransitions) {
  engine::SceneState& scene = engine::GetSceneState();
  scene.transition_value = 30;
  scene.message_shown = 1;
  auto main = Run(CommandListBuilder().Command(161).Set(kSaveVar + 1, 1).Command(162).Set(kSaveVar + 2, 1));
  EXPECT_EQ(V(1), 0);
  EXPECT_EQ(scene.transition_flag, 0);
  scene.message_shown = 0;
  scene.transition_running = 1;
  Frames(*main, 1);
  EXPECT_EQ(V(1), 0);
  scene.transition_running = 0;
  Frames(*main, 1);
  EXPECT_EQ(V(1), 1);
  EXPECT_EQ(V(2), 1);
  EXPECT_EQ(scene.transition_running, 1);
  EXPECT_EQ(scene.transition_flag, 0);
}

// The start of a transition captures the whole screen into the capture graph unless the
// freeze command (161) captured it already; its run takes the frame count, the mask graph and the
// cross-fade switch of the settings, and releases the mask graph of an earlier run that differs.
TEST_F(SaveCommandTest, TheTransitionStartCapturesOnceAndTakesTheSettingsForItsRun) {
  shell_test_support::RecordingGraphics graphics;
  engine::SceneState& scene = engine::GetSceneState();
  scene.capture_screen = 7;
  scene.transition_value = 30;
  scene.transition_mask_graph = 151;
  scene.transition_mask_in_use = 150;
  scene.transition_plain = 0;
  const std::string copy =
      "copy 0,0," + std::to_string(engine::ScreenWidth()) + "," + std::to_string(engine::ScreenHeight()) + ",7";
  Run(CommandListBuilder().Command(162));
  EXPECT_EQ(graphics.calls, (std::vector<std::string>{copy, "release 150"}));
  EXPECT_EQ(scene.transition_mask_in_use, 151);
  EXPECT_EQ(scene.transition_cross_fade, 0);
  EXPECT_EQ(scene.transition_frame_count, 30);
  // After 161 the start uses that capture: one copy in all, and the same mask is kept.
  scene.transition_running = 0;
  scene.transition_plain = 1;
  graphics.calls.clear();
  Run(CommandListBuilder().Command(161).Command(162));
  EXPECT_EQ(graphics.calls, (std::vector<std::string>{copy}));
  EXPECT_EQ(scene.transition_cross_fade, 1);
}

}  // namespace
