#include "media/window/window_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_look.h"
#include "media/window/window_state.h"
#include "tests/media/core/log_folder.h"

namespace window_geometry_test {

using namespace ZiDiv;

struct SizingCase {
  const char* what;
  int frame_width, frame_height, edge;
  WindowRectangle proposed;
  WindowRectangle expected;
  double rate;
};

// Screen 640 x 480 on a 1920 x 1080 display.
class KeepAspectWhileSizingTest : public ::testing::TestWithParam<SizingCase> {};

TEST_P(KeepAspectWhileSizingTest, RewritesTheRectangleAroundItsFixedCorner) {
  const SizingCase& c = GetParam();
  WindowRectangle rect = c.proposed;
  double rate = KeepAspectWhileSizing(1920, 1080, 640, 480, c.frame_width, c.frame_height, c.edge, &rect);
  EXPECT_EQ(rect.left, c.expected.left) << c.what;
  EXPECT_EQ(rect.top, c.expected.top) << c.what;
  EXPECT_EQ(rect.right, c.expected.right) << c.what;
  EXPECT_EQ(rect.bottom, c.expected.bottom) << c.what;
  EXPECT_DOUBLE_EQ(rate, c.rate) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepAspectWhileSizingTest,
    ::testing::Values(
        // The right edge dragged to a 1000-pixel client: 4:3 kept, rate 1000 / 640.
        SizingCase{"right edge to 1000", 0, 0, 2, {100, 50, 1100, 530}, {100, 50, 1100, 800}, 1.5625},
        SizingCase{"right edge to 1000 with a frame", 16, 39, 2, {100, 50, 1116, 569},
                   {100, 50, 1116, 839}, 1.5625},
        // The left edge moves the left side, keeping the right one.
        SizingCase{"left edge", 0, 0, 1, {0, 0, 1000, 480}, {0, 0, 1000, 750}, 1.5625},
        // A corner below 16 pixels: the smaller side becomes 16, 640 * 16 / 480 = 21.
        SizingCase{"corner below the minimum", 0, 0, 8, {10, 10, 20, 20}, {10, 10, 31, 26}, 21.0 / 640},
        SizingCase{"top-left corner below the minimum", 0, 0, 4, {10, 10, 20, 20}, {-1, 4, 20, 20},
                   21.0 / 640},
        // Wider than the display: the width is limited to the display's, and the height that
        // follows it (1440) would pass the display's, so the height is held to the display and
        // the width follows it.
        SizingCase{"wider than the display", 0, 0, 2, {0, 0, 5000, 480}, {0, 0, 1440, 1080}, 2.25},
        SizingCase{"wider than the display with a frame", 16, 39, 2, {0, 0, 5000, 480}, {0, 0, 1404, 1080}, 1041.0 / 480},
        // A corner dragged to the whole display drives by the width (1920 / 640 > 1080 / 480),
        // which the display's height then holds back.
        SizingCase{"corner to the whole display", 0, 0, 8, {0, 0, 1920, 1080}, {0, 0, 1440, 1080}, 2.25},
        // Taller than the display from the bottom edge: the width that follows stays inside.
        SizingCase{"bottom edge past the display", 0, 0, 6, {0, 0, 640, 4000}, {0, 0, 1440, 1080}, 2.25},
        // An odd drag: 1366 wide drives, 1366 * 480 / 640 = 1024.5 truncated to 1024.
        SizingCase{"odd width", 0, 0, 8, {0, 0, 1366, 767}, {0, 0, 1366, 1024}, 1366.0 / 640},
        // Bottom edge: height-driven.
        SizingCase{"bottom edge", 0, 0, 6, {0, 0, 640, 960}, {0, 0, 1280, 960}, 2.0}));

struct FitCase {
  const char* what;
  int screen_width, screen_height, client_width, client_height;
  WindowRectangle expected;
};

class FitArithmeticTest : public ::testing::TestWithParam<FitCase> {};

// The arithmetic of the fit alone, on client areas of given sizes: at the rate the scale-rate
// read gives a fitted client area, min((client width - 1) / screen width, (client height - 1) /
// screen height), the screen is centred and each edge within a pixel of the client's is taken
// to it. Expected values worked by hand.
TEST_P(FitArithmeticTest, CentresTheScaledScreenAndSnapsEdgesWithinAPixel) {
  const FitCase& c = GetParam();
  const double rate = std::min(static_cast<double>(c.client_width - 1) / c.screen_width,
                               static_cast<double>(c.client_height - 1) / c.screen_height);
  const WindowRectangle r =
      FitScreenInClient(c.screen_width, c.screen_height, c.screen_width, c.screen_height, rate, rate,
                        c.client_width, c.client_height);
  EXPECT_EQ(r.left, c.expected.left) << c.what;
  EXPECT_EQ(r.top, c.expected.top) << c.what;
  EXPECT_EQ(r.right, c.expected.right) << c.what;
  EXPECT_EQ(r.bottom, c.expected.bottom) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitArithmeticTest,
    ::testing::Values(
        // 1920 x 1080: rate 1079 / 480, 640 x rate = 1438.67 -> 1438, left (1920 - 1438) / 2 = 241;
        // the bottom 1079 is a pixel short of 1080 and snaps.
        FitCase{"client 1920 x 1080", 640, 480, 1920, 1080, {241, 0, 1679, 1080}},
        // A client area of a display less a title bar: 1920 x 1061, rate 1060 / 480 -> 1413 x
        // 1060.
        FitCase{"client 1920 x 1061", 640, 480, 1920, 1061, {253, 0, 1666, 1061}},
        // A 4:3 display the same shape as the screen: every edge snaps to the client's.
        FitCase{"same shape", 640, 480, 1024, 768, {0, 0, 1024, 768}},
        // A wide screen on a 4:3 display: rate 1023 / 641 -> 1023 x 576.1 (576), bands top and
        // bottom of 96; the right edge, a pixel short, snaps.
        FitCase{"odd wide screen", 641, 361, 1024, 768, {0, 96, 1024, 672}},
        // Odd client sizes both ways: 1367 x 769 with 640 x 480: rate 768 / 480 = 1.6 -> 1024 x 768,
        // left (1367 - 1024) / 2 = 171, bottom 768 snaps to 769.
        FitCase{"odd client", 640, 480, 1367, 769, {171, 0, 1195, 769}}));

struct CentreCase {
  const char* what;
  bool has_bar;
  WindowRectangle bar;
  int left, top;
};

class CentreWindowTest : public ::testing::TestWithParam<CentreCase> {};

// A 1000 x 800 window on a 1920 x 1080 display.
TEST_P(CentreWindowTest, KeepsClearOfTheTaskBar) {
  const CentreCase& c = GetParam();
  int left = 0, top = 0;
  CentreWindowOnDisplay(0, 0, 1920, 1080, 1000, 800, c.has_bar ? &c.bar : nullptr, -8, -31, &left, &top);
  EXPECT_EQ(left, c.left) << c.what;
  EXPECT_EQ(top, c.top) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CentreWindowTest,
    ::testing::Values(CentreCase{"no task bar", false, {}, 460, 140},
                      CentreCase{"along the bottom", true, {0, 1040, 1920, 1080}, 460, 120},
                      CentreCase{"along the top", true, {0, 0, 1920, 40}, 460, 160},
                      CentreCase{"along the left", true, {0, 0, 60, 1080}, 490, 140},
                      CentreCase{"along the right", true, {1860, 0, 1920, 1080}, 430, 140},
                      CentreCase{"on another display", true, {2000, 100, 2500, 200}, -8, -31}));

struct PlaceCase {
  const char* what;
  int display_left, display_width, display_height;
  int client_width, client_height;
  bool bar_along_top;
  int left, top;  // the framed window's corner
};

class PlaceWindowTest : public ::testing::TestWithParam<PlaceCase> {};

// A framed window (a desktop's frame: 1 pixel left, right, 20 above, 5 below) placed where no
// position was asked: centred, its corner kept on the display, so that a window bigger than the
// display has its title bar at the display's top, where a return to scale 1 also puts it.
TEST_P(PlaceWindowTest, CentresTheFramedWindowAndKeepsItsTitleBarOnTheDisplay) {
  const PlaceCase& c = GetParam();
  const WindowRectangle bar{c.display_left, 0, c.display_left + c.display_width, 40};
  const int w = c.client_width + 2, h = c.client_height + 25;
  int left = 0, top = 0;
  PlaceWindowOnDisplay(c.display_left, 0, c.display_width, c.display_height, w, h, c.bar_along_top ? &bar : nullptr,
                       -1, -20, &left, &top);
  EXPECT_EQ(left, c.left) << c.what;
  EXPECT_EQ(top, c.top) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceWindowTest,
    ::testing::Values(
        // 642 x 505 on 1920 x 1080: (1278 / 2, 575 / 2) = (639, 287).
        PlaceCase{"smaller than the display", 0, 1920, 1080, 640, 480, false, 639, 287},
        // A 1920 x 1440 screen: centring gives (-1, -192); the corner goes to (0, 0).
        PlaceCase{"taller and wider than the display", 0, 1920, 1080, 1920, 1440, false, 0, 0},
        // One row taller than the display: centring gives -13 (an odd -26 / 2).
        PlaceCase{"a row taller than the display", 0, 1920, 1080, 1920, 1081, false, 0, 0},
        // Only taller: centred across (1920 - 1282) / 2 = 319, the top on the display.
        PlaceCase{"only taller", 0, 1920, 1080, 1280, 1200, false, 319, 0},
        // On a second display to the right, wider than it: the left edge is the display's.
        PlaceCase{"second display", 1920, 1280, 1024, 1600, 400, false, 1920, 299},
        // A task bar along the top: centred below it while the window fits, at the display's top
        // when it does not.
        PlaceCase{"below a task bar", 0, 1920, 1080, 640, 480, true, 639, 307},
        // (1040 - 1085) / 2 = -22 below the bar: top 18, still on the display.
        PlaceCase{"taller than the room below a task bar", 0, 1920, 1080, 1280, 1060, true, 319, 18}));

TEST(KeepAspectWhileSizingEdgeTest, WithoutAScreenSizeTheDragStands) {
  WindowRectangle rect{0, 0, 300, 200};
  EXPECT_EQ(KeepAspectWhileSizing(1920, 1080, 0, 0, 0, 0, 8, &rect), 1.0);
  EXPECT_EQ(rect.right, 300);
  EXPECT_EQ(rect.bottom, 200);
}

TEST(WindowStyleTest, KindsAddTheFrameAndVisibility) {
  EXPECT_EQ(StyleOfKind(0, 1, 0, 0).style, 0x80CA0000u);
  EXPECT_EQ(StyleOfKind(0, 1, 1, 0).style, 0x80CA0000u | kStyleThickFrame);
  EXPECT_EQ(StyleOfKind(7, 1, 0, 1).style, 0x80CB0000u | kStyleVisible);
  EXPECT_EQ(StyleOfKind(8, 1, 0, 0).show_command, 3);
  EXPECT_EQ(StyleOfKind(4, 1, 0, 0).ex_style, 0x80u);
  WindowStyle full = StyleOfKind(3, 0, 1, 1);
  EXPECT_EQ(full.style, kStylePopup);
  EXPECT_EQ(full.ex_style, kExStyleTopmost);
}

// Every row of the style table: the windowed style, extended style and show command of each
// kind; resizing adds the thick frame (0x40000) and a changed mode the visible bit (0x10000000);
// a kind with both caption bits (0xC00000) gets a framed window with a title bar, the others a
// bare one.
TEST(WindowStyleTest, EveryKindHasItsRowOfTheTable) {
  struct Row {
    const char* kind;
    uint32_t style, ex_style;
    int show;
    int caption;
  };
  const Row rows[kWindowStyleKinds] = {
      {"0", 0x80CA0000u, 0x100, 5, 1}, {"1", 0x80080000u, 0x100, 5, 0}, {"2", 0x80080000u, 0x0, 5, 0},
      {"3", 0x80CA0000u, 0x80, 5, 1},  {"4", 0x80080000u, 0x80, 5, 0},  {"5", 0x80C80000u, 0x100, 5, 1},
      {"6", 0x80CA0000u, 0x100, 5, 1}, {"7", 0x80CB0000u, 0x100, 5, 1}, {"8", 0x81CB0000u, 0x100, 3, 1},
      {"9", 0x80CA0000u, 0x100, 5, 1}, {"10", 0x80CB0000u, 0x100, 5, 1}, {"11", 0x80C00000u, 0x100, 5, 1},
  };
  for (int kind = 0; kind < kWindowStyleKinds; ++kind) {
    const Row& row = rows[kind];
    const WindowStyle plain = StyleOfKind(kind, 1, 0, 0);
    EXPECT_EQ(plain.style, row.style) << "kind " << row.kind;
    EXPECT_EQ(plain.ex_style, row.ex_style) << "kind " << row.kind;
    EXPECT_EQ(plain.show_command, row.show) << "kind " << row.kind;
    EXPECT_EQ(StyleOfKind(kind, 1, 1, 1).style, row.style | 0x40000u | 0x10000000u) << "kind " << row.kind;
    const platform::WindowLook look = LookOfStyle(plain, 1);
    EXPECT_EQ(look.caption, row.caption) << "kind " << row.kind;
    EXPECT_EQ(look.fullscreen, 0) << "kind " << row.kind;
    // Full screen: a bare top-most popup whatever the kind.
    const WindowStyle full = StyleOfKind(kind, 0, 1, 1);
    EXPECT_EQ(full.style, 0x80000000u) << "kind " << row.kind;
    EXPECT_EQ(full.ex_style, 0x8u) << "kind " << row.kind;
    EXPECT_EQ(LookOfStyle(full, 0).topmost, 1) << "kind " << row.kind;
  }
}

TEST(WindowStyleTest, SelectRefusesKindsOutsideTheTable) {
  WindowSystemState& s = GetWindowSystemState();
  int kept = s.style_kind;
  EXPECT_EQ(SelectWindowStyle(12), -1);
  EXPECT_EQ(SelectWindowStyle(-1), -1);
  EXPECT_EQ(s.style_kind, kept);
  EXPECT_EQ(SelectWindowStyle(5), 0);
  EXPECT_EQ(s.style_kind, 5);
  SelectWindowStyle(kept);
}

TEST(WindowScaleRateTest, ZeroTakesXAndNonPositiveReadsAsOne) {
  WindowSystemState& s = GetWindowSystemState();
  ASSERT_EQ(s.main_window, 0u);
  double x = 0, y = 0;
  SetWindowScaleRate(2.0, 0.0);
  GetWindowScaleRate(&x, &y);
  EXPECT_EQ(x, 2.0);
  EXPECT_EQ(y, 2.0);
  EXPECT_EQ(s.scale_set, 1);
  SetWindowScaleRate(-1.0, -1.0);
  GetWindowScaleRate(&x, &y);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, 1.0);
}

// The window's base size is the screen-mode size, but 640 x 480 in a window while the 320 x 240
// half-resolution emulation is on; the height is returned.
TEST(WindowBaseSizeTest, AWindowShowsTheHalfResolutionScreenAt640By480) {
  const WindowSystemState saved = GetWindowSystemState();
  const GraphicsModule saved_graphics = GetGraphicsModule();
  static int screen_width = 0, screen_height = 0, emulation = 0;
  GetGraphicsModule().get_screen_mode = [](int* w, int* h, int* bits) {
    *w = screen_width;
    *h = screen_height;
    *bits = 32;
    return 0;
  };
  GetGraphicsModule().half_resolution_emulation = [] { return emulation; };
  struct Case {
    const char* what;
    int screen_width, screen_height, emulation;
    int width, height;
  };
  const Case cases[] = {
      {"odd screen", 641, 361, 0, 641, 361},
      {"320 x 240 screen without the emulation", 320, 240, 0, 320, 240},
      {"320 x 240 screen with the emulation", 320, 240, 1, 640, 480},
  };
  GetWindowSystemState().window_mode = 1;
  for (const Case& c : cases) {
    screen_width = c.screen_width;
    screen_height = c.screen_height;
    emulation = c.emulation;
    int w = 0, h = 0;
    EXPECT_EQ(GetWindowBaseSize(&w, &h), c.height) << c.what;
    EXPECT_EQ(w, c.width) << c.what;
    EXPECT_EQ(h, c.height) << c.what;
  }
  GetWindowSystemState() = saved;
  GetGraphicsModule() = saved_graphics;
}

TEST(ScreenPointTest, WindowedPointsAreScaledFromTheClientCorner) {
  WindowSystemState& s = GetWindowSystemState();
  s.window_mode = 1;
  s.client = {100, 50, 1100, 800};
  s.scale_x = s.scale_y = 1.5625;
  int x = 0, y = 0;
  ScreenPointToDrawPoint(100 + 1000 - 1, 50 + 10, &x, &y);
  EXPECT_EQ(x, 639);
  EXPECT_EQ(y, 6);
  // Left of the client area: truncated toward zero, not floored.
  ScreenPointToDrawPoint(99, 49, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  s.client = {};
  s.scale_x = s.scale_y = 1.0;
}

// The rates a read gives, by mode and size state, for a 640 x 480 screen (the stored rates 1.5
// and 2): display-mode full screen reads 1; a maximised window whose client size may change
// reads the smaller of (client width - 1) / 640 and (client height - 1) / 480 on both axes,
// each case with an odd client; otherwise the stored rates. The read also returns x.
TEST(WindowScaleRateTest, TheReadFollowsTheModeAndTheMaximisedClient) {
  const WindowSystemState saved = GetWindowSystemState();
  const GraphicsModule saved_graphics = GetGraphicsModule();
  static int fit = 0;
  GetGraphicsModule().full_screen_fit_mode = [] { return fit; };
  struct Case {
    const char* what;
    int window_mode, fit, maximised, keep_client_size;
    WindowRectangle maximised_client;
    double x, y;
  };
  const Case cases[] = {
      {"windowed", 1, 1, 0, 0, {}, 1.5, 2.0},
      {"display-mode full screen", 0, 1, 0, 0, {}, 1.0, 1.0},
      {"desktop full screen", 0, 0, 0, 0, {}, 1.5, 2.0},
      // 1365 / 640 = 2.1328125 against 767 / 480: the height's.
      {"maximised on 1366 x 768", 1, 1, 1, 0, {0, 0, 1366, 768}, 767.0 / 480, 767.0 / 480},
      // 1920 / 640 = 3 against 1080 / 480 = 2.25.
      {"maximised on 1921 x 1081", 1, 1, 1, 0, {7, 9, 7 + 1921, 9 + 1081}, 2.25, 2.25},
      // 800 / 640 = 1.25 against 1279 / 480: the width's.
      {"maximised tall", 1, 1, 1, 0, {0, 0, 801, 1280}, 1.25, 1.25},
      {"maximised, keeping the client size", 1, 1, 1, 1, {0, 0, 1366, 768}, 1.5, 2.0},
  };
  for (const Case& c : cases) {
    WindowSystemState& s = GetWindowSystemState();
    s.window_mode = c.window_mode;
    fit = c.fit;
    s.maximised = c.maximised;
    s.keep_client_size = c.keep_client_size;
    s.maximised_client = c.maximised_client;
    s.scale_x = 1.5;
    s.scale_y = 2.0;
    double x = 0, y = 0;
    EXPECT_EQ(GetWindowScaleRate(&x, &y), c.x) << c.what;
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
    EXPECT_EQ(GetWindowScaleRate(nullptr, nullptr), c.x) << c.what;
  }
  GetWindowSystemState() = saved;
  GetGraphicsModule() = saved_graphics;
}

// A maximised window shows the 640 x 480 screen centred in its client at the read rate: on a
// 1366 x 768 client the rate is 767 / 480, the picture 1022 x 767 (each truncated), the bands
// (1366 - 1022) / 2 = 172 and (768 - 767) / 2 = 0; a point loses the band, then is divided by the
// rate and truncated toward zero (a point in the left band gives 0, not -1).
TEST(ScreenPointTest, AMaximisedWindowsPointsLoseTheBandFirst) {
  const WindowSystemState saved = GetWindowSystemState();
  WindowSystemState& s = GetWindowSystemState();
  s.window_mode = 1;
  s.maximised = 1;
  s.keep_client_size = 0;
  s.client = {0, 0, 1366, 768};
  s.maximised_client = {0, 0, 1366, 768};
  struct Case {
    int x, y, draw_x, draw_y;
  };
  // 1021 / (767 / 480) = 638.96; 5 / (767 / 480) = 3.13; 766 / (767 / 480) = 479.37.
  const Case cases[] = {{172, 0, 0, 0}, {172 + 1021, 5, 638, 3}, {171, 766, 0, 479}, {0, 0, -107, 0}};
  for (const Case& c : cases) {
    int x = -9, y = -9;
    EXPECT_EQ(ScreenPointToDrawPoint(c.x, c.y, &x, &y), 0);
    EXPECT_EQ(x, c.draw_x) << c.x << ", " << c.y;
    EXPECT_EQ(y, c.draw_y) << c.x << ", " << c.y;
  }
  GetWindowSystemState() = saved;
}

// Without a window the mode change only stores the mode: its line first, then the flag's line
// when the mode changes, and the mode-changed flag set; the same mode again writes only the
// first line.
TEST(WindowModeTest, WithoutAWindowTheModeChangeStoresTheModeAndLogsIt) {
  const WindowSystemState saved = GetWindowSystemState();
  WindowSystemState& s = GetWindowSystemState();
  ASSERT_EQ(s.main_window, 0u);
  log_folder::LogFolder log;
  SetLogFileEnabled(1);
  s.window_mode = 1;
  s.mode_changed = 0;
  EXPECT_EQ(ChangeWindowMode(1), 0);
  EXPECT_EQ(s.mode_changed, 0);
  EXPECT_EQ(ChangeWindowMode(0), 0);
  EXPECT_EQ(s.window_mode, 0);
  EXPECT_EQ(s.mode_changed, 1);
  EXPECT_EQ(s.mode_changing, 0);
  EXPECT_EQ(ChangeWindowMode(1), 0);
  EXPECT_EQ(s.window_mode, 1);
  SetLogFileEnabled(0);
  const std::string n = "[0-9]+:", mode = n + "ChangeWindowMode実行 \r\n";
  EXPECT_TRUE(std::regex_match(log.Read(), std::regex("\xEF\xBB\xBF" + mode + mode + n +
                                                      "ウインドウモードフラグが倒されました\r\n" + mode + n +
                                                      "ウインドウモードフラグが立てられました\r\n")))
      << log.Read();
  GetWindowSystemState() = saved;
}

// Resizing allowed adds the thick frame; the second argument 1 (the engine's) lets the client
// size follow the screen, any other keeps the client size.
TEST(WindowStyleTest, ResizingStoresTheFrameAndTheClientSizeRule) {
  const WindowSystemState saved = GetWindowSystemState();
  WindowSystemState& s = GetWindowSystemState();
  struct Case {
    int allow, second, keep;
  };
  for (const Case& c : {Case{1, 1, 0}, Case{1, 0, 1}, Case{0, 2, 1}, Case{0, 1, 0}}) {
    EXPECT_EQ(SetWindowResizeAllowed(c.allow, c.second), 0);
    EXPECT_EQ(s.resize_allowed, c.allow);
    EXPECT_EQ(s.keep_client_size, c.keep) << c.allow << ", " << c.second;
    EXPECT_EQ((StyleOfKind(0, 1, s.resize_allowed, 0).style & kStyleThickFrame) != 0, c.allow != 0);
  }
  GetWindowSystemState() = saved;
}

}  // namespace window_geometry_test
