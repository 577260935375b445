// The built program on games whose data files take the forms a game may ship in: every data
// file scrambled with its texts in a code page, and a packed archive whose extension the data
// descriptor names.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/database_writer.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/game_writer.h"
#include "tests/support/source_dir.h"
#include "tests/support/temp_folder.h"

namespace game_data_run_test {

namespace fs = std::filesystem;
using ostel_program::CapturedFrameName;
using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RgbaOf;
using ostel_program::RunProgram;

class GameDataRun : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }

  // Plays the demo's replay up to the last captured frame and compares each captured screen
  // with the stored frame of the demo game.
  void ExpectTheDemosFrames(const testsupport::TempFolder& folder) {
    fs::create_directories(folder.path() / "frames");
    std::string frames;
    for (const int64_t frame : testsupport::kDemoCaptureFrames) {
      frames += (frames.empty() ? "" : ",") + std::to_string(frame);
    }
    const ProgramRun run = RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=" +
                                                  std::to_string(testsupport::kDemoCaptureFrames[3] + 1) +
                                                  " OSTEL_INPUT_REPLAY=replay.dat OSTEL_CAPTURE_DIR=frames"
                                                  " OSTEL_CAPTURE_FRAMES=" + frames);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
    for (const int64_t frame : testsupport::kDemoCaptureFrames) {
      const std::string name = CapturedFrameName(frame);
      const std::string screen = RgbaOf(folder.path() / "frames" / name);
      const std::string expected = RgbaOf(fs::path(testsupport::SourceDir()) / "tests/app/demo_frames" / name);
      ASSERT_EQ(screen.size(), 640u * 480u * 4u) << name;
      const ostel_program::FrameDeparture d = ostel_program::CompareFrames(screen, expected, 0, false);
      EXPECT_EQ(d.pixels, 0) << name << ": first at (" << d.first_x << ", " << d.first_y << ")";
    }
  }
};

constexpr int32_t V0 = 2000000;            // number variables
constexpr int32_t S0 = 3000000;            // text variables
constexpr int32_t kVariableDb = 1100000000;  // + type x 1,000,000 + data x 100 + item

// A game of one map whose one event runs `commands` when the game starts, with a save folder.
testsupport::GameFolderContent OneEventGame(testsupport::CommandListBuilder commands) {
  testsupport::GameFolderContent content;
  content.save_folder = true;
  content.game_ini = "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nProxy=NO\r\n";
  testsupport::PlaceOneEventMap(content, commands.Build());
  return content;
}

// The variable database of one type "stock", its items all numbers, one entry holding `values`.
void SetVariableDatabase(testsupport::GameFolderContent& content, std::vector<std::string> items,
                         std::vector<int32_t> defaults, std::vector<int32_t> values) {
  testsupport::DbDatContent dat;
  testsupport::DbTypeBlockContent block;
  for (size_t i = 0; i < items.size(); ++i) block.kinds.push_back(1000 + static_cast<int32_t>(i));
  block.entries = {testsupport::DbEntryContent{std::move(values), {}}};
  dat.types = {block};
  testsupport::DbTypeDefinition type;
  type.name = "stock";
  type.item_names = std::move(items);
  type.data_names = {"first"};
  type.item_defaults = std::move(defaults);
  // Written after the writer's own variable database, which they replace.
  content.extra_files.emplace_back("BasicData/CDataBase.dat", testsupport::WriteDatabaseDat(dat));
  content.extra_files.emplace_back("BasicData/CDataBase.project", testsupport::WriteDatabaseProject({type}));
}

std::vector<long long> ReadNumbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<long long> numbers;
  for (long long n; in >> n;) numbers.push_back(n);
  return numbers;
}

// The variable database travels in the save: a cell the game changed comes back when the save is
// loaded, and an item the game gained after the save was made holds its default.
TEST_F(GameDataRun, AVariableDatabaseCellComesBackFromASaveAndAnItemAddedSinceHoldsItsDefault) {
  testsupport::CommandListBuilder saving;
  saving.Set(V0 + 1, 1);
  saving.Set(kVariableDb + 0, 42);
  saving.Command(220, {0, 1});
  saving.Command(175);
  testsupport::GameFolderContent before = OneEventGame(saving);
  SetVariableDatabase(before, {"count"}, {5}, {5});
  testsupport::TempFolder first;
  testsupport::WriteGameFolder(first.path(), before);
  ProgramRun run = RunProgram(first, "OSTEL_CLOSE_AFTER_FRAMES=120");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string save = first.Read("Save/SaveData01.sav");
  ASSERT_FALSE(save.empty());

  testsupport::CommandListBuilder loading;
  loading.If(V0 + 1, 2, 0);
  loading.Command(220, {1, 1});
  loading.EndIf();
  loading.Variable(V0 + 2, kVariableDb + 0, 0, 0x8);
  loading.Variable(V0 + 3, kVariableDb + 1, 0, 0x8);
  loading.Command(122, {S0 + 1, 0}, {"\\v[1] \\v[2] \\v[3]"});
  loading.Command(122, {S0 + 1, 0x600}, {"loaded.txt"});
  loading.Command(175);
  testsupport::GameFolderContent after = OneEventGame(loading);
  SetVariableDatabase(after, {"count", "price"}, {5, 77}, {5, 77});
  testsupport::TempFolder second;
  testsupport::WriteGameFolder(second.path(), after);
  second.Write("Save/SaveData01.sav", save);
  run = RunProgram(second, "OSTEL_CLOSE_AFTER_FRAMES=120");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(second.path() / "Game_ErrorLog.txt")) << second.Read("Game_ErrorLog.txt");
  EXPECT_EQ(ReadNumbers(second.Read("loaded.txt")), (std::vector<long long>{1, 42, 77})) << second.Read("loaded.txt");
}

// The demo game with every data file scrambled and its texts (the ruby of the sign's message
// among them) in code page 932 is read as the plain UTF-8 demo is: the same screens, among them
// the message whose ruby is Japanese text. Its editor version is one a code-page file keeps.
TEST_F(GameDataRun, AGameWhoseDataFilesAreScrambledInCodePage932ShowsTheDemosFrames) {
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.scrambled_data = true;
  content.data_code_page = 932;
  // A file in a code page that gives an editor version above 9999 is taken as version 2.29,
  // which moves characters and text as that version did; the demo's is 100.00.
  content.game_dat.numbers[15] = 9999;
  testsupport::WriteGameFolder(folder.path(), content);
  // The files are stored as the test means: no magic letters in their places, a 932 text.
  const std::string game_dat = folder.Read("Data/BasicData/Game.dat");
  ASSERT_GT(game_dat.size(), 10u);
  EXPECT_NE(std::string({game_dat[1], game_dat[4], game_dat[5], game_dat[7], game_dat[8]}), "VexaM");
  EXPECT_NE(game_dat[9], 'U');
  const std::string map = folder.Read("Data/MapData/Map000.mps");
  ASSERT_GT(map.size(), 20u);
  EXPECT_NE(map.substr(10, 5), "VexaM");
  EXPECT_NE(map[16], 'U');
  ExpectTheDemosFrames(folder);
}

// A "Game.dat" whose tile size is 0 (the editor makes 16 to 48) sizes the screen at 20 x 15
// tiles of no pixels, on which nothing would show: the screen is held to the least one
// "Game.dat" may give, 100 x 100, and its frames are shown on every path.
TEST_F(GameDataRun, ATileSizeOfZeroPlaysOnTheLeastScreenOnEveryPath) {
  for (const char* path : {"software", "d3d11", "d3d9"}) {
    SCOPED_TRACE(path);
    testsupport::TempFolder folder;
    testsupport::GameFolderContent content;
    content.game_dat.options[0] = 0;
    testsupport::WriteGameFolder(folder.path(), content);
    fs::create_directories(folder.path() / "frames");
    const ProgramRun run = RunProgram(folder, std::string("OSTEL_GRAPHICS=") + path +
                                                  " OSTEL_CLOSE_AFTER_FRAMES=10 OSTEL_CAPTURE_DIR=frames"
                                                  " OSTEL_CAPTURE_FRAMES=10");
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(RgbaOf(folder.path() / "frames" / CapturedFrameName(10)).size(), 100u * 100u * 4u)
        << run.standard_error;
  }
}

// A data descriptor beside the program names the archive extension ".pak" (index 2): the game
// packed into "Data.pak" is found and played.
TEST_F(GameDataRun, TheArchiveExtensionOfTheDataDescriptorFindsThePackedGame) {
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.packed = true;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::rename(folder.path() / "Data.vexa", folder.path() / "Data.pak");
  testsupport::DescriptorContent descriptor;
  descriptor.extension_index = 2;
  descriptor.key = "descriptor key";
  folder.Write("Game.data", testsupport::WriteDataDescriptor(descriptor));
  ExpectTheDemosFrames(folder);
}

// A map event's name is read into a work area of 512 bytes. A map whose event name fits (511
// bytes) is played: its event runs and writes its file. One whose event name is 600 bytes is a
// damaged map: the player shows the damaged-map box, runs nothing of the map and ends the game
// as a map that cannot be read does. The event ends the game once it has run.
TEST_F(GameDataRun, AMapWhoseEventNameOutgrowsItsWorkAreaIsShownAsDamagedAndNotPlayed) {
  for (const size_t length : {511u, 600u}) {
    SCOPED_TRACE(length);
    testsupport::CommandListBuilder commands;
    commands.Command(122, {S0 + 1, 0}, {"ran"});
    commands.Command(122, {S0 + 1, 0x600}, {"ran.txt"});
    commands.Command(175);
    testsupport::GameFolderContent content = OneEventGame(commands);
    content.maps[0].events[0].name = std::string(length, 'e');
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), content);
    const ProgramRun run = RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60");
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string box =
        "[マップ移動エラー] エラー：マップデータ MapData/Map000.mps が破損しているか、\r\n"
        "マップファイル形式ではありません。\n";
    if (length < 512) {
      EXPECT_EQ(run.standard_error, "");
      EXPECT_EQ(folder.Read("ran.txt"), "ran");
    } else {
      EXPECT_EQ(run.standard_error, box);
      EXPECT_FALSE(fs::exists(folder.path() / "ran.txt"));
    }
  }
}

// A good save costs nothing when the map it names is damaged. The game starts on its second map,
// whose event loads slot 1; the save, written by a first start on the first map, names that map,
// so only the load leads there; the first map's event writes a file, then saves slot 1. With the
// first map's file damaged in each way that a reader finds (cut in half, another format letter, a
// scrambled file whose sum fails), the damaged map is reported, the game ends, nothing of the
// first map runs, and slot 1 keeps its name and its bytes, with no other file beside it. With the
// map whole, the same save loads without a report and the first map's event runs.
TEST_F(GameDataRun, AGoodSaveKeepsItsNameAndBytesWhenTheMapItNamesIsDamaged) {
  struct Damage {
    const char* name;
    bool scrambled;
    // The damaged bytes of "Map000.mps" from its whole bytes.
    std::string (*damage)(std::string bytes);
    int exit_code;
    const char* report;  // a part of the report on standard error
  };
  const Damage kDamages[] = {
      {"whole", false, [](std::string bytes) { return bytes; }, 0, ""},
      {"cut in half", false, [](std::string bytes) { return bytes.substr(0, bytes.size() / 2); }, 0,
       "[マップ移動エラー] エラー：マップデータ MapData/Map000.mps が破損しているか、"},
      {"another format letter", false,
       [](std::string bytes) {
         bytes.at(24) = 'x';
         return bytes;
       },
       0, "[マップ移動エラー] エラー：マップデータ MapData/Map000.mps が破損しているか、"},
      {"a scrambled map whose sum fails", true,
       [](std::string bytes) {
         bytes.at(bytes.size() / 2) = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
         return bytes;
       },
       1, "Map000.mps が改竄されたか、破損している可能性があります。"},
  };
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    testsupport::TempFolder folder;
    // First start, on the first map: its event writes "ran.txt" and saves slot 1.
    testsupport::GameFolderContent content = ostel_program::PictureGame(testsupport::CommandListBuilder()
                                                                            .Command(122, {S0 + 1, 0}, {"ran"})
                                                                            .Command(122, {S0 + 1, 0x600}, {"ran.txt"})
                                                                            .Command(220, {0, 1})
                                                                            .Wait(100000)
                                                                            .Build());
    content.save_folder = true;
    content.variable_database_types = 1;
    content.scrambled_data = d.scrambled;
    testsupport::MapContent second = content.maps.at(0);
    second.events.at(0).pages[0].commands = testsupport::CommandListBuilder().Command(220, {1, 1}).Wait(100000).Build();
    content.maps.push_back(second);
    testsupport::WriteGameFolder(folder.path(), content);
    ASSERT_EQ(RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=20").exit_code, 0);
    const std::string save = folder.Read("Save/SaveData01.sav");
    ASSERT_GT(save.size(), 200u) << "the first start wrote no save";
    fs::remove(folder.path() / "ran.txt");

    // Second start, on the second map, with the first map's file damaged.
    content.start_map = 1;
    testsupport::WriteGameFolder(folder.path(), content);
    folder.Write("Data/MapData/Map000.mps", d.damage(folder.Read("Data/MapData/Map000.mps")));
    const ProgramRun run = RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60");
    EXPECT_EQ(run.exit_code, d.exit_code) << run.standard_error;
    const std::string log = fs::exists(folder.path() / "Game_ErrorLog.txt") ? folder.Read("Game_ErrorLog.txt") : "";
    if (*d.report == '\0') {
      EXPECT_EQ(run.standard_error, "");
      EXPECT_EQ(log, "");
      EXPECT_EQ(folder.Read("ran.txt"), "ran") << "the load did not reach the first map";
      continue;  // the first map's event saved slot 1 again
    }
    EXPECT_NE((run.standard_error + log).find(d.report), std::string::npos) << run.standard_error << log;
    EXPECT_FALSE(fs::exists(folder.path() / "ran.txt"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path() / "Save")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"SaveData01.sav"});
    EXPECT_EQ(folder.Read("Save/SaveData01.sav"), save);
  }
}

}  // namespace game_data_run_test
