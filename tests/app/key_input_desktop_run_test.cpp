// The string-input box of an event on a desktop a player would have (a virtual X display with a
// window manager), on each drawing path (software, Direct3D 11, Direct3D 9): keys typed into the
// game window show in the box and, edited with Backspace and ended with Enter, become the text
// the event stores; with the desktop's input method, its composition and candidate window show
// in the box and its committed text is typed into it. Skipped, saying so, where Xvfb, the window
// manager, the tools that act on the display or a message bus daemon are missing.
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
#include "tests/support/fake_ime_bus.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace key_input_desktop_run_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int kDisplayWidth = 1024, kDisplayHeight = 768;
constexpr int32_t S0 = 3000000;

class DesktopRun : public ostel_program::BackgroundRun {
 public:
  // In test play, so that "Log.txt" names the device made.
  DesktopRun(const fs::path& folder, const std::string& environment)
      : BackgroundRun(folder, DesktopEnvironment() + environment, fs::path(), "stderr.txt", "Test_Of_Main") {}

 private:
  static std::string DesktopEnvironment() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return "-u OSTEL_HEADLESS -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY ASAN_OPTIONS='" +
           std::string(asan != nullptr ? asan : "") + ":detect_leaks=0' ";
  }
};

template <typename Done>
bool WaitUntil(DesktopRun& run, int tries, Done done) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (done()) return true;
    if (!run.Running()) return done();
    usleep(20 * 1000);
  }
  return done();
}

// A game whose event writes "ready.txt", opens a string-input box for string variable 1 (40
// characters, no cancel) and, once the box is done, writes what was typed to "typed.txt".
testsupport::GameFolderContent InputGame(const std::string& path_lines) {
  CommandListBuilder b;
  b.Command(122, {S0 + 2, 0}, {"ready"});
  b.Command(122, {S0 + 2, 0x600}, {"ready.txt"});
  b.Command(122, {S0 + 1, 3, 40});
  b.Command(122, {S0 + 1, 0x600}, {"typed.txt"});
  b.Wait(100000);
  testsupport::GameFolderContent content;
  content.game_dat.options[19] = 0;  // no MIDI
  content.text_colours = true;       // the box's colours
  content.game_ini = "Start=0\r\n" + path_lines + "WindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\nProxy=NO\r\n";
  testsupport::PlaceOneEventMap(content, b.Build(), 1);
  return content;
}

// A drawing path, the "Game.ini" lines that choose it and the line of "Log.txt" that shows the
// device was made (empty for software).
struct DrawingPath {
  const char* name;
  const char* ini;
  const char* device_line;
};

class KeyInputDesktopRun : public testing::TestWithParam<DrawingPath> {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    if (!testsupport::VirtualDesktop::ToolsExist())
      GTEST_SKIP() << "no desktop to play on: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  }
  static std::string Xdotool(const std::string& environment, const std::string& arguments) {
    return testsupport::ReadCommand(environment + " xdotool " + arguments + " 2>/dev/null");
  }
  // The game window's client area on the display, 0x00RRGGBB row by row.
  static std::vector<uint32_t> ClientArea(testsupport::DesktopConnection& connection,
                                          const testsupport::ManagedWindow& window) {
    int width = 0, height = 0;
    const std::vector<uint32_t> screen = connection.Screenshot(&width, &height);
    std::vector<uint32_t> area;
    if (screen.empty()) return area;
    for (int y = window.top; y < window.top + window.height && y < height; ++y)
      for (int x = window.left; x < window.left + window.width && x < width; ++x)
        area.push_back(screen[static_cast<size_t>(y) * width + x]);
    return area;
  }
  static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
  }
  testsupport::TempFolder folder_;
};

INSTANTIATE_TEST_SUITE_P(Paths, KeyInputDesktopRun,
                         testing::Values(DrawingPath{"Software", "SoftModeFlag=1\r\n", ""},
                                         DrawingPath{"Direct3D11", "SoftModeFlag=0\r\n",
                                                     "使用する機能レベル:D3D_FEATURE_LEVEL_11_0"},
                                         DrawingPath{"Direct3D9", "SoftModeFlag=0\r\nOld_DirectX_Use=1\r\n",
                                                     "IDirect3D9 オブジェクトを取得します.... 成功"}),
                         [](const testing::TestParamInfo<DrawingPath>& info) { return std::string(info.param.name); });

TEST_P(KeyInputDesktopRun, TypedKeysShowInTheBoxAndEditedBecomeTheStoredText) {
  testsupport::VirtualDesktop desktop(kDisplayWidth, kDisplayHeight);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const std::string display = desktop.Environment();
  testsupport::WriteGameFolder(folder_.path(), InputGame(GetParam().ini));
  DesktopRun run(folder_.path(), display);
  ASSERT_TRUE(WaitUntil(run, 1500, [&] { return fs::exists(folder_.path() / "ready.txt"); })) << run.StandardError();
  if (GetParam().device_line[0] != 0) {
    EXPECT_NE(folder_.Read("Log.txt").find(GetParam().device_line), std::string::npos) << folder_.Read("Log.txt");
  }
  testsupport::DesktopWindow found;
  ASSERT_TRUE(WaitUntil(run, 500, [&] { return (found = testsupport::FindDesktopWindow(display, run.pid())).id != 0; }));
  Xdotool(display, "windowactivate --sync " + std::to_string(found.id));
  testsupport::DesktopConnection connection(display);
  ASSERT_TRUE(connection.ok());
  const testsupport::ManagedWindow window = connection.Describe(found.id);
  ASSERT_TRUE(window.known);
  // The box shows its cursor; the screen settles before the keys.
  usleep(300 * 1000);
  const std::vector<uint32_t> empty_box = ClientArea(connection, window);
  ASSERT_FALSE(empty_box.empty());

  Xdotool(display, "type --delay 40 aXb");
  std::vector<uint32_t> typed;
  EXPECT_TRUE(WaitUntil(run, 250, [&] {
    typed = ClientArea(connection, window);
    return Differing(typed, empty_box) > 40;
  })) << "the typed keys do not show in the box";
  Xdotool(display, "key --delay 40 BackSpace");
  Xdotool(display, "type --delay 40 c");
  Xdotool(display, "key --delay 40 Return");
  ASSERT_TRUE(WaitUntil(run, 250, [&] { return fs::exists(folder_.path() / "typed.txt"); })) << run.StandardError();
  EXPECT_TRUE(WaitUntil(run, 100, [&] { return folder_.Read("typed.txt") == "aXc"; })) << folder_.Read("typed.txt");
}

// The editing keys of the keyboard, typed into the game window: the arrows, Delete, Home, End,
// and Shift with an arrow to select what Backspace then removes.
TEST_P(KeyInputDesktopRun, CursorKeysDeleteHomeEndAndAShiftSelectionEditTheTypedText) {
  testsupport::VirtualDesktop desktop(kDisplayWidth, kDisplayHeight);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const std::string display = desktop.Environment();
  testsupport::WriteGameFolder(folder_.path(), InputGame(GetParam().ini));
  DesktopRun run(folder_.path(), display);
  ASSERT_TRUE(WaitUntil(run, 1500, [&] { return fs::exists(folder_.path() / "ready.txt"); })) << run.StandardError();
  testsupport::DesktopWindow found;
  ASSERT_TRUE(WaitUntil(run, 500, [&] { return (found = testsupport::FindDesktopWindow(display, run.pid())).id != 0; }));
  Xdotool(display, "windowactivate --sync " + std::to_string(found.id));
  usleep(300 * 1000);
  // "abcd", two to the left, Delete: "abd" with the cursor after "ab".
  Xdotool(display, "type --delay 40 abcd");
  // A key repeated within 40 ms is taken for the same press: the keys go slower than that.
  Xdotool(display, "key --delay 120 Left Left Delete");
  // Home, "X": "Xabd"; End, and Shift held over Left selects "d", which Backspace removes.
  Xdotool(display, "key --delay 120 Home");
  Xdotool(display, "type --delay 40 X");
  Xdotool(display, "key --delay 120 End");
  usleep(100 * 1000);
  Xdotool(display, "keydown Shift_L");
  usleep(100 * 1000);
  Xdotool(display, "key Left");
  usleep(100 * 1000);
  Xdotool(display, "keyup Shift_L");
  usleep(100 * 1000);
  Xdotool(display, "key --delay 120 BackSpace");
  Xdotool(display, "type --delay 40 Y");
  Xdotool(display, "key --delay 120 Return");
  ASSERT_TRUE(WaitUntil(run, 250, [&] { return fs::exists(folder_.path() / "typed.txt"); })) << run.StandardError();
  EXPECT_TRUE(WaitUntil(run, 100, [&] { return folder_.Read("typed.txt") == "XabY"; })) << folder_.Read("typed.txt");
}

TEST_P(KeyInputDesktopRun, TheInputMethodsCompositionShowsAndItsCommittedTextIsTyped) {
  testsupport::FakeImeBus bus;
  if (!bus.Running()) GTEST_SKIP() << "no message bus daemon";
  testsupport::VirtualDesktop desktop(kDisplayWidth, kDisplayHeight);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const std::string display = desktop.Environment();
  testsupport::WriteGameFolder(folder_.path(), InputGame(GetParam().ini));
  DesktopRun run(folder_.path(), display + " IBUS_ADDRESS='" + bus.Address() + "'");
  ASSERT_TRUE(WaitUntil(run, 1500, [&] { return fs::exists(folder_.path() / "ready.txt"); })) << run.StandardError();
  if (GetParam().device_line[0] != 0) {
    EXPECT_NE(folder_.Read("Log.txt").find(GetParam().device_line), std::string::npos) << folder_.Read("Log.txt");
  }
  testsupport::DesktopWindow found;
  ASSERT_TRUE(WaitUntil(run, 500, [&] { return (found = testsupport::FindDesktopWindow(display, run.pid())).id != 0; }));
  Xdotool(display, "windowactivate --sync " + std::to_string(found.id));
  testsupport::DesktopConnection connection(display);
  ASSERT_TRUE(connection.ok());
  const testsupport::ManagedWindow window = connection.Describe(found.id);
  ASSERT_TRUE(window.known);
  // The input method composes as the box takes the keyboard: the composition and, above it on
  // the black screen, the candidate window (five rows and the counter, each at least 12 pixels
  // high) show in the game window. The composition's line alone spans under 6 x 12 rows.
  std::vector<uint32_t> composed;
  const auto drawn_rows = [&] {
    composed = ClientArea(connection, window);
    int top = window.height, bottom = -1;
    for (int y = 0; y < window.height; ++y)
      for (int x = 0; x < window.width; ++x)
        if (static_cast<size_t>(y) * window.width + x < composed.size() && composed[static_cast<size_t>(y) * window.width + x] != 0) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    return bottom - top;
  };
  EXPECT_TRUE(WaitUntil(run, 250, [&] { return drawn_rows() >= 6 * 12; })) << "no candidate window";
  const std::vector<std::string> calls = bus.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "FocusIn"), calls.end());
  // The focus goes and comes back: the input method commits its converted text into the box,
  // and Enter ends it.
  connection.RequestMinimised(found.id);
  usleep(300 * 1000);
  connection.RequestActivated(found.id);
  Xdotool(display, "windowactivate --sync " + std::to_string(found.id));
  usleep(300 * 1000);
  Xdotool(display, "key --delay 40 Return");
  ASSERT_TRUE(WaitUntil(run, 250, [&] { return fs::exists(folder_.path() / "typed.txt"); })) << run.StandardError();
  EXPECT_TRUE(WaitUntil(run, 100, [&] { return folder_.Read("typed.txt") == testsupport::FakeImeBus::Committed(); }))
      << folder_.Read("typed.txt");
}

}  // namespace key_input_desktop_run_test
