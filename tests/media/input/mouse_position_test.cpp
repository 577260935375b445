// The mouse cursor moved by the game to a point of its screen: on a desktop a player would have
// (a virtual X display with a window manager), the pointer lands where the screen's point shows
// in the window in each of the window's states (a window at a scale, a maximised window that
// shows the screen centred, full screen with the screen fitted into the display at its shape),
// and the game reads the point back. Headless, the cursor kept over the window reads back the
// same. The screen is 641 x 401, so that no scale divides it evenly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/core/system_services.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/input/input.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace mouse_position_test {

using namespace ZiDiv;

constexpr int kScreenWidth = 641, kScreenHeight = 401;
constexpr int kDisplayWidth = 1024, kDisplayHeight = 768;
// A display much wider than the screen's shape (the screen's height bounds a maximised window).
constexpr int kWideDisplayWidth = 1601, kWideDisplayHeight = 701;
constexpr double kRate = 1.5;

// The points the game asks for: inside, the screen's last pixel, and two outside it (a window
// holds them to the scaled screen; full screen takes only points of the screen).
struct Point {
  int x, y;
};
constexpr Point kPoints[] = {{100, 50}, {kScreenWidth - 1, kScreenHeight - 1}, {-7, 3}, {700, 450}};
bool OnScreen(Point p) { return p.x >= 0 && p.x < kScreenWidth && p.y >= 0 && p.y < kScreenHeight; }

// Where the pointer goes, from the client area as the X server has it (its left, top, width and
// height), worked out from the window's rules on their own:
// - a window at rate r: the point times r (truncated), held to the scaled screen (the screen's
//   size times r, truncated), from the client's corner;
// - maximised: the rate is min((width - 1) / 641, (height - 1) / 401) and the scaled screen is
//   centred in the client area (halves truncated);
// - full screen: the screen fitted into the display at its shape (641 x 401 into 1024 x 768 is
//   1024 x 640, 64 rows from the top), the point scaled by the fitted size over the screen's,
//   truncated.
enum class State { kWindowed, kMaximised, kFullScreen };
Point ExpectedPointer(State state, const testsupport::ManagedWindow& w, Point p) {
  if (state == State::kFullScreen) {
    const int fitted_w = 1024, fitted_h = 640, top = (kDisplayHeight - fitted_h) / 2;
    return {w.left + fitted_w * p.x / kScreenWidth, w.top + top + fitted_h * p.y / kScreenHeight};
  }
  double rate = kRate;
  if (state == State::kMaximised)
    rate = std::min((w.width - 1) / static_cast<double>(kScreenWidth), (w.height - 1) / static_cast<double>(kScreenHeight));
  const int scaled_w = static_cast<int>(kScreenWidth * rate), scaled_h = static_cast<int>(kScreenHeight * rate);
  int x = std::clamp(static_cast<int>(p.x * rate), 0, scaled_w) + w.left;
  int y = std::clamp(static_cast<int>(p.y * rate), 0, scaled_h) + w.top;
  if (state == State::kMaximised) {
    x += (w.width - scaled_w) / 2;
    y += (w.height - scaled_h) / 2;
  }
  return {x, y};
}

// The pointer as the X server has it.
Point PointerOnDisplay() {
  const std::string shell = testsupport::ReadCommand("xdotool getmouselocation --shell 2>/dev/null");
  const auto value = [&](const char* name) {
    const size_t at = shell.find(name);
    return at == std::string::npos ? -100000 : std::atoi(shell.c_str() + at + std::char_traits<char>::length(name));
  };
  return {value("X="), value("Y=")};
}

void PumpFor(int passes) {
  for (int i = 0; i < passes; ++i) {
    PumpWindowMessages();
    WaitMilliseconds(10);
  }
}

enum class Desktop { kStandard, kWide };

// The states each desktop is played in: on the standard desktop every state; on the wide one
// (a display much wider than the screen's shape asks for) the maximised window alone, whose
// scale the client area's height sets, so that the screen is centred across.
void MoveOnDesktop(const std::filesystem::path& folder, Desktop desktop) {
  setenv("OSTEL_LOCK_DIR", folder.c_str(), 1);
  SetLogFileEnabled(0);
  if (platform::InitializeWindowSystem() != 0) std::_Exit(testsupport::kDisplayUnreachable);
  platform::TerminateWindowSystem();
  InstallGraphicsModule();
  InstallInputModule();
  SetWindowTitle("Mouse position");
  ASSERT_EQ(SetScreenMode(kScreenWidth, kScreenHeight, 32, 60), 0);
  SetWindowScaleRate(kRate, kRate);
  ASSERT_EQ(ChangeWindowMode(1), 0);  // a window: the library starts in full screen unless asked
  ASSERT_EQ(InitializeMediaLibrary(), 0) << std::hex << GetLastErrorCode();
  const std::string environment = std::string("DISPLAY=") + std::getenv("DISPLAY");
  unsigned long id = 0;
  for (int attempt = 0; attempt < 500 && id == 0; ++attempt) {
    PumpFor(1);
    id = testsupport::FindDesktopWindow(environment, getpid()).id;
  }
  ASSERT_NE(id, 0u);
  testsupport::DesktopConnection x(environment);
  ASSERT_TRUE(x.ok());
  struct Case {
    const char* what;
    State state;
  };
  std::vector<Case> cases = {Case{"a window at 1.5 times", State::kWindowed}, Case{"maximised", State::kMaximised},
                             Case{"full screen", State::kFullScreen}};
  if (desktop == Desktop::kWide) cases = {Case{"maximised on a wide display", State::kMaximised}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.state == State::kMaximised)
      platform::PostWindowMessage(GetMainWindowHandle(), platform::kWmSysCommand, platform::kScMaximize, 0);
    if (c.state == State::kFullScreen) {
      platform::PostWindowMessage(GetMainWindowHandle(), platform::kWmSysCommand, platform::kScRestore, 0);
      PumpFor(20);
      ChangeWindowMode(0);
    }
    // The window manager's record until the window is in the state (a bounded number of times).
    const auto in_state = [&](const testsupport::ManagedWindow& w) {
      switch (c.state) {
        case State::kWindowed: return w.known && w.width == 961 && w.height == 601 && !w.maximised;
        case State::kMaximised: return w.known && w.maximised && GetWindowSystemState().maximised != 0;
        case State::kFullScreen: return w.known && w.full_screen && w.width == kDisplayWidth && w.height == kDisplayHeight;
      }
      return false;
    };
    testsupport::ManagedWindow w = x.Describe(id);
    for (int attempt = 0; attempt < 1000 && !in_state(w); ++attempt) {
      PumpFor(1);
      w = x.Describe(id);
    }
    ASSERT_TRUE(in_state(w)) << w.left << "," << w.top << " " << w.width << "x" << w.height;
    PumpFor(20);  // the window's last messages of the change
    w = x.Describe(id);
    if (desktop == Desktop::kWide) {
      // The client area is wider than the scaled screen: the screen stands centred across it,
      // with a margin of hundreds of pixels on its left.
      const double rate = (w.height - 1) / static_cast<double>(kScreenHeight);
      ASSERT_LT(rate, (w.width - 1) / static_cast<double>(kScreenWidth));
      ASSERT_GE((w.width - static_cast<int>(kScreenWidth * rate)) / 2, 200) << w.width << "x" << w.height;
    }
    for (const Point& p : kPoints) {
      if (c.state == State::kFullScreen && !OnScreen(p)) continue;
      SCOPED_TRACE(testing::Message() << "the point " << p.x << "," << p.y);
      ASSERT_EQ(SetMousePosition(p.x, p.y), 0);
      const Point want = ExpectedPointer(c.state, w, p);
      const Point got = PointerOnDisplay();
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      // Read back: the point itself, within the pixel that the scale's truncation takes off.
      int rx = 0, ry = 0;
      ASSERT_EQ(GetMousePosition(&rx, &ry), 0);
      if (OnScreen(p)) {
        EXPECT_LE(std::abs(rx - p.x), 1) << rx;
        EXPECT_LE(std::abs(ry - p.y), 1) << ry;
      }
    }
  }
  EXPECT_EQ(TerminateMediaLibrary(), 0);
}

// Runs the named test of this program on a desktop of the size; it passes there.
void RunOnDesktop(int width, int height, const char* test_name) {
  testsupport::VirtualDesktop desktop(width, height);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  testsupport::TempFolder folder;
  std::string output;
  const int status = testsupport::RunTestOnDesktop(desktop, test_name, folder.path().string(), &output);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(MousePositionOnDesktop, TheCursorLandsWhereTheScreensPointShowsInEveryWindowStateAndReadsBack) {
  if (const char* child = std::getenv(testsupport::kVirtualDisplayChild); child != nullptr) {
    MoveOnDesktop(child, Desktop::kStandard);
    return;
  }
  if (!testsupport::VirtualDesktop::ToolsExist())
    GTEST_SKIP() << "no desktop: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  RunOnDesktop(kDisplayWidth, kDisplayHeight,
               "MousePositionOnDesktop.TheCursorLandsWhereTheScreensPointShowsInEveryWindowStateAndReadsBack");
}

// On a display much wider than the screen's shape, a maximised window's scale comes from the
// client area's height and the screen shows centred across: the pointer lands that margin to the
// right of the scaled point (and reads back as the point).
TEST(MousePositionOnDesktop, AMaximisedWindowOnAWideDisplayCentresThePointAcrossTheClientArea) {
  if (const char* child = std::getenv(testsupport::kVirtualDisplayChild); child != nullptr) {
    MoveOnDesktop(child, Desktop::kWide);
    return;
  }
  if (!testsupport::VirtualDesktop::ToolsExist())
    GTEST_SKIP() << "no desktop: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  RunOnDesktop(kWideDisplayWidth, kWideDisplayHeight,
               "MousePositionOnDesktop.AMaximisedWindowOnAWideDisplayCentresThePointAcrossTheClientArea");
}

// A pointer that the player moves (through the X server, as a remote desktop or a shared mouse
// moves it, which tells no one of raw motion) reads back where it is over the window at 1.5
// times: the point under it, and inside the client area. The offsets are multiples of 3, so
// that the screen's point is exact at that scale.
void MovedThroughTheServer(const std::filesystem::path& folder) {
  setenv("OSTEL_LOCK_DIR", folder.c_str(), 1);
  SetLogFileEnabled(0);
  if (platform::InitializeWindowSystem() != 0) std::_Exit(testsupport::kDisplayUnreachable);
  platform::TerminateWindowSystem();
  InstallGraphicsModule();
  InstallInputModule();
  SetWindowTitle("Mouse moved");
  ASSERT_EQ(SetScreenMode(kScreenWidth, kScreenHeight, 32, 60), 0);
  SetWindowScaleRate(kRate, kRate);
  ASSERT_EQ(ChangeWindowMode(1), 0);  // a window: the library starts in full screen unless asked
  ASSERT_EQ(InitializeMediaLibrary(), 0) << std::hex << GetLastErrorCode();
  const std::string environment = std::string("DISPLAY=") + std::getenv("DISPLAY");
  unsigned long id = 0;
  for (int attempt = 0; attempt < 500 && id == 0; ++attempt) {
    PumpFor(1);
    id = testsupport::FindDesktopWindow(environment, getpid()).id;
  }
  ASSERT_NE(id, 0u);
  testsupport::DesktopConnection x(environment);
  ASSERT_TRUE(x.ok());
  testsupport::ManagedWindow w = x.Describe(id);
  for (int attempt = 0; attempt < 1000 && !(w.known && w.width == 961 && w.height == 601); ++attempt) {
    PumpFor(1);
    w = x.Describe(id);
  }
  ASSERT_EQ(w.width, 961);
  PumpFor(20);
  w = x.Describe(id);
  struct Case {
    Point offset, read;
  } const cases[] = {{{0, 0}, {0, 0}}, {{150, 75}, {100, 50}}, {{957, 597}, {638, 398}}, {{303, 3}, {202, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "the client offset " << c.offset.x << "," << c.offset.y);
    const std::string move = "xdotool mousemove " + std::to_string(w.left + c.offset.x) + " " +
                             std::to_string(w.top + c.offset.y) + " 2>&1";
    testsupport::ReadCommand(move);
    Point got = PointerOnDisplay();
    ASSERT_EQ(got.x, w.left + c.offset.x);
    ASSERT_EQ(got.y, w.top + c.offset.y);
    PumpFor(5);  // the window's motion message
    int rx = -1, ry = -1;
    ASSERT_EQ(GetMousePositionPlatform(&rx, &ry), 0);
    EXPECT_EQ(rx, c.read.x);
    EXPECT_EQ(ry, c.read.y);
    EXPECT_EQ(IsCursorInClientArea(), 1);
  }
  EXPECT_EQ(TerminateMediaLibrary(), 0);
}

TEST(MousePositionOnDesktop, APointerMovedThroughTheServerReadsBackWhereItIsOverTheWindow) {
  if (const char* child = std::getenv(testsupport::kVirtualDisplayChild); child != nullptr) {
    MovedThroughTheServer(child);
    return;
  }
  if (!testsupport::VirtualDesktop::ToolsExist())
    GTEST_SKIP() << "no desktop: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  RunOnDesktop(kDisplayWidth, kDisplayHeight,
               "MousePositionOnDesktop.APointerMovedThroughTheServerReadsBackWhereItIsOverTheWindow");
}

// Headless, the cursor lies over the window: a point moved to reads back as itself at the
// window's scale of 2, a point outside the screen at the screen's edge, and the cursor's screen
// position is the client's corner plus the scaled point.
TEST(MousePositionHeadless, APointMovedToReadsBackAndLiesOverTheWindowAtItsScale) {
  const WindowSystemState saved = GetWindowSystemState();
  testsupport::TempFolder folder;
  setenv("OSTEL_LOCK_DIR", folder.path().c_str(), 1);
  SetLogFileEnabled(0);
  InstallGraphicsModule();
  InstallInputModule();
  ASSERT_EQ(SetScreenMode(kScreenWidth, kScreenHeight, 32, 60), 0);
  SetWindowScaleRate(2.0, 2.0);
  ASSERT_EQ(ChangeWindowMode(1), 0);  // a window: the library starts in full screen unless asked
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  ASSERT_EQ(PumpWindowMessages(), 0);
  struct Case {
    Point set, read, on_screen;
  };
  const Case cases[] = {{{100, 50}, {100, 50}, {200, 100}},
                        {{kScreenWidth - 1, kScreenHeight - 1}, {kScreenWidth - 1, kScreenHeight - 1}, {1280, 800}},
                        {{-7, 3}, {0, 3}, {0, 6}}};
  int left = 0, top = 0;
  GetClientRectBelowToolbar(&left, &top, nullptr, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "the point " << c.set.x << "," << c.set.y);
    ASSERT_EQ(SetMousePosition(c.set.x, c.set.y), 0);
    int sx = 0, sy = 0;
    platform::GetCursorScreenPosition(&sx, &sy);
    EXPECT_EQ(sx, left + c.on_screen.x);
    EXPECT_EQ(sy, top + c.on_screen.y);
    int x = 0, y = 0;
    ASSERT_EQ(GetMousePosition(&x, &y), 0);
    EXPECT_EQ(x, c.read.x);
    EXPECT_EQ(y, c.read.y);
  }
  TerminateMediaLibrary();
  GetGraphicsModule() = {};
  GetInputModule() = {};
  GetWindowSystemState() = saved;
}

}  // namespace mouse_position_test
