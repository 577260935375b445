#pragma once
// The model layer started on the Direct3D 11 back end over the recording device, in a 320 x 240
// window; the model layer is put back after each test.
#include <gtest/gtest.h>

#include "media/d3d11/d3d11_model.h"
#include "media/model/model_layer.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/support/d3d11_recording_device.h"

namespace model_fixture {

class ModelDeviceTest : public d3d11_test::DeviceTest {
 protected:
  // Installs the recording device, starts graphics and the model layer on the device.
  void StartModels(const testsupport::RecordingDeviceSetup& setup = {}) {
    ZiDiv::ResetModelLayerForTest();
    testsupport::InstallRecordingDevice(setup);
    OpenWindow(320, 240);
    ASSERT_EQ(Start(320, 240), 0);
    ASSERT_EQ(ZiDiv::GetGraphicsApiType(), ZiDiv::kGraphicsApiDirect3D11);
    ZiDiv::SetModelBackend(ZiDiv::kGraphicsApiDirect3D11, ZiDiv::GetD3D11ModelBackend());
    ASSERT_EQ(ZiDiv::MV1_Startup(), 0);
  }
  void TearDown() override {
    ZiDiv::ResetModelLayerForTest();
    DeviceTest::TearDown();
  }
};

}  // namespace model_fixture
