// The window's first picture, before the library has a screen to show: the window is painted
// with the drawing background colour as soon as it is shown, not left with what the X server
// gives a new window (black) until the device presents.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_geometry.h"
#include "platform/win32/window_system.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace first_paint_desktop_test {

using namespace ZiDiv;

constexpr uint32_t kBackground = 0x3390C7;

void ShowTheWindowOnly(const std::filesystem::path& folder) {
  setenv("OSTEL_LOCK_DIR", folder.c_str(), 1);
  SetLogFileEnabled(0);
  if (platform::InitializeWindowSystem() != 0) std::_Exit(testsupport::kDisplayUnreachable);
  platform::TerminateWindowSystem();
  SetWindowTitle("First paint");
  ASSERT_EQ(ChangeWindowMode(1), 0);
  // The colour the game set for drawing, as the graphics front end gives it.
  GetGraphicsModule().get_background_color = [](int* red, int* green, int* blue) {
    *red = kBackground >> 16;
    *green = (kBackground >> 8) & 0xFF;
    *blue = kBackground & 0xFF;
    return 1;
  };
  ASSERT_EQ(IsMediaLibraryInitialised(), 0);
  // Only the window's part of the start-up runs: no device ever draws into the window, and no
  // message is pumped after it, so what it shows is what its start-up painted.
  ASSERT_EQ(InitializeMainWindow(), 0);
  int left = 0, top = 0, right = 0, bottom = 0;
  ASSERT_EQ(GetClientRectBelowToolbar(&left, &top, &right, &bottom), 0);
  const int width = right - left, height = bottom - top;
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);
  std::string error;
  const std::vector<uint32_t> shown = testsupport::ReadWindowOnDisplay("First paint", width, height, folder.string(), &error);
  std::filesystem::remove(folder / "screen.rgb");
  ASSERT_EQ(shown.size(), static_cast<size_t>(width) * height) << error;
  int wrong = 0;
  for (int i = 0; i < width * height; ++i)
    if (shown[i] != kBackground && wrong++ < 4)
      ADD_FAILURE() << "pixel (" << i % width << ", " << i / width << ") shows " << std::hex << shown[i];
  EXPECT_EQ(wrong, 0) << "of " << width * height << " pixels";
  EXPECT_EQ(TerminateMainWindow(), 0);
}

TEST(FirstPaintOnDesktop, TheWindowShowsTheBackgroundColourBeforeTheLibraryHasAScreen) {
  if (const char* child = std::getenv(testsupport::kVirtualDisplayChild); child != nullptr) {
    ShowTheWindowOnly(child);
    return;
  }
  if (!testsupport::VirtualDesktop::ToolsExist())
    GTEST_SKIP() << "no desktop: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  testsupport::VirtualDesktop desktop(1024, 768);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  testsupport::TempFolder folder;
  std::string output;
  const int status = testsupport::RunTestOnDesktop(
      desktop, "FirstPaintOnDesktop.TheWindowShowsTheBackgroundColourBeforeTheLibraryHasAScreen",
      folder.path().string(), &output);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace first_paint_desktop_test

namespace window_mode_at_load_test {

constexpr const char* kFreshProcess = "OSTEL_FRESH_PROCESS";

// A program that asks for nothing gets the full screen: the flag a fresh process holds, before
// any run of the library (or any test of this program) has changed it.
TEST(WindowModeAtLoad, AFreshProcessHoldsFullScreenUntilAWindowIsAsked) {
  if (std::getenv(kFreshProcess) != nullptr) {
    EXPECT_EQ(ZiDiv::GetWindowModeFlag(), 0);
    return;
  }
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = 0;
  const std::string command = std::string("env ") + kFreshProcess + "=1 '" + self +
                              "' --gtest_filter=WindowModeAtLoad.AFreshProcessHoldsFullScreenUntilAWindowIsAsked 2>&1";
  const std::string output = testsupport::ReadCommand(command);
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace window_mode_at_load_test
