// The software present read back from a headless window: unscaled, scaled and centred, the
// 320 x 240 screen at twice its size, and full screen in its output rectangle; the
// front-screen timer; the restore callback and the rebuild.
#include "tests/media/graphics/graphics_fixture.h"

#include <SDL.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <functional>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/core/system_services.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_present.h"
#include "media/image/color_pack.h"
#include "media/soft/mem_img.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "platform/win32/draw_context.h"
#include "platform/win32/window_system.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"
#include "tests/support/virtual_display_checks.h"

namespace graphics_test {
namespace {

using namespace ZiDiv;

// The colour (0x00RRGGBB) drawn at a screen point. 16-bit screens get colours whose parts are
// all or nothing, so that their widening to 8 bits is exact.
uint32_t PatternColor(int x, int y, int bits, int seed) {
  if (bits == 16) {
    const int c = (x + 3 * y + seed) % 7 + 1;
    return (c & 1 ? 0xFF0000u : 0) | (c & 2 ? 0x00FF00u : 0) | (c & 4 ? 0x0000FFu : 0);
  }
  return static_cast<uint32_t>(((x * 37 + y * 11 + seed) & 0xFF) << 16 |
                               ((x * 5 + y * 71) & 0xFF) << 8 | ((x * 13 ^ y * 3) & 0xFF));
}

// Whether a shown pixel is the colour: for 16-bit screens only the bits the screen holds count,
// since widening 5 and 6 bits to 8 may fill the low bits or not.
bool Same(uint32_t shown, uint32_t expected, int bits) {
  const uint32_t mask = bits == 16 ? 0xF8FCF8u : 0xFFFFFFu;
  return (shown & mask) == (expected & mask);
}

void DrawPattern(int seed) {
  MEMIMG* screen = GetSoftwareScreenImage();
  ASSERT_NE(screen, nullptr);
  const bool is16 = screen->base->format == kMemImgFormatRgb565;
  for (int y = 0; y < screen->height; ++y) {
    uint8_t* row = screen->base->pixels + static_cast<ptrdiff_t>(y) * screen->base->pitch;
    for (int x = 0; x < screen->width; ++x) {
      const uint32_t c = PatternColor(x, y, is16 ? 16 : 32, seed);
      if (is16) {
        const uint16_t v = static_cast<uint16_t>((c & 0xFF0000 ? 0xF800 : 0) |
                                                 (c & 0x00FF00 ? 0x07E0 : 0) | (c & 0xFF ? 0x1F : 0));
        std::memcpy(row + x * 2, &v, 2);
      } else {
        std::memcpy(row + x * 4, &c, 4);
      }
    }
  }
}

// The primary display of width x height at 32 bits, its desktop the whole of it.
DisplayInfo DesktopDisplay(int width, int height) {
  DisplayInfo display{};
  display.primary = 1;
  display.right = display.desktop_width = width;
  display.bottom = display.desktop_height = height;
  display.color_bits = 32;
  return display;
}

class PresentTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    setenv("OSTEL_HEADLESS", "1", 1);
    ASSERT_EQ(platform::InitializeWindowSystem(), 0);
    const std::string name = "ostel_present_test_" + std::to_string(getpid());
    class_name_.assign(name.begin(), name.end());
    ASSERT_EQ(platform::RegisterWindowClass(class_name_.c_str(), nullptr), 0);
    // Scaled by nearest sampling, unless a test asks for smoothing.
    SetFullScreenScalingMode(1, 0);
  }
  // Starts a 320 x 240 screen of 16 bits with the half-resolution emulation on.
  void StartHalfResolution() {
    ASSERT_EQ(SetHalfResolutionEmulation(1), 0);
    StartOptions o;
    o.width = 320;
    o.height = 240;
    o.bits = 16;
    Start(o);
  }
  void TearDown() override {
    WindowSystemState& s = GetWindowSystemState();
    if (window_ != 0) platform::DestroyClassWindow(window_);
    platform::UnregisterWindowClass(class_name_.c_str());
    platform::TerminateWindowSystem();
    s.main_window = 0;
    s.window_mode = 1;
    s.scale_x = s.scale_y = 1;
    s.closing_stage = 0;
    GetGraphicsModule() = GraphicsModule{};
    SetMediaLibraryInitialisedForTest(0);
    ClearEndRequest();
    GraphicsTest::TearDown();
  }
  void OpenWindow(int width, int height) {
    window_ = platform::CreateClassWindow(class_name_.c_str(), u"present", {1, 0, 0, 0},
                                          {0, 0, width, height});
    ASSERT_NE(window_, 0u);
    WindowSystemState& s = GetWindowSystemState();
    s.main_window = window_;
    s.client = {0, 0, width, height};
    s.window_mode = 1;
    s.scale_x = s.scale_y = 1;
    s.active = 1;
  }
  std::vector<uint32_t> Shown(int width, int height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    EXPECT_EQ(platform::ReadWindowPixels(window_, {0, 0, width, height}, pixels.data()), 0);
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  // Checks that screen pixel (x, y) shows at the middle of its cell of an output rectangle.
  void ExpectScaled(const std::vector<uint32_t>& shown, int shown_width, int left, int top,
                    int out_width, int out_height, int screen_width, int screen_height, int bits,
                    int seed) {
    int wrong = 0;
    for (int y = 0; y < screen_height; ++y) {
      for (int x = 0; x < screen_width; ++x) {
        const int dx = left + static_cast<int>((x + 0.5) * out_width / screen_width);
        const int dy = top + static_cast<int>((y + 0.5) * out_height / screen_height);
        if (!Same(shown[static_cast<size_t>(dy) * shown_width + dx], PatternColor(x, y, bits, seed),
                  bits) &&
            ++wrong < 5)
          ADD_FAILURE() << "screen " << x << "," << y << " at " << dx << "," << dy;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  std::u16string class_name_;
  platform::WindowHandle window_ = 0;
};

TEST_F(PresentTest, WindowedUnscaledCopiesEveryPixel) {
  for (int bits : {32, 16}) {
    OpenWindow(64, 48);
    StartOptions o;
    o.bits = bits;
    Start(o);
    DrawPattern(bits);
    ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
    const std::vector<uint32_t> shown = Shown(64, 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        ASSERT_TRUE(Same(shown[static_cast<size_t>(y) * 64 + x], PatternColor(x, y, bits, bits), bits))
            << bits << " bits at " << x << "," << y;
    platform::DestroyClassWindow(window_);
    window_ = 0;
    ResetGraphicsGlobals();
  }
}

TEST_F(PresentTest, ScaleTwoIsCentredInALargerClient) {
  OpenWindow(200, 150);
  GetWindowSystemState().scale_x = GetWindowSystemState().scale_y = 2;
  Start();  // 64 x 48
  DrawPattern(3);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  const std::vector<uint32_t> shown = Shown(200, 150);
  // Output 128 x 96 at ((200 - 128) / 2, (150 - 96) / 2): every screen pixel becomes 2 x 2.
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 128; ++x)
      ASSERT_EQ(shown[static_cast<size_t>(27 + y) * 200 + 36 + x], PatternColor(x / 2, y / 2, 32, 3))
          << x << "," << y;
  EXPECT_EQ(shown[0], 0u);
  EXPECT_EQ(shown[static_cast<size_t>(26) * 200 + 35], 0u);
  EXPECT_EQ(shown[static_cast<size_t>(27 + 96) * 200 + 36 + 128], 0u);
}

// With the screen's scaling set to smoothing, the stretch is filtered: a pixel between two
// screen pixels of the scaled picture shows a blend of them, each part between the two, not
// a copy of either.
TEST_F(PresentTest, SmoothingScalingFiltersTheStretch) {
  OpenWindow(200, 150);
  GetWindowSystemState().scale_x = GetWindowSystemState().scale_y = 2;
  SetFullScreenScalingMode(0, 0);
  Start();  // 64 x 48
  DrawPattern(3);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  const std::vector<uint32_t> shown = Shown(200, 150);
  int blended = 0;
  for (int y = 1; y < 47; ++y)
    for (int x = 1; x < 63; ++x) {
      // Display (2x, 2y) lies a quarter of a screen pixel left of and above screen (x, y)'s
      // centre: a blend of (x - 1, y - 1) to (x, y).
      const uint32_t got = shown[static_cast<size_t>(27 + 2 * y) * 200 + 36 + 2 * x];
      bool inside = true;
      for (const int shift : {16, 8, 0}) {
        int low = 255, high = 0;
        for (const int dy : {-1, 0})
          for (const int dx : {-1, 0}) {
            const int c = static_cast<int>(PatternColor(x + dx, y + dy, 32, 3) >> shift & 0xFF);
            low = std::min(low, c);
            high = std::max(high, c);
          }
        const int part = static_cast<int>(got >> shift & 0xFF);
        inside = inside && part >= low && part <= high;
      }
      EXPECT_TRUE(inside) << x << "," << y;
      blended += got != PatternColor(x, y, 32, 3) ? 1 : 0;
    }
  // Nearest sampling would copy (x, y) everywhere; filtering blends almost every one.
  EXPECT_GT(blended, 62 * 46 / 2);
}

TEST_F(PresentTest, HalfResolutionScreenShowsAtTwiceItsSize) {
  OpenWindow(640, 480);
  ASSERT_NO_FATAL_FAILURE(StartHalfResolution());
  DrawPattern(5);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  ExpectScaled(Shown(640, 480), 640, 0, 0, 640, 480, 320, 240, 16, 5);
}

// Full screen on the desktop as it is shows the 320 x 240 screen as a window does: at twice its
// size at the top left, not fitted to the display (on this wide one, 80 pixels in).
TEST_F(PresentTest, HalfResolutionScreenShowsAtTwiceItsSizeInDesktopFullScreenToo) {
  OpenWindow(800, 480);
  DisplayInfo display = DesktopDisplay(800, 480);
  SetDisplayTableForTest(&display, 1);
  GetWindowSystemState().window_mode = 0;
  InstallGraphicsModule();
  ASSERT_NO_FATAL_FAILURE(StartHalfResolution());
  ASSERT_EQ(GetFullScreenFitModeInUse(), 0);
  DrawPattern(5);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  const std::vector<uint32_t> shown = Shown(800, 480);
  ExpectScaled(shown, 800, 0, 0, 640, 480, 320, 240, 16, 5);
  EXPECT_EQ(shown[static_cast<size_t>(240) * 800 + 700], 0u);
}

TEST_F(PresentTest, DesktopFullScreenIsLetterboxedAndClicksFollowIt) {
  OpenWindow(320, 180);
  std::vector<DisplayModeEntry> none;
  DisplayInfo display = DesktopDisplay(320, 180);
  SetDisplayTableForTest(&display, 1);
  GetWindowSystemState().window_mode = 0;
  InstallGraphicsModule();
  Start();  // 64 x 48: shown 240 x 180 at x 40
  // What an earlier frame left in the bars is painted over by the presents after a mode change.
  {
    platform::DrawContext context = platform::GetWindowDrawContext(window_);
    std::vector<uint32_t> white(320 * 180, 0xFFFFFFFF);
    platform::BitFieldImageInfo info{320, -180, 32, 0xFF0000, 0xFF00, 0xFF};
    platform::CopyBitsToContext(context, 0, 0, 320, 180, 0, 0, white.data(), info);
    platform::ReleaseWindowDrawContext(window_, context);
  }
  GetScreenModeState().mode_change_counter = 10;
  // A client size asked for is withdrawn by the presents that paint the display black.
  GetWindowSystemState().requested_client_width = 100;
  GetWindowSystemState().requested_client_height = 50;
  DrawPattern(7);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  EXPECT_EQ(GetScreenModeState().mode_change_counter, 9);
  EXPECT_EQ(GetWindowSystemState().requested_client_width, 0);
  EXPECT_EQ(GetWindowSystemState().requested_client_height, 0);
  const std::vector<uint32_t> shown = Shown(320, 180);
  ExpectScaled(shown, 320, 40, 0, 240, 180, 64, 48, 32, 7);
  for (int y : {0, 90, 179}) {
    EXPECT_EQ(shown[static_cast<size_t>(y) * 320 + 0], 0u);
    EXPECT_EQ(shown[static_cast<size_t>(y) * 320 + 39], 0u);
    EXPECT_EQ(shown[static_cast<size_t>(y) * 320 + 280], 0u);
    EXPECT_EQ(shown[static_cast<size_t>(y) * 320 + 319], 0u);
  }
  // A click at the display's centre and at the output's corners.
  struct Click {
    int x, y, draw_x, draw_y;
  };
  for (const Click& c : {Click{160, 90, 32, 24}, Click{40, 0, 0, 0}, Click{279, 179, 63, 47},
                         Click{0, 0, -10, 0}}) {
    int dx = 0, dy = 0;
    ScreenPointToDrawPoint(c.x, c.y, &dx, &dy);
    EXPECT_EQ(dx, c.draw_x) << c.x << "," << c.y;
    EXPECT_EQ(dy, c.draw_y) << c.x << "," << c.y;
  }
}

// Every full-screen fit on a 320 x 180 desktop with a 64 x 48 screen: the display mode is never
// switched, so the present places the screen on the desktop and clicks that reach the window
// procedure are converted through that same place.
struct FitPlacement {
  const char* name;
  int requested_fit;
  std::vector<DisplayModeEntry> modes;
  int fit_in_force;
  int left, top, width, height;  // where the screen is shown on the desktop
  int centre_x, centre_y;        // draw point of a click at the desktop's centre (160, 90)
  int top_left_x, top_left_y;    // ... at its corner (0, 0)
  int bottom_right_x, bottom_right_y;  // ... at its corner (319, 179)
};

TEST_F(PresentTest, EveryFullScreenFitPlacesTheScreenOnTheDesktopAndClicksFollowIt) {
  const FitPlacement cases[] = {
      {"desktop", 0, {}, 0, 40, 0, 240, 180, 32, 24, -10, 0, 74, 47},
      {"desktop if larger", 1, {}, 1, 40, 0, 240, 180, 32, 24, -10, 0, 74, 47},
      {"mode of the screen's own size", 2, {{64, 48, 32, 60}, {128, 96, 32, 60}}, 2,
       0, 0, 64, 48, 160, 90, 0, 0, 319, 179},
      // The chosen 128 x 96 (twice the screen) is smaller than the desktop: the screen shows
      // at the largest whole multiple the desktop takes, three times, centred.
      {"whole multiple", 2, {{128, 96, 32, 60}}, 3, 64, 18, 192, 144, 32, 24, -21, -6, 85, 53},
      // The largest mode, 1024 x 768, is larger than the desktop: fitted to the desktop.
      {"largest mode", 3, {{1024, 768, 32, 60}, {128, 96, 32, 60}}, 3,
       40, 0, 240, 180, 32, 24, -10, 0, 74, 47},
  };
  struct Click {
    int x, y, button;
  };
  static std::vector<Click> clicks;
  GetInputModule().append_mouse_click_log = [](int x, int y, int button) {
    clicks.push_back({x, y, button});
    return 0;
  };
  for (const FitPlacement& c : cases) {
    OpenWindow(320, 180);
    DisplayInfo display = DesktopDisplay(320, 180);
    display.refresh_rate = 60;
    display.modes = c.modes.data();
    display.mode_count = static_cast<int>(c.modes.size());
    SetDisplayTableForTest(&display, 1);
    GetWindowSystemState().window_mode = 0;
    InstallGraphicsModule();
    Start();
    SetFullScreenScalingMode(1, 0);  // nearest sampling
    GetScreenModeState().requested_fit = c.requested_fit;
    ASSERT_EQ(ApplyDisplayMode(), 0) << c.name;
    ASSERT_EQ(GetFullScreenFitModeInUse(), c.fit_in_force) << c.name;
    ASSERT_EQ(IsExclusiveFullScreen(), c.requested_fit != 0 ? 1 : 0) << c.name;

    // What an earlier frame left anywhere on the desktop: the presents after the mode change
    // paint all of it black, the chosen mode being smaller than the desktop or not.
    ASSERT_EQ(GetScreenModeState().mode_change_counter, 10) << c.name;
    {
      platform::DrawContext context = platform::GetWindowDrawContext(window_);
      std::vector<uint32_t> white(320 * 180, 0xFFFFFFFF);
      platform::BitFieldImageInfo info{320, -180, 32, 0xFF0000, 0xFF00, 0xFF};
      platform::CopyBitsToContext(context, 0, 0, 320, 180, 0, 0, white.data(), info);
      platform::ReleaseWindowDrawContext(window_, context);
    }
    DrawPattern(11);
    ASSERT_EQ(Graphics_Platform_PresentFrame(), 0) << c.name;
    const std::vector<uint32_t> shown = Shown(320, 180);
    SCOPED_TRACE(c.name);
    ExpectScaled(shown, 320, c.left, c.top, c.width, c.height, 64, 48, 32, 11);
    // The desktop outside the screen's place is black, every pixel of it.
    int lit = 0;
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 320; ++x) {
        const bool inside = x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
        if (!inside && shown[static_cast<size_t>(y) * 320 + x] != 0u) ++lit;
      }
    EXPECT_EQ(lit, 0);

    struct Expected {
      int x, y, draw_x, draw_y;
    };
    const Expected points[] = {
        {160, 90, c.centre_x, c.centre_y},
        {0, 0, c.top_left_x, c.top_left_y},
        {319, 179, c.bottom_right_x, c.bottom_right_y},
        {c.left, c.top, 0, 0},                                     // the screen's first pixel
        {c.left + c.width - 1, c.top + c.height - 1, 63, 47},      // and its last
    };
    for (const Expected& p : points) {
      clicks.clear();
      const int64_t lparam = int64_t{p.y} << 16 | (p.x & 0xFFFF);
      MainWindowProc(window_, platform::kWmLButtonDown, 0, lparam);
      MainWindowProc(window_, platform::kWmLButtonUp, 0, lparam);
      ASSERT_EQ(clicks.size(), 1u) << p.x << "," << p.y;
      EXPECT_EQ(clicks[0].x, p.draw_x) << p.x << "," << p.y;
      EXPECT_EQ(clicks[0].y, p.draw_y) << p.x << "," << p.y;
      EXPECT_EQ(clicks[0].button, 1);
    }
    platform::DestroyClassWindow(window_);
    window_ = 0;
    GetWindowSystemState().main_window = 0;
    ResetGraphicsGlobals();
  }
  GetInputModule() = InputModule{};
}

// Takes the window's messages for a while, dispatching them.
void PumpFor(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    platform::WindowMessage message;
    while (platform::PeekWindowMessage(&message, 0, 1) != 0) platform::DispatchWindowMessage(message);
    usleep(2000);
  }
}

// A draw asks whether it must wait while the window is inactive on the device as in software:
// with the window inactive each draw asks (the graphics' busy flag, asked last, answers busy so
// that nothing waits here).
TEST_F(PresentTest, DrawsAskTheInactiveWaitOnEveryPath) {
  static int asked = 0;
  for (const bool device : {false, true}) {
    SCOPED_TRACE(device);
    ResetGraphicsGlobals();
    OpenWindow(64, 48);
    StartOptions o;
    o.hardware = device;
    Start(o);
    const int graph = MakeEmptyGraph(4, 4, 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
    GetGraphicsModule().is_device_busy = [] { return ++asked, 1; };
    GetWindowSystemState().active = 0;
    asked = 0;
    EXPECT_EQ(DrawGraphAt(1, 1, graph, 0), 0);
    EXPECT_EQ(DrawGraphStretched(1, 1, 9, 9, graph, 0), 0);
    EXPECT_EQ(asked, 2);
    GetWindowSystemState().active = 1;
    GetGraphicsModule().is_device_busy = nullptr;
    platform::DestroyClassWindow(window_);
    window_ = 0;
  }
}

// A mode change in a window gives the window the new screen's size, its state learns it, and
// the next present shows the new screen there unscaled, to its last row and column.
TEST_F(PresentTest, AWindowedModeChangeSizesTheWindowToTheNewScreenAndShowsItThere) {
  OpenWindow(64, 48);
  InstallGraphicsModule();
  Start();
  SetMediaLibraryInitialisedForTest(1);
  ASSERT_EQ(SetScreenMode(97, 61, 32, 60), 0);
  ASSERT_EQ(IsGraphicsStarted(), 1);
  platform::ScreenRect client{};
  ASSERT_EQ(platform::GetWindowClientRect(window_, &client), 0);
  EXPECT_EQ(client.right - client.left, 97);
  EXPECT_EQ(client.bottom - client.top, 61);
  const WindowSystemState& w = GetWindowSystemState();
  EXPECT_EQ(w.client.right - w.client.left, 97);
  EXPECT_EQ(w.client.bottom - w.client.top, 61);
  DrawPattern(4);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  ExpectScaled(Shown(97, 61), 97, 0, 0, 97, 61, 97, 61, 32, 4);
}

TEST_F(PresentTest, FrontScreenTimerRepresentsWhileTheFrontScreenIsTheTarget) {
  OpenWindow(64, 48);
  Start();
  SetMediaLibraryInitialisedForTest(1);
  DrawPattern(1);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenFront), 0);
  PumpFor(150);
  EXPECT_EQ(Shown(64, 48)[5 * 64 + 7], PatternColor(7, 5, 32, 1));
  // Inactive: the timer runs on but shows nothing new.
  GetWindowSystemState().active = 0;
  DrawPattern(2);
  PumpFor(100);
  EXPECT_EQ(Shown(64, 48)[5 * 64 + 7], PatternColor(7, 5, 32, 1));
  GetWindowSystemState().active = 1;
  PumpFor(100);
  EXPECT_EQ(Shown(64, 48)[5 * 64 + 7], PatternColor(7, 5, 32, 2));
  // Another target: the next tick stops the timer.
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  PumpFor(100);
  DrawPattern(3);
  PumpFor(100);
  EXPECT_EQ(Shown(64, 48)[5 * 64 + 7], PatternColor(7, 5, 32, 2));
  EXPECT_EQ(platform::KillWindowTimer(window_, kFrontScreenTimerId), -1);
}

// The software present waits for the vertical blank once when flips wait for it and never when
// they do not. A per-pixel transparent window (which nothing in this system makes) waits once
// more, hands the back screen to the window instead of copying it, and keeps the draw target;
// its front-screen timer stops.
int g_blank_waits = 0;
void CountBlankWait() { ++g_blank_waits; }

TEST_F(PresentTest, TheSoftwarePresentWaitsForTheVerticalBlankWhenFlipsWait) {
  const struct {
    int wait, transparent;
    int waits;
    bool copied;
  } kCases[] = {{1, 0, 1, true}, {0, 0, 0, true}, {1, 1, 2, false}, {0, 1, 0, false}};
  OpenWindow(64, 48);
  Start();
  const VerticalBlankWait previous = SetVerticalBlankWait(CountBlankWait);
  int seed = 10;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "wait " << c.wait << " transparent " << c.transparent);
    ASSERT_EQ(SetWaitVSyncOnFlip(c.wait), 0);
    GetWindowSystemState().per_pixel_transparent = c.transparent;
    const uint32_t before = Shown(64, 48)[5 * 64 + 7];
    ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
    DrawPattern(++seed);
    g_blank_waits = 0;
    ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
    EXPECT_EQ(g_blank_waits, c.waits);
    EXPECT_EQ(Shown(64, 48)[5 * 64 + 7], c.copied ? PatternColor(7, 5, 32, seed) : before);
    EXPECT_EQ(GetDrawTargetScreen(), kDrawScreenBack);
  }
  // The front-screen timer: a tick re-presents and sets itself again, but not for a per-pixel
  // transparent window.
  SetMediaLibraryInitialisedForTest(1);
  for (const int transparent : {0, 1}) {
    GetWindowSystemState().per_pixel_transparent = transparent;
    ASSERT_EQ(SetDrawTargetScreen(kDrawScreenFront), 0);
    DrawPattern(++seed);
    FrontScreenPresentTimerProc(window_, 0, kFrontScreenTimerId, 0);
    EXPECT_EQ(Shown(64, 48)[5 * 64 + 7] == PatternColor(7, 5, 32, seed), transparent == 0) << transparent;
    EXPECT_EQ(platform::KillWindowTimer(window_, kFrontScreenTimerId), transparent == 0 ? 0 : -1) << transparent;
  }
  GetWindowSystemState().per_pixel_transparent = 0;
  // After start-up the wait is switched for the presents that follow (as a repaint switches it
  // off for its own), each switch giving the setting it replaced.
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  EXPECT_EQ(SwitchPresentVSyncWait(1), 0);
  for (const int wait : {0, 1}) {
    SCOPED_TRACE(wait);
    EXPECT_EQ(SwitchPresentVSyncWait(wait), 1 - wait);
    g_blank_waits = 0;
    ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
    EXPECT_EQ(g_blank_waits, wait);
  }
  SetMediaLibraryInitialisedForTest(0);
  SetWaitVSyncOnFlip(1);
  SetVerticalBlankWait(previous);
}

// Leaving the front screen shows what was drawn on it, once, without waiting for the timer.
TEST_F(PresentTest, LeavingTheFrontScreenShowsItsDrawingOnce) {
  OpenWindow(64, 48);
  Start();
  SetMediaLibraryInitialisedForTest(1);
  DrawPattern(1);
  ASSERT_EQ(PresentScreen(), 0);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenFront), 0);
  DrawPattern(2);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  EXPECT_EQ(Shown(64, 48)[5 * 64 + 7], PatternColor(7, 5, 32, 2));
  // From the back screen nothing is shown.
  DrawPattern(3);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  EXPECT_EQ(Shown(64, 48)[5 * 64 + 7], PatternColor(7, 5, 32, 2));
}

// What the console's drawing finds, and a flip it starts.
struct ConsoleSeen {
  IntRect area;
  int mode, param, red, green, blue;
  int flip;
  uint32_t shown;
};
ConsoleSeen g_console_seen{};
platform::WindowHandle g_console_window = 0;

int RecordingConsole() {
  ConsoleSeen& c = g_console_seen;
  GetDrawAreaRect(&c.area);
  GetBlendModeAndParam(&c.mode, &c.param);
  GetBrightnessRGB(&c.red, &c.green, &c.blue);
  DrawPattern(9);
  c.flip = FlipScreenBase();
  uint32_t pixel = 0;
  platform::ReadWindowPixels(g_console_window, {7, 5, 8, 6}, &pixel);
  c.shown = pixel & 0xFFFFFF;
  return 0;
}

TEST_F(PresentTest, TheConsoleDrawsOverTheWholeScreenAndItsFlipsReturnAtOnce) {
  OpenWindow(64, 48);
  Start();
  SetMediaLibraryInitialisedForTest(1);
  DrawPattern(1);
  ASSERT_EQ(PresentScreen(), 0);
  SetDrawTargetScreen(kDrawScreenBack);
  SetDrawAreaRect(3, 4, 20, 30);
  SetBlendModeAndParam(2, 77);
  SetBrightnessRGB(10, 20, 30);
  g_console_seen = ConsoleSeen{};
  g_console_window = window_;
  EXPECT_EQ(DrawConsoleOverScreen(RecordingConsole), 0);
  const ConsoleSeen& c = g_console_seen;
  EXPECT_EQ((std::vector<int>{c.area.left, c.area.top, c.area.right, c.area.bottom}), (std::vector<int>{0, 0, 64, 48}));
  EXPECT_EQ((std::vector<int>{c.mode, c.param, c.red, c.green, c.blue}), (std::vector<int>{0, 0, 255, 255, 255}));
  EXPECT_EQ(c.flip, 0);
  EXPECT_EQ(c.shown, PatternColor(7, 5, 32, 1)) << "the flip inside the drawing presents nothing";
  // Everything is put back, and the next flip presents again.
  IntRect area{};
  GetDrawAreaRect(&area);
  EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}), (std::vector<int>{3, 4, 20, 30}));
  int mode = 0, param = 0, red = 0, green = 0, blue = 0;
  GetBlendModeAndParam(&mode, &param);
  GetBrightnessRGB(&red, &green, &blue);
  EXPECT_EQ((std::vector<int>{mode, param, red, green, blue}), (std::vector<int>{2, 77, 10, 20, 30}));
  EXPECT_EQ(PresentScreen(), 0);
  EXPECT_EQ(Shown(64, 48)[5 * 64 + 7], PatternColor(7, 5, 32, 9));
}

// A masked draw left open is ended by the flip before it presents, so that what was drawn
// where the mask lets it through shows; so do a change of draw area and a clear.
TEST_F(PresentTest, AMaskedDrawLeftOpenEndsBeforeThePresent) {
  OpenWindow(64, 48);
  Start();
  SetMediaLibraryInitialisedForTest(1);
  SetDrawTargetScreen(kDrawScreenBack);
  SetBackgroundColor(0, 0, 0, 255);
  ClearDrawTarget();
  ASSERT_EQ(MakeMaskScreen(), 0);
  ClearMaskScreen(1);  // every pixel protected...
  const std::string png = EncodePng([] {
    Rgba r;
    r.width = 8;
    r.height = 8;
    r.bytes.assign(8 * 8 * 4, 0);
    return r;
  }());
  const int open = LoadMaskFromMemory(png.data(), static_cast<int>(png.size()));
  ASSERT_GT(open, 0);
  DrawMaskToMaskScreen(4, 4, open, 2);  // ...but an 8 x 8 square
  const std::function<void()> enders[] = {
      [] { EXPECT_EQ(PresentScreen(), 0); },
      [] { SetDrawAreaRect(0, 0, 64, 48); },
      [] { ClearDrawTargetRect(nullptr); },
  };
  for (size_t i = 0; i < std::size(enders); ++i) {
    SCOPED_TRACE(i);
    SetBackgroundColor(0, 0, 0, 255);
    EnableMaskScreen(0);
    ClearDrawTarget();
    EnableMaskScreen(1);
    ASSERT_EQ(BeginMaskedDrawLeftOpen(), 0);
    EXPECT_EQ(IsMaskedDrawPending(), 1);
    // Drawing goes into the mask's work image until the draw ends.
    SetBackgroundColor(200, 100, 50, 255);
    FillMemImgRect(GetSoftwareDrawTarget(), nullptr, PackScreenColor(200, 100, 50));
    enders[i]();
    EXPECT_EQ(IsMaskedDrawPending(), 0);
    EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(6, 6)) & 0xFFFFFF, 0xC86432u);
    EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(20, 20)) & 0xFFFFFF, i == 2 ? 0xC86432u : 0u);
  }
  EXPECT_EQ(Shown(64, 48)[6 * 64 + 6], 0xC86432u);
}

TEST_F(PresentTest, FlipNeedsTheLibraryAndVSyncSwitchIsFixedAfterStartUp) {
  OpenWindow(64, 48);
  Start();
  EXPECT_EQ(SetWaitVSyncOnFlip(0), 0);
  EXPECT_EQ(IsWaitVSyncOnFlip(), 0);
  EXPECT_EQ(PresentScreen(), -1);  // not initialised
  SetMediaLibraryInitialisedForTest(1);
  EXPECT_EQ(SetWaitVSyncOnFlip(1), -1);
  EXPECT_EQ(IsWaitVSyncOnFlip(), 0);
  DrawPattern(4);
  EXPECT_EQ(PresentScreen(), 0);
  EXPECT_EQ(Shown(64, 48)[0], PatternColor(0, 0, 32, 4));
  SetEndRequest();
  DrawPattern(5);
  EXPECT_EQ(RepresentScreen(), -1);
  EXPECT_EQ(Shown(64, 48)[0], PatternColor(0, 0, 32, 4));
  EXPECT_EQ(GetGraphicsSystemState().busy, 0);
}

int g_async_seen = -1;
std::vector<std::string> g_restore_steps;
void RecordingRestore() {
  g_async_seen = GetAsyncLoadFlag();
  g_restore_steps.push_back("graphs");
}

TEST_F(PresentTest, RestoreCallbackRunsWithAsynchronousLoadingOff) {
  EXPECT_EQ(HasGraphicsRestoreCallback(), 0);
  EXPECT_EQ(SetGraphicsRestoreCallback(nullptr), 0);
  EXPECT_EQ(HasGraphicsRestoreCallback(), 1);
  EXPECT_EQ(RunGraphicsRestore(), 0);  // the built-in reload
  SetGraphicsRestoreCallback(RecordingRestore);
  // After the graphs, every font is made again, with asynchronous loading still off.
  g_restore_steps.clear();
  SetGraphicsFontHooks(nullptr, nullptr, [] {
    g_restore_steps.push_back(GetAsyncLoadFlag() == 0 ? "fonts" : "fonts while loading asynchronously");
    return 0;
  });
  SetAsyncLoadFlag(1);
  EXPECT_EQ(RunGraphicsRestore(), 0);
  EXPECT_EQ(g_async_seen, 0);
  EXPECT_EQ(GetAsyncLoadFlag(), 1);
  EXPECT_EQ(g_restore_steps, (std::vector<std::string>{"graphs", "fonts"}));
  SetGraphicsFontHooks(nullptr, nullptr);
  SetAsyncLoadFlag(0);
}

TEST_F(PresentTest, SoftwareRebuildSucceedsWithoutTheVerticalBlankObject) {
  std::vector<DisplayModeEntry> modes{{1280, 960, 32, 60}};
  DisplayInfo display = DesktopDisplay(1024, 768);
  display.modes = modes.data();
  display.mode_count = 1;
  SetDisplayTableForTest(&display, 1);
  Start();
  GetWindowSystemState().window_mode = 0;
  GetScreenModeState().requested_fit = kFitLargest;
  EXPECT_EQ(RestoreGraphicsDevice(), 0);
  EXPECT_EQ(GetScreenModeState().mode_change_counter, 10);
  EXPECT_EQ(GetScreenModeState().chosen.width, 1280);
  // While the library ends, nothing is rebuilt; a size change is still taken.
  GetScreenModeState().mode_change_counter = 0;
  GetWindowSystemState().closing_stage = 1;
  EXPECT_EQ(Graphics_Platform_RebuildGraphSystem(1, 320, 200, 16, 0), 0);
  EXPECT_EQ(GetScreenModeState().mode_change_counter, 0);
  int w = 0;
  GetScreenSize(&w, nullptr, nullptr);
  EXPECT_EQ(w, 320);
}

// In software full screen with a display-mode change, the window losing the activation is
// minimised (the software renderer holds no device objects to release), and regaining it sets
// the display mode again: the next presents paint the display black first, and the screen shows
// in its place on the desktop as before, every pixel of it.
TEST_F(PresentTest, TheSoftwareScreenLeavesDisplayModeFullScreenAndComesBackWhole) {
  OpenWindow(320, 180);
  DisplayInfo display = DesktopDisplay(320, 180);
  display.refresh_rate = 60;
  SetDisplayTableForTest(&display, 1);
  WindowSystemState& w = GetWindowSystemState();
  w.window_mode = 0;
  InstallGraphicsModule();
  Start();
  SetFullScreenScalingMode(1, 0);
  GetScreenModeState().requested_fit = kFitDesktopIfLarger;
  ASSERT_EQ(ApplyDisplayMode(), 0);
  ASSERT_EQ(IsExclusiveFullScreen(), 1);
  SetMediaLibraryInitialisedForTest(1);
  DrawPattern(13);
  EXPECT_EQ(HandleWindowActivation(0, 0, 0), 0);
  EXPECT_EQ(w.active, 0);
  int minimised = 0;
  platform::WindowMessage message;
  while (platform::PeekWindowMessage(&message, 0, 1) != 0)
    if (message.window == window_ && message.message == platform::kWmSize && message.wparam == platform::kSizeMinimized)
      ++minimised;
  EXPECT_EQ(minimised, 1);
  GetScreenModeState().mode_change_counter = 0;
  EXPECT_EQ(HandleWindowActivation(1, 0, 0), 0);
  EXPECT_EQ(w.active, 1);
  EXPECT_EQ(GetScreenModeState().mode_change_counter, 10);
  SDL_Event restored{};
  restored.type = SDL_WINDOWEVENT;
  restored.window.event = SDL_WINDOWEVENT_RESTORED;
  ASSERT_EQ(SDL_PushEvent(&restored), 1);
  while (platform::PeekWindowMessage(&message, 0, 1) != 0) platform::DispatchWindowMessage(message);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  // The desktop letterboxes the 64 x 48 screen at 240 x 180 from x 40.
  ExpectScaled(Shown(320, 180), 320, 40, 0, 240, 180, 64, 48, 32, 13);
}

// Inside the virtual display: the library's real window shows a frame drawn into the screen,
// and a screenshot of the display holds it in the window's client rectangle.
void PresentOnVirtualDisplay(const std::filesystem::path& folder) {
  setenv("OSTEL_LOCK_DIR", folder.c_str(), 1);
  SetLogFileEnabled(0);
  if (platform::InitializeWindowSystem() != 0) std::_Exit(testsupport::kDisplayUnreachable);
  platform::TerminateWindowSystem();
  InstallGraphicsModule();
  SetWindowTitle("Xvfb present");
  ASSERT_EQ(SetScreenMode(320, 240, 32, 60), 0);
  ASSERT_EQ(ChangeWindowMode(1), 0);  // a window: the library starts in full screen unless asked
  ASSERT_EQ(InitializeMediaLibrary(), 0) << std::hex << GetLastErrorCode();
  DrawPattern(9);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(PresentScreen(), 0);
    PumpWindowMessages();
    WaitMilliseconds(10);
  }
  std::string error;
  const std::vector<uint32_t> shown = testsupport::ReadWindowOnDisplay("Xvfb present", 320, 240, folder.string(), &error);
  ASSERT_FALSE(shown.empty()) << error;
  testsupport::ExpectWindowShows(shown, 320, 240, [](int x, int y) { return PatternColor(x, y, 32, 9); });
  EXPECT_EQ(TerminateMediaLibrary(), 0);
}

TEST(XvfbPresentTest, AFramePresentedShowsInTheClientRectangle) {
  if (const char* child = std::getenv(testsupport::kVirtualDisplayChild); child != nullptr) {
    PresentOnVirtualDisplay(child);
    return;
  }
  if (!testsupport::ProgramExists("Xvfb")) GTEST_SKIP() << "no Xvfb";
  if (!testsupport::ProgramExists("import") || !testsupport::ProgramExists("xwininfo"))
    GTEST_SKIP() << "no ImageMagick or xwininfo";
  testsupport::TempFolder folder;
  testsupport::ExpectPassedOnVirtualDisplay("XvfbPresentTest.AFramePresentedShowsInTheClientRectangle",
                                            folder.path().string());
}

}  // namespace
}  // namespace graphics_test
