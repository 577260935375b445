// Every blend mode of the front end drawn on the OpenGL stand-in through the shader path: the
// base pixel shader chosen for the draw in place of the stages, over a random background, with
// random texels and colours. The vertex colour carries the modulation and the alpha as ordinary
// draws make it (white without modulation, opaque without alpha use), and the result is read
// back against the stage program of the draw's own switches followed by the chosen blend
// equation: the shader path draws what the stages would.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "media/d3d9/d3d9_base_shaders.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/graphics/draw_settings.h"
#include "tests/media/d3d9/stage_draw.h"

namespace d3d9_shader_path_draw_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;
using namespace d3d9_test;

struct CellVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
constexpr DWORD kCellFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A blend factor over one channel; -1 for those that read the destination alpha, which the test
// does not model.
float BlendFactor(int code, const Colour& src, const Colour& dst, int i) {
  const float s[3] = {src.r, src.g, src.b}, d[3] = {dst.r, dst.g, dst.b};
  switch (code) {
    case 1: return 0.0f;
    case 2: return 1.0f;
    case 3: return s[i];
    case 4: return 1.0f - s[i];
    case 5: return src.a;
    case 6: return 1.0f - src.a;
    case 9: return d[i];
    case 10: return 1.0f - d[i];
    default: return -1.0f;
  }
}

class ShaderPathDrawTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    OpenWindow(64, 48);
    ASSERT_EQ(Start(64, 48), 0);
    ASSERT_EQ(GetD3D9BackendState().shaders_usable, 1);
    ASSERT_EQ(D3D9BindRenderTarget(D3D9ScreenSurface()), 0);
    ASSERT_EQ(D3D9Api_SetFVF(kCellFvf), S_OK);
  }
  static void Cell(int cell, uint32_t diffuse) {
    const float x = static_cast<float>(cell % 32 * 2), y = static_cast<float>(cell / 32 * 2);
    const CellVertex quad[4] = {{x - 0.5f, y - 0.5f, 0, 1, diffuse, 0, 0},
                                {x + 1.5f, y - 0.5f, 0, 1, diffuse, 1, 0},
                                {x - 0.5f, y + 1.5f, 0, 1, diffuse, 0, 1},
                                {x + 1.5f, y + 1.5f, 0, 1, diffuse, 1, 1}};
    ASSERT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CellVertex)), S_OK);
  }
  static D3D9BlendSituation Situation(int mode, IDirect3DTexture9* texture) {
    D3D9BlendSituation s{};
    s.blend_mode = mode;
    s.draw_texture = texture;
    s.has_draw_texture = texture != nullptr ? 1 : 0;
    s.blend_texture_mode = -1;
    s.alpha_channel = texture != nullptr ? 1 : 0;
    s.blend_ops_supported = 1;
    s.alpha_test_override_func = -1;
    s.cached_alpha_func = 8;
    // Custom values (mode 32): source alpha, inverse source alpha, add; blending on.
    const int custom[7] = {4, 5, 0, 4, 5, 0, 1};
    std::copy(custom, custom + 7, s.custom);
    return s;
  }
};

TEST_F(ShaderPathDrawTest, EveryBlendModeDrawsWhatItsStagesComputeThroughItsBlendEquation) {
  std::mt19937 random(20111);
  auto byte = [&random](int low) { return static_cast<uint8_t>(low + static_cast<int>(random() % (256 - low))); };
  const DrawBlendModeRow* table = GetDrawBlendModeTable();
  int cell = 0;
  for (int mode = 0; mode < kDrawBlendModeCount; ++mode)
    for (int kind = 0; kind < 3; ++kind, ++cell) {  // 0 no texture; 1, 2 textured, modulate 0 / 1
      const bool textured = kind > 0;
      const int modulate = kind == 2 ? 1 : 0;
      const int use_alpha = mode != 0 ? 1 : 0;
      uint8_t texel[4], diffuse[4], back[3];
      for (int i = 0; i < 4; ++i) texel[i] = byte(i == 3 ? 64 : 0), diffuse[i] = byte(i == 3 ? 64 : 0);
      for (uint8_t& c : back) c = byte(0);
      if (textured && modulate == 0) diffuse[0] = diffuse[1] = diffuse[2] = 255;
      if (use_alpha == 0) diffuse[3] = 255;

      // The background: the plain no-texture shader.
      const D3D9BlendChoice background = D3D9ChooseBlend(Situation(0, nullptr), 1);
      ASSERT_EQ(background.pixel_shader, GetD3D9BaseShaders().no_texture[0][0]);
      ASSERT_EQ(D3D9ApplyBlendChoice(background), 0);
      Cell(cell, 0xFF000000u | back[0] << 16 | back[1] << 8 | back[2]);

      IDirect3DTexture9* texture = textured ? Solid(PackArgb(texel)) : nullptr;
      D3D9BlendSituation s = Situation(mode, texture);
      s.modulate = modulate;
      s.use_alpha = use_alpha;
      const D3D9BlendChoice choice = D3D9ChooseBlend(s, 1);
      const std::string what = "mode " + std::to_string(mode) + " kind " + std::to_string(kind);
      ASSERT_NE(choice.pixel_shader, nullptr) << what;
      ASSERT_EQ(D3D9ApplyBlendChoice(choice), 0);
      Cell(cell, PackArgb(diffuse));

      // The model: the stages of the draw's own switches, then the chosen equation.
      const int variant = table[choice.row >= 0 ? choice.row : 32].variant;
      Inputs in{UnpackBytes(diffuse), {0, 0, 0, 0}, {1, 1, 1, 1}, {}};
      Colour src;
      if (textured) {
        const Colour t = UnpackBytes(texel);
        PlaceTextures(0, 1, t, t, in);
        src = Expected(variant, 0, modulate, use_alpha, 1, t, t, in);
      } else {
        in.texel.fill(Colour{1, 1, 1, 1});  // variants 3 and 6 read white
        src = RunStages(D3D9NoTextureProgram(variant), in);
      }
      const Colour dst{back[0] / 255.0f, back[1] / 255.0f, back[2] / 255.0f, 1.0f};
      const D3D9BlendInfo& r = choice.record;
      const int x = cell % 32 * 2, y = cell / 32 * 2;
      const uint32_t shown = static_cast<uint32_t>(Graphics_D3D9_GetPixel(x, y));
      const float sc[3] = {src.r, src.g, src.b}, dc[3] = {dst.r, dst.g, dst.b};
      for (int i = 0; i < 3; ++i) {
        float want = sc[i];
        if (r.alpha_blend_enable != 0) {
          const float f = BlendFactor(r.src_blend, src, dst, i), g = BlendFactor(r.dest_blend, src, dst, i);
          if (f < 0 || g < 0) continue;
          const float a = sc[i] * f, b = dc[i] * g;
          want = std::clamp(r.blend_op == 2 ? a - b : r.blend_op == 3 ? b - a : a + b, 0.0f, 1.0f);
        }
        const int got = static_cast<int>(shown >> (16 - 8 * i) & 0xFF);
        EXPECT_LE(std::abs(got - static_cast<int>(std::lround(want * 255.0f))), 3) << what << " channel " << i;
      }
      if (texture != nullptr) {
        // Nothing may keep the texture past its release.
        const D3D9BlendChoice none = D3D9ChooseBlend(Situation(0, nullptr), 1);
        ASSERT_EQ(D3D9ApplyBlendChoice(none), 0);
        texture->Release();
      }
    }
  EXPECT_EQ(cell, 3 * kDrawBlendModeCount);
}

}  // namespace
}  // namespace d3d9_shader_path_draw_test
