// The event world in play, end to end: the built `ostel` plays writer-made games headless whose
// events note what they saw in number variables and write those numbers to a file of the game
// folder, which the test reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_writer.h"

namespace event_world_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int32_t V0 = 2000000;  // number variables
constexpr int32_t S0 = 3000000;  // text variables

// V[target] = V[source]
void Copy(CommandListBuilder& b, int32_t target, int32_t source) { b.Variable(V0 + target, V0 + source, 0, 0x8); }
// V[target] += 1
void Count(CommandListBuilder& b, int32_t target) { b.Variable(V0 + target, 1, 0, 0x10C); }

// Writes the listed number variables, separated by spaces, to a file of the game folder.
void WriteNumbers(CommandListBuilder& b, const std::vector<int>& variables, const std::string& file) {
  std::string text;
  for (int v : variables) text += (text.empty() ? "" : " ") + std::string("\\v[") + std::to_string(v) + "]";
  b.Command(122, {S0 + 1, 0}, {text});
  b.Command(122, {S0 + 1, 0x600}, {file});
}

std::vector<long long> ReadNumbers(const testsupport::TempFolder& folder, const std::string& file) {
  std::istringstream in(folder.Read(file));
  std::vector<long long> numbers;
  for (long long n; in >> n;) numbers.push_back(n);
  return numbers;
}

// A game of one map whose first event runs the commands once (auto-run, then erased).
testsupport::GameFolderContent OneEventGame(CommandListBuilder runner_commands) {
  testsupport::GameFolderContent content;
  content.save_folder = true;
  content.variable_database_types = 1;  // saves hold the variable database
  content.normal_variables = 100;
  content.game_ini = "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nProxy=NO\r\n";
  ostel_program::PlaceOneEventMap(content, runner_commands.Build());
  return content;
}

class EventWorld : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

// Three common events count the frames they run in: one parallel always (its condition, which
// is false at first, does not matter), one parallel while V2 = 1, one parallel while V9 = 5,
// which never holds. The map's event notes the counts when it makes V2 true, 30 frames later
// when it makes V2 false again, and 20 frames after that. The main interpreter runs before the
// common events in a frame, and a changed condition takes effect at the next frame's refresh.
TEST_F(EventWorld, ParallelCommonEventsOfBothStartKindsRunEveryFrameWhileTheirConditionHolds) {
  CommandListBuilder b;
  b.Wait(20);
  b.Set(V0 + 2, 1);
  Copy(b, 4, 1);
  Copy(b, 5, 3);
  b.Wait(30);
  Copy(b, 6, 1);
  Copy(b, 7, 3);
  b.Set(V0 + 2, 0);
  b.Wait(20);
  Copy(b, 8, 3);
  Copy(b, 11, 1);
  WriteNumbers(b, {4, 5, 6, 7, 8, 10, 11}, "counts.txt");
  b.Command(175);
  testsupport::GameFolderContent content = OneEventGame(b);
  content.common_events = 4;
  content.common_event_triggers = {0x23, 0x22, 0x22};
  content.common_event_conditions = {{V0 + 2, 1}, {V0 + 2, 1}, {V0 + 9, 5}};
  CommandListBuilder always, while_true, never;
  Count(always, 1);
  Count(while_true, 3);
  Count(never, 10);
  content.common_event_commands = {always.Build(), while_true.Build(), never.Build()};

  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=600");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  const std::vector<long long> n = ReadNumbers(folder, "counts.txt");
  ASSERT_EQ(n.size(), 7u) << folder.Read("counts.txt");
  const long long at_true = n[0], while_at_true = n[1], at_false = n[2], while_at_false = n[3], while_after = n[4],
                  never_count = n[5], at_end = n[6];
  // The always-running one counted every frame of the first wait, whatever its condition.
  EXPECT_GE(at_true, 20);
  EXPECT_EQ(while_at_true, 0);
  // The frames between the two notes: the conditional one ran in all but the first.
  const long long frames = at_false - at_true;
  EXPECT_GE(frames, 30);
  EXPECT_EQ(while_at_false, frames - 1);
  // Once its condition is false it runs only in the frame that made it so.
  EXPECT_EQ(while_after, while_at_false + 1);
  EXPECT_GE(at_end - at_false, 20);
  EXPECT_EQ(never_count, 0);
}

// A save made by an older version of the game, which declared 50 normal variables and one
// common event, loaded by the game that now declares 100 and four: the game keeps its sizes and
// takes the saved values.
TEST_F(EventWorld, ALoadedSaveOfFewerVariablesKeepsTheGamesSizesAndTakesItsValues) {
  constexpr int32_t kCommonSelf = 15000000;  // + 100 x common event + slot
  CommandListBuilder older;
  older.Set(V0 + 1, 42);
  older.Set(kCommonSelf + 1, 9);
  older.Command(220, {0, 1});
  older.Command(175);
  testsupport::GameFolderContent before = OneEventGame(older);
  before.normal_variables = 50;
  before.common_events = 1;
  testsupport::TempFolder first;
  testsupport::WriteGameFolder(first.path(), before);
  ostel_program::ProgramRun run = ostel_program::RunProgram(first, "OSTEL_CLOSE_AFTER_FRAMES=120");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string save = first.Read("Save/SaveData01.sav");
  ASSERT_FALSE(save.empty());

  CommandListBuilder newer;
  newer.If(V0 + 1, 2, 0);
  newer.Command(220, {1, 1});
  newer.EndIf();
  newer.Set(V0 + 99, 7);
  newer.Set(kCommonSelf + 301, 5);
  newer.Variable(V0 + 2, kCommonSelf + 301, 0, 0x8);
  newer.Variable(V0 + 3, kCommonSelf + 1, 0, 0x8);
  WriteNumbers(newer, {1, 2, 3, 99}, "loaded.txt");
  newer.Command(175);
  testsupport::GameFolderContent after = OneEventGame(newer);
  after.normal_variables = 100;
  after.common_events = 4;
  testsupport::TempFolder second;
  testsupport::WriteGameFolder(second.path(), after);
  second.Write("Save/SaveData01.sav", save);
  run = ostel_program::RunProgram(second, "OSTEL_CLOSE_AFTER_FRAMES=120");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(second.path() / "Game_ErrorLog.txt")) << second.Read("Game_ErrorLog.txt");
  EXPECT_EQ(ReadNumbers(second, "loaded.txt"), (std::vector<long long>{42, 5, 9, 7})) << second.Read("loaded.txt");
}

// With system value 127 set the save holds no tile layers; loading it reads them from the map's
// file again, so the tiles are the map's and not zero.
TEST_F(EventWorld, AfterLoadingASaveWithoutTileLayersTheMapHasItsTiles) {
  constexpr int32_t kSystemValue = 9000000;
  constexpr int32_t kTileOfLayer0 = (2 << 12) | (5 << 16);  // position query 5, tile positions
  CommandListBuilder b;
  b.If(V0 + 1, 2, 0);
  b.Set(V0 + 1, 1);
  b.Set(kSystemValue + 127, 1);
  b.Command(220, {0, 1});
  b.Command(220, {1, 1});
  b.EndIf();
  b.Command(124, {V0 + 2, kTileOfLayer0, 3, 4});
  b.Command(124, {V0 + 3, kTileOfLayer0, 5, 2});
  WriteNumbers(b, {1, 2, 3}, "tiles.txt");
  b.Command(175);
  testsupport::GameFolderContent content = OneEventGame(b);
  testsupport::MapContent& map = content.maps[0];
  const auto cell = [&](int32_t layer, int32_t x, int32_t y) -> int32_t& {
    return map.cells[static_cast<size_t>(layer * map.width * map.height + x * map.height + y)];
  };
  cell(0, 3, 4) = 40;  // plain chips, read back as chip numbers 56 and 57
  cell(0, 5, 2) = 41;
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=120");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  EXPECT_EQ(ReadNumbers(folder, "tiles.txt"), (std::vector<long long>{1, 56, 57})) << folder.Read("tiles.txt");
}

// A save's system values are its own: reading system value 7 from the slot gives what the
// game held when it saved, and writing it changes the save and not the running game.
TEST_F(EventWorld, ASavesSystemValuesAreReadAndWrittenInTheSaveAlone) {
  constexpr int32_t kChoiceStart = 9000007;  // a plain field of the system state
  CommandListBuilder b;
  b.Set(kChoiceStart, 11);
  b.Command(220, {0, 1});
  b.Set(kChoiceStart, 22);
  b.Command(221, {V0 + 1, 1, kChoiceStart});
  b.Set(V0 + 9, 33);
  b.Command(222, {V0 + 9, 1, kChoiceStart});
  b.Variable(V0 + 2, kChoiceStart, 0, 0x8);
  b.Command(221, {V0 + 3, 1, kChoiceStart});
  WriteNumbers(b, {1, 2, 3}, "system.txt");
  b.Command(175);
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), OneEventGame(b));
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=120");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  EXPECT_EQ(ReadNumbers(folder, "system.txt"), (std::vector<long long>{11, 22, 33})) << folder.Read("system.txt");
}

// A load picks the map's event pages from the loaded variables. Page 1 (auto-run) makes V0 1,
// saves, writes V9 = 1 into that save, makes V0 0 again and loads it: the loaded game holds
// V0 = 1, so page 2 (auto-run while V0 >= 1) runs next and notes the numbers. Page 1 running
// again instead would count V5 to 2 and note that.
TEST_F(EventWorld, AfterALoadTheEventPagesFollowTheLoadedVariables) {
  CommandListBuilder first;
  Count(first, 5);
  first.If(V0 + 5, 2, 1);  // V5 = 1: the first run
  first.Set(V0 + 0, 1);
  first.Command(220, {0, 1});
  first.Command(222, {1, 1, V0 + 9});
  first.Set(V0 + 0, 0);
  first.Command(220, {1, 1});
  first.Else();
  WriteNumbers(first, {0, 5, 6, 9}, "pages.txt");
  first.Command(175);
  first.EndIf();
  CommandListBuilder second;
  Count(second, 6);
  WriteNumbers(second, {0, 5, 6, 9}, "pages.txt");
  second.Command(175);
  testsupport::GameFolderContent content = OneEventGame(first);
  testsupport::PageContent page2 = content.maps[0].events[0].pages[0];
  page2.condition_flags[0] = 0x01 | (1 << 4);  // V0 greater than or equal to 1
  page2.condition_variables[0] = V0;
  page2.condition_values[0] = 1;
  page2.commands = second.Build();
  content.maps[0].events[0].pages.push_back(page2);

  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=120");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  // V0 from the save, V5 the one run of page 1, V6 the run of page 2, V9 written into the save.
  EXPECT_EQ(ReadNumbers(folder, "pages.txt"), (std::vector<long long>{1, 1, 1, 1})) << folder.Read("pages.txt");
}

// The player's shadow number stored through its character value is the system's: system value
// 36 reads it, and it stays on the player frames later.
TEST_F(EventWorld, APartyMembersShadowNumberReachesTheSystemValues) {
  constexpr int32_t kPlayerShadow = 9180005, kFollower2Shadow = 9180025, kSystemValue = 9000000;
  CommandListBuilder b;
  b.Set(kPlayerShadow, 3);
  b.Set(kFollower2Shadow, 6);
  b.Wait(5);
  b.Variable(V0 + 1, kSystemValue + 36, 0, 0x8);
  b.Variable(V0 + 2, kPlayerShadow, 0, 0x8);
  b.Variable(V0 + 3, kSystemValue + 88, 0, 0x8);
  WriteNumbers(b, {1, 2, 3}, "shadow.txt");
  b.Command(175);
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), OneEventGame(b));
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=120");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(ReadNumbers(folder, "shadow.txt"), (std::vector<long long>{3, 3, 6})) << folder.Read("shadow.txt");
}

// A walker that moves on its own (at random, as often as it can) while the map's auto-run
// event runs a long list: it stands still after command 231 and walks after command 230. The
// event adds up the squared steps the walker made between samples ten frames apart.
TEST_F(EventWorld, CharactersMoveDuringAnEventOnlyAfterTheMovementSwitch) {
  constexpr int32_t kHalfTileX = 2, kHalfTileY = 3, kWalker = 1;
  const auto sample = [](CommandListBuilder& b, int32_t x, int32_t y) {
    b.Command(124, {V0 + x, 1 << 12, kWalker, kHalfTileX});
    b.Command(124, {V0 + y, 1 << 12, kWalker, kHalfTileY});
  };
  const auto measure = [&](CommandListBuilder& b, int32_t total) {
    b.Set(V0 + total, 0);
    sample(b, 10, 11);
    b.Loop(9);
    b.Wait(10);
    sample(b, 12, 13);
    b.Variable(V0 + 14, V0 + 12, V0 + 10, 0x1000);         // dx
    b.Variable(V0 + 15, V0 + 13, V0 + 11, 0x1000);         // dy
    b.Variable(V0 + total, V0 + 14, V0 + 14, 0x2100);      // += dx * dx
    b.Variable(V0 + total, V0 + 15, V0 + 15, 0x2100);      // += dy * dy
    Copy(b, 10, 12);
    Copy(b, 11, 13);
    b.EndLoop();
  };
  CommandListBuilder b;
  b.Command(231);
  measure(b, 21);
  b.Command(230);
  measure(b, 22);
  b.Command(231);
  measure(b, 23);
  WriteNumbers(b, {21, 22, 23}, "steps.txt");
  b.Command(175);
  testsupport::GameFolderContent content = OneEventGame(b);
  testsupport::MapEventContent walker;
  walker.id = kWalker;
  walker.x = 10;
  walker.y = 10;
  walker.pages[0].route.options[0] = 2;  // random movement
  walker.pages[0].route.options[3] = 0;  // no wait between steps
  content.maps[0].events.push_back(walker);
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=600");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  const std::vector<long long> steps = ReadNumbers(folder, "steps.txt");
  ASSERT_EQ(steps.size(), 3u) << folder.Read("steps.txt");
  EXPECT_EQ(steps[0], 0);
  EXPECT_GT(steps[1], 0);
  EXPECT_EQ(steps[2], 0);
}

// A map event's parallel page moves the player to another map with a transition. Until the map
// change has been made, no later interpreter of that frame runs: the auto-run common event that
// the move starts (through the main interpreter) and the parallel common event both run first
// on the new map, and note its number of events there (three, the old map has one).
TEST_F(EventWorld, InterpretersWaitForTheMapChangeOfAPlayerTransferWithATransition) {
  constexpr int32_t kSystemItem = 3 << 12, kEventCount = 26;
  CommandListBuilder mover;
  mover.Set(V0 + 1, 1);
  mover.Command(130, {-1, 5, 5, 1, 0x10});  // the player to (5, 5) of map 1, with a transition
  mover.Wait(100000);
  testsupport::GameFolderContent content = OneEventGame(CommandListBuilder());
  content.maps[0].events[0].pages[0].trigger = 2;
  content.maps[0].events[0].pages[0].commands = mover.Build();
  testsupport::MapContent second = content.maps[0];
  second.events.assign(3, testsupport::MapEventContent());
  for (int32_t k = 0; k < 3; ++k) second.events[static_cast<size_t>(k)].id = k, second.events[static_cast<size_t>(k)].x = k;
  content.maps.push_back(second);
  CommandListBuilder auto_run, parallel;
  auto_run.Command(124, {V0 + 7, kSystemItem, kEventCount});
  auto_run.Set(V0 + 1, 2);
  parallel.If(V0 + 1, 1, 1);
  parallel.If(V0 + 6, 2, 0);
  parallel.Command(124, {V0 + 6, kSystemItem, kEventCount});
  WriteNumbers(parallel, {6, 7}, "counts.txt");
  parallel.Command(175);
  parallel.EndIf();
  parallel.EndIf();
  content.common_events = 2;
  content.common_event_triggers = {0x21, 0x23};  // auto-run while V1 = 1; parallel always
  content.common_event_conditions = {{V0 + 1, 1}, {V0 + 1, 0}};
  content.common_event_commands = {auto_run.Build(), parallel.Build()};
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=120");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  EXPECT_EQ(ReadNumbers(folder, "counts.txt"), (std::vector<long long>{3, 3})) << folder.Read("counts.txt");
}

// The RGBA bytes of a captured frame; empty when it cannot be read.
std::string FrameOf(const testsupport::TempFolder& folder, int frame) {
  return ostel_program::ReadCapturedFrame(folder.path() / "frames", frame);
}

// The map display's freeze shows the screen as it was while the map under it is repainted;
// the resume shows the repainted map.
TEST_F(EventWorld, TheMapDisplayFreezeHidesChangesToTheMapUntilItResumes) {
  CommandListBuilder b;
  b.Wait(30);
  b.Command(177);
  b.Command(242, {1, 0, 0, 20, 15, 13});  // layer 1 painted with another chip
  b.Wait(30);
  b.Command(178);
  b.Wait(30);
  b.Command(175);
  testsupport::GameFolderContent content = OneEventGame(b);
  content.tile_image = true;
  std::vector<int32_t>& cells = content.maps[0].cells;
  std::fill(cells.begin(), cells.begin() + content.map_width * content.map_height, 2);
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, "OSTEL_CLOSE_AFTER_FRAMES=200 OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=25,50,85");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  const std::string before = FrameOf(folder, 25), frozen = FrameOf(folder, 50), resumed = FrameOf(folder, 85);
  ASSERT_EQ(before.size(), 640u * 480u * 4u);
  ASSERT_EQ(frozen.size(), before.size());
  ASSERT_EQ(resumed.size(), before.size());
  EXPECT_TRUE(frozen == before) << "the frozen display shows the repainted map";
  EXPECT_FALSE(resumed == before) << "the resumed display does not show the repainted map";
}

// A message icon ("\\i[1]" with "icon001.png" in the data's BasicData folder) is drawn in the
// message: the captured frame holds its colour.
TEST_F(EventWorld, AMessageIconIsDrawn) {
  CommandListBuilder b;
  b.Message("\\i[1] An icon");
  testsupport::GameFolderContent content = OneEventGame(b);
  content.text_colours = true;
  testsupport::RgbaPixels icon;
  icon.width = icon.height = 24;
  for (int k = 0; k < 24 * 24; ++k) icon.bytes.insert(icon.bytes.end(), {255, 0, 255, 255});
  content.extra_files.emplace_back("BasicData/icon001.png", testsupport::BuildRgbaPng(icon));
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  const ostel_program::ProgramRun run =
      ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60 OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=50");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  const std::string frame = FrameOf(folder, 50);
  ASSERT_EQ(frame.size(), 640u * 480u * 4u);
  int magenta = 0;
  for (size_t at = 0; at + 4 <= frame.size(); at += 4) {
    if (static_cast<uint8_t>(frame[at]) == 255 && frame[at + 1] == 0 && static_cast<uint8_t>(frame[at + 2]) == 255) ++magenta;
  }
  EXPECT_GE(magenta, 24 * 24 / 2);
}

// The screen shake moves the drawn map while it lasts and leaves it where it was once over.
TEST_F(EventWorld, TheScreenShakeMovesTheMapWhileItLasts) {
  CommandListBuilder b;
  b.Wait(30);
  b.Command(280, {0x100 | 0x33, 30});  // horizontal, power 8, speed 8, for 31 frames
  b.Wait(200);
  testsupport::GameFolderContent content = OneEventGame(b);
  content.tile_image = true;
  std::vector<int32_t>& cells = content.maps[0].cells;
  for (int32_t x = 0; x < content.map_width; ++x) {
    for (int32_t y = 0; y < content.map_height; ++y) cells[static_cast<size_t>(x * content.map_height + y)] = 2 + (x % 3);
  }
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, "OSTEL_CLOSE_AFTER_FRAMES=200 OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=25,40,45,180");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  const std::string still = FrameOf(folder, 25), shaking = FrameOf(folder, 40), shaking_more = FrameOf(folder, 45),
                    over = FrameOf(folder, 180);
  ASSERT_EQ(still.size(), 640u * 480u * 4u);
  ASSERT_EQ(over.size(), still.size());
  EXPECT_TRUE(shaking != still || shaking_more != still) << "the shake does not move the map";
  EXPECT_TRUE(over == still) << "the map stays moved after the shake";
}

// The screen flash command (white, over 21 frames) covers the screen with its colour, fading out
// as its frames run down: the screen is brighter than before it, less so ten frames later, and as
// before it once it is over.
TEST_F(EventWorld, AFlashCoversTheScreenAndFadesOut) {
  CommandListBuilder b;
  b.Wait(30);
  b.Command(151, {(1 << 24) | 200 | (200 << 8) | (200 << 16), 20});
  b.Wait(200);
  testsupport::GameFolderContent content = OneEventGame(b);
  content.tile_image = true;
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, "OSTEL_CLOSE_AFTER_FRAMES=100 OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=25,35,45,80");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string before = FrameOf(folder, 25), strong = FrameOf(folder, 35), faint = FrameOf(folder, 45),
                    after = FrameOf(folder, 80);
  ASSERT_EQ(before.size(), 640u * 480u * 4u);
  ASSERT_EQ(strong.size(), before.size());
  ASSERT_EQ(faint.size(), before.size());
  const auto brightness = [](const std::string& frame) {
    long long sum = 0;
    for (size_t at = 0; at < frame.size(); at += 4) {
      sum += static_cast<uint8_t>(frame[at]) + static_cast<uint8_t>(frame[at + 1]) + static_cast<uint8_t>(frame[at + 2]);
    }
    return sum;
  };
  EXPECT_GT(brightness(strong), brightness(faint));
  EXPECT_GT(brightness(faint), brightness(before));
  EXPECT_TRUE(after == before) << "the flash stays on the screen";
}

// The choice window's cursor sound is a system sound effect: with system value 18 at -1 the
// cursor moves play nothing and stop nothing, so an effect playing on the effect entry's own
// handle goes on through them (the mix, captured frame by frame, still holds it afterwards).
TEST_F(EventWorld, ChoiceCursorMovesWithoutASoundStopNoPlayingEffect) {
  constexpr int32_t kSystemValue = 9000000;
  CommandListBuilder b;
  b.Set(kSystemValue + 18, -1);
  b.Command(140, {0x20, 0, 0, 0, 0, 0, 0});  // effect 0, a tone of four seconds, tag 0
  b.Wait(5);
  b.Choices(0x03, {"one", "two", "three"});
  testsupport::GameFolderContent content = OneEventGame(b);
  content.text_colours = true;
  constexpr int kRate = 22050, kSeconds = 4;
  std::vector<int16_t> tone(static_cast<size_t>(kRate * kSeconds));
  for (size_t k = 0; k < tone.size(); ++k) tone[k] = static_cast<int16_t>(8000 * std::sin(k * 2 * M_PI * 440 / kRate));
  testsupport::WaveLayout layout;
  layout.channels = 1;
  layout.rate = kRate;
  content.sound_lists[2] = {{"SE/tone.wav", 100, 100, 0}};
  content.extra_files.emplace_back("SE/tone.wav", testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(tone)));
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  // Down pressed three times once the choices are up.
  folder.Write("input.dat", testsupport::WriteReplayFile({{60, 0}, {1, 2}, {9, 0}, {1, 2}, {9, 0}, {1, 2}, {80, 0}}));
  constexpr int kFrames = 160;
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames) +
                  " OSTEL_INPUT_SCRIPT=input.dat OSTEL_CAPTURE_SOUND=sound.f32");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  const std::string bytes = folder.Read("sound.f32");
  constexpr size_t kFrameSamples = 735 * 2;
  ASSERT_EQ(bytes.size(), kFrames * kFrameSamples * sizeof(float));
  std::vector<float> capture(bytes.size() / sizeof(float));
  std::memcpy(capture.data(), bytes.data(), bytes.size());
  const auto energy = [&](int from, int to) {
    double sum = 0;
    for (size_t k = from * kFrameSamples; k < to * kFrameSamples; ++k) sum += double{capture[k]} * capture[k];
    return sum / static_cast<double>((to - from) * kFrameSamples);
  };
  const double before = energy(20, 55), after = energy(100, 150);
  ASSERT_GT(before, 1e-4) << "the tone does not play";
  EXPECT_GT(after, before / 2) << "the tone stopped at the cursor moves";
}

// A background sound still fading out when a third one is asked for (one not loaded before)
// is let go: of three background sounds, a tone and two silences, asked for one after another
// with the second's fade still running, nothing is heard once the third plays.
TEST_F(EventWorld, ABackgroundSoundFadingOutFallsSilentWhenAThirdIsAskedFor) {
  CommandListBuilder b;
  b.Command(140, {0x010, 0, 0, 0, 0, 0, 0});  // background sound 0, the tone, at once
  b.Wait(30);
  b.Command(140, {0x110, 30, 0, 0, 0, 0, 0});  // background sound 1, silence, over 31 frames
  b.Wait(3);
  b.Command(140, {0x210, 0, 0, 0, 0, 0, 0});  // background sound 2, silence, at once
  b.Wait(200);                                 // past the end of the run
  testsupport::GameFolderContent content = OneEventGame(b);
  constexpr int kRate = 22050;
  std::vector<int16_t> tone(kRate);  // one second, looped
  for (size_t k = 0; k < tone.size(); ++k) tone[k] = static_cast<int16_t>(8000 * std::sin(k * 2 * M_PI * 440 / kRate));
  const std::vector<int16_t> silence(kRate, 0);
  testsupport::WaveLayout layout;
  layout.channels = 1;
  layout.rate = kRate;
  content.sound_lists[1] = {{"BGS/tone.wav", 100, 100, 0}, {"BGS/quiet1.wav", 100, 100, 0}, {"BGS/quiet2.wav", 100, 100, 0}};
  content.extra_files.emplace_back("BGS/tone.wav", testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(tone)));
  content.extra_files.emplace_back("BGS/quiet1.wav", testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(silence)));
  content.extra_files.emplace_back("BGS/quiet2.wav", testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(silence)));
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  constexpr int kFrames = 120;
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames) + " OSTEL_CAPTURE_SOUND=sound.f32");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  const std::string bytes = folder.Read("sound.f32");
  constexpr size_t kFrameSamples = 735 * 2;
  ASSERT_EQ(bytes.size(), kFrames * kFrameSamples * sizeof(float));
  std::vector<float> capture(bytes.size() / sizeof(float));
  std::memcpy(capture.data(), bytes.data(), bytes.size());
  const auto energy = [&](int from, int to) {
    double sum = 0;
    for (size_t k = from * kFrameSamples; k < to * kFrameSamples; ++k) sum += double{capture[k]} * capture[k];
    return sum / static_cast<double>((to - from) * kFrameSamples);
  };
  const double before = energy(10, 28), after = energy(80, 120);
  ASSERT_GT(before, 1e-4) << "the tone does not play";
  EXPECT_EQ(after, 0.0) << "the first background sound plays on";
}

// File names in events keep their backslashes as folder separators and every control code but
// the references as typed: music played from "BGM\f[20]a.wav" plays the file "f[20]a.wav" of the
// folder "BGM" (its length in milliseconds is read back through the variable operation+), and a
// copy from "Texts\notes.txt" copies that file (and a copy of that file onto itself keeps it).
TEST_F(EventWorld, FileNamesInEventsKeepTheirBackslashesAndControlCodesAsTyped) {
  CommandListBuilder b;
  b.Set(V0 + 5, 20);
  b.Command(140, {0x02000000, 0, 0, 0, 0, 0}, {"BGM\\f[\\v[5]]a.wav"});  // play music from a file
  b.Wait(3);
  b.Command(124, {V0 + 1, 0x3000, 5, 0});  // V1 = the music's length in milliseconds
  b.Command(10001, {18}, {"Texts\\notes.txt>>copied.txt"});
  b.Command(10001, {18}, {"copied.txt>>copied.txt"});  // a copy onto itself keeps the file
  WriteNumbers(b, {1}, "length.txt");
  b.Command(175);
  testsupport::GameFolderContent content = OneEventGame(b);
  constexpr int kRate = 22050;
  std::vector<int16_t> tone(kRate);  // one second
  for (size_t k = 0; k < tone.size(); ++k) tone[k] = static_cast<int16_t>(4000 * std::sin(k * 2 * M_PI * 440 / kRate));
  testsupport::WaveLayout layout;
  layout.channels = 1;
  layout.rate = kRate;
  content.extra_files.emplace_back("BGM/f[20]a.wav", testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(tone)));
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  folder.Write("Texts/notes.txt", "the copied text");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  EXPECT_EQ(ReadNumbers(folder, "length.txt"), (std::vector<long long>{1000})) << folder.Read("length.txt");
  EXPECT_EQ(folder.Read("copied.txt"), "the copied text");
}

// A message with three choices, answered with the second by the player, leads into the second
// answer's case; choices whose texts are all empty then show no window, lead into the case of
// their cancel setting (bits 4 to 7, here 4) without waiting, and leave the choice texts read
// back (system string 40) empty.
TEST_F(EventWorld, ChoicesLeadIntoTheChosenCaseAndEmptyChoicesIntoTheirCancelCase) {
  constexpr int32_t kSystemString = 9900000;
  CommandListBuilder b;
  b.Message("pick");
  b.ChoiceBranch(0x53, {"one", "two", "three"});
  b.Case(2).Set(V0 + 1, 1).Case(3).Set(V0 + 1, 2).Case(4).Set(V0 + 1, 3).Case(5).Set(V0 + 1, 9).EndIf();
  b.Command(122, {S0 + 2, 1, kSystemString + 40});  // the first choice's text
  b.ChoiceBranch(0x40, {"", ""});
  b.Case(2).Set(V0 + 2, 2).Case(4).Set(V0 + 2, 4).EndIf();
  b.Command(122, {S0 + 3, 1, kSystemString + 40});
  b.Command(122, {S0 + 2, 0x100}, {"|"});
  b.Command(122, {S0 + 2, 0x100 | 1, S0 + 3});
  b.Command(122, {S0 + 2, 0x600}, {"choice.txt"});
  WriteNumbers(b, {1, 2}, "cases.txt");
  b.Command(175);
  testsupport::GameFolderContent content = OneEventGame(b);
  content.text_colours = true;
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  // Down once the choices are up, then confirm.
  folder.Write("input.dat", testsupport::WriteReplayFile({{60, 0}, {1, 2}, {9, 0}, {1, 16}, {60, 0}}));
  const ostel_program::ProgramRun run =
      ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=160 OSTEL_INPUT_SCRIPT=input.dat");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  EXPECT_EQ(ReadNumbers(folder, "cases.txt"), (std::vector<long long>{2, 4})) << folder.Read("cases.txt");
  EXPECT_EQ(folder.Read("choice.txt"), "one|");
}

// A map cell holding a negative tile value is reported when the map is drawn ("Game_ErrorLog.txt"
// holds the report with the value and its place), and the program then ends with exit code 1.
TEST_F(EventWorld, ANegativeTileValueOnTheMapIsReportedAndEndsTheProgram) {
  testsupport::GameFolderContent content = OneEventGame(CommandListBuilder());
  testsupport::MapContent& map = content.maps[0];
  map.cells[static_cast<size_t>(2 * map.width * map.height + 3 * map.height + 4)] = -7;  // layer 3, tile (3, 4)
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=120");
  EXPECT_EQ(run.exit_code, 1) << run.standard_error;
  const std::string log = folder.Read("Game_ErrorLog.txt");
  EXPECT_NE(log.find("存在しないタイル番号でマップを表示しています"), std::string::npos) << log;
  EXPECT_NE(log.find("タイルID -7 "), std::string::npos) << log;
}

// What a hostile game's events would do, all at once in parallel common events: a command of
// 127 numbers (the most a command's signed count byte holds), variable operations on the
// largest and smallest ids, two common events that call each other without end, and a loop
// without a wait. The program must neither crash nor hang: the calls stop at their depth bound,
// the loop is reported at the frame's step limit and waits three frames each time, and a third
// parallel event still counts every frame and writes the count. The run is bounded by frames.
TEST_F(EventWorld, HostileEventListsAreBoundedReportedAndTheGameGoesOn) {
  constexpr int32_t kFrames = 40;
  CommandListBuilder hostile, ping, pong, counter;
  std::vector<int32_t> huge(126, 0x7FFFFFFF);
  huge[0] = V0 + 3;
  hostile.Command(121, huge);
  hostile.Set(0x7FFFFFFF, 5);
  hostile.Set(-0x7FFFFFFF - 1, 5);
  hostile.Variable(V0 + 4, 0x7FFFFFFF, 0, 0);
  hostile.Command(210, {500000 + 1, 0});
  hostile.Set(V0 + 2, 1);
  hostile.EndlessLoop();
  hostile.Variable(V0 + 1, 1, 0, 0x10C);
  hostile.EndLoop();
  ping.Variable(V0 + 6, 1, 0, 0x10C);
  ping.Command(210, {500000 + 2, 0});
  pong.Command(210, {500000 + 1, 0});
  Count(counter, 5);
  WriteNumbers(counter, {2, 5, 6}, "counts.txt");
  testsupport::GameFolderContent content = OneEventGame(CommandListBuilder());
  content.common_events = 4;
  content.common_event_triggers = {0x23, 0x20, 0x20, 0x23};
  content.common_event_conditions = {{V0 + 9, 0}, {V0 + 9, 0}, {V0 + 9, 0}, {V0 + 9, 0}};
  content.common_event_commands = {hostile.Build(), ping.Build(), pong.Build(), counter.Build()};
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run =
      ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames));
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string log = folder.Read("Game_ErrorLog.txt");
  EXPECT_NE(log.find("1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"), std::string::npos)
      << log.substr(0, 2000);
  const std::vector<long long> n = ReadNumbers(folder, "counts.txt");
  ASSERT_EQ(n.size(), 3u) << folder.Read("counts.txt");
  EXPECT_EQ(n[0], 1);  // the loop was reached: the calls came back
  // The counter ran in (nearly) every frame: the frame that closes the window may not count.
  EXPECT_GE(n[1], kFrames - 2);
  EXPECT_LE(n[1], kFrames);
  // A call past 500 levels is refused and reported: ping ran at depths 1, 3, ..., 501.
  EXPECT_EQ(n[2], 251);
  EXPECT_NE(log.find("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
            std::string::npos);
}

// A parallel common event runs for no map event: a store into "this map event's" self variable
// is reported as having no calling map event, and map event 0's self variable stays as it was.
TEST_F(EventWorld, AParallelCommonEventRunsForNoMapEvent) {
  CommandListBuilder b;
  b.Wait(10);
  b.Variable(V0 + 4, 1000000, 0, 0x8);  // V4 = self variable 0 of map event 0
  WriteNumbers(b, {4}, "self.txt");
  b.Command(175);
  testsupport::GameFolderContent content = OneEventGame(b);
  content.common_events = 1;
  content.common_event_triggers = {0x22};  // parallel while V9 = 0
  content.common_event_conditions = {{V0 + 9, 0}};
  CommandListBuilder parallel;
  parallel.Set(1100000, 7);  // this map event's self variable 0
  parallel.Set(V0 + 9, 1);
  content.common_event_commands = {parallel.Build()};
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=120");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(ReadNumbers(folder, "self.txt"), (std::vector<long long>{0})) << folder.Read("self.txt");
  EXPECT_NE(folder.Read("Game_ErrorLog.txt").find("呼出元マップEvがありませんでした"), std::string::npos)
      << folder.Read("Game_ErrorLog.txt");
}

}  // namespace event_world_test
