// Opens the real window on a virtual X display, takes a screenshot of the display and closes
// the window. The test starts Xvfb and runs itself again on its display; without Xvfb it is
// skipped.
#include <gtest/gtest.h>
#include <signal.h>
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

// Starts a virtual X server on a display number it picks itself; the number, or -1.
int StartVirtualDisplay(pid_t* server) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  *server = fork();
  if (*server == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    // -noreset: by default the server resets whenever its last client leaves, and refuses
    // connections meanwhile; the library connects and disconnects several times while it starts.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number.empty() ? -1 : std::atoi(number.c_str());
}

void StopVirtualDisplay(pid_t server) {
  kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);
}

TEST(XvfbSmokeTest, OpensTheRealWindowScreenshotsAndClosesIt) {
  if (const char* child = std::getenv("OSTEL_XVFB_CHILD"); child != nullptr) {
    RunOnVirtualDisplay(child);
    return;
  }
  if (!ProgramExists("Xvfb")) GTEST_SKIP() << "no Xvfb";
  if (!ProgramExists("import") || !ProgramExists("identify")) GTEST_SKIP() << "no ImageMagick";
  testsupport::TempFolder folder;
  int status = 0;
  std::string output;
  for (int attempt = 0; attempt < 3; ++attempt) {
    pid_t server = 0;
    int display = StartVirtualDisplay(&server);
    ASSERT_GE(display, 0) << "Xvfb did not start";
    std::string command =
        "env -u OSTEL_HEADLESS -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=:" +
        std::to_string(display) + " OSTEL_XVFB_CHILD='" + folder.path().string() + "' /proc/" +
        std::to_string(getpid()) +
        "/exe --gtest_filter=XvfbSmokeTest.OpensTheRealWindowScreenshotsAndClosesIt >'" +
        (folder.path() / "child.txt").string() + "' 2>&1";
    status = std::system(command.c_str());
    StopVirtualDisplay(server);
    output = folder.Read("child.txt");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kDisplayUnreachable) break;
  }
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "screen.png"));
}

}  // namespace xvfb_smoke_test
