#include "media/core/log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "media/core/char_code.h"
#include "media/core/neighbour_hooks.h"
#include "media/core/system_services.h"
#include "media/core/work_memory.h"
#include "tests/support/temp_folder.h"

namespace log_test {

using namespace ZiDiv;

const std::string kBom = "\xEF\xBB\xBF";

std::string g_folder;
int g_now = 0;

int Folder(char* buffer, size_t size) {
  if (g_folder.size() + 1 > size) return -1;
  std::copy(g_folder.c_str(), g_folder.c_str() + g_folder.size() + 1, buffer);
  return 0;
}
int Clock() { return g_now; }

// The log writes into a fresh folder with a clock the test sets.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCharCodeFormat(65001);
    g_folder = folder_.path().string();
    NeighbourHooks& hooks = GetNeighbourHooks();
    hooks.current_directory = Folder;
    hooks.millisecond_count = Clock;
    ResetLogForTest();
  }
  void TearDown() override {
    ResetLogForTest();
    GetNeighbourHooks() = NeighbourHooks{};
  }
  std::string File() const { return folder_.Read("Log.txt"); }
  bool Exists() const { return std::filesystem::exists(folder_.path() / "Log.txt"); }

  testsupport::TempFolder folder_;
};

TEST_F(LogTest, StartUpStyleLinesWithStampsIndentsAndContinuations) {
  g_now = 1000;
  ASSERT_EQ(OpenLogFile(), 0);
  EXPECT_EQ(File(), kBom);
  EXPECT_EQ(LogAddUtf16Text(u"RUruridの初期化処理開始\n"), 0);
  IncreaseLogIndent();
  g_now = 1005;
  LogAddUtf16Text(u"ＣＯＭの初期化... ");
  g_now = 1007;
  LogAddUtf16Text(u"成功\n");
  g_now = 1010;
  EXPECT_EQ(LogFormatUtf16(u"値 %d と %s", 42, u"文字"), 0);
  IncreaseLogIndent();
  g_now = 1011;
  LogAddCharText("深い\n");
  DecreaseLogIndent();
  DecreaseLogIndent();
  DecreaseLogIndent();  // one more than the increases: stays at 0
  EXPECT_EQ(GetLogIndent(), 0);
  g_now = 1234;
  LogAddWideText(u"終了\n");
  EXPECT_EQ(File(), kBom +
                        "0:RUruridの初期化処理開始\r\n"
                        "5:\tＣＯＭの初期化... 成功\r\n"
                        "10:\t値 42 と 文字\r\n"
                        "11:\t\t深い\r\n"
                        "234:終了\r\n");
}

TEST_F(LogTest, LineEnds) {
  g_now = 0;
  LogAddUtf16Text(u"a\nb");        // a finished line and an open one
  LogAddUtf16Text(u"c\n");         // continues the open line
  LogAddUtf16Text(u"x\r\ny\n");    // stops at the first CR LF: the rest goes unchanged
  LogAddUtf16Text(u"\nz\n");       // a line feed at the very start gets its CR
  LogAddUtf16Text(u"p\nq\r\nr\n"); // bare, then CR LF: the last LF stays bare
  LogAddUtf16Text(u"s\n");
  EXPECT_EQ(File(), kBom +
                        "0:a\r\nbc\r\n"
                        "0:x\r\ny\n"
                        "0:\r\nz\r\n"
                        "0:p\r\nq\r\nr\n"
                        "0:s\r\n");
}

TEST_F(LogTest, EmptyWritesKeepTheLineAsItWas) {
  g_now = 3;
  LogAddUtf16Text(u"abc");
  LogAddUtf16Text(u"");
  LogAddUtf16Text(u"d\n");
  // Without an open line an empty write still starts one with its stamp.
  LogAddUtf16Text(u"");
  LogAddUtf16Text(u"e\n");
  EXPECT_EQ(File(), kBom + "0:abcd\r\n0:e\r\n");
}

TEST_F(LogTest, OffLogStillRecordsErrorsAndWritesNothing) {
  SetLogFileEnabled(0);
  EXPECT_EQ(WriteLogText(0x1010003, u"ウィンドウの作成に失敗しました\n"), -1);
  EXPECT_EQ(GetLastErrorCode(), 0x1010003);
  EXPECT_EQ(std::u16string(GetLastErrorText()), u"ウィンドウの作成に失敗しました\n");
  EXPECT_EQ(WriteLogText(0, u"x\n"), 0);
  EXPECT_EQ(OpenLogFile(), 0);
  EXPECT_FALSE(Exists());
  SetLogFileEnabled(1);
  EXPECT_EQ(WriteLogText(0, u"on\n"), 0);
  EXPECT_EQ(File(), kBom + "0:on\r\n");
}

TEST_F(LogTest, ErrorCodesAndFormattedAdders) {
  g_now = 0;
  EXPECT_EQ(LogFormatUtf16WithCode(0x1010004, u"スレッド %d 失敗", 3), -1);
  EXPECT_EQ(GetLastErrorCode(), 0x1010004);
  EXPECT_EQ(std::u16string(GetLastErrorText()), u"スレッド 3 失敗\n");
  EXPECT_EQ(LogAddUtf16TextWithCode(7, u"seven\n"), -1);
  EXPECT_EQ(LogErrorText("narrow\n"), -1);
  EXPECT_EQ(LogFormatShiftJis("\x83\x8D\x83\x4F %d", 932), 0);  // "ログ %d" in Shift-JIS
  EXPECT_EQ(LogAddShiftJisText("\x83\x8D\x83\x4F\n"), 0);
  EXPECT_EQ(LogFormatWide(u"%s=%S", u"w", "n"), 0);
  EXPECT_EQ(File(), kBom +
                        "0:スレッド 3 失敗\r\n"
                        "0:seven\r\n"
                        "0:narrow\r\n"
                        "0:ログ 932\r\n"
                        "0:ログ\r\n"
                        "0:w=n\r\n");
}

// The Shift-JIS adder takes its text and character arguments in Shift-JIS, as its format text,
// whatever the current narrow format is.
TEST_F(LogTest, TheShiftJisAdderTakesShiftJisTextArguments) {
  g_now = 0;
  SetCharCodeFormat(65001);
  EXPECT_EQ(LogFormatShiftJis("[%s]", "\x83\x8D\x83\x4F"), 0);  // "ログ" in Shift-JIS
  EXPECT_EQ(LogFormatShiftJis("<%c>", 0x41), 0);
  EXPECT_EQ(LogFormatShiftJis("(%S)", u"ログ"), 0);  // %S: the wide format
  EXPECT_EQ(File(), kBom + "0:[ログ]\r\n0:<A>\r\n0:(ログ)\r\n");
}

TEST_F(LogTest, ReopeningAfterACloseAppends) {
  g_now = 100;
  LogAddUtf16Text(u"first run\n");
  EXPECT_EQ(CloseLogFile(), 0);
  g_now = 500;
  LogAddUtf16Text(u"second run\n");  // opens again, with a new start time
  g_now = 520;
  LogAddUtf16Text(u"more\n");
  EXPECT_EQ(File(), kBom + "0:first run\r\n0:second run\r\n20:more\r\n");

  // A file removed from outside is created again, with its mark, when the log opens again...
  CloseLogFile();
  std::filesystem::remove(folder_.path() / "Log.txt");
  LogAddUtf16Text(u"third\n");
  EXPECT_EQ(File(), kBom + "0:third\r\n");
  // ...and while it is open, losing only the lines written while it was gone.
  std::filesystem::remove(folder_.path() / "Log.txt");
  LogAddUtf16Text(u"fourth\n");
  EXPECT_EQ(File(), kBom + "0:fourth\r\n");
}

TEST_F(LogTest, StampsSurviveTheClockWrapping) {
  g_now = 0x7FFFFFF0;
  OpenLogFile();
  g_now = 0x10;
  LogAddUtf16Text(u"after the wrap\n");
  EXPECT_EQ(File(), kBom + "32:after the wrap\r\n");
}

TEST_F(LogTest, LongLinesTakeWorkMemory) {
  g_now = 0;
  const std::u16string long_text = std::u16string(3000, u'x') + u"\n";
  EXPECT_EQ(LogAddUtf16Text(long_text.c_str()), 0);
  EXPECT_EQ(File(), kBom + "0:" + std::string(3000, 'x') + "\r\n");
  SetWorkMemoryFailureForTest(true);
  EXPECT_EQ(WriteLogText(0, long_text.c_str()), -1);
  EXPECT_EQ(LogAddCharText(std::string(3000, 'y').c_str()), -1);
  SetWorkMemoryFailureForTest(false);
  EXPECT_EQ(File(), kBom + "0:" + std::string(3000, 'x') + "\r\n");
}

TEST_F(LogTest, ThreadsWriteWholeLines) {
  g_now = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) LogFormatUtf16(u"thread %d line %d", t, i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string file = File();
  size_t lines = 0;
  size_t start = kBom.size();
  while (start < file.size()) {
    const size_t end = file.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = file.substr(start, end - start);
    EXPECT_EQ(line.rfind("0:thread ", 0), 0u) << line;
    ++lines;
    start = end + 2;
  }
  EXPECT_EQ(lines, 200u);
}

TEST_F(LogTest, OnScreenLogNeedsADrawableWindow) {
  EXPECT_EQ(InitOnScreenLog(), -1);
  GetNeighbourHooks().can_draw_on_screen_log = [] { return 1; };
  EXPECT_EQ(InitOnScreenLog(), 0);
  EXPECT_EQ(GetOnScreenLogDrawFlag(), 0);
  EXPECT_EQ(DrawOnScreenLog(), 0);
  EXPECT_EQ(TerminateOnScreenLog(), 0);
}

// Every line written to the file also goes to the debugger output: a process with a debugger
// attached (here the test, made the tracer of a child) shows it on its console; without one
// nothing is shown.
TEST_F(LogTest, LinesAlsoGoToTheDebuggerOutputWhileADebuggerIsAttached) {
  g_now = 7;
  ASSERT_EQ(OpenLogFile(), 0);  // the children append to the file the test made
  auto run_child = [](bool traced) {
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
      if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
      dup2(pipe_ends[1], STDERR_FILENO);
      close(pipe_ends[0]);
      LogAddUtf16Text(u"to the debugger\n");
      LogFormatUtf16(u"count %d", 3);
      _exit(0);
    }
    close(pipe_ends[1]);
    std::string seen;
    char buffer[256];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, size_t(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return seen;
  };
  EXPECT_EQ(run_child(true), "0:to the debugger\r\n0:count 3\r\n");
  EXPECT_EQ(run_child(false), "");
  // Both children wrote the file as well.
  EXPECT_EQ(File(), kBom + "0:to the debugger\r\n0:count 3\r\n0:to the debugger\r\n0:count 3\r\n");
}

}  // namespace log_test
