// The error reports of event commands, characters, pictures and the choice window in play, in the
// game's language: the built `ostel` plays the same writer-made game once in Japanese and once in
// English (the language byte of "Game.dat"), and each report reaches "Game_ErrorLog.txt" as that
// language's lines, with the values the command gave filled into their places.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace report_language_run_test {

using testsupport::CommandListBuilder;

// One report of the game: what makes it, and its lines in the log before the next report's in
// each language (a message and its detail; the choice cursor's three lines).
struct ReportRow {
  const char* name;
  std::string japanese_message, japanese_detail;
  std::string english_message, english_detail;
};

// The map the event runs on: 21 x 13 tiles, so its largest position is (20, 12). The event is
// moved to (23, 17), which is outside it.
constexpr int32_t kMapWidth = 21, kMapHeight = 13;

// `folder`: the game folder as the player sees it; a Japanese detail that starts with it leaves it
// out, an English one that names a path after its own words keeps it.
std::vector<ReportRow> Rows(const std::string& folder) {
  return {
      {"party member below 1",
       "キャラ操作エラー：「0」人目以下の値が指定されました", "この指定は「1」人目以上でなければなりません",
       "Char. operation error: Line [0] variable is designated", "This designation must be above Line [1] variable"},
      {"party member above 6",
       "キャラ操作エラー：「7」人目以上の値が指定されました", "この指定は「6」人目以下でなければなりません",
       "Char. operation error: Line [7] variable is designated", "This designation must be under Line [6] variable"},
      {"character placed outside the map",
       "エラー：キャラクター0をマップ外[X23 Y17](Map0)に場所移動させようとしました",
       "強制的にマップ内におさめます、このマップ最大位置は[20,12]です",
       "Error: Attempted to move character [0] out of map[X23 Y17](Map0)", "Forced onto map. This mape location is [20,12]"},
      {"synthetic speech that no longer runs",
       "【合成音声】＜エラー＞ Vexa RPGエディターVer2.00より、合成音声機能は使用できなくなりました。",
       "この処理は実行されません。",
       "[Synth speech] <ERROR> From VexaRPG Editor Ver. 2.00 this feature is unavailable.",
       "This process is not executed."},
      // The English message writes the picture number with the space flag ("% d") and ends in a
      // blank.
      {"picture of 10,000 divisions or more",
       "【エラー】ﾋﾟｸﾁｬ 7 の分割数が10000個以上です！ > 横101 縦100",
       "このピクチャは表示されません。分割数は1万個以内にしてください！",
       "[ERROR] Number of divisions of the pictures 7 is greater than or equal to 10,000!  > W101 H100 ",
       "This picture does not appear. Please be within 10,000 number of divisions!"},
      // A cursor image 30 pixels high in 11 divisions: each division's three rows would be 0
      // pixels high.
      {"choice cursor of more divisions than a third of its height",
       "システムデータベース タイプ10「ウィンドウ画像」、データ2の\n"
       "選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！",
       "「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。",
       "System DB type10 [Window display] data#2\n"
       "[Number of vertical split] cursor option specified is greater than the size / 3 images]!",
       "Please reduce [Number of vertical split]. The game may shut down on some systems."},
      {"picture file that is missing",
       "【ピクチャ表示】ファイル読み込みエラー", "Data/Picture/none.png が見つかりません",
       "[Picture Display] File Read Error", "Cannot find  " + folder + "/Data/Picture/none.png"},
  };
}

// A game of one map whose auto-run event makes each report once, then waits.
testsupport::GameFolderContent ReportingGame(uint8_t language) {
  CommandListBuilder b;
  b.Command(270, {2, 0}, {"x"});     // party: put a member in slot 0
  b.Command(270, {2, 7}, {"x"});     // party: put a member in slot 7
  b.Command(130, {0, 23, 17, 0});    // transfer map event 0 to (23, 17)
  b.Command(141, {0}, {"speech"});   // synthetic speech
  std::vector<int32_t> divided = ostel_program::ShowPictureFile(7, 0, 0);
  divided[3] = 101;  // divisions across
  divided[4] = 100;  // divisions down
  b.Command(150, divided, {"Picture/none.png"});
  b.Command(150, ostel_program::ShowPictureFile(8, 0, 0), {"Picture/none.png"});
  b.Wait(100000);
  testsupport::GameFolderContent content;
  content.map_width = kMapWidth;
  content.map_height = kMapHeight;
  content.game_dat.options[19] = 0;  // no MIDI
  content.game_dat.options[20] = language;
  content.window_images[2] = {"cursor.png", 11};
  testsupport::RgbaPixels cursor;
  cursor.width = 27;
  cursor.height = 30;
  cursor.bytes.assign(static_cast<size_t>(cursor.width * cursor.height * 4), 255);
  content.extra_files.emplace_back("cursor.png", testsupport::BuildRgbaPng(cursor));
  ostel_program::PlaceOneEventMap(content, b.Build());
  return content;
}

// The error log with its line ends (the log's own) as "\n".
std::string LogLines(const testsupport::TempFolder& folder) {
  std::string log = folder.Read("Game_ErrorLog.txt");
  log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());
  return log;
}

// How often the log holds `text` as whole lines.
int LineRuns(const std::string& log, const std::string& text) {
  int count = 0;
  const std::string lines = "\n" + log;
  const std::string wanted = "\n" + text + "\n";
  for (size_t at = lines.find(wanted); at != std::string::npos; at = lines.find(wanted, at + 1)) ++count;
  return count;
}

class ReportLanguageRun : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

// Each report is written once, as its message line followed by its detail line, in the language
// the game's data names; the other language's message is nowhere in the log.
TEST_F(ReportLanguageRun, EachReportIsWrittenOnceInTheGamesLanguageWithItsValues) {
  for (const uint8_t language : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(language == 0 ? "Japanese game" : "English game");
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), ReportingGame(language));
    const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=20");
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string log = LogLines(folder);
    for (const ReportRow& row : Rows(std::filesystem::canonical(folder.path()).string())) {
      SCOPED_TRACE(row.name);
      const std::string& message = language == 0 ? row.japanese_message : row.english_message;
      const std::string& detail = language == 0 ? row.japanese_detail : row.english_detail;
      const std::string& other = language == 0 ? row.english_message : row.japanese_message;
      EXPECT_EQ(LineRuns(log, message + "\n" + detail), 1) << log;
      EXPECT_EQ(log.find(other), std::string::npos);
    }
  }
}

}  // namespace report_language_run_test
