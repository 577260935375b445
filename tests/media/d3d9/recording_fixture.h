#pragma once
// The call layer started on a recording device, with shaders usable and an empty mirror, for
// tests that read which device calls the state mirror and blend application make; and base
// pixel shaders as distinct stand-in objects, so that a choice names exactly one.
#include <gtest/gtest.h>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "tests/media/d3d9/recording_device.h"

namespace d3d9_test {

class StubPixelShader final : public platform::d3d9::IDirect3DPixelShader9 {
 public:
  platform::d3d9::UINT AddRef() override { return 1; }
  platform::d3d9::UINT Release() override { return 1; }
};

// Enough stand-ins for every base pixel shader.
inline constexpr int kStubPixelShaders = 400;

// The device slot holds `device`; shaders usable, eight texture stages, the constants with set
// 0 active and a fresh mirror and blend record.
inline void StartRecordingDevice(RecordingDevice& device, int temp_register = 0) {
  using namespace ZiDiv;
  ResetDirect3D9ForTest();
  GetD3D9ApiState().device = &device;
  D3D9BackendState& b = GetD3D9BackendState();
  b.shaders_usable = 1;
  b.texture_blend_stages = 8;
  b.temp_register = temp_register;
  Graphics_D3D9_InitShaderConstants(&GetD3D9ShaderConstants());
  Graphics_D3D9_ShaderConstants_SetActiveMask(&GetD3D9ShaderConstants(), 1);
  D3D9StateCache_InitialValues(320, 240);
}

// The same with every base pixel shader one of `stubs` (kStubPixelShaders of them).
inline void StartRecordingDeviceWithBaseShaders(RecordingDevice& device, StubPixelShader* stubs) {
  using namespace ZiDiv;
  StartRecordingDevice(device);
  D3D9BlendRecordCache_InitialValues();
  D3D9BaseShaders& s = GetD3D9BaseShaders();
  int next = 0;
  for (auto& row : s.no_texture)
    for (auto*& p : row) p = &stubs[next++];
  for (auto& a : s.textured)
    for (auto& v : a)
      for (auto& c : v)
        for (auto& t : c)
          for (auto*& p : t) p = &stubs[next++];
  ASSERT_LE(next, kStubPixelShaders);
  device.Clear();
}

}  // namespace d3d9_test
