// Opens the real window on a virtual X display, takes a screenshot of the display and closes
// the window. The test runs itself again under xvfb-run; without xvfb-run it is skipped.
#include <gtest/gtest.h>
#include <sys/wait.h>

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

namespace xvfb_smoke_test {

// The child's exit code when the virtual display went away under it (another program may have
// taken the same display number); the test then tries a fresh display.
constexpr int kDisplayUnreachable = 77;

bool ProgramExists(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string ReadCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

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
  ASSERT_EQ(ZiDiv::InitializeMediaLibrary(), 0);
  EXPECT_STREQ(platform::GetVideoDriverName(), "x11");
  ASSERT_NE(ZiDiv::GetMainWindowHandle(), 0u);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(ZiDiv::PumpWindowMessages(), 0);
    ZiDiv::WaitMilliseconds(10);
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
  if (const char* child = std::getenv("OSTEL_XVFB_CHILD"); child != nullptr) {
    RunOnVirtualDisplay(child);
    return;
  }
  if (!ProgramExists("xvfb-run") || !ProgramExists("Xvfb")) GTEST_SKIP() << "no Xvfb";
  if (!ProgramExists("import") || !ProgramExists("identify")) GTEST_SKIP() << "no ImageMagick";
  testsupport::TempFolder folder;
  std::string command =
      "xvfb-run -a -s '-screen 0 1024x768x24' env -u OSTEL_HEADLESS -u SDL_VIDEODRIVER "
      "OSTEL_XVFB_CHILD='" + folder.path().string() +
      "' /proc/" + std::to_string(getpid()) +
      "/exe --gtest_filter=XvfbSmokeTest.OpensTheRealWindowScreenshotsAndClosesIt "
      ">'" + (folder.path() / "child.txt").string() + "' 2>&1";
  int status = 0;
  std::string output;
  for (int attempt = 0; attempt < 3; ++attempt) {
    status = std::system(command.c_str());
    output = folder.Read("child.txt");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kDisplayUnreachable) break;
  }
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "screen.png"));
}

}  // namespace xvfb_smoke_test
