// Every blend mode of the front end drawn on the OpenGL stand-in: a textured quad with random
// texels and colour over a random background, its blend state chosen and applied through the
// state mirror, read back against the stage-program formula followed by the row's blend
// equation.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "media/d3d9/d3d9_blend.h"
#include "media/graphics/draw_settings.h"
#include "tests/media/d3d9/stage_draw.h"

namespace d3d9_test {
namespace {

using namespace platform::d3d9;

using ModeVertex = ScreenTexturedVertex;
constexpr DWORD kModeFvf = kScreenTexturedFvf;

// Computes one channel of a Direct3D 9 blend factor, with the D3DBLEND code picked from the row
// and i as the channel. Every modelled factor lies between 0 and 1 because its inputs do, so -1
// cannot be mistaken for a result; callers must test for a negative value before multiplying.
float Factor(int code, const float* src, float src_a, const float* dst, int i) {
  switch (code) {
    case 1: return 0.0f;
    case 2: return 1.0f;
    case 3: return src[i];
    case 4: return 1.0f - src[i];
    case 5: return src_a;
    case 6: return 1.0f - src_a;
    case 9: return dst[i];
    case 10: return 1.0f - dst[i];
    default: return -1.0f;  // destination alpha: not modelled
  }
}

// Sets the vertex format once for all draws. The 64 by 48 target sets the room for the grid: cells
// are two pixels square, so 32 of them fill a row.
class BlendModeDrawTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    OpenWindow(64, 48);
    ASSERT_EQ(Start(64, 48), 0);
    ASSERT_EQ(D3D9BindRenderTarget(D3D9ScreenSurface()), 0);
    ASSERT_EQ(D3D9Api_SetFVF(kModeFvf), S_OK);
  }
  // Draws a strip of two triangles over the pixels x to x + 1 and y to y + 1. Direct3D 9 puts
  // pixel centres on whole coordinates, so the edges lie half a pixel outside them. A failed
  // ASSERT here returns from Quad only; the calling test carries on.
  static void Quad(float x, float y, uint32_t diffuse) {
    const ModeVertex quad[4] = {{x - 0.5f, y - 0.5f, 0, 1, diffuse, 0, 0},
                                {x + 1.5f, y - 0.5f, 0, 1, diffuse, 1, 0},
                                {x - 0.5f, y + 1.5f, 0, 1, diffuse, 0, 1},
                                {x + 1.5f, y + 1.5f, 0, 1, diffuse, 1, 1}};
    ASSERT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ModeVertex)), S_OK);
  }
};

TEST_F(BlendModeDrawTest, EveryBlendModeDrawsItsStageFormulaThroughItsBlendEquation) {
  std::mt19937 random(32);
  // Gives a value from low to 255. Callers pass 1 for alpha, so it is never zero, and 0 for
  // colour. The fixed seed repeats the same values on each run, and adding or reordering a call
  // changes all the later ones.
  auto byte = [&random](int low) { return static_cast<uint8_t>(low + static_cast<int>(random() % (256 - low))); };
  const DrawBlendModeRow* table = GetDrawBlendModeTable();
  int drawn = 0;
  for (int mode = 0; mode < 32; ++mode)
    for (int modulate = 0; modulate < 2; ++modulate) {
      // Each pair of mode and modulate gets its own cell, so no draw blends over another pair's
      // result. Mode 20 with modulate 1 is cell 41: x = 41 % 32 * 2 = 18 and y = 41 / 32 * 2 = 2.
      const float x = static_cast<float>((mode * 2 + modulate) % 32 * 2), y = static_cast<float>((mode * 2 + modulate) / 32 * 2);
      uint8_t texel[4], diffuse[4], back[3];
      for (int i = 0; i < 4; ++i) texel[i] = byte(i == 3 ? 1 : 0), diffuse[i] = byte(i == 3 ? 1 : 0);
      for (uint8_t& c : back) c = byte(0);
      // The background: the vertex colour alone, no blending.
      D3D9BlendSituation plain{};
      plain.blend_mode = 0;
      plain.blend_texture_mode = -1;
      plain.alpha_test_override_func = -1;
      // Comparison function 8 is D3DCMP_ALWAYS, which lets every pixel through the alpha test.
      plain.cached_alpha_func = 8;
      plain.blend_ops_supported = 1;
      const D3D9BlendChoice background = D3D9ChooseFixedFunctionBlend(plain);
      ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&background.record, 0, 0, 0), 0);
      Quad(x, y, 0xFF000000u | back[0] << 16 | back[1] << 8 | back[2]);

      IDirect3DTexture9* texture = Solid(static_cast<uint32_t>(texel[3]) << 24 | texel[0] << 16 | texel[1] << 8 | texel[2]);
      // Starts from the background's situation, so the fields set below are the only differences
      // between the two draws.
      D3D9BlendSituation s = plain;
      s.blend_mode = mode;
      s.draw_texture = texture;
      s.has_draw_texture = 1;
      s.alpha_channel = 1;
      s.modulate = modulate;
      const D3D9BlendChoice choice = D3D9ChooseFixedFunctionBlend(s);
      ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&choice.record, 0, 0, 0), 0);
      const uint32_t d = static_cast<uint32_t>(diffuse[3]) << 24 | diffuse[0] << 16 | diffuse[1] << 8 | diffuse[2];
      Quad(x, y, d);
      ++drawn;

      // The model: the stage program's output, then the row's equation over the background.
      const int row = choice.row;
      // The model reads the row the choice reports instead of indexing by mode, so its variant,
      // factors and operation belong to the record that was applied.
      const DrawBlendModeRow& r = table[row];
      const int variant = r.variant;
      Inputs in{{diffuse[0] / 255.0f, diffuse[1] / 255.0f, diffuse[2] / 255.0f, diffuse[3] / 255.0f},
                {0, 0, 0, 0},
                {1, 1, 1, 1},
                {}};
      const Colour t{texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f, texel[3] / 255.0f};
      PlaceTextures(0, 1, t, t, in);
      const Colour src = Expected(variant, 0, modulate, 0, 1, t, t, in);
      const float sc[3] = {src.r, src.g, src.b};
      const float dc[3] = {back[0] / 255.0f, back[1] / 255.0f, back[2] / 255.0f};
      // Reads the cell's top left pixel. Texture and vertex colour are uniform over the quad, so
      // one pixel stands for the whole cell.
      const uint32_t shown = static_cast<uint32_t>(Graphics_D3D9_GetPixel(static_cast<int>(x), static_cast<int>(y)));
      for (int i = 0; i < 3; ++i) {
        float want = sc[i];
        if (r.blending != 0) {
          const float f = Factor(r.color_source, sc, src.a, dc, i), g = Factor(r.color_dest, sc, src.a, dc, i);
          // A factor that is not modelled leaves this channel unchecked; the other comparisons go
          // on.
          if (f < 0 || g < 0) continue;
          const float a = sc[i] * f, b = dc[i] * g;
          // Operation 2 is source minus destination, 3 the reverse, and other codes add. The clamp
          // follows what an 8-bit target can hold: with a = 0.6 and b = 0.2, operation 3 gives
          // -0.4, which is stored as 0.
          want = r.color_op == 2 ? a - b : r.color_op == 3 ? b - a : a + b;
          want = std::clamp(want, 0.0f, 1.0f);
        }
        // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0x00FF8040 yields
        // 255, 128 and 64 for i = 0, 1 and 2.
        const int got = static_cast<int>(shown >> (16 - 8 * i) & 0xFF);
        EXPECT_LE(std::abs(got - static_cast<int>(std::lround(want * 255.0f))), 3)
            << "mode " << mode << " modulate " << modulate << " channel " << i;
      }
      // The texture is released only after a record built without it has been applied, so the
      // mirror has moved on before the pointer goes.
      const D3D9BlendInfo none = D3D9BlendInfoFromProgram(D3D9SubtractFallbackProgram(), 0);
      ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&none, 0, 0, 0), 0);
      texture->Release();
    }
  // 32 modes times two modulate settings; an ASSERT that ends the loop early has already failed
  // the test.
  EXPECT_EQ(drawn, 64);
}

// Untextured draws in every blend mode: each colour variant's stage program over the vertex
// colour D (factor F white; variants 3 and 6 multiply by the front end's white graph, four times
// over), alpha D's, through the row's blend equation.
TEST_F(BlendModeDrawTest, EveryBlendModeDrawsItsUntexturedProgramThroughItsBlendEquation) {
  std::mt19937 random(33);
  auto byte = [&random](int low) { return static_cast<uint8_t>(low + static_cast<int>(random() % (256 - low))); };
  const DrawBlendModeRow* table = GetDrawBlendModeTable();
  for (int mode = 0; mode < 32; ++mode) {
    // Sixteen cells a row, starting at pixel row 20: mode 17 lands at x = 2, y = 22.
    const float x = static_cast<float>(mode % 16 * 2), y = static_cast<float>(20 + mode / 16 * 2);
    uint8_t diffuse[4], back[3];
    for (int i = 0; i < 4; ++i) diffuse[i] = byte(i == 3 ? 1 : 0);
    for (uint8_t& c : back) c = byte(0);
    D3D9BlendSituation s{};
    s.blend_mode = 0;
    s.blend_texture_mode = -1;
    s.alpha_test_override_func = -1;
    s.cached_alpha_func = 8;
    s.blend_ops_supported = 1;
    const D3D9BlendChoice background = D3D9ChooseFixedFunctionBlend(s);
    ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&background.record, 0, 0, 0), 0);
    Quad(x, y, 0xFF000000u | back[0] << 16 | back[1] << 8 | back[2]);
    // The same situation serves both draws. It has no draw texture, so changing the mode alone
    // selects the untextured program.
    s.blend_mode = mode;
    const D3D9BlendChoice choice = D3D9ChooseFixedFunctionBlend(s);
    ASSERT_EQ(Graphics_D3D9_ApplyBlendInfo(&choice.record, 0, 0, 0), 0);
    Quad(x, y, static_cast<uint32_t>(diffuse[3]) << 24 | diffuse[0] << 16 | diffuse[1] << 8 | diffuse[2]);
    const DrawBlendModeRow& r = table[choice.row];
    const float da = diffuse[3] / 255.0f;
    float sc[3];
    for (int i = 0; i < 3; ++i) {
      const float d = diffuse[i] / 255.0f;
      // Variant 1 fades towards white as alpha falls: d = 0.2 with da = 0.5 gives 0.1 + 0.5 = 0.6.
      // Variant 6 saturates before it multiplies by alpha, so d = 0.4 with da = 0.5 gives min(1.6,
      // 1) * 0.5 = 0.5, not 0.8.
      switch (r.variant) {
        case 1: sc[i] = d * da + (1.0f - da); break;
        case 2: sc[i] = 1.0f - d; break;
        case 3: sc[i] = std::min(4.0f * d, 1.0f); break;
        case 4: sc[i] = d * da; break;
        case 5: sc[i] = (1.0f - d) * da; break;
        case 6: sc[i] = std::min(4.0f * d, 1.0f) * da; break;
        default: sc[i] = d; break;
      }
    }
    const float dc[3] = {back[0] / 255.0f, back[1] / 255.0f, back[2] / 255.0f};
    const uint32_t shown = static_cast<uint32_t>(Graphics_D3D9_GetPixel(static_cast<int>(x), static_cast<int>(y)));
    for (int i = 0; i < 3; ++i) {
      float want = sc[i];
      if (r.blending != 0) {
        const float f = Factor(r.color_source, sc, da, dc, i), g = Factor(r.color_dest, sc, da, dc, i);
        if (f < 0 || g < 0) continue;
        const float a = sc[i] * f, b = dc[i] * g;
        want = std::clamp(r.color_op == 2 ? a - b : r.color_op == 3 ? b - a : a + b, 0.0f, 1.0f);
      }
      const int got = static_cast<int>(shown >> (16 - 8 * i) & 0xFF);
      // Three steps of 255 are allowed for rounding in the 8-bit target and in the blend
      // arithmetic.
      EXPECT_LE(std::abs(got - static_cast<int>(std::lround(want * 255.0f))), 3)
          << "mode " << mode << " variant " << r.variant << " channel " << i;
    }
  }
}

}  // namespace
}  // namespace d3d9_test
