// The error report: dropped reports, the error log's bytes, the game folder taken out of the
// texts, the band (a long text split on a character), the debug and last-error texts, the wait
// for the player, and the debug-log file and graphics reload that share its file.
#include "engine/shell/error_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/engine_services.h"
#include "engine/data/file_helpers.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/data/text_encoding.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_platform.h"
#include "engine/shell/system_state.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/engine/shell/game_facts.h"
#include "tests/support/fake_graphs.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/scripted_input.h"
#include "tests/support/service_fakes.h"
#include "tests/support/temp_folder.h"

namespace error_report_test {

using engine::ReportError;

class ErrorReport : public testing::Test {
 protected:
  ErrorReport() {
    SetSystemLanguage(kSystemLanguageJapanese);
    engine::SetExecutableFolder(folder.path().string());
    shell_test_support::SetGameScreen(640, 480);
    engine::GetShellGlobals().window_scale = 1;
    engine::GetSceneState().scene_index = 1;
    engine::GetSystemState().base_font_size = 22;
    engine::DebugText().clear();
    engine::ResetInputPollMemories();
    engine::GetInputState() = engine::InputState();
    neighbours.recorded_location = [](int32_t& map_event, int32_t& common_event, int32_t& line) {
      map_event = 3;
      common_event = 7;
      line = 12;
    };
    neighbours.end_frame_steps = [this] { ++frame_ends; };
    neighbours.handle_hot_keys = [this] { ++hot_keys; };
    platform.pump_messages = [this] { return pump_result; };
    platform.wait_milliseconds = [this](int ms) { waits.push_back(ms); };
    platform.close_requested = [this] { return close_requested; };
  }
  ~ErrorReport() override {
    // The graphics reload makes the game folder the current one; it goes with the test.
    std::filesystem::current_path(working_folder);
    engine::SetErrorReportSkipsWait(true);
    engine::SetExecutableFolder("");
    engine::GetShellGlobals() = engine::ShellGlobals();
  }

  std::string Log() const {
    return std::filesystem::exists(folder.path() / "Game_ErrorLog.txt") ? folder.Read("Game_ErrorLog.txt") : "";
  }
  // The recorded calls from the first text on.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const std::string& call : graphics.calls) {
      if (call.rfind("text ", 0) == 0) texts.push_back(call);
    }
    return texts;
  }

  const std::filesystem::path working_folder = std::filesystem::current_path();
  testsupport::TempFolder folder;
  shell_test_support::RecordingGraphics graphics;
  testsupport::ScriptedInputDevices devices;
  testsupport::ScriptedShellNeighbours neighbours;
  testsupport::ScriptedShellPlatform platform;
  int frame_ends = 0;
  int hot_keys = 0;
  int pump_result = 0;
  bool close_requested = false;
  std::vector<int> waits;
};

TEST_F(ErrorReport, ReportsDuringARestartOrBeforeTheGameSceneAreDropped) {
  testing::internal::CaptureStderr();
  engine::GetSceneState().scene_index = 0;
  ReportError("m", "d", "l");
  engine::GetSceneState().scene_index = 1;
  engine::GetSceneState().restart_byte = 1;
  ReportError("m", "d", "l");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(graphics.calls.empty());
  EXPECT_EQ(engine::GetSceneState().error_text, "");
}

TEST_F(ErrorReport, EachLogLineEndsInCarriageReturnCarriageReturnLineFeed) {
  ReportError("message", "", "");
  ReportError("two\nlines", "detail", "location");
  EXPECT_EQ(Log(),
            "message\r\r\n\r\r\n\r\r\n--------------------\r\r\n"
            "two\r\nlines\r\r\ndetail\r\r\nlocation\r\r\n--------------------\r\r\n");
}

TEST_F(ErrorReport, TheGameFolderIsTakenOutOfTheTexts) {
  const std::string game = engine::GetExecutableFolderUtf8();
  ReportError("Missing " + game + "Data/a.png", "in " + game + "b", game + "c");
  EXPECT_EQ(Log(), "Data/a.png\r\r\nin " + game + "b\r\r\nc\r\r\n--------------------\r\r\n");
  EXPECT_EQ(engine::GetSceneState().error_text, "Data/a.png\nin " + game + "b\nc");
}

TEST_F(ErrorReport, TheBandIsDrawnAndPresentedThenTheFontSizeRestored) {
  ReportError("message", "detail", "location");
  const std::vector<std::string> expected = {
      "face Meiryo,-1", "fontsize 11", "fonttype 2", "thickness 5", "blend 1,240", "box 0,192,640,288,0,50,0,1",
      "blend 0,255", "bright 255,255,255", "text 10,200 message 16777215,0", "text 10,234 detail 16777215,0",
      "text 10,260 location 16777215,0", "present", "fontsize 22"};
  EXPECT_EQ(graphics.calls, expected);
}

// The band's font face is the catalogue's text of the language: "Meiryo" in Japanese, "MS Gothic"
// in English.
TEST_F(ErrorReport, TheBandsFontFaceIsTheFaceOfTheLanguage) {
  struct Case {
    int32_t language;
    const char* face;
  };
  const Case cases[] = {{kSystemLanguageJapanese, "face Meiryo,-1"}, {kSystemLanguageEnglish, "face MS Gothic,-1"}};
  for (const Case& c : cases) {
    SetSystemLanguage(c.language);
    graphics.calls.clear();
    ReportError("message", "detail", "location");
    ASSERT_FALSE(graphics.calls.empty());
    EXPECT_EQ(graphics.calls.front(), c.face);
  }
  SetSystemLanguage(kSystemLanguageJapanese);
}

TEST_F(ErrorReport, ATextAsWideAsTheScreenSplitsOnACharacter) {
  graphics.text_width_per_byte = 10;  // 64 bytes fill the 640-pixel screen
  std::string message = "a";
  for (int k = 0; k < 21; ++k) message += "あ";
  ReportError(message, "short", "");
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 4u);
  // The byte middle (32) falls inside a character: the split moves back to its start (31).
  EXPECT_EQ(texts[0], "text 10,200 " + message.substr(0, 31) + " 16777215,0");
  EXPECT_EQ(texts[1], "text 10,210 " + message.substr(31) + " 16777215,0");
  EXPECT_TRUE(engine::IsValidUtf8(message.substr(0, 31).c_str()));
  EXPECT_EQ(texts[2], "text 10,234 short 16777215,0");
}

TEST_F(ErrorReport, TheDebugTextGetsTheTextsAndTheRecordedLocation) {
  ReportError("m", "d", "l");
  EXPECT_EQ(engine::DebugText(), std::string("m\r\nd\r\nl") +
                                     engine::Utf8ToCodePage(" -->[MapEv3/ｺﾓﾝ7/12行]", engine::GameLocale()) + "\r\n");
}

TEST_F(ErrorReport, AnErrorComingBackEveryFrameKeepsTheDebugTextAndTheLogWithinTheirBounds) {
  // Reports of about 1 MiB each: the debug text keeps its newest lines within its bound, the
  // log file stops growing at its own, and each report still reaches the last-error text.
  const std::string big(1 << 20, 'x');
  const int reports = static_cast<int>(engine::kErrorLogLimit / big.size()) + 3;
  for (int i = 0; i < reports; ++i) ReportError(big + std::to_string(i), "", "");
  const std::string& debug = engine::DebugText();
  EXPECT_LE(debug.size(), engine::kDebugTextLimit);
  EXPECT_GE(debug.size(), engine::kDebugTextLimit / 2);
  const std::string newest = big + std::to_string(reports - 1) + "\r\n\r\n" +
                             engine::Utf8ToCodePage(" -->[MapEv3/ｺﾓﾝ7/12行]", engine::GameLocale()) + "\r\n";
  ASSERT_GE(debug.size(), newest.size());
  EXPECT_EQ(debug.substr(debug.size() - newest.size()), newest) << "the newest report ends the debug text";
  const uintmax_t log_size = std::filesystem::file_size(folder.path() / "Game_ErrorLog.txt");
  EXPECT_GE(log_size, engine::kErrorLogLimit);
  EXPECT_LT(log_size, engine::kErrorLogLimit + big.size() + 64);
  EXPECT_EQ(engine::GetSceneState().error_text, big + std::to_string(reports - 1) + "\n\n");
}

TEST_F(ErrorReport, HoldingConfirmDismissesTheBandAfterElevenPolls) {
  engine::SetErrorReportSkipsWait(false);
  devices.now = testsupport::InputFrame().Keys({28});
  engine::GetInputState().Poll();  // confirm already held: no new press
  devices.polls = 0;
  ReportError("m", "", "");
  EXPECT_EQ(devices.polls, 11);
  EXPECT_EQ(waits, std::vector<int>(10, 16));
  EXPECT_EQ(graphics.calls.back(), "fontsize 22");
}

TEST_F(ErrorReport, APressOrAClickDismissesTheBandAtOnce) {
  engine::SetErrorReportSkipsWait(false);
  testsupport::InputFrame click;
  click.mouse_x = 5;
  click.mouse_y = 5;
  click.mouse_buttons = engine::kMouseLeft;
  for (const testsupport::InputFrame& frame : {testsupport::InputFrame().Keys({57}), click}) {
    engine::GetInputState().Poll();  // nothing held
    devices.now = frame;
    devices.polls = 0;
    ReportError("m", "", "");
    EXPECT_EQ(devices.polls, 1);
    devices.now = testsupport::InputFrame();
  }
}

TEST_F(ErrorReport, F11OrF12RunTheHotKeysAndDismissTheBand) {
  engine::SetErrorReportSkipsWait(false);
  devices.now = testsupport::InputFrame().Keys({88});
  ReportError("m", "", "");
  EXPECT_EQ(hot_keys, 1);
  EXPECT_EQ(devices.polls, 1);
}

// A report that waits while a replay plays: the wait's input polls play the replay on, and the
// replay's own reports (its seed checks, its end) are shown and logged without waiting in turn;
// the replay's end ends the wait, so that the game goes back to normal play. (Before, each
// poll of the nested wait reported the same entry again, and the waits nested until the stack
// ran out.)
TEST_F(ErrorReport, AReplayThatReportsWhileABandWaitsEndsTheWaitInsteadOfNesting) {
  struct Forwarding final : engine::DataServices {
    Forwarding() : saved(engine::Services().data) { engine::Services().data = this; }
    ~Forwarding() override { engine::Services().data = saved; }
    void ReportError(const std::string& m, const std::string& d, const std::string& l) override {
      ++reports;
      engine::ReportError(m, d, l);
    }
    int MessageBox(const std::string&, const std::string&, int) override { return 0; }
    std::string ErrorLocation() override { return "at"; }
    void EndProcess(int) override {}
    engine::DataServices* saved;
    int reports = 0;
  } services;
  struct Case {
    const char* name;
    int seed_checks;  // entries whose stored seed differs from the generator's, after ten others
  };
  for (const Case c : {Case{"the record ends at once", 0}, Case{"two seed checks that differ, then the end", 2}}) {
    SCOPED_TRACE(c.name);
    engine::InputReplay& replay = engine::GetInputReplay();
    replay = engine::InputReplay();
    for (int i = 0; i < 10; ++i) replay.counts.push_back(0), replay.values.push_back(0);
    for (int i = 0; i < c.seed_checks; ++i) replay.counts.push_back(engine::kReplaySeedCheck), replay.values.push_back(-7);
    engine::ReplayMode = 1;
    engine::ReplayEnded = 0;
    services.reports = 0;
    engine::SetErrorReportSkipsWait(false);
    ReportError("the band", "", "");
    EXPECT_EQ(engine::ReplayEnded, 1);
    EXPECT_EQ(services.reports, c.seed_checks + 1) << "each seed check and the end reported once";
    const std::string log = Log();
    EXPECT_NE(log.find("リプレイデータが終了しました"), std::string::npos) << log;
    std::filesystem::remove(folder.path() / "Game_ErrorLog.txt");
    // A report after the replay went back to normal play waits for the player again.
    engine::ReplayMode = 0;
    engine::ReplayEnded = 0;
    devices.now = testsupport::InputFrame().Keys({57});
    devices.polls = 0;
    ReportError("after", "", "");
    EXPECT_EQ(devices.polls, 1);
    devices.now = testsupport::InputFrame();
    engine::GetInputState().Poll();
  }
  engine::GetInputReplay() = engine::InputReplay();
}

// A frame's own input poll (no band waiting yet) meets the report: its band's wait polls the
// replay in turn, which must play on from the next entry, so that each entry is reported once.
TEST_F(ErrorReport, AReplayReportFromAFramePollIsLoggedOnceAndItsWaitEndsWithTheReplay) {
  struct Case {
    const char* name;
    int seed_checks;  // entries whose stored seed differs from the generator's, after ten others
  };
  const auto occurrences = [](const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  };
  for (const Case c : {Case{"the record ends", 0}, Case{"one seed check that differs, then the end", 1},
                       Case{"three seed checks that differ, then the end", 3}}) {
    SCOPED_TRACE(c.name);
    engine::InputReplay& replay = engine::GetInputReplay();
    replay = engine::InputReplay();
    for (int i = 0; i < 10; ++i) replay.counts.push_back(0), replay.values.push_back(0);
    for (int i = 0; i < c.seed_checks; ++i) replay.counts.push_back(engine::kReplaySeedCheck), replay.values.push_back(-7);
    engine::ReplayMode = 1;
    engine::ReplayEnded = 0;
    engine::SetErrorReportSkipsWait(false);
    engine::GetInputState().Poll();
    EXPECT_EQ(engine::ReplayEnded, 1);
    const std::string log = Log();
    EXPECT_EQ(occurrences(log, "乱数シードが違います"), c.seed_checks) << log;
    EXPECT_EQ(occurrences(log, "リプレイデータが終了しました"), 1) << log;
    EXPECT_EQ(occurrences(log, "--------------------"), c.seed_checks + 1) << log;
    std::filesystem::remove(folder.path() / "Game_ErrorLog.txt");
  }
  engine::ReplayMode = 0;
  engine::ReplayEnded = 0;
  engine::GetInputReplay() = engine::InputReplay();
}

TEST_F(ErrorReport, AClosingWindowEndsTheFrameAndTheProgram) {
  close_requested = true;
  ReportError("m", "", "");
  EXPECT_EQ(frame_ends, 1);
  EXPECT_EQ(engine::GetSceneState().scene_index, -1);
  EXPECT_TRUE(graphics.calls.empty());
  EXPECT_NE(Log(), "");  // logged all the same

  // A pump that says the program must end leaves the wait the same way.
  close_requested = false;
  engine::GetSceneState().scene_index = 1;
  engine::SetErrorReportSkipsWait(false);
  pump_result = 1;
  ReportError("m", "", "");
  EXPECT_EQ(frame_ends, 2);
  EXPECT_EQ(engine::GetSceneState().scene_index, -1);
  EXPECT_EQ(devices.polls, 0);
}

TEST_F(ErrorReport, ALogThatCannotBeWrittenLosesItsLinesButTheReportGoesOn) {
  folder.Write("Game_ErrorLog.txt/in_the_way", "");
  ReportError("m", "d", "l");
  EXPECT_EQ(engine::GetSceneState().error_text, "m\nd\nl");
  EXPECT_FALSE(graphics.calls.empty());
}

TEST_F(ErrorReport, TheDebugLogIsSavedWithLineFeedsAndOpened) {
  data_test_support::RecordedServices services;
  std::vector<std::string> opened;
  platform.open_with_associated_program = [&](const std::string& name) { opened.push_back(name); };
  // Lines of the game's code page, one with a backslash in its internal escaped form.
  engine::DebugText() = std::string("one\r\nC:\x01\x02\x01x\r\ntwo\r\n");
  std::filesystem::current_path(folder.path());
  engine::SaveDebugLog();
  EXPECT_EQ(folder.Read("DebugLog.txt"), "one\nC:\\x\ntwo\n");
  EXPECT_EQ(opened, std::vector<std::string>{"DebugLog.txt"});
  EXPECT_EQ(services.reports, std::vector<std::string>{"デバッグウィンドウの内容をDebugLog.txtにセーブしました"});
  EXPECT_EQ(services.details, std::vector<std::string>{""});
  EXPECT_EQ(services.locations, std::vector<std::string>{""});
}

// Each "\r\n" is replaced with the search starting again from the beginning, so a "\r" that
// comes to stand before a new "\n" goes too; a "\r" before anything else stays. A long text is
// saved whole, its last line without an end kept (its time is the debug-log benchmark's).
TEST_F(ErrorReport, TheDebugLogDropsEveryCarriageReturnBeforeALineFeed) {
  struct Case {
    const char* name;
    std::string text, saved;
  };
  std::string many_lines, many_saved;
  for (int i = 0; i < 100001; ++i) {
    many_lines += "ab\r\n";
    many_saved += "ab\n";
  }
  many_lines += "c";  // a last line without its end
  many_saved += "c";
  const Case cases[] = {
      {"line ends", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"a run of returns before a feed", "a\r\r\r\nb", "a\nb"},
      {"a return before a feed after a feed", "\n\r\n", "\n\n"},
      {"returns before other characters", "a\rb\r", "a\rb\r"},
      {"feeds alone", "x\n\ny", "x\n\ny"},
      {"a long text", many_lines, many_saved},
  };
  std::filesystem::current_path(folder.path());
  for (const Case& c : cases) {
    data_test_support::RecordedServices services;
    engine::DebugText() = c.text;
    engine::SaveDebugLog();
    EXPECT_TRUE(folder.Read("DebugLog.txt") == c.saved) << c.name;
    EXPECT_EQ(services.reports.size(), 1u) << c.name;
  }
}

// A debug log that cannot be written shows the write's own message; the file is not opened and
// nothing reports it as saved.
TEST_F(ErrorReport, ADebugLogThatCannotBeWrittenIsNeitherOpenedNorReportedSaved) {
  data_test_support::RecordedServices services;
  std::vector<std::string> opened;
  platform.open_with_associated_program = [&](const std::string& name) { opened.push_back(name); };
  std::filesystem::create_directory(folder.path() / "DebugLog.txt");  // a folder in the way
  std::filesystem::current_path(folder.path());
  engine::DebugText() = "one\r\n";
  engine::SaveDebugLog();
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0].text, "DebugLog.txtに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
  EXPECT_EQ(services.boxes[0].caption, "書き込みエラー");
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(services.reports.empty());
}

TEST_F(ErrorReport, AGraphicsReloadReloadsEveryOwnerInOrder) {
  std::vector<std::string> steps;
  testsupport::ScriptedShellNeighbours& hooks = neighbours;
  hooks.reload_window_skins = [&] { steps.push_back("skins"); };
  hooks.reload_icons = [&] { steps.push_back("icons"); };
  hooks.reload_picture_images = [&](int flag) { steps.push_back("pictures " + std::to_string(flag)); };
  hooks.request_tile_view_refresh = [&] { steps.push_back("tiles " + std::to_string(graphics.calls.size())); };
  engine::GetSceneState().transition_mask_file = "Data/mask.png";
  engine::RestoreGraphics();
  const int mask = engine::ReloadAllGraphics();
  EXPECT_EQ(mask, graphics.next_handle - 1);  // the mask loaded last
  EXPECT_EQ(steps, (std::vector<std::string>{"skins", "icons", "pictures 0", "tiles 3", "skins", "icons",
                                             "pictures 1", "tiles 9"}));
  // The two screens are made anew, then the transition mask loaded again (the second reload
  // releases the first's three graphs first).
  EXPECT_EQ(graphics.calls[0], "empty 640,480,0");
  EXPECT_EQ(graphics.calls[2], "load Data/mask.png");
}

// The cached graphics come back with every reload: read again into the same graphs after the
// device lost them (flag 0), made anew when the engine itself asks (flag 1).
TEST_F(ErrorReport, AGraphicsReloadReadsTheCachedGraphicsInPlaceOrMakesThemAnew) {
  data_test_support::RecordedServices services;
  testsupport::FakeGraphs fake;
  neighbours.reload_window_skins = [] {};
  neighbours.reload_icons = [] {};
  neighbours.reload_picture_images = [](int) {};
  neighbours.request_tile_view_refresh = [] {};
  folder.Write("Data/CharaChip/hero.png", "IMG 8 8");
  ASSERT_TRUE(engine::LoadGraphic(1, 1, 0, "CharaChip/hero.png"));
  const std::vector<int32_t>& entry = engine::GetGraphicCellCache().entries.at(0);
  const int32_t before = entry.at(0);

  engine::RestoreGraphics();
  EXPECT_EQ(entry.at(0), before);
  EXPECT_EQ(fake.graphs[before].reloads, 1);

  engine::ReloadAllGraphics();
  EXPECT_NE(entry.at(0), before);
  EXPECT_FALSE(fake.graphs[before].alive);
  EXPECT_TRUE(fake.graphs[entry.at(0)].alive);
  EXPECT_TRUE(services.reports.empty());
  engine::ReleaseGraphicCells();
}

// The debug text's location tail names the map event and the common event only when each was
// recorded (not -1); the line always.
TEST_F(ErrorReport, TheDebugTextNamesOnlyTheRecordedEvents) {
  struct Case {
    const char* name;
    int32_t map_event, common_event, line;
    const char* tail;
  };
  const Case cases[] = {
      {"map and common event", 3, 7, 12, " -->[MapEv3/ｺﾓﾝ7/12行]"},
      {"map event only", 5, -1, 1, " -->[MapEv5/1行]"},
      {"common event only", -1, 9, 4, " -->[ｺﾓﾝ9/4行]"},
      {"neither", -1, -1, 0, " -->[0行]"},
      {"map event 0", 0, -1, 101, " -->[MapEv0/101行]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    neighbours.recorded_location = [&c](int32_t& map_event, int32_t& common_event, int32_t& line) {
      map_event = c.map_event;
      common_event = c.common_event;
      line = c.line;
    };
    engine::DebugText().clear();
    ReportError("m", "d", "l");
    EXPECT_EQ(engine::DebugText(),
              std::string("m\r\nd\r\nl") + engine::Utf8ToCodePage(c.tail, engine::GameLocale()) + "\r\n");
  }
}

// Message and detail as wide as the screen are drawn as two halves ten pixels apart; the
// location always stays one line, however wide.
TEST_F(ErrorReport, AWideMessageAndDetailSplitButTheLocationStaysOneLine) {
  graphics.text_width_per_byte = 10;  // 64 bytes fill the 640-pixel screen
  const std::string wide_message(65, 'm'), wide_detail(67, 'd'), wide_location(71, 'l');
  ReportError(wide_message, wide_detail, wide_location);
  const std::vector<std::string> expected = {
      "text 10,200 " + std::string(32, 'm') + " 16777215,0", "text 10,210 " + std::string(33, 'm') + " 16777215,0",
      "text 10,234 " + std::string(33, 'd') + " 16777215,0", "text 10,244 " + std::string(34, 'd') + " 16777215,0",
      "text 10,260 " + wide_location + " 16777215,0"};
  EXPECT_EQ(Texts(), expected);
}

// A report made once the scene loop has been told to end (scene index -1) is dropped like one
// before the game scene runs: nothing logged, drawn or waited for.
TEST_F(ErrorReport, AReportAfterTheEndWasAskedIsDropped) {
  engine::SetErrorReportSkipsWait(false);
  engine::GetSceneState().scene_index = -1;
  testing::internal::CaptureStderr();
  ReportError("m", "d", "l");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(frame_ends, 0);
  EXPECT_EQ(engine::GetSceneState().scene_index, -1);
  EXPECT_TRUE(graphics.calls.empty());
  EXPECT_EQ(devices.polls, 0);
  EXPECT_EQ(engine::GetSceneState().error_text, "");
}

}  // namespace error_report_test
