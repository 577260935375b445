// Every texture-stage program drawn on the OpenGL stand-in with random texels and colours and
// read back, against the plain formula of its setting.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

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
  static void Apply(const D3D9StageProgram& program) {
    const int count = static_cast<int>(program.stages[0].texture);
    for (int s = 0; s <= count; ++s) {
      const D3D9StageEntry& e = program.stages[s];
      auto set = [s](DWORD state, int value) {
        if (value != -1) D3D9Api_SetTextureStageState(static_cast<uint32_t>(s), state, static_cast<uint32_t>(value));
      };
      set(D3DTSS_TEXCOORDINDEX, e.coord_index);
      set(D3DTSS_ALPHAOP, e.alpha_op);
      set(D3DTSS_ALPHAARG1, e.alpha_arg1);
      set(D3DTSS_ALPHAARG2, e.alpha_arg2);
      set(D3DTSS_COLOROP, e.color_op);
      set(D3DTSS_COLORARG1, e.color_arg1);
      set(D3DTSS_COLORARG2, e.color_arg2);
    }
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
            const Colour draw_colour = Unpack(draw);
            for (uint32_t s = 0; s < 4; ++s) {
              const Colour& t = in.texel[s];
              D3D9Api_SetTexture(s, t.r == 9 ? nullptr
                                             : (std::memcmp(&t, &draw_colour, sizeof t) == 0 ? draw_texture
                                                                                            : blend_texture));
            }
            const D3D9StageProgram& program = *D3D9GetStageProgram(v, kind, m, a, h);
            Apply(program);
            D3D9Api_SetRenderState(D3DRS_TEXTUREFACTOR, Pack(factor));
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
            for (uint32_t s = 0; s < 4; ++s) D3D9Api_SetTexture(s, nullptr);
            draw_texture->Release();
            blend_texture->Release();
          }
  EXPECT_EQ(index, kD3D9StageProgramCount);
}

}  // namespace
}  // namespace d3d9_test
