#pragma once
// Drawing through the texture stages on the OpenGL stand-in: a 64 x 48 screen with lit,
// two-texture vertices, one-texel textures of one colour, and 2 x 2 quads whose pixel is read
// back against the stage model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/media/d3d9/stage_model.h"

namespace d3d9_test {

struct StageVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u0, v0, u1, v1;
};
inline constexpr platform::d3d9::DWORD kStageFvf = platform::d3d9::D3DFVF_XYZRHW | platform::d3d9::D3DFVF_DIFFUSE |
                                                   platform::d3d9::D3DFVF_SPECULAR |
                                                   (2u << platform::d3d9::D3DFVF_TEXCOUNT_SHIFT);

// Bytes in r, g, b, a order as 0xAARRGGBB, and as a colour of 0..1 channels.
inline uint32_t PackArgb(const uint8_t c[4]) {
  return static_cast<uint32_t>(c[3]) << 24 | static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
}
inline Colour UnpackBytes(const uint8_t c[4]) {
  return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
}

// Each of the shown pixel's channels within `tolerance` steps of the wanted colour's.
inline void ExpectNear(uint32_t shown, const Colour& want, int tolerance, const std::string& what) {
  const int got[3] = {static_cast<int>(shown >> 16 & 0xFF), static_cast<int>(shown >> 8 & 0xFF),
                      static_cast<int>(shown & 0xFF)};
  const float expected[3] = {want.r, want.g, want.b};
  for (int i = 0; i < 3; ++i)
    EXPECT_LE(std::abs(got[i] - static_cast<int>(std::lround(expected[i] * 255.0f))), tolerance)
        << what << " channel " << i;
}

// A one-texel texture of one colour.
inline platform::d3d9::IDirect3DTexture9* Solid(uint32_t argb) {
  using namespace platform::d3d9;
  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(D3D9Api_CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
  IDirect3DSurface9* level = nullptr;
  IDirect3DSurface9* memory = nullptr;
  EXPECT_EQ(D3D9Api_GetSurfaceLevel(texture, 0, &level), S_OK);
  EXPECT_EQ(D3D9Api_CreateOffscreenPlainSurface(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(D3D9Api_SurfaceLockRect(memory, &locked, nullptr, 0), S_OK);
  std::memcpy(locked.bits, &argb, 4);
  D3D9Api_SurfaceUnlockRect(memory);
  EXPECT_EQ(D3D9Api_UpdateSurfaceAsync(memory, nullptr, level, nullptr, 0), S_OK);
  memory->Release();
  level->Release();
  return texture;
}

class StageQuadTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    using namespace platform::d3d9;
    OpenWindow(64, 48);
    ASSERT_EQ(Start(64, 48), 0);
    DrawOnScreen(64, 48, kStageFvf);
    if (HasFatalFailure()) return;
    D3D9Api_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    D3D9Api_SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  }
  // A 2 x 2 quad of the vertex colours with its top-left pixel at (x, y); that pixel as shown.
  static uint32_t DrawQuad(float x, float y, uint32_t diffuse, uint32_t specular) {
    using namespace platform::d3d9;
    const StageVertex quad[4] = {{x - 0.5f, y - 0.5f, 0, 1, diffuse, specular, 0, 0, 0, 0},
                                 {x + 1.5f, y - 0.5f, 0, 1, diffuse, specular, 1, 0, 1, 0},
                                 {x - 0.5f, y + 1.5f, 0, 1, diffuse, specular, 0, 1, 0, 1},
                                 {x + 1.5f, y + 1.5f, 0, 1, diffuse, specular, 1, 1, 1, 1}};
    EXPECT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(StageVertex)), S_OK);
    return static_cast<uint32_t>(ZiDiv::Graphics_D3D9_GetPixel(static_cast<int>(x), static_cast<int>(y)));
  }
};

}  // namespace d3d9_test
