// Every texture-stage program applied through blend application and drawn on the OpenGL
// stand-in with random texels and colours, read back against the plain formula of its setting.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "media/d3d9/d3d9_blend.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/media/d3d9/stage_model.h"

namespace d3d9_test {
namespace {

using namespace platform::d3d9;

struct StageVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u0, v0, u1, v1;
};
constexpr DWORD kStageFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (2u << D3DFVF_TEXCOUNT_SHIFT);

uint32_t Pack(const uint8_t c[4]) {
  return static_cast<uint32_t>(c[3]) << 24 | static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
}
Colour Unpack(const uint8_t c[4]) { return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f}; }

class StageDrawTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    OpenWindow(64, 48);
    ASSERT_EQ(Start(64, 48), 0);
    ASSERT_EQ(D3D9BindRenderTarget(D3D9ScreenSurface()), 0);
    const D3DVIEWPORT9 whole{0, 0, 64, 48, 0.0f, 1.0f};
    ASSERT_EQ(D3D9Api_SetViewport(&whole), S_OK);
    ASSERT_EQ(D3D9Api_SetFVF(kStageFvf), S_OK);
    D3D9Api_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    D3D9Api_SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  }
  // A one-texel texture of one colour.
  IDirect3DTexture9* Solid(uint32_t argb) {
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
};

TEST_F(StageDrawTest, EveryProgramDrawsWhatItsSettingMeans) {
  std::mt19937 random(64);
  auto byte = [&random] { return static_cast<uint8_t>(random() & 0xFF); };
  int index = 0;
  for (int v = 0; v < 7; ++v)
    for (int kind = 0; kind < 4; ++kind)
      for (int m = 0; m < 2; ++m)
        for (int a = 0; a < 2; ++a)
          for (int h = 0; h < 3; ++h, ++index) {
            uint8_t draw[4], blend[4], diffuse[4], specular[4], factor[4];
            for (uint8_t* c : {draw, blend, diffuse, specular, factor})
              for (int i = 0; i < 4; ++i) c[i] = byte();
            IDirect3DTexture9* draw_texture = Solid(Pack(draw));
            IDirect3DTexture9* blend_texture = Solid(Pack(blend));
            Inputs in{Unpack(diffuse), Unpack(specular), Unpack(factor), {}};
            PlaceTextures(kind, h, Unpack(draw), Unpack(blend), in);
            // The program goes to the device through blend application, as a record.
            D3D9BlendInfo record = D3D9BlendInfoFromProgram(*D3D9GetStageProgram(v, kind, m, a, h), Pack(factor));
            const Colour draw_colour = Unpack(draw);
            for (int s = 0; s < 4; ++s) {
              const Colour& t = in.texel[s];
              record.textures[s] = t.r == 9 ? nullptr
                                            : (std::memcmp(&t, &draw_colour, sizeof t) == 0 ? draw_texture : blend_texture);
            }
            ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&record, 0, 0, 0), 0);
            const float x = static_cast<float>(index % 32 * 2), y = static_cast<float>(index / 32 * 2);
            const uint32_t d = Pack(diffuse), sp = Pack(specular);
            const StageVertex quad[4] = {{x - 0.5f, y - 0.5f, 0, 1, d, sp, 0, 0, 0, 0},
                                         {x + 1.5f, y - 0.5f, 0, 1, d, sp, 1, 0, 1, 0},
                                         {x - 0.5f, y + 1.5f, 0, 1, d, sp, 0, 1, 0, 1},
                                         {x + 1.5f, y + 1.5f, 0, 1, d, sp, 1, 1, 1, 1}};
            ASSERT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(StageVertex)), S_OK);
            const Colour want = Expected(v, kind, m, a, h, Unpack(draw), Unpack(blend), in);
            const uint32_t shown = static_cast<uint32_t>(Graphics_D3D9_GetPixel(static_cast<int>(x), static_cast<int>(y)));
            const int got[3] = {static_cast<int>(shown >> 16 & 0xFF), static_cast<int>(shown >> 8 & 0xFF),
                                static_cast<int>(shown & 0xFF)};
            const float expected[3] = {want.r, want.g, want.b};
            for (int i = 0; i < 3; ++i)
              EXPECT_LE(std::abs(got[i] - static_cast<int>(std::lround(expected[i] * 255.0f))), 2)
                  << "variant " << v << " kind " << kind << " m " << m << " a " << a << " h " << h << " channel " << i;
            const D3D9BlendInfo none = D3D9BlendInfoFromProgram(D3D9SubtractFallbackProgram(), 0);
            ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&none, 0, 0, 0), 0);  // unbinds the textures
            draw_texture->Release();
            blend_texture->Release();
          }
  EXPECT_EQ(index, kD3D9StageProgramCount);
}

}  // namespace
}  // namespace d3d9_test
