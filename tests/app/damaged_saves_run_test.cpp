// The built player loading saves damaged in each way a disk, a copy or a hand can damage them: a
// bit flipped inside the image, the last byte flipped, random bytes, a file cut short, a map number
// that no map of the game has, and a slot file that is a link to a file outside the game folder.
// Each is reported; a damaged one is moved aside with ".broken" and the game goes on, but for a sum
// that fails, which ends the player with status 1 as any end does ("Game.ini" written back, no
// crash, nothing on standard error). Nothing else in the game folder, or outside it, changes.
//
// Two starts: the first loads the cases that need no save of the game and then saves one; the
// second loads the damaged copies of that save, the one with a failed sum last.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/database_writer.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/save_image_writer.h"
#include "tests/support/save_section_writer.h"
#include "tests/support/system_state_writer.h"
#include "tests/support/temp_folder.h"

namespace damaged_saves_run_test {

namespace fs = std::filesystem;
using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;

// Parts of the reports, in the game's language (Japanese, as its "Game.dat" says).
constexpr char kRenamedReport[] = "セーブデータが破損しています、.brokenファイルに置き換えました";
constexpr char kOutsideReport[] = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません";
constexpr char kSumReport[] = "ファイル名を変更しました。";
// The start of both reports of a map change to a map without a file.
constexpr char kMapFileReport[] = "マップファイル";

// Each run ends by its frames, unless a failed sum ends it first.
constexpr char kEnvironment[] = "OSTEL_CLOSE_AFTER_FRAMES=20";

struct Case {
  const char* name;
  int slot;
  // The damaged file from the game's own save (empty in the first start, when there is none).
  std::string (*damage)(const std::string& save);
  const char* name_after;  // the file's name afterwards, in "Save/"
  const char* report;      // a part of its report in "Game_ErrorLog.txt"
  bool ends_player;
};

std::string RandomBytes(const std::string&) {
  std::mt19937 random(95);
  std::string bytes(4096, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string LastByteFlipped(const std::string& save) {
  std::string bytes = save;
  bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
  return bytes;
}

// A save of the game, written whole by the image writer, whose map section names map 999,999 of
// a game with one map: only its map number is damaged.
std::string MapNumberBeyondTheMapList(const std::string&) {
  testsupport::SaveImageContent image;
  image.title = testsupport::GameFolderContent().title;
  testsupport::MapSectionContent map;
  map.map_id = 999999;
  image.map = testsupport::WriteMapSection(map, image.version);
  testsupport::SystemSection system;
  system.transition_graphic = -1;
  image.system = testsupport::WriteSystemSection(system, image.version);
  image.variables = testsupport::WriteVariableStoreSection(testsupport::VariableStoreSection());
  image.database = testsupport::WriteDatabaseSaveSection({});
  return testsupport::WriteSaveImage(image);
}

std::string CutShort(const std::string& save) { return save.substr(0, save.size() / 2); }

std::string BitFlippedAt100(const std::string& save) {
  std::string bytes = save;
  bytes.at(100) = static_cast<char>(bytes[100] ^ 0x01);
  return bytes;
}

// First start: no save of the game exists yet.
const Case kFirstStart[] = {
    {"random bytes", 2, RandomBytes, "SaveData02.sav.broken", kRenamedReport, false},
    {"a link out of the game folder", 3, nullptr, "SaveData03.sav", kOutsideReport, false},
    {"a map number beyond the map list", 7, MapNumberBeyondTheMapList, "SaveData07.sav.broken", kRenamedReport, false},
};

// Second start, from the save the first one wrote; the failed sum comes last, since it ends.
const Case kSecondStart[] = {
    {"the last byte flipped", 4, LastByteFlipped, "SaveData04.sav.broken", kRenamedReport, false},
    {"cut short", 5, CutShort, "SaveData05.sav.broken", kRenamedReport, false},
    {"a bit flipped at byte 100", 6, BitFlippedAt100, "SaveData06.sav.broken", kSumReport, true},
};

// Every file below the folder (links as their targets), by its path inside it.
std::map<std::string, std::string> Fingerprint(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), folder).string();
    if (it->is_symlink()) {
      files[name] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return files;
}

// The game: an auto-run event that loads each case's slot in turn, saves slot 1 when asked, then
// waits.
testsupport::GameFolderContent LoadingGame(const Case* cases, size_t count, bool save_after) {
  testsupport::CommandListBuilder b;
  for (size_t k = 0; k < count; ++k) b.Command(220, {1, cases[k].slot});
  if (save_after) b.Command(220, {0, 1});
  b.Wait(100000);
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.save_folder = true;
  content.variable_database_types = 1;
  return content;
}

// What a run changed, but for the files it was expected to write: the error log, "Game.ini", the
// standard error it was given and the single-instance lock.
void ExpectNothingElseChanged(std::map<std::string, std::string> before, std::map<std::string, std::string> after,
                              const std::vector<std::string>& also_expected) {
  std::vector<std::string> expected = {"Game_ErrorLog.txt", "Game.ini", "stderr.txt"};
  expected.insert(expected.end(), also_expected.begin(), also_expected.end());
  for (const std::string& name : expected) {
    before.erase(name);
    after.erase(name);
  }
  for (auto* files : {&before, &after}) {
    std::erase_if(*files, [](const auto& file) { return file.first.find(".lock") != std::string::npos; });
  }
  EXPECT_EQ(before, after);
}

// Each case's report is in the log, in the order of the loads, and its file has its name
// afterwards with the bytes it was given.
void ExpectCases(const testsupport::TempFolder& folder, const Case* cases, size_t count,
                 const std::map<std::string, std::string>& given) {
  const std::string log = folder.Read("Game_ErrorLog.txt");
  size_t from = 0;
  for (size_t k = 0; k < count; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const size_t found = log.find(c.report, from);
    EXPECT_NE(found, std::string::npos) << "not reported after the loads before it:\n" << log;
    if (found != std::string::npos) from = found + 1;
    const std::string name = "Save/SaveData0" + std::to_string(c.slot) + ".sav";
    EXPECT_EQ(fs::exists(fs::symlink_status(folder.path() / name)), c.name_after == name.substr(5))
        << name << " is still there";
    const fs::path after = folder.path() / "Save" / c.name_after;
    EXPECT_TRUE(fs::exists(fs::symlink_status(after))) << c.name_after << " is not there";
    if (fs::is_regular_file(fs::symlink_status(after))) {
      EXPECT_EQ(folder.Read("Save/" + std::string(c.name_after)), given.at(name));
    }
  }
}

TEST(DamagedSavesRun, EachDamagedSaveIsReportedAndMovedAsideAndAFailedSumEndsThePlayerCleanly) {
  if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder, outside;
  const std::string elsewhere = "a file outside the game folder";
  outside.Write("elsewhere.sav", elsewhere);

  // First start: random bytes and a link out, then the game saves slot 1, which shows it went on.
  testsupport::WriteGameFolder(folder.path(), LoadingGame(kFirstStart, std::size(kFirstStart), true));
  std::map<std::string, std::string> given;
  std::vector<std::string> moved = {"Save/SaveData01.sav"};
  for (const Case& c : kFirstStart) {
    if (c.damage == nullptr) continue;
    const std::string name = "Save/SaveData0" + std::to_string(c.slot) + ".sav";
    given[name] = c.damage("");
    folder.Write(name, given[name]);
    moved.insert(moved.end(), {name, "Save/" + std::string(c.name_after)});
  }
  fs::create_symlink(outside.path() / "elsewhere.sav", folder.path() / "Save/SaveData03.sav");
  std::map<std::string, std::string> before = Fingerprint(folder.path());
  const ProgramRun first = RunProgram(folder, kEnvironment);
  EXPECT_EQ(first.exit_code, 0) << first.standard_error;
  EXPECT_EQ(first.standard_error, "");
  ExpectCases(folder, kFirstStart, std::size(kFirstStart), given);
  // The damaged map number is reported as a damaged save, never as a map without a file.
  EXPECT_EQ(folder.Read("Game_ErrorLog.txt").find(kMapFileReport), std::string::npos)
      << folder.Read("Game_ErrorLog.txt");
  const std::string save = folder.Read("Save/SaveData01.sav");
  ASSERT_GT(save.size(), 200u) << "the game did not go on to its save";
  ExpectNothingElseChanged(before, Fingerprint(folder.path()), moved);
  EXPECT_EQ(outside.Read("elsewhere.sav"), elsewhere);

  // Second start: the damaged copies of that save.
  testsupport::WriteGameFolder(folder.path(), LoadingGame(kSecondStart, std::size(kSecondStart), false));
  moved.clear();
  for (const Case& c : kSecondStart) {
    const std::string name = "Save/SaveData0" + std::to_string(c.slot) + ".sav";
    given[name] = c.damage(save);
    folder.Write(name, given[name]);
    moved.insert(moved.end(), {name, "Save/" + std::string(c.name_after)});
  }
  folder.Write("Game.ini", "");
  before = Fingerprint(folder.path());
  const ProgramRun second = RunProgram(folder, kEnvironment);
  EXPECT_EQ(second.exit_code, 1) << second.standard_error;
  // Nothing on standard error: no abort, no sanitizer's report.
  EXPECT_EQ(second.standard_error, "");
  ExpectCases(folder, kSecondStart, std::size(kSecondStart), given);
  // The end wrote "Game.ini" back as any end does: started, then ended.
  EXPECT_EQ(folder.Read("Game.ini").rfind("Start=0", 0), 0u) << folder.Read("Game.ini");
  ExpectNothingElseChanged(before, Fingerprint(folder.path()), moved);
  EXPECT_EQ(outside.Read("elsewhere.sav"), elsewhere);
}

}  // namespace damaged_saves_run_test
