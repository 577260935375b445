// The test-play debug window on a desktop a player would have (a virtual X display with a window
// manager), on each drawing path (software, Direct3D 11, Direct3D 9): opened at start by
// "Use_Debug_Window" beside a game that does not run in the background, it stands two pixels
// right of the game window's frame, level with its top, and leaves the keyboard with the game,
// which plays on without a click; the wheel over its text and its scroll bar's arrow scroll the
// text, the arrow also once a click has made the game window inactive; its button saves the debug
// text to "DebugLog.txt", opens it with the desktop's program and reports the save; once a quick
// click on the game window has dismissed the report, the game window has the keyboard again and
// the game plays on. Skipped, saying so, where Xvfb, the window manager or the
// tools that act on the display are missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/background_run.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace debug_window_run_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int kDisplayWidth = 1280, kDisplayHeight = 1024;
constexpr int32_t V0 = 2000000, S0 = 3000000;
constexpr int kFramesToRun = 90;
// The frames the game plays after that with the keyboard: five seconds at its 60 frames a second.
constexpr int kFramesKept = 300;
// The debug window's client area and the places of its parts (its layout).
constexpr int kDebugWidth = 198;
constexpr int kTextLeft = 2, kTextTop = 2, kTextRight = 179, kTextBottom = 420;
constexpr int kUpArrowX = 188, kUpArrowY = 10;
constexpr int kButtonX = 169, kButtonY = 459;

// A run of the program in the background on the desktop (the leak check of a sanitizer build
// off: the X11 client libraries keep allocations until the process ends).
class DesktopRun : public ostel_program::BackgroundRun {
 public:
  DesktopRun(const fs::path& folder, const std::string& environment, const std::string& arguments)
      : BackgroundRun(folder, DesktopEnvironment() + environment, fs::path(), "stderr.txt", arguments) {}

 private:
  static std::string DesktopEnvironment() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return "-u OSTEL_HEADLESS -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY ASAN_OPTIONS='" +
           std::string(asan != nullptr ? asan : "") + ":detect_leaks=0' ";
  }
};

// Waits, a bounded number of times 20 ms apart while the run lives, until `done` holds.
template <typename Done>
bool WaitUntil(DesktopRun& run, int tries, Done done) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (done()) return true;
    if (!run.Running()) return done();
    usleep(20 * 1000);
  }
  return done();
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// A game whose event writes sixty debug lines, then counts its frames and writes "ran.txt" in
// each frame from the kFramesToRun-th on; it does not run while its window is inactive. `path`
// chooses the drawing path ("Game.ini" lines).
testsupport::GameFolderContent CountingGame(const std::string& path = "SoftModeFlag=1\r\n") {
  CommandListBuilder b;
  for (int i = 0; i < 60; ++i) b.Command(106, {}, {"debug line " + std::to_string(100 + i)});
  b.EndlessLoop();
  b.Variable(V0 + 1, 1, 0, 0x10C);  // V1 += 1
  b.If(V0 + 1, 1, kFramesToRun);  // V1 >= kFramesToRun
  b.Command(122, {S0 + 1, 0}, {"ran"});
  b.Command(122, {S0 + 1, 0x600}, {"ran.txt"});
  b.EndIf();
  b.Wait(1);
  b.EndLoop();
  testsupport::GameFolderContent content;
  content.game_dat.options[3] = 0;  // the game stops while its window is inactive
  content.game_dat.options[19] = 0;  // no MIDI
  content.game_ini = "Start=0\r\n" + path + "WindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\nProxy=NO\r\n";
  testsupport::PlaceOneEventMap(content, b.Build(), 1);
  return content;
}

class DebugWindowRun : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    if (!testsupport::VirtualDesktop::ToolsExist())
      GTEST_SKIP() << "no desktop to play on: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  }

  std::string Xdotool(const std::string& environment, const std::string& arguments) {
    return testsupport::ReadCommand(environment + " xdotool " + arguments + " 2>/dev/null");
  }
  // The pixels of the debug window's text area (without its scroll bars) on the display.
  std::vector<uint32_t> TextArea(const std::string& environment, const testsupport::ManagedWindow& debug) {
    const std::vector<uint32_t> screen =
        testsupport::ScreenshotDisplay(environment, kDisplayWidth, kDisplayHeight, folder_.path().string());
    std::vector<uint32_t> area;
    if (screen.empty()) return area;
    for (int y = debug.top + kTextTop; y < debug.top + kTextBottom; ++y) {
      for (int x = debug.left + kTextLeft; x < debug.left + kTextRight; ++x) {
        area.push_back(screen[static_cast<size_t>(y) * kDisplayWidth + x]);
      }
    }
    return area;
  }

  testsupport::TempFolder folder_;
};

// A drawing path and the "Game.ini" lines that choose it.
struct DrawingPath {
  const char* name;
  const char* ini;
};

class DebugWindowPaths : public DebugWindowRun, public testing::WithParamInterface<DrawingPath> {};

INSTANTIATE_TEST_SUITE_P(Paths, DebugWindowPaths,
                         testing::Values(DrawingPath{"Software", "SoftModeFlag=1\r\n"},
                                         DrawingPath{"Direct3D11", "SoftModeFlag=0\r\n"},
                                         DrawingPath{"Direct3D9", "SoftModeFlag=0\r\nOld_DirectX_Use=1\r\n"}),
                         [](const testing::TestParamInfo<DrawingPath>& info) { return std::string(info.param.name); });

TEST_P(DebugWindowPaths, ItOpensBesideTheGameLeavesItTheKeyboardScrollsAndSavesItsText) {
  testsupport::VirtualDesktop desktop(kDisplayWidth, kDisplayHeight);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const std::string display = desktop.Environment();
  testsupport::WriteGameFolder(folder_.path(), CountingGame(GetParam().ini));
  // The desktop's program that opens a file, as the player finds it: here one that notes what
  // it was asked to open.
  folder_.Write("bin/xdg-open", "#!/bin/sh\necho \"$1\" > opened.txt\n");
  fs::permissions(folder_.path() / "bin/xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  DesktopRun run(folder_.path(),
                 display + " PATH='" + (folder_.path() / "bin").string() + ":" + (path != nullptr ? path : "") + "'",
                 "Test_Of_Main Use_Debug_Window");

  // Both windows show; the debug window is the one of its title.
  unsigned long main = 0, debug = 0;
  ASSERT_TRUE(WaitUntil(run, 1500, [&] {
    main = debug = 0;
    std::string ids = Xdotool(display, "search --onlyvisible --pid " + std::to_string(run.pid()));
    for (size_t at = 0; at < ids.size();) {
      const size_t end = ids.find('\n', at);
      const std::string id = ids.substr(at, end - at);
      at = end == std::string::npos ? ids.size() : end + 1;
      if (id.empty()) continue;
      (Trimmed(Xdotool(display, "getwindowname " + id)) == "デバッグウィンドウ" ? debug : main) =
          std::strtoul(id.c_str(), nullptr, 10);
    }
    return main != 0 && debug != 0;
  })) << run.StandardError();

  // The game plays on without a click: its window has the keyboard.
  EXPECT_TRUE(WaitUntil(run, 1500, [&] { return fs::exists(folder_.path() / "ran.txt"); }))
      << "the game stopped; the keyboard is with " << Trimmed(Xdotool(display, "getwindowfocus getwindowname"));
  EXPECT_EQ(std::strtoul(Xdotool(display, "getwindowfocus").c_str(), nullptr, 10), main);
  // And it keeps the keyboard: the game plays another kFramesKept frames (it writes "ran.txt"
  // anew in each), which it would not once its window lost the keyboard.
  for (int frame = 0; frame < kFramesKept; ++frame) {
    fs::remove(folder_.path() / "ran.txt");
    ASSERT_TRUE(WaitUntil(run, 250, [&] { return fs::exists(folder_.path() / "ran.txt"); }))
        << "the game stopped after " << frame << " more frames; the keyboard is with "
        << Trimmed(Xdotool(display, "getwindowfocus getwindowname"));
  }
  EXPECT_EQ(std::strtoul(Xdotool(display, "getwindowfocus").c_str(), nullptr, 10), main);

  // Beside the game window's frame, two pixels away, level with its top.
  testsupport::DesktopConnection connection(display);
  ASSERT_TRUE(connection.ok());
  const testsupport::ManagedWindow game = connection.Describe(main);
  const testsupport::ManagedWindow beside = connection.Describe(debug);
  ASSERT_TRUE(game.known && beside.known);
  EXPECT_EQ(beside.OuterLeft(), game.OuterRight() + 2);
  EXPECT_EQ(beside.OuterTop(), game.OuterTop());
  EXPECT_EQ(beside.width, kDebugWidth);

  // The wheel over the text scrolls it up from its end, and the up arrow of its scroll bar one
  // line further.
  const std::vector<uint32_t> at_end = TextArea(display, beside);
  ASSERT_FALSE(at_end.empty());
  const std::string over_text = std::to_string(beside.left + 80) + " " + std::to_string(beside.top + 200);
  Xdotool(display, "mousemove " + over_text + " click 4");
  std::vector<uint32_t> scrolled;
  EXPECT_TRUE(WaitUntil(run, 250, [&] {
    scrolled = TextArea(display, beside);
    return !scrolled.empty() && scrolled != at_end;
  })) << "the wheel did not scroll the text";
  const std::string on_arrow =
      std::to_string(beside.left + kUpArrowX) + " " + std::to_string(beside.top + kUpArrowY);
  Xdotool(display, "mousemove " + on_arrow + " click 1");
  std::vector<uint32_t> arrowed;
  EXPECT_TRUE(WaitUntil(run, 250, [&] {
    arrowed = TextArea(display, beside);
    return !arrowed.empty() && arrowed != scrolled && arrowed != at_end;
  })) << "the scroll bar's arrow did not scroll the text";
  // The click gave the debug window the keyboard, and the game window is inactive (the game
  // stopped): the arrow scrolls the text all the same, one line further.
  EXPECT_TRUE(WaitUntil(run, 500, [&] {
    return std::strtoul(Xdotool(display, "getwindowfocus").c_str(), nullptr, 10) == debug;
  })) << "the keyboard is with " << Trimmed(Xdotool(display, "getwindowfocus getwindowname"));
  Xdotool(display, "mousemove " + on_arrow + " click 1");
  EXPECT_TRUE(WaitUntil(run, 250, [&] {
    const std::vector<uint32_t> now = TextArea(display, beside);
    return !now.empty() && now != arrowed && now != scrolled && now != at_end;
  })) << "the scroll bar's arrow did not scroll the text while the game window was inactive";

  // The button saves the whole debug text with plain line ends and opens it.
  Xdotool(display, "mousemove " + std::to_string(beside.left + kButtonX) + " " + std::to_string(beside.top + kButtonY) +
                       " click 1");
  ASSERT_TRUE(WaitUntil(run, 1500, [&] { return fs::exists(folder_.path() / "opened.txt"); }));
  EXPECT_EQ(Trimmed(folder_.Read("opened.txt")), "DebugLog.txt");
  const std::string log = folder_.Read("DebugLog.txt");
  EXPECT_EQ(log.find("\r"), std::string::npos);
  // Each line with the place of its command: map event 0, its line.
  EXPECT_EQ(log.find("debug line 100 -->[MapEv0/0"), 0u) << log;
  EXPECT_NE(log.find("]\ndebug line 101 -->[MapEv0/1"), std::string::npos) << log;
  EXPECT_NE(log.find("\ndebug line 159 -->[MapEv0/59"), std::string::npos) << log;
  // The save is reported, and the game waits under the report.
  const std::string saved = "デバッグウィンドウの内容をDebugLog.txtにセーブしました";
  const auto reports = [&] {
    const std::string log = folder_.Read("Game_ErrorLog.txt");
    size_t count = 0;
    for (size_t at = log.find(saved); at != std::string::npos; at = log.find(saved, at + 1)) ++count;
    return count;
  };
  EXPECT_TRUE(WaitUntil(run, 500, [&] { return reports() == 1; }));
  EXPECT_EQ(reports(), 1u);
  const fs::path ran = folder_.path() / "ran.txt";
  fs::remove(ran);
  usleep(300 * 1000);
  EXPECT_FALSE(fs::exists(ran)) << "the game went on under the report";
  const auto focus = [&] { return std::strtoul(Xdotool(display, "getwindowfocus").c_str(), nullptr, 10); };
  // The game window is inactive (the debug window has the keyboard), so confirm is not read; a
  // quick click on the game window (down and up between two of the report's polls) dismisses
  // the report, the keyboard goes by the debug window back to the game window, and the game
  // plays on.
  Xdotool(display, "mousemove " + std::to_string(game.left + 100) + " " + std::to_string(game.top + 100) + " click 1");
  EXPECT_TRUE(WaitUntil(run, 500, [&] { return fs::exists(ran); })) << "the click did not dismiss the report";
  usleep(500 * 1000);
  EXPECT_EQ(focus(), main) << "the keyboard is with " << Trimmed(Xdotool(display, "getwindowfocus getwindowname"));
  fs::remove(ran);
  EXPECT_TRUE(WaitUntil(run, 500, [&] { return fs::exists(ran); })) << "the game stopped after the report";

  run.End();
  EXPECT_EQ(run.Wait(), 0) << run.StandardError();
}

}  // namespace debug_window_run_test

namespace debug_window_run_test {

// A game that starts full screen has no debug window, though asked for one: the game plays on
// its frames and no window of the player carries the debug window's title.
TEST_F(DebugWindowRun, AFullScreenGameHasNone) {
  testsupport::VirtualDesktop desktop(kDisplayWidth, kDisplayHeight);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const std::string display = desktop.Environment();
  testsupport::GameFolderContent content = CountingGame();
  content.game_ini = "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=0\r\nSEandBGM=0\r\nFrameSkip=0\r\nProxy=NO\r\n";
  testsupport::WriteGameFolder(folder_.path(), content);
  DesktopRun run(folder_.path(), display, "Test_Of_Main Use_Debug_Window");
  ASSERT_TRUE(WaitUntil(run, 1500, [&] { return fs::exists(folder_.path() / "ran.txt"); })) << run.StandardError();
  std::vector<std::string> titles;
  const std::string ids = Xdotool(display, "search --pid " + std::to_string(run.pid()));
  for (size_t at = 0; at < ids.size();) {
    const size_t end = ids.find('\n', at);
    const std::string id = ids.substr(at, end - at);
    at = end == std::string::npos ? ids.size() : end + 1;
    if (!id.empty()) titles.push_back(Trimmed(Xdotool(display, "getwindowname " + id)));
  }
  EXPECT_FALSE(titles.empty()) << "the game's own window was not found";
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "デバッグウィンドウ"), 0);
  run.End();
  EXPECT_EQ(run.Wait(), 0) << run.StandardError();
}

}  // namespace debug_window_run_test
