#pragma once
// The graphics system started on the Direct3D 9 back end over OpenGL in a headless window;
// every global setting is put back between tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_device.h"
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
#include "platform/d3d9/d3d9_runtime.h"
#include "platform/gl/gl_context.h"
#include "platform/win32/window_system.h"

namespace d3d9_test {

inline void ResetGraphicsGlobals() {
  ZiDiv::EndGraphicsSystem();
  ZiDiv::EndSoftImageManager();
  ZiDiv::ResetGraphicsSystemStateForTest();
  ZiDiv::ClearDrawSettingsForTest();
  ZiDiv::ResetGraphCreateSettingsForTest();
  ZiDiv::ResetScreenModeStateForTest();
  ZiDiv::ResetGraphicsRestoreForTest();
  ZiDiv::ResetDirect3D9ForTest();
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGraphicsGlobals();
    setenv("OSTEL_HEADLESS", "1", 1);
    ASSERT_EQ(platform::InitializeWindowSystem(), 0);
    const std::string name = "ostel_d3d9_test_" + std::to_string(getpid());
    class_name_.assign(name.begin(), name.end());
    ASSERT_EQ(platform::RegisterWindowClass(class_name_.c_str(), nullptr), 0);
  }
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
    platform::d3d9::FailD3D9CreationForTest(0);
    platform::d3d9::SetD3D9Runtime(nullptr);
    ResetGraphicsGlobals();
  }
  void OpenWindow(int width, int height) {
    window_ = platform::CreateClassWindow(class_name_.c_str(), u"d3d9", {1, 0, 0, 0}, {0, 0, width, height});
    ASSERT_NE(window_, 0u);
    ZiDiv::WindowSystemState& s = ZiDiv::GetWindowSystemState();
    s.main_window = window_;
    s.client = {0, 0, width, height};
    s.window_rect = s.client;
    s.window_mode = 1;
    s.scale_x = s.scale_y = 1;
    s.active = 1;
  }
  // Starts graphics the way the engine does for a game that asks for the older device
  // (back-end request 1, or 2 for the 9Ex variant).
  int Start(int width, int height, int request = 1) {
    ZiDiv::SetCreateGraphSwitchA(0);
    ZiDiv::SetCreateGraphSwitchB(0);
    ZiDiv::SetImageLoadSwitch(0);
    ZiDiv::SetScreenMode(width, height, 32, 60);
    ZiDiv::SetGraphicsBackendRequest(request);
    ZiDiv::InstallDirect3D9Backend();
    ZiDiv::StartSoftImageManager();
    return ZiDiv::StartGraphicsSystem();
  }
  std::u16string class_name_;
  platform::WindowHandle window_ = 0;
};

}  // namespace d3d9_test
