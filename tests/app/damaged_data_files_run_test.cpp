// The built player with one of its game's data files damaged in each way a disk, a hand or a
// copy leaves it: a folder or a pipe in its place, the file cut in half, a count at the start of
// its body declaring some two billion records, and, in a game whose data files are scrambled, a
// seed byte of its header changed (the wrong key). Every run ends by itself (none waits on the
// pipe or reads records that are not there) with the report each reader gives in its own words
// and the exit its reader asks for: the common events and the databases end the program, a map
// the player cannot enter is reported and the game goes on, a missing tile-set file is passed
// over without a word. A scrambled file that unscrambles to no valid file is refused by its own
// checks or by its byte sum; the sum renames it with ".broken" and ends the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace damaged_data_files_run_test {

namespace fs = std::filesystem;
using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;

constexpr char kEnvironment[] = "OSTEL_GRAPHICS=software OSTEL_CLOSE_AFTER_FRAMES=20";

constexpr char kCommonEvents[] = "Data/BasicData/CommonEvent.dat";
constexpr char kDatabaseTypes[] = "Data/BasicData/DataBase.project";
constexpr char kMap[] = "Data/MapData/Map000.mps";
constexpr char kTileSets[] = "Data/BasicData/TileSetData.dat";
constexpr char kSystemDatabase[] = "Data/BasicData/SysDataBase.dat";

// The reports, as the readers word them (the game's language is Japanese).
constexpr char kCommonEventsUnread[] = "コモンイベントデータの読み込みに失敗しました";
constexpr char kCommonEventsDamaged[] = "が破損しています。";
constexpr char kDatabaseUnread[] = "データベースファイル読み込みに失敗、強制終了します。";
constexpr char kDatabaseDamaged[] = "破損しているか、バージョンが古い可能性があります。";
constexpr char kMapMissing[] = "がありません";
constexpr char kMapDamaged[] = "マップファイル形式ではありません。";
constexpr char kTileSetsDamaged[] = "タイルセットデータの読み込みに失敗しました";

enum class Damage { kFolder, kPipe, kHalf, kHugeCount };

struct Case {
  const char* file;
  Damage damage;
  int32_t count_offset;  // for kHugeCount: where the count stands
  int exit_code;
  const char* report;  // null: nothing is reported
};

const Case kCases[] = {
    {kCommonEvents, Damage::kFolder, 0, 1, kCommonEventsUnread},
    {kCommonEvents, Damage::kPipe, 0, 1, kCommonEventsUnread},
    {kCommonEvents, Damage::kHalf, 0, 1, kCommonEventsDamaged},
    {kCommonEvents, Damage::kHugeCount, 10, 1, kCommonEventsDamaged},
    {kDatabaseTypes, Damage::kFolder, 0, 1, kDatabaseUnread},
    {kDatabaseTypes, Damage::kPipe, 0, 1, kDatabaseUnread},
    {kDatabaseTypes, Damage::kHalf, 0, 1, kDatabaseDamaged},
    {kDatabaseTypes, Damage::kHugeCount, 0, 1, kDatabaseDamaged},
    {kMap, Damage::kFolder, 0, 0, kMapMissing},
    {kMap, Damage::kPipe, 0, 0, kMapMissing},
    {kMap, Damage::kHalf, 0, 0, kMapDamaged},
    {kTileSets, Damage::kFolder, 0, 0, nullptr},
    {kTileSets, Damage::kPipe, 0, 0, nullptr},
    {kTileSets, Damage::kHalf, 0, 0, kTileSetsDamaged},
    {kTileSets, Damage::kHugeCount, 10, 0, kTileSetsDamaged},
};

const char* DamageName(Damage damage) {
  switch (damage) {
    case Damage::kFolder: return "a folder in its place";
    case Damage::kPipe: return "a pipe in its place";
    case Damage::kHalf: return "cut in half";
    case Damage::kHugeCount: return "a count of two billion";
  }
  return "";
}

void Apply(const testsupport::TempFolder& folder, const Case& c) {
  const fs::path path = folder.path() / c.file;
  const std::string bytes = folder.Read(c.file);
  fs::remove(path);
  switch (c.damage) {
    case Damage::kFolder: fs::create_directory(path); break;
    case Damage::kPipe: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case Damage::kHalf: folder.Write(c.file, bytes.substr(0, bytes.size() / 2)); break;
    case Damage::kHugeCount: {
      std::string changed = bytes;
      ASSERT_GE(changed.size(), static_cast<size_t>(c.count_offset) + 4);
      const int32_t huge = 0x7FFFFFF0;
      std::memcpy(changed.data() + c.count_offset, &huge, 4);
      folder.Write(c.file, changed);
      break;
    }
  }
}

// What the run said: its standard error (the message boxes) and its error log (the reports).
std::string Said(const testsupport::TempFolder& folder, const ProgramRun& run) {
  std::string said = run.standard_error;
  if (fs::exists(folder.path() / "Game_ErrorLog.txt")) said += folder.Read("Game_ErrorLog.txt");
  return said;
}

TEST(DamagedDataFilesRun, EachDamagedDataFileEndsTheRunWithItsReadersReportAndExit) {
  if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + ", " + DamageName(c.damage));
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
    Apply(folder, c);
    const ProgramRun run = RunProgram(folder, kEnvironment);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.standard_error;
    const std::string said = Said(folder, run);
    if (c.report != nullptr) {
      EXPECT_NE(said.find(c.report), std::string::npos) << said;
    } else {
      EXPECT_EQ(said.find("エラー"), std::string::npos) << said;
    }
  }
}

// The scrambled game with one byte of one file's header changed. With the first seed byte
// changed (the wrong key) the file unscrambles to other bytes, which its reader refuses by its
// own checks, with its own report and exit. With the sum byte changed the file unscrambles
// whole and passes every check of its format, and the byte sum refuses it: the file is renamed
// with ".broken", the report names it, and the program ends with exit code 1.
TEST(DamagedDataFilesRun, AScrambledDataFileWithAWrongKeyOrSumIsRefusedAndReported) {
  if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  struct KeyCase {
    const char* file;
    int changed_byte;  // 0: the first seed; 2: the sum
    int exit_code;
    const char* report;  // the reader's own refusal, or null for the byte sum's
  };
  const KeyCase cases[] = {
      {kCommonEvents, 0, 1, kCommonEventsDamaged},
      {kSystemDatabase, 0, 1, kDatabaseDamaged},
      {kMap, 0, 0, kMapDamaged},
      {kTileSets, 0, 0, kTileSetsDamaged},
      {kCommonEvents, 2, 1, nullptr},
      {kSystemDatabase, 2, 1, nullptr},
      {kMap, 2, 1, nullptr},
      {kTileSets, 2, 1, nullptr},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ", byte " + std::to_string(c.changed_byte));
    testsupport::TempFolder folder;
    testsupport::GameFolderContent content;
    content.scrambled_data = true;
    testsupport::WriteGameFolder(folder.path(), content);
    std::string bytes = folder.Read(c.file);
    ASSERT_GT(bytes.size(), 20u);
    bytes[c.changed_byte] = static_cast<char>(static_cast<uint8_t>(bytes[c.changed_byte]) ^ 0x5A);
    folder.Write(c.file, bytes);
    const ProgramRun run = RunProgram(folder, kEnvironment);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.standard_error;
    const std::string said = Said(folder, run);
    if (c.report != nullptr) {
      EXPECT_NE(said.find(c.report), std::string::npos) << said;
      EXPECT_TRUE(fs::exists(folder.path() / c.file));
    } else {
      EXPECT_TRUE(fs::exists(folder.path() / (std::string(c.file) + ".broken"))) << said;
      EXPECT_FALSE(fs::exists(folder.path() / c.file));
      // "ファイル %s が…" with the name the file was read under (the report in play drops
      // what stands before the game folder's part of it).
      EXPECT_NE(said.find(std::string(c.file) + " が改竄されたか、破損している可能性があります。"), std::string::npos)
          << said;
      EXPECT_NE(said.find("ファイル名を変更しました。"), std::string::npos) << said;
    }
  }
}

}  // namespace damaged_data_files_run_test
