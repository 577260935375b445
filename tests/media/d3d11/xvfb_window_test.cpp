// The Direct3D 11 back end in a real window on a virtual X display: the library starts on the
// device, a frame written into the screen's target is presented, and a screenshot of the
// display holds it in the window's client rectangle.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/core/system_services.h"
#include "media/d3d11/d3d11_backend.h"
#include "media/d3d11/d3d11_device.h"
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
#include "tests/support/virtual_display_checks.h"

namespace d3d11_xvfb_test {
namespace {

using namespace ZiDiv;

// Packs a colour as 0xRRGGBB out of the pixel's position, so a shifted or flipped frame or swapped
// channels give other values. At x 10, y 20 red is 50, green 100 and blue 10 ^ 20 = 30: 0x32641E.
// The same function fills the frame and judges the screenshot.
uint32_t Shade(int x, int y) {
  return static_cast<uint32_t>((x * 3 + y) & 0xFF) << 16 | static_cast<uint32_t>((y * 5) & 0xFF) << 8 |
         static_cast<uint32_t>((x ^ y) & 0xFF);
}

// Runs in the child process. A failed ASSERT returns from here at once, so the steps after it, the
// library's shutdown included, are skipped.
void PresentOnVirtualDisplay(const std::filesystem::path& folder) {
  setenv("OSTEL_LOCK_DIR", folder.c_str(), 1);
  setenv("OSTEL_GRAPHICS", "d3d11", 1);
  SetLogFileEnabled(0);
  // Tries the display before any library call. _Exit leaves at once with a status of its own,
  // which keeps an unreachable display apart from a failed assertion.
  if (platform::InitializeWindowSystem() != 0) std::_Exit(testsupport::kDisplayUnreachable);
  platform::TerminateWindowSystem();
  InstallGraphicsModule();
  ASSERT_EQ(InstallDirect3D11BackendWhenAsked(), 1);
  SetWindowTitle("Xvfb device");
  ASSERT_EQ(SetScreenMode(320, 240, 32, 60), 0);
  ASSERT_EQ(ChangeWindowMode(1), 0);  // a window: the library starts in full screen unless asked
  ASSERT_EQ(InitializeMediaLibrary(), 0) << std::hex << GetLastErrorCode();
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
  ASSERT_EQ(platform::IsGlCapableWindow(GetMainWindowHandle()), 1);
  const D3D11ScreenResources& screen = GetD3D11ScreenResources();
  ASSERT_NE(screen.sub_texture, nullptr);
  std::vector<uint8_t> bytes(320 * 240 * 4);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      // Four bytes a pixel, rows without padding: x 5, y 2 starts at (2 * 320 + 5) * 4 = 2580. The
      // bytes go in as red, green, blue, alpha, the reverse of how Shade's value lies in
      // little-endian memory.
      uint8_t* p = &bytes[(static_cast<size_t>(y) * 320 + x) * 4];
      const uint32_t c = Shade(x, y);
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      p[3] = 255;
    }
  // Each pass writes and presents the same picture, so it does not matter which of the 20 presents
  // the screenshot catches.
  for (int i = 0; i < 20; ++i) {
    // The null box means the whole texture; 320 * 4 = 1280 is the row pitch and must match how
    // bytes was filled.
    D3D11Api_UpdateSubresource(screen.sub_texture, 0, nullptr, bytes.data(), 320 * 4, 0);
    ASSERT_EQ(PresentScreen(), 0);
    PumpWindowMessages();
    WaitMilliseconds(10);
  }
  std::string error;
  // The window is looked up by its title, so this string must equal the one given to
  // SetWindowTitle.
  const std::vector<uint32_t> shown = testsupport::ReadWindowOnDisplay("Xvfb device", 320, 240, folder.string(), &error);
  ASSERT_FALSE(shown.empty()) << error;
  testsupport::ExpectWindowShows(shown, 320, 240, Shade);
  EXPECT_EQ(TerminateMediaLibrary(), 0);
}

TEST(XvfbDeviceTest, AFramePresentedOnTheDeviceShowsInTheWindow) {
  // The test runs twice: the parent finds the variable unset and goes on to start the child, which
  // finds the folder's path in it. This check has to come first, or the child would start a child
  // again.
  if (const char* child = std::getenv(testsupport::kVirtualDisplayChild); child != nullptr) {
    PresentOnVirtualDisplay(child);
    return;
  }
  if (!testsupport::ProgramExists("Xvfb")) GTEST_SKIP() << "no Xvfb";
  if (!testsupport::ProgramExists("import") || !testsupport::ProgramExists("xwininfo"))
    GTEST_SKIP() << "no ImageMagick or xwininfo";
  testsupport::TempFolder folder;
  // The string must follow the suite and test names of the TEST line above.
  testsupport::ExpectPassedOnVirtualDisplay("XvfbDeviceTest.AFramePresentedOnTheDeviceShowsInTheWindow",
                                            folder.path().string());
}

}  // namespace
}  // namespace d3d11_xvfb_test
