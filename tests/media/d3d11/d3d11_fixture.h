#pragma once
// The graphics system started on the Direct3D 11 back end in a headless window, over the
// OpenGL runtime or the recording device; every global setting is put back between tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_backend.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/camera.h"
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
#include "tests/media/core/log_folder.h"
#include "tests/support/d3d11_recording_device.h"
#include "tests/support/graphics_window_test.h"

namespace d3d11_test {

inline void ResetGraphicsGlobals() {
  testsupport::ResetSharedGraphicsGlobals();
  ZiDiv::ResetDirect3D11ForTest();
}

// The first three rows of a 4 x 4 matrix of the transform constants at `offset`, and the rows
// the back end stores for a front-end matrix there (its transpose, as floats).
inline std::vector<float> TransformConstantRows(int offset) {
  std::vector<float> rows(12);
  std::memcpy(rows.data(), ZiDiv::GetD3D11ConstantBuffers().transform->memory + offset, 48);
  return rows;
}
inline std::vector<float> TransposedRows(const ZiDiv::MatrixD& m) {
  std::vector<float> rows(12);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) rows[static_cast<size_t>(r * 4 + c)] = static_cast<float>(m.m[c * 4 + r]);
  return rows;
}

// The live objects of every kind together.
inline int LiveObjectSum() {
  int sum = 0;
  for (int c : ZiDiv::GetD3D11ObjectCounters().count) sum += c;
  return sum;
}

class DeviceTest : public testsupport::GraphicsWindowTest {
 protected:
  DeviceTest() : GraphicsWindowTest(u"d3d11") {}
  void ResetGraphics() override { ResetGraphicsGlobals(); }
  void SetUp() override {
    GraphicsWindowTest::SetUp();
    if (HasFatalFailure()) return;
    baseline_ = LiveObjectSum();
  }
  void TearDown() override {
    GraphicsWindowTest::TearDown();
    ResetGraphicsGlobals();
    testsupport::UninstallRecordingDevice();
  }
  // Starts graphics the way the engine does, with the Direct3D 11 back end installed.
  int Start(int width, int height, int bits = 32) {
    PrepareStart(width, height, bits);
    ZiDiv::SetGraphicsBackend(ZiDiv::kGraphicsApiDirect3D11, ZiDiv::GetDirect3D11Backend());
    ZiDiv::StartSoftImageManager();
    return ZiDiv::StartGraphicsSystem();
  }
  // Starts on a fresh recording device in a 640 x 480 window.
  void StartRecorded(const testsupport::RecordingDeviceSetup& setup = {}) {
    testsupport::InstallRecordingDevice(setup);
    if (window_ == 0) OpenWindow(640, 480);
    ASSERT_EQ(Start(640, 480), 0);
    ASSERT_EQ(ZiDiv::GetGraphicsApiType(), ZiDiv::kGraphicsApiDirect3D11);
  }
  int baseline_ = 0;
};

}  // namespace d3d11_test
