// The Direct3D 9 back end in a real window on a virtual X display: the library starts on the
// older device, a frame written into the sub back buffer is presented, and a screenshot of the
// display holds it, upright, in the window's client rectangle.
#include <gtest/gtest.h>
#include <sys/wait.h>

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
#include "platform/win32/window_system.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace d3d9_xvfb_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

uint32_t Shade(int x, int y) {
  return static_cast<uint32_t>((x * 3 + y) & 0xFF) << 16 | static_cast<uint32_t>((y * 5) & 0xFF) << 8 |
         static_cast<uint32_t>((x ^ y) & 0xFF);
}

void PresentOnVirtualDisplay(const std::filesystem::path& folder) {
  setenv("OSTEL_LOCK_DIR", folder.c_str(), 1);
  SetLogFileEnabled(0);
  if (platform::InitializeWindowSystem() != 0) std::_Exit(testsupport::kDisplayUnreachable);
  platform::TerminateWindowSystem();
  InstallGraphicsModule();
  InstallDirect3D9Backend();
  ASSERT_EQ(SetGraphicsBackendRequest(1), 0);
  SetWindowTitle("Xvfb older device");
  ASSERT_EQ(SetScreenMode(320, 240, 32, 60), 0);
  ASSERT_EQ(InitializeMediaLibrary(), 0) << std::hex << GetLastErrorCode();
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  ASSERT_EQ(platform::IsGlCapableWindow(GetMainWindowHandle()), 1);
  const D3D9BackendState& b = GetD3D9BackendState();
  ASSERT_NE(b.sub_surface, nullptr);
  IDirect3DSurface9* memory = nullptr;
  ASSERT_EQ(D3D9Api_CreateOffscreenPlainSurface(320, 240, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(D3D9Api_SurfaceLockRect(memory, &locked, nullptr, 0), S_OK);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint32_t c = Shade(x, y) | 0xFF000000u;
      std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch + x * 4, &c, 4);
    }
  D3D9Api_SurfaceUnlockRect(memory);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(D3D9Api_UpdateSurfaceAsync(memory, nullptr, b.sub_surface, nullptr, 0), S_OK);
    ASSERT_EQ(PresentScreen(), 0);
    PumpWindowMessages();
    WaitMilliseconds(10);
  }
  memory->Release();
  std::string error;
  const std::vector<uint32_t> shown =
      testsupport::ReadWindowOnDisplay("Xvfb older device", 320, 240, folder.string(), &error);
  ASSERT_EQ(shown.size(), size_t{320} * 240) << error;
  int wrong = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      if (shown[static_cast<size_t>(y) * 320 + x] != Shade(x, y) && ++wrong < 5)
        ADD_FAILURE() << x << "," << y << ": " << std::hex << shown[static_cast<size_t>(y) * 320 + x];
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(TerminateMediaLibrary(), 0);
  EXPECT_EQ(LiveD3D9ObjectCount(), 0);
}

TEST(XvfbOlderDeviceTest, AFramePresentedOnTheDeviceShowsInTheWindow) {
  if (const char* child = std::getenv(testsupport::kVirtualDisplayChild); child != nullptr) {
    PresentOnVirtualDisplay(child);
    return;
  }
  if (!testsupport::ProgramExists("Xvfb")) GTEST_SKIP() << "no Xvfb";
  if (!testsupport::ProgramExists("import") || !testsupport::ProgramExists("xwininfo"))
    GTEST_SKIP() << "no ImageMagick or xwininfo";
  testsupport::TempFolder folder;
  std::string output;
  const int status = testsupport::RunTestOnVirtualDisplay(
      "XvfbOlderDeviceTest.AFramePresentedOnTheDeviceShowsInTheWindow", folder.path().string(), &output);
  ASSERT_NE(status, -1) << "Xvfb did not start";
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace d3d9_xvfb_test
