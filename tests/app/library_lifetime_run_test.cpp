// The media library's start and end as a test-play run of the player writes them to "Log.txt":
// the start's first line, its system report, COM, the start's last line, then at the end the
// sound module's end (its two texts on one line: nothing logs between them on this output), the
// window's and COM's end and the memory dump, in this order, with the report one level deeper
// than the start's own lines; the player ends with exit code 0.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace library_lifetime_run_test {

TEST(LibraryLifetimeRun, TestPlayLogsTheLibrarysStartAndEndInOrder) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  testsupport::GameFolderContent demo = testsupport::DemoGame();
  demo.game_ini = "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\n";
  testsupport::WriteGameFolder(folder.path(), demo);
  const ostel_program::ProgramRun run =
      ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=5 OSTEL_INPUT_REPLAY=replay.dat", "Test_Of_Main");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string log = folder.Read("Log.txt");
  const std::string n = "[0-9]+:";
  // The start's first lines (the engine's own lines come before them): the report stands one
  // level deeper, and its version line carries the line end of its text and the one the
  // formatted line adds.
  const std::string start = "\n" + n + "RUruridの初期化処理開始\r\n" + n +
                            "\tシステムの情報を出力します\r\n" + n + "\t\tRUrurid Ver3\\.24 \r\n\r\n" + n +
                            "\t\t論理プロセッサの数 : [1-9][0-9]*\r\n" + n + "\t\tＯＳ  Linux\r\n" + n +
                            "\tＣＯＭの初期化\\.\\.\\. 成功\r\n";
  EXPECT_TRUE(std::regex_search(log, std::regex(start))) << log;
  const char* const in_order[] = {
      "RUruridの初期化処理開始", "ＣＯＭの初期化... 成功", "RUruridの初期化処理終了\r\n",
      "サウンド関連の終了処理... 完了\r\n", "ウィンドウ関連の終了処理... ", "ＣＯＭを終了... 完了\r\n",
      "Alloc memory dump",
  };
  size_t at = 0;
  for (const char* line : in_order) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "\"" << line << "\" after " << at << " in\n" << log;
    at = found + std::char_traits<char>::length(line);
  }
  // The dump ends the log with its totals line, closed by the dump's last line end: no empty
  // line follows it.
  const std::string totals = "\n" + n + "\t*Total size:[0-9]+\\([0-9]+\\.[0-9]{3}kb\\)  Alloc num:[0-9]+\r\n$";
  EXPECT_TRUE(std::regex_search(log.substr(at), std::regex(totals))) << log.substr(at);
  EXPECT_EQ(log.find("RUruridの初期化処理失敗"), std::string::npos) << log;
  const size_t first_start = log.find("RUruridの初期化処理開始");
  EXPECT_EQ(log.find("RUruridの初期化処理開始", first_start + 1), std::string::npos) << "one start only";
}

}  // namespace library_lifetime_run_test
