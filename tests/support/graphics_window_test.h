#pragma once
// The base of the device tests: a headless window system with a window class of its own, the
// graphics system's global settings put back before and after each test, and a window opened
// on demand as the main window. A back end's fixture adds what its device needs reset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/soft_image.h"
#include "media/window/library_init.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "platform/gl/gl_context.h"
#include "platform/win32/window_system.h"

namespace testsupport {

// The graphics system ended and every setting it and its draws keep put back (the back end's
// own state apart).
inline void ResetSharedGraphicsGlobals() {
  ZiDiv::EndGraphicsSystem();
  ZiDiv::EndSoftImageManager();
  ZiDiv::ResetGraphicsSystemStateForTest();
  ZiDiv::ClearDrawSettingsForTest();
  ZiDiv::ResetGraphCreateSettingsForTest();
  ZiDiv::ResetScreenModeStateForTest();
  ZiDiv::ResetGraphicsRestoreForTest();
}

// The primary display of a desktop of that size, in 32-bit colour at 60 Hz; `mode`, when given,
// its one display mode (which the caller keeps alive with the record).
inline ZiDiv::DisplayInfo DesktopDisplay(int width, int height, const ZiDiv::DisplayModeEntry* mode = nullptr) {
  ZiDiv::DisplayInfo display{};
  display.primary = 1;
  display.right = display.desktop_width = width;
  display.bottom = display.desktop_height = height;
  display.color_bits = 32;
  display.refresh_rate = 60;
  display.modes = mode;
  display.mode_count = mode != nullptr ? 1 : 0;
  return display;
}

class GraphicsWindowTest : public ::testing::Test {
 protected:
  // `tag` names the window class and titles the window ("d3d11", "d3d9").
  explicit GraphicsWindowTest(const char16_t* tag) : tag_(tag) {}

  // Puts back the settings the graphics system keeps, the back end's included.
  virtual void ResetGraphics() = 0;

  void SetUp() override {
    ResetGraphics();
    setenv("OSTEL_HEADLESS", "1", 1);
    ASSERT_EQ(platform::InitializeWindowSystem(), 0);
    const std::u16string pid = [] {
      const std::string s = std::to_string(getpid());
      return std::u16string(s.begin(), s.end());
    }();
    class_name_ = u"ostel_" + tag_ + u"_test_" + pid;
    ASSERT_EQ(platform::RegisterWindowClass(class_name_.c_str(), nullptr), 0);
  }
  // Closes the window and the window system and puts back every setting the tests touch; the
  // back end's fixture resets its own device after this.
  void TearDown() override {
    ZiDiv::EndGraphicsSystem();
    ZiDiv::WindowSystemState& s = ZiDiv::GetWindowSystemState();
    if (window_ != 0) platform::DestroyClassWindow(window_);
    platform::UnregisterWindowClass(class_name_.c_str());
    platform::TerminateWindowSystem();
    s.main_window = 0;
    s.window_mode = 1;
    s.scale_x = s.scale_y = 1;
    s.closing_stage = 0;
    s.maximised = 0;
    ZiDiv::GetGraphicsModule() = ZiDiv::GraphicsModule{};
    ZiDiv::SetMediaLibraryInitialisedForTest(0);
    platform::gl::SetContextsRefusedForTest(0);
  }
  void OpenWindow(int width, int height) {
    window_ = platform::CreateClassWindow(class_name_.c_str(), tag_.c_str(), {1, 0, 0, 0}, {0, 0, width, height});
    ASSERT_NE(window_, 0u);
    ZiDiv::WindowSystemState& s = ZiDiv::GetWindowSystemState();
    s.main_window = window_;
    s.client = {0, 0, width, height};
    s.window_rect = s.client;
    s.window_mode = 1;
    s.scale_x = s.scale_y = 1;
    s.active = 1;
  }
  // Switches the engine's start leaves off and sets the screen mode, as the engine does before
  // it starts graphics.
  static void PrepareStart(int width, int height, int bits) {
    ZiDiv::SetCreateGraphSwitchA(0);
    ZiDiv::SetCreateGraphSwitchB(0);
    ZiDiv::SetImageLoadSwitch(0);
    ZiDiv::SetScreenMode(width, height, bits, 60);
  }

  std::u16string tag_;
  std::u16string class_name_;
  platform::WindowHandle window_ = 0;
};

}  // namespace testsupport
