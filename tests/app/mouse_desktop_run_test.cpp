// Keys, mouse buttons and the wheel on a desktop a player would have (a virtual X display with a
// window manager), on each drawing path (software, Direct3D 11, Direct3D 9), in a window and in
// full screen: pressed through the X server into the game window, they reach the game's event as
// the key's code, as one press of each button clicked, as the wheel's notches, up and down, and
// as the pointer's place on the game's screen. Skipped, saying so, where Xvfb, the window manager
// or the tools that act on the display are missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/background_run.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace mouse_desktop_run_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int32_t V0 = 2000000, S0 = 3000000, kSystemValue = 9000000;
constexpr int kEqual = 2;
// The game's codes of the keys played (100 + the keyboard code): Z, the right arrow, the
// numeric pad's 8, Space.
constexpr int32_t kWatchedKeys[] = {100 + 44, 100 + 205, 100 + 72, 100 + 57};

class DesktopRun : public ostel_program::BackgroundRun {
 public:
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

// A game whose event puts the pointer at (100, 60) of its screen, writes "ready.txt" and then,
// every frame, counts the presses of the left,
// right and middle buttons (system items 7, 8 and 9 read 2 in the frame a button goes down),
// adds up the wheel's notches (item 10), keeps the code of the last watched key seen held (the
// key-input command, watching one key, not waiting) and writes "left right middle wheel key"
// to "input.txt" and the pointer's place (items 20 and 21) to "pointer.txt".
testsupport::GameFolderContent InputGame(const std::string& path_lines) {
  CommandListBuilder b;
  b.Set(kSystemValue + 71, 100);  // the pointer to (100, 60) of the game's screen
  b.Set(kSystemValue + 72, 60);
  b.Command(122, {S0 + 2, 0}, {"ready"});
  b.Command(122, {S0 + 2, 0x600}, {"ready.txt"});
  b.EndlessLoop();
  for (int button = 0; button < 3; ++button) {
    b.Command(124, {V0 + 1, 0x3000, 7 + button});  // V1 = the button's state
    b.If(V0 + 1, kEqual, 2);
    b.Variable(V0 + 3 + button, 1, 0, 0x10C);  // one more press
    b.EndIf();
  }
  b.Command(124, {V0 + 6, 0x3100, 10});  // V6 += the wheel's notches
  for (const int32_t code : kWatchedKeys) {
    b.Command(123, {V0 + 2, 0x1100, code});  // V2 = the code while its key is held, else 0
    b.If(V0 + 2, kEqual, 0);
    b.Else();
    b.Variable(V0 + 7, V0 + 2, 0, 0x8);  // V7 = the last key seen
    b.EndIf();
  }
  b.Command(124, {V0 + 8, 0x3000, 20});  // V8, V9 = the pointer on the game's screen
  b.Command(124, {V0 + 9, 0x3000, 21});
  b.Command(122, {S0 + 1, 0}, {"\\v[3] \\v[4] \\v[5] \\v[6] \\v[7]"});
  b.Command(122, {S0 + 3, 0}, {"\\v[8] \\v[9]"});
  b.Command(122, {S0 + 3, 0x600}, {"pointer.txt"});
  b.Command(122, {S0 + 1, 0x600}, {"input.txt"});
  b.Wait(1);
  b.EndLoop();
  testsupport::GameFolderContent content;
  content.game_dat.options[19] = 0;  // no MIDI
  content.game_ini = "Start=0\r\n" + path_lines + "SEandBGM=0\r\nFrameSkip=0\r\nProxy=NO\r\n";
  testsupport::PlaceOneEventMap(content, b.Build(), 1);
  return content;
}

// Where the X server has the pointer: "x y" on the display.
std::string PointerOnDisplay(const std::string& display) {
  const std::string shell = testsupport::ReadCommand(display + " xdotool getmouselocation --shell 2>/dev/null");
  const size_t x = shell.find("X="), y = shell.find("Y=");
  if (x == std::string::npos || y == std::string::npos) return shell;
  return std::to_string(std::atoi(shell.c_str() + x + 2)) + " " + std::to_string(std::atoi(shell.c_str() + y + 2));
}

struct DrawingPath {
  const char* name;
  const char* ini;
};

class MouseDesktopRun : public testing::TestWithParam<DrawingPath> {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    if (!testsupport::VirtualDesktop::ToolsExist())
      GTEST_SKIP() << "no desktop to play on: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  }
  static void Xdotool(const std::string& environment, const std::string& arguments) {
    testsupport::ReadCommand(environment + " xdotool " + arguments + " 2>/dev/null");
  }
  testsupport::TempFolder folder_;
};

INSTANTIATE_TEST_SUITE_P(Paths, MouseDesktopRun,
                         testing::Values(DrawingPath{"Software", "SoftModeFlag=1\r\nWindowModeFlag=1\r\n"},
                                         DrawingPath{"Direct3D11", "SoftModeFlag=0\r\nWindowModeFlag=1\r\n"},
                                         DrawingPath{"Direct3D9", "SoftModeFlag=0\r\nOld_DirectX_Use=1\r\nWindowModeFlag=1\r\n"},
                                         DrawingPath{"SoftwareFullScreen", "SoftModeFlag=1\r\nWindowModeFlag=0\r\n"},
                                         DrawingPath{"Direct3D11FullScreen", "SoftModeFlag=0\r\nWindowModeFlag=0\r\n"},
                                         DrawingPath{"Direct3D9FullScreen",
                                                     "SoftModeFlag=0\r\nOld_DirectX_Use=1\r\nWindowModeFlag=0\r\n"}),
                         [](const testing::TestParamInfo<DrawingPath>& info) { return std::string(info.param.name); });

TEST_P(MouseDesktopRun, KeysClicksWheelNotchesAndThePointerPassBetweenTheDesktopAndTheGame) {
  testsupport::VirtualDesktop desktop(1024, 768);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const std::string display = desktop.Environment();
  testsupport::WriteGameFolder(folder_.path(), InputGame(GetParam().ini));
  DesktopRun run(folder_.path(), display);
  ASSERT_TRUE(WaitUntil(run, 1500, [&] { return fs::exists(folder_.path() / "ready.txt"); })) << run.StandardError();
  testsupport::DesktopWindow found;
  ASSERT_TRUE(WaitUntil(run, 500, [&] { return (found = testsupport::FindDesktopWindow(display, run.pid())).id != 0; }));
  const std::string id = std::to_string(found.id);
  Xdotool(display, "windowactivate --sync " + id);
  testsupport::DesktopConnection connection(display);
  ASSERT_TRUE(connection.ok());
  const testsupport::ManagedWindow window = connection.Describe(found.id);
  ASSERT_TRUE(window.known);
  // The game writes its files anew every frame: read until one holds the wanted line.
  auto seen_in = [&](const char* file, const std::string& wanted) {
    return WaitUntil(run, 250, [&] { return folder_.Read(file) == wanted; });
  };
  auto seen = [&](const std::string& wanted) { return seen_in("input.txt", wanted); };
  // The pointer reaches the game as a point of its 640 x 480 screen: in a window shown at its own
  // size, in full screen scaled up to the 1024 x 768 display (8 display pixels for 5).
  ASSERT_EQ(window.width * 480, window.height * 640);
  auto point_to = [&](int x, int y) {
    Xdotool(display, "mousemove --sync " + std::to_string(window.left + x * window.width / 640) + " " +
                         std::to_string(window.top + y * window.height / 480));
  };
  // The game put the pointer where its point (100, 60) shows.
  const std::string placed = std::to_string(window.left + 100 * window.width / 640) + " " +
                             std::to_string(window.top + 60 * window.height / 480);
  std::string location;
  EXPECT_TRUE(WaitUntil(run, 100, [&] { return (location = PointerOnDisplay(display)) == placed; }))
      << "wanted " << placed << ", the pointer is at " << location;
  EXPECT_TRUE(seen_in("pointer.txt", "100 60")) << folder_.Read("pointer.txt");
  point_to(40, 450);
  EXPECT_TRUE(seen_in("pointer.txt", "40 450")) << folder_.Read("pointer.txt");
  // The pointer in the middle of the game's screen, where a press counts.
  point_to(320, 240);
  EXPECT_TRUE(seen_in("pointer.txt", "320 240")) << folder_.Read("pointer.txt");
  ASSERT_TRUE(seen("0 0 0 0 0")) << "\"" << folder_.Read("input.txt") << "\" " << folder_.Read("Game_ErrorLog.txt");
  // Each click held long enough for the game's frames to see it, as a player's finger is.
  auto click = [&](int button) {
    Xdotool(display, "mousedown " + std::to_string(button));
    usleep(120 * 1000);
    Xdotool(display, "mouseup " + std::to_string(button));
    usleep(120 * 1000);
  };
  click(1);
  click(1);
  EXPECT_TRUE(seen("2 0 0 0 0")) << "two left clicks: " << folder_.Read("input.txt");
  click(3);
  EXPECT_TRUE(seen("2 1 0 0 0")) << "a right click: " << folder_.Read("input.txt");
  click(2);
  EXPECT_TRUE(seen("2 1 1 0 0")) << "a middle click: " << folder_.Read("input.txt");
  // X buttons 4 and 5 are the wheel's notches up (+1 each) and down (-1 each).
  for (int i = 0; i < 3; ++i) Xdotool(display, "click 4");
  EXPECT_TRUE(seen("2 1 1 3 0")) << "three notches up: " << folder_.Read("input.txt");
  for (int i = 0; i < 5; ++i) Xdotool(display, "click 5");
  EXPECT_TRUE(seen("2 1 1 -2 0")) << "five notches down: " << folder_.Read("input.txt");
  // Keys by their keyboard codes: Z 44, the right arrow 205, the numeric pad's 8 (its place,
  // whatever Num Lock says) 72, Space 57.
  const struct {
    const char* key;
    const char* wanted;
  } keys[] = {{"z", "2 1 1 -2 144"}, {"Right", "2 1 1 -2 305"}, {"KP_Up", "2 1 1 -2 172"}, {"space", "2 1 1 -2 157"}};
  for (const auto& k : keys) {
    testsupport::HoldKeyUntil(display, found.id, k.key, 100, [&] { return folder_.Read("input.txt") == k.wanted; });
    EXPECT_TRUE(seen(k.wanted)) << k.key << ": " << folder_.Read("input.txt");
  }
}

}  // namespace mouse_desktop_run_test
