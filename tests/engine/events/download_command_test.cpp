#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/system_values.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/downloader.h"
#include "engine/shell/game_ini.h"
#include "tests/engine/events/command_fixture.h"
#include "tests/support/downloader_polling.h"
#include "tests/support/http_test_server.h"

namespace download_command_test {

using events_test_support::CommandTest;
using testsupport::CommandListBuilder;
using testsupport::ScriptedResponse;

class DownloadCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    GameFolder();
    engine::GetGameIniSettings().proxy = "NO";
    ScriptedResponse answer;
    answer.body = "payload";
    server.Script("/get.txt", answer);
    server.Script("/q.cgi", answer);
  }
  void TearDown() override {
    engine::GetDownloader().Abort();
    CommandTest::TearDown();
  }

  // Polls the downloader as the frame step does until it is idle (at most ten seconds).
  static void PollToEnd() {
    engine::Downloader& downloader = engine::GetDownloader();
    testsupport::PollDownloaderUntilIdle(downloader);
    ASSERT_FALSE(downloader.Busy());
  }

  static std::string S(int32_t id) { return engine::GetVariableStore().GetString(id); }

  testsupport::HttpTestServer server;
};

TEST_F(DownloadCommandTest, TheEventWaitsUntilTheDownloadEnds) {
  auto main = engine::EventInterpreter::Make(true);
  CommandListBuilder list;
  list.Command(260, {2, 3000001, 0}, {server.Url("/get.txt"), "Data/"}).Set(2000000, 7);
  main->StartOwnCopy(Read(list.Build()), -1, -1);
  Frames(*main, 3);
  EXPECT_EQ(main->downloadWait, 1);
  EXPECT_EQ(V(0), 0);
  PollToEnd();
  EXPECT_EQ(main->downloadWait, 0);
  Frames(*main, 1);
  EXPECT_EQ(V(0), 7);
  EXPECT_EQ(S(3000001), "payload");
  EXPECT_EQ(folder.Read("Data/get.txt"), "payload");
  EXPECT_TRUE(reports.empty());
}

TEST_F(DownloadCommandTest, WithoutTheWaitBitTheEventGoesOn) {
  auto main = engine::EventInterpreter::Make(true);
  CommandListBuilder list;
  // Bit 0 of option word A has no effect: only bit 1 makes the event wait.
  list.Command(260, {1 | 4 | 8, 0, 0}, {server.Url("/get.txt"), ""}).Set(2000000, 7);
  main->StartOwnCopy(Read(list.Build()), -1, -1);
  Frames(*main, 1);
  EXPECT_EQ(main->downloadWait, 0);
  EXPECT_EQ(V(0), 7);
  PollToEnd();
  EXPECT_EQ(folder.Read("get.txt"), "payload");
}

TEST_F(DownloadCommandTest, QueryAndFormDataAreFormEncoded) {
  auto main = engine::EventInterpreter::Make(true);
  CommandListBuilder list;
  // Query encoded (bit 2), form data sent (bit 4) and encoded (bit 6).
  list.Command(260, {0, 0, (1 << 2) | (1 << 4) | (1 << 6)}, {server.Url("/q.cgi?a=1 2"), "", "b=3 4&c=x/y"});
  main->StartOwnCopy(Read(list.Build()), -1, -1);
  Frames(*main, 1);
  PollToEnd();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/q.cgi?a=1+2");
  EXPECT_EQ(requests[0].body, "b=3+4&c=x%2Fy");
}

// In a game whose texts are UTF-8, the URL (bit 1) and the form data (bit 5) stay UTF-8 when
// asked; otherwise, and always in a game of a code page, they go out in the game's code page
// (932 here: "漢" is 8A BF).
TEST_F(DownloadCommandTest, TheKeepBitsSendTheUrlAndTheFormInUtf8AndTheOthersInTheCodePage) {
  const int32_t saved_utf8 = engine::GetBasicData().utf8;
  const auto saved_cursor_utf8 = engine::DataCursor().utf8;
  engine::GetBasicData().utf8 = 1;
  engine::DataCursor().utf8 = 1;  // the command's texts are read as UTF-8
  const struct {
    int32_t game_utf8, keep;
    const char* target;
    const char* body;
  } cases[] = {
      {1, 0, "/q.cgi?a=%8A%BF", "b=%8A%BF"},
      {1, 1 << 1, "/q.cgi?a=%E6%BC%A2", "b=%8A%BF"},
      {1, 1 << 5, "/q.cgi?a=%8A%BF", "b=%E6%BC%A2"},
      {0, (1 << 1) | (1 << 5), "/q.cgi?a=%8A%BF", "b=%8A%BF"},  // a game in its code page keeps nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "game UTF-8 " << c.game_utf8 << ", keep " << c.keep);
    engine::GetBasicData().utf8 = c.game_utf8;
    auto main = engine::EventInterpreter::Make(true);
    CommandListBuilder list;
    list.Command(260, {0, 0, c.keep | (1 << 2) | (1 << 4) | (1 << 6)}, {server.Url("/q.cgi?a=漢"), "", "b=漢"});
    main->StartOwnCopy(Read(list.Build()), -1, -1);
    Frames(*main, 1);
    PollToEnd();
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, c.target);
    EXPECT_EQ(requests.back().body, c.body);
  }
  engine::GetBasicData().utf8 = saved_utf8;
  engine::DataCursor().utf8 = saved_cursor_utf8;
}

// Bit 8 of option word B keeps the downloaded text in UTF-8 in a game of UTF-8 texts: the result
// variable gets the bytes as received. Without it, and always in a game of a code page, the text
// is taken as the code page's (932: 8A BF is "漢") and stored in UTF-8. The file and its name are
// the same either way: the bytes as received, under the target as written.
TEST_F(DownloadCommandTest, TheKeepTargetBitLeavesTheResultTextAsReceivedOnlyInAUtf8Game) {
  const int32_t saved_utf8 = engine::GetBasicData().utf8;
  const auto saved_cursor_utf8 = engine::DataCursor().utf8;
  engine::DataCursor().utf8 = 1;  // the command's texts are read as UTF-8
  const std::string received = "\x8A\xBF";
  ScriptedResponse answer;
  answer.body = received;
  server.Script("/kanji.txt", answer);
  const struct {
    int32_t game_utf8, option_b;
    std::string text;
  } cases[] = {
      {1, 0, "漢"},
      {1, 1 << 8, received},
      {1, (1 << 8) | (1 << 1) | (1 << 5), received},
      {0, 1 << 8, "漢"},  // a game of a code page keeps nothing
      {0, 0, "漢"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "game UTF-8 " << c.game_utf8 << ", option B " << c.option_b);
    engine::GetBasicData().utf8 = c.game_utf8;
    engine::GetVariableStore().SetString(3000001, nullptr, "");
    std::filesystem::remove(folder.path() / "受信" / "漢.txt");
    auto main = engine::EventInterpreter::Make(true);
    CommandListBuilder list;
    list.Command(260, {0, 3000001, c.option_b}, {server.Url("/kanji.txt"), "受信/漢.txt"});
    main->StartOwnCopy(Read(list.Build()), -1, -1);
    Frames(*main, 1);
    PollToEnd();
    EXPECT_EQ(S(3000001), c.text);
    EXPECT_EQ(folder.Read("受信/漢.txt"), received);
    EXPECT_TRUE(reports.empty());
  }
  engine::GetBasicData().utf8 = saved_utf8;
  engine::DataCursor().utf8 = saved_cursor_utf8;
}

TEST_F(DownloadCommandTest, ASecondDownloadWhileOneRunsIsReportedAndLeavesItAlone) {
  ScriptedResponse slow = ScriptedResponse::Trickle(std::string(60, 's'), 10, 20);
  server.Script("/slow.bin", slow);
  std::vector<std::string> told;  // message|detail|location
  data.report_error = [&told](const std::string& message, const std::string& detail, const std::string& location) {
    told.push_back(message + "|" + detail + "|" + location);
  };
  data.error_location = [] { return std::string("line 1 here"); };
  auto main = engine::EventInterpreter::Make(true);
  CommandListBuilder list;
  list.Command(260, {0, 0, 0}, {server.Url("/slow.bin"), ""});
  main->StartOwnCopy(Read(list.Build()), -1, -1);
  Frames(*main, 1);
  // The report names the URL as the command writes it, not as its codes expand.
  text.prefix = "x";
  auto second = engine::EventInterpreter::Make(true);
  CommandListBuilder again;
  again.Command(260, {0, 0, 0}, {server.Url("/get.txt"), ""});
  second->StartOwnCopy(Read(again.Build()), -1, -1);
  Frames(*second, 1);
  text.prefix.clear();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], MessageCatalog::TextUtf8("前のインターネット接続が未終了です、以下のURLに接続できませんでした") +
                         std::string("|") + server.Url("/get.txt") + "|line 1 here");
  PollToEnd();
  EXPECT_EQ(folder.Read("slow.bin"), slow.body);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "get.txt"));
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(DownloadCommandTest, RefusedTargetsAndTheNoDownloadIdStartNothing) {
  std::vector<std::string> details;
  data.report_error = [&details](const std::string& message, const std::string& detail, const std::string&) {
    EXPECT_EQ(message, MessageCatalog::TextUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"));
    details.push_back(detail);
  };
  auto main = engine::EventInterpreter::Make(true);
  CommandListBuilder list;
  list.Command(260, {0, 0, 0}, {server.Url("/get.txt"), "../out.txt"})
      .Command(260, {0, 0, 0}, {server.Url("/get.txt"), "C:/out.txt"})
      .Command(260, {0, -4, 0}, {server.Url("/get.txt"), ""});
  main->StartOwnCopy(Read(list.Build()), -1, -1);
  Frames(*main, 1);
  EXPECT_EQ(details, (std::vector<std::string>{"../out.txt", "C:/out.txt"}));
  EXPECT_FALSE(engine::GetDownloader().Busy());
  EXPECT_TRUE(server.Requests().empty());
}

// The target and the form data are turned back into their typed form after expansion: the
// backslash that reading the command stored in its escaped form is a backslash again, which in a
// target separates folders.
TEST_F(DownloadCommandTest, TargetAndFormDataTakeTheirTypedForm) {
  const std::string escaped_backslash("\x01\x02\x01", 3);
  std::filesystem::create_directories(folder.path() / "Data");
  auto main = engine::EventInterpreter::Make(true);
  CommandListBuilder list;
  list.Command(260, {0, 0, (1 << 4) | (1 << 6)},
               {server.Url("/q.cgi"), "Data" + escaped_backslash + "got.txt", "b=" + escaped_backslash});
  main->StartOwnCopy(Read(list.Build()), -1, -1);
  Frames(*main, 1);
  PollToEnd();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "b=%5C");
  EXPECT_EQ(folder.Read("Data/got.txt"), "payload");
}

// Form data needs the third string: with bit 4 of option word B and only two strings the
// request goes out without a body.
TEST_F(DownloadCommandTest, FormDataNeedsAThirdString) {
  auto main = engine::EventInterpreter::Make(true);
  CommandListBuilder list;
  list.Command(260, {0, 0, (1 << 4) | (1 << 6)}, {server.Url("/q.cgi"), ""});
  main->StartOwnCopy(Read(list.Build()), -1, -1);
  Frames(*main, 1);
  PollToEnd();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(folder.Read("q.cgi"), "payload");
}

// A result id among this common event's own self variables (1,600,000 + slot) names the running
// common event's cell: the text arrives in common event 2's slot 5, not in another's.
TEST_F(DownloadCommandTest, AResultInTheRunningCommonEventsOwnSlotReachesThatCommonEvent) {
  auto common = engine::EventInterpreter::Make(false);
  CommandListBuilder list;
  list.Command(260, {0, 1600005, 0}, {server.Url("/get.txt"), ""});
  common->StartOwnCopy(Read(list.Build()), -1, 2);
  Frames(*common, 1);
  PollToEnd();
  EXPECT_EQ(S(15000205), "payload");
  EXPECT_EQ(S(15000005), "");
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

TEST_F(DownloadCommandTest, ADownloadOutlivingItsInterpreterWritesNothingFreed) {
  ScriptedResponse slow = ScriptedResponse::Trickle("late", 1, 20);
  server.Script("/late.txt", slow);
  {
    auto parallel = engine::EventInterpreter::Make(false);
    CommandListBuilder list;
    list.Command(260, {2, 3000002, 0}, {server.Url("/late.txt"), ""});
    parallel->StartOwnCopy(Read(list.Build()), -1, -1);
    Frames(*parallel, 1);
    EXPECT_EQ(parallel->downloadWait, 1);
  }
  PollToEnd();
  EXPECT_EQ(S(3000002), "late");
  EXPECT_EQ(folder.Read("late.txt"), "late");
}

// Storing -1 into system value 48 (the download state) aborts the running download: the waiting
// event goes on, no file and no text arrive, and the state reads -1 (failed) after the frame's poll.
// Other values leave the download running.
TEST_F(DownloadCommandTest, StoringMinusOneIntoTheDownloadStateAbortsTheDownload) {
  ScriptedResponse stalled;
  stalled.body = std::string(4096, 'b');
  stalled.stall_after = 100;
  stalled.stall_ms = 8000;
  server.Script("/big.bin", stalled);
  auto main = engine::EventInterpreter::Make(true);
  CommandListBuilder list;
  list.Command(260, {2, 3000001, 0}, {server.Url("/big.bin"), "Data/"}).Set(2000000, 7);
  main->StartOwnCopy(Read(list.Build()), -1, -1);
  Frames(*main, 1);
  engine::Downloader& downloader = engine::GetDownloader();
  ASSERT_TRUE(downloader.Busy());
  EXPECT_EQ(main->downloadWait, 1);
  for (const int32_t ignored : {0, 1, -2}) engine::GetVariableStore().SetNumber(9000048, ignored);
  EXPECT_TRUE(downloader.Busy());
  engine::GetVariableStore().SetNumber(9000048, -1);
  EXPECT_FALSE(downloader.Busy());
  EXPECT_EQ(main->downloadWait, 0);
  downloader.Poll();
  engine::GetSystemValueSources().download = downloader.Published();  // as the frame's poll does
  EXPECT_EQ(engine::GetVariableStore().GetNumber(9000048), -1);
  Frames(*main, 1);
  EXPECT_EQ(V(0), 7);
  EXPECT_EQ(S(3000001), "");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Data/big.bin"));
}

}  // namespace download_command_test
