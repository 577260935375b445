// The reports of the game's data files in play, in the game's language: the built `ostel` runs a
// writer-made game with one of its data files missing or damaged, once with the language byte of
// "Game.dat" at Japanese and once at English, and each reader's message box or error report shows
// its text with the values the reader fills in, in their order: a map, the common events and a
// database by the path or the name the reader opened, the versions of "Game.dat" as hundreds and
// a two-digit remainder. In the same way a map event reads cells of the three databases that do
// not exist and the choice window names a divided cursor image that is missing: the database's
// name stands first in each report, and the English report of the missing divided image is
// "File Read Error" without the file or the division.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace game_data_reports_run_test {

namespace fs = std::filesystem;

constexpr char kEnvironment[] = "OSTEL_GRAPHICS=software OSTEL_CLOSE_AFTER_FRAMES=20";

constexpr char kMap[] = "Data/MapData/Map000.mps";
constexpr char kCommonEvents[] = "Data/BasicData/CommonEvent.dat";
constexpr char kSystemDatabase[] = "Data/BasicData/SysDataBase.dat";

// One damaged game: what is done to it, and what the run says in each language. `folder` is the
// game folder as the player sees it. The texts are looked for in the standard error stream, where
// the message boxes and the reports made before the game scene runs go: a message box as
// "[caption] text" and a line end, a report as its message, detail and location lines.
struct FileRow {
  const char* name;
  std::function<void(testsupport::GameFolderContent&)> change_content;
  std::function<void(const testsupport::TempFolder&)> change_files;
  int exit_code;
  std::function<std::string(const std::string& folder)> japanese, english;
};

void Remove(const testsupport::TempFolder& folder, const char* file) { fs::remove(folder.path() / file); }

void CutInHalf(const testsupport::TempFolder& folder, const char* file) {
  const std::string bytes = folder.Read(file);
  folder.Write(file, bytes.substr(0, bytes.size() / 2));
}

const FileRow kFileRows[] = {
    {"a map file that is missing (the path it was opened under)", nullptr,
     [](const testsupport::TempFolder& f) { Remove(f, kMap); }, 0,
     [](const std::string& folder) {
       return "[読み込みエラー] マップファイル " + folder + "/" + kMap + " がありません\n";
     },
     [](const std::string& folder) {
       return "[Read Error] Map file name " + folder + "/" + kMap + " not present\n";
     }},
    {"map data in no map format (the file name alone)", nullptr,
     [](const testsupport::TempFolder& f) {
       std::string bytes = f.Read(kMap);
       bytes[24] = 'x';  // the format letter
       f.Write(kMap, bytes);
     },
     0,
     [](const std::string&) {
       return std::string("[マップ移動エラー] エラー：マップデータ MapData/Map000.mps が破損しているか、\r\n"
                          "マップファイル形式ではありません。\n");
     },
     [](const std::string&) {
       return std::string("[Map Move Error] Error: Map Data MapData/Map000.mps is corrupted\r\n"
                          "or is not in the correct format.\n");
     }},
    {"a damaged common-event file", nullptr, [](const testsupport::TempFolder& f) { CutInHalf(f, kCommonEvents); },
     1,
     [](const std::string&) {
       return std::string("[Error] コモンイベントファイル \"Data/BasicData/CommonEvent.dat\"が破損しています。\n");
     },
     [](const std::string&) {
       return std::string("[Error] Exception : \"Data/BasicData/CommonEvent.dat\" is broken.\n");
     }},
    {"a database file that is missing (its path with \".dat\")", nullptr,
     [](const testsupport::TempFolder& f) { Remove(f, kSystemDatabase); }, 1,
     [](const std::string&) {
       return std::string("[読み込みエラー] データベースファイル読み込みに失敗、強制終了します。\n\r\n\r"
                          "Data/BasicData/SysDataBase.dat\r\nのファイルがあるか確認してください\n");
     },
     [](const std::string&) {
       return std::string("[Read Error] Failed to read database file. Shutting down.Check for file \n\r\n\r"
                          "Data/BasicData/SysDataBase.dat\r\n\n");
     }},
    {"a damaged database file (its base path)", nullptr,
     [](const testsupport::TempFolder& f) { CutInHalf(f, kSystemDatabase); }, 1,
     [](const std::string&) {
       return std::string("[MsgBox] データベースファイル\nBasicData/SysDataBaseが\n"
                          "破損しているか、バージョンが古い可能性があります。\n");
     },
     [](const std::string&) {
       return std::string("[MsgBox] Database file \nBasicData/SysDataBase is corrupted ot an older version.\n");
     }},
    {"game data edited by a newer version (game data first, player second)",
     [](testsupport::GameFolderContent& c) { c.game_dat.numbers[18] = 312; }, nullptr, 0,
     [](const std::string&) {
       return std::string("[エラー] 編集されたゲームデータのバージョンよりOstel.exeのバージョンの方が\r\n"
                          "古いため、クラッシュする可能性があります。\r\nその場合は新しいOstel.exeを使用してください。"
                          "\r\n\r\nゲームデータのバージョン:3.12\r\nOstel.exeのバージョン:3.00\n");
     },
     [](const std::string&) {
       return std::string("[Error] Ostel.exe is older than the version the game data was edited with,\r\n"
                          "so it may crash.\r\nIf it does, please use a newer Ostel.exe.\r\n\r\n"
                          "Game data version:3.12\r\nOstel.exe version:3.00\n");
     }},
    // Reported (before the game scene runs) with an empty detail and location; in English
    // without the key's second reason.
    {"a damaged \"Game.dat\"", [](testsupport::GameFolderContent& c) { c.game_dat.end_marker = 0x11; }, nullptr, 0,
     [](const std::string&) {
       return std::string("\n基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません\n\n\n");
     },
     [](const std::string&) { return std::string("\nBasic info data Game.dat is corrupted.\n\n\n"); }},
};

class GameDataReportsRun : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

TEST_F(GameDataReportsRun, EachDamagedDataFileIsReportedInTheGamesLanguageWithItsFileNamedInItsPlace) {
  for (const FileRow& row : kFileRows) {
    for (const uint8_t language : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE(std::string(row.name) + (language == 0 ? ", Japanese game" : ", English game"));
      testsupport::TempFolder folder;
      testsupport::GameFolderContent content;
      content.game_dat.options[19] = 0;  // no MIDI
      content.game_dat.options[20] = language;
      if (row.change_content) row.change_content(content);
      testsupport::WriteGameFolder(folder.path(), content);
      if (row.change_files) row.change_files(folder);
      const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, kEnvironment);
      EXPECT_EQ(run.exit_code, row.exit_code) << run.standard_error;
      const std::string place = fs::canonical(folder.path()).string();
      const std::string said = "\n" + run.standard_error;
      const std::string wanted = (language == 0 ? row.japanese : row.english)(place);
      const std::string other = (language == 0 ? row.english : row.japanese)(place);
      EXPECT_NE(said.find(wanted), std::string::npos) << said;
      EXPECT_EQ(said.find(other), std::string::npos) << said;
    }
  }
}

// The error log with its line ends (the log's own) as "\n".
std::string LogLines(const testsupport::TempFolder& folder) {
  if (!fs::exists(folder.path() / "Game_ErrorLog.txt")) return std::string();
  std::string log = folder.Read("Game_ErrorLog.txt");
  std::erase(log, '\r');
  return log;
}

// A game whose auto-run map event expands a cell of each database that does not exist into a
// string variable (a type of the user database, a data entry of the system database, an item of
// the variable database), and whose choice cursor is a missing image of two divisions (the choice
// window cuts it 3 across and 3 x 2 down).
testsupport::GameFolderContent ReadingGame(uint8_t language) {
  testsupport::CommandListBuilder b;
  constexpr int32_t kS1 = 3000001;  // string variable 1
  b.Command(122, {kS1, 0}, {"\\udb[9:0:0]"});
  b.Command(122, {kS1, 0}, {"\\sdb[0:99:0]"});
  b.Command(122, {kS1, 0}, {"\\cdb[0:0:77]"});
  b.Wait(100000);
  testsupport::GameFolderContent content;
  content.normal_variables = 100;
  content.variable_database_types = 1;  // one type of one entry and one item
  content.game_dat.options[19] = 0;
  content.game_dat.options[20] = language;
  content.window_images[2] = {"nocursor.png", 2};
  testsupport::PlaceOneEventMap(content, b.Build());
  return content;
}

TEST_F(GameDataReportsRun, ReadsOfMissingDatabaseCellsNameTheDatabaseAndAMissingDividedImageIsReported) {
  struct Report {
    const char* name;
    const char* japanese;
    const char* english;
  };
  const Report reports[] = {
      {"a type that does not exist", "【ユーザDB】エラー：存在しないタイプ番号 9 を読みに行っています\n",
       "[User DB] ERROR: Non-existant Type Number  9 is being read.\n"},
      {"a data entry that does not exist",
       "【システムDB】エラー：タイプ 0 に存在しないデータ番号 99 を読みに行っています\n",
       "[System DB] ERROR: Type 0 has no Data Number 99 to read\n"},
      {"an item that does not exist (message, then the detail of its place)",
       "エラー：存在しない内容番号を読みに行っています\n【可変DB】タイプ 0 データ番号0 項目77(Max1種)",
       "ERROR: Attempting to read a non-existent content number\n[Variant DB] Type 0 Data Number0 Item77(Max1)"},
      {"a divided image that is missing (message, then its detail)",
       "nocursor.png (分割 3,6)が見つかりません\n\nファイル読み込みエラー\n", "\nFile Read Error\nFile Read Error\n"},
  };
  for (const uint8_t language : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(language == 0 ? "Japanese game" : "English game");
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), ReadingGame(language));
    const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, kEnvironment);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string log = "\n" + LogLines(folder);
    for (const Report& report : reports) {
      SCOPED_TRACE(report.name);
      EXPECT_NE(log.find(language == 0 ? report.japanese : report.english), std::string::npos) << log;
      EXPECT_EQ(log.find(language == 0 ? report.english : report.japanese), std::string::npos) << log;
    }
    if (language == 1) {
      // The English report of the divided image keeps neither the file nor the division.
      EXPECT_EQ(log.find("nocursor"), std::string::npos) << log;
      EXPECT_EQ(log.find("3,6"), std::string::npos) << log;
    }
  }
}

}  // namespace game_data_reports_run_test
