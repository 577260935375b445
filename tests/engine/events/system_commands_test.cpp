// The debug-text commands (log lines byte for byte in the game's code page, the watch sets, the
// message box, emptying) and the extended system command (the restart through its spawn hook,
// folders, screenshots, copies and the map setting).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/data/data_services.h"
#include "engine/data/text_encoding.h"
#include "engine/events/debug_text.h"
#include "engine/game/program_restart.h"
#include "engine/messages/message_catalog.h"
#include "engine/messages/system_language.h"
#include "engine/shell/error_report.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/test_play_record.h"
#include "tests/engine/events/string_command_fixture.h"
#include "tests/engine/shell/game_facts.h"
#include "tests/support/recording_graphics.h"

namespace system_commands_test {

using events_test_support::S0;

class DebugTextTest : public events_test_support::StringCommandTest {
 protected:
  void SetUp() override {
    StringCommandTest::SetUp();
    SetSystemLanguage(kSystemLanguageJapanese);
    engine::GameCharSet = 1;
    engine::GetTestPlayRecord() = engine::TestPlayRecord();
    engine::DebugText().clear();
    data.message_box = [this](const std::string& text, const std::string& caption, int buttons) {
      boxes.push_back(caption + "|" + text + "|" + std::to_string(buttons));
      return 0;
    };
  }
  void TearDown() override {
    engine::GetTestPlayRecord() = engine::TestPlayRecord();
    engine::DebugText().clear();
    StringCommandTest::TearDown();
  }
  // Runs a debug text as command `at` of a list run by a map event and a common event.
  static void Run(const std::string& text, int32_t map_event, int32_t common_event, int at = 0) {
    std::vector<engine::EventCommand> list(static_cast<size_t>(at), engine::EventCommand({1000}));
    engine::EventCommand command({106});
    command.strings = {text};
    list.push_back(command);
    list.push_back(engine::EventCommand({engine::kEndOfList}));
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(list, map_event, common_event);
    Frames(*interpreter, 1);
  }
  static const std::map<int32_t, int32_t>& Watched() { return engine::GetTestPlayRecord().value_watch; }

  std::vector<std::string> boxes;
};

TEST_F(DebugTextTest, LogLinesAreBytesOfTheGamesCodePage) {
  engine::TestPlayRecord& record = engine::GetTestPlayRecord();
  Run("ignored while the window is closed", 3, -1);
  EXPECT_EQ(engine::DebugText(), "");
  EXPECT_EQ(record.debug_text_changed, 0);

  record.debug_window_open = true;
  // Two lines run by map event 3 at line 5; "日" and "行" in code page 932.
  Run("a\n\xE6\x97\xA5", 3, -1, 5);
  EXPECT_EQ(engine::DebugText(), "a\r\n\x93\xFA -->[MapEv3/5\x8D\x73]\r\n");
  EXPECT_EQ(record.debug_text_changed, 1);
  engine::DebugText().clear();
  // A common event's line names it in the catalogue's form ("ｺﾓﾝ" in half-width forms).
  Run("c", -1, 7, 2);
  EXPECT_EQ(engine::DebugText(), "c -->[\xBA\xD3\xDD" "7/2\x8D\x73]\r\n");
  engine::DebugText().clear();
  // Control codes leave the line: a colour code of four bytes between a and b.
  Run(std::string("a\x01\x03\x0C\x05" "b", 6), 3, -1);
  EXPECT_EQ(engine::DebugText(), "ab -->[MapEv3/0\x8D\x73]\r\n");

  // 107 empties the text only while the window is open.
  record.debug_window_open = false;
  DoCode(107, {});
  EXPECT_FALSE(engine::DebugText().empty());
  record.debug_window_open = true;
  record.debug_text_changed = 0;
  DoCode(107, {});
  EXPECT_EQ(engine::DebugText(), "");
  EXPECT_EQ(record.debug_text_changed, 1);
}

// A loop that writes long lines keeps the debug text within its bound: the older lines go, down
// to half of it, and the text still begins at a line's start and ends with the last line.
TEST_F(DebugTextTest, TheDebugTextKeepsItsNewestLinesWithinItsBound) {
  engine::GetTestPlayRecord().debug_window_open = true;
  const std::string line(100001, 'x');  // an odd length
  testsupport::CommandListBuilder list;
  list.Loop(250).Command(106, {}, {line}).EndLoop();
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(list.Build()), 3, -1);
  Frames(*interpreter, 1);
  const std::string& text = engine::DebugText();
  const std::string logged = line + " -->[MapEv3/1\x8D\x73]\r\n";
  EXPECT_LE(text.size(), engine::kDebugTextLimit);
  EXPECT_GE(text.size(), engine::kDebugTextLimit / 2);
  ASSERT_EQ(text.size() % logged.size(), 0u);
  for (size_t at = 0; at < text.size(); at += logged.size()) {
    ASSERT_EQ(text.compare(at, logged.size(), logged), 0) << at;
  }
}

TEST_F(DebugTextTest, MessageBoxesShowInEveryModeAndLogTheWholeText) {
  Run("MessageBox:hello", -1, -1);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Message|hello|0"}));
  EXPECT_EQ(engine::DebugText(), "");
  engine::GetTestPlayRecord().debug_window_open = true;
  Run("MessageBox:again", 1, -1);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(engine::DebugText(), "MessageBox:again -->[MapEv1/0\x8D\x73]\r\n");
  // The box shows the rest of the text expanded (the test's expansion puts "+" in front).
  text.prefix = "+";
  Run("MessageBox:x", -1, -1);
  text.prefix.clear();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2], "Message|+x|0");
}

TEST_F(DebugTextTest, WatchSets) {
  struct WatchCase {
    const char* text;
    int32_t map_event, common_event;
    std::vector<int32_t> watched;  // the value-watch set afterwards
  };
  const WatchCase cases[] = {
      {"ValWatch:ON=1600003", -1, 7, {15000703}},
      {"ValWatch:OFF=1600003", -1, 7, {}},
      {"ValWatch:ON=1600003", -1, 7, {15000703}},
      {"ValWatch:1600003", -1, 7, {}},  // no mode removes
      {"ValWatch:ON=1100002", 4, -1, {1000042}},
      {"ValWatch:ON=9190001", 4, -1, {1000042, 9100041}},
      {"ValWatch:ON=1100002", -1, 2, {1000042, 9100041}},  // no map event: reported, nothing changes
      {"ValWatch:ON=2000010", -1, -1, {1000042, 2000010, 9100041}},
      {"ValWatch: ON=2000010", -1, -1, {1000042, 2000010, 9100041}},  // removes 0, which is absent
      // Slots of two digits: a common event's self variables keep both, a map event's the last.
      {"ValWatch:ON=1600013", -1, 7, {1000042, 2000010, 9100041, 15000713}},
      {"ValWatch:ON=1100017", 4, -1, {1000042, 1000047, 2000010, 9100041, 15000713}},
      {"ValWatch:ON=9190015", 4, -1, {1000042, 1000047, 2000010, 9100041, 9100045, 15000713}},
      // The ends of each relative range.
      {"ValWatch:ON=9190000", 4, -1, {1000042, 1000047, 2000010, 9100040, 9100041, 9100045, 15000713}},
      {"ValWatch:ON=1199999", 4, -1, {1000042, 1000047, 1000049, 2000010, 9100040, 9100041, 9100045, 15000713}},
      {"ValWatch:ON=1699999", -1, 7, {1000042, 1000047, 1000049, 2000010, 9100040, 9100041, 9100045, 15000713, 15000799}},
      {"ValWatch:ON=1700000", -1, 7,
       {1000042, 1000047, 1000049, 1700000, 2000010, 9100040, 9100041, 9100045, 15000713, 15000799}},
  };
  for (const WatchCase& c : cases) {
    Run(c.text, c.map_event, c.common_event);
    std::vector<int32_t> ids;
    for (const auto& [id, one] : Watched()) {
      ids.push_back(id);
      EXPECT_EQ(one, 1);
    }
    EXPECT_EQ(ids, c.watched) << c.text;
  }
  EXPECT_EQ(reports.size(), 1u);
  // Picture watches are kept with the window closed; the entry appears in the log once open.
  Run("PictureWatch:ON=12", -1, -1);
  EXPECT_EQ(engine::GetTestPlayRecord().picture_watch.count(12), 1u);
  EXPECT_EQ(engine::DebugText(), "");
  engine::GetTestPlayRecord().debug_window_open = true;
  Run("PictureWatch:OFF=12", -1, -1);
  EXPECT_EQ(engine::GetTestPlayRecord().picture_watch.count(12), 0u);
  EXPECT_EQ(engine::DebugText(), engine::Utf8ToCodePage("# 終了 ﾋﾟｸﾁｬ番号監視 12", engine::GameLocale()) + "\r\n");
  // Each start and stop of a watch is a line of its own, with the id watched.
  engine::DebugText().clear();
  Run("PictureWatch:ON=13", -1, -1);
  Run("ValWatch:ON=2000011", -1, -1);
  Run("ValWatch:OFF=2000011", -1, -1);
  EXPECT_EQ(engine::DebugText(),
            engine::Utf8ToCodePage("# 開始 ﾋﾟｸﾁｬ番号監視 13\r\n# 開始 変数監視=> 2000011\r\n# 停止 変数監視=> 2000011\r\n",
                                   engine::GameLocale()));
  // The self variable of a map event that is not there is told with the id.
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0], engine::FillMessage(MessageCatalog::TextUtf8(
                                                "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                                            {"1100002"}));
}

TEST_F(DebugTextTest, StoresIntoWatchedIdsAreLoggedWithTheirPlace) {
  engine::GetTestPlayRecord().debug_window_open = true;
  Run("ValWatch:ON=2000010", -1, -1);
  Run("ValWatch:ON=3000001", -1, -1);
  engine::DebugText().clear();
  // A number and a text stored by map event 2 at line 1; a store elsewhere writes nothing.
  std::vector<engine::EventCommand> list = {engine::EventCommand({1000})};
  for (const int32_t target : {2000010, 2000011}) list.push_back(engine::EventCommand({121, target, 5, 0, 0x4 | 0x8}));
  engine::EventCommand text({122, S0 + 1, 0});
  text.strings = {"abc"};
  list.push_back(text);
  list.push_back(engine::EventCommand({engine::kEndOfList}));
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(list, 2, -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(engine::DebugText(),
            "# ValWatch=>  2000010 = 5\r\n     -->[MapEv2/1\x8D\x73]\r\n"
            "# ValWatch=>  3000001 = abc\r\n     -->[MapEv2/3\x8D\x73]\r\n");
  EXPECT_EQ(V(10), 5);
  EXPECT_EQ(S(1), "abc");
  // With the window closed nothing is written.
  engine::GetTestPlayRecord().debug_window_open = false;
  engine::DebugText().clear();
  interpreter->StartOwnCopy(list, 2, -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(engine::DebugText(), "");
}

// A store through one of the interpreter's own ids is watched by the place it reaches: the
// watch on common event 3's self variables 3 and 5 (a text slot) and on map event 2's self
// variable 4 sees the stores of common event 3 and map event 2 through their relative ids, and
// its line names the place by its absolute id.
TEST_F(DebugTextTest, StoresThroughTheInterpretersOwnIdsAreWatchedByThePlaceTheyReach) {
  engine::GetTestPlayRecord().debug_window_open = true;
  for (const char* watch : {"ValWatch:ON=15000303", "ValWatch:ON=15000305", "ValWatch:ON=1000024"}) Run(watch, -1, -1);
  struct RelativeCase {
    const char* row;
    int32_t map_event, common_event;
    engine::EventCommand store;
    std::string line;
  };
  engine::EventCommand text({122, 1600005, 0});
  text.strings = {"abc"};
  const std::string in_common = engine::Utf8ToCodePage("ｺﾓﾝ3/0行]", engine::GameLocale());
  const std::string in_map = engine::Utf8ToCodePage("MapEv2/0行]", engine::GameLocale());
  const RelativeCase cases[] = {
      {"self variable slot of this common event", -1, 3, engine::EventCommand({121, 1600003, 5, 0, 0x4 | 0x8}),
       "# ValWatch=>  15000303 = 5\r\n     -->[" + in_common + "\r\n"},
      {"self text slot of this common event", -1, 3, text, "# ValWatch=>  15000305 = abc\r\n     -->[" + in_common + "\r\n"},
      {"self variable slot of this map event", 2, -1, engine::EventCommand({121, 1100004, 5, 0, 0x4 | 0x8}),
       "# ValWatch=>  1000024 = 5\r\n     -->[" + in_map + "\r\n"},
  };
  for (const RelativeCase& c : cases) {
    SCOPED_TRACE(c.row);
    engine::DebugText().clear();
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy({c.store, engine::EventCommand({engine::kEndOfList})}, c.map_event, c.common_event);
    Frames(*interpreter, 1);
    EXPECT_EQ(engine::DebugText(), c.line);
  }
}

class SystemCommandTest : public events_test_support::StringCommandTest {
 protected:
  void SetUp() override {
    StringCommandTest::SetUp();
    shell_test_support::SetGameScreen(320, 240);
    engine::GetShellGlobals().window_scale = 2;
    data.end_process = [this](int code) { exits.push_back(code); };
  }
  void TearDown() override {
    engine::GetShellGlobals() = engine::ShellGlobals();
    StringCommandTest::TearDown();
  }
  std::vector<int> exits;
};

// The restart of play, recording its steps in place of releasing, removing and starting.
struct RecordingRestart : engine::ProgramRestart {
  void DestroyDebugWindow() override { steps.push_back("destroy debug window"); }
  void ReleaseMedia() override { steps.push_back("release media"); }
  int32_t FrameSkip() override {
    steps.push_back("frame skip");
    return 2;
  }
  void RemovePrivateFonts() override {
    steps.push_back(std::filesystem::exists(game_ini) ? "fonts after Game.ini" : "fonts");
  }
  std::vector<std::string> CommandLine() override { return command_line; }
  std::string WorkingFolder() override { return working_folder; }
  int Spawn(const std::vector<std::string>& argv) override {
    steps.push_back("spawn");
    spawned = argv;
    spawned_in = std::filesystem::current_path().string();
    return spawn_result;
  }

  std::filesystem::path game_ini;
  std::vector<std::string> command_line;
  std::string working_folder;
  int spawn_result = 0;
  std::vector<std::string> steps, spawned;
  std::string spawned_in;
};

TEST_F(SystemCommandTest, TheRestartShutsDownWritesGameIniAndStartsTheSameCommandLineInTheRecordedFolder) {
  const testsupport::TempFolder& game = GameFolder();
  testsupport::TempFolder start_folder;
  RecordingRestart restart;
  restart.game_ini = game.path() / "Game.ini";
  restart.command_line = {"ostel", "Test_Of_Main", "-f", "My Data"};
  restart.working_folder = start_folder.path().string();
  neighbours.restart = &restart;
  DoCode(10001, {14});
  EXPECT_EQ(restart.steps, (std::vector<std::string>{"destroy debug window", "release media", "frame skip",
                                                     "fonts after Game.ini", "spawn"}));
  EXPECT_EQ(restart.spawned, restart.command_line);
  EXPECT_EQ(restart.spawned_in, start_folder.path().string());
  EXPECT_EQ(exits, (std::vector<int>{0}));
  // "Game.ini" holds the start marker 0 and the frame skip the restart read.
  const std::string ini = game.Read("Game.ini");
  EXPECT_EQ(ini.rfind("Start=0\r\n", 0), 0u) << ini;
  EXPECT_NE(ini.find("\r\nFrameSkip=2\r\n"), std::string::npos) << ini;

  // A start that fails is told on stderr and ends the program with 1.
  restart.spawn_result = ENOENT;
  testing::internal::CaptureStderr();
  DoCode(10001, {14});
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("restart"), std::string::npos) << said;
  EXPECT_EQ(exits, (std::vector<int>{0, 1}));
}

TEST_F(SystemCommandTest, TheSpawnHookStartsTheProgramWithItsArgumentsInTheCurrentFolder) {
  const testsupport::TempFolder& game = GameFolder();
  ASSERT_EQ(engine::SpawnProgram("/bin/sh", {"sh", "-c", "pwd > started.txt.part; echo \"$0|$1\" >> started.txt.part; "
                                             "mv started.txt.part started.txt", "one two", "three"}),
            0);
  const std::filesystem::path marker = game.path() / "started.txt";
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(game.Read("started.txt"), game.path().string() + "\none two|three\n");
  EXPECT_EQ(engine::SpawnProgram("/no/such/program", {"x"}), ENOENT);
}

TEST_F(SystemCommandTest, OtherSubCommandsDoNothing) {
  const testsupport::TempFolder& game = GameFolder();
  shell_test_support::RecordingGraphics graphics;
  game.Write("a.txt", "kept");
  RecordingRestart restart;
  neighbours.restart = &restart;
  // Texts each real sub-command would act on: a folder, a copy order, a map setting, and none.
  for (const int32_t sub : {19, 0, 13, 15, 21, -14, 10001}) {
    for (const char* text : {"NewFolder", "a.txt>>b.txt", "tiles=>3", "tiles"}) {
      engine::GetSceneState().tile_set_change_request = 0;
      DoCode(10001, {sub}, {text});
      EXPECT_EQ(engine::GetSceneState().tile_set_change_request, 0) << sub << " " << text;
    }
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(game.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt"}));
  EXPECT_TRUE(graphics.calls.empty());
  EXPECT_TRUE(restart.steps.empty());
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(reports.empty());
}

TEST_F(SystemCommandTest, FoldersScreenshotsCopiesAndTheMapSetting) {
  const testsupport::TempFolder& game = GameFolder();
  shell_test_support::RecordingGraphics graphics;
  DoCode(10001, {16}, {"Shots"});
  DoCode(10001, {16}, {"Shots"});  // a folder that exists is no error
  EXPECT_TRUE(std::filesystem::is_directory(game.path() / "Shots"));
  DoCode(10001, {17}, {"shots\\one.jpg"});
  EXPECT_EQ(graphics.calls, (std::vector<std::string>{"jpeg 0,0,640,480,95,1 " + (game.path() / "Shots/one.jpg").string()}));

  game.Write("a.txt", "new contents");
  game.Write("b.txt", "old");
  DoCode(10001, {18}, {"a.txt>>b.txt"});
  EXPECT_EQ(game.Read("b.txt"), "new contents");
  // A backslash in the order is a folder separator.
  DoCode(10001, {18}, {"a.txt>>Shots\\copy.txt"});
  EXPECT_EQ(game.Read("Shots/copy.txt"), "new contents");
  // The destination is removed before the copy: a copy from a missing source, or from an empty
  // name, deletes it without a report, and leaves no temporary file behind.
  game.Write("c.txt", "old");
  DoCode(10001, {18}, {"none.txt>>b.txt"});
  DoCode(10001, {18}, {">>c.txt"});
  EXPECT_FALSE(std::filesystem::exists(game.path() / "b.txt"));
  EXPECT_FALSE(std::filesystem::exists(game.path() / "c.txt"));
  // A copy onto the source file itself, by its own name or another spelling of it, keeps the file.
  DoCode(10001, {18}, {"a.txt>>a.txt"});
  EXPECT_EQ(game.Read("a.txt"), "new contents");
  DoCode(10001, {18}, {"Shots\\copy.txt>>shots/COPY.txt"});
  EXPECT_EQ(game.Read("Shots/copy.txt"), "new contents");
  DoCode(10001, {18}, {"a.txt to b.txt"});
  EXPECT_EQ(reports, (std::vector<std::string>{"[Copy Error] Not found \">>\""}));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(game.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Shots", "a.txt"}));

  struct SettingCase {
    const char* text;
    uint8_t request;
  };
  // N is the leading digits after the first "=>" up to the first "," (0 without digits); 1 and
  // more ask for the tile set again.
  const SettingCase settings[] = {{"RESET", 0},       {"tiles=>0,x", 0},  {"tiles=>2,x", 1},
                                  {"tiles=>1", 1},    {"tiles=>-3,x", 0}, {"tiles=>,5", 0},
                                  {"tiles=>7a,0", 1}, {"a=>0,b=>9", 0},   {"tiles", 0}};
  for (const SettingCase& c : settings) {
    engine::GetSceneState().tile_set_change_request = 0;
    DoCode(10001, {20}, {c.text});
    EXPECT_EQ(engine::GetSceneState().tile_set_change_request, c.request) << c.text;
  }
  EXPECT_EQ(reports.back(), "[MapSetting Error] Not found \"=>\"");
  EXPECT_EQ(reports.size(), 2u);
}

}  // namespace system_commands_test
