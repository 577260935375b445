// The variable and text commands in play: the built `ostel` plays writer-made games whose events
// note what the commands gave in files of the game folder, which the test reads back with
// "Game_ErrorLog.txt".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace variable_commands_run_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int32_t S0 = 3000000;  // text variables

// A game of one map whose one event runs `commands` once (auto-run).
testsupport::GameFolderContent OneEventGame(const CommandListBuilder& commands) {
  testsupport::GameFolderContent content;
  content.normal_variables = 100;
  content.game_ini = "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nProxy=NO\r\n";
  testsupport::PlaceOneEventMap(content, commands.Build());
  return content;
}

class VariableCommandsRun : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

// A number given to a text variable stores nothing and is logged as three lines and the
// separator: the message, the advice, and where it happened (map event 0, its line 1).
TEST_F(VariableCommandsRun, ANumberForATextVariableIsLoggedWithItsAdviceAndItsPlace) {
  CommandListBuilder b;
  b.Command(122, {S0 + 1, 0}, {"kept"});
  b.Variable(S0 + 1, 5, 0, 0x4);
  b.Command(122, {S0 + 1, 0x600}, {"text.txt"});
  b.Command(175);
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), OneEventGame(b));
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=120");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(folder.Read("text.txt"), "kept");
  // Each line of the log is written in text mode after its own CR LF.
  EXPECT_EQ(folder.Read("Game_ErrorLog.txt"),
            "エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました\r\r\n"
            "格納したい場合は、「右辺の左」にだけ、数値を格納して下さい\r\r\n"
            "処理地点:【マップEv 0 行 1 】\r\r\n"
            "--------------------\r\r\n");
}

}  // namespace variable_commands_run_test
