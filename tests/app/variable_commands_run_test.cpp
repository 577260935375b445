// The variable and text commands in play: the built `ostel` plays writer-made games whose events
// note what the commands gave in files of the game folder, which the test reads back with
// "Game_ErrorLog.txt".
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace variable_commands_run_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int32_t V0 = 2000000;  // number variables
constexpr int32_t S0 = 3000000;  // text variables

// Writes the listed number variables, separated by spaces, to a file of the game folder.
void WriteNumbers(CommandListBuilder& b, const std::vector<int>& variables, const std::string& file) {
  std::string text;
  for (int v : variables) text += (text.empty() ? "" : " ") + std::string("\\v[") + std::to_string(v) + "]";
  b.Command(122, {S0 + 9, 0}, {text});
  b.Command(122, {S0 + 9, 0x600}, {file});
}

std::vector<long long> ReadNumbers(const testsupport::TempFolder& folder, const std::string& file) {
  std::istringstream in(folder.Read(file));
  std::vector<long long> numbers;
  for (long long n; in >> n;) numbers.push_back(n);
  return numbers;
}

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

// A parallel common event, which runs in its prepared forms, notes: a division by a zero sum
// (the target keeps 7); the angle of (1000, -1), operand 2 as y (3599); the steps that a run of
// five comments costs between two reads of the frame's step count (the first read's own and
// the run's: 2); the passes of an outer counted loop of 2 whose inner loop of 1 ends in a
// continue (2); the quotient of 9 by a zero variable, which is the dividend (9); and a text
// variable given a number variable (nothing: the file is empty).
TEST_F(VariableCommandsRun, PreparedCommonEventCommandsGiveTheirNumbersInPlay) {
  constexpr int32_t kStepCount = 9000108;
  CommandListBuilder c;
  c.Set(V0 + 1, 7);
  c.Variable(V0 + 1, V0 + 2, V0 + 3, 0x400);  // V1 /= V2 + V3, both 0
  c.Variable(V0 + 4, 1000, -1, 0x900);        // V4 = the angle of (1000, -1)
  c.Variable(V0 + 5, kStepCount, 0, 0x8);
  for (int i = 0; i < 5; ++i) c.Command(103, {}, {"note"});
  c.Variable(V0 + 6, kStepCount, 0, 0x8);
  c.Variable(V0 + 7, V0 + 6, V0 + 5, 0x1000);  // V7 = V6 - V5
  c.Loop(2).Variable(V0 + 8, 1, 0, 0x10C).Loop(1).Command(176).EndLoop().EndLoop();
  c.Set(V0 + 10, 9);
  c.Variable(V0 + 9, V0 + 10, V0 + 11, 0x3000);  // V9 = V10 / V11, V11 being 0
  c.Command(122, {S0 + 2, 0}, {"old"});
  c.Variable(S0 + 2, 0, V0 + 1, 0);
  WriteNumbers(c, {1, 4, 7, 8, 9}, "numbers.txt");
  c.Command(122, {S0 + 2, 0x600}, {"text.txt"});
  c.Command(175);
  testsupport::GameFolderContent content = OneEventGame(CommandListBuilder());
  content.common_events = 1;
  content.common_event_triggers = {0x23};  // parallel, always
  content.common_event_conditions = {{V0 + 99, 0}};
  content.common_event_commands = {c.Build()};
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=120");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  EXPECT_EQ(ReadNumbers(folder, "numbers.txt"), (std::vector<long long>{7, 3599, 2, 2, 9})) << folder.Read("numbers.txt");
  ASSERT_TRUE(fs::exists(folder.path() / "text.txt"));
  EXPECT_EQ(folder.Read("text.txt"), "");
}

}  // namespace variable_commands_run_test
