// Full screen on the desktop's mode keeps the window above every other while it is active; on a
// desktop a player would have (a virtual X display with a window manager), losing the
// activation lets the window manager put the window the player turned to in front of it (the
// window stops being kept above), and coming back keeps it above again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/core/log.h"
#include "media/core/system_services.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "platform/win32/window_system.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace topmost_desktop_test {

using namespace ZiDiv;

void PumpFor(int passes) {
  for (int i = 0; i < passes; ++i) {
    PumpWindowMessages();
    WaitMilliseconds(10);
  }
}

bool KeptAbove(const std::string& state) { return state.find("_NET_WM_STATE_ABOVE") != std::string::npos; }

// The window manager's states of the window once they agree with `above` (or after a bounded
// number of passes).
std::string StatesOnceAbove(const std::string& environment, bool above) {
  std::string state;
  for (int attempt = 0; attempt < 40; ++attempt) {
    state = testsupport::FindDesktopWindow(environment, getpid()).state;
    if (KeptAbove(state) == above) break;
    PumpFor(5);
  }
  return state;
}

void ActivateAndLeave(const std::filesystem::path& folder) {
  setenv("OSTEL_LOCK_DIR", folder.c_str(), 1);
  SetLogFileEnabled(0);
  if (platform::InitializeWindowSystem() != 0) std::_Exit(testsupport::kDisplayUnreachable);
  platform::TerminateWindowSystem();
  SetWindowTitle("Kept above");
  // The pump goes on while the window is inactive (it would wait for the activation otherwise);
  // being kept above does not depend on it.
  SetAlwaysRunFlag(1);
  ASSERT_EQ(ChangeWindowMode(0), 0);
  ASSERT_EQ(InitializeMediaLibrary(), 0) << std::hex << GetLastErrorCode();
  ASSERT_EQ(IsDesktopFullScreen(), 1);
  const std::string environment = std::string("DISPLAY=") + std::getenv("DISPLAY");
  unsigned long id = 0;
  for (int attempt = 0; attempt < 500 && id == 0; ++attempt) {
    PumpFor(1);
    id = testsupport::FindDesktopWindow(environment, getpid()).id;
  }
  ASSERT_NE(id, 0u);
  std::string state = StatesOnceAbove(environment, true);
  EXPECT_TRUE(KeptAbove(state)) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << state;

  // Another window takes the activation (no pump runs the message loop here, so the change is
  // handled at once).
  platform::SendWindowMessage(GetMainWindowHandle(), platform::kWmActivate, 0, 0);
  EXPECT_EQ(GetWindowActiveFlag(), 0);
  state = StatesOnceAbove(environment, false);
  EXPECT_FALSE(KeptAbove(state)) << state;

  platform::SendWindowMessage(GetMainWindowHandle(), platform::kWmActivate, 1, 0);
  EXPECT_EQ(GetWindowActiveFlag(), 1);
  state = StatesOnceAbove(environment, true);
  EXPECT_TRUE(KeptAbove(state)) << state;
  EXPECT_EQ(TerminateMediaLibrary(), 0);
}

TEST(TopmostOnDesktop, DesktopFullScreenStopsBeingKeptAboveWhileInactive) {
  if (const char* child = std::getenv(testsupport::kVirtualDisplayChild); child != nullptr) {
    ActivateAndLeave(child);
    return;
  }
  if (!testsupport::VirtualDesktop::ToolsExist())
    GTEST_SKIP() << "no desktop: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  testsupport::VirtualDesktop desktop(1024, 768);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  testsupport::TempFolder folder;
  std::string output;
  const int status = testsupport::RunTestOnDesktop(
      desktop, "TopmostOnDesktop.DesktopFullScreenStopsBeingKeptAboveWhileInactive", folder.path().string(), &output);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace topmost_desktop_test
