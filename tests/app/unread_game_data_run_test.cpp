// The built player with its game's "Game.dat" unreadable in each way a disk or a hand leaves it:
// missing, a folder in its place, a link that leads to itself, a pipe, and the file cut to a
// quarter (its end marker gone). The game's title is then not known, so a good save of the game
// cannot be told from another game's: the game's event loads slot 1 and saves slots 1 and 2, and
// every one of these is refused with the report that names "Game.dat"; slot 1 keeps its name and
// its bytes and slot 2 gets no file. With "Game.dat" whole again, the same save loads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace unread_game_data_run_test {

namespace fs = std::filesystem;
using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;

constexpr char kEnvironment[] = "OSTEL_CLOSE_AFTER_FRAMES=20";
constexpr char kGameDat[] = "Data/BasicData/Game.dat";
// The report of each refused save and load names the data file, in either language (the language
// comes from the locale while the game's data cannot say it).
constexpr char kReport[] = "Game.dat";

// The game: an auto-run event that does `commands`, then waits.
testsupport::GameFolderContent Game(const std::vector<std::vector<int32_t>>& commands) {
  testsupport::CommandListBuilder b;
  for (const std::vector<int32_t>& arguments : commands) b.Command(220, arguments);
  b.Wait(100000);
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.save_folder = true;
  content.variable_database_types = 1;
  return content;
}

struct Case {
  const char* name;
  // Damages "Game.dat" of the game folder, whose whole bytes are given.
  void (*damage)(const testsupport::TempFolder& folder, const std::string& bytes);
};

const Case kCases[] = {
    {"missing", [](const testsupport::TempFolder& folder, const std::string&) { fs::remove(folder.path() / kGameDat); }},
    {"a folder in its place",
     [](const testsupport::TempFolder& folder, const std::string&) {
       fs::remove(folder.path() / kGameDat);
       fs::create_directory(folder.path() / kGameDat);
     }},
    {"a link to itself",
     [](const testsupport::TempFolder& folder, const std::string&) {
       fs::remove(folder.path() / kGameDat);
       fs::create_symlink("Game.dat", folder.path() / kGameDat);
     }},
    {"a pipe",
     [](const testsupport::TempFolder& folder, const std::string&) {
       fs::remove(folder.path() / kGameDat);
       ASSERT_EQ(::mkfifo((folder.path() / kGameDat).c_str(), 0600), 0);
     }},
    {"cut to a quarter",
     [](const testsupport::TempFolder& folder, const std::string& bytes) {
       fs::remove(folder.path() / kGameDat);
       folder.Write(kGameDat, bytes.substr(0, bytes.size() / 4));
     }},
};

TEST(UnreadGameDataRun, WhileGameDatCannotBeReadNoSaveIsLoadedRenamedOrWrittenAndThePlayerIsTold) {
  if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  // The game's own save in slot 1, written by a first start.
  testsupport::WriteGameFolder(folder.path(), Game({{0, 1}}));
  const ProgramRun first = RunProgram(folder, kEnvironment);
  ASSERT_EQ(first.exit_code, 0) << first.standard_error;
  const std::string save = folder.Read("Save/SaveData01.sav");
  ASSERT_GT(save.size(), 200u) << "the game wrote no save";

  const testsupport::GameFolderContent loading = Game({{1, 1}, {0, 1}, {0, 2}});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteGameFolder(folder.path(), loading);
    const fs::path game_dat = folder.path() / kGameDat;
    const std::string bytes = folder.Read(kGameDat);
    c.damage(folder, bytes);
    fs::remove(folder.path() / "Game_ErrorLog.txt");
    const ProgramRun run = RunProgram(folder, kEnvironment);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path() / "Save")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"SaveData01.sav"});
    EXPECT_EQ(folder.Read("Save/SaveData01.sav"), save);
    // Three refusals, each reported with the data file's name.
    const std::string log = folder.Read("Game_ErrorLog.txt");
    size_t reports = 0;
    for (size_t at = log.find(kReport); at != std::string::npos; at = log.find(kReport, at + 1)) {
      ++reports;
    }
    EXPECT_EQ(reports, 3u) << log;
    fs::remove_all(game_dat);
  }

  // Whole again: the save loads, and nothing is reported.
  testsupport::WriteGameFolder(folder.path(), loading);
  fs::remove(folder.path() / "Game_ErrorLog.txt");
  const ProgramRun whole = RunProgram(folder, kEnvironment);
  EXPECT_EQ(whole.exit_code, 0) << whole.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  EXPECT_TRUE(fs::exists(folder.path() / "Save/SaveData01.sav"));
}

}  // namespace unread_game_data_run_test
