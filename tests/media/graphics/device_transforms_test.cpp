// What the device holds of the 3D transforms, on a recording back end: the restore sends only
// what is stale, in its order; the model renderer's own world and texture matrices make the
// stored ones stale; the camera's setters send at once; the fog switch and the flush; and in
// software mode nothing reaches a device.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/graphics/camera.h"
#include "media/graphics/device_transforms.h"
#include "media/graphics/draw_settings.h"
#include "tests/media/graphics/graphics_fixture.h"
#include "tests/media/graphics/recording_backend.h"

namespace device_transforms_test {

using namespace ZiDiv;

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// A matrix named by its element [3][0] (the x of the translation), as the calls see it.
std::string Named(const char* what, const float* m) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %g", what, m != nullptr ? static_cast<double>(m[12]) : -1.0);
  return text;
}

int World(const float m[16]) {
  Log().push_back(Named("world", m));
  return 0;
}
int View(const float m[16]) {
  Log().push_back(Named("view", m));
  return 0;
}
// The camera's setters, which the front end sends through their own entries.
int SetWorld(const float m[16]) {
  Log().push_back(Named("set world", m));
  return 0;
}
int SetView(const float m[16]) {
  Log().push_back(Named("set view", m));
  return 0;
}
int Texture(int enable, const float m[16], int stage) {
  Log().push_back(Named("texture", m) + " on " + std::to_string(enable) + " stage " + std::to_string(stage));
  return 0;
}
int Projection() {
  Log().push_back(GetDrawSettings().transform_2d != 0 ? "projection 2d" : "projection 3d");
  return 0;
}
int Fog(int on) {
  Log().push_back("fog " + std::to_string(on));
  return 0;
}
int Flush(int) {
  Log().push_back("flush");
  return 0;
}

// A translation by x, in double and float.
MatrixD TranslationD(double x) {
  MatrixD m{};
  for (int i = 0; i < 4; ++i) m.m[i * 5] = 1.0;
  m.m[12] = x;
  return m;
}
std::vector<float> TranslationF(float x) {
  std::vector<float> m(16, 0.0f);
  for (int i = 0; i < 4; ++i) m[static_cast<size_t>(i * 5)] = 1.0f;
  m[12] = x;
  return m;
}

class DeviceTransformsTest : public graphics_test::GraphicsTest {
 protected:
  void Start(bool device) {
    table_ = *graphics_test::RecordingBackend();
    table_.cache_world_matrix = World;
    table_.cache_view_matrix = View;
    table_.set_world_matrix = SetWorld;
    table_.set_view_matrix = SetView;
    table_.set_texture_transform = Texture;
    table_.apply_projection_matrix = Projection;
    table_.set_fog_enable = Fog;
    table_.flush_vertices = Flush;
    SetScreenMode(64, 48, 32, 60);
    SetGraphicsBackend(kGraphicsApiDirect3D11, &table_);
    if (!device) SetHardwareDrawBeforeInit(0);
    StartSoftImageManager();
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_EQ(GetGraphicsApiType(), device ? kGraphicsApiDirect3D11 : kGraphicsApiSoftware);
    SetDrawTargetScreen(kDrawScreenBack);
    // The stored matrices as a test knows them, none of them on the device yet.
    const MatrixD world = TranslationD(1), view = TranslationD(2);
    SetWorldMatrixD(&world);
    SetViewMatrixD(&view);
    ResetDeviceTransforms();
    Log().clear();
  }
  // The calls other than flushes, which every state change makes.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const std::string& call : Log())
      if (call != "flush") calls.push_back(call);
    Log().clear();
    return calls;
  }
  GraphicsBackend table_{};
};

using Sent = std::vector<std::string>;

TEST_F(DeviceTransformsTest, TheRestoreSendsWhatIsStaleInItsOrderAndThenNothing) {
  Start(true);
  EXPECT_EQ(RestoreDeviceTransforms(0), 0);
  EXPECT_EQ(Calls(), (Sent{"world 1", "view 2", "projection 3d", "texture 0 on 0 stage -1"}));
  EXPECT_EQ(GetDeviceTransformState().current, 1);
  RestoreDeviceTransforms(0);
  EXPECT_TRUE(Calls().empty());
  // A 2D draw takes the projection over: only it goes again.
  Enter2DDrawTransform();
  EXPECT_EQ(Calls(), Sent{"projection 2d"});
  RestoreDeviceTransforms(0);
  EXPECT_EQ(Calls(), Sent{"projection 3d"});
  // A new draw area makes the device's projection stale too.
  SetDrawAreaRect(1, 2, 30, 20);
  Calls();
  EXPECT_EQ(GetDeviceTransformState().current, 0);
  RestoreDeviceTransforms(0);
  EXPECT_EQ(Calls(), Sent{"projection 3d"});
}

TEST_F(DeviceTransformsTest, KeepingTheWorldLeavesItUnsentAndTheDeviceNotCurrent) {
  Start(true);
  RestoreDeviceTransforms(1);
  EXPECT_EQ(Calls(), (Sent{"view 2", "projection 3d", "texture 0 on 0 stage -1"}));
  EXPECT_EQ(GetDeviceTransformState().world_sent, 0);
  EXPECT_EQ(GetDeviceTransformState().current, 0);
  RestoreDeviceTransforms(1);
  EXPECT_TRUE(Calls().empty());
  RestoreDeviceTransforms(0);
  EXPECT_EQ(Calls(), Sent{"world 1"});
  EXPECT_EQ(GetDeviceTransformState().current, 1);
}

// The model renderer's own matrices go to the device and make the stored ones stale, so the
// next restore sends the stored ones again; a camera setter sends at once, through the setters'
// own entries.
TEST_F(DeviceTransformsTest, OwnMatricesMakeTheStoredOnesStaleAndCameraSettersSendAtOnce) {
  Start(true);
  RestoreDeviceTransforms(0);
  Calls();
  const std::vector<float> own = TranslationF(7);
  SetWorldMatrixToDevice(own.data());
  SetIndexedMatrixToDevice(1, own.data(), 2);
  EXPECT_EQ(Calls(), (Sent{"world 7", "texture 7 on 1 stage 2"}));
  EXPECT_EQ(GetDeviceTransformState().current, 0);
  RestoreDeviceTransforms(0);
  EXPECT_EQ(Calls(), (Sent{"world 1", "texture 0 on 0 stage -1"}));
  ForgetDeviceViewMatrix();
  RestoreDeviceTransforms(0);
  EXPECT_EQ(Calls(), Sent{"view 2"});

  const MatrixD world = TranslationD(3), view = TranslationD(4), projection = TranslationD(0);
  SetWorldMatrixD(&world);
  SetViewMatrixD(&view);
  SetProjectionMatrixD(&projection);
  EXPECT_EQ(Calls(), (Sent{"set world 3", "set view 4", "projection 3d"}));
  const DeviceTransformState& s = GetDeviceTransformState();
  EXPECT_EQ(s.world_sent + s.view_sent + s.projection_sent, 3);
}

TEST_F(DeviceTransformsTest, TheFogSwitchAndTheFlushReachTheDevice) {
  Start(true);
  SetFogSwitch(1);
  Calls();
  EXPECT_EQ(ApplyFogSwitch(), 0);
  EXPECT_EQ(Calls(), Sent{"fog 1"});
  EXPECT_EQ(FlushAllPendingDraws(), 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"flush"});
  SetFogSwitch(0);
}

TEST_F(DeviceTransformsTest, InSoftwareModeNothingReachesADevice) {
  Start(false);
  const std::vector<float> own = TranslationF(7);
  EXPECT_EQ(RestoreDeviceTransforms(0), 0);
  EXPECT_EQ(SetWorldMatrixToDevice(own.data()), 0);
  EXPECT_EQ(SetIndexedMatrixToDevice(1, own.data(), 0), 0);
  EXPECT_EQ(ApplyFogSwitch(), 0);
  const MatrixD world = TranslationD(3);
  SetWorldMatrixD(&world);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(GetDeviceTransformState().world_sent, 0);
}

}  // namespace device_transforms_test
