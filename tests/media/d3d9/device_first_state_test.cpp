// The older device's first state, read back from the device over Mesa's software rasteriser:
// every sampler holds what the state mirror says (the draw settings' addressing, U, V and W, and
// the filters of each draw mode), on a new device and on one made again after a loss; and the
// back end's re-apply sends the mirror again over states changed behind its back, the draw
// texture included.
#include <cstdint>
#include <vector>

#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/d3d9/d3d9_fixture.h"

namespace d3d9_test {
namespace device_first_state {

using namespace ZiDiv;
using namespace platform::d3d9;

constexpr int kWidth = 48, kHeight = 40;

DWORD DeviceSampler(int sampler, DWORD state) {
  DWORD value = 0xDEADu;
  EXPECT_EQ(GetD3D9ApiState().device->GetSamplerState(static_cast<DWORD>(sampler), state, &value), S_OK);
  return value;
}

// Each of the 16 samplers on the device as the mirror has it, and as `u`, `v` and `w` (the
// modes expected of sampler i) say.
void ExpectSamplersAsMirrored(const int* u, const int* v, const int* w) {
  const D3D9StateCache& c = GetD3D9StateCache();
  for (int i = 0; i < kD3D9Samplers; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.address_u[i], u[i]);
    EXPECT_EQ(c.address_v[i], v[i]);
    EXPECT_EQ(c.address_w[i], w[i]);
    EXPECT_EQ(DeviceSampler(i, D3DSAMP_ADDRESSU), static_cast<DWORD>(c.address_u[i]));
    EXPECT_EQ(DeviceSampler(i, D3DSAMP_ADDRESSV), static_cast<DWORD>(c.address_v[i]));
    EXPECT_EQ(DeviceSampler(i, D3DSAMP_ADDRESSW), static_cast<DWORD>(c.address_w[i]));
    EXPECT_EQ(DeviceSampler(i, D3DSAMP_MAGFILTER), static_cast<DWORD>(c.mag_filter[i]));
    EXPECT_EQ(DeviceSampler(i, D3DSAMP_MINFILTER), static_cast<DWORD>(c.min_filter[i]));
    EXPECT_EQ(DeviceSampler(i, D3DSAMP_MIPFILTER), static_cast<DWORD>(c.mip_filter[i]));
    EXPECT_EQ(DeviceSampler(i, D3DSAMP_MAXANISOTROPY), static_cast<DWORD>(c.anisotropy[i]));
  }
}

class DeviceFirstStateTest : public DeviceTest {
 protected:
  void StartDevice() {
    OpenWindow(kWidth, kHeight);
    ASSERT_EQ(Start(kWidth, kHeight), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  }
};

// The draw settings' addressing is kept through the start (U and V of samplers 5 and 12, W of
// samplers 3, 5, 12 and 15 set before it, the rest clamp); each draw mode puts its filters on
// every sampler, the device holding what the mirror says. A device made again after a loss starts
// from the same mirror, in the draw mode last set.
TEST_F(DeviceFirstStateTest, EverySamplerHoldsTheMirrorsAddressingAndTheFiltersOfEachDrawMode) {
  ASSERT_EQ(SetSamplerAddressModes(D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, 5), 0);
  ASSERT_EQ(SetSamplerAddressModes(D3DTADDRESS_BORDER, D3DTADDRESS_WRAP, 12), 0);
  // W has no setter of the front end's; the draw settings keep it through their reset.
  int32_t* const settings_w = const_cast<DrawSettings&>(GetDrawSettings()).address_w;
  settings_w[3] = D3DTADDRESS_WRAP;
  settings_w[5] = D3DTADDRESS_MIRROR;
  settings_w[12] = D3DTADDRESS_BORDER;
  settings_w[15] = D3DTADDRESS_MIRROR;
  StartDevice();
  int u[kD3D9Samplers], v[kD3D9Samplers], w[kD3D9Samplers];
  for (int i = 0; i < kD3D9Samplers; ++i) u[i] = v[i] = w[i] = D3DTADDRESS_CLAMP;
  u[5] = D3DTADDRESS_WRAP, v[5] = D3DTADDRESS_MIRROR;
  u[12] = D3DTADDRESS_BORDER, v[12] = D3DTADDRESS_WRAP;
  w[3] = D3DTADDRESS_WRAP, w[5] = D3DTADDRESS_MIRROR, w[12] = D3DTADDRESS_BORDER, w[15] = D3DTADDRESS_MIRROR;
  struct Mode {
    int mode;
    int mag, min, mip;
  };
  const Mode modes[] = {{0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
                        {1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                        {2, D3DTEXF_LINEAR, static_cast<int>(D3DTEXF_ANISOTROPIC), D3DTEXF_LINEAR}};
  const auto expect_filters = [](const Mode& m) {
    const D3D9StateCache& c = GetD3D9StateCache();
    for (int i = 0; i < kD3D9Samplers; ++i) {
      EXPECT_EQ(c.mag_filter[i], m.mag) << i;
      EXPECT_EQ(c.min_filter[i], m.min) << i;
      EXPECT_EQ(c.mip_filter[i], m.mip) << i;
    }
  };
  for (const char* when : {"the first device", "the device made again"}) {
    SCOPED_TRACE(when);
    // A new device starts in the draw mode set last (0 for the first).
    const Mode& started = modes[GetDrawSettings().filter_mode];
    ExpectSamplersAsMirrored(u, v, w);
    expect_filters(started);
    for (const Mode& m : modes) {
      SCOPED_TRACE(m.mode);
      ASSERT_EQ(SetDrawFilterMode(m.mode), 0);
      ExpectSamplersAsMirrored(u, v, w);
      expect_filters(m);
    }
    // The vertex shaders' samplers: clamped, point filters, no level choice.
    for (int i = 0; i < 4; ++i) {
      const int sampler = static_cast<int>(D3DVERTEXTEXTURESAMPLER0) + i;
      EXPECT_EQ(DeviceSampler(sampler, D3DSAMP_ADDRESSW), static_cast<DWORD>(D3DTADDRESS_CLAMP)) << i;
      EXPECT_EQ(DeviceSampler(sampler, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT)) << i;
      EXPECT_EQ(DeviceSampler(sampler, D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_NONE)) << i;
    }
    platform::d3d9::LoseD3D9DevicesForTest();
    ASSERT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
    ASSERT_EQ(D3D9Api_IsDeviceCreated(), 1);
  }
}

// States changed on the device behind the mirror's back (a sampler's addressing, the texture of
// stage 0) are sent again by the re-apply, so that a graph drawn after it shows its texels.
TEST_F(DeviceFirstStateTest, TheReapplySendsTheMirrorAndTheDrawTextureAgain) {
  StartDevice();
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageXRGB8(5, 3, &image), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) SetBaseImagePixel(&image, x, y, 200, 40 * x, 60 * y, 255);
  const int graph = MakeGraphFromBaseImage(&image);
  ReleaseBaseImage(&image);
  ASSERT_GT(graph, 0);
  SetBackgroundColor(0, 0, 0, 255);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawGraphAt(2, 2, graph, 0), 0);
  ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  ASSERT_NE(GetD3D9DrawState().draw_texture, nullptr);
  // Behind the mirror's back: stage 0 emptied, sampler 0 and 9 addressed otherwise.
  ASSERT_EQ(D3D9Api_SetTexture(0, nullptr), S_OK);
  ASSERT_EQ(D3D9Api_SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR), S_OK);
  ASSERT_EQ(D3D9Api_SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP), S_OK);
  ASSERT_EQ(Graphics_Platform_ReapplyDeviceState(), 0);
  EXPECT_EQ(GetD3D9StateCache().reapply, 0);
  EXPECT_EQ(DeviceSampler(0, D3DSAMP_ADDRESSU), static_cast<DWORD>(GetD3D9StateCache().address_u[0]));
  EXPECT_EQ(DeviceSampler(0, D3DSAMP_ADDRESSV), static_cast<DWORD>(GetD3D9StateCache().address_v[0]));
  ASSERT_EQ(DrawGraphAt(20, 20, graph, 0), 0);
  ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint32_t want = 200u << 16 | static_cast<uint32_t>(40 * x) << 8 | static_cast<uint32_t>(60 * y);
      EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(2 + x, 2 + y)) & 0xFFFFFF, want) << x << "," << y;
      EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(20 + x, 20 + y)) & 0xFFFFFF, want) << x << "," << y;
    }
  DeleteHandle(graph);
}

}  // namespace device_first_state
}  // namespace d3d9_test
