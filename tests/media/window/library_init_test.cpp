#include "media/window/library_init.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/char_code.h"
#include "media/core/library_lock.h"
#include "media/core/log.h"
#include "media/core/memory_arith.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/file/archive_reader.h"
#include "media/file/plain_stream.h"
#include "media/file/stream_functions.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "platform/com/com_api.h"
#include "platform/com/dshow_api.h"
#include "platform/dshow/filter_graph.h"
#include "platform/input/input_method.h"
#include "platform/win32/multimedia_timer.h"
#include "platform/win32/window_system.h"
#include "tests/media/core/log_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/media/window/window_fixture.h"

namespace library_init_test {

using namespace ZiDiv;
using window_fixture::Calls;
using Strings = std::vector<std::string>;

class LibraryStartTest : public window_fixture::HeadlessLibraryTest {};

TEST_F(LibraryStartTest, StartsAndEndsTheModulesInOrder) {
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  EXPECT_EQ(IsMediaLibraryInitialised(), 1);
  EXPECT_EQ(IsMediaLibraryStarting(), 0);
  EXPECT_NE(GetMainWindowHandle(), 0u);
  // The window's start-up gives it the input method as the text-input layer's use says.
  EXPECT_EQ(Calls(), (Strings{"SetGraphicsRestoreCallback", "ApplyImeUse", "InitializeInputSystem",
                              "InitializeSoundConvertModule", "InitializeSoundModule",
                              "StartSoftImageManager", "InitializeMovieModule",
                              "StartGraphicsSystem", "InitializeInputCharBuffer",
                              "SetDrawTargetScreen -2", "SetDrawTargetScreen -4", "MV1_Startup",
                              "Live2D_Startup"}));
  EXPECT_EQ(InitArchiveTable(), -1);  // start-up made the archive table
  Calls().clear();
  EXPECT_EQ(InitializeMediaLibrary(), 0);  // already started: nothing happens
  EXPECT_TRUE(Calls().empty());

  ASSERT_EQ(TerminateMediaLibrary(), 0);
  EXPECT_EQ(Calls(), (Strings{"ReleaseAllSoftImageHandles", "Live2D_Shutdown", "StopCurrentMusic",
                              "MV1_Shutdown", "EndGraphicsSystem", "EndSoftImageManager",
                              "TerminateMovieModule", "TerminateInputSystem",
                              "TerminateInputCharBuffer", "TerminateSoundModule",
                              "TerminateSoundConvertModule"}));
  EXPECT_EQ(IsMediaLibraryInitialised(), 0);
  EXPECT_EQ(GetMainWindowHandle(), 0u);
  EXPECT_EQ(TerminateArchiveTable(), -1);  // and shutdown took it down
  Calls().clear();
  EXPECT_EQ(TerminateMediaLibrary(), 0);  // not started: touches nothing
  EXPECT_TRUE(Calls().empty());
}

TEST_F(LibraryStartTest, WithoutATitleTheClassAndTitleTakeTheirDefaults) {
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  WindowSystemState& s = GetWindowSystemState();
  EXPECT_EQ(std::u16string(s.class_name), u"P751639O");
  EXPECT_EQ(std::u16string(s.title), u"ZiDiv");
  EXPECT_EQ(platform::FindClassWindow(u"P751639O"), GetMainWindowHandle());
}

TEST_F(LibraryStartTest, ASecondProgramWithTheSameClassIsRefused) {
  // Another program holds the class.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    close(release[1]);
    char byte = platform::RegisterWindowClass(u"Double start", nullptr) == 0 ? 1 : 0;
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);  // until the test lets go
    _exit(0);
  }
  char registered = 0;
  ASSERT_EQ(read(ready[0], &registered, 1), 1);
  ASSERT_EQ(registered, 1);
  SetWindowTitle("Double start");
  const int periods = platform::win32::BegunTimerPeriods();
  EXPECT_EQ(InitializeMediaLibrary(), -1);
  EXPECT_EQ(GetLastErrorCode(), kErrorDoubleStart);
  EXPECT_EQ(platform::win32::BegunTimerPeriods(), periods);
  EXPECT_EQ(GetMainWindowHandle(), 0u);
  EXPECT_NE(GetEndRequest(), 0);
  EXPECT_EQ(PumpWindowMessages(), -1);
  // Nothing after the window started.
  for (const std::string& call : Calls()) EXPECT_NE(call, "InitializeInputSystem");
  close(release[1]);
  int status = 0;
  waitpid(other, &status, 0);
  close(ready[0]);
  close(ready[1]);
  close(release[0]);

  // Once the other program ended, the same class starts.
  Calls().clear();
  EXPECT_EQ(InitializeMediaLibrary(), 0);
  EXPECT_EQ(PumpWindowMessages(), 0);
}

// Two games whose titles differ only past a byte that is no character of the narrow format
// hold locks of their own: the one playing does not refuse the other, and still refuses a
// second start of itself. The window shows what of the title converts.
TEST_F(LibraryStartTest, TitlesThatDifferPastAnUndecodableByteHoldLocksOfTheirOwn) {
  struct Case {
    CharCodeFormat format;
    const char* first;
    const char* second;
    const char16_t* shown;  // the first title as the window shows it
  };
  const Case cases[] = {{kCharCodeUtf8, "Bad \xff" "Alpha Quest", "Bad \xfe" "Beta Saga", u"Bad "},
                        {kCharCodeShiftJis, "SJIS \xff" "Alpha Quest", "SJIS \xff" "Beta Saga", u"SJIS "},
                        {kCharCodeUtf8, "\xc3", "\xc4", u""}};
  const CharCodeFormat format_before = GetCharCodeFormat();
  WindowSystemState& s = GetWindowSystemState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    SetCharCodeFormat(c.format);
    const auto class_of = [&](const char* title) {
      s.class_name[0] = 0;
      SetWindowTitle(title);
      EXPECT_EQ(InitializeMediaLibrary(), 0);
      return std::u16string(s.class_name);
    };
    const std::u16string second = class_of(c.second);
    TerminateMediaLibrary();
    const std::u16string first = class_of(c.first);
    EXPECT_EQ(std::u16string(s.title), c.shown);
    char first_lock[4096], second_lock[4096];
    ASSERT_EQ(platform::GetClassLockPath(first.c_str(), first_lock, sizeof first_lock), 0);
    ASSERT_EQ(platform::GetClassLockPath(second.c_str(), second_lock, sizeof second_lock), 0);
    EXPECT_STRNE(first_lock, second_lock);
    EXPECT_EQ(platform::WindowClassInUse(second.c_str()), 0);
    EXPECT_EQ(platform::WindowClassInUse(first.c_str()), 1);
    TerminateMediaLibrary();
  }
  SetCharCodeFormat(format_before);
}

// The start keeps the folder that was current when it began, and the end makes it current
// again, whatever the program changed it to in between.
TEST_F(LibraryStartTest, TheEndMakesTheStartsFolderCurrentAgain) {
  testsupport::TempFolder game;
  struct Back {
    std::filesystem::path folder = std::filesystem::current_path();
    ~Back() { std::filesystem::current_path(folder); }
  } back;  // the test's own folder again (before the game's goes), however the test ends
  std::filesystem::create_directories(game.path() / "Save");
  std::filesystem::current_path(game.path());
  const std::filesystem::path started_in = std::filesystem::current_path();
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  std::filesystem::current_path(game.path() / "Save");
  ASSERT_EQ(TerminateMediaLibrary(), 0);
  EXPECT_EQ(std::filesystem::current_path(), started_in);
}

// With a window, the mode change applies the new mode's style and then has the graphics front
// end rebuild the screen, with the mode-changing flag up through both, and returns the
// rebuild's result: to full screen on the desktop's mode the client becomes the display; back in
// a window it is the screen's size again.
namespace mode_change {
int g_changing_seen = -1;
}  // namespace mode_change

TEST_F(LibraryStartTest, TheModeChangeAppliesTheStyleThenRebuildsTheScreen) {
  using mode_change::g_changing_seen;
  log_folder::LogFolder log;
  SetLogFileEnabled(1);
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  GetGraphicsModule().change_graphics_mode = [] {
    g_changing_seen = GetWindowSystemState().mode_changing;
    Calls().push_back("ChangeGraphicsMode");
    return 5;
  };
  const WindowSystemState& s = GetWindowSystemState();
  platform::DisplayInfo display{};
  ASSERT_EQ(platform::GetDisplayInfo(0, &display), 0);
  EXPECT_EQ(ChangeWindowMode(0), 5);
  EXPECT_EQ(g_changing_seen, 1);
  EXPECT_EQ(s.mode_changing, 0);
  EXPECT_EQ(s.client.left, display.bounds.left);
  EXPECT_EQ(s.client.top, display.bounds.top);
  EXPECT_EQ(s.client.right, display.bounds.right);
  EXPECT_EQ(s.client.bottom, display.bounds.bottom);
  g_changing_seen = -1;
  EXPECT_EQ(ChangeWindowMode(1), 5);
  EXPECT_EQ(g_changing_seen, 1);
  EXPECT_EQ(s.client.right - s.client.left, 640);
  EXPECT_EQ(s.client.bottom - s.client.top, 480);
  ASSERT_EQ(TerminateMediaLibrary(), 0);
  SetLogFileEnabled(0);
  const std::string text = log.Read();
  const std::string n = "\n[0-9]+:";
  EXPECT_TRUE(std::regex_search(text, std::regex(n + "ChangeWindowMode実行 \r\n[0-9]+:ウインドウモードフラグが倒されました\r\n"
                                                     "[0-9]+:ウインドウスタイルをフルスクリーンモード用に変更します\\.\\.\\. 完了\r\n")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(n + "ChangeWindowMode実行 \r\n[0-9]+:ウインドウモードフラグが立てられました\r\n"
                                                     "[0-9]+:ウインドウスタイルをウインドウモード用に変更します\\.\\.\\. 完了\r\n")))
      << text;
}

// The density of a display by its index (a negative one: the selected display); an index past
// the display table gives -1 and leaves the outs alone.
TEST_F(LibraryStartTest, TheMonitorDensityIsRefusedPastTheDisplayTable) {
  platform::SetDisplayDpiForTest(144);
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  const int count = platform::GetDisplayCount();
  ASSERT_GE(count, 1);
  int x = 0, y = 0;
  EXPECT_EQ(GetMonitorDpi(&x, &y, -1), 0);
  EXPECT_EQ(x, 144);
  EXPECT_EQ(y, 144);
  x = y = 7;
  EXPECT_EQ(GetMonitorDpi(&x, &y, count), -1);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 7);
  EXPECT_EQ(GetMonitorDpi(&x, nullptr, count - 1), 0);
  EXPECT_EQ(x, 144);
}

// The end leaves the window's quit flag and the end request set (its window was destroyed); a
// new start clears both, so that the layer started again pumps its messages and runs.
TEST_F(LibraryStartTest, AStartAfterAnEndRunsAgain) {
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  ASSERT_EQ(TerminateMediaLibrary(), 0);
  EXPECT_EQ(GetWindowSystemState().quit, 1);
  EXPECT_NE(GetEndRequest(), 0);
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  EXPECT_EQ(GetWindowSystemState().quit, 0);
  EXPECT_EQ(GetEndRequest(), 0);
  EXPECT_EQ(PumpWindowMessages(), 0);
}

// A position asked for before the start places the new window there, and the first size
// application, which marks the mode as changed and applies the style once, keeps it there; the
// position is forgotten once the start is over.
TEST_F(LibraryStartTest, AWindowPlacedBeforeTheStartOpensThereWithItsStyleAppliedOnce) {
  log_folder::LogFolder log;
  SetLogFileEnabled(1);
  const WindowSystemState& s = GetWindowSystemState();
  ASSERT_EQ(SetWindowPosition(37, 23), 0);  // no window yet: only stored
  EXPECT_EQ(s.explicit_position_set, 1);
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  EXPECT_EQ(s.client.left, 37 + s.frame_left);
  EXPECT_EQ(s.client.top, 23 + s.frame_top);
  EXPECT_EQ(s.client.right - s.client.left, 640);
  EXPECT_EQ(s.client.bottom - s.client.top, 480);
  EXPECT_EQ(s.mode_changed, 1);
  EXPECT_EQ(s.explicit_position_set, 0);
  ASSERT_EQ(TerminateMediaLibrary(), 0);
  SetLogFileEnabled(0);
  const std::string text = log.Read();
  const std::string line = "ウインドウスタイルをウインドウモード用に変更します... 完了\r\n";
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << text;
}

TEST_F(LibraryStartTest, AScaledDesktopScalesTheWindowUntilARateIsSet) {
  platform::SetDisplayDpiForTest(144);
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  const WindowSystemState& s = GetWindowSystemState();
  EXPECT_EQ(s.client.right - s.client.left, 960);
  EXPECT_EQ(s.client.bottom - s.client.top, 720);
  EXPECT_EQ(s.scale_set, 1);
  SetWindowScaleRate(1.0, 1.0);
  EXPECT_EQ(s.client.right - s.client.left, 640);
  EXPECT_EQ(s.client.bottom - s.client.top, 480);
}

// A start in display-mode full screen hides the cursor and keeps the display's rectangle as
// the client rectangle (with fits 2 and 3 the screen's size from the display's corner); windowed
// shows the cursor, and windowed and desktop full screen store the window's own client.
TEST_F(LibraryStartTest, TheStartsCursorAndClientRectangleFollowTheMode) {
  static int fit_mode = 0;
  const struct {
    const char* name;
    int window_mode, fit_mode, cursor_visible;
    bool display_rectangle, screen_size;
  } cases[] = {
      {"windowed", 1, 1, 1, false, false},
      {"display-mode full screen, stretched", 0, 1, 0, true, false},
      {"display-mode full screen, unscaled", 0, 2, 0, true, true},
      {"display-mode full screen, unscaled in the middle", 0, 3, 0, true, true},
      {"desktop full screen", 0, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    GetGraphicsModule().full_screen_fit_mode = [] { return fit_mode; };
    fit_mode = c.fit_mode;
    SetWindowModeFlag(c.window_mode);
    ASSERT_EQ(InitializeMediaLibrary(), 0) << c.name;
    const WindowSystemState& s = GetWindowSystemState();
    EXPECT_EQ(s.cursor_visible, c.cursor_visible) << c.name;
    platform::ScreenRect expected{};
    if (c.display_rectangle) {
      platform::DisplayInfo display{};
      ASSERT_EQ(platform::GetDisplayInfo(0, &display), 0) << c.name;
      expected = display.bounds;
      if (c.screen_size) {
        int width = 0, height = 0;
        GetWindowBaseSize(&width, &height);
        ASSERT_NE(width, display.bounds.right - display.bounds.left) << c.name;  // the case shows something
        expected.right = expected.left + width;
        expected.bottom = expected.top + height;
      }
    } else {
      ASSERT_EQ(platform::GetWindowClientRect(s.main_window, &expected), 0) << c.name;
    }
    EXPECT_EQ(s.client.left, expected.left) << c.name;
    EXPECT_EQ(s.client.top, expected.top) << c.name;
    EXPECT_EQ(s.client.right, expected.right) << c.name;
    EXPECT_EQ(s.client.bottom, expected.bottom) << c.name;
    ASSERT_EQ(TerminateMediaLibrary(), 0) << c.name;
    SetWindowModeFlag(1);
  }
}

TEST_F(LibraryStartTest, A24BitDesktopIsRefusedBeforeTheWindowExists) {
  platform::SetDesktopColorBitsForTest(24);
  EXPECT_EQ(InitializeMediaLibrary(), -1);
  EXPECT_EQ(GetLastErrorCode(), kErrorColorDepth24);
  EXPECT_EQ(GetMainWindowHandle(), 0u);
  EXPECT_TRUE(Calls().empty());
}

// Every way the start can end, taken one by one: the lines the start writes (time stamp, one
// tab per level, the text, CR LF) in their order, the last error, and the library left not
// started with its log indent back at the top level (a line logged afterwards has no tab).
// The colour check comes before the system report, so a refused colour depth writes nothing
// between the start's first line and its failure; a failing COM start is logged and the start
// goes on; later failures write the failure line once, at the top level.
namespace start_branches {
int g_window_mode = 1, g_fit = 0, g_bits = 32;
int g_input = 0, g_graphics = 0, g_models = 0;
}  // namespace start_branches

TEST_F(LibraryStartTest, EachWayTheStartEndsWritesItsLinesAndLeavesTheLibraryStopped) {
  using namespace start_branches;
  constexpr int kUnchanged = 0x5A5A;  // the last error the start found
  const std::string n = "[0-9]+:";
  const std::string begin = "^\xEF\xBB\xBF" + n + "RUruridの初期化処理開始\r\n";
  const std::string refused = begin + n + "\tRUruridは２４ビットカラーモードに対応していません\r\n" + n +
                              "RUruridの初期化処理失敗\r\n" + n + "after\r\n$";
  const std::string failed = "\n" + n + "RUruridの初期化処理失敗\r\n";
  const std::string ended = "\n" + n + "RUruridの初期化処理終了\r\n";
  struct Case {
    const char* name;
    int desktop_bits, window_mode, fit, bits, input, graphics, models;
    bool com_taken, class_taken;
    int result, error;
    std::vector<std::string> lines;  // each a pattern that must follow the one before
    std::vector<std::string> absent;
    int initialised_after;
  };
  const Case cases[] = {
      {"24-bit desktop in a window", 24, 1, 0, 32, 0, 0, 0, false, false, -1, kErrorColorDepth24, {refused}, {}, 0},
      {"24-bit screen asked for in a window", 32, 1, 0, 24, 0, 0, 0, false, false, -1, kErrorColorDepth24,
       {refused}, {}, 0},
      {"24-bit desktop, full screen on its own mode", 24, 0, 0, 32, 0, 0, 0, false, false, -1, kErrorColorDepth24,
       {refused}, {}, 0},
      {"24-bit screen asked for with a mode change", 32, 0, 1, 24, 0, 0, 0, false, false, -1, kErrorColorDepth24,
       {begin + n + "\t設定されている画面設定 640x480 24bit color\r\n" + n +
        "\tRUruridは２４ビットカラーモードに対応していません\r\n" + n + "RUruridの初期化処理失敗\r\n" + n +
        "after\r\n$"},
       {}, 0},
      {"24-bit desktop, full screen with a mode change", 24, 0, 1, 32, 0, 0, 0, false, false, 0, kUnchanged,
       {begin + n + "\t設定されている画面設定 640x480 32bit color\r\n" + n + "\tシステムの情報を出力します\r\n",
        ended + n + "after\r\n"},
       {"２４ビット", "失敗"}, 1},
      {"COM refused", 32, 1, 0, 32, 0, 0, 0, true, false, 0, kUnchanged,
       {"\n" + n + "\tＣＯＭの初期化\\.\\.\\. 失敗\r\n", ended + n + "after\r\n"}, {"ＣＯＭを終了"}, 1},
      {"window not made", 32, 1, 0, 32, 0, 0, 0, false, true, -1, kErrorWindowCreation,
       {"\n" + n + "\tウインドウの作成に失敗しました\r\n",
        failed, "\n" + n + "after\r\n"},
       {"初期化処理終了"}, 0},
      {"input start failed", 32, 1, 0, 32, -1, 0, 0, false, false, -1, kUnchanged,
       {failed, "\n" + n + "after\r\n"}, {"初期化処理終了"}, 0},
      {"graphics start failed", 32, 1, 0, 32, 0, -1, 0, false, false, -1, kUnchanged,
       {failed, "\n" + n + "after\r\n"}, {"初期化処理終了"}, 0},
      {"model start failed", 32, 1, 0, 32, 0, 0, -1, false, false, -1, kUnchanged,
       {failed, "\n" + n + "after\r\n"}, {"初期化処理終了"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    SetLogFileEnabled(1);
    InstallRecordingModules();
    g_window_mode = c.window_mode;
    g_fit = c.fit;
    g_bits = c.bits;
    g_input = c.input;
    g_graphics = c.graphics;
    g_models = c.models;
    GraphicsModule& g = GetGraphicsModule();
    g.full_screen_fit_mode = [] { return g_fit; };
    g.get_screen_mode = [](int* w, int* h, int* b) {
      *w = 640;
      *h = 480;
      if (b != nullptr) *b = g_bits;
      return 0;
    };
    g.display_has_mode = [](int, int, int) { return 1; };
    g.start_graphics_system = [] { return g_graphics; };
    GetInputModule().initialize_input_system = [] { return g_input; };
    GetModelModule().mv1_startup = [] { return g_models; };
    GetWindowSystemState().window_mode = c.window_mode;
    platform::SetDesktopColorBitsForTest(c.desktop_bits);
    SetWindowTitle("Start branches");
    if (c.class_taken) {
      // The class already registered: the window's start cannot make its window.
      ASSERT_EQ(platform::RegisterWindowClass(u"Start branches", nullptr), 0);
    }
    if (c.com_taken) {
      ASSERT_FALSE(platform::com::Failed(platform::com::CoInitializeEx(nullptr, platform::com::COINIT_MULTITHREADED)));
    }
    SetLastErrorInfo(kUnchanged, u"before");
    EXPECT_EQ(InitializeMediaLibrary(), c.result);
    EXPECT_EQ(GetLastErrorCode(), c.error);
    EXPECT_EQ(IsMediaLibraryInitialised(), c.initialised_after);
    EXPECT_EQ(IsMediaLibraryStarting(), 0);
    LogFormatUtf16(u"after");
    ASSERT_EQ(TerminateMediaLibrary(), 0);
    SetLogFileEnabled(0);
    if (c.class_taken) platform::UnregisterWindowClass(u"Start branches");
    if (c.com_taken) platform::com::CoUninitialize();
    platform::SetDesktopColorBitsForTest(0);
    GetWindowSystemState().window_mode = 1;
    const std::string text = log.Read();
    size_t at = 0;
    for (const std::string& line : c.lines) {
      std::smatch found;
      const std::string rest = text.substr(at);
      ASSERT_TRUE(std::regex_search(rest, found, std::regex(line))) << line << " after " << at << " in\n" << text;
      // The next pattern may begin with the line end this one ended on.
      at += static_cast<size_t>(found.position(0) + found.length(0)) - 1;
    }
    for (const std::string& text_absent : c.absent) EXPECT_EQ(text.find(text_absent), std::string::npos) << text;
    // The failure line, where there is one, is written once.
    const size_t first = text.find("RUruridの初期化処理失敗");
    if (first != std::string::npos) {
      EXPECT_EQ(text.find("RUruridの初期化処理失敗", first + 1), std::string::npos);
    }
  }
}

// A failure after the window started ends what started, so the process can start again.
TEST_F(LibraryStartTest, AFailedStartUpUnwindsWhatStarted) {
  GetInputModule().initialize_input_system = [] {
    Calls().push_back("InitializeInputSystem failed");
    return -1;
  };
  EXPECT_EQ(InitializeMediaLibrary(), -1);
  EXPECT_EQ(IsMediaLibraryInitialised(), 0);
  EXPECT_EQ(GetMainWindowHandle(), 0u);
  EXPECT_EQ(platform::WindowClassInUse(u"P751639O"), 0);

  Calls().clear();
  GetGraphicsModule().start_graphics_system = [] {
    Calls().push_back("StartGraphicsSystem failed");
    return -1;
  };
  GetInputModule().initialize_input_system = [] {
    Calls().push_back("InitializeInputSystem");
    return 0;
  };
  EXPECT_EQ(InitializeMediaLibrary(), -1);
  // Sound and input started before the graphics failed, so they are ended again.
  std::vector<std::string> expected_ends = {"TerminateInputSystem", "TerminateSoundModule",
                                            "TerminateSoundConvertModule"};
  for (const std::string& end : expected_ends) {
    EXPECT_NE(std::find(Calls().begin(), Calls().end(), end), Calls().end()) << end;
  }
  EXPECT_EQ(GetMainWindowHandle(), 0u);
  EXPECT_EQ(platform::WindowClassInUse(u"P751639O"), 0);
}

// The start and the end write their lines to the log in the order of their steps: the start,
// the system report, the component layer, the window's start (its memory report, the timer test,
// the double-start check, the class, the window, the input method), the start's end; then the
// window's end with the close and destroy of the window, the component layer's end and the
// memory dump.
TEST_F(LibraryStartTest, TheStartAndTheEndLogTheirStepsInOrder) {
  log_folder::LogFolder log;
  SetLogFileEnabled(1);
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  ASSERT_EQ(TerminateMediaLibrary(), 0);
  SetLogFileEnabled(0);
  const std::string text = log.Read();
  const char* const lines[] = {
      "RUruridの初期化処理開始",
      "システムの情報を出力します",
      "RUrurid Ver3.24 ",
      "論理プロセッサの数 : ",
      "ＯＳ  Linux",
      "ＣＯＭの初期化... 成功",
      "メモリ総量:",
      "MB  空きメモリ領域:",
      "タイマーの精度を検査します",
      "精度結果 更新回数 マルチメディアタイマー：",
      "  パフォーマンスカウンター：",
      "パフォーマンスカウンターを使用します タイマー精度 : 1000000.000000 KHz ",
      "ソフトの二重起動検査... 二重起動はされていませんでした",
      "ウインドウクラスを登録します... 登録に成功しました",
      "ウインドウモード起動用のウインドウを作成します",
      "ウインドウ矩形 ( ",
      "ウインドウの作成に成功しました",
      "ウインドウを表示します",
      "ＩＭＥを無効にしました",
      "RUruridの初期化処理終了",
      "ウィンドウ関連の終了処理... ",
      "ウインドウを閉じようとしています",
      "ウインドウが破棄されようとしています",
      "ソフトを終了する準備が整いました",
      "完了",
      "ＣＯＭを終了... 完了",
      "Alloc memory dump",
  };
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << "\"" << line << "\" after " << at << " in\n" << text;
    if (found != std::string::npos) at = found + std::char_traits<char>::length(line);
  }
}

// The start's own lines as the log holds them: the time stamp and its colon, one tab per level
// of the indent, the text and its line end. The report's version line is formatted with a line
// end of its own, so a line end without a time stamp follows it; the report's lines stand one
// level deeper than the start's steps, and the start's first and last lines at no level.
TEST_F(LibraryStartTest, TheStartsOwnLinesCarryTheirIndentsAndLineEnds) {
  log_folder::LogFolder log;
  SetLogFileEnabled(1);
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  ASSERT_EQ(TerminateMediaLibrary(), 0);
  SetLogFileEnabled(0);
  const std::string text = log.Read();
  ASSERT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0);
  const std::string report =
      "[0-9]+:RUruridの初期化処理開始\r\n"
      "[0-9]+:\tシステムの情報を出力します\r\n"
      "[0-9]+:\t\tRUrurid Ver3\\.24 \r\n\r\n"
      "[0-9]+:\t\t論理プロセッサの数 : [1-9][0-9]*\r\n"
      "[0-9]+:\t\tＯＳ  Linux\r\n"
      "[0-9]+:\tＣＯＭの初期化\\.\\.\\. 成功\r\n";
  EXPECT_TRUE(std::regex_search(text, std::regex("^\xEF\xBB\xBF" + report))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n[0-9]+:RUruridの初期化処理終了\r\n[0-9]+:[^\t]"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n[0-9]+:ＣＯＭを終了\\.\\.\\. 完了\r\n"))) << text;
}

// Full screen with a display-mode change checks at the start that the selected display has the
// screen's mode; a 640 x 480 x 16 screen it lacks is looked for once more, at 32 bits with a
// graphics device allowed, and in software drawing becomes 640 x 480 x 32 at the display's
// refresh rate. Start-up goes on in every case; windowed, or full screen on the desktop's mode,
// nothing is checked.
namespace mode_check {
std::vector<std::string> g_modes;  // the modes the display has, as "WxHxB"
int g_hardware = 0;
}  // namespace mode_check

TEST_F(LibraryStartTest, FullScreenWithAModeChangeLooksForTheScreensModeAndRetriesSixteenBits) {
  using namespace mode_check;
  struct Case {
    const char* name;
    int window_mode, fit, width, height, bits, hardware;
    std::vector<std::string> modes;
    std::vector<std::string> calls;  // the mode look-ups and the screen mode set
    bool none_logged;
  };
  const Case cases[] = {
      {"the display has the mode", 0, 1, 800, 600, 32, 1, {"800x600x32"}, {"has 800x600x32"}, false},
      {"an odd mode it lacks", 0, 1, 801, 601, 32, 1, {"800x600x32"}, {"has 801x601x32"}, true},
      {"640 x 480 x 16 lacked, a device allowed", 0, 3, 640, 480, 16, 1, {"640x480x32"},
       {"has 640x480x16", "has 640x480x32"}, true},
      {"640 x 480 x 16 lacked, software drawing", 0, 2, 640, 480, 16, 0, {"640x480x32"},
       {"has 640x480x16", "set 640x480x32 @75"}, true},
      {"640 x 480 x 16 present", 0, 2, 640, 480, 16, 0, {"640x480x16"}, {"has 640x480x16"}, false},
      {"windowed", 1, 2, 640, 480, 16, 0, {}, {}, false},
      {"full screen on the desktop's mode", 0, 0, 640, 480, 16, 0, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    SetLogFileEnabled(1);
    InstallRecordingModules();
    GraphicsModule& g = GetGraphicsModule();
    static int fit = 0, width = 0, height = 0, bits = 0;
    fit = c.fit;
    width = c.width;
    height = c.height;
    bits = c.bits;
    g_modes = c.modes;
    g_hardware = c.hardware;
    g.full_screen_fit_mode = [] { return fit; };
    g.get_screen_mode = [](int* w, int* h, int* b) {
      if (w != nullptr) *w = width;
      if (h != nullptr) *h = height;
      if (b != nullptr) *b = bits;
      return 0;
    };
    g.display_has_mode = [](int w, int h, int b) {
      const std::string mode = std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(b);
      Calls().push_back("has " + mode);
      return std::find(g_modes.begin(), g_modes.end(), mode) != g_modes.end() ? 1 : 0;
    };
    g.hardware_drawing_allowed = [] { return g_hardware; };
    g.set_screen_mode = [](int w, int h, int b, int refresh) {
      Calls().push_back("set " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(b) + " @" +
                        std::to_string(refresh));
      return 0;
    };
    g.display_refresh_rate = [] { return 75; };
    GetWindowSystemState().window_mode = c.window_mode;
    Calls().clear();
    EXPECT_EQ(InitializeMediaLibrary(), 0);
    std::vector<std::string> checks;
    for (const std::string& call : Calls())
      if (call.rfind("has ", 0) == 0 || call.rfind("set ", 0) == 0) checks.push_back(call);
    EXPECT_EQ(checks, c.calls);
    ASSERT_EQ(TerminateMediaLibrary(), 0);
    SetLogFileEnabled(0);
    const std::string text = log.Read();
    EXPECT_EQ(text.find("対応している画面モードなし") != std::string::npos, c.none_logged) << text;
    const std::string setting = "設定されている画面設定 " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                " " + std::to_string(c.bits) + "bit color";
    EXPECT_EQ(text.find(setting) != std::string::npos, !c.calls.empty()) << text;
    GetWindowSystemState().window_mode = 1;
  }
}

// A start that fails after its window logs the failure while the log is still open: after the
// ends of what started and before the memory dump that the end of the log writes, once.
TEST_F(LibraryStartTest, AFailedStartLogsItsFailureBeforeTheLogCloses) {
  log_folder::LogFolder log;
  SetLogFileEnabled(1);
  GetInputModule().initialize_input_system = [] { return -1; };
  EXPECT_EQ(InitializeMediaLibrary(), -1);
  SetLogFileEnabled(0);
  const std::string text = log.Read();
  const std::string failure_line = "RUruridの初期化処理失敗";
  const size_t start = text.find("RUruridの初期化処理開始"), failure = text.find(failure_line),
               window_end = text.find("ウィンドウ関連の終了処理"), dump = text.find("Alloc memory dump");
  ASSERT_NE(start, std::string::npos) << text;
  ASSERT_NE(failure, std::string::npos) << text;
  ASSERT_NE(window_end, std::string::npos) << text;
  ASSERT_NE(dump, std::string::npos) << text;
  EXPECT_LT(start, window_end);
  EXPECT_LT(window_end, failure);
  EXPECT_LT(failure, dump);
  EXPECT_EQ(text.find(failure_line, failure + 1), std::string::npos) << text;
}

// The start begins the timers' smallest period twice, in its system report and in the window's
// start, and the end ends both; a start failing after its window ends them too (and so does a
// refused second start, below).
TEST_F(LibraryStartTest, TheTimerPeriodsBegunAtTheStartAreEndedOnEveryWayOut) {
  const int before = platform::win32::BegunTimerPeriods();
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  EXPECT_EQ(platform::win32::BegunTimerPeriods(), before + 2);
  ASSERT_EQ(TerminateMediaLibrary(), 0);
  EXPECT_EQ(platform::win32::BegunTimerPeriods(), before);


  GetInputModule().initialize_input_system = [] { return -1; };
  EXPECT_EQ(InitializeMediaLibrary(), -1);
  EXPECT_EQ(platform::win32::BegunTimerPeriods(), before);
}

// The window's end switches the desktop's input method on for the window while the window
// stands (the start switched it off: text input does not use it here), and the window's going
// lets it go: after the end nothing of it serves a window.
TEST_F(LibraryStartTest, TheEndSwitchesTheInputMethodOnForTheWindowAndItGoesWithTheWindow) {
  class Recorder final : public platform_input::ImeSource {
   public:
    // Each association asked of the desktop's input method, and whether the window stood then.
    std::vector<std::pair<int, bool>> associations;
    void Associate(int associated) override {
      associations.emplace_back(associated, platform::IsWindowAlive(GetMainWindowHandle()) != 0);
    }
    void Focus(int) override {}
    bool TranslateEvent(const SDL_Event&) override { return false; }
    void Pump() override {}
    void CancelComposition() override {}
    int SetComposition(const char16_t*, int) override { return 0; }
    int CanSetComposition() override { return 0; }
    int Reconvert(int, platform_input::ReconvertString*) override { return 0; }
    void SetCandidatePage(int, int) override {}
    int ShowOwnWindows(int, int) override { return 1; }
  };
  Recorder recorder;
  platform_input::SetImeSource(&recorder);
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  EXPECT_EQ(platform_input::GetImeAssociated(), 0);
  EXPECT_TRUE(recorder.associations.empty());
  ASSERT_EQ(TerminateMediaLibrary(), 0);
  EXPECT_EQ(recorder.associations, (std::vector<std::pair<int, bool>>{{1, true}, {0, false}}));
  EXPECT_EQ(platform_input::GetImeAssociated(), 0);
  EXPECT_EQ(platform_input::GetImeOpenStatus(), 0);
  platform_input::SetImeSource(nullptr);
}

TEST_F(LibraryStartTest, ClipboardRoundTripAndAFailureToOpen) {
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  EXPECT_EQ(WriteClipboardTextPlatform(u"ab\u3042"), 0);
  EXPECT_EQ(ReadClipboardTextPlatform(nullptr), 4 * 2 + 1);  // bytes with the terminator, plus 1
  char16_t buffer[8] = {};
  EXPECT_EQ(ReadClipboardTextPlatform(buffer), 0);
  EXPECT_EQ(std::u16string(buffer), u"ab\u3042");
  EXPECT_EQ(ReadClipboardText(buffer), 0);  // the core's forwarder reaches the same

  // Text that grew after the caller measured it is cut to the measured size.
  EXPECT_EQ(WriteClipboardTextPlatform(u"xy"), 0);
  EXPECT_EQ(ReadClipboardTextPlatform(nullptr), 3 * 2 + 1);
  EXPECT_EQ(WriteClipboardTextPlatform(u"a much longer text"), 0);
  char16_t sized[3 + 4];
  std::fill(std::begin(sized), std::end(sized), u'#');
  EXPECT_EQ(ReadClipboardTextPlatform(sized), 0);
  EXPECT_EQ(std::u16string(sized), u"a ");
  EXPECT_EQ(sized[3], u'#');

  platform::SetClipboardBrokenForTest(1);
  EXPECT_EQ(WriteClipboardTextPlatform(u"lost"), -1);
  EXPECT_EQ(ReadClipboardTextPlatform(nullptr), -1);
}

namespace com_load {

namespace com = platform::com;
namespace ds = platform::dshow;

// A class identifier that no stand-in registers.
const ComGuid kUnknownClass = {0x6f57ffff, 0x0001, 0x4f02, {0x9a, 0x02, 0x6f, 0x73, 0x74, 0x65, 0x6c, 0xff}};

// What one creation gave: its result, and whether the object came back and worked for the
// thread that asked for it (the graph answers for its control interface and reports itself
// stopped; null when no object came).
struct Creation {
  int32_t result = 0;
  bool object = false;
  bool usable = false;
};

Creation Create(const ComGuid* class_id, int from_loader) {
  Creation creation;
  void* made = &creation;  // the creation clears it when it makes nothing
  creation.result = CoCreateInstanceOnMainThread(class_id, nullptr, com::CLSCTX_INPROC_SERVER | com::CLSCTX_INPROC_HANDLER,
                                                 &ds::IID_IGraphBuilder, &made, from_loader);
  creation.object = made != nullptr && made != &creation;
  if (creation.object) {
    auto* graph = static_cast<ds::IGraphBuilder*>(made);
    void* control = nullptr;
    if (graph->QueryInterface(ds::IID_IMediaControl, &control) == com::S_OK && control != nullptr) {
      int32_t state = -1;
      creation.usable = static_cast<ds::IMediaControl*>(control)->GetState(0, &state) == com::S_OK && state == 0;
      static_cast<ds::IMediaControl*>(control)->Release();
    }
    graph->Release();
  }
  return creation;
}

const ComGuid* g_class = nullptr;
Creation g_creation;
uint32_t g_loader_thread = 0;
void CreateFromLoader(AsyncLoadData*) {
  g_loader_thread = QueryCurrentThreadId();
  g_creation = Create(g_class, 1);
}

}  // namespace com_load

// The main thread makes what the COM stand-in knows at once; a loader thread has it made on
// the main thread and gets it back, usable; an unknown class is not registered either way.
TEST_F(LibraryStartTest, ComObjectsAreMadeOnTheMainThreadAndHandedBackToALoader) {
  using namespace com_load;
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  ds::RegisterStandInClasses();
  const uint32_t main_thread = GetWindowSystemState().main_thread_id;
  struct Case {
    const char* name;
    const ComGuid* class_id;
    bool from_loader;
    int32_t result;
  };
  const Case cases[] = {
      {"the filter graph, from the main thread", &ds::CLSID_FilterGraph, false, com::S_OK},
      {"an unknown class, from the main thread", &kUnknownClass, false, kComClassNotRegistered},
      {"no class, from the main thread", nullptr, false, kComClassNotRegistered},
      {"the filter graph, from a loader thread", &ds::CLSID_FilterGraph, true, com::S_OK},
      {"an unknown class, from a loader thread", &kUnknownClass, true, kComClassNotRegistered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graphs = ds::LiveGraphCount();
    Creation creation;
    if (c.from_loader) {
      g_class = c.class_id;
      g_creation = Creation{};
      g_loader_thread = 0;
      AsyncLoadData* data = AllocAsyncLoadData(0);
      ASSERT_NE(data, nullptr);
      data->function = CreateFromLoader;
      ASSERT_EQ(QueueAsyncLoadData(data), 0);
      for (int i = 0; i < 5000 && GetAsyncLoadDataCount() != 0; ++i) {
        ASSERT_EQ(PumpWindowMessages(), 0);
        WaitMilliseconds(1);
      }
      ASSERT_EQ(GetAsyncLoadDataCount(), 0);
      EXPECT_NE(g_loader_thread, main_thread);
      creation = g_creation;
    } else {
      creation = Create(c.class_id, 0);
    }
    EXPECT_EQ(creation.result, c.result);
    EXPECT_EQ(creation.object, c.result == com::S_OK);
    EXPECT_EQ(creation.usable, c.result == com::S_OK);
    EXPECT_EQ(GetLastComCreationThread(), main_thread);
    EXPECT_EQ(ds::LiveGraphCount(), graphs);  // the thread that got it released it
  }
  // The main thread is no loader: its request to itself fails.
  void* object = &object;
  EXPECT_EQ(CoCreateInstanceOnMainThread(&ds::CLSID_FilterGraph, nullptr, 1, &ds::IID_IGraphBuilder, &object, 1), -1);
}

TEST_F(LibraryStartTest, TheFatalExitEndsTheLibraryAndTheProcessWithMinusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (InitializeMediaLibrary() != 0) std::_Exit(3);
        GetSoundModule().terminate_sound_module = [] {
          std::fputs("sound ended\n", stderr);
          return 0;
        };
        ExitWithErrorFormat(u"fatal %d", 7);
      },
      ::testing::ExitedWithCode(255), "sound ended");
}

// The fatal exit writes its message first, as a line of its own at the level the log stands at,
// converted from UTF-16 whatever the wide format; then the end of the library writes its lines
// (the window's, COM's, the memory dump) and the process ends with -1. The dying process reads
// its own log as it exits and says whether the lines came in that order.
namespace fatal_log {
log_folder::LogFolder* g_log = nullptr;

void CheckLinesAtExit() {
  const std::string text = g_log->Read();
  delete g_log;  // its folder goes with it: the dying process leaves nothing behind
  const std::string n = "[0-9]+:";
  const std::string lines[] = {"\n" + n + "RUruridの初期化処理終了\r\n", "\n" + n + "\t致命的な誤り 7\r\n",
                               "\n" + n + "\tウィンドウ関連の終了処理\\.\\.\\. ", "\n" + n + "\tＣＯＭを終了\\.\\.\\. 完了\r\n",
                               "\n" + n + "\tAlloc memory dump\r\n"};
  size_t at = 0;
  for (const std::string& line : lines) {
    std::smatch found;
    const std::string rest = text.substr(at);
    if (!std::regex_search(rest, found, std::regex(line))) {
      std::fputs(("missing after " + std::to_string(at) + ":\n" + text).c_str(), stderr);
      return;
    }
    at += static_cast<size_t>(found.position(0) + found.length(0)) - 1;
  }
  std::fputs("the fatal exit's lines are in order\n", stderr);
}
}  // namespace fatal_log

TEST_F(LibraryStartTest, TheFatalExitLogsItsMessageBeforeTheEndsLines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fatal_log::g_log = new log_folder::LogFolder;
        SetLogFileEnabled(1);
        if (InitializeMediaLibrary() != 0) std::_Exit(3);
        IncreaseLogIndent();
        std::atexit(fatal_log::CheckLinesAtExit);
        ExitWithErrorText(u"致命的な誤り 7");
      },
      ::testing::ExitedWithCode(255), "the fatal exit's lines are in order");
}

// The library lock's events exist from the start's take of the lock until the end: the end
// releases them after its last release of the lock, so that a later start creates them anew;
// the fatal exit releases them too.
TEST_F(LibraryStartTest, TheEndReleasesTheLocksEvents) {
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  EXPECT_EQ(GetLibraryLockState().events_created, 1);
  ASSERT_EQ(TerminateMediaLibrary(), 0);
  EXPECT_EQ(GetLibraryLockState().events_created, 0);
  EXPECT_EQ(GetLibraryLockState().held, 0);
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  EXPECT_EQ(GetLibraryLockState().events_created, 1);
}

namespace fatal_exit {
void ReportEventsAtExit() {
  if (GetLibraryLockState().events_created == 0) std::fputs("the lock's events are released\n", stderr);
}
}  // namespace fatal_exit

TEST_F(LibraryStartTest, TheFatalExitReleasesTheLocksEvents) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (InitializeMediaLibrary() != 0 || GetLibraryLockState().events_created != 1) std::_Exit(3);
        std::atexit(fatal_exit::ReportEventsAtExit);
        ExitWithErrorFormat(u"fatal %d", 7);
      },
      ::testing::ExitedWithCode(255), "the lock's events are released");
}

// The lock's events cannot be made at a later start (the library ran once, so its end and its
// fatal exit are wired): the program ends with -1 through the fatal exit, which releases what
// the lock holds, instead of waiting on itself. A run that hangs is ended after 20 seconds with
// another status, and fails.
TEST_F(LibraryStartTest, AFailedCreationOfTheLocksEventsEndsTheProgramInsteadOfHanging) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::seconds(20));
          std::_Exit(5);
        }).detach();
        if (InitializeMediaLibrary() != 0 || TerminateMediaLibrary() != 0) std::_Exit(3);
        FailLibraryLockEventCreationForTest(true);
        InitializeMediaLibrary();
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(255), "");
}

// The start fills the sine table that the fast rotated draws read: each looked-up sine and cosine
// lies within half a table step (pi / 65,536 radians) of the true value, plus single-precision
// rounding.
TEST_F(LibraryStartTest, TheStartFillsTheSineTableTheFastRotationsRead) {
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  const double tolerance = 3.14159265358979 / 65536 + 1e-6;
  for (const float angle : {0.5f, -1.25f, 3.0f, 9.75f}) {
    float sine = 0, cosine = 0;
    LookupSinCos(angle, &sine, &cosine);
    EXPECT_NEAR(sine, std::sin(double(angle)), tolerance) << angle;
    EXPECT_NEAR(cosine, std::cos(double(angle)), tolerance) << angle;
  }
  ASSERT_EQ(TerminateMediaLibrary(), 0);
}

// The starting flag is 1 while the start's body runs (the services started at its steps see it,
// as the graphics mode change does) and 0 once it has ended.
namespace starting_flag {
std::vector<int> g_seen;
}  // namespace starting_flag

TEST_F(LibraryStartTest, TheStartingFlagStandsWhileTheStartRuns) {
  using namespace starting_flag;
  g_seen.clear();
  GetInputModule().initialize_input_system = [] {
    g_seen.push_back(IsMediaLibraryStarting());
    return 0;
  };
  GetGraphicsModule().start_graphics_system = [] {
    g_seen.push_back(IsMediaLibraryStarting());
    return 0;
  };
  GetModelModule().mv1_startup = [] {
    g_seen.push_back(IsMediaLibraryStarting());
    return 0;
  };
  EXPECT_EQ(IsMediaLibraryStarting(), 0);
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  EXPECT_EQ(g_seen, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(IsMediaLibraryStarting(), 0);
  ASSERT_EQ(TerminateMediaLibrary(), 0);
}

// A stream table a program installed before the start is replaced there by the default set of
// the archive switch, so that the library reads files through the set the switch names.
namespace start_table {
int g_opens = 0;
StreamHandle CountingOpen(const char16_t* path, int cache, int block, int async) {
  ++g_opens;
  return PlainStreamOpen(path, cache, block, async);
}
}  // namespace start_table

TEST_F(LibraryStartTest, TheStartInstallsTheDefaultStreamTable) {
  using namespace start_table;
  StreamFunctionTable table = {CountingOpen,         PlainStreamClose,   PlainStreamTell,
                               PlainStreamSeek,      PlainStreamRead,    PlainStreamEof,
                               PlainStreamIdleCheck, PlainStreamKind,    PlainStreamSetDirectory,
                               PlainStreamGetDirectory, PlainStreamGetDirectorySized,
                               PlainStreamFindFirst, PlainStreamFindNext, PlainStreamFindClose};
  ASSERT_EQ(ReplaceStreamFunctionsW(&table), 0);
  ASSERT_EQ(IsDefaultStreamFunctionTable(), 0);
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 1);
  g_opens = 0;
  StreamHandle stream = CallStreamOpen(u"no such file", 0, 1, 0);
  if (stream != nullptr) CallStreamClose(stream);
  EXPECT_EQ(g_opens, 0);
  ASSERT_EQ(TerminateMediaLibrary(), 0);
  ReplaceStreamFunctionsW(nullptr);
}

TEST(ClockTest, ConversionPathsAgreeAtTheirBoundaries) {
  for (uint64_t frequency : {uint64_t{1000000000}, uint64_t{3579545}, uint64_t{10000000}}) {
    SetPerformanceFrequencyForTest(frequency);
    for (uint64_t ticks : {(uint64_t{1} << 40) - 1, uint64_t{1} << 40, (uint64_t{1} << 40) + 1,
                           (uint64_t{1} << 32) - 1, uint64_t{1} << 32, ~uint64_t{0}}) {
      unsigned __int128 wide = ticks;
      EXPECT_EQ(ConvertPerformanceCountToMicroseconds(ticks),
                static_cast<uint64_t>(wide * 1000000u / frequency));
      EXPECT_EQ(ConvertPerformanceCountToNanoseconds(ticks),
                static_cast<uint64_t>(wide * 1000000000u / frequency));
    }
    EXPECT_EQ(ConvertMillisecondsToPerformanceCount(~uint64_t{0} / 1000),
              static_cast<uint64_t>(static_cast<unsigned __int128>(frequency) * (~uint64_t{0} / 1000) / 1000));
  }
  SetPerformanceFrequencyForTest(0);
  int ms = GetMillisecondCount();
  EXPECT_GE(ms, 0);
}

// With the counter in use the microsecond count is the counter times 1,000,000 over the
// frequency, worked in 128 bits: it lies between the values of the counter read just before and
// just after it, for the counter's own frequency and for others.
TEST(ClockTest, TheMicrosecondCountIsTheCounterOverItsFrequency) {
  SetPerformanceCounterInUse(1);
  for (const uint64_t frequency : {uint64_t{0}, uint64_t{3579545}, uint64_t{10000000}, uint64_t{1} << 40}) {
    SetPerformanceFrequencyForTest(frequency);
    const uint64_t used = GetPerformanceFrequency();
    const unsigned __int128 before = GetPerformanceCount();
    const uint64_t microseconds = GetMicrosecondCount();
    const unsigned __int128 after = GetPerformanceCount();
    EXPECT_GE(microseconds, static_cast<uint64_t>(before * 1000000u / used)) << used;
    EXPECT_LE(microseconds, static_cast<uint64_t>(after * 1000000u / used)) << used;
  }
  SetPerformanceFrequencyForTest(0);
}

// With the millisecond clock as the time source, counts are milliseconds and so are the
// conversions; a wait of 16 ms must not become 16 million clock ticks.
TEST(ClockTest, TheMillisecondSourceConvertsInItsOwnUnit) {
  const NeighbourHooks saved_hooks = GetNeighbourHooks();
  RegisterWindowNeighbourHooks();  // the core's wait runs on these clocks
  SetPerformanceCounterInUse(0);
  EXPECT_EQ(GetPerformanceFrequency(), 1000u);
  EXPECT_EQ(ConvertMillisecondsToPerformanceCount(16), 16u);
  EXPECT_EQ(ConvertPerformanceCountToMicroseconds(16), 16000u);
  uint64_t start = GetPerformanceCount();
  WaitMilliseconds(20);
  uint64_t elapsed = GetPerformanceCount() - start;
  EXPECT_GE(elapsed, 20u);
  EXPECT_LT(elapsed, 5000u);
  SetPerformanceCounterInUse(1);
  EXPECT_EQ(GetPerformanceFrequency(), 1000000000u);
  GetNeighbourHooks() = saved_hooks;
}

// Without the performance counter the clocks read the multimedia time: the millisecond count
// with bit 31 cleared, the performance count with all 32 bits, the microsecond count as the 32-bit
// time times 1,000. The multimedia time is set past 2^31 (about 25 days after the machine started)
// and just short of its wrap at 2^32; each read is checked against the time read around it.
TEST(ClockTest, WithoutTheCounterTheClocksReadTheMultimediaTimeAtItsWidths) {
  SetPerformanceCounterInUse(0);
  const uint32_t now = platform::win32::MultimediaTime();
  for (const uint32_t target : {0x80000000u + 1000u, 0xFFFFFFFFu - 60000u, 0x7FFFFFFFu - 60000u}) {
    SCOPED_TRACE(target);
    SetMultimediaTimeOffsetForTest(target - now);
    const uint64_t before = GetPerformanceCount();
    const int ms = GetMillisecondCount();
    const uint64_t us = GetMicrosecondCount();
    const uint64_t after = GetPerformanceCount();
    EXPECT_GE(before, target);
    EXPECT_LE(after, uint64_t{target} + 50000u);
    EXPECT_LE(before, after);
    EXPECT_GE(static_cast<uint64_t>(ms), before & 0x7FFFFFFFu);
    EXPECT_LE(static_cast<uint64_t>(ms), after & 0x7FFFFFFFu);
    EXPECT_GE(us, before * 1000u);
    EXPECT_LE(us, after * 1000u);
  }
  SetMultimediaTimeOffsetForTest(0);
  SetPerformanceCounterInUse(1);
}

// The local date and time in a zone 9 hours east of UTC and in one 5.5 hours west, against the
// calendar worked from the seconds since 1970 (days to year, month and day by the civil
// calendar's rules), read just before and just after the call.
TEST(ClockTest, LocalDateTimeGivesTheLocalZonesCalendarFields) {
  auto civil = [](int64_t seconds) {
    const int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const int64_t in_day = seconds - days * 86400;
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return std::vector<int>{int(year), int(month), int(day), int(in_day / 3600), int(in_day / 60 % 60),
                            int(in_day % 60)};
  };
  const char* const saved = std::getenv("TZ");
  const std::string kept = saved != nullptr ? saved : "";
  const struct {
    const char* zone;
    int64_t east_seconds;
  } zones[] = {{"XST-9", 9 * 3600}, {"YST+5:30", -(5 * 3600 + 1800)}};
  for (const auto& zone : zones) {
    setenv("TZ", zone.zone, 1);
    tzset();
    DateTimeRecord got{-1, -1, -1, -1, -1, -1};
    const int64_t before = static_cast<int64_t>(time(nullptr));
    EXPECT_EQ(GetLocalDateTime(&got), 0);
    const int64_t after = static_cast<int64_t>(time(nullptr));
    const std::vector<int> fields = {got.year, got.month, got.day, got.hour, got.minute, got.second};
    EXPECT_TRUE(fields == civil(before + zone.east_seconds) || fields == civil(after + zone.east_seconds))
        << zone.zone << ": " << got.year << "-" << got.month << "-" << got.day << " " << got.hour << ":"
        << got.minute << ":" << got.second;
  }
  if (saved != nullptr) {
    setenv("TZ", kept.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace library_init_test
