/*
 * Runs the downloader against a local HTTP server with scripted answers and checks what it leaves
 * behind: the published figures, the files in a temporary game folder, the text handed to a
 * variable and the error reports. A test scripts a path, calls Start, and polls until Busy turns
 * false, because a worker does the transfer while Poll finishes the result on the calling thread.
 * The fixture's callbacks catch reports and variable writes in members that the tests compare and
 * clear between runs. Language, executable folder, test-play flag and proxy setting are shared by
 * the whole process, so the fixture sets them anew for each of its tests.
 */
#include "engine/shell/downloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
#include "engine/events/event_interpreter.h"
#include "engine/messages/message_catalog.h"
#include "engine/messages/system_language.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "tests/support/downloader_polling.h"
#include "tests/support/http_test_server.h"
#include "tests/support/service_fakes.h"
#include "tests/support/temp_folder.h"

namespace downloader_test {

namespace fs = std::filesystem;
using testsupport::ScriptedResponse;

// Fixture holding the server, the game folder, the fakes and one downloader. Start's return value
// and the download's outcome are separate things here: the outcome is read from Published()[5],
// which is 0 while running, 1 when done and -1 when failed.
class DownloaderTest : public ::testing::Test {
 protected:
  // A download leaves the game folder as the working folder: the test's own is put back.
  ~DownloaderTest() override {
    // The abort belongs in the body: members are destroyed after it, so the server, the folder and
    // the strings the callbacks write to still exist while the worker is stopped.
    downloader.Abort();
    // The working folder has to move out before the temporary folder's own destructor runs, which
    // happens after this body.
    fs::current_path(previous_folder);
    engine::SetExecutableFolder("");
  }
  DownloaderTest() {
    SetSystemLanguage(kSystemLanguageJapanese);
    engine::SetExecutableFolder(folder.path().string());
    // With test play on, a target outside the game folder is reported; with 0 the same refusal
    // stays silent.
    engine::GetShellGlobals().test_play = 1;
    // "NO" sends requests straight to the test server, whatever proxy the machine has set.
    engine::GetGameIniSettings().proxy = "NO";
    // Joins message and detail with "|", so a test can compare both in one string. The location is
    // dropped here; the test that needs it installs its own callback.
    data.report_error = [this](const std::string& message, const std::string& detail,
                                                    const std::string&) { reports.push_back(message + "|" + detail); };
    // One second without data ends a transfer. The stalling answers below pause for 8000 ms, so
    // this limit is reached long before they resume.
    downloader.transport_settings.stall_seconds = 1;
    downloader.transport_settings.connect_timeout_seconds = 5;
    // Tests reset written_id to 0 and take a 0 afterwards as proof that no variable was written.
    neighbours.write_downloaded_text = [this](int32_t id, const std::string& text) {
      written_id = id;
      written = text;
    };
    neighbours.set_download_wait = [](engine::EventInterpreter& interpreter, int32_t value) {
      interpreter.downloadWait = value;
    };
  }

  // Polls as the frame step does until the download has ended (at most ten seconds).
  void PollToEnd() {
    testsupport::PollDownloaderUntilIdle(downloader);
    // A fatal assertion returns from this helper alone. The calling test carries on, so a download
    // that never ends also shows up in its later checks.
    ASSERT_FALSE(downloader.Busy());
  }

  // Returns what Start returned, not whether the download succeeded: a 404 still gives true.
  // Callers must look at Published()[5] for the outcome.
  bool Fetch(const std::string& url, const std::string& target, bool text_only = false, int32_t variable = 0,
             bool convert = false) {
    // The empty reference means no interpreter waits for this download, and the false with the
    // empty string means no form is posted, so this sends a GET.
    const bool started = downloader.Start(url, target, text_only, variable, {}, false, "", convert);
    PollToEnd();
    return started;
  }

  // Files left in the game folder whose names end a temporary name.
  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
      // Matches "_tmp" anywhere in the name and does not skip folders, so "n.bin_tmp" and
      // "n.bin_tmp99" both count.
      if (entry.path().filename().string().find("_tmp") != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
  }

  // Initialised before the constructor body runs, so it holds the working folder from before the
  // test.
  fs::path previous_folder = fs::current_path();
  testsupport::TempFolder folder;
  testsupport::HttpTestServer server;
  testsupport::ScriptedDataServices data;
  testsupport::ScriptedShellNeighbours neighbours;
  // Declared after the server, the folder and the fakes, so it is destroyed before them. The
  // report and text members below it go even earlier, which is why the destructor's body does the
  // abort.
  engine::Downloader downloader;
  std::vector<std::string> reports;
  int32_t written_id = 0;
  std::string written;
};

TEST(DownloadFileName, UrlsNameTheirLastPartOrNothingUnsafe) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"http://h/a/pic.png", "pic.png"},
      {"http://h/a/", "index.htm"},
      {"http://h/cgi/run.cgi?x=1/2", "run.cgi"},
      {"http://h", "h"},
      {"nothing", ""},
      {"/leading", ""},
      {"http://h/a\\b", ""},
      {"http://h/c:d", ""},
      {"http://h/..", ""},
      {"http://h/a..b", ""},
      {"http://h/.", ""},
      {"http://h/a\x01", ""},
      {"http://h/a\tb", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::DownloadFileName(c.url), c.name) << c.url;
  // The length limit from both sides: 255 characters pass whole, while 256 are refused rather than
  // shortened.
  EXPECT_EQ(engine::DownloadFileName("http://h/" + std::string(255, 'n')), std::string(255, 'n'));
  EXPECT_EQ(engine::DownloadFileName("http://h/" + std::string(256, 'n')), "");
}

TEST(ContentLength, ParsedInSixtyFourBitsAndRefusedWhenNotAPlainSize) {
  // The result type has 64 bits, yet 2147483647 is the largest size accepted and anything above
  // gives -1. 4294967301 is 2^32 + 5, so a parser that cut it to 32 bits would wrongly answer 5.
  // Signs, blanks and trailing letters are refused as well.
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {{"0", 0},          {"12345", 12345},   {"2147483647", 2147483647}, {"2147483648", -1},
               {"-5", -1},        {"", -1},           {"12a", -1},                {"99999999999999999999999", -1},
               {" 5", -1},        {"4294967301", -1}};
  for (const auto& c : cases) EXPECT_EQ(engine::ParseContentLength(c.text), c.value) << c.text;
}

// Each server answer and where it must end up.
TEST_F(DownloaderTest, ScriptedAnswersEndAsTheyShould) {
  // One Japanese character as two Shift-JIS bytes. The converting case expects the same character
  // as the three UTF-8 bytes e3 81 82.
  const std::string sjis_a = "\x82\xa0";
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::string request;  // path and query asked for
    std::string target;
    bool text_only;
    int32_t variable;
    bool convert;
    int32_t state;           // published state at the end
    const char* file;        // file expected below the game folder, or null
    std::string content;     // its content, or the variable's
    int32_t status;          // the scene record's download value
    bool reported;
  };
  ScriptedResponse plain;
  plain.body = "0123456789";
  ScriptedResponse no_length = plain;
  no_length.announce_length = false;
  // This length, the garbled one and the huge one cannot be used, and the cases expect them to be
  // treated like a missing length: the ten bytes are kept and the state is 1.
  ScriptedResponse negative = plain;
  negative.content_length = "-3";
  ScriptedResponse garbled = plain;
  garbled.content_length = "1x0";
  ScriptedResponse huge = plain;
  huge.content_length = "99999999999";
  // Four bytes are announced and ten sent. A usable length is binding, so this fails and is
  // reported, as does the answer below that announces twenty and sends ten.
  ScriptedResponse overlong = plain;
  overlong.content_length = "4";
  ScriptedResponse shorter = plain;
  shorter.content_length = "20";
  ScriptedResponse missing;
  missing.status = 404;
  missing.body = "gone";
  ScriptedResponse text;
  // The explicit count of 5 keeps the leading zero byte, which a plain C string would end at. The
  // body is 7 bytes long, and the variable is expected to get just the 2 before the zero.
  text.body = sjis_a + std::string("\0tail", 5);
  // A redirect that leaves HTTP is not followed. The scene record then holds -1 instead of the
  // 302, and nothing is reported.
  ScriptedResponse other_scheme;
  other_scheme.status = 302;
  other_scheme.location = "ftp://127.0.0.1/x.bin";
  // The saved file is named after the URL that was asked for, so this ends as "moved.bin" although
  // the body comes from "/plain.bin".
  ScriptedResponse to_plain;
  to_plain.status = 301;
  to_plain.location = "/plain.bin";
  // The last two columns are independent of the state: a body of the wrong length fails with
  // status 200 and a report, while a 404 fails with its status and no report.
  const std::vector<Case> cases = {
      {"file into a folder", plain, "/plain.bin", "Data/", false, 0, false, 1, "Data/plain.bin", "0123456789", 200, false},
      {"file under its own name", plain, "/plain.bin", "Data/other.dat", false, 0, false, 1, "Data/other.dat", "0123456789", 200, false},
      {"backslash folders", plain, "/plain.bin", "Data\\sub\\", false, 0, false, 1, "Data/sub/plain.bin", "0123456789", 200, false},
      {"doubled slashes", plain, "/plain.bin", "Data//x.dat", false, 0, false, 1, "Data/x.dat", "0123456789", 200, false},
      {"a folder URL", plain, "/site/", "", false, 0, false, 1, "index.htm", "0123456789", 200, false},
      {"no length", no_length, "/plain.bin", "", false, 0, false, 1, "plain.bin", "0123456789", 200, false},
      {"negative length", negative, "/plain.bin", "", false, 0, false, 1, "plain.bin", "0123456789", 200, false},
      {"garbled length", garbled, "/plain.bin", "", false, 0, false, 1, "plain.bin", "0123456789", 200, false},
      {"huge length", huge, "/plain.bin", "", false, 0, false, 1, "plain.bin", "0123456789", 200, false},
      {"longer than announced", overlong, "/plain.bin", "", false, 0, false, -1, nullptr, "", 200, true},
      {"shorter than announced", shorter, "/plain.bin", "", false, 0, false, -1, nullptr, "", 200, true},
      {"404", missing, "/plain.bin", "", false, 0, false, -1, nullptr, "", 404, false},
      {"text only", text, "/t.txt", "", true, 3000001, false, 1, nullptr, sjis_a, 200, false},
      {"text converted", text, "/t.txt", "", true, 3000001, true, 1, nullptr, "\xe3\x81\x82", 200, false},
      {"redirect to ftp", other_scheme, "/plain.bin", "", false, 0, false, -1, nullptr, "", -1, false},
      {"redirect to http", to_plain, "/moved.bin", "", false, 0, false, 1, "moved.bin", "0123456789", 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer is scripted for the whole set of paths, so a case finds its own answer whichever
    // path it asks for.
    for (const char* path : {"/plain.bin", "/site/", "/t.txt", "/moved.bin"}) server.Script(path, c.response);
    // Without this, "/plain.bin" would itself answer with the redirect to "/plain.bin" and the
    // request would never reach a body.
    if (std::string(c.name) == "redirect to http") server.Script("/plain.bin", plain);
    reports.clear();
    written.clear();
    written_id = 0;
    // Empties the game folder, so a file from the previous case cannot satisfy or spoil the checks
    // of this one.
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove_all(entry.path());
    EXPECT_TRUE(Fetch(server.Url(c.request), c.target, c.text_only, c.variable, c.convert));
    EXPECT_EQ(downloader.Published()[5], c.state);
    EXPECT_EQ(engine::GetSceneState().download_value, c.status);
    if (c.file != nullptr) {
      EXPECT_EQ(folder.Read(c.file), c.content);
    }
    if (c.variable > 0 && c.state == 1) {
      EXPECT_EQ(written_id, c.variable);
      EXPECT_EQ(written, c.content);
    } else {
      EXPECT_EQ(written_id, 0);
    }
    // Folders are let through because a request creates the ones its target names; a regular file
    // here would mean that a failed or text-only download had left something.
    if (c.text_only || c.state == -1) {
      for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
      }
    }
    EXPECT_EQ(reports.empty(), !c.reported);
    EXPECT_TRUE(TemporaryFiles().empty());
  }
}

// A body cut short is reported in the player's language with the file's name: in English, the
// catalogue's English text, so a report written past the catalogue in its Japanese form shows.
TEST_F(DownloaderTest, ABodyCutShortIsReportedInThePlayersLanguage) {
  ScriptedResponse shorter;
  shorter.body = "0123456789";
  shorter.content_length = "20";
  server.Script("/plain.bin", shorter);
  SetSystemLanguage(kSystemLanguageEnglish);
  EXPECT_TRUE(Fetch(server.Url("/plain.bin"), ""));
  // Set back before the assertion below, which leaves the test at once when it fails.
  SetSystemLanguage(kSystemLanguageJapanese);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('|')), "Download of file plain.bin was interrupted");
}

// A transport that cannot be made at all (the network library would not open): the download ends
// failed, reported with the file name and the URL, and leaves no temporary file.
class NoTransports final : public engine::TransportMaker {
 public:
  // Returning null stands for a network that could not be opened, so the downloader has to cope
  // with having no transport at all.
  std::unique_ptr<platform::inet::Transport> Make(const platform::inet::Settings&) override { return nullptr; }
};

TEST_F(DownloaderTest, ANetworkThatCannotBeOpenedIsReportedWithTheUrl) {
  NoTransports none;
  // A separate downloader with its own maker; the fixture's one stays idle. The maker is declared
  // first and so outlives it.
  engine::Downloader without(none);
  for (const bool text_only : {false, true}) {
    SCOPED_TRACE(text_only);
    reports.clear();
    const std::string url = server.Url("/plain.bin");
    // Start still accepts the request. The failure comes out through polling, like that of any
    // other download that was started.
    ASSERT_TRUE(without.Start(url, "", text_only, 0, {}, false, "", false));
    testsupport::PollDownloaderUntilIdle(without);
    EXPECT_FALSE(without.Busy());
    EXPECT_EQ(without.Published()[5], -1);
    // Comparing the whole list also proves that there is exactly one report, the same for a file
    // and for text only.
    EXPECT_EQ(reports, std::vector<std::string>{"ファイル plain.bin のダウンロードに失敗しました|" + url});
    EXPECT_TRUE(TemporaryFiles().empty());
  }
}

TEST_F(DownloaderTest, TheRequestCarriesItsQueryAgentAndForm) {
  ScriptedResponse ok;
  ok.body = "fine";
  server.Script("/run.cgi", ok);
  ASSERT_TRUE(Fetch(server.Url("/run.cgi?a=1&b=2"), ""));
  EXPECT_EQ(folder.Read("run.cgi"), "fine");
  // Calls Start directly because Fetch has no way to post a form.
  ASSERT_TRUE(downloader.Start(server.Url("/run.cgi"), "", false, 0, {}, true, "a=1+2", false));
  PollToEnd();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/run.cgi?a=1&b=2");
  EXPECT_EQ(requests[0].headers.at("user-agent"), "VEXA RPG EDITOR");
  EXPECT_EQ(requests[0].headers.at("accept"), "*/*");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].headers.at("content-type"), "application/x-www-form-urlencoded");
  // The form text arrives exactly as it was given, with its "+" neither escaped nor turned into a
  // blank.
  EXPECT_EQ(requests[1].body, "a=1+2");
}

// The proxy of "Game.ini": "NO" goes to the server directly even where the system names a proxy;
// an empty value takes the system's proxy (the environment's on Linux); any other value names the
// proxy with its port. A request through a proxy asks for the whole URL.
TEST_F(DownloaderTest, TheProxyFollowsTheSettingsFile) {
  ScriptedResponse ok;
  ok.body = "via";
  // The ".example" ending is reserved and names no real host, so this URL can be answered only if
  // the request really goes through the proxy.
  const std::string proxied = "http://proxied.example/p.bin";
  server.Script("/p.bin", ok);
  // A proxied request names the whole URL as its target, so the server needs an answer scripted
  // under that full text.
  server.Script(proxied, ok);
  const std::string server_url = server.Url("");
  // The last colon is the one before the port; the first belongs to "http:". A URL ending in
  // ":8123" gives "8123".
  const std::string port = server_url.substr(server_url.rfind(':') + 1);
  struct Case {
    const char* row;
    const char* proxy;
    const char* proxy_port;
    bool system_proxy;     // the environment names the test server as the proxy
    std::string url;
    std::string asked;     // the request target the server sees
  };
  // The first row sets a system proxy on purpose. If "NO" were ignored, the server would see the
  // whole URL instead of "/p.bin".
  const Case cases[] = {
      {"NO", "NO", "", true, server.Url("/p.bin"), "/p.bin"},
      {"empty", "", "", true, proxied, proxied},
      {"named", "127.0.0.1", port.c_str(), false, proxied, proxied},
  };
  engine::GameIniSettings& ini = engine::GetGameIniSettings();
  // The machine's own proxy settings are put aside for the test and back after it.
  struct PutAside {
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
    PutAside() {
      for (const char* name : {"no_proxy", "NO_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        // An unset variable is kept as an empty optional, so it can be told apart from one set to
        // an empty string and is not created when the settings are put back.
        kept.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        unsetenv(name);
      }
    }
    // Being a destructor, this also runs when an assertion in the loop leaves the test early.
    ~PutAside() {
      for (const auto& [name, value] : kept) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
      }
    }
  } aside;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ini.proxy = c.proxy;
    ini.proxy_port = c.proxy_port;
    if (c.system_proxy) setenv("http_proxy", server_url.c_str(), 1);
    // Counted per row, since the server keeps the requests of earlier rows; exactly one more must
    // arrive.
    const size_t asked_before = server.Requests().size();
    EXPECT_TRUE(Fetch(c.url, ""));
    unsetenv("http_proxy");
    EXPECT_EQ(downloader.Published()[5], 1);
    EXPECT_EQ(folder.Read("p.bin"), "via");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), asked_before + 1);
    EXPECT_EQ(requests.back().target, c.asked);
    // Removed so that the next row cannot pass on this row's file.
    fs::remove(folder.path() / "p.bin");
  }
  // The settings are shared by the whole process, so the direct connection is put back for
  // whatever runs next.
  ini.proxy = "NO";
  ini.proxy_port.clear();
  EXPECT_TRUE(reports.empty());
}

TEST_F(DownloaderTest, RefusedTargetsAndNamelessUrlsStartNothing) {
  for (const bool test_play : {true, false}) {
    engine::GetShellGlobals().test_play = test_play ? 1 : 0;
    for (const char* target : {"../out.txt", "/tmp/out.txt", "C:/out.txt", "Data/../../out.txt"}) {
      reports.clear();
      // A target outside the game folder makes Start return true although nothing is started, so
      // true alone does not mean that a download is running. A URL without a file name, tried
      // further down, returns false.
      EXPECT_TRUE(downloader.Start(server.Url("/x.bin"), target, false, 0, {}, false, "", false)) << target;
      EXPECT_FALSE(downloader.Busy());
      EXPECT_EQ(reports.size(), test_play ? 1u : 0u) << target;
      if (test_play && !reports.empty()) {
        EXPECT_EQ(reports[0],
                  std::string(MessageCatalog::TextUtf8(
                      "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。")) +
                      "|" + MessageCatalog::TextUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"))
            << target;
      }
    }
  }
  reports.clear();
  // The backslash leaves the URL without a usable name. The loop above ended with test play off,
  // so the single report expected here shows that this error is told outside test play too.
  EXPECT_FALSE(downloader.Start(server.Url("/a\\b"), "", false, 0, {}, false, "", false));
  EXPECT_FALSE(downloader.Busy());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("URL : "), std::string::npos);
  EXPECT_EQ(reports[0], std::string(MessageCatalog::TextUtf8("URLにファイル名が指定されていません")) + "|URL : " +
                            server.Url("/a\\b"));
  // Covers both kinds of refusal: the server was never contacted.
  EXPECT_TRUE(server.Requests().empty());
}

// The reports of a refused request carry their location: the running command's for a target
// outside the game folder in test play, none for a URL without a file name.
TEST_F(DownloaderTest, RefusalsAreReportedWithTheirLocation) {
  std::vector<std::string> locations;
  data.error_location = [] { return std::string("Map event 3, line 7"); };
  // Takes the place of the fixture's callback, so in this test the fixture's own list of reports
  // stays empty.
  data.report_error = [&](const std::string&, const std::string&, const std::string& location) {
    locations.push_back(location);
  };
  engine::GetShellGlobals().test_play = 1;
  EXPECT_TRUE(downloader.Start(server.Url("/x.bin"), "../out.txt", false, 0, {}, false, "", false));
  EXPECT_FALSE(downloader.Start("no-slash.bin", "", false, 0, {}, false, "", false));
  EXPECT_FALSE(downloader.Busy());
  // One entry per refusal, in order. The second is empty although error_location would supply a
  // text, so that report does not ask for it.
  EXPECT_EQ(locations, (std::vector<std::string>{"Map event 3, line 7", ""}));
}

TEST_F(DownloaderTest, ASecondRequestWhileBusyIsRefusedAndLeavesTheFirstAlone) {
  // Sent in small pieces, so the first download is still running when the second request comes.
  ScriptedResponse slow = ScriptedResponse::Trickle(std::string(64, 's'), 8, 20);
  server.Script("/slow.bin", slow);
  auto interpreter = engine::EventInterpreter::Make(false);
  ASSERT_TRUE(downloader.Start(server.Url("/slow.bin"), "", false, 0, interpreter->Ref(), false, "", false));
  // The wait flag is set inside Start, before any poll, so the interpreter is already waiting when
  // Start returns.
  EXPECT_EQ(interpreter->downloadWait, 1);
  EXPECT_FALSE(downloader.Start(server.Url("/other.bin"), "", false, 0, {}, false, "", false));
  PollToEnd();
  EXPECT_EQ(interpreter->downloadWait, 0);
  EXPECT_EQ(folder.Read("slow.bin"), slow.body);
  // The refused request never reached the server, and the full body above shows that the first was
  // not disturbed.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(DownloaderTest, WithoutALengthTheExpectedFigureIsUnknownAndNothingRemains) {
  ScriptedResponse slow = ScriptedResponse::Trickle(std::string(40, 'q'), 10, 30);
  slow.announce_length = false;
  server.Script("/q.bin", slow);
  ASSERT_TRUE(downloader.Start(server.Url("/q.bin"), "", false, 0, {}, false, "", false));
  bool seen_running = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls by hand instead of through PollToEnd, because the figures have to be looked at while the
  // body is still arriving.
  while (downloader.Busy() && std::chrono::steady_clock::now() < limit) {
    downloader.Poll();
    // Published()[0] counts the bytes received so far and Published()[1] the bytes expected, which
    // is -1 when the server gave no length.
    if (downloader.Published()[5] == 0 && downloader.Published()[0] > 0) {
      seen_running = true;
      EXPECT_EQ(downloader.Published()[1], -1);
      EXPECT_EQ(downloader.Published()[4], 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Without this the checks in the loop could pass by never having run, for instance if the body
  // arrived between two polls.
  EXPECT_TRUE(seen_running);
  EXPECT_EQ(folder.Read("q.bin"), slow.body);
}

// Runs under the thread sanitizer: the abort cancels, joins and removes, whatever the worker
// was doing.
TEST_F(DownloaderTest, AbortMidBodyLeavesNothingAndPublishesFailure) {
  ScriptedResponse stalled;
  stalled.body = std::string(4096, 'b');
  // The server sends 100 of the 4096 bytes and then pauses, which holds the worker in the middle
  // of the body.
  stalled.stall_after = 100;
  stalled.stall_ms = 8000;
  server.Script("/big.bin", stalled);
  auto interpreter = engine::EventInterpreter::Make(false);
  ASSERT_TRUE(downloader.Start(server.Url("/big.bin"), "Data/", false, 3000001, interpreter->Ref(), false, "", false));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The abort must come soon after the hundredth byte: the fixture's one-second stall limit would
  // otherwise end the download by itself, with a report.
  while (downloader.Published()[0] < 100 && std::chrono::steady_clock::now() < limit) {
    downloader.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(downloader.Published()[0], 100);
  // Proves that a temporary file exists at this point, so that its absence after the abort means
  // something.
  EXPECT_FALSE(TemporaryFiles().empty());
  downloader.Abort();
  EXPECT_FALSE(downloader.Busy());
  // Abort publishes the failure and releases the interpreter by itself, with no poll in between.
  EXPECT_EQ(downloader.Published()[5], -1);
  EXPECT_EQ(interpreter->downloadWait, 0);
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_FALSE(fs::exists(folder.path() / "Data/big.bin"));
  // A later poll must not revive the aborted download: the state stays -1, the variable stays
  // unwritten and nothing is reported.
  downloader.Poll();
  EXPECT_EQ(downloader.Published()[5], -1);
  EXPECT_EQ(written_id, 0);
  EXPECT_TRUE(reports.empty());
}

// An abort that comes after the worker has ended, before the poll that finishes the download,
// changes nothing: the next poll writes the variable (and keeps the file) and publishes state 1.
TEST_F(DownloaderTest, AnAbortAfterTheWorkerEndedLeavesTheResultForThePoll) {
  ScriptedResponse plain;
  plain.body = "0123456789";
  server.Script("/done.bin", plain);
  struct Case {
    const char* name;
    bool text_only;
    const char* file;  // the file the download leaves, or null
  };
  const Case cases[] = {{"text into a variable", true, nullptr}, {"a file and a variable", false, "Data/done.bin"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    written_id = 0;
    written.clear();
    auto interpreter = engine::EventInterpreter::Make(false);
    ASSERT_TRUE(downloader.Start(server.Url("/done.bin"), "Data/", c.text_only, 3000007, interpreter->Ref(), false,
                                 "", false));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits on WorkerEnded without polling, since a poll would finish the download and close the
    // gap this test is about.
    while (!downloader.WorkerEnded() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(downloader.WorkerEnded());
    downloader.Abort();
    // The abort came too late to cancel anything: the download counts as busy, and the interpreter
    // keeps waiting, until a poll delivers the result.
    EXPECT_TRUE(downloader.Busy());
    EXPECT_EQ(interpreter->downloadWait, 1);
    downloader.Poll();
    EXPECT_FALSE(downloader.Busy());
    EXPECT_EQ(interpreter->downloadWait, 0);
    // One more poll with nothing running must leave the finished result as it is.
    downloader.Poll();
    EXPECT_EQ(downloader.Published()[5], 1);
    EXPECT_EQ(written_id, 3000007);
    EXPECT_EQ(written, "0123456789");
    if (c.file != nullptr) {
      EXPECT_EQ(folder.Read(c.file), "0123456789");
    }
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(TemporaryFiles().empty());
  }
}

// Every request makes the folders its target names below the game folder, one that only fills
// a variable too; nothing else is written there.
TEST_F(DownloaderTest, ATextOnlyRequestMakesItsTargetsFolders) {
  ScriptedResponse plain;
  plain.body = "abc";
  server.Script("/t.txt", plain);
  // The target mixes both kinds of slash, and "x.txt" is its file part, so just "Down" and "Sub"
  // are made.
  EXPECT_TRUE(Fetch(server.Url("/t.txt"), "Down\\Sub/x.txt", true, 3000001));
  EXPECT_EQ(written, "abc");
  EXPECT_TRUE(fs::is_directory(folder.path() / "Down/Sub"));
  EXPECT_TRUE(fs::is_empty(folder.path() / "Down/Sub"));
}

TEST_F(DownloaderTest, AStalledTransferEndsFailedAfterTheTimeLimit) {
  ScriptedResponse stalled;
  stalled.body = std::string(1000, 'z');
  // Ten of the 1000 bytes arrive before the 8-second pause. That pause is shorter than the ten
  // seconds PollToEnd allows, so if the stall limit did not work the body could still complete and
  // the state check below would catch it.
  stalled.stall_after = 10;
  stalled.stall_ms = 8000;
  server.Script("/stall.bin", stalled);
  ASSERT_TRUE(Fetch(server.Url("/stall.bin"), ""));  // long before the server would go on
  EXPECT_EQ(downloader.Published()[5], -1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("stall.bin"), std::string::npos);
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_FALSE(fs::exists(folder.path() / "stall.bin"));
}

TEST_F(DownloaderTest, AnInterpreterGoneBeforeTheEndIsNotWritten) {
  ScriptedResponse slow = ScriptedResponse::Trickle("abc", 1, 30);
  server.Script("/s.txt", slow);
  auto interpreter = engine::EventInterpreter::Make(false);
  int calls = 0;
  // Counts the calls as well as setting the flag: Start makes the first, and a write at the end
  // would be the second.
  neighbours.set_download_wait = [&calls](engine::EventInterpreter& i, int32_t value) {
    ++calls;
    i.downloadWait = value;
  };
  ASSERT_TRUE(downloader.Start(server.Url("/s.txt"), "", false, 0, interpreter->Ref(), false, "", false));
  EXPECT_EQ(calls, 1);
  // Drops the interpreter while the body is still trickling in. The downloader was given just a
  // reference obtained from Ref, which must not be used for a write once its object is gone.
  interpreter.reset();
  PollToEnd();
  EXPECT_EQ(calls, 1);
  // Losing the interpreter does not stop the transfer; the file is still completed.
  EXPECT_EQ(folder.Read("s.txt"), "abc");
}

TEST_F(DownloaderTest, TextForAVariableStopsAtTheMemoryLimit) {
  ScriptedResponse body;
  body.body = std::string(300, 'm');
  // Without an announced length the excess cannot be known beforehand; it shows only once the
  // bytes have been counted.
  body.announce_length = false;
  server.Script("/m.txt", body);
  // One byte less than the body, so the 300th byte goes over. The second run sets the limit to 300
  // and must pass, since a body of exactly the limit is allowed.
  downloader.memory_body_limit = 299;
  EXPECT_TRUE(Fetch(server.Url("/m.txt"), "", true, 3000002));
  EXPECT_EQ(downloader.Published()[5], -1);
  EXPECT_EQ(written_id, 0);
  EXPECT_EQ(reports.size(), 1u);
  downloader.memory_body_limit = 300;
  reports.clear();
  EXPECT_TRUE(Fetch(server.Url("/m.txt"), "", true, 3000002));
  EXPECT_EQ(written, body.body);
  EXPECT_TRUE(reports.empty());
}

// A text-only request without a variable keeps nothing, yet its body stops at the same limit:
// one byte past it ends the download as interrupted; a body of exactly the limit ends well.
TEST_F(DownloaderTest, TextOnlyWithoutAVariableStopsAtTheMemoryLimit) {
  ScriptedResponse body;
  body.body = std::string(300, 'n');
  body.announce_length = false;
  server.Script("/n.txt", body);
  downloader.memory_body_limit = 299;
  // A variable number of 0 means that there is none to fill.
  EXPECT_TRUE(Fetch(server.Url("/n.txt"), "", true, 0));
  EXPECT_EQ(downloader.Published()[5], -1);
  EXPECT_EQ(reports.size(), 1u);
  downloader.memory_body_limit = 300;
  reports.clear();
  EXPECT_TRUE(Fetch(server.Url("/n.txt"), "", true, 0));
  EXPECT_EQ(downloader.Published()[5], 1);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(written_id, 0);
  EXPECT_FALSE(fs::exists(folder.path() / "n.txt"));
}

// A body sent without a length stops at the file limit: one byte past it ends the download as
// interrupted, with nothing left on the disk; a body of exactly the limit is written whole.
TEST_F(DownloaderTest, AFileWithoutALengthStopsAtTheFileLimit) {
  ScriptedResponse body;
  body.body = std::string(301, 'f');
  body.announce_length = false;
  server.Script("/f.bin", body);
  downloader.file_body_limit = 300;
  EXPECT_TRUE(Fetch(server.Url("/f.bin"), ""));
  EXPECT_EQ(downloader.Published()[5], -1);
  EXPECT_FALSE(fs::exists(folder.path() / "f.bin"));
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_EQ(reports.size(), 1u);
  // The limits are plain members of the downloader, and a change between two downloads applies to
  // the next one.
  downloader.file_body_limit = 301;
  reports.clear();
  EXPECT_TRUE(Fetch(server.Url("/f.bin"), ""));
  EXPECT_EQ(folder.Read("f.bin"), body.body);
  EXPECT_TRUE(reports.empty());
}

TEST_F(DownloaderTest, TemporaryNamesAreTriedAHundredTimes) {
  ScriptedResponse ok;
  ok.body = "x";
  server.Script("/n.bin", ok);
  // Folders occupy the temporary names, so no file can be created under them. The names run from
  // "_tmp" through "_tmp1" up to "_tmp99", a hundred in total.
  fs::create_directory(folder.path() / "n.bin_tmp");
  // Stops at 98, which together with the bare "_tmp" takes 99 names and leaves just the last one
  // free.
  for (int i = 1; i < 99; ++i) fs::create_directory(folder.path() / ("n.bin_tmp" + std::to_string(i)));
  ASSERT_TRUE(Fetch(server.Url("/n.bin"), ""));
  EXPECT_EQ(folder.Read("n.bin"), "x");  // "_tmp99" was free
  EXPECT_TRUE(fs::is_directory(folder.path() / "n.bin_tmp98"));
  EXPECT_FALSE(fs::exists(folder.path() / "n.bin_tmp99"));
  // Cleared so that the check at the end shows the second download wrote no file.
  fs::remove(folder.path() / "n.bin");
  // Takes the hundredth name too. The download must now fail, and without going on to "_tmp100".
  fs::create_directory(folder.path() / "n.bin_tmp99");
  ASSERT_TRUE(Fetch(server.Url("/n.bin"), ""));
  EXPECT_EQ(downloader.Published()[5], -1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("n.bin_tmp"), std::string::npos);
  // The first name tried is told, with the advice under it.
  const std::string told = std::string(MessageCatalog::TextUtf8("ネット接続エラー：一時ファイルが作成できませんでした")) + "|";
  const std::string advice = std::string("/n.bin_tmp\n") + MessageCatalog::TextUtf8("アクセス制限などの設定をご確認ください");
  EXPECT_EQ(reports[0].substr(0, told.size()), told);
  // Guards the subtraction below: with a shorter report the unsigned difference would wrap around
  // and substr would throw. The folder's path between the two parts varies, so just the start and
  // the end are compared.
  ASSERT_GE(reports[0].size(), told.size() + advice.size());
  EXPECT_EQ(reports[0].substr(reports[0].size() - advice.size()), advice);
  EXPECT_FALSE(fs::exists(folder.path() / "n.bin"));
  EXPECT_FALSE(fs::exists(folder.path() / "n.bin_tmp100"));
}

TEST_F(DownloaderTest, ASelfSignedCertificateIsRefusedUnlessTrusted) {
  testsupport::ScopedTlsServer tls(folder.path().string());
  // Needed because a server that never came up would also give state -1, and the refusal below
  // would then pass for the wrong reason.
  ASSERT_TRUE(tls.ok());
  const std::string url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/page.htm";
  ASSERT_TRUE(Fetch(url, ""));
  EXPECT_EQ(downloader.Published()[5], -1);
  EXPECT_FALSE(fs::exists(folder.path() / "page.htm"));
  // Names the server's own certificate as the authority to trust. The URL and the downloader stay
  // the same, so this setting alone turns the refusal into a success.
  downloader.transport_settings.ca_file = tls.certificate();
  ASSERT_TRUE(Fetch(url, ""));
  EXPECT_EQ(downloader.Published()[5], 1);
  EXPECT_TRUE(fs::exists(folder.path() / "page.htm"));
}

}  // namespace downloader_test
