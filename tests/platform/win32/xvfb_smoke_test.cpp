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
#include <fstream>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/core/system_services.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "platform/win32/draw_context.h"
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
  ASSERT_EQ(ZiDiv::ChangeWindowMode(1), 0);  // a window: the library starts in full screen unless asked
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
  // The window refuses files dragged onto it: the desktop is not told it is a drop target.
  if (ProgramExists("xprop")) {
    std::string aware = ReadCommand("xprop -name 'Xvfb smoke' XdndAware");
    EXPECT_NE(aware.find("not found"), std::string::npos) << aware;
  }
  EXPECT_EQ(platform::AcceptDroppedFiles(0xdead, 0), -1);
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

// A message box taken away from outside returns as its button returns it, and the program goes
// on: one closed by the window manager (its title bar's close), one destroyed by another program
// (XDestroyWindow, as a tool or a session's end does), on a desktop with a window manager. The
// test runs itself again on the desktop, shows the boxes there and takes each away from here.
constexpr const char* kBoxCaptions[] = {"Box closed by the window manager", "Box destroyed from outside"};

// The file the test leaves in the folder just before it takes box `box` away.
std::filesystem::path TakenMark(const std::filesystem::path& folder, int box) {
  return folder / ("taken-" + std::to_string(box));
}

void ShowBoxesOnDesktop(const std::filesystem::path& folder) {
  if (platform::InitializeWindowSystem() != 0) {
    std::fputs("the desktop could not be reached\n", stderr);
    std::_Exit(kDisplayUnreachable);
  }
  EXPECT_STREQ(platform::GetVideoDriverName(), "x11");
  // Each box returns once it is taken away, not before.
  EXPECT_EQ(platform::ShowMessageBox(u"\u30a8\u30e9\u30fc: the first box", u"Box closed by the window manager"), 0);
  EXPECT_TRUE(std::filesystem::exists(TakenMark(folder, 0)));
  EXPECT_EQ(platform::ShowMessageBox(u"\u30a8\u30e9\u30fc: the second box", u"Box destroyed from outside"), 0);
  EXPECT_TRUE(std::filesystem::exists(TakenMark(folder, 1)));
  // The window system still serves the program: its events are taken, no X error ends it.
  platform::WindowMessage message{};
  for (int i = 0; i < 5; ++i) platform::PeekWindowMessage(&message, 0, 1);
  platform::TerminateWindowSystem();
}

TEST(MessageBoxOnDesktopTest, ABoxClosedByTheWindowManagerOrDestroyedFromOutsideReturnsAsItsButtonDoes) {
  if (const char* child = std::getenv(testsupport::kVirtualDisplayChild); child != nullptr) {
    ShowBoxesOnDesktop(child);
    return;
  }
  if (!testsupport::VirtualDesktop::ToolsExist())
    GTEST_SKIP() << "no desktop: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  testsupport::VirtualDesktop desktop(1024, 768);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  testsupport::DesktopConnection x(desktop.Environment());
  ASSERT_TRUE(x.ok());
  testsupport::TempFolder folder;
  const std::string log = (folder.path() / "child.txt").string();
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string command =
      "exec env -u OSTEL_HEADLESS -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX "
      "ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0' " + desktop.Environment() + " " +
      testsupport::kVirtualDisplayChild + "='" + folder.path().string() + "' /proc/" + std::to_string(getpid()) +
      "/exe --gtest_filter=MessageBoxOnDesktopTest.* >'" + log + "' 2>&1";
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  bool ended = false;
  const auto child_ended = [&] {
    if (!ended && waitpid(child, &status, WNOHANG) == child) ended = true;
    return ended;
  };
  for (int box = 0; box < 2; ++box) {
    SCOPED_TRACE(kBoxCaptions[box]);
    // The box's window, once it shows (looked for a bounded number of times while the child lives).
    unsigned long id = 0;
    for (int attempt = 0; attempt < 1000 && id == 0 && !child_ended(); ++attempt) {
      usleep(20 * 1000);
      id = std::strtoul(ReadCommand(desktop.Environment() + " xdotool search --onlyvisible --name '^" +
                                    std::string(kBoxCaptions[box]) + "$' 2>/dev/null | head -n 1")
                            .c_str(),
                        nullptr, 10);
    }
    ASSERT_NE(id, 0u);
    std::ofstream(TakenMark(folder.path(), box)).put('\n');
    if (box == 0) x.RequestClose(id);
    else x.DestroyWindow(id);
  }
  // The boxes gone, the child ends by itself (waited for a bounded number of times).
  for (int attempt = 0; attempt < 3000 && !child_ended(); ++attempt) usleep(10 * 1000);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  const std::string output = ReadCommand("cat '" + log + "'");
  EXPECT_TRUE(ended) << "the child still waited: " << output;
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// A window destroyed by another program (XDestroyWindow) while the program goes on drawing into
// it and presenting it, frame after frame, as a game does until its next pump: the window system
// posts the close a close box would, and the drawing that follows harms nothing (no X error ends
// the program, nothing is drawn outside a buffer). The child draws on a virtual display and
// takes its own window away through a connection of its own.
void DrawIntoAWindowDestroyedFromOutside(const std::filesystem::path& folder) {
  setenv("OSTEL_LOCK_DIR", folder.c_str(), 1);
  // As the software path draws: through EGL.
  platform::DrawWindowsThroughEgl(true);
  if (platform::InitializeWindowSystem() != 0) {
    std::fputs("the virtual display could not be reached\n", stderr);
    std::_Exit(kDisplayUnreachable);
  }
  ASSERT_EQ(platform::RegisterWindowClass(u"destroyed", nullptr), 0);
  // Odd sizes: the picture stretched by nearest sampling, and by a linear filter, into a client
  // area that is no multiple of it.
  constexpr int kWidth = 641, kHeight = 481, kPictureWidth = 321, kPictureHeight = 241;
  const platform::WindowHandle window =
      platform::CreateClassWindow(u"destroyed", u"Destroyed while drawn", {1, 1, 0, 0}, {0, 0, kWidth, kHeight});
  ASSERT_NE(window, 0u);
  ASSERT_EQ(platform::ShowClassWindow(window, 0), 0);
  std::vector<uint32_t> picture(static_cast<size_t>(kPictureWidth) * kPictureHeight);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  const platform::BitFieldImageInfo info{kPictureWidth, -kPictureHeight, 32, 0xFF0000, 0xFF00, 0xFF};
  bool closed = false;
  const auto frame = [&](int number) {
    platform::WindowMessage message{};
    while (platform::PeekWindowMessage(&message, 0, 1) == 1)
      if (message.window == window && message.message == platform::kWmClose) closed = true;
    const platform::DrawContext context = platform::GetWindowDrawContext(window);
    if (context == 0) return;
    platform::SetContextStretchMode(context, number % 2 == 0 ? platform::StretchMode::kNearest
                                                             : platform::StretchMode::kSmooth);
    platform::StretchBitsToContext(context, 0, 0, kWidth, kHeight, 0, 0, kPictureWidth, kPictureHeight,
                                   picture.data(), info);
    platform::ReleaseWindowDrawContext(window, context);
  };
  for (int number = 0; number < 10; ++number) frame(number);
  const std::string environment = std::string("DISPLAY=") + std::getenv("DISPLAY");
  const unsigned long id = testsupport::FindDesktopWindow(environment, getpid()).id;
  ASSERT_NE(id, 0u);
  {
    testsupport::DesktopConnection other(environment);
    ASSERT_TRUE(other.ok());
    other.DestroyWindow(id);
  }
  for (int number = 0; number < 60; ++number) frame(number);
  EXPECT_TRUE(closed);
  EXPECT_EQ(platform::DestroyClassWindow(window), 0);
  EXPECT_EQ(platform::UnregisterWindowClass(u"destroyed"), 0);
  platform::TerminateWindowSystem();
}

TEST(DestroyedWindowTest, AWindowDestroyedFromOutsideWhileItIsDrawnIsClosedAndItsDrawingHarmsNothing) {
  if (const char* child = std::getenv(testsupport::kVirtualDisplayChild); child != nullptr) {
    DrawIntoAWindowDestroyedFromOutside(child);
    return;
  }
  if (!testsupport::VirtualDesktop::ToolsExist())
    GTEST_SKIP() << "no desktop tools: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  testsupport::TempFolder folder;
  testsupport::ExpectPassedOnVirtualDisplay(
      "DestroyedWindowTest.AWindowDestroyedFromOutsideWhileItIsDrawnIsClosedAndItsDrawingHarmsNothing",
      folder.path().string());
}

}  // namespace xvfb_smoke_test
