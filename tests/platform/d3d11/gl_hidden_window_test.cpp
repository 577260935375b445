// The OpenGL context is made on a hidden window of its own. Something outside the program (a
// tool, a session's end) may destroy that window while the game plays; the context then goes on
// (on a hidden window made anew when it needs one) and its release ends nothing. The test runs
// itself again on a virtual desktop (Xvfb with a window manager), where the child destroys its
// own hidden window with a tool.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gl/gl_api.h"
#include "platform/gl/gl_context.h"
#include "platform/win32/window_system.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace gl_hidden_window_test {

using testsupport::kDisplayUnreachable;

// The 1 x 1 windows of this process on the display, as a tool lists them. The tools run as
// processes of their own: an X connection of this process would put its own error handler in
// place of the program's.
std::vector<unsigned long> HiddenWindowsOfThisProcess(const std::string& environment) {
  std::vector<unsigned long> found;
  std::istringstream ids(
      testsupport::ReadCommand(environment + " xdotool search --pid " + std::to_string(getpid()) + " 2>/dev/null"));
  for (unsigned long id = 0; ids >> id;) {
    const std::string shape = testsupport::ReadCommand(environment + " xdotool getwindowgeometry --shell " +
                                                       std::to_string(id) + " 2>/dev/null");
    if (shape.find("WIDTH=1\n") != std::string::npos && shape.find("HEIGHT=1\n") != std::string::npos)
      found.push_back(id);
  }
  return found;
}

// Destroyed by another program (XDestroyWindow), as a tool or a session's end destroys it.
void DestroyFromOutside(const std::string& environment, unsigned long id) {
  testsupport::ReadCommand(environment + " xdotool windowclose " + std::to_string(id) + " 2>/dev/null");
}

// Clears a framebuffer of an odd size to a colour and reads it back: the context draws.
void ExpectTheContextDraws(const char* when) {
  constexpr int kWidth = 5, kHeight = 3;
  GLuint renderbuffer = 0, framebuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE)) << when;
  glViewport(0, 0, kWidth, kHeight);
  // 0x33 / 255 = 0.2, 0x99 / 255 = 0.6, 0xCC / 255 = 0.8: exactly representable in 8 bits.
  glClearColor(0x33 / 255.0f, 0x99 / 255.0f, 0xCC / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  std::vector<unsigned char> pixels(kWidth * kHeight * 4);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << when;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    EXPECT_EQ(pixels[i * 4 + 0], 0x33) << when << ", pixel " << i;
    EXPECT_EQ(pixels[i * 4 + 1], 0x99) << when << ", pixel " << i;
    EXPECT_EQ(pixels[i * 4 + 2], 0xCC) << when << ", pixel " << i;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
}

void DestroyTheHiddenWindowWhileTheContextLives(const std::filesystem::path& folder) {
  setenv("OSTEL_LOCK_DIR", folder.c_str(), 1);
  if (platform::InitializeWindowSystem() != 0) {
    std::fputs("the virtual display could not be reached\n", stderr);
    std::_Exit(kDisplayUnreachable);
  }
  platform::SetGlCapableWindows(1);
  ASSERT_EQ(platform::RegisterWindowClass(u"game", nullptr), 0);
  const platform::WindowHandle window =
      platform::CreateClassWindow(u"game", u"Game window", {1, 1, 0, 0}, {0, 0, 321, 241});
  ASSERT_NE(window, 0u);
  ASSERT_EQ(platform::ShowClassWindow(window, 0), 0);
  platform::gl::Context* context = platform::gl::CreateContext();
  ASSERT_NE(context, nullptr) << platform::gl::LastContextError();
  ASSERT_EQ(platform::gl::IsHeadlessContext(context), 0);
  ASSERT_EQ(platform::gl::BindContextToWindow(context, window), 0);

  const std::string environment = std::string("DISPLAY=") + std::getenv("DISPLAY");
  const std::vector<unsigned long> before = HiddenWindowsOfThisProcess(environment);
  ASSERT_EQ(before.size(), 1u);
  DestroyFromOutside(environment, before[0]);
  EXPECT_TRUE(HiddenWindowsOfThisProcess(environment).empty());

  // Drawing into the game window does not need the hidden window.
  ExpectTheContextDraws("bound to the game window");
  // Away from the game window, the context is current on a hidden window made anew.
  ASSERT_EQ(platform::gl::UnbindContextFromWindow(context), 0);
  ExpectTheContextDraws("on the hidden window made anew");
  const std::vector<unsigned long> after = HiddenWindowsOfThisProcess(environment);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]);

  // That one destroyed too, while the context is current on it: it draws on, and its release
  // (as the player is closed) ends nothing.
  DestroyFromOutside(environment, after[0]);
  ExpectTheContextDraws("current on a hidden window that is gone");
  platform::WindowMessage message{};
  while (platform::PeekWindowMessage(&message, 0, 1) == 1) {
  }
  platform::gl::DestroyContext(context);
  EXPECT_EQ(platform::DestroyClassWindow(window), 0);
  EXPECT_EQ(platform::UnregisterWindowClass(u"game"), 0);
  platform::TerminateWindowSystem();
}

TEST(HiddenWindowTest, AContextWhoseHiddenWindowIsDestroyedFromOutsideDrawsOnAndIsReleasedWithoutEndingTheProgram) {
  if (const char* child = std::getenv(testsupport::kVirtualDisplayChild); child != nullptr) {
    DestroyTheHiddenWindowWhileTheContextLives(child);
    return;
  }
  if (!testsupport::VirtualDesktop::ToolsExist())
    GTEST_SKIP() << "no desktop tools: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  testsupport::VirtualDesktop desktop(1024, 768);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  testsupport::TempFolder folder;
  std::string output;
  const int status = testsupport::RunTestOnDesktop(
      desktop,
      "HiddenWindowTest."
      "AContextWhoseHiddenWindowIsDestroyedFromOutsideDrawsOnAndIsReleasedWithoutEndingTheProgram",
      folder.path().string(), &output);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace gl_hidden_window_test
