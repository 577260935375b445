// The desktop's scale, as its settings give it, sizes a new window until a rate is set.
#include <gtest/gtest.h>

#include "media/window/library_init.h"
#include "media/window/window_state.h"
#include "media/window/window_geometry.h"
#include "platform/win32/window_system.h"
#include "tests/media/window/window_fixture.h"

namespace desktop_scale_test {

using namespace ZiDiv;

class DesktopScaleTest : public window_fixture::HeadlessLibraryTest {
 protected:
  void TearDown() override {
    HeadlessLibraryTest::TearDown();
    platform::SetDesktopSettingsForTest(nullptr, nullptr);
  }
};

TEST_F(DesktopScaleTest, TheDesktopsSettingsScaleANewWindow) {
  const struct {
    const char* gdk_scale;
    const char* resources;
    int width, height;
  } cases[] = {
      {nullptr, "Xcursor.size:\t24\n", 640, 480},
      {nullptr, "Xft.dpi:\t144\n", 960, 720},
      {nullptr, "Xft.dpi:\t120\n", 800, 600},
      {"2", "Xft.dpi:\t144\n", 1280, 960},
  };
  for (const auto& c : cases) {
    platform::SetDesktopSettingsForTest(c.gdk_scale, c.resources);
    WindowSystemState& s = GetWindowSystemState();
    s.scale_x = s.scale_y = 0;
    s.scale_set = 0;
    ASSERT_EQ(ChangeWindowMode(1), 0);  // a window: the library starts in full screen unless asked
    ASSERT_EQ(InitializeMediaLibrary(), 0) << c.resources;
    EXPECT_EQ(s.client.right - s.client.left, c.width) << c.resources;
    EXPECT_EQ(s.client.bottom - s.client.top, c.height) << c.resources;
    ASSERT_EQ(TerminateMediaLibrary(), 0);
  }
}

}  // namespace desktop_scale_test
