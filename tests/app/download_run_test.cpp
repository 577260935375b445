// The download command in play: the built `ostel` plays a writer-made game whose event fetches
// files from a loopback HTTP server the test runs, waiting for each, and notes the downloader's
// figures (system values 43, 44 and 48) after each. The test reads back the file that arrived,
// the figures, the requests the server saw and the error log.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"

namespace download_run_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int32_t V0 = 2000000;  // number variables
constexpr int32_t S0 = 3000000;  // text variables
constexpr int32_t kSystemValue = 9000000;
constexpr int32_t kDownloaded = 43, kExpected = 44, kState = 48;
constexpr int32_t kWaitForDownload = 1 << 1;

class DownloadRun : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

// A body of bytes 0..255 repeated, of any length.
std::string Pattern(size_t length) {
  std::string body(length, '\0');
  for (size_t i = 0; i < length; ++i) body[i] = static_cast<char>((i * 7 + 3) & 0xff);
  return body;
}

// Every file below the folder whose name holds the temporary suffix.
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().find("_tmp") != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

// Three downloads, each waited for: a file of 4,099 bytes (one byte past the first read of 4,096
// and two more) into a folder the download creates, a path the server does not have (404) and a
// port nobody listens on. The file arrives whole and the figures after it show its length and
// the finished state; the two failures end in state -1 without a report and leave no file, and
// no temporary file is left anywhere.
TEST_F(DownloadRun, AFileArrivesWholeAndAMissingFileOrARefusedConnectionFailsWithoutAReport) {
  constexpr size_t kLength = 4099;
  testsupport::HttpTestServer server;
  testsupport::ScriptedResponse pack;
  pack.body = Pattern(kLength);
  server.Script("/data/pack.bin", pack);
  testsupport::HttpTestServer closed;
  const std::string refused_url = closed.Url("/gone.txt");
  closed.Stop();

  CommandListBuilder b;
  const auto download = [&](const std::string& url, const std::string& target, int32_t first) {
    b.Command(260, {kWaitForDownload, 0, 0}, {url, target});
    b.Variable(V0 + first, kSystemValue + kState, 0, 0x8);
    b.Variable(V0 + first + 1, kSystemValue + kDownloaded, 0, 0x8);
    b.Variable(V0 + first + 2, kSystemValue + kExpected, 0, 0x8);
  };
  download(server.Url("/data/pack.bin"), "Data/net/pack.bin", 1);
  download(server.Url("/data/missing.txt"), "missing.txt", 4);
  download(refused_url, "gone.txt", 7);
  std::string text;
  for (int v = 1; v <= 9; ++v) text += (v == 1 ? "" : " ") + std::string("\\v[") + std::to_string(v) + "]";
  b.Command(122, {S0 + 1, 0}, {text});
  b.Command(122, {S0 + 1, 0x600}, {"figures.txt"});
  b.Command(175);

  testsupport::GameFolderContent content;
  content.normal_variables = 100;
  content.game_ini = "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nProxy=NO\r\n";
  ostel_program::PlaceOneEventMap(content, b.Build());
  const testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=6000");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;

  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  ASSERT_TRUE(fs::exists(folder.path() / "Data/net/pack.bin"));
  EXPECT_EQ(folder.Read("Data/net/pack.bin"), Pattern(kLength));
  EXPECT_FALSE(fs::exists(folder.path() / "missing.txt"));
  EXPECT_FALSE(fs::exists(folder.path() / "gone.txt"));
  EXPECT_TRUE(TemporaryFiles(folder.path()).empty());

  std::istringstream in(folder.Read("figures.txt"));
  std::vector<long long> figures;
  for (long long n; in >> n;) figures.push_back(n);
  ASSERT_EQ(figures.size(), 9u) << folder.Read("figures.txt");
  EXPECT_EQ(figures[0], 1);  // finished
  EXPECT_EQ(figures[1], static_cast<long long>(kLength));
  EXPECT_EQ(figures[2], static_cast<long long>(kLength));
  EXPECT_EQ(figures[3], -1);  // the 404
  EXPECT_EQ(figures[6], -1);  // the refused connection

  const std::vector<testsupport::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/data/pack.bin");
  EXPECT_EQ(requests[0].headers.at("accept"), "*/*");
  EXPECT_EQ(requests[0].headers.at("user-agent"), "VEXA RPG EDITOR");
  EXPECT_EQ(requests[1].target, "/data/missing.txt");
}

}  // namespace download_run_test
