// Event commands in play, end to end: the built `ostel` plays writer-made games headless whose
// events run the commands, note what they saw in number variables and write them to a file of
// the game folder, or leave their reports in "Game_ErrorLog.txt"; the test reads both back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace event_commands_run_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int32_t V0 = 2000000;  // number variables
constexpr int32_t S0 = 3000000;  // text variables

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

// A game of one map whose event (id 0) runs the commands once, auto-run, as the main event.
testsupport::GameFolderContent OneEventGame(CommandListBuilder commands) {
  testsupport::GameFolderContent content;
  content.normal_variables = 100;
  ostel_program::PlaceOneEventMap(content, commands.Build());
  return content;
}

// The error log with its line ends (the log's own) as "\n".
std::string LogLines(const testsupport::TempFolder& folder) {
  std::string log = folder.Read("Game_ErrorLog.txt");
  log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());
  return log;
}

// One report as the log holds it: the message, the detail and the location, each on its line,
// then the separator.
std::string Entry(const std::string& message, const std::string& detail, const std::string& location) {
  return message + "\n" + detail + "\n" + location + "\n--------------------\n";
}

// Where the command at `line` of map event 0 runs.
std::string AtLine(int line) { return "処理地点:【マップEv 0 行 " + std::to_string(line) + " 】"; }

class EventCommandsRun : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

// A negative type or data number given to the database CSV command (251) or to its insert and
// remove (252) is reported with the message alone (the data number inside it) and the place of
// the command, and the command goes on to its own end: a count of 0 ends the CSV command without
// a report, and a removal from a negative type removes nothing. The download's refusal of a
// target outside the game folder names the target and the place as well. The smallest number a
// command holds is reported whole.
TEST_F(EventCommandsRun, NegativeDatabaseNumbersAndARefusedDownloadAreReportedWithTheirPlace) {
  CommandListBuilder b;
  b.Command(251, {-1, -3, 0, 0x0000, 0}, {"csv/none.csv"});            // read, no rows asked
  b.Command(251, {-7, INT32_MIN, 0, 0x1000, 0}, {"csv/none.csv"});     // write, no rows asked
  b.Command(252, {-2, -4, 0, 0x1000, 1});                              // remove one entry
  b.Command(252, {-5, 3, 0, 0x0000, 5});                               // insert five entries
  b.Command(260, {0, V0 + 1, 0}, {"http://127.0.0.1:9/x.txt", "../outside.txt"});
  b.Command(175);
  const testsupport::TempFolder folder;
  testsupport::GameFolderContent content = OneEventGame(b);
  content.variable_database_types = 1;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string type = "DB操作：タイプ番号がマイナスです！";
  const auto data = [](const std::string& d) { return "DB操作：データ番号がマイナスです！ => データ " + d; };
  const std::string expected =
      Entry(type, "", AtLine(0)) + Entry(data("-3"), "", AtLine(0)) + Entry(type, "", AtLine(1)) +
      Entry(data("-2147483648"), "", AtLine(1)) + Entry(type, "", AtLine(2)) + Entry(data("-4"), "", AtLine(2)) +
      Entry(type, "", AtLine(3)) +
      Entry("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)", "../outside.txt", AtLine(4));
  EXPECT_EQ(LogLines(folder), expected);
  EXPECT_FALSE(fs::exists(folder.path() / "csv"));
  EXPECT_FALSE(fs::exists(folder.path().parent_path() / "outside.txt"));
}

// The database CSV command (251) reading a file that is not there, in play: the row count (the
// type's count is at most D + N) and the read each report the file, and a type that does not
// exist is reported by the resize between them, all with the place of the command; a type that
// exists is grown to D entries (7, read back by the data count) with the file reported twice.
TEST_F(EventCommandsRun, ACsvReadOfAMissingFileReportsItAtEachReadAndAMissingTypeBetween) {
  CommandListBuilder b;
  b.Command(251, {5, 0, 0, 0x0000, 3}, {"csv/none.csv"});  // line 0: type 5 does not exist
  b.Command(251, {0, 7, 0, 0x0000, 3}, {"csv/none.csv"});  // line 1: type 0 of 1 entry, from 7
  b.Command(250, {0, -1, 0, 0x1000, V0 + 1});              // line 2: V1 = data count
  WriteNumbers(b, {1}, "count.txt");
  b.Command(175);
  const testsupport::TempFolder folder;
  testsupport::GameFolderContent content = OneEventGame(b);
  content.variable_database_types = 1;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string file = "データファイル csv/none.csv がありません";
  const std::string type5 = "このDBにタイプ5は存在しません、対象DBを間違えていないかご確認下さい";
  // The database's own reports carry the place on the detail's line.
  EXPECT_EQ(LogLines(folder), Entry(file, AtLine(0), "") + Entry(type5, AtLine(0), "") + Entry(file, AtLine(0), "") +
                                  Entry(file, AtLine(1), "") + Entry(file, AtLine(1), ""));
  EXPECT_EQ(ReadNumbers(folder, "count.txt"), (std::vector<long long>{7})) << folder.Read("count.txt");
}

// The database CSV command (251) in play reading a file whose first number is followed by an
// inch mark: the type (one entry) grows to every row the file holds from data 1 on, each row's
// number is read back by the database operation, and nothing is reported.
TEST_F(EventCommandsRun, ACsvReadWithAnInchMarkGrowsTheTypeToEveryRowAndStoresThem) {
  CommandListBuilder b;
  b.Command(251, {0, 1, 0, 0x0000, 100}, {"csv/inches.csv"});  // line 0
  b.Command(250, {0, -1, 0, 0x1000, V0 + 1});                   // V1 = data count
  for (int32_t row = 1; row <= 3; ++row) b.Command(250, {0, row, 0, 0x1000, V0 + 1 + row});
  WriteNumbers(b, {1, 2, 3, 4}, "rows.txt");
  b.Command(175);
  const testsupport::TempFolder folder;
  testsupport::GameFolderContent content = OneEventGame(b);
  content.variable_database_types = 1;
  testsupport::WriteGameFolder(folder.path(), content);
  folder.Write("csv/inches.csv", "\"item\",\r\n12\" wide,\r\n7,\r\n9,\r\n");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(ReadNumbers(folder, "rows.txt"), (std::vector<long long>{4, 12, 7, 9})) << folder.Read("rows.txt");
  EXPECT_EQ(LogLines(folder), "");
}

// The database CSV command (251) reading and writing files in play: a file of 7 rows read from
// entry 0 into the variable database's type 0 of one entry grows the type to 7 entries and fills
// them (the data count and the last cell read back); writing from entry 4 with a count of 100
// writes only the 3 entries there are, as the byte-order mark, the header row of the item name
// and one row a number, each field followed by a comma and each row by CR LF.
TEST_F(EventCommandsRun, TheCsvCommandGrowsATypeToTheRowsItReadsAndWritesOnlyTheEntriesThereAre) {
  CommandListBuilder b;
  b.Command(251, {0, 0, 0, 0x0000, 100}, {"csv/in.csv"});   // line 0: read from entry 0
  b.Command(250, {0, -1, 0, 0x1000, V0 + 1});               // line 1: V1 = data count
  b.Command(250, {0, 6, 0, 0x1000, V0 + 2});                // line 2: V2 = entry 6, item 0
  b.Command(251, {0, 4, 0, 0x1000, 100}, {"csv/out.csv"});  // line 3: write from entry 4
  WriteNumbers(b, {1, 2}, "csv.txt");
  b.Command(175);
  const testsupport::TempFolder folder;
  testsupport::GameFolderContent content = OneEventGame(b);
  content.variable_database_types = 1;  // type 0: one number item "item", one entry
  std::string rows = "\"item\",\r\n";
  for (int v = 11; v <= 17; ++v) rows += std::to_string(v) + ",\r\n";
  testsupport::WriteGameFolder(folder.path(), content);
  folder.Write("csv/in.csv", rows);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << LogLines(folder);
  EXPECT_EQ(ReadNumbers(folder, "csv.txt"), (std::vector<long long>{7, 17})) << folder.Read("csv.txt");
  EXPECT_EQ(folder.Read("csv/out.csv"), "\xEF\xBB\xBF\"item\",\r\n15,\r\n16,\r\n17,\r\n");
}

// The database operation (250) in play: a number written into the variable database's cell
// (type 0, data 0, item 0), added to and divided by 0, is read back into number variables, with
// the type's data count; an item reset gives the cell its default again. A negative type read
// is reported with the place of its command and stores nothing.
TEST_F(EventCommandsRun, TheDatabaseOperationWritesReadsCountsAndResetsACellOfTheVariableDatabase) {
  CommandListBuilder b;
  b.Command(250, {0, 0, 0, 0x0000, 41});           // line 0: cell = 41
  b.Command(250, {0, 0, 0, 0x0010, 1});            // line 1: cell += 1
  b.Command(250, {0, 0, 0, 0x0040, 0});            // line 2: cell /= 0 leaves it
  b.Command(250, {0, 0, 0, 0x1000, V0 + 1});       // line 3: V1 = cell
  b.Command(250, {0, -1, 0, 0x1000, V0 + 2});      // line 4: V2 = data count
  b.Command(250, {0, 0, -2, 0x0000, 0});           // line 5: entry 0 back to its defaults
  b.Command(250, {0, 0, 0, 0x1000, V0 + 3});       // line 6: V3 = cell
  b.Command(250, {-1, 0, 0, 0x1000, V0 + 4});      // line 7: reported, V4 stays
  WriteNumbers(b, {1, 2, 3, 4}, "db.txt");
  b.Command(175);
  const testsupport::TempFolder folder;
  testsupport::GameFolderContent content = OneEventGame(b);
  content.variable_database_types = 1;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(ReadNumbers(folder, "db.txt"), (std::vector<long long>{42, 1, 0, 0})) << folder.Read("db.txt");
  EXPECT_EQ(LogLines(folder), Entry("DB操作：タイプ番号がマイナスです！", "", AtLine(7)));
}

// True once no running program holds a window lock file of the folder: the lock of a program's
// window is held until it ends (at most `tries` looks, 20 ms apart).
bool WindowLocksFreed(const fs::path& folder, int tries) {
  for (int i = 0; i < tries; ++i) {
    bool held = false;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("ostel-window-", 0) != 0) continue;
      const int fd = open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) continue;
      if (flock(fd, LOCK_EX | LOCK_NB) != 0) held = true;
      close(fd);
    }
    if (!held) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The restart (extended system command 14) in play: the program ends with 0 and a new one
// starts in the game folder with the same command line, reads the state the first left in a CSV
// file and goes the other way: it writes what it read and ends, reporting nothing.
TEST_F(EventCommandsRun, TheRestartStartsTheProgramAgainWhichGoesOnFromTheStateTheFirstLeft) {
  constexpr int kEqual = 2;
  CommandListBuilder b;
  b.Command(251, {0, 0, 0, 0x0000, 1}, {"state.csv"});  // line 0: read the state, if any
  b.Command(250, {0, 0, 0, 0x1000, V0 + 1});             // line 1: V1 = the state
  b.If(V0 + 1, kEqual, 0);
  b.Command(250, {0, 0, 0, 0x0000, 7});                  // the state 7
  b.Command(251, {0, 0, 0, 0x1000, 1}, {"state.csv"});   // kept for the next program
  b.Command(10001, {14});
  b.Else();
  WriteNumbers(b, {1}, "second.txt");
  b.Command(175);
  b.EndIf();
  const testsupport::TempFolder folder;
  testsupport::GameFolderContent content = OneEventGame(b);
  content.variable_database_types = 1;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=120");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  // The new program is no child of the test: its file and then the end of its window are
  // waited for.
  for (int i = 0; i < 3000 && !fs::exists(folder.path() / "second.txt"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WindowLocksFreed(folder.path(), 3000)) << "the restarted program did not end";
  EXPECT_EQ(ReadNumbers(folder, "second.txt"), (std::vector<long long>{7})) << folder.Read("stderr.txt");
  // The new program found the file: its error log, begun afresh, holds nothing.
  const bool logged = fs::exists(folder.path() / "Game_ErrorLog.txt");
  EXPECT_EQ(logged ? LogLines(folder) : std::string(), "");
}

// The player keeps through a transfer the facing it had when the transfer was asked for: the
// map event turns the player left and moves it to map 1; in the same frame, after it, a parallel
// common event turns the player up. The map change of the next frame gives the player its
// facing back, which the event reads on map 1 (character property 5).
TEST_F(EventCommandsRun, APlayerTransferKeepsTheFacingThePlayerHadWhenItWasAskedFor) {
  constexpr int32_t kPlayerDirection = 9180006, kCharacter = 1 << 12, kDirection = 5;
  CommandListBuilder b;
  b.Set(kPlayerDirection, 4);
  b.Set(V0 + 1, 1);
  b.Command(130, {-1, 3, 3, 1});  // the player to (3, 3) of map 1
  b.Command(124, {V0 + 2, kCharacter, -2, kDirection});
  b.Command(124, {V0 + 3, 3 << 12, 0});  // the map id
  WriteNumbers(b, {2, 3}, "facing.txt");
  b.Command(175);
  testsupport::GameFolderContent content = OneEventGame(b);
  content.maps.push_back(content.maps[0]);
  content.maps[1].events.clear();
  CommandListBuilder turner;
  turner.If(V0 + 1, 2, 1);  // V1 = 1
  turner.Set(kPlayerDirection, 8);
  turner.Set(V0 + 1, 2);
  turner.EndIf();
  content.common_events = 1;
  content.common_event_triggers = {0x23};  // parallel, always
  content.common_event_conditions = {{V0 + 9, 0}};
  content.common_event_commands = {turner.Build()};
  const testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  EXPECT_EQ(ReadNumbers(folder, "facing.txt"), (std::vector<long long>{4, 1})) << folder.Read("facing.txt");
}

// Freezing the screen for a transition (161) waits while the message window is shown, not while
// a message is only handed over: the map event hands a message over and, in the same frame after
// it, a parallel common event freezes the screen, which finishes at once; ten frames later the
// window is up, and a second freeze waits as long as it stays (no key closes it here).
TEST_F(EventCommandsRun, FreezingTheScreenWaitsWhileTheMessageWindowIsShownNotForAMessageHandedOver) {
  CommandListBuilder b;
  b.Set(V0 + 1, 1);
  b.Message("hi");
  testsupport::GameFolderContent content = OneEventGame(b);
  CommandListBuilder freezer;
  freezer.If(V0 + 1, 2, 1);  // V1 = 1
  freezer.Command(161);
  freezer.Set(V0 + 2, 1);
  WriteNumbers(freezer, {2}, "first.txt");
  freezer.Wait(10);
  freezer.Command(161);
  freezer.Set(V0 + 3, 1);
  WriteNumbers(freezer, {3}, "second.txt");
  freezer.EndIf();
  content.common_events = 1;
  content.common_event_triggers = {0x23};  // parallel, always
  content.common_event_conditions = {{V0 + 9, 0}};
  content.common_event_commands = {freezer.Build()};
  const testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=40");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(ReadNumbers(folder, "first.txt"), std::vector<long long>{1});
  EXPECT_FALSE(fs::exists(folder.path() / "second.txt"));
}

// A PNG of one colour.
std::string SolidPng(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
  testsupport::RgbaPixels pixels;
  pixels.width = width;
  pixels.height = height;
  for (int i = 0; i < width * height; ++i) pixels.bytes.insert(pixels.bytes.end(), {red, green, blue, 255});
  return testsupport::BuildRgbaPng(pixels);
}

// The pixels of an RGBA frame that have exactly this colour.
int CountColour(const std::string& rgba, uint8_t red, uint8_t green, uint8_t blue) {
  int count = 0;
  for (size_t at = 0; at + 3 < rgba.size(); at += 4) {
    if (static_cast<uint8_t>(rgba[at]) == red && static_cast<uint8_t>(rgba[at + 1]) == green &&
        static_cast<uint8_t>(rgba[at + 2]) == blue) {
      ++count;
    }
  }
  return count;
}

// An event erased without a fade is gone from the frame of the erase command: a parallel event
// shows a green picture and, in the same run of commands, erases a magenta map event with a
// fade of 0. The first frame that shows the picture shows no magenta; the frames before it show
// the event whole.
TEST_F(EventCommandsRun, AnEventErasedWithoutAFadeIsNotDrawnInTheFrameOfTheErase) {
  constexpr int kFirst = 5, kLast = 45;
  CommandListBuilder eraser;
  eraser.Wait(20);
  eraser.Command(150, ostel_program::ShowPictureFile(1, 0, 0), {"Picture/mark.png"});
  eraser.Command(173, {0, 0});
  eraser.Wait(100000);
  testsupport::GameFolderContent content = OneEventGame(CommandListBuilder());
  testsupport::MapEventContent& target = content.maps[0].events[0];
  target.pages[0].graphic_file = "CharaChip/solid.png";
  target.pages[0].trigger = 0;
  target.pages[0].commands = CommandListBuilder().Build();
  content.game_dat.options[5] = 0;  // no shadows
  ostel_program::AddParallelEvent(content, eraser);
  content.extra_files.emplace_back("CharaChip/solid.png", SolidPng(96, 128, 255, 0, 255));
  content.extra_files.emplace_back("Picture/mark.png", SolidPng(8, 8, 0, 255, 0));
  const testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  std::string frames;
  for (int f = kFirst; f <= kLast; ++f) frames += (frames.empty() ? "" : ",") + std::to_string(f);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, "OSTEL_GRAPHICS=software OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + frames +
                  " OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kLast + 2));
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  int erased_at = -1;
  for (int f = kFirst; f <= kLast && erased_at < 0; ++f) {
    const std::string rgba = ostel_program::ReadCapturedFrame(folder.path() / "frames", f);
    ASSERT_EQ(rgba.size(), 640u * 480u * 4u) << f;
    if (CountColour(rgba, 0, 255, 0) == 64) {
      erased_at = f;
      EXPECT_EQ(CountColour(rgba, 255, 0, 255), 0) << "frame " << f;
    } else {
      EXPECT_GT(CountColour(rgba, 255, 0, 255), 0) << "frame " << f;
    }
  }
  EXPECT_GT(erased_at, kFirst);
}

// A screen tint whose length is negative starts no change: the map stays as it is, where a tint
// of the same colour with length 0 darkens it fully at the step after the next.
TEST_F(EventCommandsRun, ATintOfNegativeLengthLeavesTheScreenAsItIs) {
  constexpr int kBefore = 4, kAfterNegative = 25, kAfterZero = 50;
  constexpr int32_t kBlack = 0;  // red, green and blue 0 in the colour bytes
  CommandListBuilder tinter;
  tinter.Wait(10);
  tinter.Command(151, {kBlack, -5});
  tinter.Wait(25);
  tinter.Command(151, {kBlack, 0});
  testsupport::GameFolderContent content = OneEventGame(CommandListBuilder());
  content.tile_image = true;
  testsupport::MapContent& map = content.maps[0];
  std::fill(map.cells.begin(), map.cells.begin() + map.width * map.height, 5);  // layer 1: base tile 5
  ostel_program::AddParallelEvent(content, tinter);
  const testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, "OSTEL_GRAPHICS=software OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + std::to_string(kBefore) + "," +
                  std::to_string(kAfterNegative) + "," + std::to_string(kAfterZero) +
                  " OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kAfterZero + 2));
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string before = ostel_program::ReadCapturedFrame(folder.path() / "frames", kBefore);
  ASSERT_EQ(before.size(), 640u * 480u * 4u);
  EXPECT_LT(CountColour(before, 0, 0, 0), 640 * 480);  // the map's tiles show
  EXPECT_EQ(ostel_program::ReadCapturedFrame(folder.path() / "frames", kAfterNegative), before);
  EXPECT_EQ(CountColour(ostel_program::ReadCapturedFrame(folder.path() / "frames", kAfterZero), 0, 0, 0), 640 * 480);
}

// Loops and jumps in play, and a virtual input reaching the game: an endless loop counts V1 up
// until a break leaves it at 3; a jump forward skips the command that would set V2; a jump back
// to a label runs V3's step twice; a jump out of an endless loop leaves it after one pass (V7);
// a virtual mouse move and wheel turn are what the next poll reads, which a parallel common event
// keeps as the largest wheel and cursor values it saw (V4, V5, V6).
TEST_F(EventCommandsRun, LoopBreakJumpsAndAVirtualMouseInPlay) {
  constexpr int32_t kSystem = 3 << 12, kLarger = 6 << 8;
  CommandListBuilder b;
  b.EndlessLoop();
  b.Variable(V0 + 1, 1, 0, 0x10C);  // V1 += 1
  b.If(V0 + 1, 2, 3);               // V1 = 3
  b.Break();
  b.EndIf();
  b.EndLoop();
  b.Jump("over");
  b.Set(V0 + 2, 99);
  b.Label("over");
  b.Label("back");
  b.Variable(V0 + 3, 1, 0, 0x10C);  // V3 += 1
  b.If(V0 + 3, 2, 1);               // V3 = 1
  b.Jump("back");
  b.EndIf();
  b.EndlessLoop();
  b.Variable(V0 + 7, 1, 0, 0x10C);  // V7 += 1
  b.Jump("out");
  b.EndLoop();
  b.Label("out");
  b.Command(125, {0x20000018, 37, 21});  // the cursor to (37, 21), the wheel turned by 37
  b.Wait(5);
  WriteNumbers(b, {1, 2, 3, 7, 4, 5, 6}, "flow.txt");
  b.Command(175);
  testsupport::GameFolderContent content = OneEventGame(b);
  CommandListBuilder watcher;
  watcher.Command(124, {V0 + 4, kSystem | kLarger, 10});
  watcher.Command(124, {V0 + 5, kSystem | kLarger, 20});
  watcher.Command(124, {V0 + 6, kSystem | kLarger, 21});
  content.common_events = 1;
  content.common_event_triggers = {0x23};  // parallel, always
  content.common_event_conditions = {{V0 + 9, 0}};
  content.common_event_commands = {watcher.Build()};
  const testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  EXPECT_EQ(ReadNumbers(folder, "flow.txt"), (std::vector<long long>{3, 0, 2, 1, 37, 37, 21})) << folder.Read("flow.txt");
}

// Calls pass numbers into a common event and take its returned value, by number and by name:
// common event 1, "Sum", adds its self variables 0 and 1 into slot 2, its return slot. The map
// event calls it by number with 7 and V1 (9) into V2, by name with 20 and 22 into V3, and by
// number into its own self variable 3 (1,100,003, which is 1,000,003 of map event 0), copied to V4.
TEST_F(EventCommandsRun, CommonEventCallsPassNumbersAndReturnAValueByNumberAndByName) {
  constexpr int32_t kReturn = 1 << 24, kTwoNumbers = 2, kSelf = 1600000, kMapSelf = 1100000;
  CommandListBuilder b;
  b.Set(V0 + 1, 9);
  b.Command(210, {500001, kReturn | kTwoNumbers, 7, V0 + 1, V0 + 2});
  b.Command(300, {0, kReturn | kTwoNumbers, 20, 22, V0 + 3}, {"Sum"});
  b.Command(210, {500001, kReturn | kTwoNumbers, 1, 2, kMapSelf + 3});
  b.Variable(V0 + 4, 1000003, 0, 0x8);
  WriteNumbers(b, {2, 3, 4}, "calls.txt");
  b.Command(175);
  testsupport::GameFolderContent content = OneEventGame(b);
  CommandListBuilder sum;
  sum.Variable(kSelf + 2, kSelf + 0, 0, 0x8);    // slot 2 = slot 0
  sum.Variable(kSelf + 2, kSelf + 1, 0, 0x108);  // slot 2 += slot 1
  content.common_events = 2;
  content.common_event_commands = {CommandListBuilder().Build(), sum.Build()};
  content.common_event_names = {"", "Sum"};
  content.common_event_return_slots = {-1, 2};
  const testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=30");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  EXPECT_EQ(ReadNumbers(folder, "calls.txt"), (std::vector<long long>{16, 42, 3})) << folder.Read("calls.txt");
}

// A reserved common event starts as soon as the list that reserved it ends, before the auto-run
// map event that keeps asking to start: the map event's count is still 1 when the reserved
// event and the one it reserves by its relative number (600,101 from common event 1 names
// common event 2) read it. The removed speech command on the way is reported with its detail
// and its place, and the list goes on.
TEST_F(EventCommandsRun, AReservedCommonEventStartsBeforeTheAutoRunMapEventThatAsksAgain) {
  CommandListBuilder b;
  b.Variable(V0 + 10, 1, 0, 0x100);  // V10 += 1
  b.Command(141);
  b.Command(211, {500001});
  testsupport::GameFolderContent content = OneEventGame(b);
  CommandListBuilder first, second;
  first.Variable(V0 + 11, V0 + 10, 0, 0x8);  // V11 = V10
  first.Command(211, {600101});
  second.Variable(V0 + 12, V0 + 10, 0, 0x8);  // V12 = V10
  WriteNumbers(second, {10, 11, 12}, "reserved.txt");
  second.Command(175);
  content.common_events = 3;
  content.common_event_commands = {CommandListBuilder().Build(), first.Build(), second.Build()};
  const testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=30");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(ReadNumbers(folder, "reserved.txt"), (std::vector<long long>{1, 1, 1})) << folder.Read("reserved.txt");
  EXPECT_EQ(LogLines(folder),
            Entry("【合成音声】＜エラー＞ Vexa RPGエディターVer2.00より、合成音声機能は使用できなくなりました。",
                  "この処理は実行されません。", AtLine(1)));
}

// A picture shown by its four corners for the first time fades in over 30 frames; the command
// keeps its angle (it passes the keep marker), so the angle the game reads back while it fades in
// is the picture's angle, 0, and the opacity stands part way between 0 and 255.
TEST_F(EventCommandsRun, APictureFadingInOnItsCornersReadsBackTheAngleItKept) {
  constexpr int32_t kPictureQuery = 4 << 12;
  CommandListBuilder b;
  b.Command(150, {0x04000000, 5, 30, 1, 1, 1, 255, 400, 200, 0, 0, 0, 100 * 65536 + 100 * 256 + 100, 0, 5, 0, 0, 0, 0,
                  433, 200, 400, 221, 433, 221},
            {"Picture/pattern.png"});
  b.Wait(10);
  b.Command(124, {V0 + 1, kPictureQuery, 5, 6});  // V1 = the picture's angle
  b.Command(124, {V0 + 2, kPictureQuery, 5, 5});  // V2 = its opacity
  WriteNumbers(b, {1, 2}, "picture.txt");
  b.Command(175);
  testsupport::GameFolderContent content = OneEventGame(b);
  content.extra_files = {{"Picture/pattern.png", testsupport::BuildRgbaPng(testsupport::MakeRgbaPattern(33, 21, 7))}};
  const testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  const std::vector<long long> numbers = ReadNumbers(folder, "picture.txt");
  ASSERT_EQ(numbers.size(), 2u) << folder.Read("picture.txt");
  EXPECT_EQ(numbers[0], 0);
  EXPECT_GT(numbers[1], 0);
  EXPECT_LT(numbers[1], 255);
}

// A text picture revealed at 15 bytes a second (half a byte a frame) reads back as fully
// revealed once the count before this frame's growth, plus one, reaches the 5 bytes of its text:
// after u updates the count is u/2, so from u = 9 on (9/2 + 1 - 1/2 = 5; a count cut to whole
// bytes, 4 + 1 - 1/2, would still read 0 there). The same reads take the picture's x, which a
// 100-frame move from 0 to 100 started with the show puts at u, so each pair is checked against
// that model whatever frames the waits land on.
TEST_F(EventCommandsRun, ATextPictureReadsAsRevealedOnceItsCountBeforeTheFramesGrowthReachesItsLength) {
  constexpr int32_t kPictureQuery = 4 << 12;
  constexpr int kReads = 13;
  CommandListBuilder b;
  b.Variable(9000011, 15, 0, 0xC);  // the picture text speed, bytes a second
  b.Command(150, {0x20, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0}, {"abcde"});
  b.Command(150, {1, 1, 100, 0, 0, 1, 255, 100, 0, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0});
  std::vector<int> listed;
  for (int i = 0; i < kReads; ++i) {
    b.Command(124, {V0 + 20 + i, kPictureQuery, 1, 0});   // x: the updates since the show
    b.Command(124, {V0 + 40 + i, kPictureQuery, 1, 10});  // revealed before this frame's growth
    b.Wait(1);
    listed.push_back(20 + i);
  }
  for (int i = 0; i < kReads; ++i) listed.push_back(40 + i);
  WriteNumbers(b, listed, "reveal.txt");
  b.Command(175);
  testsupport::GameFolderContent content = OneEventGame(b);
  content.text_colours = true;
  const testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  const std::vector<long long> numbers = ReadNumbers(folder, "reveal.txt");
  ASSERT_EQ(numbers.size(), static_cast<size_t>(2 * kReads)) << folder.Read("reveal.txt");
  bool saw_nine = false;
  for (int i = 0; i < kReads; ++i) {
    const long long u = numbers[static_cast<size_t>(i)];
    // u/2 + 1 - 1/2 >= 5, in halves: u + 1 >= 10.
    EXPECT_EQ(numbers[static_cast<size_t>(kReads + i)], u + 1 >= 10 ? 1 : 0) << "after " << u << " updates";
    saw_nine = saw_nine || u == 9;
  }
  EXPECT_TRUE(saw_nine) << folder.Read("reveal.txt");
}

}  // namespace event_commands_run_test
