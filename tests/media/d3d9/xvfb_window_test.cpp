// The Direct3D 9 back end in a real window on a virtual X display: the library starts on the
// older device, a frame written into the sub back buffer is presented, and a screenshot of the
// display holds it, upright, in the window's client rectangle, scaled by the window's rate.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/core/system_services.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/screen_present.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "platform/win32/window_system.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace d3d9_xvfb_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

// The colour depends on both coordinates without symmetry, so a flipped or shifted frame does not
// match. Point (100, 50) gives red 350 & 0xFF = 94, green 250 and blue 100 ^ 50 = 86, which is
// 0x5EFA56.
uint32_t Shade(int x, int y) {
  return static_cast<uint32_t>((x * 3 + y) & 0xFF) << 16 | static_cast<uint32_t>((y * 5) & 0xFF) << 8 |
         static_cast<uint32_t>((x ^ y) & 0xFF);
}

// The bilinear sample of the shade at a point of the screen in pixel units (centres at .5),
// clamped at the edges, channel by channel.
uint32_t BilinearShade(double u, double v) {
  const double fx = u - 0.5, fy = v - 0.5;
  // floor and not a plain cast, which would round -0.25 up to 0. At twice the size the window's
  // first column has u = 0.25, so x0 = -1 and ax = 0.75; the clamp then turns column -1 into 0.
  // The next column, u = 0.75, takes three quarters of column 0 and one of column 1.
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const double ax = fx - x0, ay = fy - y0;
  auto at = [](int x, int y) { return Shade(x < 0 ? 0 : x > 319 ? 319 : x, y < 0 ? 0 : y > 239 ? 239 : y); };
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    // Channels are mixed apart, as fractions of a packed colour would spill into the channel
    // below.
    auto ch = [&](int x, int y) { return static_cast<double>(at(x, y) >> shift & 0xFF); };
    const double c = (1 - ay) * ((1 - ax) * ch(x0, y0) + ax * ch(x0 + 1, y0)) +
                     ay * ((1 - ax) * ch(x0, y0 + 1) + ax * ch(x0 + 1, y0 + 1));
    out |= static_cast<uint32_t>(std::lround(c)) << shift;
  }
  return out;
}

// The tolerance is inclusive and holds for each channel by itself; the top byte is not compared.
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > tolerance) return false;
  return true;
}

// The child process's half of a test: runs the library from start to end on the virtual display
// and compares a screenshot of its window with the expected colours.
void PresentOnVirtualDisplay(const std::filesystem::path& folder, double scale) {
  setenv("OSTEL_LOCK_DIR", folder.c_str(), 1);
  SetLogFileEnabled(0);
  // A trial start of the window system. Without a display the process ends at once with a status
  // of its own, distinct from a failed assertion; otherwise the trial is closed again before the
  // library starts.
  if (platform::InitializeWindowSystem() != 0) std::_Exit(testsupport::kDisplayUnreachable);
  platform::TerminateWindowSystem();
  InstallGraphicsModule();
  InstallDirect3D9Backend();
  ASSERT_EQ(SetGraphicsBackendRequest(1), 0);
  // The title is also how the screenshot below finds the window, so the two strings must agree.
  SetWindowTitle("Xvfb older device");
  if (scale != 1) SetWindowScaleRate(scale, scale);
  ASSERT_EQ(SetScreenMode(320, 240, 32, 60), 0);
  ASSERT_EQ(ChangeWindowMode(1), 0);  // a window: the library starts in full screen unless asked
  ASSERT_EQ(InitializeMediaLibrary(), 0) << std::hex << GetLastErrorCode();
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  ASSERT_EQ(platform::IsGlCapableWindow(GetMainWindowHandle()), 1);
  const D3D9BackendState& b = GetD3D9BackendState();
  ASSERT_NE(b.sub_surface, nullptr);
  // The frame is written in system memory and then copied to the sub back buffer, which is how
  // Direct3D 9's surface update works.
  IDirect3DSurface9* memory = nullptr;
  ASSERT_EQ(D3D9Api_CreateOffscreenPlainSurface(320, 240, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(D3D9Api_SurfaceLockRect(memory, &locked, nullptr, 0), S_OK);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint32_t c = Shade(x, y) | 0xFF000000u;
      // Rows are placed by the pitch the lock returned, which may exceed 320 * 4.
      std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch + x * 4, &c, 4);
    }
  D3D9Api_SurfaceUnlockRect(memory);
  // Repeating the copy and present with messages pumped gives the window some 200 ms to appear and
  // be drawn before the screenshot.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(D3D9Api_UpdateSurfaceAsync(memory, nullptr, b.sub_surface, nullptr, 0), S_OK);
    ASSERT_EQ(PresentScreen(), 0);
    PumpWindowMessages();
    WaitMilliseconds(10);
  }
  // Released before the library ends, so that the live-object count at the end can reach 0.
  memory->Release();
  std::string error;
  const int width = static_cast<int>(320 * scale), height = static_cast<int>(240 * scale);
  const std::vector<uint32_t> shown =
      testsupport::ReadWindowOnDisplay("Xvfb older device", width, height, folder.string(), &error);
  ASSERT_EQ(shown.size(), static_cast<size_t>(width) * height) << error;
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t got = shown[static_cast<size_t>(y) * width + x];
      // At rate 1 the colours must match exactly. Otherwise the pixel's centre is mapped back to
      // the screen, at rate 2 column 101 to 101.5 / 2 = 50.75, and a difference of 2 is allowed
      // for the filter's rounding.
      const bool right = scale == 1 ? got == Shade(x, y) : Near(got, BilinearShade((x + 0.5) / scale, (y + 0.5) / scale), 2);
      if (!right && ++wrong < 5) ADD_FAILURE() << x << "," << y << ": " << std::hex << got;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(TerminateMediaLibrary(), 0);
  EXPECT_EQ(LiveD3D9ObjectCount(), 0);
}

// Each test passes here twice: the first process starts the display and runs the named test again
// in a child, which finds the variable set and does the real work. The variable's value is the
// folder to use.
void RunOnVirtualDisplay(const char* test_name, double scale) {
  if (const char* child = std::getenv(testsupport::kVirtualDisplayChild); child != nullptr) {
    PresentOnVirtualDisplay(child, scale);
    return;
  }
  if (!testsupport::ProgramExists("Xvfb")) GTEST_SKIP() << "no Xvfb";
  if (!testsupport::ProgramExists("import") || !testsupport::ProgramExists("xwininfo"))
    GTEST_SKIP() << "no ImageMagick or xwininfo";
  testsupport::TempFolder folder;
  std::string output;
  const int status = testsupport::RunTestOnVirtualDisplay(test_name, folder.path().string(), &output);
  ASSERT_NE(status, -1) << "Xvfb did not start";
  // The exit status means something only if the child ended normally; a crash stops here with its
  // output.
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  // An exit status of 0 is not enough: a run that matched no test or skipped it also ends with 0.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The string must repeat the suite and test name exactly, since it selects what the child runs.
TEST(XvfbOlderDeviceTest, AFramePresentedOnTheDeviceShowsInTheWindow) {
  RunOnVirtualDisplay("XvfbOlderDeviceTest.AFramePresentedOnTheDeviceShowsInTheWindow", 1);
}

// The 320 x 240 screen fills a client area of 640 x 480, compared with the bilinear model.
TEST(XvfbOlderDeviceTest, AWindowAtTwiceTheScreenShowsItScaled) {
  RunOnVirtualDisplay("XvfbOlderDeviceTest.AWindowAtTwiceTheScreenShowsItScaled", 2);
}

}  // namespace
}  // namespace d3d9_xvfb_test
