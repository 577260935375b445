// Opens the real window on a virtual X display, takes a screenshot of the display and closes
// the window. The test starts Xvfb and runs itself again on its display; without Xvfb it is
// skipped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/core/log.h"
#include "media/core/system_services.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "platform/win32/window_system.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"
#include "tests/support/virtual_display_checks.h"

namespace xvfb_smoke_test {

using testsupport::kDisplayUnreachable;
using testsupport::ProgramExists;
using testsupport::ReadCommand;

// Inside the virtual display: start the library with its real window, screenshot, end.
void RunOnVirtualDisplay(const std::filesystem::path& folder) {
  setenv("OSTEL_LOCK_DIR", folder.c_str(), 1);
  ZiDiv::SetLogFileEnabled(0);
  if (platform::InitializeWindowSystem() != 0) {
    std::fputs("the virtual display could not be reached\n", stderr);
    std::_Exit(kDisplayUnreachable);
  }
  platform::TerminateWindowSystem();
  ZiDiv::SetWindowTitle("Xvfb smoke");
  ASSERT_EQ(ZiDiv::InitializeMediaLibrary(), 0) << std::hex << ZiDiv::GetLastErrorCode();
  EXPECT_STREQ(platform::GetVideoDriverName(), "x11");
  ASSERT_NE(ZiDiv::GetMainWindowHandle(), 0u);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(ZiDiv::PumpWindowMessages(), 0);
    ZiDiv::WaitMilliseconds(10);
  }
  // The X server itself knows the window: its name, size and that it is shown.
  if (ProgramExists("xwininfo")) {
    std::string info = ReadCommand("xwininfo -name 'Xvfb smoke'");
    EXPECT_NE(info.find("Width: 640"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 480"), std::string::npos) << info;
    EXPECT_NE(info.find("IsViewable"), std::string::npos) << info;
  }
  std::filesystem::path shot = folder / "screen.png";
  std::string command = "import -window root '" + shot.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 0u);
  std::string size = ReadCommand("identify -format '%w %h' '" + shot.string() + "'");
  EXPECT_EQ(size, "1024 768");
  EXPECT_EQ(ZiDiv::TerminateMediaLibrary(), 0);
  EXPECT_EQ(ZiDiv::GetMainWindowHandle(), 0u);
}

TEST(XvfbSmokeTest, OpensTheRealWindowScreenshotsAndClosesIt) {
  if (const char* child = std::getenv(testsupport::kVirtualDisplayChild); child != nullptr) {
    RunOnVirtualDisplay(child);
    return;
  }
  if (!ProgramExists("Xvfb")) GTEST_SKIP() << "no Xvfb";
  if (!ProgramExists("import") || !ProgramExists("identify")) GTEST_SKIP() << "no ImageMagick";
  testsupport::TempFolder folder;
  testsupport::ExpectPassedOnVirtualDisplay("XvfbSmokeTest.OpensTheRealWindowScreenshotsAndClosesIt",
                                            folder.path().string());
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "screen.png"));
}

}  // namespace xvfb_smoke_test
