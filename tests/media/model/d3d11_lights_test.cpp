// The front end's lights on the Direct3D 11 device over the recording device: the device
// lights, their enable flags and the light constants they give, and that an unchanged light
// writes nothing.
#include <cmath>
#include <cstring>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_lights.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/camera.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_lights_test {

using namespace ZiDiv;

class DeviceLights : public d3d11_test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    testsupport::InstallRecordingDevice();
    OpenWindow(320, 240);
    ASSERT_EQ(Start(320, 240), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
    SetCameraEyeTargetUpD(VectorD{2.0, 2.4, -4.8}, VectorD{0, 0, 0}, VectorD{0, 1, 0});
  }
  static int32_t Type(int index) {
    int32_t type = 0;
    std::memcpy(&type, GetD3D11StateCache().lights[index].bytes, 4);
    return type;
  }
  // A float of the common constants.
  static float Common(int offset) {
    const D3D11ConstantBuffer* common = GetD3D11ConstantBuffers().common;
    float value = 0;
    std::memcpy(&value, common->memory + offset, 4);
    return value;
  }
};

TEST_F(DeviceLights, TheFrontEndsLightsBecomeDeviceLightsInViewSpace) {
  const D3D11StateCache& cache = GetD3D11StateCache();
  ASSERT_EQ(RefreshLightsToDevice(), 0);
  // The default light, (1, -1, 1) normalised, is device light 0.
  EXPECT_EQ(Type(0), 3);
  EXPECT_EQ(cache.light_enable[0], 1);
  EXPECT_EQ(cache.highest_light, 0);
  EXPECT_EQ(cache.lighting, 1);
  // Its direction in the constants is turned by the view (row vectors, no translation).
  const MatrixD& v = GetViewMatrixD();
  const double d[3] = {1 / std::sqrt(3.0), -1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(Common(32 + 4 * c), d[0] * v.m[c] + d[1] * v.m[4 + c] + d[2] * v.m[8 + c], 1e-5) << c;
  int32_t type = 0;
  std::memcpy(&type, GetD3D11ConstantBuffers().common->memory, 4);
  EXPECT_EQ(type, 3);

  // A second light takes device light 1; deleting the first moves it to 0 and 1 goes off.
  const int second = AddDirectionalLight(0.0f, 0.0f, 2.0f);
  ASSERT_EQ(RefreshLightsToDevice(), 0);
  EXPECT_EQ(cache.light_enable[1], 1);
  EXPECT_EQ(cache.highest_light, 1);
  ASSERT_EQ(DeleteLight(GetDefaultLight()), 0);
  ASSERT_EQ(RefreshLightsToDevice(), 0);
  EXPECT_EQ(cache.light_enable[0], 1);
  EXPECT_EQ(cache.light_enable[1], 0);
  EXPECT_EQ(cache.highest_light, 0);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(Common(32 + 4 * c), v.m[8 + c], 1e-5) << c;
  // The type in the constants of a light that is off is 0.
  std::memcpy(&type, GetD3D11ConstantBuffers().common->memory + 112, 4);
  EXPECT_EQ(type, 0);

  // The last light gone: nothing is left on.
  ASSERT_EQ(DeleteLight(second), 0);
  ASSERT_EQ(RefreshLightsToDevice(), 0);
  EXPECT_EQ(cache.light_enable[0], 0);
  EXPECT_EQ(cache.highest_light, -1);
}

TEST_F(DeviceLights, AnUnchangedLightWritesNothingAndOnlySixLightsExist) {
  ASSERT_EQ(RefreshLightsToDevice(), 0);
  D3D11ConstantBuffer* common = GetD3D11ConstantBuffers().common;
  D3D11StateCache& cache = GetD3D11StateCache();
  common->dirty = 0;
  cache.changed = 0;
  // Nothing changed in the table: the constants stay as sent.
  ASSERT_EQ(RefreshLightsToDevice(), 0);
  EXPECT_EQ(common->dirty, 0);
  // The same description and the same enable again: nothing written, nothing marked.
  const D3D11LightDesc same = cache.lights[0];
  EXPECT_EQ(Graphics_D3D11_StateCache_SetLightState(0, same), 0);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetLightEnable(0, 1), 0);
  EXPECT_EQ(common->dirty, 0);
  EXPECT_EQ(cache.changed, 0);
  // A changed light is written.
  D3D11LightDesc brighter = same;
  const float red = 0.25f;
  std::memcpy(brighter.bytes + 4, &red, 4);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetLightState(0, brighter), 0);
  EXPECT_EQ(common->dirty, 1);
  EXPECT_EQ(Common(48), 0.25f);
  // Device lights are 0 to 5.
  EXPECT_EQ(Graphics_D3D11_StateCache_SetLightEnable(6, 1), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetLightState(-1, same), -1);
}

// The material's power reaches the common constants at 720, raised to 1e-11 (single precision)
// where it is smaller, so that the specular term's power is never 0 or below; 724 holds the
// three material-source values.
TEST_F(DeviceLights, AMaterialPowerBelowOneHundredBillionthIsRaisedToIt) {
  const struct {
    float power, stored;
  } cases[] = {
      {0.0f, 1e-11f}, {-3.0f, 1e-11f}, {1e-12f, 1e-11f}, {1e-11f, 1e-11f}, {0.5f, 0.5f}, {20.0f, 20.0f},
  };
  const int32_t extension[4] = {1, 0, 2, 0};
  for (const auto& c : cases) {
    float material[17] = {0.8f, 0.8f, 0.8f, 1.0f, 0, 0, 0, 0, 0.8f, 0.8f, 0.8f, 0, 0, 0, 0, 0, c.power};
    ASSERT_EQ(Graphics_D3D11_StateCache_SetMaterial(material, extension), 0) << c.power;
    EXPECT_EQ(Common(720), c.stored) << c.power;
    // The cache keeps the power as given.
    EXPECT_EQ(GetD3D11StateCache().material[16], c.power);
  }
  int32_t sources[3];
  std::memcpy(sources, GetD3D11ConstantBuffers().common->memory + 724, sizeof sources);
  EXPECT_EQ(sources[0], 1);
  EXPECT_EQ(sources[1], 0);
  EXPECT_EQ(sources[2], 2);
}

}  // namespace d3d11_lights_test
